#pragma once
// A fake blog's XML-RPC endpoint on one loopback port (HTTP, or HTTPS with
// the test certificate for 127.0.0.1). It answers wp.getOptions,
// wp.getTerms, wp.uploadFile and wp.newPost the way a blog does (options as
// description/value structs, term structs, an upload struct with metadata,
// the new post's id as a string), checks the credentials (fault 403
// "Incorrect username or password."), and keeps a log of every request.
// Tests may script the answer of a method instead: faults, HTTP errors,
// slow or endless answers, redirects, any body.

#include "testing/local_http_server.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeXmlRpc
{
public:
    enum class Transport { http, https };

    struct Answer {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
        // Waits this long (cut short when the fake stops) before answering.
        int delay_ms = 0;
        // A body that never ends: pieces of text until the client hangs up.
        bool endless = false;
        // Only requests to this path get the answer ('' any path).
        std::string path;
        // The blog's own answer (after the delay) instead of status and body.
        bool blog_answer = false;
    };

    struct Request {
        std::string path;
        std::string body;
        std::string method_name;
        // "user-agent", "content-type", "pragma", "cache-control".
        std::map<std::string, std::string> headers;
    };

    struct Upload {
        std::string name;
        std::string type;
        std::string bytes; // decoded
        int media_id = 0;
    };

    explicit FakeXmlRpc(Transport transport = Transport::http);
    ~FakeXmlRpc();
    FakeXmlRpc(const FakeXmlRpc &) = delete;
    FakeXmlRpc &operator=(const FakeXmlRpc &) = delete;

    int port() const { return m_server->port(); }
    // The endpoint ("…/xmlrpc.php") or another path on the fake.
    std::string url(const std::string &path = "/xmlrpc.php") const { return m_server->url(path); }
    // The blog's address without the endpoint ("http://127.0.0.1:<port>/blog").
    std::string site_url() const { return m_server->url("/blog"); }

    // Replaces the answer of a method ("*": every method) until unscripted.
    void script(const std::string &method_name, const Answer &answer);
    void unscript(const std::string &method_name);

    // An answer with this status and body.
    static Answer reply(int status, const std::string &body);
    // A redirect to location, given only for requests to path ('' any).
    static Answer redirect(int status, const std::string &location, const std::string &path = std::string());
    // A fault answer's body.
    static std::string fault_body(int code, const std::string &message);

    std::vector<Request> requests() const;
    std::vector<Upload> uploads() const;

    // The blog; set before the first request.
    std::string username = "ann";
    std::string password = "s3cret-pa55";
    std::string blog_title = "Ann's Notes & More";
    std::string home_url; // site_url() unless set
    std::string comment_status = "open";
    std::vector<std::string> categories{"News", "Diary & Notes"};
    std::vector<std::string> tags{"qt", "c++"};
    // Upload names answered with a fault.
    std::set<std::string> failing_uploads;
    // Answered in place of an upload's address, when set.
    std::string upload_url_override;
    int next_media_id = 101;
    int next_post_id = 42;

private:
    void handle(const httplib::Request &req, httplib::Response &res);
    void answer_with(const Answer &answer, httplib::Response &res);
    std::string answer_method(const std::string &method, const std::vector<std::string> &params,
                              const std::map<std::string, std::string> &members);

    std::unique_ptr<LocalHttpServer> m_server;
    mutable std::mutex m_lock;
    std::condition_variable m_stop_cv;
    bool m_stopping = false;
    std::vector<Request> m_requests;
    std::vector<Upload> m_uploads;
    std::map<std::string, Answer> m_scripts;
};
