/*
 * Runs the publishing account list against a real database and checks both what the list holds in
 * memory and what the table stores. The tests reach one shared instance through accounts();
 * freeing it makes the next call build a new list from the same table, which is how stored changes
 * are told from changes in memory. Records are handed out as handles that keep their old values
 * after a change, so tests look an account up again to see an update. A reload asked for on
 * another thread takes effect only once the main thread handles events.
 */
#include "export/publishing_accounts.h"
#include "library/tests/library_fixture.h"
#include "testing/db_shell_run.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <thread>

namespace publishing_accounts_test {

class PublishingAccountsTest : public LibraryTest
{
protected:
    void TearDown() override
    {
        // The shared list goes before the base fixture is torn down, and the next test then starts
        // with a list of its own.
        free_publishing_accounts();
        LibraryTest::TearDown();
    }

    static TkqPublishingAccounts &accounts() { return get_publishing_accounts(); }

    static QString add_blog(const QString &title)
    {
        EXPECT_TRUE(accounts().add_wp_account("https://" + title + ".example", title, "ann", "pa55-" + title, true));
        return accounts().get(accounts().count() - 1)->uid;
    }
};

TEST_F(PublishingAccountsTest, EmptyList)
{
    EXPECT_EQ(accounts().count(), 0);
    EXPECT_EQ(accounts().get(0), nullptr);
    EXPECT_EQ(accounts().get_account_by_uid("nobody"), nullptr);
    // The list starts with an entry so that the check proves the getter clears it even for an
    // unknown uid.
    QStringList list{"left over"};
    EXPECT_EQ(accounts().get_categories("nobody", list), 0);
    EXPECT_TRUE(list.isEmpty());
    list = {"left over"};
    EXPECT_EQ(accounts().get_tags("nobody", list), 0);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(PublishingAccountsTest, AccountsAreStoredAndLoadedAgain)
{
    const QString uid = add_blog("alpha");
    add_blog("beta");
    ASSERT_EQ(accounts().count(), 2);
    const PTkqPublishingAccount first = accounts().get_account_by_uid(uid);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->account_type, "wp");
    EXPECT_EQ(first->url, "https://alpha.example");
    EXPECT_EQ(first->password, "pa55-alpha");
    EXPECT_TRUE(first->comment_open);
    EXPECT_EQ(accounts().get(1)->title, "beta");

    EXPECT_TRUE(accounts().update_wp_account(uid, "https://a2.example", "alpha 2", "bob", "new", false));
    // Looked up again because the handle in first still shows the values from before the update.
    const PTkqPublishingAccount changed = accounts().get_account_by_uid(uid);
    EXPECT_EQ(changed->url, "https://a2.example");
    EXPECT_EQ(changed->username, "bob");
    EXPECT_FALSE(changed->comment_open);

    accounts().remove_account(uid);
    EXPECT_EQ(accounts().count(), 1);
    EXPECT_EQ(accounts().get_account_by_uid(uid), nullptr);
    // A fresh instance reads the same table.
    free_publishing_accounts();
    // A count of 1 here shows that the removal reached the table and not just the list in memory.
    EXPECT_EQ(accounts().count(), 1);
}

TEST_F(PublishingAccountsTest, RefusedInsertLeavesTheListAlone)
{
    add_blog("alpha");
    // Kept to compare handles later: an equal handle means the refused insert did not replace the
    // record object.
    const PTkqPublishingAccount before = accounts().get(0);
    // The storage refuses a TAB: it would break the account's sync line.
    EXPECT_FALSE(accounts().add_wp_account("https://b.example", "tab\there", "ann", "pw", true));
    EXPECT_EQ(accounts().count(), 1);
    EXPECT_EQ(accounts().get(0), before); // not even loaded again
    // Here the TAB is in the password. The update is refused as a whole, so the old password
    // stays.
    EXPECT_FALSE(accounts().update_wp_account(before->uid, "https://b.example", "t", "ann", "pw\t", true));
    EXPECT_EQ(accounts().get(0)->password, "pa55-alpha");
}

TEST_F(PublishingAccountsTest, CategoryListsMakeTheRoundTrip)
{
    const QString uid = add_blog("alpha");
    ASSERT_TRUE(accounts().update_selected_categories(uid, {"News", "Diary & Notes"}));
    ASSERT_TRUE(accounts().update_categories(uid, {"News", "Diary & Notes", "Misc"}));
    ASSERT_TRUE(accounts().update_tags(uid, {"qt"}));
    QStringList list;
    EXPECT_EQ(accounts().get_selected_categories(uid, list), 2);
    EXPECT_EQ(list, (QStringList{"News", "Diary & Notes"}));
    EXPECT_EQ(accounts().get_categories(uid, list), 3);
    EXPECT_EQ(accounts().get_tags(uid, list), 1);
    // The list held three categories before this call, so equality with a single name shows that
    // the getter replaces the content and does not append to it.
    EXPECT_EQ(list, QStringList{"qt"});
    // In the table the names are one text, joined by CR LF with none after the last name.
    EXPECT_EQ(scalar("SELECT selected_categories FROM publishing_accounts WHERE uid = ?", {uid}),
              "News\r\nDiary & Notes");
    // An empty list is stored empty and read back as no lines.
    ASSERT_TRUE(accounts().update_tags(uid, {}));
    EXPECT_EQ(accounts().get_tags(uid, list), 0);
}

TEST_F(PublishingAccountsTest, RecordInitAndClone)
{
    TkqPublishingAccount account;
    account.title = "old";
    account.uid = "u";
    account.init();
    EXPECT_TRUE(account.comment_open);
    EXPECT_EQ(account.title, "");
    EXPECT_EQ(account.uid, "");

    const QString uid = add_blog("alpha");
    accounts().update_tags(uid, {"x", "y"});
    TkqPublishingAccount copy;
    copy.init();
    copy.clone(*accounts().get(0));
    EXPECT_EQ(copy.uid, uid);
    EXPECT_EQ(copy.password, "pa55-alpha");
    // The record carries the list in its stored form, joined by CR LF, and clone copies it
    // unsplit.
    EXPECT_EQ(copy.tags, "x\r\ny");
    EXPECT_TRUE(copy.comment_open);
}

TEST_F(PublishingAccountsTest, RecordHeldAcrossAReloadStaysReadable)
{
    const QString uid = add_blog("alpha");
    // The update and the removal below both change the list, yet this handle must keep the record
    // alive with the values it had when taken.
    const PTkqPublishingAccount held = accounts().get(0);
    accounts().update_wp_account(uid, "https://new.example", "renamed", "ann", "pw", true);
    accounts().remove_account(uid);
    EXPECT_EQ(held->title, "alpha");
    EXPECT_EQ(held->url, "https://alpha.example");
    EXPECT_EQ(accounts().count(), 0);
}

TEST_F(PublishingAccountsTest, ReloadFromAWorkerRunsOnTheMainThread)
{
    add_blog("alpha");
    // Changed behind the list's back, as another device's sync would.
    db().add_publishing_account("wp", "https://beta.example", "beta", "ann", "pw", false);
    std::thread worker([] { accounts().reload(); });
    // After the join the worker's reload() call has returned, but the main thread has handled no
    // events yet, so the count is still 1.
    worker.join();
    EXPECT_EQ(accounts().count(), 1); // queued, not loaded on the worker

    // The queued reload runs inside processEvents, so the loop pumps events until the second
    // account appears, for at most ten seconds.
    QDeadlineTimer deadline(10000);
    while (accounts().count() != 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(accounts().count(), 2);

    // On the main thread it loads at once.
    db().add_publishing_account("wp", "https://gamma.example", "gamma", "ann", "pw", false);
    accounts().reload();
    EXPECT_EQ(accounts().count(), 3);
}

TEST_F(PublishingAccountsTest, DatabaseShellShowsNoPasswordInClear)
{
    add_blog("alpha");
    free_db(); // flushes and closes the file
    // The key opens the encrypted file, so the shell sees the rows as the database stores them.
    // The visible address proves that the row was read, which gives the missing password its
    // meaning.
    const DbShellResult shell = run_db_shell(m_dir.file("nivra.db"),
                                             QStringLiteral("PRAGMA key='%1';\nSELECT * FROM publishing_accounts;\n")
                                                 .arg(QString::fromUtf8(database_pass_phrase())));
    ASSERT_EQ(shell.exit_code, 0) << shell.err.toStdString();
    EXPECT_TRUE(shell.out.contains("https://alpha.example"));
    // Each password made by add_blog starts with "pa55", so this prefix would reveal it.
    EXPECT_FALSE(shell.out.contains("pa55")) << shell.out.toStdString();
}

} // namespace publishing_accounts_test
