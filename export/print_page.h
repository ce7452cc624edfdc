#pragma once
// The off-screen print page as the HTML printing writers see it: one local
// HTML page, loaded once and either printed to a PDF file or rendered into a
// JPEG snapshot. The page itself (export/print_page/, the only part of the
// program that links the browser engine) registers its maker here at
// start-up; without one, printing fails at once.
//
// Pages live on the main thread: they are made, started, closed and freed
// there, and raise their events there.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class TkqPrintPage
{
public:
    virtual ~TkqPrintPage() = default;

    // Loads the page and goes on as the mode says.
    virtual void start() = 0;
    // Closes the page; true when there was a page to close (the owner then
    // waits for it, which on the main thread has already happened).
    virtual bool TerminateBrowserThread() = 0;
    // The page exists and has not been closed.
    virtual bool Initialized() const = 0;

    // Filled before OnError: a load failure of the main frame, a render
    // process that ended, a failed print, or the time-out.
    int ErrorCode = 0;
    QString ErrorText;
    QString FailedUrl;

    // Kept for the owner; the page's own events run on the main thread
    // whatever it says.
    bool SyncEvents = false;

    std::function<void(TkqPrintPage *)> OnPDFDone;
    std::function<void(TkqPrintPage *)> OnError;
    // The rendered page before it becomes the JPEG, then the JPEG's bytes.
    std::function<void(const QImage &)> OnSnapshotBeforeAvailable;
    std::function<void(const QByteArray &)> OnSnapshotAvailable;
};

// The milliseconds a page may take from start to its PDF or snapshot before
// it fails with ErrorText "time-out"; generous, so only a stuck page hits it.
constexpr int PRINT_PAGE_DEFAULT_TIMEOUT_MS = 120000;

struct TkqPrintPageMaker {
    // PDF mode: the page at url is printed to pdf_file once it reports ready.
    std::function<std::unique_ptr<TkqPrintPage>(const QString &url, const QString &pdf_file, int timeout_ms)> pdf;
    // Snapshot mode: the page at url rendered width pixels wide, height high
    // (0: the page's own height), after delay_ms.
    std::function<std::unique_ptr<TkqPrintPage>(const QString &url, int delay_ms, int height, int width,
                                                int timeout_ms)>
        snapshot;
};

void register_print_page_maker(TkqPrintPageMaker maker);
// The registered maker; its members are empty when none was registered.
TkqPrintPageMaker print_page_maker();
