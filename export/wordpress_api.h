#pragma once
// TkqWordPressAPI: a blog's XML-RPC endpoint. Every call builds one request
// document, posts it over HTTP(S) on a fresh libcurl handle and reads the
// answer; it blocks its caller and touches no widget, so any thread may use
// an instance (one caller at a time).
//
// The transfer is held to sound rules: TLS 1.2 or newer with the peer's
// certificate and host name checked; only http and https; a redirect is
// followed only to the same host, never from https down to http, and keeps
// the POST; a connect time-out, a stall limit and a bound on the answer's
// size. Answers carrying a document type declaration are refused, and no
// entity is ever expanded. Neither the password nor the request body ever
// reaches an error text.
//
// Integer results: 0 success, the server's fault code for an XML-RPC fault,
// -1 when the request could not be made or its answer not read.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

enum TkqSimpleType { tsInt, tsI4, tsString, tsDouble, tsDateTime, tsBase64, tsBoolean, tsArray };

// One member of a struct parameter.
struct TkqStructElement {
    QString name;
    TkqSimpleType stype = tsString;
    QString value;
    // With array_names, the content of a tsArray member: one list per name.
    QList<QStringList> value_lists;
    QStringList array_names;
};

using TkqStructArray = QList<TkqStructElement>;

// A request document under construction.
class TkqXmlRpcRequest
{
public:
    explicit TkqXmlRpcRequest(const QString &method_name);
    // A simple parameter; a tsArray value is a comma-separated list.
    void add_param(TkqSimpleType stype, const QString &value);
    void add_struct_param(const TkqStructArray &elements);
    // The document as UTF-8 bytes.
    QByteArray to_xml() const;

private:
    struct Param {
        bool is_struct = false;
        TkqSimpleType stype = tsString;
        QString value;
        TkqStructArray elements;
    };
    QString m_method;
    QList<Param> m_params;
};

class TkqXmlRpcDocument;

class TkqWordPressAPI
{
public:
    // Normalises the address (see normalize_url).
    explicit TkqWordPressAPI(const QString &url);
    ~TkqWordPressAPI();
    TkqWordPressAPI(const TkqWordPressAPI &) = delete;
    TkqWordPressAPI &operator=(const TkqWordPressAPI &) = delete;

    // The endpoint: an address without a scheme gets "https://" (an
    // explicit "http://" stays), and "/xmlrpc.php" is appended unless the
    // address ends with it.
    static QString normalize_url(const QString &url);
    QString url() const { return m_url; }

    // wp.getOptions: the blog's title, home address and comment default.
    // Without an answer blog_title holds the error text; after a fault, the
    // fault message.
    int auth_user(const QString &username, const QString &password, QString &blog_title, QString &blog_url,
                  bool &comment_open);
    // wp.getTerms: the category or tag names are appended to the list.
    int get_categories(const QString &username, const QString &password, QStringList &categories);
    int get_tags(const QString &username, const QString &password, QStringList &tags);
    // wp.uploadFile of the file under original_name.
    bool upload_image(const QString &username, const QString &password, const QString &filename,
                      const QString &original_name, QString &url, QString &media_id, int &width, int &height);
    // wp.newPost. categories and tags: one name per line; featured_image:
    // the media id of an uploaded image, or ''.
    int new_post(const QString &username, const QString &password, const QString &title, const QString &html_content,
                 const QString &featured_image, bool draft, bool comment_open, const QString &categories,
                 const QString &tags, int &post_id);

    // Why the last call got no readable answer ('' when it did).
    QString error_text() const { return m_error; }

    // Bounds of one transfer; the defaults suit a real site.
    void set_limits(int connect_timeout_seconds, int stall_seconds, qint64 max_answer_bytes);

    // Tests only: a PEM file of authorities trusted instead of the
    // system's; '' restores the system's.
    static void set_test_ca_file(const QString &pem_file);

    // The value sent as the blog id, which the endpoint ignores.
    static QString blog_id();

private:
    // Posts the request; the answer document, or nullptr with m_error set.
    std::unique_ptr<TkqXmlRpcDocument> call(const TkqXmlRpcRequest &request);
    int get_terms(const QString &username, const QString &password, const QString &taxonomy, QStringList &names);

    QString m_url;
    QString m_error;
    int m_connect_timeout = 30;
    int m_stall_seconds = 60;
    qint64 m_max_answer_bytes = 16LL * 1024 * 1024;
};

// An answer document, read without DTDs or entity expansion.
class TkqXmlRpcDocument
{
public:
    struct Node {
        QString name;
        QString text; // the element's own character data
        Node *parent = nullptr;
        QList<std::shared_ptr<Node>> children;
        // All character data below the element, in document order.
        QString all_text() const;
        Node *child(const QString &name) const;
    };

    // Parses the bytes; nullptr with the reason when they are no sound
    // document or carry a document type declaration.
    static std::unique_ptr<TkqXmlRpcDocument> parse(const QByteArray &bytes, QString &error);

    Node *root() const { return m_root.get(); }
    // The document element has a "fault" child.
    bool is_fault() const;
    // The fault code read from the members of the answer (see .cpp).
    int fault_code() const;
    // The text of the index-th element of that name (the first when the
    // index is past the end); '' when there is none.
    QString text_of_tag(const QString &tag, int index) const;

private:
    QList<Node *> elements_named(const QString &name) const;

    std::shared_ptr<Node> m_root;
};
