/*
 * Keeps a replaceable function or value for what the sheet list reaches outside the program, and
 * falls back to the Qt dialogs, folders and clock when none is set. The holders are function-local
 * statics behind accessors that return references, so a setter writes the same object that the
 * dialog and place functions read on their next call. An empty function or an empty override text
 * selects the real behaviour. The remaining functions turn filters, titles and times into the
 * texts that those dialogs and new files need.
 */
#include "library_views/sheets_view_files.h"

#include "core/file_utils.h"
#include "core/paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QFileDialog>

namespace {

// The static is built on the first call, so a setter works however early it runs.
TkqSheetsSaveFileDialog &svf_save_hook()
{
    static TkqSheetsSaveFileDialog hook;
    return hook;
}
TkqSheetsFolderDialog &svf_folder_hook()
{
    static TkqSheetsFolderDialog hook;
    return hook;
}
TkqSheetsOpenFilesDialog &svf_open_hook()
{
    static TkqSheetsOpenFilesDialog hook;
    return hook;
}
TkqSheetsFolderOpener &svf_folder_opener()
{
    static TkqSheetsFolderOpener hook;
    return hook;
}
QString &svf_desktop_override()
{
    static QString value;
    return value;
}
QString &svf_executable_override()
{
    static QString value;
    return value;
}

std::function<QDateTime()> &svf_clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QString svf_documents_folder()
{
    return documents_folder();
}

} // namespace

void set_sheets_save_file_dialog(TkqSheetsSaveFileDialog dialog)
{
    svf_save_hook() = std::move(dialog);
}
void set_sheets_folder_dialog(TkqSheetsFolderDialog dialog)
{
    svf_folder_hook() = std::move(dialog);
}
void set_sheets_open_files_dialog(TkqSheetsOpenFilesDialog dialog)
{
    svf_open_hook() = std::move(dialog);
}
void set_sheets_folder_opener(TkqSheetsFolderOpener opener)
{
    svf_folder_opener() = std::move(opener);
}
// The two places are independent: an empty folder with a filled executable changes only what a
// shortcut starts.
void set_desktop_shortcut_places(const QString &desktop_folder, const QString &executable)
{
    svf_desktop_override() = desktop_folder;
    svf_executable_override() = executable;
}

QString sheets_dialog_filter(const QString &filter)
{
    // "Notes|*.a;*.b|Text|*.txt" splits into four parts and comes out as "Notes (*.a *.b);;Text
    // (*.txt)". Qt parts the patterns of one filter with spaces, hence the replaced semicolons.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps over pairs; a last part without a partner is dropped, and a text without any "|" gives
    // an empty filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts.at(i), QString(parts.at(i + 1)).replace(u';', u' '));
    return filters.join(QStringLiteral(";;"));
}

QString sheets_export_file_title(const QString &title, const QString &fallback)
{
    // Trimming comes before the test, so a name that is down to " .. " is caught as well.
    const QString name = sanitize_file_name(title).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return fallback;
    return name;
}

QString sheets_save_file_dialog(QWidget *parent, const TkqSheetsSaveDialog &request)
{
    // A replacement's answer is returned as it is, without the folder check made below.
    if (svf_save_hook())
        return svf_save_hook()(parent, request);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(svf_documents_folder());
    dialog.setDefaultSuffix(request.default_ext);
    dialog.setNameFilter(sheets_dialog_filter(request.filter));
    dialog.selectFile(request.default_name);
    // value(0) turns an empty list into an empty name, so a cancelled dialog needs no branch of
    // its own.
    const QString file = run_file_dialog(dialog).value(0);
    // The folder must exist; the dialog already asked before overwriting.
    return !file.isEmpty() && QFileInfo(file).absoluteDir().exists() ? file : QString();
}

QString sheets_folder_dialog(QWidget *parent, const QString &caption, const QString &start_folder)
{
    if (svf_folder_hook())
        return svf_folder_hook()(parent, caption, start_folder);
    return QFileDialog::getExistingDirectory(parent,
                                             caption,
                                             start_folder.isEmpty() ? svf_documents_folder() : start_folder);
}

QStringList sheets_open_files_dialog(QWidget *parent, const QString &default_ext, const QString &filter)
{
    if (svf_open_hook())
        return svf_open_hook()(parent, default_ext, filter);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDefaultSuffix(default_ext);
    dialog.setNameFilter(sheets_dialog_filter(filter));
    return run_file_dialog(dialog);
}

void sheets_open_folder(const QString &folder)
{
    // A replacement gets the path unchecked; only the real file manager is spared a folder that
    // does not exist.
    if (svf_folder_opener()) {
        svf_folder_opener()(folder);
        return;
    }
    if (QDir(folder).exists())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString desktop_shortcut_folder()
{
    if (!svf_desktop_override().isEmpty())
        return svf_desktop_override();
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString desktop_shortcut_executable()
{
    if (!svf_executable_override().isEmpty())
        return svf_executable_override();
    return QCoreApplication::applicationFilePath();
}

void set_sheets_local_clock(std::function<QDateTime()> clock)
{
    svf_clock() = std::move(clock);
}

QDateTime sheets_local_now()
{
    return svf_clock() ? svf_clock()() : QDateTime::currentDateTime();
}

// Dots part the time because some file systems refuse colons: seven past nine gives "09.07.00".
// Two calls within one second give the same stamp, so a caller that creates files has to make the
// name unique.
QString sheets_local_file_stamp()
{
    return sheets_local_now().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
}
