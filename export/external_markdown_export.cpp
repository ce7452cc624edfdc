#include "export/external_markdown_export.h"

#include "library/markdown_source.h"

#include <algorithm>

namespace {

// Private-use characters around a stand-in's number: no mark of the text.
const QChar kRawStart(0xE000);
const QChar kRawEnd(0xE001);

} // namespace

void TkqExternalMarkdownExport::copy_attachment(const QString &key, const QString &name, QString &url)
{
    url = m_sheet.markdown_image_url(key, name);
}

QString TkqExternalMarkdownExport::markdown_of(const QString &content)
{
    // Inline HTML and autolinks the file had are text in the sheet; they go
    // back as they stand, past the escaping of text, as stand-ins.
    QStringList raw;
    QStringList lines = content.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Code and comment lines are left alone, as are lines with neither "<" nor a backslash,
        // where no piece to protect can start.
        if (line.startsWith(QLatin1String("`` ")) || line.startsWith(QLatin1String("%%")) ||
            (!line.contains(QLatin1Char('<')) && !line.contains(QLatin1Char('\\'))))
            continue;
        for (qsizetype i = 0; i < line.size(); ++i) {
            qsizetype length = 0;
            if (line[i] == QLatin1Char('\\')) {
                // An escape the writing of text would not repeat ("\[",
                // "\#", "\&"); "\++" and "\::" are the sheet's own.
                const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
                if (next.isNull() || next.unicode() > 127 || !next.isPunct() && !next.isSymbol() ||
                    QStringLiteral("+:\\<>_*`|~").contains(next)) {
                    // Together with the loop's own step this passes the backslash and the
                    // character after it, so the "<" of "\<b>" is not taken for the start of a
                    // tag.
                    ++i;
                    continue;
                }
                length = 2;
            } else {
                length = markdown_raw_inline_at(line, i);
            }
            if (length == 0)
                continue;
            QString text = line.mid(i, length);
            // Inside a raw piece the sheet's own backslashes are taken out again: "a\++b" goes
            // back to the file as "a++b".
            text.replace(QLatin1String("\\++"), QLatin1String("++"))
                .replace(QLatin1String("\\::"), QLatin1String("::"));
            // The number is the piece's index in raw, which the loop after the export relies on.
            const QString stand_in = kRawStart + QString::number(raw.size()) + kRawEnd;
            raw.append(text);
            line.replace(i, length, stand_in);
            i += stand_in.size() - 1;
        }
    }
    m_result.clear();
    export_content(raw.isEmpty() ? content : lines.join(QLatin1Char('\n')), QString());
    for (qsizetype k = raw.size() - 1; k >= 0; --k)
        m_result.replace(kRawStart + QString::number(k) + kRawEnd, raw[k]);
    return m_result;
}

void TkqExternalMarkdownExport::before_line(const QString &line, const QString &text, const QString &kind,
                                            const QString &prev_kind, int level, int number, int prev_level)
{
    TkqExportMarkdown::before_line(line, text, kind, prev_kind, level, number, prev_level);
    if (kind == QLatin1String("codeblock"))
        return;
    // Consecutive code lines share one block; the first line of another kind ends it.
    close_fence();
    // Only a comment line directly before the code can name its language, since a line of another
    // kind in between clears the text.
    if (kind == QLatin1String("commentblock"))
        m_fence_info = text.trimmed();
    else
        m_fence_info.clear();
}

void TkqExternalMarkdownExport::begin_codeblock(const QString &)
{
    if (m_fence_open) {
        // A further code line of the same block: one of two line ends goes, so that no empty line
        // appears between "a" and "b".
        if (m_output.endsWith(QLatin1String("\n\n")))
            m_output.chop(1);
        return;
    }
    // Remembered because the fence's final length is known only when the whole block has been
    // written; close_fence() comes back to this place.
    m_fence_at = m_output.size();
    m_fence_longest_run = 0;
    m_fence_open = true;
    append(QStringLiteral("```") + m_fence_info + QLatin1Char('\n'));
    m_fence_info.clear();
}

void TkqExternalMarkdownExport::write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run)
{
    if (m_fence_open) {
        int run_length = 0;
        for (QChar c : text) {
            run_length = c == QLatin1Char('`') ? run_length + 1 : 0;
            m_fence_longest_run = std::max(m_fence_longest_run, run_length);
        }
    }
    TkqExportMarkdown::write_text(text, kind, level, run);
}

QString TkqExternalMarkdownExport::link_target(const QString &url)
{
    // Blanks and control characters up to 0x20 call for the bracketed form. In it "a b>c" becomes
    // "<a b\>c>", as a bare ">" would end the target early.
    if (std::none_of(url.begin(), url.end(), [](QChar ch) { return ch.unicode() <= 0x20; }))
        return markdown_url(url);
    QString s = QStringLiteral("<");
    for (QChar ch : url) {
        if (ch == QLatin1Char('<') || ch == QLatin1Char('>') || ch == QLatin1Char('\\'))
            s += QLatin1Char('\\');
        s += ch;
    }
    return s + QLatin1Char('>');
}

void TkqExternalMarkdownExport::write_link(const QString &text, const QString &url, const QString &title)
{
    // With an odd number of backticks they do not pair up into code spans, so the base's escaping
    // stands.
    if (!text.contains(QLatin1Char('`')) || text.count(QLatin1Char('`')) % 2 != 0) {
        TkqExportMarkdown::write_link(text, url, title);
        return;
    }
    // Written as the base writes it, its code spans' backticks unescaped.
    const qsizetype start = m_output.size();
    TkqExportMarkdown::write_link(text, url, title);
    // Searched from start, so an earlier link is not hit. The replacement covers the text before
    // "](" and leaves the target as written.
    const qsizetype close = m_output.indexOf(QLatin1String("]("), start);
    if (close < 0)
        return; // a footnote's link, written with the footnote
    QString written = m_output.mid(start, close - start);
    written.replace(QLatin1String("\\`"), QLatin1String("`"));
    m_output.replace(start, close - start, written);
}

void TkqExternalMarkdownExport::close_fence()
{
    // Does nothing without an open block, so before_line() and close_output() may call it at any
    // time.
    if (!m_fence_open)
        return;
    m_fence_open = false;
    while (m_output.endsWith(QLatin1Char('\n')))
        m_output.chop(1);
    // One backtick longer than the longest run inside, and at least three: a longest run of 0 or 2
    // gives three, 3 gives four, 5 gives six.
    const QString fence(std::max(3, m_fence_longest_run + 1), QLatin1Char('`'));
    m_output += QLatin1Char('\n') + fence + QStringLiteral("\n\n");
    // The opening fence was written with three backticks and has to match the closing one.
    if (fence.size() > 3)
        m_output.replace(m_fence_at, 3, fence);
}

void TkqExternalMarkdownExport::close_output(const QString &)
{
    // The block is closed before the footnotes are written, which would otherwise become part of
    // the code.
    close_fence();
    flush_footnotes();
    m_result = m_output;
}

QString TkqExternalMarkdownWriter::markdown_of(TkqExternalSheet &sheet, const QString &content)
{
    // A new exporter for each sheet, so no fence state or output carries over from the one before.
    TkqExternalMarkdownExport exporter(sheet);
    return exporter.markdown_of(content);
}

void register_external_markdown_writer()
{
    // Static, so the registered pointer stays valid after this function returns; a second call
    // registers the same object.
    static TkqExternalMarkdownWriter writer;
    set_external_markdown_writer(&writer);
}
