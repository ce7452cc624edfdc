#pragma once
// TkqPublishingAccounts: the user's publishing accounts (the blogs the user
// can publish to), kept in step with the database: every change is written
// there first and the whole list is loaded again.
//
// Look-ups are safe from any thread: the list's lock is held only while
// searching. Records are shared, so one handed out stays readable after a
// reload; it then shows the state of the load it came from (callers that
// need a copy of their own use clone).

#include "library/publishing_account.h"

#include <QtCore/QStringList>

#include <memory>
#include <mutex>

using PTkqPublishingAccount = std::shared_ptr<TkqPublishingAccount>;

class TkqPublishingAccounts : public std::enable_shared_from_this<TkqPublishingAccounts>
{
public:
    // Creates the list and loads it.
    TkqPublishingAccounts();

    // Loads the list again on the main thread: at once when called there,
    // else queued.
    void reload();

    // Only the account type "wp" is made or changed here.
    bool add_wp_account(const QString &url, const QString &title, const QString &username, const QString &password,
                        bool comment_open);
    bool update_wp_account(const QString &uid, const QString &url, const QString &title, const QString &username,
                           const QString &password, bool comment_open);
    void remove_account(const QString &uid);

    // The lines are stored joined by CR LF; the database's result.
    bool update_categories(const QString &uid, const QStringList &categories);
    bool update_selected_categories(const QString &uid, const QStringList &selected_categories);
    bool update_tags(const QString &uid, const QStringList &tags);

    // The list is cleared, then filled with the field's lines when the
    // account exists; the list's count.
    int get_categories(const QString &uid, QStringList &categories) const;
    int get_selected_categories(const QString &uid, QStringList &selected_categories) const;
    int get_tags(const QString &uid, QStringList &tags) const;

    PTkqPublishingAccount get_account_by_uid(const QString &uid) const;
    // nullptr for a position outside the list.
    PTkqPublishingAccount get(int index) const;
    int count() const;
    // The records as they stand.
    TkqPublishingAccountList accounts() const;

private:
    void load();
    int get_lines(const QString &uid, QString TkqPublishingAccount::*field, QStringList &lines) const;

    mutable std::mutex m_lock;
    TkqPublishingAccountList m_accounts;
};

// The singleton, created and loaded on first call.
TkqPublishingAccounts &get_publishing_accounts();
// Frees it at shut-down (and between tests); the next call creates it anew.
void free_publishing_accounts();
