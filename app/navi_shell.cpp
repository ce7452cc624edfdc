/*
 * Forwards the navigation manager's questions to a main window held through a QPointer, so once
 * that window is destroyed the edges read 0, fullscreen reads false and the window itself nullptr.
 */
#include "app/navi_shell.h"

#include "app/main_form.h"
#include "editor_views/editor_form.h"
#include "editor_views/statistics_form.h"
#include "ui/menus.h"

TkqAppNaviShell::TkqAppNaviShell(TMainForm *form) : m_form(form) {}

QWidget *TkqAppNaviShell::main_form()
{
    return m_form.data();
}

int TkqAppNaviShell::editor_left()
{
    return m_form ? m_form->get_editor_left() : 0;
}

int TkqAppNaviShell::editor_right()
{
    return m_form ? m_form->query_editor_right() : 0;
}

bool TkqAppNaviShell::main_form_fullscreen()
{
    return m_form && m_form->fullscreen();
}

IkqEditorForm *TkqAppNaviShell::create_editor_form()
{
    return new TEditorForm();
}

QWidget *TkqAppNaviShell::create_statistics_form()
{
    // The leading :: picks the free function; without it the method would call itself.
    return ::create_statistics_form();
}

void TkqAppNaviShell::init_menuitem(QMenu *menu)
{
    if (menu)
        menu_utils().init_menu(menu);
}
