/*
 * Keeps a single dialog function in a function-local static, made on first use, which registering
 * replaces and showing copies and calls; with none registered, showing returns false and leaves
 * result untouched.
 */
#include "app/settings_blog_account.h"

namespace {

TkqBlogAccountDialog &sba_dialog()
{
    static TkqBlogAccountDialog dialog;
    return dialog;
}

} // namespace

void register_blog_account_dialog(TkqBlogAccountDialog dialog)
{
    sba_dialog() = std::move(dialog);
}

bool has_blog_account_dialog()
{
    return bool(sba_dialog());
}

bool show_blog_account_dialog(const TkqBlogAccountEntry *prefill, int client_width, QWidget *parent,
                              TkqBlogAccountEntry &result)
{
    // A copy: the dialog may register another while it runs.
    const TkqBlogAccountDialog dialog = sba_dialog();
    return dialog && dialog(prefill, client_width, parent, result);
}
