#include "app/settings_registration.h"

#include "app/settings_blog_account.h"
#include "app/main_form.h"
#include "app/settings_form.h"
#include "core/options.h"
#include "core/user_mgr.h"
#include "editor_views/type_ahead.h"
#include "export/views/wordpress_account_form.h"

#include <memory>

void register_settings_form()
{
    set_settings_form_runner([](int page, QWidget *parent_form, const QString &connect_group) {
        std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(parent_form));
        form->set_page(page);
        form->set_connect_group(connect_group);
        const int result = form->exec();
        form.reset();
        // Signed out (the account deleted, too): the settings and the box
        // that asked close together, and the window manager may then leave
        // the focus with no window; the sign-in page would take no keys.
        if ((result == 5 || !user_mgr().signed_in()) && parent_form) {
            // The sign-out follows a moment later: keys typed meanwhile are
            // the address for the sign-in page, not text for the sheet
            // still shown.
            type_ahead().hold(parent_form->window(), sign_in_page_keys_target(), true);
            parent_form->window()->activateWindow();
        }
        return result;
    });
    // The publishing page's Add and Edit open the blog sign-in of the publishing windows.
    register_blog_account_dialog(
        [](const TkqBlogAccountEntry *prefill, int client_width, QWidget *parent, TkqBlogAccountEntry &result) {
            const std::optional<TkqWordPressAccountEntry> entry =
                prefill ? run_wordpress_account_form(
                              parent, client_width, prefill->url, prefill->username, prefill->password)
                        : run_wordpress_account_form(parent, client_width);
            if (!entry)
                return false;
            result = {entry->url, entry->title, entry->username, entry->password, entry->comment_open};
            return true;
        });
}
