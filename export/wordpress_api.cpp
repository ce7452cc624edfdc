/*
 * Speaks XML-RPC to a WordPress endpoint over libcurl. Each public operation builds a
 * TkqXmlRpcRequest, starting with the blog id and the credentials, and hands it to call(), which
 * posts the XML, vets redirects itself and parses the reply into a TkqXmlRpcDocument tree. The
 * operation then checks for a missing document, next for a fault, and only then picks its results
 * out of the tree. m_error is cleared at the start of call() and describes failures of the
 * transfer or of parsing, not XML-RPC faults. The authority file is the one piece of state shared
 * between instances, and a mutex guards it.
 */
#include "export/wordpress_api.h"

#include "core/curl_tls.h"
#include "core/text_segmentation.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

#include <curl/curl.h>

#include <mutex>

namespace {

// Redirects followed, not requests made: hops 0 to 5 may each post, and a redirect answered at hop
// 5 is refused.
constexpr int kWpMaxRedirects = 5;
// Answers nest a handful of levels; a deeper one is no XML-RPC answer.
constexpr int kWpMaxDepth = 64;

// Guards g_wp_ca_file, which set_test_ca_file may replace while another thread is inside call().
std::mutex g_wp_ca_lock;
QByteArray g_wp_ca_file;

// The XML-RPC element name for a type. tsArray leaves the switch and shares the final return, and
// having no default label lets compilers warn when a new enumerator is not handled here.
const char *wp_type_element(TkqSimpleType stype)
{
    switch (stype) {
    case tsInt:
        return "int";
    case tsI4:
        return "i4";
    case tsString:
        return "string";
    case tsDouble:
        return "double";
    case tsDateTime:
        return "dateTime.iso8601";
    case tsBase64:
        return "base64";
    case tsBoolean:
        return "boolean";
    case tsArray:
        break;
    }
    return "array";
}

// Writes one value element holding a single typed element. The writer escapes the text, so callers
// pass it raw.
void wp_write_typed_value(QXmlStreamWriter &w, const char *element, const QString &text)
{
    w.writeStartElement(QStringLiteral("value"));
    w.writeTextElement(QString::fromLatin1(element), text);
    w.writeEndElement();
}

// Writes a value holding an array of strings. An empty list still produces a complete, empty
// array.
void wp_write_string_array(QXmlStreamWriter &w, const QStringList &items)
{
    w.writeStartElement(QStringLiteral("value"));
    w.writeStartElement(QStringLiteral("array"));
    w.writeStartElement(QStringLiteral("data"));
    for (const QString &item : items)
        wp_write_typed_value(w, "string", item);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

// The lines of a one-name-per-line text, blank ones skipped.
QStringList wp_lines(const QString &text)
{
    QStringList lines;
    // CR LF stands first in the pattern so that it counts as one break. Kept lines are not
    // trimmed: "News", an empty line and " Art" give "News" and " Art" with its leading space.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

// Base64 in lines of 76 characters separated by CR LF.
QString wp_base64_lines(const QByteArray &bytes)
{
    const QByteArray flat = bytes.toBase64();
    QString out;
    // Room for the text and its breaks. 100 bytes make 136 Base64 characters, so 136 + 2 + 2 = 140
    // are reserved and 138 used: lines of 76 and 60 with one CR LF between them.
    out.reserve(flat.size() + flat.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < flat.size(); i += 76) {
        // The break goes before each line but the first, so the text never ends in one.
        if (i > 0)
            out += QStringLiteral("\r\n");
        out += QString::fromLatin1(flat.mid(i, 76));
    }
    return out;
}

// Collects the answer of one hop. too_large records that the bound caused the stop, which libcurl
// reports only as a general write error.
struct WpBody {
    QByteArray data;
    qint64 max_bytes = 0;
    bool too_large = false;
};

// The stall watch: the transfer ends when no byte has moved either way for
// the limit. (libcurl's own speed check averages over a window that still
// counts the request just sent, so a site that never answers a small
// request would hold the caller for minutes.)
struct WpProgress {
    // No real byte count is negative, so the first callback always sees a change and starts the
    // clock.
    curl_off_t moved = -1;
    QElapsedTimer since_moved;
    qint64 stall_ms = 0;
    bool stalled = false;
};

// Called by libcurl throughout the transfer, also while no data flows. A change in the sum of
// bytes received and sent restarts the clock; otherwise the time since the last change is held
// against stall_ms. Since nothing moves during connecting either, a stall limit shorter than the
// connect time-out can end the attempt first.
int wp_on_progress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *progress = static_cast<WpProgress *>(user);
    const curl_off_t moved = dlnow + ulnow;
    if (moved != progress->moved || !progress->since_moved.isValid()) {
        progress->moved = moved;
        progress->since_moved.start();
        return 0;
    }
    if (progress->since_moved.elapsed() >= progress->stall_ms) {
        progress->stalled = true;
        return 1; // aborts the transfer
    }
    return 0;
}

// Appends one chunk of the answer. libcurl takes a return value other than the chunk's size as a
// failure, so 0 stops the transfer.
size_t wp_on_body(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<WpBody *>(user);
    const auto bytes = static_cast<qint64>(size * count);
    // Compares with the room left. With a bound of 10 and 8 bytes held, a chunk of 2 still fits
    // and one of 3 is refused whole.
    if (bytes > body->max_bytes - body->data.size()) {
        body->too_large = true;
        return 0; // curl stops with a write error
    }
    body->data.append(data, bytes);
    return size * count;
}

// Statuses that send the request elsewhere. Others in the 300 range, such as 304, fall through to
// the plain HTTP error in call().
bool wp_is_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Expects a lower-case scheme; both uses in call() lower it first.
bool wp_is_web_scheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Every call starts with the blog id and the credentials.
TkqXmlRpcRequest wp_request(const QString &method, const QString &username, const QString &password)
{
    // The parameters are positional, so a method's own ones must be added after these three.
    TkqXmlRpcRequest request(method);
    request.add_param(tsInt, TkqWordPressAPI::blog_id());
    request.add_param(tsString, username);
    request.add_param(tsString, password);
    return request;
}

} // namespace

// ---- request documents ----

TkqXmlRpcRequest::TkqXmlRpcRequest(const QString &method_name) : m_method(method_name) {}

// Parameters are written in the order they were added, and nothing is checked here: the value must
// already be valid text for its type.
void TkqXmlRpcRequest::add_param(TkqSimpleType stype, const QString &value)
{
    Param p;
    p.stype = stype;
    p.value = value;
    m_params.append(p);
}

void TkqXmlRpcRequest::add_struct_param(const TkqStructArray &elements)
{
    Param p;
    p.is_struct = true;
    p.elements = elements;
    m_params.append(p);
}

// Writes the methodCall document from the stored parameters. It changes nothing in the request, so
// it can be called again with the same result.
QByteArray TkqXmlRpcRequest::to_xml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("methodCall"));
    w.writeTextElement(QStringLiteral("methodName"), m_method);
    w.writeStartElement(QStringLiteral("params"));
    for (const Param &p : m_params) {
        w.writeStartElement(QStringLiteral("param"));
        if (!p.is_struct) {
            if (p.stype == tsArray) {
                QString list = p.value;
                // Drops trailing commas, which would otherwise add empty items: "a, b,," is sent
                // as "a" and "b". Empty items in the middle are kept, and an empty value gives one
                // empty string.
                while (list.endsWith(QLatin1Char(',')))
                    list.chop(1);
                QStringList items;
                for (const QString &item : list.split(QLatin1Char(',')))
                    items.append(item.trimmed());
                wp_write_string_array(w, items);
            } else {
                wp_write_typed_value(w, wp_type_element(p.stype), p.value);
            }
            w.writeEndElement();
            continue;
        }
        w.writeStartElement(QStringLiteral("value"));
        w.writeStartElement(QStringLiteral("struct"));
        for (const TkqStructElement &e : p.elements) {
            // A member with a blank value and no lists is left out of the struct altogether, so
            // callers may pass optional values unfiltered. A post with an empty title, for
            // example, is sent without post_title.
            if (e.value.trimmed().isEmpty() && e.value_lists.isEmpty())
                continue;
            // Without names there is nothing to key the lists by, so the member is skipped.
            if (e.stype == tsArray && e.array_names.isEmpty())
                continue;
            w.writeStartElement(QStringLiteral("member"));
            w.writeTextElement(QStringLiteral("name"), e.name);
            // An array member becomes a struct with one string array per name. For terms_names
            // this gives "category" and "post_tag", each with its list of names.
            if (e.stype == tsArray) {
                w.writeStartElement(QStringLiteral("value"));
                w.writeStartElement(QStringLiteral("struct"));
                for (qsizetype i = 0; i < e.array_names.size(); ++i) {
                    w.writeStartElement(QStringLiteral("member"));
                    w.writeTextElement(QStringLiteral("name"), e.array_names.at(i));
                    // Names and lists are matched by index. value(i) yields an empty list when
                    // there are fewer lists than names, so that name gets an empty array.
                    wp_write_string_array(w, e.value_lists.value(i));
                    w.writeEndElement();
                }
                w.writeEndElement();
                w.writeEndElement();
            } else {
                // int and i4 both go as "int".
                wp_write_typed_value(w, e.stype == tsI4 ? "int" : wp_type_element(e.stype), e.value);
            }
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// ---- answer documents ----

QString TkqXmlRpcDocument::Node::all_text() const
{
    // Own text comes first and the children follow. This is document order because parse() stores
    // text that follows a child element as a nameless child node: "a", an element holding "x",
    // then "c" reads as "axc".
    QString out = text;
    for (const auto &c : children)
        out += c->all_text();
    return out;
}

// Looks at direct children only and returns the first match. The pointer belongs to the tree and
// is valid only as long as the document lives.
TkqXmlRpcDocument::Node *TkqXmlRpcDocument::Node::child(const QString &child_name) const
{
    for (const auto &c : children) {
        if (c->name == child_name)
            return c.get();
    }
    return nullptr;
}

// Builds the tree in one pass, with current pointing at the innermost open element. Children are
// owned by their parent's list and the root by the document; the parent pointers are plain, so no
// ownership cycle arises.
std::unique_ptr<TkqXmlRpcDocument> TkqXmlRpcDocument::parse(const QByteArray &bytes, QString &error)
{
    QXmlStreamReader reader(bytes);
    auto doc = std::make_unique<TkqXmlRpcDocument>();
    Node *current = nullptr;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entity declarations could blow up or reach outside; a genuine
            // endpoint never sends any.
            error = QStringLiteral("The answer carries a document type declaration");
            return nullptr;
        case QXmlStreamReader::EntityReference:
            error = QStringLiteral("The answer refers to an undeclared entity");
            return nullptr;
        case QXmlStreamReader::StartElement: {
            // The 65th level is refused. The bound also limits the recursion in all_text() and in
            // the destruction of nested nodes.
            if (++depth > kWpMaxDepth) {
                error = QStringLiteral("The answer is nested too deeply");
                return nullptr;
            }
            auto node = std::make_shared<Node>();
            node->name = reader.name().toString();
            node->parent = current;
            if (current)
                current->children.append(node);
            else if (!doc->m_root)
                doc->m_root = node;
            current = node.get();
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            if (current)
                current = current->parent;
            break;
        case QXmlStreamReader::Characters:
            // White space between elements is kept as text as well, which is why readers of
            // numbers trim before converting.
            if (current) {
                // Character data after a child element belongs after it.
                if (current->children.isEmpty())
                    current->text += reader.text();
                else {
                    auto text_node = std::make_shared<Node>();
                    text_node->parent = current;
                    text_node->text = reader.text().toString();
                    current->children.append(text_node);
                }
            }
            break;
        default:
            break;
        }
    }
    // atEnd() is also true after an error. A truncated or malformed answer ends the loop here, and
    // the partly built tree is thrown away.
    if (reader.hasError()) {
        error = QStringLiteral("The answer is no XML document: ") + reader.errorString();
        return nullptr;
    }
    if (!doc->m_root) {
        error = QStringLiteral("The answer is empty");
        return nullptr;
    }
    return doc;
}

// Walks the whole tree with an explicit stack and returns the matches in document order, the root
// included. It needs a root, and parse() hands out no document without one.
QList<TkqXmlRpcDocument::Node *> TkqXmlRpcDocument::elements_named(const QString &element_name) const
{
    QList<Node *> found;
    QList<Node *> stack{m_root.get()};
    while (!stack.isEmpty()) {
        Node *n = stack.takeLast();
        if (n->name == element_name)
            found.append(n);
        // Children are pushed last to first, so that the first is taken next. text_of_tag and
        // fault_code count positions and depend on this order.
        for (qsizetype i = n->children.size() - 1; i >= 0; --i)
            stack.append(n->children.at(i).get());
    }
    return found;
}

// Only a fault directly below the root counts; an element of that name deeper in the answer does
// not.
bool TkqXmlRpcDocument::is_fault() const
{
    return m_root && m_root->child(QStringLiteral("fault")) != nullptr;
}

// Members in document order, counted from 1: an odd member's value text is
// kept, an even member reads the kept text as a number. For a standard
// fault (faultCode, faultString) that number is the code.
int TkqXmlRpcDocument::fault_code() const
{
    int code = -1;
    QString kept;
    int position = 0;
    for (const Node *member : elements_named(QStringLiteral("member"))) {
        ++position;
        // For a fault with code 403, member 1 keeps "403" and member 2 turns it into the result. A
        // single member never reaches the conversion and leaves -1, as does kept text that is no
        // number.
        if (position % 2 == 1) {
            const Node *value = member->child(QStringLiteral("value"));
            kept = value ? value->all_text() : QString();
        } else {
            bool ok = false;
            const int n = kept.trimmed().toInt(&ok);
            code = ok ? n : -1;
        }
    }
    return code;
}

QString TkqXmlRpcDocument::text_of_tag(const QString &tag, int index) const
{
    const QList<Node *> found = elements_named(tag);
    if (found.isEmpty())
        return QString();
    // An index out of range falls back to the first match instead of giving an empty text.
    // auth_user relies on this to read a fault message.
    return (index >= 0 && index < found.size() ? found.at(index) : found.first())->all_text();
}

// ---- the client ----

TkqWordPressAPI::TkqWordPressAPI(const QString &url) : m_url(normalize_url(url)) {}

TkqWordPressAPI::~TkqWordPressAPI() = default;

QString TkqWordPressAPI::normalize_url(const QString &url)
{
    QString s = url.trimmed();
    // The lower-case copy serves only the scheme test; the address keeps its case because paths
    // may be case-sensitive.
    const QString lower = s.toLower();
    // Name and password travel in every request: without a scheme the
    // encrypted one is the only sound guess.
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        s = QStringLiteral("https://") + s;
    // "host/blog" gains a slash and the file name, "host/blog/" only the file name. An address
    // already normalised passes through unchanged.
    if (!s.endsWith(QLatin1String("/xmlrpc.php"))) {
        if (!s.endsWith(QLatin1Char('/')))
            s += QLatin1Char('/');
        s += QStringLiteral("xmlrpc.php");
    }
    return s;
}

QString TkqWordPressAPI::blog_id()
{
    // The endpoint ignores the id; an empty int is no valid XML-RPC value.
    return QStringLiteral("1");
}

// Takes effect with the next call(). The values are stored unchecked; a connect time-out of 0
// makes libcurl use its own default.
void TkqWordPressAPI::set_limits(int connect_timeout_seconds, int stall_seconds, qint64 max_answer_bytes)
{
    m_connect_timeout = connect_timeout_seconds;
    m_stall_seconds = stall_seconds;
    m_max_answer_bytes = max_answer_bytes;
}

// Applies to all instances in the process, from their next call() on; a transfer under way keeps
// the copy it took.
void TkqWordPressAPI::set_test_ca_file(const QString &pem_file)
{
    const std::lock_guard guard(g_wp_ca_lock);
    g_wp_ca_file = pem_file.toLocal8Bit();
}

// Posts one request and returns the parsed answer. An XML-RPC fault counts as an answer here: the
// document is returned, m_error stays empty, and callers must test is_fault() themselves.
std::unique_ptr<TkqXmlRpcDocument> TkqWordPressAPI::call(const TkqXmlRpcRequest &request)
{
    m_error.clear();
    // libcurl's global set-up has to be done before the first handle is created.
    curl_global_init_once();
    const TkqCurlHandle curl(curl_easy_init());
    if (!curl) {
        m_error = QStringLiteral("The HTTP client could not be created");
        return nullptr;
    }
    const QByteArray body = request.to_xml();
    curl_slist *list = curl_slist_append(nullptr, "Pragma: no-cache");
    list = curl_slist_append(list, "Cache-Control: no-cache");
    list = curl_slist_append(list, "Content-Type: text/xml");
    // The empty value removes the Expect header libcurl may add to larger posts, which would make
    // it wait for a go-ahead before sending the body.
    list = curl_slist_append(list, "Expect:");
    const TkqCurlList headers(list);
    QByteArray ca_file;
    {
        // Copied under the lock, so the lock is not held during the transfer and each hop uses the
        // same file.
        const std::lock_guard guard(g_wp_ca_lock);
        ca_file = g_wp_ca_file;
    }

    const QUrl first(m_url);
    const QString scheme = first.scheme().toLower();
    if (!first.isValid() || !wp_is_web_scheme(scheme) || first.host().isEmpty()) {
        m_error = QStringLiteral("The address is not an http or https address: ") + m_url;
        return nullptr;
    }
    // Whether the current hop uses https. It is updated on each redirect, so http may move up to
    // https, but once there the way back is closed.
    bool secure = scheme == QLatin1String("https");
    QString target = m_url;
    CURL *h = curl.get();
    char error_buffer[CURL_ERROR_SIZE];
    // One pass per request. Each pass ends in a return, except for an accepted redirect, which
    // sets target and goes round again.
    for (int hop = 0;; ++hop) {
        // Fresh for each hop, so the body of a redirect answer never mixes with the final
        // document.
        WpBody answer;
        answer.max_bytes = m_max_answer_bytes;
        error_buffer[0] = 0;
        const QByteArray target_bytes = target.toUtf8();
        // Clears the options of the previous hop, whose pointers to answer and progress are no
        // longer valid, so all options must be set again below. Live connections stay with the
        // handle and can be reused.
        curl_easy_reset(h);
        curl_easy_setopt(h, CURLOPT_URL, target_bytes.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Nivra/XMLRPC");
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the data, so body must outlive every hop; it
        // is declared outside the loop for that reason.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Redirects are handled below, where each target is checked before the credentials go out
        // again. libcurl on its own could also turn the POST into a GET.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        set_curl_tls(h);
        // Comes after set_curl_tls so that this file takes precedence over any authority file
        // chosen there.
        if (!ca_file.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.constData());
        // Keeps libcurl from using signals for its time-outs, which is not sound in a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connect_timeout));
        WpProgress progress;
        progress.stall_ms = qint64(m_stall_seconds) * 1000;
        // Progress reporting is off by default; without this line wp_on_progress would never run
        // and no stall be noticed.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, wp_on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
        // Stops early when the server announces a larger size. wp_on_body enforces the same bound
        // on answers that come without a length.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_max_answer_bytes));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, wp_on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);

        const CURLcode rc = curl_easy_perform(h);
        // The size and stall flags are tested before rc, because libcurl reports both stops only
        // as a write error or an aborted callback.
        if (answer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
            m_error = QStringLiteral("The answer is larger than %1 bytes").arg(m_max_answer_bytes);
            return nullptr;
        }
        if (progress.stalled) {
            m_error = QStringLiteral("The site sent nothing for %1 seconds").arg(m_stall_seconds);
            return nullptr;
        }
        if (rc != CURLE_OK) {
            // libcurl does not fill the buffer for every error, so the general text for the code
            // stands in when it is empty.
            m_error = QString::fromUtf8(error_buffer[0] ? error_buffer : curl_easy_strerror(rc));
            return nullptr;
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (wp_is_redirect(status)) {
            char *location = nullptr;
            // libcurl resolves a relative Location to a full address. The string belongs to the
            // handle and is copied before the next reset; without a Location it stays null, which
            // gives an invalid QUrl and a refusal below.
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            const QUrl next(QString::fromUtf8(location ? location : ""));
            const QString next_scheme = next.scheme().toLower();
            // The body carries the credentials: they may go on only to the
            // same host, and never down to plain http.
            if (hop >= kWpMaxRedirects || !next.isValid() || !wp_is_web_scheme(next_scheme) ||
                next.host().compare(first.host(), Qt::CaseInsensitive) != 0 ||
                (secure && next_scheme != QLatin1String("https"))) {
                m_error = QStringLiteral("A redirect was refused (HTTP %1)").arg(status);
                return nullptr;
            }
            secure = next_scheme == QLatin1String("https");
            target = next.toString(QUrl::FullyEncoded);
            continue;
        }
        if (status < 200 || status >= 300) {
            m_error = QStringLiteral("HTTP error %1").arg(status);
            return nullptr;
        }
        // A parse failure writes its reason to m_error and returns nullptr, so callers treat it
        // like a failed transfer.
        return TkqXmlRpcDocument::parse(answer.data, m_error);
    }
}

// Reads the answer by counting its string elements rather than by option name. The outputs are
// reset first, so blog_url and comment_open stay empty and false on any failure.
int TkqWordPressAPI::auth_user(const QString &username, const QString &password, QString &blog_title, QString &blog_url,
                               bool &comment_open)
{
    blog_title.clear();
    blog_url.clear();
    comment_open = false;
    TkqXmlRpcRequest request = wp_request(QStringLiteral("wp.getOptions"), username, password);
    request.add_param(tsArray, QStringLiteral("blog_title, home_url, default_comment_status"));
    const auto doc = call(request);
    if (!doc) {
        blog_title = m_error;
        return -1;
    }
    const QString s = QStringLiteral("string");
    // Positions 1, 3 and 5 fit an answer with two strings per option, the value second, in the
    // order asked for above; a change to that list has to change them too. A fault usually holds a
    // single string, so index 1 falls back to it and yields the message.
    blog_title = html_unescape(doc->text_of_tag(s, 1));
    if (doc->is_fault())
        return doc->fault_code();
    blog_url = html_unescape(doc->text_of_tag(s, 3));
    comment_open = doc->text_of_tag(s, 5) == QLatin1String("open");
    return 0;
}

int TkqWordPressAPI::get_categories(const QString &username, const QString &password, QStringList &categories)
{
    return get_terms(username, password, QStringLiteral("category"), categories);
}

int TkqWordPressAPI::get_tags(const QString &username, const QString &password, QStringList &tags)
{
    return get_terms(username, password, QStringLiteral("post_tag"), tags);
}

// Shared by categories and tags, which differ only in the taxonomy. Names are appended without
// clearing the list, and those read before a later failure stay in it.
int TkqWordPressAPI::get_terms(const QString &username, const QString &password, const QString &taxonomy,
                               QStringList &names)
{
    TkqXmlRpcRequest request = wp_request(QStringLiteral("wp.getTerms"), username, password);
    request.add_param(tsString, taxonomy);
    const auto doc = call(request);
    if (!doc)
        return -1;
    if (doc->is_fault())
        return doc->fault_code();
    using Node = TkqXmlRpcDocument::Node;
    Node *data = doc->root();
    // Steps down one level at a time; once a step is missing, data stays null to the end and the
    // result is -1.
    for (const char *step : {"params", "param", "value", "array", "data"}) {
        data = data ? data->child(QString::fromLatin1(step)) : nullptr;
    }
    if (!data)
        return -1;
    for (const auto &value : data->children) {
        // Skips the nameless text nodes that white space between the values leaves. An empty array
        // gives 0 and adds no names.
        if (value->name != QLatin1String("value"))
            continue;
        const Node *st = value->child(QStringLiteral("struct"));
        if (!st)
            return -1;
        for (const auto &member : st->children) {
            const Node *name = member->child(QStringLiteral("name"));
            const Node *member_value = member->child(QStringLiteral("value"));
            if (!name || !member_value || name->all_text().toLower() != QLatin1String("name"))
                continue;
            // XML-RPC lets a string stand in the value without a type element, so the value's own
            // text is used when there is none.
            const Node *str = member_value->child(QStringLiteral("string"));
            names.append(html_unescape((str ? str : member_value)->all_text()));
        }
    }
    return 0;
}

// Reads the whole file into memory, sends it as Base64 and picks the results from the answer's
// struct. After a false result, error_text() is filled if the file or the transfer failed, and
// empty if the server answered with a fault.
bool TkqWordPressAPI::upload_image(const QString &username, const QString &password, const QString &filename,
                                   const QString &original_name, QString &url, QString &media_id, int &width,
                                   int &height)
{
    url.clear();
    media_id.clear();
    width = 0;
    height = 0;
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("The image file cannot be read");
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading breaks off, so the error state is checked to
    // keep a partial image from being sent.
    if (file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("The image file cannot be read");
        return false;
    }
    // The type comes from the suffix of original_name, not from the contents or from filename:
    // "photo.PNG" is sent as "image/png".
    const QString ext = QFileInfo(original_name).suffix().toLower();
    TkqStructArray members;
    members.append({QStringLiteral("name"), tsString, original_name, {}, {}});
    members.append({QStringLiteral("type"), tsString, QStringLiteral("image/") + ext, {}, {}});
    members.append({QStringLiteral("bits"), tsBase64, wp_base64_lines(bytes), {}, {}});
    members.append({QStringLiteral("overwrite"), tsBoolean, QStringLiteral("0"), {}, {}});
    TkqXmlRpcRequest request = wp_request(QStringLiteral("wp.uploadFile"), username, password);
    request.add_struct_param(members);
    const auto doc = call(request);
    if (!doc || doc->is_fault())
        return false;
    using Node = TkqXmlRpcDocument::Node;
    Node *st = doc->root();
    for (const char *step : {"params", "param", "value", "struct"}) {
        st = st ? st->child(QString::fromLatin1(step)) : nullptr;
    }
    if (!st)
        return false;
    // The text of a value only if it has the expected type element, otherwise an empty string,
    // which toInt() turns into 0.
    auto typed = [](const Node *value, const char *type) {
        const Node *inner = value ? value->child(QString::fromLatin1(type)) : nullptr;
        return inner ? inner->all_text().trimmed() : QString();
    };
    for (const auto &member : st->children) {
        const Node *name = member->child(QStringLiteral("name"));
        const Node *value = member->child(QStringLiteral("value"));
        if (!name || !value)
            continue;
        const QString key = name->all_text().toLower();
        if (key == QLatin1String("url")) {
            url = typed(value, "string");
        } else if (key == QLatin1String("attachment_id")) {
            media_id = typed(value, "string");
        } else if (key == QLatin1String("metadata")) {
            const Node *meta = value->child(QStringLiteral("struct"));
            if (!meta)
                return false;
            // Only direct members of the metadata are read, so a width nested in a struct further
            // down cannot overwrite the image's own.
            for (const auto &m : meta->children) {
                const Node *mname = m->child(QStringLiteral("name"));
                const QString mkey = mname ? mname->all_text().toLower() : QString();
                if (mkey == QLatin1String("width"))
                    width = typed(m->child(QStringLiteral("value")), "int").toInt();
                else if (mkey == QLatin1String("height"))
                    height = typed(m->child(QStringLiteral("value")), "int").toInt();
            }
        }
    }
    return true;
}

// Returns 0 only with a usable id in post_id; in every other case post_id stays -1, also when the
// server's fault code is returned.
int TkqWordPressAPI::new_post(const QString &username, const QString &password, const QString &title,
                              const QString &html_content, const QString &featured_image, bool draft, bool comment_open,
                              const QString &categories, const QString &tags, int &post_id)
{
    post_id = -1;
    QString sent_title = title;
    // The entities become part of the title itself. The XML writer escapes them once more for
    // transport, so the server still receives them after decoding the document.
    sent_title.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    sent_title.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    TkqStructArray members;
    members.append({QStringLiteral("post_type"), tsString, QStringLiteral("post"), {}, {}});
    members.append(
        {QStringLiteral("post_status"), tsString, draft ? QStringLiteral("draft") : QStringLiteral("publish"), {}, {}});
    members.append({QStringLiteral("post_title"), tsString, sent_title, {}, {}});
    members.append({QStringLiteral("post_content"), tsString, html_content, {}, {}});
    // When comments are not wanted, the member is left out rather than sent as closed.
    if (comment_open)
        members.append({QStringLiteral("comment_status"), tsString, QStringLiteral("open"), {}, {}});
    const QStringList category_lines = wp_lines(categories);
    const QStringList tag_lines = wp_lines(tags);
    if (!category_lines.isEmpty() || !tag_lines.isEmpty()) {
        TkqStructElement terms;
        terms.name = QStringLiteral("terms_names");
        terms.stype = tsArray;
        // A name and its list are appended together, since to_xml pairs them by index. A taxonomy
        // without names is not mentioned at all.
        if (!category_lines.isEmpty()) {
            terms.array_names.append(QStringLiteral("category"));
            terms.value_lists.append(category_lines);
        }
        if (!tag_lines.isEmpty()) {
            terms.array_names.append(QStringLiteral("post_tag"));
            terms.value_lists.append(tag_lines);
        }
        members.append(terms);
    }
    bool numeric = false;
    // An empty or non-numeric id fails the conversion and a negative one the test, so the post is
    // then sent without post_thumbnail.
    const qlonglong thumbnail = featured_image.toLongLong(&numeric);
    if (numeric && thumbnail >= 0)
        members.append({QStringLiteral("post_thumbnail"), tsInt, featured_image, {}, {}});
    TkqXmlRpcRequest request = wp_request(QStringLiteral("wp.newPost"), username, password);
    request.add_struct_param(members);
    const auto doc = call(request);
    if (!doc)
        return -1;
    if (doc->is_fault())
        return doc->fault_code();
    bool ok = false;
    // The id is expected in the first string element: "123" gives 123. If there is none, the empty
    // text fails the conversion and the result is -1.
    const int id = doc->text_of_tag(QStringLiteral("string"), 0).trimmed().toInt(&ok);
    post_id = ok ? id : -1;
    return post_id >= 0 ? 0 : -1;
}
