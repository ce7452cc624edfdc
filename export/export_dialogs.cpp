/*
 * Keeps four replaceable functions in one mutex-guarded store and calls them on behalf of other
 * code. Registering moves a function into its slot; asking or opening copies it out under the
 * lock, then tests or calls the copy. An empty slot gives false or a default-constructed choice,
 * so callers need no check beforehand. Apart from that store, the outcome of a file export is
 * reported by revealing the file on success and showing a message box either way.
 */
#include "export/export_dialogs.h"

#include "core/file_reveal.h"
#include "core/lang_res.h"
#include "core/msg_box.h"

#include <QtCore/QFileInfo>

#include <mutex>

namespace {

struct ExportDialogOpeners {
    std::mutex lock;
    TkqImageExportOpener sheets_image;
    TkqImageExportOpener groups_image;
    TkqPublishingChooser chooser;
    TkqWordPressPostDialog post_dialog;
};

ExportDialogOpeners &export_dialog_openers()
{
    // Built on first use, so a registration made during another file's static initialization
    // already finds it; the language makes this first construction thread-safe.
    static ExportDialogOpeners openers;
    return openers;
}

// A copy taken under the lock, so the call runs without it (the dialogs are modal).
template <typename F>
F export_dialog_opener(F ExportDialogOpeners::*field)
{
    auto &openers = export_dialog_openers();
    std::lock_guard<std::mutex> guard(openers.lock);
    return openers.*field;
}

template <typename F>
void set_export_dialog_opener(F ExportDialogOpeners::*field, F value)
{
    auto &openers = export_dialog_openers();
    std::lock_guard<std::mutex> guard(openers.lock);
    // The function replaced here is destroyed while the lock is held, so nothing it captured may
    // call back into this store from its destructor: the mutex is not recursive.
    openers.*field = std::move(value);
}

} // namespace

void register_sheets_image_export_opener(TkqImageExportOpener opener)
{
    set_export_dialog_opener(&ExportDialogOpeners::sheets_image, std::move(opener));
}

void register_groups_image_export_opener(TkqImageExportOpener opener)
{
    set_export_dialog_opener(&ExportDialogOpeners::groups_image, std::move(opener));
}

void register_publishing_chooser(TkqPublishingChooser chooser)
{
    set_export_dialog_opener(&ExportDialogOpeners::chooser, std::move(chooser));
}

void register_wordpress_post_dialog(TkqWordPressPostDialog dialog)
{
    set_export_dialog_opener(&ExportDialogOpeners::post_dialog, std::move(dialog));
}

bool has_sheets_image_export_opener()
{
    return static_cast<bool>(export_dialog_opener(&ExportDialogOpeners::sheets_image));
}

bool open_sheets_image_export(const TkqStringArray &sheet_guids, QWidget *parent)
{
    const auto opener = export_dialog_opener(&ExportDialogOpeners::sheets_image);
    // The empty test comes first because calling an empty std::function throws
    // std::bad_function_call.
    return opener && opener(sheet_guids, parent);
}

bool open_groups_image_export(const TkqStringArray &group_guids, QWidget *parent)
{
    const auto opener = export_dialog_opener(&ExportDialogOpeners::groups_image);
    return opener && opener(group_guids, parent);
}

bool has_publishing_chooser()
{
    return static_cast<bool>(export_dialog_opener(&ExportDialogOpeners::chooser));
}

TkqPublishingChoice choose_publishing_account(QWidget *parent)
{
    const auto chooser = export_dialog_opener(&ExportDialogOpeners::chooser);
    return chooser ? chooser(parent) : TkqPublishingChoice{};
}

TkqWordPressPostChoice show_wordpress_post_dialog(const TkqStringArray &sheet_guids,
                                                  const TkqPublishingAccount &account, QWidget *parent)
{
    const auto dialog = export_dialog_opener(&ExportDialogOpeners::post_dialog);
    return dialog ? dialog(sheet_guids, account, parent) : TkqWordPressPostChoice{};
}

void report_file_export(bool written, const QString &file_name, const QString &name, QWidget *parent)
{
    const auto text = [](const char *key) { return lang_res().get(QString::fromLatin1(key)); };
    if (written)
        reveal_file_in_file_manager(file_name);
    TkqMsgBoxRequest request;
    // The bracketed name belongs to the failure text only. With an empty name,
    // "/tmp/notes.v2.docx" gives "notes.v2", since completeBaseName cuts at the last dot.
    request.prompt =
        written ? text("export_done")
                : text("export_sheets_failed") +
                      QStringLiteral("\n\n[%1]").arg(name.isEmpty() ? QFileInfo(file_name).completeBaseName() : name);
    request.caption = text("menu_export");
    request.type = written ? TkqMsgDlgType::Information : TkqMsgDlgType::Error;
    request.parent = parent;
    request.buttons = MB_OK;
    request.button_captions = {text("btn_ok")};
    // msg_box_ex needs a variable for this argument; its value is not read afterwards.
    bool checked = false;
    msg_box_ex(request, checked);
}
