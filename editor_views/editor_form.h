#pragma once
// The separate sheet window: one editor view filling a frameless window
// with a one-pixel border, the auto-hiding bar with the File, Edit and
// Markup menus and their shortcuts, the notices the hub asks for, and the
// export and publishing of the window's sheet. The window shares the sheet
// object with every other view of the sheet (the listed one, or the stored
// one that the list takes over while the window holds it), saves it when it
// is deactivated or closed, and closes itself when the
// sheet disappears or its folder is locked. The navigation manager creates
// it and keeps one per sheet. Main thread.

#include "core/display_utils.h"
#include "editor_views/editor_view.h"
#include "export/export.h"
#include "library/navi_windows.h"
#include "library/publishing_account.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class TkqExternalSheet;
class TkqMenuBar;
class TkqSheet;
struct TkqWordPressPostChoice;

// The file dialogs of the window (save for exports, open for pictures) as
// configured; returns the chosen files, none for Cancel. Tests put their own
// in place of the modal run; an empty function restores it.
using TkqEditorFormFileDialogRunner = std::function<QStringList(QFileDialog &dialog)>;
void set_editor_form_file_dialog_runner(TkqEditorFormFileDialogRunner runner);
// Runs a configured dialog modally, or through the test's runner.
QStringList editor_form_run_file_dialog(QFileDialog &dialog);

// The clock of the shared notice throttles, in ms since the epoch; an empty
// function restores the system clock.
void set_editor_form_clock(std::function<qint64()> now_ms);

// Posts a sheet text to a blog; true with the post's address when it went
// through. Tests replace the real post; an empty function restores it.
using TkqEditorFormPoster =
    std::function<bool(const TkqPublishingAccount &account, const TkqWordPressPostChoice &choice,
                       const QString &content, QString &post_url)>;
void set_editor_form_poster(TkqEditorFormPoster poster);

// The format dialog's six choices after OK; false when cancelled. Tests
// replace the modal dialog; an empty function restores it.
struct TkqEditorFormFormatChoice {
    bool remove_spaces = false, remove_empty_lines = false, insert_empty_lines = false, insert_spaces = false,
         indent = false, fullwidth_punctuation = false;
};
using TkqEditorFormFormatRunner = std::function<bool(QWidget *parent, TkqEditorFormFormatChoice &choice)>;
void set_editor_form_format_runner(TkqEditorFormFormatRunner runner);
// Shows the format dialog modally over parent, or runs the test's runner;
// true with the choices after OK.
bool editor_form_run_format(QWidget *parent, TkqEditorFormFormatChoice &choice);

// The file name an export proposes for a sheet title: the title made safe
// for file names, the "no_title" text when nothing is left, then "." and the
// format.
QString editor_form_export_name(const QString &title, const QString &format);

class TEditorForm : public QWidget, public IkqEditorForm, public IkqEditorViewDelegate, public IkqExportDelegate
{
public:
    TEditorForm();
    ~TEditorForm() override;

    // ---- IkqEditorForm ----------------------------------------------------
    QWidget *form() override { return this; }
    void init_with_sheet(const QString &sheet_guid) override;
    TkqSheet *sheet() const override { return m_sheet.get(); }
    // Saves the sheet; false with the "sheet_save_failed" notice.
    bool prepare_to_close() override;
    void reveal_search_ranges(const QList<TkqSearchRange> &ranges, const TkqStringArray &texts) override;

    // ---- IkqEditorViewDelegate --------------------------------------------
    void mouse_move(int x, int y) override;
    void content_changed() override;
    void selection_changed() override;
    void sheet_loaded() override;
    void focus_changed() override;
    void open_mindmap(TkqMindmapParaList, const QString &) override {}
    void get_mindmap_para_ids(TkqStringArray &ids) override { ids.clear(); }
    void update_mindmap(const QString &, TkqMindmapParaList) override {}
    void remove_mindmap(const QString &) override {}
    void find_changed() override;
    void color_changed() override {}
    void new_sheet() override {}
    void new_sheet_with_text(const QString &) override {}
    void editor_got_focus() override {}
    void insert_image() override;
    void show_message(const QString &text) override;
    void need_sync_sheet() override;
    bool key_down(int, int) override { return false; }
    void request_relayout() override {}
    void get_resize_edges(bool &left, bool &right) override;
    void cur_sheet_changed(const QString &, const QString &, bool) override {}
    void exec_ai(const QString &) override {}
    // Always true: it keeps the view's AI entries off. The service hooks ask
    // only the main window's host.
    bool is_ai_thinking() override { return true; }

    // ---- IkqExportDelegate ------------------------------------------------
    // The window frees the writer (after the call has returned).
    void export_finished(TkqExport *exporter, bool file_exists, const QString &file_name) override;

    // ---- Menus and commands -----------------------------------------------
    void load_texts();
    void refresh_edit_menu();
    void refresh_markup_menu();
    void refresh_find_next_menu();
    // The headings of the sheet as the Navigation submenu.
    void refresh_navigation_menu();
    // "jpg", "pdf", "docx", "md", "txt" or "nivra".
    void export_sheet(const QString &format);
    void publishing();
    void insert_image_command();
    void format_command();
    void exit_command();

    // ---- Window ----------------------------------------------------------------
    QString sheet_guid() const { return m_sheet_guid; }
    TkqExternalSheet *ext_sheet() const { return m_ext_sheet; }
    bool loaded() const { return m_loaded; }
    bool closing() const { return m_closing; }
    bool active() const { return m_active; }
    TkqEditorView *editor_view() const { return m_editorview; }
    TkqMenuBar *menu_bar() const { return m_menubar; }
    QMenu *menu(int index) const { return m_menus.value(index); }
    QStringList menu_captions() const { return m_menu_captions; }
    QAction *action(const QString &name) const;
    // The text of the last notice put on the view's strip.
    QString last_notice() const { return m_last_notice; }
    // Notices shown since the window was made.
    int notice_count() const { return m_notice_count; }
    // Writers that have not reported yet.
    int pending_writers() const { return int(m_writers.size()); }
    // Opens a bar menu for the keyboard (0 = File); queued by default, since
    // a menu runs its own loop. Tests record instead.
    std::function<void(int index)> open_bar_menu;

    void show_menubar();
    void hide_menubar();
    void place_menubar();
    void theme_changed();
    // The window moved to a screen of another density, or the density
    // changed: re-laid out with updates off.
    void ppi_changed();
    void check_sheet_access();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void build_menus();
    void actived();
    void inactived();
    void queue_menu_refresh();
    void notice(const QString &text, const QString &level);
    // A throttled notice: shown when 5 whole seconds have passed since the
    // time kept by the navigation manager (which is then set to now).
    void throttled_notice(const QString &key, bool upload_limited);
    // info: the payload of a sent message, else null.
    void handle_message(int msg, const TkqDict *info);
    void guid_changed(const TkqDict *info);
    // Offers a key to File, Edit and Markup; true when an enabled item took
    // it (run false: would take it).
    bool shortcut_key(QKeyEvent *event, bool run);
    // Alt+F/E/M and Ctrl+/; true when taken (run false: would be).
    bool form_key_down(QKeyEvent *event, bool run);
    void open_menu_for_key(int index);
    int scale(int px) const;
    void start_writer(const QString &format, const QString &content, const QString &file);
    void export_dialog_step(const QString &format, const QString &content);
    void publish_to_wordpress(const TkqPublishingAccount &account);
    void message_box(const QString &text, const QString &caption_key, int type);

    QString m_sheet_guid;
    QString m_last_notice;
    int m_notice_count = 0;
    std::shared_ptr<TkqSheet> m_sheet;
    TkqExternalSheet *m_ext_sheet = nullptr;
    bool m_loaded = false;
    bool m_closing = false;
    TArgb m_border_color = 0;
    TArgb m_inactive_border_color = 0;
    TkqMenuBar *m_menubar = nullptr;
    bool m_active = false;
    int m_last_ppi = 0;
    TkqEditorView *m_editorview = nullptr;
    QStringList m_menu_captions;
    QList<QMenu *> m_menus;
    QMenu *m_menu_export = nullptr;
    QMenu *m_menu_insert = nullptr;
    QMenu *m_menu_navigation = nullptr;
    // Writers started and not yet reported, with whether they reported.
    QHash<TkqExport *, bool> m_writers;
    QPointer<QObject> m_density_watcher;
    // Guards the closures queued to the main thread.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
