#pragma once
// One account of a publishing site (a WordPress blog), as the publishing
// feature's cache keeps it. The three list fields hold one item per line.

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

struct TkqPublishingAccount {
    QString account_type;
    QString url;
    QString title;
    QString username;
    QString password; // deciphered
    QString categories;
    QString sel_categories;
    QString tags;
    bool comment_open = false;
    QString uid;

    // Empties every text; a new account opens posts for comments.
    void init()
    {
        *this = TkqPublishingAccount();
        comment_open = true;
    }
    void clone(const TkqPublishingAccount &src) { *this = src; }
};

using TkqPublishingAccountList = QList<std::shared_ptr<TkqPublishingAccount>>;
