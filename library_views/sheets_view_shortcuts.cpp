// Desktop shortcuts to sheets: a launcher file on the user's desktop that
// starts the program with the one argument "open-sheet:" + the sheet's
// guid, in the program's folder and with the program's picture
// (nivra.png beside it) as its icon.

#include "library_views/sheets_view.h"

#include "core/desktop_entry.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library_views/sheets_view_files.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

namespace {

// Writes one launcher file for each selected sheet, after checking the whole selection. A request
// passes through the count limit and the eligibility check before anything is written; then each
// sheet is looked up, checked again and handed to the writer. The writer picks a free file name
// from the sheet's title, builds the entry text, saves it and marks it executable. Failures are
// gathered and reported in one message at the end.
constexpr int kSvsShortcutLimit = 5;

void svs_box(const char *key, TkqMsgDlgType type)
{
    TkqMsgBoxRequest request;
    request.prompt = lang_res().get(QString::fromLatin1(key));
    request.caption = application_title();
    request.type = type;
    request.buttons = MB_OK;
    request.button_captions = {lang_res().get(QStringLiteral("btn_ok"))};
    bool checked = false;
    msg_box_ex(request, checked);
}

// The null test comes first because the later tests read the sheet's group. Both the trash group
// itself and groups that count as trash are refused.
bool svs_sheet_may_have_shortcut(const QString &guid, const TkqSheet *sheet)
{
    return sheet && !guid.startsWith(kGroupExtPrefix) && !TkqSheets::is_guide_sheet(guid) &&
           sheet->group() != kGroupTrash && !groups().is_trash_group(sheet->group());
}

} // namespace

void TkqSheetsView::create_desktop_shortcuts()
{
    create_shortcuts(false);
}

// One unfit sheet refuses the whole list, and an empty list is refused too.
bool TkqSheetsView::sheets_allow_shortcuts(const TkqStringArray &guids)
{
    if (guids.isEmpty())
        return false;
    const std::shared_ptr<TkqAppliedSheets> applied = applied_sheets_for(guids);
    for (const QString &guid : guids) {
        if (!svs_sheet_may_have_shortcut(guid, applied->sheet(guid)))
            return false;
    }
    return true;
}

void TkqSheetsView::create_shortcuts(bool from_menu)
{
    const TkqStringArray guids = selected_guids(from_menu);
    if (guids.isEmpty())
        return;
    // Five sheets pass and six bring up the message, with no launcher written for any of them.
    if (guids.size() > kSvsShortcutLimit) {
        svs_box("desktop_shortcut_limit", TkqMsgDlgType::Information);
        return;
    }
    if (!sheets_allow_shortcuts(guids))
        return;
    // A failure does not stop the loop: if the second of three sheets fails, the first and third
    // still get their launchers and the user sees a single error.
    bool failed = false;
    for (const QString &guid : guids) {
        bool from_db = false;
        const TkqSheetPtr sheet = sheets().sheet_by_guid(guid, from_db, true);
        if (!svs_sheet_may_have_shortcut(guid, sheet.get()) || !create_desktop_shortcut(sheet.get()))
            failed = true;
    }
    if (failed)
        svs_box("desktop_shortcut_failed", TkqMsgDlgType::Error);
}

bool TkqSheetsView::create_desktop_shortcut(TkqSheet *sheet)
{
    if (!sheet)
        return false;
    // A desktop without its folder yet (a fresh account) gets it, as the
    // desktop itself would.
    const QString desktop = desktop_shortcut_folder();
    // mkpath also succeeds when the folder already exists, so only an empty path or a folder that
    // cannot be made ends here.
    if (desktop.isEmpty() || !QDir().mkpath(desktop))
        return false;
    const QString title =
        sheets_export_file_title(TkqSheet::get_title_of_sheet_content(sheets().get_sheets_content({sheet->guid()})),
                                 lang_res().get(QStringLiteral("no_title")));
    const QString base = QDir::cleanPath(desktop) + QLatin1Char('/') + title;
    QString path = base + QStringLiteral(".desktop");
    // Existing launchers are never overwritten by name: with Notes.desktop and Notes1.desktop
    // present, the loop stops at Notes2.desktop.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = base + QString::number(n) + QStringLiteral(".desktop");
    const QString program = desktop_shortcut_executable();
    const QString program_folder = QFileInfo(program).absolutePath();
    // Two layers of escaping apply to this line, and their order matters. Each argument is quoted
    // for the command line here, and the finished line is then escaped as a desktop entry value
    // below, since a reader undoes them in the opposite order.
    const QString exec = desktop_exec_argument(program) + QLatin1Char(' ') +
                         desktop_exec_argument(QStringLiteral("open-sheet:") + sheet->guid());
    // Started in the program's folder, with the program's picture beside it.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + desktop_entry_escape(title) +
                          QStringLiteral("\nExec=") + desktop_entry_escape(exec) + QStringLiteral("\nIcon=") +
                          desktop_entry_escape(program_folder + QStringLiteral("/nivra.png")) +
                          QStringLiteral("\nPath=") + desktop_entry_escape(program_folder) + QLatin1Char('\n');
    // QSaveFile writes to a temporary file and puts it at the final path only on commit. A failed
    // write also makes commit return false, so that one check covers both and no half-written
    // launcher is left behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry.toUtf8());
    if (!file.commit())
        return false;
    // Desktops only start launchers marked as programs.
    QFile::setPermissions(path,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                              QFile::ReadOther | QFile::ExeOther);
    return QFileInfo::exists(path);
}
