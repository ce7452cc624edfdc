/*
 * Keeps track of the current folder and sheet, of the separate sheet and mind-map windows, and of
 * limits on how often some actions may run. Windows are registered under their sheet or paragraph
 * id; each change to a registration rebuilds the window menu, whose items hold just the id and
 * look the window up again when clicked. The current folder, sheet and new attachments are guarded
 * by one mutex, while the window lists and the menu are used without it and belong to the GUI
 * thread, as Qt widgets do. At shut-down, wait_for_terminate closes the windows before it
 * announces the end and stops the API scheduler.
 */
#include "library/navi_mgr.h"

#include "core/api_scheduler.h"
#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/singleton_holder.h"
#include "library/navi_windows.h"
#include "library/search_range.h"
#include "library/sheet.h"

#include <QtCore/QDateTime>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace {

TkqSingletonHolder<TkqNaviMgr> g_navi_mgr;

constexpr int kCodeEntryFreeTries = 4;
constexpr int64_t kCodeEntryWaitSeconds = 301;
constexpr int64_t kAIRequestIntervalMs = 2000;
// Design pixels between the main window's editor and a new sheet window.
constexpr int kEditorFormOffset = 50;

// Position of the registration with that key; -1 when there is none.
template <class Entry>
int index_of(const QList<Entry> &entries, QString Entry::*key, const QString &value)
{
    // key is a pointer to a member, so one search serves both sheet guids and paragraph ids. The
    // first match wins.
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].*key == value)
            return i;
    }
    return -1;
}

// A menu caption shows "&" as a shortcut mark unless it is doubled.
QString menu_caption_text(const QString &text)
{
    // "R&D" becomes "R&&D", which the menu shows as "R&D".
    QString caption = text;
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

} // namespace

TkqNaviMgr::TkqNaviMgr()
{
    // Starts with no failed code entries, so the first tries are not held back.
    reset_enter_code_err_count();
}

TkqNaviMgr::~TkqNaviMgr()
{
    // Windows were closed by wait_for_terminate; only what the manager
    // created itself goes here.
    delete m_statistics_form.data();
}

// ---- Current folder and sheet ----

QString TkqNaviMgr::cur_group() const
{
    // The value is copied while the lock is held, so the caller's string stays good when another
    // thread sets a new one.
    std::lock_guard guard(m_cs);
    return m_cur_group;
}

void TkqNaviMgr::set_cur_group(const QString &guid)
{
    std::lock_guard guard(m_cs);
    m_cur_group = guid;
}

QString TkqNaviMgr::cur_sheet() const
{
    std::lock_guard guard(m_cs);
    return m_cur_sheet;
}

QString TkqNaviMgr::cur_sheet_init_content() const
{
    std::lock_guard guard(m_cs);
    return m_cur_sheet_init_content;
}

void TkqNaviMgr::set_cur_sheet(const QString &guid, const QString &init_content)
{
    // All three change under one lock, so no reader meets the new guid with the old sheet's
    // content or attachments. Setting the same sheet again also empties the attachment list.
    std::lock_guard guard(m_cs);
    m_cur_sheet = guid;
    m_cur_sheet_init_content = init_content;
    m_cur_sheet_newly_added_attachments.clear();
}

void TkqNaviMgr::add_cur_sheet_newly_added_attachment(const QString &key)
{
    std::lock_guard guard(m_cs);
    m_cur_sheet_newly_added_attachments.append(key);
}

qint32 TkqNaviMgr::get_cur_sheet_newly_added_attachment(TkqStringArray &results) const
{
    results.clear();
    // The caller receives its own copy, and the count returned is that of this copy, even if
    // another attachment is added right after.
    std::lock_guard guard(m_cs);
    results = m_cur_sheet_newly_added_attachments;
    return static_cast<qint32>(results.size());
}

// ---- Separate sheet windows ----

int TkqNaviMgr::editor_index(const QString &guid) const
{
    return index_of(m_editorforms, &EditorEntry::guid, guid);
}

IkqEditorForm *TkqNaviMgr::get_editor_form(const QString &guid) const
{
    const int index = editor_index(guid);
    // Null when the sheet has no window of its own.
    return index < 0 ? nullptr : m_editorforms[index].form;
}

TkqStringArray TkqNaviMgr::get_editor_form_guids() const
{
    TkqStringArray guids;
    for (const EditorEntry &entry : m_editorforms)
        guids.append(entry.guid);
    return guids;
}

// Where the last separate window closed, else beside the main window's
// editor, slightly above the main window; below its top instead when that
// spot lies off every screen or above its screen. As tall as the main
// window. Always wholly on the work area of its screen: a wide editor beside
// the library, or a main window filling the screen, would push it off.
void TkqNaviMgr::place_editor_form(QWidget *window, qint32 width) const
{
    QWidget *main = m_shell ? m_shell->main_form() : nullptr;
    QRect bounds = m_last_editor_bounds;
    // Null for a first window, and also when the screen that held the last window is gone; the
    // remembered place is then not used.
    const QScreen *screen = bounds.isEmpty() ? nullptr : QGuiApplication::screenAt(bounds.topLeft());
    // With neither a usable old place nor a main window to go by, only the width is set and the
    // window system chooses the spot.
    if (!screen && !main) {
        window->resize(width, window->height());
        return;
    }
    if (!screen) {
        const int offset = scale_for_form(kEditorFormOffset, main);
        const int left = m_shell->editor_left() + offset;
        // With the main window at y 20 and a scaled offset of 50, top is -30; if no screen reaches
        // there, the window goes to 70 instead.
        int top = main->y() - offset;
        screen = QGuiApplication::screenAt(QPoint(left, top));
        if (!screen || top < screen->geometry().top())
            top = main->y() + offset;
        if (!screen)
            screen = main->screen();
        int height = main->height();
        // QRect::bottom() is the last row inside, hence the + 1. With the last usable row at 1039,
        // a top of 300 and a main window 900 high, the height becomes 740.
        if (screen)
            height = std::max(1, std::min(height, screen->availableGeometry().bottom() + 1 - top));
        bounds = QRect(left, top, width, height);
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Applies to the remembered place too, which may no longer fit if the work area has
        // shrunk. That place brings its own size, and the width argument is not used for it.
        bounds = fitted_on(bounds, area);
    }
    window->resize(std::max(1, bounds.width()), std::max(1, bounds.height()));
    window->move(bounds.topLeft());
}

void TkqNaviMgr::open_sheets_in_window(const TkqStringArray &guids, qint32 cur_editor_width)
{
    for (const QString &guid : guids) {
        // A sheet that already has a window is not opened twice, even when its guid is in the list
        // twice; its window just comes to the front.
        if (editor_index(guid) < 0) {
            if (!m_shell)
                continue;
            IkqEditorForm *form = m_shell->create_editor_form();
            if (!form)
                continue;
            // Placed before the sheet is loaded and before the window is first shown by
            // bring_window_to_front below.
            place_editor_form(form->form(), cur_editor_width);
            form->init_with_sheet(guid);
            m_editorforms.append(EditorEntry{guid, form, form->form()});
        }
        // Looked up for new and old windows alike. As each is raised in turn, the last guid's
        // window ends up in front.
        const int index = editor_index(guid);
        if (index >= 0)
            bring_window_to_front(m_editorforms[index].widget.data());
    }
    rebuild_window_menu();
}

void TkqNaviMgr::open_sheet_in_window_at(const QString &guid, const QList<TkqSearchRange> &ranges,
                                         const TkqStringArray &texts, qint32 cur_editor_width)
{
    open_sheets_in_window({guid}, cur_editor_width);
    // Opening may have failed, in which case there is nothing to reveal the ranges in.
    const int index = editor_index(guid);
    if (index >= 0 && m_editorforms[index].widget)
        m_editorforms[index].form->reveal_search_ranges(ranges, texts);
}

void TkqNaviMgr::remove_sheet_in_window(const QString &guid)
{
    // During shut-down the registrations and the remembered place stay as they are while the
    // windows close.
    if (m_terminating)
        return;
    const int index = editor_index(guid);
    if (index < 0)
        return;
    // Its place as move() takes it (the frame's) and its size as resize().
    if (const QWidget *window = m_editorforms[index].widget.data();
        window && window->isVisible() && !window->isMaximized() && !window->isFullScreen())
        m_last_editor_bounds = QRect(window->pos(), window->size());
    // The place is noted just before this, and only from a visible window of normal size: a
    // maximized one would make the next window fill the screen.
    m_editorforms.removeAt(index);
    rebuild_window_menu();
}

// Moves a window's registration to another sheet's guid. The form must be the one registered under
// old_guid, so a window cannot take over the registration of another.
void TkqNaviMgr::rebind_sheet_in_window(const QString &old_guid, const QString &new_guid, IkqEditorForm *form)
{
    if (old_guid.isEmpty() || new_guid.isEmpty() || old_guid == new_guid)
        return;
    const int index = editor_index(old_guid);
    if (index < 0 || m_editorforms[index].form != form)
        return;
    m_editorforms[index].guid = new_guid;
    rebuild_window_menu();
}

bool TkqNaviMgr::save_editorforms()
{
    // A copy is walked, because preparing a window may change the registrations.
    const QList<EditorEntry> entries = m_editorforms;
    for (const EditorEntry &entry : entries) {
        if (!entry.widget)
            continue;
        // The first window that refuses ends the walk and is shown to the user. Those before it
        // have been prepared already, but none has been closed.
        if (!entry.form->prepare_to_close()) {
            bring_window_to_front(entry.widget.data());
            return false;
        }
    }
    return true;
}

void TkqNaviMgr::close_editorforms()
{
    // Closing windows unregister themselves while we walk.
    const QList<EditorEntry> entries = m_editorforms;
    // The result of close() is not used: a window that declines stays open and the walk goes on.
    for (const EditorEntry &entry : entries) {
        if (entry.widget)
            entry.widget->close();
    }
}

// ---- Mind-map windows ----

int TkqNaviMgr::mindmap_index(const QString &para_id) const
{
    return index_of(m_mindmapforms, &MindmapEntry::para_id, para_id);
}

void TkqNaviMgr::add_mindmap_form(const QString &para_id, IkqMindmapForm *form)
{
    if (!form)
        return;
    // A second map for the same paragraph replaces the registration and does not add another; the
    // earlier form is neither closed nor deleted here.
    const int index = mindmap_index(para_id);
    const MindmapEntry entry{para_id, form, form->form()};
    if (index >= 0)
        m_mindmapforms[index] = entry;
    else
        m_mindmapforms.append(entry);
    // A window opened while the main window fills the screen would otherwise lie behind it; later
    // switches are handled by fullscreen_updated.
    if (mainform_fullscreen())
        set_topmost(entry.widget.data(), true);
    rebuild_window_menu();
}

void TkqNaviMgr::remove_mindmap_form(const QString &para_id)
{
    const int index = mindmap_index(para_id);
    if (index >= 0)
        m_mindmapforms.removeAt(index);
    rebuild_window_menu();
}

IkqMindmapForm *TkqNaviMgr::get_mindmap_form(const QString &para_id) const
{
    const int index = mindmap_index(para_id);
    return index < 0 ? nullptr : m_mindmapforms[index].form;
}

TkqStringArray TkqNaviMgr::get_mindmap_paras() const
{
    TkqStringArray paras;
    for (const MindmapEntry &entry : m_mindmapforms)
        paras.append(entry.para_id);
    return paras;
}

void TkqNaviMgr::close_mindmaps()
{
    const QList<MindmapEntry> entries = m_mindmapforms;
    for (const MindmapEntry &entry : entries) {
        if (!entry.widget)
            continue;
        // Must come before close(), which runs the window's close handling at once.
        entry.form->set_force_close(true);
        entry.widget->close();
    }
}

// ---- Window menu and full screen ----

void TkqNaviMgr::register_window_menu(QMenu *menuitem)
{
    // Drops the connections from the old menu to this object. Without it, registering the same
    // menu twice would run window_menu_click twice at each opening.
    if (m_window_menu)
        disconnect(m_window_menu, nullptr, this, nullptr);
    m_window_menu = menuitem;
    if (menuitem)
        connect(menuitem, &QMenu::aboutToShow, this, [this] { window_menu_click(); });
    rebuild_window_menu();
}

void TkqNaviMgr::unregister_window_menu()
{
    if (m_window_menu)
        disconnect(m_window_menu, nullptr, this, nullptr);
    m_window_menu = nullptr;
}

void TkqNaviMgr::rebuild_window_menu()
{
    QMenu *menu = m_window_menu.data();
    if (!menu)
        return;
    menu->menuAction()->setEnabled(!m_mindmapforms.isEmpty() || !m_editorforms.isEmpty());
    // QMenu::clear deletes the actions the menu owns, and the items below are created with the
    // menu as parent, so rebuilding does not pile up old ones.
    menu->clear();
    for (const MindmapEntry &entry : m_mindmapforms) {
        auto *item = new TkqMindmapMenuItem(menu);
        item->m_para_id = entry.para_id;
        // The id is captured by value: the list entry may have moved or gone by the time the item
        // is clicked.
        const QString para_id = entry.para_id;
        connect(item, &QAction::triggered, this, [this, para_id] { mindmap_item_click(para_id); });
        menu->addAction(item);
    }
    auto *separator = new QAction(QStringLiteral("-"), menu);
    separator->setSeparator(true);
    menu->addAction(separator);
    for (const EditorEntry &entry : m_editorforms) {
        auto *item = new TkqEditorWindowMenuItem(menu);
        item->m_guid = entry.guid;
        const QString guid = entry.guid;
        connect(item, &QAction::triggered, this, [this, guid] { editor_window_item_click(guid); });
        menu->addAction(item);
    }
    // Comes last, so that the shell gets the menu with all its items in place.
    if (m_shell)
        m_shell->init_menuitem(menu);
}

// Captions are filled only when the menu opens: titles change while the
// windows are open.
void TkqNaviMgr::window_menu_click()
{
    QMenu *menu = m_window_menu.data();
    if (!menu)
        return;
    for (QAction *action : menu->actions()) {
        // The casts pick out the two kinds of window items; the separator matches neither and
        // keeps its text.
        if (auto *mindmap_item = dynamic_cast<TkqMindmapMenuItem *>(action)) {
            const int index = mindmap_index(mindmap_item->m_para_id);
            QString title;
            if (index >= 0 && m_mindmapforms[index].widget)
                title = m_mindmapforms[index].form->title();
            mindmap_item->setText(lang_res().get(QStringLiteral("mindmap")) + QStringLiteral(" \u203A ") +
                                  menu_caption_text(title));
        } else if (auto *editor_item = dynamic_cast<TkqEditorWindowMenuItem *>(action)) {
            const int index = editor_index(editor_item->m_guid);
            QString content;
            // Without a window or a sheet the content stays empty, and the caption is made from
            // that.
            if (index >= 0 && m_editorforms[index].widget) {
                if (const TkqSheet *sheet = m_editorforms[index].form->sheet())
                    content = sheet->content();
            }
            editor_item->setText(lang_res().get(QStringLiteral("sheet")) + QStringLiteral(" \u203A ") +
                                 menu_caption_text(TkqSheet::get_title_of_sheet_content(content)));
        }
    }
}

void TkqNaviMgr::mindmap_item_click(const QString &para_id)
{
    const int index = mindmap_index(para_id);
    if (index >= 0)
        bring_window_to_front(m_mindmapforms[index].widget.data());
}

void TkqNaviMgr::editor_window_item_click(const QString &guid)
{
    const int index = editor_index(guid);
    if (index >= 0)
        bring_window_to_front(m_editorforms[index].widget.data());
}

bool TkqNaviMgr::mainform_fullscreen() const
{
    return m_shell && m_shell->main_form() && m_shell->main_form_fullscreen();
}

void TkqNaviMgr::fullscreen_updated()
{
    update_mindmaps_topmost();
}

void TkqNaviMgr::update_mindmaps_topmost()
{
    // Read once, so that all map windows get the same state.
    const bool topmost = mainform_fullscreen();
    for (const MindmapEntry &entry : m_mindmapforms)
        set_topmost(entry.widget.data(), topmost);
}

void TkqNaviMgr::set_topmost(QWidget *window, bool topmost)
{
    // Leaves early when nothing would change, which spares the window being hidden and shown
    // again.
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    // Changing a window's flags hides it.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible)
        window->show();
}

QWidget *TkqNaviMgr::statistics_form()
{
    // Made on first request and kept for later ones; null when there is no shell. The destructor
    // deletes it.
    if (!m_statistics_form && m_shell)
        m_statistics_form = m_shell->create_statistics_form();
    return m_statistics_form.data();
}

void TkqNaviMgr::bring_window_to_front(QWidget *window)
{
    if (!window)
        return;
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    // Raising changes just the stacking order; the keyboard focus has to be asked for separately.
    window->raise();
    window->activateWindow();
}

// ---- Throttles ----

int64_t TkqNaviMgr::now_ms() const
{
    // m_now_ms, when set, stands in for the system clock; both limits below take their time from
    // here.
    return m_now_ms ? m_now_ms() : QDateTime::currentMSecsSinceEpoch();
}

bool TkqNaviMgr::can_try_enter_code()
{
    // Counts 0 to 4 pass, so the wait begins with the fifth recorded error.
    if (m_enter_code_err_count <= kCodeEntryFreeTries)
        return true;
    // Division drops the fraction: 300.9 seconds count as 300 and are still too few, 301.0 are
    // enough.
    const int64_t whole_seconds = (now_ms() - m_enter_code_err_last_time) / 1000;
    if (whole_seconds < kCodeEntryWaitSeconds)
        return false;
    // Asking changes the state: the count falls from 5 to 4, which allows a try. Another error
    // brings it back to 5 with a new time, so each further try costs a full wait until the count
    // is reset.
    --m_enter_code_err_count;
    return true;
}

void TkqNaviMgr::inc_enter_code_err_count()
{
    // The time is renewed with every error, so the wait runs from the latest one.
    ++m_enter_code_err_count;
    m_enter_code_err_last_time = now_ms();
}

void TkqNaviMgr::reset_enter_code_err_count()
{
    m_enter_code_err_count = 0;
    m_enter_code_err_last_time = 0;
}

bool TkqNaviMgr::will_commit_ai_request()
{
    const int64_t now = now_ms();
    // The flag lets the first request through whatever the clock says. A refusal leaves the time
    // alone, so the interval runs from the last allowed request: after one at 10000 ms, 11999 is
    // refused and 12000 passes.
    if (m_ai_request_made && now - m_last_ai_request_time < kAIRequestIntervalMs)
        return false;
    m_ai_request_made = true;
    m_last_ai_request_time = now;
    return true;
}

// ---- Shut-down ----

void TkqNaviMgr::wait_for_terminate()
{
    // Set before any window closes, since remove_sheet_in_window checks it.
    m_terminating = true;
    close_mindmaps();
    close_editorforms();
    messages().post_message(MSG_SHUTTING_DOWN);
    api_scheduler().set_should_terminate();
    // Blocks the calling thread for the pause. The test also keeps a negative value from turning
    // into a huge unsigned one.
    if (m_terminate_pause_ms > 0)
        QThread::msleep(static_cast<unsigned long>(m_terminate_pause_ms));
}

// ---- Accessor ----

TkqNaviMgr &navi_mgr()
{
    // The function passed in builds the manager when the holder needs one.
    return g_navi_mgr.get([] { return std::make_shared<TkqNaviMgr>(); });
}

void init_navi_mgr()
{
    // Called for its effect alone; the reference returned is not needed.
    navi_mgr();
}

void finalize_navi_mgr()
{
    g_navi_mgr.reset();
}
