#pragma once
// What the print page's tests share: waiting on the main thread's loop, a
// delegate that records its one call, and the outside PDF readers.

#include "export/export_pdf.h"
#include "export/print_page/cef_browser_thread.h"
#include "export/tests/export_fixtures.h"
#include "export/tests/pdf_fixtures.h"

#include "core/paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <functional>

namespace print_page_fixtures {

// The browser's work does not depend on the time zone, and it is the
// slowest part of the suite: it runs once, in the UTC run.
inline bool browser_runs_elsewhere()
{
    const QByteArray tz = qgetenv("TZ");
    return !tz.isEmpty() && tz != "UTC";
}

// Runs the main loop until pred holds or ms pass; pred's last value.
inline bool wait_until(const std::function<bool()> &pred, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Lets the loop run for ms, for "nothing more happens" checks.
inline void run_loop_for(int ms)
{
    wait_until([] { return false; }, ms);
}

struct RecordingDelegate : IkqExportDelegate {
    int calls = 0;
    bool file_exists = false;
    QString file_name;
    bool on_main_thread = false;
    bool caller_had_returned = false;
    const bool *returned = nullptr;

    void export_finished(TkqExport *, bool exists, const QString &name) override
    {
        ++calls;
        file_exists = exists;
        file_name = name;
        on_main_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
        caller_had_returned = returned && *returned;
    }
};

// The HTML files the writer left in the program's work folder.
inline QStringList temp_html_files()
{
    const QString work = temp_work_folder();
    return work.isEmpty() ? QStringList() : QDir(work).entryList({QStringLiteral("*.html")}, QDir::Files);
}

inline int pdf_page_count(const QString &pdf)
{
    const pdf_fixtures::ToolRun info = pdf_fixtures::run_pdf_tool("pdfinfo", {pdf});
    for (const QByteArray &line : info.out.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

inline QString pdf_page_text(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    return QString::fromUtf8(pdf_fixtures::run_pdf_tool("pdftotext", {"-layout", "-f", n, "-l", n, pdf, "-"}).out);
}

// The export base every print-page test starts from: the store, the
// settings, and the print page installed as the program does.
class PrintPageTest : public ExportTest
{
protected:
    void SetUp() override
    {
        if (browser_runs_elsewhere())
            GTEST_SKIP() << "run in the UTC run";
        ExportTest::SetUp();
        TCEFBrowserThread::install();
    }
    void TearDown() override
    {
        if (!browser_runs_elsewhere())
            ExportTest::TearDown();
    }

    QString out(const QString &name) const { return m_out.filePath(name); }

    // Exports the sheet to PDF and waits for the delegate.
    bool export_pdf(TkqExportHTMLPrinting &writer, const QString &sheet, const QString &target,
                    RecordingDelegate &delegate)
    {
        bool returned = false;
        delegate.returned = &returned;
        writer.m_delegate = &delegate;
        writer.export_content(sheet, target);
        returned = true;
        const bool done = wait_until([&] { return delegate.calls > 0; });
        run_loop_for(50);
        return done;
    }

    QTemporaryDir m_out;
};

} // namespace print_page_fixtures
