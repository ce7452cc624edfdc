#pragma once
// One request of the cloud API: built from its arguments, sent once,
// synchronously on the calling thread, and freed. Transport failures and
// HTTP error statuses map onto one integer result code; the JSON answer's
// envelope gives "code", "msg" and "data".
//
// Result codes: the envelope's "code" (200 with msg "success" is success;
// 0 when the answer has no code or is not JSON); -100 when there is no
// usable answer (connection or TLS failure, time-out, an empty answer, an
// HTTP error status on an engine without explicit method); -400 for HTTP
// 400 on act "article"; -413 for HTTP 413; -429 for HTTP 429. An engine with
// an explicit method keeps the error status's body: minus the status when
// it is empty, else the body's envelope code. HTTP 401 also posts
// MSG_TOKEN_REJECTED through the hub. Nothing is retried here.

#include "core/arrays.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

// The transfer progress of the running phase, in percent.
using TkqAPICallerProgressProc = std::function<void(int percent)>;

// A form value: ASCII letters, digits and ! $ ' ( ) * - . @ _ stay, a space
// becomes "+", every other byte of the UTF-8 form becomes "%XX".
QString form_encode(const QString &value);
// The length form_encode gives, without building it.
qsizetype form_encoded_size(const QString &value);

// How deep the arrays and objects of an answer may nest: far beyond any real
// answer, and shallow enough for every walk over the data.
inline constexpr int kAnswerMaxDepth = 256;

// The envelope of an answer text: msg and data from their members, and the
// member "code" as the result. 0, with no data, when the answer is no JSON
// object or nests deeper than kAnswerMaxDepth.
int read_answer_envelope(const QByteArray &answer, QString &msg, std::optional<nlohmann::ordered_json> &data);
// The answer as a trace shows it: the values of members whose names speak of
// a token or a password become "***" at any depth, and the token itself is
// replaced wherever it stands. One pass over the text, without a tree.
QString traceable_answer(const QByteArray &answer, const QString &token);

class TkqAPICallerEngine
{
public:
    // Form or GET: one form line per entry, "key=" + the encoded value; the
    // key "RAW" sends the encoded value alone. Without data: a GET.
    TkqAPICallerEngine(const QString &act, const QString &token, const TkqDict *post_data, bool show_log);
    // Multipart: the file part (when file_field is set and the file exists),
    // then one UTF-8 text field per entry.
    TkqAPICallerEngine(const QString &act, const QString &token, const TkqDict *post_data, const QString &filename,
                       const QString &file_field, const QString &content_type, bool show_log);
    // Raw text, sent as text/plain.
    TkqAPICallerEngine(const QString &act, const QString &token, const QString &post_rawdata, bool show_log);
    // Explicit method (upper-cased): form lines for every entry.
    TkqAPICallerEngine(const QString &act, const QString &token, const QString &http_method, const TkqDict *post_data,
                       bool show_log);
    ~TkqAPICallerEngine();
    TkqAPICallerEngine(const TkqAPICallerEngine &) = delete;
    TkqAPICallerEngine &operator=(const TkqAPICallerEngine &) = delete;

    void set_progress_proc(TkqAPICallerProgressProc proc) { m_cur_progress_proc = std::move(proc); }

    // The run operations; each gives the result code, msg and data (none
    // when the envelope has none).
    // API origin + "/api/v1/" + act.
    int act(QString &msg, std::optional<nlohmann::ordered_json> &data);
    // API origin + "/api/v2/" + act.
    int act_v2(QString &msg, std::optional<nlohmann::ordered_json> &data);
    // Object storage base + act, the document name.
    int getsheet_act(QString &msg, std::optional<nlohmann::ordered_json> &data);
    // The attachment upload endpoint itself; act is not sent.
    int attachment_act(QString &msg, std::optional<nlohmann::ordered_json> &data);

    // Engines alive in the process, on every thread.
    static int running_engine_count();
    // The result of the request that finished last, on any thread.
    static int last_result();
    // While set, running transfers stop at their next progress report and new
    // ones fail at once: set by the sync scheduler's shut-down.
    static void set_stop_requested(bool stop);
    static bool stop_requested();
    // Connect and read time-outs of the next requests (60000 ms each);
    // the read time-out counts in whole seconds. For tests.
    static void set_time_outs(int connect_ms, int read_ms);

private:
    enum class Kind { form, multipart, raw, method };
    struct Multipart {
        QString filename;
        QString file_field;
        QString content_type;
        TkqDict fields;
    };

    int perform(const QString &url, QString &msg, std::optional<nlohmann::ordered_json> &data);
    void work_begin(qint64 total);
    void work(qint64 count);
    void trace(const QString &text) const;

    Kind m_kind;
    QString m_act;
    QString m_token;
    std::optional<QStringList> m_post_data_list;
    QString m_post_raw_data;
    QString m_http_method;
    bool m_show_log = false;
    std::unique_ptr<Multipart> m_params;
    qint64 m_workcount = 0;
    qint64 m_prior_progress = 0;
    qint64 m_last_reported = -1;
    TkqAPICallerProgressProc m_cur_progress_proc;
};
