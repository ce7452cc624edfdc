/*
 * Keeps the publishing accounts of the database as a list in memory, shared by the program through
 * one instance. Changes are written to the database first, and load() then replaces the whole
 * list, so the list is never edited in place. Lookups use only the list in memory, under m_lock.
 * Database errors derived from std::exception do not reach callers: a write reports failure and a
 * load leaves the list empty.
 */
#include "export/publishing_accounts.h"

#include "core/singleton_holder.h"
#include "core/threads.h"
#include "library/database.h"

#include <QtCore/QRegularExpression>

namespace {

TkqSingletonHolder<TkqPublishingAccounts> g_publishing_accounts;

// Written as the account's type by both add and update; the two must agree, or an update would
// change the type of a row.
const QString kAccountTypeWordPress = QStringLiteral("wp");

// The stored form of a list of names: "a" and "b" become one text with a CR LF between them.
// get_lines is the way back, and an empty list becomes an empty text, which it reads as no lines.
QString accounts_joined_lines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// A database change as a result; a raised database error is a failure.
template <class Write>
bool accounts_db_write(Write write)
{
    try {
        return write();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

TkqPublishingAccounts::TkqPublishingAccounts()
{
    load();
}

// The database is read into a local list without the lock, so readers do not wait for it. The lock
// covers just the swap, and it is released before the old list is destroyed, as guard is declared
// last.
void TkqPublishingAccounts::load()
{
    TkqPublishingAccountList fresh;
    try {
        db().load_publishing_accounts(fresh);
    } catch (const std::exception &) {
        // Drops what was read before the error, so that a part of the accounts is not taken for
        // all of them.
        fresh.clear();
    }
    const std::lock_guard guard(m_lock);
    m_accounts.swap(fresh);
}

void TkqPublishingAccounts::reload()
{
    // The weak pointer lets the object go away before the main thread gets to the work; the lambda
    // then does nothing. Unlike shared_from_this, this does not throw when no shared pointer owns
    // the object.
    const std::weak_ptr<TkqPublishingAccounts> weak = weak_from_this();
    if (weak.expired()) {
        // Not owned by a shared pointer (a test's own instance): the caller
        // keeps it alive.
        TkqThread::ensure_in_main_thread([this] { load(); });
        return;
    }
    TkqThread::ensure_in_main_thread([weak] {
        if (const auto self = weak.lock())
            self->load();
    });
}

bool TkqPublishingAccounts::add_wp_account(const QString &url, const QString &title, const QString &username,
                                           const QString &password, bool comment_open)
{
    const bool added = accounts_db_write([&] {
        return db().add_publishing_account(kAccountTypeWordPress, url, title, username, password, comment_open) > 0;
    });
    // A failed add changed nothing worth reading again, so the list stays as it is.
    if (added)
        load();
    return added;
}

bool TkqPublishingAccounts::update_wp_account(const QString &uid, const QString &url, const QString &title,
                                              const QString &username, const QString &password, bool comment_open)
{
    const bool result = accounts_db_write([&] {
        return db().update_publishing_account(uid, kAccountTypeWordPress, url, title, username, password, comment_open);
    });
    // Runs after a failure too, so the list shows what the database holds and not what the caller
    // asked for.
    load();
    return result;
}

void TkqPublishingAccounts::remove_account(const QString &uid)
{
    accounts_db_write([&] { return db().remove_publishing_account(uid); });
    // The caller gets no result; after this load the list shows whether the account is gone.
    load();
}

bool TkqPublishingAccounts::update_categories(const QString &uid, const QStringList &categories)
{
    const bool result = accounts_db_write(
        [&] { return db().update_publishing_account_categories(uid, accounts_joined_lines(categories)); });
    load();
    return result;
}

bool TkqPublishingAccounts::update_selected_categories(const QString &uid, const QStringList &selected_categories)
{
    const bool result = accounts_db_write([&] {
        return db().update_publishing_account_selected_categories(uid, accounts_joined_lines(selected_categories));
    });
    load();
    return result;
}

bool TkqPublishingAccounts::update_tags(const QString &uid, const QStringList &tags)
{
    const bool result =
        accounts_db_write([&] { return db().update_publishing_account_tags(uid, accounts_joined_lines(tags)); });
    load();
    return result;
}

// One reader for the three text fields, picked by a member pointer. An unknown uid and an empty
// field look the same to the caller: no lines and 0.
int TkqPublishingAccounts::get_lines(const QString &uid, QString TkqPublishingAccount::*field, QStringList &lines) const
{
    lines.clear();
    const std::lock_guard guard(m_lock);
    for (const PTkqPublishingAccount &account : m_accounts) {
        if (account->uid != uid)
            continue;
        // A reference into the account, not a copy; the lock is held until the function returns.
        const QString &text = (*account).*field;
        if (!text.isEmpty()) {
            // CR LF stands first so that it counts as one break: "a\r\nb" gives a and b, where a
            // lone \r tried first would put an empty line between them.
            lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            // A closing line break ends the last line; it starts no new one.
            if (lines.last().isEmpty())
                lines.removeLast();
        }
        break;
    }
    return static_cast<int>(lines.size());
}

int TkqPublishingAccounts::get_categories(const QString &uid, QStringList &categories) const
{
    return get_lines(uid, &TkqPublishingAccount::categories, categories);
}

int TkqPublishingAccounts::get_selected_categories(const QString &uid, QStringList &selected_categories) const
{
    return get_lines(uid, &TkqPublishingAccount::sel_categories, selected_categories);
}

int TkqPublishingAccounts::get_tags(const QString &uid, QStringList &tags) const
{
    return get_lines(uid, &TkqPublishingAccount::tags, tags);
}

PTkqPublishingAccount TkqPublishingAccounts::get_account_by_uid(const QString &uid) const
{
    const std::lock_guard guard(m_lock);
    for (const PTkqPublishingAccount &account : m_accounts) {
        if (account->uid == uid)
            return account;
    }
    return nullptr;
}

PTkqPublishingAccount TkqPublishingAccounts::get(int index) const
{
    const std::lock_guard guard(m_lock);
    // The list may shrink between a caller's count() and this call, so an index out of range gives
    // null and callers have to check.
    if (index < 0 || index >= m_accounts.size())
        return nullptr;
    return m_accounts.at(index);
}

int TkqPublishingAccounts::count() const
{
    const std::lock_guard guard(m_lock);
    return static_cast<int>(m_accounts.size());
}

// Returns the list by value, so a caller can walk it without the lock while a later load swaps in
// a new one.
TkqPublishingAccountList TkqPublishingAccounts::accounts() const
{
    const std::lock_guard guard(m_lock);
    return m_accounts;
}

TkqPublishingAccounts &get_publishing_accounts()
{
    // The instance has to be made by make_shared: reload relies on weak_from_this, which finds no
    // owner otherwise.
    return g_publishing_accounts.get([] { return std::make_shared<TkqPublishingAccounts>(); });
}

// References taken from get_publishing_accounts earlier must not be used after this.
void free_publishing_accounts()
{
    g_publishing_accounts.reset();
}
