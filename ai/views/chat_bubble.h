#pragma once
// One entry of the chat message list: a rounded box around the text of one
// message, sized to the text for the user's messages and to the list's width
// for all others, coloured by role. It asks for the floating Copy / Send to
// Sheet menu while the pointer rests on it or text is selected in it, and
// carries out the menu's two commands. A "tip" entry only keeps its text:
// the list draws tips itself.
//
// A thousand messages would make a thousand text views: a bubble given a
// measurer keeps only its message and the size that view lays the text out
// at, and has a text view of its own only while the list holds it near the
// sight (set_text_kept).

#include "ai/views/chat_selection_menu.h"
#include "ui/base_view.h"

#include <functional>

class TkqKitTimer;
class TkqRVChatMsgView;

using TkqRoundRectChatMsgViewSelectionEvent = std::function<void(QObject *sender, bool downward)>;
using TkqRoundRectChatMsgViewSendTextEvent = std::function<void(QObject *sender, const QString &text)>;
using TkqRoundRectChatMsgViewMouseMoveEvent = std::function<void(QObject *sender, int x, int y)>;
using TkqRoundRectChatMsgViewShouldShowFloatMenuEvent = std::function<void(QObject *sender, bool &allowed)>;

class TkqRoundRectChatMsgView : public TkqBaseView, public IkqAIChatFloatMenuFormDelegate
{
public:
    TkqRoundRectChatMsgView(QWidget *owner, QWidget *form);
    ~TkqRoundRectChatMsgView() override;

    void load_content(const QString &content, const QString &role, bool in_tavlo);
    const QString &content() const { return m_content; }
    // The view that lays out the text of a bubble without a view of its own
    // (not owned; set before load_content). Without one the bubble keeps its
    // view.
    void set_measurer(TkqRVChatMsgView *measurer) { m_measurer = measurer; }
    // Makes or drops the text view. A view that holds a selection or the
    // focus, or whose menu is asked for or shown, stays.
    void set_text_kept(bool kept);
    bool text_kept() const { return m_view != nullptr; }
    void set_max_width(int value);
    int max_width() const { return m_max_width; }
    int round_corner() const { return m_round_corner; }
    void set_round_corner(int value);
    const QString &role() const { return m_role; }
    const QString &tip() const { return m_tip; }
    bool in_tavlo() const { return m_in_tavlo; }
    const QString &guid() const { return m_guid; }
    TkqRVChatMsgView *view() const { return m_view; }
    TColor bg_color() const { return m_bg_color; }
    bool watching() const;

    // The menu this bubble would ask for now (empty: none).
    TkqAIChatFloatMenuItems menu_items() const;
    // Asks for the floating menu (when the rules allow it); true when asked.
    bool request_float_menu();
    // The bubble's lowest visible row, its own coordinates.
    int visible_bottom() const;

    TkqRoundRectChatMsgViewSelectionEvent m_on_selection;
    TkqRoundRectChatMsgViewSendTextEvent m_on_send_text;
    TkqRoundRectChatMsgViewMouseMoveEvent m_on_after_mousemove;
    TkqRoundRectChatMsgViewShouldShowFloatMenuEvent m_on_should_show_float_menu;

    // The floating menu's commands.
    void float_menu_copy() override;
    void float_menu_send_to_sheet() override;
    void float_menu_shown() override;
    void float_menu_hidden() override;

    // The pointer-watch step of the shown menu (the timer's tick).
    void watch_pointer();

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void apply_theme() override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_enter() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Anchor, limits and flag of the menu as the bubble stands now; false
    // when no menu may be asked for.
    bool float_menu_anchor(QPoint &base_point, int &max_x, int &max_y, bool &selection) const;
    void pointer_at(QPoint bubble_point);
    int text_width_for(int max_width) const;
    void fit_text_width(TkqRVChatMsgView *view, int w);
    void make_view();
    void load_view(TkqRVChatMsgView *view);
    bool view_busy() const;
    QWidget *list() const { return parentWidget(); }

    TkqRVChatMsgView *m_view = nullptr;
    TkqRVChatMsgView *m_measurer = nullptr;
    QString m_content;
    bool m_is_command = false;
    // The max width the size was last laid out at (0: never).
    int m_laid_out_for = 0;
    int m_round_corner = 0;
    TColor m_bg_color = 0;
    int m_max_width = 0;
    QString m_role;
    QString m_tip;
    TkqKitTimer *m_timer = nullptr;
    bool m_in_tavlo = false;
    QString m_guid;
    bool m_destroying = false;
};
