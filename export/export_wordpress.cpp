/*
 * Turns the HTML writer's walk over a document into a blog post. During the walk accept_line()
 * holds back a first line that repeats the title, and image_src() uploads each picture and keeps
 * its media id for image_class_attr(). output_html() then gets the finished body, uploads the
 * featured image and creates the post. begin_export() resets the state these steps share, so it
 * has to run before them. What the server returns is checked before it goes into the HTML.
 */
#include "export/export_wordpress.h"

#include "export/wordpress_api.h"
#include "library/markdown_utils.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace {

bool wp_export_is_web_address(const QString &address)
{
    // A host is required as well as the scheme, so "http:page" fails although its scheme fits. The
    // scheme is compared in lower case.
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool wp_export_is_digits(const QString &text)
{
    // The loop below would accept an empty text, and image_class_attr() would then write a class
    // that ends in "wp-image-" without a number.
    if (text.isEmpty())
        return false;
    for (QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

// The title is kept twice: escaped in m_title for sending and as typed in m_plain_title for
// comparing. Code that sends m_title must not escape it again, or "&" would arrive as "&amp;amp;".
TkqExportWordPress::TkqExportWordPress(const QString &url, const QString &username, const QString &password,
                                       const QString &title, const QString &categories, const QString &featured_image,
                                       bool comment_open, bool draft)
    : m_url(url), m_username(username), m_password(password), m_title(html_escape(title)), m_cates(categories),
      m_featured_image(featured_image), m_draft(draft), m_comment_open(comment_open), m_plain_title(title)
{
}

QString TkqExportWordPress::post_address(const QString &site_url, int post_id, bool draft)
{
    // For post 12 a draft's address ends in "wp-admin/post.php?post=12&action=edit" and a
    // published post's in "?p=12". The slash is added only where the site address lacks one.
    QString address = site_url;
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    if (draft)
        return address + QStringLiteral("wp-admin/post.php?post=") + QString::number(post_id) +
               QStringLiteral("&action=edit");
    return address + QStringLiteral("?p=") + QString::number(post_id);
}

QString TkqExportWordPress::remove_empty_paragraphs(const QString &html)
{
    QString content = html;
    // Just the bare pair goes. A paragraph with a class, or with a blank between its tags, stays.
    content.remove(QStringLiteral("<p></p>"), Qt::CaseInsensitive);
    return content;
}

void TkqExportWordPress::begin_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                                         const QString &prev_prev_kind, bool only_images, bool has_image,
                                         bool has_table)
{
    const QString cls = only_images ? images_paragraph_class() : paragraph_class(false, has_image, has_table);
    // A table keeps the base's opening even without a class; the plain tag is for the other
    // class-less paragraphs.
    if (cls.isEmpty() && !has_table) {
        append(QStringLiteral("<p>"));
        return;
    }
    TkqExportHTML::begin_paragraph(prev_kind, line, prev_text, prev_prev_kind, only_images, has_image, has_table);
}

bool TkqExportWordPress::upload(const QString &filename, const QString &original_name, QString &url, QString &media_id,
                                int &width, int &height)
{
    TkqWordPressAPI api(m_url);
    return api.upload_image(m_username, m_password, filename, original_name, url, media_id, width, height);
}

void TkqExportWordPress::begin_export()
{
    TkqExportHTML::begin_export();
    // Arms the title check again, so a second export with this object compares its own first line.
    m_is_first_para = true;
    m_post_succ = false;
    m_post_url.clear();
    m_image_media_id.clear();
}

bool TkqExportWordPress::accept_line(int, const QString &line, const QString &, const QString &kind, const QString &,
                                     int, int, int)
{
    // These lines pass without using up the title check: a title that follows empty lines, a
    // separator, a comment or a lone bullet is still recognised.
    if (!m_is_first_para || line.isEmpty() || kind == QLatin1String("sep") || kind == QLatin1String("commentblock") ||
        line == QLatin1String("*") || line == QLatin1String("-") || line == QLatin1String("+"))
        return true;
    // Cleared before the comparison, so a later line that happens to equal the title stays in the
    // post.
    m_is_first_para = false;
    // Compared with the title as typed: the escaped one would never match a
    // title holding "&" or "<", and the title would be posted twice.
    const QString plain = TkqMarkdownUtils::text_without_markup(line, true, false, false, false);
    return plain.trimmed() != m_plain_title.trimmed();
}

QString TkqExportWordPress::image_src(const QString &path, const QString &name)
{
    // Cleared before the upload: if it fails, the id of the previous picture must not end up in
    // this one's class.
    m_image_media_id.clear();
    QString url;
    QString media_id;
    int width = 0;
    int height = 0;
    // A name without a suffix gives way to the stored file's name: "photo" with a path ending in
    // "a1.png" is sent as "a1.png", while "photo.jpg" is sent as it is.
    const QString original_name = QFileInfo(name).suffix().isEmpty() ? QFileInfo(path).fileName() : name;
    if (!upload(path, original_name, url, media_id, width, height))
        return QString();
    // The address comes from the server: only a web address goes into src.
    if (!wp_export_is_web_address(url))
        return QString();
    // Set only after both checks have passed. image_class_attr() reads it, so the address of a
    // picture has to be fetched before its class.
    m_image_media_id = media_id;
    return html_escape(url);
}

QString TkqExportWordPress::image_class_attr(const QString &, int, int, int, bool, bool, bool)
{
    QString cls = QStringLiteral("alignnone size-full");
    // The id comes from the server and goes into an attribute, so only digits are let in: "42"
    // adds " wp-image-42", "42x" adds nothing.
    if (wp_export_is_digits(m_image_media_id))
        cls += QStringLiteral(" wp-image-") + m_image_media_id;
    return cls;
}

void TkqExportWordPress::output_html(const QString &html, const QString &)
{
    QString featured_id;
    if (!m_featured_image.isEmpty() && QFileInfo(m_featured_image).isFile()) {
        QString url;
        int width = 0;
        int height = 0;
        // A failed upload does not stop the post, which then goes out without a featured image.
        // The id is cleared because a failing upload may already have filled it.
        if (!upload(m_featured_image, QFileInfo(m_featured_image).fileName(), url, featured_id, width, height))
            featured_id.clear();
    }
    const QString content = remove_empty_paragraphs(html);
    int post_id = -1;
    TkqWordPressAPI api(m_url);
    const int result = api.new_post(
        m_username, m_password, m_title, content, featured_id, m_draft, m_comment_open, m_cates, QString(), post_id);
    // The outcome rests on the result code alone. m_post_url can stay empty after a success, when
    // m_url is not a web address.
    m_post_succ = result == 0;
    // The address is opened in a browser later: only a web address.
    if (m_post_succ && wp_export_is_web_address(m_url))
        m_post_url = post_address(m_url, post_id, m_draft);
}
