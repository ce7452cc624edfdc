/*
 * Runs an HTTP server inside the test process that plays the cloud service for a client under
 * test. A request is logged by handle() and then offered in turn to the scripted answers, the
 * stored objects and files, the AI templates, the token check, and the account, library and upload
 * handlers; what nobody takes ends as a 404. Tests steer it from their own thread through setters
 * and scripts and read back the log, while server threads answer, so the shared state is guarded
 * by m_lock. That mutex is not recursive: some helpers lock it themselves, others expect the
 * caller to hold it. The destructor wakes held answers before it stops the server and puts the
 * environment back at the end.
 */
#include "testing/fake_cloud.h"

#include "testing/test_certificates.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The only headers log_request() copies into the log; a test that wants to look at another one
// must add it here.
const char *const logged_headers[] = {
    "User-Agent", "Authorization", "platform", "ver", "Pragma", "Cache-Control", "Content-Type", "Expect"};

// Paired by index with the values array in use_as_cloud(), so the order and the count of four must
// change together in both places.
const char *const cloud_variables[] = {
    "NIVRA_API_ORIGIN", "NIVRA_OBJECT_STORAGE_URL", "NIVRA_ATTACHMENT_URL", "NIVRA_UPLOAD_URL"};

std::unique_ptr<LocalHttpServer> make_server(FakeCloud::Transport transport)
{
    if (transport == FakeCloud::Transport::http)
        return std::make_unique<LocalHttpServer>();
    const TestCertificates &certs = test_certificates();
    if (transport == FakeCloud::Transport::https)
        return std::make_unique<LocalHttpServer>(certs.loopback_cert, certs.loopback_key);
    // What is neither http nor https gets the second certificate pair instead of the loopback one.
    return std::make_unique<LocalHttpServer>(certs.other_cert, certs.other_key);
}

// Gives -1 for a character that is no hex digit, which form_decode() uses to tell a real escape
// from a stray percent sign.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so decoded characters are not decoded again: "a%2Bb+c" gives "a+b c",
// as %2B is 2 * 16 + 11 = 43, the plus sign. An incomplete or malformed escape such as "%4" or
// "%zz" stays as it is.
std::string form_decode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The Id128 form is 32 hex digits without braces or dashes, so callers can prefix it or cut it.
std::string random_hex()
{
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

// A urlencoded form body as a map; a line without "=" under the key "".
std::map<std::string, std::string> parse_form(const std::string &body)
{
    std::map<std::string, std::string> form;
    size_t start = 0;
    // An empty body gives an empty map. The "<=" lets a trailing "&" count as one more, empty
    // line: "a=1&" gives "a" and also the key "". With duplicate keys the last one wins.
    while (start <= body.size() && !body.empty()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string line = body.substr(start, end - start);
        // Split at the first "=" and before decoding, so "a=b=c" gives "b=c" for "a", and an
        // escaped "=" or "&" stays part of its key or value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            form[""] = form_decode(line);
        else
            form[form_decode(line.substr(0, equals))] = form_decode(line.substr(equals + 1));
        start = end + 1;
    }
    return form;
}

// The digest comes out as 32 lower-case digits, and the caller compares it as text, so a client
// must send lower case too.
std::string md5_hex(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

// How the service records the sign-in of an account: 1 for the accounts a
// test makes without a way in, 3 once it signs in by e-mail.
constexpr int kEmailLoginType = 3;

// The record that user/info hands out unchanged. Its size of 1073741824 is 1024 * 1024 * 1024. The
// sign-in paths by e-mail overwrite "email" and "login_type" afterwards.
nlohmann::json new_record(const QString &user_id)
{
    return {{"_id", user_id.toStdString()},
            {"name", ""},
            {"avatar", ""},
            {"sex", 0},
            {"unionid_id", ""},
            {"apple_id", ""},
            {"email", ""},
            {"login_type", 1},
            {"size", 1073741824LL},
            {"use_size", 0},
            {"dir_password", ""},
            {"is_ai_tip", 0},
            {"mobile", ""},
            {"ai_preset", nlohmann::json::array()}};
}

} // namespace

// A header that was not sent, one that was sent empty and one that is not in logged_headers all
// give an empty string here.
std::string FakeCloud::Request::header(const std::string &name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// The code goes into the JSON body only; the HTTP status stays at the default of Answer. Null data
// leaves the "data" key out altogether, while an empty object is written.
FakeCloud::Answer FakeCloud::envelope(int code, const std::string &msg, const nlohmann::json &data)
{
    nlohmann::json body = {{"code", code}, {"msg", msg}};
    if (!data.is_null())
        body["data"] = data;
    Answer answer;
    answer.body = body.dump();
    return answer;
}

// Registers the routes and limits first and starts the server last, since requests may arrive on
// other threads as soon as it listens. The handlers capture this, so the destructor has to stop
// the server before the members go.
FakeCloud::FakeCloud(Transport transport, int preferred_port) : m_http(make_server(transport))
{
    httplib::Server &server = m_http->server();
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
    // Bodies are read here rather than by the server, whose own reading
    // refuses form bodies above 8 KiB.
    const auto reading_handler =
        [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &content_reader) {
            // The incoming request is const, so the body is gathered in a copy that handle() then
            // sees as if the server had read it.
            httplib::Request whole = req;
            if (req.is_multipart_form_data()) {
                std::vector<httplib::MultipartFormData> parts;
                content_reader(
                    [&parts](const httplib::MultipartFormData &part) {
                        // The first callback opens a part and the second appends to the newest
                        // one, because the content of one part may arrive in several pieces.
                        parts.push_back(part);
                        return true;
                    },
                    [&parts](const char *data, size_t length) {
                        parts.back().content.append(data, length);
                        return true;
                    });
                for (const auto &part : parts)
                    whole.files.emplace(part.name, part);
            } else {
                content_reader([&whole](const char *data, size_t length) {
                    whole.body.append(data, length);
                    return true;
                });
            }
            handle(whole, res);
        };
    // httplib tries these content-reading handlers first for requests with a body; the plain ones
    // registered below take what is left.
    server.Post(".*", reading_handler);
    server.Put(".*", reading_handler);
    server.Patch(".*", reading_handler);
    server.Delete(".*", reading_handler);
    // httplib sends HEAD requests to the Get handlers as well, so handle() has to expect both
    // methods.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    server.set_payload_max_length(256u * 1024 * 1024);
    // Room for many requests held at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    m_http->start(preferred_port);
}

// The order matters: m_stopping is set and announced first, because stop() would otherwise wait
// for server threads that still sit in a held answer. Only then is the log written and the
// environment restored.
FakeCloud::~FakeCloud()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_released.notify_all();
    m_http->stop();

    // The request log is kept only if a test is running and has failed; it goes next to the test
    // program.
    if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        info && ::testing::Test::HasFailure()) {
        QString base = QStringLiteral("fake_cloud_%1.%2.jsonl")
                           .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()));
        // Names of parameterised tests contain slashes, which would be read as directories:
        // "Suite/0" becomes "Suite_0".
        base.replace(u'/', u'_');
        const QString name = QCoreApplication::applicationDirPath() + u'/' + base;
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::fromStdString(requests_as_json_lines()));
    }

    // A variable without a saved value was not set before, so it is removed rather than left
    // behind empty.
    for (const auto &[variable, value] : m_saved_environment) {
        if (value)
            qputenv(variable.constData(), *value);
        else
            qunsetenv(variable.constData());
    }
}

QString FakeCloud::origin() const
{
    return QString::fromStdString(m_http->url(""));
}

// This prefix and the one of attachment_base() must match the paths that handle() looks for, or
// the client's reads end as 404.
QString FakeCloud::object_storage_base() const
{
    return origin() + QStringLiteral("/data_v2/");
}

QString FakeCloud::attachment_base() const
{
    return origin() + QStringLiteral("/files/");
}

QString FakeCloud::upload_url() const
{
    return origin() + QStringLiteral("/latest/upload");
}

// Points the whole process at this fake through its environment and remembers the previous values
// for the destructor.
void FakeCloud::use_as_cloud()
{
    const QString values[] = {origin(), object_storage_base(), attachment_base(), upload_url()};
    for (int i = 0; i < 4; ++i) {
        const QByteArray variable(cloud_variables[i]);
        // The optional keeps "not set" apart from "set but empty", so that either can be restored
        // exactly.
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(variable.constData()))
            old = qgetenv(variable.constData());
        m_saved_environment.emplace_back(variable, old);
        qputenv(variable.constData(), values[i].toUtf8());
    }
}

// Makes one or two signed-in clients, each with its own token: 0 is raised to 1 and 5 is cut to 2.
// The result is a copy, so later refreshes and logouts do not show in it; tokens() and
// user_record() give the current state. Without set_email_login() the account cannot sign in by
// e-mail.
FakeCloud::Account FakeCloud::add_account(const QString &user_id, int clients)
{
    Account account;
    account.user_id = user_id;
    for (int i = 0; i < std::clamp(clients, 1, 2); ++i)
        account.clients.push_back(
            {QString::fromStdString("tok-" + random_hex()), QUuid::createUuid().toString(QUuid::WithoutBraces)});
    account.record = new_record(user_id);
    account.settings = nlohmann::json::object();
    const std::lock_guard<std::mutex> guard(m_lock);
    m_accounts.push_back(account);
    return account;
}

// Sets the standing answer for a method and path, replacing an earlier one. The path is compared
// exactly and without the query. Answers queued by script_once() are used up before this one.
void FakeCloud::script(const std::string &method, const std::string &path, const Answer &answer)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_scripts[method + " " + path].always = answer;
}

// Queued answers are given out in the order they were added, one for each request.
void FakeCloud::script_once(const std::string &method, const std::string &path, const Answer &answer)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_scripts[method + " " + path].once.push_back(answer);
}

// Drops standing and queued answers alike. A request that already took its answer keeps it, even
// while held.
void FakeCloud::clear_scripts()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_scripts.clear();
}

// Lets go of the requests held at this moment. Raising the round rather than setting a flag means
// a request held later waits for the next call.
void FakeCloud::release_held()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++m_release_round;
    }
    m_released.notify_all();
}

// Lets a test wait until its request has really reached the hold before it acts or calls
// release_held().
int FakeCloud::held_count() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_held;
}

// The name is what follows "/data_v2/" in the request path.
void FakeCloud::put_object(const std::string &name, const std::string &body)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_objects[name] = body;
}

// A missing object and an empty one both give an empty string.
std::string FakeCloud::object(const std::string &name) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_objects.find(name);
    return it == m_objects.end() ? std::string() : it->second;
}

// The key is what follows "/files/" in the request path. An uploaded chunk with the same key is
// served in preference to this body.
void FakeCloud::put_file(const std::string &key, const std::string &body)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_files[key] = body;
}

// Returns a copy made under the lock, so the caller can walk it while further requests are being
// logged.
std::vector<FakeCloud::Request> FakeCloud::requests() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void FakeCloud::clear_requests()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

// Writes one JSON object per line, with only the size of multipart contents. It must not be called
// with m_lock held, since requests() takes it.
std::string FakeCloud::requests_as_json_lines() const
{
    std::string out;
    for (const Request &request : requests()) {
        nlohmann::json line = {{"method", request.method},
                               {"path", request.path},
                               {"query", request.query},
                               {"headers", request.headers},
                               {"form", request.form},
                               {"body", request.body}};
        nlohmann::json parts = nlohmann::json::array();
        for (const Part &part : request.parts)
            parts.push_back({{"name", part.name},
                             {"filename", part.filename},
                             {"content_type", part.content_type},
                             {"size", part.content.size()}});
        line["parts"] = parts;
        // Bodies may hold bytes that are not valid UTF-8, on which dump() would throw by default;
        // they are replaced instead.
        out += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return out;
}

// Builds the entry before taking the lock, which is then held just for the append.
void FakeCloud::log_request(const httplib::Request &req)
{
    Request request;
    request.method = req.method;
    request.path = req.path;
    // The target is kept as sent, while path is decoded: for "/a%20b?x=1" raw_path is "/a%20b",
    // path is "/a b" and query is "x=1". Without a "?" find() gives npos and the whole target is
    // taken.
    request.raw_path = req.target.substr(0, req.target.find('?'));
    const size_t question = req.target.find('?');
    if (question != std::string::npos)
        request.query = req.target.substr(question + 1);
    for (const char *name : logged_headers) {
        if (req.has_header(name))
            request.headers[name] = req.get_header_value(name);
    }
    if (req.is_multipart_form_data()) {
        for (const auto &[name, file] : req.files)
            request.parts.push_back({file.name, file.filename, file.content_type, file.content});
    } else {
        request.body = req.body;
        // Compared as a prefix, so a content type followed by "; charset=UTF-8" still counts as a
        // form.
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            request.form = parse_form(req.body);
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back(std::move(request));
}

// Picks the scripted answer for a request and returns false if normal handling should go on.
// Taking a queued answer removes it under the lock, so two requests at once cannot get the same
// one.
bool FakeCloud::take_script(const std::string &method, const std::string &path, Answer &answer)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // A HEAD request takes what GET would answer.
    auto it = m_scripts.find(method + " " + path);
    // Only a HEAD without an entry of its own falls back to GET, and it then uses up a queued GET
    // answer like a GET would.
    if (it == m_scripts.end() && method == "HEAD")
        it = m_scripts.find("GET " + path);
    if (it == m_scripts.end())
        return false;
    Scripted &scripted = it->second;
    if (!scripted.once.empty()) {
        answer = scripted.once.front();
        scripted.once.pop_front();
        return true;
    }
    // The entry outlives its queue: once the queued answers are gone and there is no standing one,
    // the request is handled normally again.
    if (!scripted.always)
        return false;
    answer = *scripted.always;
    return true;
}

// Takes m_lock itself, so it is for callers that do not hold it; account_of_token() is the lookup
// for those that do. The "Bearer " prefix is matched with its exact case.
bool FakeCloud::token_known(const std::string &authorization) const
{
    const std::string prefix = "Bearer ";
    if (authorization.rfind(prefix, 0) != 0)
        return false;
    const QString token = QString::fromStdString(authorization.substr(prefix.size()));
    const std::lock_guard<std::mutex> guard(m_lock);
    for (const Account &account : m_accounts) {
        for (const Client &client : account.clients) {
            if (client.token == token)
                return true;
        }
    }
    return false;
}

// Applies the delay first, then the hold, and only then fills in the response. The sleep happens
// without the lock, so other requests are served meanwhile.
void FakeCloud::answer_with(const Answer &answer, httplib::Response &res)
{
    if (answer.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
    if (answer.hold) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The round is read under the lock, and waiting ends only when it has changed or the fake
        // is stopping. A release from before this point therefore does not count, and a spurious
        // wake-up goes back to waiting. The wait gives up m_lock, so tests can still use the fake.
        const int round = m_release_round;
        ++m_held;
        m_released.wait(lock, [&] { return m_stopping || m_release_round != round; });
        --m_held;
    }
    res.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        res.set_header(name, value);
    if (answer.drop) {
        // Promises 1000 bytes and fails on the first request for them, so the client sees the
        // connection break off in the middle of an answer.
        res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    // A negative count means an ordinary body. Otherwise the body is made up while it is sent, so
    // large downloads need no memory of their size.
    if (answer.stream_bytes >= 0) {
        const auto total = size_t(answer.stream_bytes);
        res.set_content_provider(total,
                                 answer.content_type,
                                 [this, total](size_t offset, size_t length, httplib::DataSink &sink) {
                                     static const std::string piece(65536, 'Q');
                                     // At most 64 KiB go out per call, and never more than is
                                     // left: a total of 100000 is sent as 65536 and then 34464
                                     // bytes.
                                     const size_t size = std::min({length, total - offset, piece.size()});
                                     // Counted before the write: the client may hold these bytes
                                     // and the test may look before a late count would land.
                                     m_streamed += (long long)size;
                                     return sink.write(piece.data(), size);
                                 });
        return;
    }
    res.set_content(answer.body, answer.content_type);
}

// The order of the steps decides who answers. Logging comes first, so scripted and refused
// requests show up too. Scripts and stored reads come before the token check and so need no token.
// The serve_ methods return true once they have filled in the response, and false passes the
// request on.
void FakeCloud::handle(const httplib::Request &req, httplib::Response &res)
{
    log_request(req);
    // Reads of stored documents and files change nothing; every other call
    // may (a GET refreshes a token, settles AI answers, signs a device in).
    const bool reads_store = (req.method == "GET" || req.method == "HEAD") &&
                             (req.path.rfind("/data_v2/", 0) == 0 || req.path.rfind("/files/", 0) == 0);
    // Counts in its destructor, so each return below is covered and the count rises only after the
    // state has changed. A held request is counted once it is released.
    struct Changed {
        std::atomic<unsigned long long> &count;
        bool on;
        ~Changed()
        {
            if (on)
                ++count;
        }
    } changed{m_changes, !reads_store};
    Answer answer;
    if (take_script(req.method, req.path, answer)) {
        answer_with(answer, res);
        return;
    }
    const auto stored = [&](const std::map<std::string, std::string> &store, const std::string &name) {
        std::unique_lock<std::mutex> lock(m_lock);
        const auto it = store.find(name);
        if (it == store.end()) {
            res.status = 404;
            return;
        }
        // The body is copied so that the lock can be dropped before the response is built.
        const std::string body = it->second;
        lock.unlock();
        res.status = 200;
        res.set_content(body, "application/octet-stream");
    };
    if (req.method == "GET" || req.method == "HEAD") {
        if (req.path.rfind("/data_v2/", 0) == 0) {
            stored(m_objects, req.path.substr(9));
            return;
        }
        if (req.path.rfind("/files/", 0) == 0) {
            // The object is there as soon as its parts are: the client
            // confirms it before registering it.
            const std::string key = req.path.substr(7);
            // Holds at most one entry, the chunk stored under this key in some library. If there
            // is none, the files set by put_file() and the avatars are searched.
            std::map<std::string, std::string> sent;
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                for (const auto &[user, lib] : m_libraries) {
                    if (const auto it = lib->chunks.find(key); it != lib->chunks.end())
                        sent[key] = it->second;
                }
            }
            stored(sent.empty() ? m_files : sent, key);
            return;
        }
    }
    // This path lies outside "/api/v1/" and "/api/v2/", so it is handled apart and checks its
    // token itself. If it declines, the request ends in the 404 below.
    if (req.path == "/api/account/ai_templates2" && serve_ai_templates(req, res))
        return;
    const bool api = req.path.rfind("/api/v1/", 0) == 0 || req.path.rfind("/api/v2/", 0) == 0;
    // Both prefixes are 8 characters long, so "/api/v1/user/info" and "/api/v2/user/info" both
    // become "user/info", and the two versions share their handlers.
    const std::string call = api ? req.path.substr(8) : std::string();
    // Signing in cannot require a token yet, so "mail..." and "login/..." are exempt. "mail/reset"
    // is the exception, as it changes the password of the signed-in account. For the upload path
    // the call is empty, which leaves the check on.
    const bool needs_token = !(call.rfind("mail", 0) == 0 && call != "mail/reset") && call.rfind("login/", 0) != 0;
    if ((api || req.path == "/latest/upload") && needs_token && !token_known(req.get_header_value("Authorization"))) {
        res.status = 401;
        return;
    }
    if (api && serve_account(req, call, res))
        return;
    if (api && serve_library(req, call, parse_form(req.body), res))
        return;
    if (req.path == "/latest/upload" && req.method == "POST" && serve_upload(req, res))
        return;
    answer_with(envelope(404, "not found"), res);
    // Set after answer_with(), which writes the default status of Answer.
    res.status = 404;
}

// Null switches the route off, and requests for it then end as 404.
void FakeCloud::set_ai_templates(const nlohmann::json &data)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_ai_templates = data;
}

bool FakeCloud::serve_ai_templates(const httplib::Request &req, httplib::Response &res)
{
    if (req.method != "GET")
        return false;
    nlohmann::json data;
    {
        // The copy is made in a scope of its own because token_known() below locks m_lock again.
        const std::lock_guard<std::mutex> guard(m_lock);
        data = m_ai_templates;
    }
    if (data.is_null())
        return false;
    if (!token_known(req.get_header_value("Authorization"))) {
        res.status = 401;
        return true;
    }
    res.status = 200;
    res.set_content(envelope(200, "success", data).body, "application/json");
    return true;
}

// Gives an existing account a way in through mail/login. The address is kept in the account for
// the lookup and in the record for user/info; an unknown user_id changes nothing.
void FakeCloud::set_email_login(const QString &user_id, const std::string &email, const std::string &password)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    for (Account &account : m_accounts) {
        if (account.user_id == user_id) {
            account.email = email;
            account.password = password;
            account.record["email"] = email;
            account.record["login_type"] = kEmailLoginType;
        }
    }
}

// Chooses whom the browser sign-in routes sign in; an empty user_id turns them off. With
// device_over the redirect reports that instead of carrying a token.
void FakeCloud::set_browser_sign_in(const QString &user_id, bool device_over)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_browser_user_id = user_id;
    m_browser_device_over = device_over;
}

// Stands in for reading the mailbox: gives the latest code for the address, or an empty string if
// none was asked for or it has been used up.
std::string FakeCloud::mail_code(const std::string &email) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_mail_codes.find(email);
    return it == m_mail_codes.end() ? std::string() : it->second;
}

nlohmann::json FakeCloud::user_record(const QString &user_id) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    for (const Account &account : m_accounts) {
        if (account.user_id == user_id)
            return account.record;
    }
    return nullptr;
}

void FakeCloud::set_user_field(const QString &user_id, const std::string &key, const nlohmann::json &value)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    for (Account &account : m_accounts) {
        if (account.user_id == user_id)
            account.record[key] = value;
    }
}

// Reads the current tokens, including those added by sign-ins or replaced by jwt/refresh.
std::vector<QString> FakeCloud::tokens(const QString &user_id) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    std::vector<QString> out;
    for (const Account &account : m_accounts) {
        if (account.user_id == user_id) {
            for (const Client &client : account.clients)
                out.push_back(client.token);
        }
    }
    return out;
}

// The caller must hold m_lock, and go on holding it while using the pointer, which leads into
// m_accounts and does not survive removal of the account.
FakeCloud::Account *FakeCloud::account_of_token(const std::string &authorization)
{
    const std::string prefix = "Bearer ";
    if (authorization.rfind(prefix, 0) != 0)
        return nullptr;
    const QString token = QString::fromStdString(authorization.substr(prefix.size()));
    for (Account &account : m_accounts) {
        for (const Client &client : account.clients) {
            if (client.token == token)
                return &account;
        }
    }
    return nullptr;
}

FakeCloud::Account *FakeCloud::account_of_email(const std::string &email)
{
    for (Account &account : m_accounts) {
        // Accounts without an address are skipped; otherwise a request that lacks the "email"
        // field would match the first of them.
        if (!account.email.empty() && account.email == email)
            return &account;
    }
    return nullptr;
}

// Adds a client next to the existing ones, so earlier tokens stay valid. The caller must hold
// m_lock unless the account is not yet in m_accounts.
QString FakeCloud::new_client(Account &account)
{
    const QString token = QString::fromStdString("tok-" + random_hex());
    account.clients.push_back({token, QUuid::createUuid().toString(QUuid::WithoutBraces)});
    return token;
}

// Answers the account calls and returns false for those it does not know, which handle() then
// offers to serve_library(). It holds m_lock from the first lookup to the return, so nothing
// called in here may lock it again, token_known() included.
bool FakeCloud::serve_account(const httplib::Request &req, const std::string &call, httplib::Response &res)
{
    const auto reply =
        [&](int code, const nlohmann::json &data = nlohmann::json::object(), const std::string &msg = "success") {
            // Refusals travel with HTTP status 200 as well; the client has to read the code in the
            // body.
            res.status = 200;
            res.set_content(envelope(code, msg, data).body, "application/json");
            return true;
        };
    const auto refuse = [&](int code, const std::string &msg) { return reply(code, nullptr, msg); };
    const std::map<std::string, std::string> form = parse_form(req.body);
    const auto field = [&](const std::string &key) {
        const auto it = form.find(key);
        return it == form.end() ? std::string() : it->second;
    };
    const std::string &method = req.method;

    const std::lock_guard<std::mutex> guard(m_lock);
    // The e-mail family: no token.
    if (method == "GET" && call.rfind("mail/register/", 0) == 0) {
        // The prefix is 14 characters long and the address follows it. Here 402 means the address
        // is free, whereas in the POST to mail/register it means it is taken.
        const std::string email = call.substr(14);
        return account_of_email(email) ? reply(200) : refuse(402, "not registered");
    }
    if (method == "POST" && call == "mail") {
        char code[8];
        // Padded to six digits, so 42 becomes "000042"; with the closing zero byte that fits the
        // buffer of 8. A new code replaces the previous one for the address.
        std::snprintf(code, sizeof code, "%06u", QRandomGenerator::global()->bounded(1000000u));
        m_mail_codes[field("email")] = code;
        return reply(200);
    }
    // Only compares and does not use the code up, so the same code can pass mail/verification and
    // then serve for mail/register or mail/forget.
    const auto code_ok = [&] {
        const auto it = m_mail_codes.find(field("email"));
        return it != m_mail_codes.end() && !field("code").empty() && it->second == field("code");
    };
    if (method == "POST" && call == "mail/verification")
        return code_ok() ? reply(200) : refuse(400, "invalid code");
    if (method == "POST" && call == "mail/register") {
        if (!code_ok())
            return refuse(403, "invalid code");
        if (account_of_email(field("email")))
            return refuse(402, "registered");
        // The code is spent only now that both checks have passed, so a refused attempt can be
        // repeated with it.
        m_mail_codes.erase(field("email"));
        Account account;
        account.user_id = QString::fromStdString(random_hex().substr(0, 24));
        account.email = field("email");
        account.password = field("password");
        account.record = new_record(account.user_id);
        account.record["email"] = account.email;
        account.record["login_type"] = kEmailLoginType;
        account.settings = nlohmann::json::object();
        // The client must be added before the account is copied into m_accounts, or the stored
        // account would not know the token.
        const QString token = new_client(account);
        m_accounts.push_back(account);
        return reply(
            200, {{"token", token.toStdString()}, {"user_id", account.user_id.toStdString()}, {"is_old_user", false}});
    }
    if (method == "POST" && call == "mail/login") {
        Account *account = account_of_email(field("email"));
        if (!account)
            return refuse(401, "no such e-mail");
        if (account->password != field("password"))
            return refuse(403, "wrong password");
        const QString token = new_client(*account);
        return reply(200, {{"token", token.toStdString()}, {"user_id", account->user_id.toStdString()}});
    }
    // Replaces a forgotten password on the strength of the mailed code. Existing tokens stay
    // valid, and a new one is issued only if the form has is_login set to "1".
    if (method == "POST" && call == "mail/forget") {
        if (!code_ok())
            return refuse(400, "invalid code");
        Account *account = account_of_email(field("email"));
        if (!account)
            return refuse(401, "no such e-mail");
        m_mail_codes.erase(field("email"));
        account->password = field("password");
        nlohmann::json data = {{"user_id", account->user_id.toStdString()}};
        if (field("is_login") == "1")
            data["token"] = new_client(*account).toStdString();
        return reply(200, data);
    }

    if (method == "GET" && (call == "login/google" || call == "login/web/apple") && !m_browser_user_id.isEmpty()) {
        // This stays the target if device_over was chosen or if no account has the chosen user id.
        // Otherwise a new client is signed in and its token goes into the link.
        std::string location = "nivra://login/?deviceOver=1";
        for (Account &account : m_accounts) {
            if (account.user_id == m_browser_user_id && !m_browser_device_over)
                location = "nivra://login/?token=" + new_client(account).toStdString() +
                           "&userId=" + account.user_id.toStdString();
        }
        // The sign-in's state goes back with it.
        if (req.has_param("state"))
            location += "&state=" + httplib::detail::encode_query_param(req.get_param_value("state"));
        res.status = 302;
        res.set_header("Location", location);
        return true;
    }

    // The rest carries a token the fake knows (checked before).
    Account *account = account_of_token(req.get_header_value("Authorization"));
    // Reached without a known token by "mail" and "login/" calls that matched nothing above, as
    // handle() exempts them from its check.
    if (!account)
        return false;
    // Skips the 7 characters of "Bearer ", which account_of_token() has already found there.
    const QString token = QString::fromStdString(req.get_header_value("Authorization").substr(7));
    if (method == "POST" && call == "mail/reset") {
        if (account->password != field("password"))
            return refuse(400, "wrong password");
        account->password = field("new_password");
        return reply(200);
    }
    if (method == "GET" && call == "user/logout") {
        // Signs out only the client that asked; other clients of the account keep their tokens.
        std::erase_if(account->clients, [&](const Client &client) { return client.token == token; });
        return reply(200);
    }
    if (method == "GET" && call == "jwt/validity")
        return reply(200, {{"validity_period", token_validity}});
    // Swaps the token in place: the client keeps its other data, and the old token is refused from
    // the next request on.
    if (method == "GET" && call == "jwt/refresh") {
        const QString fresh = QString::fromStdString("tok-" + random_hex());
        for (Client &client : account->clients) {
            if (client.token == token)
                client.token = fresh;
        }
        return reply(200, {{"token", fresh.toStdString()}});
    }
    if (method == "GET" && call == "user/info")
        return reply(200, account->record);
    // Reads multipart parts rather than form fields. A part that was not sent leaves its value
    // alone, and the reply carries both values either way.
    if (method == "POST" && call == "user/update") {
        if (req.has_file("name"))
            account->record["name"] = req.get_file_value("name").content;
        if (req.has_file("avatar")) {
            // The key is fixed for each user, so a new avatar replaces the old bytes under an
            // unchanged address. Storing it in m_files makes that address readable through
            // "/files/".
            const std::string key = "avatars/" + account->user_id.toStdString() + ".jpg";
            m_files[key] = req.get_file_value("avatar").content;
            account->record["avatar"] = attachment_base().toStdString() + key;
        }
        return reply(200, {{"name", account->record["name"]}, {"avatar", account->record["avatar"]}});
    }
    if (call == "user/set" && method == "GET")
        return reply(200, account->settings);
    // One call changes one group of settings: dir_password is looked at first, then is_ai_tip,
    // then the remaining four, and fields of a later group are ignored.
    if (call == "user/set" && method == "POST") {
        if (form.count("dir_password")) {
            // A first password needs no proof. Once one is stored, the form must carry its MD5: a
            // missing digest gives 400 and a wrong one 405.
            const std::string stored = account->record.value("dir_password", std::string());
            if (!stored.empty() && !form.count("old_dir_password_md5"))
                return refuse(400, "password exists");
            if (!stored.empty() && field("old_dir_password_md5") != md5_hex(stored))
                return refuse(405, "wrong old password");
            account->record["dir_password"] = field("dir_password");
            return reply(200);
        }
        if (form.count("is_ai_tip")) {
            // Stored as a number, unlike the settings below, which stay text; text that is not a
            // number becomes 0.
            account->record["is_ai_tip"] = std::atoi(field("is_ai_tip").c_str());
            return reply(200);
        }
        if (form.count("footer") || form.count("readingspeed") || form.count("image_size") ||
            form.count("publishing")) {
            // Only the keys that were sent are changed, and the reply shows the settings as they
            // stand afterwards.
            for (const char *key : {"footer", "readingspeed", "image_size", "publishing"}) {
                if (form.count(key))
                    account->settings[key] = field(key);
            }
            return reply(200, account->settings);
        }
        return refuse(400, "unknown settings");
    }
    if (method == "GET" && call == "user/cancellation") {
        // Copied because account points into m_accounts, whose elements are moved and destroyed
        // while erase_if() still compares against the id.
        const QString user_id = account->user_id;
        std::erase_if(m_accounts, [&](const Account &each) { return each.user_id == user_id; });
        return reply(200);
    }
    return false;
}
