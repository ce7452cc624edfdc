#include "input_fixture.h"
#include "platform/richview/table.h"

// Its own namespace: the tests of a folder share translation units.
namespace search_test {

using namespace rt_test;

class RtSearch : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = make_styles();
    RtView view;
    RtDocument &doc = view.document();
    RtTable *table = nullptr;
    void SetUp() override
    {
        view.set_style_table(styles.get());
        view.resize(400, 300);
        // 0 "Find the " 1 "ne" 2 "edle here" | 3 table | 4 "a needle after" | 5 "last needle"
        doc.add_text("Find the ", plain, normal);
        doc.add_text("ne", bold_red);
        doc.add_text("edle here", plain);
        auto t = std::make_unique<RtTable>(2, 2);
        t->cell(0, 0).add_text("plain cell", plain, normal);
        t->cell(0, 1).add_text("NEEDLE in a cell, needle again", plain, normal);
        t->cell(1, 0).add_text("nothing", plain, normal);
        t->cell(1, 1).add_text("the last ", plain, normal);
        t->cell(1, 1).add_text("needle", bold_red);
        table = t.get();
        doc.add_table("![tbl:x]", std::move(t), normal);
        doc.add_text("a needle after", plain, normal);
        doc.add_text("last needles", plain, normal);
        view.format();
    }
    // Where the selection is: the cell (or -1, -1) and its bounds.
    struct Found {
        int row = -1;
        int col = -1;
        RtPosition start;
        RtPosition end;
        bool operator==(const Found &) const = default;
    };
    Found found() const
    {
        Found f;
        int t;
        view.edited_cell(t, f.row, f.col);
        bool inverted;
        view.selection_bounds(f.start, f.end, inverted);
        return f;
    }
};

TEST_F(RtSearch, DownAcrossItemsIntoCellsAndOut)
{
    view.set_selection_bounds(at(0, 1), at(0, 1));
    const Found expected[] = {
        {-1, -1, at(1, 1), at(2, 5)}, // across a bold part, case ignored
        {0, 1, at(0, 1), at(0, 7)},   // into the table, cell by cell
        {0, 1, at(0, 19), at(0, 25)},
        {1, 1, at(1, 1), at(1, 7)},
        {-1, -1, at(4, 3), at(4, 9)}, // out after the table
        {-1, -1, at(5, 6), at(5, 12)},
    };
    for (const Found &want : expected) {
        ASSERT_TRUE(view.search_text("needle"));
        EXPECT_EQ(found(), want);
        EXPECT_EQ(view.selected_text().toLower(), "needle");
    }
    EXPECT_FALSE(view.search_text("needle"));
    EXPECT_EQ(found(), expected[5]); // a failed search leaves the selection
}

TEST_F(RtSearch, UpVisitsTheSameMatchesBackwards)
{
    view.set_selection_bounds(at(5, 13), at(5, 13));
    RtSearchOptions up;
    up.down = false;
    const Found expected[] = {
        {-1, -1, at(5, 6), at(5, 12)},
        {-1, -1, at(4, 3), at(4, 9)},
        {1, 1, at(1, 1), at(1, 7)},
        {0, 1, at(0, 19), at(0, 25)},
        {0, 1, at(0, 1), at(0, 7)},
        {-1, -1, at(1, 1), at(2, 5)},
    };
    for (const Found &want : expected) {
        ASSERT_TRUE(view.search_text("needle", up));
        EXPECT_EQ(found(), want);
    }
    EXPECT_FALSE(view.search_text("needle", up));
}

TEST_F(RtSearch, OptionsNarrowTheMatches)
{
    struct Case {
        const char *text;
        RtSearchOptions options;
        bool found;
        RtPosition start;
    };
    RtSearchOptions single_item;
    single_item.multi_item = false;
    RtSearchOptions exact_case;
    exact_case.match_case = true;
    RtSearchOptions whole;
    whole.whole_word = true;
    const Case cases[] = {
        {"NEEDLE", exact_case, true, at(0, 1)},  // the cell's upper-case word
        {"needle", single_item, true, at(0, 1)}, // the split word in the first paragraph is skipped
        {"needles", whole, true, at(5, 6)},
        {"needle", whole, true, at(1, 1)},
        {"eedl", whole, false, {}},
        {"here a", {}, false, {}}, // never across paragraphs
    };
    for (const Case &c : cases) {
        view.set_selection_bounds(at(0, 1), at(0, 1));
        EXPECT_EQ(view.search_text(c.text, c.options), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(found().start, c.start) << c.text;
        }
    }
}

TEST_F(RtSearch, SmartStartFindsAMatchInsideTheSelection)
{
    // A selection that is not itself a match is searched from its start.
    view.set_selection_bounds(at(4, 1), at(5, 3));
    ASSERT_TRUE(view.search_text("needle"));
    EXPECT_EQ(found().start, at(4, 3));
    // Without smart start the search goes on from the caret.
    view.set_selection_bounds(at(4, 1), at(4, 5));
    RtSearchOptions from_caret;
    from_caret.smart_start = false;
    ASSERT_TRUE(view.search_text("needle", from_caret));
    EXPECT_EQ(found().start, at(5, 6));
}

} // namespace search_test
