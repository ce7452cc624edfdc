#include "platform/richview/document.h"
#include "platform/richview/table.h"
#include "richview_fixture.h"

#include <QtGui/QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: the tests of a folder share translation units.
namespace layout_test {

using namespace rt_test;

class RtLayout : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = make_styles();
    RtDocument doc;
    void SetUp() override { doc.set_style_table(styles.get()); }
    double w(const QString &text, int style = plain) { return text_width(*styles, style, text); }
};

TEST_F(RtLayout, WrapsAtWordsWithinTheWidthLessMargins)
{
    doc.set_margins(10, 7, 20, 9);
    doc.add_text("alpha beta gamma delta", plain, normal);
    // Room for "alpha beta " and a little more, not for "gamma".
    int width = 10 + int(std::ceil(w("alpha beta ") + w("gam"))) + 20;
    doc.format(width);
    ASSERT_EQ(doc.line_count(0), 2);
    QList<QRect> pieces = doc.item_piece_rects(0);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].left(), 10);
    EXPECT_EQ(pieces[0].top(), 7);
    EXPECT_NEAR(pieces[0].width(), w("alpha beta "), 1.0);
    EXPECT_EQ(pieces[1].left(), 10);
    EXPECT_EQ(pieces[1].top(), 7 + line_height(*styles, plain));
    EXPECT_EQ(doc.height(), 7 + 2 * line_height(*styles, plain) + 9);

    // Trailing spaces may hang past the edge: exactly "alpha beta" fits.
    doc.format(10 + int(std::ceil(w("alpha beta"))) + 20);
    EXPECT_GE(doc.line_count(0), 2);
    EXPECT_NEAR(doc.item_piece_rects(0)[0].width(), w("alpha beta "), 1.0);
}

TEST_F(RtLayout, BreaksAcrossItemsOnlyAtBreakOpportunities)
{
    // "**bold" is one word made of two items: it moves to the next line whole.
    doc.add_text("some text ", plain, normal);
    doc.add_text("**", no_color);
    doc.add_text("bold", bold_red);
    doc.format(int(std::ceil(w("some text ") + w("**"))) + 2);
    EXPECT_EQ(doc.line_count(0), 2);
    EXPECT_EQ(doc.item_rect(1).top(), doc.item_rect(2).top());
    EXPECT_EQ(doc.item_rect(1).left(), 0);
}

TEST_F(RtLayout, OverlongWordBreaksBetweenCharacters)
{
    doc.add_text("abcdefghijklmnopqrstuvwxyz", plain, normal);
    doc.format(int(w("abcdefghij")));
    EXPECT_GE(doc.line_count(0), 3);
    for (const QRect &piece : doc.item_piece_rects(0))
        EXPECT_LE(piece.width(), int(w("abcdefghij")) + 1);
}

TEST_F(RtLayout, NoWrapKeepsOneLine)
{
    doc.set_word_wrap(false);
    doc.add_text("alpha beta gamma delta", plain, normal);
    doc.format(30);
    EXPECT_EQ(doc.line_count(0), 1);
    EXPECT_NEAR(doc.content_width(), w("alpha beta gamma delta"), 1.0);
}

TEST_F(RtLayout, HangingIndentsAndParagraphSpacing)
{
    doc.add_text("first", plain, normal);
    doc.add_text(QString("a ").repeated(30), plain, hanging);
    doc.add_text("last", plain, normal);
    // Indents 40 / -20 / 10: the first line starts at 20, the others at 40.
    int width = 40 + int(std::ceil(w("a a a a a"))) + 10;
    doc.format(width);
    const int lh = line_height(*styles, plain);
    ASSERT_GE(doc.line_count(1), 3);
    EXPECT_EQ(doc.line_rect(1, 0).left(), 20);
    EXPECT_EQ(doc.line_rect(1, 1).left(), 40);
    // The hanging first line has 20 px more room: one more "a " fits.
    EXPECT_NEAR(doc.line_rect(1, 0).width(), w("a a a a a a "), 1.0);
    EXPECT_NEAR(doc.line_rect(1, 1).width(), w("a a a a a "), 1.0);

    // space before 3, line spacing 4 below every line, space after 5.
    EXPECT_EQ(doc.para_top(1), lh);
    EXPECT_EQ(doc.line_rect(1, 0).top(), lh + 3);
    EXPECT_EQ(doc.line_rect(1, 1).top(), lh + 3 + lh + 4);
    int lines = doc.line_count(1);
    EXPECT_EQ(doc.para_height(1), 3 + lines * (lh + 4) + 5);
    EXPECT_EQ(doc.para_top(2), doc.para_top(1) + doc.para_height(1));

    // The background rectangle: from the hanging start to the right indent,
    // first line top to last line bottom with its spacing.
    QRect r = doc.para_rect(1);
    EXPECT_EQ(r.left(), 20);
    EXPECT_EQ(r.right() + 1, width - 10);
    EXPECT_EQ(r.top(), lh + 3);
    EXPECT_EQ(r.height(), lines * (lh + 4));
}

TEST_F(RtLayout, HiddenTextTakesNoWidthAndNoLine)
{
    doc.add_text("  ", hidden, normal);
    doc.add_text("1.", bold_red);
    doc.add_text(" item", plain);
    doc.add_text("all hidden", hidden, normal);
    doc.add_text("after", plain, normal);
    doc.format(400);
    EXPECT_TRUE(doc.item_rect(0).isNull());
    EXPECT_EQ(doc.item_rect(1).left(), 0);
    // A paragraph of hidden text only takes no room at all.
    EXPECT_EQ(doc.line_count(1), 0);
    EXPECT_EQ(doc.para_height(1), 0);
    EXPECT_EQ(doc.para_top(2), doc.para_top(0) + doc.para_height(0));
}

TEST_F(RtLayout, NoColourTextKeepsItsWidth)
{
    doc.add_text("# ", no_color, normal);
    doc.add_text("Title", plain);
    doc.format(400);
    EXPECT_NEAR(doc.item_rect(1).left(), w("# ", no_color), 1.0);
}

TEST_F(RtLayout, ControlsAreSizedByTheirWidgetAndAligned)
{
    const int lh = line_height(*styles, plain);
    doc.add_text("x", plain, normal);
    doc.add_control("![img:tall]", make_control(30, 3 * lh), -1, RtVAlign::bottom);
    doc.add_text("y", plain, normal);
    doc.add_control("![lnk:tall]", make_control(20, 3 * lh), -1, RtVAlign::middle);
    doc.add_text("z", plain, normal);
    doc.add_control("![fnt:small]", make_control(12, lh / 2), -1, RtVAlign::middle);
    doc.format(400);

    // Bottom: the line grows above the text; the control ends at the line bottom.
    QRect line0 = doc.line_rect(0, 0);
    QRect c0 = doc.item_rect(1);
    EXPECT_EQ(c0.size(), QSize(30, 3 * lh));
    EXPECT_EQ(line0.height(), 3 * lh);
    EXPECT_EQ(c0.bottom(), line0.bottom());
    EXPECT_NEAR(c0.left(), w("x"), 1.0);
    EXPECT_EQ(doc.item_rect(0).top(), line0.top());

    // Middle: the line grows evenly and the control is centred on it.
    QRect line1 = doc.line_rect(1, 0);
    QRect c1 = doc.item_rect(3);
    EXPECT_EQ(line1.height(), 3 * lh);
    EXPECT_LE(std::abs((c1.top() - line1.top()) - (line1.bottom() - c1.bottom())), 1);

    // A small centred control leaves the line as the text makes it.
    QRect line2 = doc.line_rect(2, 0);
    QRect c2 = doc.item_rect(5);
    EXPECT_EQ(line2.height(), lh);
    EXPECT_EQ(c2.top() - line2.top(), (lh - lh / 2) / 2);
}

TEST_F(RtLayout, TableTakesTheFullWidthAndSharesItByNeed)
{
    auto table = std::make_unique<RtTable>(2, 2);
    table->cell_padding_h = 4;
    table->cell(0, 0).add_text("a", plain, normal);
    table->cell(0, 1).add_text("a much longer cell text", plain, normal);
    table->cell(1, 0).add_text("b", plain, normal);
    table->cell(1, 1).add_text("c", plain, normal);
    RtTable *t = table.get();
    doc.set_margins(10, 0, 10, 0);
    doc.add_text("before", plain, normal);
    doc.add_table("![tbl:x]", std::move(table), hanging);
    doc.add_text("after", plain);
    doc.format(500);

    // Indents of the table's paragraph apply: 40 on the left, 10 on the right.
    QRect r = doc.item_rect(1);
    EXPECT_EQ(r.left(), 10 + 40);
    EXPECT_EQ(r.width(), 500 - 20 - 40 - 10);
    EXPECT_EQ(t->width(), r.width());
    // Columns fill the width in proportion to what they need.
    QRect c00 = t->cell_rect(0, 0), c01 = t->cell_rect(0, 1);
    EXPECT_EQ(c00.left(), 0);
    EXPECT_EQ(c01.left(), c00.right() + 1);
    EXPECT_EQ(c01.right() + 1, t->width());
    EXPECT_GT(c01.width(), 4 * c00.width());
    // Rows are as high as their tallest cell; cells start inside the padding.
    EXPECT_EQ(t->cell_rect(1, 0).top(), c00.bottom() + 1);
    EXPECT_EQ(c00.height(), t->cell(0, 0).height());
    EXPECT_EQ(t->cell_origin(0, 1), c01.topLeft() + QPoint(4, 0));
    EXPECT_TRUE(doc.is_para_start(2));
    EXPECT_EQ(doc.item_rect(2).top(), r.bottom() + 1 + 4 + 5); // line spacing and space after

    // A narrow table wraps the long cell instead of growing.
    doc.format(200);
    EXPECT_EQ(t->width(), 200 - 20 - 50);
    EXPECT_GT(t->cell(0, 1).line_count(0), 1);
}

TEST_F(RtLayout, HitTestRoundTripsEveryOffset)
{
    doc.set_margins(5, 5, 5, 5);
    doc.add_text("Hello, ", plain, normal);
    doc.add_text("wide world", bold_red);
    doc.add_control("![img:k]", make_control(25, 10));
    doc.add_text(" and a second line that wraps around", big, hanging);
    doc.format(260);
    int checked = 0;
    for (int item = 0; item < doc.item_count(); ++item) {
        if (!doc.is_text_item(item))
            continue;
        for (int off = doc.offset_before(item); off < doc.offset_after(item); ++off) {
            QRect at = doc.offset_rect(item, off);
            ASSERT_FALSE(at.isNull());
            RtHit hit = doc.hit_test(QPoint(at.left() + 1, at.center().y()));
            EXPECT_EQ(hit.data, &doc);
            EXPECT_EQ(hit.item, item);
            EXPECT_EQ(hit.offset, off) << "item " << item;
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
    EXPECT_GT(doc.line_count(1), 1);
    QRect c = doc.item_rect(2);
    RtHit left = doc.hit_test(c.center() - QPoint(5, 0));
    RtHit right = doc.hit_test(c.center() + QPoint(5, 0));
    EXPECT_EQ(left.item, 2);
    EXPECT_EQ(left.offset, 0);
    EXPECT_TRUE(left.on_item);
    EXPECT_EQ(right.offset, 1);
    // Beside the text: the nearest place, not on the item.
    RtHit beyond = doc.hit_test(QPoint(1, 1));
    EXPECT_EQ(beyond.item, 0);
    EXPECT_EQ(beyond.offset, 1);
    EXPECT_FALSE(beyond.on_item);
}

TEST_F(RtLayout, HitTestFindsItemsInsideTableCells)
{
    auto table = std::make_unique<RtTable>(1, 2);
    table->cell(0, 0).add_text("left", plain, normal);
    table->cell(0, 1).add_text("right", plain, normal);
    RtTable *t = table.get();
    doc.add_text("top", plain, normal);
    doc.add_table("![tbl:x]", std::move(table), normal);
    doc.format(300);
    QPoint origin = doc.item_rect(1).topLeft() + t->cell_origin(0, 1);
    QRect at = t->cell(0, 1).offset_rect(0, 3); // before "g"
    RtHit hit = doc.hit_test(origin + at.center() + QPoint(1, 0));
    EXPECT_EQ(hit.data, &t->cell(0, 1));
    EXPECT_EQ(hit.item, 0);
    EXPECT_EQ(hit.offset, 3);
    EXPECT_EQ(hit.table, t);
    EXPECT_EQ(hit.table_item, 1);
    EXPECT_EQ(hit.row, 0);
    EXPECT_EQ(hit.col, 1);
}

TEST_F(RtLayout, ChangingOneParagraphLaysOutOnlyThatOne)
{
    for (int i = 0; i < 50; ++i)
        doc.add_text(QString("paragraph %1 with a few words").arg(i), plain, normal);
    doc.format(150);
    EXPECT_EQ(doc.last_format_para_count(), 50);
    int top_after = doc.para_top(11);

    // Longer text in paragraph 10 wraps onto more lines and pushes the rest down.
    doc.set_item_text(10, "paragraph ten now holds enough words to wrap over several lines");
    EXPECT_TRUE(doc.needs_format());
    doc.format_changed();
    EXPECT_EQ(doc.last_format_para_count(), 1);
    EXPECT_GT(doc.para_top(11), top_after);

    // The same result as laying out everything again.
    QList<int> tops;
    for (int p = 0; p < doc.para_count(); ++p)
        tops << doc.para_top(p);
    QRect item20 = doc.item_rect(20);
    doc.format(150);
    for (int p = 0; p < doc.para_count(); ++p)
        EXPECT_EQ(doc.para_top(p), tops[p]);
    EXPECT_EQ(doc.item_rect(20), item20);

    doc.format_changed();
    EXPECT_EQ(doc.last_format_para_count(), 0);
    doc.set_para_style(3, hanging);
    doc.set_item_style(40, big);
    doc.format_changed();
    EXPECT_EQ(doc.last_format_para_count(), 2);

    // Two changes apart, one paragraph growing and a later one shrinking, and
    // one that keeps its height: every top as a whole layout puts it.
    const auto expect_tops_of_whole_layout = [&](const char *step) {
        SCOPED_TRACE(step);
        QList<int> now;
        for (int p = 0; p < doc.para_count(); ++p)
            now << doc.para_top(p);
        doc.format(150);
        for (int p = 0; p < doc.para_count(); ++p)
            EXPECT_EQ(now[p], doc.para_top(p)) << p;
    };
    doc.set_item_text(5, "paragraph five now holds enough words to wrap over several lines");
    doc.set_item_text(10, "short");
    doc.format_changed();
    expect_tops_of_whole_layout("grown and shrunk");
    doc.set_item_text(30, "paragraph 30 with a few wordz");
    doc.format_changed();
    expect_tops_of_whole_layout("same height");
}

TEST_F(RtLayout, RebuildingTheStyleTableKeepsItems)
{
    doc.add_text("text", big, normal);
    doc.format(300);
    int tall = doc.height();
    // A rebuild that leaves style 5 out reads it as style 0 until it is back.
    styles->clear_text_styles();
    RtTextStyle base;
    base.font_name = "DejaVu Sans";
    base.size = 12;
    styles->add_text_style(base);
    doc.format(300);
    EXPECT_EQ(doc.item_count(), 1);
    EXPECT_EQ(doc.item_style(0), big);
    EXPECT_LT(doc.height(), tall);
    EXPECT_EQ(doc.height(), line_height(*styles, plain));
}

TEST(RtStyleTable, FindsTheFirstEqualParagraphStyle)
{
    auto st = make_styles();
    RtParaStyle copy = st->para_style(hanging);
    EXPECT_EQ(st->find_para_style(copy), hanging);
    copy.first_indent -= 7;
    EXPECT_EQ(st->find_para_style(copy), -1);
    int added = st->add_para_style(copy);
    st->add_para_style(copy);
    EXPECT_EQ(st->find_para_style(copy), added);
    EXPECT_EQ(&st->para_style(999), &st->para_style(0));
}

// Tables with equal styles hold one copy; a change to one of them after
// that is its own (each kind of change, then the rebuild a theme does).
TEST(RtStyleTable, SharedStylesStayApartOnChange)
{
    const std::vector<std::pair<const char *, std::function<void(RtStyleTable &)>>> changes = {
        {"add para style",
         [](RtStyleTable &t) { t.add_para_style(RtParaStyle{.left_indent = 3, .first_indent = -3}); }},
        {"set para style", [](RtStyleTable &t) { t.set_para_style(hanging, RtParaStyle{}); }},
        {"add text style", [](RtStyleTable &t) { t.add_text_style(RtTextStyle{}); }},
        {"set text style",
         [](RtStyleTable &t) {
             RtTextStyle s = t.text_style(bold_red);
             s.size = 30;
             t.set_text_style(bold_red, s);
         }},
        {"clear text styles", [](RtStyleTable &t) { t.clear_text_styles(); }},
        {"clear para styles", [](RtStyleTable &t) { t.clear_para_styles(); }},
    };
    for (const auto &[name, change] : changes) {
        auto a = make_styles();
        auto b = make_styles();
        a->share_equal_styles();
        b->share_equal_styles();
        EXPECT_EQ(&a->text_style(plain), &b->text_style(plain)) << name; // one copy
        change(*b);
        auto fresh = make_styles();
        ASSERT_EQ(a->text_style_count(), fresh->text_style_count()) << name;
        ASSERT_EQ(a->para_style_count(), fresh->para_style_count()) << name;
        for (int i = 0; i < fresh->text_style_count(); ++i)
            EXPECT_EQ(a->text_style(i), fresh->text_style(i)) << name << " text style " << i;
        for (int i = 0; i < fresh->para_style_count(); ++i)
            EXPECT_EQ(a->para_style(i), fresh->para_style(i)) << name << " para style " << i;
        EXPECT_EQ(a->metrics(bold_red).font(), fresh->metrics(bold_red).font()) << name;
        EXPECT_NE(&a->text_style(plain), &b->text_style(plain)) << name;
    }
}

TEST(RtFontMetricsTest, RememberedWidthsAreTheMeasuredOnes)
{
    // Enough distinct runs to make the table of remembered widths grow
    // several times, asked twice (measured, then remembered), including
    // runs that differ only in their last character or their length.
    RtFontMetrics fm(QFont(QStringLiteral("DejaVu Sans"), 11));
    const QFontMetricsF measure(fm.font());
    QStringList runs;
    for (int i = 0; i < 3000; ++i)
        runs << QStringLiteral("w%1").arg(i) << QStringLiteral("w%1 ").arg(i)
             << QString(1 + i % 40, QChar(u'i' + i % 3));
    runs << QStringLiteral("中文") << QStringLiteral("😋");
    for (int pass = 0; pass < 2; ++pass)
        for (const QString &run : runs)
            ASSERT_EQ(fm.width(run), measure.horizontalAdvance(run)) << run.toStdString() << " pass " << pass;
    // A view into a longer text is looked up by its characters alone.
    const QString line = QStringLiteral("xx w17 yy");
    EXPECT_EQ(fm.width(QStringView(line).mid(3, 3)), measure.horizontalAdvance(QStringLiteral("w17")));
    EXPECT_EQ(fm.width(QString()), 0);
}

TEST_F(RtLayout, ATabTakesRoomAndOtherControlCharactersNone)
{
    doc.add_text("a\tb", plain, normal);
    doc.add_text("c\rd", plain);
    // Tabs that indent a line (a list item's level) are its indent's.
    doc.add_text("\t\t- ", plain, normal);
    doc.add_text("e\tf", plain);
    doc.format(1000);
    // The tab is a gap wider than a blank, as on the sheet's card.
    EXPECT_GT(doc.item_rect(0).width(), w("a b"));
    EXPECT_NEAR(doc.item_rect(0).width(), w("a\u2003b"), 2.0);
    EXPECT_NEAR(doc.item_rect(1).width(), w("cd"), 2.0);
    EXPECT_NEAR(doc.item_rect(2).width(), w("- "), 2.0);
    EXPECT_NEAR(doc.item_rect(3).width(), w("e\u2003f"), 2.0);
}

} // namespace layout_test
