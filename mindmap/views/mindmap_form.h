#pragma once
// The stand-alone window of one mind map: the view under an auto-hiding
// menu bar (File, Edit, AI, View) in a frameless window with a one-pixel
// border, its shortcuts and commands, saving the map as a picture and the
// two AI requests. It changes no sheet text: every edit goes to the owner
// through IkqMindmapFormDelegate, and the owner answers with
// refresh_mindmap. One window exists per leading paragraph; the navigation
// manager keeps the registry.

#include "library/navi_windows.h"
#include "mindmap/views/mindmap_panel.h"
#include "mindmap/views/mindmap_style_picker.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class TkqMenuBar;

// The owner of a mind-map window (the main panel); it applies each edit to
// the sheet and hands the changed section back.
class IkqMindmapFormDelegate
{
public:
    virtual ~IkqMindmapFormDelegate() = default;
    virtual void mindmap_form_select_para(const QString &para_id, int item_no) = 0;
    virtual void mindmap_form_toggle_fold(const QString &para_id, int item_no) = 0;
    // text: the paragraph's whole new line, prefix included.
    virtual void mindmap_form_update_para(const QString &para_id, int item_no, const QString &text) = 0;
    virtual void mindmap_form_get_undo_state(bool &can_undo, bool &can_redo) = 0;
    virtual void mindmap_form_undo() = 0;
    virtual void mindmap_form_redo() = 0;
    virtual void mindmap_form_insert_topic(const QString &para_id, int item_no, const QString &text, bool flag) = 0;
    virtual void mindmap_form_insert_subtopic(const QString &para_id, int item_no, const QString &text) = 0;
    virtual void mindmap_form_delete_para(const QString &para_id, int item_no) = 0;
    virtual void mindmap_form_move_para_parent(const QString &para_id, int item_no, const QString &target_para_id,
                                               int target_item_no, const QString &leading_para_id,
                                               int leading_item_no) = 0;
    virtual void mindmap_form_move_para_above(const QString &para_id, int item_no, const QString &target_para_id,
                                              int target_item_no, const QString &leading_para_id,
                                              int leading_item_no) = 0;
    virtual void mindmap_form_move_para_below(const QString &para_id, int item_no, const QString &target_para_id,
                                              int target_item_no, const QString &leading_para_id,
                                              int leading_item_no) = 0;
    // > 0 started, 0 not started, < 0 nothing to report.
    virtual int mindmap_form_ai_gen_article(const QString &leading_para_id, int leading_item_no) = 0;
    virtual int mindmap_form_ai_ext_node(const QString &leading_para_id, int leading_item_no, const QString &para_id,
                                         int item_no) = 0;
    virtual void mindmap_form_ai_keep(const QString &key) = 0;
    virtual void mindmap_form_ai_discard(const QString &key) = 0;
};

// The save dialog as configured; returns the chosen file, '' for Cancel.
// Tests put their own in place of the modal run.
using TkqMindmapSaveDialogRunner = std::function<QString(QFileDialog &dialog)>;
void set_mindmap_save_dialog_runner(TkqMindmapSaveDialogRunner runner);

class TMindmapForm : public QWidget,
                     public IkqMindmapForm,
                     public IkqMindmapPanelDelegate,
                     public IkqMindmapSelectStyleFormDelegate
{
public:
    // env: what the view's model reads from outside (tests give fonts and
    // pictures).
    explicit TMindmapForm(TkqMindmapEnvironment env = {});
    ~TMindmapForm() override;

    // ---- IkqMindmapForm ---------------------------------------------------
    QWidget *form() override { return this; }
    QString title() const override;
    void set_force_close(bool value) override { m_force_close = value; }
    void init_with_mindmap(TkqMindmapParaList list) override;
    void refresh_mindmap(TkqMindmapParaList list) override;
    QString open_para() const override { return m_open_para; }
    void set_open_para(const QString &para_id) override { m_open_para = para_id; }
    void show_form() override;

    IkqMindmapFormDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqMindmapFormDelegate *value) { m_delegate = value; }
    QString para_id() const { return m_para_id; }
    bool force_close() const { return m_force_close; }
    void insert_topic();
    void insert_subtopic();

    // ---- IkqMindmapPanelDelegate -----------------------------------------
    void mindmap_panel_fit_window(QPoint size, bool center) override;
    void mindmap_panel_select_para(const QString &para_id, int item_no) override;
    void mindmap_panel_toggle_fold(const QString &para_id, int item_no) override;
    void mindmap_panel_update_para(const QString &para_id, int item_no, const QString &text) override;
    void mindmap_panel_insert_topic(const QString &para_id, int item_no, const QString &text, bool flag) override;
    void mindmap_panel_insert_subtopic(const QString &para_id, int item_no, const QString &text) override;
    void mindmap_panel_update_menu() override;
    void mindmap_panel_delete_para(const QString &para_id, int item_no) override;
    void mindmap_panel_move_para_parent(const QString &para_id, int item_no, const QString &target_para_id,
                                        int target_item_no, const QString &leading_para_id,
                                        int leading_item_no) override;
    void mindmap_panel_move_para_above(const QString &para_id, int item_no, const QString &target_para_id,
                                       int target_item_no, const QString &leading_para_id,
                                       int leading_item_no) override;
    void mindmap_panel_move_para_below(const QString &para_id, int item_no, const QString &target_para_id,
                                       int target_item_no, const QString &leading_para_id,
                                       int leading_item_no) override;
    void mindmap_panel_save_as_image() override;
    void mindmap_panel_select_style() override;
    void mindmap_panel_ai_gen_article() override;
    void mindmap_panel_ai_ext_node(const QString &para_id, int item_no) override;
    void mindmap_panel_ai_keep(const QString &key) override;
    void mindmap_panel_ai_discard(const QString &key) override;

    // ---- IkqMindmapSelectStyleFormDelegate --------------------------------
    void select_style_form_done(int style) override;

    // ---- Commands ----------------------------------------------------------
    void save_as_image();
    void fold_command();
    void gen_article_command();
    void ext_node_command();
    void set_style(int style);

    // ---- For tests and the owner -------------------------------------------
    TkqMindmapPanel *mindmap_panel() const { return m_mindmap_panel; }
    TkqMenuBar *menu_bar() const { return m_menubar; }
    QWidget *main_panel() const { return m_main_panel; }
    QMenu *menu_file() const { return m_menu_file; }
    QMenu *menu_edit() const { return m_menu_edit; }
    QMenu *menu_ai() const { return m_menu_ai; }
    QMenu *menu_view() const { return m_menu_view; }
    QAction *action(const QString &name) const;
    QStringList menu_captions() const { return m_menu_captions; }
    bool active() const { return m_active; }
    // Closed: hidden and waiting to be freed.
    bool closed() const { return m_closed; }
    // Opens a bar menu for the keyboard (index 0 = File); queued by default,
    // since a menu runs its own loop. Tests record instead.
    std::function<void(int index)> open_bar_menu;
    // Rebuilds what depends on the PPI (the screen's changed).
    void ppi_changed();
    // The colours of the current theme (hub message 1221).
    void theme_changed();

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
    void build_menus(bool init);
    void update_style_checks();
    void update_undo_state();
    void layout_menubar();
    // Shortcut hook: true when the key was taken.
    bool shortcut_key(QKeyEvent *event);
    // Preview of key presses and releases.
    bool key_down(QKeyEvent *event);
    bool key_up(QKeyEvent *event);
    void view_mouse_moved(int y);
    // The sides of the 5-px band under a window point, for resizing.
    Qt::Edges edges_at(QPoint pos) const;
    int scale(int px) const;
    void free_now();

    QWidget *m_main_panel = nullptr;
    TArgb m_border_color = 0;
    TArgb m_inactive_border_color = 0;
    TkqMenuBar *m_menubar = nullptr;
    TkqMindmapPanel *m_mindmap_panel = nullptr;
    IkqMindmapFormDelegate *m_delegate = nullptr;
    bool m_active = false;
    QString m_para_id;
    QString m_open_para;
    bool m_force_close = false;
    bool m_ignore_alt = false;
    bool m_registered = false;
    bool m_closed = false;

    QMenu *m_menu_file = nullptr;
    QMenu *m_menu_edit = nullptr;
    QMenu *m_menu_ai = nullptr;
    QMenu *m_menu_view = nullptr;
    QMenu *m_menu_style = nullptr;
    QMenu *m_menu_zoom = nullptr;
    QStringList m_menu_captions;
    QAction *m_saveasimage = nullptr, *m_exit = nullptr, *m_undo = nullptr, *m_redo = nullptr, *m_del = nullptr,
            *m_insert_topic = nullptr, *m_insert_subtopic = nullptr, *m_fold = nullptr, *m_ai_extnode = nullptr,
            *m_ai_genarticle = nullptr, *m_zoomdefault = nullptr, *m_zoomin = nullptr, *m_zoomout = nullptr;
    QAction *m_styles[5] = {};
    std::shared_ptr<const std::function<void()>> m_free_proc;
    QPointer<QObject> m_density_watcher;
};
