// The walk from pasted HTML to sheet text, and the checks on image sources.

#include "editor/html_import.h"

#include "core/download.h"
#include "core/file_utils.h"
#include "core/image_utils.h"
#include "core/packed_text.h"
#include "core/paths.h"
#include "core/text_segmentation.h"
#include "library/attachments.h"
#include "library/dom_tree.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <memory>
#include <vector>

namespace html_import_walk {

const QString REF_HEAD = QStringLiteral("@@NIVRA_HTML_FOOTNOTE_REF_");

// Takes off one pair of double quotes. The length test keeps a lone quote character from being
// taken as both the opening and the closing one.
QString unquoted(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

// A value that is empty under the given name is looked up once more under the upper-case name.
// Quotes come off before the references are decoded, so a "&quot;" at the edge of a value stays
// part of it.
QString attr(const TDomTreeNode *node, const char *name)
{
    QString v = node->GetAttrValue(QLatin1String(name));
    if (v.isEmpty())
        v = node->GetAttrValue(QString::fromLatin1(name).toUpper());
    // Attribute values carry character references as text does ("&amp;"
    // in an address).
    return html_unescape(unquoted(v));
}

// Brings link targets and element ids to one form, so that a reference and its definition meet
// under the same key in m_defs: "page#FN1", "#fn1" and "fn1" all give "fn1".
QString normalized_id(const QString &value)
{
    QString v = unquoted(value.trimmed().toLower());
    const qsizetype hash = v.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        v = v.mid(hash + 1);
    return v;
}

// Expects the lower-case form that normalized_id() gives. The "fn" test is a prefix test, so
// "fnref1" passes as well; element() picks out back links before asking here, while a definition
// is open.
bool is_footnote_id(const QString &id)
{
    return id.startsWith(QLatin1String("fn")) || id.startsWith(QLatin1String("user-content-fn")) ||
           id.contains(QLatin1String("footnote")) || id.contains(QLatin1String("endnote"));
}

// The picture kinds by content, as file extensions.
QString extension_of_kind(uint8_t kind)
{
    switch (kind) {
    case IMAGE_KIND_BMP:
        return QStringLiteral(".bmp");
    case IMAGE_KIND_GIF:
        return QStringLiteral(".gif");
    case IMAGE_KIND_JPEG:
        return QStringLiteral(".jpg");
    case IMAGE_KIND_PNG:
        return QStringLiteral(".png");
    case IMAGE_KIND_WEBP:
        return QStringLiteral(".webp");
    // An empty extension stands for "no picture" to the callers.
    default:
        return QString();
    }
}

// A regular file whose content is a picture; '' otherwise.
QString picture_extension_of_file(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile())
        return QString();
    try {
        return extension_of_kind(image_type_of_file(file));
    } catch (const std::exception &) {
        // A failure while reading the file counts as "no picture", so one bad image does not end
        // the whole import.
        return QString();
    }
}

// A temporary file removed when the holder goes.
struct TempFile {
    // An empty path means there is nothing to remove. Whoever renames the file must store the new
    // name here, as named_by_content() does, or the renamed file stays on disk.
    QString path;
    ~TempFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// Checks a size named by the pasted HTML before it replaces the size from the options.
bool known_size(const QString &size)
{
    return size == QLatin1String("original") || attachment_preview_sizes().contains(size);
}

QString collapsed_white_space(const QString &text)
{
    // QChar::isSpace() would be too wide here: it also accepts the no-break space, which has to
    // survive as text.
    auto html_space = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
               c == QLatin1Char('\f');
    };
    QString out;
    out.reserve(text.size());
    bool in_space = false;
    for (const QChar c : text) {
        if (html_space(c)) {
            if (!in_space)
                out += QLatin1Char(' ');
            in_space = true;
        } else {
            out += c;
            in_space = false;
        }
    }
    return out;
}

// Turns the stream of parser nodes into sheet text in one pass. For each node step() tracks
// footnote containers, element() updates the state flags and writes block ends and marks, and
// write_text() adds the node's text by that state. Output goes through target(), which picks the
// result, a table cell or a footnote definition. The state is never reset as a whole, so one
// object serves one run, and the options are held by reference and must outlive it.
class Walk
{
public:
    explicit Walk(const TkqHtmlImportOptions &options) : m_opt(options) {}

    // '' when the parser gives up on the HTML.
    QString run(const QString &html)
    {
        if (!visit_html_nodes(html, [this](const TkqHtmlNode &node) { step(node); }))
            return QString();
        // A definition may still be open when the HTML ends; it has to be in m_defs before
        // resolve() looks it up.
        close_definition();
        return resolve(m_result);
    }

private:
    const TkqHtmlImportOptions &m_opt;
    // Counts imported pictures only; a source that fails does not use up a place under max_images.
    int m_images_taken = 0;
    // Started by the first web picture and shared by those after it, so the time limit covers all
    // downloads of the walk together.
    QElapsedTimer m_download_clock;
    QString m_result;
    QString m_cell;
    // Length of each target at its last block end; end_block() starts its search from there.
    qsizetype m_result_done = 0, m_cell_done = 0, m_def_done = 0;
    bool m_cell_open = false;
    QString m_def_text;
    QString m_def_id;
    bool m_def_open = false;
    // m_code_begun tells that the current code line already has its "`` " prefix, so text split
    // over several nodes does not get a second one.
    bool m_head = false, m_style = false, m_script = false, m_pre = false, m_codeblock = false, m_code_begun = false;
    bool m_quote = false, m_quote_begun = false, m_inline_code = false, m_link = false;
    // m_marker_pending is set by a list item's opening and cleared by its end; while it is set,
    // another item opening gets no marker.
    bool m_fn_ref = false, m_fn_backref = false, m_mso_bullet = false, m_thead = false, m_marker_pending = false;
    bool m_heading[6] = {};
    // m_ol_counter holds the last number given out, so an item raises it before writing it.
    int m_li_depth = 0, m_ol_depth = 0, m_ul_depth = 0, m_ol_counter = 0, m_footer_depth = 0;
    // Kept equal to the length of m_containers, which holds the tag names of the open footnote
    // containers, the innermost last.
    int m_container_depth = 0;
    QStringList m_containers;
    std::unique_ptr<TkqTable> m_table;
    // -1 means no row or column yet; both are raised before they are used.
    int m_row = -1, m_col = -1;
    QString m_href, m_title;
    // One footnote link: the normalized id it points to, and its visible text, which is shown if
    // no definition with that id turns up.
    struct Ref {
        QString id;
        QString text;
    };
    std::vector<Ref> m_refs;
    // Index into m_refs of the link being read, -1 outside one.
    int m_reading_ref = -1;
    QHash<QString, QString> m_defs;

    // Tells whether markup may be written at all; plain text and code output both go without it.
    bool marks() const { return !m_opt.text_only && !m_opt.code_mode; }
    bool in_heading() const
    {
        for (bool h : m_heading)
            if (h)
                return true;
        return false;
    }

    // Chooses where output goes; nullptr means it is dropped. The order matters: a definition lies
    // inside a footnote container, so it is asked for first, and what the container holds outside
    // its definitions is lost. In the same way text between the cells of a table has no place,
    // while text in a cell does.
    QString *target()
    {
        if (m_def_open)
            return &m_def_text;
        if (m_container_depth > 0)
            return nullptr;
        if (m_cell_open)
            return &m_cell;
        if (m_table)
            return nullptr;
        return &m_result;
    }

    // Nothing but a block's prefix is written on the current line yet.
    bool at_line_start()
    {
        const QString *t = target();
        if (!t)
            return false;
        const QStringView line = QStringView(*t).mid(t->lastIndexOf(QLatin1Char('\n')) + 1);
        // Each prefix written at the start of a line has its alternative here, the empty line
        // included. A new kind of prefix needs adding, or the blank after it would be trimmed by
        // end_block() and source layout behind it kept by step().
        static const QRegularExpression prefix(QStringLiteral("^(\\t*- |#{1,6} |> |`` |%% |\\t*[0-9]+\\. )?$"));
        return prefix.match(line.toString()).hasMatch();
    }

    void emit_text(const QString &text)
    {
        if (QString *t = target())
            *t += text;
    }

    // Ends the current line. With at_start, for a block's opening, an empty target stays empty.
    // Without gap one LF is added, but two in a row make a blank line: for "<p>a</p><p>b</p>" the
    // first "/p" gives "a\n", the second "p" gives "a\n\n", and the end is "a\n\nb\n". With gap
    // the blank line comes at once. An existing "\n\n" is not lengthened.
    void end_block(bool at_start, bool gap)
    {
        QString *t = target();
        if (!t || (at_start && t->isEmpty()))
            return;
        // Only the part written since the last block end can hold a new
        // LF + space + LF: the target is never searched whole again.
        qsizetype &done = t == &m_result ? m_result_done : t == &m_cell ? m_cell_done : m_def_done;
        // Cells and definitions are cleared between uses while their positions are not, so a
        // position may lie behind the end of the text.
        done = std::min(done, t->size());
        // The pattern has three characters, so a match that includes new text can begin up to two
        // characters before the old end.
        const qsizetype from = std::max<qsizetype>(0, done - 2);
        if (t->indexOf(QLatin1String("\n \n"), from) >= 0)
            t->replace(from, t->size() - from, t->mid(from).replace(QLatin1String("\n \n"), QLatin1String("\n")));
        // A prefix with nothing written after it is taken back and only its LF stays: "a\n- "
        // becomes "a\n".
        static const char *const dangling[] = {"\n`` ", "\n> ", "\n%% ", "\n- "};
        for (const char *d : dangling)
            if (t->endsWith(QLatin1String(d))) {
                t->chop(qsizetype(qstrlen(d)) - 1);
                break;
            }
        if (t->endsWith(QLatin1String("\n ")))
            t->chop(1);
        // Source layout before a block's end is no blank of the text either.
        if (!m_pre && !m_codeblock && !at_line_start())
            while (t->endsWith(QLatin1Char(' ')))
                t->chop(1);
        if (!t->endsWith(QLatin1String("\n\n"))) {
            if (gap)
                *t += t->endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
            else
                *t += QLatin1Char('\n');
        }
        done = t->size();
    }

    // Files the open definition under its id and resets the state; without an open one it only
    // clears. Several closing tags may call it for the same definition. A second definition with
    // the same id replaces the first.
    void close_definition()
    {
        if (m_def_open && !m_def_id.isEmpty())
            m_defs.insert(m_def_id, m_def_text.trimmed());
        m_def_open = false;
        m_def_text.clear();
        m_def_id.clear();
    }

    // Code output takes the text as it is, since escape characters would become part of the code.
    QString escaped(const QString &text) const
    {
        return m_opt.code_mode ? text : TkqMarkdownUtils::escape_text(text, false);
    }

    // One pass over the text, whatever the number of references.
    QString resolve(const QString &text) const
    {
        if (m_refs.empty())
            return text;
        QString out;
        out.reserve(text.size());
        qsizetype copied = 0;
        for (qsizetype at = text.indexOf(REF_HEAD); at >= 0; at = text.indexOf(REF_HEAD, at + 1)) {
            const qsizetype num = at + REF_HEAD.size();
            const qsizetype end = text.indexOf(QLatin1String("@@"), num);
            bool ok = false;
            const int i = end > num ? QStringView(text).mid(num, end - num).toInt(&ok) : -1;
            // The pasted text may itself contain the head, so a number that is missing, unreadable
            // or outside m_refs leaves the passage as it stands.
            if (!ok || i < 0 || i >= int(m_refs.size()))
                continue;
            const Ref &ref = m_refs[size_t(i)];
            const auto it = m_defs.constFind(ref.id);
            out += QStringView(text).mid(copied, at - copied);
            // Without a definition the link's own text takes the place of the reference, so
            // nothing readable is lost.
            out += it != m_defs.constEnd() ? footnote_markup(*it) : ref.text;
            copied = end + 2;
            // The loop adds one more, so the search resumes at end + 2, right behind the closing
            // "@@" and level with copied.
            at = end + 1;
        }
        out += QStringView(text).mid(copied);
        return out;
    }

    bool code_prefix_allowed() const { return !m_opt.text_only && !m_opt.code_mode && m_li_depth == 0; }

    void write_text(const QString &text)
    {
        if (m_fn_ref && m_reading_ref >= 0) {
            m_refs[size_t(m_reading_ref)].text += TkqMarkdownUtils::escape_text(text, false);
            return;
        }
        if (in_heading()) {
            emit_text(escaped(text));
            return;
        }
        if (m_codeblock && m_pre) {
            // One node may hold many lines, and each needs its own prefix. "a\nb" gives "`` a\n``
            // b"; if the node ends in LF, the prefix of the next line is written ahead, and
            // end_block() takes it back when no more code follows.
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                const bool last = i + 1 == lines.size();
                // The empty piece behind a final LF is not a line of its own.
                if (last && lines[i].isEmpty())
                    break;
                if (!m_code_begun && code_prefix_allowed()) {
                    emit_text(QStringLiteral("`` "));
                    m_code_begun = true;
                }
                emit_text(lines[i]);
                if (!last) {
                    emit_text(QStringLiteral("\n"));
                    m_code_begun = false;
                }
            }
            if (text.endsWith(QLatin1Char('\n'))) {
                emit_text(QStringLiteral("`` "));
                m_code_begun = true;
            }
            return;
        }
        if (m_codeblock) {
            if (!m_code_begun && code_prefix_allowed()) {
                emit_text(QStringLiteral("`` "));
                m_code_begun = true;
            }
            emit_text(text);
            return;
        }
        if (m_quote) {
            // The prefix is written once for each paragraph of the quote; a "p" inside it clears
            // m_quote_begun again.
            if (!m_quote_begun && code_prefix_allowed())
                emit_text(QStringLiteral("> "));
            m_quote_begun = true;
            emit_text(escaped(text));
            return;
        }
        if (m_link) {
            // A link whose text is its own address, or a mail address behind "mailto:", is written
            // as the bare address instead of as link markup. It is not escaped, since escape
            // characters would change the address.
            if ((text == m_href &&
                 (m_href.startsWith(QLatin1String("http://")) || m_href.startsWith(QLatin1String("https://")) ||
                  m_href.contains(QLatin1Char('@')))) ||
                (text.contains(QLatin1Char('@')) && m_href == QLatin1String("mailto:") + text))
                emit_text(text);
            else if (!marks())
                emit_text(escaped(text));
            else
                emit_text(link_markup(text, m_href, m_title));
            return;
        }
        // Inside a code span escape characters would show up as text, so the text goes in
        // unchanged.
        emit_text(m_opt.code_mode || m_inline_code ? text : escaped(text));
    }

    void step(const TkqHtmlNode &html_node)
    {
        const TDomTreeNode *node = html_node.node;
        const QString &tag = html_node.tag;
        QString text = html_node.text;
        const bool closing = tag.startsWith(QLatin1Char('/'));
        const QString name = closing ? tag.mid(1) : tag;
        // Footnote containers.
        if (!closing && (tag == QLatin1String("footer") || tag == QLatin1String("section") ||
                         tag == QLatin1String("div") || tag == QLatin1String("ol") || tag == QLatin1String("aside"))) {
            // Class, id and role are searched together, so role="doc-endnotes" marks a container
            // just as class="footnotes" does. A value with "footnote-layout" in any of the three
            // rules the element out.
            const QString probe =
                (attr(node, "class") + QLatin1Char(' ') + attr(node, "id") + QLatin1Char(' ') + attr(node, "role"))
                    .toLower();
            if (!probe.contains(QLatin1String("footnote-layout")) &&
                (probe.contains(QLatin1String("footnote")) || probe.contains(QLatin1String("endnote")))) {
                ++m_container_depth;
                m_containers << tag;
            }
        } else if (closing && !m_containers.isEmpty() && name == m_containers.last()) {
            // The last definition may lack its "/li", so it is filed before the container is left.
            close_definition();
            m_containers.removeLast();
            --m_container_depth;
        }
        // Runs for nodes without text and for hidden ones as well: the flags tested next are set
        // and cleared in there, and text may be replaced.
        if (!element(html_node, text))
            return;
        if (m_head || m_style || m_script || text.isEmpty() || m_mso_bullet || m_fn_backref)
            return;
        // Outside "pre", white space in HTML source is layout of the source:
        // a run of it, line breaks included, is one space.
        if (!m_pre) {
            text = collapsed_white_space(text);
            // Source layout at the start of a line (after "<p>" and a line
            // break, or after a list item's marker) is no blank of the text.
            if (text.startsWith(QLatin1Char(' ')) && at_line_start())
                text.remove(0, 1);
            if (text.isEmpty())
                return;
        }
        write_text(text);
    }

    // The element rules; false: the node gives no text.
    bool element(const TkqHtmlNode &html_node, QString &text)
    {
        // The text is passed by reference, so a rule here can change what step() writes
        // afterwards.
        const TDomTreeNode *node = html_node.node;
        const QString &tag = html_node.tag;
        const QString cls = attr(node, "class").toLower();
        if (tag == QLatin1String("head") || tag == QLatin1String("/head")) {
            m_head = tag == QLatin1String("head");
            return false;
        }
        if (tag == QLatin1String("style") || tag == QLatin1String("/style")) {
            m_style = tag == QLatin1String("style");
            return false;
        }
        // Scripts never give text (pasted pages carry them in the body).
        if (tag == QLatin1String("script") || tag == QLatin1String("/script")) {
            m_script = tag == QLatin1String("script");
            return false;
        }
        if (tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1] >= QLatin1Char('1') && tag[1] <= QLatin1Char('6')) {
            const int level = tag[1].digitValue();
            m_heading[level - 1] = true;
            // Inside a list item a heading starts no new line and gets no "#": the item's line
            // goes on.
            if (m_li_depth == 0) {
                end_block(true, true);
                if (marks())
                    emit_text(QString(level, QLatin1Char('#')) + QLatin1Char(' '));
            }
            return true;
        }
        if (tag.size() == 3 && tag.startsWith(QLatin1String("/h")) && tag[2] >= QLatin1Char('1') &&
            tag[2] <= QLatin1Char('6')) {
            m_heading[tag[2].digitValue() - 1] = false;
            if (m_li_depth == 0)
                end_block(false, false);
            return true;
        }
        if (tag == QLatin1String("pre") || tag == QLatin1String("/pre")) {
            m_pre = tag == QLatin1String("pre");
        } else if (tag == QLatin1String("footer")) {
            ++m_footer_depth;
        } else if (tag == QLatin1String("/footer")) {
            close_definition();
            --m_footer_depth;
        } else if (tag == QLatin1String("table")) {
            // A "table" opening inside an open table does not replace the one being filled.
            if (!m_table) {
                m_table = std::make_unique<TkqTable>();
                m_row = m_col = -1;
                m_thead = false;
            }
        } else if (tag == QLatin1String("/table")) {
            if (m_table) {
                // With m_table emptied, target() leads to m_result again for the text after the
                // table.
                std::unique_ptr<TkqTable> table = std::move(m_table);
                m_cell_open = false;
                m_cell.clear();
                if (m_def_open || m_container_depth > 0) {
                    // A table inside a footnote gives nothing.
                } else {
                    if (!m_result.isEmpty() && !m_result.endsWith(QLatin1String("\n\n")))
                        m_result += QLatin1Char('\n');
                    m_result += TABLE_PREFIX + table->get_table_text() + QStringLiteral("]\n");
                }
            }
        } else if (tag == QLatin1String("thead") || tag == QLatin1String("/thead")) {
            if (m_table)
                m_thead = tag == QLatin1String("thead");
        } else if (tag == QLatin1String("tr")) {
            if (m_table) {
                m_table->add_row();
                ++m_row;
                m_col = -1;
            }
        } else if (tag == QLatin1String("th") || tag == QLatin1String("td")) {
            if (m_table) {
                ++m_col;
                // A cell may come without a "tr" before it; the first row is then made here.
                if (m_row < 0) {
                    m_table->add_row();
                    m_row = 0;
                }
                // The table grows to its widest row: a third cell has m_col 2, so columns are
                // added until there are three.
                while (m_table->col_count() <= m_col)
                    m_table->add_col();
                // A "th" in the first row but not its first column shows a header row, and one in
                // the first column below the first row shows a header column. The corner cell
                // alone could belong to either, so it decides nothing.
                if (m_thead)
                    m_table->set_has_row_header(true);
                else if (tag == QLatin1String("th") && m_row == 0 && m_col > 0)
                    m_table->set_has_row_header(true);
                else if (tag == QLatin1String("th") && m_col == 0 && m_row > 0)
                    m_table->set_has_col_header(true);
                m_cell.clear();
                m_cell_open = true;
            }
        } else if (tag == QLatin1String("/th") || tag == QLatin1String("/td")) {
            if (m_table && m_cell_open && m_row >= 0 && m_col >= 0)
                m_table->set_cell(m_row, m_col, m_cell.trimmed());
            m_cell_open = false;
            m_cell.clear();
        } else if (tag == QLatin1String("blockcode") || tag == QLatin1String("/blockcode")) {
            m_codeblock = tag == QLatin1String("blockcode");
            m_code_begun = false;
            // The flag is also the at_start argument: an opening leaves an empty target empty, a
            // closing ends the line.
            end_block(m_codeblock, false);
        } else if (tag == QLatin1String("blockquote") || tag == QLatin1String("/blockquote")) {
            m_quote = tag == QLatin1String("blockquote");
            m_quote_begun = false;
            end_block(m_quote, false);
        } else if (tag == QLatin1String("p") || tag == QLatin1String("div") || tag == QLatin1String("section")) {
            // Paragraphs inside a heading or a list item stay on its line; a line break here would
            // part the text from its "#" or marker.
            if (!in_heading() && m_li_depth == 0)
                end_block(true, false);
            // A new paragraph in a quote or code block starts a new line, which needs its prefix
            // again.
            if (m_quote)
                m_quote_begun = false;
            else if (m_codeblock)
                m_code_begun = false;
        } else if (tag == QLatin1String("/p") || tag == QLatin1String("/section")) {
            if (m_li_depth == 0)
                end_block(false, false);
        } else if (tag == QLatin1String("br") || tag == QLatin1String("br/")) {
            end_block(false, false);
            if (m_inline_code && marks())
                emit_text(QStringLiteral("`"));
        } else if (tag == QLatin1String("strong") || tag == QLatin1String("b") || tag == QLatin1String("/strong") ||
                   tag == QLatin1String("/b")) {
            // Bold marks are left out in headings, unlike the marks for italics and strikethrough.
            if (!in_heading() && marks())
                emit_text(QStringLiteral("**"));
        } else if (tag == QLatin1String("em") || tag == QLatin1String("i") || tag == QLatin1String("/em") ||
                   tag == QLatin1String("/i")) {
            if (marks())
                emit_text(QStringLiteral("*"));
        } else if (tag == QLatin1String("s") || tag == QLatin1String("strike") || tag == QLatin1String("/s") ||
                   tag == QLatin1String("/strike")) {
            if (marks())
                emit_text(QStringLiteral("~~"));
        } else if (tag == QLatin1String("code") || tag == QLatin1String("/code")) {
            const bool open = tag == QLatin1String("code");
            // "code" inside "pre" is a code block with a prefix on its lines; anywhere else it is
            // a span between backticks.
            if (m_pre) {
                m_codeblock = open;
                m_code_begun = false;
                end_block(open, false);
            } else {
                m_inline_code = open;
                // Code inside a link is the link's text: the link object
                // cannot sit inside a code span.
                if (marks() && !m_link)
                    emit_text(QStringLiteral("`"));
            }
        } else if (tag == QLatin1String("ol")) {
            ++m_ol_depth;
            // A list that starts at another number goes on counting from it.
            bool numbered = false;
            const int start = attr(node, "start").trimmed().toInt(&numbered);
            // The counter is set one below the start: start="5" stores 4 and the first item
            // becomes "5. ". A start that is missing, not a number, below 1 or too large counts
            // from 1.
            m_ol_counter = numbered && start > 0 && start < 1000000000 ? start - 1 : 0;
            if (m_li_depth > 0)
                m_marker_pending = false;
        } else if (tag == QLatin1String("/ol")) {
            m_ol_depth = std::max(0, m_ol_depth - 1);
        } else if (tag == QLatin1String("ul")) {
            ++m_ul_depth;
            // A nested list's first item opens while its parent's marker is
            // still pending: it gets its own marker like its siblings.
            if (m_ul_depth > 1)
                m_marker_pending = false;
        } else if (tag == QLatin1String("/ul")) {
            m_ul_depth = std::max(0, m_ul_depth - 1);
        } else if (tag == QLatin1String("li")) {
            const QString id = normalized_id(attr(node, "id"));
            // Both signs are needed, the place and the id; an ordinary list in a page footer stays
            // a list.
            if ((m_container_depth > 0 || m_footer_depth > 0) && is_footnote_id(id)) {
                // The item before may have no "/li", so its definition is filed before the new one
                // takes over the fields.
                close_definition();
                m_def_open = true;
                m_def_id = id;
                m_def_text.clear();
            } else {
                ++m_li_depth;
                end_block(true, false);
                QString mark;
                // Depth 1 gives "- ", depth 3 gives two tabs and "- ".
                if (m_ul_depth == 1)
                    mark = QStringLiteral("- ");
                else if (m_ul_depth > 1)
                    mark = QString(m_ul_depth - 1, QLatin1Char('\t')) + QStringLiteral("- ");
                else if (m_ol_depth > 0)
                    mark = QString::number(++m_ol_counter) + QStringLiteral(". ");
                if (!m_marker_pending && marks())
                    emit_text(mark);
                m_marker_pending = true;
            }
        } else if (tag == QLatin1String("/li")) {
            if (m_def_open) {
                close_definition();
            } else {
                // A definition does not raise m_li_depth, so only ordinary items lower it; a stray
                // "/li" leaves it at 0.
                m_li_depth = std::max(0, m_li_depth - 1);
                m_marker_pending = false;
            }
        } else if (tag == QLatin1String("hr")) {
            if (marks()) {
                end_block(true, false);
                emit_text(QStringLiteral("---\n"));
            }
        } else if (tag == QLatin1String("a")) {
            m_link = true;
            m_href = attr(node, "href");
            m_title = attr(node, "title");
            const QString nid = normalized_id(m_href);
            if (m_def_open) {
                if (nid.startsWith(QLatin1String("ref")) || nid.startsWith(QLatin1String("fnref")) ||
                    cls.contains(QLatin1String("backref")) || cls.contains(QLatin1String("reversefootnote")))
                    m_fn_backref = true;
            } else if (marks() && m_href.contains(QLatin1Char('#')) &&
                       (is_footnote_id(nid) || cls.contains(QLatin1String("footnote")))) {
                m_fn_ref = true;
                // Taken before the push, so it is the index the new entry gets.
                m_reading_ref = int(m_refs.size());
                m_refs.push_back({nid, QString()});
                emit_text(REF_HEAD + QString::number(m_reading_ref) + QStringLiteral("@@"));
            }
        } else if (tag == QLatin1String("/a")) {
            m_link = false;
            m_href.clear();
            m_title.clear();
            m_fn_ref = false;
            m_fn_backref = false;
            m_reading_ref = -1;
        } else if (tag == QLatin1String("img")) {
            if (!m_opt.text_only)
                image(node);
        } else if (tag == QLatin1String("span")) {
            // Such a span holds the bullet or number that Word wrote as plain text; it is dropped
            // up to the next "/span".
            if (attr(node, "style").contains(QLatin1String("mso-list:Ignore")))
                m_mso_bullet = true;
        } else if (tag == QLatin1String("/span")) {
            m_mso_bullet = false;
        } else if (const std::optional<QString> after = unparsed_tag_text(html_node)) {
            text = strip_control_chars(*after);
        }
        return true;
    }

    // ---- Images ----

    void image(const TDomTreeNode *node)
    {
        const QString src = attr(node, "src");
        if (src.isEmpty() || !m_opt.import_image || m_images_taken >= m_opt.max_images)
            return;
        QString size = m_opt.show_image_size;
        // Schemes are compared without regard to case. A "data:" source can be very long, so only
        // its start is copied and lowered.
        const QString lower = src.left(16).toLower();
        QString file;
        TempFile temp;
        if (lower.startsWith(QLatin1String("file:"))) {
            // The program's own copy writes its pictures as file links to
            // temporary copies: any regular picture file is taken.
            file = QFileInfo(QUrl(src).toLocalFile()).canonicalFilePath();
            // For a missing file canonicalFilePath() is empty, which ends here too.
            if (!QFileInfo(file).isFile())
                return;
            const QString showing = attr(node, "showingsize");
            if (known_size(showing))
                size = showing;
            if (file.isEmpty() || picture_extension_of_file(file).isEmpty())
                return;
        } else if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
            if (!m_download_clock.isValid())
                m_download_clock.start();
            // Whole seconds left of the shared limit: with a limit of 20 and 12.9 seconds gone, 8
            // are left for this picture.
            const int left = m_opt.download_timeout_seconds - int(m_download_clock.elapsed() / 1000);
            if (left < 1)
                return;
            temp.path = new_temp_file_name();
            if (!download_to_file(src, temp.path, m_opt.max_image_bytes, left))
                return;
            file = named_by_content(temp);
        } else if (lower.startsWith(QLatin1String("data:image/"))) {
            const qsizetype at = src.indexOf(QLatin1String("base64,"));
            // Four base64 characters carry three bytes, so the size is estimated before anything
            // is decoded. The count includes "base64," itself: 4000 characters of data count as
            // 4007 and give 3003 for 3000 bytes.
            if (at < 0 || (src.size() - at) / 4 * 3 > m_opt.max_image_bytes)
                return;
            temp.path = new_temp_file_name();
            QFile out(temp.path);
            if (!out.open(QIODevice::WriteOnly) || !base64_decode_to_stream(src.mid(at + 7), &out))
                return;
            // Writes out what is still buffered; the content is read back by file name next.
            out.close();
            file = named_by_content(temp);
        } else {
            file = inside_base_folder(src);
            if (file.isEmpty() || picture_extension_of_file(file).isEmpty())
                return;
        }
        // The size limit is applied here to the real file for all four ways, since file links and
        // relative sources had no size check before.
        if (file.isEmpty() || QFileInfo(file).size() > m_opt.max_image_bytes)
            return;
        QString key, original;
        int w = 0, h = 0;
        if (!m_opt.import_image(file, key, original, w, h) || key.isEmpty())
            return;
        ++m_images_taken;
        emit_text(image_markup(key, original, w, h, size));
    }

    // The temporary file renamed with the extension its content shows; ''
    // when the content is no picture (taken by no other name).
    static QString named_by_content(TempFile &temp)
    {
        const QString ext = picture_extension_of_file(temp.path);
        if (ext.isEmpty())
            return QString();
        const QString named = temp.path + ext;
        if (!QFile::rename(temp.path, named))
            return QString();
        temp.path = named;
        return named;
    }

    // A relative source resolved inside the base folder; '' when there is
    // no base folder or the path leaves it.
    QString inside_base_folder(const QString &src) const
    {
        // The colon test turns away sources with a scheme not handled above, as well as drive
        // letters.
        if (m_opt.base_folder.isEmpty() || src.isEmpty() || QDir::isAbsolutePath(src) || src.contains(QLatin1Char(':')))
            return QString();
        const QString base = QFileInfo(m_opt.base_folder).canonicalFilePath();
        if (base.isEmpty())
            return QString();
        // Percent codes are decoded first, so "my%20pic.png" finds "my pic.png". The canonical
        // path has ".." and symbolic links resolved, so the comparison with the base sees where
        // the file really lies.
        const QString path =
            QFileInfo(QDir(base).filePath(QUrl::fromPercentEncoding(src.toUtf8()))).canonicalFilePath();
        // The added slash keeps a sibling such as "/a/base2" from passing as part of "/a/base".
        if (path.isEmpty() || !path.startsWith(base + QLatin1Char('/')))
            return QString();
        return path;
    }
};

} // namespace html_import_walk

// Makes a fresh walk for each call, so no list, table or footnote state carries over from one
// paste to the next. The result is empty if the parser gives up.
QString html_import_to_sheet_text(const QString &html, const TkqHtmlImportOptions &options)
{
    html_import_walk::Walk walk(options);
    return walk.run(html);
}
