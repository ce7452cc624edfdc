#pragma once
// The program's main window, as the kit's dialogs see it: they centre on it
// when they have no parent of their own and take its pixels per inch until
// they are set up. The shell sets it when it creates the main window; until
// then (and in tests that set none) there is none.

class QWidget;

// Null when there is none, or once it was destroyed.
QWidget *main_form();
void set_main_form(QWidget *form);
