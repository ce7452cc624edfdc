// The main window's dispatch of hub messages, direct window messages and
// channel texts, over a real keyed library and the real signed-in user of
// the fake cloud; the window's panel is a recording one, the scheduler the
// recording one, and the kit's clock the test's.

#include "ai/views/chat_selection_menu.h"
#include "app/main_form.h"
#include "app/update_dialogs.h"
#include "core/api_scheduler.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/open_file_list.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "core/window_message.h"
#include "export/publishing_accounts.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/tests/attachment_store_fixture.h"
#include "platform/ipc.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"
#include "sync/tests/fake_sync_clock.h"
#include "sync/user_mgr.h"
#include "sync/views/login_panel.h"
#include "testing/fake_cloud.h"
#include "testing/recording_api_scheduler.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/panels.h"
#include "ui/tests/modal_helper.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace main_form_messages_test {

// Readable failures.
std::string str(const QStringList &list)
{
    // Comparing two joined strings makes a failed check print both whole lists in order, so an
    // extra, missing or swapped call is easy to spot. An empty list gives an empty string, which
    // is how tests say that nothing was logged.
    return list.join(QStringLiteral(" | ")).toStdString();
}

// One character for each flag, so several can stand side by side in one log entry: "reload_sheets
// a 10000" carries five of them.
QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Writes every call the window makes of its panel into the log.
class RecordingPanel final : public TkqPanel, public IkqMainPanel
{
public:
    // The log belongs to the test fixture, not to the panel. That lets entries survive the panel,
    // so a test can still read what was asked of it after a sign-out has replaced it with the
    // sign-in page.
    RecordingPanel(QWidget *owner, QStringList *log) : TkqPanel(owner), m_log(log) {}

    TkqPanel *as_panel() override { return this; }
    // A recognisable number that the test of direct messages expects back unchanged from
    // MSG_GET_EDITOR_RIGHT. With no main panel the window answers 0 instead, so the two cases
    // cannot be confused.
    int get_editor_right() const override { return 321; }

    // Set by the test: runs inside sheet_toobig, as the panel's box would.
    std::function<void()> on_sheet_toobig;

    void username_changed() override { add("username_changed"); }
    void update_statistics() override { add("update_statistics"); }
    void option_font_changed() override { add("option_font_changed"); }
    void show_mindmapbtn() override { add("show_mindmapbtn"); }
    void show_tablebtn() override { add("show_tablebtn"); }
    void update_typewriter_mode() override { add("update_typewriter_mode"); }
    void reload_groups(bool reload_sheets) override { add("reload_groups " + flag(reload_sheets)); }
    void refresh_sheet(const QString &guid, bool lib_only, bool focus_editor) override
    {
        add("refresh_sheet " + guid + " " + flag(lib_only) + " " + flag(focus_editor));
    }
    // The five flags are written without spaces, in the order for_search, focus_editor, keep_pos,
    // animation, keep_focus. With an empty select the entry has two spaces before them:
    // focus_editor and animation alone give "reload_sheets  01010".
    void reload_sheets(const QString &select, bool for_search, bool focus_editor, bool keep_pos, bool animation,
                       bool keep_focus) override
    {
        add("reload_sheets " + select + " " + flag(for_search) + flag(focus_editor) + flag(keep_pos) + flag(animation) +
            flag(keep_focus));
    }
    void resort_sheets(bool visible_sel) override { add("resort_sheets " + flag(visible_sel)); }
    void selected_sheets() override { add("selected_sheets"); }
    void downloading_start() override { add("downloading_start"); }
    void downloading_end() override { add("downloading_end"); }
    void uploading_start() override { add("uploading_start"); }
    void uploading_end() override { add("uploading_end"); }
    void lang_changed() override { add("lang_changed"); }
    void sync_err() override { add("sync_err"); }
    void sync_ok() override { add("sync_ok"); }
    // The text comes before the level in the entry, although a text may hold spaces itself. The
    // two unnamed strings are left out of the log, so no test here checks them.
    void notification_bar(const QString &msg, const QString &level, const QString &, const QString &,
                          int hide_delay) override
    {
        add("bar " + msg + " " + level + " " + QString::number(hide_delay));
    }
    void attachment_ready(const QString &key) override { add("attachment_ready " + key); }
    void attachment_not_exists(const QString &key) override { add("attachment_not_exists " + key); }
    void attachment_uploading(const QString &key, int progress) override
    {
        add("attachment_uploading " + key + " " + QString::number(progress));
    }
    void attachment_uploaded(const QString &key) override { add("attachment_uploaded " + key); }
    void attachment_upload_temp_failed(const QString &key) override { add("attachment_upload_temp_failed " + key); }
    void failed_saving_external_sheet() override { add("failed_saving_external_sheet"); }
    void external_sheet_kept_beside(const QString &file, const QString &copy) override
    {
        add("external_sheet_kept_beside " + file + " " + copy);
    }
    // The word "written" is added only when the flag is set. For a deleted file "to" is empty, so
    // the entry reads "external_sheet_moved_away /d/a.md  written", with two spaces where the new
    // name would be.
    void external_sheet_moved_away(const QString &file, const QString &to, bool written) override
    {
        add("external_sheet_moved_away " + file + " " + to + (written ? " written" : ""));
    }
    void sheet_guid_changed(const QString &old_guid, const QString &new_guid) override
    {
        add("sheet_guid_changed " + old_guid + " " + new_guid);
    }
    // The entry is logged before the hook runs. A hook that spins its own event loop therefore
    // finds the call already in the log, and the call has not returned to the window yet.
    void sheet_toobig(const QString &guid) override
    {
        add("sheet_toobig " + guid);
        if (on_sheet_toobig)
            on_sheet_toobig();
    }
    void ai_not_exists(const QString &key) override { add("ai_not_exists " + key); }
    void ai_got_result(const QString &key, const QString &ai_type, const QString &cur_msg,
                       const QString &messages) override
    {
        add("ai_got_result " + key + " " + ai_type + " " + cur_msg + " " + messages);
    }
    void ai_err(const QString &key) override { add("ai_err " + key); }
    void ai_rate_limit(const QString &key) override { add("ai_rate_limit " + key); }
    void update_ai_presets() override { add("update_ai_presets"); }
    void reload_external_folders() override { add("reload_external_folders"); }
    void start_loading_sheets() override { add("start_loading_sheets"); }
    void end_loading_sheets() override { add("end_loading_sheets"); }
    void refresh_sheet_tags(bool reload_relations) override { add("refresh_sheet_tags " + flag(reload_relations)); }
    void clear_groups_and_sheets() override { add("clear_groups_and_sheets"); }
    void check_for_openfiles(const QString &filenames) override { add("check_for_openfiles " + filenames); }

protected:
    // The theme arrives through the panel base class rather than through the IkqMainPanel
    // interface. Logging it here lets the table of hub messages check it like the other calls.
    void do_theme_changed() override { add("theme_changed"); }

private:
    void add(const QString &entry) { m_log->append(entry); }
    QStringList *m_log;
};

// A sign-in page whose hand-back is recorded instead of taken.
class RecordingLoginPanel final : public TkqLoginPanel
{
public:
    RecordingLoginPanel(QWidget *owner, QStringList *log) : TkqLoginPanel(owner), m_log(log) {}
    // The link is logged whole, so a test can see that the window passed it on without cutting or
    // decoding it. The return value tells the caller that the page did not take it.
    bool take_hand_back(const QString &url) override
    {
        m_log->append("take_hand_back " + url);
        return false;
    }

protected:
    // Adds nothing to the list, so the page gets no logo pictures from this override.
    void load_logo_frames(QList<QPixmap> &) override {}
    int logo_animation_duration() override { return 1000; }

private:
    QStringList *m_log;
};

// Gives the user manager the real scheduler of the fixture, held by reference. The manager keeps
// this object, so the scheduler must live longer than the manager; TearDown resets them in that
// order.
class MessagesNeighbours final : public TkqUserMgrNeighbours
{
public:
    explicit MessagesNeighbours(TkqAPIScheduler &scheduler) : m_scheduler(scheduler) {}
    TkqAPIScheduler &scheduler() override { return m_scheduler; }
    int picture_ppi() override { return 96; }

private:
    TkqAPIScheduler &m_scheduler;
};

// The store's fixture also gives the window's channel a runtime folder of
// this test alone.
class MainFormMessages : public AttachmentStoreTest
{
protected:
    // The order matters: the library first, then the cloud and its account, then the scheduler and
    // user manager built on them, then the hooks and factories, and the window last. The window
    // looks for its panel, its user and its message boxes through these global hooks, so they must
    // be in place before it is made.
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        register_image_resources();
        m_cloud = std::make_unique<FakeCloud>();
        m_cloud->use_as_cloud();
        m_account = m_cloud->add_account(QStringLiteral("user-1"), 2);
        m_sync_clock = std::make_shared<FakeSyncClock>();
        m_scheduler = std::make_unique<TkqAPIScheduler>(m_sync_clock, false);
        m_mgr = std::make_unique<TkqUserMgr>(std::make_shared<MessagesNeighbours>(*m_scheduler), m_sync_clock);
        // Signing in before the window is made is what lets it start with the main panel; the
        // check on main_panel_ops() further down relies on it.
        sign_in();
        init_api_caller();
        // Registered after the real one: the window's requests reach it.
        m_recorder = std::make_unique<InstalledRecordingScheduler>();
        // From here on, time for the kit's timers moves when a test calls advance(). Tests can
        // then check a delay to the millisecond without really waiting for it.
        m_clock = std::make_unique<TkqTestClock>();
        // Both notices are held back for some seconds after they were last shown. Zeroing the
        // times lets the first notice of each test through, whatever was stored before.
        navi_mgr().set_last_shown_space_full(0);
        navi_mgr().set_last_shown_upload_limited(0);
        // The request is recorded before m_on_box runs, so the hook already finds its box counted.
        // The answer is read after the hook, which leaves the hook free to change it.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            m_boxes.append(request);
            if (m_on_box)
                m_on_box();
            return m_box_answer;
        });
        set_main_panel_factory([this](QWidget *owner) { return make_panel(owner); });
        set_login_panel_factory([this](QWidget *owner) { return new RecordingLoginPanel(owner, &m_log); });
        // The hook is static and captures this fixture, so TearDown has to clear it before the
        // fixture goes. It yields the names of the sign-out steps in the order they run.
        TMainForm::set_sign_out_step_hook([this](const QString &step) { m_steps.append(step); });

        m_form = std::make_unique<TMainForm>();
        // The window does not switch its panel in while it is being constructed; that happens in a
        // queued call. Without this turn the next check would find no panel.
        run_queued_calls();
        ASSERT_EQ(m_form->main_panel_ops(), m_panel);
        // The folder tree the start reloads has been announced.
        ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        // Lets the announcements of the finished load reach the panel before the log is emptied.
        // Otherwise they would turn up as stray entries at the start of a test.
        run_queued_calls();
        m_log.clear();
        (*m_recorder)->clear();
    }

    // Takes things down against the order of SetUp: the window while the services it uses still
    // exist, then the hooks, then the network side, and the library last.
    void TearDown() override
    {
        TMainForm::set_sign_out_step_hook({});
        m_form.reset();
        // The window's resizes made the chat's selection menu; it must not
        // outlive the application.
        free_ai_chat_float_menu_caller();
        set_main_panel_factory({});
        set_login_panel_factory({});
        // Calls still queued when the window went get their turn here, while the user manager,
        // schedulers and cloud they may need are still alive.
        run_queued_calls();
        set_msg_box_handler({});
        // A sign-out leaves a request to the server running. It has to finish before the API
        // caller is finalized and the fake cloud removed.
        wait_for_logouts();
        finalize_api_caller();
        // The recording scheduler was installed over the real one, so it goes first. The user
        // manager follows, before the scheduler it reaches through MessagesNeighbours.
        m_recorder.reset();
        m_mgr.reset();
        m_scheduler.reset();
        m_clock.reset();
        free_publishing_accounts();
        finalize_external_folders();
        m_cloud.reset();
        AttachmentStoreTest::TearDown();
    }

    // The window decides when a main panel is made, so this runs again after a new sign-in and
    // m_panel then points to the newest one. The window owns the panel; m_panel is a plain pointer
    // and is not cleared when a sign-out replaces the panel, which is why the sign-out tests ask
    // main_panel_ops() instead.
    RecordingPanel *make_panel(QWidget *owner)
    {
        m_panel = new RecordingPanel(owner, &m_log);
        return m_panel;
    }

    // The account's first computer, or its second: a new session.
    void sign_in(int client = 0) { m_mgr->save_token(m_account.clients[client].token, m_account.user_id); }

    // The server's end of every sign-out has been answered.
    void wait_for_logouts()
    {
        run_events_until([] { return api_caller().running_engine_count() == 0; });
    }

    // The window with the sign-in page instead of the main panel.
    void drop_panel()
    {
        // Only the page changes: the user manager is not touched, so the user is still signed in
        // afterwards. The test of the sign-in link depends on that.
        m_form->show_login_panel(false);
        m_panel = nullptr;
        // Drops whatever the switch itself wrote, so later entries come from the messages a test
        // sends.
        m_log.clear();
    }

    // The message is only queued. Nothing reaches the window until the test calls
    // run_queued_calls(), which is how several messages can be made to wait together as a burst.
    void post(int msg, qint32 wparam = 0) { messages().post_message(msg, wparam, 0); }

    QStringList sched_calls() const { return (*m_recorder)->calls(); }

    std::unique_ptr<FakeCloud> m_cloud;
    FakeCloud::Account m_account;
    std::shared_ptr<FakeSyncClock> m_sync_clock;
    std::unique_ptr<TkqAPIScheduler> m_scheduler;
    std::unique_ptr<TkqUserMgr> m_mgr;
    std::unique_ptr<InstalledRecordingScheduler> m_recorder;
    std::unique_ptr<TkqTestClock> m_clock;
    std::unique_ptr<TMainForm> m_form;
    RecordingPanel *m_panel = nullptr;
    QStringList m_log;
    QStringList m_steps;
    QList<TkqMsgBoxRequest> m_boxes;
    // With Cancel as the default, a box that a test did not expect is refused rather than agreed
    // to.
    int m_box_answer = MR_CANCEL;
    // Runs inside the box, as while the user has not answered yet.
    std::function<void()> m_on_box;
};

// One row of the table: a message, what it carries and the complete log it must leave. An empty
// panel_calls means that the message must not reach the panel at all.
struct HubCase {
    const char *name;
    int msg;
    int wparam;
    // Sent with this payload when not empty, else posted with wparam.
    TkqDict payload;
    QStringList panel_calls;
};

TEST_F(MainFormMessages, HubMessagesReachThePanelWithTheirPayload)
{
    // The expected text is built from the language resources and the same size formatter, so the
    // row holds in whichever language is loaded. The limit named in the notice is 20 * 1024 * 1024
    // bytes, shown without decimals.
    const QString too_big =
        lang_res().get("image_too_big").replace(QStringLiteral("%s"), format_size(20LL * 1024 * 1024, 0));
    // Titles travel in one string separated by line breaks and are shown in curly quotes with
    // commas between: "One\nTwo" becomes “One”, “Two”.
    const QString kept = lang_res().get("sheets_kept_from_erase").replace(QStringLiteral("%s"), "“One”, “Two”");
    const QString kept_in_inbox =
        lang_res().get("sheets_kept_from_erase_inbox").replace(QStringLiteral("%s"), "“Three”");
    // Odd values matter here. A missing or unreadable refresh_editor still refreshes and only "0"
    // prevents it, while the reload flags are off unless set, so "junk" in keep_pos counts as 0. A
    // missing guid or attachment key drops the message, yet an AI message without a key is passed
    // on with an empty one. The rows named "before the tree" work only while
    // MSG_EXTERNAL_FOLDERS_LOADED has not been sent, so that message must not be added to this
    // table.
    const HubCase cases[] = {
        {"user info", MSG_USER_INFO_CHANGED, 0, {}, {"username_changed"}},
        {"reading speed", MSG_OPTION_READING_SPEED, 0, {}, {"update_statistics"}},
        {"sheet saved", MSG_SHEET_SAVED, 0, {}, {"update_statistics"}},
        {"font name", MSG_OPTION_FONT_NAME, 0, {}, {"option_font_changed"}},
        {"line width", MSG_OPTION_LINE_WIDTH, 0, {}, {"option_font_changed"}},
        {"mind-map button", MSG_OPTION_SHOW_MINDMAPBTN, 0, {}, {"show_mindmapbtn"}},
        {"table button", MSG_OPTION_SHOW_TABLEBTN, 0, {}, {"show_tablebtn"}},
        {"typewriter", MSG_OPTION_TYPEWRITER_MODE, 0, {}, {"update_typewriter_mode"}},
        {"theme", MSG_THEME_CHANGED, 0, {}, {"theme_changed"}},
        {"sheet changed", MSG_SHEET_CHANGED, 0, {{"guid", "g1"}}, {"refresh_sheet g1 0 0"}},
        {"sheet changed, editor kept", MSG_SHEET_CHANGED, 0, {{"guid", "g1"}, {"refresh_editor", "0"}}, {}},
        {"sheet changed, odd flag",
         MSG_SHEET_CHANGED,
         0,
         {{"guid", "g1"}, {"refresh_editor", "x"}},
         {"refresh_sheet g1 0 0"}},
        {"sheet refresh", MSG_SHEET_REFRESH, 0, {{"guid", "g2"}}, {"refresh_sheet g2 0 1"}},
        {"sheet refresh without guid", MSG_SHEET_REFRESH, 0, {{"other", "g2"}}, {}},
        {"library refresh", MSG_SHEET_REFRESH_LIBRARY, 0, {{"guid", "g3"}}, {"refresh_sheet g3 1 1"}},
        {"sheets reload",
         MSG_SHEETS_RELOAD,
         0,
         {{"select", "a"}, {"for_search", "1"}, {"keep_pos", "junk"}},
         {"reload_sheets a 10000"}},
        {"sheets reload flags",
         MSG_SHEETS_RELOAD,
         0,
         {{"focus_editor", "1"}, {"animation", "1"}},
         {"reload_sheets  01010"}},
        {"sheets reload keeping the focus", MSG_SHEETS_RELOAD, 0, {{"keep_focus", "1"}}, {"reload_sheets  00001"}},
        {"resort", MSG_SHEETS_RESORT, 0, {{"visible_sel", "1"}}, {"resort_sheets 1"}},
        {"selection", MSG_SELECTED_SHEETS_CHANGED, 0, {}, {"selected_sheets"}},
        {"download start", MSG_DOWNLOAD_STARTED, 0, {}, {"downloading_start"}},
        {"download end", MSG_DOWNLOAD_ENDED, 0, {}, {"downloading_end"}},
        {"language", MSG_LANGUAGE_CHANGED, 0, {}, {"lang_changed"}},
        {"sync failed", MSG_SYNC_FAILED, 0, {}, {"sync_err"}},
        {"sync ok", MSG_SYNC_OK, 0, {}, {"sync_ok"}},
        {"space full", MSG_SPACE_FULL, 0, {}, {"bar " + lang_res().get("space_full") + " error 5000"}},
        {"upload limited", MSG_UPLOAD_LIMITED, 0, {}, {"bar " + lang_res().get("upload_limited") + " error 5000"}},
        {"image too big", MSG_IMAGE_TOO_BIG, 0, {}, {"bar " + too_big + " error 5000"}},
        {"kept from an erase",
         MSG_SHEETS_KEPT_FROM_ERASE,
         0,
         {{"titles", "One\nTwo"}, {"inbox_titles", ""}},
         {"bar " + kept + " warn 15000"}},
        {"kept from an erase in the Inbox",
         MSG_SHEETS_KEPT_FROM_ERASE,
         0,
         {{"titles", ""}, {"inbox_titles", "Three"}},
         {"bar " + kept_in_inbox + " warn 15000"}},
        {"kept from an erase, some in the Inbox",
         MSG_SHEETS_KEPT_FROM_ERASE,
         0,
         {{"titles", "One\nTwo"}, {"inbox_titles", "Three"}},
         {"bar " + kept + " " + kept_in_inbox + " warn 15000"}},
        {"open sheet taken", MSG_OPEN_SHEET_TAKEN, 0, {{"text", "Moved"}}, {"bar Moved warn 15000"}},
        {"attachment ready", MSG_ATTACHMENT_READY, 0, {{"key", "k1"}}, {"attachment_ready k1"}},
        {"attachment ready without key", MSG_ATTACHMENT_READY, 0, {{"guid", "k1"}}, {}},
        {"attachment missing", MSG_ATTACHMENT_MISSING, 0, {{"key", "k2"}}, {"attachment_not_exists k2"}},
        {"attachment uploading",
         MSG_ATTACHMENT_UPLOADING,
         0,
         {{"key", "k3"}, {"progress", "40"}},
         {"attachment_uploading k3 40"}},
        {"attachment uploading, no progress",
         MSG_ATTACHMENT_UPLOADING,
         0,
         {{"key", "k3"}},
         {"attachment_uploading k3 0"}},
        {"attachment uploaded", MSG_ATTACHMENT_UPLOADED, 0, {{"key", "k4"}}, {"attachment_uploaded k4"}},
        {"upload retried", MSG_ATTACHMENT_UPLOAD_TEMP_FAILED, 0, {{"key", "k5"}}, {"attachment_upload_temp_failed k5"}},
        {"local sheet not saved", MSG_EXTERNAL_SHEET_SAVE_FAILED, 0, {}, {"failed_saving_external_sheet"}},
        {"local edit kept beside",
         MSG_EXTERNAL_SHEET_KEPT_BESIDE,
         0,
         {{"file", "/d/a.md"}, {"copy", "/d/a (2).md"}},
         {"external_sheet_kept_beside /d/a.md /d/a (2).md"}},
        {"local file renamed",
         MSG_EXTERNAL_SHEET_MOVED_AWAY,
         0,
         {{"file", "/d/a.md"}, {"to", "/d/b.md"}, {"written", ""}},
         {"external_sheet_moved_away /d/a.md /d/b.md"}},
        {"local file deleted, written again",
         MSG_EXTERNAL_SHEET_MOVED_AWAY,
         0,
         {{"file", "/d/a.md"}, {"to", ""}, {"written", "1"}},
         {"external_sheet_moved_away /d/a.md  written"}},
        {"sheet guid changed",
         MSG_SHEET_GUID_CHANGED,
         0,
         {{"old_guid", "ext:/d/a.md"}, {"new_guid", "ext:/d/b.md"}},
         {"sheet_guid_changed ext:/d/a.md ext:/d/b.md"}},
        {"upload start", MSG_UPLOAD_STARTED, 0, {}, {"uploading_start"}},
        {"upload end", MSG_UPLOAD_ENDED, 0, {}, {"uploading_end"}},
        {"sheet too big", MSG_SHEET_TOO_BIG, 0, {{"guid", "g4"}}, {"sheet_toobig g4"}},
        {"AI not found", MSG_AI_NOT_FOUND, 0, {{"key", "a1"}}, {"ai_not_exists a1"}},
        {"AI not found, no key", MSG_AI_NOT_FOUND, 0, {{"other", "a1"}}, {"ai_not_exists "}},
        {"AI result",
         MSG_AI_RESULT,
         0,
         {{"key", "a2"}, {"cur_msg", "c"}, {"messages", "m"}, {"ai_type", "7"}},
         {"ai_got_result a2 7 c m"}},
        {"AI error", MSG_AI_ERROR, 0, {{"key", "a3"}}, {"ai_err a3"}},
        {"AI rate", MSG_AI_RATE_LIMITED, 0, {{"key", "a4"}}, {"ai_rate_limit a4"}},
        {"AI presets", MSG_AI_PRESETS_CHANGED, 0, {}, {"update_ai_presets"}},
        {"loading start", MSG_SHEETS_LOADING_STARTED, 0, {}, {"start_loading_sheets"}},
        {"loading end", MSG_SHEETS_LOADING_ENDED, 0, {}, {"end_loading_sheets"}},
        {"tags only", MSG_TAGS_RELOADED, 1, {}, {"refresh_sheet_tags 0"}},
        {"sheet tags", MSG_SHEET_TAGS_CHANGED, 0, {}, {"refresh_sheet_tags 1"}},
        {"show tags", MSG_OPTION_SHOW_TAGS, 0, {}, {"refresh_sheet_tags 1"}},
        {"creation date", MSG_OPTION_SHOW_CREATION_DATE, 0, {}, {"refresh_sheet_tags 0"}},
        {"local folders before the tree", MSG_EXTERNAL_FOLDERS_CHANGED, 0, {}, {}},
        {"folders changed before the tree", MSG_GROUPS_CHANGED, 0, {}, {}},
        {"not in the table", MSG_EDIT_STATE_CHANGED, 0, {}, {}},
    };
    for (const HubCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        // Each row starts with no notice shown recently, so the result of a row does not depend on
        // the rows before it.
        navi_mgr().set_last_shown_space_full(0);
        navi_mgr().set_last_shown_upload_limited(0);
        if (c.payload.isEmpty())
            post(c.msg, c.wparam);
        else
            messages().post_message(c.msg, c.payload);
        run_queued_calls();
        // The whole log is compared, so a message that causes a second, unexpected panel call
        // fails its row as well. The recorder of scheduler calls is not cleared in this loop and
        // is checked once for all rows together.
        EXPECT_EQ(str(m_log), str(c.panel_calls));
    }
    // Only the selection asked the scheduler for anything.
    EXPECT_EQ(str(sched_calls()), str(QStringList{"set_need_sync_single_sheet"}));
}

TEST_F(MainFormMessages, TheFolderTreeReloadsOnlyOnceLoadedAndKeepsTheListForWParamOne)
{
    // This message opens the gate: until it has arrived, the window ignores changes of groups and
    // local folders. It also causes the first reload, with the sheets.
    post(MSG_EXTERNAL_FOLDERS_LOADED);
    run_queued_calls();
    EXPECT_EQ(str(m_log), str(QStringList{"reload_groups 1"}));
    EXPECT_TRUE(m_form->groups_inited());

    // Only a wparam of exactly 1 leaves the sheet list alone. The row with 2 guards against
    // reading the value as a plain true or false, which would give "reload_groups 0" there.
    const struct {
        int msg;
        int wparam;
        const char *call;
    } cases[] = {
        {MSG_GROUPS_CHANGED, 1, "reload_groups 0"},
        {MSG_GROUPS_CHANGED, 0, "reload_groups 1"},
        {MSG_GROUPS_CHANGED, 2, "reload_groups 1"},
        {MSG_EXTERNAL_FOLDERS_CHANGED, 0, "reload_external_folders"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        m_log.clear();
        post(c.msg, c.wparam);
        run_queued_calls();
        EXPECT_EQ(str(m_log), str(QStringList{QString::fromLatin1(c.call)}));
    }
}

// A stored sign-in the cloud rejects signs out before the external folders'
// first load has come back; that load is announced once per run. Signing in
// again, the new main panel still gets its folder tree (before, the window
// kept its start-up logo until a restart).
TEST_F(MainFormMessages, TheFolderTreeLoadsAfterASignInThatFollowsAnEarlySignOut)
{
    drop_panel();
    m_form->set_open_state_for_test(nullptr, false, false);
    // Sent while the sign-in page is up, so there is no panel to load the tree into and the log
    // stays empty. The test does not send it again after the sign-in, so the new panel has to get
    // its tree without it.
    post(MSG_EXTERNAL_FOLDERS_LOADED);
    run_queued_calls();
    EXPECT_EQ(str(m_log), str(QStringList()));

    // Makes the window build a new main panel through the factory, which sets m_panel again after
    // drop_panel() had cleared it.
    post(MSG_SIGNED_IN);
    run_queued_calls();
    ASSERT_NE(m_panel, nullptr);
    ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
    run_queued_calls();
    // Looks for the one entry instead of comparing the whole log, because starting a panel may log
    // other calls too.
    EXPECT_TRUE(m_log.contains(QStringLiteral("reload_groups 1"))) << str(m_log);
}

TEST_F(MainFormMessages, WithoutAMainPanelNothingReachesIt)
{
    drop_panel();
    // A mix of handlers: plain forwarding, a notice bar and the announcement of the folder load.
    // The two messages with a payload follow below. Each must notice for itself that there is no
    // panel.
    for (const int msg : {MSG_USER_INFO_CHANGED, MSG_SPACE_FULL, MSG_EXTERNAL_FOLDERS_LOADED, MSG_SYNC_OK})
        post(msg);
    messages().post_message(MSG_SHEET_REFRESH, {{"guid", "g"}});
    messages().post_message(MSG_SHEET_TOO_BIG, {{"guid", "g"}});
    run_queued_calls();
    EXPECT_EQ(str(m_log), str(QStringList()));
    // The external folders' one load is remembered for the next panel.
    EXPECT_TRUE(m_form->groups_inited());
    EXPECT_EQ(send_window_message(m_form.get(), MSG_GET_EDITOR_RIGHT), 0);
    // Waiting files wait for the main panel.
    m_form->set_open_files(QStringLiteral("/tmp/a.md"));
    post_window_message(m_form.get(), MSG_OPEN_PENDING_FILES);
    run_queued_calls();
    // The request to open the waiting files must leave the list as it was. Emptying it here would
    // lose the files before a main panel could take them.
    EXPECT_EQ(m_form->open_files(), QStringLiteral("/tmp/a.md"));
}

// The time since the last notice is counted in whole seconds and must be more than 4. At 4.9 s it
// still counts as 4 and the notice is held back; at 5.0 s it counts as 5 and the notice shows
// again.
TEST_F(MainFormMessages, SpaceFullAndUploadLimitShowOnceInFourWholeSeconds)
{
    // The clock is not set back between the two rounds, so the first upload notice comes at the
    // very moment of the last space notice. It is still expected to show, which proves that each
    // kind keeps its own time.
    for (const auto &[msg, key] :
         {std::pair{MSG_SPACE_FULL, "space_full"}, std::pair{MSG_UPLOAD_LIMITED, "upload_limited"}}) {
        SCOPED_TRACE(key);
        m_log.clear();
        const QString bar = "bar " + lang_res().get(key) + " error 5000";
        post(msg);
        run_queued_calls();
        m_clock->advance(4000);
        post(msg);
        run_queued_calls();
        m_clock->advance(900);
        post(msg);
        run_queued_calls();
        EXPECT_EQ(str(m_log), str(QStringList{bar})) << "0, 4.0 and 4.9 s";
        m_clock->advance(100);
        post(msg);
        run_queued_calls();
        EXPECT_EQ(str(m_log), str((QStringList{bar, bar}))) << "5.0 s";
    }
}

TEST_F(MainFormMessages, AnAIResultIsCopiedAndDeliveredLater)
{
    {
        // The payload lives only in this inner block and is gone when the message is delivered.
        // The later check passes only if the message carries its own copy.
        const TkqDict payload{{"key", "a"}, {"cur_msg", "question"}, {"messages", "[]"}, {"ai_type", "3"}};
        messages().post_message(MSG_AI_RESULT, payload);
        EXPECT_EQ(str(m_log), str(QStringList())) << "queued, not run inside the send";
    }
    run_queued_calls();
    EXPECT_EQ(str(m_log), str(QStringList{"ai_got_result a 3 question []"}));

    m_log.clear();
    drop_panel();
    messages().post_message(MSG_AI_RESULT, {{"key", "b"}});
    run_queued_calls();
    EXPECT_EQ(str(m_log), str(QStringList())) << "no panel: dropped";
}

TEST_F(MainFormMessages, ASheetTooBigFromAWorkerReturnsBeforeTheBoxIsAnswered)
{
    // Written by the worker and read by the main thread, hence atomic. The plain flag below is
    // used on the main thread alone.
    std::atomic<bool> worker_returned{false};
    bool returned_while_asking = false;
    // If post_message() waited for the handler, the worker could not return while this loop runs:
    // the loop would give up after 5000 ms and leave the flag false. A true result shows that the
    // worker went on while the box was still open.
    m_panel->on_sheet_toobig = [&] {
        // The panel's box: a nested loop that the user would end.
        returned_while_asking = run_events_until([&] { return worker_returned.load(); }, 5000);
    };
    TkqThread::execute_in_thread([&] {
        messages().post_message(MSG_SHEET_TOO_BIG, {{"guid", "big"}});
        worker_returned = true;
    });
    // Waits for the worker as well as for the log entry, because the worker's function holds
    // references to local variables of this test and must be done with them before the test ends.
    ASSERT_TRUE(run_events_until([&] { return m_log.contains("sheet_toobig big") && worker_returned; }));
    EXPECT_TRUE(returned_while_asking);
}

TEST_F(MainFormMessages, ABurstOfRejectionsSignsOutOnceAndKeepsTheLibrary)
{
    add_sheet("s1", "0", 1);
    QTemporaryDir pictures;
    const QString picture = pictures.filePath("p.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(picture));
    const QString key = import(picture, true);
    ASSERT_FALSE(key.isEmpty());
    // The path of the stored picture is taken while the user is signed in, so the same file can be
    // looked for after the sign-out.
    const QString stored = attachments().get_attachment_filename(key, false);
    ASSERT_TRUE(QFileInfo::exists(stored));
    ASSERT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = ?", {key}), "2");
    // Kept now because the sign-out removes it from the user manager, and the end of the test
    // looks for exactly this token in the cloud.
    const QString token = m_mgr->token();

    // All three are queued before any is handled, as when several requests are turned down at
    // once. The list of steps below must then appear once, not three times.
    for (int i = 0; i < 3; ++i)
        post(MSG_TOKEN_REJECTED);
    run_queued_calls();
    // A second turn gives calls queued during the first one the chance to run, so a repeated
    // sign-out that came late would still show up in the steps.
    run_queued_calls();

    // Delayed calls are switched off before the user's data goes and come back last, so none can
    // fire into a half-finished sign-out. There is no "db_clear" between "user_sign_out" and
    // "clear_settings"; that step is what sets a deleted account apart.
    const QStringList steps{"leave_full_screen",
                            "logout",
                            "delay_disable",
                            "user_sign_out",
                            "clear_settings",
                            "show_login_panel",
                            "reload_images",
                            "clear_models",
                            "scheduler_reset",
                            "publishing_reload",
                            "delay_enable"};
    EXPECT_EQ(str(m_steps), str(steps));
    EXPECT_FALSE(m_mgr->signed_in());
    EXPECT_EQ(m_mgr->user_id(), m_account.user_id) << "the same account finds its library again";
    // The old panel was still there to be emptied before the sign-in page took its place; its
    // entry outlives it in the fixture's log.
    EXPECT_TRUE(m_log.contains("clear_groups_and_sheets"));
    // The sign-in page replaces the panel, without the deleted-account cover.
    EXPECT_EQ(m_form->main_panel_ops(), nullptr);
    auto *login = dynamic_cast<TkqLoginPanel *>(m_form->login_panel());
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->delete_account_cover_shown());
    EXPECT_EQ(str(sched_calls()), str((QStringList{"reset", "reset_space_full", "reset_upload_limited"})));
    // The library and the picture waiting for upload stay.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sheets WHERE guid = 's1'"), "1");
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = ?", {key}), "2");
    EXPECT_TRUE(QFileInfo::exists(stored));
    // The server was told to end that sign-in.
    EXPECT_TRUE(run_events_until([&] {
        // The server hears of the sign-out some time after the window is done with it, so the
        // account's tokens are asked for again until the old one is gone.
        const auto tokens = m_cloud->tokens(m_account.user_id);
        return std::find(tokens.begin(), tokens.end(), token) == tokens.end();
    }));

    // A new sign-in re-arms the rejection.
    m_steps.clear();
    (*m_recorder)->clear();
    // Uses the account's second computer, because the token of the first has just been ended by
    // the sign-out.
    sign_in(1);
    post(MSG_SIGNED_IN);
    run_queued_calls();
    EXPECT_NE(m_form->main_panel_ops(), nullptr) << "the main panel is back";
    EXPECT_EQ(m_form->login_panel(), nullptr);
    EXPECT_EQ(str(sched_calls()),
              str((QStringList{"init_check_attachment_deletion",
                               "set_need_sync_username",
                               "set_need_sync_settings",
                               "set_need_sync_groups_and_sheets",
                               "set_need_sync_tags"})));
    // The same burst again, now with two. If the guard against repeats stayed set after the first
    // sign-out there would be no steps; if it did not work there would be two sets.
    post(MSG_TOKEN_REJECTED);
    post(MSG_TOKEN_REJECTED);
    run_queued_calls();
    run_queued_calls();
    EXPECT_EQ(str(m_steps), str(steps));
    wait_for_logouts();
}

TEST_F(MainFormMessages, ADeletedAccountErasesTheLibrary)
{
    add_sheet("s1", "0", 1);
    exec("INSERT INTO attachments(key, original_filename, need_sync) VALUES ('k', 'k.png', 2)");
    // The sheet and an attachment still marked for upload are in the library at this point. Unlike
    // after a rejected token, neither may survive.
    post(MSG_ACCOUNT_DELETED);
    run_queued_calls();
    // The same order as after a rejected token, with "db_clear" added. It comes after the user is
    // signed out and before the settings are cleared and the sign-in page is shown.
    EXPECT_EQ(str(m_steps),
              str((QStringList{"leave_full_screen",
                               "logout",
                               "delay_disable",
                               "user_sign_out",
                               "db_clear",
                               "clear_settings",
                               "show_login_panel",
                               "reload_images",
                               "clear_models",
                               "scheduler_reset",
                               "publishing_reload",
                               "delay_enable"})));
    EXPECT_FALSE(m_mgr->signed_in());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sheets"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM attachments"), "0");
    auto *login = dynamic_cast<TkqLoginPanel *>(m_form->login_panel());
    ASSERT_NE(login, nullptr);
    // The cover tells the user that the account was deleted; after a mere rejection the page comes
    // without it.
    EXPECT_TRUE(login->delete_account_cover_shown());
    wait_for_logouts();
}

TEST_F(MainFormMessages, DirectMessagesAnswerAndTheUpdateFailureShowsItsBox)
{
    m_form->show();
    run_queued_calls();
    // Toggles twice, on and then off again. The state is checked both on the window itself and
    // through the message, whose answer is the return value of send_window_message().
    for (const int expected : {1, 0}) {
        post_window_message(m_form.get(), MSG_TOGGLE_FULLSCREEN);
        run_queued_calls();
        EXPECT_EQ(m_form->fullscreen(), expected == 1);
        EXPECT_EQ(send_window_message(m_form.get(), MSG_GET_FULLSCREEN), expected);
    }
    EXPECT_EQ(send_window_message(m_form.get(), MSG_GET_EDITOR_RIGHT), 321);

    post_window_message(m_form.get(), MSG_UPDATE_CHECK_FAILED);
    run_queued_calls();
    run_queued_calls();
    // Checks the count first: the lines below index into the list, and more than one box would
    // mean that the failure was reported twice.
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0].prompt, lang_res().get("check_update_err"));
    EXPECT_EQ(m_boxes[0].caption, lang_res().get("menu_check_for_updates"));
    EXPECT_EQ(m_boxes[0].type, TkqMsgDlgType::Error);
    EXPECT_EQ(m_boxes[0].buttons, int(MB_OK));
    // One caption for the one button.
    EXPECT_EQ(m_boxes[0].button_captions, QStringList{lang_res().get("btn_ok")});
}

TEST_F(MainFormMessages, TheUpdateOfferWaitsTenMillisecondsForACheckTheUserStartedElseLonger)
{
    // The first value is sent as wparam and says whether the user asked for the check. With 1 the
    // offer comes after 10 ms, with 0 after 1500 ms.
    for (const auto &[manual, wait_ms] : {std::pair{1, 10}, std::pair{0, 1500}}) {
        SCOPED_TRACE(wait_ms);
        const uint64_t start = m_clock->now();
        uint64_t shown_at = 0;
        // Has to be set up before the message is sent. The dialog runs a loop of its own, so
        // without a callback to close it the test would never get past it.
        when_modal<TUpdateForm>([&](TUpdateForm *form) {
            shown_at = m_clock->now();
            form->done(MR_CANCEL);
        });
        post_window_message(m_form.get(), MSG_UPDATE_AVAILABLE, manual);
        run_queued_calls();
        // Stops one millisecond short of the delay. The 40 ms that follow are real time, which
        // shows that the offer waits for the kit's clock and not for the wall clock.
        m_clock->advance(wait_ms - 1);
        run_events_for(40);
        EXPECT_EQ(shown_at, 0u);
        m_clock->advance(1);
        ASSERT_TRUE(run_events_until([&] { return shown_at != 0; }));
        EXPECT_EQ(shown_at - start, uint64_t(wait_ms));
    }

    bool up_to_date = false;
    when_modal<TUpToDateForm>([&](TUpToDateForm *form) {
        up_to_date = true;
        form->done(MR_OK);
    });
    // The clock is not advanced here, so the box saying that there is nothing new has to come
    // without a delay on the kit's clock.
    post_window_message(m_form.get(), MSG_UPDATE_NONE);
    EXPECT_TRUE(run_events_until([&] { return up_to_date; }));
}

// The channel as a second start or the launcher uses it.
class MainFormChannel : public MainFormMessages
{
protected:
    void SetUp() override
    {
        MainFormMessages::SetUp();
        ASSERT_NE(m_form->ipc(), nullptr);
        // A second object on the same channel name plays the other process. The name must match
        // the one the window listens on, or the texts would go nowhere and the tests that expect
        // silence would pass for the wrong reason.
        m_sender = std::make_unique<TkqIPC>();
        m_sender->SetIPCName(QStringLiteral("NIVRAPROWINIPC"));
    }
    void TearDown() override
    {
        // The sender goes before the base class takes down the window and its end of the channel.
        m_sender.reset();
        MainFormMessages::TearDown();
    }

    void send(const QString &text)
    {
        m_sender->SendTextMessage(text);
        // Two turns: the text has to be received first, and the window may act on it in a further
        // queued call.
        run_queued_calls();
        run_queued_calls();
    }

    std::unique_ptr<TkqIPC> m_sender;
};

TEST_F(MainFormChannel, QuitClosesTheWindowAndOtherTextsDoNothing)
{
    m_form->show();
    // The word must match exactly, so capitals or extra text do not close the window. The sign-in
    // link is in the list because the user is signed in here, and then it must be ignored too.
    for (const char *text : {"QUIT", "show", "junk", "quit now", "nivra://login/?token=t"}) {
        SCOPED_TRACE(text);
        send(QString::fromLatin1(text));
        EXPECT_TRUE(m_form->isVisible());
        EXPECT_EQ(str(m_log), str(QStringList()));
    }
    send(QStringLiteral("quit"));
    EXPECT_FALSE(m_form->isVisible());
}

TEST_F(MainFormChannel, QuitWithUploadsWaitingAsksOnceAndOnlyOkCloses)
{
    m_form->show();
    (*m_recorder)->pending_uploads = true;
    // A second "quit" while the question is open is the same request.
    m_on_box = [this] {
        m_on_box = nullptr;
        m_sender->SendTextMessage(QStringLiteral("quit"));
        run_queued_calls();
    };
    send(QStringLiteral("quit"));
    // Two "quit" texts have arrived by now, one of them sent from inside the open question, but
    // only one box was recorded.
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0].prompt, lang_res().get("exit_sync_warn"));
    EXPECT_TRUE(m_form->isVisible()) << "Cancel keeps the program open";

    // Since the first question was refused, "quit" has to be able to ask again. The count below is
    // a running total: one box from before and one from this request.
    m_box_answer = MR_YES;
    send(QStringLiteral("quit"));
    EXPECT_EQ(m_boxes.size(), 2);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_TRUE(m_form->closing());
}

TEST_F(MainFormChannel, FilesOpenOnlyWhenEveryOneExists)
{
    QTemporaryDir folder;
    // The star checks that a name containing one passes through the joined list and the channel
    // unharmed.
    const QString a = folder.filePath("a*b.md");
    const QString b = folder.filePath("second.nivra");
    for (const QString &name : {a, b}) {
        // The files stay empty; it is enough that they exist.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString both = join_open_file_names({a, b});
    send("open-file:" + both);
    EXPECT_EQ(str(m_log), str(QStringList{"check_for_openfiles " + both}));
    // The panel has taken the list, so nothing is left over to be opened a second time.
    EXPECT_EQ(m_form->open_files(), QString());

    m_log.clear();
    // Four lists that must be refused as a whole: one missing file next to a real one, an empty
    // list, a bare name without its folder, and a folder instead of a file. None may reach the
    // panel or be left waiting.
    for (const QString &list : {join_open_file_names({a, folder.filePath("missing.md")}),
                                QString(),
                                join_open_file_names({QStringLiteral("second.nivra")}),
                                folder.path()}) {
        SCOPED_TRACE(list.toStdString());
        send("open-file:" + list);
        EXPECT_EQ(str(m_log), str(QStringList()));
        EXPECT_EQ(m_form->open_files(), QString());
    }
}

TEST_F(MainFormChannel, ASignInLinkReachesTheSignInPageOnlyWhileSignedOut)
{
    const QString link = QStringLiteral("nivra://login/?token=T&user_id=U");
    // Brings up the sign-in page while the user is still signed in. The page alone must not be
    // enough for the link to be taken.
    drop_panel();
    send(link);
    EXPECT_EQ(str(m_log), str(QStringList())) << "signed in: dropped";

    // Signs out on the user manager directly, without a message to the window, so the page from
    // before stays up. The user's state is thus the one thing that differs between the two sends.
    m_mgr->sign_out();
    send(link);
    EXPECT_EQ(str(m_log), str(QStringList{"take_hand_back " + link}));
}

} // namespace main_form_messages_test
