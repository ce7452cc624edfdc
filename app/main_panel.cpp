// The main panel's children, layout, remembered widths, menu bar and side
// panes.

#include "app/main_panel.h"

#include "core/threads.h"
#include "library/database.h"
#include "library/navi_mgr.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/menu_bar.h"
#include "ui/menu_type_ahead.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

// ---- TkqMainPanel: construction and layout -----------------------------------

TkqMainPanel::TkqMainPanel(QWidget *owner) : TkqPanel(owner)
{
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // rectangle on every path.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TkqMainPanel::~TkqMainPanel()
{
    if (inited())
        uninit();
    // Runs even for a panel that was not inited, and a second time after do_uninit, so
    // free_tag_items has to cope with having nothing left to free.
    free_tag_items();
}

TkqLibraryView *TkqMainPanel::make_libview(QWidget *form)
{
    return new TkqLibraryView(this, form);
}

TkqEditorView *TkqMainPanel::make_editorview(QWidget *form)
{
    return TkqBaseView::Create<TkqEditorView>(this, form);
}

TkqAIChatView *TkqMainPanel::make_aichatview(QWidget *form)
{
    return TkqBaseView::Create<TkqAIChatView>(this, form);
}

TMindmapForm *TkqMainPanel::make_mindmap_form()
{
    return new TMindmapForm();
}

// Reads a pane width saved by do_uninit. The saved number is used unscaled, while the default and
// the minimum go through scale(); 0 counts as nothing saved. With a form of 1000 and a scaled
// minimum of 200, a saved 600 stays 600, while 150 and 1200 both become 200.
int TkqMainPanel::start_width(const QString &key, int def_px, int min_px) const
{
    int w = db().load_info_int(key, 0);
    if (w == 0)
        w = scale(def_px);
    const int m = scale(min_px);
    const int form_width = m_form ? m_form->width() : width();
    // A width larger than the form drops to the minimum, not to the form's width. The minimum wins
    // even when the form is narrower than that.
    if (form_width < w || w < m)
        w = m;
    return w;
}

// Builds the panes with their starting widths first and lays them out last, because
// do_place_controls takes each side pane's current width as given and only works out the editor's.
// The panel is the delegate of all three views, a tie do_uninit cuts again before deleting them.
void TkqMainPanel::do_init()
{
    QWidget *form = m_form.data();
    m_libview = make_libview(form);
    m_libview->set_delegate(this);
    const int lw = start_width(QStringLiteral("def_libwidth"), kLibDefaultWidth, kLibMinWidth);
    m_libview->resize(lw, height());
    m_last_libwidth = lw;

    m_splitter = new TkqSplitter(this);
    m_splitter->resize(scale(kSplitterWidth), height());
    m_splitter->set_color(colors().editor_background());
    m_splitter->MinSize = scale(kLibMinWidth);
    m_splitter->AutoSnap = false;

    m_aichatview = make_aichatview(form);
    m_aichatview->set_delegate(this);
    const int cw = start_width(QStringLiteral("def_aichat_width"), kChatDefaultWidth, kChatMinWidth);
    m_aichatview->resize(cw, height());
    m_last_aichatwidth = cw;

    m_splitter2 = new TkqSplitter(this);
    m_splitter2->resize(scale(kSplitterWidth), height());
    m_splitter2->set_color(colors().editor_background());
    m_splitter2->MinSize = scale(kChatMinWidth);
    m_splitter2->AutoSnap = true;

    m_editorview = make_editorview(form);
    m_editorview->set_delegate(this);
    m_editorview->set_blurred(false);
    m_editorview->set_color(colors().editor_background());

    m_menubar = new TkqMenuBar(nullptr, form, this);
    m_menubar->set_show_hide_button(true);
    // The bar starts hidden; editor_view_mouse_move or dropdown_menu brings it up through
    // show_menubar.
    m_menubar->hide();
    m_menubar->OnHideLeftButtonClick = [this](QObject *) { switch_library(); };
    m_menubar->OnHideRightButtonClick = [this](QObject *) { switch_aichat(); };
    m_menubar->OnMenuClick = [this](QObject *menu) { menubar_menu_click(qobject_cast<QMenu *>(menu)); };

    setup_side_pane_slides();

    enable_blur();
    do_theme_changed();
    m_editorview->set_loaded(true);
    do_place_controls();
}

void TkqMainPanel::do_uninit()
{
    // The slides end before the panes they move are measured and deleted below.
    stop_side_pane_slides();
    free_tag_items();
    // Mind-map windows outlive the panel: they must not call it any more.
    for (const QString &id : navi_mgr().get_mindmap_paras())
        if (IkqMindmapForm *f = navi_mgr().get_mindmap_form(id))
            if (auto *form = dynamic_cast<TMindmapForm *>(f); form && form->delegate() == this)
                form->set_delegate(nullptr);
    // The widths and visibility can only be read while the panes still exist, so saving comes
    // before the deletes. start_width and run_start_visibility read these four values back.
    if (m_libview && m_aichatview) {
        db().save_info(QStringLiteral("def_libwidth"), m_libview->width());
        // A pane that only gave way to a narrow window was not hidden by the
        // user: a wider window shows it again next time.
        db().save_info(QStringLiteral("def_showlib"), !m_libview->isHidden() || m_last_auto_hide_lib);
        db().save_info(QStringLiteral("def_aichat_width"), m_aichatview->width());
        db().save_info(QStringLiteral("def_showaichat"), !m_aichatview->isHidden() || m_last_auto_hide_aichat);
    }
    if (m_blurred)
        disable_blur();
    // Children report to their delegate while being freed: cut them off first.
    delete m_splitter2;
    m_splitter2 = nullptr;
    if (m_aichatview)
        m_aichatview->set_delegate(nullptr);
    delete m_aichatview;
    // From here on do_place_controls returns at its first check, so a late layout request cannot
    // reach the splitters, which that check does not test.
    m_aichatview = nullptr;
    delete m_splitter;
    m_splitter = nullptr;
    if (m_editorview)
        m_editorview->set_delegate(nullptr);
    delete m_editorview;
    m_editorview = nullptr;
    if (m_libview)
        m_libview->set_delegate(nullptr);
    delete m_libview;
    m_libview = nullptr;
    delete m_menubar;
    m_menubar = nullptr;
}

// Lays out library, splitter, editor, second splitter and chat from left to right; the editor gets
// what remains. With a width of 1200, a splitter of 4, a library of 250 and a chat of 300, left is
// 254 and right is 896, so the editor is 642 wide.
void TkqMainPanel::do_place_controls()
{
    // Covers calls made before do_init has built the children and during do_uninit. The splitters
    // need no test of their own here, as do_init makes them before the editor and the menu bar.
    if (!m_libview || !m_editorview || !m_menubar || !m_aichatview)
        return;
    const int w = width();
    const int h = height();
    const int s = scale(kSplitterWidth);
    int left = 0;
    // isHidden tells whether the pane itself was hidden. isVisible would also be false while the
    // panel is not yet shown, and the pane would then get no room in the first layout.
    if (!m_libview->isHidden()) {
        m_libview->setGeometry(0, 0, m_libview->width(), h);
        m_splitter->setGeometry(m_libview->width(), 0, s, h);
        m_splitter->show();
        left = m_libview->width() + s;
    } else {
        // A hidden pane follows the height only. Its width is kept for when it is shown again and
        // for do_uninit to save.
        if (m_libview->height() != h)
            m_libview->resize(m_libview->width(), h);
        m_splitter->hide();
    }
    m_libview->place_controls();
    int right = w;
    if (!m_aichatview->isHidden()) {
        const int cw = m_aichatview->width();
        m_aichatview->setGeometry(w - cw, 0, cw, h);
        m_splitter2->setGeometry(w - cw - s, 0, s, h);
        m_splitter2->show();
        right = w - cw - s;
    } else {
        if (m_aichatview->height() != h)
            m_aichatview->resize(m_aichatview->width(), h);
        m_splitter2->hide();
    }
    m_aichatview->place_controls();
    // Side panes that together exceed the window would give a negative width: left 254 and right
    // 196 make -58, which becomes 0.
    m_editorview->setGeometry(left, 0, qMax(0, right - left), h);
    m_editorview->place_controls();
    m_aichatview->set_left_margin_dec(s);
    m_splitter->update();
    m_splitter2->update();
    const int bar_h = scale(kMenuBarHeight);
    if (m_menubar->isVisible()) {
        m_menubar->setGeometry(0, 0, w, bar_h);
        m_menubar->update();
    } else {
        // A bar that is not showing is parked just above the top edge; show_menubar moves it back
        // to 0.
        m_menubar->setGeometry(0, -bar_h, w, bar_h);
    }
    // The bar lies over the panes instead of taking height from them, so it has to be on top.
    m_menubar->raise();
    m_last_libwidth = m_libview->width();
    m_last_aichatwidth = m_aichatview->width();
}

void TkqMainPanel::do_theme_changed()
{
    update();
    if (!m_libview)
        return;
    const TColor lib_bg = colors().library_background();
    m_libview->set_pane_color(lib_bg);
    m_libview->theme_changed();
    m_aichatview->set_color(lib_bg);
    m_aichatview->theme_changed();
    m_editorview->theme_changed();
    m_splitter2->theme_changed();
}

void TkqMainPanel::do_ppi_changed()
{
    update();
    if (!m_libview)
        return;
    // The bar gets its menus again from the copies kept by set_main_menus.
    if (!m_menus.isEmpty())
        m_menubar->set_menus(m_menus, m_menu_captions);
    m_libview->ppi_changed();
    m_aichatview->ppi_changed();
    m_editorview->ppi_changed();
    // Read back only after the panes have handled the new density, since that may have changed
    // their widths.
    m_last_libwidth = m_libview->width();
    m_last_aichatwidth = m_aichatview->width();
    m_splitter->MinSize = scale(kLibMinWidth);
    m_splitter2->MinSize = scale(kChatMinWidthAfterPpi);
}

// The whole relayout for a new density happens unseen and shows in one
// repaint.
void TkqMainPanel::do_before_ppi_change()
{
    // Has to be followed by do_after_ppi_changed: with updates disabled, neither the panel nor its
    // children repaint.
    m_updates_locked = true;
    setUpdatesEnabled(false);
}

void TkqMainPanel::do_after_ppi_changed()
{
    m_updates_locked = false;
    setUpdatesEnabled(true);
    update();
    // findChildren searches all levels, so widgets nested inside the panes are repainted as well.
    for (QWidget *child : findChildren<QWidget *>())
        child->update();
}

void TkqMainPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // While either side pane slides, the slide frame is the panel's entire picture and the plain
    // fill is skipped.
    if (library_sliding() || chat_sliding()) {
        paint_slide_frame(p, slide_frame());
        return;
    }
    p.fillRect(rect(), kit_qcolor(m_blurred ? TColor(0) : colors().library_background()));
}

// The panel's own surface belongs to the window beneath, which moves or
// resizes the window there.
void TkqMainPanel::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

int TkqMainPanel::editor_left() const
{
    return m_editorview ? m_editorview->editor_left() : 0;
}

int TkqMainPanel::get_editor_right() const
{
    return m_editorview ? m_editorview->x() + m_editorview->width() : 0;
}

// ---- Backdrop: none on this platform -------------------------------------------

void TkqMainPanel::enable_blur() {}

void TkqMainPanel::disable_blur()
{
    m_blurred = false;
}

void TkqMainPanel::moving_blur(bool) {}

void TkqMainPanel::moving_blue_with_dpi_changed() {}

void TkqMainPanel::moving()
{
    if (m_editorview)
        m_editorview->moving();
}

// ---- Menu bar -------------------------------------------------------------------------

void TkqMainPanel::set_main_menus(const QList<QMenu *> &menus, const QStringList &captions)
{
    // Kept for do_ppi_changed, which hands the menus over again. These are plain pointers the
    // panel does not delete, so the menus must live as long as they are used here.
    m_menus = menus;
    m_menu_captions = captions;
    if (m_menubar)
        m_menubar->set_menus(menus, captions);
}

// Takes global coordinates. With a scaled band of 30, a pointer at panel y 30 or above brings up a
// hidden bar and 31 does not. Once the bar is up and the pointer is below the band, the bar
// decides for itself whether to stay.
void TkqMainPanel::editor_view_mouse_move(int x, int y)
{
    if (!m_menubar || !m_editorview)
        return;
    const QPoint pos = mapFromGlobal(QPoint(x, y));
    const int band = scale(kMenuBarHeight);
    if (m_menubar->isHidden()) {
        if (pos.y() <= band) {
            if (m_editorview->finding())
                m_editorview->hide_finding();
            show_menubar(false);
        }
    } else if (pos.y() > band) {
        m_menubar->check_mouse_pos();
    }
}

// Does nothing while the editor's notification bar is showing. The argument is ignored.
void TkqMainPanel::show_menubar(bool)
{
    if (!m_menubar || (m_editorview && m_editorview->notification_bar_showing()))
        return;
    m_menubar->setGeometry(0, 0, width(), scale(kMenuBarHeight));
    m_menubar->show_me_immediatelly();
    m_menubar->raise();
}

void TkqMainPanel::hide_menubar()
{
    if (m_menubar && m_menubar->isVisible())
        m_menubar->hide_me_force();
}

// Opens a menu only when the bar was hidden at the call; with the bar already up it just closes
// the find bar. An index outside the buttons, such as -1, shows the bar without opening a menu.
void TkqMainPanel::dropdown_menu(int index)
{
    if (!m_menubar)
        return;
    if (m_editorview && m_editorview->finding())
        m_editorview->hide_finding();
    if (!m_menubar->isHidden())
        return;
    show_menubar(false);
    if (index < 0 || index >= m_menubar->buttons().size())
        return;
    // The button may be deleted before the queued call runs; the QPointer is then null and nothing
    // opens.
    QPointer<QToolButton> button = m_menubar->buttons().at(index);
    // A menu runs its own loop: after the caller's handling. Keys typed
    // meanwhile are the menu's.
    menu_type_ahead().expect_menu();
    TkqThread::dispatch_to_main_thread([button] {
        if (button)
            button->showMenu();
    });
}

void TkqMainPanel::dropdown_menu(bool popfirst)
{
    if (!m_menubar)
        return;
    if (popfirst) {
        // The cast selects the int overload; a bool argument would call this function again
        // without end.
        dropdown_menu(int(kMenuFile));
        return;
    }
    if (m_editorview && m_editorview->finding())
        m_editorview->hide_finding();
    if (m_menubar->isHidden())
        show_menubar(false);
}

// Each view is tested because the language can change before do_init or after do_uninit. The menu
// captions are not handled here; they arrive through set_main_menus.
void TkqMainPanel::lang_changed()
{
    if (m_libview)
        m_libview->lang_changed();
    if (m_editorview)
        m_editorview->lang_changed();
    if (m_aichatview)
        m_aichatview->lang_changed();
    relabel_tag_items();
}

// ---- Start-up visibility -----------------------------------------------------------

void TkqMainPanel::library_view_loaded()
{
    // After the library pane has finished its own loading step.
    QPointer<TkqMainPanel> self(this);
    // The panel may be gone by the time the queued call runs; the QPointer then makes it a no-op.
    TkqThread::dispatch_to_main_thread([self] {
        if (self)
            self->run_start_visibility();
    });
}

void TkqMainPanel::show_cover_at(const QPoint &client_pos)
{
    // Static because set_bg receives its address and the form still needs it after this function
    // returns. run_start_visibility takes the pointer back with set_bg(nullptr).
    static QImage cover;
    // At least 1 by 1, since a QImage with a zero side is a null image that cannot be filled.
    const int w = qMax(1, (m_form ? m_form->width() : width()) - 1);
    const int h = qMax(1, (m_form ? m_form->height() : height()) - 1);
    cover = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    cover.fill(kit_qcolor(colors().editor_background()));
    TAlphaForm *f = alpha_form();
    f->set_bg(&cover);
    f->setGeometry(QRect(mapToGlobal(client_pos), QSize(w, h)));
    f->show_noactive();
}

// Applies the saved visibility of both side panes behind a cover in the editor's background
// colour, so the panes are not seen appearing and then vanishing. With both panes wanted, no cover
// is used.
void TkqMainPanel::run_start_visibility()
{
    if (!m_libview || !m_aichatview)
        return;
    bool own_cover = true;
    bool covered = false;
    if (db().load_info_bool(QStringLiteral("def_showlib"), true)) {
        show();
        m_libview->make_selected_visible();
    } else {
        // The cover goes up before show(), otherwise the library would be visible until
        // hide_libview runs.
        show_cover_at(QPoint(1, 1));
        covered = true;
        show();
        m_libview->make_selected_visible();
        hide_libview(false);
        // The cover already up spans the whole form, so hiding the chat below needs no second one.
        own_cover = false;
    }
    if (!db().load_info_bool(QStringLiteral("def_showaichat"), true)) {
        if (own_cover) {
            // Starts at the editor's left edge, which leaves the library pane in view while the
            // chat goes.
            show_cover_at(QPoint(m_editorview->x(), 1));
            covered = true;
        }
        hide_aichatview(false, false);
    }
    if (covered) {
        alpha_form()->hide();
        alpha_form()->set_bg(nullptr);
    }
    // A first window on a small screen: the panes give the editor its room.
    fit_side_panes();
}
