#pragma once
// The two controls of inline AI blocks: the strip that stands for a request
// at work ("AI is thinking", animated) and the bar that closes an applied
// answer with its Edit, Discard and Keep buttons. The editor sizes them;
// when they come and go, and what their buttons do, is the inline AI flow's.

#include "editor/attachment_item.h"

#include <functional>

class QTimer;
class TkqButton;

// The last message of a role in an AI object's context, or empty.
QString ai_context_message(const QString &context, const QString &role);

class TkqAIThinkingItem : public TkqAttachmentItem
{
    Q_OBJECT

public:
    static constexpr int STEP_MS = 500;

    TkqAIThinkingItem(const TkqAttachmentItemStyle &style, QWidget *parent = nullptr, QWidget *form = nullptr);
    ~TkqAIThinkingItem() override;

    QString context() const { return m_style.original_name; }
    void set_context(const QString &context);
    void set_item_style(const TkqAttachmentItemStyle &style) override;
    QString user_msg() const { return m_user_msg; }
    QString cur_msg() const { return m_cur_msg; }
    bool got_result() const { return m_got_result; }
    bool in_unorderlist() const { return m_in_unorderlist; }
    void set_in_unorderlist(bool on);
    // The animation: 0-3, one step each STEP_MS; advance_step is one tick.
    int step() const { return m_step; }
    void advance_step();
    QString get_text() const override;

protected:
    void init_parts() override;
    void free_parts() override;
    void render_buffers() override;

private:
    void read_messages();

    QString m_user_msg;
    QString m_cur_msg;
    bool m_got_result = false;
    bool m_in_unorderlist = false;
    int m_step = 0;
    QTimer *m_timer = nullptr;
};

// Which buttons of a confirm bar show. The refusal answer offers Discard
// only, a bar in a list Discard and Keep, a read-only bar none.
struct TkqAIConfirmButtons {
    bool edit = false;
    bool discard = false;
    bool keep = false;
    bool operator==(const TkqAIConfirmButtons &) const = default;
};
TkqAIConfirmButtons ai_confirm_buttons(const QString &cur_msg, bool in_unorderlist, bool read_only);

class TkqAIConfirmItem : public TkqAttachmentItem
{
    Q_OBJECT

public:
    using ButtonClick = std::function<void(TkqAttachmentItem *sender, const QString &key)>;

    TkqAIConfirmItem(const TkqAttachmentItemStyle &style, QWidget *parent = nullptr, QWidget *form = nullptr);
    ~TkqAIConfirmItem() override;

    QString context() const { return m_style.original_name; }
    void set_context(const QString &context);
    void set_item_style(const TkqAttachmentItemStyle &style) override;
    QString cur_msg() const { return m_cur_msg; }
    QString user_msg() const { return m_user_msg; }
    bool in_unorderlist() const { return m_in_unorderlist; }
    void set_in_unorderlist(bool on);
    bool read_only() const { return m_read_only; }
    void set_read_only(bool on);
    // The buttons follow the theme's colours and pictures.
    void theme_changed();
    QString get_text() const override;

    TkqButton *edit_button() const { return m_edit; }
    TkqButton *discard_button() const { return m_discard; }
    TkqButton *keep_button() const { return m_keep; }

    ButtonClick on_edit, on_discard, on_keep;

protected:
    void init_parts() override;
    void free_parts() override;
    void render_buffers() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void read_messages();
    void layout_buttons();

    QString m_cur_msg;
    QString m_user_msg;
    bool m_in_unorderlist = false;
    bool m_read_only = false;
    TkqButton *m_edit = nullptr;
    TkqButton *m_discard = nullptr;
    TkqButton *m_keep = nullptr;
};
