#pragma once
// A focused, shown view for the tests that drive it with keys and the mouse.

#include "platform/richview/view.h"
#include "richview_fixture.h"

#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>

namespace rt_test {

// Runs the event loop until the condition holds or a generous time passes.
inline bool wait_for(const std::function<bool()> &condition, int timeout_ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void focus(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    w.setFocus(Qt::OtherFocusReason);
    wait_for([&] { return w.hasFocus(); });
}

inline RtPosition at(int item, int offset)
{
    return RtPosition{item, offset};
}

// An input-method event: the composition so far (cursor at its end) and
// any text it commits.
inline void compose(QWidget &w, const QString &preedit, const QString &commit = QString())
{
    QList<QInputMethodEvent::Attribute> attributes;
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1);
    QInputMethodEvent event(preedit, attributes);
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(&w, &event);
}

} // namespace rt_test

inline std::ostream &operator<<(std::ostream &out, const RtPosition &p)
{
    return out << "(" << p.item << "," << p.offset << ")";
}
