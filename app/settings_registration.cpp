#include "app/settings_registration.h"

#include "app/settings_form.h"
#include "core/options.h"

#include <memory>

void register_settings_form()
{
    set_settings_form_runner([](int page, QWidget *parent_form, const QString &connect_group) {
        std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(parent_form));
        form->set_page(page);
        form->set_connect_group(connect_group);
        return form->exec();
    });
}
