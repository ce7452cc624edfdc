/*
 * Checks locking, unlocking and removing folder locks from the tree, with the user record and the
 * account calls replaced by recording classes. A lock or its removal goes from the view to
 * batch_update_directory(), whose answer is built from the library's own table and then stored
 * there. Opening a locked folder instead compares the typed password with the user's hash, which
 * refresh_user_record() can replace with server_hash. The fixture ties these together: SetUp()
 * points the calls at the user and feeds the password prompt from typed.
 */
#include "library_views/tests/groups_commands_fixture.h"

#include "core/account_calls.h"
#include "core/packed_text.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "library/database.h"

#include <QtCore/QUrl>

namespace groups_lock_test {

// The signed-in user with a folder-lock hash the test sets.
class LockUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString lock_password_md5() const override { return hash; }
    // Stores the hash in the same form the tests assign directly, so a password saved here and one
    // set with md5_hex() are interchangeable.
    void save_lock_password(const QString &password) override { hash = md5_hex(password); }
    QString hash;
};

// The account calls, recorded. A lock answer is the library's folder list
// with the sent flags applied, as the server keeps them.
class RecordingAccountCalls : public IkqAccountCalls
{
public:
    bool change_password(const QString &, const QString &, bool &) override { return false; }
    bool update_lock_password(const QString &, bool &, bool &) override { return false; }
    // Notes the request, then either fails or answers with every folder in the table. A request is
    // kept as one string, so a test can compare it whole and count calls by the size of the list.
    bool batch_update_directory(const TkqDictArray &records, TkqDictArray &server_records, bool &need_sync) override
    {
        QStringList sent;
        QHash<QString, QString> flags;
        for (const auto &r : records) {
            // One record becomes "id,usn,flag". Sorting makes the joined string independent of the
            // order of the records: C and A at version 7 give "A,7,1;C,7,1".
            sent << QString("%1,%2,%3").arg(r->value("local_id"), r->value("usn"), r->value("is_locked"));
            flags.insert(r->value("local_id"), r->value("is_locked"));
        }
        sent.sort();
        requests << sent.join(';');
        // Set before the failure return, so that a failed call can ask for a sync too.
        need_sync = fail_need_sync;
        if (fail)
            return false;
        server_records.clear();
        for (const TkqStringArray &row : db_query(db().connection(),
                                                  "SELECT guid, title, parent_folder, rank, icon, locked, "
                                                  "usn FROM groups")) {
            // A folder that was not in the request keeps the locked value of its row, through the
            // default of flags.value(). Each usn is one above the stored one, so 7 is answered as
            // 8.
            server_records.append(std::make_shared<TkqDict>(TkqDict{
                {"local_id", row[0]},
                {"name", row[1]},
                {"primary_directory_local_id", row[2]},
                {"sort", row[3]},
                {"icon", row[4]},
                {"is_locked", flags.value(row[0], row[5])},
                {"usn", QString::number(row[6].toInt() + 1)},
            }));
        }
        return true;
    }
    // Counts failed attempts as well. Only a successful one copies server_hash into the user, so
    // after a failure the old hash remains.
    bool refresh_user_record(QString &ai_presets) override
    {
        ai_presets.clear();
        ++refreshes;
        if (!refresh_ok)
            return false;
        user->hash = server_hash;
        return true;
    }

    // Not owned. The fixture sets it before any call, and refresh_user_record() uses it without a
    // null check.
    LockUser *user = nullptr;
    QStringList requests;
    bool fail = false;
    bool fail_need_sync = false;
    int refreshes = 0;
    bool refresh_ok = true;
    QString server_hash;
};

class GroupsLock : public GroupsCommandsTest
{
protected:
    void SetUp() override
    {
        GroupsCommandsTest::SetUp();
        calls.user = &user;
        set_user_mgr(&user);
        set_account_calls(&calls);
        // Stands in for the password prompt. It can first press the forgotten-password button by
        // running its callback, then answers with typed; an empty typed counts as cancelling.
        groups_view_dialogs().input_text = [this](const QString &,
                                                  const QString &,
                                                  QString &text,
                                                  bool password,
                                                  const TkqNotifyEvent &forgot,
                                                  QWidget *) {
            EXPECT_TRUE(password);
            ++prompts;
            if (press_forgot && forgot)
                forgot(nullptr);
            text = typed;
            return !typed.isEmpty();
        };
        standard_library();
        add_folder("L", "", 0, 9, "Locked");
        // Written to the table before build(), so the tree loads L as locked and still closed.
        exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
        build();
    }
    void TearDown() override
    {
        // The globals hold plain pointers to members of this fixture, so they are cleared before
        // those members are destroyed.
        set_account_calls(nullptr);
        set_user_mgr(nullptr);
        GroupsCommandsTest::TearDown();
    }

    LockUser user;
    RecordingAccountCalls calls;
    QString typed;
    int prompts = 0;
    bool press_forgot = false;
};

TEST_F(GroupsLock, LockSendsOneRecordPerFolderAndStoresTheAnswer)
{
    user.hash = md5_hex("pw");
    // Read before locking, since the answer carries higher versions than the request.
    const QString usn = QString::number(db().get_groups_version());
    select({"A", "C"});
    EXPECT_TRUE(view->can_lock(false));
    view->lock(false);
    finish();
    ASSERT_EQ(calls.requests.size(), 1);
    EXPECT_EQ(calls.requests.first(), QString("A,%1,1;C,%1,1").arg(usn));
    EXPECT_EQ(column("SELECT locked FROM groups WHERE guid IN ('A', 'C')"), TkqStringArray({"1", "1"}));
    EXPECT_TRUE(groups().group_real_locked("A"));
    EXPECT_TRUE(view->row("A")->real_locked());
    EXPECT_TRUE(boxes.isEmpty());

    // Only closed locked folders: nothing at all.
    calls.requests.clear();
    // A was locked above and L from the start, so neither has anything left to send.
    select({"A", "L"});
    view->lock(false);
    EXPECT_TRUE(calls.requests.isEmpty());
}

TEST_F(GroupsLock, AFailedLockWarnsAndAsksForASync)
{
    user.hash = md5_hex("pw");
    calls.fail = true;
    calls.fail_need_sync = true;
    select({"A"});
    view->lock(false);
    finish();
    EXPECT_EQ(calls.requests.size(), 1);
    EXPECT_EQ(boxes, QStringList{lang_res().get("lock_failed")});
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);
    // A refused request must leave the table as it was.
    EXPECT_EQ(db_value("SELECT locked FROM groups WHERE guid = 'A'"), "0");
}

TEST_F(GroupsLock, AnOpenedFolderLocksAgainWithoutTheServer)
{
    user.hash = md5_hex("pw");
    // Opens L on this side only; its lock still stands, which is why closing it again takes no
    // request.
    groups().unlock_group("L");
    select({"L"});
    view->lock(false);
    finish();
    EXPECT_TRUE(calls.requests.isEmpty());
    EXPECT_TRUE(groups().group_real_locked("L"));
}

TEST_F(GroupsLock, WithoutAPasswordTheSetDialogComesFirst)
{
    int dialogs = 0;
    // Cancelling this dialog ends the whole command before any request. The user's hash is still
    // empty here, which is what brings the dialog up.
    groups_view_dialogs().set_lock_password = [&dialogs](QWidget *) {
        ++dialogs;
        return false;
    };
    select({"A"});
    view->lock(false);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(calls.requests.isEmpty());

    groups_view_dialogs().set_lock_password = [this](QWidget *) {
        user.save_lock_password("new");
        return true;
    };
    view->lock(false);
    finish();
    EXPECT_EQ(calls.requests.size(), 1);
    EXPECT_EQ(boxes, QStringList{lang_res().get("set_lock_password_succ")});
}

TEST_F(GroupsLock, ThePasswordOpensLockedFolders)
{
    // A new library checks against a fresh user record once.
    user.hash = md5_hex("stale");
    // The local hash matches none of the typed passwords; "right" can only pass once the fresh
    // record has arrived.
    calls.server_hash = md5_hex("right");
    // Only unlocked folders: no prompt.
    EXPECT_TRUE(view->unlock_groups_for_open_sheet({"A", "B"}));
    EXPECT_EQ(prompts, 0);

    // box is the language key of the expected message, or null when no box may appear.
    struct Case {
        const char *typed;
        bool opens;
        const char *box;
    } cases[] = {
        {"", false, nullptr},
        {"wrong", false, "invalid_password"},
        {"right", true, nullptr},
    };
    // The order matters: "right" comes last because it leaves L open, and an open folder would no
    // longer ask. A is unlocked and goes along without affecting the result.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        typed = c.typed;
        EXPECT_EQ(view->unlock_groups_for_open_sheet({"A", "L"}), c.opens);
        EXPECT_EQ(boxes, c.box ? QStringList{lang_res().get(c.box)} : QStringList());
        EXPECT_EQ(groups().group_real_locked("L"), !c.opens);
    }
    // Three attempts, one refresh: later ones use the record already fetched.
    EXPECT_EQ(calls.refreshes, 1);
}

TEST_F(GroupsLock, AfterAResetThePasswordIsCheckedAgainstAFreshRecord)
{
    user.hash = md5_hex("old");
    calls.server_hash = md5_hex("new");
    QStringList opened;
    set_url_opener([&opened](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    // The forgotten-password box: "Log In Now" sets the flag and opens the page.
    press_forgot = true;
    // Matches only the server's hash, not the local "old", so opening L proves that the record was
    // refreshed first.
    typed = "new";
    select({"L"});
    view->unlock(false);
    set_url_opener({});
    EXPECT_EQ(opened, QStringList{web_origin() + "/reset-folder-password"});
    EXPECT_EQ(calls.refreshes, 1);
    EXPECT_FALSE(groups().group_real_locked("L"));
    EXPECT_FALSE(db().load_info_bool("forget_folder_password", true));

    // A failing refresh: the folder stays closed.
    groups().lock_group("L");
    // The first half already left the hash of "new" in the user, so the typed password would
    // match. Only the failing refresh keeps L closed, and the flag stays set.
    db().save_info("forget_folder_password", true);
    press_forgot = false;
    calls.refresh_ok = false;
    boxes.clear();
    view->unlock(false);
    EXPECT_EQ(boxes, QStringList{lang_res().get("cannot_verify_password")});
    EXPECT_TRUE(groups().group_real_locked("L"));
    EXPECT_TRUE(db().load_info_bool("forget_folder_password", false));
}

TEST_F(GroupsLock, RemoveLockNeedsAnOpenedLockAndTheServer)
{
    user.hash = md5_hex("pw");
    select({"L"});
    // L is still closed, so the command stops before the server.
    view->remove_lock(false);
    EXPECT_TRUE(calls.requests.isEmpty());

    groups().unlock_group("L");
    calls.fail = true;
    view->remove_lock(false);
    EXPECT_EQ(boxes, QStringList{lang_res().get("removelock_failed")});
    calls.fail = false;
    view->remove_lock(false);
    finish();
    // The text from the third field onward is just "0", which also shows that the request held a
    // single record; a second one would follow after a semicolon.
    EXPECT_EQ(calls.requests.last().section(',', 2), "0");
    EXPECT_EQ(boxes.last(), lang_res().get("removelock_succ"));
    EXPECT_EQ(db_value("SELECT locked FROM groups WHERE guid = 'L'"), "0");
}

} // namespace groups_lock_test
