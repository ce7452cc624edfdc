/*
 * Hashes an id together with its content, and runs two export walks over a sheet text that gather
 * strings. The search export lets its base class build the body, keeps footnote texts aside in
 * m_notes and joins the two in close_output. The annotation export sends nearly all its text
 * through run(), which grows the open comment and highlight until some boundary flushes them into
 * JSON lists. Each public call clears the results of the walk before it, so an object can be used
 * again, but only for one sheet at a time.
 */
#include "service/service_projections.h"

#include "core/json_utils.h"
#include "library/image_size_probe.h"
#include "library/markdown_utils.h"
#include "service/service_access.h"
#include "service/service_markdown.h"

namespace service_projections_impl {

// Only CR and LF go; spaces and tabs stay, so "\r\n a \n" becomes " a ". For a text of nothing but
// line ends, from reaches the size, the second loop does not run and the result is empty.
QString trim_line_ends(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    auto is_line_end = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    while (from < to && is_line_end(text[from]))
        ++from;
    while (to > from && is_line_end(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString trim_trailing_line_ends(const QString &text)
{
    qsizetype to = text.size();
    while (to > 0 && (text[to - 1] == QLatin1Char('\r') || text[to - 1] == QLatin1Char('\n')))
        --to;
    return text.left(to);
}

} // namespace service_projections_impl

// The array form keeps id and content apart: "a" with "bc" hashes ["a","bc"], while "ab" with "c"
// hashes ["ab","c"]. Any change to the escaping or the spacing changes every token that clients
// already hold.
QString service_revision(const QString &id, const QString &content)
{
    QString text;
    text.reserve(content.size() + id.size() + 16);
    text += QLatin1Char('[');
    append_json_string(text, id);
    text += QLatin1Char(',');
    append_json_string(text, content);
    text += QLatin1Char(']');
    return sha256_hex(text);
}

// --- search text ---

QString TkqServiceSearchExport::export_to_copy(const QString &content)
{
    m_notes.clear();
    m_note.clear();
    QString result;
    TkqExportTXTCopy::export_to_copy(content, result);
    // The notes reach the result only through close_output, so they may be dropped only once the
    // base export has returned.
    m_notes.clear();
    return result;
}

bool TkqServiceSearchExport::accept_line(int index, const QString &line, const QString &text, const QString &kind,
                                         const QString &prev_kind, int level, int number, int prev_level)
{
    // Index and flags belong to one line. They are reset before the base class decides, so a
    // refused line leaves no flags of its predecessor behind.
    m_note_index = 0;
    m_note_comments.clear();
    if (!TkqExportTXTCopy::accept_line(index, line, text, kind, prev_kind, level, number, prev_level))
        return false;
    m_note_comments = footnote_comment_flags(text, kind);
    return true;
}

void TkqServiceSearchExport::close_output(const QString &)
{
    // The body loses its trailing line ends, so the first note's separator directly follows the
    // last body character: "abc\n\n" with the note "x" gives "abc", U+2029, "x". Line ends at the
    // start of the body stay.
    m_result = service_projections_impl::trim_trailing_line_ends(m_output) + m_notes;
}

void TkqServiceSearchExport::write_text(const QString &text, const QString &, int, const TkqExportRun &run)
{
    if (!run.comment && !run.image)
        append(text);
}

void TkqServiceSearchExport::write_link(const QString &text, const QString &, const QString &)
{
    // Only the visible text can be searched; the link's address and title are dropped.
    append(text);
}

bool TkqServiceSearchExport::accept_footnote(const QString &, bool comment)
{
    // Either source is enough to leave the note out. value() answers false past the end of the
    // list, which covers lines for which footnote_comment_flags returns nothing.
    const bool commented = comment || m_note_comments.value(m_note_index, false);
    // Refused notes count too; otherwise the next footnote of the line would read the wrong flag.
    ++m_note_index;
    return !commented;
}

void TkqServiceSearchExport::begin_footnote()
{
    m_note.clear();
}

void TkqServiceSearchExport::end_footnote_line()
{
    m_note += QLatin1Char('\n');
}

void TkqServiceSearchExport::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    if (!run.comment && !run.image)
        m_note += text;
}

void TkqServiceSearchExport::write_footnote_link(const QString &text, const QString &, const QString &)
{
    m_note += text;
}

void TkqServiceSearchExport::end_footnote()
{
    const QString note = service_projections_impl::trim_line_ends(m_note);
    // A note that holds only line ends, or only comments and images, adds nothing, not even its
    // separator.
    if (!note.isEmpty()) {
        m_notes += QChar(0x2029);
        m_notes += note;
    }
    m_note.clear();
}

// --- annotations ---

TkqServiceAnnotationExport::TkqServiceAnnotationExport(const QString &body_container) : m_body_container(body_container)
{
}

void TkqServiceAnnotationExport::walk(const QString &content)
{
    m_comments = nlohmann::ordered_json::array();
    m_highlights = nlohmann::ordered_json::array();
    m_text.clear();
    m_comment.clear();
    m_highlight.clear();
    m_in_comment = false;
    m_in_highlight = false;
    m_container = m_body_container;
    {
        const TkqSkipImageSizeProbe no_probe;
        export_content(content, QString());
    }
    // Picks up a comment or highlight still open when the walk ends. Without an open one the
    // flushes do nothing.
    flush_both();
}

nlohmann::ordered_json TkqServiceAnnotationExport::annotations(const QString &content)
{
    walk(content);
    // Works on a copy, with the highlights appended behind the comments. Text that is both comment
    // and highlight appears once in each group.
    nlohmann::ordered_json all = m_comments;
    for (const auto &highlight : m_highlights)
        all.push_back(highlight);
    return all;
}

QString TkqServiceAnnotationExport::plain_text(const QString &content)
{
    walk(content);
    return service_projections_impl::trim_line_ends(m_text);
}

// The container is read here and not when the comment began, so whoever changes m_container must
// flush first. A comment that trims to nothing gives no entry.
void TkqServiceAnnotationExport::flush_comment()
{
    if (!m_in_comment)
        return;
    m_in_comment = false;
    const QString text = service_projections_impl::trim_line_ends(m_comment);
    if (!text.isEmpty())
        m_comments.push_back(
            {{"kind", "comment"}, {"text", text.toStdString()}, {"container", m_container.toStdString()}});
    m_comment.clear();
}

void TkqServiceAnnotationExport::flush_highlight()
{
    if (!m_in_highlight)
        return;
    m_in_highlight = false;
    const QString text = service_projections_impl::trim_line_ends(m_highlight);
    if (!text.isEmpty())
        m_highlights.push_back(
            {{"kind", "highlight"}, {"text", text.toStdString()}, {"container", m_container.toStdString()}});
    m_highlight.clear();
}

void TkqServiceAnnotationExport::flush_both()
{
    flush_comment();
    flush_highlight();
}

// Adds a line end only if text is there and does not already end in one, so several boundaries in
// a row, as with empty lines, give a single LF.
void TkqServiceAnnotationExport::end_text_line()
{
    if (!m_text.isEmpty() && !m_text.endsWith(QLatin1Char('\n')))
        m_text += QLatin1Char('\n');
}

// Comment and highlight grow independently of each other. The runs "a" (comment), "b" (comment and
// marked) and "c" (plain) give the comment "ab", the highlight "b" and the plain text "abc". An
// image ends both and starts a new text line; its own text is not used.
void TkqServiceAnnotationExport::run(const QString &text, bool comment, bool marked, bool image)
{
    if (image) {
        flush_both();
        end_text_line();
        return;
    }
    m_text += text;
    if (comment) {
        m_in_comment = true;
        m_comment += text;
    } else {
        flush_comment();
    }
    if (marked) {
        m_in_highlight = true;
        m_highlight += text;
    } else {
        flush_highlight();
    }
}

void TkqServiceAnnotationExport::write_text(const QString &text, const QString &, int, const TkqExportRun &r)
{
    run(text, r.comment, r.marked, r.image);
}

void TkqServiceAnnotationExport::write_cell_text(const QString &text, const TkqExportRun &r)
{
    run(text, r.comment, r.marked, r.image);
}

void TkqServiceAnnotationExport::write_footnote_text(const QString &text, const TkqExportRun &r)
{
    run(text, r.comment, r.marked, r.image);
}

// Refuses no line. For a comment block it splits the line itself and notes the format of each
// object, which write_commentblock_text then matches by position with the texts it receives.
// Formats ending in "flag" are left out, as they would shift that match.
bool TkqServiceAnnotationExport::accept_line(int, const QString &, const QString &text, const QString &kind,
                                             const QString &, int, int, int)
{
    m_block_formats.clear();
    m_block_index = 0;
    if (kind != QLatin1String("commentblock"))
        return true;
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(text, false, items);
    for (const TkqMarkdownTextItem &item : std::as_const(items))
        if (!item.format.endsWith(QLatin1String("flag")))
            m_block_formats.append(item.format);
    return true;
}

void TkqServiceAnnotationExport::write_commentblock_text(const QString &text, const QString &, const TkqExportRun &r)
{
    // The walk leaves AI objects out and hands the others over as bare
    // texts; the line's own tokens tell which is which.
    auto is_ai = [](const QString &format) {
        return format == QLatin1String("ai_thinking") || format == QLatin1String("ai_confirm");
    };
    // AI objects are in the list but get no call, so they are stepped over first, each one ending
    // the open runs. With the formats link, ai_thinking, footnote, the first call takes the link
    // and the second skips one entry and takes the footnote.
    while (m_block_index < m_block_formats.size() && is_ai(m_block_formats[m_block_index])) {
        ++m_block_index;
        flush_both();
        end_text_line();
    }
    const QString format = m_block_formats.value(m_block_index++);
    if (r.image || format == QLatin1String("footnote") || format == QLatin1String("table")) {
        flush_both();
        end_text_line();
    } else if (format == QLatin1String("link")) {
        QString link_text, url, title;
        // A link in a comment block counts as comment text but not as a highlight, and only its
        // visible text is kept. If it cannot be taken apart, nothing is added.
        if (TkqMarkdownUtils::extract_link(text, link_text, url, title))
            run(link_text, true, false, false);
    } else {
        run(text, true, r.marked, false);
    }
}

void TkqServiceAnnotationExport::write_link(const QString &text, const QString &, const QString &)
{
    // Outside comment blocks a link interrupts a comment or highlight: its text goes to the plain
    // text only, and what follows starts a new entry.
    flush_both();
    m_text += text;
}

void TkqServiceAnnotationExport::after_line(const QString &, const QString &)
{
    // Entries do not cross lines: a comment that runs over two lines gives two entries.
    flush_both();
    end_text_line();
}

void TkqServiceAnnotationExport::end_cell_line(bool, bool)
{
    flush_both();
    end_text_line();
}

void TkqServiceAnnotationExport::end_footnote_line()
{
    flush_both();
    end_text_line();
}

void TkqServiceAnnotationExport::begin_table(int, int, bool, bool)
{
    // Pending runs are flushed before the container changes, or they would be reported as part of
    // the table.
    flush_both();
    m_container = QStringLiteral("table");
    end_text_line();
}

void TkqServiceAnnotationExport::end_table()
{
    flush_both();
    m_container = m_body_container;
}

void TkqServiceAnnotationExport::begin_footnote()
{
    flush_both();
    m_container = QStringLiteral("footnote");
}

void TkqServiceAnnotationExport::end_footnote()
{
    flush_both();
    m_container = m_body_container;
}
