// A sheet written out as Markdown and read back by the Markdown import, or
// written out as HTML and pasted, must be the sheet it was: the same lines
// of the same kinds with the same text, marks, links, notes and tables.
// What the other format cannot hold is left out of the comparison:
// comments (the Markdown writer drops them), highlight marks, the way a
// divider or a number is written, and pictures (their files are not in this
// test's attachment store).

#include "clipboard_host.h"
#include "sheet_pieces.h"

#include "core/options.h"
#include "export/export_html.h"
#include "export/export_markdown.h"
#include "library/import_markdown.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

namespace markdown_roundtrip_test {

QString plain_of(const QString &sheet_text);

// One line as a reader sees it: its block prefix, then its runs by kind,
// marks and escapes read, neighbouring runs of one kind joined.
QString line_form(const QString &line)
{
    QString flag;
    const QString body = TkqMarkdownUtils::text_without_para_markup(line, false, flag);
    if (flag == QLatin1String("%% "))
        return QString(); // a comment block: no Markdown
    if (flag == QLatin1String("---"))
        return flag;
    if (flag == QLatin1String("`` ")) {
        // Code is literal; a picture in it is left out as everywhere.
        static const QRegularExpression pictures(QStringLiteral("!\\[img:[^\\]]*\\]|!\\[\\]\\([^)]*\\)"));
        return flag + QString(body).remove(pictures);
    }
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(body.trimmed(), false, items);
    // A number's own digits are the writer's: only its being a number counts.
    if (flag.trimmed().endsWith(QLatin1Char('.')))
        flag = QStringLiteral("1.");
    QString out = flag.trimmed() + QLatin1Char('|');
    QString last_kind;
    for (const TkqMarkdownTextItem &item : items) {
        QString kind = item.format;
        QString text = item.text;
        if (kind.endsWith(QLatin1String("flag")) || kind == QLatin1String("image") || item.comment)
            continue;
        if (kind == QLatin1String("marked"))
            kind = QStringLiteral("normal");
        if (kind == QLatin1String("link")) {
            QString t, url, title;
            TkqMarkdownUtils::extract_link(item.att_full_flag_text, t, url, title);
            if (t.isEmpty())
                continue; // a link of no text shows nothing
            text = t + QLatin1Char('>') + url + QLatin1Char('>') + title;
        } else if (kind == QLatin1String("footnote")) {
            text = plain_of(item.text);
        } else if (kind == QLatin1String("table")) {
            std::unique_ptr<TkqTable> table;
            text.clear();
            if (TkqMarkdownUtils::extract_table(item.att_full_flag_text, table))
                for (int r = 0; r < table->row_count(); ++r)
                    for (int c = 0; c < table->col_count(); ++c)
                        text += plain_of(table->get_cell(r, c)) + QLatin1Char('|');
        }
        if (kind == last_kind && kind != QLatin1String("link") && kind != QLatin1String("footnote")) {
            out += text;
            continue;
        }
        out += QLatin1Char('{') + kind + QLatin1Char(':') + text;
        last_kind = kind;
    }
    // Blanks at the line's end are not seen, and a run of them is read as
    // one (HTML reads them so; a left-out picture leaves two).
    static const QRegularExpression blanks(QStringLiteral("  +"));
    return out.replace(blanks, QStringLiteral(" ")).trimmed();
}

// A footnote's or a cell's text: its lines' words.
QString plain_of(const QString &sheet_text)
{
    QStringList lines;
    for (const QString &line : sheet_text.split(QLatin1Char('\n')))
        lines << TkqMarkdownUtils::text_without_markup(line, true, false, false, false).trimmed();
    return lines.join(QLatin1Char('/'));
}

// The sheet as a list of line forms; comment blocks and the empty lines
// that end the sheet are left out, and with keep_empty false every empty
// line.
QStringList sheet_form(const QString &content, bool keep_empty = true)
{
    QStringList lines;
    for (QString line : split_text_lines(content)) {
        const QString form = line_form(line);
        QString flag;
        TkqMarkdownUtils::text_without_para_markup(line, false, flag);
        if (flag == QLatin1String("%% ") || (!keep_empty && form == QLatin1String("|")))
            continue;
        lines << form;
    }
    while (!lines.isEmpty() && lines.last() == QLatin1String("|"))
        lines.removeLast();
    return lines;
}

struct Sheet {
    QString name;
    QString text;
};

std::vector<Sheet> corpus()
{
    std::vector<Sheet> sheets;
    const QDir dir(QStringLiteral(NIVRA_EDITOR_TEST_DIR "/corpus"));
    for (const QString &name : dir.entryList({QStringLiteral("*.sheet")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            sheets.push_back({name, QString::fromUtf8(f.readAll())});
    }
    using sheet_pieces::table;
    sheets.push_back({"tables",
                      "Before\n\n" + table({{"h1", "**h2**"}, {"a *b*", "c|d"}, {"", "x_y"}}) + "\nAfter\n\n" +
                          table({{"no", "header"}}, false)});
    return sheets;
}

class MarkdownRoundTrip : public ClipboardEditorTest
{
protected:
    // The sheet as the editor holds it (what a user exports).
    QString editor_text(const QString &text)
    {
        editor->load_content(text);
        return editor->get_content();
    }
};

TEST_F(MarkdownRoundTrip, MarkdownExportThenImportGivesTheSheetBack)
{
    const std::vector<Sheet> sheets = corpus();
    ASSERT_GE(sheets.size(), 4u);
    QTemporaryDir dir;
    // With empty lines exported the sheet comes back line for line; without,
    // it comes back without them and gains none.
    for (const bool empty_lines : {true, false}) {
        option().set_export_ignore_empty_lines(!empty_lines);
        for (const Sheet &s : sheets) {
            // The editor's own edge cases (a number's hidden blanks after
            // code, which Markdown reads as more code) have no Markdown form.
            if (s.name == QLatin1String("edge.sheet"))
                continue;
            const QString sheet = editor_text(s.text);
            const QString path = dir.filePath(QStringLiteral("sheet.md"));
            TkqExportMarkdown writer;
            writer.export_content(sheet, path);
            TkqImportMarkdown importer;
            bool full = false;
            TkqStringArray contents;
            ASSERT_TRUE(importer.import(path, QString(), full, contents));
            ASSERT_EQ(contents.size(), 1);
            EXPECT_EQ(sheet_form(contents[0], empty_lines), sheet_form(sheet, empty_lines))
                << s.name.toStdString() << (empty_lines ? " with empty lines" : "");
            if (!empty_lines) {
                EXPECT_EQ(sheet_form(contents[0]), sheet_form(contents[0], false)) << s.name.toStdString();
            }
        }
    }
}

TEST_F(MarkdownRoundTrip, PastingTheHtmlExportGivesTheSheetBack)
{
    // Pasted HTML paragraphs stand apart by an empty line, as every HTML
    // paste does; everything else comes back.
    for (const Sheet &s : corpus()) {
        const QString sheet = editor_text(s.text);
        TkqExportHTMLString writer;
        QString html;
        writer.export_to_string(sheet, html);
        load(marked_text::CARET);
        QMimeData mime;
        mime.setHtml(html);
        editor->paste_mime(&mime, false);
        EXPECT_EQ(sheet_form(editor->get_content(), false), sheet_form(sheet, false)) << s.name.toStdString();
    }
}

} // namespace markdown_roundtrip_test
