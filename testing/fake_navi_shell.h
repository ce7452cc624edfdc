#pragma once
// A navigation shell whose main window is whichever widget the test names;
// it opens no windows.

#include "library/navi_windows.h"

class FakeNaviShell : public IkqNaviShell
{
public:
    QWidget *main_form() override { return main; }
    int editor_left() override { return 0; }
    bool main_form_fullscreen() override { return false; }
    IkqEditorForm *create_editor_form() override { return nullptr; }
    QWidget *create_statistics_form() override { return nullptr; }
    void init_menuitem(QMenu *) override {}

    QWidget *main = nullptr;
};
