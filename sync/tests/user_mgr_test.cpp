// The signed-in user on a real keyed database in a temporary data folder,
// with the device identifier in the test's own configuration folder.

#include "sync/user_mgr.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/packed_text.h"
#include "core/paths.h"
#include "core/tests/event_loop_wait.h"
#include "library/database.h"
#include "sync/api_scheduler.h"
#include "sync/tests/fake_sync_clock.h"
#include "testing/fake_cloud.h"
#include "testing/hub_recorder.h"
#include "testing/image_files.h"
#include "testing/temp_data_dir.h"
#include "testing/test_certificates.h"

#include "core/download.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Its own namespace: the tests of a folder share translation units.
namespace user_mgr_test {

namespace {

// The neighbours as the program has them, each step written to a log first.
class RecordingNeighbours final : public TkqUserMgrNeighbours
{
public:
    // Keeps only a reference, so the scheduler must outlive any use of this object. TearDown
    // destroys the manager before the scheduler for that reason.
    explicit RecordingNeighbours(TkqAPIScheduler &scheduler) : m_scheduler(scheduler) {}

    TkqAPIScheduler &scheduler() override { return m_scheduler; }
    // Goes on to the real step after logging, so tests can check both the order of the steps and
    // their effects.
    void reset_local_service_account() override
    {
        log << "reset_local_service_account";
        TkqUserMgrNeighbours::reset_local_service_account();
    }
    void clear_attachment_upload_cache() override
    {
        log << "clear_attachment_upload_cache";
        TkqUserMgrNeighbours::clear_attachment_upload_cache();
    }
    void clear_database() override
    {
        log << "clear_database";
        TkqUserMgrNeighbours::clear_database();
    }
    void reset_sync_session() override
    {
        log << "reset_sync_session";
        TkqUserMgrNeighbours::reset_sync_session();
    }
    void reset_settings() override
    {
        log << "reset_settings";
        TkqUserMgrNeighbours::reset_settings();
    }
    void clear_publishing_accounts() override
    {
        log << "clear_publishing_accounts";
        TkqUserMgrNeighbours::clear_publishing_accounts();
    }
    // This step and the next are logged and nothing more; the base class is not called for them.
    void reload_publishing_accounts() override { log << "reload_publishing_accounts"; }
    void register_cur_ver() override { log << "register_cur_ver"; }
    // Goes together with marker_avatar(): 144 / 48 gives the width of 3 that is_marker() expects.
    int picture_ppi() override { return 144; }

    // Tests clear it just before the step they examine and then compare the whole list, so an
    // extra or misplaced step fails as well.
    QStringList log;

private:
    TkqAPIScheduler &m_scheduler;
};

// The stand-in for the built-in picture: 3 x 3 and green, and it tells the
// density it was asked for by its width.
QImage marker_avatar(int ppi)
{
    // A density of 144 gives a width of 3, while 96 would give 2 and is_marker() would reject the
    // picture.
    QImage image(ppi / 48, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    return image;
}

bool is_marker(const QImage &image)
{
    // The test pictures measure 6 x 4 or 8 x 8, so none of them can be taken for the marker.
    return image.size() == QSize(3, 3) && image.pixelColor(1, 1) == QColor(Qt::green);
}

QByteArray encoded(const QImage &image, const char *format)
{
    // Encodes in memory through a QBuffer that writes straight into bytes, so no file is needed.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString info(const QString &key)
{
    // Reads the stored value past the manager, which lets a test tell what is on disk from what
    // the manager holds in memory.
    return db().load_info(key);
}

// Gives each test a fresh database, a clock that the test moves by hand, and a scheduler and
// neighbours of its own. The manager itself is not made in SetUp: a test calls make_mgr() when the
// stored state is ready, and calls it again to play a restart.
class UserMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The identifier lies outside the temporary data folder, so without this the one from an
        // earlier test would be found again.
        QFile::remove(device_uuid_file());
        ASSERT_TRUE(db().working());
        // Set before any manager exists, because a manager loads its first picture soon after it
        // is made.
        set_default_avatar_provider(marker_avatar);
        clock = std::make_shared<FakeSyncClock>();
        scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
        neighbours = std::make_shared<RecordingNeighbours>(*scheduler);
        messages().add_observer(&hub);
    }

    void TearDown() override
    {
        // The order matters: first the observer, so that nothing posted during the shut-down
        // reaches the recorder, then the manager, then the scheduler that its neighbours refer to.
        // The database is closed before the fixture's members, and with them the data folder, are
        // destroyed.
        messages().remove_observer(&hub);
        mgr.reset();
        scheduler.reset();
        free_option();
        free_db();
        set_default_avatar_provider({});
    }

    TkqUserMgr &make_mgr()
    {
        // Destroys the old manager first, so the new one can know only what was stored. References
        // returned by an earlier make_mgr() are invalid from here on.
        mgr.reset();
        mgr = std::make_unique<TkqUserMgr>(neighbours, clock);
        return *mgr;
    }

    static void add_sheet(const QString &guid, int need_sync = 0, int need_sync_content = 0)
    {
        // Writes the row directly, so that a test can choose the sync marks itself. With the
        // defaults of 0 the sheet has nothing waiting for the server.
        db_query(db().connection(),
                 "INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
                 "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES "
                 "(?, '0', '0', 0, ?, ?, 1, 1, 'text', 100, 200, 0, 0, 0, 0, 0)",
                 {guid, QString::number(need_sync), QString::number(need_sync_content)});
    }

    static int count(const QString &table)
    {
        // The table name is pasted into the statement, so pass nothing but literal names.
        return db_query(db().connection(), "SELECT count(*) FROM " + table).value(0).value(0).toInt();
    }

    static void write_file(const QString &path, const QByteArray &bytes)
    {
        // A fatal failure leaves only this helper, not the calling test, which then goes on
        // without the file.
        ASSERT_TRUE(test_images::write_bytes(path, bytes));
    }

    // A user with every field of the record set.
    static void save_full_record(TkqUserMgr &m, const QString &user_id)
    {
        // The arguments go by position: 2 is read back as gender() and 3 as login_type(). Saving
        // the same record twice is no change, which SavePostsOnlyForRealChanges relies on.
        m.save("Ann",
               "https://127.0.0.1:9/a.png",
               2,
               "union-1",
               "apple-1",
               user_id,
               "ann@x.invalid",
               3,
               1000,
               10,
               "lock",
               true,
               "555");
    }

    // Declared first and therefore destroyed last, after everything that may still use the folder.
    TempDataDir m_dir;
    HubRecorder hub;
    std::shared_ptr<FakeSyncClock> clock;
    std::unique_ptr<TkqAPIScheduler> scheduler;
    std::shared_ptr<RecordingNeighbours> neighbours;
    std::unique_ptr<TkqUserMgr> mgr;
};

TEST_F(UserMgrTest, DeviceIdIsMadeOncePrivateAndKeepsTheTokenAcrossRestarts)
{
    TkqUserMgr &first = make_mgr();
    const QString uuid = first.device_uuid();
    // Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12, which makes 36 characters with the
    // hyphens.
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(uuid).hasMatch());
    struct stat file_stat {};
    ASSERT_EQ(::stat(QFile::encodeName(device_uuid_file()).constData(), &file_stat), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: the owner may read
    // and write, and nobody else may do anything.
    EXPECT_EQ(file_stat.st_mode & 0777, 0600u);
    struct stat folder_stat {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(device_uuid_file()).absolutePath()).constData(), &folder_stat), 0);
    EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);

    EXPECT_FALSE(first.signed_in());
    EXPECT_EQ(first.save_token("secret-token-1", "u1"), TkqUserMgr::SaveTokenResult::stored);
    EXPECT_TRUE(first.signed_in());
    // The stored form shows neither the token nor its prefix.
    EXPECT_FALSE(info("token").isEmpty());
    EXPECT_FALSE(info("token").contains("secret-token-1"));

    // Acts as a restart. The reference first is dead from here on.
    TkqUserMgr &second = make_mgr();
    EXPECT_EQ(second.device_uuid(), uuid);
    EXPECT_TRUE(second.signed_in());
    // The token was read back from its unreadable stored form, which works because the device
    // identifier is still the same.
    EXPECT_EQ(second.token(), "secret-token-1");
    EXPECT_EQ(second.user_id(), "u1");
    // The program-wide accessor must point to the newest manager, not to the destroyed one.
    EXPECT_EQ(&user_mgr(), &second);
}

TEST_F(UserMgrTest, TokenStoredUnderAnotherDeviceIdReadsAsSignedOut)
{
    make_mgr().save_token("secret-token-1", "u1");
    // No manager is alive while the file is replaced, so the next one takes up the new identifier
    // when it is made.
    mgr.reset();
    QFile file(device_uuid_file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("0b7c1f52-27a4-4d0e-9a55-3c2e8b6d1f00\n");
    file.close();

    TkqUserMgr &m = make_mgr();
    // The line break written at the end of the file is not part of the identifier.
    EXPECT_EQ(m.device_uuid(), "0b7c1f52-27a4-4d0e-9a55-3c2e8b6d1f00");
    EXPECT_FALSE(m.signed_in());
    EXPECT_TRUE(m.token().isEmpty());
    // The user id does not depend on the device identifier, so it stays readable although the
    // token is lost.
    EXPECT_EQ(m.user_id(), "u1");
}

TEST_F(UserMgrTest, DeviceIdThatCannotBeWrittenStillServesTheRun)
{
    QTemporaryDir blocker;
    // A regular file stands where a folder is needed, so the configuration folder below it cannot
    // be created.
    const QString plain_file = blocker.filePath("not-a-folder");
    ASSERT_TRUE(test_images::write_bytes(plain_file, "x"));
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(plain_file + "/config"));
    TkqUserMgr &m = make_mgr();
    // Put back as soon as the manager exists, because later tests find their identifier file
    // through the same variable.
    qputenv("XDG_CONFIG_HOME", saved);

    EXPECT_EQ(m.device_uuid().size(), 36);
    m.save_token("secret-token-1", "u1");
    EXPECT_TRUE(m.signed_in());
    // The identifier lives in memory only, yet within this run it still serves to store a token
    // and read it back.
    EXPECT_EQ(m.token(), "secret-token-1");
}

TEST_F(UserMgrTest, SameAccountSigningInAgainKeepsLibrarySettingsAndAvatars)
{
    TkqUserMgr &m = make_mgr();
    m.save_token("t1", "u1");
    add_sheet("s1");
    option().set_reading_speed(400);
    write_file(m.get_empty_avatar_local_file(), "avatar");
    neighbours->log.clear();

    // Directly, and after a sign-out, which keeps the user id.
    EXPECT_EQ(m.save_token("t2", "u1"), TkqUserMgr::SaveTokenResult::stored);
    m.sign_out();
    // Written again so that the check below judges the sign-in alone, whatever the sign-out did to
    // the file.
    write_file(m.get_empty_avatar_local_file(), "avatar");
    neighbours->log.clear();
    EXPECT_EQ(m.save_token("t3", "u1"), TkqUserMgr::SaveTokenResult::stored);

    // The log was cleared after the sign-out, so this is the last sign-in by itself: none of the
    // clearing steps may run for the same user.
    EXPECT_EQ(neighbours->log, QStringList{"register_cur_ver"});
    EXPECT_EQ(count("sheets"), 1);
    EXPECT_EQ(option().reading_speed(), 400);
    EXPECT_TRUE(QFileInfo::exists(m.get_empty_avatar_local_file()));
    EXPECT_EQ(m.token(), "t3");
}

TEST_F(UserMgrTest, AnotherAccountWipesThePreviousOneInOrder)
{
    TkqUserMgr &m = make_mgr();
    m.save_token("t1", "u1");
    save_full_record(m, "u1");
    // Delivers what the setup has posted, so that it cannot be counted with the messages of the
    // switch.
    ASSERT_TRUE(run_queued_calls());
    add_sheet("s1");
    // Marks a name change of the old account as still to be sent. It must not be sent for the new
    // account, so the scheduler's flag is checked below.
    db().save_info("sync_username", true);
    option().set_reading_speed(400);
    write_file(m.get_avatar_local_file(), "avatar");
    write_file(m.get_empty_avatar_local_file(), "avatar");
    // The starting value for the count of sessions that the switch opens.
    const uint32_t session = scheduler->get_sync_session_id();
    neighbours->log.clear();
    hub.clear();

    EXPECT_EQ(m.save_token("t2", "u2"), TkqUserMgr::SaveTokenResult::stored);

    // Comparing the whole list pins the order and also shows that the publishing accounts are not
    // cleared as a separate step here.
    EXPECT_EQ(neighbours->log,
              (QStringList{"reset_local_service_account",
                           "clear_attachment_upload_cache",
                           "clear_database",
                           "reset_sync_session",
                           "reset_settings",
                           "register_cur_ver"}));
    // One new session from the cache clearing, one from the reset.
    EXPECT_EQ(scheduler->get_sync_session_id(), session + 2);
    EXPECT_FALSE(scheduler->m_need_update_username.load());
    EXPECT_EQ(count("sheets"), 0);
    // The 400 set above is gone, and 284 is what the options give after their reset.
    EXPECT_EQ(option().reading_speed(), 284);
    // The path is built from the old address, because the manager has forgotten that address and
    // can no longer name the file.
    EXPECT_FALSE(QFileInfo::exists(app_data_folder() + md5_hex("https://127.0.0.1:9/a.png")));
    EXPECT_FALSE(QFileInfo::exists(m.get_empty_avatar_local_file()));
    EXPECT_EQ(m.name(), "");
    EXPECT_EQ(m.email(), "");
    EXPECT_EQ(m.avatar_url(), "");
    EXPECT_EQ(m.gender(), 0);
    EXPECT_EQ(m.login_type(), 0);
    EXPECT_EQ(m.space(), 0);
    EXPECT_EQ(m.lock_password_md5(), "");
    EXPECT_FALSE(m.ai_privacy_shown());
    EXPECT_EQ(m.mobile(), "");
    EXPECT_EQ(info("name"), "");
    EXPECT_EQ(m.user_id(), "u2");
    EXPECT_EQ(info("user_id"), "u2");
    EXPECT_EQ(m.token(), "t2");
    ASSERT_TRUE(run_queued_calls());
    // The wipe changes many fields but is announced once, and only when the queued calls run.
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 1);
    EXPECT_TRUE(is_marker(m.avatar()));

    // A restart finds the new account.
    TkqUserMgr &again = make_mgr();
    EXPECT_EQ(again.token(), "t2");
    EXPECT_EQ(again.user_id(), "u2");
}

TEST_F(UserMgrTest, TokenRefreshChangesOnlyTheToken)
{
    TkqUserMgr &m = make_mgr();
    m.save_token("t1", "u1");
    // Has a change waiting, which would hold back a switch to another account. A token refresh
    // must go through without asking.
    add_sheet("s1", 2);
    neighbours->log.clear();
    EXPECT_EQ(m.save_token("t2", ""), TkqUserMgr::SaveTokenResult::stored);
    EXPECT_EQ(neighbours->log, QStringList{"register_cur_ver"});
    EXPECT_EQ(m.user_id(), "u1");
    EXPECT_EQ(m.token(), "t2");
    EXPECT_EQ(count("sheets"), 1);
}

// Each kind of change the server has not received holds the switch back.
TEST_F(UserMgrTest, AccountSwitchAsksFirstWhileChangesWait)
{
    // Each statement runs on a library with the single sheet s1, so the updates need no condition.
    const struct {
        const char *name;
        const char *sql;
    } cases[] = {
        {"new sheet", "UPDATE sheets SET need_sync = 2"},
        {"edited text", "UPDATE sheets SET need_sync_content = 1"},
        {"too big text", "UPDATE sheets SET need_sync_content = 4"},
        {"changed metadata", "UPDATE sheets SET need_sync = 1"},
        {"deleted sheet", "UPDATE sheets SET need_sync = -3"},
        {"tag change",
         "INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, "
         "dirty_fields, usn) VALUES ('t', 'x', '#FF3B30', 0, 1, 1, 2, 0, 0)"},
        {"sheet tag change",
         "INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES "
         "('s1', 't', 1, -1)"},
        {"folder change",
         "INSERT INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, "
         "rank, create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES ('g', "
         "'', '', 'g', 1, 0, 0, 0, 0, 0, 0, 'icon-01', 1, 0)"},
        {"image waiting", "INSERT INTO attachments (key, need_sync) VALUES ('k1', 2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TkqUserMgr &m = make_mgr();
        // From the second round on this is itself a switch, from u2 back to u1. It goes through
        // without a question because the round before ended with a wiped library.
        m.save_token("t1", "u1");
        add_sheet("s1");
        db_query(db().connection(), c.sql);
        option().set_reading_speed(400);
        neighbours->log.clear();

        int pending = 0;
        // The third argument is the user's consent, and the last one receives the number of
        // changes that would be lost.
        EXPECT_EQ(m.save_token("t2", "u2", false, &pending), TkqUserMgr::SaveTokenResult::needs_confirmation);
        EXPECT_GE(pending, 1);
        // The question comes before any clearing step, so declining it costs nothing.
        EXPECT_TRUE(neighbours->log.isEmpty());
        EXPECT_EQ(count("sheets"), 1);
        EXPECT_EQ(option().reading_speed(), 400);
        EXPECT_EQ(m.token(), "t1");
        EXPECT_EQ(m.user_id(), "u1");
        // The restart shows that the old token is still the stored one. It also destroys the
        // manager behind m, so the lines below go through mgr.
        EXPECT_EQ(make_mgr().token(), "t1");

        EXPECT_EQ(mgr->save_token("t2", "u2", true, &pending), TkqUserMgr::SaveTokenResult::stored);
        // Set back to 0 on success, although the refused attempt had left at least 1 in it.
        EXPECT_EQ(pending, 0);
        EXPECT_EQ(count("sheets"), 0);
        EXPECT_EQ(option().reading_speed(), 284);
        EXPECT_EQ(mgr->user_id(), "u2");
    }
}

TEST_F(UserMgrTest, SignOutKeepsWhoTheUserWasAndForgetsTheRest)
{
    TkqUserMgr &m = make_mgr();
    m.save_token("t1", "u1");
    save_full_record(m, "u1");
    db().save_info("token_seconds", 99);
    db().add_publishing_account("wordpress", "https://blog.invalid", "Blog", "ann", "pw", true);
    ASSERT_TRUE(run_queued_calls());
    // Taken before the sign-out, which empties the address that the path depends on.
    const QString avatar_file = m.get_avatar_local_file();
    write_file(avatar_file, "avatar");
    neighbours->log.clear();

    m.sign_out();

    EXPECT_FALSE(m.signed_in());
    EXPECT_EQ(info("token"), "");
    EXPECT_EQ(info("token_seconds"), "");
    EXPECT_EQ(count("publishing_accounts"), 0);
    EXPECT_FALSE(QFileInfo::exists(avatar_file));
    EXPECT_EQ(
        neighbours->log,
        (QStringList{"reset_local_service_account", "clear_attachment_upload_cache", "clear_publishing_accounts"}));
    // Kept, in memory and stored.
    EXPECT_EQ(m.user_id(), "u1");
    EXPECT_EQ(m.name(), "Ann");
    EXPECT_EQ(m.gender(), 2);
    EXPECT_EQ(m.login_type(), 3);
    EXPECT_EQ(m.unionid_id(), "union-1");
    EXPECT_EQ(m.apple_id(), "apple-1");
    // The address is kept in the database only; in memory it is empty after the sign-out, as
    // checked below.
    EXPECT_EQ(info("avatar_url"), "https://127.0.0.1:9/a.png");
    // Forgotten.
    EXPECT_EQ(m.email(), "");
    EXPECT_EQ(m.space(), 0);
    EXPECT_EQ(m.used_space(), 0);
    EXPECT_EQ(m.lock_password_md5(), "");
    EXPECT_FALSE(m.ai_privacy_shown());
    EXPECT_EQ(m.mobile(), "");
    EXPECT_EQ(m.avatar_url(), "");
    EXPECT_EQ(info("email"), "");
    EXPECT_EQ(info("lock_password_md5"), "");
    EXPECT_EQ(info("ai_privacy_shown"), "0");
    EXPECT_TRUE(is_marker(m.avatar()));

    // Shows that the same split holds for what was stored: a new manager knows who the user was
    // but has no token.
    TkqUserMgr &restarted = make_mgr();
    EXPECT_FALSE(restarted.signed_in());
    EXPECT_EQ(restarted.user_id(), "u1");
    EXPECT_EQ(restarted.name(), "Ann");
}

TEST_F(UserMgrTest, NameFallsBackToTheAddressBeforeItsAt)
{
    // The address is cut at its first @, so "a@b@c" gives "a". Without an @, or with nothing
    // before it, the name stays empty, and a name that was given always wins.
    const struct {
        const char *name;
        const char *email;
        const char *expected;
    } cases[] = {
        {"", "ab@x", "ab"},
        {"", "@x", ""},
        {"", "x", ""},
        {"", "a@b@c", "a"},
        {"Ann", "ab@x", "Ann"},
    };
    TkqUserMgr &m = make_mgr();
    // Needed because save() has no effect while nobody is signed in.
    m.save_token("t1", "u1");
    for (const auto &c : cases) {
        m.save(c.name, "", 0, "", "", "u1", c.email, 0, 0, 0, "", false, "");
        EXPECT_EQ(m.name(), c.expected) << c.name << " " << c.email;
    }
}

TEST_F(UserMgrTest, SavePostsOnlyForRealChanges)
{
    TkqUserMgr &m = make_mgr();
    m.save_token("t1", "u1");
    save_full_record(m, "u1");
    ASSERT_TRUE(run_queued_calls());
    hub.clear();

    // The same record again, field for field, so nothing may be posted.
    save_full_record(m, "u1");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 0);

    // Differs from the full record in the last argument alone, 556 instead of 555, and this one
    // field is enough for a message.
    m.save("Ann",
           "https://127.0.0.1:9/a.png",
           2,
           "union-1",
           "apple-1",
           "u1",
           "ann@x.invalid",
           3,
           1000,
           10,
           "lock",
           true,
           "556");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 1);
    EXPECT_EQ(info("mobile"), "556");

    // An address the server gives as http is held as https and compared so.
    hub.clear();
    // The first pass changes the address from a.png to b.png. The second must find no difference,
    // although the http form it brings is not the form held in memory, so one message is expected
    // for both.
    for (int i = 0; i < 2; ++i)
        m.save("Ann",
               "http://127.0.0.1:9/b.png",
               2,
               "union-1",
               "apple-1",
               "u1",
               "ann@x.invalid",
               3,
               1000,
               10,
               "lock",
               true,
               "556");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 1);
    EXPECT_EQ(m.avatar_url(), "https://127.0.0.1:9/b.png");
    // The database keeps the address as it was given; the change to https applies to the value in
    // memory.
    EXPECT_EQ(info("avatar_url"), "http://127.0.0.1:9/b.png");
    EXPECT_EQ(m.lock_password_md5(), md5_hex("lock"));

    // From a worker: stored there, posted on the main thread.
    hub.clear();
    // Brings back the a.png address and the number 555, so it is a real change. The thread is
    // joined before the queued calls run, so the message has to wait in the queue for the main
    // thread.
    std::thread worker([&] { save_full_record(m, "u1"); });
    worker.join();
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 1);
    EXPECT_TRUE(hub.all_on_main());

    m.sign_out();
    ASSERT_TRUE(run_queued_calls());
    // Drops the messages of the sign-out itself, so that the check for silence below covers the
    // three saves alone.
    hub.clear();
    // An answer may arrive after the user has signed out. It must neither change the kept name nor
    // bring back the forgotten fields, and it posts nothing.
    m.save("Bob", "", 1, "", "", "u1", "bob@x.invalid", 4, 5, 5, "", false, "1");
    m.save_name("Bob");
    m.save_avatar_url("https://127.0.0.1:9/c.png");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_TRUE(hub.numbers().isEmpty());
    EXPECT_EQ(m.name(), "Ann");
    EXPECT_EQ(info("name"), "Ann");
    EXPECT_EQ(info("email"), "");
}

TEST_F(UserMgrTest, SameLockPasswordTwicePostsOnce)
{
    TkqUserMgr &m = make_mgr();
    // Works without a sign-in, unlike save(). The second call finds the same md5 and stays silent.
    m.save_lock_password("secret");
    m.save_lock_password("secret");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(hub.count(MSG_LOCK_PASSWORD_CHANGED), 1);
    EXPECT_EQ(m.lock_password_md5(), md5_hex("secret"));
    EXPECT_EQ(info("lock_password_md5"), md5_hex("secret"));
}

TEST_F(UserMgrTest, SpaceAndUserEdits)
{
    TkqUserMgr &m = make_mgr();
    m.save_space(100, 5);
    m.save_space(100, 5);
    m.update_name("");
    ASSERT_TRUE(run_queued_calls());
    // The complete list of messages: the repeated save_space() and the update_name() after it add
    // none.
    EXPECT_EQ(hub.numbers(), QList<int>{MSG_SPACE_SAVED});
    EXPECT_EQ(info("space"), "100");
    EXPECT_FALSE(scheduler->m_need_update_username.load());

    m.update_name("Zoe");
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(m.name(), "Zoe");
    // The mark is stored as well as set in the scheduler, so an unsent name change is on record in
    // the database.
    EXPECT_EQ(info("sync_username"), "1");
    EXPECT_TRUE(scheduler->m_need_update_username.load());
    EXPECT_EQ(hub.count(MSG_USER_INFO_CHANGED), 1);

    m.update_avatar(test_images::two_halves(8, 8));
    ASSERT_TRUE(run_queued_calls());
    // No avatar address is set in this test, so the picture is written to the file used for a user
    // without one.
    EXPECT_TRUE(QFileInfo::exists(m.get_empty_avatar_local_file()));
    EXPECT_TRUE(scheduler->m_need_update_avatar.load());
    EXPECT_EQ(hub.count(MSG_AVATAR_CHANGED), 1);
    EXPECT_EQ(m.avatar().size(), QSize(8, 8));
}

TEST_F(UserMgrTest, CachedAvatarIsCheckedByItsFirstBytes)
{
    const QImage picture = test_images::two_halves(6, 4);
    const QByteArray png = encoded(picture, "PNG");
    const QByteArray bmp = encoded(picture, "BMP");
    // The length is given because the data contains zero bytes, at the first of which a plain C
    // string would end.
    const QByteArray gif = QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    const QByteArray webp = test_images::webp_bytes(picture);
    // The first 40 bytes still look like a JPEG but cannot be decoded. This separates the check of
    // the first bytes from the actual loading.
    const QByteArray broken_jpeg = test_images::jpeg_bytes(picture).left(40);
    // Three outcomes are told apart. A good picture loads and posts. A file of an unwanted kind is
    // deleted, and the change to the default is posted. A file that starts well but fails to
    // decode is deleted without a message.
    const struct {
        const char *name;
        QByteArray bytes;
        bool loads;
        bool posts;
    } cases[] = {
        {"jpeg", test_images::jpeg_bytes(picture), true, true},
        {"png", png, true, true},
        {"bmp", bmp, true, true},
        {"gif", gif, false, true},
        {"webp", webp, false, true},
        {"text", "not a picture", false, true},
        {"broken jpeg", broken_jpeg, false, false},
    };
    TkqUserMgr &m = make_mgr();
    m.save_token("t1", "u1");
    m.save("Ann", "https://127.0.0.1:9/a.png", 0, "", "", "u1", "", 0, 0, 0, "", false, "");
    ASSERT_TRUE(run_queued_calls());
    // Asked for after save(), since the file name depends on the avatar address.
    const QString file = m.get_avatar_local_file();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.bytes);
        hub.clear();
        m.check_avatar();
        ASSERT_TRUE(run_queued_calls());
        // The first three cases give pictures of the same size, so the message is what shows that
        // each file was really loaded anew.
        EXPECT_EQ(hub.count(MSG_AVATAR_CHANGED), c.posts ? 1 : 0);
        if (c.loads) {
            EXPECT_EQ(m.avatar().size(), QSize(6, 4));
            EXPECT_TRUE(QFileInfo::exists(file));
        } else {
            EXPECT_TRUE(is_marker(m.avatar()));
            EXPECT_FALSE(QFileInfo::exists(file));
        }
    }
}

TEST_F(UserMgrTest, FirstAvatarLoadComesAfterCreation)
{
    add_sheet("s1");
    TkqUserMgr &m = make_mgr();
    // The constructor does not load the picture. It comes later from the event loop, so callers
    // must be ready for a null image until then.
    EXPECT_TRUE(m.avatar().isNull());
    ASSERT_TRUE(run_events_until([&] { return !m.avatar().isNull(); }));
    EXPECT_TRUE(is_marker(m.avatar()));
}

// Adds a fake cloud that speaks https, so that avatars are fetched by real downloads. The requests
// it records show how often the program asked for the file.
class AvatarDownloadTest : public UserMgrTest
{
protected:
    void SetUp() override
    {
        UserMgrTest::SetUp();
        cloud = std::make_unique<FakeCloud>(FakeCloud::Transport::https);
        // Makes the downloads accept the certificate of the test server. The setting is global, so
        // TearDown takes it back.
        set_download_ca_file(test_certificates().ca_file);
    }
    void TearDown() override
    {
        set_download_ca_file(QString());
        cloud.reset();
        UserMgrTest::TearDown();
    }

    // The first load after creation has run, so that no other load falls
    // into the test.
    TkqUserMgr &make_settled_mgr()
    {
        TkqUserMgr &m = make_mgr();
        // A null picture means that the first load is still to come; once it is set, the default
        // is in place.
        EXPECT_TRUE(run_events_until([&] { return !m.avatar().isNull(); }));
        return m;
    }

    int avatar_requests() const
    {
        // Counts over the whole life of the cloud, since these tests never clear its request log,
        // and looks at the avatar's path alone.
        int n = 0;
        for (const FakeCloud::Request &r : cloud->requests())
            n += r.path == "/files/avatar.png" ? 1 : 0;
        return n;
    }

    std::unique_ptr<FakeCloud> cloud;
};

TEST_F(AvatarDownloadTest, MissingFileIsDownloadedOnce)
{
    // Must be in place before save(), which starts the download by bringing in the new address.
    cloud->put_file("avatar.png", encoded(test_images::two_halves(6, 4), "PNG").toStdString());
    TkqUserMgr &m = make_settled_mgr();
    m.save_token("t1", "u1");
    // Given as http, fetched over https.
    QString url = cloud->attachment_base() + "avatar.png";
    url.replace("https://", "http://");
    m.save("Ann", url, 0, "", "", "u1", "", 0, 0, 0, "", false, "");

    // The download runs in the background, so the test waits for the message that announces the
    // picture instead of checking at once.
    ASSERT_TRUE(run_events_until([&] { return hub.count(MSG_AVATAR_CHANGED) == 1; }));
    EXPECT_EQ(m.avatar().size(), QSize(6, 4));
    EXPECT_EQ(avatar_requests(), 1);
    EXPECT_TRUE(QFileInfo::exists(m.get_avatar_local_file()));
}

TEST_F(AvatarDownloadTest, FailedDownloadKeepsTheDefaultWithoutRetry)
{
    FakeCloud::Answer missing;
    missing.status = 404;
    missing.body = "missing";
    missing.content_type = "text/plain";
    // Answers with an error that also has a body, so a body taken for a picture or saved to disk
    // would be noticed below.
    cloud->script("GET", "/files/avatar.png", missing);
    TkqUserMgr &m = make_settled_mgr();
    m.save_token("t1", "u1");
    m.save("Ann", cloud->attachment_base() + "avatar.png", 0, "", "", "u1", "", 0, 0, 0, "", false, "");
    ASSERT_TRUE(run_events_until([&] { return avatar_requests() == 1; }));
    // The request has been seen by now. The extra time gives a second attempt or a late message
    // the chance to show up.
    run_events_for(300);
    EXPECT_EQ(avatar_requests(), 1);
    EXPECT_TRUE(is_marker(m.avatar()));
    EXPECT_EQ(hub.count(MSG_AVATAR_CHANGED), 0);
    EXPECT_FALSE(QFileInfo::exists(m.get_avatar_local_file()));
}

// The program's own accessors: the user manager brings the scheduler with
// it, both register, and both go again at shut-down.
TEST(UserMgrSingletons, CreatedTogetherAndFreedInReverse)
{
    // This test does without the fixture and uses the program's own objects, so it needs its own
    // data folder and has to open and close the database itself.
    TempDataDir dir;
    ASSERT_TRUE(db().working());
    TkqUserMgr &m = sync_user_mgr();
    EXPECT_EQ(&sync_user_mgr(), &m);
    EXPECT_EQ(&user_mgr(), &m);
    EXPECT_EQ(&api_scheduler(), &sync_api_scheduler());
    EXPECT_TRUE(sync_api_scheduler().timer_active());
    // The user manager goes before the scheduler it works with. The reference m must not be used
    // as an object after this line.
    finalize_user_mgr();
    finalize_api_scheduler();
    EXPECT_FALSE(user_mgr().signed_in());
    // Compares addresses and does not touch the destroyed manager.
    EXPECT_NE(&user_mgr(), static_cast<IkqUserMgr *>(&m));
    EXPECT_FALSE(api_scheduler().space_full());
    free_db();
}

// ---- The browser sign-in gate ----

TEST_F(UserMgrTest, HandBackIsTakenOnlyForARecentSignInOfOurOwn)
{
    // Ends in the empty state parameter, so a test completes the address by appending a state to
    // it.
    const QString good = "nivra://login/?token=tok-9&userId=u9&state=";
    TkqUserMgr &m = make_mgr();
    QString token;
    QString user_id;
    using R = TkqUserMgr::HandBackResult;

    // Nothing begun.
    EXPECT_EQ(m.take_login_hand_back(good + "nivra.0123456789abcdef0123456789abcdef", token, user_id), R::refused);

    // Begun: accepted once with its own state, then used up.
    QString state = m.begin_browser_sign_in();
    EXPECT_TRUE(QRegularExpression("^nivra\\.[0-9a-f]{32}$").match(state).hasMatch()) << state.toStdString();
    EXPECT_EQ(m.take_login_hand_back(good + state, token, user_id), R::accepted);
    EXPECT_EQ(token, "tok-9");
    EXPECT_EQ(user_id, "u9");
    // The same address a second time: its state was used up by the accepted call.
    EXPECT_EQ(m.take_login_hand_back(good + state, token, user_id), R::refused);
    // Both variables still held the values of the accepted call, so a refusal has to clear them
    // and not just leave them alone.
    EXPECT_TRUE(token.isEmpty());

    // Without the state or with another one: refused, and the sign-in still
    // waits for its own.
    const QString earlier = state;
    state = m.begin_browser_sign_in();
    EXPECT_NE(state, earlier);
    // No state, the state of the earlier sign-in, one character too many, and the right state in
    // capitals: the comparison must be exact and must respect case.
    for (const QString &other : {QString("nivra://login/?token=tok-9&userId=u9"),
                                 good + earlier,
                                 good + state + "x",
                                 good + state.toUpper()}) {
        EXPECT_EQ(m.take_login_hand_back(other, token, user_id), R::refused) << other.toStdString();
        EXPECT_TRUE(token.isEmpty());
    }
    // Shows that the four refusals did not use up the waiting state.
    EXPECT_EQ(m.take_login_hand_back(good + state, token, user_id), R::accepted);

    // Too old.
    state = m.begin_browser_sign_in();
    // The limit itself is already too late: at 600,000 ms the address is refused, while at 599,999
    // ms, tried next, it is still accepted.
    clock->advance_ms(10 * 60 * 1000);
    EXPECT_EQ(m.take_login_hand_back(good + state, token, user_id), R::refused);
    state = m.begin_browser_sign_in();
    clock->advance_ms(10 * 60 * 1000 - 1);
    EXPECT_EQ(m.take_login_hand_back(good + state, token, user_id), R::accepted);

    // The device limit passes the same gate and hands out nothing.
    state = m.begin_browser_sign_in();
    // Without a state this is refused like any other address and leaves the waiting sign-in
    // untouched, so the next call can still report the limit.
    EXPECT_EQ(m.take_login_hand_back("nivra://login/?deviceOver=1", token, user_id), R::refused);
    EXPECT_EQ(m.take_login_hand_back("nivra://login/?deviceOver=1&state=" + state, token, user_id), R::device_limit);
    EXPECT_TRUE(token.isEmpty());
    // Reporting the limit has used up the state, just as an accepted sign-in does.
    EXPECT_EQ(m.take_login_hand_back("nivra://login/?deviceOver=1&state=" + state, token, user_id), R::refused);

    // Signed in.
    m.save_token("t1", "u1");
    // The state is fresh and correct here, so the refusal comes from the user being signed in
    // already.
    state = m.begin_browser_sign_in();
    EXPECT_EQ(m.take_login_hand_back(good + state, token, user_id), R::refused);

    // Nothing of it was stored.
    EXPECT_EQ(m.token(), "t1");
    // The gate only hands values to its caller. Storing them takes a separate save_token(), so u9
    // never became the user.
    EXPECT_EQ(m.user_id(), "u1");
}

} // namespace

} // namespace user_mgr_test
