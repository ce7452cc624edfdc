#pragma once
// The demo account of `make run` and of the sign-in test: an e-mail account
// on the fake cloud whose library is what a new account's library holds on
// the real service: the Inbox, the Trash and the guide folder with a few
// guide sheets written for this program.

#include <QtCore/QString>

#include <string>
#include <vector>

class FakeCloud;

struct DemoGuideSheet {
    QString guid;
    // The sheet's first line, which the sheet list shows as its title.
    QString title;
    // The whole sheet text in the sheet text dialect.
    QString text;
};

struct DemoAccount {
    QString user_id;
    std::string email;
    std::string password;
};

// The demo account's user id, e-mail address and password.
DemoAccount demo_account();

// The guide sheets, in the order the guide folder lists them (its manual
// order).
const std::vector<DemoGuideSheet> &demo_guide_sheets();

// Creates the account on the fake with e-mail sign-in and fills its
// library. False (with the reason) when the fake refused part of it.
bool add_demo_account(FakeCloud &cloud, DemoAccount &account, QString *error = nullptr);

// One sheet of the account's library as the service keeps it: its record
// in the folder and its text in the object store.
bool put_library_sheet(FakeCloud &cloud, const QString &user_id, const QString &guid, const QString &folder, int rank,
                       const QString &text, QString *error = nullptr);

// Fills an account's library: the three folders every library has and the
// guide sheets. The token must be one of the account's clients.
bool fill_new_library(FakeCloud &cloud, const QString &user_id, const QString &token, QString *error = nullptr);
