#pragma once
// The editor view as the sheet editor's host: pictures from the attachment
// store (also on the editor's picture thread), the link, table and footnote
// dialogs, the object menus and the spelling menu; and as the find bar's
// host. The desktop calls (opening files and addresses, the Save As
// dialog, showing a file in the file manager) and the three dialogs can be
// replaced, for tests.

#include "editor_views/editor_view_seams.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <atomic>
#include <functional>

class QUrl;
class QWidget;

// ---- Replaceable desktop calls and dialogs -----------------------------------

struct TkqEditorViewDesktop {
    // Every open action of the view (links, attachments).
    std::function<bool(const QUrl &url)> open_url;
    // Save As for a picture: the chosen file name, '' when cancelled.
    std::function<QString(QWidget *parent, const QString &file_name, const QString &extension)> save_file_name;
    // Shows a saved file in the file manager.
    std::function<void(const QString &path)> reveal_file;
};
// Empty members take the desktop's own.
void set_editor_view_desktop(TkqEditorViewDesktop desktop);
const TkqEditorViewDesktop &editor_view_desktop();

struct TkqEditorViewDialogs {
    std::function<bool(const QString &text, const QString &url, const QString &title, QString &new_text,
                       QString &new_url, QString &new_title, QWidget *form)>
        link;
    std::function<bool(const QString &table_text, int row, int col, QString &result, QWidget *form)> table;
    std::function<bool(const QString &text, QString &result, bool in_main_form, QWidget *form)> footnote;
};
// Empty members take the defaults: the link and footnote dialogs; the table
// dialog lives in a target of its own, which registers it (until then no
// table dialog opens).
void set_editor_view_dialogs(TkqEditorViewDialogs dialogs);
const TkqEditorViewDialogs &editor_view_dialogs();
// The dialogs as set: the answer and the outputs of the one that ran.
bool editor_view_link_dialog(const QString &text, const QString &url, const QString &title, QString &new_text,
                             QString &new_url, QString &new_title, QWidget *form);
bool editor_view_table_dialog(const QString &table_text, int row, int col, QString &result, QWidget *form);
bool editor_view_footnote_dialog(const QString &text, QString &result, bool in_main_form, QWidget *form);
// Every open action of the view goes through here.
bool editor_view_open_url(const QUrl &url);

// ---- Files handed to the desktop --------------------------------------------------

// Links open by the footnote dialog's rule (footnote_openable_url): web
// and mail addresses only.
// A picture file by both its name and its content: the file types the view
// hands to other programs.
bool editor_view_file_is_picture(const QString &file_name);

// ---- The editor's host --------------------------------------------------------------

class TkqEditorViewDelegate : public TkqEditorViewEditorDelegate
{
public:
    explicit TkqEditorViewDelegate(TkqEditorView *view);

    void do_mouse_up(int x, int y) override;
    void do_selection_changed() override;
    void do_focus_changed(bool focused) override;
    void drop_files(const QStringList &files) override;
    void popup_image_menu(TkqAttachmentItem *control, const QString &show_size, int x, int y) override;
    void open_attachment(const QString &key) override;
    bool edit_link(TkqAttachmentItem *control, QString &text, QString &url, QString &title) override;
    bool edit_table(const QString &table_text, int row, int col, QString &new_table_text) override;
    bool hold_keys_for_dialog() override;
    bool edit_footnote(TkqAttachmentItem *control, QString &text) override;
    void popup_link_menu(TkqAttachmentItem *control, int x, int y) override;
    void popup_table_menu(TkqTableItemInfo *table, int first_row, int first_col, int last_row, int last_col, int x,
                          int y, const QString &selected_text, bool empty_cell) override;
    void popup_footnote_menu(TkqAttachmentItem *control, int x, int y) override;
    void show_insert_link() override;
    void show_insert_table() override;
    void show_insert_footnote() override;
    void popup_aiconfirm_menu(TkqAttachmentItem *control, int x, int y) override;
    void mark_used_ai() override;
    void press_escape() override;
    // Any thread: touches the attachment store, files and this object only.
    bool load_image(const QString &key, const QString &original_name, const QString &show_size, QImage &picture,
                    int &status, int &progress) override;
    bool get_preview_size(const QString &key, const QString &show_size, int &width, int &height) override;
    bool get_image_size(const QString &key, int &width, int &height) override;
    bool import_image_file(const QString &file_name, QString &key, QString &original_name, int &width,
                           int &height) override;
    void save_pasted_image(const QImage &picture, int &width, int &height, QString &key) override;

    // Set by the main thread at each load: the main window edits a
    // local-folder sheet.
    void set_local_folder_sheet(bool on) { m_local_folder_sheet = on; }
    bool local_folder_sheet() const { return m_local_folder_sheet; }
    int preview_cache_count() const;

private:
    std::atomic<bool> m_local_folder_sheet{false};
    mutable QMutex m_preview_cache_lock;
    // key + "_" + size -> pixel size.
    QHash<QString, QSize> m_preview_cache;
};

// ---- The find bar's host ------------------------------------------------------------

class TkqEditorViewFindBarDelegate : public TkqEditorViewFindDelegate
{
public:
    using TkqEditorViewFindDelegate::TkqEditorViewFindDelegate;
    void find_start(const QString &text) override;
    void find_next(const QString &text) override;
    void find_prior(const QString &text) override;
    void find_cleared() override;
    void replace(const QString &text, const QString &replace_text) override;
    void replace_all(const QString &text, const QString &replace_text) override;
    void panel_closed() override;
    void close_requested() override;
};
