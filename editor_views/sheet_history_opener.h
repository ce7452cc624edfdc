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
