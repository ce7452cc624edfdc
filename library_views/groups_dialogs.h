#pragma once
// The modal dialogs the folder tree's commands open, each behind one
// replaceable function so that tests answer them without a modal loop. The
// defaults show the UI kit's dialogs. Main thread only.

#include "core/msg_box.h"
#include "ui/kit_paint.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtWidgets/QFileDialog>

#include <functional>

class QCheckBox;

// What the folder export picker asks and answers: the two boxes are shown
// only when wanted; their states come back ticked or not.
struct TkqFolderExportPick {
    QString start_folder;
    bool show_single = false;
    bool single = false;
    bool show_subfolders = false;
    bool subfolders = false;
    // The chosen folder, as picked.
    QString folder;
};

// The folder picker of folder exports: a non-native directory dialog with
// the two option boxes added under its own controls.
class TkqFolderExportPicker : public QFileDialog
{
public:
    // The boxes' object names.
    static constexpr const char *kSingleBoxName = "export_box_1001";
    static constexpr const char *kSubfoldersBoxName = "export_box_1002";

    TkqFolderExportPicker(QWidget *parent, const TkqFolderExportPick &pick);
    QCheckBox *single_box() const { return m_single; }
    QCheckBox *subfolders_box() const { return m_subfolders; }
    // Copies the boxes and the chosen folder into pick.
    void take_choice(TkqFolderExportPick &pick) const;

private:
    QCheckBox *m_single = nullptr;
    QCheckBox *m_subfolders = nullptr;
};

struct TkqGroupsViewDialogs {
    // One line of text (ui/input_form.h).
    std::function<bool(const QString &caption, const QString &prompt, QString &text, bool is_password,
                       const TkqNotifyEvent &on_forgot_password, QWidget *parent)>
        input_text;
    // The folder export picker; true when a folder was chosen.
    std::function<bool(TkqFolderExportPick &pick, QWidget *parent)> export_folder;
    // The local-folder picker: true with the chosen folder.
    std::function<bool(const QString &title, const QString &start_folder, QString &folder)> choose_folder;
    // The notice before the first local folder; true when confirmed.
    std::function<bool(QWidget *parent)> external_folder_warning;
    // The dialog that sets the folder-lock password; true on OK.
    std::function<bool(QWidget *parent)> set_lock_password;
    // The folder overview with its counts.
    std::function<void(uint32_t sheets, uint32_t words, uint32_t chars, uint32_t all_sheets, uint32_t all_words,
                       uint32_t all_chars, bool has_subfolder, QWidget *parent)>
        folder_overview;
    // The tag colour picker at a screen rectangle.
    std::function<void(const QRect &anchor, const QString &color, QWidget *parent,
                       std::function<void(const QString &color)> on_selected, QObject *owner)>
        tag_color_picker;
};

// A box through the program's message box: the buttons' captions in the
// kinds' order, default_index counting those buttons. Its modal result.
int groups_view_box(const QString &prompt, const QString &caption, TkqMsgDlgType type, int buttons,
                    const QStringList &captions, int default_index, QWidget *parent);

// The functions in use; tests assign their own and call
// reset_groups_view_dialogs afterwards.
TkqGroupsViewDialogs &groups_view_dialogs();
void reset_groups_view_dialogs();
