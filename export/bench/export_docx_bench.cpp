// A 1 MB sheet with headings, lists, tables, footnotes and a few pictures
// exported to DOCX, beside an outside converter turning our Markdown
// export of the same sheet (pictures beside it) into DOCX.

#include "core/fonts.h"
#include "core/options.h"
#include "export/export_docx.h"
#include "export/export_markdown.h"
#include "library/attachments.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace export_docx_bench {

// The keys tie two places together: Store installs a picture under each one, and docx_bench_sheet
// writes the same strings into its image marks. A key used there but not installed would leave the
// export without its picture.
const QStringList PICTURE_KEYS = {QStringLiteral("0123456789abcdef0123456789abcd01.png"),
                                  QStringLiteral("0123456789abcdef0123456789abcd02.png"),
                                  QStringLiteral("0123456789abcdef0123456789abcd03.png")};

// The store and settings of the run, in folders of their own.
struct Store {
    TempDataDir data;
    QTemporaryDir runtime;

    // The two folders are members, so they exist before this body runs, and the variable naming
    // the runtime folder is set before init_option and the attachment store are first used here.
    Store()
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        init_option();
        for (int i = 0; i < PICTURE_KEYS.size(); ++i) {
            QImage image(1600, 900, QImage::Format_RGB32);
            // Hues 0, 90 and 180 for the three keys give three pictures with different bytes.
            image.fill(QColor::fromHsv(i * 90, 200, 220));
            // The painter is a temporary that ends with this statement, so the image is no longer
            // being painted on when it is saved below.
            QPainter(&image).fillRect(100, 100, 600, 400, Qt::white);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            attachments().install_service_image(PICTURE_KEYS[i], png);
        }
    }
};

Store &store()
{
    // Built on the first call and shared by both benchmarks. That call comes from a running
    // benchmark, after main has made the application object; a global would be built before main.
    static Store s;
    return s;
}

QString docx_bench_sheet()
{
    TkqTable t;
    t.set_size(3, 3);
    // Cells are numbered row by row, so row 1, column 2 holds "cell **5**"; the bold marks give
    // the cell walk runs to split as well.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.set_cell(r, c, QStringLiteral("cell **%1**").arg(r * 3 + c));
    t.set_has_row_header(true);
    const QString table_line = TABLE_PREFIX + t.get_table_text() + QLatin1Char(']');
    const QString chunk =
        QStringList{
            QStringLiteral("## Section heading"),
            QStringLiteral("Plain text with **bold**, *italic*, `code`, ~~struck~~ and ::marked:: runs, "
                           "a link https://example.com/a?b=c and mail someone@example.com."),
            QStringLiteral("- first item with **bold**"),
            QStringLiteral("\t- nested item"),
            QStringLiteral("1. ordered item"),
            QStringLiteral("2. second ordered item"),
            QStringLiteral("> a quoted line"),
            QStringLiteral("`` code line <b> & stuff"),
            QStringLiteral("Text with ") +
                link_markup(QStringLiteral("a link"), QStringLiteral("https://example.com"), QString()) +
                footnote_markup(QStringLiteral("a footnote with *italic* and https://example.org")),
            QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD emoji \xF0\x9F\x98\x80 and more words"),
        }
            .join(QLatin1Char('\n'));
    QString sheet;
    // The size is counted in UTF-16 units and tested before each round, so the sheet ends a little
    // past 1024 * 1024 units, always after whole lines.
    for (int n = 0; sheet.size() < 1024 * 1024; ++n) {
        sheet += chunk + QLatin1Char('\n');
        // A table follows chunks 9, 19, 29 and so on. Pictures come at n = 600 with key 0, n =
        // 1800 with key 1, and on in steps of 1200 for as long as the sheet lasts.
        if (n % 10 == 9)
            sheet += table_line + QLatin1Char('\n');
        // A few pictures, spread over the sheet.
        if (n % 1200 == 600)
            sheet +=
                image_markup(
                    PICTURE_KEYS[(n / 1200) % PICTURE_KEYS.size()], QStringLiteral("picture.png"), 0, 0, QString()) +
                QLatin1Char('\n');
    }
    return sheet;
}

void BM_ExportDocx(benchmark::State &state)
{
    // The store and the sheet are made before the loop, so only the export is timed.
    store();
    const QString sheet = docx_bench_sheet();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.docx"));
    for (auto _ : state) {
        // A new writer for each round keeps state from carrying over; its construction is part of
        // the time. Every round writes to the same path, so all but the first replace an existing
        // file.
        TkqExportDocX w;
        w.export_content(sheet, path);
    }
    // A QChar takes two bytes, hence the factor. The other benchmark uses the same formula, so the
    // two rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * sheet.size() * 2);
}

// The same sheet through our Markdown writer, then the outside converter.
void BM_PandocFromMarkdown(benchmark::State &state)
{
    store();
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty()) {
        state.SkipWithError("pandoc is missing: run scripts/install-deps.sh");
        return;
    }
    const QString sheet = docx_bench_sheet();
    QTemporaryDir dir;
    TkqExportMarkdown md;
    // Written once, outside the timing: the loop measures only the converter, not our Markdown
    // writer.
    md.export_content(sheet, dir.filePath(QStringLiteral("sheet.md")));
    for (auto _ : state) {
        QProcess p;
        // The arguments are bare file names, and relative picture links in the Markdown resolve
        // from this folder too.
        p.setWorkingDirectory(dir.path());
        p.start(pandoc,
                {QStringLiteral("-f"),
                 QStringLiteral("markdown"),
                 QStringLiteral("-t"),
                 QStringLiteral("docx"),
                 QStringLiteral("-o"),
                 QStringLiteral("sheet.docx"),
                 QStringLiteral("sheet.md")});
        // The wait is ten minutes, because the default of QProcess is 30 seconds. A program that
        // cannot be started also ends up here, since the wait then returns false.
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("pandoc failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sheet.size() * 2);
}

// Real time matters for the pair: the converter works in a child process, whose CPU time is not
// counted for this one.
BENCHMARK(BM_ExportDocx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PandocFromMarkdown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace export_docx_bench

int main(int argc, char **argv)
{
    // The last argument 0 keeps a platform already set in the environment. It must run before
    // QGuiApplication, which picks its platform plugin when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    load_shipped_fonts(QStringLiteral(NIVRA_BUILD_FONTS_DIR));
    // QGuiApplication has already removed the arguments it knows from argc and argv, so the
    // benchmark library sees only the rest.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
