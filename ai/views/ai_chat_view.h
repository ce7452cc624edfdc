#pragma once
// The AI chat pane beside the editor: the chat of one sheet (or of the idea
// page, "tavlo"). A sheet without a conversation shows the new-chat page (a
// greeting, the input box and preset pills); a sheet with one shows the
// message list above the input box. Questions, brainstorm requests and AI
// features go out through the owner's IkqAIChatViewDelegate; the pane never
// writes the chat log itself: it reloads the sheet's chat record whenever the
// owner says a request of this chat ended. Main thread only.

#include "ai/ai.h"
#include "core/arrays.h"
#include "ui/base_view.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QFont>

class QMenu;
class TkqMessagesView;
class TkqRoundRectTinyEditor;

class IkqAIChatViewDelegate
{
public:
    virtual ~IkqAIChatViewDelegate() = default;
    // Screen coordinates.
    virtual void aichat_view_mouse_move(int x, int y) = 0;
    // Each returns the request's key, empty when nothing was sent.
    virtual QString aichat_view_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts) = 0;
    virtual QString aichat_view_commit_brainstorm(const QString &text, const QString &from) = 0;
    virtual QString aichat_view_commit_ai(const QString &feature_id, const QString &from) = 0;
    // Sheet text for the sheet: a message or the selected part of it.
    virtual void aichat_view_send_text(const QString &text) = 0;
    // A refusal the pane cannot show itself (hidden, or showing no chat).
    virtual void aichat_view_show_message(const QString &text) = 0;
};

// What the input asks for: a feature (empty: a plain question), the text
// the request carries and the text the chat shows ('' for a question: the
// text itself).
struct TkqChatInputRequest {
    QString feature_id;
    QString text;
    QString shown;
};
TkqChatInputRequest parse_chat_input(const QString &input);

class TkqAIChatView : public TkqBaseView
{
public:
    TkqAIChatView(QWidget *owner, QWidget *form);
    ~TkqAIChatView() override;

    IkqAIChatViewDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqAIChatViewDelegate *delegate) { m_delegate = delegate; }

    // ---- Called by the owner ----
    void set_sheet(const QString &sheet_guid, const QString &hint, bool locked);
    void ai_got_result(const QString &key, const QString &cur_msg, const QString &messages);
    void ai_err(const QString &key);
    void ai_not_exists(const QString &key);
    void ai_rate_limit(const QString &key);
    void update_ai_presets();
    void update_statistics();
    void exec_ai(const QString &feature_id);
    void lang_changed();
    int left_margin_dec() const { return m_left_margin_dec; }
    void set_left_margin_dec(int value);
    bool ai_thinking() const { return !m_ai_key.isEmpty(); }
    bool input_focused() const;
    bool can_copy() const;
    bool can_paste() const;
    bool can_undo() const;
    bool can_redo() const;
    void copy();
    void cut();
    void paste();
    void delete_sel();
    void undo();
    void redo();
    void sel_all();
    void get_snapshot(int splitter_width, QImage &bitmap);
    void get_snapshot2(int splitter_width, QImage &bitmap);

    // ---- For the owner and tests ----
    const QString &cur_mode() const { return m_cur_mode; }
    const QString &sheet_guid() const { return m_sheet_guid; }
    const QString &ai_key() const { return m_ai_key; }
    const TkqDictArray &chat_messages() const { return m_messages; }
    const QList<PTkqAIPresetRec> &presets() const { return m_presets; }
    const TkqStringArray &menu_items() const { return m_menu_items; }
    QMenu *ai_menu() const { return m_menu; }
    TkqRoundRectTinyEditor *input_editor() const { return m_input_editor; }
    TkqMessagesView *messages_view() const { return m_messages_view; }
    bool using_presets_for_empty() const { return m_using_presets_for_empty; }
    bool using_menu_for_empty() const { return m_using_menu_for_empty; }
    QRect new_tip_rect() const { return m_new_tip_rect; }
    int new_page_height() const { return m_content_height; }
    PTkqAIPresetRec preset_at(int x, int y) const;
    PTkqAIPresetRec hover_preset() const { return m_mouse_hover_preset; }
    void parse_input();
    bool send_request(const QString &feature_id, const QString &text, const QString &shown);
    void reload();
    // A point that the pane leaves to the window below (near its top, right
    // or bottom edge).
    bool transparent_at(QPoint client) const;

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void apply_theme() override;
    void apply_ppi() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_leave() override;
    void view_scrolled() override;
    int wheel_step() override { return scale(44); }
    int measure_content() override { return m_content_height; }
    bool event(QEvent *event) override;

private:
    void add_user_message(const QString &shown, const QString &key);
    void add_tip(const QString &text);
    void load_menu(bool for_empty);
    void check_pending_key();
    void do_preset(const PTkqAIPresetRec &preset);
    void paint_preset(const PTkqAIPresetRec &preset, int top);
    int count_words(const QString &text) const;
    void on_input_send();
    void on_input_cancel();
    QFont ui_font(int points) const;

    TkqRoundRectTinyEditor *m_input_editor = nullptr;
    QMenu *m_menu = nullptr;
    QFont m_tip_font;
    QFont m_preset_font;
    QFont m_arrow_font;
    IkqAIChatViewDelegate *m_delegate = nullptr;
    TkqMessagesView *m_messages_view = nullptr;
    QString m_hint;
    QString m_sheet_guid;
    bool m_locked = false;
    TkqDictArray m_messages;
    QString m_ai_key;
    // Requests answered in the editor whose tip the pane shows: it goes
    // once they end.
    QStringList m_editor_keys;
    QList<PTkqAIPresetRec> m_presets;
    TkqStringArray m_menu_items;
    PTkqAIPresetRec m_mouse_hover_preset;
    PTkqAIPresetRec m_mouse_down_preset;
    QRect m_new_tip_rect;
    QString m_new_tip;
    QString m_cur_mode;
    int m_margin = 20;
    int m_left_margin_dec = 0;
    int m_content_height = 0;
    bool m_should_be_bottom = false;
    bool m_add_rate_limit_tip = false;
    bool m_using_presets_for_empty = false;
    bool m_using_menu_for_empty = false;
    bool m_new_input_sized = false;
    bool m_chat_input_sized = false;
};
