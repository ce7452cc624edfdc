// An export that fails keeps the file it would have replaced; one that
// finishes replaces it whole. No unfinished file is left beside it.
#include "export/tests/export_fixtures.h"

#include "core/tests/event_loop_wait.h"
#include "core/threads.h"
#include "export/export_docx.h"
#include "export/export_html.h"
#include "export/export_markdown.h"
#include "export/export_pdf.h"
#include "export/export_txt.h"

#include <QtCore/QDir>

#include <functional>
#include <memory>
#include <stdexcept>

namespace export_replace_test {

// A writer that gives up in the middle of the walk, at the line "boom".
template <class Writer>
class Failing : public Writer
{
protected:
    // Lines before "boom" go on to the writer's own filter, so the walk has already begun when it
    // breaks off. The whole line is compared; the "no boom" of the successful sheet passes.
    bool accept_line(int index, const QString &line, const QString &text, const QString &kind, const QString &prev_kind,
                     int level, int number, int prev_level) override
    {
        if (line == QLatin1String("boom"))
            throw std::runtime_error("the walk broke off");
        return Writer::accept_line(index, line, text, kind, prev_kind, level, number, prev_level);
    }
};

struct Recorder : IkqExportDelegate {
    int calls = 0;
    bool file_exists = false;
    void export_finished(TkqExport *, bool exists, const QString &) override
    {
        ++calls;
        file_exists = exists;
    }
};

// Factories instead of writers: each call makes a new one, and the common return type lets writers
// of different classes sit in one list.
struct WriterCase {
    const char *format;
    std::function<std::unique_ptr<TkqExport>()> failing;
    std::function<std::unique_ptr<TkqExport>()> plain;
};

template <class W>
WriterCase writer_case(const char *format)
{
    return {format, [] { return std::make_unique<Failing<W>>(); }, [] { return std::make_unique<W>(); }};
}

class ExportReplace : public ExportTest
{
protected:
    QString target(const char *format) const { return m_dir.filePath(QStringLiteral("sheet.") + format); }
    void write_old(const QString &file)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's older file");
    }
    QStringList folder_entries() const
    {
        // Hidden entries are listed too, so that an unfinished file with a hidden name would show.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Each test gets its own fixture and so its own folder, which is deleted with its contents
    // afterwards.
    QTemporaryDir m_dir;
};

TEST_F(ExportReplace, EveryWriterKeepsTheOldFileWhenItFailsAndReplacesItWhenItFinishes)
{
    // The PDF writer isn't in the list because a failed print is reported through the delegate and
    // not by throwing; PdfReplace covers it.
    const QList<WriterCase> cases = {writer_case<TkqExportTXT>("txt"),
                                     writer_case<TkqExportMarkdown>("md"),
                                     writer_case<TkqExportHTML>("html"),
                                     writer_case<TkqExportDocX>("docx")};
    for (const WriterCase &c : cases) {
        SCOPED_TRACE(c.format);
        const QString file = target(c.format);
        write_old(file);
        Recorder recorder;
        std::unique_ptr<TkqExport> failing = c.failing();
        // Both writers report to the same recorder. Its count is still 0 after the failure, so the
        // 1 after the second export belongs to that export alone.
        failing->m_delegate = &recorder;
        EXPECT_THROW(failing->export_content(QStringLiteral("# Title\nboom\nmore"), file), std::runtime_error);
        EXPECT_EQ(read_bytes(file), "the user's older file");
        EXPECT_EQ(recorder.calls, 0);

        std::unique_ptr<TkqExport> plain = c.plain();
        plain->m_delegate = &recorder;
        plain->export_content(QStringLiteral("# Title\nno boom\nmore"), file);
        EXPECT_EQ(recorder.calls, 1);
        EXPECT_TRUE(recorder.file_exists);
        EXPECT_NE(read_bytes(file), "the user's older file");
        EXPECT_FALSE(read_bytes(file).isEmpty());
        // Both writers are still alive here, so their temporary files have to be gone by the end
        // of the export, not just when the writer is destroyed.
        EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("sheet.") + c.format});
        // The next format starts with an empty folder, which its own one-entry check needs.
        QFile::remove(file);
    }
}

TEST_F(ExportReplace, ADocxPackageThatCannotTakeTheTargetsPlaceIsAFailure)
{
    // The target's name is taken by a folder: the finished package cannot
    // be renamed there, and that must not count as written.
    const QString file = target("docx");
    ASSERT_TRUE(QDir().mkpath(file));
    Recorder recorder;
    TkqExportDocX writer;
    writer.m_delegate = &recorder;
    EXPECT_THROW(writer.export_content(QStringLiteral("Text"), file), EkqExportWriteError);
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("sheet.docx")});
}

// A print page that writes some of the PDF to the file it was given, then
// fails or finishes.
class PartialPrint : public TkqPrintPage
{
public:
    PartialPrint(QString file, bool finishes) : m_file(std::move(file)), m_finishes(finishes) {}
    void start() override
    {
        QFile out(m_file);
        if (out.open(QIODevice::WriteOnly))
            out.write(m_finishes ? "%PDF-1.4\n% printed whole\n" : "%PDF-1.4\n% cut short");
        // The lambda holds this, so the page must live until it has run. Just one of the two
        // callbacks fires, and only if it has been set.
        TkqThread::dispatch_to_main_thread([this] {
            if (m_finishes && OnPDFDone)
                OnPDFDone(this);
            else if (!m_finishes && OnError)
                OnError(this);
        });
    }
    bool TerminateBrowserThread() override { return true; }
    bool Initialized() const override { return true; }

private:
    QString m_file;
    bool m_finishes;
};

class PdfReplace : public ExportReplace
{
protected:
    void TearDown() override
    {
        // The maker's lambda points to this fixture, so it has to be unregistered before the
        // fixture is gone.
        register_print_page_maker({});
        ExportReplace::TearDown();
    }
    void print_pages(bool finish)
    {
        TkqPrintPageMaker maker;
        // The HTML is ignored; what counts is the path the writer hands over, kept in printed_to
        // for the tests to compare with the target.
        maker.pdf = [this, finish](const QString &, const QString &pdf_file, int) {
            printed_to = pdf_file;
            return std::make_unique<PartialPrint>(pdf_file, finish);
        };
        register_print_page_maker(maker);
    }
    QString printed_to;
};

TEST_F(PdfReplace, APrintThatFailsHalfWayKeepsTheOldFile)
{
    print_pages(false);
    const QString file = target("pdf");
    write_old(file);
    Recorder recorder;
    TkqExportPDF writer;
    writer.m_delegate = &recorder;
    writer.export_content(QStringLiteral("Text"), file);
    // A failed print throws nothing here: the result arrives as a delegate call, which the test
    // waits for by running events.
    ASSERT_TRUE(run_events_until([&] { return recorder.calls > 0; }));
    // False although the older file is still there: after a failed print the flag stands for the
    // new PDF, not for the target path.
    EXPECT_FALSE(recorder.file_exists);
    // Printed under another name but in the same folder, so that the finished file can be moved
    // into place by a rename within one file system.
    EXPECT_NE(printed_to, file);
    EXPECT_EQ(QFileInfo(printed_to).absolutePath(), QFileInfo(file).absolutePath());
    EXPECT_EQ(read_bytes(file), "the user's older file");
    EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("sheet.pdf")});
}

TEST_F(PdfReplace, AFinishedPrintTakesTheOldFilesPlace)
{
    print_pages(true);
    const QString file = target("pdf");
    write_old(file);
    Recorder recorder;
    TkqExportPDF writer;
    writer.m_delegate = &recorder;
    writer.export_content(QStringLiteral("Text"), file);
    ASSERT_TRUE(run_events_until([&] { return recorder.calls > 0; }));
    EXPECT_TRUE(recorder.file_exists);
    EXPECT_EQ(read_bytes(file), "%PDF-1.4\n% printed whole\n");
    EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("sheet.pdf")});
}

} // namespace export_replace_test
