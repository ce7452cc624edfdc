#pragma once
// What the sheet list's import, export and desktop shortcuts reach outside
// the program: the file dialogs, the file manager, the desktop folder and
// our own executable. Each is replaceable so that tests run without a
// desktop; an empty function restores the real one. Main thread.

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

struct TkqSheetsSaveDialog {
    QString default_name;
    // Without the dot.
    QString default_ext;
    // As the UI texts keep it: "name|*.ext".
    QString filter;
};

// The chosen file; '' when cancelled.
using TkqSheetsSaveFileDialog = std::function<QString(QWidget *parent, const TkqSheetsSaveDialog &request)>;
// The chosen folder; '' when cancelled.
using TkqSheetsFolderDialog =
    std::function<QString(QWidget *parent, const QString &caption, const QString &start_folder)>;
// The chosen existing files in the dialog's order; none when cancelled.
using TkqSheetsOpenFilesDialog =
    std::function<QStringList(QWidget *parent, const QString &default_ext, const QString &filter)>;
using TkqSheetsFolderOpener = std::function<void(const QString &folder)>;

void set_sheets_save_file_dialog(TkqSheetsSaveFileDialog dialog);
void set_sheets_folder_dialog(TkqSheetsFolderDialog dialog);
void set_sheets_open_files_dialog(TkqSheetsOpenFilesDialog dialog);
// Opens a folder in the file manager after an export.
void set_sheets_folder_opener(TkqSheetsFolderOpener opener);
// Where desktop shortcuts go and what they start ('' restores the desktop
// folder and the running program).
void set_desktop_shortcut_places(const QString &desktop_folder, const QString &executable);

// The local time that names new local-folder files ("yyyy-MM-dd hh.mm.ss");
// replaceable so that tests make two files in the same second.
void set_sheets_local_clock(std::function<QDateTime()> clock);
QDateTime sheets_local_now();
QString sheets_local_file_stamp();

// "name|*.ext" as a file dialog's filter: "name (*.ext)"; several pairs
// become several filters.
QString sheets_dialog_filter(const QString &filter);
// A title as a file name without extension: sanitized, never "." or "..",
// the fallback when nothing is left.
QString sheets_export_file_title(const QString &title, const QString &fallback);

// The dialogs and places as the view uses them.
QString sheets_save_file_dialog(QWidget *parent, const TkqSheetsSaveDialog &request);
QString sheets_folder_dialog(QWidget *parent, const QString &caption, const QString &start_folder);
QStringList sheets_open_files_dialog(QWidget *parent, const QString &default_ext, const QString &filter);
void sheets_open_folder(const QString &folder);
QString desktop_shortcut_folder();
QString desktop_shortcut_executable();
