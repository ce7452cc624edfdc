#pragma once
// The AI feature catalogue: for every AI feature of the program, the menu it
// is listed under, the AI type it sends to the server, where its answer is
// shown and whether it may run on empty text; and the slash commands that
// name features in the current UI language.
//
// Three words: a feature id is the key of a menu entry and of its caption's
// UI text ("ai_polish_light"); an AI type is the task a request carries
// ("polish"); a result place is "editor", "chat" or "from" (the caller's own
// place).
//
// The tables are read and rebuilt on the main thread only: update_commands
// called from another thread queues the rebuild there.

#include "core/arrays.h"
#include "core/threads.h"
#include "ui/kit_paint.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QAction>

#include <functional>

#include <memory>
#include <vector>

class QMenu;

// A menu entry of the catalogue; feature_id is empty on separators.
class TkqAIMenuItem : public QAction
{
public:
    explicit TkqAIMenuItem(QObject *owner) : QAction(owner) {}
    const QString &feature_id() const { return m_feature_id; }
    void set_feature_id(const QString &id) { m_feature_id = id; }

private:
    QString m_feature_id;
};

// A ready-made prompt of the user's account: its AI type is also its feature
// id, its command maps to that type, and its answer shows in the chat.
struct TkqAIPresetRec {
    QString ai_type;
    // The label of its button.
    QString text;
    QString command;
    bool for_empty = false;
    // Where the chat pane last drew it.
    QRect paint_rect;
};
using PTkqAIPresetRec = std::shared_ptr<TkqAIPresetRec>;

class TkqAI
{
public:
    TkqAI();

    // Menu key (a root or a submenu's parent) -> its entries; "-" is a
    // separator.
    const QHash<QString, TkqStringArray> &subitems() const { return m_subitems; }

    // Appends one item per entry to root: separators, submenus for entries
    // that have their own list (without a click handler), and leaves whose
    // click runs menu_click_event with the item as sender.
    void create_ai_menu_items(QMenu *root, const TkqStringArray &subitems, const TkqNotifyEvent &menu_click_event);

    // '' for an unknown id and for a submenu parent.
    QString get_ai_type_by_feature_id(const QString &feature_id) const;
    // The first feature in the table's order with this type; '' when none.
    QString get_feature_id_by_ai_type(const QString &ai_type) const;
    // The type's place; `from` when the place is "from" or the type unknown.
    QString get_result_at_by_ai_type(const QString &ai_type, const QString &from) const;
    bool get_ai_type_allows_empty(const QString &ai_type) const;

    // The command without ": " or "：" (a child's joined with a bare ":").
    QString get_command_by_feature_id(const QString &feature_id) const;
    // Compared with both sides lower-cased.
    QString get_feature_id_by_command(const QString &command) const;
    // One leading "/" dropped, then compared exactly.
    bool is_command(const QString &text) const;

    // Rebuilds the command table in the current UI language, then the
    // presets' commands. From a worker thread it is queued to the main
    // thread and returns at once.
    void update_commands();

    // Appends the entries of "nivra_ai_full_empty" (for_empty) or of
    // "nivra_ai", leaving out ask_ai; returns the new length.
    int load_menu_items(bool for_empty, TkqStringArray &menus) const;

    // ---- presets and history, kept in the info table ----
    // Stores the account's presets text ("ai_preset") when it is not empty
    // and differs from the stored one, then rebuilds the commands and posts
    // MSG_AI_PRESETS_CHANGED, both on the main thread. Any thread.
    void save_presets(const QString &presets_json_str);
    // Reads the stored presets and registers each (place "chat", feature id
    // = AI type, its command, may-run-on-empty = for_empty). A text that is
    // not a JSON array of objects keeps the presets in memory. Main thread.
    void reload_presets();
    // Appends a copy of each preset with this for_empty, in stored order;
    // returns the list's count.
    int load_presets(bool for_empty, QList<PTkqAIPresetRec> &presets) const;
    static void clear_items_in_presets_list(QList<PTkqAIPresetRec> &presets);

    void load_history();
    // Records a use of an eligible built-in type, most recent first.
    void add_to_history(const QString &ai_type);
    int get_history(TkqStringArray &history) const;

    // ---- requests and results (the rows of the library's ai table) ----
    // Stores a new request (at most the last 10 context messages, then the
    // user message; for image-to-text types user_message is an image key
    // whose "medium" preview is sent as Base64) and returns its key; '' when
    // nothing was stored. The type moves to the front of the history either
    // way. Main thread.
    QString add_ai(const QString &user_message, const TkqDictArray *context, const QString &ai_type);
    // The sheet's chat waits for key; msg_content joins its log.
    void ai_thinking_in_sheet(const QString &sheet_guid, const QString &key, const QString &msg_content);
    // A chat log as request context: no slash commands, no trailing
    // question, only user and assistant messages, the last of each run.
    TkqDictArray clone_messages_list(const TkqDictArray &list) const;

    // The result side, called on the scheduler's worker: it touches only the
    // database; hub messages 1264-1267 are sent on the main thread from
    // queued closures.
    void downloaded_ai_keys(const TkqStringArray &downloaded_keys, const TkqStringArray &not_exists_keys);
    void downloaded_ai(const QString &key);
    void downloaded_ai(const QString &key, const QString &req_ai_type, const QString &messages_str);
    // A deferred answer kept in sheet text; an invalid key does nothing.
    void downloaded_ai_with_compressed_base64_messages(const QString &key, const QString &compressed_base64_message);
    void editor_processed_ai(const QString &key);
    void not_exists_ai(const QString &key);
    void ai_err(const QString &key);
    void ai_rate_limited(const QString &key);
    // Re-checks a request a sheet shows as waiting, on a worker of its own:
    // an unknown key is registered for polling, a stored answer delivered
    // again, a failed request reported. on_checked (may be empty) then runs
    // on the main thread. A key that is not a valid request key does
    // nothing, and on_checked does not run.
    void check_ai_thinking(const QString &key, TkqClosure on_checked = {});

    // ---- consent ----
    // The gate every request path passes first: true at once when the
    // signed-in user accepted the AI user agreement; otherwise the
    // registered consent runner asks, and only its true lets the request
    // go. Without a runner nothing may be sent. Main thread.
    bool check_ai_privacy();

private:
    void register_presets();
    void add_command(const QString &command, const QString &feature_id);

    QHash<QString, TkqStringArray> m_subitems;
    QHash<QString, QString> m_aitype_result_at;
    // In the feature table's order: the reverse lookup takes the first.
    QList<QPair<QString, QString>> m_feature_id_aitype;
    // In insertion order: the lookups take the first match.
    QList<QPair<QString, QString>> m_command_feature_id;
    QHash<QString, bool> m_ai_type_allows_empty;
    QList<PTkqAIPresetRec> m_presets;
    TkqStringArray m_history;
};

// The catalogue, made on first use.
TkqAI &get_ai();
// The program's start-up: makes the catalogue and registers the answer
// conversion that the library runs on fetched answers and the listener the
// sync jobs report to.
void start_ai();
// Frees the catalogue and unregisters the conversion and the listener; the next get_ai()
// makes a new catalogue.
void finalize_ai();

// Asks the user to accept the AI user agreement and records the acceptance;
// true only when the user agreed and it was recorded. The assistant's
// windows register it at start-up (empty: none).
using TkqAIConsentRunner = std::function<bool()>;
void set_ai_consent_runner(TkqAIConsentRunner runner);

// The palette's short list (not a menu root).
const TkqStringArray &ai_short_list();

// The display name of a model id of core/ai_models; '' for an unknown id.
QString ai_model_display_name(const QString &model_id);
