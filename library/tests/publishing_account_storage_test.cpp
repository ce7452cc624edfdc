/*
 * Exercises how the library database keeps publishing accounts: adding, editing and removing them,
 * refusing texts with separators in them, and turning the whole list into sync text and back.
 * Tests write through db() and read back through loaded(), so an expectation sees what was stored
 * and deciphered, not what was passed in. The uid that an account gets is the handle for later
 * edits and for matching it in sync text, so tests fetch it from a load before they change
 * anything.
 */
#include "library/tests/library_fixture.h"

#include "core/string_cipher.h"

#include <QtCore/QRegularExpression>

// Its own namespace: the tests of a folder share translation units.
namespace publishing_account_storage_test {

namespace {

using PublishingAccounts = LibraryTest;

// Starts from an empty list on each call, so tests call it again after a write to see the new
// state.
TkqPublishingAccountList loaded()
{
    TkqPublishingAccountList list;
    db().load_publishing_accounts(list);
    return list;
}

TEST_F(PublishingAccounts, AddedAccountsGetOwnUidsAndCipheredPasswords)
{
    const int first = db().add_publishing_account("wp", "https://a.example", "Blog A", "ann", "pa55", true);
    const int second = db().add_publishing_account("wp", "https://b.example", "Blog B", "bob", "", false);
    // A stored account has a positive id; 0 is what a refused add returns.
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);

    const TkqPublishingAccountList accounts = loaded();
    ASSERT_EQ(accounts.size(), 2);
    // Lower-case hex in groups of 8-4-4-4-12 without braces, which the anchors rule out.
    const QRegularExpression guid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    EXPECT_TRUE(guid.match(accounts[0]->uid).hasMatch());
    EXPECT_NE(accounts[0]->uid, accounts[1]->uid);
    EXPECT_EQ(accounts[0]->password, "pa55");
    EXPECT_TRUE(accounts[0]->comment_open);
    EXPECT_FALSE(accounts[1]->comment_open);
    EXPECT_EQ(accounts[1]->password, "");

    // Stored enciphered under the key setting, never beside it in the database.
    const QString stored = scalar("SELECT password FROM publishing_accounts WHERE id = ?", {QString::number(first)});
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, "pa55");
    // Deciphering the raw column with the database's own key must give the plain text back, so the
    // column holds a reversible cipher and not a digest.
    EXPECT_EQ(blowfish_decrypt_text(stored, db().publishing_password_key()), "pa55");
    // The key is searched for by value, so it would be found under whatever name info held it.
    EXPECT_EQ(scalar("SELECT count(*) FROM info WHERE value = ?", {db().publishing_password_key()}), "0");
}

TEST_F(PublishingAccounts, EditsAndRemoval)
{
    db().add_publishing_account("wp", "https://a.example", "Blog A", "ann", "old", false);
    // Adding returns a row id, while edits and removal take the uid, so it has to come from a
    // load.
    const QString uid = loaded()[0]->uid;
    EXPECT_TRUE(db().update_publishing_account(uid, "wp", "https://a2.example", "Blog A2", "ann", "new", true));
    // Categories and tags are kept as one text with a line break between entries, so these updates
    // accept the break that a password or a user name may not contain.
    EXPECT_TRUE(db().update_publishing_account_categories(uid, "News\nDiary"));
    EXPECT_TRUE(db().update_publishing_account_selected_categories(uid, "Diary"));
    EXPECT_TRUE(db().update_publishing_account_tags(uid, "x\ny"));
    const auto account = loaded()[0];
    EXPECT_EQ(account->url, "https://a2.example");
    EXPECT_EQ(account->password, "new");
    EXPECT_EQ(account->categories, "News\nDiary");
    EXPECT_EQ(account->sel_categories, "Diary");
    EXPECT_EQ(account->tags, "x\ny");
    // The result doesn't tell whether an account matched: an unknown uid gives true for update and
    // removal alike, so it can't serve as a test for existence.
    EXPECT_TRUE(db().update_publishing_account("missing", "wp", "u", "t", "n", "p", false));
    EXPECT_TRUE(db().remove_publishing_account("missing"));
    EXPECT_TRUE(db().remove_publishing_account(uid));
    EXPECT_TRUE(loaded().isEmpty());
}

// In the sync text a tab parts the fields and a line break parts the accounts, so either one
// inside a value would shift the fields or split the line on reading. A refused add answers 0, a
// refused update false.
TEST_F(PublishingAccounts, TextsThatWouldBreakTheSyncLineAreRefused)
{
    EXPECT_EQ(db().add_publishing_account("wp", "u", "a\tb", "n", "p", false), 0);
    EXPECT_EQ(db().add_publishing_account("wp", "u", "t", "n", "pass\nword", false), 0);
    db().add_publishing_account("wp", "u", "t", "n", "p", false);
    const QString uid = loaded()[0]->uid;
    EXPECT_FALSE(db().update_publishing_account(uid, "wp", "u", "t", "n\r", "p", false));
    // One account, not three: the refused adds left no row behind, and the refused update kept the
    // old user name.
    EXPECT_EQ(loaded().size(), 1);
    EXPECT_EQ(loaded()[0]->username, "n");
}

TEST_F(PublishingAccounts, SyncTextHasOneLinePerAccount)
{
    // An empty list still gives a line break, and that same text read back clears the list.
    EXPECT_EQ(db().get_publishing_accounts_sync(), "\n");
    db().add_publishing_account("wp", "https://a.example", "Blog A", "ann", "pa55", true);
    db().add_publishing_account("wp", "https://b.example", "Blog B", "bob", "secret", false);
    // Categories are not part of the sync text; the exact line comparison below would fail if they
    // showed up in it.
    db().update_publishing_account_categories(loaded()[0]->uid, "News");
    const TkqPublishingAccountList accounts = loaded();

    const QString text = db().get_publishing_accounts_sync();
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_FALSE(text.endsWith('\n'));
    const QStringList lines = text.split('\n');
    for (const QString &line : lines)
        EXPECT_EQ(line.count('\t'), 6);
    // Seven fields and so six tabs, with the uid last. The password is deciphered for this text
    // and the comment flag is written as 1 or 0.
    EXPECT_EQ(lines[0], "wp\thttps://a.example\tBlog A\tann\tpa55\t1\t" + accounts[0]->uid);
    EXPECT_EQ(lines[1], "wp\thttps://b.example\tBlog B\tbob\tsecret\t0\t" + accounts[1]->uid);

    // Its own text changes nothing.
    EXPECT_FALSE(db().set_publishing_accounts_sync(text));
    EXPECT_FALSE(db().set_publishing_accounts_sync(""));
    EXPECT_EQ(loaded().size(), 2);
}

// The stored list is made to match the text: a known uid is updated, an unknown one is added, and
// an account whose uid isn't in the text is removed.
TEST_F(PublishingAccounts, AppliedSyncTextAddsChangesAndRemoves)
{
    db().add_publishing_account("wp", "https://a.example", "Blog A", "ann", "pa55", false);
    db().add_publishing_account("wp", "https://gone.example", "Gone", "g", "g", false);
    const QString uid = loaded()[0]->uid;
    db().update_publishing_account_categories(uid, "News");
    db().update_publishing_account_tags(uid, "t1");

    // The first line differs from the stored account in the flag alone, 0 to 1. The second has an
    // eighth field, which is ignored, and the third has two fields and is skipped, so three lines
    // leave two accounts.
    const QString text = "wp\thttps://a.example\tBlog A\tann\tpa55\t1\t" + uid +
                         "\nwp\thttps://new.example\tNew\tnora\tn3w\t0\tnew-uid\textra\n"
                         "short\tline\n";
    EXPECT_TRUE(db().set_publishing_accounts_sync(text));
    const TkqPublishingAccountList accounts = loaded();
    ASSERT_EQ(accounts.size(), 2);
    // The comment flag changed; the cached lists stay.
    const auto changed = std::find_if(accounts.begin(), accounts.end(), [](auto &a) { return a->title == "Blog A"; });
    ASSERT_NE(changed, accounts.end());
    EXPECT_TRUE((*changed)->comment_open);
    EXPECT_EQ((*changed)->categories, "News");
    EXPECT_EQ((*changed)->tags, "t1");
    // The uid from the text is kept instead of a new one being made, so the next sync text can
    // match the same account.
    const auto added = std::find_if(accounts.begin(), accounts.end(), [](auto &a) { return a->uid == "new-uid"; });
    ASSERT_NE(added, accounts.end());
    EXPECT_EQ((*added)->password, "n3w");
    EXPECT_EQ((*added)->categories, "");

    // This removes both accounts. The second time nothing is left to remove and the answer is
    // false: true means that something changed.
    EXPECT_TRUE(db().set_publishing_accounts_sync("\n"));
    EXPECT_TRUE(loaded().isEmpty());
    EXPECT_FALSE(db().set_publishing_accounts_sync("\n"));
}

} // namespace

} // namespace publishing_account_storage_test
