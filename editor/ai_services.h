#pragma once
// What the sheet editor needs of the AI assistant: its request queue and
// feature tables, the slash-command palette and the one-line prompt box.
// The assistant builds on the editor, so the editor cannot link it: the
// assistant registers itself here at start-up. Until it does, AI commands
// give an empty key, and a typed slash is only a slash.
//
// Everything here is called on the main thread.

#include "core/arrays.h"

#include <QtCore/QRect>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

// The palette's owner: the editor.
class IkqInsightFormDelegate
{
public:
    virtual ~IkqInsightFormDelegate() = default;
    // A row was chosen; command is its key text ("kb_bold", "insert_image",
    // an AI feature id).
    virtual void insightform_done(const QString &command) = 0;
    // The palette shows its AI rows disabled.
    virtual bool ai_items_disabled() = 0;
};

// The prompt box's owner: the editor.
class IkqAIFormDelegate
{
public:
    virtual ~IkqAIFormDelegate() = default;
    // An insert command typed in the box; prior_key is the AI block the box
    // continues, or empty.
    virtual void insert_command(const QString &command, const QString &prior_key) = 0;
    // A prompt sent from the box.
    virtual void send_prompt(const QString &text, const QString &ai_type, const QString &prior_key) = 0;
};

// The slash-command palette, shown without taking the focus; the editor
// passes it the navigation keys while it is visible.
class IkqInsightForm
{
public:
    virtual ~IkqInsightForm() = default;
    virtual void key_up() = 0;
    virtual void key_down() = 0;
    virtual void key_right() = 0;
    virtual void key_left() = 0;
    virtual void key_home() = 0;
    virtual void key_end() = 0;
    virtual void key_cancel() = 0;
    virtual void key_confirm() = 0;
    // Shows it with its first row selected, without activating it.
    virtual void show_noactive(bool at_empty, bool full_empty, bool enough) = 0;
    // When set, the palette shows no AI rows.
    virtual void set_hide_ai(bool hide) = 0;
    virtual bool visible() const = 0;
    virtual void hide() = 0;
    // Screen geometry.
    virtual QRect geometry() const = 0;
    virtual void move_to(int left, int top) = 0;
};

// The one-line AI prompt box.
class IkqAIForm
{
public:
    virtual ~IkqAIForm() = default;
    // Shows it at the screen point, w wide, without activating it.
    virtual void show(const QString &ai_type, int x, int y, int w, bool for_continue, const QString &prior_key) = 0;
    virtual bool visible() const = 0;
    // It holds the activation (it takes the keyboard once shown).
    virtual bool active() const = 0;
    virtual void hide() = 0;
};

class IkqAIServices
{
public:
    virtual ~IkqAIServices() = default;

    // True when the user accepted the AI privacy notice, asking first when
    // needed.
    virtual bool check_ai_privacy() = 0;
    // Queues a request (context: the earlier conversation, or null); the
    // new request key, or empty on failure.
    virtual QString add_ai(const QString &text, const TkqDictArray *context, const QString &ai_type) = 0;
    virtual QString get_ai_type_by_feature_id(const QString &feature_id) = 0;
    virtual QString get_feature_id_by_ai_type(const QString &ai_type) = 0;
    // The feature's slash-command text.
    virtual QString get_command_by_feature_id(const QString &feature_id) = 0;
    // "editor" or "chat"; for plain chat or an unknown type, from.
    virtual QString get_result_at_by_ai_type(const QString &ai_type, const QString &from) = 0;
    virtual bool get_ai_type_allows_empty(const QString &ai_type) = 0;
    // The editor applied or parked the answer: the request row goes.
    virtual void editor_processed_ai(const QString &key) = 0;
    // A parked answer, handed back to the normal answer path.
    virtual void downloaded_ai_with_compressed_base64_messages(const QString &key, const QString &packed) = 0;
    // Re-checks a pending request; the answer comes through the host.
    virtual void check_ai_thinking(const QString &key) = 0;

    // The editor's palette and prompt box, owned by the editor.
    virtual std::unique_ptr<IkqInsightForm> make_insight_form(QWidget *owner, IkqInsightFormDelegate *delegate) = 0;
    virtual std::unique_ptr<IkqAIForm> make_ai_form(QWidget *owner, IkqAIFormDelegate *delegate) = 0;

    // ---- AI menus and history ----
    // The defaults answer from the stand-in catalogue below; the assistant
    // answers from its own.
    // The entries of a menu list ("nivra_ai", "nivra_ai_at_empty",
    // "nivra_ai_full_empty"); "-" is a separator.
    virtual TkqStringArray get_ai_menu_list(const QString &list_name);
    // Appends one item per entry to root: separators, submenus for entries
    // with a list of their own, and leaves whose click calls on_click with
    // the feature id. Every item but a separator holds its feature id in
    // QAction::data().
    virtual void create_ai_menu_items(QMenu *root, const TkqStringArray &feature_ids,
                                      const std::function<void(const QString &feature_id)> &on_click);
    // The most recently used AI types, most recent first; their count.
    virtual int get_history(TkqStringArray &history);
};

// A catalogue for builds and tests without the assistant: the three menu
// lists over one feature answered in the editor ("ai_summary", type
// "summary") and one answered in the chat ("ai_fixspelling", type
// "fixspelling"). It sends nothing: no consent, no request keys.
class TkqStandInAIServices : public IkqAIServices
{
public:
    bool check_ai_privacy() override { return false; }
    QString add_ai(const QString &, const TkqDictArray *, const QString &) override { return QString(); }
    QString get_ai_type_by_feature_id(const QString &feature_id) override;
    QString get_feature_id_by_ai_type(const QString &ai_type) override;
    QString get_command_by_feature_id(const QString &feature_id) override;
    QString get_result_at_by_ai_type(const QString &ai_type, const QString &from) override;
    bool get_ai_type_allows_empty(const QString &) override { return false; }
    void editor_processed_ai(const QString &) override {}
    void downloaded_ai_with_compressed_base64_messages(const QString &, const QString &) override {}
    void check_ai_thinking(const QString &) override {}
    std::unique_ptr<IkqInsightForm> make_insight_form(QWidget *, IkqInsightFormDelegate *) override { return nullptr; }
    std::unique_ptr<IkqAIForm> make_ai_form(QWidget *, IkqAIFormDelegate *) override { return nullptr; }
};

// The registered assistant, else the one stand-in.
IkqAIServices &ai_services_or_stand_in();

// The registered AI assistant, or null.
IkqAIServices *ai_services_link();
// Registers the assistant (null: none); the caller keeps it alive until it
// registers null again. Editors made before it make their palette and
// prompt box when they first need them.
void set_ai_services_link(IkqAIServices *services);
