#pragma once
// The scrolling list of the AI chat pane: one bubble per user or assistant
// message (the user's on the right, all others on the left), tips drawn as
// centred text between them, and while a request waits an animated thinking
// row at the end. It scrolls while a selection is dragged past its edges,
// hides the floating message menu whenever it scrolls, and offers one
// context-menu command, Clear Chat. Only bubbles within a list height of the
// sight hold a text view; the others keep their message and laid-out size,
// measured by one shared view.

#include "core/arrays.h"
#include "ui/base_view.h"

#include <QtCore/QList>
#include <QtCore/QRect>

#include <functional>
#include <memory>

class QMenu;
class TkqKitTimer;
class TkqRoundRectChatMsgView;
class TkqRVChatMsgView;

struct TkqMessagesViewTipRec {
    QString tip;
    QRect rect; // content coordinates
};
using PTkqMessagesViewTipRec = std::shared_ptr<TkqMessagesViewTipRec>;

using TkqMessagesViewSendTextEvent = std::function<void(QObject *sender, const QString &text)>;

class TkqMessagesView : public TkqBaseView
{
public:
    TkqMessagesView(QWidget *owner, QWidget *form);
    ~TkqMessagesView() override;

    // One bubble per {role, content} record, appended (the list is not
    // cleared first).
    void set_messages(const TkqDictArray &messages, bool in_tavlo);
    void add_message(const QString &role, const QString &content, bool in_tavlo);
    void add_tip(const QString &tip);
    void clear();
    void start_thinking();
    void stop_thinking();
    void go_bottom();
    void lang_changed();
    int left_margin_dec() const { return m_left_margin_dec; }
    void set_left_margin_dec(int value) { m_left_margin_dec = value; }
    void fill_snapshot(int splitter_width, QImage &bitmap);

    // The thinking pictures' names at a PPI.
    static QString thinking_picture_name(int step, int ppi);

    // ---- For the pane and tests ----
    const QList<TkqRoundRectChatMsgView *> &msgviews() const { return m_msgviews; }
    const QList<PTkqMessagesViewTipRec> &painting_tips() const { return m_painting_tips; }
    int ai_thinking_step() const { return m_ai_thinking_step; }
    int ai_thinking_pos() const { return m_ai_thinking_pos; }
    int stacked_height() const { return m_content_height; }
    QMenu *context_menu() const { return m_context_menu; }
    void thinking_tick();
    // The pointer handling of a bubble's drag-selection (the cursor given in
    // list coordinates).
    void selecting(TkqRoundRectChatMsgView *bubble, bool downward, QPoint cursor);
    // Runs the layout; resize: the bubbles lay themselves out too.
    void relayout(bool resize);

    TkqNotifyEvent m_on_clear_chat;
    TkqMessagesViewSendTextEvent m_on_send_text;
    // Pointer moves over the list or a bubble, list coordinates: the pane's
    // own pointer handling.
    std::function<void(int x, int y)> m_on_pointer_move;

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void apply_theme() override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void view_scrolled() override;
    int wheel_step() override { return scale(132); }
    int measure_content() override { return m_content_height; }

private:
    TkqRoundRectChatMsgView *make_bubble(const QString &role, const QString &content, bool in_tavlo, bool keep_text);
    QFont tips_font() const;

    int m_content_height = 0;
    QList<TkqRoundRectChatMsgView *> m_msgviews;
    QList<PTkqMessagesViewTipRec> m_painting_tips;
    int m_left_margin_dec = 0;
    int m_ai_thinking_step = -1;
    int m_ai_thinking_pos = 0;
    TkqKitTimer *m_timer = nullptr;
    QMenu *m_context_menu = nullptr;
    TkqRVChatMsgView *m_measurer = nullptr;
    bool m_in_layout = false;
};
