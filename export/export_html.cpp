/*
 * Builds an HTML page from the callbacks of one export run. begin_export resets the state and
 * open_output writes the head; before_line then opens and closes lists, quotes and code blocks
 * between lines, while the begin, write and end callbacks append to the buffer m_out points at.
 * Footnote text gathers in a second buffer, which close_output puts behind the body before it
 * hands the page to output_html. Small functions supply the tags, classes and image sources, so
 * the derived writers at the end change the look or the destination without repeating the flow.
 */
#include "export/export_html.h"

#include "core/file_utils.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/packed_text.h"
#include "core/paths.h"
#include "core/text_segmentation.h"
#include "library/attachments.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>

namespace {

// Shared by the page writer and the wrapper of the table copy, so both give the same charset and
// base font size.
const QString HEAD =
    QStringLiteral("<html><head><meta charset=\"utf-8\"/><style>body{font-size:18px;}</style></head><body>");
const QString TAIL = QStringLiteral("</body></html>");

} // namespace

// Replaces the five characters that could end a text or a quoted attribute value: "a<b & c"
// becomes "a&lt;b &amp; c". The result must not be passed through again, or "&lt;" would turn into
// "&amp;lt;".
QString TkqExportHTML::html_escape(const QString &text)
{
    auto special = [](QChar ch) {
        switch (ch.unicode()) {
        case '&':
        case '"':
        case '\'':
        case '>':
        case '<':
            return true;
        default:
            return false;
        }
    };
    // Text without special characters is returned as it is, which shares the string's data instead
    // of building a copy.
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    QString s;
    s.reserve(text.size() + 16);
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            s += QLatin1String("&amp;");
            break;
        case '"':
            s += QLatin1String("&quot;");
            break;
        case '\'':
            s += QLatin1String("&#x27;");
            break;
        case '>':
            s += QLatin1String("&gt;");
            break;
        case '<':
            s += QLatin1String("&lt;");
            break;
        default:
            s += ch;
            break;
        }
    }
    return s;
}

// Gives the address escaped for an attribute, or an empty string when its scheme is one of the
// refused four. Callers take the empty result as the sign to write plain text, and insert any
// other result without escaping it again.
QString TkqExportHTML::safe_href(const QString &url)
{
    // Browsers drop blanks and control characters inside the scheme and
    // read it in any letter case.
    QString scheme;
    // Collects what stands before the first colon, in lower case and without blanks and controls,
    // so " Java Script:x" is compared as "javascript".
    for (QChar ch : url) {
        if (ch == QLatin1Char(':'))
            break;
        if (ch.unicode() > 0x20)
            scheme += ch.toLower();
    }
    // The colon is required because a relative address such as "data" has no scheme; without this
    // test it would be refused.
    if (url.contains(QLatin1Char(':')) &&
        (scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript") ||
         scheme == QLatin1String("livescript") || scheme == QLatin1String("data")))
        return QString();
    return html_escape(url);
}

QString TkqExportHTML::codeblock_open()
{
    return QStringLiteral("<pre><code>");
}
QString TkqExportHTML::codeblock_close()
{
    return QStringLiteral("</code></pre>");
}
QString TkqExportHTML::quote_open()
{
    return QStringLiteral("<blockquote>");
}
QString TkqExportHTML::quote_close()
{
    return QStringLiteral("</blockquote>");
}
bool TkqExportHTML::keep_comments()
{
    // With false, write_text drops comment runs and write_commentblock_text writes nothing; a
    // derived writer that wants comments in its output returns true.
    return false;
}
QString TkqExportHTML::document_head()
{
    return HEAD;
}
QString TkqExportHTML::document_tail()
{
    return TAIL;
}

QString TkqExportHTML::heading_open(int level)
{
    return QStringLiteral("<h") + QString::number(level) + QLatin1Char('>');
}

QString TkqExportHTML::heading_close(int level)
{
    return QStringLiteral("</h") + QString::number(level) + QLatin1Char('>');
}

QString TkqExportHTML::quote_line_open(const QString &)
{
    return QStringLiteral("<p>");
}
QString TkqExportHTML::quote_line_close(const QString &)
{
    return QStringLiteral("</p>");
}
QString TkqExportHTML::code_line_open(const QString &)
{
    return QStringLiteral("<p>");
}
QString TkqExportHTML::code_line_close(const QString &)
{
    return QStringLiteral("</p>");
}
QString TkqExportHTML::separator_tag()
{
    return QStringLiteral("<hr/>");
}
QString TkqExportHTML::ul_class(int)
{
    return QString();
}
QString TkqExportHTML::ol_class(int)
{
    return QString();
}
QString TkqExportHTML::ordered_item_open(int, int)
{
    return QStringLiteral("<li>");
}
QString TkqExportHTML::ordered_item_close(int, int)
{
    return QStringLiteral("</li>");
}
QString TkqExportHTML::list_item_open(int)
{
    return QStringLiteral("<li>");
}
QString TkqExportHTML::list_item_close(int)
{
    return QStringLiteral("</li>");
}

QString TkqExportHTML::attachment_file(const QString &key)
{
    return attachments().get_attachment_filename(key, true);
}

// Puts the image into the page itself, with the lower-cased file suffix as the image type: "a.PNG"
// starts with "data:image/png;base64,". An empty result makes write_text leave the image out.
QString TkqExportHTML::image_src(const QString &path, const QString &)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // readAll returns the bytes it got even when reading fails part way, so the error state is
    // checked to keep a cut-off image out of the page.
    if (file.error() != QFileDevice::NoError)
        return QString();
    return QStringLiteral("data:image/") + QFileInfo(path).suffix().toLower() + QStringLiteral(";base64,") +
           base64_encode_bytes(bytes);
}

QString TkqExportHTML::image_before(const QString &, bool, bool, bool, int, int)
{
    return QString();
}
QString TkqExportHTML::image_after(const QString &, bool, bool, bool, int, int)
{
    return QString();
}
// An empty result from this, the style or the extra function makes write_text omit that attribute.
// Class and style return only the value, while image_extra_attr returns a complete name="value"
// pair.
QString TkqExportHTML::image_class_attr(const QString &, int, int, int, bool, bool, bool)
{
    return QString();
}
QString TkqExportHTML::image_style_attr(const QString &, int, int, int, bool, bool, bool)
{
    return QString();
}
QString TkqExportHTML::image_extra_attr(const QString &)
{
    return QString();
}

// The url must already be escaped, as safe_href returns it; the text and title are escaped here.
QString TkqExportHTML::link_tag(const QString &text, const QString &url, const QString &title)
{
    if (!title.isEmpty())
        return QStringLiteral("<a href=\"") + url + QStringLiteral("\" title=\"") + html_escape(title) +
               QStringLiteral("\">") + html_escape(text) + QStringLiteral("</a>");
    return QStringLiteral("<a href=\"") + url + QStringLiteral("\">") + html_escape(text) + QStringLiteral("</a>");
}

QString TkqExportHTML::url_open(const QString &url)
{
    return QStringLiteral("<a href=\"") + url + QStringLiteral("\">");
}

QString TkqExportHTML::url_close()
{
    return QStringLiteral("</a>");
}

// The ids pair up with those of the note: for note 2 the mark has the id "fnref-2" and points to
// "#fn-2", the id begin_footnote gives the list item, and footnote_backref points back to
// "#fnref-2".
QString TkqExportHTML::footnote_ref(int n)
{
    const QString num = QString::number(n);
    return QStringLiteral("<sup id=\"fnref-") + num + QStringLiteral("\" class=\"footnote-ref\"><a href=\"#fn-") + num +
           QStringLiteral("\">[") + num + QStringLiteral("]</a></sup>");
}

QString TkqExportHTML::footnote_backref(int n)
{
    return QStringLiteral(" <a href=\"#fnref-") + QString::number(n) +
           QStringLiteral("\" class=\"footnote-backref\">&#8617;</a>");
}

QString TkqExportHTML::images_paragraph_class()
{
    return QString();
}
QString TkqExportHTML::paragraph_class(bool, bool, bool)
{
    return QString();
}
QString TkqExportHTML::cell_open()
{
    return QStringLiteral("<td>");
}
QString TkqExportHTML::cell_close()
{
    return QStringLiteral("</td>");
}
QString TkqExportHTML::header_cell_open()
{
    return QStringLiteral("<th>");
}
QString TkqExportHTML::header_cell_close()
{
    return QStringLiteral("</th>");
}

// The last step of an export. Writers that deliver a string instead of a file override this one
// and ignore the file name.
void TkqExportHTML::output_html(const QString &html, const QString &filename)
{
    write_export_file(filename, html);
}

void TkqExportHTML::begin_export()
{
    m_html_text.clear();
    // Tags and entities make the HTML longer than the content, so room is set aside at the start
    // to save repeated growing; longer output still fits, as the string grows on demand.
    m_html_text.reserve(2 * content_size() + 1024);
    m_footnotes_html.clear();
    m_list_stack.clear();
    m_in_blockquote = false;
    m_in_codeblock = false;
    m_footnote_index = 0;
    m_cur_footnote_index = 0;
    m_out = &m_html_text;
}

// Empties the buffers, so a derived writer that needs the HTML later has to keep it in
// output_html.
void TkqExportHTML::end_export()
{
    m_list_stack.clear();
    m_html_text.clear();
    m_footnotes_html.clear();
}

void TkqExportHTML::open_output(const QString &)
{
    append(document_head());
}

void TkqExportHTML::close_output(const QString &filename)
{
    // Everything from here on belongs to the body buffer. Open blocks are closed before the
    // footnotes section starts, or the section would end up inside a list, quote or code block.
    m_out = &m_html_text;
    close_lists(-1);
    close_blockquote();
    close_codeblock();
    if (!m_footnotes_html.isEmpty()) {
        append(QStringLiteral("<section class=\"footnotes\"><hr/><ol>"));
        append(m_footnotes_html);
        append(QStringLiteral("</ol></section>"));
    }
    append(document_tail());
    output_html(m_html_text, filename);
}

// Closes the innermost lists until k + 1 remain, so k is the deepest level kept. With three lists
// open, 0 closes two of them and -1 closes all three.
void TkqExportHTML::close_lists(int k)
{
    while (m_list_stack.size() > k + 1) {
        // The closing tag follows the kind noted at opening, not the kind of the current line,
        // which may already differ.
        const QString kind = m_list_stack.takeLast();
        append(kind == QLatin1String("ul") ? QStringLiteral("</ul>") : QStringLiteral("</ol>"));
    }
}

// Opens exactly one list and notes its kind for close_lists. A kind that is not a bullet list is
// taken as ordered, so callers pass list kinds only. The start attribute carries the item's own
// number, so a list beginning at 3 shows 3.
void TkqExportHTML::open_list(const QString &kind, int level, int number)
{
    if (is_list_type(kind)) {
        m_list_stack.append(QStringLiteral("ul"));
        append(QStringLiteral("<ul class=\"") + ul_class(level) + QStringLiteral("\">"));
    } else {
        m_list_stack.append(QStringLiteral("ol"));
        append(QStringLiteral("<ol class=\"") + ol_class(number) + QStringLiteral("\" start=\"") +
               QString::number(number) + QStringLiteral("\">"));
    }
}

void TkqExportHTML::close_blockquote()
{
    if (m_in_blockquote) {
        append(quote_close());
        m_in_blockquote = false;
    }
}

void TkqExportHTML::close_codeblock()
{
    if (m_in_codeblock) {
        append(codeblock_close());
        m_in_codeblock = false;
    }
}

// Compares the line with the one before it and writes only the block tags needed between them.
// Bullets at levels 0, 1, 1, 0 open a list, open a second, change nothing, then close the second.
// Each branch first closes the block types it can't continue, so lists, quotes and code blocks
// never contain one another.
void TkqExportHTML::before_line(const QString &, const QString &, const QString &kind, const QString &prev_kind,
                                int level, int number, int prev_level)
{
    const bool list_kind = is_list_type(kind) || is_ordered_list_type(kind);
    if (list_kind) {
        close_blockquote();
        close_codeblock();
        if (is_list_type(prev_kind) || is_ordered_list_type(prev_kind)) {
            // A change between bullet and ordered ends all open levels and starts one new list,
            // whatever the levels are; the new kind is not nested in the old one.
            if (kind != prev_kind) {
                close_lists(-1);
                open_list(kind, level, number);
            } else if (level > prev_level) {
                open_list(kind, level, number);
            } else if (level < prev_level) {
                close_lists(level);
            }
        } else {
            open_list(kind, level, number);
        }
    } else if (kind == QLatin1String("quote")) {
        close_lists(-1);
        close_codeblock();
        // Only the first line of a run of quotes opens the block; the following ones add their
        // lines to it. Code blocks work the same way.
        if (prev_kind != QLatin1String("quote")) {
            m_in_blockquote = true;
            append(quote_open());
        }
    } else if (kind == QLatin1String("codeblock")) {
        close_lists(-1);
        close_blockquote();
        if (prev_kind != QLatin1String("codeblock")) {
            m_in_codeblock = true;
            append(codeblock_open());
        }
    } else {
        close_lists(-1);
        close_blockquote();
        close_codeblock();
    }
}

void TkqExportHTML::begin_separator(const QString &)
{
    append(separator_tag());
}
void TkqExportHTML::begin_heading(int level)
{
    append(heading_open(level));
}
void TkqExportHTML::end_heading(int level)
{
    append(heading_close(level));
}
void TkqExportHTML::begin_quote(const QString &prev_kind)
{
    append(quote_line_open(prev_kind));
}
void TkqExportHTML::end_quote(const QString &empty)
{
    append(quote_line_close(empty));
}
void TkqExportHTML::begin_codeblock(const QString &prev_kind)
{
    append(code_line_open(prev_kind));
}
void TkqExportHTML::end_codeblock(const QString &empty)
{
    append(code_line_close(empty));
}
void TkqExportHTML::begin_list_item(int level, const QString &)
{
    append(list_item_open(level));
}
void TkqExportHTML::end_list_item(int level, const QString &)
{
    append(list_item_close(level));
}

void TkqExportHTML::begin_ordered_item(int level, int number, const QString &)
{
    append(ordered_item_open(level, number));
}

void TkqExportHTML::end_ordered_item(int level, int number, const QString &)
{
    append(ordered_item_close(level, number));
}

namespace {

// A table cannot sit inside "<p>": its line becomes a "<div>".
QString paragraph_tag(const QString &line)
{
    return contains_latin1(line, QLatin1String("![tbl:")) ? QStringLiteral("div") : QStringLiteral("p");
}

} // namespace

void TkqExportHTML::begin_paragraph(const QString &, const QString &line, const QString &, const QString &,
                                    bool only_images, bool has_image, bool has_table)
{
    // The class attribute is written even when the class is empty, unlike the image attributes in
    // write_text.
    const QString cls = only_images ? images_paragraph_class() : paragraph_class(false, has_image, has_table);
    QString &s = *m_out;
    s += QLatin1Char('<');
    s += paragraph_tag(line);
    s += QLatin1String(" class=\"");
    s += cls;
    s += QLatin1String("\">");
}

void TkqExportHTML::end_paragraph(const QString &, const QString &line, const QString &, const QString &, bool, bool)
{
    QString &s = *m_out;
    s += QLatin1String("</");
    // The tag is worked out again from the line, so this must get the same line as
    // begin_paragraph, or the closing tag might not match the opening one.
    s += paragraph_tag(line);
    s += QLatin1Char('>');
}

// Writes one run to the buffer m_out points at, which is the body or, during the footnote calls,
// the notes. An image run ends early with its own tag; other runs get their styles as nested tags,
// closed in reverse order, so bold and italic give "<b><i>text</i></b>".
void TkqExportHTML::write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run)
{
    // Tested before the empty text, so that a dropped comment doesn't leave a blank behind.
    if (run.comment && !keep_comments())
        return;
    // A browser gives an element without content no line height; the non-breaking space keeps the
    // empty line visible.
    if (text.isEmpty()) {
        append(QStringLiteral("&nbsp;"));
        return;
    }
    if (run.image) {
        // An image run's text holds key, name and size split by question marks: "k1?cat.png?50"
        // gives "k1", "cat.png" and "50". value() yields an empty string for a missing part, so
        // "k1" alone is accepted.
        const QStringList parts = text.split(QLatin1Char('?'));
        const QString key = parts.value(0);
        const QString name = parts.value(1);
        const QString size = parts.value(2);
        const QString path = attachment_file(key);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return;
        int width = 0;
        int height = 0;
        image_size_of_file(path, width, height);
        // The source is fetched before any tag is built, so an image that can't be read leaves
        // neither an empty tag nor its surrounding markup.
        const QString src = image_src(path, name);
        if (src.isEmpty())
            return;
        QString tag = image_before(kind, run.first, run.last, run.after_image, width, height);
        tag += QStringLiteral("<img ");
        const QString cls = image_class_attr(kind, level, width, height, run.first, run.last, run.after_image);
        if (!cls.isEmpty())
            tag += QStringLiteral("class=\"") + cls + QStringLiteral("\" ");
        const QString style = image_style_attr(kind, level, width, height, run.first, run.last, run.after_image);
        if (!style.isEmpty())
            tag += QStringLiteral("style=\"") + style + QStringLiteral("\" ");
        const QString extra = image_extra_attr(size);
        if (!extra.isEmpty())
            tag += extra + QLatin1Char(' ');
        tag += QStringLiteral("src=\"") + src + QStringLiteral("\"/>");
        tag += image_after(kind, run.first, run.last, run.after_image, width, height);
        append(tag);
        return;
    }
    QString href;
    if (run.url)
        href = safe_href(url_run_target(text));
    // When safe_href refuses the target, the run is still written with its other styles, only
    // without the anchor. The same flag decides on the closing tag.
    const bool link = run.url && !href.isEmpty();
    QString &s = *m_out;
    if (run.delete_)
        s += QLatin1String("<s>");
    if (run.marked)
        s += QLatin1String("<span class=\"marked\">");
    if (run.bold)
        s += QLatin1String("<b>");
    if (run.italic)
        s += QLatin1String("<i>");
    if (link)
        s += url_open(href);
    if (run.code)
        s += QLatin1String("<code>");
    s += html_escape(text);
    if (run.code)
        s += QLatin1String("</code>");
    if (link)
        s += url_close();
    if (run.italic)
        s += QLatin1String("</i>");
    if (run.bold)
        s += QLatin1String("</b>");
    if (run.marked)
        s += QLatin1String("</span>");
    if (run.delete_)
        s += QLatin1String("</s>");
}

void TkqExportHTML::write_commentblock_text(const QString &text, const QString &kind, const TkqExportRun &run)
{
    // The level -1 tells the image functions that the text belongs to no list level; the footnote
    // text passes the same value.
    if (keep_comments())
        write_text(text, kind, -1, run);
}

void TkqExportHTML::write_link(const QString &text, const QString &url, const QString &title)
{
    const QString href = safe_href(url);
    // Only an address that was given and came back empty counts as refused. An empty address still
    // gives an anchor, with an empty href.
    if (href.isEmpty() && !url.isEmpty()) {
        append(html_escape(text)); // refused: the text without a link
        return;
    }
    append(link_tag(text, href, title));
}

void TkqExportHTML::begin_table(int, int, bool, bool)
{
    append(QStringLiteral("<table>"));
}
void TkqExportHTML::end_table()
{
    append(QStringLiteral("</table>"));
}
void TkqExportHTML::begin_table_row(int, int, int, bool, bool)
{
    append(QStringLiteral("<tr>"));
}
void TkqExportHTML::end_table_row(int, int, int, bool, bool)
{
    append(QStringLiteral("</tr>"));
}

void TkqExportHTML::begin_table_cell(int row, int, int col, int, bool has_row_header, bool has_col_header)
{
    // With both headers set, a table of two rows and two columns has one plain cell, the one at
    // row 1 and column 1. end_table_cell repeats the same test, so the two must change together
    // for the tags to match.
    const bool header = (has_row_header && row == 0) || (has_col_header && col == 0);
    append(header ? header_cell_open() : cell_open());
}

void TkqExportHTML::end_table_cell(int row, int, int col, int, bool has_row_header, bool has_col_header)
{
    const bool header = (has_row_header && row == 0) || (has_col_header && col == 0);
    append(header ? header_cell_close() : cell_close());
}

void TkqExportHTML::end_cell_line(bool, bool last)
{
    // Breaks stand between the lines of a cell, not after the last: three lines get two breaks.
    if (!last)
        append(QStringLiteral("<br/>"));
}

// Writes the mark into the running text and opens the note's list item in the separate buffer. The
// item stays open across the footnote lines until end_footnote closes it. Numbers count up from 1
// within an export.
void TkqExportHTML::begin_footnote()
{
    const int n = m_footnote_index + 1;
    m_footnote_index = n;
    m_cur_footnote_index = n;
    append(footnote_ref(n));
    m_footnotes_html += QLatin1String("<li id=\"fn-");
    m_footnotes_html += QString::number(n);
    m_footnotes_html += QLatin1String("\">");
}

void TkqExportHTML::begin_footnote_line()
{
    m_footnotes_html += QStringLiteral("<p>");
}
void TkqExportHTML::end_footnote_line()
{
    m_footnotes_html += QStringLiteral("</p>");
}

void TkqExportHTML::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    // Redirects the output so that write_text serves notes too. It must be set back afterwards, or
    // the following body text would land in the notes; it returns to the body buffer, not to an
    // earlier value.
    m_out = &m_footnotes_html;
    write_text(text, QString(), -1, run);
    m_out = &m_html_text;
}

void TkqExportHTML::write_footnote_link(const QString &text, const QString &url, const QString &title)
{
    m_out = &m_footnotes_html;
    write_link(text, url, title);
    m_out = &m_html_text;
}

void TkqExportHTML::write_empty_footnote()
{
    m_footnotes_html += QStringLiteral("<p>&nbsp;</p>");
}

void TkqExportHTML::end_footnote()
{
    // The link back comes after the note's last paragraph but still inside its list item.
    m_footnotes_html += footnote_backref(m_cur_footnote_index);
    m_footnotes_html += QLatin1String("</li>");
}

// --- copy ---

TkqExportHTMLCopy::~TkqExportHTMLCopy()
{
    remove_temp_images();
}

// Deletes the folder with the copied images and forgets its name, so that image_src makes a new
// folder for the next export. With no folder made, nothing is deleted.
void TkqExportHTMLCopy::remove_temp_images()
{
    if (!m_temp_dir.isEmpty())
        delete_folder_tree(m_temp_dir);
    m_temp_dir.clear();
}

void TkqExportHTMLCopy::export_to_copy(const QString &content, QString &result)
{
    // The file name is empty because this writer's output_html doesn't use it.
    export_content(content, QString());
    result = m_result;
}

QString TkqExportHTMLCopy::codeblock_open()
{
    return QStringLiteral("<blockcode>");
}
QString TkqExportHTMLCopy::codeblock_close()
{
    return QStringLiteral("</blockcode>");
}

void TkqExportHTMLCopy::begin_export()
{
    // The images of the previous export go first, so file addresses in an earlier result stop
    // working once a new export begins. Until then, or until the writer is destroyed, the images
    // stay on disk, so the writer has to live as long as its result is in use.
    remove_temp_images();
    m_result.clear();
    TkqExportHTML::begin_export();
}

void TkqExportHTMLCopy::begin_commentblock(const QString &)
{
    append(QStringLiteral("<p>"));
}
void TkqExportHTMLCopy::end_commentblock(const QString &)
{
    append(QStringLiteral("</p>"));
}

void TkqExportHTMLCopy::begin_paragraph(const QString &, const QString &line, const QString &, const QString &, bool,
                                        bool, bool)
{
    // An empty line gets no tags at all. end_paragraph makes the same test, which keeps the pair
    // matched.
    if (!line.isEmpty())
        append(QLatin1Char('<') + paragraph_tag(line) + QLatin1Char('>'));
}

void TkqExportHTMLCopy::end_paragraph(const QString &, const QString &line, const QString &, const QString &, bool,
                                      bool)
{
    if (!line.isEmpty())
        append(QStringLiteral("</") + paragraph_tag(line) + QLatin1Char('>'));
}

// Copies the image into a temporary folder and gives its file address instead of inlining the
// bytes. The folder is made at the first image, so an export without images creates none.
QString TkqExportHTMLCopy::image_src(const QString &path, const QString &)
{
    if (m_temp_dir.isEmpty()) {
        const QString dir = include_trailing_backslash(new_temp_file_name());
        if (!ensure_directory(dir))
            return QString();
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Noted only after the folder exists; after a failure the name stays empty and the next
        // image tries again.
        m_temp_dir = dir;
    }
    // The new GUID in front keeps attachments with the same file name apart, as QFile::copy
    // doesn't overwrite an existing file and would fail on the second.
    const QString target = m_temp_dir + new_guid_text(true) + QLatin1Char('.') + QFileInfo(path).fileName();
    if (!QFile::copy(path, target))
        return QString();
    // Full encoding leaves no blanks or quotes in the attribute: "my cat.png" ends as
    // "my%20cat.png".
    return QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded);
}

QString TkqExportHTMLCopy::image_extra_attr(const QString &size)
{
    // Never empty, so the attribute is written for each image, with an empty value when the image
    // text has no size part.
    return QStringLiteral("showingsize=\"") + html_escape(size) + QStringLiteral("\"");
}

void TkqExportHTMLCopy::output_html(const QString &html, const QString &)
{
    m_result = html;
}

// --- string ---

void TkqExportHTMLString::export_to_string(const QString &content, QString &result)
{
    export_content(content, QString());
    result = m_result;
}

void TkqExportHTMLString::output_html(const QString &html, const QString &)
{
    // The assignment shares the text with the page buffer, and clearing that buffer in end_export
    // leaves this copy whole.
    m_result = html;
}

// --- table copy ---

QString TkqExportHTMLTableCopy::get_html_wrapper_header()
{
    return HEAD;
}
QString TkqExportHTMLTableCopy::get_html_wrapper_footer()
{
    return TAIL;
}

void TkqExportHTMLTableCopy::begin_paragraph(const QString &, const QString &, const QString &, const QString &, bool,
                                             bool, bool)
{
}

void TkqExportHTMLTableCopy::end_paragraph(const QString &, const QString &, const QString &, const QString &, bool,
                                           bool)
{
    // begin_paragraph writes nothing in this writer, so a break after the text is all that
    // separates paragraphs.
    append(QStringLiteral("<br/>"));
}

void TkqExportHTMLTableCopy::after_line(const QString &line, const QString &)
{
    // Tests only the line and not its kind, so an empty line of another kind than paragraph gets a
    // break as well.
    if (line.isEmpty())
        append(QStringLiteral("<br/>"));
}
