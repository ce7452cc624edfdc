/*
 * Hooks the publishing dialogs into the export code through callbacks, so callers there can open
 * them without including the forms.
 */
#include "export/dialogs/export_dialogs_registration.h"

#include "export/dialogs/publishing_form.h"
#include "export/dialogs/publishing_wordpress_form.h"
#include "export/export_dialogs.h"

void register_export_dialogs()
{
    register_publishing_chooser([](QWidget *parent) { return run_publishing_form(parent); });
    register_wordpress_post_dialog([](const TkqStringArray &sheet_guids, const TkqPublishingAccount &account,
                                      QWidget *parent) {
        return run_publishing_wordpress_form(sheet_guids, account, parent);
    });
}

// Empty functions take the place of both callbacks.
void unregister_export_dialogs()
{
    register_publishing_chooser({});
    register_wordpress_post_dialog({});
}
