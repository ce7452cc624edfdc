/*
 * Checks the tag commands of the sheet list, both in the row menu and for the selected sheets,
 * against the relations stored in the database. prepare_tag_menu fills the submenu for given
 * sheets and fixes them as the targets of its clicks, while the selection commands work on what is
 * selected at the time of the call. Either way a tag that some or none of the sheets carry is
 * given to all, and one that all carry is taken away.
 */
#include "library_views/tag_management.h"
#include "library_views/tests/sheets_view_fixture.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace sheets_view_tags_test {

class SheetsViewTags : public SheetsViewTest
{
protected:
    // The opener is global and may refer to the locals of the test that set it, so it is cleared
    // after each test.
    void TearDown() override
    {
        set_tag_management_opener(nullptr);
        SheetsViewTest::TearDown();
    }

    // Sheets a..e in F; "Work" on a and b, "R&D" on a, b and c, "Idle" on none.
    void tagged_library()
    {
        standard_library();
        add_tag_row("t1", "Work", 0, 0, 0, 0, "#FF3B30");
        add_tag_row("t2", "R&D", 0, 1, 0, 0, "#007AFF");
        add_tag_row("t3", "Idle", 0, 2, 0, 0, "#34C759");
        for (const char *sheet : {"a", "b"})
            add_relation(sheet, "t1", 0);
        for (const char *sheet : {"a", "b", "c"})
            add_relation(sheet, "t2", 0);
        // The rows above went straight into the database, so the model must read them before the
        // view asks it for tags.
        tags().reload(false, false);
    }

    // Reads the database instead of the model, so a command is judged by what it stored.
    static QStringList carriers(const QString &tag_guid)
    {
        return column("SELECT sheet_guid FROM sheet_tags WHERE tag_guid = ? AND need_sync >= 0 ORDER BY sheet_guid",
                      {tag_guid});
    }

    // Removed relations stay as tombstones until they are synchronised.
    static QString live_relations() { return scalar("SELECT COUNT(*) FROM sheet_tags WHERE need_sync >= 0"); }

    // Finds an item by the guid in its status tip, since the caption is altered for display. The
    // separator and the manage item carry no guid and so match no tag.
    QAction *tag_item(const QString &tag_guid) const
    {
        for (QAction *item : view->tags_menu()->actions())
            if (TkqSheetsView::tag_guid_from_hint(item->statusTip()) == tag_guid)
                return item;
        return nullptr;
    }
};

TEST_F(SheetsViewTags, TheSubmenuShowsEachTagsStateAndItsClicksActOnTheMenusSheets)
{
    tagged_library();
    open_and_reload({"F"});
    ASSERT_TRUE(view->prepare_tag_menu({"a", "b", "c"}));
    QStringList captions;
    for (QAction *item : view->tags_menu()->actions())
        captions << (item->isSeparator() ? "-" : item->text());
    // Qt takes a single & in a menu text as the mark of a shortcut letter, so it is doubled to be
    // shown.
    EXPECT_EQ(captions, (QStringList{"Work", "R&&D", "Idle", "-", "Manage Tags..."}));
    EXPECT_TRUE(view->clear_tags_item()->isVisible());

    // Of a, b and c, two carry t1, which makes it mixed and unticked; all three carry t2 and none
    // carries t3.
    struct Case {
        const char *guid;
        QString hint;
        bool ticked;
    } cases[] = {
        {"t1", "tag-color=#FF3B30;tag-guid=t1;tag-mixed", false},
        {"t2", "tag-color=#007AFF;tag-guid=t2", true},
        {"t3", "tag-color=#34C759;tag-guid=t3", false},
    };
    for (const Case &c : cases) {
        QAction *item = tag_item(c.guid);
        ASSERT_NE(item, nullptr) << c.guid;
        EXPECT_EQ(item->statusTip(), c.hint);
        EXPECT_EQ(item->isChecked(), c.ticked) << c.guid;
    }

    // The selection changes after the popup: the clicks still act on a, b, c.
    open_and_reload({"F"}, "e");
    // The mixed t1 is added to c, the one sheet without it; t2 is on all three and is removed; t3
    // is on none and is added to all.
    tag_item("t1")->trigger();
    EXPECT_EQ(carriers("t1"), (QStringList{"a", "b", "c"}));
    tag_item("t2")->trigger();
    EXPECT_TRUE(carriers("t2").isEmpty());
    tag_item("t3")->trigger();
    EXPECT_EQ(carriers("t3"), (QStringList{"a", "b", "c"}));
    view->clear_tags_item()->trigger();
    EXPECT_EQ(live_relations(), "0");
}

TEST_F(SheetsViewTags, OneSheetThatCannotCarryTagsDisablesEveryTagCommand)
{
    tagged_library();
    put_sheet("introduction-1", "F", 9, "# Guide");
    put_sheet("trashed", "1", 1, "# Old");
    put_sheet("ext:/home/u/a.md", "F", 10, "# Local");
    open_and_reload({"F"});
    // Each odd guid is paired with a, which can carry tags, so a refusal can only come from the
    // odd one.
    for (const char *odd : {"introduction-1", "trashed", "ext:/home/u/a.md", "missing"}) {
        const TkqStringArray guids{"a", QString::fromLatin1(odd)};
        EXPECT_FALSE(view->sheets_can_carry_tags(guids)) << odd;
        EXPECT_FALSE(view->prepare_tag_menu(guids)) << odd;
        EXPECT_FALSE(view->tags_menu()->menuAction()->isVisible()) << odd;
        EXPECT_FALSE(view->clear_tags_item()->isVisible()) << odd;
    }
    EXPECT_TRUE(view->sheets_can_carry_tags({"a", "b"}));
    // No sheets at all counts as a refusal too.
    EXPECT_FALSE(view->sheets_can_carry_tags({}));

    open_and_reload({"F"}, "b\nintroduction-1");
    ASSERT_TRUE(view->selected_in_order().contains("introduction-1"));
    EXPECT_FALSE(view->can_tag_selected_sheets());
    EXPECT_TRUE(view->selected_tag_states().isEmpty());
    // Sheet b does carry t2, but the sheet beside it that cannot carry tags makes every state read
    // as none.
    EXPECT_EQ(view->selected_tag_state("t2"), 0);
    EXPECT_FALSE(view->selected_sheets_have_tags());
    // The commands are refused as a whole: b neither gains t3 nor loses t2.
    view->toggle_tag_for_selected_sheets("t3");
    view->clear_tags_from_selected_sheets();
    EXPECT_TRUE(carriers("t3").isEmpty());
    EXPECT_EQ(carriers("t2"), (QStringList{"a", "b", "c"}));
}

TEST_F(SheetsViewTags, WithoutTagsOnlyManageTagsIsOfferedAndClearTagsOnlyWithATag)
{
    standard_library();
    open_and_reload({"F"});
    ASSERT_TRUE(view->prepare_tag_menu({"a", "b"}));
    // With no tags there is no separator either, only the one item.
    ASSERT_EQ(view->tags_menu()->actions().size(), 1);
    EXPECT_EQ(view->tags_menu()->actions().at(0)->text(), "Manage Tags...");
    EXPECT_FALSE(view->clear_tags_item()->isVisible());

    QList<QWidget *> opened;
    set_tag_management_opener([&](QWidget *form) { opened << form; });
    view->tags_menu()->actions().at(0)->trigger();
    // The opener receives the top-level window and not the list itself.
    EXPECT_EQ(opened, QList<QWidget *>{view->window()});
}

TEST_F(SheetsViewTags, TheSelectionCommandsToggleAndClearTheirTags)
{
    tagged_library();
    open_and_reload({"F"}, "a\nb\nc");
    ASSERT_EQ(view->selected_in_order(), (TkqStringArray{"a", "b", "c"}));
    EXPECT_TRUE(view->can_tag_selected_sheets());
    EXPECT_TRUE(view->selected_sheets_have_tags());
    // The states are 0 for none of the sheets, 1 for some and 2 for all; a guid that is no tag
    // also gives 0.
    EXPECT_EQ(view->selected_tag_state("t1"), 1);
    EXPECT_EQ(view->selected_tag_state("t2"), 2);
    EXPECT_EQ(view->selected_tag_state("gone"), 0);
    const QHash<QString, int> states = view->selected_tag_states();
    EXPECT_EQ(states.value("t1"), 1);
    EXPECT_EQ(states.value("t2"), 2);
    // Tags that none of the sheets carry are left out of the hash instead of being stored as 0.
    EXPECT_FALSE(states.contains("t3"));

    view->toggle_tag_for_selected_sheets("t1"); // mixed: all get it
    EXPECT_EQ(carriers("t1"), (QStringList{"a", "b", "c"}));
    view->toggle_tag_for_selected_sheets("t1"); // all: all lose it
    EXPECT_TRUE(carriers("t1").isEmpty());
    view->toggle_tag_for_selected_sheets("gone");
    view->clear_tags_from_selected_sheets();
    EXPECT_EQ(live_relations(), "0");
    EXPECT_FALSE(view->selected_sheets_have_tags());
}

TEST_F(SheetsViewTags, AClickOnATagDeletedAfterThePopupDoesNothing)
{
    tagged_library();
    open_and_reload({"F"});
    ASSERT_TRUE(view->prepare_tag_menu({"d"}));
    // The item is fetched before the deletion, as in a menu that is already open when the tag
    // goes.
    QAction *item = tag_item("t3");
    tags().delete_tags({"t3"});
    item->trigger();
    // Sheet d starts without tags, so a live relation found here could only come from the click.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sheet_tags WHERE sheet_guid = 'd' AND need_sync >= 0"), "0");
}

} // namespace sheets_view_tags_test
