// Renders the rich-text view with a caret, a selection made by a search
// that went into a table cell, the other matches highlighted through the
// text-background hook, and live spelling marks (offscreen):
// richview_input_demo [output.png] [dictionary folder]

#include "platform/richview/painting.h"
#include "platform/richview/spelling.h"
#include "platform/richview/style_table.h"
#include "platform/richview/table.h"
#include "platform/richview/view.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Positions in the style table, in the order in which fill_styles() adds the text styles. The
// single paragraph style is number 0, passed as such below.
enum { body, heading, cell_text };

void fill_styles(RtStyleTable &st)
{
    RtTextStyle s;
    s.font_name = "DejaVu Sans";
    s.size = 11;
    s.color = QColor(0x33, 0x33, 0x33);
    st.add_text_style(s); // body
    s.size = 16;
    s.bold = true;
    s.color = QColor(0x1a, 0x1a, 0x60);
    st.add_text_style(s); // heading
    // s still carries the heading's values, so size, weight and colour are all set again.
    s.size = 10;
    s.bold = false;
    s.color = QColor(0x33, 0x33, 0x33);
    st.add_text_style(s); // cell text
    RtParaStyle p;
    p.line_spacing = 4;
    p.space_after = 6;
    st.add_para_style(p);
    st.selection_color = QColor(0xa6, 0xca, 0xf0);
    st.selection_text_color = QColor(0, 0, 0);
}

// Every match of a term in a document's text items, 0-based per item.
QHash<int, QList<QPair<int, int>>> matches(const RtDocument &doc, const QString &term)
{
    QHash<int, QList<QPair<int, int>>> out;
    // An item that is not text ends its inner loop at once, so a table contributes nothing here
    // and its cells need calls of their own. "Finding a needle" gives {10, 6}. The search resumes
    // one character after each hit, so overlapping matches count too: "aa" in "aaa" is found at 0
    // and 1.
    for (int i = 0; i < doc.item_count(); ++i)
        for (qsizetype k = doc.item_text(i).indexOf(term, 0, Qt::CaseInsensitive); doc.is_text_item(i) && k >= 0;
             k = doc.item_text(i).indexOf(term, k + 1, Qt::CaseInsensitive))
            out[i].append({int(k), int(term.size())});
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("richview_input_demo.png");
    const QString dicts = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/usr/share/hunspell");

    RtStyleTable styles;
    fill_styles(styles);
    RtView view;
    view.set_style_table(&styles);
    view.set_color(QColor(0xfc, 0xfc, 0xfa));
    view.set_margins(24, 16, 24, 16);
    view.set_caret_color(QColor(0xc6, 0x8e, 0x2a));
    RtDocument &doc = view.document();
    doc.add_text("Finding a needle", heading, 0);
    // The misspellings "recieve" and "seperate" are deliberate: they give the live spelling
    // something to mark.
    doc.add_text("We recieve a needle in this line, and the search walks on to the next one. "
                 "Misspelled words such as seperate get a wavy line.",
                 body,
                 0);
    auto table = std::make_unique<RtTable>(2, 2);
    table->cell_padding_h = 4;
    table->cell_border_color = QColor(0xc0, 0xc0, 0xc0);
    const char *texts[4] = {"apples", "a needle in a cell", "pears", "one more needle"};
    for (int i = 0; i < 4; ++i)
        table->cell(i / 2, i % 2).add_text(texts[i], cell_text, 0);
    // Taken before the move empties the unique_ptr; the highlight code below still has to reach
    // the cells.
    RtTable *t = table.get();
    doc.add_table("![tbl:demo]", std::move(table), 0);
    doc.add_text("The last needle stands after the table.", body, 0);

    // Search highlights, painted as the editor does: behind the matched
    // characters of every piece that is not selected.
    const QString term = "needle";
    // Keyed by document first, because every cell is a document with its own item numbers: item 0
    // is the heading in the main document, but "a needle in a cell" in cell (0, 1). The matches
    // are computed once, so all text must be in place by now.
    QHash<const RtDocument *, QHash<int, QList<QPair<int, int>>>> highlights;
    highlights[&doc] = matches(doc, term);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            highlights[&t->cell(r, c)] = matches(t->cell(r, c), term);
    styles.draw_text_back = [&](QPainter &p, const RtTextPiece &piece, bool &) {
        if (piece.selected)
            return;
        for (const auto &m : highlights.value(piece.doc).value(piece.item)) {
            // A wrapped item is painted in several pieces, so each match is cut to the part inside
            // this one. For a match at 13 of length 6, a piece covering 0 to 15 paints 13 to 15,
            // and the next, starting at 16, paints 16 to 18. A match outside the piece gives b <=
            // a and paints nothing.
            int a = std::max(m.first, piece.offset), b = std::min(m.first + m.second, piece.offset + piece.length);
            if (b > a)
                p.fillRect(QRectF(piece.x_at(a),
                                  piece.line_rect.top(),
                                  piece.x_at(b) - piece.x_at(a),
                                  piece.line_rect.height()),
                           QColor(0xff, 0xe0, 0x70));
        }
    };

    view.resize(520, 260);
    view.format();
    view.show();
    // The view has to gain the focus for its caret, which is checked before the image is written.
    QApplication::setActiveWindow(&view);
    view.setFocus();

    RtSpeller speller(dicts);
    speller.load_dictionaries({"en_us"});
    view.set_speller(&speller);
    view.start_live_spelling();
    QElapsedTimer clock;
    clock.start();
    // Spelling and focus both advance through events, so they are pumped until both are ready.
    // After 10 seconds the program goes on regardless, and the checks below decide the outcome.
    while ((!view.live_spelling_done() || !view.hasFocus()) && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    // Down from the top until a match in a table cell is selected.
    view.set_selection_bounds(RtPosition{0, 1}, RtPosition{0, 1});
    int item, row, col;
    // The heading and the first paragraph hold one match each, so the third search should enter
    // cell (0, 1). The limit of 5 equals the number of matches in the whole document and ends the
    // loop if no cell is ever entered.
    for (int i = 0; i < 5 && !view.edited_cell(item, row, col); ++i)
        view.search_text(term);
    // Only a warning: without a dictionary the image is still written and the program can succeed.
    if (!speller.has_active())
        std::fprintf(stderr, "no en_US dictionary in %s: no spelling marks\n", qPrintable(dicts));
    // Without a cell being edited and a visible caret the picture would miss its subject, so no
    // file is written.
    if (!view.edited_cell(item, row, col) || !view.caret_shown()) {
        std::fprintf(stderr, "the search did not end in a cell with the caret shown\n");
        return 1;
    }
    QImage image = view.render_image();
    if (!image.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
