// Opening a sheet in the main window from a desktop shortcut, a document
// link and the local service, over the service's sample library: the
// selection the next folder load shows, the boxes, the unlock offer for
// locked folders above the sheet, and the service's refusals.

#include "app/main_form.h"
#include "app/main_form_service.h"

#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/group.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/tests/attachment_store_fixture.h"
#include "library_views/groups_view.h"
#include "service/document_service.h"
#include "service/local_service.h"
#include "service/service_access.h"
#include "service/service_hooks.h"
#include "testing/recording_api_scheduler.h"
#include "testing/service_fixture.h"
#include "ui/images.h"
#include "ui/panels.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace main_form_open_test {

// The signed-in state follows from the id alone: a test signs the user out by clearing id and back
// in by setting it again.
class OpenUser final : public IkqUserMgr
{
public:
    QString id;
    bool signed_in() const override { return !id.isEmpty(); }
    QString user_id() const override { return id; }
};

// The window's main panel as far as opening sheets goes: it records what
// the window asks and answers the unlock offer as the test says.
class RecordingPanel final : public TkqPanel, public IkqMainPanel
{
public:
    // The form pointer is borrowed. It is read only to see which sheet is still pending at the
    // moment the window asks something.
    explicit RecordingPanel(const TMainForm *form) : m_form(form) {}

    TkqPanel *as_panel() override { return this; }
    void close_search() override { calls << QStringLiteral("close_search"); }
    bool unlock_groups_for_open_sheet(const QStringList &group_guids) override
    {
        offered << group_guids.join(QLatin1Char(','));
        // Taken before the answer is given, so a test can tell whether the window had already let
        // go of the pending sheet while the question was open.
        pending_while_asked << m_form->open_sheet_guid();
        if (!accept)
            return false;
        // Accepting lifts the locks in the real folder model, so the window's next walk up the
        // parents finds these folders open. Declining returns earlier and leaves the locks as they
        // are.
        for (const QString &guid : group_guids)
            groups().unlock_group(guid);
        return true;
    }
    void open_service_document(const QString &guid, const QString &group_guid) override
    {
        // Thrown before the call is recorded, so a refusal by the panel leaves the opened list
        // empty.
        if (!error.isEmpty())
            throw EkqServiceError(error, 409);
        opened << guid + QLatin1Char('@') + group_guid;
    }
    // The library's folder tree rebuilds from the folder model, as the real
    // panel's does, when a test gives the panel one.
    void reload_groups(bool reload_sheets) override
    {
        if (tree)
            tree->reload_groups(reload_sheets);
    }

    QStringList calls;
    QStringList offered;
    QStringList pending_while_asked;
    QStringList opened;
    bool accept = false;
    // Clears itself when a test deletes the view, after which reload_groups() does nothing. It
    // stays null in tests that need no real tree.
    QPointer<TkqGroupsView> tree;
    // Raised by open_service_document when not empty.
    QString error;

private:
    const TMainForm *m_form;
};

// The folder tree asks the scheduler for a sync of the open sheet.
struct SchedulerInPlace {
    // The member is constructed before this body runs, so the global pointer refers to a live
    // scheduler. The destructor body clears that pointer before the member goes.
    SchedulerInPlace() { set_api_scheduler(&scheduler); }
    ~SchedulerInPlace() { set_api_scheduler(nullptr); }
    RecordingAPIScheduler scheduler;
};

// One message box as the window asked for it. The handler copies the request here, so the tests
// can check the box after the call has returned.
struct ShownBox {
    QString prompt;
    QString caption;
    TkqMsgDlgType type;
    int buttons;
    QStringList captions;
    // The window's pending sheet at the time of the box. A sheet still pending here could be
    // opened a second time by a message handled in the box's own loop.
    QString pending;
};

// Builds the sample library, signs its account in and makes a real window with a recording panel.
// Helpers read the selection from both the database and the loaded tree, because the window writes
// the first and a folder load carries it into the second.
class MainFormOpenTest : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        // build() reports failure as text, so an empty string means the library is ready.
        ASSERT_EQ(service_fixture::build(m_fixture), QString());
        m_user.id = m_fixture.account;
        set_user_mgr(&m_user);
        // Answers each box with OK at once instead of showing it, so no test stops in a modal
        // loop. The null check covers boxes raised while there is no window.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            boxes.append({request.prompt,
                          request.caption,
                          request.type,
                          request.buttons,
                          request.button_captions,
                          m_form ? m_form->open_sheet_guid() : QString()});
            return int(MR_OK);
        });
        // The folder tree is loaded before the window exists, so the tests start with an idle tree
        // and a sheet handed in can be opened at once.
        ASSERT_TRUE(settle());
        m_form = std::make_unique<TMainForm>();
        // The window's server-notice check 8 s after its creation may show
        // the what's-new dialog, modally, inside a long test's loop.
        delay().cancel();
        m_panel = std::make_unique<RecordingPanel>(m_form.get());
        // The arguments are the panel, whether the library has been built from the folder tree,
        // and whether the window is closing. This is the state in which a sheet can be opened.
        m_form->set_open_state_for_test(m_panel.get(), true, false);
        // What the window queued at its creation runs with the panel in place.
        ASSERT_TRUE(run_queued_calls());
    }
    void TearDown() override
    {
        // Runs for every test of the fixture and those derived from it, also when no hooks were
        // registered or the test has already removed them.
        unregister_main_form_service_hooks(m_form.get());
        // The window lets go of the panel first, so it holds no pointer to it while both are
        // destroyed.
        m_form->set_open_state_for_test(nullptr, false, false);
        m_form.reset();
        m_panel.reset();
        // Waits out any load a test left running, so the folder model is not finalized under a
        // working load.
        EXPECT_TRUE(settle());
        finalize_groups();
        finalize_external_folders();
        set_msg_box_handler({});
        set_user_mgr(nullptr);
        TkqMessages::destroy_instance();
        AttachmentStoreTest::TearDown();
    }

    static bool settle()
    {
        // The reload counts as loading as soon as this returns, so the wait below cannot end on
        // the state before it.
        groups().reload_groups(true);
        return run_events_until([] { return !groups().loading_groups(); });
    }
    static bool loaded()
    {
        // Unlike settle() it starts no load. It only waits for one already under way, so what a
        // test has just stored is read once, by the window's own reload.
        return run_events_until([] { return !groups().loading_groups(); });
    }
    // The load ends and the window takes its step on the folder tree's
    // change message: run here as well, in case no dispatch of the window's
    // own has run it.
    bool groups_changed_step()
    {
        if (!loaded())
            return false;
        // Skipped when the window's own handling of the change message has already opened the
        // sheet. Without a panel the sheet stays pending even after this call.
        if (!m_form->open_sheet_guid().isEmpty())
            m_form->open_pending_sheet();
        return true;
    }

    QString sheet(const char *name) const { return m_fixture.sheets.value(QString::fromLatin1(name)); }
    QString folder(const char *title) const { return m_fixture.folders.value(QString::fromLatin1(title)); }
    QString link(const QString &guid, const QString &account) const
    {
        // The link carries a hash of the account rather than the account itself. Passing another
        // account gives a well-formed link that does not match the signed-in user.
        return QStringLiteral("nivra://document/") + guid + QStringLiteral("?account=") + sha256_hex(account);
    }

    // What the next folder load selects: the Inbox, Trash and idea-page
    // keys, and each selected folder with its current sheet.
    static QString stored_selection()
    {
        // The parts come in a fixed order, flags, then sheet keys, then folders by guid, so a
        // whole selection compares as one string. A sheet X opened in the Inbox gives "sel_inbox
        // sheet_inbox=X", and one in folder F gives "F>X".
        QStringList parts;
        for (const char *key : {"sel_tavlo", "sel_inbox", "sel_trash"})
            if (db().load_info_bool(QString::fromLatin1(key)))
                parts << QString::fromLatin1(key);
        // Empty values are left out, so a key that was cleared and one that was never stored look
        // the same.
        for (const char *key : {"sheet_inbox", "sheet_trash"})
            if (const QString value = db().load_info(QString::fromLatin1(key)); !value.isEmpty())
                parts << QString::fromLatin1(key) + '=' + value;
        for (const TkqStringArray &row :
             db_query(conn(), "SELECT guid, cur_sheet FROM groups WHERE selected=1 ORDER BY guid", {}))
            parts << row.value(0) + '>' + row.value(1);
        return parts.join(' ');
    }
    // The folders the loaded tree shows selected.
    static QStringList tree_selection()
    {
        QStringList selected;
        // A std::function because the lambda calls itself for the child folders, which a plain
        // auto lambda cannot do by its own name.
        std::function<void(const QList<TkqGroup *> &)> walk = [&](const QList<TkqGroup *> &nodes) {
            for (const TkqGroup *node : nodes) {
                if (node->selected())
                    selected << node->guid();
                // A folder without a child list has a null pointer here.
                if (node->children())
                    walk(*node->children());
            }
        };
        walk(groups().get_groups());
        return selected;
    }
    // Something else selected, so that a missing deselection shows.
    void select_elsewhere()
    {
        // Only the database changes. The tree in memory keeps its old selection until the next
        // load, so a test that needs both to agree must call settle() afterwards.
        db().save_info(QStringLiteral("sel_tavlo"), true);
        db().save_info(QStringLiteral("sheet_inbox"), QString());
        db().save_info(QStringLiteral("sheet_trash"), QString());
        // No test here opens a sheet in this folder, so finding it still selected after an opening
        // means the old selection was not cleared.
        exec("UPDATE groups SET selected=1 WHERE guid=?", {folder("Journal")});
    }
    QString box_text(const char *key) const { return lang_res().get(QString::fromLatin1(key)); }

    service_fixture::Fixture m_fixture;
    OpenUser m_user;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<RecordingPanel> m_panel;
    QList<ShownBox> boxes;
};

// ---- Pending sheets ----

struct PendingCase {
    // Shown by SCOPED_TRACE, so a failure inside the loop names its case.
    const char *name;
    // A sheet of the fixture, or with raw the guid itself.
    const char *sheet;
    // Lets a case use a guid that no sheet has, which the fixture's table could not supply.
    bool raw;
    bool from_link;
    // Wrapped around the guid of a shortcut.
    const char *padding;
    // Whether the sheet is opened. Then the search closes and the tree reloads; otherwise neither
    // may happen.
    bool acts;
    // The box's text key; "" for none.
    const char *box;
    // The stored selection afterwards; %1 is the sheet's guid, %F the
    // folder "Chapters", %O "Old drafts"; "kept" when nothing changed.
    const char *selection;
};

TEST_F(MainFormOpenTest, PendingSheetsSelectTheirFolderOrSayWhy)
{
    // Group "1" is the Trash, which keeps its selection in sel_trash and sheet_trash rather than
    // in a row of the groups table.
    const QString in_trash = db().new_sheet_with_group("1", 1, "# Thrown away\nGone.", false, 1772323200, 1772326800);
    const QString deleted = db().new_sheet_with_group(folder("Journal"), 1, "# Deleted", false, 1772323200, 1772326800);
    // The row stays in the table. This mark alone must make the window treat the sheet as gone,
    // with the same box as for a guid that was never there.
    exec("UPDATE sheets SET need_sync=-1 WHERE guid=?", {deleted});
    // Entered under a name so that the table below can refer to it as it does to the fixture's own
    // sheets.
    m_fixture.sheets.insert("in_trash", in_trash);
    m_fixture.sheets.insert("deleted", deleted);
    ASSERT_TRUE(settle());

    // The same sheet can end differently by its route. A shortcut opens a sheet in the Trash,
    // while a link to it gets the unavailable box. A guide sheet is passed over silently by
    // shortcut but refused with a box by link.
    const PendingCase cases[] = {
        {"shortcut into the Trash", "in_trash", false, false, "", true, "", "sel_trash sheet_trash=%1"},
        {"shortcut into a trashed folder", "trashed", false, false, "", true, "", "%O>%1"},
        {"link into the Trash", "in_trash", false, true, "", false, "service_document_link_unavailable", "kept"},
        {"link into a trashed folder", "trashed", false, true, "", false, "service_document_link_unavailable", "kept"},
        {"deleted sheet", "deleted", false, false, "", false, "desktop_shortcut_sheet_deleted", "kept"},
        {"unknown guid", "no-such-sheet", true, false, "", false, "desktop_shortcut_sheet_deleted", "kept"},
        {"guide sheet", "guide", false, false, "", false, "", "kept"},
        {"guide sheet by shortcut", "introduction", false, false, "", false, "", "kept"},
        {"guide sheet as a link", "guide", false, true, "", false, "service_document_link_unavailable", "kept"},
        {"Inbox", "inbox", false, false, "", true, "", "sel_inbox sheet_inbox=%1"},
        {"ordinary folder", "chapter", false, false, "", true, "", "%F>%1"},
        {"guid with blanks", "chapter", false, false, " \t", true, "", "%F>%1"},
        {"link into an ordinary folder", "chapter", false, true, "", true, "", "%F>%1"},
    };
    for (const PendingCase &c : cases) {
        SCOPED_TRACE(c.name);
        select_elsewhere();
        // Read after the other selection is stored, so "kept" means this very state, with the idea
        // page and the Journal folder selected.
        const QString before = stored_selection();
        boxes.clear();
        m_panel->calls.clear();
        const QString guid = c.raw ? QString::fromLatin1(c.sheet) : sheet(c.sheet);
        // A misspelt sheet name in the table would give an empty guid, and the case would then
        // test nothing.
        ASSERT_FALSE(guid.isEmpty());
        if (c.from_link)
            m_form->open_document_link(link(guid, m_fixture.account));
        else
            m_form->set_open_sheet_guid(QString::fromLatin1(c.padding) + guid + QString::fromLatin1(c.padding));
        // With the tree loaded and the panel in place both routes finish inside the call, so no
        // events need to run before this check.
        EXPECT_EQ(m_form->open_sheet_guid(), QString()) << "nothing stays pending";
        EXPECT_EQ(groups().loading_groups(), c.acts) << "the tree reloads only when the sheet is opened";
        EXPECT_EQ(m_panel->calls, c.acts ? QStringList{"close_search"} : QStringList{});
        if (*c.box) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].prompt, box_text(c.box));
            EXPECT_FALSE(boxes[0].prompt.isEmpty());
            EXPECT_EQ(boxes[0].caption, "Nivra");
            EXPECT_EQ(boxes[0].type, TkqMsgDlgType::Information);
            EXPECT_EQ(boxes[0].buttons, int(MB_OK));
            EXPECT_EQ(boxes[0].captions, QStringList{box_text("btn_ok")});
            EXPECT_EQ(boxes[0].pending, QString()) << "the box's loop finds nothing pending";
        } else {
            EXPECT_TRUE(boxes.isEmpty());
        }
        QString want = QString::fromLatin1(c.selection);
        if (want == "kept")
            want = before;
        // "%F>%1" becomes the guid of Chapters, '>' and the guid of the sheet. The comparison is
        // exact, so anything still selected from before fails the case.
        want.replace("%1", guid).replace("%F", folder("Chapters")).replace("%O", folder("Old drafts"));
        EXPECT_EQ(stored_selection(), want);
        // The next case expects an idle tree. A load still running would leave its sheet pending
        // instead of opening it.
        ASSERT_TRUE(loaded());
        // Clears the folders only. select_elsewhere() adds to what is selected, so without this a
        // folder opened by one case would still be selected in the next.
        exec("UPDATE groups SET selected=0");
    }
}

TEST_F(MainFormOpenTest, ASheetSetWhileTheTreeLoadsOpensOnceItHasLoaded)
{
    select_elsewhere();
    // No events run between this and the next call, so the load cannot end before the sheet is
    // set.
    groups().reload_groups(true);
    ASSERT_TRUE(groups().loading_groups());
    m_form->set_open_sheet_guid(sheet("chapter"));
    EXPECT_EQ(m_form->open_sheet_guid(), sheet("chapter"));
    // A closed search would show that the window had begun to open the sheet on a tree that is
    // still loading.
    EXPECT_TRUE(m_panel->calls.isEmpty());

    ASSERT_TRUE(groups_changed_step());
    EXPECT_EQ(m_form->open_sheet_guid(), QString());
    EXPECT_EQ(m_panel->calls, QStringList{"close_search"});
    // The database is checked first and the tree after a further load, because opening a sheet
    // stores the selection and leaves it to that load to show it.
    EXPECT_EQ(stored_selection(), folder("Chapters") + '>' + sheet("chapter"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(tree_selection(), QStringList{folder("Chapters")});
}

// The order of a start on a busy machine: the tree's first load has applied
// with nothing selected, the sheet handed in at start has been opened (its
// folder's reload is under way), and the local folders' first load has the
// panel build the library from the tree still in memory before that reload
// has read what was stored. The sheet's folder must win over the idea page
// the library picks when it finds nothing selected.
TEST_F(MainFormOpenTest, AHandedInSheetWinsWhenTheLibraryIsBuiltBeforeItsFolderReloads)
{
    register_image_resources();
    // Declared before the host widget, so it is destroyed after it and the tree view does not
    // outlive its scheduler.
    const SchedulerInPlace scheduler;
    exec("UPDATE groups SET selected=0");
    // Covers more keys than stored_selection() reads, because any flag left set would count as a
    // selection and the library would have no reason to pick the idea page.
    for (const char *key : {"sel_tavlo", "sel_all", "sel_fav", "sel_inbox", "sel_trash", "sel_tags_root"})
        db().save_info(QString::fromLatin1(key), false);
    ASSERT_TRUE(settle());
    ASSERT_EQ(tree_selection(), QStringList{});
    QWidget host;
    m_panel->tree = TkqBaseView::Create<TkqGroupsView>(&host, &host);
    // False for the built library, as at a start. The message posted below is then what makes the
    // window build it.
    m_form->set_open_state_for_test(m_panel.get(), false, false);
    {
        // The reload's worker waits at its first read until the library is
        // built.
        std::unique_lock hold(db().lock());
        m_form->set_open_sheet_guid(sheet("chapter"));
        ASSERT_TRUE(groups().loading_groups());
        // Posting only queues the message. It is delivered by run_queued_calls(), still under the
        // lock and so before the reload has read anything.
        messages().post_message(MSG_EXTERNAL_FOLDERS_LOADED);
        ASSERT_TRUE(run_queued_calls());
        // Proves that the library was built inside the locked stretch. Otherwise the test would
        // pass without having met the order it is about.
        ASSERT_TRUE(m_form->groups_inited());
    }
    // The lock is released by here. Waiting while holding it would keep the worker at its first
    // read, and the load would not end.
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(run_queued_calls());
    const std::string chapters = folder("Chapters").toStdString();
    // The selection must agree in three places: the folder model, the tree view and the database.
    // Comparing as std::string makes a mismatch readable in the test output.
    EXPECT_EQ(tree_selection().join(' ').toStdString(), chapters);
    EXPECT_EQ(m_panel->tree->selected_in_order().join(' ').toStdString(), chapters);
    EXPECT_EQ(stored_selection().toStdString(), chapters + '>' + sheet("chapter").toStdString());
    // Deleted while the scheduler and the host are still there. The panel's pointer becomes null,
    // so the reload that follows reaches no view.
    delete m_panel->tree;
    ASSERT_TRUE(settle());
}

TEST_F(MainFormOpenTest, ASheetSetBeforeThePanelExistsWaitsForIt)
{
    m_form->set_open_state_for_test(nullptr, true, false);
    m_form->set_open_sheet_guid(sheet("inbox"));
    // The tree's change step runs with no panel to show the sheet, and must leave it pending
    // rather than drop it.
    ASSERT_TRUE(groups_changed_step());
    EXPECT_EQ(m_form->open_sheet_guid(), sheet("inbox"));

    // What the window does once it has made its panel.
    m_form->set_open_state_for_test(m_panel.get(), true, false);
    // Returns true once the sheet has been opened. The earlier attempt stored nothing, so the
    // selection checked below comes from this call.
    EXPECT_TRUE(m_form->open_pending_sheet());
    EXPECT_EQ(m_form->open_sheet_guid(), QString());
    EXPECT_EQ(stored_selection(), "sel_inbox sheet_inbox=" + sheet("inbox"));
    ASSERT_TRUE(loaded());
}

TEST_F(MainFormOpenTest, TwoLockedFoldersAboveTheSheetAreOfferedTogether)
{
    // Projects lies above Novel, and Novel above Chapters, which holds the sheet. The two locks
    // are therefore at different heights over the same sheet.
    exec("UPDATE groups SET locked=1 WHERE guid IN (?, ?)", {folder("Projects"), folder("Novel")});
    // Declining comes first because accepting really unlocks both folders, after which there would
    // be nothing left to offer.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        // Loaded, so that the tree in memory holds the other selection too.
        select_elsewhere();
        ASSERT_TRUE(settle());
        m_panel->offered.clear();
        m_panel->pending_while_asked.clear();
        m_panel->accept = accept;

        m_form->set_open_sheet_guid(sheet("chapter"));
        // Nearest first; the higher one is selected while the user is asked.
        EXPECT_EQ(m_panel->offered, QStringList{folder("Novel") + ',' + folder("Projects")});
        // A list with one empty string, not an empty list: the question was asked once, and
        // nothing was pending meanwhile.
        EXPECT_EQ(m_panel->pending_while_asked, QStringList{QString()});
        EXPECT_TRUE(boxes.isEmpty());
        if (!accept) {
            ASSERT_TRUE(loaded());
            EXPECT_EQ(m_form->open_sheet_guid(), QString());
            // After a refusal the selection rests on the highest locked folder, so the tree shows
            // where the way to the sheet is barred.
            EXPECT_EQ(tree_selection(), QStringList{folder("Projects")});
            // The sheet must not become the current one of its folder either, or selecting that
            // folder later would show what the user declined to open.
            EXPECT_NE(
                db_query(conn(), "SELECT cur_sheet FROM groups WHERE guid=?", {folder("Chapters")}).value(0).value(0),
                sheet("chapter"));
            continue;
        }
        // Pending again: the change message after the reload opens it.
        EXPECT_EQ(m_form->open_sheet_guid(), sheet("chapter"));
        ASSERT_TRUE(groups_changed_step());
        EXPECT_EQ(m_form->open_sheet_guid(), QString());
        // The second attempt walks the same parents again and finds them open. Another offer here
        // would mean that the user is asked twice for one sheet.
        EXPECT_EQ(m_panel->offered.size(), 1) << "nothing left to unlock";
        EXPECT_EQ(stored_selection(), folder("Chapters") + '>' + sheet("chapter"));
        ASSERT_TRUE(loaded());
        EXPECT_EQ(tree_selection(), QStringList{folder("Chapters")});
    }
}

TEST_F(MainFormOpenTest, AParentLoopEndsTheWalksInsteadOfHangingTheWindow)
{
    // Two folders each other's parent, the first locked, a sheet in it.
    add_folder("loop-a", "loop-b", 0, 0, "Loop A");
    add_folder("loop-b", "loop-a", 0, 0, "Loop B");
    // Only one of the two is locked, so a walk that went round more than once without noticing
    // would offer the same folder again.
    exec("UPDATE groups SET locked=1 WHERE guid='loop-a'");
    const QString guid = db().new_sheet_with_group("loop-a", 1, "# Looped", false, 1772323200, 1772326800);
    ASSERT_TRUE(settle());
    // Makes sure that the folder is in the loaded tree, so the walks start inside the loop and do
    // not end early on a missing folder.
    ASSERT_TRUE(groups().get_group_by_guid("loop-a"));

    // The parents never lead to a top folder, so the sheet counts as unreachable and a link to it
    // is refused with the usual box.
    EXPECT_FALSE(m_form->sheet_reachable(guid));
    m_form->open_document_link(link(guid, m_fixture.account));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].prompt, box_text("service_document_link_unavailable"));

    // A shortcut takes the other walk, which collects locked folders. It must stop after one round
    // and offer loop-a once; the panel declines.
    m_form->set_open_sheet_guid(guid);
    EXPECT_EQ(m_panel->offered, QStringList{"loop-a"});
    ASSERT_TRUE(loaded());
}

TEST_F(MainFormOpenTest, ReachableSheets)
{
    EXPECT_TRUE(m_form->sheet_reachable(sheet("inbox")));
    EXPECT_TRUE(m_form->sheet_reachable(sheet("chapter")));
    // A lock does not make a sheet unreachable, since the user can be asked to unlock it. Lying in
    // a trashed folder does, as the next line shows.
    EXPECT_TRUE(m_form->sheet_reachable(sheet("locked")));
    EXPECT_FALSE(m_form->sheet_reachable(sheet("trashed")));
    EXPECT_FALSE(m_form->sheet_reachable(sheet("guide")));
    EXPECT_FALSE(m_form->sheet_reachable("no-such-sheet"));
    // A folder that is not in the tree.
    const QString orphan = db().new_sheet_with_group("no-such-folder", 1, "# Orphan", false, 1772323200, 1772326800);
    EXPECT_FALSE(m_form->sheet_reachable(orphan));
}

// ---- Links ----

TEST_F(MainFormOpenTest, LinksThatAreNotThisAccountsShowTheUnavailableBox)
{
    struct LinkCase {
        const char *name;
        QString url;
        bool signed_in;
    };
    const QString chapter = sheet("chapter");
    // All these links get the same box, so it does not tell the user which check failed. The last
    // one is a correct link and fails only because nobody is signed in.
    const LinkCase cases[] = {
        {"another account's hash", link(chapter, "someone-else"), true},
        {"no account", "nivra://document/" + chapter, true},
        {"malformed id", link("a/../b", m_fixture.account), true},
        {"not a document link", "https://example.com/" + chapter, true},
        {"signed out", link(chapter, m_fixture.account), false},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        select_elsewhere();
        const QString before = stored_selection();
        boxes.clear();
        // Signed out just for the call. The link was built from the fixture's account beforehand,
        // so its hash is right in that case too.
        m_user.id = c.signed_in ? m_fixture.account : QString();
        m_form->open_document_link(c.url);
        m_user.id = m_fixture.account;
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].prompt, box_text("service_document_link_unavailable"));
        EXPECT_EQ(boxes[0].caption, "Nivra");
        EXPECT_EQ(m_form->open_sheet_guid(), QString());
        EXPECT_EQ(stored_selection(), before);
        EXPECT_FALSE(groups().loading_groups());
    }
}

TEST_F(MainFormOpenTest, ALinkWithTheSchemeInCapitalsOpens)
{
    // Only the first letter of the scheme changes. The guid and the account hash keep their case.
    const QString url = link(sheet("chapter"), m_fixture.account).replace("nivra://", "Nivra://");
    m_form->open_document_link(url);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(stored_selection(), folder("Chapters") + '>' + sheet("chapter"));
    ASSERT_TRUE(loaded());
}

TEST_F(MainFormOpenTest, ALinkDuringAModalDialogIsDroppedButTheWindowComesForward)
{
    m_form->showMinimized();
    QDialog dialog;
    // Shown with show() instead of exec(), so the test goes on while Qt still reports an active
    // modal widget.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_TRUE(QApplication::activeModalWidget());
    const QString before = stored_selection();

    // What the channel does with a document link.
    m_form->bring_to_front();
    m_form->open_document_link(link(sheet("chapter"), m_fixture.account));
    // The link is dropped without a word and nothing stays pending, so the sheet does not open
    // unexpectedly once the dialog is closed.
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(m_form->open_sheet_guid(), QString());
    EXPECT_EQ(stored_selection(), before);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_FALSE(m_form->isMinimized());
    dialog.hide();
}

// ---- The local service ----

class MainFormServiceTest : public MainFormOpenTest
{
protected:
    void SetUp() override
    {
        MainFormOpenTest::SetUp();
        // From here service_main_window() returns this window. The base fixture's TearDown removes
        // it again before the window is destroyed.
        register_main_form_service_hooks(m_form.get());
    }
    // "" when the window opened the sheet, else the refusal's code and
    // status.
    static QString seam_call(const QString &guid, const QString &folder_guid)
    {
        try {
            IkqServiceMainWindow *window = service_main_window();
            // A text that no refusal uses, so a missing registration is not taken for one.
            if (!window)
                return QStringLiteral("no window");
            window->open_service_document(guid, folder_guid);
            return QString();
        } catch (const EkqServiceError &error) {
            return error.code() + ' ' + QString::number(error.http_status());
        }
    }
    // The open_document tool as a client with full access calls it.
    QString tool_call(const QString &guid)
    {
        try {
            TkqDocumentService service;
            service.perform(QStringLiteral("open_document"),
                            TkqJson{{"document_id", guid.toStdString()}},
                            m_fixture.grants.value(QStringLiteral("read_write")),
                            [] { return true; });
            return QString();
        } catch (const EkqServiceError &error) {
            return error.code() + ' ' + QString::number(error.http_status());
        }
    }
    void set_state(bool with_panel, bool groups_inited, bool closing)
    {
        m_form->set_open_state_for_test(with_panel ? m_panel.get() : nullptr, groups_inited, closing);
    }
};

TEST_F(MainFormServiceTest, RefusesWhileTheWindowCannotSwitch)
{
    struct ServiceCase {
        const char *name;
        // Empty for the cases in which the window itself is ready and only the panel refuses.
        std::function<void()> arrange;
        // Raised by the panel when not empty.
        const char *panel_error;
        const char *code;
    };
    // Declared before the table because one case captures it by reference. It stays hidden until
    // that case shows it.
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    const ServiceCase cases[] = {
        {"closing", [this] { set_state(true, true, true); }, "", "busy 409"},
        {"no panel", [this] { set_state(false, true, false); }, "", "busy 409"},
        {"tree never loaded", [this] { set_state(true, false, false); }, "", "busy 409"},
        {"signed out", [this] { m_user.id.clear(); }, "", "busy 409"},
        {"tree loading", [] { groups().reload_groups(true); }, "", "busy 409"},
        {"sheet pending",
         [this] {
             // With no panel the sheet cannot open and stays pending. Putting the panel back does
             // not open it by itself, which leaves a ready window with a sheet waiting.
             set_state(false, true, false);
             m_form->set_open_sheet_guid(sheet("inbox"));
             set_state(true, true, false);
         },
         "",
         "busy 409"},
        {"modal dialog", [&dialog] { dialog.show(); }, "", "busy 409"},
        {"the panel finds another folder", nullptr, "busy", "busy 409"},
        {"folder locked", nullptr, "folder_locked", "folder_locked 409"},
        {"not ready", nullptr, "not_ready", "not_ready 409"},
        {"save failed", nullptr, "save_failed", "save_failed 409"},
    };
    const QString guid = sheet("chapter"), chapters = folder("Chapters");
    for (const ServiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange)
            c.arrange();
        // Empty in the cases with an arrangement, so there the refusal has to come from the window
        // before the panel is asked.
        m_panel->error = QString::fromLatin1(c.panel_error);
        EXPECT_EQ(seam_call(guid, chapters), c.code);
        EXPECT_EQ(tool_call(guid), c.code) << "the tool passes the word on";
        EXPECT_TRUE(m_panel->opened.isEmpty());
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_FALSE(m_form->isVisible()) << "a refusal leaves the window where it was";
        // Back to a window that can switch.
        dialog.hide();
        m_user.id = m_fixture.account;
        m_panel->error.clear();
        set_state(true, true, false);
        // Drops the sheet left by the pending case. Otherwise every later case would get "busy"
        // for that reason and not for its own.
        m_form->set_open_sheet_guid(QString());
        // Ends the load started by the loading case, for the same reason.
        ASSERT_TRUE(loaded());
    }
}

TEST_F(MainFormServiceTest, OpensTheSheetAndBringsTheWindowForward)
{
    m_form->resize(800, 600);
    m_form->showMinimized();
    const QString guid = sheet("chapter"), chapters = folder("Chapters");
    EXPECT_EQ(tool_call(guid), QString());
    // The tool was given only the sheet's guid, so the folder after the '@' was found on the way
    // to the window.
    EXPECT_EQ(m_panel->opened, QStringList{guid + '@' + chapters});
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_FALSE(m_form->isMinimized());
    // The window system activates a window in its own time, so this has to wait for events, unlike
    // the two checks above.
    EXPECT_TRUE(run_events_until([this] { return m_form->isActiveWindow(); }));

    // Once the window lets go of the seam the service answers "busy" again.
    unregister_main_form_service_hooks(m_form.get());
    EXPECT_EQ(service_main_window(), nullptr);
    EXPECT_EQ(tool_call(guid), "busy 409");
    // Still the one opening from before: the refused call did not reach the panel.
    EXPECT_EQ(m_panel->opened.size(), 1);
}

TEST_F(MainFormServiceTest, UnlocksFoldersForTheConnectionScreens)
{
    const QStringList vault{folder("Vault")};
    m_panel->accept = false;
    EXPECT_FALSE(unlock_service_folders(vault));
    EXPECT_EQ(m_panel->offered, QStringList{folder("Vault")});
    // A refusal changes nothing, so there is nothing to reload and the folder stays locked.
    EXPECT_FALSE(groups().loading_groups());
    EXPECT_TRUE(groups().group_real_locked(folder("Vault")));

    m_panel->accept = true;
    EXPECT_TRUE(unlock_service_folders(vault));
    EXPECT_TRUE(groups().loading_groups()) << "the tree reloads to show the unlocked folder";
    EXPECT_FALSE(groups().group_real_locked(folder("Vault")));
    ASSERT_TRUE(loaded());

    // Without a panel nobody can be asked, so the answer is false although the folder is already
    // unlocked. The count of two below shows that no third offer was made.
    set_state(false, true, false);
    EXPECT_FALSE(unlock_service_folders(vault));
    EXPECT_EQ(m_panel->offered.size(), 2);
}

// ---- An outside client over HTTP ----

namespace {

// Both paths are string macros set by the build, so the test does not depend on the directory it
// is started from.
const QString k_mcp_modules = QStringLiteral(NIVRA_MCP_CLIENTS_DIR);
const QString k_mcp_script = QStringLiteral(NIVRA_SERVICE_TEST_DIR "/mcp_client/sdk_client.cjs");

} // namespace

// Adds the real local service with one read-write connection, so a call travels from a separate
// Node process over HTTP to the window and back.
class MainFormServiceHttpTest : public MainFormServiceTest
{
protected:
    void SetUp() override
    {
        MainFormServiceTest::SetUp();
        ASSERT_TRUE(QFileInfo::exists(k_mcp_modules + "/node_modules/@modelcontextprotocol/sdk/package.json"))
            << "the MCP client packages are missing: run scripts/install-deps.sh";
        m_service = std::make_unique<TkqLocalService>();
        // The tools are in place before the service is enabled, so no client can connect to a
        // service without them.
        m_service->set_tools(service_document_tools());
        m_service->set_enabled(true);
        ASSERT_EQ(m_service->status(), QStringLiteral("service_running"));
        TkqJson generations;
        // Fills generations, which save_connection() takes back below, so this call has to come
        // first.
        m_service->folder_choices(generations);
        // The empty first argument asks for a new connection. The id returned is what its
        // configuration is looked up by.
        const QString id = m_service->save_connection(
            QString(),
            TkqJson{{"name", "Writer"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}},
            nullptr,
            generations);
        const QString configuration = m_service->configuration(id);
        // "Bearer " is 7 characters long, so adding 7 to its position gives the start of the
        // token, of which 64 characters are taken.
        m_token = configuration.mid(configuration.indexOf(QStringLiteral("Bearer ")) + 7, 64);
        ASSERT_EQ(m_token.size(), 64);
    }
    void TearDown() override
    {
        // The service goes first, so no client call can arrive while the window and its hooks are
        // being taken down.
        m_service.reset();
        MainFormServiceTest::TearDown();
    }

    // The SDK client's open_document, while the main thread serves the
    // service's jobs: {"isError", "answer"}.
    TkqJson sdk_open_document(const QString &guid)
    {
        QProcess node;
        node.start(QStringLiteral("node"),
                   {k_mcp_script,
                    k_mcp_modules,
                    QStringLiteral("call"),
                    m_service->endpoint(),
                    m_token,
                    QStringLiteral("open_document"),
                    QString::fromStdString(TkqJson{{"document_id", guid.toStdString()}}.dump())});
        // An empty value matches none of the expected answers, so a missing Node program fails the
        // comparison.
        if (!node.waitForStarted(10000))
            return {};
        // waitForFinished() in this place would block the thread that has to serve the request,
        // and client and service would wait for each other. The loop gives up after 60 seconds.
        EXPECT_TRUE(run_events_until([&] { return node.state() == QProcess::NotRunning; }, 60000));
        if (node.state() != QProcess::NotRunning) {
            // Stops a client that outlived the wait, so the output can be read and the process
            // object is not destroyed while it runs.
            node.kill();
            node.waitForFinished();
        }
        // The answer is the last line the script prints; earlier lines are ignored. Without
        // trimming, the final line break would make the last piece empty.
        const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
        EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
        // With exceptions turned off, output that is not JSON gives a discarded value, which fails
        // the comparison instead of throwing out of the test.
        return TkqJson::parse(lines.last().toStdString(), nullptr, false);
    }

    std::unique_ptr<TkqLocalService> m_service;
    QString m_token;
};

TEST_F(MainFormServiceHttpTest, TheSdkClientGetsTheWindowsWords)
{
    const QString guid = sheet("chapter");
    struct HttpCase {
        const char *name;
        const char *panel_error;
        bool groups_inited;
        TkqJson answer;
    };
    // One refusal by the window, one by the panel and one success. The refusals arrive as tool
    // results with isError set, not as failed HTTP calls, so the client can read the code.
    const HttpCase cases[] = {
        {"tree never loaded", "", false, TkqJson{{"isError", true}, {"answer", {{"error", "busy"}}}}},
        {"folder locked", "folder_locked", true, TkqJson{{"isError", true}, {"answer", {{"error", "folder_locked"}}}}},
        {"opened",
         "",
         true,
         TkqJson{
             {"isError", false},
             {"answer",
              {{"id", guid.toStdString()}, {"group_id", folder("Chapters").toStdString()}, {"status", "opening"}}}}},
    };
    for (const HttpCase &c : cases) {
        SCOPED_TRACE(c.name);
        set_state(true, c.groups_inited, false);
        m_panel->error = QString::fromLatin1(c.panel_error);
        EXPECT_EQ(sdk_open_document(guid).dump(), c.answer.dump());
    }
    // The panel is shared by all three cases, so a single entry proves that the two refused calls
    // opened nothing.
    EXPECT_EQ(m_panel->opened, QStringList{guid + '@' + folder("Chapters")});
}

} // namespace main_form_open_test
