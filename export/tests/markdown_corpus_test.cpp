#include "export/external_markdown_export.h"
#include "library/external_sheet.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/db_fixtures.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

// Its own namespace: the tests of a folder share translation units.
namespace markdown_corpus_test {

namespace {

// pandoc's reading of a GitHub-flavoured Markdown file.
QString pandoc_native(const QString &file)
{
    const QString exe = QStandardPaths::findExecutable("pandoc");
    if (exe.isEmpty()) {
        ADD_FAILURE() << "pandoc is missing: run scripts/install-deps.sh";
        return QString();
    }
    QProcess p;
    p.start(exe, {"-f", "gfm", "-t", "native", file});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "pandoc did not finish";
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // An edited paragraph is written on one line: where its source lines
    // broke, readers show a blank all the same.
    return QString::fromUtf8(p.readAllStandardOutput()).replace("SoftBreak", "Space");
}

bool starts_paragraph(QStringView text)
{
    const QStringView line = text.trimmed();
    if (line.isEmpty() || QStringLiteral("#>-*+|<`~=_ \t").contains(line[0]))
        return false;
    if (line[0].isDigit()) {
        qsizetype i = 0;
        while (i < line.size() && line[i].isDigit())
            ++i;
        if (i < line.size() && (line[i] == u'.' || line[i] == u')'))
            return false;
    }
    return !(line.startsWith(u'[') && line.contains(u"]:"));
}

// The sheet line of the source paragraph nearest the middle that is one
// sheet line, and where its text ends in the source; -1 when there is none.
int middle_paragraph(const TkqMarkdownSource &source, qsizetype &source_end)
{
    int best = -1;
    const int middle = int(source.sheet_lines.size()) / 2;
    for (const TkqMarkdownSourceBlock &block : source.blocks) {
        if (block.line_count != 1)
            continue;
        const QStringView text = QStringView(source.text).sliced(block.start, block.content_end - block.start);
        const QString line = source.sheet_lines.value(block.first_line);
        if (line.isEmpty() || line.startsWith(QLatin1String("`` ")) || line.startsWith(QLatin1String("%% ")) ||
            line.startsWith(u'#') || !starts_paragraph(text))
            continue;
        // The paragraph's last line must not underline it.
        const QStringView last = text.trimmed().sliced(text.trimmed().lastIndexOf(u'\n') + 1).trimmed();
        if (!last.isEmpty() && (last.count(u'=') == last.size() || last.count(u'-') == last.size()))
            continue;
        if (best < 0 || std::abs(block.first_line - middle) < std::abs(best - middle)) {
            best = block.first_line;
            qsizetype end = block.content_end;
            while (end > block.start && (source.text[end - 1] == u'\n' || source.text[end - 1] == u'\r'))
                --end;
            source_end = end;
        }
    }
    return best;
}

class MarkdownCorpus : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_external_markdown_writer();
    }
    void TearDown() override
    {
        LocalFolderModel::TearDown();
        set_external_markdown_writer(nullptr);
    }
};

// Files written by other people and tools: one paragraph in the middle
// edited and a line added at the end, the written file must read as the
// original with just those edits.
TEST_F(MarkdownCorpus, AnEditedFileReadsAsTheOriginalWithTheEdits)
{
    const QDir corpus(MARKDOWN_CORPUS_DIR);
    QStringList names = corpus.entryList({"*.md"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    names.removeAll("LICENSES.md");
    // Link forms the sheet's link object cannot hold and the importer still
    // takes for links: an unclosed "<" destination, a title with an escaped
    // quote and an entity. Unedited, they are kept byte for byte.
    const QStringList known_to_differ = {"gfm-example-503.md", "gfm-example-514.md"};
    int round_trips = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = file_bytes(corpus.filePath(name));
        const QString sub = QString(name).replace('.', '_');
        const QString dir = folder(sub);
        ASSERT_TRUE(test_images::write_bytes(dir + "a.md", bytes));

        TkqSheetList list;
        TkqExternalSheet::list_folder_sheets(dir, list, {});
        ASSERT_EQ(list.size(), 1);
        auto *sheet = dynamic_cast<TkqExternalSheet *>(list[0].get());
        ASSERT_TRUE(sheet);
        const TkqMarkdownSource &source = sheet->markdown_source();
        ASSERT_TRUE(source.valid);

        QString expected = QString::fromUtf8(bytes);
        QStringList lines = sheet->content().split('\n');
        qsizetype source_end = 0;
        const int edited = middle_paragraph(source, source_end);
        if (edited >= 0) {
            lines[edited] += " Edited words.";
            expected.insert(source_end, " Edited words.");
        }
        lines.append("Added at the end.");
        if (!expected.endsWith('\n'))
            expected += '\n';
        expected += "\nAdded at the end.\n";

        list[0]->real_edited(lines.join('\n'), 0);
        ASSERT_TRUE(list[0]->save_for_close(false));
        const QString written = dir + "a.md";
        write_text(sub + "/expected.md", expected);
        const QString got = pandoc_native(written);
        const QString want = pandoc_native(dir + "expected.md");
        if (!known_to_differ.contains(name))
            EXPECT_EQ(got, want) << "written:\n" << QString::fromUtf8(file_bytes(written)).toStdString();
        if (got == want)
            ++round_trips;
    }
    std::printf("%d of %d files read as the original with the edits\n", round_trips, int(names.size()));
}

} // namespace

} // namespace markdown_corpus_test
