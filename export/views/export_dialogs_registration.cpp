/*
 * Connects the export module's four dialog openers to the forms that implement them, so code that
 * opens a dialog needs no form header. Each opener is a captureless lambda that passes its
 * arguments on and returns the form's result. Unregistering passes an empty value for the same
 * four.
 */
#include "export/views/export_dialogs_registration.h"

#include "export/export_dialogs.h"
#include "export/views/export_image_form.h"
#include "export/views/publishing_form.h"
#include "export/views/publishing_wordpress_form.h"

void register_export_dialogs()
{
    register_publishing_chooser([](QWidget *parent) { return run_publishing_form(parent); });
    register_wordpress_post_dialog(
        [](const TkqStringArray &sheet_guids, const TkqPublishingAccount &account, QWidget *parent) {
            return run_publishing_wordpress_form(sheet_guids, account, parent);
        });
    register_sheets_image_export_opener(
        [](const TkqStringArray &guids, QWidget *parent) { return run_export_image_for_sheets(guids, parent); });
    register_groups_image_export_opener(
        [](const TkqStringArray &guids, QWidget *parent) { return run_export_image_for_groups(guids, parent); });
}

void unregister_export_dialogs()
{
    // Keep this list in step with register_export_dialogs: an opener added there and not emptied
    // here would stay set.
    register_publishing_chooser({});
    register_wordpress_post_dialog({});
    register_sheets_image_export_opener({});
    register_groups_image_export_opener({});
}
