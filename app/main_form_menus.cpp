// The main window's side of its menus: they live in TkqMainMenus
// (app/main_menus.h), which asks the window for its panel and state.

#include "app/main_form.h"

#include "app/main_menus.h"

void TMainForm::create_menus()
{
    if (m_main_menus)
        return;
    TkqMainMenusHost host;
    host.window = this;
    host.panel = [this] { return m_main_panel; };
    host.fullscreen = [this] { return m_fullscreen; };
    host.closing = [this] { return m_closing; };
    host.message_window = [this] { return m_msg_wnd.get(); };
    m_main_menus = std::make_unique<TkqMainMenus>(std::move(host));
}

TkqMainMenus *TMainForm::main_menus() const
{
    return static_cast<TkqMainMenus *>(m_main_menus.get());
}

void TMainForm::translate_menus()
{
    create_menus();
    main_menus()->translate();
}

void TMainForm::theme_menu_changed()
{
    if (main_menus())
        main_menus()->theme_changed();
}

QMenu *TMainForm::menu(int index) const
{
    return main_menus() ? main_menus()->menu(index) : nullptr;
}

QAction *TMainForm::menu_item(const QString &name) const
{
    return main_menus() ? main_menus()->item(name) : nullptr;
}
