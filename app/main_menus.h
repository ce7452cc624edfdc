#pragma once
// The main window's fifteen menus at work: their texts in the current
// language, their hand-over to the main panel, the commands of the menu-bar
// items, and the keys the window handles itself. The menus themselves are
// built from their tables (ui/main_menu_tables.h).
//
// Keys: while the window is active and a main panel exists, one application
// event filter offers each key press to the shortcuts of File, Edit, Markup,
// View and Help in this order (an item runs when it and the submenus above
// it are enabled; a disabled match leaves the key alone), then to the
// panel's process_key_press; a key taken there goes no further. Then the
// form's key table acts, queued, without taking the key; and a lone Alt
// released drops the first menu down. Main thread only.

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class IkqMainPanel;
class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

// Tests: told the item name of every menu command about to run; the
// command runs only when it answers true (null: every command runs).
void set_main_menu_command_observer(std::function<bool(const QString &name)> observer);
// The product web site's page at path ("" the site itself, "/faq"): below
// the web origin setting when that is https, else empty (nothing opens).
QString product_site_page(const QString &path);

// What the menus ask of the window they belong to.
struct TkqMainMenusHost {
    QWidget *window = nullptr;
    std::function<IkqMainPanel *()> panel;
    std::function<bool()> fullscreen;
    std::function<bool()> closing;
    // Receives the outcome of a manual update check.
    std::function<QObject *()> message_window;
};

class TkqMainMenus : public QObject
{
public:
    // Builds the menus as children of the host's window and starts the key
    // filter.
    explicit TkqMainMenus(TkqMainMenusHost host);
    ~TkqMainMenus() override;

    QMenu *menu(int index) const;
    QAction *item(const QString &name) const;

    // Texts, check marks, the full-screen item, then the hand-over to the
    // main panel and the window menu's registration.
    void translate();
    // Re-themes the menus and checks the theme mode's item.
    void theme_changed();
    // Runs an item's command by the item's name (what its click runs);
    // false for a name without one.
    bool run_command(const QString &name);

    // The parts of the key handling, in the order a key meets them.
    bool would_take_key(QKeyEvent *event);
    bool app_key_message(QKeyEvent *event);
    void form_key_down(QKeyEvent *event);
    bool form_key_up(QKeyEvent *event);
    // The window lost the activation: an Alt released later opens nothing.
    void clear_alt_state();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connect_commands();
    void refresh_view_menu();
    void hold_keys_for_dialog();
    IkqMainPanel *panel() const;

    TkqMainMenusHost m_host;
    QList<QMenu *> m_menus;
    QHash<QString, std::function<void()>> m_commands;
    bool m_ignore_alt = false;
    bool m_alt_pressed = false;
    // A chord's key is on its way to the control without its character.
    bool m_passing_bare_key = false;
    // The key just seen opens a dialog from a queued call.
    bool m_dialog_due = false;
    // The window due is one the command shows and leaves open (a mind map).
    bool m_window_due = false;
};
