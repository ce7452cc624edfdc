/*
 * Turns stored sheet text into Markdown for connected applications and converts their Markdown
 * back. For an export, the text is first scanned for code blocks that need their own fence; then
 * the overridden hooks of TkqExportMarkdownCopy write the lines and collect images and limitation
 * codes. These results belong to the latest export_to_copy call, so attachments() and metadata()
 * are to be called after it. metadata() imports the result again to find out whether anything was
 * lost. An import refuses native markup and accepts only image targets from the given reference
 * table.
 */
#include "service/service_markdown.h"

#include "core/guid.h"
#include "core/paths.h"
#include "core/text_segmentation.h"
#include "library/markdown_utils.h"
#include "library/service_error.h"
#include "service/service_access.h"

#include <algorithm>

namespace service_markdown_impl {

// Used both when an image target is written and when metadata() builds its reference table; the
// two must agree or exported images would not be found again.
const QString kAttachmentTarget = QStringLiteral("nivra-attachment:");
const QString kCodeKind = QStringLiteral("codeblock");
const QString kCommentKind = QStringLiteral("commentblock");

// The marker is three characters long, which is why callers use mid(3) to get at the code itself.
bool is_code_line(QStringView line)
{
    return starts_with_latin1(line, QLatin1String("`` "));
}

// Any other character ends a run: "a``b```" gives 3.
int longest_backtick_run(QStringView text)
{
    int longest = 0;
    int run = 0;
    for (QChar ch : text) {
        run = ch == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

[[noreturn]] void raise(const char *code)
{
    throw EkqServiceError(QString::fromLatin1(code), 400);
}

} // namespace service_markdown_impl

QStringList service_text_lines(const QString &text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text.split(QLatin1Char('\n'));
    QString normal = text;
    // The pair has to be replaced before the lone CR, or each CR LF would become two line breaks.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normal.split(QLatin1Char('\n'));
}

namespace {

// The lines of a text that are not blank, without copying them; LF, CR LF
// and a lone CR each end a line.
class ServiceContentLines
{
public:
    // Only a view is kept, and next() hands out views into it, so the text must outlive both this
    // object and the lines taken from it.
    explicit ServiceContentLines(QStringView text) : m_text(text) {}

    bool next(QStringView &line)
    {
        const char16_t *s = m_text.utf16();
        const qsizetype n = m_text.size();
        // The position may equal the length, so that the text after a final line break is visited
        // once; the step past the end then stops the loop.
        while (m_pos <= n) {
            qsizetype end = m_pos;
            while (end < n && s[end] != u'\n' && s[end] != u'\r')
                ++end;
            line = m_text.sliced(m_pos, end - m_pos);
            if (end + 1 < m_text.size() && m_text[end] == u'\r' && m_text[end + 1] == u'\n')
                m_pos = end + 2;
            else
                m_pos = end + 1;
            if (!TkqMarkdownUtils::service_markdown_blank_line(line))
                return true;
        }
        return false;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

// Each kept line gets a line feed, even the last one of a text that had none, hence the extra
// character reserved. "a", an empty line and "b" become "a\nb\n".
QString service_normalized_text(const QString &text)
{
    QString out;
    out.reserve(text.size() + 1);
    ServiceContentLines lines(text);
    for (QStringView line; lines.next(line);) {
        out += line;
        out += QLatin1Char('\n');
    }
    return out;
}

// Gives the same answer as comparing two service_normalized_text results, but builds no copies and
// stops at the first difference.
bool service_same_content(const QString &a, const QString &b)
{
    ServiceContentLines lines_a(a);
    ServiceContentLines lines_b(b);
    QStringView line_a;
    QStringView line_b;
    for (;;) {
        const bool more_a = lines_a.next(line_a);
        // Both readers advance in every round. If only one of them has a line left, the contents
        // differ.
        if (more_a != lines_b.next(line_b))
            return false;
        if (!more_a)
            return true;
        if (line_a != line_b)
            return false;
    }
}

QString service_mime_type(const QString &file_name)
{
    const QString name = file_name.toLower();
    if (name.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (name.endsWith(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    if (name.endsWith(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    return QString();
}

// Returns one flag per footnote in text order, true when it lies inside a comment. The line is
// parsed twice: once to find the footnotes, then again with each replaced by a marker, because the
// comment state shows only on the runs of ordinary text. An empty list means no footnote is known
// to be commented.
QList<bool> footnote_comment_flags(const QString &text, const QString &kind)
{
    QList<bool> flags;
    if (kind == service_markdown_impl::kCodeKind || !contains_latin1(text, QLatin1String("![fnt:")))
        return flags;
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(text, false, items);
    // A footnote object is one token whatever surrounds it; a marker that no
    // text can hold stands in for it, so the runs around it tell whether it
    // lies inside a comment.
    const QString marker = QStringLiteral("NivraFootnote") + new_guid_text(true);
    QString changed = text;
    qsizetype from = 0;
    for (const TkqMarkdownTextItem &item : std::as_const(items)) {
        if (item.format != QLatin1String("footnote") || item.att_full_flag_text.isEmpty())
            continue;
        // The search goes on behind the last marker, so two footnotes with identical text are
        // replaced one after the other and keep their order.
        const qsizetype at = changed.indexOf(item.att_full_flag_text, from);
        if (at < 0)
            continue;
        changed.replace(at, item.att_full_flag_text.size(), marker);
        from = at + marker.size();
    }
    TkqMarkdownTextItems runs;
    TkqMarkdownUtils::process_line_text(changed, false, runs);
    for (const TkqMarkdownTextItem &run : std::as_const(runs)) {
        if (run.format.endsWith(QLatin1String("flag")))
            continue;
        // One run can hold several markers; each adds its own flag, since accept_footnote uses up
        // one per footnote.
        for (qsizetype at = run.text.indexOf(marker); at >= 0; at = run.text.indexOf(marker, at + marker.size()))
            flags.append(run.comment);
    }
    return flags;
}

// --- export ---

QString TkqServiceMarkdownExport::export_to_copy(const QString &content)
{
    // The hooks add to these members during the export, so they are cleared first; otherwise
    // images and limitations of an earlier text would show up in this one.
    m_code_headers.clear();
    m_images.clear();
    m_names.clear();
    m_limitations.clear();
    m_code_fence.clear();
    // Line breaks are unified before the scan because scan_fences stores headers by line index and
    // accept_line looks them up by index. Both must see the same lines.
    QString normal = content;
    if (normal.contains(QLatin1Char('\r'))) {
        normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    // Views: the pre-scan reads every line but keeps none of them.
    scan_fences(normal, QStringView(normal).split(QLatin1Char('\n')));
    QString result;
    TkqExportMarkdownCopy::export_to_copy(normal, false, result);
    return result;
}

// Chooses the fences ahead of the export, which handles one line at a time and could not know the
// longest backtick run further down. The result maps the index of a block's first line, or of its
// label line, to the opening fence.
void TkqServiceMarkdownExport::scan_fences(const QString &content, const QList<QStringView> &lines)
{
    namespace impl = service_markdown_impl;
    const int n = int(lines.size());
    bool after_code = false;
    qsizetype offset = 0;
    QList<qsizetype> offsets;
    offsets.reserve(n);
    for (QStringView line : lines) {
        offsets.append(offset);
        // The added 1 is the line feed, which is right only because the caller has already reduced
        // every line break to one character.
        offset += line.size() + 1;
    }
    int k = 0;
    while (k < n) {
        const QStringView line = lines[k];
        QString language;
        bool labelled = false;
        if (line.startsWith(QLatin1String("%% ::"))) {
            int text_length = 0;
            labelled = TkqMarkdownUtils::service_code_block_length(content, int(offsets[k]), text_length, language) > 0;
        }
        if (!labelled && !impl::is_code_line(line)) {
            // Blank lines leave after_code set, so two code runs with nothing but blank lines
            // between them count as neighbours. Any other line resets it.
            if (!TkqMarkdownUtils::service_markdown_blank_line(line))
                after_code = false;
            ++k;
            continue;
        }
        // A label line is not code itself, so its run begins on the next line and may be empty.
        const int run_start = labelled ? k + 1 : k;
        int run_end = run_start;
        int longest = 0;
        while (run_end < n && impl::is_code_line(lines[run_end])) {
            longest = std::max(longest, impl::longest_backtick_run(lines[run_end].mid(3)));
            ++run_end;
        }
        const bool last_blank =
            run_end > run_start && TkqMarkdownUtils::service_markdown_blank_line(lines[run_end - 1].mid(3));
        // A labelled block, a run that follows another one and a run with a blank last line get an
        // explicit fence; other runs are left to the base class. The fence is one backtick longer
        // than any run inside, but at least three: a longest run of 3 gives 4. The language
        // follows directly.
        if (labelled || after_code || last_blank)
            m_code_headers.insert(k, QString(std::max(longest + 1, 3), QLatin1Char('`')) + language);
        k = std::max(run_end, k + 1);
        after_code = true;
    }
}

// Codes keep the order in which they first occurred, each listed once.
void TkqServiceMarkdownExport::add_limitation(const QString &code)
{
    if (!m_limitations.contains(code))
        m_limitations.append(code);
}

void TkqServiceMarkdownExport::note_run(const QString &text, const TkqExportRun &run)
{
    if (run.comment)
        add_limitation(QStringLiteral("comments_omitted"));
    if (run.marked)
        add_limitation(QStringLiteral("highlights_as_plain_text"));
    if (run.image) {
        // KEY?NAME?DISPLAY-SIZE
        const QStringList parts = text.split(QLatin1Char('?'));
        // A display size takes precedence over a name: "k.png?cat.png" notes normalized metadata,
        // while "k.png?cat.png?300" notes only the omitted size.
        if (!parts.value(2).isEmpty())
            add_limitation(QStringLiteral("image_display_sizes_omitted"));
        else if (!parts.value(1).isEmpty())
            add_limitation(QStringLiteral("image_metadata_normalized"));
    }
}

// Does nothing when no fence is open, so callers need not check. The closing line repeats the
// backticks of the opening one.
void TkqServiceMarkdownExport::close_fence()
{
    if (m_code_fence.isEmpty())
        return;
    append(m_code_fence + QStringLiteral("\n\n"));
    m_code_fence.clear();
}

bool TkqServiceMarkdownExport::accept_line(int index, const QString &line, const QString &text, const QString &kind,
                                           const QString &prev_kind, int level, int number, int prev_level)
{
    namespace impl = service_markdown_impl;
    // The footnote flags belong to a single line, so flags and index start afresh even when the
    // line is then refused.
    m_note_comments.clear();
    m_note_index = 0;
    if (kind != impl::kCodeKind)
        close_fence();
    const auto header = m_code_headers.constFind(index);
    if (header != m_code_headers.constEnd()) {
        // A new block can follow directly on a code line, where the check of the kind above has
        // not closed the previous fence.
        close_fence();
        const QString &fence_line = header.value();
        // The stored header may carry a language, which must not appear in the closing fence:
        // "````cpp" leaves "````".
        qsizetype ticks = 0;
        while (ticks < fence_line.size() && fence_line[ticks] == QLatin1Char('`'))
            ++ticks;
        m_code_fence = fence_line.left(ticks);
        append(fence_line + QLatin1Char('\n'));
        // A label line is fully replaced by the fence just written. For a run without a label, the
        // header sits on its first code line, which still has to be exported.
        if (!impl::is_code_line(line))
            return false;
    } else if (kind == impl::kCommentKind) {
        add_limitation(QStringLiteral("comments_omitted"));
    }
    if (!TkqExportMarkdownCopy::accept_line(index, line, text, kind, prev_kind, level, number, prev_level))
        return false;
    m_note_comments = footnote_comment_flags(text, kind);
    return true;
}

// When an explicit fence is open, the base class must not begin a block of its own inside it.
void TkqServiceMarkdownExport::begin_codeblock(const QString &prev_kind)
{
    if (m_code_fence.isEmpty())
        TkqExportMarkdownCopy::begin_codeblock(prev_kind);
}

void TkqServiceMarkdownExport::after_line(const QString &line, const QString &kind)
{
    if (!m_code_fence.isEmpty() && kind == service_markdown_impl::kCodeKind)
        append(QStringLiteral("\n"));
    else
        TkqExportMarkdownCopy::after_line(line, kind);
}

void TkqServiceMarkdownExport::close_output(const QString &filename)
{
    // Text that ends in code has no following line to close the fence, so it is closed before the
    // base class finishes.
    close_fence();
    TkqExportMarkdownCopy::close_output(filename);
}

// No file is copied here. The target is made from the SHA-256 of the key, so an image used several
// times gets the same id and appears once in attachments().
void TkqServiceMarkdownExport::copy_attachment(const QString &key, const QString &name, QString &file_name)
{
    const QString id = sha256_hex(key);
    m_images.insert(id, key);
    m_names.insert(id, name_after_separator(name));
    file_name = service_markdown_impl::kAttachmentTarget + id;
}

void TkqServiceMarkdownExport::write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run)
{
    note_run(text, run);
    TkqExportMarkdownCopy::write_text(text, kind, level, run);
}

void TkqServiceMarkdownExport::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    note_run(text, run);
    TkqExportMarkdownCopy::write_footnote_text(text, run);
}

// Writes nothing. The run is marked as a comment so that note_run records the omission.
void TkqServiceMarkdownExport::write_commentblock_text(const QString &text, const QString &, const TkqExportRun &run)
{
    TkqExportRun comment = run;
    comment.comment = true;
    note_run(text, comment);
}

bool TkqServiceMarkdownExport::accept_footnote(const QString &text, bool comment)
{
    const bool commented = comment || m_note_comments.value(m_note_index, false);
    // Counts refused footnotes too; otherwise the flags would shift against the footnotes that
    // follow on the same line.
    ++m_note_index;
    if (commented) {
        add_limitation(QStringLiteral("comments_omitted"));
        return false;
    }
    if (text.contains(QLatin1String("\n\n")) || text.startsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\n')))
        add_limitation(QStringLiteral("footnote_blank_lines_normalized"));
    return TkqExportMarkdownCopy::accept_footnote(text, comment);
}

void TkqServiceMarkdownExport::begin_table(int row_count, int col_count, bool has_row_header, bool has_col_header)
{
    add_limitation(QStringLiteral("table_layout_normalized"));
    TkqExportMarkdownCopy::begin_table(row_count, col_count, has_row_header, has_col_header);
}

nlohmann::ordered_json TkqServiceMarkdownExport::attachments() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto it = m_images.constBegin(); it != m_images.constEnd(); ++it) {
        const QString name = m_names.value(it.key());
        // The type comes from the extension of the stored key, not from the display name, which
        // may lack one or have another.
        list.push_back({{"id", it.key().toStdString()},
                        {"name", name.toStdString()},
                        {"mime_type", service_mime_type(it.value()).toStdString()}});
    }
    return list;
}

// Loss is measured rather than predicted: the Markdown is imported again and compared with the
// stored content, ignoring blank lines and the kind of line break.
nlohmann::ordered_json TkqServiceMarkdownExport::metadata(const QString &markdown, const QString &content) const
{
    QHash<QString, QString> refs;
    // Rebuilds KEY?NAME without a display size, so an image that had one does not come back the
    // same.
    for (auto it = m_images.constBegin(); it != m_images.constEnd(); ++it)
        refs.insert(service_markdown_impl::kAttachmentTarget + it.key(),
                    it.value() + QLatin1Char('?') + m_names.value(it.key()));
    bool lossless = false;
    try {
        TkqServiceMarkdownImport import(refs);
        // The size check is off because an export may be longer than what an application is
        // allowed to send.
        lossless = service_same_content(content, import.convert(markdown, false));
    } catch (const EkqServiceError &) {
        lossless = false;
    }
    nlohmann::ordered_json limitations = nlohmann::ordered_json::array();
    // Codes noted during the export are reported only when something was really lost. A loss
    // without a noted cause gets a general code, so the list is never empty when lossless is
    // false.
    if (!lossless) {
        for (const QString &code : m_limitations)
            limitations.push_back(code.toStdString());
        if (m_limitations.isEmpty())
            limitations.push_back("native_markup_normalized");
    }
    return {{"lossless", lossless}, {"limitations", limitations}};
}

// --- import ---

TkqServiceMarkdownImport::TkqServiceMarkdownImport(const QHash<QString, QString> &refs) : m_refs(refs) {}

QString TkqServiceMarkdownImport::convert(const QString &markdown, bool check_size)
{
    if (check_size && markdown.size() > kServiceMarkdownMaxChars)
        service_markdown_impl::raise("invalid_markdown");
    if (markdown.contains(QChar(0)))
        service_markdown_impl::raise("invalid_markdown");
    // One pass over the text for every native prefix.
    static const QLatin1String native_names[] = {QLatin1String("img:"),
                                                 QLatin1String("tbl:"),
                                                 QLatin1String("fnt:"),
                                                 QLatin1String("lnk:"),
                                                 QLatin1String("ait:"),
                                                 QLatin1String("aic:")};
    // The search covers the raw text before any parsing, so native markup is refused inside code
    // as well. Four characters after "![" are compared: "![img:" is refused, while "![image]("
    // passes.
    for (qsizetype at = find_latin1(markdown, QLatin1String("![")); at >= 0;
         at = find_latin1(markdown, QLatin1String("!["), at + 1)) {
        const QStringView name = QStringView(markdown).sliced(at + 2).left(4);
        for (QLatin1String native : native_names)
            if (name == native)
                service_markdown_impl::raise("native_markup_not_allowed");
    }
    const QStringList lines = service_text_lines(markdown);
    m_invalid_image = false;
    TkqStringArray contents;
    // An unknown image only sets m_invalid_image during the conversion, so unsupported content is
    // reported first when a text has both faults.
    if (!convert_lines(lines, contents))
        service_markdown_impl::raise("unsupported_content");
    if (m_invalid_image)
        service_markdown_impl::raise("invalid_attachment");
    return contents.join(QLatin1Char('\n'));
}

// The target must match a key of m_refs exactly. An unknown one returns an empty string and sets
// the flag that makes convert() raise "invalid_attachment" at the end.
QString TkqServiceMarkdownImport::image_reference(const QString &src)
{
    const auto found = m_refs.constFind(src);
    if (found == m_refs.constEnd()) {
        m_invalid_image = true;
        return QString();
    }
    m_used.insert(src, true);
    return found.value();
}
