#pragma once
// A fake of the cloud account on one loopback port: the API under /api/v1
// and /api/v2, the object storage of sheet documents under /data_v2/,
// attachment files under /files/ and the chunk upload endpoint at
// /latest/upload. Served over HTTP, or HTTPS with a test certificate.
//
// Tests script the answer of each method and path; what is not scripted
// gets the fake's own answer (stored objects and files, 401 for an unknown
// token, else 404). Every request is logged; when the test has failed the
// log is written as JSON lines beside the test executable.

#include "testing/local_http_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FakeCloud
{
public:
    enum class Transport {
        http,
        // HTTPS with the certificate for 127.0.0.1.
        https,
        // HTTPS with a certificate for another name.
        https_other_name,
    };

    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        // Extra answer headers ("Location" for a redirect).
        std::map<std::string, std::string> headers{};
        // Waits this long before answering.
        int delay_ms = 0;
        // Waits until release_held() or the fake's end.
        bool hold = false;
        // Sends the headers, then closes the connection.
        bool drop = false;
        // A body of this many bytes of Base64 letters, streamed in pieces
        // (counted in bytes_streamed()); takes the place of body.
        long long stream_bytes = -1;
    };
    // An answer whose body is the envelope {"code", "msg", "data"}.
    static Answer envelope(int code, const std::string &msg = "success", const nlohmann::json &data = nlohmann::json());

    struct Part {
        std::string name;
        std::string filename;
        std::string content_type;
        std::string content;
    };
    struct Request {
        std::string method;
        // Decoded, and as sent.
        std::string path;
        std::string raw_path;
        std::string query;
        // The headers the client is bound to send or to leave out, as sent:
        // User-Agent, Authorization, platform, ver, Pragma, Cache-Control,
        // Content-Type, Expect.
        std::map<std::string, std::string> headers;
        // A form body, decoded; a line without "=" under the key "".
        std::map<std::string, std::string> form;
        // Multipart parts, in name order.
        std::vector<Part> parts;
        // The body as sent (empty for multipart).
        std::string body;
        std::string header(const std::string &name) const;
        bool has_header(const std::string &name) const { return headers.count(name) > 0; }
    };

    struct Client {
        QString token;
        QString device_id;
    };
    struct Account {
        QString user_id;
        std::vector<Client> clients;
        // What the fake itself keeps of the account.
        std::string email;
        std::string password;
        nlohmann::json record;
        nlohmann::json settings;
    };

    // A preferred port is taken when it is free (the demo cloud keeps its
    // address from one run to the next); otherwise, or with 0, any free one.
    explicit FakeCloud(Transport transport = Transport::http, int preferred_port = 0);
    ~FakeCloud();
    FakeCloud(const FakeCloud &) = delete;
    FakeCloud &operator=(const FakeCloud &) = delete;

    // "http://127.0.0.1:<port>" or "https://…".
    QString origin() const;
    QString object_storage_base() const; // origin + "/data_v2/"
    QString attachment_base() const;     // origin + "/files/"
    QString upload_url() const;          // origin + "/latest/upload"
    // Points the program's cloud settings at this fake until it ends.
    void use_as_cloud();

    // An account with one or two clients, each with its own token and device
    // id; the clients share the account's store.
    Account add_account(const QString &user_id, int clients = 1);

    // The account calls the fake answers itself when unscripted: the e-mail
    // sign-in family under "mail", jwt/validity and jwt/refresh, and the
    // user record under "user" (user/set told apart by its fields).
    // E-mail sign-in for an account.
    void set_email_login(const QString &user_id, const std::string &email, const std::string &password);
    // Browser sign-in: GET /api/v1/login/google (and the Apple redirect
    // address) answers with a redirect to "nivra://login/?token=…&userId=…"
    // for a new client of the account, or to "nivra://login/?deviceOver=1"
    // when device_over, followed by "&state=" and the request's state when
    // it sent one. An empty user id answers 404 again.
    void set_browser_sign_in(const QString &user_id, bool device_over = false);
    // The last verification code mailed to the address; "" when none.
    std::string mail_code(const std::string &email) const;
    // The account's record as user/info gives it (null when the account is
    // gone), and one member of it set.
    nlohmann::json user_record(const QString &user_id) const;
    void set_user_field(const QString &user_id, const std::string &key, const nlohmann::json &value);
    // The current tokens of an account's clients.
    std::vector<QString> tokens(const QString &user_id) const;
    // The token life jwt/validity reports, in seconds.
    static constexpr long long token_validity = 31104000;

    // The answer to every request of method and path (replacing an earlier
    // one); a HEAD request takes the GET answer when it has none.
    void script(const std::string &method, const std::string &path, const Answer &answer);
    // An answer for the next request only; queued ones go before the one
    // set by script().
    void script_once(const std::string &method, const std::string &path, const Answer &answer);
    // Forgets every scripted answer not given yet, of both kinds.
    void clear_scripts();
    // Lets every held answer go.
    void release_held();
    // Requests waiting in a held answer now.
    int held_count() const;

    // The library the fake keeps per account (both clients share it), as
    // the library calls under "tags", "article", "alldata", "directory",
    // "rubbish", "sync", "file", "user/file", "ai", "ai-status" and
    // "user/notice" and the chunk upload endpoint leave it. A JSON view:
    // {"usn", "order_usn", "tag_order", "tags": {id: record},
    // "deleted_tags": [...], "sheets": {id: record}, "deleted_sheets": [...],
    // "folders": {id: record}, "devices": [...], "chunks": {key: text},
    // "files": {key: size}, "ai_queue": {key: task}, "ai_results": {key:
    // result}}; null for an unknown account.
    nlohmann::json library(const QString &user_id) const;
    // A sheet record as the server holds it (its text under "zip_content"
    // or "plain_content" as a version-1 sheet has it).
    void put_sheet(const QString &user_id, const nlohmann::json &record);
    // The folder leaves the server's list while its sheets stay, as a
    // server that lost it would have it (an erase takes the sheets too).
    void drop_folder(const QString &user_id, const std::string &folder_id);
    // Sheet uploads whose zip_content is longer are refused with 413.
    void set_sheet_size_limit(size_t bytes);
    // Metadata batches (article/batch) of more than this many records are
    // refused with 413; 0 lifts the limit.
    void set_batch_record_limit(size_t records);
    // Metadata batches that hold this sheet are refused with 413 ("" lifts
    // it).
    void refuse_sheet_in_batch(const std::string &sheet_id);
    // The presence interval sync/ reports, in milliseconds.
    void set_presence_interval_ms(long long ms);
    // Answers a queued AI task: it moves from the queue to the results.
    void answer_ai(const QString &user_id, const std::string &key, const nlohmann::json &result);
    // What the cloud's AI makes of a task sent to it (POST "ai").
    struct AiTaskOutcome {
        enum class Kind {
            // Taken: it waits in the queue, then its result is listed.
            queued,
            // Taken and forgotten: never answered, never queued.
            lost,
            // The content check refuses it (envelope code 500).
            refused,
            // The service fails (HTTP 503).
            failed,
            // Too many requests (HTTP 429).
            rate_limited,
        };
        Kind kind = Kind::queued;
        // A queued task's result ({"type", "messages"}) and how long it
        // stays queued before it is listed; null waits for answer_ai().
        nlohmann::json result;
        std::chrono::milliseconds answer_after{0};
    };
    // The AI that answers tasks by itself (the demo's); without one, tasks
    // wait in the queue until answer_ai(). Called under the fake's lock with
    // the task as sent: it must not call the fake.
    using AiModel = std::function<AiTaskOutcome(const QString &user_id, const nlohmann::json &task)>;
    void set_ai_model(AiModel model);
    // The idea page's AI templates (GET /api/account/ai_templates2, with a
    // known token): the answer's data, categories mapped to templates. Null
    // (the default) answers 404.
    void set_ai_templates(const nlohmann::json &data);
    // Notices user/notice hands out to every account.
    void add_notice(const nlohmann::json &notice);

    // The object store and the attachment files.
    void put_object(const std::string &name, const std::string &body);
    // The stored object of that name; "" when there is none.
    std::string object(const std::string &name) const;
    void put_file(const std::string &key, const std::string &body);

    std::vector<Request> requests() const;
    void clear_requests();

    // Everything the fake keeps of its accounts and their libraries (tokens,
    // sheets with their documents, folders, tags, attachments, AI tasks and
    // results, notices, mailed codes) as one JSON value tagged with
    // state_format and state_version, and back. Scripts, faults and the
    // request log are a test's own and stay out. load_state() replaces what
    // the fake holds; it refuses (false, with the reason, the fake left as
    // it was) a value of another format or of a later version.
    static constexpr const char *state_format = "nivra-demo-cloud-state";
    static constexpr int state_version = 1;
    nlohmann::json state() const;
    bool load_state(const nlohmann::json &state, QString *error);
    // Grows with every request that may have changed the state.
    unsigned long long changes() const { return m_changes.load(); }
    // Bytes of streamed bodies sent so far.
    long long bytes_streamed() const { return m_streamed.load(); }
    // The log as JSON lines.
    std::string requests_as_json_lines() const;

private:
    void handle(const httplib::Request &req, httplib::Response &res);
    void log_request(const httplib::Request &req);
    bool take_script(const std::string &method, const std::string &path, Answer &answer);
    void answer_with(const Answer &answer, httplib::Response &res);
    bool token_known(const std::string &authorization) const;
    bool serve_account(const httplib::Request &req, const std::string &call, httplib::Response &res);
    Account *account_of_token(const std::string &authorization);
    Account *account_of_email(const std::string &email);
    QString new_client(Account &account);
    bool serve_library(const httplib::Request &req, const std::string &call,
                       const std::map<std::string, std::string> &form, httplib::Response &res);
    bool serve_upload(const httplib::Request &req, httplib::Response &res);
    struct Library {
        long long usn = 0;
        long long order_usn = 0;
        nlohmann::json tag_order = nlohmann::json::array();
        nlohmann::json tags = nlohmann::json::object();
        nlohmann::json deleted_tags = nlohmann::json::array();
        nlohmann::json sheets = nlohmann::json::object();
        nlohmann::json deleted_sheets = nlohmann::json::array();
        nlohmann::json folders = nlohmann::json::object();
        std::set<std::string> devices;
        std::map<std::string, std::string> chunks;
        std::map<std::string, long long> files;
        nlohmann::json ai_queue = nlohmann::json::object();
        nlohmann::json ai_results = nlohmann::json::object();
        // Queued tasks the model answered, with the time their result is
        // listed.
        std::map<std::string, std::pair<std::chrono::steady_clock::time_point, nlohmann::json>> ai_answering;
    };
    Library &library_of(const QString &user_id);
    // Lists the model's results whose time has come. Under the lock.
    static void settle_ai(Library &lib);
    bool serve_ai_templates(const httplib::Request &req, httplib::Response &res);

    std::unique_ptr<LocalHttpServer> m_http;
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    int m_release_round = 0;
    bool m_stopping = false;
    int m_held = 0;
    struct Scripted {
        std::deque<Answer> once;
        std::optional<Answer> always;
    };
    std::map<std::string, Scripted> m_scripts;
    std::map<std::string, std::string> m_objects;
    std::map<std::string, std::string> m_files;
    std::vector<Account> m_accounts;
    std::map<QString, std::unique_ptr<Library>> m_libraries;
    std::vector<nlohmann::json> m_notices;
    AiModel m_ai_model;
    nlohmann::json m_ai_templates;
    size_t m_sheet_size_limit = 16u * 1024 * 1024;
    size_t m_batch_record_limit = 0;
    std::string m_refused_batch_sheet;
    long long m_presence_interval_ms = 240000;
    std::map<std::string, std::string> m_mail_codes;
    QString m_browser_user_id;
    bool m_browser_device_over = false;
    std::vector<Request> m_requests;
    std::atomic<long long> m_streamed{0};
    std::atomic<unsigned long long> m_changes{0};
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved_environment;
};
