/*
 * Walks a sheet text line by line and turns it into an ordered series of calls on a writer derived
 * from TkqExport, with helpers for putting files in place. export_content classifies each line,
 * lets the writer refuse it, and wraps its text in the begin and end calls of its kind;
 * dispatch_items splits that text into runs and hands footnotes and tables to walks of their own.
 * The kind, text and level of earlier lines are locals of the walk, passed along so a writer can
 * join or separate neighbouring lines.
 */
#include "export/export.h"

#include "core/guid.h"
#include "core/options.h"
#include "core/text_segmentation.h"
#include "library/markdown_utils.h"
#include "library/table.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const QString KIND_SEP = QStringLiteral("sep");
const QString KIND_HEADING = QStringLiteral("heading");
const QString KIND_QUOTE = QStringLiteral("quote");
const QString KIND_CODEBLOCK = QStringLiteral("codeblock");
const QString KIND_COMMENTBLOCK = QStringLiteral("commentblock");
const QString KIND_LIST = QStringLiteral("list");
const QString KIND_ORDEREDLIST = QStringLiteral("orderedlist");
const QString KIND_NORMAL = QStringLiteral("normal");

// Formats such as "boldflag" mark where a style opens or closes. The walks pass no text on for
// them, but they still count as items of the list.
bool is_marker(const QString &format)
{
    return format.endsWith(QLatin1String("flag"));
}

// At most one of the flags taken from the format is set, while comment and delete_ are independent
// of it. Index and count include markers: in boldflag, bold, boldflag the bold run has index 1 of
// 3 and is neither first nor last.
TkqExportRun run_of(const TkqMarkdownTextItem &item, qsizetype index, qsizetype count, bool after_image)
{
    TkqExportRun run;
    run.bold = item.format == QLatin1String("bold");
    run.italic = item.format == QLatin1String("italic");
    run.url = item.format == QLatin1String("url");
    run.code = item.format == QLatin1String("code");
    run.marked = item.format == QLatin1String("marked");
    run.image = item.format == QLatin1String("image");
    run.comment = item.comment;
    run.delete_ = item.delete_;
    run.first = index == 0;
    run.last = index == count - 1;
    run.after_image = after_image;
    return run;
}

// Level and number stay -1 for kinds that have none.
struct LineShape {
    QString kind;
    QString text;
    int level = -1;
    int number = -1;
};

// The first test that matches decides, so the order of the branches is part of the rule. The text
// is the line without its prefix; only separators and headings are also trimmed.
LineShape classify(const QString &line)
{
    LineShape s;
    int level = 0;
    int number = -1;
    if (TkqMarkdownUtils::is_separator(line)) {
        s.kind = KIND_SEP;
        s.text = trim_blanks_and_controls(line);
    } else if (TkqMarkdownUtils::is_heading(line, level)) {
        s.kind = KIND_HEADING;
        s.level = level;
        // Skips the heading marks and the blank after them: with level 2, "## Title" is cut at 3
        // and leaves "Title".
        s.text = trim_blanks_and_controls(line.mid(level + 1));
    } else if (TkqMarkdownUtils::is_quotes(line)) {
        s.kind = KIND_QUOTE;
        s.text = line.mid(2);
    } else if (TkqMarkdownUtils::is_codeblock(line)) {
        s.kind = KIND_CODEBLOCK;
        s.text = line.mid(3);
    } else if (TkqMarkdownUtils::is_commentblock(line)) {
        s.kind = KIND_COMMENTBLOCK;
        s.text = line.mid(3);
    } else if (TkqMarkdownUtils::is_list(line, level)) {
        s.kind = KIND_LIST;
        s.level = level;
        // Skips one character for each level and then the two of the list mark: "\t- nested" at
        // level 1 is cut at 3.
        s.text = line.mid(level + 2);
    } else if (TkqMarkdownUtils::is_ordered_list(line, level, number)) {
        s.kind = KIND_ORDEREDLIST;
        s.level = level;
        s.number = number;
        // From the first ". ", so a number written with leading zeros
        // leaves no digit behind.
        s.text = line.mid(line.indexOf(QLatin1String(". "), level) + 2);
    } else {
        s.kind = KIND_NORMAL;
        s.text = line;
    }
    return s;
}

} // namespace

// The message is for people; the name is also kept by itself, so a handler need not take it out of
// the message.
EkqExportWriteError::EkqExportWriteError(const QString &file_name, const QString &reason)
    : std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(file_name, reason).toStdString()),
      m_file_name(file_name)
{
}

QStringList export_split_lines(const QString &text)
{
    if (text.isEmpty())
        return {};
    // "a\nb\n" splits into three parts, the last one empty, which is dropped. Only one goes:
    // "a\n\n" still gives "a" and an empty line.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

void write_export_file(const QString &file_name, const QString &text)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit. A throw before
    // that discards the temporary file and leaves the old target as it was.
    QSaveFile file(file_name);
    if (!file.open(QIODevice::WriteOnly))
        throw EkqExportWriteError(file_name, file.errorString());
    const QByteArray bytes = text.toUtf8();
    // The order matters: after a short write, commit is not reached.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EkqExportWriteError(file_name, file.errorString());
}

QString export_partial_file(const QString &target)
{
    const QFileInfo info(target);
    // The partial file lies in the target's own folder, so the later rename need not cross file
    // systems. The GUID keeps two exports to the same target apart.
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1Char('.') + new_guid_text(false) +
           QLatin1String(".part");
}

void replace_export_target(const QString &partial, const QString &target)
{
    // QFile::rename refuses a name that exists; std::rename replaces it on POSIX systems in one
    // step, so the target is never half written.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        // The reason is read before the partial file is removed, since that call may change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        throw EkqExportWriteError(target, reason);
    }
}

QString pipe_table_empty_row(int col_count)
{
    // Two columns give "| | |": one piece for each column, then the closing bar.
    return QString(QLatin1String("| ")).repeated(col_count) + QLatin1Char('|');
}

QString pipe_table_rule(int col_count)
{
    return QString(QLatin1String("| --- ")).repeated(col_count) + QLatin1Char('|');
}

// A writer's own rule goes before the user's option, and "always" wins if a writer answers yes to
// both questions.
bool TkqExport::export_empty_lines()
{
    if (always_empty_lines())
        return true;
    if (never_empty_lines())
        return false;
    return !option().export_ignore_empty_lines();
}

bool TkqExport::is_heading_type(const QString &kind)
{
    return kind == KIND_HEADING;
}

// True for unordered items only; ordered ones have their own kind and test.
bool TkqExport::is_list_type(const QString &kind)
{
    return kind == KIND_LIST;
}

bool TkqExport::is_ordered_list_type(const QString &kind)
{
    return kind == KIND_ORDEREDLIST;
}

QString TkqExport::export_footer()
{
    return option().export_footer();
}

QString TkqExport::mail_link_url(const QString &url)
{
    // A text that already has a scheme, or that cannot be an address because of a blank or an "@"
    // at either end, is returned as it is. So "a@b" becomes "mailto:a@b", but "@name" stays.
    if (url.contains(QLatin1String("://")) || url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) ||
        !url.contains(QLatin1Char('@')) || url.contains(QLatin1Char(' ')) || url.startsWith(QLatin1Char('@')) ||
        url.endsWith(QLatin1Char('@')))
        return url;
    return QStringLiteral("mailto:") + url;
}

QString TkqExport::url_run_target(const QString &text)
{
    if (text.contains(QLatin1String("://")) || !text.contains(QLatin1Char('@')))
        return text;
    return QStringLiteral("mailto:") + text;
}

void TkqExport::export_content(const QString &content, const QString &filename)
{
    // The target is left alone: writers replace it only with a complete
    // file, so a failed export keeps what was there.
    m_content_size = content.size();
    // The content size is set first, so a writer can already size its buffers in begin_export or
    // open_output. Both are called even for an empty content, as are their counterparts at the
    // end.
    begin_export();
    open_output(filename);

    QString prev_kind;
    QString prev_prev_kind;
    QString prev_text;
    int prev_level = 0;

    // Lines at LF; a final LF starts no further line.
    qsizetype start = 0;
    // The index counts every line of the content, including those refused or left out.
    for (int index = 0; start < content.size(); ++index) {
        qsizetype end = content.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = content.size();
        const QString line = strip_control_chars(content.mid(start, end - start));
        // Moved on here, before any continue, so a line that is left out cannot hold up the loop.
        start = end + 1;
        LineShape shape;
        // A writer that turns structure off gets each line whole, prefix included, as a normal
        // line.
        if (parse_structure()) {
            shape = classify(line);
        } else {
            shape.kind = KIND_NORMAL;
            shape.text = line;
        }
        const QString &kind = shape.kind;
        const QString &text = shape.text;
        const int level = shape.level;
        const int number = shape.number;

        // A refused line gets no further calls but still becomes the previous line below. An empty
        // normal line that is left out does not: two list items with such a line between them see
        // each other as neighbours.
        if (accept_line(index, line, text, kind, prev_kind, level, number, prev_level)) {
            // Empty headings, quotes and list items still get their begin and end calls when empty
            // lines are off; only their text is left out.
            const bool exported = !text.isEmpty() || export_empty_lines();
            if (!exported && kind == KIND_NORMAL)
                continue; // invisible to the lines around it
            // An image counts here only at the start of the line, a table anywhere in it.
            const bool has_image = starts_with_latin1(line, QLatin1String("![img:"));
            const bool has_table = contains_latin1(line, QLatin1String("![tbl:"));
            bool only_images = false;

            before_line(line, text, kind, prev_kind, level, number, prev_level);
            if (kind == KIND_SEP) {
                begin_separator(prev_kind);
            } else if (kind == KIND_HEADING) {
                begin_heading(level);
            } else if (kind == KIND_QUOTE) {
                begin_quote(prev_kind);
            } else if (kind == KIND_CODEBLOCK) {
                begin_codeblock(prev_kind);
            } else if (kind == KIND_COMMENTBLOCK) {
                begin_commentblock(prev_kind);
            } else if (kind == KIND_LIST) {
                begin_list_item(level, prev_kind);
            } else if (kind == KIND_ORDEREDLIST) {
                begin_ordered_item(level, number, prev_kind);
            } else {
                // True when nothing but blanks is left after the images are taken out; an image
                // with words beside it is an ordinary paragraph.
                only_images =
                    has_image && trim_blanks_and_controls(TkqMarkdownUtils::remove_images(line, QString())).isEmpty();
                if (exported)
                    begin_paragraph(prev_kind, line, prev_text, prev_prev_kind, only_images, has_image, has_table);
            }

            if (kind != KIND_SEP && exported)
                dispatch_items(text, kind, level);

            // The end calls come after each line, before the next one is looked at. Quote, code
            // block and comment block ends get an empty string instead of the previous kind, so a
            // writer that joins several lines into one block must notice the change of kind on a
            // later line or at the close.
            if (kind == KIND_SEP) {
                end_separator(prev_kind);
            } else if (kind == KIND_HEADING) {
                end_heading(level);
            } else if (kind == KIND_QUOTE) {
                end_quote(QString());
            } else if (kind == KIND_CODEBLOCK) {
                end_codeblock(QString());
            } else if (kind == KIND_COMMENTBLOCK) {
                end_commentblock(QString());
            } else if (kind == KIND_LIST) {
                end_list_item(level, prev_kind);
            } else if (kind == KIND_ORDEREDLIST) {
                end_ordered_item(level, number, prev_kind);
            } else if (exported) {
                end_paragraph(prev_kind, line, prev_text, prev_prev_kind, only_images, has_image);
            }
            after_line(line, kind);
        }
        // These move together, after all calls for the line, so the writer sees the same
        // neighbours in its begin and end calls.
        prev_prev_kind = prev_kind;
        prev_kind = kind;
        prev_text = text;
        prev_level = level;
    }

    // The close and end calls mirror the opening order. An exception from any step passes through
    // here, so neither these nor the delegate's report happen then.
    close_output(filename);
    end_export();
    // Asked after end_export, so a file put in place there is still seen. An empty file name
    // reports false without looking at the disk.
    if (notify_delegate() && m_delegate)
        m_delegate->export_finished(this, !filename.isEmpty() && QFile::exists(filename), filename);
}

void TkqExport::dispatch_items(const QString &text, const QString &kind, int level)
{
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(text, kind == KIND_CODEBLOCK, items);
    // An empty line that is exported still gets one write_text call, with an empty text that is
    // both first and last. A text that is not empty but yields no items writes nothing.
    if (items.isEmpty()) {
        if (text.isEmpty()) {
            TkqExportRun run;
            run.first = true;
            run.last = true;
            write_text(QString(), kind, 0, run);
        }
        return;
    }
    const bool comment_block = kind == KIND_COMMENTBLOCK;
    bool after_image = false;
    // Bold and italic open around a code span: its item names only the
    // code.
    bool in_bold = false, in_italic = false;
    const qsizetype count = items.size();
    for (qsizetype i = 0; i < count; ++i) {
        const TkqMarkdownTextItem &item = items[i];
        const QString &format = item.format;
        // Each marker flips its state: the first opens the style, the next one closes it.
        if (format == QLatin1String("boldflag"))
            in_bold = !in_bold;
        else if (format == QLatin1String("italicflag"))
            in_italic = !in_italic;
        // The two "ai_" formats are dropped only here; the footnote and cell walks skip nothing
        // but markers.
        if (is_marker(format) || format == QLatin1String("ai_thinking") || format == QLatin1String("ai_confirm")) {
            // skipped
        } else if (format == QLatin1String("code") && !comment_block && (in_bold || in_italic)) {
            TkqExportRun run = run_of(item, i, count, after_image);
            // For "**a `b` c**" the item of the code span says only "code", so run_of leaves bold
            // off; the open marker supplies it, and the run arrives as both code and bold.
            run.bold = in_bold;
            run.italic = in_italic;
            write_text(item.text, kind, level, run);
        } else if (comment_block) {
            // Tested before links, footnotes and tables, so inside a comment block those reach the
            // writer as their item text and are not opened.
            write_commentblock_text(item.text, kind, run_of(item, i, count, after_image));
        } else if (format == QLatin1String("link")) {
            QString link_text, url, title;
            // A link that cannot be taken apart is left out.
            if (TkqMarkdownUtils::extract_link(item.text, link_text, url, title))
                write_link(link_text, mail_link_url(url), title);
        } else if (format == QLatin1String("footnote")) {
            walk_footnote(item.text, item.comment);
        } else if (format == QLatin1String("table")) {
            walk_table(item.text);
            // Called only when another item follows in the same line, so a writer can go back to
            // paragraph text after the table.
            if (i != count - 1)
                after_table();
        } else {
            write_text(item.text, kind, level, run_of(item, i, count, after_image));
        }
        // Every item updates this, markers included: in image, boldflag, bold the bold run does
        // not count as following an image.
        after_image = format == QLatin1String("image");
    }
}

void TkqExport::walk_footnote(const QString &text, bool comment)
{
    // The writer may refuse the whole footnote before any of its calls are made.
    if (!accept_footnote(text, comment))
        return;
    begin_footnote();
    const QStringList lines = export_split_lines(text);
    // A footnote without lines gets this call between its begin and end, and no line calls.
    if (lines.isEmpty())
        write_empty_footnote();
    for (const QString &raw : lines) {
        const QString line = strip_control_chars(raw);
        // A line left out here has no begin or end call either, so a writer can count lines by
        // those calls.
        if (line.isEmpty() && !export_empty_lines())
            continue;
        begin_footnote_line();
        TkqMarkdownTextItems items;
        TkqMarkdownUtils::process_line_text(line, false, items);
        bool after_image = false;
        const qsizetype count = items.size();
        for (qsizetype i = 0; i < count; ++i) {
            const TkqMarkdownTextItem &item = items[i];
            if (is_marker(item.format)) {
                // skipped
            } else if (item.format == QLatin1String("link")) {
                QString link_text, url, title;
                if (TkqMarkdownUtils::extract_link(item.text, link_text, url, title))
                    write_footnote_link(link_text, mail_link_url(url), title);
            } else {
                // Everything but markers and links comes through here, even a table or another
                // footnote, as plain item text. Code spans do not take on surrounding bold or
                // italic as they do in dispatch_items.
                write_footnote_text(item.text, run_of(item, i, count, after_image));
            }
            after_image = item.format == QLatin1String("image");
        }
        end_footnote_line();
    }
    end_footnote();
}

void TkqExport::walk_table(const QString &packed)
{
    std::unique_ptr<TkqTable> table;
    // A table that cannot be unpacked produces no calls at all, not even begin_table.
    if (!TkqMarkdownUtils::extract_table(packed, table))
        return;
    const int rows = table->row_count();
    const int cols = table->col_count();
    const bool row_header = table->has_row_header();
    const bool col_header = table->has_col_header();
    begin_table(rows, cols, row_header, col_header);
    for (int r = 0; r < rows; ++r) {
        begin_table_row(r, rows, cols, row_header, col_header);
        for (int c = 0; c < cols; ++c) {
            begin_table_cell(r, rows, c, cols, row_header, col_header);
            // The cell "a\nb" gives two lines, the first flagged first and the second last; a
            // single line is both. An empty cell gets only write_empty_cell. Empty lines inside a
            // cell are kept whatever the option for empty lines says.
            const QStringList cell_lines = export_split_lines(table->get_cell(r, c));
            if (cell_lines.isEmpty())
                write_empty_cell();
            for (qsizetype j = 0; j < cell_lines.size(); ++j) {
                const bool first = j == 0;
                const bool last = j == cell_lines.size() - 1;
                begin_cell_line(first, last);
                TkqMarkdownTextItems items;
                TkqMarkdownUtils::process_line_text(strip_control_chars(cell_lines[j]), false, items);
                bool after_image = false;
                const qsizetype count = items.size();
                for (qsizetype i = 0; i < count; ++i) {
                    const TkqMarkdownTextItem &item = items[i];
                    // Links get no call of their own in a cell: their item text arrives here, and
                    // a writer that wants the target must take it apart itself.
                    if (!is_marker(item.format))
                        write_cell_text(item.text, run_of(item, i, count, after_image));
                    after_image = item.format == QLatin1String("image");
                }
                end_cell_line(first, last);
            }
            end_table_cell(r, rows, c, cols, row_header, col_header);
        }
        end_table_row(r, rows, cols, row_header, col_header);
    }
    end_table();
}
