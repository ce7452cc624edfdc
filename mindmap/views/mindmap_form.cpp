/*
 * Hosts one mind map in a frameless window, with a menu bar that shows over the panel's top edge
 * when the mouse or the Alt key asks for it. Menu items, key presses and the panel's reports lead
 * to the same commands: zoom and style go to the panel, while changes to paragraphs go to the
 * delegate by id, and a new list arrives through refresh_mindmap. A form is built, given its
 * paragraphs by init_with_mindmap and then shown. Closing hides it at once and frees it later, and
 * m_closed guards the time between.
 */
#include "mindmap/views/mindmap_form.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/file_reveal.h"
#include "core/file_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/paths.h"
#include "core/threads.h"
#include "library/navi_mgr.h"
#include "mindmap/views/mindmap_node_editor.h"
#include "ui/colors.h"
#include "ui/menu_bar.h"
#include "ui/menus.h"
#include "ui/window_move.h"
#include "ui/window_place.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QActionGroup>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

namespace {

// The bar height and the edge width are unscaled; each goes through scale() where it is used, so
// that it follows the window's current density.
constexpr int kMmfBarHeight = 25;
constexpr int kMmfEdge = 5;
constexpr int kMmfFreeDelayMs = 1500;
constexpr TColor kMmfWindowFrame = TColor(0x80000006);

// The runner lives in a function-local static, so it exists from its first use. While it is empty,
// save_as_image shows the dialog through run_file_dialog.
TkqMindmapSaveDialogRunner &mmf_dialog_runner()
{
    static TkqMindmapSaveDialogRunner runner;
    return runner;
}

QString mmf_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// "JPEG files|*.jpeg" as a dialog filter: "JPEG files (*.jpeg)".
QString mmf_dialog_filter(const QString &pairs)
{
    // Captions stand at even places and patterns at odd ones, and a last part without a partner is
    // dropped. "A|*.a;*.b|B|*.c" becomes "A (*.a *.b);;B (*.c)": semicolons turn into the blanks
    // that Qt expects between patterns.
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append(parts[i] + QStringLiteral(" (") +
                       QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')'));
    return filters.join(QStringLiteral(";;"));
}

void mmf_message(const QString &text, const QString &caption, TkqMsgDlgType type, QWidget *parent)
{
    TkqMsgBoxRequest request;
    request.prompt = text;
    request.caption = caption;
    request.type = type;
    request.parent = parent;
    request.buttons = MB_OK;
    request.button_captions = QStringList{mmf_text("btn_ok")};
    // msg_box_ex needs a variable for its check state; nothing reads it afterwards.
    bool checked = false;
    msg_box_ex(request, checked);
}

// A key press against a menu item's shortcut: one chord.
bool mmf_shortcut_matches(const QKeySequence &shortcut, const QKeyEvent *event)
{
    // An action without a shortcut has a count of 0 and so matches no key.
    if (shortcut.count() != 1)
        return false;
    // Both Enter keys match an item shown with "Enter".
    int key = event->key();
    if (key == Qt::Key_Return)
        key = Qt::Key_Enter;
    // The keypad flag is left out of the mask. The keypad's Enter carries it, and with it the key
    // would differ from the plain Key_Enter that the menu item holds.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return shortcut[0] == QKeyCombination(mods, Qt::Key(key));
}

// Searches the menu and its submenus in order and stops at the first match. A match on a disabled
// item still returns true: the key counts as used but does nothing, so Ctrl+Z with nothing to undo
// does not travel on to the panel.
bool mmf_try_menu(QMenu *menu, const QKeyEvent *event)
{
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            if (mmf_try_menu(action->menu(), event))
                return true;
            continue;
        }
        if (action->isSeparator() || !mmf_shortcut_matches(action->shortcut(), event))
            continue;
        if (action->isEnabled())
            action->trigger();
        return true;
    }
    return false;
}

} // namespace

// Passing an empty runner brings back the ordinary dialog.
void set_mindmap_save_dialog_runner(TkqMindmapSaveDialogRunner runner)
{
    mmf_dialog_runner() = std::move(runner);
}

TMindmapForm::TMindmapForm(TkqMindmapEnvironment env) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    // closeEvent decides when the window is freed, so Qt must not delete it on close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (QWidget *main = navi_mgr().shell() ? navi_mgr().shell()->main_form() : nullptr; main && main->screen())
        setScreen(main->screen());
    m_border_color = window_frame_color();
    m_inactive_border_color = make_argb(210, resolve_color(kMmfWindowFrame));
    // Without tracking, move events come only while a button is held, and the cursor could not
    // change as the mouse passes over an edge.
    setMouseTracking(true);

    m_main_panel = new QWidget(this);
    m_main_panel->setMouseTracking(true);
    m_menubar = new TkqMenuBar(m_main_panel, this, m_main_panel);
    m_menubar->set_show_minimize_button(true);
    m_menubar->hide();
    // The filter sits on the application so that keys are seen before whichever child has the
    // focus; eventFilter then narrows them to this window.
    qApp->installEventFilter(this);
    m_mindmap_panel = new TkqMindmapPanel(m_main_panel, this, std::move(env));
    m_mindmap_panel->set_delegate(this);
    // The panel and the bar are siblings and the panel was made later, so it would cover the bar
    // if it were not lowered.
    m_mindmap_panel->lower();
    m_mindmap_panel->installEventFilter(this);
    install_mindmap_node_editor();

    open_bar_menu = [this](int index) {
        if (index < 0 || index >= m_menubar->buttons().size())
            return;
        // The button is held by a guarded pointer because it may be gone by the time the queued
        // call runs.
        QPointer<QToolButton> button = m_menubar->buttons().at(index);
        // A menu runs its own loop: after this key has been handled.
        TkqThread::dispatch_to_main_thread([button] {
            if (button)
                button->showMenu();
        });
    };
    // Needs the panel to exist: the menus end by reading its style and its selected node.
    build_menus(true);
    messages().add_observer(this);
    resize(800, 600);
    // Asking for the id creates the native window. Before that windowHandle() is null, and the
    // next line needs it.
    winId();
    keep_window_place_true(windowHandle());
    m_density_watcher = watch_window_density(this, [this] { ppi_changed(); });
}

// Everything that could call back is taken away first: the pending free, the density watcher, the
// messages and the key filter. The panel is a child and is still alive in this body, so its edit
// can be cancelled at the end. m_registered is still set here only if the form goes without having
// passed through closeEvent.
TMindmapForm::~TMindmapForm()
{
    if (m_free_proc)
        delay().cancel(m_free_proc);
    delete m_density_watcher;
    messages().remove_observer(this);
    qApp->removeEventFilter(this);
    // The editor or picker may still report to this window or its view.
    if (TMindmapSelectStyleForm *picker = existing_select_style_form(); picker && picker->delegate() == this)
        picker->cancel();
    if (m_registered)
        navi_mgr().remove_mindmap_form(m_para_id);
    m_mindmap_panel->cancel_edit();
}

int TMindmapForm::scale(int px) const
{
    return scale_for_form(px, this);
}

QString TMindmapForm::title() const
{
    return m_mindmap_panel->title();
}

// Looks items up by the object names that build_menus gives them, in submenus too; an unknown name
// gives null.
QAction *TMindmapForm::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

// ---- Menus ------------------------------------------------------------------

void TMindmapForm::build_menus(bool init)
{
    const auto make_menu = [this](QMenu *&menu, const char *name) {
        if (!menu) {
            menu = new QMenu(this);
            menu->setObjectName(QString::fromLatin1(name));
        }
    };
    const auto item = [this](QMenu *menu, QAction *&action, const char *name) {
        if (!action) {
            action = menu->addAction(QString());
            action->setObjectName(QString::fromLatin1(name));
            action->setParent(this);
            // Shortcuts are matched by the window's key hook, never by Qt's
            // own shortcut system.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
    };
    // Must be read before make_menu fills m_menu_file; read later it would be false on the first
    // call, and no item would be made. Later calls skip the building and renew the texts, since
    // ppi_changed runs this method again.
    const bool first = !m_menu_file;
    make_menu(m_menu_file, "menu_file");
    make_menu(m_menu_edit, "menu_edit");
    make_menu(m_menu_ai, "menu_ai");
    make_menu(m_menu_view, "menu_view");
    if (first) {
        item(m_menu_file, m_saveasimage, "menu_saveasimage");
        m_menu_file->addSeparator();
        item(m_menu_file, m_exit, "menu_exit");
        item(m_menu_edit, m_undo, "menu_undo");
        item(m_menu_edit, m_redo, "menu_redo");
        m_menu_edit->addSeparator();
        item(m_menu_edit, m_del, "menu_del");
        m_menu_edit->addSeparator();
        item(m_menu_edit, m_insert_topic, "menu_insert_topic");
        item(m_menu_edit, m_insert_subtopic, "menu_insert_subtopic");
        m_menu_edit->addSeparator();
        item(m_menu_edit, m_fold, "menu_fold");
        item(m_menu_ai, m_ai_extnode, "menu_ai_extnode");
        item(m_menu_ai, m_ai_genarticle, "menu_ai_genarticle");
        m_menu_style = m_menu_view->addMenu(QString());
        m_menu_style->setObjectName(QStringLiteral("menu_style"));
        // The place in this array is the style's number: it is what set_style hands to the panel
        // and what update_style_checks compares. kStyleKeys further down must keep the same order,
        // or items would show another style's caption.
        static const char *const kStyleNames[5] = {
            "menu_stylelogic", "menu_stylebalance", "menu_styletimeline", "menu_styletree", "menu_styleorg"};
        // An action group is exclusive by default, so checking one style unchecks the others.
        auto *group = new QActionGroup(this);
        for (int i = 0; i < 5; ++i) {
            item(m_menu_style, m_styles[i], kStyleNames[i]);
            m_styles[i]->setCheckable(true);
            group->addAction(m_styles[i]);
            QObject::connect(m_styles[i], &QAction::triggered, this, [this, i] { set_style(i); });
        }
        m_menu_view->addSeparator();
        m_menu_zoom = m_menu_view->addMenu(QString());
        m_menu_zoom->setObjectName(QStringLiteral("menu_zoom"));
        item(m_menu_zoom, m_zoomdefault, "menu_zoomdefault");
        m_menu_zoom->addSeparator();
        item(m_menu_zoom, m_zoomin, "menu_zoomin");
        item(m_menu_zoom, m_zoomout, "menu_zoomout");

        m_saveasimage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        m_exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
        m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
        m_redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        // Delete, Enter and Tab carry no modifier. The key filter takes them before the focused
        // widget does, so Tab adds a subtopic instead of moving the focus.
        m_del->setShortcut(QKeySequence(Qt::Key_Delete));
        m_insert_topic->setShortcut(QKeySequence(Qt::Key_Enter));
        m_insert_subtopic->setShortcut(QKeySequence(Qt::Key_Tab));
        m_zoomdefault->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
        // Shown only; the key handler takes these keys in all their forms.
        m_fold->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Slash));
        m_zoomin->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus));
        m_zoomout->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
        m_ai_extnode->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
        m_ai_genarticle->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));

        QObject::connect(m_saveasimage, &QAction::triggered, this, [this] { save_as_image(); });
        QObject::connect(m_exit, &QAction::triggered, this, [this] { close(); });
        // The delegate is looked up when the item is triggered, not when it is connected: it may
        // be set after the menus are built, and without one the command does nothing.
        QObject::connect(m_undo, &QAction::triggered, this, [this] {
            if (m_delegate)
                m_delegate->mindmap_form_undo();
        });
        QObject::connect(m_redo, &QAction::triggered, this, [this] {
            if (m_delegate)
                m_delegate->mindmap_form_redo();
        });
        QObject::connect(m_del, &QAction::triggered, this, [this] { m_mindmap_panel->delete_select_node(); });
        QObject::connect(m_insert_topic, &QAction::triggered, this, [this] { insert_topic(); });
        QObject::connect(m_insert_subtopic, &QAction::triggered, this, [this] { insert_subtopic(); });
        QObject::connect(m_fold, &QAction::triggered, this, [this] { fold_command(); });
        QObject::connect(m_ai_extnode, &QAction::triggered, this, [this] { ext_node_command(); });
        QObject::connect(m_ai_genarticle, &QAction::triggered, this, [this] { gen_article_command(); });
        QObject::connect(m_zoomdefault, &QAction::triggered, this, [this] { m_mindmap_panel->reset_scale(); });
        QObject::connect(m_zoomin, &QAction::triggered, this, [this] { m_mindmap_panel->zoom_in(); });
        QObject::connect(m_zoomout, &QAction::triggered, this, [this] { m_mindmap_panel->zoom_out(); });
    }

    // English pads only the short AI caption; other languages all four.
    const bool en = lang_res().get(QStringLiteral("lang")) == QLatin1String("en");
    const auto pad = [](const QString &s) { return QLatin1Char(' ') + s + QLatin1Char(' '); };
    const QString file = mmf_text("menu_file"), edit = mmf_text("menu_edit"), ai = mmf_text("menu_ai"),
                  view = mmf_text("menu_view");
    m_menu_captions =
        en ? QStringList{file, edit, pad(ai), view} : QStringList{pad(file), pad(edit), pad(ai), pad(view)};
    m_saveasimage->setText(mmf_text("mindmapmenu_exportimg"));
    m_exit->setText(mmf_text("mindmapmenu_close"));
    m_undo->setText(mmf_text("menu_undo"));
    m_redo->setText(mmf_text("menu_redo"));
    m_del->setText(mmf_text("menu_delete"));
    m_insert_topic->setText(mmf_text("insert_topic"));
    m_insert_subtopic->setText(mmf_text("insert_subtopic"));
    m_fold->setText(mmf_text("menu_fold_subtopic"));
    m_ai_extnode->setText(mmf_text("ai_mindmap_ext_node"));
    m_ai_genarticle->setText(mmf_text("ai_mindmap_gen_article"));
    m_menu_style->setTitle(mmf_text("menu_style"));
    static const char *const kStyleKeys[5] = {"stylelogic", "stylebalance", "styletimeline", "styletree", "styleorg"};
    for (int i = 0; i < 5; ++i)
        m_styles[i]->setText(mmf_text(kStyleKeys[i]));
    m_menu_zoom->setTitle(mmf_text("zoom"));
    m_zoomdefault->setText(mmf_text("default"));
    m_zoomin->setText(mmf_text("increase"));
    m_zoomout->setText(mmf_text("decrease"));
    m_menubar->set_menus({m_menu_file, m_menu_edit, m_menu_ai, m_menu_view}, m_menu_captions);
    // Runs on the constructor's call alone; ppi_changed passes false for menus that have been
    // through it.
    if (init) {
        for (QMenu *menu : {m_menu_file, m_menu_edit, m_menu_ai, m_menu_view})
            menu_utils().init_menu(menu);
    }
    // These come after the texts on purpose. The fold item has just been given its "fold" caption,
    // and mindmap_panel_update_menu puts "unfold" back when the selected node is folded.
    update_style_checks();
    mindmap_panel_update_menu();
    update_undo_state();
}

// The panel holds the current style and the checks merely mirror it. setChecked does not emit
// triggered, so this cannot run back into set_style.
void TMindmapForm::update_style_checks()
{
    const int style = m_mindmap_panel->style();
    for (int i = 0; i < 5; ++i)
        m_styles[i]->setChecked(i == style);
}

void TMindmapForm::update_undo_state()
{
    // Both start as false, so undo and redo are off while there is no delegate to fill them in.
    bool can_undo = false, can_redo = false;
    if (m_delegate)
        m_delegate->mindmap_form_get_undo_state(can_undo, can_redo);
    m_undo->setEnabled(can_undo);
    m_redo->setEnabled(can_redo);
}

void TMindmapForm::mindmap_panel_update_menu()
{
    const TkqMindmapNodeRec *node = m_mindmap_panel->selected_node();
    // A node at level 0 cannot be deleted, and with no selection there is nothing to delete.
    m_del->setEnabled(node && node->level > 0);
    if (!node) {
        m_fold->setText(mmf_text("menu_fold_subtopic"));
        m_fold->setEnabled(false);
        m_ai_extnode->setEnabled(false);
        return;
    }
    // A folded node can be unfolded at whatever level it stands. Folding needs a level above 0 and
    // at least one child, so a leaf or the level-0 node shows the item disabled. fold_command
    // makes the same test and must be changed together with this one.
    if (node->folded) {
        m_fold->setText(mmf_text("menu_unfold_subtopic"));
        m_fold->setEnabled(true);
    } else {
        m_fold->setText(mmf_text("menu_fold_subtopic"));
        m_fold->setEnabled(node->level > 0 && !node->children.empty());
    }
    m_ai_extnode->setEnabled(true);
}

// ---- Loading ----------------------------------------------------------------

void TMindmapForm::init_with_mindmap(TkqMindmapParaList list)
{
    // The first paragraph's id becomes the window's identity, under which navi_mgr knows it and
    // refresh_mindmap checks later lists. It is read before the list is moved into the panel. An
    // empty list leaves the form unregistered.
    if (!list.empty()) {
        m_para_id = list.front()->para_id;
        navi_mgr().add_mindmap_form(m_para_id, this);
        m_registered = true;
    }
    m_mindmap_panel->set_mindmap(std::move(list), true);
    update_undo_state();
}

void TMindmapForm::refresh_mindmap(TkqMindmapParaList list)
{
    // An empty list is not taken as a changed section: it passes this test and goes to the panel.
    // With another leading id the window closes and the panel keeps the map it had.
    if (!list.empty() && list.front()->para_id != m_para_id) {
        // The section now starts with another paragraph: not this map any more.
        list.clear();
        close();
        return;
    }
    m_mindmap_panel->set_mindmap(std::move(list), false);
    update_undo_state();
}

void TMindmapForm::show_form()
{
    // A closed form is hidden and due to be freed, so showing it again would put up a window about
    // to vanish.
    if (m_closed)
        return;
    // A minimized window is brought back as it was (maximized stays so).
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TMindmapForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt shows a window title as typed: one "&" stays one.
    setWindowTitle(mmf_text("mindmap") + QStringLiteral(" \u203A ") + title());
    theme_changed();
    layout_menubar();
    if (!m_open_para.isEmpty()) {
        const QString para = m_open_para;
        // Cleared before the wait, so that a second show event does not open the editor again for
        // the same paragraph.
        m_open_para.clear();
        // The window may be closed or freed while the call waits for its place; both are checked
        // before the panel is used.
        QPointer<TMindmapForm> self(this);
        // Once the window stands in its place: the editor is placed over
        // the node in screen coordinates.
        when_window_placed(windowHandle(), this, [self, para] {
            if (self && !self->m_closed)
                self->m_mindmap_panel->edit_node(para);
        });
    }
}

// ---- Layout, frame and look -------------------------------------------------

void TMindmapForm::theme_changed()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(colors().editor_background()));
    setPalette(pal);
    m_menubar->update();
    m_mindmap_panel->theme_changed();
    update();
}

void TMindmapForm::layout_menubar()
{
    const int h = scale(kMmfBarHeight);
    // The place follows visibility, so callers show the bar first and lay it out afterwards. With
    // a scaled height of 25, a hidden bar waits at y = -25 and a visible one stands at 0.
    m_menubar->setGeometry(0, m_menubar->isVisible() ? 0 : -h, m_main_panel->width(), h);
    m_menubar->raise();
}

void TMindmapForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A one-pixel gap at the top; the border takes one pixel on the other
    // sides unless maximised.
    const bool max = isMaximized();
    const int b = max ? 0 : 1;
    // A normal 800 x 600 window gives the main panel 798 x 598 at (1, 1); a maximised one of that
    // size gives 800 x 599 at (0, 1). mindmap_panel_fit_window adds these two pixels back, so the
    // two must agree.
    m_main_panel->setGeometry(b, 1, width() - 2 * b, height() - 1 - b);
    // The view takes the full height: the bar lies over it, and showing or hiding the bar does not
    // move the map.
    m_mindmap_panel->setGeometry(0, 0, m_main_panel->width(), m_main_panel->height());
    layout_menubar();
}

void TMindmapForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint_frameless_window(this, p, m_active ? m_border_color : m_inactive_border_color);
}

Qt::Edges TMindmapForm::edges_at(QPoint pos) const
{
    return frame_resize_edges(size(), pos, scale(kMmfEdge), isMaximized());
}

void TMindmapForm::mousePressEvent(QMouseEvent *event)
{
    const Qt::Edges edges = edges_at(event->position().toPoint());
    // A left press on an edge starts a resize and ends here, without reaching the base class.
    if (edges && event->button() == Qt::LeftButton) {
        start_window_resize(this, event->globalPosition(), edges);
        return;
    }
    QWidget::mousePressEvent(event);
}

void TMindmapForm::mouseMoveEvent(QMouseEvent *event)
{
    // Set on each move, so the cursor follows the mouse on and off the edges.
    setCursor(frame_edge_cursor(edges_at(event->position().toPoint())));
    QWidget::mouseMoveEvent(event);
}

void TMindmapForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMaximized()) {
        // The screen's work area, or all of it while the main window is in
        // full screen.
        if (QScreen *s = screen())
            setGeometry(navi_mgr().mainform_fullscreen() ? s->geometry() : s->availableGeometry());
    }
    if (event->type() == QEvent::ActivationChange) {
        // m_active picks the border colour in paintEvent, hence the repaint. On activation the
        // focus goes to the panel, because shortcut_key handles the arrow keys only while the
        // panel has it.
        m_active = isActiveWindow();
        update();
        if (m_active)
            m_mindmap_panel->setFocus();
        else
            m_mindmap_panel->become_inactive();
    }
}

void TMindmapForm::ppi_changed()
{
    // Painting is held back until menus, colours, bar and panel have all been redone, so no
    // half-changed window is drawn.
    setUpdatesEnabled(false);
    build_menus(false);
    theme_changed();
    layout_menubar();
    m_mindmap_panel->ppi_changed();
    setUpdatesEnabled(true);
    // One more repaint is queued for after this call has returned; the guarded pointer covers a
    // form freed before then.
    QPointer<TMindmapForm> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (self)
            self->update();
    });
}

void TMindmapForm::mindmap_panel_fit_window(QPoint size, bool center)
{
    if (isMaximized())
        return;
    QScreen *s = screen();
    if (!s)
        return;
    const QRect wa = s->availableGeometry();
    // Each side is capped at nine tenths of the work area. For a map of 2400 x 500 on a work area
    // of 1920 x 1040 the caps are 1728 and 936, so the view gets 1728 x 500 and the window 1730 x
    // 502.
    const int cw = std::min(size.x(), round_half_even(0.9 * wa.width()));
    const int ch = std::min(size.y(), round_half_even(0.9 * wa.height()));
    // The client is the view: the border's pixel on three sides and the gap
    // at the top.
    resize(cw + 2, ch + 2);
    // width() and height() are read after the resize, so the new size is centred: for that 1730 x
    // 502 window the offsets from the work area's corner are 95 and 269.
    if (center)
        move(wa.left() + (wa.width() - width()) / 2, wa.top() + (wa.height() - height()) / 2);
}

// y is counted from the panel's top, which is also where the bar stands. A mouse at y up to and
// including the bar's height shows a hidden bar; below that, a visible bar is asked to check the
// mouse position itself.
void TMindmapForm::view_mouse_moved(int y)
{
    const int h = scale(kMmfBarHeight);
    if (!m_menubar->isVisible()) {
        if (y <= h) {
            m_menubar->show_me_immediatelly();
            layout_menubar();
        }
    } else if (y > h) {
        m_menubar->check_mouse_pos();
    }
}

// ---- Keys and messages --------------------------------------------------------

bool TMindmapForm::shortcut_key(QKeyEvent *event)
{
    // The AI menu is left out, as key_down handles its two chords. Menu items come before the
    // arrows.
    for (QMenu *menu : {m_menu_file, m_menu_edit, m_menu_view})
        if (mmf_try_menu(menu, event))
            return true;
    // With the focus on another child of the window, the arrow keys are left to that child.
    if (m_mindmap_panel->hasFocus()) {
        switch (event->key()) {
        case Qt::Key_Up:
            m_mindmap_panel->process_up_key();
            return true;
        case Qt::Key_Down:
            m_mindmap_panel->process_down_key();
            return true;
        case Qt::Key_Right:
            m_mindmap_panel->process_right_key();
            return true;
        case Qt::Key_Left:
            m_mindmap_panel->process_left_key();
            return true;
        default:
            break;
        }
    }
    return false;
}

bool TMindmapForm::key_down(QKeyEvent *event)
{
    // The keypad flag is dropped so that keypad plus and minus count like the main keys. The AI
    // chords and the Alt keys compare for equality, so an added Shift makes them fail.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
        if (key == Qt::Key_A) {
            gen_article_command();
            return true;
        }
        if (key == Qt::Key_E) {
            ext_node_command();
            return true;
        }
    }
    // Shows the bar without opening a menu. Releasing the letter while Alt is still down sets
    // m_ignore_alt in key_up, so the Alt release that follows opens no menu either.
    if (mods == Qt::AltModifier && (key == Qt::Key_F || key == Qt::Key_E || key == Qt::Key_V)) {
        if (!m_menubar->isVisible()) {
            m_menubar->show_me_immediatelly();
            layout_menubar();
        }
        return true;
    }
    // Takes the forms that the menu shortcuts miss: Ctrl and "=" matches no item, because zoom in
    // is listed with the plus key. On Windows AltGr arrives as Ctrl with Alt, so the Alt test
    // keeps characters typed with it from folding or zooming.
    if (mods & Qt::ControlModifier && !(mods & Qt::AltModifier)) {
        // The slash/question key; the plus key comes as "=" without Shift.
        if (key == Qt::Key_Slash || key == Qt::Key_Question) {
            fold_command();
            return true;
        }
        if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
            m_mindmap_panel->zoom_in();
            return true;
        }
        if (key == Qt::Key_Minus || key == Qt::Key_Underscore) {
            m_mindmap_panel->zoom_out();
            return true;
        }
    }
    return false;
}

bool TMindmapForm::key_up(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt) {
        // Another modifier still held means that Alt was part of a chord. Alt itself is masked out
        // because the release event may or may not still report it.
        if ((event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) != Qt::NoModifier)
            return false;
        // Alt pressed and released alone opens the first menu. If another key was released in
        // between, this release only clears the mark, and the next lone Alt works again.
        if (m_ignore_alt) {
            m_ignore_alt = false;
        } else {
            if (!m_menubar->isVisible()) {
                m_menubar->show_me_immediatelly();
                layout_menubar();
            }
            if (open_bar_menu)
                open_bar_menu(0);
        }
        return true;
    }
    if (event->modifiers() & Qt::AltModifier)
        m_ignore_alt = true;
    return false;
}

bool TMindmapForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mindmap_panel && event->type() == QEvent::MouseMove)
        view_mouse_moved(static_cast<QMouseEvent *>(event)->position().toPoint().y());
    const QEvent::Type type = event->type();
    // Keys are left alone while a popup is open, so that an open menu can use them, and while the
    // form is closed or not the active window.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && !m_closed && QApplication::activeWindow() == this &&
        !QApplication::activePopupWidget()) {
        // A key event first passes through the native window object, which is no QWidget. Skipping
        // it means the key is acted on when it reaches the widget, not once for each.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != this)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // A held key sends repeated releases, and these are dropped so that a held Alt does not
        // count as let go. Repeated presses go through, so a held arrow key keeps moving the
        // selection.
        if (type == QEvent::KeyRelease)
            return key->isAutoRepeat() ? false : key_up(key);
        return shortcut_key(key) || key_down(key);
    }
    return false;
}

bool TMindmapForm::event(QEvent *event)
{
    // Messages from the observer list arrive as events of one registered type. They are reported
    // as handled even when this window has no use for them; other events go to the base class.
    if (event->type() == TkqMessageEvent::event_type()) {
        switch (static_cast<TkqMessageEvent *>(event)->msg()) {
        case MSG_TOKEN_REJECTED:
        case MSG_ACCOUNT_DELETED:
            close();
            break;
        case MSG_THEME_CHANGED:
            theme_changed();
            break;
        case MSG_EDIT_STATE_CHANGED:
            update_undo_state();
            break;
        case MSG_SHUTTING_DOWN:
            // A hidden window waiting to be freed goes now.
            if (m_closed)
                free_now();
            break;
        default:
            break;
        }
        return true;
    }
    return QWidget::event(event);
}

void TMindmapForm::closeEvent(QCloseEvent *event)
{
    // The close is refused to Qt in each case, and the form hides and frees itself by its own
    // steps below.
    event->ignore();
    if (m_closed) {
        // Already hidden and waiting: only a forced close frees it sooner.
        if (m_force_close)
            free_now();
        return;
    }
    // Set before the edit is cancelled: should the panel report a text during that call,
    // mindmap_panel_update_para sees the flag and does not bring the closing window to the front.
    m_closed = true;
    m_mindmap_panel->cancel_edit();
    if (m_registered) {
        // The form leaves navi_mgr now and not when it is freed. Clearing the flag stops the
        // destructor from removing the id a second time, when a new window for the same paragraph
        // may already stand under it.
        m_registered = false;
        navi_mgr().remove_mindmap_form(m_para_id);
    }
    hide();
    if (m_force_close) {
        free_now();
        return;
    }
    QPointer<TMindmapForm> self(this);
    // The proc is kept in a member so that free_now and the destructor can cancel it if the form
    // goes before the delay ends.
    m_free_proc = make_delay_proc([self] {
        if (self)
            self->free_now();
    });
    delay().run(m_free_proc, kMmfFreeDelayMs);
}

void TMindmapForm::free_now()
{
    if (m_free_proc) {
        delay().cancel(m_free_proc);
        m_free_proc.reset();
    }
    // free_now is called from the form's own event handlers, so the object must outlive the
    // current call; deleteLater waits for the event loop.
    deleteLater();
}

// ---- Commands -------------------------------------------------------------------

void TMindmapForm::insert_topic()
{
    m_mindmap_panel->insert_topic();
}

void TMindmapForm::insert_subtopic()
{
    m_mindmap_panel->insert_subtopic();
}

void TMindmapForm::fold_command()
{
    const TkqMindmapNodeRec *node = m_mindmap_panel->selected_node();
    if (!m_delegate || !node)
        return;
    // Repeats the menu item's conditions, because key_down calls this directly for Ctrl with "?"
    // and a disabled menu item would not stop it.
    if (node->folded || (node->level > 0 && !node->children.empty()))
        m_delegate->mindmap_form_toggle_fold(node->para_id, node->item_no);
}

void TMindmapForm::ext_node_command()
{
    const TkqMindmapNodeRec *node = m_mindmap_panel->selected_node();
    // Two pairs go out: the map's leading paragraph, then the selected node.
    if (m_delegate && node)
        m_delegate->mindmap_form_ai_ext_node(
            m_mindmap_panel->leading_para_id(), m_mindmap_panel->leading_item_no(), node->para_id, node->item_no);
}

void TMindmapForm::gen_article_command()
{
    if (!m_delegate)
        return;
    // The result has three outcomes: above 0 reports success, 0 reports failure, and a negative
    // value shows no message at all.
    const int result =
        m_delegate->mindmap_form_ai_gen_article(m_mindmap_panel->leading_para_id(), m_mindmap_panel->leading_item_no());
    const QString caption = mmf_text("ai_mindmap_gen_article");
    if (result > 0)
        mmf_message(mmf_text("ai_mindmap_gen_article_succ"), caption, TkqMsgDlgType::Information, this);
    else if (result == 0)
        mmf_message(mmf_text("ai_mindmap_gen_article_fail"), caption, TkqMsgDlgType::Warning, this);
}

// The panel is set first, since the checks are read back from it. This matters for a choice made
// in the style picker, where no menu item was clicked.
void TMindmapForm::set_style(int style)
{
    m_mindmap_panel->set_style(style);
    update_style_checks();
}

void TMindmapForm::save_as_image()
{
    const QString caption = mmf_text("mindmapmenu_exportimg");
    QFileDialog dialog(this, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("jpeg"));
    dialog.setNameFilter(mmf_dialog_filter(mmf_text("export_image_filter")));
    dialog.setDirectory(documents_folder());
    // The title is free text, so it is turned into a usable file name before it is offered.
    dialog.selectFile(sanitize_file_name(title()));
    // Overwriting is asked (the dialog's default); the folder must exist.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    QString file;
    // A cancelled dialog gives an empty list, for which value(0) is an empty string, and the test
    // below then ends the command.
    if (mmf_dialog_runner())
        file = mmf_dialog_runner()(dialog);
    else
        file = run_file_dialog(dialog).value(0);
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    // Links resolved, so a link cannot lead into a system folder.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty when the folder does not exist. That case and a system folder
    // are both refused, each with its own message.
    if (canonical.isEmpty() || is_system_folder(canonical)) {
        mmf_message(mmf_text(canonical.isEmpty() ? "mindmap_cannot_write" : "cannot_save"),
                    caption,
                    TkqMsgDlgType::Error,
                    this);
        return;
    }
    // The file goes into the resolved folder that was just checked, not the path as chosen, so the
    // check and the write concern the same place.
    const QString target = QDir(canonical).filePath(info.fileName());
    TkqMindmapImageError error = TkqMindmapImageError::None;
    if (m_mindmap_panel->save_to_image(target, &error)) {
        reveal_file_in_file_manager(target);
        return;
    }
    if (error == TkqMindmapImageError::WriteFailed)
        mmf_message(mmf_text("mindmap_cannot_write"), caption, TkqMsgDlgType::Error, this);
    else
        mmf_message(mmf_text("mindmap_cannot_save"), caption, TkqMsgDlgType::Warning, this);
}

// ---- What the view reports ---------------------------------------------------------

void TMindmapForm::mindmap_panel_select_para(const QString &para_id, int item_no)
{
    if (m_delegate)
        m_delegate->mindmap_form_select_para(para_id, item_no);
}

void TMindmapForm::mindmap_panel_toggle_fold(const QString &para_id, int item_no)
{
    if (m_delegate)
        m_delegate->mindmap_form_toggle_fold(para_id, item_no);
}

void TMindmapForm::mindmap_panel_update_para(const QString &para_id, int item_no, const QString &text)
{
    if (!m_delegate)
        return;
    m_delegate->mindmap_form_update_para(para_id, item_no, text);
    // The delegate may have closed this form during the call, for instance through
    // refresh_mindmap. Otherwise the window and the panel take the focus back, so that the arrow
    // keys work at once after an edit.
    if (!m_closed) {
        activateWindow();
        m_mindmap_panel->setFocus();
    }
}

void TMindmapForm::mindmap_panel_insert_topic(const QString &para_id, int item_no, const QString &text, bool flag)
{
    if (m_delegate)
        m_delegate->mindmap_form_insert_topic(para_id, item_no, text, flag);
}

void TMindmapForm::mindmap_panel_insert_subtopic(const QString &para_id, int item_no, const QString &text)
{
    if (m_delegate)
        m_delegate->mindmap_form_insert_subtopic(para_id, item_no, text);
}

void TMindmapForm::mindmap_panel_delete_para(const QString &para_id, int item_no)
{
    if (m_delegate)
        m_delegate->mindmap_form_delete_para(para_id, item_no);
}

// The arguments are three pairs of id and item number: the moved paragraph, the target and the
// map's leading paragraph. The two methods that follow pass the same pairs and differ in the
// delegate call alone.
void TMindmapForm::mindmap_panel_move_para_parent(const QString &para_id, int item_no, const QString &target_para_id,
                                                  int target_item_no, const QString &leading_para_id,
                                                  int leading_item_no)
{
    if (m_delegate)
        m_delegate->mindmap_form_move_para_parent(
            para_id, item_no, target_para_id, target_item_no, leading_para_id, leading_item_no);
}

void TMindmapForm::mindmap_panel_move_para_above(const QString &para_id, int item_no, const QString &target_para_id,
                                                 int target_item_no, const QString &leading_para_id,
                                                 int leading_item_no)
{
    if (m_delegate)
        m_delegate->mindmap_form_move_para_above(
            para_id, item_no, target_para_id, target_item_no, leading_para_id, leading_item_no);
}

void TMindmapForm::mindmap_panel_move_para_below(const QString &para_id, int item_no, const QString &target_para_id,
                                                 int target_item_no, const QString &leading_para_id,
                                                 int leading_item_no)
{
    if (m_delegate)
        m_delegate->mindmap_form_move_para_below(
            para_id, item_no, target_para_id, target_item_no, leading_para_id, leading_item_no);
}

void TMindmapForm::mindmap_panel_save_as_image()
{
    save_as_image();
}

void TMindmapForm::mindmap_panel_select_style()
{
    // The picker is given a rectangle in screen coordinates near the top right corner. With a
    // scaled to 29 and 5 left as it is, an 800 wide window gives the point (742, 29) and a size of
    // 34 x 29. The choice comes back through select_style_form_done; the destructor cancels a
    // picker that still reports here.
    const int a = scale(29);
    const QPoint at = mapToGlobal(QPoint(width() - 2 * a, a));
    show_select_style_form(m_mindmap_panel->style(), QRect(at, QSize(scale(5) + a, a)), this);
}

void TMindmapForm::mindmap_panel_ai_gen_article()
{
    gen_article_command();
}

// Unlike ext_node_command, this takes the node from the panel's report and does not ask for the
// selection.
void TMindmapForm::mindmap_panel_ai_ext_node(const QString &para_id, int item_no)
{
    if (m_delegate)
        m_delegate->mindmap_form_ai_ext_node(
            m_mindmap_panel->leading_para_id(), m_mindmap_panel->leading_item_no(), para_id, item_no);
}

void TMindmapForm::mindmap_panel_ai_keep(const QString &key)
{
    if (m_delegate)
        m_delegate->mindmap_form_ai_keep(key);
}

void TMindmapForm::mindmap_panel_ai_discard(const QString &key)
{
    if (m_delegate)
        m_delegate->mindmap_form_ai_discard(key);
}

// Goes through set_style like the menu items, so the menu's check mark follows the picker.
void TMindmapForm::select_style_form_done(int style)
{
    set_style(style);
}
