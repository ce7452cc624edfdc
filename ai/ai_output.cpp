/*
 * Turns a fetched AI answer into the form that is stored. The registered processor parses the
 * message list, converts its last assistant message and writes the list back as JSON. That message
 * is first checked against refusal verdicts and blocked terms, then unpacked by AI type (a list of
 * items or a picture), and finally run through the Markdown importer. The blocked terms are the
 * shared state, guarded by a mutex.
 */
#include "ai/ai_output.h"

#include "library/ai_messages.h"
#include "core/guid.h"
#include "core/json_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/paths.h"
#include "library/ai_results.h"
#include "library/attachments.h"
#include "library/import_markdown.h"

#include <nlohmann/json.hpp>

#include <QtCore/QFile>

#include <mutex>

namespace {

std::mutex g_ai_blocked_terms_lock;
TkqStringArray g_ai_blocked_terms;

// The largest Base64 text a picture of the store's import limit (20 MiB)
// can take.
constexpr qsizetype kAIMaxPictureBase64 = (20LL * 1024 * 1024 + 2) / 3 * 4 + 4;

QString ai_no_result_text()
{
    return lang_res().get(QStringLiteral("ai_no_result"));
}

// The elements of a JSON array of strings joined by LF; false when the text
// is no such array or it is empty.
bool ai_joined_string_array(const QString &text, QString &joined)
{
    // ["a","b"] gives "a", a line feed and "b". One element that is not a string rejects the whole
    // array, and joined is written only on success.
    nlohmann::ordered_json value;
    if (!parse_json_text(text, value) || !value.is_array() || value.empty())
        return false;
    QStringList lines;
    for (const auto &element : value) {
        if (!element.is_string())
            return false;
        lines << QString::fromStdString(element.get<std::string>());
    }
    joined = lines.join(QLatin1Char('\n'));
    return true;
}

// Accepts a plain JSON object, or other text with the quoted member name and an array somewhere in
// it. Whatever cannot be read this way becomes a one-item list with the no-result text.
QString ai_ext_node_content(const QString &content)
{
    static const QString kNewItems = QStringLiteral("newly-generated result items");
    const QString none = QStringLiteral("- ") + ai_no_result_text();
    QString joined;
    nlohmann::ordered_json value;
    if (parse_json_text(content, value) && value.is_object()) {
        TkqDict members;
        json_object_to_dict(value, members);
        // The new-items member wins when present, even if its array proves unusable; "sub-items"
        // is read only in its absence.
        const QString array_text =
            members.contains(kNewItems) ? members.value(kNewItems) : members.value(QStringLiteral("sub-items"));
        return ai_joined_string_array(array_text, joined) ? joined : none;
    }
    const qsizetype name_at = content.indexOf(QLatin1Char('"') + kNewItems + QLatin1Char('"'));
    if (name_at < 0)
        return none;
    const qsizetype open = content.indexOf(QLatin1Char('['), name_at);
    const qsizetype close = content.indexOf(QLatin1Char(']'), name_at);
    // A missing closing bracket gives close as -1, which is below any found open, so this test
    // covers it too.
    if (open < 0 || close < open)
        return none;
    return ai_joined_string_array(content.mid(open, close - open + 1), joined) ? joined : none;
}

// Takes "key:" with an attachment key or "base64:" with picture data and returns image markup;
// anything else gives an empty string. "key:K" becomes "![img:K]" when K is a valid key.
QString ai_picture_content(const QString &content)
{
    if (content.startsWith(QLatin1String("key:"))) {
        // The key goes into markup and later into paths and addresses.
        const QString key = content.mid(4);
        return is_valid_attachment_key(key) ? QStringLiteral("![img:") + key + QLatin1Char(']') : QString();
    }
    // The length is tested before decoding, so an oversized text costs no decoding memory. The 7
    // is the length of "base64:".
    if (!content.startsWith(QLatin1String("base64:")) || content.size() - 7 > kAIMaxPictureBase64)
        return {};
    // The strict option fails on a foreign character instead of skipping it, hence the trim of
    // surrounding white space first.
    const auto decoded =
        QByteArray::fromBase64Encoding(content.mid(7).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    const QString folder = temp_work_folder();
    if (folder.isEmpty())
        return {};
    const QString filename = folder + new_guid_text(true) + QStringLiteral(".jpg");
    QString key, name;
    int w = 0;
    int h = 0;
    bool imported = false;
    {
        // The size comparison catches a short write. The file is closed before the import so that
        // buffered bytes are on disk when it is read.
        QFile file(filename);
        if (file.open(QIODevice::WriteOnly) && file.write(decoded.decoded) == decoded.decoded.size()) {
            file.close();
            imported = attachments().add_image(filename, false, true, key, name, w, h);
        }
    }
    // Runs whether or not the import worked, after the inner block has released the file.
    QFile::remove(filename);
    if (!imported || key.isEmpty())
        return {};
    // Key K, name N, 800 by 600 and a size option S give "![img:K?N?800x600?S]".
    return QStringLiteral("![img:%1?%2?%3x%4?%5]").arg(key, name).arg(w).arg(h).arg(option().show_image_size());
}

QString ai_imported_answer(const QString &content, const QString &ai_type)
{
    TkqImportAI importer(content, ai_type);
    bool full = false;
    TkqStringArray contents;
    // A failed import and one without contents both give an empty string; otherwise the first
    // content alone is used.
    if (!importer.import(QString(), QString(), full, contents) || contents.isEmpty())
        return {};
    return contents.first().trimmed();
}

class TkqAIOutputProcessor final : public IkqAIResultProcessor
{
public:
    bool process_result(const QString &messages_json, const QString &ai_type, QString &processed) override
    {
        TkqDictArray list;
        // False means the text was no readable message list, and processed is then left untouched.
        // A list without an assistant message still counts as processed.
        if (!messages_list_from_json_str(messages_json, list))
            return false;
        process_cur_output_content(list, ai_type);
        processed = json_str_from_messages_list(list, false);
        return true;
    }

    QString task_key(const QString &task_json) override { return plain_ai_result_processor().task_key(task_json); }
};

TkqAIOutputProcessor g_ai_output_processor;

} // namespace

TkqStringArray ai_blocked_terms()
{
    std::lock_guard guard(g_ai_blocked_terms_lock);
    // Returns a copy made under the lock, so callers can loop over the terms while another thread
    // replaces them.
    return g_ai_blocked_terms;
}

void set_ai_blocked_terms(const TkqStringArray &terms)
{
    std::lock_guard guard(g_ai_blocked_terms_lock);
    g_ai_blocked_terms = terms;
}

// A verdict must be the entire message: "injection" alone is blocked, but a sentence containing
// the word passes unless a blocked term occurs in it. Terms match anywhere, with case.
QString check_ai_output_content(const QString &msg)
{
    static const QStringList verdicts{QStringLiteral("political_sensitivity"),
                                      QStringLiteral("political\\_sensitivity"),
                                      QStringLiteral("injection")};
    bool blocked = verdicts.contains(msg);
    for (const QString &term : ai_blocked_terms()) {
        if (blocked)
            break;
        // Every string contains the empty string, so an empty term would block all answers.
        blocked = !term.isEmpty() && msg.contains(term);
    }
    return blocked ? QStringLiteral("~~") + ai_no_result_text() + QStringLiteral("~~") : msg;
}

void process_cur_output_content(TkqDictArray &list, const QString &ai_type)
{
    std::shared_ptr<TkqDict> answer;
    // Searches from the end, so earlier answers in the conversation stay as they are. The pointer
    // is shared with the list, and the insert below therefore changes the list's own message.
    for (qsizetype i = list.size() - 1; i >= 0 && !answer; --i) {
        if (list[i] && list[i]->value(QStringLiteral("role")) == QLatin1String("assistant"))
            answer = list[i];
    }
    if (!answer)
        return;
    // The check sees the raw answer, before any unpacking. A blocked "ext_node" answer holds no
    // item array any more and so ends as the no-result item.
    QString content = check_ai_output_content(answer->value(QStringLiteral("content")));
    if (ai_type == QLatin1String("ext_node"))
        content = ai_ext_node_content(content);
    if (ai_type.startsWith(QLatin1String("txt2img")))
        content = ai_picture_content(content);
    answer->insert(QStringLiteral("content"), ai_imported_answer(content, ai_type));
}

void register_ai_output_processor()
{
    set_ai_result_processor(&g_ai_output_processor);
}

void finalize_ai_output_processor()
{
    // Leaves a processor registered by other code in place.
    if (&ai_result_processor() == &g_ai_output_processor)
        set_ai_result_processor(nullptr);
}
