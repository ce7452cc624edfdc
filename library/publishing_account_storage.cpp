/*
 * Stores the accounts in the table publishing_accounts and converts them to and from the text that
 * carries them between devices, one account per line with fields split by TABs. Passwords are
 * enciphered before they are written and deciphered after they are read, under the one key that
 * publishing_password_key() gives. Adding and updating first refuse fields that would break such a
 * line. Taking in a sync text makes the table match it by uid: unknown accounts are inserted,
 * differing ones updated, and local ones it does not list deleted.
 */
#include "library/database.h"

#include "core/guid.h"
#include "core/program_settings.h"
#include "core/string_cipher.h"
#include "core/text_utils.h"
#include "library/db_transaction.h"
#include "library/db_values.h"

#include <QtCore/QSet>

namespace {

// Readers pick the columns by position, with id at 0, password at 5 and uid at 10, so a new column
// belongs at the end or the indexes in both readers must move with it.
const QString kSelectAccounts =
    QStringLiteral("SELECT id, account_type, url, title, username, password, categories, selected_categories, "
                   "comment_open, tags, uid from publishing_accounts order by id");
// Takes its seven values in the same order as kUpdateAccount, uid last, which lets
// set_publishing_accounts_sync() build one list for both statements. The categories and tags are
// left out and have their own updates.
const QString kInsertAccount = QStringLiteral(
    "INSERT INTO publishing_accounts(account_type, url, title, username, password, comment_open, uid) values(?, ?, ?, "
    "?, ?, ?, ?)");
const QString kUpdateAccount = QStringLiteral(
    "UPDATE publishing_accounts set account_type = ?, url = ?, title = ?, username = ?, password = ?, comment_open = ? "
    "where uid = ?");

// Loading compares the stored text with "1", so the two spellings here must stay in step with
// that.
QString flag_text(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A TAB or a line break would split the account's line in the sync text,
// and the other devices would then drop the account.
bool fits_sync_line(std::initializer_list<const QString *> texts)
{
    for (const QString *text : texts) {
        if (text->contains(QLatin1Char('\t')) || text->contains(QLatin1Char('\n')) || text->contains(QLatin1Char('\r')))
            return false;
    }
    return true;
}

} // namespace

// The key that enciphers stored publishing passwords: a setting whose default
// keeps texts stored by every installation readable.
QString TkqDB::publishing_password_key()
{
    return program_setting(QStringLiteral("publishing/password_key"),
                           QStringLiteral("E5C0A714-6D3E-4871-9F20-3B8E51D7A96F"));
}

// Returns the new row's id, or 0 without touching the table when a field cannot go into a sync
// line. The uid is made here and is what later updates and syncs find the account by.
int TkqDB::add_publishing_account(const QString &account_type, const QString &url, const QString &title,
                                  const QString &username, const QString &password, bool comment_open)
{
    if (!fits_sync_line({&account_type, &url, &title, &username, &password}))
        return 0;
    // Held across both statements: last_insert_rowid() belongs to the connection, so an insert by
    // another thread in between would give back that row's id.
    std::lock_guard guard(m_cs);
    db_query(m_db,
             kInsertAccount,
             {account_type,
              url,
              title,
              username,
              blowfish_encrypt_text(password, publishing_password_key()),
              flag_text(comment_open),
              new_guid_text(true)});
    return static_cast<int>(db_int64(db_query(m_db, QStringLiteral("SELECT last_insert_rowid()")).value(0).value(0)));
}

// False means only that a field was refused. A uid that matches no row changes nothing and still
// gives true.
bool TkqDB::update_publishing_account(const QString &uid, const QString &account_type, const QString &url,
                                      const QString &title, const QString &username, const QString &password,
                                      bool comment_open)
{
    if (!fits_sync_line({&account_type, &url, &title, &username, &password}))
        return false;
    std::lock_guard guard(m_cs);
    db_query(m_db,
             kUpdateAccount,
             {account_type,
              url,
              title,
              username,
              blowfish_encrypt_text(password, publishing_password_key()),
              flag_text(comment_open),
              uid});
    return true;
}

// The list holds line breaks between its items, so the check for sync lines does not apply. The
// column stays out of the sync text and is kept when a sync updates the account.
bool TkqDB::update_publishing_account_categories(const QString &uid, const QString &categories)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE publishing_accounts set categories = ? where uid = ?"), {categories, uid});
    return true;
}

bool TkqDB::update_publishing_account_selected_categories(const QString &uid, const QString &selected_categories)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("UPDATE publishing_accounts set selected_categories = ? where uid = ?"),
             {selected_categories, uid});
    return true;
}

bool TkqDB::update_publishing_account_tags(const QString &uid, const QString &tags)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE publishing_accounts set tags = ? where uid = ?"), {tags, uid});
    return true;
}

bool TkqDB::remove_publishing_account(const QString &uid)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("DELETE FROM publishing_accounts where uid = ?"), {uid});
    return true;
}

// Replaces whatever the list held and returns the number of accounts. Each one is a new object, so
// pointers kept from an earlier load go on showing the old values.
int TkqDB::load_publishing_accounts(TkqPublishingAccountList &list)
{
    list.clear();
    std::lock_guard guard(m_cs);
    const QString key = publishing_password_key();
    for (const TkqStringArray &row : db_query(m_db, kSelectAccounts)) {
        auto account = std::make_shared<TkqPublishingAccount>();
        account->account_type = row.value(1);
        account->url = row.value(2);
        account->title = row.value(3);
        account->username = row.value(4);
        account->password = blowfish_decrypt_text(row.value(5), key);
        account->categories = row.value(6);
        account->sel_categories = row.value(7);
        // Anything but "1", a missing value included, reads as closed for comments.
        account->comment_open = row.value(8) == QLatin1String("1");
        account->tags = row.value(9);
        account->uid = row.value(10);
        list.append(account);
    }
    return static_cast<int>(list.size());
}

void TkqDB::clear_publishing_accounts()
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("delete from publishing_accounts"));
}

// The password goes into the text deciphered and the receiving side enciphers it again under its
// own key setting, so the text does not depend on the key of the sending device.
QString TkqDB::get_publishing_accounts_sync()
{
    std::lock_guard guard(m_cs);
    const QString key = publishing_password_key();
    const TkqResults rows = db_query(m_db, kSelectAccounts);
    // An empty table gives a lone line break, not an empty text: the receiver ignores an empty
    // text, while this one lists no accounts and so clears its table.
    if (rows.isEmpty())
        return QStringLiteral("\n");
    QStringList lines;
    for (const TkqStringArray &row : rows) {
        lines.append(TkqStringArray{row.value(1),
                                    row.value(2),
                                    row.value(3),
                                    row.value(4),
                                    blowfish_decrypt_text(row.value(5), key),
                                    row.value(8),
                                    row.value(10)}
                         .join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

// Returns whether any row was written or deleted. The insertions and updates come first and
// collect the listed uids, which the deletion pass then needs complete. With A and B in the text
// and B and C in the table, A is inserted, B compared and C deleted.
bool TkqDB::set_publishing_accounts_sync(const QString &sync_string)
{
    if (sync_string.isEmpty())
        return false;
    bool changed = false;
    // Leaving before commit() undoes everything, so a half-applied text never remains.
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    const QString key = publishing_password_key();
    TkqStringArray lines;
    split_text(sync_string, &lines, QLatin1Char('\n'));
    QSet<QString> listed;
    for (const QString &line : lines) {
        const TkqStringArray fields = line.split(QLatin1Char('\t'));
        // A broken line is skipped without its uid being listed, so the account it stood for is
        // deleted below. A line break inside a title, for example, would leave one piece of 3
        // fields and one of 5, both too short.
        if (fields.size() < 7)
            continue;
        const QString password = blowfish_encrypt_text(fields[4], key);
        const QString uid = fields[6];
        // Lower case on both sides keeps an account whose uid differs only in case from being
        // deleted.
        listed.insert(uid.toLower());
        const TkqStringArray values{fields[0], fields[1], fields[2], fields[3], password, fields[5], uid};
        const TkqResults rows = db_query(
            m_db,
            QStringLiteral("SELECT account_type, url, title, username, password, categories, selected_categories, "
                           "comment_open, tags from publishing_accounts where uid = ?"),
            {uid});
        if (rows.isEmpty()) {
            db_query(m_db, kInsertAccount, values);
            changed = true;
            continue;
        }
        const TkqStringArray &row = rows.first();
        // Equal rows are passed over so that the result stays false when nothing differs. The
        // positions are one lower than in kSelectAccounts because this query does not read id, and
        // the password is compared in its enciphered form.
        if (row.value(0) == fields[0] && row.value(1) == fields[1] && row.value(2) == fields[2] &&
            row.value(3) == fields[3] && row.value(4) == password && row.value(7) == fields[5])
            continue;
        db_query(m_db, kUpdateAccount, values);
        changed = true;
    }
    for (const TkqStringArray &row : db_query(m_db, QStringLiteral("SELECT uid from publishing_accounts"))) {
        if (listed.contains(row.value(0).toLower()))
            continue;
        db_query(m_db, QStringLiteral("DELETE FROM publishing_accounts WHERE uid = ?"), {row.value(0)});
        changed = true;
    }
    transaction.commit();
    return changed;
}
