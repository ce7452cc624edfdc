/*
 * Checks what a view paints by rendering it into an image and reading the pixels back. The fixture
 * gives a style table to a view that exempts controls from the selected look and paints a small
 * overlay. Each test fills that view's document, calls format() so that items have rectangles,
 * then renders and looks for colours inside them. Tests of hooks install lambdas on the style
 * table or on a table first; these run during render_image(), record what they are handed, and
 * clear do_default to replace the standard drawing.
 */
#include "platform/richview/painting.h"
#include "platform/richview/table.h"
#include "platform/richview/view.h"
#include "richview_fixture.h"

#include <QtGui/QPainter>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace painting_test {

using namespace rt_test;

namespace {

const QColor background(255, 255, 255);

// Pixels of an area that differ from the background.
int inked(const QImage &image, const QRect &area, const QColor &ground = background)
{
    int n = 0;
    // Clipped so that pixelColor() is asked only about pixels of the image. An area wholly outside
    // leaves an empty rectangle, the loops do not run and the count is 0.
    QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != ground)
                ++n;
    return n;
}

class NoSelectedControls : public RtView
{
protected:
    bool draws_selected(const RtDocument &data, int item) const override
    {
        return data.item_style(item) != rt_item_control;
    }
    void paint_overlay(QPainter &painter) override
    {
        ++overlays;
        // Lies inside the 10 px margins the fixture sets, so the square does not add to the ink
        // counted in item rectangles.
        painter.fillRect(QRect(0, 0, 4, 4), QColor(0, 255, 0));
    }

public:
    int overlays = 0;
};

} // namespace

class RtPainting : public testing::Test
{
protected:
    // Declared before the view, so it is destroyed after it: the view is given only a raw pointer
    // to the table.
    std::unique_ptr<RtStyleTable> styles = make_styles();
    NoSelectedControls view;
    RtDocument &doc = view.document();
    void SetUp() override
    {
        view.set_style_table(styles.get());
        view.set_color(background);
        view.resize(400, 300);
        view.set_margins(10, 10, 10, 10);
    }
};

TEST_F(RtPainting, NoColourAndHiddenTextDrawNothing)
{
    // Only the first run names a paragraph style; the others continue its paragraph, so all four
    // share a line and the gap between runs 1 and 3 can be measured.
    doc.add_text("####", no_color, normal);
    doc.add_text("XXXX", plain);
    doc.add_text("WWWW", hidden);
    doc.add_text("XXXX", plain);
    view.format();
    QImage image = view.render_image();
    EXPECT_EQ(inked(image, view.item_client_rect(0)), 0);
    EXPECT_GT(inked(image, view.item_client_rect(1)), 20);
    // The hidden run leaves no gap: the two visible runs touch.
    EXPECT_NEAR(view.item_client_rect(3).left(), view.item_client_rect(1).right() + 1, 1);
}

TEST_F(RtPainting, DecorationsStayOnTheirOwnPiece)
{
    RtTextStyle struck = styles->text_style(bold_red);
    struck.bold = false;
    struck.strike_out = true;
    struck.underline = true;
    // Differs from the text colour, so the underline can be counted apart from glyphs and
    // strike-out.
    struck.underline_color = QColor(0, 0, 200);
    int style = styles->add_text_style(struck);
    doc.add_text("a long plain run before it ", plain, normal);
    doc.add_text("struck", style);
    view.format();
    QImage image = view.render_image();
    // Leaves out two pixel columns where the runs meet, so that ink at the seam is not charged to
    // the plain run.
    QRect plain_rect = view.item_client_rect(0).adjusted(0, 0, -2, 0);
    QRect struck_rect = view.item_client_rect(1);
    EXPECT_EQ(count_color(image, plain_rect, struck.color), 0);
    EXPECT_EQ(count_color(image, plain_rect, struck.underline_color), 0);
    // A line through the run colours about one pixel in every column; asking for half the width
    // leaves room for blended pixels.
    EXPECT_GT(count_color(image, struck_rect, struck.color), struck_rect.width() / 2);
    EXPECT_GT(count_color(image, struck_rect, struck.underline_color), struck_rect.width() / 2);
}

TEST_F(RtPainting, TextAndParagraphBackgrounds)
{
    doc.add_text("plain ", plain, block);
    doc.add_text("marked", marked);
    doc.add_text("below", plain, normal);
    view.format();
    QImage image = view.render_image();
    QRect piece = view.item_client_rect(1);
    EXPECT_GT(count_color(image, piece, QColor(255, 255, 0)), piece.width() * piece.height() / 3);
    // The block background is moved up by its offsets (top 6, bottom -6).
    QRect para = doc.para_rect(0).translated(-view.hscroll_pos(), -view.vscroll_pos());
    // With the shift of 6, the background spans top - 6 to bottom - 6: 3 above the top is blue, 3
    // above the bottom is already outside, 8 above the bottom is inside again. Near the right edge
    // no text is in the way.
    EXPECT_EQ(image.pixelColor(para.right() - 2, para.top() - 3), QColor(0, 0, 255));
    EXPECT_NE(image.pixelColor(para.right() - 2, para.bottom() - 3), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(para.right() - 2, para.bottom() - 8), QColor(0, 0, 255));
}

TEST_F(RtPainting, TextHooksSeePiecesSplitBySelectionAndLine)
{
    doc.add_text("one two three four five six seven", plain, normal);
    doc.add_text(" tail", bold_red);
    // Left margin 10, the first three words, then 12 for the right margin of 10 and 2 px of slack:
    // "four" has to wrap.
    view.resize(10 + int(text_width(*styles, plain, "one two three ")) + 12, 300);
    view.format();
    ASSERT_GE(doc.line_count(0), 2);
    doc.set_selection({0, 5}, {0, 12}); // "two th", caret after it

    struct Seen {
        int item, offset, length;
        QString text;
        bool selected, last_line;
    };
    std::vector<Seen> seen;
    int backs = 0;
    // Both hooks hold references to locals of this test, so rendering must happen before the body
    // ends.
    styles->draw_text_back = [&](QPainter &, const RtTextPiece &, bool &) { ++backs; };
    styles->draw_style_text = [&](QPainter &, const RtTextPiece &p, bool &do_default) {
        seen.push_back({p.item, p.offset, p.length, p.text(), p.selected, p.last_line_of_item});
        do_default = p.item != 1; // the hook takes over item 1 and draws nothing
    };
    QImage image = view.render_image();
    EXPECT_EQ(backs, int(seen.size()));
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].text, "one ");
    EXPECT_FALSE(seen[0].selected);
    // Selection offsets count from 1, piece offsets from 0: 5 to 12 covers characters 4 to 10,
    // seven in all, and the next piece starts at 4 + 7 = 11.
    EXPECT_EQ(seen[1].text, "two thr");
    EXPECT_EQ(seen[1].offset, 4);
    EXPECT_TRUE(seen[1].selected);
    EXPECT_EQ(seen[2].offset, 11);
    EXPECT_FALSE(seen[2].selected);
    // Every character of item 0 is drawn once; only its last line says so.
    int chars = 0;
    const Seen *last = nullptr;
    for (const Seen &s : seen)
        if (s.item == 0) {
            chars += s.length;
            last = &s;
        }
    EXPECT_EQ(chars, doc.item_length(0));
    EXPECT_FALSE(seen[0].last_line);
    EXPECT_TRUE(last->last_line);
    EXPECT_EQ(inked(image, view.item_client_rect(1)), 0);
    // The selected piece sits on the selection colour.
    EXPECT_GT(count_color(image, view.item_client_rect(0), styles->selection_color), 30);
}

TEST_F(RtPainting, PieceHelpersDrawAndMeasureTheShapedText)
{
    doc.add_text("highlight me", plain, normal);
    view.format();
    QRect found;
    styles->draw_style_text = [&](QPainter &painter, const RtTextPiece &p, bool &do_default) {
        // Draw the text, then the word "me" again on a green ground.
        p.draw_glyphs(painter, QColor(0, 0, 0));
        // "highlight me" has 12 characters with "me" at 10 and 11, so x_at(12) is the right end of
        // the text.
        QRectF r(p.x_at(10), p.rect.top(), p.x_at(12) - p.x_at(10), p.rect.height());
        found = r.toAlignedRect();
        painter.fillRect(r, QColor(0, 160, 0));
        do_default = false;
    };
    QImage image = view.render_image();
    QRect item = view.item_client_rect(0);
    EXPECT_EQ(found.right(), item.right());
    EXPECT_NEAR(found.width(), text_width(*styles, plain, "me"), 1.5);
    EXPECT_GT(inked(image, QRect(item.left(), item.top(), item.width() - found.width() - 1, item.height())), 20);
}

TEST_F(RtPainting, ParagraphHookGetsClientRectanglesAndCanReplaceTheBackground)
{
    // Passing a paragraph style each time starts a new paragraph, so paragraph and item numbers
    // are equal, which the hook relies on.
    for (int i = 0; i < 30; ++i)
        doc.add_text(QString("line %1").arg(i), plain, block);
    view.format();
    view.set_vscroll_pos(100);
    QList<QRect> rects;
    styles->draw_para_back = [&](QPainter &, const RtParaBack &back, bool &do_default) {
        if (back.para == 12)
            rects << back.rect;
        EXPECT_EQ(back.first_item, back.para);
        EXPECT_EQ(back.para_style, int(block));
        do_default = false;
    };
    QImage image = view.render_image();
    ASSERT_EQ(rects.size(), 1);
    // The hook's rectangle is the laid-out one moved by the scroll position alone, without the
    // offsets the block background is painted with.
    EXPECT_EQ(rects[0], doc.para_rect(12).translated(0, -100));
    EXPECT_EQ(count_color(image, image.rect(), QColor(0, 0, 255)), 0);
}

TEST_F(RtPainting, ControlsCanStayOutOfTheSelectedLook)
{
    doc.add_text("a", plain, normal);
    auto *c = make_control(30, 30);
    // A see-through control would let a selection colour painted behind it show, so the count of 0
    // below means something.
    c->setAttribute(Qt::WA_TranslucentBackground);
    doc.add_control("![aic:k]", c);
    doc.add_text("b", plain);
    view.format();
    doc.set_selection({0, 1}, {2, 2});
    QImage image = view.render_image();
    QRect control = view.item_client_rect(1);
    EXPECT_EQ(count_color(image, control, styles->selection_color), 0);
    EXPECT_GT(count_color(image, view.item_client_rect(2), styles->selection_color), 0);
    // The overlay comes last, over everything.
    EXPECT_GE(view.overlays, 1);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 255, 0));
}

TEST_F(RtPainting, TableCellsColoursAndBorderHook)
{
    auto table = std::make_unique<RtTable>(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            table->cell(r, c).add_text(QString("r%1c%2").arg(r).arg(c), plain, normal);
    table->set_cell_color(0, 1, QColor(0, 200, 200));
    table->cell_border_color = QColor(255, 0, 0);
    RtTable *t = table.get();
    doc.add_table("![tbl:x]", std::move(table), normal);
    view.format();

    std::vector<std::pair<int, int>> cells;
    // Set through the raw pointer, which stays good after the move because the document now owns
    // the table.
    t->on_draw_border = [&](QPainter &painter, const QRect &cell, int row, int col, bool &do_default) {
        cells.emplace_back(row, col);
        if (col == 2) { // the last column draws its own border
            painter.fillRect(cell.left(), cell.top(), 1, cell.height(), QColor(0, 0, 0));
            do_default = false;
        }
    };
    QImage image = view.render_image();
    EXPECT_EQ(cells.size(), 6u);
    // Cell rectangles are relative to the table, so they are moved by its corner in the client
    // area.
    QPoint at = view.item_client_rect(0).topLeft();
    QRect c01 = t->cell_rect(0, 1).translated(at);
    QRect c02 = t->cell_rect(0, 2).translated(at);
    EXPECT_EQ(image.pixelColor(c01.center().x(), c01.bottom() - 2), QColor(0, 200, 200));
    EXPECT_EQ(image.pixelColor(c01.left(), c01.center().y()), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(c02.left(), c02.center().y()), QColor(0, 0, 0));
    // The hook drew only the left edge and cleared do_default, so no standard border may appear on
    // the right.
    EXPECT_EQ(image.pixelColor(c02.right(), c02.center().y()), background);
    // The cells' text is drawn inside them.
    EXPECT_GT(inked(image, t->cell_rect(1, 1).translated(at).adjusted(2, 2, -2, -2)), 10);
}

} // namespace painting_test
