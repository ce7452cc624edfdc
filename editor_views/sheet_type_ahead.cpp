#include "editor_views/sheet_type_ahead.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>

TkqSheetTypeAhead::TkqSheetTypeAhead() : m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { release(); });
}

TkqSheetTypeAhead::~TkqSheetTypeAhead()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TkqSheetTypeAhead::install()
{
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

void TkqSheetTypeAhead::hold(QWidget *window, const QString &sheet_guid, bool to_editor)
{
    if (!window)
        return;
    // Keys held for another window go on first: they were typed before.
    if (m_holding && m_window != window)
        release();
    m_holding = true;
    m_release_queued = false;
    m_window = window;
    m_wanted = sheet_guid;
    m_to_editor = to_editor;
    m_editor = nullptr;
    m_timer->start(kHoldMs);
}

void TkqSheetTypeAhead::sheet_shown(QWidget *window, const QString &sheet_guid, QWidget *editor)
{
    if (!m_holding || window != m_window || (!m_wanted.isEmpty() && sheet_guid != m_wanted))
        return;
    m_editor = editor;
    release_later();
}

void TkqSheetTypeAhead::cancel(QWidget *window, const QString &sheet_guid)
{
    if (!m_holding || window != m_window || sheet_guid != m_wanted)
        return;
    m_to_editor = false;
    release_later();
}

// After the event that finished the switch, so that its handling (the
// load, the focus) is over when the keys arrive; keys coming meanwhile
// queue behind the held ones.
void TkqSheetTypeAhead::release_later()
{
    if (m_release_queued)
        return;
    m_release_queued = true;
    QPointer<TkqSheetTypeAhead> self(this);
    const QString wanted = m_wanted;
    QMetaObject::invokeMethod(
        this,
        [self, wanted] {
            // A newer hold took this one's place: it waits for its own sheet.
            if (self && self->m_release_queued && self->m_wanted == wanted)
                self->release();
        },
        Qt::QueuedConnection);
}

void TkqSheetTypeAhead::release()
{
    m_holding = false;
    m_release_queued = false;
    m_timer->stop();
    m_wanted.clear();
    if (m_to_editor && m_editor && m_editor->isEnabled() && m_editor->isVisible())
        m_editor->setFocus(Qt::OtherFocusReason);
    m_to_editor = false;
    m_editor = nullptr;
    // One at a time: a key that starts another switch holds the rest again.
    while (!m_holding && !m_held.empty()) {
        std::unique_ptr<QKeyEvent> event = std::move(m_held.front());
        m_held.pop_front();
        if (!m_window)
            continue;
        QWidget *to = QApplication::focusWidget();
        if (!to || to->window() != m_window)
            to = m_window->focusWidget() ? m_window->focusWidget() : m_window.data();
        QCoreApplication::sendEvent(to, event.get());
    }
}

bool TkqSheetTypeAhead::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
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
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !m_window || widget->window() != m_window)
        return false;
    // Only the key's first receiver (the focus widget, else the window).
    QWidget *focus = QApplication::focusWidget();
    if (widget != (focus && focus->window() == m_window ? focus : m_window.data()))
        return false;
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
    m_held.push_back(std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(event->clone())));
    return true;
}

TkqSheetTypeAhead &sheet_type_ahead()
{
    static TkqSheetTypeAhead *keeper = new TkqSheetTypeAhead;
    return *keeper;
}
