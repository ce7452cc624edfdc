/*
 * Keeps the tables that describe the built-in AI features and the one catalogue object built from
 * them. The constructor copies the tables into hashes and ordered lists, derives the typed
 * commands from the current UI captions and adds the account's presets; the lookups then search
 * those containers. They have no lock, so a command rebuild asked for on another thread is queued
 * to the main one. start_ai makes the catalogue before it registers the hooks, and finalize_ai
 * withdraws the hooks before it frees the catalogue. Consent comes from a recorded acceptance or,
 * failing that, from the registered runner.
 */
#include "ai/ai.h"

#include "ai/ai_editor_link.h"
#include "ai/ai_output.h"
#include "core/ai_models.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/ai_sync_events.h"
#include "ui/menus.h"

#include <QtWidgets/QMenu>

namespace {

// One row feeds three containers of the catalogue: the id/type list, the place by type and the
// may-be-empty flag by type. The last two are keyed by ai_type, so two rows sharing a type would
// also share the later row's place and flag.
struct AICatalogueFeature {
    const char *feature_id;
    const char *ai_type;
    const char *result_at;
    bool allows_empty;
};

// The leaves in enumeration order; the reverse lookup takes the first match.
const AICatalogueFeature kAICatalogueFeatures[] = {
    {"ask_ai", "chat", "from", true},
    {"ai_brainstorm", "brainstorm", "editor", true},
    {"ai_outline", "outline", "editor", false},
    {"ai_summary", "summary", "editor", false},
    {"ai_fixspelling", "fixspelling", "chat", false},
    {"ai_review", "ai_review", "chat", false},
    {"chat_shendu", "chat_shendu", "chat", false},
    // The one irregular row: the light polish is the plain "polish" task.
    {"ai_polish_light", "polish", "editor", false},
    {"ai_polish_deep", "polish_deep", "editor", false},
    {"ai_polish_poetic", "polish_poetic", "editor", false},
    {"ai_polish_concise", "polish_concise", "editor", false},
    {"ai_changestyle_formal", "change_style_formal", "editor", false},
    {"ai_changestyle_narrative", "change_style_narrative", "editor", false},
    {"ai_changestyle_humor", "change_style_humor", "editor", false},
    {"ai_changestyle_marketing", "change_style_marketing", "editor", false},
    {"ai_changestyle_storytelling", "change_style_storytelling", "editor", false},
    {"ai_changestyle_gzh", "change_style_gzh", "editor", false},
    {"ai_changestyle_xhs", "change_style_xhs", "editor", false},
    {"ai_changestyle_dy", "change_style_dy", "editor", false},
    {"ai_changestyle_bz", "change_style_bz", "editor", false},
    {"ai_shorten", "shorten", "editor", false},
    {"ai_expand", "expand", "editor", false},
    {"ai_extend", "extend", "editor", false},
    {"ai_translate_eng", "translate_eng", "editor", false},
    {"ai_translate_kor", "translate_kor", "editor", false},
    {"ai_translate_chs", "translate_chs", "editor", false},
    {"ai_translate_jap", "translate_jap", "editor", false},
    {"ai_translate_spa", "translate_spa", "editor", false},
    {"ai_translate_fra", "translate_fra", "editor", false},
    {"ai_translate_por", "translate_por", "editor", false},
    {"ai_translate_ger", "translate_ger", "editor", false},
    {"ai_translate_ita", "translate_ita", "editor", false},
    {"ai_translate_nld", "translate_nld", "editor", false},
    {"ai_translate_ind", "translate_ind", "editor", false},
    {"ai_img2txt_moments", "img2txt_moments", "editor", false},
    {"ai_img2txt_poetry", "img2txt_poetry", "editor", false},
    {"ai_img2txt_story", "img2txt_story", "editor", false},
    {"ai_txt2img_featured", "txt2img_featured", "editor", false},
    {"ai_txt2img_illustration", "txt2img_illustration", "editor", false},
};

// The lists are function statics, so the returned reference stays valid after the call, also for
// an unknown key, which gets a shared empty list.
const TkqStringArray &ai_catalogue_children(const QString &parent)
{
    static const QHash<QString, TkqStringArray> children{
        {"ai_polish", {"ai_polish_light", "ai_polish_deep", "-", "ai_polish_poetic", "ai_polish_concise"}},
        {"ai_changetone",
         {"ai_changestyle_formal",
          "ai_changestyle_narrative",
          "ai_changestyle_humor",
          "ai_changestyle_marketing",
          "ai_changestyle_storytelling"}},
        {"ai_changestyle_selfmedia",
         {"ai_changestyle_gzh", "ai_changestyle_xhs", "ai_changestyle_dy", "ai_changestyle_bz"}},
        {"ai_adjust", {"ai_shorten", "ai_expand", "ai_extend"}},
        {"ai_translate",
         {"ai_translate_eng",
          "ai_translate_kor",
          "ai_translate_chs",
          "ai_translate_jap",
          "ai_translate_spa",
          "ai_translate_fra",
          "ai_translate_por",
          "ai_translate_ger",
          "ai_translate_ita",
          "ai_translate_nld",
          "ai_translate_ind"}},
        {"ai_img2txt", {"ai_img2txt_moments", "ai_img2txt_poetry", "-", "ai_img2txt_story"}},
        {"ai_txt2img", {"ai_txt2img_featured", "ai_txt2img_illustration"}},
        {"nivra_ai",
         {"ask_ai",
          "ai_polish",
          "ai_changetone",
          "ai_adjust",
          "ai_outline",
          "ai_summary",
          "ai_fixspelling",
          "ai_translate",
          "ai_brainstorm",
          "ai_review",
          "chat_shendu"}},
        {"nivra_ai_at_empty",
         {"ai_brainstorm",
          "ask_ai",
          "ai_polish",
          "ai_changetone",
          "ai_adjust",
          "ai_outline",
          "ai_summary",
          "ai_fixspelling",
          "ai_translate",
          "ai_review",
          "chat_shendu"}},
        {"nivra_ai_full_empty", {"ai_brainstorm", "ask_ai"}},
    };
    static const TkqStringArray none;
    auto it = children.constFind(parent);
    return it == children.constEnd() ? none : *it;
}

// Must name the same keys as the hash in ai_catalogue_children. A parent left out here is missing
// from m_subitems, and create_ai_menu_items would then build it as a clickable leaf instead of a
// submenu.
const char *const kAICatalogueMenuKeys[] = {
    "nivra_ai",
    "nivra_ai_at_empty",
    "nivra_ai_full_empty",
    "ai_polish",
    "ai_changetone",
    "ai_changestyle_selfmedia",
    "ai_adjust",
    "ai_translate",
    "ai_img2txt",
    "ai_txt2img",
};

// Command captions drop the menu's doubled ampersand.
QString ai_command_caption(const char *key)
{
    // In menu text "&&" stands for one visible ampersand, so a caption "A && B" becomes the
    // command "A & B".
    return lang_res().get(QString::fromLatin1(key)).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Null until get_ai() makes the catalogue and again after finalize_ai, which is why the closure
// queued by update_commands tests it first.
std::unique_ptr<TkqAI> g_ai_catalogue;
TkqAIConsentRunner g_ai_consent_runner;

} // namespace

// The order matters: update_commands reads m_subitems, and the preset registration looks ids up in
// the feature list, so both are filled first. Nothing run from here may call get_ai(), because
// g_ai_catalogue is set only after the constructor returns and a second catalogue would be
// started.
TkqAI::TkqAI()
{
    for (const char *key : kAICatalogueMenuKeys)
        m_subitems.insert(QString::fromLatin1(key), ai_catalogue_children(QString::fromLatin1(key)));
    for (const AICatalogueFeature &f : kAICatalogueFeatures) {
        const QString type = QString::fromLatin1(f.ai_type);
        m_feature_id_aitype.append({QString::fromLatin1(f.feature_id), type});
        m_aitype_result_at.insert(type, QString::fromLatin1(f.result_at));
        m_ai_type_allows_empty.insert(type, f.allows_empty);
    }
    update_commands();
    load_history();
}

// Whether an entry is a submenu is decided by its having a list in m_subitems, and the function
// calls itself for that list. The recursion ends because no list names itself or a parent above
// it; a new list must keep to that.
void TkqAI::create_ai_menu_items(QMenu *root, const TkqStringArray &subitems, const TkqNotifyEvent &menu_click_event)
{
    if (!root)
        return;
    for (const QString &entry : subitems) {
        auto *item = new TkqAIMenuItem(root);
        if (entry == QLatin1String("-")) {
            menu_utils().init_menuitem(item, QStringLiteral("-"));
            root->addAction(item);
            continue;
        }
        item->set_feature_id(entry);
        const auto children = m_subitems.constFind(entry);
        QMenu *sub = nullptr;
        if (children != m_subitems.constEnd()) {
            // root is the parent, so the submenu is deleted together with it.
            sub = new QMenu(root);
            item->setMenu(sub);
        }
        root->addAction(item);
        menu_utils().init_menuitem(item, lang_res().get(entry));
        if (sub) {
            create_ai_menu_items(sub, *children, menu_click_event);
        } else if (menu_click_event) {
            // The closure holds its own copy of the handler, which may run long after this call
            // returns. With item as the context object the connection ends when the item is
            // deleted, so the captured pointer is not used after that.
            QObject::connect(item, &QAction::triggered, item, [item, menu_click_event] { menu_click_event(item); });
        }
    }
}

QString TkqAI::get_ai_type_by_feature_id(const QString &feature_id) const
{
    for (const auto &[id, type] : m_feature_id_aitype) {
        if (id == feature_id)
            return type;
    }
    return {};
}

QString TkqAI::get_feature_id_by_ai_type(const QString &ai_type) const
{
    // For "polish" this finds "ai_polish_light". Preset rows are appended behind the built-in
    // ones, so a preset reusing a built-in type does not change the answer.
    for (const auto &[id, type] : m_feature_id_aitype) {
        if (type == ai_type)
            return id;
    }
    return {};
}

QString TkqAI::get_result_at_by_ai_type(const QString &ai_type, const QString &from) const
{
    const QString place = m_aitype_result_at.value(ai_type);
    // "summary" gives "editor" whatever from says, while "chat" is stored with the place "from"
    // and so gives the caller's value back.
    if (place.isEmpty() || place == QLatin1String("from"))
        return from;
    return place;
}

bool TkqAI::get_ai_type_allows_empty(const QString &ai_type) const
{
    return m_ai_type_allows_empty.value(ai_type, false);
}

QString TkqAI::get_command_by_feature_id(const QString &feature_id) const
{
    for (const auto &[command, id] : m_command_feature_id) {
        // A joined command is stored in three spellings, and this picks the one with the bare
        // colon. A feature whose commands all contain ": " or the full-width colon gets an empty
        // string.
        if (id == feature_id && !command.contains(QStringLiteral(": ")) && !command.contains(QChar(0xFF1A)))
            return command;
    }
    return {};
}

QString TkqAI::get_feature_id_by_command(const QString &command) const
{
    // No slash is dropped here, unlike in is_command, so the caller passes the command without it.
    const QString wanted = command.toLower();
    for (const auto &[text, id] : m_command_feature_id) {
        if (text.toLower() == wanted)
            return id;
    }
    return {};
}

bool TkqAI::is_command(const QString &text) const
{
    // Only the first slash goes: "//x" is compared as "/x". Case counts, unlike in
    // get_feature_id_by_command.
    const QString bare = text.startsWith(QLatin1Char('/')) ? text.mid(1) : text;
    for (const auto &entry : m_command_feature_id) {
        if (entry.first == bare)
            return true;
    }
    return false;
}

void TkqAI::add_command(const QString &command, const QString &feature_id)
{
    // An existing command keeps its position and only changes its feature, so a preset with the
    // same command text as a built-in feature takes that command over. Texts that differ in case
    // are separate entries, and the lower-cased lookup returns the earlier one.
    for (auto &entry : m_command_feature_id) {
        if (entry.first == command) {
            entry.second = feature_id;
            return;
        }
    }
    m_command_feature_id.append({command, feature_id});
}

void TkqAI::update_commands()
{
    // The queued closure looks the catalogue up again instead of capturing this, since the
    // catalogue may be freed before the closure runs.
    if (!TkqThread::is_in_main_thread()) {
        // The tables are read on the main thread without a lock.
        TkqThread::dispatch_to_main_thread([] {
            if (g_ai_catalogue)
                g_ai_catalogue->update_commands();
        });
        return;
    }
    // Only the commands are dropped. Features, places and flags that presets added earlier stay,
    // which is why register_presets checks before it appends a feature row.
    m_command_feature_id.clear();
    for (const char *key : {"ai_outline", "ai_summary", "ai_fixspelling"})
        add_command(ai_command_caption(key), QString::fromLatin1(key));
    // The menu caption ends in dots the command leaves out.
    add_command(ai_command_caption("brainstorm"), QStringLiteral("ai_brainstorm"));
    for (const char *key : {"ai_review", "chat_shendu"})
        add_command(ai_command_caption(key), QString::fromLatin1(key));

    // With the captions P and C a child gets "P:C", "P: C" and "P", full-width colon, "C", all
    // leading to the same feature. Separator entries have no caption and are skipped.
    const auto add_joined = [this](const char *prefix_key, const TkqStringArray &children) {
        const QString prefix = ai_command_caption(prefix_key);
        for (const QString &child : children) {
            if (child == QLatin1String("-"))
                continue;
            const QString caption = lang_res().get(child).replace(QStringLiteral("&&"), QStringLiteral("&"));
            for (const QString &separator : {QStringLiteral(":"), QStringLiteral(": "), QString(QChar(0xFF1A))})
                add_command(prefix + separator + caption, child);
        }
    };
    add_joined("ai_polish", m_subitems.value(QStringLiteral("ai_polish")));
    // The self-media styles are joined to the change-tone caption, so they have no prefix of their
    // own.
    add_joined("ai_changetone",
               m_subitems.value(QStringLiteral("ai_changetone")) +
                   m_subitems.value(QStringLiteral("ai_changestyle_selfmedia")));
    // The children of "ai_adjust" are commands by their own caption, without the parent's in
    // front.
    for (const char *key : {"ai_shorten", "ai_expand", "ai_extend"})
        add_command(ai_command_caption(key), QString::fromLatin1(key));
    for (const char *parent : {"ai_translate", "ai_img2txt", "ai_txt2img"})
        add_joined(parent, m_subitems.value(QString::fromLatin1(parent)));
    // Has to come last: the clear above also removed the presets' commands, and a preset added
    // after the built-in ones wins a shared command text.
    reload_presets();
}

// May run repeatedly over the same presets: the feature row is appended only when the id is
// unknown, and the other containers overwrite. A preset whose type is "polish" would move that
// type's place from "editor" to "chat", for the built-in feature as well.
void TkqAI::register_presets()
{
    for (const PTkqAIPresetRec &preset : m_presets) {
        if (!preset || preset->command.isEmpty() || preset->ai_type.isEmpty())
            continue;
        // A preset's feature id is its AI type.
        if (get_ai_type_by_feature_id(preset->ai_type).isEmpty())
            m_feature_id_aitype.append({preset->ai_type, preset->ai_type});
        m_aitype_result_at.insert(preset->ai_type, QStringLiteral("chat"));
        m_ai_type_allows_empty.insert(preset->ai_type, preset->for_empty);
        add_command(preset->command, preset->ai_type);
    }
}

int TkqAI::load_menu_items(bool for_empty, TkqStringArray &menus) const
{
    // For empty text just "ai_brainstorm" remains, so a list that came in with two entries returns
    // 3; otherwise ten entries are appended.
    const TkqStringArray &entries =
        ai_catalogue_children(for_empty ? QStringLiteral("nivra_ai_full_empty") : QStringLiteral("nivra_ai"));
    for (const QString &entry : entries) {
        if (entry != QLatin1String("ask_ai"))
            menus.append(entry);
    }
    return menus.size();
}

namespace {

// The sync jobs' news, handed to whichever catalogue lives when it arrives.
class AISyncEvents : public IkqAISyncEvents
{
public:
    void save_presets(const QString &presets_json) override { get_ai().save_presets(presets_json); }
    void downloaded_ai_keys(const TkqStringArray &downloaded_keys, const TkqStringArray &not_exists_keys) override
    {
        get_ai().downloaded_ai_keys(downloaded_keys, not_exists_keys);
    }
    void ai_err(const QString &key) override { get_ai().ai_err(key); }
    void ai_rate_limited(const QString &key) override { get_ai().ai_rate_limited(key); }
};

// A static object, so its address stays valid for the library and lets finalize_ai recognise its
// own registration.
AISyncEvents g_ai_sync_listener;

} // namespace

// Creation is not locked; start_ai calls this before it registers any hook. A reference kept past
// finalize_ai dangles, so callers ask again each time.
TkqAI &get_ai()
{
    if (!g_ai_catalogue)
        g_ai_catalogue = std::make_unique<TkqAI>();
    return *g_ai_catalogue;
}

void start_ai()
{
    get_ai();
    register_ai_output_processor();
    register_ai_editor_link();
    set_ai_sync_events(&g_ai_sync_listener);
}

void finalize_ai()
{
    // The hooks go before the catalogue, because a call arriving through one of them after the
    // reset would make get_ai() build a new catalogue. A listener that someone else has registered
    // meanwhile is left in place.
    if (&ai_sync_events() == &g_ai_sync_listener)
        set_ai_sync_events(nullptr);
    finalize_ai_editor_link();
    finalize_ai_output_processor();
    g_ai_catalogue.reset();
}

// The first two entries are submenu parents, so get_ai_type_by_feature_id returns an empty string
// for them.
const TkqStringArray &ai_short_list()
{
    static const TkqStringArray list{"ai_polish", "ai_changetone", "ai_review"};
    return list;
}

QString ai_model_display_name(const QString &model_id)
{
    // Matched by position to known_ai_model_ids(): an id inserted or moved there needs the same
    // change here, or the names after it shift. An id at index 13 or beyond has no name and gives
    // an empty string.
    static const char *const names[] = {
        "GPT Luna",
        "GPT Terra",
        "GPT Sol",
        "GPT Astra",
        "Claude Haiku",
        "Claude Sonnet",
        "Claude Opus",
        "Claude Fable",
        "Gemini Hydrogen",
        "Gemini Neon",
        "Gemini Carbon",
        "Grok",
        "Kimi K3",
    };
    const int index = known_ai_model_ids().indexOf(model_id);
    if (index < 0 || index >= int(std::size(names)))
        return {};
    return QString::fromUtf8(names[index]);
}

bool TkqAI::check_ai_privacy()
{
    if (user_mgr().ai_privacy_shown())
        return true;
    // A copy: the runner's dialog may register another while it runs.
    const TkqAIConsentRunner runner = g_ai_consent_runner;
    // An empty std::function throws when called, so it is tested first, and a missing runner
    // counts as a refusal.
    return runner && runner();
}

// Replaces the earlier runner. An empty one withdraws it, after which only users with a recorded
// acceptance pass check_ai_privacy.
void set_ai_consent_runner(TkqAIConsentRunner runner)
{
    g_ai_consent_runner = std::move(runner);
}
