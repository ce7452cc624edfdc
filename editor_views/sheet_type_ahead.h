#pragma once
// Keys typed after a command that changes the sheet in the main window's
// editor (a new sheet, a card click, a search hit, a link), before the
// editor shows that sheet. The switch reaches the editor several steps
// later (the sheet list loads on a worker, animates, then hands its
// selection over), and a quick typist's next keys arrive first: they would
// land in the sheet shown before, or in the list. They are held, in order,
// and handed on once the editor shows the sheet the command asked for;
// when the command changes nothing, or the switch never comes, they go on
// where they were headed. A held key that starts another switch holds the
// keys after it again. Main thread only.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <deque>
#include <memory>
#include <vector>

class QKeyEvent;
class QTimer;
class QWidget;

class TkqSheetTypeAhead : public QObject
{
public:
    // How long keys wait for a switch that does not come.
    static constexpr int kHoldMs = 5000;

    TkqSheetTypeAhead();
    ~TkqSheetTypeAhead() override;

    // Puts the keeper ahead of the application's other event filters (the
    // newest runs first), so that a held key reaches the window's own keys
    // (the menus' shortcuts) only when it is handed on. Not from inside an
    // event filter.
    void install();
    // A command began to change the sheet of window's editor to sheet_guid
    // ('' when the editor shows no single sheet next). From now on the keys
    // of that window wait. to_editor: the keys are meant for the editor
    // (the command puts the focus there).
    void hold(QWidget *window, const QString &sheet_guid, bool to_editor);
    // Window's editor shows sheet_guid now; editor is its editor when it
    // takes typing, else null. The keys held for that sheet go on right
    // after the current event.
    void sheet_shown(QWidget *window, const QString &sheet_guid, QWidget *editor);
    // The command that wanted sheet_guid shows nothing new (refused, or the
    // sheet was shown already): the keys go on after the current event.
    void cancel(QWidget *window, const QString &sheet_guid);
    bool holding() const { return m_holding; }
    const QString &wanted_sheet() const { return m_wanted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release_later();
    void release();

    bool m_holding = false;
    bool m_release_queued = false;
    bool m_to_editor = false;
    QString m_wanted;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_editor;
    std::deque<std::unique_ptr<QKeyEvent>> m_held;
    // Keys whose press was held: their release waits behind it.
    std::vector<int> m_held_presses;
    QTimer *m_timer = nullptr;
};

TkqSheetTypeAhead &sheet_type_ahead();
