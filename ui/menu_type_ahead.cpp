/*
 * Holds key events in an application-wide event filter and posts them again later. hold or
 * expect_menu starts the wait; the Show event of a QMenu, key_handled with no menu expected, or
 * the timer ends it, each through hand_to. install must have run, or no key is seen.
 */
#include "ui/menu_type_ahead.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>

namespace {

bool is_modifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

} // namespace

TkqMenuTypeAhead::TkqMenuTypeAhead() : m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { hand_to(nullptr); });
}

TkqMenuTypeAhead::~TkqMenuTypeAhead()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TkqMenuTypeAhead::install()
{
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

void TkqMenuTypeAhead::hold()
{
    m_holding = true;
    m_timer->start(kHoldMs);
}

void TkqMenuTypeAhead::expect_menu()
{
    // Restarts the full 2000 ms, and starts the wait if hold was not called before.
    hold();
    m_menu_expected = true;
}

void TkqMenuTypeAhead::key_handled()
{
    if (m_holding && !m_menu_expected)
        hand_to(nullptr);
}

bool TkqMenuTypeAhead::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Show && qobject_cast<QMenu *>(watched)) {
        hand_to(watched);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyPress) {
        // The opening key's own modifiers and chords are not typing.
        if (is_modifier(key->key()) || key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return false;
        m_held_keys.insert(key->key());
    } else if (!m_held_keys.count(key->key())) {
        // The release of the opening key passes: with Alt+F, P, the F went down before the wait,
        // while P is held both down and up.
        return false;
    }
    // The sender keeps ownership of the event, so a copy is stored.
    m_held.push_back({watched, std::unique_ptr<QKeyEvent>(key->clone())});
    return true;
}

// To the menu that showed, else (none showed) where each key was headed.
void TkqMenuTypeAhead::hand_to(QObject *menu)
{
    // Taken out first because stop clears m_held. Holding must also be over before the posted keys
    // are delivered, or this filter would catch them again.
    std::vector<Held> held = std::move(m_held);
    stop();
    for (Held &h : held) {
        QObject *to = menu ? menu : h.receiver.data();
        // postEvent takes ownership, hence the release. The key of a receiver destroyed meanwhile
        // is dropped and freed with held.
        if (to)
            QCoreApplication::postEvent(to, h.event.release());
    }
}

void TkqMenuTypeAhead::stop()
{
    m_holding = false;
    m_menu_expected = false;
    m_held.clear();
    m_held_keys.clear();
    m_timer->stop();
}

TkqMenuTypeAhead &menu_type_ahead()
{
    static TkqMenuTypeAhead *keeper = new TkqMenuTypeAhead;
    return *keeper;
}
