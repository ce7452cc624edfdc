// A long document keeps the lines of only the paragraphs used last; the
// others are rebuilt when asked for. Rebuilt lines must be the ones a fresh
// layout gives, and the view must not notice.
#include "input_fixture.h"

#include <QtGui/QFontMetricsF>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace far_lines_test {

using namespace rt_test;

constexpr int paragraph_count = 3000;
constexpr int width = 300;

// Paragraph i: wrapping text in two styles, sometimes a hidden run, every
// 500th a marked needle.
void add_paragraph(RtDocument &doc, int i)
{
    doc.add_text(QString("Paragraph %1 opens with words enough to wrap ").arg(i), plain, i % 3 == 0 ? hanging : normal);
    doc.add_text(QString("then bold ones %1 ").arg(i * 7), bold_red);
    if (i % 4 == 0)
        doc.add_text("hidden", hidden);
    doc.add_text(i % 500 == 499 ? QString("and the needle%1 end").arg(i) : QString("and an end"), plain);
}

void build(RtDocument &doc, int count)
{
    for (int i = 0; i < count; ++i)
        add_paragraph(doc, i);
}

// The geometry of one paragraph relative to its top, as text.
QStringList geometry(const RtDocument &doc, int para)
{
    QStringList out;
    const int top = doc.para_top(para);
    out << QString("height %1 lines %2").arg(doc.para_height(para)).arg(doc.line_count(para));
    for (int l = 0; l < doc.line_count(para); ++l)
        out << QString("line %1: %2")
                   .arg(l)
                   .arg(QString::number(doc.line_rect(para, l).top() - top) + "," +
                        QString::number(doc.line_rect(para, l).left()) + "," +
                        QString::number(doc.line_rect(para, l).width()));
    for (int item = doc.para_first_item(para); item <= doc.para_last_item(para); ++item)
        for (int off = doc.offset_before(item); off <= doc.offset_after(item); ++off) {
            const QRect r = doc.offset_rect(item, off);
            out << QString("%1/%2: %3,%4,%5")
                       .arg(item - doc.para_first_item(para))
                       .arg(off)
                       .arg(r.x())
                       .arg(r.isNull() ? -1 : r.y() - top)
                       .arg(r.height());
        }
    return out;
}

class RtFarLines : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = make_styles();
    RtDocument doc;
    void SetUp() override
    {
        doc.set_style_table(styles.get());
        build(doc, paragraph_count);
        doc.format(width);
    }
    // The paragraph laid out alone, in a document of its own.
    QStringList alone(int para)
    {
        RtDocument single;
        single.set_style_table(styles.get());
        add_paragraph(single, para);
        single.format(width);
        return geometry(single, 0);
    }
};

TEST_F(RtFarLines, RebuiltParagraphsHaveTheLinesOfAFreshLayout)
{
    // The first paragraphs were laid out longest ago; touching every
    // paragraph in between drops and rebuilds lines again and again.
    const int probes[] = {0, 1, paragraph_count / 2, paragraph_count - 1};
    for (int round = 0; round < 2; ++round) {
        for (int para : probes)
            EXPECT_EQ(geometry(doc, para), alone(para)) << "paragraph " << para << " round " << round;
        for (int p = 0; p < paragraph_count; ++p)
            ASSERT_GT(doc.line_count(p), 1) << p;
    }
    // Heights measured at format time add up to the document's.
    int sum = 0;
    for (int p = 0; p < paragraph_count; ++p) {
        ASSERT_EQ(doc.para_top(p), sum);
        sum += doc.para_height(p);
    }
    EXPECT_EQ(doc.height(), sum);
}

TEST_F(RtFarLines, HitsCaretMovesAndParagraphRectsWorkFarFromTheLastUse)
{
    const int para = 1; // its lines went long ago
    const int item = doc.para_first_item(para);
    for (int off = doc.offset_before(item); off < doc.offset_after(item); ++off) {
        const QRect at = doc.offset_rect(item, off);
        const RtHit hit = doc.hit_test(QPoint(at.left() + 1, at.center().y()));
        ASSERT_EQ(hit.item, item);
        ASSERT_EQ(hit.offset, off);
    }
    const QRect rect = doc.para_rect(2);
    EXPECT_EQ(rect.top(), doc.para_top(2));
    EXPECT_EQ(rect.bottom() + 1, doc.para_top(3));

    // Down through the whole document, line by line, from the first line.
    RtPosition caret = doc.start_place();
    int lines = 0;
    RtPosition next;
    while (doc.caret_line_move(caret, 1, 20, next)) {
        ASSERT_GE(doc.compare_places(next, caret), 0);
        caret = next;
        ++lines;
    }
    int expected = 0;
    for (int p = 0; p < paragraph_count; ++p)
        expected += doc.line_count(p);
    EXPECT_EQ(lines, expected - 1);
    EXPECT_EQ(doc.para_of_item(caret.item), paragraph_count - 1);
    // And back up to the start with the line end key's place on the way.
    const RtPosition end_of_first = doc.move_caret(doc.start_place(), RtMove::line_end);
    EXPECT_EQ(end_of_first.item, 0);
    EXPECT_GT(end_of_first.offset, 1);
}

// Shaped layouts are counted over all documents of the thread: a thousand
// small ones (a chat's messages) drop each other's, and documents that go
// or are cleared leave the count without harm to the rest.
TEST(RtFarLinesManyDocuments, DroppedLayoutsComeBackTheSame)
{
    auto styles = make_styles();
    std::vector<std::unique_ptr<RtDocument>> docs;
    auto make = [&](int i) {
        auto doc = std::make_unique<RtDocument>();
        doc->set_style_table(styles.get());
        add_paragraph(*doc, i);
        add_paragraph(*doc, i + 1);
        doc->format(width);
        return doc;
    };
    std::vector<QStringList> first;
    for (int i = 0; i < 1000; ++i) {
        docs.push_back(make(i));
        first.push_back(geometry(*docs.back(), 0) + geometry(*docs.back(), 1));
    }
    for (int i = 0; i < 1000; ++i) {
        if (i % 3 == 0) {
            docs[i].reset();
        } else if (i % 5 == 0) {
            docs[i]->clear();
            add_paragraph(*docs[i], i);
            add_paragraph(*docs[i], i + 1);
            docs[i]->format(width);
        }
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 999; i >= 0; --i) {
            if (docs[i]) {
                ASSERT_EQ(geometry(*docs[i], 0) + geometry(*docs[i], 1), first[i]) << i << " round " << round;
            }
        }
}

// A shown, focused view over the long document.
class RtFarLinesView : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = make_styles();
    RtView view;
    RtDocument &doc = view.document();
    void SetUp() override
    {
        view.set_style_table(styles.get());
        view.resize(width, 200);
        build(doc, paragraph_count);
        view.format();
        focus(view);
        view.set_selection_bounds(doc.start_place(), doc.start_place());
    }
    bool caret_on_screen() const { return view.rect().contains(view.caret_rect()); }
    // Dark pixels: text is painted.
    bool shows_text()
    {
        const QImage image = view.render_image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    return true;
        return false;
    }
};

TEST_F(RtFarLinesView, FarJumpsLandOnLaidOutText)
{
    struct Case {
        const char *name;
        std::function<void(RtView &)> jump;
        int para; // where the caret must end
    };
    const Case cases[] = {
        {"ctrl+end", [](RtView &v) { QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier); }, paragraph_count - 1},
        {"ctrl+home", [](RtView &v) { QTest::keyClick(&v, Qt::Key_Home, Qt::ControlModifier); }, 0},
        {"find far down", [](RtView &v) { ASSERT_TRUE(v.search_text("needle2499")); }, 2499},
    };
    for (const Case &c : cases) {
        c.jump(view);
        EXPECT_EQ(doc.para_of_item(view.caret_item()), c.para) << c.name;
        EXPECT_TRUE(caret_on_screen()) << c.name;
        EXPECT_TRUE(shows_text()) << c.name;
        const RtHit hit = view.item_at(view.caret_rect().center());
        EXPECT_EQ(doc.para_of_item(hit.item), c.para) << c.name;
    }
}

TEST_F(RtFarLinesView, ScrollingToTheEndShowsTheLastParagraph)
{
    const int range = view.vscroll_max();
    EXPECT_EQ(range, doc.height() - view.height());
    view.set_vscroll_pos(range);
    EXPECT_EQ(view.vscroll_pos(), range);
    EXPECT_EQ(view.last_visible_item(), doc.item_count() - 1);
    EXPECT_TRUE(shows_text());
    // Painting far away changed no height: the range stays.
    EXPECT_EQ(view.vscroll_max(), range);
}

TEST_F(RtFarLinesView, PageDownWalksThroughEveryPage)
{
    // Every page moves the caret down by no more than the screen it scrolls
    // and the one it lands in: no jump skips text and none stalls, however
    // far the lines were dropped.
    const int page = view.height() - view.small_step();
    const int line = doc.line_rect(0, 1).top() - doc.line_rect(0, 0).top();
    int pages = 0;
    int last_y = view.caret_rect().top() + view.vscroll_pos();
    while (doc.para_of_item(view.caret_item()) < paragraph_count - 1 && pages < 2000) {
        QTest::keyClick(&view, Qt::Key_PageDown);
        ASSERT_TRUE(caret_on_screen()) << "page " << pages;
        const int y = view.caret_rect().top() + view.vscroll_pos();
        ASSERT_GT(y, last_y) << "page " << pages;
        ASSERT_LE(y - last_y, 2 * page + line) << "page " << pages;
        last_y = y;
        ++pages;
    }
    EXPECT_EQ(doc.para_of_item(view.caret_item()), paragraph_count - 1);
}

} // namespace far_lines_test
