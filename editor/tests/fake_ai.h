/*
 * Plays the AI side of the editor so that a test can steer and read it. The services build plain
 * recording forms for the palette and the prompt box, give ownership to the caller and keep raw
 * pointers through which the test reads them. A test fills keys and adjusts the tables beforehand,
 * drives the editor, then compares the calls lists and the last_ fields. The host adds insert and
 * command requests to the event list it inherits, and unpacked_context() turns a packed
 * conversation back into readable lines.
 */
#pragma once
// A stand-in AI assistant for editor tests: it answers from tables, hands
// out request keys in order, and writes down every call. Its palette and
// prompt box are plain records of what the editor asked of them.

#include "editor/ai_services.h"
#include "editor/rv_editor.h"
#include "event_host.h"

#include "library/ai_messages.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

class FakeInsightForm : public IkqInsightForm
{
public:
    QStringList calls;
    bool shown = false;
    bool hide_ai = false;
    // The size stays 200 by 300 unless a test changes it; move_to() shifts the corner alone, so
    // move_to(50, 60) gives 50, 60, 200, 300.
    QRect rect{0, 0, 200, 300};
    // Holds at_empty, full_empty and enough, in that order, from the latest show_noactive();
    // hide() does not reset them.
    bool flags[3] = {false, false, false};

    void key_up() override { calls << "up"; }
    void key_down() override { calls << "down"; }
    void key_right() override { calls << "right"; }
    void key_left() override { calls << "left"; }
    void key_home() override { calls << "home"; }
    void key_end() override { calls << "end"; }
    void key_cancel() override { calls << "cancel"; }
    void key_confirm() override { calls << "confirm"; }
    void show_noactive(bool at_empty, bool full_empty, bool enough) override
    {
        calls << "show";
        shown = true;
        flags[0] = at_empty;
        flags[1] = full_empty;
        flags[2] = enough;
    }
    void set_hide_ai(bool hide) override { hide_ai = hide; }
    bool visible() const override { return shown; }
    void hide() override
    {
        calls << "hide";
        shown = false;
    }
    QRect geometry() const override { return rect; }
    void move_to(int left, int top) override { rect.moveTo(left, top); }
};

class FakeAIForm : public IkqAIForm
{
public:
    QStringList calls;
    bool shown = false;
    QPoint at;
    void show(const QString &ai_type, int x, int y, int w, bool for_continue, const QString &prior_key) override
    {
        // The flag is written as a number, so a continued "polish" request after key K reads "show
        // polish 1 K"; with no prior key the entry ends in a space.
        calls << QStringLiteral("show %1 %2 %3").arg(ai_type).arg(for_continue).arg(prior_key);
        at = QPoint(x, y);
        Q_UNUSED(w);
        shown = true;
    }
    bool visible() const override { return shown; }
    // Being shown is not enough: a test sets activated itself, and hide() leaves it set, so a
    // later show() is active at once.
    bool active() const override { return shown && activated; }
    void hide() override
    {
        calls << "hide";
        shown = false;
    }
    // The window system handed it the activation.
    bool activated = false;
};

class FakeAIServices : public IkqAIServices
{
public:
    QStringList calls;
    QStringList keys; // handed out by add_ai, in order
    QString last_text;
    TkqDictArray last_context;
    bool privacy = true;
    // Feature id to AI type, read both ways. An unknown id or type gives an empty string; the
    // types must stay distinct, or the way back through key() would have several answers.
    QHash<QString, QString> types{{"ai_polish", "polish"},
                                  {"ai_summary", "summary"},
                                  {"ai_expand", "expand"},
                                  {"ai_img", "img2txt_describe"},
                                  {"ai_chat_pane", "chat_pane"}};
    QHash<QString, QString> places{{"chat_pane", "chat"}};
    // Borrowed: the form belongs to whoever called make_insight_form(), so the pointer is valid
    // just as long as that owner keeps the form, and a second call replaces it.
    FakeInsightForm *insight = nullptr;
    FakeAIForm *prompt = nullptr;

    bool check_ai_privacy() override { return privacy; }
    // A null context is recorded as an empty list, so last_context does not keep the previous
    // request's messages. A queued key leaves the list when handed out; once the queue is empty,
    // the key returned is empty too.
    QString add_ai(const QString &text, const TkqDictArray *context, const QString &ai_type) override
    {
        calls << "add_ai " + ai_type;
        last_text = text;
        last_context = context ? *context : TkqDictArray();
        return keys.isEmpty() ? QString() : keys.takeFirst();
    }
    QString get_ai_type_by_feature_id(const QString &feature_id) override { return types.value(feature_id); }
    QString get_feature_id_by_ai_type(const QString &ai_type) override { return types.key(ai_type); }
    QString get_command_by_feature_id(const QString &feature_id) override { return "/" + feature_id; }
    QString get_result_at_by_ai_type(const QString &ai_type, const QString &from) override
    {
        return places.value(ai_type, from);
    }
    bool get_ai_type_allows_empty(const QString &ai_type) override
    {
        return ai_type == "chat" || ai_type == "brainstorm";
    }
    void editor_processed_ai(const QString &key) override { calls << "processed " + key; }
    void downloaded_ai_with_compressed_base64_messages(const QString &key, const QString &packed) override
    {
        calls << "downloaded " + key;
        last_packed = packed;
    }
    void check_ai_thinking(const QString &key) override { calls << "check " + key; }
    std::unique_ptr<IkqInsightForm> make_insight_form(QWidget *, IkqInsightFormDelegate *) override
    {
        auto form = std::make_unique<FakeInsightForm>();
        insight = form.get();
        return form;
    }
    std::unique_ptr<IkqAIForm> make_ai_form(QWidget *, IkqAIFormDelegate *) override
    {
        auto form = std::make_unique<FakeAIForm>();
        prompt = form.get();
        return form;
    }

    QString last_packed;
};

// The host of AI tests: what the editor asks of it, in order.
class AIEventHost : public EditorEventHost
{
public:
    void show_insert_image() override { events << "show_insert_image"; }
    void show_insert_link() override { events << "show_insert_link"; }
    void show_insert_table() override { events << "show_insert_table"; }
    void show_insert_footnote() override { events << "show_insert_footnote"; }
    void run_command(const QString &feature_id) override { events << "run_command " + feature_id; }
    void mark_used_ai() override { events << "mark_used_ai"; }
    void do_content_refreshed() override { events << "content_refreshed"; }
    void popup_aiconfirm_menu(TkqAttachmentItem *, int, int) override { events << "aiconfirm_menu"; }
    // Only what these tests read.
    QStringList ai_events() const
    {
        // Drops the routine edit, caret and selection entries; "message ..." entries stay in,
        // along with those this class adds.
        QStringList out;
        for (const QString &e : events)
            if (!e.startsWith("changed") && !e.startsWith("pos") && e != "selection")
                out << e;
        return out;
    }
};

// An AI object's context, unpacked to "role:content" lines.
inline QStringList unpacked_context(const QString &markup_or_context)
{
    QString context = markup_or_context;
    if (context.startsWith("![")) {
        // Everything up to the first '?' goes, then the closing bracket: "![a](b?XYZ)" becomes
        // "XYZ". A bare context skips this and is unpacked as it stands.
        context = context.mid(context.indexOf('?') + 1);
        context.chop(1);
    }
    TkqDictArray list;
    messages_list_from_compressed_base64_jason_str(context, list);
    QStringList out;
    for (const auto &m : list)
        out << m->value("role") + ":" + m->value("content");
    return out;
}
