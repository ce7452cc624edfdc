/*
 * Plays a blog's XML-RPC endpoint on a local HTTP or HTTPS server, with answers that a test can
 * replace method by method. A POST to any path is parsed, logged and then answered either by a
 * matching script or by the built-in blog, which checks the credentials and knows a few wp
 * methods. One lock guards the log, the scripts, the uploads and the stop flag; it is released
 * between choosing, building and sending an answer because those steps take it themselves.
 * Shutdown raises the stop flag before stopping the server, so that delayed and endless answers
 * end.
 */
#include "testing/fake_xmlrpc.h"

#include "testing/test_certificates.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QImage>

#include <chrono>

namespace {

// Enough for text between tags, but not for attribute values, since quotes pass through. Going
// byte by byte is fine for UTF-8: no byte of a multi-byte character equals one of these three.
std::string xr_xml_escape(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Titles come HTML-escaped from a blog, then XML-escaped on the wire.
std::string xr_html_escape(const std::string &text)
{
    // Begins with the XML-escaped text, so only the quotes are left to replace. The result must
    // still pass through xr_string: an ampersand becomes &amp; here and &amp;amp; on the wire, and
    // a client's XML reader undoes just the outer layer.
    std::string out;
    for (char ch : xr_xml_escape(text)) {
        if (ch == '\'')
            out += "&#039;";
        else if (ch == '"')
            out += "&quot;";
        else
            out += ch;
    }
    return out;
}

// Takes raw text and escapes it. xr_member and xr_response insert their value unescaped, so they
// need a finished value element such as this one returns.
std::string xr_string(const std::string &text)
{
    return "<value><string>" + xr_xml_escape(text) + "</string></value>";
}

std::string xr_member(const std::string &name, const std::string &value)
{
    return "<member><name>" + name + "</name>" + value + "</member>";
}

std::string xr_response(const std::string &value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <params>\n    <param>\n      " + value +
           "\n    </param>\n  </params>\n</methodResponse>\n";
}

// The method name, each param's text, and the struct members' texts by name.
void xr_parse_call(const std::string &body, std::string &method, std::vector<std::string> &params,
                   std::map<std::string, std::string> &members)
{
    // The stack holds the path of open elements, and its depth tells a top-level struct's members
    // from nested ones. If the body is malformed, atEnd() turns true at the error and the caller
    // gets whatever was collected up to there, possibly an empty method.
    QXmlStreamReader reader(QByteArray::fromStdString(body));
    std::vector<QString> stack;
    QString member_name;
    QString param_text;
    QString member_text;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            stack.push_back(reader.name().toString());
            if (stack.back() == "param")
                param_text.clear();
            // Depth 6 is a member of a struct that is itself a param. A struct nested inside it
            // opens its members at depth 9, so they do not reset the outer member; their names and
            // values join its text.
            if (stack.back() == "member" && stack.size() == 6) { // methodCall params param value struct member
                member_name.clear();
                member_text.clear();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (stack.back() == "param")
                params.push_back(param_text.toStdString());
            // Members of all struct params share one map, and a repeated name keeps the last text.
            if (stack.back() == "member" && stack.size() == 6)
                members[member_name.toStdString()] = member_text.toStdString();
            stack.pop_back();
        } else if (token == QXmlStreamReader::Characters && !stack.empty()) {
            // Text is appended because one element's text can arrive in several tokens. Entities
            // are already resolved. Everything inside a param counts towards its text, including
            // whitespace between tags and, for a struct, the member names.
            const QString text = reader.text().toString();
            if (stack.back() == "methodName")
                method += text.toStdString();
            if (stack.size() >= 3 && stack[2] == "param")
                param_text += text;
            if (stack.size() == 7 && stack.back() == "name" && stack[5] == "member")
                member_name += text;
            else if (stack.size() > 6 && stack[5] == "member")
                member_text += text;
        }
    }
}

} // namespace

FakeXmlRpc::FakeXmlRpc(Transport transport)
{
    if (transport == Transport::https)
        m_server =
            std::make_unique<LocalHttpServer>(test_certificates().loopback_cert, test_certificates().loopback_key);
    else
        m_server = std::make_unique<LocalHttpServer>();
    // Registered before start(), so no request can arrive without a handler. The handler keeps
    // this object's address and runs on the server's threads.
    m_server->server().Post(".*", [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
    m_server->start();
}

// The flag is set under the lock so that a delayed answer cannot miss it between its test and its
// wait. The handlers use members of this object, so they have to be finished before those are
// destroyed.
FakeXmlRpc::~FakeXmlRpc()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_stop_cv.notify_all();
    m_server->stop();
}

// Replaces an earlier script for the same method and stays in force for every matching call until
// unscript(). The name "*" stands for methods without a script of their own.
void FakeXmlRpc::script(const std::string &method_name, const Answer &answer)
{
    std::lock_guard lock(m_lock);
    m_scripts[method_name] = answer;
}

void FakeXmlRpc::unscript(const std::string &method_name)
{
    std::lock_guard lock(m_lock);
    m_scripts.erase(method_name);
}

FakeXmlRpc::Answer FakeXmlRpc::reply(int status, const std::string &body)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

// A non-empty path limits the script to requests for that path. With path /a and location /b, a
// client that follows the redirect gets the blog's normal answer at /b; with an empty path it
// would be redirected again there.
FakeXmlRpc::Answer FakeXmlRpc::redirect(int status, const std::string &location, const std::string &path)
{
    Answer answer;
    answer.status = status;
    answer.headers["Location"] = location;
    answer.path = path;
    return answer;
}

// The fault shows only in the body; the HTTP status stays whatever the Answer carries.
std::string FakeXmlRpc::fault_body(int code, const std::string &message)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <fault>\n    <value><struct>" +
           xr_member("faultCode", "<value><int>" + std::to_string(code) + "</int></value>") +
           xr_member("faultString", xr_string(message)) + "</struct></value>\n  </fault>\n</methodResponse>\n";
}

// Returns a copy, so a test can go through it while further requests are being logged.
std::vector<FakeXmlRpc::Request> FakeXmlRpc::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

std::vector<FakeXmlRpc::Upload> FakeXmlRpc::uploads() const
{
    std::lock_guard lock(m_lock);
    return m_uploads;
}

void FakeXmlRpc::handle(const httplib::Request &req, httplib::Response &res)
{
    std::string method;
    std::vector<std::string> params;
    std::map<std::string, std::string> members;
    xr_parse_call(req.body, method, params, members);
    Answer answer;
    bool scripted = false;
    {
        std::lock_guard lock(m_lock);
        // Logged before an answer is chosen, so scripted and refused calls appear too. A header
        // the client did not send stays out of the map, which tells it apart from one sent empty.
        Request logged{req.path, req.body, method, {}};
        for (const char *name : {"user-agent", "content-type", "pragma", "cache-control"}) {
            if (req.has_header(name))
                logged.headers[name] = req.get_header_value(name);
        }
        m_requests.push_back(logged);
        // The method's own script wins over "*". If that script is bound to another path, the call
        // goes to the built-in blog and "*" is not tried.
        auto it = m_scripts.find(method);
        if (it == m_scripts.end())
            it = m_scripts.find("*");
        if (it != m_scripts.end() && (it->second.path.empty() || it->second.path == req.path)) {
            answer = it->second;
            scripted = true;
        }
    }
    // With blog_answer the script still supplies status, headers and delay, and only the body
    // comes from the blog. Other scripted answers never reach the credential check, which is
    // inside answer_method.
    if (!scripted || answer.blog_answer)
        answer.body = answer_method(method, params, members);
    answer_with(answer, res);
}

void FakeXmlRpc::answer_with(const Answer &answer, httplib::Response &res)
{
    // The wait releases m_lock, so other requests are served meanwhile. Shutdown cuts it short,
    // and the answer is then sent without the rest of the delay.
    if (answer.delay_ms > 0) {
        std::unique_lock lock(m_lock);
        m_stop_cv.wait_for(lock, std::chrono::milliseconds(answer.delay_ms), [this] { return m_stopping; });
    }
    res.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        res.set_header(name, value);
    if (answer.endless) {
        // The server calls this repeatedly after answer_with has returned, so it captures only
        // this object and never the Answer, which is gone by then. It ends when the stop flag is
        // up or when the write fails, for example because the client hung up.
        res.set_chunked_content_provider("text/xml", [this](size_t, httplib::DataSink &sink) {
            static const std::string piece = "<methodResponse><params>" + std::string(65536, ' ');
            {
                std::lock_guard lock(m_lock);
                if (m_stopping)
                    return false;
            }
            return sink.write(piece.data(), piece.size());
        });
        return;
    }
    res.set_content(answer.body, "text/xml");
}

// Needs at least three params: the first is ignored, the second and third must equal username and
// password. This comes before the method is looked at, so an unknown method with wrong credentials
// gets the 403 fault.
std::string FakeXmlRpc::answer_method(const std::string &method, const std::vector<std::string> &params,
                                      const std::map<std::string, std::string> &members)
{
    std::lock_guard lock(m_lock);
    if (params.size() < 3 || params[1] != username || params[2] != password)
        return fault_body(403, "Incorrect username or password.");
    if (method == "wp.getOptions") {
        const auto option = [](const std::string &name, const std::string &desc, const std::string &value) {
            return xr_member(name,
                             "<value><struct>" + xr_member("desc", xr_string(desc)) +
                                 xr_member("readonly", "<value><boolean>0</boolean></value>") +
                                 xr_member("value", xr_string(value)) + "</struct></value>");
        };
        return xr_response(
            "<value><struct>" + option("blog_title", "Site Title", xr_html_escape(blog_title)) +
            option("home_url", "Site address (URL)", home_url.empty() ? site_url() : home_url) +
            option("default_comment_status", "Allow people to post comments on new articles", comment_status) +
            "</struct></value>");
    }
    if (method == "wp.getTerms") {
        // Any fourth param other than "category", or none, selects the tags. Ids are positions
        // counted from 1 on each call, so the third name gets id 3 and slug term-3, and both lists
        // use the same numbers.
        const bool category = params.size() > 3 && params[3] == "category";
        const std::vector<std::string> &names = category ? categories : tags;
        std::string data;
        int id = 1;
        for (const std::string &name : names) {
            data += "<value><struct>" + xr_member("term_id", xr_string(std::to_string(id))) +
                    xr_member("name", xr_string(xr_html_escape(name))) +
                    xr_member("slug", xr_string("term-" + std::to_string(id))) +
                    xr_member("taxonomy", xr_string(category ? "category" : "post_tag")) +
                    xr_member("count", "<value><int>3</int></value>") + "</struct></value>";
            ++id;
        }
        return xr_response("<value><array><data>" + data + "</data></array></value>");
    }
    if (method == "wp.uploadFile") {
        const std::string name = members.count("name") ? members.at("name") : std::string();
        // Tested before anything is recorded, so a failed upload uses up no media id and does not
        // appear in uploads().
        if (failing_uploads.count(name))
            return fault_body(500, "Could not write file " + name);
        Upload upload;
        upload.name = name;
        upload.type = members.count("type") ? members.at("type") : std::string();
        upload.bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(members.count("bits") ? members.at("bits") : ""))
                .toStdString();
        upload.media_id = next_media_id++;
        m_uploads.push_back(upload);
        // The size reported is that of the real picture. Bytes that Qt cannot decode give a null
        // image, so width and height are 0 and the upload still succeeds.
        const QImage image = QImage::fromData(QByteArray::fromStdString(upload.bytes));
        const std::string id = std::to_string(upload.media_id);
        const std::string url =
            upload_url_override.empty() ? site_url() + "/wp-content/uploads/" + name : upload_url_override;
        const std::string metadata =
            "<value><struct>" + xr_member("width", "<value><int>" + std::to_string(image.width()) + "</int></value>") +
            xr_member("height", "<value><int>" + std::to_string(image.height()) + "</int></value>") +
            xr_member("file", xr_string("uploads/" + name)) + xr_member("sizes", "<value><struct></struct></value>") +
            "</struct></value>";
        return xr_response(
            "<value><struct>" + xr_member("attachment_id", xr_string(id)) +
            xr_member("date_created_gmt", "<value><dateTime.iso8601>20261214T10:00:00</dateTime.iso8601></value>") +
            xr_member("parent", "<value><int>0</int></value>") + xr_member("link", xr_string(url)) +
            xr_member("title", xr_string(name)) + xr_member("caption", xr_string("")) +
            xr_member("description", xr_string("")) + xr_member("metadata", metadata) +
            xr_member("type", xr_string(upload.type)) + xr_member("thumbnail", xr_string(url)) +
            xr_member("id", xr_string(id)) + xr_member("file", xr_string(name)) + xr_member("url", xr_string(url)) +
            "</struct></value>");
    }
    // The post itself is kept only in the request log; all that changes here is the next id.
    if (method == "wp.newPost")
        return xr_response(xr_string(std::to_string(next_post_id++)));
    return fault_body(-32601, "server error. requested method " + method + " does not exist.");
}
