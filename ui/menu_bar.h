#pragma once
// The auto-hiding menu bar at the top of a frameless window: one drop-down
// button per popup menu and, at the right end, its own caption buttons
// (minimize, maximize/restore, close, and an optional pair that hides the
// left and the right pane). It stands in for a title bar: dragging its empty
// area moves the window, a double-click maximizes or restores it, and a press
// in its top 5 px resizes the window by its top edge (a frameless window has
// no border there to take it).
//
// The host shows it with show_me_immediatelly when the pointer nears its top
// edge; the bar hides itself one second after the pointer has left it while
// none of its menus is open. Window commands go to the form queued; in full
// screen (asked with MSG_GET_FULLSCREEN) maximize and double-click post
// MSG_TOGGLE_FULLSCREEN instead. Main thread only.

#include "ui/kit_paint.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

class QMenu;
class TkqKitTimer;
class TkqMenuBar;

// The five caption buttons of a bar of this size, b px wide each.
struct TkqMenuBarButtonRects {
    QRect close, max, min, hide_left, hide_right;
};
TkqMenuBarButtonRects menu_bar_button_rects(int width, int height, int b, bool show_minimize);

// A drop-down button of the bar; its menu shows on a press.
class TkqToolButton : public QToolButton
{
public:
    TkqToolButton(TkqMenuBar *bar, QMenu *menu, const QString &caption);

    QSize sizeHint() const override;
    QString shown_caption() const;
    // Painted as hot or pressed (also while its menu is open).
    bool highlighted() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TkqMenuBar *m_bar;
};

class TkqMenuBar : public QWidget
{
public:
    // parent: where the bar sits; form: the window it stands in for. The host
    // frees the bar.
    TkqMenuBar(QWidget *owner, QWidget *form, QWidget *parent);
    ~TkqMenuBar() override;

    // Rebuilds the drop-down buttons: one per menu, captions in the same order.
    void set_menus(const QList<QMenu *> &menus, const QStringList &menu_captions);
    void check_mouse_pos();
    void show_me_immediatelly();
    void hide_me();
    void hide_me_force();

    bool show_minimize_button() const { return m_show_minimize_button; }
    void set_show_minimize_button(bool value);
    bool show_hide_button() const { return m_show_hide_button; }
    void set_show_hide_button(bool value);
    bool hide_button_left_hidden() const { return m_hide_button_left_hidden; }
    void set_hide_button_left_hidden(bool value);
    bool hide_button_right_hidden() const { return m_hide_button_right_hidden; }
    void set_hide_button_right_hidden(bool value);

    const QList<TkqToolButton *> &buttons() const { return m_buttons; }
    // One of the bar's menus is open.
    bool any_menu_open() const;
    TkqMenuBarButtonRects button_rects() const;
    bool hiding() const { return m_hiding; }
    QWidget *form() const { return m_form.data(); }
    TkqKitTimer *timer() const { return m_timer; }
    int scale(int px) const { return kit_scale(m_form, px); }
    // The bar as it paints now (without its drop-down buttons).
    QImage render();
    // Tool buttons clear these when they light up.
    void clear_hide_button_hover();

    // Fired with the menu as sender when one of the bar's menus pops up.
    TkqNotifyEvent OnMenuClick;
    TkqNotifyEvent OnHideLeftButtonClick;
    TkqNotifyEvent OnHideRightButtonClick;
    TkqNotifyEvent on_show;
    TkqNotifyEvent on_hide;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Btn { kClose, kMax, kMin, kHideLeft, kHideRight, kCount };

    void on_menu_popup(QMenu *menu);
    void on_menu_closed();
    void layout_buttons();
    void free_buttons();
    bool cursor_in_hover_area() const;
    bool form_maximized() const;
    bool form_fullscreen() const;
    bool active(int btn) const;
    QRect rect_of(int btn) const;
    int button_at(const QPoint &pos) const;
    // Slides up and hides; false when the bar went away meanwhile.
    bool slide_away(int duration);
    void run_button(int btn);
    void queue_form(const char *method);

    QPointer<QWidget> m_form;
    TkqKitTimer *m_timer = nullptr;
    QList<TkqToolButton *> m_buttons;
    bool m_ignore_mouseout = false;
    bool m_hiding = false;
    bool m_sliding = false;
    // A forced hide came while a slide was under way.
    bool m_forced = false;
    bool m_destroying = false;
    bool m_in[kCount] = {};
    bool m_down[kCount] = {};
    bool m_show_minimize_button = true;
    bool m_show_hide_button = false;
    bool m_hide_button_left_hidden = false;
    bool m_hide_button_right_hidden = false;
};
