#pragma once
// The revision-history dialog of a sheet as other screens reach it: opened
// modally over parent with the version history_id selected (the newest when
// it is not found), without its restore action when preview_only. The
// dialog's own code registers the opener; until then, and in tests that
// register none, nothing opens. Main thread.

#include <QtCore/QString>

#include <functional>

class QWidget;

using TkqSheetHistoryOpener =
    std::function<void(QWidget *parent, const QString &sheet_id, const QString &history_id, bool preview_only)>;

void set_sheet_history_opener(TkqSheetHistoryOpener opener);
// False when no opener is registered.
bool open_sheet_history(QWidget *parent, const QString &sheet_id, const QString &history_id, bool preview_only);

// The dialog as the sheet list opens it, with its restore actions: the
// modal result (1 restores into the sheet, 6 as a new sheet, anything else
// restores nothing) and the text of the chosen version. The dialog's code
// registers it; until then the answer is a cancelled dialog.
struct TkqSheetHistoryChoice {
    int modal_result = 2;
    QString restore_content;
};
using TkqSheetHistoryRestoreOpener = std::function<TkqSheetHistoryChoice(QWidget *parent, const QString &sheet_id)>;

void set_sheet_history_restore_opener(TkqSheetHistoryRestoreOpener opener);
TkqSheetHistoryChoice open_sheet_history_for_restore(QWidget *parent, const QString &sheet_id);
