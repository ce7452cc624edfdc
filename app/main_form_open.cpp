#include "app/main_form.h"

void TMainForm::set_open_sheet_guid(const QString &guid) { m_open_sheet_guid = guid.trimmed(); }
bool TMainForm::open_pending_sheet() { return false; }
bool TMainForm::sheet_reachable(const QString &) const { return false; }
void TMainForm::open_document_link(const QString &) {}
void TMainForm::open_service_document(const QString &, const QString &) {}
bool TMainForm::unlock_service_folders(const QStringList &) { return false; }
void TMainForm::bring_to_front() {}
