/*
 * Keeps one process-wide pointer to the registered processor and answers with a built-in plain
 * processor while that pointer is null. Callers get a reference either way and need no null check.
 */
#include "library/ai_results.h"

#include "core/arrays.h"
#include "core/json_utils.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace {

class PlainProcessor final : public IkqAIResultProcessor
{
public:
    bool process_result(const QString &messages_json, const QString &, QString &processed) override
    {
        // Emptied before parsing, so a false return leaves no text from an earlier call.
        processed.clear();
        nlohmann::ordered_json value;
        if (!parse_json_text(messages_json, value) || !value.is_array())
            return false;
        // Each message as {"role", "content"}, in that order.
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        // Going through dictionaries normalises the messages: members other than role and content
        // do not reach the output.
        for (const auto &message : json_array_to_dict_array(value)) {
            nlohmann::ordered_json item = nlohmann::ordered_json::object();
            item["role"] = message->value(QStringLiteral("role")).toStdString();
            item["content"] = message->value(QStringLiteral("content")).toStdString();
            kept.push_back(std::move(item));
        }
        processed = json_to_text(kept);
        return true;
    }

    QString task_key(const QString &task_json) override
    {
        nlohmann::ordered_json value;
        if (!parse_json_text(task_json, value) || !value.is_object())
            return QString();
        TkqDict task;
        json_object_to_dict(value, task);
        return task.value(QStringLiteral("key"));
    }
};

PlainProcessor g_plain;
std::atomic<IkqAIResultProcessor *> g_processor{nullptr};

} // namespace

IkqAIResultProcessor &plain_ai_result_processor()
{
    return g_plain;
}

IkqAIResultProcessor &ai_result_processor()
{
    // Loaded once into a local, so a change of registration between the test and the return cannot
    // yield a null reference.
    IkqAIResultProcessor *processor = g_processor.load();
    return processor ? *processor : g_plain;
}

void set_ai_result_processor(IkqAIResultProcessor *processor)
{
    g_processor.store(processor);
}
