#include "platform/richview/document.h"
#include "platform/richview/positions.h"
#include "platform/richview/table.h"
#include "richview_fixture.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace model_test {

using namespace rt_test;

namespace {

// "ab" | "cd" "<ctrl>" | "" | <table> | "x"
void build_sample(RtDocument &doc)
{
    doc.add_text("ab", plain, normal);
    doc.add_text("cd", bold_red, hanging);
    doc.add_control("![img:k]", make_control(10, 10));
    doc.add_text("", plain, normal);
    doc.add_table("![tbl:t]", std::make_unique<RtTable>(1, 1), block);
    doc.add_text("x", plain);
}

} // namespace

TEST(RtDocumentModel, ItemsAndParagraphs)
{
    RtDocument doc;
    build_sample(doc);
    ASSERT_EQ(doc.item_count(), 6);
    EXPECT_EQ(doc.para_count(), 5);
    EXPECT_EQ(doc.item_style(1), bold_red);
    EXPECT_EQ(doc.item_style(2), rt_item_control);
    EXPECT_EQ(doc.item_style(4), rt_item_table);
    EXPECT_EQ(doc.item_text(2), "![img:k]");
    EXPECT_EQ(doc.item_length(2), 1);
    EXPECT_EQ(doc.item_length(1), 2);

    EXPECT_TRUE(doc.is_para_start(1));
    EXPECT_FALSE(doc.is_para_start(2));
    EXPECT_EQ(doc.para_start_item(2), 1);
    EXPECT_EQ(doc.para_end_item(1), 2);
    EXPECT_EQ(doc.item_para_style(2), hanging);
    // The table stands alone, and the item after it starts a new paragraph
    // in style 0 even when asked to continue.
    EXPECT_TRUE(doc.is_para_start(4));
    EXPECT_TRUE(doc.is_para_start(5));
    EXPECT_EQ(doc.item_para_style(4), block);
    EXPECT_EQ(doc.item_para_style(5), normal);

    EXPECT_NE(doc.item_control(2), nullptr);
    EXPECT_EQ(doc.find_control(doc.item_control(2)), 2);
    EXPECT_EQ(doc.find_control(nullptr), -1);
    EXPECT_NE(doc.item_table(4), nullptr);
    EXPECT_EQ(doc.offset_before(0), 1);
    EXPECT_EQ(doc.offset_after(0), 3);
    EXPECT_EQ(doc.offset_before(2), 0);
    EXPECT_EQ(doc.offset_after(2), 1);
}

TEST(RtDocumentModel, TagsHintsAndClearFreeingControls)
{
    RtDocument doc;
    build_sample(doc);
    doc.set_item_tag(1, "guid_heading");
    doc.set_item_hint(1, "folded");
    EXPECT_EQ(doc.item_tag(1), "guid_heading");
    EXPECT_EQ(doc.item_hint(1), "folded");
    EXPECT_EQ(doc.item_tag(0), "");
    EXPECT_EQ(doc.item_tag(99), ""); // out of range reads as empty

    QPointer<QWidget> control = doc.item_control(2);
    ASSERT_TRUE(control);
    doc.clear();
    EXPECT_EQ(doc.item_count(), 0);
    EXPECT_EQ(doc.para_count(), 0);
    EXPECT_TRUE(control.isNull()) << "the document owns its controls";
}

// Items given one tag in a row share a record of it; each still changes
// alone, and a control or table that takes the tag keeps its own.
TEST(RtDocumentModel, ItemsWithOneTagStayApartOnChange)
{
    RtDocument doc;
    build_sample(doc);
    doc.add_text("y", plain);
    const int items[] = {0, 1, 2, 3, 4, 5, 6};
    for (int i : items)
        doc.set_item_tag(i, "guid_heading");
    doc.set_item_hint(1, "folded");
    doc.set_item_tag(3, "other");
    doc.set_item_tag(5, "");
    const char *tags[] = {"guid_heading", "guid_heading", "guid_heading", "other", "guid_heading", "", "guid_heading"};
    for (int i : items) {
        EXPECT_EQ(doc.item_tag(i), tags[i]) << i;
        EXPECT_EQ(doc.item_hint(i), i == 1 ? "folded" : "") << i;
    }
    QPointer<QWidget> control = doc.item_control(2);
    ASSERT_TRUE(control);
    EXPECT_NE(doc.item_table(4), nullptr);
    doc.set_item_tag(2, "");
    doc.set_item_tag(4, "");
    EXPECT_TRUE(control) << "an emptied tag keeps the control";
    EXPECT_NE(doc.item_table(4), nullptr);
    doc.clear();
    EXPECT_TRUE(control.isNull());
}

// A table kind of an editor's own, handed over as RtTable.
class CountedTable : public RtTable
{
public:
    explicit CountedTable(int &freed) : RtTable(1, 1), m_freed(freed) {}
    ~CountedTable() override { ++m_freed; }

private:
    int &m_freed;
};

TEST(RtDocumentModel, ClearFreesATableOfAnEditorsOwnKindWhole)
{
    int freed = 0;
    {
        RtDocument doc;
        doc.add_table("![tbl:t]", std::make_unique<CountedTable>(freed), block);
        doc.clear();
        EXPECT_EQ(freed, 1);
        doc.add_table("![tbl:u]", std::make_unique<CountedTable>(freed), block);
    }
    EXPECT_EQ(freed, 2);
}

TEST(RtDocumentModel, ContinuingAnEmptyDocumentStartsParagraphZero)
{
    RtDocument doc;
    doc.add_text("a", plain);
    EXPECT_EQ(doc.para_count(), 1);
    EXPECT_TRUE(doc.is_para_start(0));
    EXPECT_EQ(doc.item_para_style(0), normal);
}

TEST(RtDocumentModel, SelectionIsClampedAndNormalized)
{
    RtDocument doc;
    build_sample(doc);
    doc.set_selection({1, 2}, {0, 99});
    RtPosition start, end;
    doc.selection_bounds(start, end);
    EXPECT_EQ(start, (RtPosition{0, 3}));
    EXPECT_EQ(end, (RtPosition{1, 2}));
    EXPECT_EQ(doc.selection_caret(), (RtPosition{0, 3}));
    EXPECT_TRUE(doc.has_selection());
    doc.set_selection({1, 2}, {1, 2});
    EXPECT_FALSE(doc.has_selection());
}

// Position text of the sample: "ab" LF "cd" NUL LF "" LF NUL LF "x"
TEST(RtPositions, ItemToPosFollowsThePositionText)
{
    RtDocument doc;
    build_sample(doc);
    struct Case {
        int item, offset, pos;
    } cases[] = {
        {0, 1, 1},
        {0, 3, 3}, // "ab"
        {1, 1, 4},
        {1, 3, 6}, // "cd" starts paragraph 2
        {2, 0, 6},
        {2, 1, 7}, // the control after "cd"
        {3, 1, 8}, // the empty paragraph
        {4, 0, 9},
        {4, 1, 10}, // the table
        {5, 1, 11},
        {5, 2, 12}, // "x"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " offset " << c.offset);
        EXPECT_EQ(item_to_pos(doc, c.item, c.offset), c.pos);
    }
    EXPECT_EQ(last_pos(doc), 12);
}

TEST(RtPositions, PosToItemRoundTripsEveryPosition)
{
    RtDocument doc;
    build_sample(doc);
    for (int pos = 1; pos <= last_pos(doc); ++pos) {
        RtPosition p = pos_to_item(doc, pos);
        ASSERT_GE(p.item, 0);
        EXPECT_EQ(item_to_pos(doc, p.item, p.offset), pos) << "position " << pos;
    }
    // Ends of items that meet: the earlier item wins.
    EXPECT_EQ(pos_to_item(doc, 6), (RtPosition{1, 3}));
    EXPECT_EQ(pos_to_item(doc, 9), (RtPosition{4, 0}));
}

TEST(RtPositions, BeyondTheEndResolvesToTheLastItem)
{
    RtDocument doc;
    build_sample(doc);
    EXPECT_EQ(pos_to_item(doc, 500), (RtPosition{5, 2}));
    RtDocument empty;
    EXPECT_EQ(pos_to_item(empty, 1).item, -1);
    EXPECT_EQ(last_pos(empty), 1);
}

} // namespace model_test
