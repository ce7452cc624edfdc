#pragma once
// Keys typed after a key that opens a menu, before the menu shows: a menu
// opens a moment after its key (it runs its own loop, so it is opened after
// the key's handling), and on a busy machine the next keys arrive first.
// They are held and handed to the menu once it shows, as a person who types
// Alt+F, P means them; when no menu shows they go where they were headed.
// Main thread only.

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <set>
#include <vector>

class QKeyEvent;
class QTimer;

class TkqMenuTypeAhead : public QObject
{
public:
    // How long keys are held for a menu that does not show.
    static constexpr int kHoldMs = 2000;

    TkqMenuTypeAhead();
    ~TkqMenuTypeAhead() override;

    // Puts the keeper ahead of the application's other event filters (the
    // newest runs first). Not from inside an event filter: a filter
    // installed while the filters run makes the running one run twice.
    void install();
    // A key that opens a menu was pressed: from now on keys wait.
    void hold();
    // The menu is on its way (its opening is queued): keys keep waiting for
    // it after the key's own handling ends.
    void expect_menu();
    // The key's handling ended: without a menu on its way the keys go on.
    void key_handled();
    bool holding() const { return m_holding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QKeyEvent> event;
    };
    void hand_to(QObject *menu);
    void stop();

    bool m_holding = false;
    bool m_menu_expected = false;
    std::vector<Held> m_held;
    // Keys whose press was held: their release follows it.
    std::set<int> m_held_keys;
    QTimer *m_timer = nullptr;
};

TkqMenuTypeAhead &menu_type_ahead();
