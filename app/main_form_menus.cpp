#include "app/main_form.h"

void TMainForm::create_menus() {}
void TMainForm::translate_menus() {}
void TMainForm::theme_menu_changed() {}
QMenu *TMainForm::menu(int) const { return nullptr; }
