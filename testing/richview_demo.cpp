// Renders a sample document with every item kind and style of the rich-text
// engine to a PNG (offscreen): richview_demo [output.png]

#include "platform/richview/painting.h"
#include "platform/richview/style_table.h"
#include "platform/richview/table.h"
#include "platform/richview/view.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Text style numbers. They are positions in the style table, so fill_styles() must add the styles
// in exactly this order: body is 0, mark is 10.
enum { body, bold, heading, marker, code, marked, struck, hidden, link, cell_text, mark };
// Paragraph style numbers, tied in the same way to the order of the add_para_style() calls.
enum { normal, heading_para, quote, list_item, table_para, cell_para };

// A small embedded object that paints itself, as the editor's images do.
class Swatch : public QWidget
{
public:
    Swatch(const QColor &color, int w, int h) : m_color(color) { resize(w, h); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_color);
        p.setPen(m_color.darker());
        // The outline is drawn along the rectangle's edge, so one pixel comes off each dimension
        // to keep the right and bottom lines inside the widget: a 90x50 swatch draws an 89x49
        // shape.
        p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 5, 5);
    }

private:
    QColor m_color;
};

// Fills the table in the order of the two enums. Text styles come first because two paragraph
// styles measure text in the marker style. A style inserted in the middle needs its enumerator at
// the same place, or every later number points to the wrong style.
void fill_styles(RtStyleTable &st)
{
    RtTextStyle base;
    base.font_name = "DejaVu Sans";
    base.size = 11;
    base.color = QColor(0x33, 0x33, 0x33);
    RtTextStyle s = base;
    st.add_text_style(s); // body
    s.bold = true;
    s.color = QColor(0x1a, 0x1a, 0x80);
    st.add_text_style(s); // bold
    // s is not reset to base here, so the heading keeps the bold face and dark blue of the style
    // before it.
    s.size = 18;
    st.add_text_style(s); // heading
    s = base;
    s.color = QColor(); // drawn by the owner in the margin, keeps its room
    s.size = 18;
    st.add_text_style(s); // marker
    s = base;
    s.font_name = "DejaVu Sans Mono";
    s.back_color = QColor(0xee, 0xee, 0xf4);
    s.color = QColor(0xb0, 0x30, 0x30);
    st.add_text_style(s); // code
    s = base;
    s.back_color = QColor(0xff, 0xf0, 0x80);
    st.add_text_style(s); // marked
    s = base;
    s.strike_out = true;
    s.color = QColor(0x99, 0x99, 0x99);
    st.add_text_style(s); // struck
    s = base;
    s.hidden = true;
    st.add_text_style(s); // hidden
    s = base;
    s.color = QColor(0x20, 0x60, 0xc0);
    s.underline = true;
    s.underline_color = QColor(0x20, 0x60, 0xc0, 120);
    st.add_text_style(s); // link
    s = base;
    s.size = 10;
    st.add_text_style(s); // cell text
    s = base;
    s.color = QColor();
    st.add_text_style(s); // inline mark: invisible, keeps its room

    RtParaStyle p;
    p.line_spacing = 4;
    p.space_after = 6;
    st.add_para_style(p); // normal
    RtParaStyle h = p;
    // Moves the first line left by the width of the "# " marker, so the heading's visible text
    // lines up with the paragraph's left edge. The marker style must already be in the table, and
    // its size should match the heading's.
    h.first_indent = -int(st.metrics(marker).width("# "));
    h.space_before = 6;
    st.add_para_style(h); // heading: the marker hangs into the margin
    RtParaStyle q = p;
    q.left_indent = 16;
    q.back_color = QColor(0xe8, 0xf0, 0xe8);
    q.back_offset_top = 2;
    q.back_offset_bottom = -2;
    st.add_para_style(q); // quote
    RtParaStyle l = p;
    l.left_indent = 40;
    l.first_indent = -int(st.metrics(marker).width("- ") / 2);
    st.add_para_style(l); // list item
    RtParaStyle t = p;
    t.space_after = 14;
    st.add_para_style(t); // table paragraph
    // Starts from a fresh style rather than from p, so cells do not take over the line spacing of
    // 4 and the space of 6 after a paragraph.
    RtParaStyle c;
    c.space_before = 2;
    c.space_after = 3;
    st.add_para_style(c); // cell paragraph
    st.selection_color = QColor(0xa6, 0xca, 0xf0);
    st.selection_text_color = QColor(0, 0, 0);
}

void build(RtDocument &doc)
{
    // A call that names a paragraph style begins a new paragraph; the calls without one continue
    // it. Each call adds one item, numbered from 0, and main() selects the quote by that number.
    doc.add_text("# ", marker, heading_para);
    doc.add_text("A sample sheet", heading);
    doc.add_text("Plain text, ", body, normal);
    doc.add_text("**", mark);
    doc.add_text("bold", bold);
    doc.add_text("**", mark);
    doc.add_text(", ", body);
    doc.add_text("inline code", code);
    doc.add_text(", ", body);
    doc.add_text("highlighted", marked);
    doc.add_text(", ", body);
    doc.add_text("struck out", struck);
    doc.add_text(" and a ", body);
    doc.add_text("https://example.org/link", link);
    doc.add_text(" in a paragraph long enough to wrap onto a second line.", body);
    doc.add_text("A quote on a tinted block background, selected in part.", body, quote);
    doc.add_text("\t- ", marker, list_item);
    doc.add_text("a list item with ", body);
    doc.add_text("hidden text", hidden);
    doc.add_text("nothing hidden in sight", body);
    doc.add_text("An image on the bottom ", body, normal);
    doc.add_control("![img:demo]", new Swatch(QColor(0x80, 0xb0, 0xe0), 90, 50), -1, RtVAlign::bottom);
    doc.add_text(" and a label in the middle ", body);
    doc.add_control("![lnk:demo]", new Swatch(QColor(0xe0, 0xc0, 0x80), 60, 22), -1, RtVAlign::middle);
    doc.add_text(" of their lines.", body);

    // The table is filled completely before it is moved into the document; after the move this
    // pointer is null.
    auto table = std::make_unique<RtTable>(3, 3);
    table->color = QColor(255, 255, 255);
    table->cell_padding_h = 4;
    const char *texts[3][3] = {{"Name", "Kind", "Note"},
                               {"alpha", "text", "a cell long enough to wrap in its column"},
                               {"beta", "image", ""}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            if (r == 0)
                table->set_cell_color(r, c, QColor(0xf0, 0xf0, 0xf0));
            table->cell(r, c).add_text(texts[r][c], r == 0 ? bold : cell_text, cell_para);
        }
    // The loop gave this cell an empty text, so the swatch is all that shows in it.
    table->cell(2, 2).add_control("![img:cell]", new Swatch(QColor(0xa0, 0xd0, 0xa0), 40, 16), -1, RtVAlign::middle);
    // Replaces the table's own borders. Each cell draws its bottom line, cells after the first
    // column also their left line, and the first row its top line. A line between two cells is
    // thus drawn once, and the table's outer left and right sides stay open.
    table->on_draw_border = [](QPainter &p, const QRect &cell, int row, int col, bool &do_default) {
        do_default = false;
        p.fillRect(cell.left(), cell.bottom(), cell.width(), 1, QColor(0xc0, 0xc0, 0xc0));
        if (col > 0)
            p.fillRect(cell.left(), cell.top(), 1, cell.height(), QColor(0xc0, 0xc0, 0xc0));
        if (row == 0)
            p.fillRect(cell.left(), cell.top(), cell.width(), 1, QColor(0xc0, 0xc0, 0xc0));
    };
    doc.add_table("![tbl:demo]", std::move(table), table_para);
    doc.add_text("The end.", body, normal);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks the platform when constructed. The final 0 keeps
    // a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("richview_demo.png");

    // Declared before the view, which holds a pointer to it, so that it is destroyed after the
    // view.
    RtStyleTable styles;
    fill_styles(styles);
    // The heading marker and list bullet are drawn by the hooks, in the margin.
    styles.draw_para_back = [&styles](QPainter &p, const RtParaBack &back, bool &) {
        if (back.para_style == heading_para) {
            p.setFont(styles.metrics(bold).font());
            p.setPen(QColor(0x99, 0x99, 0x99));
            // The box runs from the view's left edge to 2 pixels short of the paragraph: with
            // back.rect.left() at 64 it is 62 wide. Right alignment puts "H1" next to the heading,
            // so the left margin must have room for it.
            p.drawText(QRect(0, back.rect.top(), back.rect.left() - 2, 28), Qt::AlignRight | Qt::AlignVCenter, "H1");
        } else if (back.para_style == list_item) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0x55, 0x55, 0x55));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(back.rect.left() + 2, back.rect.top() + 10), 3, 3);
        }
    };

    RtView view;
    view.set_style_table(&styles);
    view.set_color(QColor(0xfc, 0xfc, 0xfa));
    view.set_margins(64, 20, 24, 20);
    build(view.document());
    // The height is known only once the text is wrapped at the final width. The first format()
    // does that at 520, then the view grows to the document's height and is formatted again, so
    // the grab below holds the whole document.
    view.resize(520, 200);
    view.format();
    view.resize(520, view.document_height());
    view.format();
    // Select part of the quote to show the selected look.
    RtDocument &doc = view.document();
    // Counts the items added by build(): the heading takes 0 and 1, the wrapped paragraph 2 to 14,
    // the quote is 15. Adding or removing an item above the quote changes this number.
    int quote_item = 15;
    doc.set_selection({quote_item, 3}, {quote_item, 31});

    const QImage image = view.grab().toImage();
    // The image format follows from the file name's suffix; an unknown suffix fails here just as
    // an unwritable path does.
    if (!image.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s: %dx%d\n", qPrintable(out), image.width(), image.height());
    return 0;
}
