#pragma once
// Keys typed after a command whose target shows only a few steps later:
// the sheet a command asks the main window's editor for (a new sheet, a
// card click, a search hit, a link: the sheet list loads on a worker,
// animates, then hands its selection over), or the table dialog's page,
// which takes keys only once it has loaded and has the focus. A quick
// typist's next keys arrive first and would land in the sheet shown
// before, in the list, or nowhere. They are held, in order, and handed on
// once the target shows; when the command shows nothing new, or the target
// never comes, they go on where they were headed. A held key that starts
// another such command holds the keys after it again. A click into the
// editor view waits with them: it is aimed at the sheet on its way, not at
// the one leaving, whose caret it would move. A click elsewhere in the
// window waits behind keys typed before it, which would otherwise follow
// it wherever it leads; with none typed, it ends the wait. Main thread
// only.

#include "ui/key_keeper.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <deque>
#include <memory>
#include <vector>

class QEvent;
class QKeyEvent;
class QMouseEvent;
class QTimer;
class QWidget;

class TkqTypeAhead : public QObject, public IkqKeyKeeper
{
public:
    // How long keys wait for a target that does not come.
    static constexpr int kHoldMs = 5000;

    TkqTypeAhead();
    ~TkqTypeAhead() override;

    // Puts the keeper ahead of the application's other event filters (the
    // newest runs first), so that a held key reaches the window's own keys
    // (the menus' shortcuts) only when it is handed on. Not from inside an
    // event filter.
    void install();
    // A command in window began to bring up target (the guid of the sheet
    // the editor is to show, '' when it shows no single sheet next). From
    // now on the keys of that window wait. to_widget: the keys are meant
    // for the widget that shows the target (the command puts the focus
    // there).
    void hold(QWidget *window, const QString &target, bool to_widget) override;
    // Window shows target now in widget (null when that takes no typing).
    // The keys held for it go on right after the current event.
    void shown(QWidget *window, const QString &target, QWidget *widget) override;
    // The command that wanted target shows nothing new (refused, or it was
    // shown already): the keys go on after the current event.
    void cancel(QWidget *window, const QString &target) override;
    // A command in window chose folder, whose list loads next and may pick a
    // sheet for the editor: the keys wait for that sheet and go to the
    // editor once it shows it.
    void hold_for_folder(QWidget *window, const QString &folder);
    // Window's list of folder has loaded. picked: the one sheet it hands to
    // the editor next ('' when none, or nothing new): the keys wait for it,
    // or go on when there is none.
    void folder_listed(QWidget *window, const QString &folder, const QString &picked);
    // A command in window opens a dialog from a queued call: the keys of
    // window wait, and go to the dialog's fields once a dialog window turns
    // active (or on to window if none does by dialog_done).
    void hold_for_dialog(QWidget *window) override;
    // The same for a window of the program's own that window's command
    // opens or brings to the front (a sheet window, a folder's name field
    // over the tree): the keys go to it once it turns active, else on to
    // window when none does within kHoldMs.
    void hold_for_window(QWidget *window);
    // The command that was to open the dialog is over (a modal dialog
    // closed again, or none opened).
    void dialog_done(QWidget *window) override;
    // The part of window that holds the focus is out of sight for a moment
    // (a side pane's slide paints a picture in its place, and the focus
    // would pass on to another field): its keys wait, whatever else they
    // wait for, until resume hands them to widget.
    void pause(QWidget *window);
    void resume(QWidget *window, QWidget *widget);
    bool holding() const { return m_holding; }
    // How many holds began so far: tells whether a command held the keys.
    int holds() const { return m_holds; }
    const QString &wanted() const { return m_wanted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A key, or a click with the widget it was aimed at.
    struct Held {
        std::unique_ptr<QEvent> event;
        QPointer<QWidget> to;
    };

    void release_later();
    void release();
    bool hold_click(QObject *watched, QMouseEvent *event);
    void hand_on_click(const Held &held);

    bool m_holding = false;
    int m_holds = 0;
    bool m_release_queued = false;
    bool m_to_widget = false;
    bool m_for_dialog = false;
    bool m_for_window = false;
    // The held keys went over to a dialog that turned active.
    bool m_dialog_reached = false;
    bool m_paused = false;
    // What waited for a target let go during the pause: it goes on at its end.
    bool m_release_after_pause = false;
    QString m_wanted;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_widget;
    std::deque<Held> m_held;
    // Keys whose press was held: their release waits behind it.
    std::vector<int> m_held_presses;
    // Mouse buttons whose press waits in m_held: their moves and release
    // wait behind it.
    Qt::MouseButtons m_held_buttons;
    QTimer *m_timer = nullptr;
};

TkqTypeAhead &type_ahead();
