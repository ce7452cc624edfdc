#include "app/main_form.h"

void TMainForm::attach_messages() {}
void TMainForm::detach_messages() {}
void TMainForm::hub_message(int, qint32, qint32, const TkqDict *) {}
void TMainForm::ipc_text_received(QObject *, const QString &) {}
void TMainForm::toggle_full_screen() {}
void TMainForm::open_files_message() {}
int TMainForm::query_editor_right() const { return 0; }
void TMainForm::sign_out(bool) {}
