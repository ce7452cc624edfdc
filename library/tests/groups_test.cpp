/*
 * Drives the folder tree behind groups() with rows written straight into a test library, then
 * compares the nodes in memory with the stored columns. A load finishes on the event loop, so a
 * test that starts one has to go through load() or wait_loaded() before it reads the result.
 * Messages reach a recorder that the fixture registers with the hub, and tests clear it just
 * before the step whose messages they count. Towards the end, triggers make chosen writes fail, to
 * show that memory and database keep their old state and that the failure is reported as a
 * message.
 */
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "library/tags.h"
#include "library/tests/library_fixture.h"
#include "library/tests/sheet_list_fixture.h"
#include "testing/hub_recorder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <functional>

// Its own namespace: the tests of a folder share translation units.
namespace groups_test {

namespace {

// The tree, the options, the user manager and the message hub are reached through global
// functions, so whatever a test leaves in them would leak into the next one. TearDown() therefore
// undoes them after each test.
class FolderTree : public LibraryTest
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the tree and the recorder live entirely
        // within the library's lifetime.
        LibraryTest::SetUp();
        messages().add_observer(&m_hub);
    }

    void TearDown() override
    {
        // A load still under way must finish before the tree is finalized beneath it. EXPECT
        // instead of ASSERT lets the rest of the cleanup run even if the wait times out.
        EXPECT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        finalize_groups();
        free_option();
        // One test installs a user manager of its own; resetting the pointer makes the next test
        // start signed out.
        set_user_mgr(nullptr);
        // The recorder is a member of the fixture, so it has to leave the hub before the hub is
        // destroyed and before the fixture itself goes.
        messages().remove_observer(&m_hub);
        TkqMessages::destroy_instance();
        LibraryTest::TearDown();
    }

    // As the folder pane does at start: load and wait for the tree.
    static void load()
    {
        groups().reload_groups(true);
        wait_loaded();
    }

    // Also delivers what the load posted.
    static void wait_loaded()
    {
        // A timeout here returns from this helper only. The calling test carries on, so its later
        // expectations may fail as a consequence.
        ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        QCoreApplication::sendPostedEvents();
    }

    // A null list gives an empty result, so a node without a child list and one with an empty list
    // compare equal.
    static TkqStringArray keys(const QList<TkqGroup *> *nodes)
    {
        TkqStringArray result;
        if (nodes) {
            for (const TkqGroup *node : *nodes)
                result.append(node->guid());
        }
        return result;
    }

    static TkqStringArray root_keys() { return keys(&groups().get_groups()); }

    // A key the tree does not know yields "<unknown>" instead of an empty list, so a missing
    // folder cannot pass for a childless one.
    static TkqStringArray child_keys(const QString &guid)
    {
        const TkqGroup *node = groups().get_group_by_guid(guid);
        return node ? keys(node->children()) : TkqStringArray{QStringLiteral("<unknown>")};
    }

    // Probes a fixed list of keys and returns the selected ones in the order of that list, not in
    // tree order. A selected node with another key goes unnoticed, so tests that check selection
    // should use keys from here or extend the list.
    static TkqStringArray selected_keys()
    {
        TkqStringArray result;
        for (const char *key : {"search", "all", "tavlo", "tags_root", "fav", "2", "1", "0", "A", "B", "C", "tag:t1"}) {
            const TkqGroup *node = groups().get_group_by_guid(key);
            if (node && node->selected())
                result.append(key);
        }
        return result;
    }

    // The columns are pasted in as an SQL expression while the guid is bound. Callers join several
    // columns with || '/' to check them in one comparison; "10/0/1" then reads as rank 10,
    // need_sync 0, selected 1. A NULL in such a chain makes the whole result NULL.
    static QString row(const QString &guid, const QString &columns)
    {
        return scalar("SELECT " + columns + " FROM groups WHERE guid = ?", {guid});
    }

    HubRecorder m_hub;
};

// The root list when no folder rows exist; "-" is the separator. Ordinary top-level folders follow
// these eight entries, which is why later tests skip kVirtualRoot.size() items to reach them.
const TkqStringArray kVirtualRoot{"search", "all", "tavlo", "tags_root", "fav", "1", "-", "0"};

TEST_F(FolderTree, EmptyLibraryShowsTheTreesOwnNodesInTheirOrder)
{
    load();
    EXPECT_EQ(root_keys(), kVirtualRoot);
    EXPECT_EQ(groups().get_group_by_guid("0")->sort_type(), 0);
    EXPECT_EQ(groups().get_group_by_guid("tavlo")->sort_type(), 0);
    EXPECT_EQ(groups().get_group_by_guid("all")->title(), "All");
    EXPECT_EQ(groups().get_group_by_guid("-"), nullptr); // the separator is only in the root list
    // Nodes are taken by position here because the separator cannot be found by key. Every
    // built-in entry, the separator included, reports rank 1000 and refuses deletion.
    for (const QString &key : kVirtualRoot) {
        const TkqGroup *node = groups().get_groups().at(kVirtualRoot.indexOf(key));
        EXPECT_FALSE(node->can_delete()) << key.toStdString();
        EXPECT_EQ(node->rank(), 1000) << key.toStdString();
    }
    EXPECT_TRUE(groups().is_trash_group("1"));
    EXPECT_FALSE(groups().has_trashed_groups());
}

TEST_F(FolderTree, OptionsAndSpecialRowsShapeTheRootList)
{
    struct Case {
        const char *show_fav;
        const char *show_intro;
        TkqStringArray expected;
    };
    // All cases share the same rows and differ only in the two options. Without the favourites
    // option "fav" drops out; without the introduction option "2" drops out although its row
    // exists. F, an ordinary folder, comes after the built-in entries despite its low rank of 7.
    const Case cases[] = {
        {"1", "1", {"search", "all", "tavlo", "tags_root", "fav", "2", "1", "-", "0", "F"}},
        {"0", "1", {"search", "all", "tavlo", "tags_root", "2", "1", "-", "0", "F"}},
        {"1", "0", {"search", "all", "tavlo", "tags_root", "fav", "1", "-", "0", "F"}},
    };
    add_folder("0", "", 0);
    add_folder("1", "", 0);
    add_folder("2", "F", 0, 1); // the guide shows at the top whatever its parent
    add_folder("F", "", 0, 7);
    // Only the Inbox row is changed, yet "tavlo" is expected to report 3 as well: it has no row
    // here and follows the sort type of "0".
    exec("UPDATE groups SET sort_type = 3 WHERE guid = '0'");
    for (const Case &c : cases) {
        // The flags are kept as "0" and "1" text so that the failure message below prints them as
        // they stand in the table.
        option().set_show_fav(QString::fromLatin1(c.show_fav) == "1");
        option().set_show_introduction(QString::fromLatin1(c.show_intro) == "1");
        load();
        EXPECT_EQ(root_keys(), c.expected) << c.show_fav << c.show_intro;
        EXPECT_EQ(groups().get_group_by_guid("tavlo")->sort_type(), 3);
        EXPECT_EQ(groups().get_group_by_guid("0")->sort_type(), 3);
        // A hidden guide is still known by key.
        ASSERT_NE(groups().get_group_by_guid("2"), nullptr);
        if (c.expected.contains("2")) {
            EXPECT_FALSE(groups().get_group_by_guid("2")->can_delete());
            EXPECT_EQ(groups().get_group_by_guid("2")->title(), "Introduction");
        }
    }
}

TEST_F(FolderTree, FoldersNestByParentAndRank)
{
    // The arguments are guid, parent, need_sync and rank. Rows are added out of rank order so that
    // a tree built in insertion order would fail.
    add_folder("P", "", 0, 20);
    add_folder("Q", "", 0, 10);
    add_folder("c3", "P", 0, 3);
    add_folder("c1", "P", 0, 1);
    add_folder("c2", "P", 0, 2);
    add_folder("self", "self", 0, 15);
    add_folder("orphan", "gone", 0, 30);
    load();
    // By rank the top level reads Q 10, self 15, P 20, orphan 30. A folder that names itself as
    // parent and one whose parent does not exist both surface at the top instead of vanishing from
    // the tree.
    EXPECT_EQ(root_keys().mid(kVirtualRoot.size()), TkqStringArray({"Q", "self", "P", "orphan"}));
    EXPECT_EQ(child_keys("P"), TkqStringArray({"c1", "c2", "c3"}));
    EXPECT_EQ(groups().get_group_by_guid("orphan")->parent_guid(), "");
    EXPECT_EQ(row("orphan", "parent_folder"), "gone"); // shown at the top, stored row untouched
    EXPECT_EQ(row("self", "parent_folder"), "self");
    // Positions count from 0, so c2 after c1 is 1. At the top level the built-in entries count
    // too: Q is the first ordinary folder and sits at index 8.
    EXPECT_EQ(groups().get_group_position_in_brothers(groups().get_group_by_guid("c2")), 1);
    EXPECT_EQ(groups().get_group_position_in_brothers(groups().get_group_by_guid("Q")), kVirtualRoot.size());
}

TEST_F(FolderTree, OnlyTheFirstSelectedKindKeepsItsSelection)
{
    struct Case {
        TkqStringArray info_keys;
        TkqStringArray expected;
    };
    // Folder A is selected in its row in each case, alongside the listed info keys. Together the
    // cases show the precedence: tavlo before all, all before fav and Inbox, Inbox before Trash,
    // Trash before the tags root, and a tag before a folder. A keeps its selection only when no
    // info key competes.
    const Case cases[] = {
        {{"sel_tavlo", "sel_all"}, {"tavlo"}},
        {{"sel_all", "sel_fav", "sel_inbox"}, {"all"}},
        {{"sel_inbox", "sel_trash"}, {"0"}},
        {{"sel_trash", "sel_tags_root"}, {"1"}},
        {{"sel_tag:t1"}, {"tag:t1"}},
        {{}, {"A"}},
    };
    add_tag_row("t1", "Ideas", 0);
    for (const Case &c : cases) {
        // The cases share one database, so the rows and selection keys of the previous round have
        // to go first.
        exec("DELETE FROM groups");
        add_folder("A", "", 0, 5);
        exec("UPDATE groups SET selected = 1 WHERE guid = 'A'");
        exec("DELETE FROM info WHERE key LIKE 'sel_%'");
        for (const QString &key : c.info_keys)
            db().save_info(key, true);
        load();
        EXPECT_EQ(selected_keys(), c.expected) << c.info_keys.join(',').toStdString();
        // A folder that lost its selection is written back.
        EXPECT_EQ(row("A", "selected"), c.expected == TkqStringArray{"A"} ? "1" : "0");
    }
}

// The start option beats both a selected folder and a selected Inbox. It also clears them in
// storage, so only one selection remains afterwards.
TEST_F(FolderTree, TheProgramCanOpenOnTavlo)
{
    add_folder("A", "", 0, 5);
    exec("UPDATE groups SET selected = 1 WHERE guid = 'A'");
    db().save_info("sel_inbox", true);
    db().save_info("select_tavlo_on_start", true);
    load();
    EXPECT_EQ(selected_keys(), TkqStringArray({"tavlo"}));
    EXPECT_EQ(row("A", "selected"), "0");
    EXPECT_FALSE(db().load_info_bool("sel_inbox"));
}

// The chain is A > B > C with C selected. Loading opens A and B so that C becomes visible, and
// stores that; C itself stays closed because only ancestors are opened.
TEST_F(FolderTree, SelectingAFolderExpandsItsAncestors)
{
    add_folder("A", "", 0, 1);
    add_folder("B", "A", 0, 1);
    add_folder("C", "B", 0, 1);
    exec("UPDATE groups SET selected = 1 WHERE guid = 'C'");
    load();
    EXPECT_TRUE(groups().get_group_by_guid("A")->expanded());
    EXPECT_TRUE(groups().get_group_by_guid("B")->expanded());
    EXPECT_FALSE(groups().get_group_by_guid("C")->expanded());
    EXPECT_EQ(row("A", "expanded"), "1");
    EXPECT_EQ(row("B", "expanded"), "1");
}

TEST_F(FolderTree, ChildrenOfALockedFolderShowOnlyOnceItIsUnlocked)
{
    add_folder("L", "", 0, 1);
    add_folder("K", "L", 0, 1);
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    load();
    // K is left out of its parent's child list but can still be looked up by key, so code that
    // finds a folder by guid must not take that as proof that it is shown.
    EXPECT_EQ(child_keys("L"), TkqStringArray());
    ASSERT_NE(groups().get_group_by_guid("K"), nullptr);
    EXPECT_TRUE(groups().group_real_locked("L"));
    EXPECT_TRUE(groups().group_in_real_locked("L"));
    EXPECT_TRUE(groups().has_locked_groups());
    TkqStringArray locked;
    EXPECT_EQ(groups().get_all_real_locked_groups(locked), 1);
    EXPECT_EQ(locked, TkqStringArray({"L"}));

    // The unlock lives beside the stored lock: the row stays locked = 1, the folder stops counting
    // as really locked, and its lock can now be removed. The hidden children are checked after the
    // next load.
    groups().unlock_group("L");
    EXPECT_FALSE(groups().group_real_locked("L"));
    EXPECT_TRUE(groups().group_can_remove_lock("L"));
    EXPECT_EQ(groups().get_all_real_locked_groups(locked), 0);
    load();
    EXPECT_EQ(child_keys("L"), TkqStringArray({"K"}));

    // Unlocked on another computer: the unlock is forgotten, so a new lock
    // locks again.
    exec("UPDATE groups SET locked = 0 WHERE guid = 'L'");
    // This load is what lets the tree see the row without its lock and forget the unlock. Without
    // it the row would go from locked to locked unnoticed, and L would stay open.
    load();
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    load();
    EXPECT_TRUE(groups().group_real_locked("L"));
}

// Starts from P (40) holding A (7) and S (9), with A holding B and the locked L, and B holding C.
// The later expectations all refer to these ranks.
TEST_F(FolderTree, NestedFoldersGoToTheTrashAndComeBackToTheirPlace)
{
    add_folder("P", "", 0, 40);
    add_folder("A", "P", 0, 7);
    add_folder("S", "P", 0, 9);
    add_folder("B", "A", 0, 1);
    add_folder("C", "B", 0, 1);
    add_folder("L", "A", 0, 2);
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    load();

    // Dropped onto the Trash; B travels with A, the locked L stays behind.
    groups().move_groups({"B", "A"}, groups().get_group_by_guid("1"), -1);
    wait_loaded();
    // Both A and B were passed, but only A hangs directly under the Trash. B is already covered by
    // its ancestor and keeps its place below it, otherwise the nesting would be lost on the way
    // back.
    EXPECT_EQ(child_keys("1"), TkqStringArray({"A"}));
    EXPECT_EQ(child_keys("A"), TkqStringArray({"B"}));
    EXPECT_EQ(child_keys("B"), TkqStringArray({"C"}));
    for (const char *key : {"A", "B", "C"})
        EXPECT_TRUE(groups().is_trash_group(key)) << key;
    // L moves up to A's former parent and takes rank 0, ahead of S at 9.
    EXPECT_EQ(child_keys("P"), TkqStringArray({"L", "S"}));
    EXPECT_EQ(row("L", "rank"), "0");
    // Reads as now in the Trash, formerly in P at rank 7. These two remembered values are what the
    // restore below depends on.
    EXPECT_EQ(row("A", "parent_folder || '/' || original_parent || '/' || original_rank"), "1/P/7");
    EXPECT_EQ(row("A", "need_sync"), "1");
    EXPECT_TRUE(groups().has_trashed_groups());
    EXPECT_TRUE(groups().get_group_by_guid("A")->selected());
    EXPECT_TRUE(groups().get_group_by_guid("1")->expanded());

    // Put back as the folder pane does: to the remembered parent and rank.
    TkqGroup *a = groups().get_group_by_guid("A");
    // Only A is moved back; B and C follow because their own parent fields did not change. With L
    // at 0 and S at 9, rank 7 puts A between them again.
    a->update_parent(a->original_parent(), a->original_rank(), false);
    load();
    EXPECT_EQ(child_keys("P"), TkqStringArray({"L", "A", "S"}));
    EXPECT_EQ(row("A", "parent_folder || '/' || rank"), "P/7");
    EXPECT_EQ(child_keys("B"), TkqStringArray({"C"}));
    EXPECT_FALSE(groups().is_trash_group("C"));
    EXPECT_FALSE(groups().has_trashed_groups());
}

TEST_F(FolderTree, MovingBeforeASiblingRenumbersTheSiblings)
{
    add_folder("P", "", 0, 1);
    add_folder("A", "P", 0, 10);
    add_folder("B", "P", 0, 20);
    add_folder("C", "P", 0, 30);
    add_folder("X", "", 0, 5);
    load();
    // The index is the position to insert at: 2 places X before C, the third child. An index of
    // -1, used elsewhere, means dropped onto the folder itself.
    groups().move_groups({"X"}, groups().get_group_by_guid("P"), 2);
    wait_loaded();
    EXPECT_EQ(child_keys("P"), TkqStringArray({"A", "B", "X", "C"}));
    // The siblings in front are renumbered from 0, so A gets 0 and B gets 1. X lands on 500 and C,
    // behind it, on 502, whatever their ranks 10, 20 and 30 were before.
    EXPECT_EQ(column("SELECT guid || '=' || rank FROM groups WHERE parent_folder = 'P' ORDER BY guid"),
              TkqStringArray({"A=0", "B=1", "C=502", "X=500"}));
    // A move between ordinary folders updates the remembered parent to the new one, unlike a move
    // to the Trash, which keeps the old.
    EXPECT_EQ(row("X", "original_parent"), "P");

    // Moved to the front: below the smallest sibling rank.
    groups().move_groups({"C"}, groups().get_group_by_guid("P"), 0);
    wait_loaded();
    EXPECT_EQ(child_keys("P"), TkqStringArray({"C", "A", "B", "X"}));
    // The smallest sibling rank is A's 0, and C goes two below it. Ranks may thus be negative, and
    // the siblings need no new numbers.
    EXPECT_EQ(row("C", "rank"), "-2");
}

TEST_F(FolderTree, DroppingOntoTheCurrentParentChangesNothing)
{
    add_folder("P", "", 0, 1);
    add_folder("A", "P", 0, 10);
    load();
    // Forgets the message of the load above, so that the count at the end covers the drop alone.
    m_hub.clear();
    groups().move_groups({"A"}, groups().get_group_by_guid("P"), -1);
    EXPECT_FALSE(groups().loading_groups());
    // Rank and need_sync are as before, so nothing is queued for upload and no reload starts. The
    // drop still selects A and opens P.
    EXPECT_EQ(row("A", "rank || '/' || need_sync || '/' || selected"), "10/0/1");
    EXPECT_EQ(row("P", "expanded"), "1");
    // A message would arrive through the event loop, so the loop has to run for a while before a
    // count of zero means anything.
    run_events_for(30);
    EXPECT_EQ(m_hub.count(MSG_GROUPS_CHANGED), 0);
}

TEST_F(FolderTree, PreferredRanksLeaveRoomAroundFiveHundred)
{
    add_folder("P", "", 0, 1);
    add_folder("2", "", 0, 1);
    add_folder("Q", "", 0, 1200);
    add_folder("R", "", 0, 3);
    add_folder("c", "R", 0, 40);
    add_folder("d", "R", 0, 800);
    load();
    // True asks for a rank behind the siblings, false for one in front. The childless P answers
    // 501 and 499, either side of 500. R, with children at 40 and 800, answers 800 + 1 and 40 - 1.
    EXPECT_EQ(groups().get_prefer_rank_of_parent("P", true), 501);
    EXPECT_EQ(groups().get_prefer_rank_of_parent("P", false), 499);
    EXPECT_EQ(groups().get_prefer_rank_of_parent("R", true), 801);
    EXPECT_EQ(groups().get_prefer_rank_of_parent("R", false), 39);
    EXPECT_EQ(groups().get_prefer_rank_of_parent("", true), 1201);
    EXPECT_EQ(groups().get_prefer_rank_of_parent("", false), 0); // P at 1; the guide at 1 does not count
    // An unknown parent is treated like the top level, where Q at 1200 is the largest.
    EXPECT_EQ(groups().get_prefer_rank_of_parent("unknown", true), 1201);

    const QString key = groups().new_group("New", "", "icon-03");
    wait_loaded();
    // The new folder takes the end rank 1201 computed above, carries need_sync 2 as a folder not
    // yet uploaded, and becomes the selection.
    EXPECT_EQ(row(key, "rank || '/' || need_sync || '/' || icon || '/' || selected"), "1201/2/icon-03/1");
    EXPECT_EQ(root_keys().last(), key);
}

TEST_F(FolderTree, DeletingAFolderTakesItsSheetsAndSelectsTheTrash)
{
    add_folder("A", "", 0, 1);
    add_folder("N", "A", 2, 1); // never uploaded
    add_folder("U", "A", 0, 2);
    add_sheet("sa", "A", 0);
    add_sheet("sn", "N", 2);
    add_sheet("su", "U", 0);
    exec("UPDATE groups SET selected = 1 WHERE guid = 'A'");
    load();
    groups().delete_groups({"A"});
    wait_loaded();
    EXPECT_EQ(groups().get_group_by_guid("A"), nullptr);
    EXPECT_EQ(groups().get_group_by_guid("U"), nullptr);
    // N and its sheet sn were at need_sync 2, so their rows are erased outright. The others stay
    // as rows marked -1 although the tree no longer shows them.
    EXPECT_EQ(column("SELECT guid || '=' || need_sync FROM groups ORDER BY guid"), TkqStringArray({"A=-1", "U=-1"}));
    EXPECT_EQ(column("SELECT guid || '=' || need_sync FROM sheets ORDER BY guid"), TkqStringArray({"sa=-1", "su=-1"}));
    EXPECT_EQ(selected_keys(), TkqStringArray({"1"}));
    EXPECT_TRUE(groups().get_group_by_guid("1")->expanded());
}

TEST_F(FolderTree, EmptyingTheTrashTakesItsFoldersAndSheets)
{
    add_folder("A", "", 0, 1);
    add_folder("T", "1", 0, 1);
    add_folder("TT", "T", 0, 1);
    // One sheet lies directly in the Trash and one two folders deep, so emptying has to reach
    // every level below "1".
    add_sheet("s1", "1", 0);
    add_sheet("s2", "TT", 0);
    add_sheet("keep", "A", 0);
    load();
    EXPECT_TRUE(groups().has_trashed_groups());
    EXPECT_TRUE(groups().is_trash_group("TT"));
    groups().empty_trash(true);
    wait_loaded();
    EXPECT_EQ(child_keys("1"), TkqStringArray());
    EXPECT_FALSE(groups().has_trashed_groups());
    // Deleted sheets may remain as rows marked -1, hence the filter; only the sheet outside the
    // Trash is left with a live state.
    EXPECT_EQ(column("SELECT guid FROM sheets WHERE need_sync >= 0"), TkqStringArray({"keep"}));
    EXPECT_EQ(selected_keys(), TkqStringArray({"1"}));
}

TEST_F(FolderTree, ServerFoldersThatMovedElsewhereAreMergedWhenSignedIn)
{
    add_folder("A", "", 0, 1, "A", 3);
    add_folder("B", "A", 0, 1, "B", 4);
    add_folder("C", "", 0, 2, "C", 5);
    load();
    // A and C come back with the usn already stored, 3 and 5. B is newer, 9 against 4, and brings
    // a new name and the parent C. A record without a parent key belongs at the top level.
    const TkqDictArray server{
        record({{"local_id", "A"}, {"name", "A"}, {"sort", "1"}, {"usn", "3"}, {"icon", "icon-01"}}),
        record({{"local_id", "B"},
                {"name", "B moved"},
                {"primary_directory_local_id", "C"},
                {"sort", "4"},
                {"usn", "9"},
                {"icon", "icon-01"}}),
        record({{"local_id", "C"}, {"name", "C"}, {"sort", "2"}, {"usn", "5"}, {"icon", "icon-01"}}),
    };
    // With no user manager installed the call neither starts a load nor changes the tree, which
    // the two checks below confirm.
    groups().set_groups(server); // signed out: ignored
    EXPECT_FALSE(groups().loading_groups());
    EXPECT_EQ(child_keys("A"), TkqStringArray({"B"}));

    SignedInUser signed_in;
    set_user_mgr(&signed_in);
    m_hub.clear();
    groups().set_groups(server);
    wait_loaded();
    EXPECT_EQ(child_keys("A"), TkqStringArray());
    EXPECT_EQ(child_keys("C"), TkqStringArray({"B"}));
    EXPECT_EQ(groups().get_group_by_guid("B")->title(), "B moved");
    // The whole merge is announced by one message, not by one for each record.
    EXPECT_EQ(m_hub.posted(), QList<HubRecorder::Posted>({{MSG_GROUPS_CHANGED, 0, 0}}));
}

TEST_F(FolderTree, AnOvertakenLoadIsDiscardedAndTheNewestOwesItsMessage)
{
    add_folder("A", "", 0, 1, "old");
    load();
    m_hub.clear();
    // The first load may have read the title "old" by the time the row changes. The second call
    // overtakes it, so whichever of them finishes first, only the newer result may reach the tree.
    groups().reload_groups(true);
    exec("UPDATE groups SET title = 'new' WHERE guid = 'A'");
    groups().reload_groups(false);
    bool ran_after_load = false;
    // The callback has to see the finished tree, so it records whether the new title is already
    // there. It captures a local by reference, which holds because the test waits for the load
    // before it returns.
    groups().run_when_loaded([&] { ran_after_load = groups().get_group_by_guid("A")->title() == "new"; });
    EXPECT_TRUE(groups().loading_groups());
    wait_loaded();
    EXPECT_TRUE(ran_after_load);
    // Gives a second message the chance to arrive; otherwise the check for exactly one could pass
    // too early.
    run_events_for(30);
    // One message, and it still asks for the sheet list the first load wanted.
    EXPECT_EQ(m_hub.posted(), QList<HubRecorder::Posted>({{MSG_GROUPS_CHANGED, 0, 0}}));
    EXPECT_EQ(groups().get_group_by_guid("A")->title(), "new");
}

TEST_F(FolderTree, APickMadeWhileTheTreeReloadsSurvivesTheReload)
{
    add_folder("A", "", 0, 1);
    add_folder("B", "", 0, 2);
    exec("UPDATE groups SET selected = 1 WHERE guid = 'A'");
    load();
    ASSERT_EQ(selected_keys(), TkqStringArray({"A"}));
    // The click comes once the worker has read the tree (its result waits
    // for the loop); on a machine too slow for that it reads the click too.
    groups().reload_groups(true);
    // Sleeping blocks this thread's event loop, so the worker can finish reading while its result
    // cannot yet be applied. The pick that follows is then newer than what the load read.
    QThread::msleep(300);
    groups().deselect_all_groups();
    groups().get_group_by_guid("B")->set_selected(true);
    wait_loaded();
    // The load read A as selected, but the pick of B made in the meantime must win, in memory and
    // in both rows.
    EXPECT_EQ(selected_keys(), TkqStringArray({"B"}));
    EXPECT_EQ(row("B", "selected"), "1");
    EXPECT_EQ(row("A", "selected"), "0");

    // A reload after the pick reads it.
    load();
    EXPECT_EQ(selected_keys(), TkqStringArray({"B"}));
}

TEST_F(FolderTree, ALoadStartedOnAWorkerIsAwaitedLikeAnyOther)
{
    add_folder("A", "", 0, 1);
    load();
    exec("UPDATE groups SET title = 'renamed' WHERE guid = 'A'");
    // Set only after reload_groups() has returned on the worker. Waiting for the load without this
    // flag could find loading_groups() still false, because the load had not begun, and return at
    // once.
    std::atomic<bool> started{false};
    TkqThread::execute_in_thread([&] {
        groups().reload_groups(false);
        started = true;
    });
    ASSERT_TRUE(run_events_until([&] { return started.load(); }));
    wait_loaded();
    EXPECT_EQ(groups().get_group_by_guid("A")->title(), "renamed");
}

TEST_F(FolderTree, TagNodesFollowTheTagList)
{
    add_tag_row("t1", "Ideas", 0, 1, 0, 0, "#FF9500");
    // A tag node's key is "tag:" plus the tag's guid, and its current sheet is kept in the info
    // table under "sheet_" plus that key.
    db().save_info("sheet_tag:t1", "s9");
    load();
    EXPECT_EQ(child_keys("tags_root"), TkqStringArray({"tag:t1"}));
    const TkqGroup *tag = groups().get_group_by_guid("tag:t1");
    EXPECT_EQ(tag->title(), "Ideas");
    EXPECT_EQ(tag->icon(), "#FF9500");
    EXPECT_EQ(tag->cur_sheet_guid(), "s9");
    EXPECT_EQ(tag->parent_guid(), "tags_root");

    add_tag_row("t0", "Work", 0, 0);
    db().save_info("sel_tag:t0", true);
    m_hub.clear();
    // The child list is checked right after the call without waiting, so refresh_tags() has to
    // rebuild the tag nodes before it returns. Its message carries 1 where the reloads in the
    // tests above post 0.
    groups().refresh_tags();
    EXPECT_EQ(child_keys("tags_root"), TkqStringArray({"tag:t0", "tag:t1"}));
    EXPECT_TRUE(groups().get_group_by_guid("tag:t0")->selected());
    run_events_for(20);
    EXPECT_EQ(m_hub.posted(), QList<HubRecorder::Posted>({{MSG_GROUPS_CHANGED, 1, 0}}));
}

TEST_F(FolderTree, NodeStateIsWrittenWhereEachKindKeepsIt)
{
    add_folder("0", "", 0);
    add_folder("A", "", 0, 1, "A");
    load();
    // The built-in nodes checked here keep their state in the info table under a prefix: "sel_"
    // for selection, "exp_" for expansion, "sheet_" for the current sheet. The Trash has the guid
    // "1" but uses the name "exp_trash".
    TkqGroup *all = groups().get_group_by_guid("all");
    all->set_selected(true);
    EXPECT_TRUE(db().load_info_bool("sel_all"));
    groups().get_group_by_guid("1")->set_expanded(true);
    EXPECT_TRUE(db().load_info_bool("exp_trash"));
    groups().get_group_by_guid("tags_root")->set_cur_sheet_guid("s1");
    EXPECT_EQ(db().load_info("sheet_tags_root"), "s1");
    // The current sheet of "tavlo" is not stored: no info row holds the value afterwards.
    groups().get_group_by_guid("tavlo")->set_cur_sheet_guid("s2");
    EXPECT_EQ(scalar("SELECT count(*) FROM info WHERE value = 's2'"), "0");

    // The Inbox keeps its title in memory only; a folder's goes up.
    groups().get_group_by_guid("0")->set_title("Mine");
    EXPECT_EQ(row("0", "title || '/' || need_sync"), "0/0");
    TkqGroup *a = groups().get_group_by_guid("A");
    // An empty title is replaced by "Unnamed" in the node and in the row, and the change marks the
    // folder for upload with need_sync 1.
    a->set_title("");
    EXPECT_EQ(a->title(), "Unnamed");
    EXPECT_EQ(row("A", "title || '/' || need_sync"), "Unnamed/1");
    a->set_sort_type(3);
    EXPECT_EQ(groups().get_group_sort_type("A"), 3);
    // Nodes without a sort type of their own answer with a fixed one: 2 for "all" and "search". A
    // tag that does not exist gives 0.
    EXPECT_EQ(groups().get_group_sort_type("all"), 2);
    EXPECT_EQ(groups().get_group_sort_type("search"), 2);
    EXPECT_EQ(groups().get_group_sort_type("tag:x"), 0);

    groups().deselect_all_groups();
    EXPECT_FALSE(db().load_info_bool("sel_all"));
}

TEST_F(FolderTree, SelectionsAreClassified)
{
    add_folder("A", "", 0, 1);
    add_folder("B", "A", 0, 1);
    add_folder("L", "", 0, 2);
    add_folder("U", "", 0, 3);
    add_folder("T", "1", 0, 1);
    exec("UPDATE groups SET locked = 1 WHERE guid IN ('L', 'U', 'T')");
    load();
    groups().unlock_group("U");

    // "ext:/x/" has no row or node and is recognised by its key. T counts as trashed only, not as
    // normal, even though its row is locked.
    TkqGroupsCheck check = groups().check_groups({"search", "all", "0", "ext:/x/", "T"});
    EXPECT_TRUE(check.has_search && check.has_all && check.has_inbox && check.has_ext && check.has_trashed);
    EXPECT_FALSE(check.has_normal);
    EXPECT_TRUE(check.all_locked); // nothing ordinary was given

    // U is locked in its row but unlocked for now, which makes its lock removable. One such open
    // folder is enough to turn all_locked false.
    check = groups().check_groups({"L", "U"});
    EXPECT_TRUE(check.has_normal && check.has_locked && check.has_unlocked && check.has_removeable_lock);
    EXPECT_FALSE(check.all_locked);
    EXPECT_TRUE(groups().check_groups({"L"}).all_locked);
    EXPECT_FALSE(groups().group_real_locked("T")); // the Trash unlocks

    TkqStringArray keys{"B", "A", "L", "nope", "U"};
    // B goes because its ancestor A is also in the list, although it stands before A. A key the
    // tree does not know is kept here, whereas remove_locked() below drops it together with L.
    groups().remove_children(keys);
    EXPECT_EQ(keys, TkqStringArray({"A", "L", "nope", "U"}));
    groups().remove_locked(keys);
    EXPECT_EQ(keys, TkqStringArray({"A", "U"}));
    EXPECT_TRUE(groups().is_group_a_child_of("B", {"A"}));
    EXPECT_FALSE(groups().is_group_a_child_of("A", {"B"}));
    EXPECT_FALSE(groups().is_group_a_child_of("", {"A"}));
}

TEST_F(FolderTree, TheTagsAskTheTreeAboutLockedFolders)
{
    add_folder("L", "", 0, 2);
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    load();
    ASSERT_NE(TkqTags::folder_tree(), nullptr);
    TkqStringArray locked;
    // The unlock is made through groups() and read through the tags' pointer, which shows that
    // both look at the same lock state.
    groups().unlock_group("L");
    TkqTags::folder_tree()->get_all_real_locked_groups(locked);
    EXPECT_TRUE(locked.isEmpty());
    // Finalizing must also clear the pointer held by the tags, or they would go on asking a tree
    // that is gone. TearDown() calls finalize_groups() once more after this.
    finalize_groups();
    EXPECT_EQ(TkqTags::folder_tree(), nullptr);
}

// A name starting with "icon-" in any case is lower-cased and its dash becomes an underscore, so
// "Icon-AB" gives "group_icon_ab". Other names keep their case and only gain the "group_" prefix.
// No library is needed, hence no fixture.
TEST(FolderIconName, TurnsIconNamesIntoImageNames)
{
    EXPECT_EQ(TkqGroup::icon_name("icon-01"), "group_icon_01");
    EXPECT_EQ(TkqGroup::icon_name("Icon-AB"), "group_icon_ab");
    EXPECT_EQ(TkqGroup::icon_name("Trash"), "group_Trash");
}

} // namespace

namespace {

// Makes writes fail until dropped: each trigger is an event such as
// "UPDATE ON sheets WHEN OLD.guid = 'x'"; by default every write of the
// folder tree's tables.
class RefusedWrites
{
public:
    explicit RefusedWrites(const QStringList &events = {"INSERT ON info",
                                                        "UPDATE ON info",
                                                        "INSERT ON groups",
                                                        "UPDATE ON groups",
                                                        "DELETE ON groups",
                                                        "UPDATE ON sheets",
                                                        "DELETE ON sheets"})
    {
        for (const QString &event : events) {
            const QString name = QString("refuse%1").arg(m_names.size());
            // RAISE(ABORT) undoes the refused statement alone and leaves an open transaction open,
            // with its earlier changes in place. An operation of several writes must therefore
            // roll back by itself to pass the tests below.
            db_query(
                db().connection(),
                QString("CREATE TRIGGER %1 BEFORE %2 BEGIN SELECT RAISE(ABORT, 'disk is full'); END").arg(name, event));
            m_names.append(name);
        }
    }
    // Writes work again once the object leaves its scope, so the tests put it in a block of its
    // own and do their checks afterwards.
    ~RefusedWrites()
    {
        for (const QString &name : m_names)
            db_query(db().connection(), "DROP TRIGGER " + name);
    }

private:
    QStringList m_names;
};

} // namespace

TEST_F(FolderTree, ANodeWhoseWriteFailsKeepsItsStateAndTheFailureIsReported)
{
    // Pairs one setter with a way to read the state it would change, as text, so that one loop can
    // serve titles, numbers and parents alike. The keys cover nodes stored as folder rows as well
    // as nodes stored in the info table.
    struct Case {
        const char *key;
        std::function<void(TkqGroup *)> change;
        std::function<QString(const TkqGroup *)> state;
    };
    const Case cases[] = {
        {"A", [](TkqGroup *g) { g->set_title("New"); }, [](auto g) { return g->title(); }},
        {"A", [](TkqGroup *g) { g->set_icon("icon-09"); }, [](auto g) { return g->icon(); }},
        {"A", [](TkqGroup *g) { g->set_rank(9); }, [](auto g) { return QString::number(g->rank()); }},
        {"A", [](TkqGroup *g) { g->set_sort_type(3); }, [](auto g) { return QString::number(g->sort_type()); }},
        {"A", [](TkqGroup *g) { g->set_expanded(true); }, [](auto g) { return QString::number(g->expanded()); }},
        {"A", [](TkqGroup *g) { g->set_selected(true); }, [](auto g) { return QString::number(g->selected()); }},
        {"A", [](TkqGroup *g) { g->set_cur_sheet_guid("s9"); }, [](auto g) { return g->cur_sheet_guid(); }},
        {"1", [](TkqGroup *g) { g->set_expanded(true); }, [](auto g) { return QString::number(g->expanded()); }},
        {"all", [](TkqGroup *g) { g->set_selected(true); }, [](auto g) { return QString::number(g->selected()); }},
        {"fav", [](TkqGroup *g) { g->set_cur_sheet_guid("s9"); }, [](auto g) { return g->cur_sheet_guid(); }},
        {"B",
         [](TkqGroup *g) { g->update_parent("C", 4, true); },
         [](auto g) { return g->parent_guid() + g->original_parent() + QString::number(g->rank()); }},
    };
    add_folder("A", "", 0, 1);
    add_folder("B", "A", 0, 2);
    add_folder("C", "", 0, 3);
    load();
    // A snapshot of the folder rows as one string. The ifnull matters: a NULL cur_sheet would make
    // the whole entry NULL, and group_concat would silently skip that folder.
    const QString stored = column("SELECT group_concat(guid || parent_folder || title || icon || rank || sort_type || "
                                  "expanded || selected || ifnull(cur_sheet, ''), ',') FROM groups")
                               .value(0);
    for (const Case &test : cases) {
        // Several cases share the key "A", so the index in the table is added to tell them apart
        // in a failure.
        SCOPED_TRACE(std::string(test.key) + " " + std::to_string(&test - cases));
        m_hub.clear();
        TkqGroup *node = groups().get_group_by_guid(test.key);
        ASSERT_NE(node, nullptr);
        const QString before = test.state(node);
        {
            RefusedWrites refused;
            // The setter has to handle the failure itself: nothing is thrown to the caller, and
            // the error text travels in a message.
            EXPECT_NO_THROW(test.change(node));
        }
        EXPECT_EQ(test.state(node), before);
        // The error message is posted through a queued call, so it is not recorded until those
        // calls have run. The size check after it is an ASSERT because first() needs an element.
        ASSERT_TRUE(run_queued_calls());
        ASSERT_EQ(m_hub.payloads(MSG_DATABASE_ERROR).size(), 1);
        EXPECT_TRUE(m_hub.payloads(MSG_DATABASE_ERROR).first().value("error").contains("disk is full"));
    }
    EXPECT_EQ(column("SELECT group_concat(guid || parent_folder || title || icon || rank || sort_type || expanded || "
                     "selected || ifnull(cur_sheet, ''), ',') FROM groups")
                  .value(0),
              stored);
    EXPECT_EQ(scalar("SELECT count(*) FROM info WHERE key IN ('exp_trash', 'sel_all', 'sheet_fav')"), "0");
}

TEST_F(FolderTree, AFolderOperationThatFailsPartWayLeavesTheLibraryAsItWas)
{
    add_folder("A", "", 0, 1);
    add_folder("B", "", 0, 2);
    add_folder("T", "1", 0, 1);
    add_sheet("sa", "A", 0);
    add_sheet("sb", "B", 0);
    add_sheet("st", "T", 0);
    exec("UPDATE groups SET selected = 1 WHERE guid = 'A'");
    load();
    // Covers deletion marks, selection and the sheets' folders, plus the number of stored
    // selection and expansion keys, so a half-finished operation would show up in at least one of
    // the three parts.
    const QString state_sql = "SELECT (SELECT group_concat(guid || need_sync || selected, ',') FROM groups) || '|' || "
                              "(SELECT group_concat(guid || need_sync || folder, ',') FROM sheets) || '|' || "
                              "(SELECT count(*) FROM info WHERE key LIKE 'sel_%' OR key LIKE 'exp_%')";
    const QString before = scalar(state_sql);
    {
        RefusedWrites refused;
        // A failed creation is reported to the caller as an empty key.
        EXPECT_NO_THROW(EXPECT_EQ(groups().new_group("N", "", "icon-01"), ""));
    }
    {
        // Refused once both folders are marked and the selection cleared.
        RefusedWrites refused(
            {"INSERT ON info WHEN NEW.key = 'exp_trash'", "UPDATE ON info WHEN NEW.key = 'exp_trash'"});
        EXPECT_NO_THROW(groups().delete_groups({"A", "B"}));
    }
    {
        // The refusal hits a sheet inside T, a folder in the Trash, so the operation fails while
        // it is marking sheets. T and its sheet must both survive.
        RefusedWrites refused({"UPDATE ON sheets WHEN OLD.guid = 'st'"});
        EXPECT_NO_THROW(groups().empty_trash(true));
        wait_loaded();
    }
    EXPECT_EQ(scalar(state_sql), before);
    EXPECT_EQ(child_keys("1"), TkqStringArray({"T"}));
    EXPECT_EQ(selected_keys(), TkqStringArray({"A"}));
    ASSERT_TRUE(run_queued_calls());
    // Three operations failed, and each one reports once, however many writes it had attempted.
    EXPECT_EQ(m_hub.payloads(MSG_DATABASE_ERROR).size(), 3);
}

} // namespace groups_test
