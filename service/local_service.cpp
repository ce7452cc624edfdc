/*
 * Serves tool calls from local HTTP clients, each tied to a stored connection record through its
 * access token. Connection threads run the gate and on_command, which queue a job and block on it;
 * a timer's on_tick takes jobs one at a time, authorizes them and runs the tool. A document search
 * spans several ticks: run starts it and defers the job, and watch_search runs the job again once
 * the result is there. Jobs, the accepting flag, the generation and the token hashes are shared
 * between threads under m_cs, while records and credentials belong to the timer's side. Account
 * changes go through sync_account, which stops the service before loading the next account's row.
 */
#include "service/local_service.h"

#include "core/guid.h"
#include "core/json_utils.h"
#include "core/system_info.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "service/http_server.h"
#include "service/service_limits.h"
#include "service/service_protocol.h"
#include "service/service_scope.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <chrono>

namespace {

// Both limits are in bytes. This one, 512 KiB, needs the grant to be known, so run applies it; the
// gate can only apply the general 12 MiB cap.
constexpr size_t k_read_only_body_limit = 524288;
// Measured on the serialized text, 32 MiB. A longer result is dropped and answered with 413.
constexpr size_t k_response_limit = 33554432;
// Counts waiting jobs only: the job being run or deferred to a search has already left the queue.
constexpr int k_queue_depth = 4;
const char *const k_unavailable_body = "{\"error\":\"unavailable\"}";

EkqServiceError service_error(const char *code, int status)
{
    return EkqServiceError(QString::fromLatin1(code), status);
}

// Empty when nobody is signed in, which the callers treat as having no account.
QString current_account()
{
    const IkqUserMgr &user = user_mgr();
    return user.signed_in() ? user.user_id() : QString();
}

// Rebuilds the array without the records of that id. Entries that are not objects are kept, the
// order of the rest stays, and an unknown id removes nothing.
void remove_records(TkqJson &records, const QString &id)
{
    const std::string key = id.toStdString();
    TkqJson kept = TkqJson::array();
    for (TkqJson &record : records) {
        if (!(record.is_object() && json_string(&record, "id") == id))
            kept.push_back(std::move(record));
    }
    records = std::move(kept);
}

// Every locked folder on the parent chains of the folders the grant opens.
QSet<QString> locked_chain_folders(const TkqJson &folders, const TkqJson &grant)
{
    // Folder id to its parent id and its own locked flag.
    QHash<QString, std::pair<QString, bool>> map;
    for (const TkqJson &folder : folders)
        map.insert(json_string(&folder, "id"), {json_string(&folder, "parent"), json_bool(&folder, "locked", false)});
    QSet<QString> locked;
    for (const QString &start : authorized_folders(folders, grant)) {
        // The walk climbs from an opened folder to the top. It ends at an empty parent, at an id
        // missing from the list, or at one already seen, so a parent loop cannot hang it. With c
        // inside b inside a, and only a locked, opening c yields {a}.
        QSet<QString> seen;
        QString id = start;
        while (!id.isEmpty() && !seen.contains(id) && map.contains(id)) {
            seen.insert(id);
            const auto &[parent, is_locked] = map.value(id);
            if (is_locked)
                locked.insert(id);
            id = parent;
        }
    }
    return locked;
}

// The code goes in without JSON escaping, so it must be a plain word with no quotes or
// backslashes.
std::string answer_body(const char *code)
{
    return std::string("{\"error\":\"") + code + "\"}";
}

bool same_text_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for negative values, which a plain char can hold.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

TkqHttpServerResponse json_answer(int status, std::string body)
{
    TkqHttpServerResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
    return response;
}

// A whole non-negative decimal that fits 64 bits, else -1.
int64_t content_length_value(const std::string &text)
{
    // Nineteen digits at most, leading zeros included. The largest such number,
    // 9999999999999999999, still fits uint64_t, so the loop below cannot wrap.
    if (text.empty() || text.size() > 19)
        return -1;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + uint64_t(c - '0');
    }
    // Nineteen digits can still exceed the signed range: 9223372036854775807 is returned as it is,
    // 9223372036854775808 gives -1.
    return value > uint64_t(INT64_MAX) ? -1 : int64_t(value);
}

// Compares every character, so the time does not tell where two hashes differ.
bool same_hash(const QByteArray &a, const QByteArray &b)
{
    // Only the length check returns early; for equal lengths the loop runs to the end and gathers
    // differences in one byte.
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

std::unique_ptr<TkqLocalService> g_local_service;

} // namespace

TkqServiceJob::~TkqServiceJob()
{
    token.fill(QLatin1Char('0'));
}

// The first answer wins and later ones are ignored. That lets stop answer a running job with 503
// while run goes on and delivers its own answer afterwards without effect.
void TkqServiceJob::answer(int answer_status, std::string answer_response, int answer_retry_after)
{
    std::lock_guard lock(mutex);
    if (ready)
        return;
    status = answer_status;
    response = std::move(answer_response);
    retry_after = answer_retry_after;
    ready = true;
    changed.notify_all();
}

// False means the time ran out. The predicate also covers an answer given before the wait began,
// and spurious wake-ups.
bool TkqServiceJob::wait_ready(int ms)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ready; });
}

TkqLocalService::TkqLocalService() : TkqLocalService(TkqServiceTiming()) {}

TkqLocalService::TkqLocalService(const TkqServiceTiming &timing) : m_timing(timing)
{
    // Without an application object there is no file path to ask for, so the version is read
    // through the link to the running executable.
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("/proc/self/exe");
    m_server_version = file_product_version(program);
    TkqHttpServer::Options options;
    options.read_timeout_ms = m_timing.read_timeout_ms;
    // The gate and the handler both capture this and run on connection threads, so the listener
    // must not outlive the object's other members.
    m_listener = std::make_unique<TkqHttpServer>(
        [this](const TkqHttpHead &head) -> std::optional<TkqHttpServerResponse> {
            // Zero lets the request go on to its body; any other value is the HTTP status of the
            // refusal.
            const int status = check_headers(head);
            if (status == 0)
                return std::nullopt;
            const char *code = status == 401   ? "unauthorized"
                               : status == 403 ? "forbidden"
                               : status == 413 ? "request_too_large"
                                               : "invalid_request";
            TkqHttpServerResponse response = json_answer(status, answer_body(code));
            response.reason = "Request rejected";
            if (status == 401)
                response.headers.emplace_back("WWW-Authenticate", "Bearer");
            return response;
        },
        [this](const TkqHttpServerRequest &request) { return on_command(request); },
        options);
    // The timer lives on the thread that constructs the service, and so on_tick and the tools run
    // there.
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(m_timing.tick_ms);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { on_tick(); });
    m_timer->start();
}

TkqLocalService::~TkqLocalService()
{
    // Set first, so that a tick still delivered during shut-down returns at once. stop then
    // answers the jobs that connection threads are blocked on, without which joining those threads
    // would have to wait for their timeouts.
    m_destroying = true;
    m_timer->stop();
    stop();
    // Joins every connection thread before the gate and handler they call go.
    m_listener.reset();
}

void TkqLocalService::set_tools(TkqServiceToolRunner tools)
{
    m_tools = std::move(tools);
}

void TkqLocalService::set_search(TkqServiceSearchFactory search)
{
    m_search_factory = std::move(search);
}

int TkqLocalService::queued_jobs() const
{
    std::lock_guard lock(m_cs);
    return int(m_jobs.size());
}

bool TkqLocalService::token_known(const QString &token) const
{
    std::shared_ptr<const std::vector<QByteArray>> hashes;
    {
        // Only the pointer is copied under the lock. publish_token_hashes puts a new vector in
        // place instead of changing this one, so the copy stays valid while hashing and comparing
        // go on unlocked.
        std::lock_guard lock(m_cs);
        hashes = m_token_hashes;
    }
    if (!hashes)
        return false;
    const QByteArray hash = sha256_hex(token).toLatin1();
    bool known = false;
    // No early exit: every stored hash is compared, so the time does not tell which one matched.
    for (const QByteArray &stored : *hashes)
        known |= same_hash(hash, stored);
    return known;
}

// Returns 0 to accept, or the status to refuse with. It runs on a connection thread, so it uses
// the gate port and the hash snapshot and stays away from m_records and m_port. on_tick later
// repeats the token check in full, through authorized.
int TkqLocalService::check_headers(const TkqHttpHead &head) const
{
    if (head.count("Host") != 1)
        return 403;
    if (*head.find("Host") != "127.0.0.1:" + std::to_string(m_gate_port.load()) || head.count("Origin") > 0)
        return 403;
    const std::string *authorization = head.find("Authorization");
    // The count is tested first because find returns null when the header is missing. The scheme
    // is matched with its case and one blank, seven characters in all, which the next step cuts
    // off.
    if (head.count("Authorization") != 1 || authorization->compare(0, 7, "Bearer ") != 0)
        return 401;
    const QString token = QString::fromLatin1(authorization->substr(7));
    if (!is_access_token(token) || !token_known(token))
        return 401;
    const size_t lengths = head.count("Content-Length");
    const std::string *encoding = head.find("Transfer-Encoding");
    const bool encoded = encoding && !encoding->empty();
    // The body's length must be stated in one way only: two Content-Length headers, or one
    // together with a transfer encoding, would leave its end open to interpretation. Without a
    // length, chunked is the one encoding accepted.
    if (lengths > 1 || (lengths == 1 && encoded) ||
        (lengths == 0 && encoded && !same_text_ignoring_case(*encoding, "chunked")))
        return 400;
    // The body is handed to the JSON parser as sent, so a compressed one is refused here.
    if (const std::string *content = head.find("Content-Encoding"); content && !content->empty())
        return 400;
    // With no declared length there is nothing more to judge from the head.
    if (lengths == 0)
        return 0;
    const int64_t length = content_length_value(*head.find("Content-Length"));
    if (length < 0)
        return 400;
    // A length equal to the limit still passes.
    return length > int64_t(kHttpMaxBody) ? 413 : 0;
}

// Turns a request into a job and blocks its connection thread until the job is answered or wait_ms
// has passed. The preset 400 is returned by the checks that follow; no tool is touched on this
// thread.
TkqHttpServerResponse TkqLocalService::on_command(const TkqHttpServerRequest &request)
{
    const TkqHttpHead &head = request.head;
    TkqHttpServerResponse response = json_answer(400, answer_body("invalid_request"));
    if (head.target.find('?') != std::string::npos)
        return response;
    if (head.target != "/mcp" && head.target.compare(0, 4, "/v1/") != 0) {
        response.status = 404;
        return response;
    }
    // Other methods need no media type here; they go on to run, which answers 405 once the token
    // has been accepted.
    if (same_text_ignoring_case(head.method, "POST")) {
        const std::string *type = head.find("Content-Type");
        // Parameters are cut off, so "Application/JSON; charset=utf-8" is compared as
        // "application/json".
        std::string media = type ? type->substr(0, type->find(';')) : std::string();
        for (char &c : media)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (media != "application/json")
            return response;
    }
    // Shared ownership, because this thread may time out and leave while the timer's side still
    // works on the job.
    auto job = std::make_shared<TkqServiceJob>();
    job->path = head.target;
    job->method = head.method;
    // The min keeps substr from throwing when the value is shorter than the prefix.
    if (const std::string *authorization = head.find("Authorization"))
        job->token = QString::fromLatin1(authorization->substr(std::min<size_t>(7, authorization->size())));
    // Invalid UTF-8 is replaced, not refused.
    job->body = QString::fromUtf8(request.body.data(), qsizetype(request.body.size())).toStdString();
    {
        // The accepting check, the generation and the push share one lock. stop therefore either
        // finds this job in the queue and answers it, or has already closed the queue and the
        // client gets 429.
        std::lock_guard lock(m_cs);
        if (!m_accepting || m_jobs.size() >= size_t(k_queue_depth))
            return json_answer(429, answer_body("busy"));
        job->generation = m_generation;
        m_jobs.push_back(job);
    }
    // The runner starts at once rather than at its next tick; one job still
    // runs per turn of the event loop. Dropped with the timer at shut-down.
    TkqThread::dispatch_to_main_thread([this, timer = QPointer<QTimer>(m_timer.get())] {
        if (timer)
            on_tick();
    });
    if (!job->wait_ready(m_timing.wait_ms)) {
        // The job is not taken out of the queue or interrupted. The flag makes run skip it or its
        // authorize return false, and makes watch_search terminate its search.
        job->cancelled.exchange(1);
        return json_answer(504, answer_body("timed_out"));
    }
    // answer writes these fields under the same mutex.
    std::lock_guard lock(job->mutex);
    response = json_answer(job->status, job->response);
    if (job->retry_after > 0)
        response.headers.emplace_back("Retry-After", std::to_string(job->retry_after));
    if (job->status == 405)
        response.headers.emplace_back("Allow", "POST");
    if (job->status == 401)
        response.headers.emplace_back("WWW-Authenticate", "Bearer");
    return response;
}

void TkqLocalService::on_tick()
{
    // A tick can arrive while another is still on the stack, for instance when a tool spins an
    // event loop. It is dropped, so two jobs do not overlap.
    if (m_processing || m_destroying)
        return;
    m_processing = true;
    // Clears the flag on every way out, early returns and exceptions included.
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{m_processing};
    // While a search is alive, ticks only watch it: no queued job starts and the account is not
    // synced.
    if (m_search) {
        watch_search();
        return;
    }
    try {
        // Runs before a job is taken, so that a change of account stops the service and answers
        // the old account's jobs with 503 before one of them can run.
        sync_account();
    } catch (...) {
        m_status = QStringLiteral("service_start_failed");
    }
    std::shared_ptr<TkqServiceJob> job;
    {
        std::lock_guard lock(m_cs);
        if (!m_jobs.empty()) {
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
    }
    if (!job)
        return;
    // Lets stop answer this client when a tool itself ends up calling stop.
    m_current = job;
    Answer answer;
    bool done = true;
    try {
        done = run(job, nullptr, answer);
    } catch (...) {
        answer = Answer{500, k_unavailable_body, 0};
    }
    m_current.reset();
    // run returns false when it has left a live search in m_search. Otherwise the job ends here,
    // and if others wait, a queued call starts the next one in a later turn of the event loop.
    if (done || !m_search) {
        job->answer(answer.status, std::move(answer.response), answer.retry_after);
        if (queued_jobs() > 0)
            QMetaObject::invokeMethod(
                m_timer.get(), [this] { on_tick(); }, Qt::QueuedConnection);
    } else {
        // The job stays unanswered, with its client still blocked in wait_ready, and the timer
        // changes to the search pace.
        m_deferred = job;
        m_timer->setInterval(m_timing.search_tick_ms);
    }
}

// Second half of a deferred job. A cancelled job's search is told to terminate, but is collected
// only once it reports finished.
void TkqLocalService::watch_search()
{
    if (m_deferred && m_deferred->cancelled.load())
        m_search->terminate();
    if (!m_search->finished())
        return;
    // Both are moved out of the members before run, so a stop reached from inside it finds no
    // search to destroy while run still uses this one.
    std::shared_ptr<TkqServiceJob> job = std::move(m_deferred);
    std::unique_ptr<IkqServiceSearch> search = std::move(m_search);
    m_deferred.reset();
    m_timer->setInterval(m_timing.tick_ms);
    if (!job)
        return;
    m_current = job;
    Answer answer;
    try {
        // The job runs again from the start, with its token, body and grant checked anew; this
        // time perform takes the finished result instead of starting a search.
        run(job, search.get(), answer);
    } catch (...) {
        answer = Answer{500, k_unavailable_body, 0};
    }
    m_current.reset();
    search.reset();
    job->answer(answer.status, std::move(answer.response), answer.retry_after);
}

// Ends the search and answers its client with 503. The normal tick interval has to be restored
// here, since watch_search will not see this search again.
void TkqLocalService::cancel_search()
{
    if (!m_search)
        return;
    m_search->terminate();
    m_search.reset();
    if (m_deferred)
        m_deferred->answer(503, k_unavailable_body);
    m_deferred.reset();
    m_timer->setInterval(m_timing.tick_ms);
}

// Returns false only when a search was started and the job must wait for it; otherwise answer is
// filled in. A search job passes through twice, first with a null search and then with the
// finished one.
bool TkqLocalService::run(const std::shared_ptr<TkqServiceJob> &job, IkqServiceSearch *search, Answer &answer)
{
    answer = Answer{503, k_unavailable_body, 0};
    if (job->cancelled.load())
        return true;
    try {
        const TkqJson *record = authorized(job->token, job->generation);
        // A copy, because the pointer leads into m_records, which may be replaced while a tool
        // runs.
        const TkqJson grant = record ? *record : TkqJson::object();
        if (!grant.contains("id"))
            throw service_error("unauthorized", 401);
        if (!is_read_write(grant) && job->body.size() > k_read_only_body_limit)
            throw service_error("request_too_large", 413);
        if (job->method != "POST")
            throw service_error("method_not_allowed", 405);
        TkqJson body;
        const TkqServiceBody parsed = parse_service_body(job->body, body);
        // Refused before anything copies or prints the body.
        if (parsed == TkqServiceBody::too_deep)
            throw service_error("invalid_request", 400);
        // Anything but an object counts as no body, and the dispatcher or the argument check
        // receives null for it.
        const bool has_body = parsed == TkqServiceBody::object;

        // The whole grant as canonical text. Any edit to the record, a new token hash included,
        // makes the later comparisons fail.
        const QString granted = canonical_json(grant);
        // Handed to the tools so that they can ask again in the middle of their work. It turns
        // false when the client has timed out, the service has stopped or the record has changed
        // since the request began.
        const TkqServiceAuthorize authorize = [&] {
            if (job->cancelled.load())
                return false;
            const TkqJson *now = authorized(job->token, job->generation);
            return now && canonical_json(*now) == granted;
        };
        const TkqServicePerform perform = [&](const QString &tool, const TkqJson &arguments) -> TkqJson {
            if (tool != QLatin1String("search_documents")) {
                if (!m_tools)
                    throw service_error("unknown_operation", 404);
                return m_tools(tool, arguments, grant, authorize);
            }
            if (!authorize())
                throw service_error("unauthorized", 401);
            if (!search) {
                if (!m_search_factory)
                    throw service_error("unavailable", 503);
                // First pass: the search is stored, and the exception unwinds through the
                // dispatcher to the handler below, which reports the job as deferred.
                m_search = m_search_factory(arguments, grant);
                throw EkqServiceDeferred();
            }
            // Second pass: the result was produced under the grant the search started with, so it
            // is released only if that grant is still the current one.
            if (canonical_json(search->grant()) != granted)
                throw service_error("unauthorized", 401);
            return search->take_result();
        };

        std::optional<TkqJson> result;
        int status = 200;
        if (job->path == "/mcp") {
            result = dispatch_json_rpc(has_body ? &body : nullptr, grant, m_server_version, status, perform);
        } else {
            // on_command has ensured the four-character prefix: "/v1/search_documents" leaves
            // "search_documents".
            const QString tool = QString::fromStdString(job->path.substr(4));
            validate_tool_arguments(tool, has_body ? &body : nullptr, grant);
            result = perform(tool, body);
        }
        // The tool may have run for a while. If the connection was revoked or changed meanwhile,
        // the result is withheld, though what the tool did is not undone.
        if (!authorize())
            throw service_error("unauthorized", 401);
        db().with_service_db([&](sqlite3 *conn) { touch_connection_usage(conn, grant); });
        // The dispatcher may return no result, and then the body is empty.
        std::string text = result ? service_json_text(*result) : std::string();
        if (text.size() > k_response_limit)
            throw service_error("response_too_large", 413);
        answer = Answer{status, std::move(text), 0};
    } catch (const EkqServiceDeferred &) {
        if (m_search)
            return false;
        answer = Answer{500, k_unavailable_body, 0};
    } catch (const EkqServiceError &error) {
        const TkqJson details = error.details_object();
        const auto retry = details.find("retry_after");
        int retry_after = 0;
        // Only a whole number of seconds above 0 and below INT32_MAX is passed on; 0 makes
        // on_command leave out the Retry-After header.
        if (retry != details.end() && retry->is_number_integer()) {
            const int64_t seconds = retry->get<int64_t>();
            retry_after = seconds > 0 && seconds < INT32_MAX ? int(seconds) : 0;
        }
        answer = Answer{error.http_status(), service_json_text(details), retry_after};
    } catch (...) {
        answer = Answer{500, k_unavailable_body, 0};
    }
    return true;
}

// Stops first, so that waiting clients are answered and the old listener has ended before it is
// destroyed.
void TkqLocalService::set_listener(std::unique_ptr<IkqServiceListener> listener)
{
    stop();
    m_listener = std::move(listener);
}

QString TkqLocalService::storage_key(const QString &account)
{
    return QStringLiteral("service_access:") + account;
}

// Empty while nothing is listening, which save_connection and configuration use as their test for
// a reachable service.
QString TkqLocalService::endpoint() const
{
    if (!m_listener || !m_listener->active())
        return {};
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port);
}

int TkqLocalService::generation() const
{
    std::lock_guard lock(m_cs);
    return m_generation;
}

bool TkqLocalService::accepting() const
{
    std::lock_guard lock(m_cs);
    return m_accepting;
}

// Does nothing if already listening, disabled or signed out. Failures are not thrown to the caller
// but shown in m_status.
void TkqLocalService::start_listener()
{
    if ((m_listener && m_listener->active()) || !m_enabled || m_account.isEmpty())
        return;
    try {
        if (!m_listener)
            throw service_error("unavailable", 503);
        // The remembered port is the request and the returned one replaces it. The gate compares
        // Host with its own copy, m_gate_port, because it runs on other threads.
        m_port = m_listener->start(m_port);
        m_gate_port = m_port;
        if (m_port < 1024)
            throw service_error("unavailable", 503);
        // Saved after the port is known, so the row holds the real one, and before jobs are
        // accepted, so a failed save does not leave the service open. Requests arriving before
        // m_accepting is set get 429.
        persist(m_records, m_credentials, true);
        {
            std::lock_guard lock(m_cs);
            ++m_generation;
            m_accepting = true;
        }
        m_status = QStringLiteral("service_running");
    } catch (const std::exception &) {
        // stop sets its own status, so the failure must be written after it.
        stop();
        m_status = QStringLiteral("service_start_failed");
    }
}

// Closes the queue first, then answers everyone who waits, then stops the listener, whose join
// needs those threads to be released. Callers that want another status than service_disabled set
// it afterwards.
void TkqLocalService::stop()
{
    std::deque<std::shared_ptr<TkqServiceJob>> waiting;
    {
        std::lock_guard lock(m_cs);
        m_accepting = false;
        // Jobs carry the generation they were queued under, so authorized refuses an old one even
        // if the service has started again by then.
        ++m_generation;
        // Taken out under the lock and answered after it is released.
        waiting.swap(m_jobs);
    }
    for (const auto &job : waiting)
        job->answer(503, k_unavailable_body);
    // Reached from inside a tool: its client must not wait for it, and the
    // listener's stop below joins that client's thread.
    if (m_current)
        m_current->answer(503, k_unavailable_body);
    cancel_search();
    if (m_listener)
        m_listener->stop();
    m_status = QStringLiteral("service_disabled");
}

void TkqLocalService::sync_account()
{
    const QString account = current_account();
    if (account == m_account)
        return;
    // Comes before the members change, so no request of the old account can meet the new one's
    // records.
    stop();
    // Keeps the old account's tokens in memory, so that switching back during this run finds them
    // again.
    if (!m_account.isEmpty())
        m_session_credentials.insert(m_account, m_credentials);
    m_account = account;
    m_records = TkqJson::array();
    m_credentials = TkqJson::object();
    m_enabled = false;
    m_port = 0;
    // Published while the records are empty. The old account's hashes are thus gone at once, even
    // if the database read below throws.
    publish_token_hashes();
    if (m_account.isEmpty()) {
        m_status = QStringLiteral("service_sign_in");
        return;
    }
    QString text;
    db().with_service_db([&](sqlite3 *conn) {
        text = service_query(conn, QStringLiteral("SELECT value FROM info WHERE key=?"), {storage_key(m_account)})
                   .value(0)
                   .value(0);
    });
    TkqJson stored;
    // A row that is missing or not an object leaves the defaults set above: no records, disabled,
    // port 0.
    if (parse_json_text(text, stored) && stored.is_object()) {
        if (const TkqJson *records = json_array(&stored, "records"))
            m_records = *records;
        // Tokens are never stored; those made in this run are still known.
        m_credentials = m_session_credentials.value(m_account, TkqJson::object());
        const int64_t port = json_int64(&stored, "port", 0);
        m_port = port >= 1024 && port <= 65535 ? int(port) : 0;
        // Both marks are needed: a row with enabled true but risk_version 0 stays off. persist
        // writes them together.
        m_enabled = json_bool(&stored, "enabled", false) && json_int64(&stored, "risk_version", 0) == 1;
    }
    // Must come before start_listener, so that the gate knows the tokens when the first connection
    // arrives.
    publish_token_hashes();
    if (m_enabled)
        start_listener();
    else
        m_status = QStringLiteral("service_disabled");
}

// Writes the row and remembers the tokens for this run, but leaves m_records, m_credentials and
// m_enabled alone. Callers change copies, call this, and assign the members afterwards, so a
// failed write leaves memory as it was.
void TkqLocalService::persist(const TkqJson &records, const TkqJson &credentials, bool enabled)
{
    if (m_account.isEmpty())
        throw service_error("sign_in_required", 401);
    TkqJson row = TkqJson::object();
    row["records"] = records;
    // Kept for the row's shape; the tokens themselves stay in memory.
    row["credentials"] = "";
    row["enabled"] = enabled;
    row["risk_version"] = enabled ? 1 : 0;
    row["port"] = m_port;
    const QString text = json_to_text(row);
    db().with_service_db([&](sqlite3 *conn) {
        service_execute(conn,
                        QStringLiteral("INSERT OR REPLACE INTO info(key,value) VALUES(?,?)"),
                        {storage_key(m_account), text});
    });
    m_session_credentials.insert(m_account, credentials);
}

// Must be called after every change to m_records or m_account, since the gate sees only this
// snapshot. The list is built unlocked and put in place under the lock.
void TkqLocalService::publish_token_hashes()
{
    auto hashes = std::make_shared<std::vector<QByteArray>>();
    for (const TkqJson &record : m_records) {
        if (record.is_object() && json_string(&record, "account_id") == m_account)
            hashes->push_back(json_string(&record, "token_hash").toLatin1());
    }
    std::lock_guard lock(m_cs);
    m_token_hashes = std::move(hashes);
}

void TkqLocalService::set_enabled(bool enabled)
{
    sync_account();
    // Saved before the flag changes, so an exception leaves the old setting in force.
    // start_listener saves once more, with the port it got.
    persist(m_records, m_credentials, enabled);
    m_enabled = enabled;
    if (enabled)
        start_listener();
    else
        stop();
}

// Records and tokens are kept; only the enabled mark is cleared, so the service does not start by
// itself when this account is next loaded.
void TkqLocalService::reset_account()
{
    stop();
    if (!m_account.isEmpty())
        persist(m_records, m_credentials, false);
    m_enabled = false;
}

TkqJson TkqLocalService::grants()
{
    sync_account();
    return m_records;
}

// The pointer leads into m_records and is valid only until that array changes.
const TkqJson *TkqLocalService::find_record(const QString &id) const
{
    for (const TkqJson &record : m_records) {
        if (record.is_object() && json_string(&record, "id") == id)
            return &record;
    }
    return nullptr;
}

// Null means refused. An exception from the scope check passes to the caller, and the returned
// pointer lasts only until m_records changes.
const TkqJson *TkqLocalService::authorized(const QString &token, int generation)
{
    {
        std::lock_guard lock(m_cs);
        if (!m_accepting || generation != m_generation)
            return nullptr;
    }
    // Asked afresh, because the user may have signed out or switched since the last sync_account.
    const QString account = current_account();
    if (!m_enabled || account.isEmpty() || account != m_account)
        return nullptr;
    for (const TkqJson &record : m_records) {
        if (!record.is_object() || json_string(&record, "account_id") != m_account ||
            json_int64(&record, "schema", 0) != 4 || !token_matches(token, json_string(&record, "token_hash")))
            continue;
        // The call's result is not used, so only an exception from it can refuse the grant.
        db().with_service_db([&](sqlite3 *conn) { check_grant_scope(conn, record); });
        return &record;
    }
    return nullptr;
}

// An empty id creates a connection; otherwise the one with that id is updated. All work is done on
// copies, so an exception before persist changes nothing.
QString TkqLocalService::save_connection(const QString &id, const TkqJson &options, const TkqJson *expected,
                                         const TkqJson &generations)
{
    sync_account();
    if (!m_enabled)
        throw service_error("service_disabled", 409);
    if (endpoint().isEmpty())
        throw service_error("unavailable", 503);
    TkqJson record = normalize_connection(options);
    TkqJson records = m_records;
    TkqJson credentials = m_credentials;

    const TkqJson *prior = id.isEmpty() ? nullptr : find_record(id);
    // An update must bring the record as its caller last saw it. If the stored one differs by now,
    // the edit is refused instead of overwriting the other change.
    if (!id.isEmpty() && (!prior || !expected || canonical_json(*prior) != canonical_json(*expected)))
        throw service_error("connection_changed", 409);
    const TkqJson &groups_list = record["groups"];
    const bool folders_scope = record["scope_kind"] == "folders";
    // Only a new connection is held to exactly one folder; an update may list another number.
    if (id.isEmpty() && folders_scope && groups_list.size() != 1)
        throw service_error("invalid_scope", 400);
    // Locked folders that the prior record already reached are not in this set, so editing such a
    // connection does not need them unlocked again.
    for (const QString &folder : connection_locks(&record, prior)) {
        if (groups().group_real_locked(folder))
            throw service_error("folder_locked", 403);
    }
    if (folders_scope && groups_list.size() == 1 && groups_list[0] == "0" &&
        (grant_allows(record, "allow_create_folders") || grant_allows(record, "allow_move_folders")))
        throw service_error("invalid_permission", 400);

    QString result = id;
    if (prior) {
        // Keys the options did not supply are carried over, so id, account_id and token_hash
        // survive an edit and the token stays valid.
        for (auto it = prior->begin(); it != prior->end(); ++it) {
            if (!record.contains(it.key()))
                record[it.key()] = it.value();
        }
    } else {
        // Checked only on creation: with 32 records present, updates still work.
        if (records.size() >= 32)
            throw service_error("connection_limit", 400);
        result = new_guid_text(true);
        const QString token = new_access_token();
        record["id"] = result.toStdString();
        record["account_id"] = m_account.toStdString();
        // The record gets only the hash. The token itself goes into credentials, which persist
        // keeps in memory and out of the row.
        record["token_hash"] = sha256_hex(token).toStdString();
        record["client_identifier"] = (QStringLiteral("nivra_") + json_string(&record, "client") + QLatin1Char('_') +
                                       sha256_hex(m_account + result).left(6))
                                          .toStdString();
        record["created_at"] = service_now();
        credentials[result.toStdString()] = token.toStdString();
    }

    db().with_service_db([&](sqlite3 *conn) {
        const TkqJson current = folder_generations(conn, record["groups"]);
        for (const TkqJson &folder : record["groups"]) {
            const char *key = folder.get_ref<const std::string &>().c_str();
            const QString now = json_string(&current, key);
            // The caller's generations show the folders as it knew them. If it passes "3" for a
            // folder that now has "4", or the folder has none now, the save is refused with 409.
            if (now.isEmpty() || now != json_string(&generations, key))
                throw service_error("scope_changed", 409);
        }
        json_replace(record, "group_generations", current);
        check_grant_scope(conn, record);
    });

    // An updated record therefore moves to the end of the list.
    remove_records(records, result);
    records.push_back(record);
    persist(records, credentials, m_enabled);
    m_records = std::move(records);
    m_credentials = std::move(credentials);
    publish_token_hashes();
    return result;
}

// An unknown id is not an error. Once the hashes are published the gate refuses the token, and a
// request already running fails its next authorize.
void TkqLocalService::revoke(const QString &id)
{
    sync_account();
    TkqJson records = m_records;
    TkqJson credentials = m_credentials;
    remove_records(records, id);
    credentials.erase(id.toStdString());
    persist(records, credentials, m_enabled);
    m_records = std::move(records);
    m_credentials = std::move(credentials);
    publish_token_hashes();
}

void TkqLocalService::rotate(const QString &id)
{
    sync_account();
    const QString token = new_access_token();
    TkqJson records = m_records;
    TkqJson credentials = m_credentials;
    bool found = false;
    for (TkqJson &record : records) {
        if (!record.is_object() || json_string(&record, "id") != id)
            continue;
        // The old token stops matching once the new hashes are published, and requests in progress
        // fail too, because their grant text no longer equals the record.
        json_replace(record, "token_hash", sha256_hex(token).toStdString());
        json_replace(record, "token_created_at", service_now());
        found = true;
        break;
    }
    if (!found)
        throw service_error("connection_unavailable", 409);
    credentials[id.toStdString()] = token.toStdString();
    persist(records, credentials, m_enabled);
    m_records = std::move(records);
    m_credentials = std::move(credentials);
    publish_token_hashes();
}

// Builds the client's configuration from the token held in memory. Going through authorized
// ensures that it is not handed out for a connection that a request could not use.
QString TkqLocalService::configuration(const QString &id)
{
    const TkqJson *record = find_record(id);
    const QString token = json_string(&m_credentials, id.toStdString().c_str());
    const QString url = endpoint();
    if (!record || url.isEmpty() || !authorized(token, generation()))
        throw service_error("connection_unavailable", 409);
    TkqJson server = TkqJson::object();
    server["type"] = "http";
    server["url"] = url.toStdString();
    server["headers"] = TkqJson{{"Authorization", ("Bearer " + token).toStdString()}};
    TkqJson config = TkqJson::object();
    config["mcpServers"][json_string(record, "client_identifier").toStdString()] = std::move(server);
    return QString::fromStdString(config.dump(2));
}

// Generations are read in the same database call as the list, so the two belong together. They are
// the values save_connection expects back.
TkqJson TkqLocalService::folder_choices(TkqJson &generations)
{
    TkqJson list;
    db().with_service_db([&](sqlite3 *conn) {
        list = service_folder_list(conn);
        TkqJson ids = TkqJson::array();
        for (const TkqJson &folder : list)
            ids.push_back(folder["id"]);
        generations = folder_generations(conn, ids);
    });
    return list;
}

// Locked folders the new options would reach and the prior record did not. If the prior reached
// locked a and the options reach locked a and b, the result is {b}. Null options give an empty
// set; a null prior subtracts nothing.
QSet<QString> TkqLocalService::connection_locks(const TkqJson *options, const TkqJson *prior)
{
    TkqJson unused;
    const TkqJson folders = folder_choices(unused);
    QSet<QString> wanted = options ? locked_chain_folders(folders, normalize_connection(*options)) : QSet<QString>();
    if (prior)
        wanted.subtract(locked_chain_folders(folders, normalize_connection(*prior)));
    return wanted;
}

// This and the queries below use m_account as last synced; they do not call sync_account
// themselves.
TkqJson TkqLocalService::activity(const QString &id)
{
    TkqJson list;
    db().with_service_db([&](sqlite3 *conn) { list = service_activity_list(conn, m_account, id); });
    return list;
}

TkqJson TkqLocalService::usage(const QString &id)
{
    TkqJson result;
    db().with_service_db([&](sqlite3 *conn) { result = connection_usage(conn, m_account, id); });
    return result;
}

TkqJson TkqLocalService::pauses()
{
    TkqJson result;
    db().with_service_db([&](sqlite3 *conn) { result = service_pauses(conn, m_account); });
    return result;
}

// True if resume_writes reports that the pause was lifted for this account's connection.
bool TkqLocalService::resume(const QString &id, const QString &pause_id)
{
    bool resumed = false;
    db().with_service_db([&](sqlite3 *conn) { resumed = resume_writes(conn, m_account, id, pause_id); });
    return resumed;
}

// Created on first use and without a lock. The first call decides which thread owns the timer, so
// it belongs on the main thread.
TkqLocalService &get_local_service()
{
    if (!g_local_service)
        g_local_service = std::make_unique<TkqLocalService>();
    return *g_local_service;
}

void free_local_service()
{
    g_local_service.reset();
}

// Does not create the service just to reset it.
void reset_local_service_account()
{
    if (g_local_service)
        g_local_service->reset_account();
}
