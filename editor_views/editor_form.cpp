// The separate sheet window: its sheet, frame, activation, notices and hub
// messages. Menus and keys are in editor_form_menus.cpp, exports and
// publishing in editor_form_export.cpp.

#include "editor_views/editor_form.h"

#include "core/api_scheduler.h"
#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "editor/ai_services.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_view_menus.h"
#include "library/external_sheet.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "ui/colors.h"
#include "ui/find_replace_panel.h"
#include "ui/kit_paint.h"
#include "ui/menu_bar.h"
#include "ui/themed_controls.h"
#include "ui/window_move.h"
#include "ui/window_place.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtGui/QCloseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <cmath>

namespace {

// Wraps one editor view in a frameless window and keeps it in step with the rest of the program.
// The constructor builds view, bar and menus, init_with_sheet binds the shared sheet, and the
// first show hands that sheet to the view, so init_with_sheet has to come before showing. The view
// reports through the delegate methods, while program-wide news arrives as message events that
// handle_message sorts. Closing passes through prepare_to_close, which can refuse. Deferred work
// is queued to the main thread and checks m_alive, which the destructor clears first.
constexpr int kEfBarHeight = 25;
constexpr int kEfEdge = 5;
constexpr int kEfNoticeMs = 5000;
constexpr int kEfMinWidth = 300;
// 20 * 1024 * 1024 bytes. Here it only supplies the size named in the "image_too_big" notice; it
// does not check pictures.
constexpr qint64 kEfImageLimit = 20971520;
constexpr TColor kEfWindowFrame = TColor(0x80000006);

// Returns a reference so that set_editor_form_clock can replace the function in place. The static
// is shared by all windows, and an empty function makes ef_now use the system clock.
std::function<qint64()> &ef_clock()
{
    static std::function<qint64()> clock;
    return clock;
}

// The throttle times live in the navigation manager as date-times; this
// window writes and reads them through its own clock only.
TDateTime ef_now()
{
    const qint64 ms = ef_clock() ? ef_clock()() : QDateTime::currentMSecsSinceEpoch();
    // A date-time counts days from 30 December 1899, and 25569 is the day number of 1 January
    // 1970. For example, 43200000 ms, half a day after the epoch, gives 25569.5. The value is in
    // UTC, so compare it only with times made here.
    return 25569.0 + double(ms) / 86400000.0;
}

QString ef_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

} // namespace

void set_editor_form_clock(std::function<qint64()> now_ms)
{
    ef_clock() = std::move(now_ms);
}

// ---- Creation and the sheet -------------------------------------------------

TEditorForm::TEditorForm() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    // An accepted close also frees the window, so whoever holds a pointer to it must drop it by
    // then. A close that closeEvent ignores leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // The density starts as the main window's.
    if (QWidget *main = navi_mgr().shell() ? navi_mgr().shell()->main_form() : nullptr; main && main->screen())
        setScreen(main->screen());
    m_border_color = window_frame_color();
    m_inactive_border_color = make_argb(210, resolve_color(kEfWindowFrame));
    // Without tracking, move events come only while a button is down, and mouseMoveEvent could not
    // show the resize cursor on hover.
    setMouseTracking(true);

    m_editorview = TkqBaseView::Create<TkqEditorView>(this, this);
    m_editorview->set_delegate(this);
    m_editorview->set_blurred(false);
    m_editorview->show();
    // The view's context menus, built to the layouts it finds its items by;
    // this window offers no AI.
    const TkqEditorViewMenuSet context_menus = make_editor_view_menus(this);
    m_editorview->set_editor_menu(context_menus.editor,
                                  context_menus.spelling,
                                  context_menus.image,
                                  context_menus.link,
                                  context_menus.footnote,
                                  context_menus.table,
                                  context_menus.aiconfirm,
                                  false);
    m_editorview->set_main_ai_menu(nullptr);

    m_menubar = new TkqMenuBar(this, this, this);
    m_menubar->set_show_minimize_button(true);
    m_menubar->hide();
    m_menubar->OnMenuClick = [this](QObject *sender) {
        // The Navigation submenu lists the headings as they are now.
        if (sender == m_menus.value(1))
            refresh_navigation_menu();
    };

    // An index outside the bar's buttons is ignored.
    open_bar_menu = [this](int index) {
        if (index < 0 || index >= m_menubar->buttons().size())
            return;
        // A guarded pointer, because the button may be freed between queueing the call and running
        // it.
        QPointer<QToolButton> button = m_menubar->buttons().at(index);
        TkqThread::dispatch_to_main_thread([button] {
            if (button)
                button->showMenu();
        });
    };
    build_menus();
    // On the application object, so eventFilter sees events for widgets outside this window too
    // and has to sort out its own.
    qApp->installEventFilter(this);
    messages().add_observer(this);
    setMinimumWidth(scale(kEfMinWidth));
    // The bar lies over the view instead of taking room from it, so it must be above it in the
    // stacking order.
    m_menubar->raise();
    resize(800, 600);
    // Forces the native window into being; before that windowHandle() on the next line would be
    // null.
    winId();
    keep_window_place_true(windowHandle());
    m_density_watcher = watch_window_density(this, [this] { ppi_changed(); });
}

// The order matters. Queued closures are switched off first, then the sources of callbacks are
// removed, and the text is saved while the sheet and the view both still exist. The view goes
// before the sheet because set_sheet gave it only a raw pointer.
TEditorForm::~TEditorForm()
{
    *m_alive = false;
    // Freed without closing (shut-down, tests): the manager forgets it too.
    if (!m_closing)
        navi_mgr().remove_sheet_in_window(m_sheet_guid);
    // Removed early, so that a density change cannot call ppi_changed on a half-dismantled window.
    delete m_density_watcher;
    qApp->removeEventFilter(this);
    if (m_sheet)
        m_sheet->save_for_close(false);
    messages().remove_observer(this);
    for (auto it = m_writers.begin(); it != m_writers.end(); ++it) {
        // A late writer cannot report to a freed window.
        it.key()->m_delegate = nullptr;
        delete it.key();
    }
    m_writers.clear();
    // Freed here rather than left to the base class, while the members of this class still exist.
    // Both pointers are nulled because methods such as place_menubar and prepare_to_close test
    // them.
    delete m_menubar;
    m_menubar = nullptr;
    delete m_editorview;
    m_editorview = nullptr;
    m_sheet.reset();
}

int TEditorForm::scale(int px) const
{
    return scale_for_form(px, this);
}

// Only binds the sheet; the view receives it in the first showEvent. When the guid finds no sheet,
// m_sheet stays null and the window can still be shown, titled with the "no_title" text.
void TEditorForm::init_with_sheet(const QString &sheet_guid)
{
    m_sheet_guid = sheet_guid;
    // The main window's editor and other windows show the same object: two
    // objects of one sheet would each save over the other's edits.
    m_sheet = sheets().sheet_for_window(sheet_guid);
    if (!m_sheet)
        return;
    // A second, typed view of the object that m_sheet owns: null for a sheet that is not external,
    // and valid only as long as m_sheet holds it.
    m_ext_sheet = dynamic_cast<TkqExternalSheet *>(m_sheet.get());
    if (m_ext_sheet && !m_ext_sheet->attachments_ready())
        m_ext_sheet->make_attachments_ready();
}

void TEditorForm::reveal_search_ranges(const QList<TkqSearchRange> &ranges, const TkqStringArray &texts)
{
    if (m_editorview && !m_sheet_guid.isEmpty())
        m_editorview->navigate_search_result(m_sheet_guid, ranges, texts, false, false);
}

// Exports and publishing call this as well as closing, to get the view's pending edits saved
// before the text is read. On false the caller must stop, as the latest edits are not stored.
// Without a view there is nothing pending, so the answer is true.
bool TEditorForm::prepare_to_close()
{
    if (!m_editorview)
        return true;
    if (m_editorview->prepare_to_set_sheet())
        return true;
    notice(ef_text("sheet_save_failed"), QStringLiteral("error"));
    return false;
}

// ---- Showing, layout and frame ------------------------------------------------

void TEditorForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Remembered so that ppi_changed can tell a real change of density from a repeated report.
    m_last_ppi = form_ppi(this);
    theme_changed();
    place_menubar();
    // Showing the window again refreshes its theme and layout only; loading the sheet a second
    // time would reset the view.
    if (m_loaded)
        return;
    m_editorview->set_sheet(m_sheet.get());
    load_texts();
    m_loaded = true;
    // Window titles show "&" as typed: one stays one.
    const QString title = m_sheet ? TkqSheet::get_title_of_sheet_content(m_sheet->content()) : ef_text("no_title");
    setWindowTitle(ef_text("sheet") + QStringLiteral(" \u203A ") + (title.isEmpty() ? ef_text("no_title") : title));
}

void TEditorForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A one-pixel gap at the top; the border takes one pixel on the other
    // sides unless maximised.
    const int b = isMaximized() ? 0 : 1;
    // At 800 x 600 the view gets position (1, 1) and size 798 x 598; maximised, with b = 0, it
    // gets (0, 1) and 800 x 599.
    m_editorview->setGeometry(b, 1, width() - 2 * b, height() - 1 - b);
    place_menubar();
}

void TEditorForm::place_menubar()
{
    if (!m_menubar || !m_editorview)
        return;
    m_editorview->place_controls();
    const int h = scale(kEfBarHeight);
    const QRect v = m_editorview->geometry();
    // A visible bar covers the top of the view; a hidden one is parked just outside the window.
    // With the view at y = 1 and h = 25, the parked bar starts at y = -25 and ends right above the
    // window's first row.
    m_menubar->setGeometry(v.left(), m_menubar->isVisible() ? v.top() : v.top() - h - 1, v.width(), h);
    m_menubar->raise();
    if (m_menubar->isVisible())
        m_menubar->update();
}

// The bar and the notification strip are not shown together: while the strip is open, the request
// is dropped. Placing follows showing because place_menubar chooses the position by the bar's
// visibility.
void TEditorForm::show_menubar()
{
    TkqNotificationBar *strip = m_editorview ? m_editorview->notificationbar() : nullptr;
    if (strip && !strip->isHidden())
        return;
    m_menubar->show_me_immediatelly();
    place_menubar();
}

void TEditorForm::hide_menubar()
{
    if (m_menubar->isVisible()) {
        m_menubar->hide_me_force();
        // After hiding, so that place_menubar moves the bar to its parking position.
        place_menubar();
    }
}

void TEditorForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint_frameless_window(this, p, m_active ? m_border_color : m_inactive_border_color);
}

void TEditorForm::mousePressEvent(QMouseEvent *event)
{
    const Qt::Edges edges = frame_resize_edges(size(), event->position().toPoint(), scale(kEfEdge), isMaximized());
    // A left press on an edge starts the resize and goes no further; other presses get the usual
    // widget handling.
    if (edges && event->button() == Qt::LeftButton) {
        start_window_resize(this, event->globalPosition(), edges);
        return;
    }
    QWidget::mousePressEvent(event);
}

void TEditorForm::mouseMoveEvent(QMouseEvent *event)
{
    // Set on every move, also away from the edges, so that a resize cursor does not linger once
    // the pointer has left the edge.
    setCursor(
        frame_edge_cursor(frame_resize_edges(size(), event->position().toPoint(), scale(kEfEdge), isMaximized())));
    QWidget::mouseMoveEvent(event);
}

void TEditorForm::theme_changed()
{
    m_menubar->update();
    m_editorview->theme_changed();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(colors().editor_background()));
    setPalette(pal);
    update();
}

// Updates are turned off here and on again in a queued call, so the intermediate states of the new
// layout are not painted. Before the sheet is loaded there is nothing to lay out again, as
// showEvent will do it.
void TEditorForm::ppi_changed()
{
    setUpdatesEnabled(false);
    if (m_loaded) {
        load_texts();
        theme_changed();
        update();
        place_menubar();
        const int ppi = form_ppi(this);
        // Texts, colours and the bar are redone each time, but the view is rescaled only when the
        // density differs from the last one seen.
        if (ppi != m_last_ppi) {
            m_editorview->ppi_changed();
            m_last_ppi = ppi;
        }
    }
    std::weak_ptr<bool> alive = m_alive;
    QPointer<TEditorForm> self(this);
    TkqThread::dispatch_to_main_thread([alive, self] {
        if (auto a = alive.lock(); !a || !*a || !self)
            return;
        self->setUpdatesEnabled(true);
        self->update();
    });
}

// ---- Activation ---------------------------------------------------------------

void TEditorForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMaximized()) {
        // The screen's work area, or all of it while the main window is in
        // full screen.
        if (QScreen *s = screen())
            setGeometry(navi_mgr().mainform_fullscreen() ? s->geometry() : s->availableGeometry());
    }
    if (event->type() == QEvent::ActivationChange) {
        // Compared with m_active so that actived and inactived run once for each real transition
        // and stay paired, even if Qt repeats the event.
        const bool now = isActiveWindow();
        if (now && !m_active) {
            m_active = true;
            actived();
        } else if (!now && m_active) {
            m_active = false;
            inactived();
        }
        // The border colour depends on m_active, so the frame has to be repainted.
        update();
    }
}

void TEditorForm::actived()
{
    m_editorview->form_activate();
    queue_menu_refresh();
}

void TEditorForm::inactived()
{
    // The text only: a separate window keeps no caret or scroll position.
    if (m_sheet)
        m_sheet->save_for_close(false);
    m_editorview->form_deactivate();
    queue_menu_refresh();
}

// Queued, so that the menus are refreshed from the state left after the current activation change,
// not from the middle of it.
void TEditorForm::queue_menu_refresh()
{
    std::weak_ptr<bool> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive] {
        if (auto a = alive.lock(); !a || !*a)
            return;
        refresh_markup_menu();
        refresh_edit_menu();
    });
}

// ---- What the view reports -------------------------------------------------------

void TEditorForm::mouse_move(int x, int y)
{
    // The view reports global coordinates. At a scale of 1, a pointer at y = 25 or above in the
    // window brings in the bar, while from y = 26 on a visible bar is asked to check whether the
    // pointer has left it.
    const int cy = mapFromGlobal(QPoint(x, y)).y();
    const int h = scale(kEfBarHeight);
    if (!m_menubar->isVisible()) {
        if (cy <= h) {
            TkqFindReplacePanel *find = m_editorview->findpanel();
            if (find && !find->isHidden())
                find->close_immediatelly();
            show_menubar();
        }
    } else if (cy > h) {
        m_menubar->check_mouse_pos();
    }
}

void TEditorForm::content_changed()
{
    refresh_edit_menu();
}

void TEditorForm::selection_changed()
{
    refresh_edit_menu();
}

void TEditorForm::sheet_loaded()
{
    refresh_markup_menu();
    refresh_edit_menu();
}

void TEditorForm::focus_changed()
{
    refresh_markup_menu();
    refresh_edit_menu();
}

void TEditorForm::find_changed()
{
    refresh_find_next_menu();
}

void TEditorForm::insert_image()
{
    insert_image_command();
}

void TEditorForm::show_message(const QString &text)
{
    notice(text, QStringLiteral("warn"));
}

void TEditorForm::need_sync_sheet()
{
    api_scheduler().set_need_sync_single_sheet();
}

void TEditorForm::get_resize_edges(bool &left, bool &right)
{
    left = true;
    right = true;
}

// ---- Notices and hub messages ---------------------------------------------------

void TEditorForm::notice(const QString &text, const QString &level)
{
    // The bar goes first because it would lie over the strip. The text and the counter are
    // recorded even when the view has no strip to show them.
    hide_menubar();
    m_last_notice = text;
    ++m_notice_count;
    if (TkqNotificationBar *strip = m_editorview->notificationbar())
        strip->show(text, level, QString(), QString(), kEfNoticeMs);
}

// The last times are kept in the navigation manager, so a notice shown in one window also holds
// back the same notice in the others. Full space and limited uploads are timed separately, and a
// stored time of 0 means not shown yet.
void TEditorForm::throttled_notice(const QString &key, bool upload_limited)
{
    TkqNaviMgr &navi = navi_mgr();
    const TDateTime last = upload_limited ? navi.last_shown_upload_limited() : navi.last_shown_space_full();
    const TDateTime now = ef_now();
    // Whole seconds: 4.9 s suppress, 5.0 s show.
    const qint64 elapsed_ms = qint64(std::llround((now - last) * 86400000.0));
    if (last != 0 && elapsed_ms / 1000 < 5)
        return;
    if (upload_limited)
        navi.set_last_shown_upload_limited(now);
    else
        navi.set_last_shown_space_full(now);
    notice(lang_res().get(key), QStringLiteral("error"));
}

// Runs when groups or the sheet list change. A locked group closes the window whatever the kind of
// sheet; otherwise an external sheet is judged by its file and any other by whether its guid can
// still be found.
void TEditorForm::check_sheet_access()
{
    if (!m_sheet || m_closing)
        return;
    bool keep = !groups().group_in_real_locked(m_sheet->group());
    if (keep) {
        if (m_ext_sheet) {
            // A local-folder sheet is not listed once the list shows another
            // folder: it stays while its file is there.
            keep = QFileInfo::exists(m_ext_sheet->original_filename());
        } else {
            bool from_db = false;
            TkqSheetPtr found = sheets().sheet_by_guid(m_sheet_guid, from_db, true);
            keep = found != nullptr;
        }
    }
    // Takes the normal way through closeEvent, so a failed save keeps the window open in spite of
    // the lost access.
    if (!keep)
        close();
}

void TEditorForm::guid_changed(const TkqDict *info)
{
    if (!m_sheet || !info || !info->contains(QStringLiteral("old_guid")) || !info->contains(QStringLiteral("new_guid")))
        return;
    const QString old_guid = info->value(QStringLiteral("old_guid"));
    const QString new_guid = info->value(QStringLiteral("new_guid"));
    // Acts only when this window still carries the old guid and the shared sheet object already
    // has the new one. For a change from A to B, m_sheet_guid must be A and m_sheet->guid() must
    // be B; other windows ignore the message.
    if (m_sheet_guid != old_guid || m_sheet->guid() != new_guid)
        return;
    // The manager finds windows by guid, so its entry moves together with m_sheet_guid; otherwise
    // closing would try to remove an entry under the wrong guid.
    navi_mgr().rebind_sheet_in_window(old_guid, new_guid, this);
    m_sheet_guid = new_guid;
    // The caret stays where the writer's keys go (a local file followed to
    // a new name or to a copy keeps its text).
    m_editorview->follow_sheet_guid(old_guid, new_guid);
    // Comes after follow_sheet_guid, so the view already knows the new guid when it is handed the
    // same sheet again.
    m_editorview->set_sheet(m_sheet.get());
}

void TEditorForm::handle_message(int msg, const TkqDict *info)
{
    // Gives an empty string when the message has no payload, so the cases below can read values
    // without testing info.
    const auto value = [info](const char *key) { return info ? info->value(QString::fromLatin1(key)) : QString(); };
    const bool has_key = info && info->contains(QStringLiteral("key"));
    TkqRVEditor *editor = m_editorview->editor();
    switch (msg) {
    case MSG_TOKEN_REJECTED:
    case MSG_ACCOUNT_DELETED:
        if (!m_closing)
            close();
        break;
    case MSG_OPTION_TYPEWRITER_MODE:
        m_editorview->update_typewriter_mode();
        break;
    case MSG_GROUPS_CHANGED:
        check_sheet_access();
        break;
    case MSG_SHEETS_RELOAD:
        // This may close the window. Qt frees a window closed this way later, from the event loop,
        // so the members can still be used here and m_closing tells what happened.
        check_sheet_access();
        // The list took the row's text into the sheet this window shares.
        if (!m_closing)
            m_editorview->follow_sheet_text();
        break;
    case MSG_SHEET_CHANGED:
    case MSG_SHEET_REFRESH:
        // Each window hears about every sheet, so only messages for its own guid are followed.
        if (value("guid") == m_sheet_guid)
            m_editorview->follow_sheet_text();
        break;
    case MSG_THEME_CHANGED:
        theme_changed();
        break;
    case MSG_LANGUAGE_CHANGED:
        load_texts();
        m_editorview->lang_changed();
        break;
    case MSG_SPACE_FULL:
        throttled_notice(QStringLiteral("space_full"), false);
        break;
    case MSG_SPACE_WARNING:
        notice(ef_text("space_80percent"), QStringLiteral("warn"));
        break;
    case MSG_UPLOAD_LIMITED:
        throttled_notice(QStringLiteral("upload_limited"), true);
        break;
    case MSG_IMAGE_TOO_BIG:
        notice(ef_text("image_too_big").replace(QStringLiteral("%s"), format_size(kEfImageLimit, 0)),
               QStringLiteral("error"));
        break;
    case MSG_ATTACHMENT_READY:
    case MSG_ATTACHMENT_MISSING:
    case MSG_ATTACHMENT_UPLOADED:
    case MSG_ATTACHMENT_UPLOAD_TEMP_FAILED:
    case MSG_ATTACHMENT_UPLOADING: {
        // All five attachment messages name their attachment by key; without a key or an editor
        // there is nothing to update.
        if (!has_key || !editor)
            break;
        const QString key = value("key");
        if (msg == MSG_ATTACHMENT_READY)
            editor->attachment_ready(key);
        else if (msg == MSG_ATTACHMENT_MISSING)
            editor->attachment_not_exists(key);
        else if (msg == MSG_ATTACHMENT_UPLOADED)
            editor->attachment_uploaded(key);
        else if (msg == MSG_ATTACHMENT_UPLOAD_TEMP_FAILED)
            editor->attachment_upload_temp_failed(key);
        else
            editor->attachment_uploading(key, value("progress").toInt());
        break;
    }
    case MSG_AI_NOT_FOUND:
        if (editor)
            editor->ai_not_exists(value("key"));
        break;
    case MSG_AI_RESULT:
        // The result goes into the text only if the service names the editor as the place for this
        // AI type; results meant for another place are left alone.
        if (editor && ai_services_link() &&
            ai_services_link()->get_result_at_by_ai_type(value("ai_type"), QStringLiteral("editor")) ==
                QLatin1String("editor"))
            editor->ai_got_result(value("key"), value("cur_msg"), value("messages"));
        break;
    case MSG_AI_ERROR:
        m_editorview->ai_err(value("key"));
        notice(ef_text("ai_err"), QStringLiteral("warn"));
        break;
    case MSG_AI_RATE_LIMITED:
        m_editorview->ai_rate_limit(value("key"));
        notice(ef_text("try_freq"), QStringLiteral("warn"));
        break;
    case MSG_SHEET_GUID_CHANGED:
        guid_changed(info);
        break;
    default:
        // A range test over the message numbers: it relies on the font and line options being
        // declared next to each other. A new message placed between these two would also trigger
        // the font update unless it gets its own case above.
        if (msg >= MSG_OPTION_FONT_NAME && msg <= MSG_OPTION_LINE_WIDTH)
            m_editorview->option_font_changed();
        break;
    }
}

bool TEditorForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type()) {
        const auto *message = static_cast<TkqMessageEvent *>(event);
        // A message may carry its own payload; if it has none, the hub's current one is used,
        // which may be null.
        handle_message(message->msg(), message->userinfo() ? message->userinfo() : messages().userinfo());
        return true;
    }
    return QWidget::event(event);
}

// ---- Closing -----------------------------------------------------------------------

void TEditorForm::exit_command()
{
    if (!m_closing)
        close();
}

void TEditorForm::closeEvent(QCloseEvent *event)
{
    // A failed save cancels the close, so the user sees the notice and keeps the unsaved text.
    if (!prepare_to_close()) {
        event->ignore();
        return;
    }
    navi_mgr().remove_sheet_in_window(m_sheet_guid);
    // Tells the destructor that the manager has already forgotten this window. Deletion follows
    // later, and a second removal by guid could hit a newer window opened for the same sheet.
    m_closing = true;
    QWidget::closeEvent(event);
}
