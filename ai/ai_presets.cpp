/*
 * Persists two pieces of AI state as text in the info store, the presets as a JSON array and the
 * recently used AI types as a ';'-separated list, and mirrors them in m_presets and m_history.
 * Saving presets writes the text first and then has the main thread rebuild the commands and
 * announce the change; reload_presets parses the text back and registers the result. The history
 * is rewritten as a whole for each recorded type and read back through load_history, so the copy
 * in memory follows the stored one.
 */
#include "ai/ai.h"

#include "core/info_store.h"
#include "core/json_utils.h"
#include "core/messages.h"
#include "core/threads.h"

#include <nlohmann/json.hpp>

namespace {

const QString kAIPresetInfoKey = QStringLiteral("ai_preset");
const QString kAIHistoryInfoKey = QStringLiteral("ai_history");

// Without a store this gives an empty string, which the readers below take as nothing saved.
QString ai_load_info_text(const QString &key)
{
    TkqInfoStore *store = info_store();
    return store ? store->load_info(key) : QString();
}

void ai_save_info_text(const QString &key, const QString &value)
{
    if (TkqInfoStore *store = info_store())
        store->save_info(key, value);
}

// Every built-in AI type but chat; presets and mind-map types are never
// recorded.
const TkqStringArray &ai_history_types()
{
    static const TkqStringArray types{"outline",
                                      "summary",
                                      "fixspelling",
                                      "brainstorm",
                                      "ai_review",
                                      "chat_shendu",
                                      "polish",
                                      "polish_deep",
                                      "polish_poetic",
                                      "polish_concise",
                                      "change_style_formal",
                                      "change_style_narrative",
                                      "change_style_humor",
                                      "change_style_marketing",
                                      "change_style_storytelling",
                                      "change_style_gzh",
                                      "change_style_xhs",
                                      "change_style_dy",
                                      "change_style_bz",
                                      "shorten",
                                      "expand",
                                      "extend",
                                      "translate_eng",
                                      "translate_kor",
                                      "translate_chs",
                                      "translate_jap",
                                      "translate_spa",
                                      "translate_fra",
                                      "translate_por",
                                      "translate_ger",
                                      "translate_ita",
                                      "translate_nld",
                                      "translate_ind",
                                      "img2txt_poetry",
                                      "img2txt_moments",
                                      "img2txt_story",
                                      "txt2img_featured",
                                      "txt2img_illustration"};
    return types;
}

// JSON true, 1 and "1" read as true.
bool ai_preset_flag(const nlohmann::ordered_json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Only an integer 1 counts here: 2 is false, and so is 1.0, which the parser holds as a float.
    if (value.is_number_integer())
        return value.get<long long>() == 1;
    if (value.is_string())
        return value.get<std::string>() == "1";
    return false;
}

QString ai_preset_text(const nlohmann::ordered_json &value)
{
    // A value that is no string is taken as its JSON text, so 12 becomes "12" and null becomes
    // "null".
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace

void TkqAI::save_presets(const QString &presets_json_str)
{
    // Unchanged text ends here, with no rebuild and no message. Empty text is ignored too; a list
    // without presets has to come as "[]", which reload_presets accepts.
    if (presets_json_str.isEmpty() || presets_json_str == ai_load_info_text(kAIPresetInfoKey))
        return;
    // Must come before apply: reload_presets takes the text from the store, not from this
    // argument.
    ai_save_info_text(kAIPresetInfoKey, presets_json_str);
    // The tables are rebuilt where they are read: on the main thread.
    const auto apply = [] {
        // The lambda captures nothing and asks get_ai() when it runs, so no pointer to this object
        // crosses over to the main thread.
        get_ai().update_commands();
        messages().post_message(MSG_AI_PRESETS_CHANGED);
    };
    if (TkqThread::is_in_main_thread())
        apply();
    else
        TkqThread::dispatch_to_main_thread(apply);
}

void TkqAI::reload_presets()
{
    nlohmann::ordered_json value;
    const QString text = ai_load_info_text(kAIPresetInfoKey);
    // Empty text, a parse failure or a value that is no array leaves m_presets as it was.
    bool readable = !text.isEmpty() && parse_json_text(text, value) && value.is_array();
    for (const auto &item : value) {
        if (!readable)
            break;
        // One element that is no object rejects the whole list, so [{...}, 5] keeps the old
        // presets. This is settled before the clear below, so m_presets is never left half
        // replaced.
        readable = item.is_object();
    }
    if (readable) {
        m_presets.clear();
        for (const auto &item : value) {
            // An object lacking a key costs only that entry. The check also has to precede the
            // reads below, because operator[] on a const JSON object requires the key to exist.
            if (!item.contains("for_empty") || !item.contains("ai_type") || !item.contains("text") ||
                !item.contains("command"))
                continue;
            auto preset = std::make_shared<TkqAIPresetRec>();
            preset->ai_type = ai_preset_text(item["ai_type"]);
            preset->text = ai_preset_text(item["text"]);
            preset->command = ai_preset_text(item["command"]);
            preset->for_empty = ai_preset_flag(item["for_empty"]);
            m_presets.append(preset);
        }
    }
    // The command table was just rebuilt: the presets kept in memory need
    // their commands again too.
    register_presets();
}

int TkqAI::load_presets(bool for_empty, QList<PTkqAIPresetRec> &presets) const
{
    for (const PTkqAIPresetRec &preset : m_presets) {
        if (preset->for_empty != for_empty)
            continue;
        // Callers get records of their own, so what they write into one, paint_rect included, does
        // not reach m_presets.
        auto copy = std::make_shared<TkqAIPresetRec>(*preset);
        copy->paint_rect = QRect();
        presets.append(copy);
    }
    // Counts the entire list, including what the caller had in it: one earlier entry plus two
    // matches returns 3.
    return presets.size();
}

void TkqAI::clear_items_in_presets_list(QList<PTkqAIPresetRec> &presets)
{
    presets.clear();
}

void TkqAI::load_history()
{
    m_history.clear();
    QString text = ai_load_info_text(kAIHistoryInfoKey);
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    if (text.isEmpty())
        return;
    m_history = text.split(QLatin1Char(';'));
    // At most one stray entry is dropped: the first empty or "chat" one.
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (m_history[i].isEmpty() || m_history[i] == QLatin1String("chat")) {
            m_history.removeAt(i);
            break;
        }
    }
}

void TkqAI::add_to_history(const QString &ai_type)
{
    if (!ai_history_types().contains(ai_type))
        return;
    // The new type goes first and its older entry is left out, so each type stands once:
    // "outline;polish" becomes "polish;outline" after polish is used. The rest comes from
    // m_history, which load_history must have filled before.
    TkqStringArray entries{ai_type};
    for (const QString &entry : m_history) {
        if (entry != ai_type)
            entries.append(entry);
    }
    ai_save_info_text(kAIHistoryInfoKey, entries.join(QLatin1Char(';')));
    load_history();
}

int TkqAI::get_history(TkqStringArray &history) const
{
    history = m_history;
    return history.size();
}
