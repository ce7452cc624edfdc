/*
 * Builds a Word document by collecting WordprocessingML in strings and zipping it together with an
 * unpacked template. begin_export picks the font, open_output unpacks the template and starts the
 * body and footnote strings, the line, table and footnote callbacks append markup, and
 * close_output completes the parts, packs them and removes the work folder. Runs, links and
 * pictures go to the body or the footnotes according to m_in_footnote, and their relationships
 * follow the same flag. begin_export has to come before open_output because it clears the strings
 * that open_output fills.
 */
#include "export/export_docx.h"

#include "core/file_utils.h"
#include "core/fonts.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/paths.h"
#include "core/zip_utils.h"
#include "library/attachments.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const QString DOCX_DEFAULT_TEMPLATE = QStringLiteral(":/templates/DOCX_TEMPLATE_0");
QString g_docx_template_resource;

// The namespaces the document and footnotes parts declare on their root.
const QLatin1String DOCX_ROOT_NAMESPACES(
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " mc:Ignorable=\"wp14\">");

const QLatin1String DOCX_REL_TYPES("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
const QLatin1String DOCX_XML_DECLARATION("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
// close_output searches the template's content types for this exact text and inserts further image
// types after it, so the template has to spell the entry the same way.
const QLatin1String DOCX_PNG_DEFAULT("<Default Extension=\"png\" ContentType=\"image/png\"/>");
const QLatin1String DOCX_FOOTNOTES_OVERRIDE(
    "<Override PartName=\"/word/footnotes.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>");
const QLatin1String DOCX_SEPARATOR_PARA_START(
    "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r>");
const QLatin1String DOCX_FOOTNOTE_REF_RPR(
    "<w:rPr><w:rStyle w:val=\"FootnoteReference\"/><w:vertAlign w:val=\"superscript\"/></w:rPr>");
// Spacing is in twentieths of a point and line height in 240ths of a line: 195 is 9.75 pt after
// the paragraph, 276 is 1.15 lines.
const QLatin1String DOCX_PARA_SPACING("<w:spacing w:after=\"195\" w:line=\"276\" w:lineRule=\"auto\"/>");

// Every picture is the store's JPEG preview, so the media carries the JPEG
// type whatever the source file was.
const QLatin1String DOCX_MEDIA_EXTENSION("jpeg");

// Drawing sizes are in EMU, 914400 to the inch; at 96 pixels per inch one pixel is 914400 / 96 =
// 9525.
constexpr qint64 EMU_PER_PIXEL = 9525;
// The text width in EMU: 9638 twips of 635 EMU each are 6120130.
constexpr qint64 BODY_MAX_CX = 6120130;
constexpr qint64 BODY_MAX_CY = 9220200;
constexpr qint64 FOOTNOTE_MAX_CX = 1524000;
constexpr qint64 FOOTNOTE_MAX_CY = 1143000;
// A4 width less both margins, in twips.
constexpr int DOCX_TEXT_WIDTH = 9638;
// The abstract numberings of the template define levels 0 to 8.
constexpr int DOCX_MAX_LIST_LEVEL = 8;

// The template holds eight small parts; anything far beyond is not ours.
const TkqUnzipLimits DOCX_TEMPLATE_LIMITS{64, 4 * 1024 * 1024};

// Tests one UTF-16 unit against what XML 1.0 allows. Surrogates pass here, so xml_escape_into has
// to deal with them before it asks.
bool docx_xml_allowed(char16_t c)
{
    return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == u'\t' || c == u'\n' || c == u'\r';
}

// An unreadable file and an empty one both give an empty string; close_output then leaves the
// footer or the font table alone.
QString docx_read_text(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Joins the arguments as they are, so the caller must escape a target that may hold special
// characters. Links are external; without that mode a reader would look for the target inside the
// package.
QString docx_relationship(const QString &id, const QString &type, const QString &target, bool external)
{
    QString xml = QStringLiteral("<Relationship Id=\"") + id + QStringLiteral("\" Type=\"") + DOCX_REL_TYPES + type +
                  QStringLiteral("\" Target=\"") + target + QLatin1Char('"');
    if (external)
        xml += QLatin1String(" TargetMode=\"External\"");
    return xml + QLatin1String("/>");
}

QString docx_num(int value)
{
    return QString::number(value);
}

} // namespace

// Covers an export abandoned between open_output and close_output, whose unpacked folder would
// otherwise stay on disk.
TkqExportDocX::~TkqExportDocX()
{
    remove_temp_folder();
}

QString TkqExportDocX::template_resource()
{
    return g_docx_template_resource.isEmpty() ? DOCX_DEFAULT_TEMPLATE : g_docx_template_resource;
}

void TkqExportDocX::set_template_resource(const QString &path)
{
    g_docx_template_resource = path;
}

QString TkqExportDocX::xml_escape(const QString &text)
{
    QString s;
    s.reserve(text.size() + 16);
    xml_escape_into(s, text);
    return s;
}

// Appends text to s in whole stretches: unchanged characters are passed over, and flush copies
// them once one that needs treatment turns up. For "a&b" it copies "a" at index 1, adds the
// entity, moves clean_from to 2 and copies "b" at the end. s and text must be different strings,
// as data points into text while s grows.
void TkqExportDocX::xml_escape_into(QString &s, const QString &text)
{
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    qsizetype clean_from = 0; // start of the characters not yet appended
    auto flush = [&](qsizetype end) {
        if (end > clean_from)
            s.append(data + clean_from, end - clean_from);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        QLatin1String entity;
        switch (c) {
        case u'&':
            entity = QLatin1String("&amp;");
            break;
        case u'"':
            entity = QLatin1String("&quot;");
            break;
        case u'\'':
            entity = QLatin1String("&#x27;");
            break;
        case u'>':
            entity = QLatin1String("&gt;");
            break;
        case u'<':
            entity = QLatin1String("&lt;");
            break;
        default:
            break;
        }
        if (entity.size() > 0) {
            flush(i);
            s += entity;
            clean_from = i + 1;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(data[i + 1].unicode())) {
                // A valid pair stays in the clean stretch; skipping its second half here means the
                // low surrogate branch below meets unpaired ones only.
                ++i;
            } else {
                flush(i);
                // A lone surrogate has no valid UTF-8 form, so U+FFFD takes its place.
                s += QChar(0xFFFD);
                clean_from = i + 1;
            }
        } else if (QChar::isLowSurrogate(c)) {
            flush(i);
            s += QChar(0xFFFD);
            clean_from = i + 1;
        } else if (!docx_xml_allowed(c)) {
            // Forbidden characters are dropped, not escaped, because XML 1.0 rejects them even as
            // character references.
            flush(i);
            clean_from = i + 1;
        }
    }
    flush(n);
}

void TkqExportDocX::begin_export()
{
    m_doc_xml.clear();
    m_footnotes_xml.clear();
    // Entry 0 stands for the png type the template already declares; close_output adds types from
    // index 1 on.
    m_add_content_type = {QStringLiteral("png")};
    const QString ui_font = default_ui_font_name();
    // The names tested here are kept as the document font, and any other interface font is
    // replaced by Lora. The first must match exactly, the other two in any letter case.
    if (ui_font == QString::fromUtf8("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91") ||
        ui_font.compare(QLatin1String("microsoft yahei"), Qt::CaseInsensitive) == 0 ||
        ui_font.compare(QLatin1String("microsoft yahei ui"), Qt::CaseInsensitive) == 0)
        m_sysfont_name = ui_font;
    else
        m_sysfont_name = QStringLiteral("Lora");
    const QString f = xml_escape(m_sysfont_name);
    m_run_fonts = QLatin1String("<w:rFonts w:ascii=\"") + f + QLatin1String("\" w:eastAsia=\"") + f +
                  QLatin1String("\" w:hAnsi=\"") + f + QLatin1String("\" w:cs=\"") + f + QLatin1String("\"/>");
}

void TkqExportDocX::end_export()
{
    m_doc_xml.clear();
    m_doc_xml.squeeze();
    m_footnotes_xml.clear();
    m_add_content_type.clear();
}

// Clearing the path makes a repeated call do nothing, which open_output, the guard in close_output
// and the destructor rely on.
void TkqExportDocX::remove_temp_folder()
{
    if (!m_doc_url.isEmpty())
        delete_folder_tree(m_doc_url);
    m_doc_url.clear();
}

// Starts a document in a fresh work folder. A template that cannot be unpacked raises nothing
// here: the part paths stay empty, write_image then skips pictures, and close_output throws on the
// empty m_doc_path.
void TkqExportDocX::open_output(const QString &)
{
    remove_temp_folder();
    m_doc_path.clear();
    m_numbering_path.clear();
    m_footer_path.clear();
    m_rels_doc_path.clear();
    m_footnotes_path.clear();
    m_rels_footnotes_path.clear();
    m_media_path.clear();
    m_num_xml.clear();
    m_footer_xml.clear();
    m_rels_doc_xml.clear();

    // The program's private work folder keeps the unpacked parts away from
    // other users.
    QString base = temp_work_folder();
    if (base.isEmpty())
        base = temp_folder();
    m_doc_url = base + new_guid_text(true) + QLatin1Char('/');
    if (QFileInfo::exists(m_doc_url))
        delete_folder_tree(m_doc_url);

    QFile resource(template_resource());
    const bool unpacked = ensure_directory(m_doc_url) && resource.open(QIODevice::ReadOnly) &&
                          unzip_to_folder(&resource, m_doc_url, QString(), QString(), DOCX_TEMPLATE_LIMITS) &&
                          QFileInfo::exists(m_doc_url + QLatin1String("word/_rels/document.xml.rels"));
    if (unpacked) {
        m_doc_path = m_doc_url + QLatin1String("word/document.xml");
        m_numbering_path = m_doc_url + QLatin1String("word/numbering.xml");
        m_footer_path = m_doc_url + QLatin1String("word/footer.xml");
        m_rels_doc_path = m_doc_url + QLatin1String("word/_rels/document.xml.rels");
        m_footnotes_path = m_doc_url + QLatin1String("word/footnotes.xml");
        m_rels_footnotes_path = m_doc_url + QLatin1String("word/_rels/footnotes.xml.rels");
        m_media_path = m_doc_url + QLatin1String("word/media/");
        // These three parts are extended, not replaced, so their template text is loaded now. The
        // numbering text has to stop short of its closing tag, which close_output appends.
        m_num_xml = docx_read_text(m_numbering_path);
        m_footer_xml = docx_read_text(m_footer_path);
        m_rels_doc_xml = docx_read_text(m_rels_doc_path);
    }

    m_doc_xml = QLatin1String("<w:document") + DOCX_ROOT_NAMESPACES + QLatin1String("<w:body>");
    // The markup around each run is many times the run's text.
    m_doc_xml.reserve(content_size() * 12 + 4096);
    m_footnotes_xml = DOCX_XML_DECLARATION + QLatin1String("<w:footnotes") + DOCX_ROOT_NAMESPACES;
    // Ids -1 and 0 belong to the two separator notes, so the notes of the text start at 1.
    m_footnotes_xml += QLatin1String("<w:footnote w:type=\"separator\" w:id=\"-1\">") + DOCX_SEPARATOR_PARA_START +
                       QLatin1String("<w:separator/></w:r></w:p></w:footnote>");
    m_footnotes_xml += QLatin1String("<w:footnote w:type=\"continuationSeparator\" w:id=\"0\">") +
                       DOCX_SEPARATOR_PARA_START + QLatin1String("<w:continuationSeparator/></w:r></w:p></w:footnote>");

    // Ids from 3 up go to ordered items, one each; the items of begin_list_item all share id 1.
    m_numid = 3;
    m_sz = 22;
    // Links and pictures draw on this one counter, so no number is given out twice within a
    // document.
    m_hyperlink_id = 1;
    m_footnote_id = 0;
    m_cur_footnote_id = 0;
    m_prior_sz_before_footnote = 22;
    m_hyperlink_rels.clear();
    m_footnote_rels.clear();
    m_in_para = false;
    m_in_footnote = false;
    m_footnote_first_para = false;
    m_pending_page_break_before = false;
}

// Each part of the package resolves ids through its own relationships file, so a link in a
// footnote has to be recorded with the footnotes or its id would not be found.
void TkqExportDocX::add_relationship(const QString &xml)
{
    (m_in_footnote ? m_footnote_rels : m_hyperlink_rels) += xml;
}

QString &TkqExportDocX::current_xml()
{
    return m_in_footnote ? m_footnotes_xml : m_doc_xml;
}

// Hands out the break once and clears the flag, so two separators in a row give one page break,
// not two.
QString TkqExportDocX::page_break_before_prop()
{
    if (!m_pending_page_break_before)
        return QString();
    m_pending_page_break_before = false;
    return QStringLiteral("<w:pageBreakBefore/>");
}

// Must be the first thing written after a paragraph opens, because the schema allows the
// properties only ahead of the runs. Footnote paragraphs do not come here; begin_footnote_line
// writes their own.
void TkqExportDocX::write_paragraph_props(const QString &style, const QString &props_after_break)
{
    // The elements keep the order the schema gives them: the style first,
    // then the page break.
    m_doc_xml += QLatin1String("<w:pPr>");
    if (!style.isEmpty())
        m_doc_xml += QLatin1String("<w:pStyle w:val=\"") + style + QLatin1String("\"/>");
    m_doc_xml += page_break_before_prop();
    m_doc_xml += props_after_break;
    m_doc_xml += QLatin1String("</w:pPr>");
}

// Opens the paragraph that after_line closes; the begin method for the line's kind then adds the
// properties. The size is reset because a heading changes it for its whole line.
void TkqExportDocX::before_line(const QString &, const QString &, const QString &kind, const QString &, int, int, int)
{
    if (kind == QLatin1String("commentblock") || kind == QLatin1String("sep"))
        return;
    m_sz = 22;
    m_doc_xml += QLatin1String("<w:p>");
    m_in_para = true;
}

// m_in_para keeps a paragraph from being closed twice: begin_table may have ended it already, and
// a separator does not open one.
void TkqExportDocX::after_line(const QString &, const QString &kind)
{
    if (kind == QLatin1String("commentblock") || !m_in_para)
        return;
    m_doc_xml += QLatin1String("</w:p>");
    m_in_para = false;
}

// Nothing is written for the separator itself. The flag waits for the next call of
// write_paragraph_props, so a separator at the end of the text adds no empty page.
void TkqExportDocX::begin_separator(const QString &)
{
    m_pending_page_break_before = true;
}

void TkqExportDocX::begin_paragraph(const QString &, const QString &, const QString &, const QString &, bool, bool,
                                    bool)
{
    write_paragraph_props(QString(), DOCX_PARA_SPACING);
}

void TkqExportDocX::begin_codeblock(const QString &)
{
    write_paragraph_props(QString(), DOCX_PARA_SPACING);
}

void TkqExportDocX::begin_quote(const QString &)
{
    write_paragraph_props(QStringLiteral("IntenseQuote"),
                          QStringLiteral("<w:spacing w:before=\"195\" w:line=\"276\" w:lineRule=\"auto\"/>"));
}

// Space is in twentieths of a point and size in half-points: level 1 gets 480 and 28, that is 24
// pt above and 14 pt text, level 2 gets 10.5 pt and 13 pt, other levels 9.75 pt and 11 pt. m_sz
// has to be set after before_line, which resets it, and before the runs, which write it out.
void TkqExportDocX::begin_heading(int level)
{
    int before = 195;
    int line = 276;
    int size = 22;
    if (level == 1) {
        before = 480;
        size = 28;
    } else if (level == 2) {
        before = 210;
        size = 26;
    } else if (level == 3) {
        line = 271;
    }
    m_sz = size;
    write_paragraph_props(
        QStringLiteral("Heading") + docx_num(level),
        QStringLiteral("<w:spacing w:before=\"%1\" w:line=\"%2\" w:lineRule=\"auto\"/>").arg(before).arg(line));
}

// Levels outside the template's range move to the nearest one, so -1 becomes 0 and 10 becomes 8.
// The numbering goes ahead of the spacing, as the schema orders paragraph properties.
void TkqExportDocX::begin_list_item(int level, const QString &)
{
    const int ilvl = std::clamp(level, 0, DOCX_MAX_LIST_LEVEL);
    write_paragraph_props(QStringLiteral("ListParagraph"),
                          QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"1\"/></w:numPr>").arg(ilvl) +
                              DOCX_PARA_SPACING);
    m_doc_xml += QLatin1String("<w:r/>");
}

// Gives each item its own numbering id, all based on abstract numbering 1, so that counting
// carries over from one id to the next. If a document's first ordered items are 5 and 6, the item
// 5 gets id 3 with a start override of 5, and the item 6 gets id 4 with none and so continues at
// 6.
void TkqExportDocX::begin_ordered_item(int level, int number, const QString &prev_kind)
{
    const int ilvl = std::clamp(level, 0, DOCX_MAX_LIST_LEVEL);
    const int num_id = m_numid++;
    write_paragraph_props(
        QStringLiteral("ListParagraph"),
        QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>").arg(ilvl).arg(num_id) +
            DOCX_PARA_SPACING);
    m_doc_xml += QLatin1String("<w:r/>");

    // A list restarts at its first item's number and continues otherwise.
    m_num_xml += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"%2\">")
                     .arg(num_id)
                     .arg(ilvl);
    if (!is_ordered_list_type(prev_kind))
        m_num_xml += QStringLiteral("<w:startOverride w:val=\"%1\"/>").arg(std::max(number, 0));
    m_num_xml += QLatin1String("</w:lvlOverride></w:num>");
}

QString TkqExportDocX::run_fonts() const
{
    return m_run_fonts;
}

// The relationship holds the target and the run refers to it by id, so both have to go to the same
// part; m_in_footnote selects it for each.
void TkqExportDocX::write_hyperlink_run(const QString &text, const QString &target)
{
    const QString rid = QLatin1String("rIdh") + docx_num(m_hyperlink_id++);
    add_relationship(docx_relationship(rid, QStringLiteral("hyperlink"), xml_escape(target), true));
    QString &out = current_xml();
    out +=
        QLatin1String("<w:hyperlink r:id=\"") + rid + QLatin1String("\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/>");
    out += run_fonts();
    out += QLatin1String("<w:color w:val=\"auto\"/><w:sz w:val=\"") + docx_num(m_sz) +
           QLatin1String("\"/></w:rPr><w:t xml:space=\"preserve\">") + xml_escape(text) +
           QLatin1String("</w:t></w:r></w:hyperlink>");
}

// Comment runs leave nothing in the document, and the text of an image run names a picture, so it
// goes to write_image. The run properties follow the schema's order: style, fonts, bold, italic,
// strike, colour, size, highlight. A new one has to be inserted at its proper place.
void TkqExportDocX::write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run)
{
    if (run.comment)
        return;
    if (run.image) {
        write_image(text, kind, level);
        return;
    }
    if (text.isEmpty())
        return;

    QString &out = current_xml();
    if (run.url) {
        const QString rid = QLatin1String("rIdh") + docx_num(m_hyperlink_id++);
        out += QLatin1String("<w:hyperlink r:id=\"") + rid + QLatin1String("\">");
        add_relationship(docx_relationship(rid, QStringLiteral("hyperlink"), xml_escape(url_run_target(text)), true));
    }
    out += QLatin1String("<w:r><w:rPr>");
    if (run.url)
        out += QLatin1String("<w:rStyle w:val=\"Hyperlink\"/>");
    out += m_run_fonts;
    if (run.bold || is_heading_type(kind))
        out += QLatin1String("<w:b/>");
    if (run.italic)
        out += QLatin1String("<w:i/>");
    if (run.delete_)
        out += QLatin1String("<w:strike/>");
    out += QLatin1String("<w:color w:val=\"auto\"/><w:sz w:val=\"");
    out += docx_num(m_sz);
    out += QLatin1String("\"/>");
    if (run.marked)
        out += QLatin1String("<w:highlight w:val=\"yellow\"/>");
    // Without the preserve attribute readers may drop spaces at the ends of a run, joining words
    // where the formatting changes.
    out += QLatin1String("</w:rPr><w:t xml:space=\"preserve\">");
    xml_escape_into(out, text);
    out += QLatin1String("</w:t></w:r>");
    if (run.url)
        out += QLatin1String("</w:hyperlink>");
}

// Copies the preview into the package and writes an inline drawing for it. A failure on the way
// returns before the content type, relationship and markup are added, so the text goes on without
// the picture and the number taken stays unused.
void TkqExportDocX::write_image(const QString &object_text, const QString &kind, int level)
{
    const int id = m_hyperlink_id++;
    const QString rid = QLatin1String("rId") + docx_num(id);
    // The key ends before the first question mark: "pic1?w=300" looks up "pic1".
    const QString key = object_text.section(QLatin1Char('?'), 0, 0);
    const QString preview = attachments().get_preview_filename(key, QStringLiteral("large100"));
    if (preview.isEmpty() || m_media_path.isEmpty() || !ensure_directory(m_media_path))
        return;
    QString name = sanitize_file_name(rid + QLatin1Char('.') + DOCX_MEDIA_EXTENSION);
    name.remove(QLatin1Char(' '));
    const QString target = unique_file_name(m_media_path + name, QStringLiteral("_"), QString());
    // QFile::copy refuses to overwrite, so a file of that name has to go first.
    QFile::remove(target);
    if (!QFile::copy(preview, target))
        return;
    int width = 0;
    int height = 0;
    if (!image_size_of_file(target, width, height)) {
        // close_output packs the files of this folder, so a picture left out of the text must not
        // stay in it.
        QFile::remove(target);
        return;
    }
    const QString file_name = xml_escape(QFileInfo(target).fileName());

    qint64 cx = qint64(width) * EMU_PER_PIXEL;
    qint64 cy = qint64(height) * EMU_PER_PIXEL;
    qint64 max_cx = BODY_MAX_CX;
    qint64 max_cy = BODY_MAX_CY;
    if (m_in_footnote) {
        max_cx = FOOTNOTE_MAX_CX;
        max_cy = FOOTNOTE_MAX_CY;
    } else if ((is_list_type(kind) || is_ordered_list_type(kind)) && level >= 0) {
        // List items have less width: at level 1 the limit drops by 30 + 58 = 88 pixels, from
        // 6120130 to 5281930.
        max_cx -= (30 * qint64(level) + 58) * EMU_PER_PIXEL;
    }
    // Width is limited first, then height, each time working out the other side from the pixel
    // size to keep the proportions. A body picture of 1000 by 2000 pixels becomes 6120130 by
    // 12240260, then 4610100 by 9220200. The second step only shrinks, so the width limit still
    // holds.
    if (cx > max_cx) {
        cx = max_cx;
        cy = max_cx * height / width;
    }
    if (cy > max_cy) {
        cy = max_cy;
        cx = max_cy * width / height;
    }

    // One entry serves all pictures; close_output turns it into the content type that readers need
    // to accept the media files.
    if (!m_add_content_type.contains(DOCX_MEDIA_EXTENSION))
        m_add_content_type.append(DOCX_MEDIA_EXTENSION);
    add_relationship(docx_relationship(rid, QStringLiteral("image"), QLatin1String("media/") + file_name, false));

    const QString id_text = docx_num(id);
    const QString extent = QStringLiteral("cx=\"%1\" cy=\"%2\"").arg(cx).arg(cy);
    QString &out = current_xml();
    out += QLatin1String("<w:r><w:rPr><w:noProof/></w:rPr><w:drawing>"
                         "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent ") +
           extent + QLatin1String("/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"") + id_text +
           QLatin1String("\" name=\"") + file_name +
           QLatin1String("\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks "
                         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\"/>"
                         "</wp:cNvGraphicFramePr>"
                         "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                         "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                         "<pic:nvPicPr><pic:cNvPr id=\"") +
           id_text + QLatin1String("\" name=\"") + file_name +
           QLatin1String("\"/><pic:cNvPicPr><a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"/>"
                         "</pic:cNvPicPr></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"") +
           rid +
           QLatin1String("\" cstate=\"print\"><a:extLst><a:ext uri=\"{28A0092B-C50C-407E-A947-70E740481C1C}\">"
                         "<a14:useLocalDpi xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" "
                         "val=\"0\"/></a:ext></a:extLst></a:blip><a:srcRect/><a:stretch><a:fillRect/></a:stretch>"
                         "</pic:blipFill><pic:spPr bwMode=\"auto\"><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext ") +
           extent +
           QLatin1String("/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/>"
                         "</a:ln></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
}

void TkqExportDocX::write_link(const QString &text, const QString &url, const QString &)
{
    // An empty address becomes "/", so that the relationship has a target.
    write_hyperlink_run(text, url.isEmpty() ? QStringLiteral("/") : url);
}

void TkqExportDocX::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    write_text(text, QString(), -1, run);
}

void TkqExportDocX::write_footnote_link(const QString &text, const QString &url, const QString &title)
{
    write_link(text, url, title);
}

// Ends the open paragraph first, since a table stands beside paragraphs and may not lie inside
// one. The table width of 5000 is in fiftieths of a percent, so it fills the text width; the
// border size of 4 is in eighths of a point, half a point.
void TkqExportDocX::begin_table(int, int col_count, bool has_row_header, bool has_col_header)
{
    if (m_in_para) {
        m_doc_xml += QLatin1String("</w:p>");
        m_in_para = false;
    }
    m_doc_xml += QLatin1String("<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>");
    for (const char *side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        m_doc_xml += QLatin1String("<w:") + QLatin1String(side) +
                     QLatin1String(" w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>");
    m_doc_xml += QLatin1String("</w:tblBorders><w:tblLook w:val=\"04A0\"");
    if (has_row_header)
        m_doc_xml += QLatin1String(" w:firstRow=\"1\"");
    if (has_col_header)
        m_doc_xml += QLatin1String(" w:firstColumn=\"1\"");
    m_doc_xml += QLatin1String("/></w:tblPr><w:tblGrid>");
    // Equal shares of the text width: readers that size columns from the
    // grid alone drop a table whose columns have no width.
    const QString grid_col =
        QLatin1String("<w:gridCol w:w=\"") + docx_num(DOCX_TEXT_WIDTH / std::max(col_count, 1)) + QLatin1String("\"/>");
    // The division drops the remainder: three columns get 3212 twips each, 9636 of 9638. With no
    // columns the loop writes nothing, and the max above avoids a division by zero.
    for (int c = 0; c < col_count; ++c)
        m_doc_xml += grid_col;
    m_doc_xml += QLatin1String("</w:tblGrid>");
}

void TkqExportDocX::end_table()
{
    m_doc_xml += QLatin1String("</w:tbl>");
}

void TkqExportDocX::begin_table_row(int, int, int, bool, bool)
{
    m_doc_xml += QLatin1String("<w:tr>");
}

void TkqExportDocX::end_table_row(int, int, int, bool, bool)
{
    m_doc_xml += QLatin1String("</w:tr>");
}

// Shades header cells: with both flags set, row 0 and column 0 are grey and the cell at row 1,
// column 1 is not.
void TkqExportDocX::begin_table_cell(int row, int, int col, int, bool has_row_header, bool has_col_header)
{
    m_doc_xml += QLatin1String("<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>");
    if ((has_row_header && row == 0) || (has_col_header && col == 0))
        m_doc_xml += QLatin1String("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"f0f0f0\"/>");
    m_doc_xml += QLatin1String("</w:tcPr>");
}

void TkqExportDocX::end_table_cell(int, int, int, int, bool, bool)
{
    m_doc_xml += QLatin1String("</w:tc>");
}

// Cell paragraphs leave m_in_para alone, so after_line does not try to close one that
// end_cell_line has ended.
void TkqExportDocX::begin_cell_line(bool, bool)
{
    m_doc_xml += QLatin1String("<w:p>");
}

void TkqExportDocX::end_cell_line(bool, bool)
{
    m_doc_xml += QLatin1String("</w:p>");
}

// A cell must hold at least one paragraph, or Word treats the file as damaged.
void TkqExportDocX::write_empty_cell()
{
    m_doc_xml += QLatin1String("<w:p><w:pPr/></w:p>");
}

// Opens a paragraph for what follows the table; after_line closes it. It also keeps two tables
// apart, as Word joins tables with nothing between them.
void TkqExportDocX::after_table()
{
    m_doc_xml += QLatin1String("<w:p>");
    m_in_para = true;
}

// Puts the reference mark in the body, then turns the output over to the footnotes part until
// end_footnote. Footnotes cannot nest, as there is one flag and one saved size. Note text is 20
// half-points, 10 pt.
void TkqExportDocX::begin_footnote()
{
    m_cur_footnote_id = ++m_footnote_id;
    const QString id = docx_num(m_cur_footnote_id);
    m_doc_xml += QLatin1String("<w:r>") + DOCX_FOOTNOTE_REF_RPR + QLatin1String("<w:footnoteReference w:id=\"") + id +
                 QLatin1String("\"/></w:r>");
    m_footnotes_xml += QLatin1String("<w:footnote w:id=\"") + id + QLatin1String("\">");
    m_in_footnote = true;
    m_footnote_first_para = true;
    m_prior_sz_before_footnote = m_sz;
    m_sz = 20;
}

void TkqExportDocX::begin_footnote_line()
{
    m_footnotes_xml += QLatin1String("<w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/>"
                                     "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>");
    // The note's own number and a space go into its first paragraph only.
    if (m_footnote_first_para) {
        m_footnotes_xml += QLatin1String("<w:r>") + DOCX_FOOTNOTE_REF_RPR +
                           QLatin1String("<w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>");
        m_footnote_first_para = false;
    }
}

void TkqExportDocX::end_footnote_line()
{
    m_footnotes_xml += QLatin1String("</w:p>");
}

void TkqExportDocX::write_empty_footnote()
{
    begin_footnote_line();
    end_footnote_line();
}

// If the first-paragraph flag is still set, no line was begun; a footnote needs a paragraph, so an
// empty one is added. The size in force before the note then returns for the rest of the line.
void TkqExportDocX::end_footnote()
{
    if (m_footnote_first_para)
        write_empty_footnote();
    m_footnotes_xml += QLatin1String("</w:footnote>");
    m_in_footnote = false;
    m_footnote_first_para = false;
    m_sz = m_prior_sz_before_footnote;
}

// Builds the runs that replace the placeholder in the template's footer: a tab, the footer text, a
// tab and the page number field. The tabs lead to the stops that close_output sets, and the 1 is
// shown only until a reader updates the field.
QString TkqExportDocX::footer_content() const
{
    const QString f = xml_escape(m_sysfont_name);
    const QFont font = create_gp_font(default_ui_font_name(), FONT_STYLE_REGULAR, 15);
    // The text is shortened before it is escaped, so the cut cannot fall inside an entity.
    const QString footer = xml_escape(ellipsize_text(export_footer(), font, 500));
    return QLatin1String("<w:r><w:tab/></w:r><w:r><w:rPr><w:rFonts w:ascii=\"") + f +
           QLatin1String("\" w:eastAsia=\"") + f + QLatin1String("\" w:hAnsi=\"") + f +
           QLatin1String("\" w:hint=\"eastAsia\"/><w:color w:val=\"999999\"/><w:sz w:val=\"26\"/>"
                         "<w:szCs w:val=\"26\"/><w:lang w:eastAsia=\"zh-CN\"/></w:rPr><w:t xml:space=\"preserve\"> ") +
           footer +
           QLatin1String("</w:t></w:r><w:r><w:tab/></w:r><w:fldSimple w:instr=\" PAGE \\* MERGEFORMAT \">"
                         "<w:r><w:rPr><w:rFonts w:ascii=\"") +
           f + QLatin1String("\" w:hAnsi=\"") + f +
           QLatin1String("\"/><w:color w:val=\"999999\"/><w:sz w:val=\"20\"/></w:rPr><w:t>1</w:t></w:r>"
                         "</w:fldSimple>");
}

void TkqExportDocX::close_output(const QString &filename)
{
    // The unpacked parts go whatever happens below, errors included.
    struct TempFolderGuard {
        TkqExportDocX *writer;
        ~TempFolderGuard() { writer->remove_temp_folder(); }
    } guard{this};

    // This is where a failed unpacking in open_output comes to light.
    if (m_doc_path.isEmpty())
        throw EkqExportWriteError(filename, QStringLiteral("the document template could not be unpacked"));

    // The section properties must be the body's last element, so they wait until all lines are
    // written. rIdFooter is not added below, so the template's relationships have to define it.
    // Margins of 1134 twips are 2 cm.
    m_doc_xml += QLatin1String("<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/>"
                               "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
                               "w:bottom=\"1134\" w:left=\"1134\" w:header=\"28\" w:footer=\"28\" w:gutter=\"0\"/>"
                               "<w:cols w:space=\"1650\"/></w:sectPr></w:body></w:document>");

    if (!m_footer_xml.isEmpty()) {
        // Centring would not put the page number at the right edge, so tab stops replace it: 4819
        // is the middle of the 9638 twips of text width and 9638 its end.
        m_footer_xml.replace(QLatin1String("<w:jc w:val=\"center\"/>"),
                             QLatin1String("<w:tabs><w:tab w:val=\"center\" w:pos=\"4819\"/>"
                                           "<w:tab w:val=\"right\" w:pos=\"9638\"/></w:tabs>"));
        m_footer_xml.replace(QLatin1String("<!---->"), footer_content());
    }
    m_num_xml += QLatin1String("</w:numbering>");

    write_export_file(m_doc_path, m_doc_xml);
    write_export_file(m_numbering_path, m_num_xml);
    if (!m_footer_xml.isEmpty())
        write_export_file(m_footer_path, m_footer_xml);

    if (m_footnote_id > 0) {
        m_footnotes_xml += QLatin1String("</w:footnotes>");
        write_export_file(m_footnotes_path, m_footnotes_xml);
        // The footnotes get a relationships file only when a note holds a link or a picture.
        if (!m_footnote_rels.isEmpty())
            write_export_file(m_rels_footnotes_path,
                              DOCX_XML_DECLARATION +
                                  QLatin1String("<Relationships "
                                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                                "relationships\">") +
                                  m_footnote_rels + QLatin1String("</Relationships>"));
    }

    QString rels_tail = QStringLiteral("  ");
    if (m_footnote_id > 0)
        rels_tail += docx_relationship(
            QStringLiteral("rIdFn"), QStringLiteral("footnotes"), QStringLiteral("footnotes.xml"), false);
    rels_tail += m_hyperlink_rels + QLatin1String("\n</Relationships>");
    // The tail ends with a closing tag of its own and replaces the template's, which places the
    // new relationships after the existing ones.
    const qsizetype rels_end = m_rels_doc_xml.indexOf(QLatin1String("</Relationships>"));
    if (rels_end >= 0)
        m_rels_doc_xml.replace(rels_end, qsizetype(strlen("</Relationships>")), rels_tail);
    write_export_file(m_rels_doc_path, m_rels_doc_xml);

    const QString font_table_path = m_doc_url + QLatin1String("word/fontTable.xml");
    QString font_table = docx_read_text(font_table_path);
    if (!font_table.isEmpty()) {
        font_table.remove(QLatin1String("<w:font w:name=\"PingFang SC Regular\"><w:charset w:val=\"86\"/></w:font>"));
        write_export_file(font_table_path, font_table);
    }

    // With no picture and no footnote there is nothing to add, and the template's list of types
    // stays untouched.
    if (m_add_content_type.size() > 1 || m_footnote_id > 0) {
        const QString types_path = m_doc_url + QLatin1String("[Content_Types].xml");
        QString types = docx_read_text(types_path);
        QString defaults;
        for (qsizetype i = 1; i < m_add_content_type.size(); ++i)
            defaults += QLatin1String("<Default Extension=\"") + m_add_content_type[i] +
                        QLatin1String("\" ContentType=\"image/") + m_add_content_type[i] + QLatin1String("\"/>");
        const qsizetype png = types.indexOf(DOCX_PNG_DEFAULT);
        if (png >= 0)
            types.insert(png + DOCX_PNG_DEFAULT.size(), defaults);
        // A part may be declared only once, so a template that already lists the footnotes is left
        // as it is.
        if (m_footnote_id > 0 && !types.contains(QLatin1String("/word/footnotes.xml"))) {
            const qsizetype end = types.indexOf(QLatin1String("</Types>"));
            if (end >= 0)
                types.insert(end, DOCX_FOOTNOTES_OVERRIDE);
        }
        write_export_file(types_path, types);
    }

    // With no file name the parts are discarded along with the work folder and no package is made.
    if (filename.isEmpty())
        return;
    // The package is built beside the target and takes its place only when
    // complete; "[Content_Types].xml" goes first, every other part once.
    const QString partial = export_partial_file(filename);
    if (!zip_masks(m_doc_url,
                   {QStringLiteral("[Content_Types].xml"), QStringLiteral("*.*"), QStringLiteral("_rels/.rels")},
                   partial,
                   QString())) {
        // Only the unfinished file is removed; an existing target stays as it was, since
        // replace_export_target is not reached.
        QFile::remove(partial);
        throw EkqExportWriteError(filename, QStringLiteral("the package could not be written"));
    }
    replace_export_target(partial, filename);
}
