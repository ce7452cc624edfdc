// The folder tree's dialogs as replaceable functions, and the folder export
// picker.

#include "library_views/groups_dialogs.h"

#include "core/file_utils.h"
#include "core/lang_res.h"
#include "core/modal_keys.h"
#include "library_views/password_forms.h"
#include "library_views/tag_popups.h"
#include "ui/base_form.h"
#include "ui/external_folder_warn_form.h"
#include "ui/folder_overview_form.h"
#include "ui/input_form.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>

#include <memory>

namespace {

// CreateWithParentForm is used only when there is a parent; a null parent goes through Create
// instead. The unique_ptr owns the form, so it is destroyed when the calling function returns,
// after exec has ended.
template <class Form>
std::unique_ptr<Form> gd_make_form(QWidget *parent)
{
    return std::unique_ptr<Form>(parent ? TkqBaseForm::CreateWithParentForm<Form>(parent)
                                        : TkqBaseForm::Create<Form>(nullptr));
}

// Builds a fresh set on each call, which lets the same code fill the table at first use and
// restore it in reset_groups_view_dialogs.
TkqGroupsViewDialogs gd_default_dialogs()
{
    TkqGroupsViewDialogs d;
    d.input_text = [](const QString &caption,
                      const QString &prompt,
                      QString &text,
                      bool is_password,
                      const TkqNotifyEvent &on_forgot_password,
                      QWidget *parent) {
        return ::input_text(caption, prompt, text, is_password, on_forgot_password, parent);
    };
    d.export_folder = [](TkqFolderExportPick &pick, QWidget *parent) {
        // The constructor reads pick and only take_choice writes to it, so a cancelled dialog
        // leaves the caller's values as they were.
        TkqFolderExportPicker picker(parent, pick);
        if (exec_modal(picker) != QDialog::Accepted)
            return false;
        picker.take_choice(pick);
        // An accepted dialog without a folder still counts as no choice.
        return !pick.folder.isEmpty();
    };
    d.choose_folder = [](const QString &title, const QString &start_folder, QString &folder) {
        return ::choose_folder(title, start_folder, folder);
    };
    d.external_folder_warning = [](QWidget *parent) {
        auto form = gd_make_form<TExternalFolderWarnForm>(parent);
        return form->exec() == MR_OK;
    };
    d.set_lock_password = [](QWidget *parent) {
        auto form = gd_make_form<TChangeLockPasswordForm>(parent);
        return form->exec() == MR_OK;
    };
    d.folder_overview = [](uint32_t sheets,
                           uint32_t words,
                           uint32_t chars,
                           uint32_t all_sheets,
                           uint32_t all_words,
                           uint32_t all_chars,
                           bool has_subfolder,
                           QWidget *parent) {
        auto form = gd_make_form<TFolderOverviewForm>(parent);
        // The counts must be in the form before exec, which blocks until it closes. has_subfolder
        // comes last here but sits between the two groups of counts in TkqFolderOverviewCounts, so
        // pass the fields by name.
        form->set_val(sheets, words, chars, all_sheets, all_words, all_chars, has_subfolder);
        form->exec();
    };
    d.tag_color_picker = [](const QRect &anchor,
                            const QString &color,
                            QWidget *parent,
                            std::function<void(const QString &color)>
                                on_selected,
                            QObject *owner) {
        show_tag_color_picker(anchor, color, parent, std::move(on_selected), owner);
    };
    return d;
}

TkqGroupsViewDialogs &gd_dialogs()
{
    // Built on the first call, and handed out by reference so that an assigned function is what
    // later callers get.
    static TkqGroupsViewDialogs dialogs = gd_default_dialogs();
    return dialogs;
}

} // namespace

TkqFolderExportPicker::TkqFolderExportPicker(QWidget *parent, const TkqFolderExportPick &pick)
    : QFileDialog(parent, lang_res().get(QStringLiteral("menu_export")), pick.start_folder)
{
    // Our own dialog, so that the two boxes can join its layout.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    // The grid exists only because the non-native option set above makes Qt build its own widgets,
    // so that option has to come first.
    auto *grid = qobject_cast<QGridLayout *>(layout());
    const auto add_box = [this, grid](const char *name, const QString &text, bool checked) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(QLatin1String(name));
        box->setChecked(checked);
        // rowCount is read anew for each box: with rows 0 to 3 in use the first box goes to row 4
        // and the next to row 5, each across all columns. Without a grid the box is still a child
        // of the dialog.
        if (grid)
            grid->addWidget(box, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        return box;
    };
    // A box that is not wanted stays null, and take_choice relies on that.
    if (pick.show_single)
        m_single = add_box(kSingleBoxName, lang_res().get(QStringLiteral("export_to_single")), pick.single);
    if (pick.show_subfolders)
        m_subfolders = add_box(kSubfoldersBoxName, lang_res().get(QStringLiteral("with_subfolders")), pick.subfolders);
}

// A box that was not shown leaves its flag in pick untouched. The folder is always overwritten,
// with an empty string when nothing is selected.
void TkqFolderExportPicker::take_choice(TkqFolderExportPick &pick) const
{
    const QStringList chosen = selectedFiles();
    pick.folder = chosen.isEmpty() ? QString() : chosen.first();
    if (m_single)
        pick.single = m_single->isChecked();
    if (m_subfolders)
        pick.subfolders = m_subfolders->isChecked();
}

int groups_view_box(const QString &prompt, const QString &caption, TkqMsgDlgType type, int buttons,
                    const QStringList &captions, int default_index, QWidget *parent)
{
    TkqMsgBoxRequest request;
    request.prompt = prompt;
    request.caption = caption;
    request.type = type;
    request.parent = parent;
    request.buttons = buttons;
    request.button_captions = captions;
    request.default_index = default_index;
    bool checked = false;
    return msg_box_ex(request, checked);
}

TkqGroupsViewDialogs &groups_view_dialogs()
{
    return gd_dialogs();
}

void reset_groups_view_dialogs()
{
    // Assigns into the same object, so references from groups_view_dialogs stay valid. Don't call
    // it from inside one of these functions, as that would destroy the function while it runs.
    gd_dialogs() = gd_default_dialogs();
}
