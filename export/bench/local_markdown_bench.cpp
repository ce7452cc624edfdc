// Writes back a 1 MB Markdown file of a local folder after one paragraph in
// its middle was edited: the load is outside the timing, the write (match,
// render, atomic replace) inside.

#include "export/external_markdown_export.h"
#include "library/external_sheet.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// About 1 MB of the Markdown people write: wrapped paragraphs, headings of
// both kinds, fenced code with a language, lists, raw HTML and badges.
QByteArray big_markdown()
{
    // The mark %1 stands twice, in the heading and in the badge address; both get the section
    // number, so no two sections are the same text.
    const QByteArray chunk = "Section %1\n"
                             "==========\n\n"
                             "[![Build](https://example.com/badge_%1.svg)](https://example.com/ci?q=a+b)\n\n"
                             "A paragraph written the way people write them, wrapped at seventy\n"
                             "columns, with **bold**, *italic*, `code spans`, a [link](https://example.com/a_b)\n"
                             "and an address <someone@example.com> before it ends.\n\n"
                             "<!-- a comment -->\n"
                             "<details><summary>More</summary>\n\n"
                             "Hidden text.\n\n"
                             "</details>\n\n"
                             "```cpp\n"
                             "int main() { return 0; }\n"
                             "```\n\n"
                             "- an item\n"
                             "  - a nested item\n"
                             "- another item\n\n";
    QByteArray text;
    // The chunk is copied first because replace changes the array it is called on, and the marks
    // are needed again in the next round. The size here is in bytes.
    for (int n = 0; text.size() < 1024 * 1024; ++n)
        text += QByteArray(chunk).replace("%1", QByteArray::number(n));
    return text;
}

void BM_LocalMarkdownWriteBack(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    // The writer is registered before the folder is read and stays so for all the saves below.
    register_external_markdown_writer();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.md"));
    {
        // The inner block closes the file, and so flushes it, before the folder is listed.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(big_markdown());
    }
    TkqSheetList list;
    TkqExternalSheet::list_folder_sheets(dir.path(), list, {});
    if (list.size() != 1) {
        state.SkipWithError("the file did not load");
        return;
    }
    // The list keeps owning the sheet; this pointer is good only until list.clear() below.
    auto *sheet = dynamic_cast<TkqExternalSheet *>(list[0].get());
    QStringList lines = sheet->content().split(QLatin1Char('\n'));
    const qsizetype middle = lines.size() / 2;
    qsizetype target = middle;
    // Searches forward from the middle line. The generated sections repeat, so a paragraph start
    // turns up within about one section.
    while (target < lines.size() && !lines[target].startsWith(QLatin1String("A paragraph")))
        ++target;
    const QString original = lines[target];
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each edit starts from the original line, so round 3 ends in " Edit 3." and not in all
        // three notes. The line hardly grows, yet it differs from the last saved text every time,
        // which gives each save a real change to write.
        lines[target] = original + QStringLiteral(" Edit %1.").arg(++round);
        // Joining the lines and handing over the text happen while the clock is stopped; only
        // save_for_close is measured.
        sheet->real_edited(lines.join(QLatin1Char('\n')), 0);
        state.ResumeTiming();
        if (!sheet->save_for_close(false))
            state.SkipWithError("the write failed");
    }
    // The sheets are released while their writer is still registered; only then is it withdrawn.
    list.clear();
    set_external_markdown_writer(nullptr);
}

BENCHMARK(BM_LocalMarkdownWriteBack)->Unit(benchmark::kMillisecond);

} // namespace
