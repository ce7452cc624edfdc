/*
 * Runs the commands of the sheet list, from trashing and duplicating to history, publishing and
 * separate windows, against a small library in a real database. A test builds the library, opens a
 * tree node with some rows selected, lets queued calls run, optionally marks a right-clicked row
 * and then calls the command on the view. Dialogs and the file manager are replaced by handlers
 * that record what they are asked and return a prepared choice. Much of the work is queued or
 * delayed, so the results, read back by SQL, from the model or from the recorded calls, are
 * checked after the matching settle or wait call.
 */
#include "core/api_scheduler.h"
#include "core/display_utils.h"
#include "editor_views/statistics_form.h"
#include "editor_views/type_ahead.h"
#include "core/file_reveal.h"
#include "core/msg_box.h"
#include "editor_views/sheet_history_opener.h"
#include "export/export_dialogs.h"
#include "export/publishing_accounts.h"
#include "library/database.h"
#include "library/navi_windows.h"
#include "library/search_range.h"
#include "library/sheet.h"
#include "library/tags.h"
#include "library_views/tests/sheets_view_fixture.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>

namespace sheet_commands_test {

// Serves as the example of a built-in sheet, which the commands treat differently from the user's
// own.
const QString kBuiltIn = QString::fromLatin1(GUIDE_SHEET_GUIDS[0]);

// Every box the commands show, answered by a script (the default button
// when the script is empty).
class ScriptedBoxes
{
public:
    // The handler is global and captures this object, so the destructor has to remove it before
    // the lists go. A test keeps the object as a local for as long as boxes may open.
    ScriptedBoxes()
    {
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            requests << request;
            // A test that scripts nothing takes the cancelling path; scripted answers are used up
            // from the front, one for each box.
            if (answers.isEmpty())
                return int(MR_CANCEL);
            return answers.takeFirst();
        });
    }
    ~ScriptedBoxes() { set_msg_box_handler({}); }
    QList<TkqMsgBoxRequest> requests;
    QList<int> answers;
};

// A separate sheet window that records what it is asked.
class RecordedEditorForm : public IkqEditorForm
{
public:
    // The log belongs to the shell and is shared by its windows, so the entries of several windows
    // appear in the order in which they happened.
    explicit RecordedEditorForm(QStringList &log) : m_log(log) {}
    QWidget *form() override { return &m_widget; }
    void init_with_sheet(const QString &guid) override { m_log << "open:" + guid; }
    TkqSheet *sheet() const override { return nullptr; }
    bool prepare_to_close() override { return true; }
    void reveal_search_ranges(const QList<TkqSearchRange> &ranges, const TkqStringArray &texts) override
    {
        // One range and the text "word" give "reveal:1:word".
        m_log << QStringLiteral("reveal:%1:%2").arg(ranges.size()).arg(texts.join('|'));
    }

private:
    QStringList &m_log;
    QWidget m_widget;
};

class RecordedNaviShell : public IkqNaviShell
{
public:
    QWidget *main_form() override { return nullptr; }
    int editor_left() override { return 0; }
    bool main_form_fullscreen() override { return false; }
    IkqEditorForm *create_editor_form() override
    {
        // The shell owns the window and hands out a plain pointer. The pointer stays valid when
        // the vector grows, because the growth moves the unique_ptrs and not the windows.
        forms.push_back(std::make_unique<RecordedEditorForm>(log));
        return forms.back().get();
    }
    // Makes the real statistics window; without the :: the method would call itself.
    QWidget *create_statistics_form() override { return ::create_statistics_form(); }
    void init_menuitem(QMenu *) override {}

    // Declared before forms and so destroyed after them, since the windows keep a reference to it.
    QStringList log;
    std::vector<std::unique_ptr<RecordedEditorForm>> forms;
};

class SheetCommands : public SheetsViewTest
{
protected:
    void SetUp() override
    {
        SheetsViewTest::SetUp();
        // Starts switched off, so that a test can see fav() switch it on.
        option().set_show_fav(false);
    }
    void TearDown() override
    {
        // The dialog mark outlives a dialog briefly; left set it would make
        // the views of later tests ignore the mouse.
        EXPECT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }));
        // The handlers capture locals of the test body, which no longer exist here; left
        // registered, they would be called with dangling references by a later test.
        set_sheet_history_restore_opener({});
        register_sheets_image_export_opener({});
        register_publishing_chooser({});
        register_wordpress_post_dialog({});
        set_file_reveal_handler({});
        free_publishing_accounts();
        SheetsViewTest::TearDown();
    }

    // The fixture library: folder F (a plain, b favourite and pinned, c not
    // downloaded), the inbox (the built-in sheet, then i), the guide folder,
    // the Trash with t (trashed from F) and the trashed folder T with u, and
    // a local folder with notes.md.
    void fixture_library()
    {
        // "0" is the inbox and "1" the Trash. Trashing a sheet means moving it to folder "1".
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Folder");
        add_folder("T", "1", 0, 2, "Old");
        put_sheet("a", "F", 1, "# A\nalpha", 1000, 2003);
        put_sheet("b", "F", 2, "# B\nbeta", 1000, 2002, true, true);
        put_sheet("c", "F", 3, "", 1000, 2001);
        // The value 2 marks the content of c as not downloaded, which takes away commands such as
        // duplicate and open.
        exec("UPDATE sheets SET need_sync_content = 2 WHERE guid = 'c'");
        put_sheet(kBuiltIn, "0", 1, "# Welcome\nbuilt in", 1000, 2005);
        put_sheet("i", "0", 2, "# I\ninbox", 1000, 2004);
        put_sheet("t", "1", 1, "# T\ntrashed", 1000, 2000);
        // Put back reads this column to find the folder to return to.
        exec("UPDATE sheets SET original_folder = 'F' WHERE guid = 't'");
        put_sheet("u", "T", 1, "# U\nin an old folder", 1000, 1999);
        m_local_root = folder("notes");
        write_text("notes/notes.md", "# Notes\nlocal\n");
        external_folders().add_folder(m_local_root);
        // A failed ASSERT leaves this helper and not the test that called it, so the test would go
        // on with a tree that was not loaded.
        ASSERT_TRUE(settle_folders());
        load_tree();
    }

    QString local_notes() const { return "ext:" + m_local_root + "notes.md"; }

    // The context menu opened on the row.
    void right_click(const QString &guid) { TkqSheetsViewTestAccess::right_clicked(*view) = view->row(guid); }

    static QString folder_of(const QString &guid) { return scalar("SELECT folder FROM sheets WHERE guid = ?", {guid}); }

    // The eleven answers in the order trash, duplicate, fav, unfav, pin,
    // unpin, history, info, merge, open, shortcuts; "1" for true.
    QString predicates()
    {
        // The predicates are asked between begin and end, as for one opening of the menu. The
        // order of the array is the order of the digits in the expected strings, so the two change
        // together.
        view->begin_menu_update();
        const bool answers[] = {view->can_trash_sheet(),
                                view->can_duplicate_sheet(),
                                view->can_fav(),
                                view->can_unfav(),
                                view->can_pin(),
                                view->can_unpin(),
                                view->can_history(),
                                view->can_sheet_info(),
                                view->can_merge_sheets(),
                                view->can_open_sheet(),
                                view->can_create_desktop_shortcuts()};
        view->end_menu_update();
        QString text;
        for (bool answer : answers)
            text += answer ? '1' : '0';
        return text;
    }

    QString m_local_root;
};

// ---- Availability ----------------------------------------------------------

TEST_F(SheetCommands, ThePredicatesOfEachSelection)
{
    // Example for reading a row: 11010111011 for the favourite and pinned b allows trash and
    // duplicate, offers unfav and unpin in place of fav and pin, and allows history, info, open
    // and shortcuts, but not merge, which needs more than one sheet.
    fixture_library();
    struct Case {
        const char *name;
        QStringList nodes;     // empty: the local folder
        QStringList selection; // list rows; ignored while the search is shown
        QStringList hits;      // non-empty: the global search is shown with these hits
        const char *expected;  // trash dup fav unfav pin unpin history info merge open shortcuts
    };
    const QString local = local_notes();
    // With several sheets the first one decides: a before b offers fav and pin, although b has
    // both already. The rows shown in a search have no trash, and the all node offers neither pin
    // nor unpin.
    const QList<Case> cases = {
        {"none", {"F"}, {}, {}, "00000000000"},
        {"one plain sheet", {"F"}, {"a"}, {}, "11101011011"},
        {"a favourite pinned sheet", {"F"}, {"b"}, {}, "11010111011"},
        {"two: the plain one first", {"F"}, {"a", "b"}, {}, "10101000111"},
        {"a sheet not downloaded", {"F"}, {"c"}, {}, "10101011001"},
        {"the built-in sheet first, then a plain one", {"0"}, {kBuiltIn, "i"}, {}, "00000000100"},
        {"a trashed sheet", {"1"}, {"t"}, {}, "00000011000"},
        {"a local file", {}, {local}, {}, "01000001000"},
        {"the all node", {"all"}, {"b"}, {}, "11010011011"},
        {"search: local file first", {"F"}, {}, {local, "a"}, "00000000000"},
        {"search: plain sheet first", {"F"}, {}, {"a", local}, "00101000000"},
        {"search: hits outside the list", {"F"}, {}, {"i", "b"}, "00101000111"},
        {"search: one pinned hit", {"F"}, {}, {"b"}, "01010111011"},
        {"search: a trashed hit", {"F"}, {}, {"u"}, "01000011000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the search of the row before, which would otherwise still stand in for the list
        // selection.
        pane.search_shown = false;
        sheets().end_search_sheets(false);
        open_and_reload(c.nodes.isEmpty() ? QStringList{"ext:" + m_local_root} : c.nodes, c.selection.join('\n'));
        run_queued_calls();
        // The selection is then written directly into the view, so that it holds exactly the rows
        // named in the table.
        TkqSheetsViewTestAccess::selection(*view).clear();
        for (const QString &guid : c.selection) {
            ASSERT_TRUE(view->row(guid)) << guid.toStdString();
            TkqSheetsViewTestAccess::selection(*view).insert(guid, view->row(guid));
        }
        if (!c.hits.isEmpty()) {
            pane.search_shown = true;
            sheets().select_search_sheets(c.hits);
        }
        EXPECT_EQ(predicates().toStdString(), c.expected);
    }
    pane.search_shown = false;
    sheets().end_search_sheets(false);
}

// ---- Trash, erase, put back ------------------------------------------------

TEST_F(SheetCommands, TrashingLeavesTheBuiltInSheetAndAsksForAFolderSync)
{
    // Both sheets are selected, and the command skips the built-in one without giving up on the
    // other. The old folder is remembered in original_folder, and the moved row is marked for
    // sync.
    fixture_library();
    open_and_reload({"0"}, kBuiltIn + "\ni");
    run_queued_calls();
    // Without the built-in sheet in the selection, its staying in the inbox would prove nothing.
    ASSERT_EQ(view->selected_in_order(), TkqStringArray({kBuiltIn, "i"}));
    view->del_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(folder_of("i"), "1");
    EXPECT_EQ(scalar("SELECT original_folder FROM sheets WHERE guid = 'i'"), "0");
    EXPECT_NE(scalar("SELECT need_sync FROM sheets WHERE guid = 'i'"), "0");
    EXPECT_EQ(folder_of(kBuiltIn), "0");
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);

    // While the search covers the list nothing is trashed from the keyboard.
    open_and_reload({"F"}, "a");
    run_queued_calls();
    pane.search_shown = true;
    view->del_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(folder_of("a"), "F");
}

// The first run has no scripted answer and is cancelled, so t must stay unchanged; the second is
// answered with Erase. The single sync request at the end therefore comes from the second run.
TEST_F(SheetCommands, EraseAsksWithCancelAsTheDefaultAndDeletesOnlyOnErase)
{
    fixture_library();
    ScriptedBoxes boxes;
    open_and_reload({"1"}, "t");
    run_queued_calls();
    right_click("t");
    view->on_menu_erase();
    ASSERT_EQ(boxes.requests.size(), 1);
    // Refers into the list of requests, so it must not be used once the second box has been added,
    // which may move the elements.
    const TkqMsgBoxRequest &asked = boxes.requests.first();
    EXPECT_EQ(asked.caption, "Erase");
    EXPECT_TRUE(asked.prompt.startsWith("Are you sure you want to permanently erase the selected sheet?"));
    EXPECT_EQ(asked.buttons, MB_YES | MB_CANCEL);
    EXPECT_EQ(asked.button_captions, QStringList({"Erase", "&Cancel"}));
    EXPECT_EQ(asked.default_index, 1);
    EXPECT_EQ(asked.type, TkqMsgDlgType::Warning);
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar("SELECT need_sync FROM sheets WHERE guid = 't'"), "0");

    boxes.answers << MR_YES;
    right_click("t");
    view->on_menu_erase();
    ASSERT_TRUE(settle());
    // An erased sheet may be gone or may remain as a row with a negative need_sync; both count as
    // deleted here.
    EXPECT_TRUE(scalar("SELECT count(*) FROM sheets WHERE guid = 't' AND need_sync >= 0") == "0");
    EXPECT_FALSE(listed().contains("t"));
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);
}

// The sheet t remembers F, which exists, while v remembers a folder that is not in the library.
// The inbox is the fallback, so v does not end up in a folder that no tree node shows.
TEST_F(SheetCommands, PutBackReturnsToTheOldFolderOrTheInboxWhenItIsGone)
{
    fixture_library();
    put_sheet("v", "1", 2, "# V\nfrom a folder that went", 1000, 1998);
    exec("UPDATE sheets SET original_folder = 'gone' WHERE guid = 'v'");
    open_and_reload({"1"}, "t");
    run_queued_calls();
    right_click("t");
    view->on_menu_putback();
    ASSERT_TRUE(settle());
    EXPECT_EQ(folder_of("t"), "F");

    open_and_reload({"1"}, "v");
    run_queued_calls();
    right_click("v");
    view->on_menu_putback();
    ASSERT_TRUE(settle());
    EXPECT_EQ(folder_of("v"), "0");
}

// ---- Favourites and pins ---------------------------------------------------

TEST_F(SheetCommands, FavouritesAndPinsAreStoredAndAnnounced)
{
    fixture_library();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    // Opening the node may already have announced a change, so the later count is compared with
    // this one. The four commands fav, pin, unfav and unpin must add one each.
    const int announced = m_pane.count(MSG_SELECTED_SHEETS_CHANGED);
    ASSERT_FALSE(option().show_fav());
    view->fav();
    EXPECT_EQ(scalar("SELECT fav FROM sheets WHERE guid = 'a'"), "1");
    EXPECT_TRUE(option().show_fav());
    EXPECT_TRUE(view->row("a")->fav);
    view->pin();
    EXPECT_EQ(scalar("SELECT pin FROM sheets WHERE guid = 'a'"), "1");
    ASSERT_TRUE(settle());

    // The menu acts on the right-clicked row, not on the selection.
    open_and_reload({"F"}, "a");
    run_queued_calls();
    right_click("b");
    // The argument true makes the command act on the right-clicked b, while a is the selected row.
    // In the SQL below, || joins the two columns, so b must give "00" and a keep "11".
    view->unfav(true);
    view->unpin(true);
    EXPECT_EQ(scalar("SELECT fav || pin FROM sheets WHERE guid = 'b'"), "00");
    EXPECT_EQ(scalar("SELECT fav || pin FROM sheets WHERE guid = 'a'"), "11");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(m_pane.count(MSG_SELECTED_SHEETS_CHANGED) - announced, 4);
}

// ---- Duplicate ---------------------------------------------------------------

TEST_F(SheetCommands, DuplicatingALocalFileNeverOverwritesAndSelectsTheCopy)
{
    // Each pass duplicates the same notes.md. The first makes notes1.md; the second finds that
    // name taken and must go on to notes2.md.
    fixture_library();
    const QString notes = local_notes();
    for (const char *expected : {"notes1.md", "notes2.md"}) {
        open_and_reload({"ext:" + m_local_root}, notes);
        run_queued_calls();
        ASSERT_EQ(view->selected_in_order(), TkqStringArray{notes});
        view->duplicate_sheet();
        ASSERT_TRUE(settle());
        // The file is written first and then has to be found by the folder scan, so both are
        // waited for before the list is read.
        ASSERT_TRUE(settle_folders());
        const QString copy = m_local_root + expected;
        EXPECT_TRUE(QFile::exists(copy)) << expected;
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), "# Notes\nlocal\n");
        EXPECT_TRUE(listed().contains("ext:" + copy));
        EXPECT_TRUE(last_reload().value("select").contains("ext:" + copy));
    }
}

TEST_F(SheetCommands, DuplicatingADatabaseSheetMakesARowWithItsText)
{
    fixture_library();
    add_tag_row("t1", "Work", 0);
    add_tag_row("t2", "Home", 0, 1);
    add_relation("b", "t1", 0);
    add_relation("b", "t2", 0);
    // The tag rows were written straight to the database, so the tag list has to read them again
    // before the command uses it.
    tags().reload(false, false);
    open_and_reload({"F"}, "b");
    run_queued_calls();
    view->duplicate_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content = '# B\nbeta' AND need_sync >= 0"), "2");
    // "F1" is folder F joined with fav 1: the copy stays in the same folder and keeps the star.
    EXPECT_EQ(scalar("SELECT folder || fav FROM sheets WHERE content = '# B\nbeta' AND guid <> 'b'"), "F1");
    // Its tags too, as its star.
    EXPECT_EQ(scalar("SELECT group_concat(tag_guid) FROM (SELECT tag_guid FROM sheet_tags JOIN sheets ON guid = "
                     "sheet_guid WHERE content = '# B\nbeta' AND guid <> 'b' ORDER BY tag_guid)"),
              "t1,t2");
    EXPECT_EQ(scheduler.count("set_need_sync_single_sheet"), 1);

    // A refused change of the edited sheet stops it.
    pane.allow_change = false;
    // The pane now refuses to leave the sheet being edited, and the command must stop before it
    // makes a row, so the count stays at two.
    view->duplicate_sheet();
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE content = '# B\nbeta'"), "2");
}

// ---- Version history ---------------------------------------------------------

TEST_F(SheetCommands, RestoringIntoASheetTheModelDoesNotHoldStoresItAtOnce)
{
    // A search hit of another folder: the sheet exists only as a copy read
    // from the database, which goes as soon as the restore is done.
    fixture_library();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    ScriptedBoxes boxes;
    // The guid is built into the returned text, so the stored content also proves that the opener
    // was asked about i.
    set_sheet_history_restore_opener([](QWidget *, const QString &guid) {
        return TkqSheetHistoryChoice{MR_OK, "# I\nan older inbox text, long enough to be kept apart, for " + guid};
    });
    ASSERT_FALSE(sheets().sheet_by_guid("i"));
    view->history("i");
    // The opener has already returned, but the restore itself is queued, so the old text is still
    // stored until the queue runs.
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid = 'i'"), "# I\ninbox");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid = 'i'"),
              "# I\nan older inbox text, long enough to be kept apart, for i");
    // The text that was replaced must be kept as a version, or the restore could not be undone.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid = 'i' AND content = '# I\ninbox'"), "1");
    EXPECT_GE(scheduler.count("set_need_sync_single_sheet"), 1);
    ASSERT_EQ(boxes.requests.size(), 1);
    EXPECT_EQ(boxes.requests.first().caption, "Restore to Current Sheet");
}

// The model holds a, so the new text goes into its object first and reaches the database through
// the delayed save. Writing to the database alone would leave the object with the old text.
TEST_F(SheetCommands, RestoringIntoAListedSheetGoesThroughItsObject)
{
    fixture_library();
    TkqTestClock clock;
    open_and_reload({"F"}, "a");
    run_queued_calls();
    ScriptedBoxes boxes;
    set_sheet_history_restore_opener([](QWidget *, const QString &) {
        return TkqSheetHistoryChoice{MR_OK, "# A\nan older text of this sheet, long enough to be kept"};
    });
    view->history("a");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(sheets().sheet_by_guid("a")->content(), "# A\nan older text of this sheet, long enough to be kept");
    // Moves the test clock past the delay of the save, without waiting for it in real time.
    clock.advance(700);
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid = 'a'"),
              "# A\nan older text of this sheet, long enough to be kept");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history WHERE sheet_guid = 'a' AND content = '# A\nalpha'"), "1");
}

// MR_YES from the history dialog asks for a new sheet, where MR_OK replaces the current one. The
// original must keep its text.
TEST_F(SheetCommands, RestoringAsANewSheetNamesItsFolder)
{
    fixture_library();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    ScriptedBoxes boxes;
    set_sheet_history_restore_opener([](QWidget *, const QString &) {
        return TkqSheetHistoryChoice{MR_YES, "# A\nrestored as new"};
    });
    view->history("a");
    ASSERT_TRUE(run_queued_calls());
    ASSERT_TRUE(settle());
    // "F0" means that the new sheet lies in the folder of the original and is not a favourite.
    EXPECT_EQ(scalar("SELECT folder || fav FROM sheets WHERE content = '# A\nrestored as new'"), "F0");
    EXPECT_EQ(scalar("SELECT content FROM sheets WHERE guid = 'a'"), "# A\nalpha");
    ASSERT_EQ(boxes.requests.size(), 1);
    EXPECT_EQ(boxes.requests.first().prompt, "New sheet has been created in the [Folder] folder.");
    EXPECT_EQ(boxes.requests.first().caption, "Restore as New Sheet");
}

// Each row fails one condition of a restore: no choice, no text, or an editor that refuses the
// change, the last for both kinds of restore. None may change the sheet, add a row or show a box.
TEST_F(SheetCommands, NoRestoreWithoutAChoiceAnEmptyTextOrAnEditorThatCannotSave)
{
    fixture_library();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    ScriptedBoxes boxes;
    struct Case {
        const char *name;
        int result;
        const char *text;
        bool allow_change;
    };
    for (const Case &c : {Case{"cancelled", MR_CANCEL, "# A\nx", true},
                          Case{"empty text", MR_OK, "", true},
                          Case{"editor refuses", MR_OK, "# A\nx", false},
                          Case{"editor refuses a new sheet", MR_YES, "# A\nx", false}}) {
        SCOPED_TRACE(c.name);
        pane.allow_change = c.allow_change;
        bool marked = false;
        set_sheet_history_restore_opener([&c, &marked](QWidget *, const QString &) {
            // Read while the opener runs, since the mark has to be set during the dialog and be
            // gone again once everything has settled.
            marked = TkqBaseView::is_showing_dlg();
            return TkqSheetHistoryChoice{c.result, c.text};
        });
        view->history("a");
        EXPECT_TRUE(marked);
        ASSERT_TRUE(delays_settle());
        ASSERT_TRUE(settle());
        EXPECT_EQ(sheets().sheet_by_guid("a")->content(), "# A\nalpha");
        // The fixture library has seven sheets: a, b, c, the built-in one, i, t and u. A restore
        // as a new sheet would make it eight.
        EXPECT_EQ(scalar("SELECT count(*) FROM sheets WHERE need_sync >= 0"), "7");
        EXPECT_TRUE(boxes.requests.isEmpty());
        EXPECT_FALSE(TkqBaseView::is_showing_dlg());
    }
}

// ---- Reveal --------------------------------------------------------------------

TEST_F(SheetCommands, RevealInFolderStoresTheNodeAndItsCurrentSheet)
{
    // An ordinary folder stores its selection and current sheet in its groups row, so F gives
    // "1a". The inbox and the Trash keep theirs as separate info values. Each step must also clear
    // the mark of the node before, or two nodes would come up selected.
    fixture_library();
    open_and_reload({"all"}, "a");
    run_queued_calls();
    right_click("a");
    view->on_menu_reveal();
    ASSERT_TRUE(settle());
    EXPECT_EQ(scalar("SELECT selected || cur_sheet FROM groups WHERE guid = 'F'"), "1a");
    EXPECT_EQ(scalar("SELECT count(*) FROM groups WHERE selected = 1"), "1");
    EXPECT_FALSE(db().load_info_bool("sel_all"));

    open_and_reload({"all"}, "i");
    run_queued_calls();
    right_click("i");
    view->on_menu_reveal();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(db().load_info_bool("sel_inbox"));
    EXPECT_EQ(db().load_info("sheet_inbox"), "i");
    EXPECT_EQ(scalar("SELECT count(*) FROM groups WHERE selected = 1"), "0");

    open_and_reload({"1"}, "t");
    run_queued_calls();
    right_click("t");
    view->on_menu_reveal();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(db().load_info_bool("sel_trash"));
    EXPECT_FALSE(db().load_info_bool("sel_inbox"));
    EXPECT_EQ(db().load_info("sheet_trash"), "t");
    EXPECT_EQ(LibraryPane::selected_tree_nodes(), TkqStringArray{"1"});
}

// The handler gets a plain file path, without the "ext:" that marks local files in the list.
TEST_F(SheetCommands, ShowInFileManagerHandsTheLocalFilesPath)
{
    fixture_library();
    QStringList revealed;
    set_file_reveal_handler([&revealed](const QString &path) { revealed << path; });
    open_and_reload({"ext:" + m_local_root}, local_notes());
    run_queued_calls();
    right_click(local_notes());
    view->on_menu_showinexplorer();
    EXPECT_EQ(revealed, QStringList{m_local_root + "notes.md"});
}

// ---- Pictures and publishing -------------------------------------------------

TEST_F(SheetCommands, ExportToPicturesReportsOnlyAFinishedExport)
{
    // The opener's return value tells whether the export was finished. The first call returns
    // false and must stay silent; the second returns true and brings the one box.
    fixture_library();
    ScriptedBoxes boxes;
    QList<TkqStringArray> asked;
    bool finish = false;
    register_sheets_image_export_opener([&](const TkqStringArray &guids, QWidget *) {
        asked << guids;
        return finish;
    });
    open_and_reload({"F"}, "a\nb");
    run_queued_calls();
    // The right-clicked b is part of the selection, so the command takes both selected sheets and
    // not b alone.
    right_click("b");
    view->on_menu_exportimage();
    EXPECT_TRUE(boxes.requests.isEmpty());
    finish = true;
    view->on_menu_exportimage();
    // The pinned b comes first in the list.
    ASSERT_EQ(asked, QList<TkqStringArray>({{"b", "a"}, {"b", "a"}}));
    ASSERT_EQ(boxes.requests.size(), 1);
    EXPECT_EQ(boxes.requests.first().prompt, "Export completed.");
    EXPECT_EQ(boxes.requests.first().caption, "Export");
    pane.allow_change = false;
    // A refused change stops the command before the opener, so the number of questions stays at
    // two.
    view->on_menu_exportimage();
    EXPECT_EQ(asked.size(), 2);
}

// The chooser returns the local choice, which is captured by reference, so each step sets up the
// next answer by changing it. The steps are no account, a WordPress account, another type of
// account and the wish to add one.
TEST_F(SheetCommands, PublishingChoosesAfterTheMenuClosedOrOpensTheSettings)
{
    fixture_library();
    int chooser_calls = 0;
    TkqPublishingChoice choice;
    register_publishing_chooser([&](QWidget *) {
        ++chooser_calls;
        return choice;
    });
    // Posting begins with the post dialog: cancelled here, recorded.
    QStringList posts;
    register_wordpress_post_dialog([&](const TkqStringArray &guids, const TkqPublishingAccount &account, QWidget *) {
        posts << account.uid + ":" + guids.join('|');
        return TkqWordPressPostChoice{};
    });
    open_and_reload({"F"}, "a");
    run_queued_calls();

    // No account: the settings page, no chooser.
    view->publishing();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(pane.count("no_publishing_account"), 1);
    EXPECT_EQ(chooser_calls, 0);

    // With one account stored the chooser opens instead of the settings page. The account that is
    // then used is the one the chooser returns, hence acc1 in the recorded post.
    ASSERT_TRUE(get_publishing_accounts().add_wp_account("https://blog.example", "Blog", "me", "pw", true));
    TkqPublishingAccount account;
    account.account_type = "wp";
    account.uid = "acc1";
    choice.account = account;
    right_click("b");
    view->on_menu_publishing();
    // Still zero right after the call: the chooser waits for the queue, so that it does not open
    // while the menu is closing.
    EXPECT_EQ(chooser_calls, 0);
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(chooser_calls, 1);
    EXPECT_EQ(posts, QStringList{"acc1:b"});

    account.account_type = "medium";
    choice.account = account;
    view->publishing();
    ASSERT_TRUE(run_queued_calls());
    // The medium account must not lead to the WordPress post dialog, so no second post is
    // recorded.
    EXPECT_EQ(posts.size(), 1);

    choice.account.reset();
    choice.go_add_account = true;
    view->publishing();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(pane.count("add_publishing_account"), 1);
}

// ---- Format and history from the menu ------------------------------------------

TEST_F(SheetCommands, FormatOnAnUnselectedRowSelectsItThenAsks200MsLater)
{
    // Selecting b opens it in the editor, which needs time before it can be formatted. At 190 ms
    // nothing may have been asked; 15 ms more make 205 and pass the 200.
    fixture_library();
    TkqTestClock clock;
    open_and_reload({"F"}, "a");
    run_queued_calls();
    right_click("b");
    view->on_menu_format();
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"b"});
    EXPECT_EQ(sheets().opened_sheets(), TkqStringArray{"b"});
    clock.advance(190);
    // Gives a timer that fires too early the chance to show itself.
    run_events_for(30);
    EXPECT_EQ(pane.count("format:b"), 0);
    clock.advance(15);
    ASSERT_TRUE(run_events_until([&] { return pane.count("format:b") == 1; }, 2000));

    // On the one selected row it asks at once (at the next tick).
    view->on_menu_format();
    clock.advance(10);
    ASSERT_TRUE(run_events_until([&] { return pane.count("format:b") == 2; }, 2000));
}

// Delays are settled after both commands, so a dialog that opened late for the local file would be
// recorded as well. The sheet a shows that the opener does work.
TEST_F(SheetCommands, HistoryFromTheMenuSkipsLocalFiles)
{
    fixture_library();
    QStringList opened;
    set_sheet_history_restore_opener([&opened](QWidget *, const QString &guid) {
        opened << guid;
        return TkqSheetHistoryChoice{};
    });
    open_and_reload({"ext:" + m_local_root}, local_notes());
    run_queued_calls();
    right_click(local_notes());
    view->on_menu_history();
    ASSERT_TRUE(delays_settle());
    open_and_reload({"F"}, "a");
    run_queued_calls();
    right_click("a");
    view->on_menu_history();
    ASSERT_TRUE(delays_settle());
    EXPECT_EQ(opened, QStringList{"a"});
}

// The information panel slides away and the versions load before the
// dialog shows: a quick typist's keys meanwhile go to the dialog, none to
// the field that had the focus.
TEST_F(SheetCommands, KeysTypedBeforeTheHistoryShowsGoToItsDialog)
{
    fixture_library();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    type_ahead().install();
    auto *field = new QLineEdit(&host);
    host.show();
    QApplication::setActiveWindow(&host);
    field->setFocus();
    // The test depends on the field really having the focus, which a platform without an active
    // window cannot provide.
    if (QApplication::focusWidget() != field)
        GTEST_SKIP() << "no active window on this platform";
    QString in_dialog;
    set_sheet_history_restore_opener([&](QWidget *parent, const QString &) {
        // The keys are sent to the old field before the dialog exists. They must be held back and
        // handed over once the dialog's field has the focus, where the wait below picks them up.
        QTest::keyClicks(field, QStringLiteral("Hi"));
        QDialog dialog(parent);
        auto *list = new QLineEdit(&dialog);
        dialog.show();
        list->setFocus();
        QApplication::setActiveWindow(&dialog);
        run_events_until([&] { return !list->text().isEmpty(); }, 2000);
        in_dialog = list->text();
        return TkqSheetHistoryChoice{};
    });
    view->history(QStringLiteral("a"));
    EXPECT_EQ(in_dialog, QStringLiteral("Hi"));
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
    // If keys were still being held after the dialog, later typing would not arrive either.
    EXPECT_FALSE(type_ahead().holding());
}

// ---- Separate windows and statistics -------------------------------------------

class SheetCommandsWindows : public SheetCommands
{
protected:
    void SetUp() override
    {
        SheetCommands::SetUp();
        navi_mgr().set_shell(&shell);
    }
    void TearDown() override
    {
        // The windows are closed while the manager still knows the shell that owns them; the shell
        // itself is a member and goes after TearDown.
        navi_mgr().close_editorforms();
        navi_mgr().set_shell(nullptr);
        SheetCommands::TearDown();
    }
    RecordedNaviShell shell;
};

// Ten windows open without a question, and an eleventh brings up the box with Cancel as the
// default. The unanswered box counts as Cancel, and then no window may open.
TEST_F(SheetCommandsWindows, MoreThanTenWindowsAskFirst)
{
    ScriptedBoxes boxes;
    TkqStringArray ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("s%1").arg(i);
    view->open_sheets_in_window(ten, {}, {});
    EXPECT_TRUE(boxes.requests.isEmpty());
    EXPECT_EQ(shell.log.filter("open:").size(), 10);

    const TkqStringArray eleven = ten + TkqStringArray{"s10"};
    shell.log.clear();
    view->open_sheets_in_window(eleven, {}, {});
    ASSERT_EQ(boxes.requests.size(), 1);
    EXPECT_EQ(boxes.requests.first().prompt, "This opens 11 windows. Continue?");
    EXPECT_EQ(boxes.requests.first().default_index, 1);
    EXPECT_EQ(boxes.requests.first().buttons, MB_OK | MB_CANCEL);
    EXPECT_TRUE(shell.log.isEmpty());
    boxes.answers << MR_OK;
    view->open_sheets_in_window(eleven, {}, {});
    // The windows for s0 to s9 are already open from the first call, so one new window is made.
    // The question still counts the sheets asked for, which is eleven.
    EXPECT_EQ(shell.log, QStringList{"open:s10"});
}

// The ranges belong to a single hit. With two sheets it would be unclear which one they fit, so
// both are opened and nothing is revealed.
TEST_F(SheetCommandsWindows, OneHitWithRangesRevealsItsMatch)
{
    TkqSearchRange range;
    view->open_sheets_in_window({"h1"}, {range}, {"word"});
    EXPECT_EQ(shell.log, QStringList({"open:h1", "reveal:1:word"}));
    shell.log.clear();
    view->open_sheets_in_window({"h2", "h3"}, {range}, {"word"});
    EXPECT_EQ(shell.log, QStringList({"open:h2", "open:h3"}));
}

// The command decides by the stacking order: a statistics window above the main window is closed,
// one behind it is raised. count_windows_below() gives the higher number to the window further up.
TEST_F(SheetCommandsWindows, TheStatisticsToggleClosesTheWindowOnTopAndRaisesItBehind)
{
    fixture_library();
    open_and_reload({"F"}, "a");
    run_queued_calls();
    host.show();
    host.activateWindow();
    host.windowHandle()->requestActivate();
    // The order of windows is compared below, so the main window must really be active before the
    // first command.
    ASSERT_TRUE(run_events_until([&] { return QGuiApplication::focusWindow() == host.windowHandle(); }));

    view->statistics();
    QWidget *stats = navi_mgr().statistics_form();
    ASSERT_TRUE(stats);
    ASSERT_TRUE(run_events_until([&] { return stats->isVisible(); }));
    EXPECT_GT(count_windows_below(stats), count_windows_below(&host));

    // On top: the toggle closes it.
    view->statistics();
    ASSERT_TRUE(run_queued_calls());
    // Closing leaves the window object alive, so the same pointer can be asked again here and in
    // the next step.
    EXPECT_FALSE(stats->isVisible());

    // Behind the main window: the toggle brings it up and leaves it open.
    view->statistics();
    ASSERT_TRUE(run_events_until([&] { return stats->isVisible(); }));
    host.raise();
    // Makes sure that the statistics window is really behind; otherwise the next call would
    // rightly close it.
    ASSERT_LT(count_windows_below(stats), count_windows_below(&host));
    view->statistics();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_TRUE(stats->isVisible());
    EXPECT_GT(count_windows_below(stats), count_windows_below(&host));

    // From the menu it stays open and on top.
    right_click("a");
    // The window is on top again, where the toggle would close it; the menu command must leave it
    // open.
    view->on_menu_statistics();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_TRUE(stats->isVisible());
    close_statistics_form();
    host.hide();
}

} // namespace sheet_commands_test
