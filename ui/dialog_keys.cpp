/*
 * Turns Enter and Escape into clicks on a window's buttons through one event filter on the
 * application object. Key events for the focus widget pass a chain of tests, and the first that
 * fails hands the event back to Qt untouched; if all pass, the window's matching button is looked
 * up and clicked. A key can arrive first as a ShortcutOverride and then as a KeyPress, and both
 * run the same tests. Input-method events, seen by the same filter, keep track of the composing
 * object those tests consult.
 */
#include "ui/dialog_keys.h"

#include "ui/buttons.h"

#include <QtCore/QPointer>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace {

constexpr char kTakesEnter[] = "nivra_takes_enter";
constexpr char kTakesEscape[] = "nivra_takes_escape";

class TkqDialogKeys : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::InputMethod) {
            // A non-empty pre-edit text is a composition under way.
            auto *im = static_cast<QInputMethodEvent *>(event);
            m_composing = im->preeditString().isEmpty() ? nullptr : watched;
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        // The key comes to the focus widget first; what propagates to its
        // parents was already looked at.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || watched != focus)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool escape = key->key() == Qt::Key_Escape;
        if (!enter && !escape)
            return false;
        // Keypad Enter carries KeypadModifier, which is masked out here, so it counts as plain
        // Enter; Ctrl+Enter keeps a bit set and goes through to the control.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (control_takes_key(focus, enter))
            return false;
        TkqButton *button = find_button(focus->window(), enter);
        if (!button)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Keeps shortcuts of the same key from taking it first.
            event->accept();
            // An accepted override makes Qt deliver the key as an ordinary KeyPress, which comes
            // back through this filter and does the click.
            return true;
        }
        button->click();
        return true;
    }

private:
    bool control_takes_key(QWidget *focus, bool enter) const
    {
        if (QApplication::activePopupWidget())
            return true;
        if (m_composing && m_composing == focus)
            return true;
        // The walk includes the window itself and stops there, so a mark on a parent window has no
        // effect inside its dialogs.
        for (QWidget *w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            if (w->property(enter ? kTakesEnter : kTakesEscape).toBool())
                return true;
        }
        if (enter) {
            if (qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
                return true;
            if (dynamic_cast<TkqButton *>(focus) || qobject_cast<QAbstractButton *>(focus))
                return true;
        }
        return false;
    }

    static TkqButton *find_button(QWidget *window, bool enter)
    {
        if (!window)
            return nullptr;
        // TkqButton has no meta-object of its own, so findChildren<TkqButton *>
        // would hand back every widget of the window.
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        for (QWidget *child : children) {
            auto *button = dynamic_cast<TkqButton *>(child);
            // findChildren also descends into child dialogs, whose buttons report another
            // window().
            if (!button || button->window() != window)
                continue;
            if (!(enter ? button->Default() : button->Cancel()))
                continue;
            // Only one that could take the focus.
            if (button->isVisible() && button->isEnabled())
                return button;
        }
        return nullptr;
    }

    // Turns null by itself if the widget is destroyed in the middle of a composition.
    QPointer<QObject> m_composing;
};

} // namespace

void install_dialog_keys()
{
    static QPointer<TkqDialogKeys> filter;
    if (filter || !qApp)
        return;
    filter = new TkqDialogKeys;
    // The application owns the filter; when it goes, the static QPointer turns null and a later
    // call can install a new filter.
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

void set_takes_dialog_key(QWidget *control, bool enter, bool escape)
{
    control->setProperty(kTakesEnter, enter);
    control->setProperty(kTakesEscape, escape);
}
