/*
 * Turns the visitor callbacks of an export into Markdown text. Body text gathers in m_output and
 * footnote definitions in m_footnotes_output; m_out selects which of them append and write_text
 * fill, and flush_footnotes puts the definitions after the body when the output closes. Block
 * callbacks write prefixes such as "> " or "- ", write_text adds inline marks and escapes, and
 * after_line ends the block. begin_export must run before any writing because it resets the
 * buffers, counters and join state. The copy writers keep the result as a string instead of
 * writing a file, and can drop images.
 */
#include "export/export_markdown.h"

#include "core/file_utils.h"
#include "core/guid.h"
#include "core/paths.h"
#include "core/text_segmentation.h"
#include "library/attachments.h"
#include "library/markdown_utils.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace {

bool is_blank(QChar ch)
{
    return ch.isSpace();
}

// Link text stays inside its brackets.
QString link_text_escape(const QString &text)
{
    // The general escape runs first; the other way round it would double the backslashes put
    // before the brackets. "a[1]_" becomes "a\[1\]\_".
    QString s = TkqExportMarkdown::markdown_escape(text);
    s.replace(QLatin1Char('['), QLatin1String("\\["));
    s.replace(QLatin1Char(']'), QLatin1String("\\]"));
    return s;
}

// A code span that holds backticks is fenced by a longer run of them.
QString code_span(const QString &text, bool with_fence)
{
    // Inside a code block the text goes out raw: neither fence nor escapes apply there.
    if (!with_fence)
        return text;
    int longest = 0;
    int run = 0;
    for (QChar ch : text) {
        // Counts the current run of backticks and falls back to 0 at any other character, so
        // "a``b`" gives longest 2 and a fence of three.
        run = ch == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(longest + 1, QLatin1Char('`'));
    if (longest == 0)
        return fence + text + fence;
    // The padding blanks keep a backtick at either edge of the text from merging with the fence.
    return fence + QLatin1Char(' ') + text + QLatin1Char(' ') + fence;
}

} // namespace

QString TkqExportMarkdown::markdown_escape(const QString &text)
{
    // One pass; each special character gets one backslash, as eight
    // successive replacements starting with the backslash would give.
    auto special = [](QChar ch) {
        switch (ch.unicode()) {
        case '\\':
        case '<':
        case '>':
        case '_':
        case '*':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
        }
    };
    // Text without special characters is returned as it is, without building a new string.
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    QString s;
    s.reserve(text.size() + 8);
    for (QChar ch : text) {
        if (special(ch))
            s += QLatin1Char('\\');
        s += ch;
    }
    return s;
}

// Only blanks and the characters that could end or confuse the target change: "a (b)" becomes
// "a%20\(b\)". Percent signs and the rest pass through, so an already encoded address is not
// encoded twice.
QString TkqExportMarkdown::markdown_url(const QString &url)
{
    QString s;
    s.reserve(url.size());
    for (QChar ch : url) {
        if (ch == QLatin1Char(' '))
            s += QLatin1String("%20");
        else if (ch == QLatin1Char('(') || ch == QLatin1Char(')') || ch == QLatin1Char('<') || ch == QLatin1Char('>') ||
                 ch == QLatin1Char('\\'))
            s += QLatin1Char('\\') + QString(ch);
        else
            s += ch;
    }
    return s;
}

// Builds a plain file name, finds a free variant of it in m_target_dir, copies the attachment
// there and hands back the name alone. m_target_dir has to end with a separator, since the name is
// appended to it directly.
void TkqExportMarkdown::copy_attachment(const QString &key, const QString &name, QString &file_name)
{
    // Cleared first, so the early return below reports '' and write_text then writes no image
    // reference.
    file_name.clear();
    QString bare = name.isEmpty() ? new_guid_text(true) : name;
    bare.replace(QLatin1Char(' '), QLatin1Char('_'));
    // Drops any folder part of the name, so the copy stays in the target folder. The test after it
    // catches names that are empty or mean a folder ("." and ".."), which get a generated name
    // instead.
    bare = sanitize_file_name(name_after_separator(bare));
    if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String(".."))
        bare = new_guid_text(true);
    // Without a folder the copy would land in the process's current folder.
    if (m_target_dir.isEmpty())
        return;
    const QString source = attachments().get_attachment_filename(key, true);
    const QString target = unique_file_name(m_target_dir + bare, QStringLiteral("_"), QString());
    // A new file of the user, as the Markdown file beside it is: the
    // store's private mode does not carry over.
    if (!source.isEmpty()) {
        QFile::remove(target);
        copy_file_with_mode(source, target);
    }
    // The copy gets the current time as its modification time. QFile sets times only on an open
    // file, and ReadWrite opens it without truncating the contents.
    QFile copied(target);
    if (copied.exists() && copied.open(QIODevice::ReadWrite))
        copied.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    file_name = QFileInfo(target).fileName();
}

void TkqExportMarkdown::begin_export()
{
    // The reserve of a quarter above the content size leaves room for marks and escapes, so that
    // appending seldom reallocates.
    m_output.clear();
    m_output.reserve(content_size() + content_size() / 4);
    m_footnotes_output.clear();
    m_footnote_index = 0;
    m_footnote_para_index = 0;
    m_in_footnote_para_started = false;
    m_in_codeblock = false;
    m_out = &m_output;
    // Forgets the last run of an earlier export; its stored positions refer to text that is gone,
    // and a match by chance would cut into the new output.
    m_joinable_output = nullptr;
}

void TkqExportMarkdown::end_export()
{
    // The text is gone after this, so close_output has to write or keep it beforehand.
    m_output.clear();
    m_footnotes_output.clear();
}

void TkqExportMarkdown::open_output(const QString &filename)
{
    // Images go beside the exported file; without a file name the folder is empty and
    // copy_attachment leaves them out.
    m_target_dir = filename.isEmpty() ? QString() : parent_folder(filename);
}

void TkqExportMarkdown::close_output(const QString &filename)
{
    flush_footnotes();
    write_export_file(filename, m_output);
}

void TkqExportMarkdown::flush_footnotes()
{
    if (m_footnotes_output.isEmpty())
        return;
    // The definitions need a blank line before them, or the first would run on from the last
    // paragraph. Clearing the buffer at the end makes a second call harmless.
    if (!m_output.isEmpty() && !m_output.endsWith(QLatin1String("\n\n")))
        m_output += QLatin1String("\n\n");
    m_output += m_footnotes_output;
    m_footnotes_output.clear();
}

void TkqExportMarkdown::before_line(const QString &, const QString &, const QString &kind, const QString &prev_kind,
                                    int, int, int)
{
    // Set for each line before its runs arrive; write_text reads it to leave out code fences and
    // escapes.
    m_in_codeblock = kind == QLatin1String("codeblock");
}

// A line with content ends in a blank line, which closes its Markdown block. join_with_previous
// takes half of it back when the next line continues the block. A blank line adds a single line
// end, and only if empty lines are exported.
void TkqExportMarkdown::after_line(const QString &line, const QString &kind)
{
    if (kind == QLatin1String("commentblock"))
        return;
    if (!trim_blanks_and_controls(line).isEmpty())
        append(QStringLiteral("\n\n"));
    else if (export_empty_lines())
        append(QStringLiteral("\n"));
}

void TkqExportMarkdown::join_with_previous(const QString &kind, const QString &prev_kind)
{
    // Two quote lines first stand as "> a" and a blank line; chopping one of the two line ends
    // puts "> b" directly below, so both read as one quote. A change of kind, such as list to
    // orderedlist, keeps the blank line.
    if (prev_kind == kind && m_output.endsWith(QLatin1String("\n\n")))
        m_output.chop(1);
}

void TkqExportMarkdown::begin_separator(const QString &)
{
    append(QStringLiteral("----"));
}

void TkqExportMarkdown::begin_heading(int level)
{
    append(QString(level, QLatin1Char('#')) + QLatin1Char(' '));
}

void TkqExportMarkdown::begin_quote(const QString &prev_kind)
{
    join_with_previous(QStringLiteral("quote"), prev_kind);
    append(QStringLiteral("> "));
}

void TkqExportMarkdown::begin_codeblock(const QString &prev_kind)
{
    join_with_previous(QStringLiteral("codeblock"), prev_kind);
    append(QStringLiteral("    "));
}

void TkqExportMarkdown::begin_list_item(int level, const QString &prev_kind)
{
    join_with_previous(QStringLiteral("list"), prev_kind);
    // Four blanks for each level: level 0 starts at the margin, level 2 after eight blanks.
    append(QString(level * 4, QLatin1Char(' ')) + QStringLiteral("- "));
}

void TkqExportMarkdown::begin_ordered_item(int level, int number, const QString &prev_kind)
{
    join_with_previous(QStringLiteral("orderedlist"), prev_kind);
    append(QString(level * 4, QLatin1Char(' ')) + QString::number(number) + QStringLiteral(". "));
}

void TkqExportMarkdown::begin_paragraph(const QString &, const QString &line, const QString &, const QString &, bool,
                                        bool, bool)
{
    // A leading "#" would read back as a heading, and markdown_escape does not cover it, so "# a"
    // is written as "\# a".
    if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("\\#")))
        append(QStringLiteral("\\"));
}

// Writes one run in the order blanks, opening marks, body, closing marks, blanks, then records
// where the closing marks stand so that the next run can continue them. Comment runs are dropped,
// and image runs are copied and written as references.
void TkqExportMarkdown::write_text(const QString &text, const QString &, int, const TkqExportRun &run)
{
    if (run.comment)
        return;
    if (run.image) {
        // An image run holds the key and the name split by "?". A missing name comes back from
        // value(1) as an empty string, for which copy_attachment generates one.
        const QStringList parts = text.split(QLatin1Char('?'));
        QString file_name;
        copy_attachment(parts.value(0), parts.value(1), file_name);
        if (!file_name.isEmpty())
            append(QStringLiteral("![") + image_alt(parts.value(0)) + QStringLiteral("](") + image_target(file_name) +
                   QLatin1Char(')'));
        return;
    }
    if (text.isEmpty())
        return;

    // At most "~~***": the marks live on the stack, not in a string per run.
    char16_t open_marks[5];
    qsizetype open_length = 0;
    auto add_mark = [&](char16_t ch, int count) {
        for (int i = 0; i < count; ++i)
            open_marks[open_length++] = ch;
    };
    if (run.delete_)
        add_mark(u'~', 2);
    const bool code = run.code && !m_in_codeblock;
    if (run.bold)
        add_mark(u'*', 2);
    if (run.italic)
        add_mark(u'*', 1);
    const QStringView open(open_marks, open_length);
    // Closing marks mirror the opening ones, so nested marks read back.
    char16_t close_marks[5];
    std::reverse_copy(open_marks, open_marks + open_length, close_marks);
    const QStringView close(close_marks, open_length);

    // Emphasis cannot start or end at a blank: blanks go outside the marks.
    qsizetype lead = 0;
    qsizetype trail = 0;
    if (!open.isEmpty() || code) {
        while (lead < text.size() && is_blank(text[lead]))
            ++lead;
        // The bound leaves out the leading blanks, so a run of blanks alone is counted once: two
        // blanks give lead 2 and trail 0. For bold "  a " lead is 2 and trail 1, written as "
        // **a** ".
        while (trail < text.size() - lead && is_blank(text[text.size() - 1 - trail]))
            ++trail;
    }
    const QString inner = text.mid(lead, text.size() - lead - trail);
    // A run that continues the marks of the run just before it (the two
    // were split by an escape, a marker or a code span) joins it:
    // "**a****b**" would not read back, and "**a** `b` **c**" reads as
    // three pieces. The blanks between the two go inside the marks.
    const bool joins =
        !open.isEmpty() && m_out == m_joinable_output && m_out->size() == m_joinable_end && open == m_joinable_marks;
    // Marks around nothing would show as literal characters, so a blank run is written bare. If it
    // has the marks of the run before it, the end moves along, and a bold "a", a bold blank and a
    // bold "b" still become "**a b**".
    if (inner.isEmpty()) {
        append(text.left(lead) + text.right(trail));
        if (joins)
            m_joinable_end = m_out->size();
        return;
    }
    QString body;
    if (run.code || m_in_codeblock)
        body = code_span(inner, code);
    else if (run.url && open.isEmpty() && m_out->endsWith(QLatin1String("](")))
        body = inner; // the target of a link written out in the text: a second link inside would break it
    else if (run.url)
        body = url_run_markdown(inner);
    else
        body = markdown_escape(inner);
    if (joins) {
        // Takes out the closing marks of the previous run but leaves the blanks after them: "**a**
        // " becomes "**a ", and body "b" with new closing marks gives "**a b**".
        m_out->remove(m_joinable_close_at, close.size());
        m_out->append(QStringView(text).left(lead));
    } else {
        m_out->append(QStringView(text).left(lead));
        m_out->append(open);
    }
    m_out->append(body);
    m_joinable_close_at = m_out->size();
    m_out->append(close);
    m_out->append(QStringView(text).right(trail));
    // A run without marks leaves nothing to continue. Any text appended later makes the size
    // differ from m_joinable_end, which also rules out a join.
    m_joinable_output = !open.isEmpty() ? m_out : nullptr;
    m_joinable_end = m_out->size();
    m_joinable_marks.resize(0); // keeps its buffer
    // Copies the marks, since the view points into a local array that ends with this call.
    m_joinable_marks.append(open);
}

// The address serves twice: escaped as visible text, and through url_run_target as the link's
// target.
QString TkqExportMarkdown::url_run_markdown(const QString &address)
{
    return QLatin1Char('[') + link_text_escape(address) + QStringLiteral("](") + markdown_url(url_run_target(address)) +
           QLatin1Char(')');
}

void TkqExportMarkdown::write_link(const QString &text, const QString &url, const QString &title)
{
    QString s = QLatin1Char('[') + link_text_escape(text) + QStringLiteral("](") +
                (url.isEmpty() ? QStringLiteral("#") : link_target(url));
    if (!title.isEmpty()) {
        QString t = markdown_escape(title);
        // Quotes are escaped after markdown_escape, which would otherwise double their
        // backslashes; an unescaped quote would end the title early.
        t.replace(QLatin1Char('"'), QLatin1String("\\\""));
        s += QStringLiteral(" \"") + t + QLatin1Char('"');
    }
    append(s + QLatin1Char(')'));
}

void TkqExportMarkdown::begin_table_row(int row, int, int col_count, bool has_row_header, bool)
{
    // A pipe table needs a header and a rule below it to be read as a table, so one without a
    // header row gets an empty header first.
    if (row == 0 && !has_row_header)
        append(pipe_table_empty_row(col_count) + QStringLiteral("\n") + pipe_table_rule(col_count) +
               QStringLiteral("\n"));
}

void TkqExportMarkdown::end_table_row(int row, int row_count, int col_count, bool has_row_header, bool)
{
    // The last row leaves its line end to what follows the table. With a header and three rows,
    // row 0 is followed by the rule on its own line, row 1 by a line end and row 2 by nothing.
    const bool last = row == row_count - 1;
    if (!last || (row == 0 && has_row_header))
        append(QStringLiteral("\n"));
    // A table of a header row alone still has its separator row on a line
    // of its own; the line end after it is the paragraph's.
    if (row == 0 && has_row_header)
        append(last ? pipe_table_rule(col_count) : pipe_table_rule(col_count) + QStringLiteral("\n"));
}

void TkqExportMarkdown::begin_table_cell(int, int, int col, int, bool, bool)
{
    // Each cell brings the bar on its left and the last cell adds the closing one: "| a | b |".
    append(col == 0 ? QStringLiteral("| ") : QStringLiteral(" | "));
}

void TkqExportMarkdown::end_table_cell(int, int, int col, int col_count, bool, bool)
{
    if (col == col_count - 1)
        append(QStringLiteral(" |"));
}

void TkqExportMarkdown::end_cell_line(bool, bool last)
{
    // A pipe table row must stay on one line, so lines within a cell are parted by an HTML break.
    if (!last)
        append(QStringLiteral("<br/>"));
}

void TkqExportMarkdown::after_table()
{
    append(QStringLiteral("\n\n"));
}

// Writes the reference into the body and opens the definition under the same number, counted from
// 1 in each export.
void TkqExportMarkdown::begin_footnote()
{
    const int n = ++m_footnote_index;
    m_footnote_para_index = 0;
    m_in_footnote_para_started = false;
    m_output += QStringLiteral("[^") + QString::number(n) + QLatin1Char(']');
    m_footnotes_output += QStringLiteral("[^") + QString::number(n) + QStringLiteral("]: ");
}

void TkqExportMarkdown::begin_footnote_line()
{
    // Only marks that a paragraph is due; start_footnote_paragraph writes its separator once
    // content arrives, so an empty line leaves no trace.
    m_in_footnote_para_started = false;
}

void TkqExportMarkdown::start_footnote_paragraph()
{
    if (m_in_footnote_para_started)
        return;
    // The first paragraph follows "[^1]: " directly. Later ones need a blank line and four blanks
    // of indent to remain part of the footnote.
    if (m_footnote_para_index > 0)
        m_footnotes_output += QStringLiteral("\n\n    ");
    ++m_footnote_para_index;
    m_in_footnote_para_started = true;
}

void TkqExportMarkdown::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    if (run.comment || (text.isEmpty() && !run.image))
        return;
    start_footnote_paragraph();
    // Redirects write_text to the definitions. m_out has to go back to m_output afterwards, or the
    // body text that follows would land in the footnote list.
    m_out = &m_footnotes_output;
    write_text(text, QString(), -1, run);
    m_out = &m_output;
}

void TkqExportMarkdown::write_footnote_link(const QString &text, const QString &url, const QString &title)
{
    start_footnote_paragraph();
    m_out = &m_footnotes_output;
    write_link(text, url, title);
    m_out = &m_output;
}

void TkqExportMarkdown::end_footnote()
{
    // The blank line separates this definition from the next one.
    m_footnotes_output += QStringLiteral("\n\n");
}

// --- copy ---

void TkqExportMarkdownCopy::export_to_copy(const QString &content, QString &result)
{
    export_to_copy(content, false, result);
}

void TkqExportMarkdownCopy::export_to_copy(const QString &content, bool ignore_images, QString &result)
{
    // Puts the flag back to false on every way out, an exception included, so one export without
    // images does not affect the next.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_ignore_images};
    m_ignore_images = ignore_images;
    m_result.clear();
    export_content(content, QString());
    result = m_result;
}

void TkqExportMarkdownCopy::set_image_folder(const QString &folder)
{
    m_target_dir = include_trailing_backslash(folder);
}

// Left empty on purpose of the folder: the inherited version would clear m_target_dir for the
// empty file name used here and lose what set_image_folder stored.
void TkqExportMarkdownCopy::open_output(const QString &) {}

void TkqExportMarkdownCopy::close_output(const QString &)
{
    flush_footnotes();
    // Kept here because end_export clears m_output.
    m_result = m_output;
}

bool TkqExportMarkdownCopy::accept_line(int index, const QString &line, const QString &text, const QString &kind,
                                        const QString &prev_kind, int level, int number, int prev_level)
{
    // With images ignored, a line made up of images alone is refused as a whole, so it leaves no
    // empty block behind. The cheap search for the image marker spares other lines the removal and
    // trimming.
    if (m_ignore_images && line.contains(QLatin1String("![img:")) &&
        trim_blanks_and_controls(TkqMarkdownUtils::remove_images(line, QString())).isEmpty())
        return false;
    return TkqExportMarkdown::accept_line(index, line, text, kind, prev_kind, level, number, prev_level);
}

void TkqExportMarkdownCopy::write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run)
{
    if (m_ignore_images && run.image)
        return;
    TkqExportMarkdown::write_text(text, kind, level, run);
}

void TkqExportMarkdownCopy::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    // Tested here as well as in write_text, because the inherited method starts a footnote
    // paragraph before it writes the run, and a skipped image would leave an empty one.
    if (m_ignore_images && run.image)
        return;
    TkqExportMarkdown::write_footnote_text(text, run);
}

// --- table copy ---

void TkqExportMarkdownTableCopy::after_line(const QString &, const QString &)
{
    // Writes one blank after each line, empty or not, in place of the inherited line ends.
    append(QStringLiteral(" "));
}
