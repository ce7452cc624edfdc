#pragma once
// The blog account dialog as the settings' publishing page reaches it: the
// window that asks for a blog's address and credentials (and checks them)
// lives with the publishing windows and registers itself here. Until one is
// registered, adding or editing an account does nothing. Main thread.

#include <QtCore/QString>

#include <functional>

class QWidget;

struct TkqBlogAccountEntry {
    QString url;
    QString title;
    QString username;
    QString password;
    bool comment_open = false;
};

// Shows the dialog modally over parent, prefilled from prefill when it is
// given (url, user name and password), sized for the settings' client
// width; true with the entered account in result when it ended with OK.
using TkqBlogAccountDialog = std::function<bool(const TkqBlogAccountEntry *prefill, int client_width, QWidget *parent,
                                                TkqBlogAccountEntry &result)>;

// An empty function removes the dialog.
void register_blog_account_dialog(TkqBlogAccountDialog dialog);
bool has_blog_account_dialog();
bool show_blog_account_dialog(const TkqBlogAccountEntry *prefill, int client_width, QWidget *parent,
                              TkqBlogAccountEntry &result);
