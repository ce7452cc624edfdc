/*
 * Runs the pane that holds the sheet editor together with its scroll bar, find bar and
 * notification strip, plus the Tavlo page when the pane sits in the main window. init_view creates
 * these parts and done_view takes them down in a fixed order; in between layout_content places
 * them around a centred text column. Mouse and wheel events over the margins are translated and
 * sent on to the editor, while changes in the editor are reported to the host through m_delegate,
 * which may be null. Work that is postponed or queued checks m_alive or m_destroying, or is
 * cancelled in done_view, because the view can go first.
 */
#include "editor_views/editor_view.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/file_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "core/zip_utils.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_view_seams.h"
#include "editor_views/tavlo_host.h"
#include "editor_views/type_ahead.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/sheets.h"
#include "ui/colors.h"
#include "ui/find_replace_panel.h"
#include "ui/scroll_bars.h"
#include "ui/themed_controls.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <sys/stat.h>

#include <cmath>

namespace {

// Null while no view is initialised: the first init_view creates the list and the last done_view
// deletes it.
QList<TkqEditorView *> *g_editor_view_list = nullptr;

// Design pixels around the text column: the editor's left margin, the
// room of its margin buttons and its right margin.
constexpr int kEditorViewTextPadding = 5 + 40 + 110;

} // namespace

const QList<TkqEditorView *> &TkqEditorView::editor_view_list()
{
    // Stands in when there is no list, so callers can loop without a check. The reference returned
    // should not be kept, as the real list is deleted with the last view.
    static const QList<TkqEditorView *> none;
    return g_editor_view_list ? *g_editor_view_list : none;
}

TkqEditorView::TkqEditorView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form) {}

TkqEditorView::~TkqEditorView()
{
    uninit_view();
}

// ---- Life cycle -------------------------------------------------------------

void TkqEditorView::init_view(QWidget *form)
{
    if (!g_editor_view_list)
        g_editor_view_list = new QList<TkqEditorView *>;
    g_editor_view_list->append(this);

    IkqNaviShell *shell = navi_mgr().shell();
    // Decides on two things below: only a view in the main window gets a Tavlo page, and only
    // there is the editor's mind map button allowed.
    m_in_main_form = form && shell && shell->main_form() == form;
    m_form = form;
    m_not_set_sheet_yet = true;
    m_loaded_sheet_guid.clear();
    m_view_caret_pos = 0;
    m_view_scroll_pos = 0;
    setCursor(Qt::IBeamCursor);
    // The pane itself never scrolls: the editor does, under its own bar.
    set_no_show_scrollbar(true);
    set_disable_mouse_wheel(true);

    // Must come before create_tavlo_page, which is given the folder's path. The path is empty if
    // the folder could not be made.
    make_temp_folder();

    // The view keeps the delegates itself. The find bar and the strip receive only plain pointers
    // to theirs, which is why done_view deletes those two widgets before it resets the delegates.
    TkqEditorViewParts parts = create_editor_view_parts(this);
    m_editor_delegate = std::move(parts.editor);
    m_find_delegate = std::move(parts.find);
    m_strip_delegate = std::move(parts.strip);

    if (m_in_main_form) {
        m_wb_tavlo = create_tavlo_page(this, m_temp_path);
        // Remembered so that user_info_changed can tell whether the name differs from the one the
        // page was loaded with.
        m_tavlo_user_name = user_mgr().name();
        if (m_wb_tavlo) {
            m_wb_tavlo->set_page_visible(false);
            m_wb_tavlo->set_page_enabled(false);
        }
    }

    m_editor = new TkqRVEditor(this, form);
    // The editor starts disabled and hidden; nothing in this method shows it.
    m_editor->setEnabled(false);
    m_editor->hide();
    m_editor->set_delegate(m_editor_delegate);
    m_editor->set_no_show_mindmap_btn(!m_in_main_form);

    m_editor_scrollbar = new TkqRVEScrollBar(this, form);
    m_editor->set_vscrollbar(m_editor_scrollbar);

    m_findpanel = new TkqFindReplacePanel(this, form);
    m_findpanel->hide();
    m_findpanel->set_delegate(m_find_delegate.get());
    m_notificationbar = new TkqNotificationBar(form, this);
    m_notificationbar->hide();
    m_notificationbar->set_delegate(m_strip_delegate.get());
}

void TkqEditorView::done_view()
{
    // Both flags are set before anything is torn down, so that callbacks arriving during the
    // teardown, and queued calls running after it, leave the view alone.
    m_destroying = true;
    *m_alive = false;
    if (g_editor_view_list) {
        g_editor_view_list->removeAll(this);
        // The last view takes the list with it, and editor_view_list() falls back to its empty
        // one.
        if (g_editor_view_list->isEmpty()) {
            delete g_editor_view_list;
            g_editor_view_list = nullptr;
        }
    }
    // Postponed calls carry a plain pointer to this view, so any still waiting must be cancelled
    // before it goes.
    delay().cancel(this, &TkqEditorView::request_host_relayout);
    delay().cancel(this, &TkqEditorView::reset_margins_after_resize);
    delay().cancel(this, &TkqEditorView::show_scrollbar_near_cursor);
    delay().cancel(this, &TkqEditorView::follow_sheet_text);
    release_menus();
    // The page goes without waiting for it: nothing of it outlives the view.
    m_wb_tavlo.reset();
    m_correct_suggests.clear();
    if (m_editor) {
        // The editor lets go of the scroll bar first, because the bar is a separate widget deleted
        // just below. The pointers are set to null as well, since many methods here test them
        // before use.
        m_editor->set_vscrollbar(nullptr);
        delete m_editor;
        m_editor = nullptr;
    }
    delete m_editor_scrollbar;
    m_editor_scrollbar = nullptr;
    delete m_findpanel;
    m_findpanel = nullptr;
    delete m_notificationbar;
    m_notificationbar = nullptr;
    // Only now, after the widgets that were given these pointers have been deleted.
    m_find_delegate.reset();
    m_strip_delegate.reset();
    m_preview_image_size_cache.clear();
    // An empty path means the folder was never made, and then there is nothing to delete.
    if (!m_temp_path.isEmpty())
        delete_folder_tree(m_temp_path);
}

// A private folder of this view (mode 0700) holding the idea page's files.
void TkqEditorView::make_temp_folder()
{
    m_temp_path = new_temp_file_name() + QLatin1Char('/');
    if (QDir(m_temp_path).exists())
        delete_folder_tree(m_temp_path);
    // cleanPath removes the trailing slash. Without that, "a/b/" would give "a/b" as its own
    // parent instead of "a", the folder would be created by ensure_directory, and mkdir would then
    // fail.
    const QString parent = QFileInfo(QDir::cleanPath(m_temp_path)).absolutePath();
    ensure_directory(parent);
    // mkdir sets the mode as it creates the folder and fails if the path already exists. On
    // failure the path is cleared, so no page files are unpacked and done_view deletes nothing.
    if (::mkdir(QFile::encodeName(QDir::cleanPath(m_temp_path)).constData(), 0700) != 0) {
        m_temp_path.clear();
        return;
    }
    unpack_tavlo_page(m_temp_path);
}

// ---- Layout -----------------------------------------------------------------

QFont TkqEditorView::canvas_font() const
{
    QFont f(option().font_name());
    // QFont does not accept a point size of zero or less, so 1 is the lowest used.
    f.setPointSize(std::max(1, option().font_size()));
    return f;
}

// Qt measures in device-independent pixels and scales the control itself:
// the measured width is taken as it is.
int TkqEditorView::measured_editor_width(int zero_count)
{
    // The line width is counted in characters and measured as a row of that many zeros in the
    // sheet's font. A count of 64 gives the width of 64 zeros plus the scaled padding of 155; a
    // negative count leaves just the padding.
    const int text = text_width(QString(std::max(0, zero_count), QLatin1Char('0')), canvas_font());
    return text + scale(kEditorViewTextPadding);
}

int TkqEditorView::general_min_width()
{
    // A fixed 64 characters, whatever line width the user has set; prefer_min_width uses the
    // setting instead.
    return measured_editor_width(64);
}

int TkqEditorView::prefer_min_width()
{
    return measured_editor_width(option().line_width());
}

void TkqEditorView::layout_content()
{
    if (!parentWidget() || !m_editor)
        return;
    // The column has the width set in the options unless the pane is too narrow, in which case 40
    // scaled pixels are kept free. At a scale of 1, a wanted 700 in a pane of 720 becomes 680,
    // since 720 is less than 740.
    int w = measured_editor_width(option().line_width());
    if (width() < w + scale(40))
        w = width() - scale(40);
    const int h = height();
    // Compares with the editor's old height, so it has to stay above the setGeometry calls.
    // Cancelling and starting again means that a run of resizes resets the margins once, 300 ms
    // after the last.
    if (h != m_editor->height() && control_loaded() && option().typewriter_mode()) {
        delay().cancel(this, &TkqEditorView::reset_margins_after_resize);
        delay().run(this, &TkqEditorView::reset_margins_after_resize, 300);
    }
    int left = m_editor->x();
    // In a pane narrower than the 40 kept free, w is negative and the editor keeps its old
    // geometry.
    if (w >= 0) {
        // Centred, then moved right by half of the extra 10: a pane of 720 with a column of 680
        // gives (720 - 680 + 10) / 2 = 25 rather than 20.
        left = (width() - w + scale(10)) / 2;
        // With the width unchanged a refresh is enough; a new width also means fitting the
        // attachments to it.
        if (w == m_editor->width()) {
            m_editor->setGeometry(left, 0, w, h);
            m_editor->refresh_editor();
        } else {
            m_editor->setGeometry(left, 0, w, h);
            m_editor->adjust_attachments_size();
        }
    }
    m_editor_scrollbar->resize(scale(8), m_editor_scrollbar->height());
    m_editor_scrollbar->update_scrollbar(0, h);
    // The bar is shown only when the height really changed, so a layout for any other reason does
    // not bring it up.
    if (control_loaded() && !m_destroying && h != m_last_height) {
        m_last_height = h;
        m_editor->show_vscrollbar();
    }
    m_findpanel->place_controls();
    // A hidden bar is parked just above the pane, at minus its own height, and a shown one sits at
    // 0. The strip below follows the same rule.
    m_findpanel->setGeometry(0, m_findpanel->isHidden() ? -m_findpanel->height() : 0, width(), m_findpanel->height());
    m_findpanel->set_margin(m_editor->x(), m_editor->width());
    m_notificationbar->setGeometry(
        0, m_notificationbar->isHidden() ? -m_notificationbar->height() : 0, width(), m_notificationbar->height());
    m_notificationbar->place_controls();
    // The page leaves 25 scaled pixels free at the top and 2 at the right and the bottom; 27 is
    // the sum of top and bottom.
    if (m_wb_tavlo)
        m_wb_tavlo->set_page_geometry(QRect(0, scale(25), width() - scale(2), height() - scale(27)));
}

void TkqEditorView::resizeEvent(QResizeEvent *event)
{
    TkqBaseView::resizeEvent(event);
    place_controls();
}

void TkqEditorView::reset_margins_after_resize()
{
    if (m_editor)
        m_editor->reset_margins(true, false);
}

void TkqEditorView::apply_ppi()
{
    if (m_findpanel)
        m_findpanel->place_controls();
    if (m_notificationbar)
        m_notificationbar->place_controls();
    display_changed();
}

void TkqEditorView::apply_theme()
{
    if (m_destroying || !m_editor)
        return;
    reload_tavlo();
    m_editor->theme_changed();
    m_editor->set_color(
        kit_qcolor(m_editor->isEnabled() ? colors().editor_background() : colors().editor_disabled_background()));
    m_findpanel->theme_changed();
    m_notificationbar->theme_changed();
    // The pane takes the disabled colour only if the editor is both shown and disabled. With the
    // editor hidden it has the normal background, the same colour the Tavlo page is given.
    const TColor color =
        editor_shown() && !m_editor->isEnabled() ? colors().editor_disabled_background() : colors().editor_background();
    set_color(color);
    if (m_wb_tavlo)
        m_wb_tavlo->set_page_color(colors().editor_background());
    if (m_delegate)
        m_delegate->color_changed();
    update();
}

// ---- Pane operations ----------------------------------------------------------

bool TkqEditorView::editor_shown() const
{
    // isHidden() reflects an explicit hide, so this stays true while the window around the editor
    // is itself not on screen.
    return m_editor && !m_editor->isHidden();
}

bool TkqEditorView::findbar_or_strip_shown() const
{
    return (m_findpanel && !m_findpanel->isHidden()) || (m_notificationbar && !m_notificationbar->isHidden());
}

void TkqEditorView::focus_editor()
{
    if (m_editor && m_editor->isEnabled() && editor_shown())
        m_editor->setFocus(Qt::OtherFocusReason);
}

bool TkqEditorView::editor_enabled() const
{
    // The check the menus rely on: a caret item below 0, or a change of sheet in progress, counts
    // as disabled even if the widget is enabled.
    return !m_changing_sheet && m_editor && m_editor->isEnabled() && editor_shown() && m_editor->caret_item() >= 0;
}

int TkqEditorView::editor_left() const
{
    return m_editor ? m_editor->mapToGlobal(QPoint(0, 0)).x() : 0;
}

int TkqEditorView::editor_width() const
{
    return m_editor ? m_editor->width() : 0;
}

int TkqEditorView::scrollbar_right_margin() const
{
    return m_editor_scrollbar ? m_editor_scrollbar->right_margin() : 0;
}

void TkqEditorView::set_scrollbar_right_margin(int value)
{
    if (m_editor_scrollbar)
        m_editor_scrollbar->set_right_margin(value);
}

// Fills in the picture and returns the screen x at which its left edge belongs. Without a shown
// editor the picture is a single pixel, and the x is that of the Tavlo page if there is one.
int TkqEditorView::get_snapshot_of_editor(QImage &snapshot)
{
    if (editor_shown()) {
        snapshot = m_editor->grab().toImage();
        return editor_left();
    }
    snapshot = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    snapshot.fill(kit_qcolor(Color()));
    if (m_wb_tavlo)
        return mapToGlobal(m_wb_tavlo->page_geometry().topLeft()).x();
    return editor_left();
}

bool TkqEditorView::tavlo_selected() const
{
    return m_in_main_form && sheets().cur_single_group_guid() == kGroupTavlo;
}

void TkqEditorView::begin_sliding()
{
    // The page is hidden and its width set to 0 for the slide. end_sliding only shows it again;
    // the full width comes from layout_content.
    if (m_wb_tavlo) {
        m_wb_tavlo->set_page_visible(false);
        QRect r = m_wb_tavlo->page_geometry();
        r.setWidth(0);
        m_wb_tavlo->set_page_geometry(r);
    }
    if (m_editor)
        m_editor->begin_sliding();
}

void TkqEditorView::end_sliding()
{
    if (m_wb_tavlo)
        m_wb_tavlo->set_page_visible(tavlo_selected());
    // The editor's part waits for a queued call, so both the view and the editor are checked again
    // when it runs.
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive] {
        const auto live = alive.lock();
        if (live && *live && m_editor)
            m_editor->end_sliding();
    });
}

void TkqEditorView::display_changed()
{
    // Each call restarts the 300 ms wait, so a burst of display changes asks the host for one
    // relayout.
    delay().cancel(this, &TkqEditorView::request_host_relayout);
    delay().run(this, &TkqEditorView::request_host_relayout, 300);
}

void TkqEditorView::request_host_relayout()
{
    if (m_delegate && !m_destroying)
        m_delegate->request_relayout();
}

void TkqEditorView::option_font_changed()
{
    ppi_changed();
    place_controls();
}

void TkqEditorView::lang_changed()
{
    if (!m_editor)
        return;
    m_findpanel->lang_changed();
    if (!m_editor->isEnabled()) {
        // The text of a disabled editor depends on the selection and has to be chosen again in the
        // new language: two or more sheets give the multiple selection text, exactly one gives no
        // text, and none gives the no sheet text.
        const int count = sheets().selected_sheet_count();
        if (count >= 2)
            m_editor->set_disabled_text(lang_res().get(QStringLiteral("multiple_sheets_sel")));
        else if (count == 1)
            m_editor->set_disabled_text(QString());
        else
            m_editor->set_disabled_text(lang_res().get(QStringLiteral("no_sheet_sel")));
        if (m_editor->disabled_button_show())
            m_editor->set_disabled_button_text(lang_res().get(QStringLiteral("new_sheet")));
    }
    reload_tavlo();
    m_editor->lang_changed();
}

void TkqEditorView::moving()
{
    if (m_editor)
        m_editor->moving();
}

void TkqEditorView::close_insight()
{
    if (m_editor) {
        m_editor->hide_insight();
        m_editor->hide_ai();
    }
}

void TkqEditorView::show_mindmapbtn()
{
    if (m_editor)
        m_editor->refresh_editor();
}

void TkqEditorView::show_tablebtn()
{
    if (m_editor)
        m_editor->refresh_editor();
}

void TkqEditorView::update_typewriter_mode()
{
    if (m_editor)
        m_editor->reset_margins(true, true);
}

void TkqEditorView::update_checkspelling()
{
    if (!m_editor)
        return;
    if (option().check_spelling())
        m_editor->start_spellingcheck();
    else
        m_editor->stop_live_spelling();
}

void TkqEditorView::load_spelling_dict(const QString &dicts)
{
    if (!m_editor)
        return;
    m_editor->load_spelling_dict(dicts);
    // Stopped and started again after the load, so that the check does not carry on with the
    // earlier dictionaries.
    m_editor->stop_live_spelling();
    m_editor->start_spellingcheck();
}

// The dialog opens from a queued call: keys typed after the command and
// read with it go to the keeper first, before the dialog blocks this window.
void TkqEditorView::show_spelling()
{
    if (!m_editor)
        return;
    // A guarded pointer, because the window may be destroyed before the queued call runs.
    QPointer<QWidget> window(this->window());
    type_ahead().hold_for_dialog(window);
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive, window] {
        const auto live = alive.lock();
        if (live && *live && m_editor)
            m_editor->show_spelling();
        // Outside the check on purpose: the hold taken above has to be ended even if the view has
        // gone and no dialog was shown.
        type_ahead().dialog_done(window);
    });
}

void TkqEditorView::reload_tavlo()
{
    // Views outside the main window have no page, so for them this does nothing.
    if (m_destroying || !m_wb_tavlo)
        return;
    m_tavlo_user_name = user_mgr().name();
    m_wb_tavlo->reload();
    navi_mgr().set_last_refresh_tavlo_time(now_datetime());
}

void TkqEditorView::user_info_changed()
{
    // The page shows only the name, and takes it in place: the name arrives
    // from the cloud just after signing in, while the user may be typing.
    if (m_destroying || !m_wb_tavlo || user_mgr().name() == m_tavlo_user_name)
        return;
    m_tavlo_user_name = user_mgr().name();
    m_wb_tavlo->set_user_name(m_tavlo_user_name);
}

bool TkqEditorView::in_resize_band(const QPoint &p)
{
    bool left = false, right = false;
    if (m_delegate)
        m_delegate->get_resize_edges(left, right);
    const int a = scale_for_form(5, m_form.data());
    // The top and bottom bands count in any case, the side bands only if the host reports a resize
    // edge there. With a band of 5 and a height of 600, y up to 5 or from 595 on is inside.
    return p.y() <= a || p.y() >= height() - a || (right && p.x() >= width() - a) || (left && p.x() <= a);
}

// ---- Mouse over the pane's margins --------------------------------------------

bool TkqEditorView::in_placeholder_button(int x, int y) const
{
    if (!m_editor || m_editor->isEnabled() || m_editor->disabled_text().isEmpty() || !m_editor->disabled_button_show())
        return false;
    // The button's rectangle is in the editor's coordinates, so the pane's point is shifted by the
    // editor's position first.
    return m_editor->disabled_button_rect().contains(QPoint(x - m_editor->x(), y - m_editor->y()));
}

void TkqEditorView::mouse_down(int x, int y, bool left, bool ctrl, bool shift)
{
    if (!left || !editor_shown())
        return;
    if (!m_editor->isEnabled() && !m_editor->disabled_text().isEmpty() && m_editor->disabled_button_show()) {
        // The press only marks the button as down; the command runs in mouse_up.
        if (in_placeholder_button(x, y))
            m_editor->set_disabled_button_down(true);
        return;
    }
    if (!m_editor->isEnabled())
        return;
    // A click in a margin puts the caret at the start or the end of the
    // line at that height.
    const int ex = x < m_editor->x() ? 0 : m_editor->width() - scale(1);
    // Only y is converted from pane to editor coordinates, as x was already chosen as one end of
    // the line.
    const QPointF at(ex, y - m_editor->y());
    Qt::KeyboardModifiers mods;
    if (ctrl)
        mods |= Qt::ControlModifier;
    if (shift)
        mods |= Qt::ShiftModifier;
    // The events can live on the stack because sendEvent delivers them before it returns.
    QMouseEvent press(QEvent::MouseButtonPress, at, m_editor->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(m_editor, &press);
    // The release comes to the pane; the editor gets its own at once so
    // that it does not go on selecting.
    QMouseEvent release(QEvent::MouseButtonRelease, at, m_editor->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(m_editor, &release);
}

void TkqEditorView::mouse_up(int x, int y, bool left, bool, bool)
{
    if (!editor_shown())
        return;
    if (left) {
        if (!m_editor->isEnabled() && !m_editor->disabled_text().isEmpty() && m_editor->disabled_button_show()) {
            // Read before the state is cleared: the click counts only if both the press and the
            // release were on the button.
            const bool was_down = m_editor->disabled_button_down();
            m_editor->set_disabled_button_down(false);
            // The button is recognised by its caption in the current language, which is why
            // lang_changed has to renew that caption.
            if (was_down && in_placeholder_button(x, y) &&
                m_editor->disabled_button_text() == lang_res().get(QStringLiteral("new_sheet")) && m_delegate)
                m_delegate->new_sheet();
        }
        return;
    }
    // Reached for any button other than the left. The editor gets a context menu event at the same
    // spot, converted to its own coordinates.
    if (m_editor->isEnabled()) {
        const QPoint at(x - m_editor->x(), y - m_editor->y());
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, m_editor->mapToGlobal(at));
        QApplication::sendEvent(m_editor, &menu);
    }
}

void TkqEditorView::mouse_move(int x, int y)
{
    if (m_editor && !m_editor->isEnabled() && !m_editor->disabled_text().isEmpty() &&
        m_editor->disabled_button_show()) {
        const bool in = in_placeholder_button(x, y);
        // Acts only when the pointer enters or leaves the button, so the cursor is not set again
        // on each move.
        if (in != m_editor->disabled_button_in()) {
            m_editor->set_disabled_button_in(in);
            setCursor(in ? Qt::PointingHandCursor : Qt::IBeamCursor);
        }
    }
    // Near the right edge a hidden scroll bar is due after 60 ms without a further move there,
    // since each move restarts the wait.
    if (editor_shown() && m_editor_scrollbar->isHidden() && x >= width() - m_editor_scrollbar->width()) {
        delay().cancel(this, &TkqEditorView::show_scrollbar_near_cursor);
        delay().run(this, &TkqEditorView::show_scrollbar_near_cursor, 60);
    }
    if (!findbar_or_strip_shown())
        report_mouse_move(mapToGlobal(QPoint(x, y)).x(), mapToGlobal(QPoint(x, y)).y());
}

void TkqEditorView::show_scrollbar_near_cursor()
{
    if (!editor_shown() || m_destroying)
        return;
    // The pointer may have moved on during the wait, so its present position decides, not the one
    // that started the timer.
    const QPoint p = mapFromGlobal(QCursor::pos());
    if (p.x() >= width() - m_editor_scrollbar->width() && p.x() <= width())
        m_editor->show_vscrollbar();
}

void TkqEditorView::mouse_leave()
{
    if (!m_editor)
        return;
    m_editor->set_disabled_button_down(false);
    m_editor->set_disabled_button_in(false);
    setCursor(Qt::IBeamCursor);
}

void TkqEditorView::before_resize()
{
    close_insight();
}

void TkqEditorView::wheelEvent(QWheelEvent *event)
{
    if (!m_editor || !editor_shown()) {
        // An ignored wheel event goes on to the parent widget, as Qt does with events nobody
        // takes.
        event->ignore();
        return;
    }
    // The wheel scrolls the sheet anywhere over the pane.
    const QPointF at = m_editor->mapFrom(this, event->position());
    // A copy that differs only in its local position, which is now the editor's; the deltas, phase
    // and buttons are passed on unchanged.
    QWheelEvent forwarded(at,
                          event->globalPosition(),
                          event->pixelDelta(),
                          event->angleDelta(),
                          event->buttons(),
                          event->modifiers(),
                          event->phase(),
                          event->inverted(),
                          event->source());
    QApplication::sendEvent(m_editor, &forwarded);
    // Hands the editor's answer back to the original event, so a wheel turn it did not use can
    // still go to the parent.
    event->setAccepted(forwarded.isAccepted());
}

// ---- Reports to the host --------------------------------------------------------

void TkqEditorView::report_mouse_move(int screen_x, int screen_y)
{
    // Checked here too, and not only in mouse_move, because this method can also be called
    // directly.
    if (m_delegate && !findbar_or_strip_shown())
        m_delegate->mouse_move(screen_x, screen_y);
}

void TkqEditorView::report_selection_changed()
{
    if (m_delegate)
        m_delegate->selection_changed();
}

void TkqEditorView::report_focus_changed(bool focused)
{
    if (!m_delegate)
        return;
    // The host hears of the change in both directions; editor_got_focus follows only when the
    // focus was gained.
    m_delegate->focus_changed();
    if (focused)
        m_delegate->editor_got_focus();
}

void TkqEditorView::report_message(const QString &text)
{
    if (m_delegate)
        m_delegate->show_message(text);
}

void TkqEditorView::report_content_refreshed()
{
    if (m_delegate)
        m_delegate->need_sync_sheet();
}
