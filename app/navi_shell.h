#pragma once
// The application shell as the navigation manager sees it: the main window,
// the separate sheet windows and the statistics window it opens.

#include "library/navi_windows.h"

#include <QtCore/QPointer>

class TMainForm;

class TkqAppNaviShell : public IkqNaviShell
{
public:
    explicit TkqAppNaviShell(TMainForm *form);

    QWidget *main_form() override;
    int editor_left() override;
    int editor_right() override;
    bool main_form_fullscreen() override;
    IkqEditorForm *create_editor_form() override;
    QWidget *create_statistics_form() override;
    void init_menuitem(QMenu *menu) override;

private:
    QPointer<TMainForm> m_form;
};
