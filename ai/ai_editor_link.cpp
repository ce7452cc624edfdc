// The AI assistant as the sheet editor sees it (editor/ai_services.h),
// registered by start_ai and withdrawn by finalize_ai.

#include "ai/ai_editor_link.h"

#include "ai/ai.h"
#include "editor/ai_history_link.h"
#include "editor/ai_services.h"

#include <QtWidgets/QMenu>

namespace {

// Both makers are empty until set_ai_window_makers is called, and the make functions below return
// null for an empty one.
TkqInsightFormMaker g_ai_insight_maker;
TkqAIFormMaker g_ai_prompt_maker;

// Has no state of its own: the calls go to get_ai() at the moment they are made, so the object can
// outlive a catalogue without holding a stale pointer to it.
class TkqAIEditorLink : public IkqAIServices, public IkqAIHistorySource
{
public:
    bool check_ai_privacy() override { return get_ai().check_ai_privacy(); }
    QString add_ai(const QString &text, const TkqDictArray *context, const QString &ai_type) override
    {
        return get_ai().add_ai(text, context, ai_type);
    }
    QString get_ai_type_by_feature_id(const QString &feature_id) override
    {
        return get_ai().get_ai_type_by_feature_id(feature_id);
    }
    QString get_feature_id_by_ai_type(const QString &ai_type) override
    {
        return get_ai().get_feature_id_by_ai_type(ai_type);
    }
    QString get_command_by_feature_id(const QString &feature_id) override
    {
        return get_ai().get_command_by_feature_id(feature_id);
    }
    TkqStringArray get_ai_history() override
    {
        // get_history fills a list and returns a count; this turns it into the returned list the
        // editor's interface wants.
        TkqStringArray history;
        get_ai().get_history(history);
        return history;
    }
    QString get_result_at_by_ai_type(const QString &ai_type, const QString &from) override
    {
        return get_ai().get_result_at_by_ai_type(ai_type, from);
    }
    bool get_ai_type_allows_empty(const QString &ai_type) override
    {
        return get_ai().get_ai_type_allows_empty(ai_type);
    }
    void editor_processed_ai(const QString &key) override { get_ai().editor_processed_ai(key); }
    void downloaded_ai_with_compressed_base64_messages(const QString &key, const QString &packed) override
    {
        get_ai().downloaded_ai_with_compressed_base64_messages(key, packed);
    }
    // Passes no on_checked closure, so the editor is not told through this call when the check has
    // ended.
    void check_ai_thinking(const QString &key) override { get_ai().check_ai_thinking(key); }
    // Without registered windows the editor types a slash as a slash and
    // shows no prompt box.
    std::unique_ptr<IkqInsightForm> make_insight_form(QWidget *owner, IkqInsightFormDelegate *delegate) override
    {
        return g_ai_insight_maker ? g_ai_insight_maker(owner, delegate) : nullptr;
    }
    std::unique_ptr<IkqAIForm> make_ai_form(QWidget *owner, IkqAIFormDelegate *delegate) override
    {
        return g_ai_prompt_maker ? g_ai_prompt_maker(owner, delegate) : nullptr;
    }

    // The AI menus of the editor views, from the catalogue.
    TkqStringArray get_ai_menu_list(const QString &list_name) override { return get_ai().subitems().value(list_name); }
    void create_ai_menu_items(QMenu *root, const TkqStringArray &feature_ids,
                              const std::function<void(const QString &)> &on_click) override
    {
        if (!root)
            return;
        // Remembers how many actions root already had, so that only the new ones are marked below.
        // With three present and five ids given, mid(3) yields the five added.
        const qsizetype first = root->actions().size();
        // on_click is copied into the handler because clicks come after this function has
        // returned. The cast is a dynamic_cast since TkqAIMenuItem does not declare Q_OBJECT,
        // which qobject_cast requires.
        get_ai().create_ai_menu_items(root, feature_ids, [on_click](QObject *sender) {
            if (auto *item = dynamic_cast<TkqAIMenuItem *>(sender); item && on_click)
                on_click(item->feature_id());
        });
        const QList<QAction *> added = root->actions().mid(first);
        for (QAction *action : added)
            ai_link_mark_feature_ids(action);
    }
    int get_history(TkqStringArray &history) override { return get_ai().get_history(history); }

private:
    // Copies the feature id into the action's data, where code that knows only QAction can read
    // it. Separators have an empty id and get no data. It descends through submenus, since the
    // caller passes just the top-level actions.
    static void ai_link_mark_feature_ids(QAction *action)
    {
        if (auto *item = dynamic_cast<TkqAIMenuItem *>(action); item && !item->feature_id().isEmpty())
            item->setData(item->feature_id());
        if (QMenu *sub = action->menu())
            for (QAction *child : sub->actions())
                ai_link_mark_feature_ids(child);
    }
};

TkqAIEditorLink g_ai_editor_link;

} // namespace

void register_ai_editor_link()
{
    set_ai_services_link(&g_ai_editor_link);
}

void finalize_ai_editor_link()
{
    // Withdraws the link only while it is still the registered one, so a replacement set by other
    // code survives.
    if (ai_services_link() == &g_ai_editor_link)
        set_ai_services_link(nullptr);
}

// Replaces both makers at once; to change one, the caller must pass the other again, or it is
// withdrawn.
void set_ai_window_makers(TkqInsightFormMaker insight_maker, TkqAIFormMaker ai_form_maker)
{
    g_ai_insight_maker = std::move(insight_maker);
    g_ai_prompt_maker = std::move(ai_form_maker);
}
