#include "testing/fake_cloud.h"

#include "testing/test_certificates.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const char *const logged_headers[] = {"User-Agent", "Authorization", "platform",      "ver",
                                      "Pragma",     "Cache-Control", "Content-Type", "Expect"};

const char *const cloud_variables[] = {"NIVRA_API_ORIGIN", "NIVRA_OBJECT_STORAGE_URL", "NIVRA_ATTACHMENT_URL",
                                       "NIVRA_UPLOAD_URL"};

std::unique_ptr<LocalHttpServer> make_server(FakeCloud::Transport transport)
{
    if (transport == FakeCloud::Transport::http)
        return std::make_unique<LocalHttpServer>();
    const TestCertificates &certs = test_certificates();
    if (transport == FakeCloud::Transport::https)
        return std::make_unique<LocalHttpServer>(certs.loopback_cert, certs.loopback_key);
    return std::make_unique<LocalHttpServer>(certs.other_cert, certs.other_key);
}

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

std::string random_hex()
{
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

} // namespace

std::string FakeCloud::Request::header(const std::string &name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

FakeCloud::Answer FakeCloud::envelope(int code, const std::string &msg, const nlohmann::json &data)
{
    nlohmann::json body = {{"code", code}, {"msg", msg}};
    if (!data.is_null())
        body["data"] = data;
    Answer answer;
    answer.body = body.dump();
    return answer;
}

FakeCloud::FakeCloud(Transport transport) : m_http(make_server(transport))
{
    httplib::Server &server = m_http->server();
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    server.set_payload_max_length(256u * 1024 * 1024);
    // Room for many requests held at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    m_http->start();
}

FakeCloud::~FakeCloud()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_released.notify_all();
    m_http->stop();

    if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        info && ::testing::Test::HasFailure()) {
        QString base = QStringLiteral("fake_cloud_%1.%2.jsonl")
                           .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()));
        base.replace(u'/', u'_');
        const QString name = QCoreApplication::applicationDirPath() + u'/' + base;
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::fromStdString(requests_as_json_lines()));
    }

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

void FakeCloud::use_as_cloud()
{
    const QString values[] = {origin(), object_storage_base(), attachment_base(), upload_url()};
    for (int i = 0; i < 4; ++i) {
        const QByteArray variable(cloud_variables[i]);
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(variable.constData()))
            old = qgetenv(variable.constData());
        m_saved_environment.emplace_back(variable, old);
        qputenv(variable.constData(), values[i].toUtf8());
    }
}

FakeCloud::Account FakeCloud::add_account(const QString &user_id, int clients)
{
    Account account;
    account.user_id = user_id;
    for (int i = 0; i < std::clamp(clients, 1, 2); ++i)
        account.clients.push_back({QString::fromStdString("tok-" + random_hex()),
                                   QUuid::createUuid().toString(QUuid::WithoutBraces)});
    const std::lock_guard<std::mutex> guard(m_lock);
    m_accounts.push_back(account);
    return account;
}

void FakeCloud::script(const std::string &method, const std::string &path, const Answer &answer)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_scripts[method + " " + path].always = answer;
}

void FakeCloud::script_once(const std::string &method, const std::string &path, const Answer &answer)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_scripts[method + " " + path].once.push_back(answer);
}

void FakeCloud::release_held()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++m_release_round;
    }
    m_released.notify_all();
}

int FakeCloud::held_count() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_held;
}

void FakeCloud::put_object(const std::string &name, const std::string &body)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_objects[name] = body;
}

void FakeCloud::put_file(const std::string &key, const std::string &body)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_files[key] = body;
}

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

std::string FakeCloud::requests_as_json_lines() const
{
    std::string out;
    for (const Request &request : requests()) {
        nlohmann::json line = {{"method", request.method}, {"path", request.path}, {"query", request.query},
                               {"headers", request.headers}, {"form", request.form}, {"body", request.body}};
        nlohmann::json parts = nlohmann::json::array();
        for (const Part &part : request.parts)
            parts.push_back({{"name", part.name},
                             {"filename", part.filename},
                             {"content_type", part.content_type},
                             {"size", part.content.size()}});
        line["parts"] = parts;
        out += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return out;
}

void FakeCloud::log_request(const httplib::Request &req)
{
    Request request;
    request.method = req.method;
    request.path = req.path;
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
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
            size_t start = 0;
            while (start <= req.body.size() && !req.body.empty()) {
                size_t end = req.body.find('&', start);
                if (end == std::string::npos)
                    end = req.body.size();
                const std::string line = req.body.substr(start, end - start);
                const size_t equals = line.find('=');
                if (equals == std::string::npos)
                    request.form[""] = form_decode(line);
                else
                    request.form[form_decode(line.substr(0, equals))] = form_decode(line.substr(equals + 1));
                start = end + 1;
            }
        }
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back(std::move(request));
}

bool FakeCloud::take_script(const std::string &method, const std::string &path, Answer &answer)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // A HEAD request takes what GET would answer.
    auto it = m_scripts.find(method + " " + path);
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
    if (!scripted.always)
        return false;
    answer = *scripted.always;
    return true;
}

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

void FakeCloud::answer_with(const Answer &answer, httplib::Response &res)
{
    if (answer.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
    if (answer.hold) {
        std::unique_lock<std::mutex> lock(m_lock);
        const int round = m_release_round;
        ++m_held;
        m_released.wait(lock, [&] { return m_stopping || m_release_round != round; });
        --m_held;
    }
    res.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        res.set_header(name, value);
    if (answer.drop) {
        res.set_content_provider(1000, "text/plain",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    }
    if (answer.stream_bytes >= 0) {
        const auto total = size_t(answer.stream_bytes);
        res.set_content_provider(total, answer.content_type,
                                 [this, total](size_t offset, size_t length, httplib::DataSink &sink) {
                                     static const std::string piece(65536, 'Q');
                                     const size_t size = std::min({length, total - offset, piece.size()});
                                     if (!sink.write(piece.data(), size))
                                         return false;
                                     m_streamed += (long long)size;
                                     return true;
                                 });
        return;
    }
    res.set_content(answer.body, answer.content_type);
}

void FakeCloud::handle(const httplib::Request &req, httplib::Response &res)
{
    log_request(req);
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
            stored(m_files, req.path.substr(7));
            return;
        }
    }
    const bool api = req.path.rfind("/api/v1/", 0) == 0 || req.path.rfind("/api/v2/", 0) == 0;
    const std::string call = api ? req.path.substr(8) : std::string();
    const bool needs_token = !(call.rfind("mail", 0) == 0 && call != "mail/reset");
    if ((api || req.path == "/latest/upload") && needs_token && !token_known(req.get_header_value("Authorization"))) {
        res.status = 401;
        return;
    }
    answer_with(envelope(404, "not found"), res);
    res.status = 404;
}
