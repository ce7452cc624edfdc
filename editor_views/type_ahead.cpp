#include "editor_views/type_ahead.h"

#include "editor_views/editor_view.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>

TkqTypeAhead::TkqTypeAhead() : m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { release(); });
}

TkqTypeAhead::~TkqTypeAhead()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TkqTypeAhead::install()
{
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

void TkqTypeAhead::hold(QWidget *window, const QString &target, bool to_widget)
{
    if (!window)
        return;
    // Keys held for another window, or for a target that shows already,
    // go on first: they were typed before this command. Not those held for
    // a dialog that now waits for a part of its own (its page): they were
    // typed for that dialog.
    // Nor those held for a window a command opens, now that window waits
    // for a part of its own (a map's node editor).
    const Qt::WindowType kind = window->windowType();
    const bool awaited = kind == Qt::Dialog || (m_for_window && (kind == Qt::Window || kind == Qt::Tool));
    const bool dialog_part = m_holding && window->isWindow() &&
                             ((m_for_dialog && awaited && window != m_window) ||
                              (kind == Qt::Dialog && m_dialog_reached && window == m_window));
    if (!dialog_part && m_holding && (m_window != window || m_release_queued))
        release();
    m_dialog_reached = false;
    m_holding = true;
    ++m_holds;
    m_release_queued = false;
    m_window = window;
    m_wanted = target;
    m_to_widget = to_widget;
    m_for_dialog = false;
    m_for_window = false;
    m_widget = nullptr;
    m_timer->start(kHoldMs);
}

void TkqTypeAhead::shown(QWidget *window, const QString &target, QWidget *widget)
{
    if (!m_holding || window != m_window || (!m_wanted.isEmpty() && target != m_wanted))
        return;
    m_widget = widget;
    release_later();
}

namespace {
// Stand for the dialog a command opens, the end of a pause and a folder's
// list on its way; no sheet has these guids.
const QString kDialogTarget = QStringLiteral("<dialog>");
const QString kPauseTarget = QStringLiteral("<pause>");
// Ahead of a folder's guid while its list is on the way.
const QString kFolderTarget = QStringLiteral("<folder>");
} // namespace

void TkqTypeAhead::hold_for_folder(QWidget *window, const QString &folder)
{
    hold(window, kFolderTarget + folder, true);
}

void TkqTypeAhead::folder_listed(QWidget *window, const QString &folder, const QString &picked)
{
    if (!m_holding || window != m_window || m_wanted != kFolderTarget + folder)
        return;
    if (picked.isEmpty())
        cancel(window, m_wanted);
    else
        m_wanted = picked;
}

void TkqTypeAhead::hold_for_dialog(QWidget *window)
{
    hold(window, kDialogTarget, false);
    m_for_dialog = m_holding && m_wanted == kDialogTarget;
}

void TkqTypeAhead::hold_for_window(QWidget *window)
{
    hold_for_dialog(window);
    m_for_window = m_for_dialog;
}

void TkqTypeAhead::dialog_done(QWidget *window)
{
    cancel(window, kDialogTarget);
}

void TkqTypeAhead::pause(QWidget *window)
{
    if (!window)
        return;
    if (!m_holding || m_window != window)
        hold(window, kPauseTarget, true);
    m_paused = true;
}

void TkqTypeAhead::resume(QWidget *window, QWidget *widget)
{
    if (!std::exchange(m_paused, false) || !m_holding)
        return;
    if (m_wanted == kPauseTarget && window == m_window) {
        m_widget = widget;
        release_later();
    } else if (std::exchange(m_release_after_pause, false)) {
        release_later();
    }
}

void TkqTypeAhead::cancel(QWidget *window, const QString &target)
{
    // Once shown, the target takes the keys, whatever comes after.
    if (!m_holding || window != m_window || target != m_wanted || m_release_queued)
        return;
    m_to_widget = false;
    release_later();
}

// After the event that brought the target up, so that its handling (the
// load, the focus) is over when the keys arrive; keys coming meanwhile
// queue behind the held ones.
void TkqTypeAhead::release_later()
{
    if (m_release_queued)
        return;
    m_release_queued = true;
    QPointer<TkqTypeAhead> self(this);
    const QString wanted = m_wanted;
    QMetaObject::invokeMethod(
        this,
        [self, wanted] {
            // A newer hold took this one's place: it waits for its own target.
            if (self && self->m_release_queued && self->m_wanted == wanted)
                self->release();
        },
        Qt::QueuedConnection);
}

void TkqTypeAhead::release()
{
    if (m_paused) {
        m_release_queued = false;
        m_release_after_pause = true;
        return;
    }
    m_release_after_pause = false;
    m_holding = false;
    m_release_queued = false;
    m_timer->stop();
    m_wanted.clear();
    if (m_to_widget && m_widget && m_widget->isEnabled() && m_widget->isVisible())
        m_widget->setFocus(Qt::OtherFocusReason);
    m_to_widget = false;
    m_for_dialog = false;
    m_for_window = false;
    m_dialog_reached = false;
    m_widget = nullptr;
    // One at a time: a key that starts another switch holds the rest again.
    while (!m_holding && !m_held.empty()) {
        const Held held = std::move(m_held.front());
        m_held.pop_front();
        if (held.event->type() == QEvent::MouseButtonPress || held.event->type() == QEvent::MouseButtonDblClick)
            m_held_buttons &= ~static_cast<QMouseEvent *>(held.event.get())->button();
        if (!m_window)
            continue;
        if (held.event->isPointerEvent()) {
            hand_on_click(held);
            continue;
        }
        QWidget *to = QApplication::focusWidget();
        if (!to || to->window() != m_window)
            to = m_window->focusWidget() ? m_window->focusWidget() : m_window.data();
        QCoreApplication::sendEvent(to, held.event.get());
    }
}

namespace {
bool in_editor_view(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget())
        if (dynamic_cast<const TkqEditorView *>(widget))
            return true;
    return false;
}
} // namespace

bool TkqTypeAhead::hold_click(QObject *watched, QMouseEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!press) {
        // The moves and the release of a press that waits wait behind it;
        // any other goes on.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? event->button() : event->buttons();
        if (!(m_held_buttons & buttons))
            return false;
        if (type == QEvent::MouseButtonRelease)
            m_held_buttons &= ~event->button();
    } else {
        // Not while a dialog or a window is on its way: it takes the
        // clicks from there on, and one handed to this window later would
        // pass its modality.
        if (!m_holding || m_for_dialog || m_for_window || !m_window || widget->window() != m_window)
            return false;
        // Elsewhere, a click waits only behind what was typed before it:
        // those keys were meant for the target, not for where it leads.
        // With none typed the writer turned away from the target before
        // typing: what comes next is for where the click leads.
        if (!in_editor_view(widget) && m_held.empty()) {
            release();
            return false;
        }
        if (m_release_queued) {
            release();
            if (!m_holding)
                return false;
        }
        m_held_buttons |= event->button();
    }
    event->accept();
    m_held.push_back({std::unique_ptr<QEvent>(event->clone()), widget});
    return true;
}

// Where the writer clicked, in the widget they clicked: it shows the sheet
// they waited for now. A widget gone or hidden meanwhile takes nothing.
void TkqTypeAhead::hand_on_click(const Held &held)
{
    QWidget *to = held.to;
    if (!to || !to->isVisible() || !to->isEnabled())
        return;
    const auto *was = static_cast<const QMouseEvent *>(held.event.get());
    const QPointF global = was->globalPosition();
    const QPointF local = to->mapFromGlobal(global);
    QMouseEvent event(was->type(),
                      local,
                      to->window()->mapFromGlobal(global),
                      global,
                      was->button(),
                      was->buttons(),
                      was->modifiers(),
                      was->pointingDevice());
    if (event.type() == QEvent::MouseButtonPress) {
        // Handed on, the press is no longer the system's: the focus goes
        // as a click gives it, the load having put it elsewhere.
        for (QWidget *w = to; w; w = w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                w->setFocus(Qt::MouseFocusReason);
                break;
            }
            if (w->isWindow() || w->hasFocus())
                break;
        }
    }
    QCoreApplication::sendEvent(to, &event);
}

bool TkqTypeAhead::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate && m_holding && m_for_dialog && !m_release_queued) {
        // The dialog takes the keys from here on, the held ones first: its
        // own keys wait behind them until they are handed on.
        auto *dialog = qobject_cast<QWidget *>(watched);
        const Qt::WindowType kind = dialog ? dialog->windowType() : Qt::Widget;
        if (dialog && dialog->isWindow() && dialog != m_window && m_window &&
            (kind == Qt::Dialog || (m_for_window && (kind == Qt::Window || kind == Qt::Tool)))) {
            m_window = dialog;
            m_dialog_reached = true;
            m_for_dialog = false;
            m_for_window = false;
            release_later();
        }
        return false;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseMove)
        return hold_click(watched, static_cast<QMouseEvent *>(event));
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    const auto held_press = std::find(m_held_presses.begin(), m_held_presses.end(), key);
    if (!m_holding) {
        // The release of a key handed on already follows it.
        if (type == QEvent::KeyRelease && held_press != m_held_presses.end())
            m_held_presses.erase(held_press);
        return false;
    }
    // Only the key's first receiver (the focus widget, else the window).
    // Compared, not cast: an object being destroyed (a web view's inner
    // window as it goes) may still be sent a shortcut request.
    if (!m_window)
        return false;
    QWidget *focus = QApplication::focusWidget();
    const QObject *first = focus && focus->window() == m_window ? focus : m_window.data();
    if (watched != first)
        return false;
    // The target shows already: the held keys go first, then this one, at
    // once (or held again, behind a key that asked for another target).
    if (m_release_queued) {
        release();
        return eventFilter(watched, event);
    }
    if (type == QEvent::ShortcutOverride) {
        // Asked for as a key press, which waits here: no shortcut of the
        // toolkit may act on it before the keys typed ahead of it.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress) {
        m_held_presses.push_back(key);
    } else if (held_press != m_held_presses.end()) {
        m_held_presses.erase(held_press);
    } else {
        // Let go of a key pressed before the hold (the command's own).
        return false;
    }
    m_held.push_back({std::unique_ptr<QEvent>(event->clone()), nullptr});
    return true;
}

TkqTypeAhead &type_ahead()
{
    static TkqTypeAhead *keeper = [] {
        auto *made = new TkqTypeAhead;
        set_key_keeper(made);
        return made;
    }();
    return *keeper;
}
