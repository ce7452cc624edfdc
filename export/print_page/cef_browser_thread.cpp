/*
 * Drives one browser page from load to PDF or JPEG through Qt signals and the page's own console
 * output. The load-finished signal leads to a script, the script logs a line, and the console
 * handler reads it as the go-ahead to print or as the page height. In snapshot mode a measured
 * page is resized and loaded a second time before the picture is taken. The flags for closing,
 * failed and finished are shared by these handlers and decide whether a late event still counts,
 * so one page reports one outcome. Nothing happens until start is called, and a closed page cannot
 * be started again.
 */
#include "export/print_page/cef_browser_thread.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>

// The browser page with the hooks the print page needs: console messages go
// to the owner and nowhere else, pop-ups and navigation away are refused.
class TkqPrintWebPage : public QWebEnginePage
{
public:
    // The profile is passed as a profile, not as a parent, so the owner's unique_ptr alone frees
    // the page. The owner pointer stays valid because the owner holds the page.
    TkqPrintWebPage(QWebEngineProfile *profile, TCEFBrowserThread *owner) : QWebEnginePage(profile), m_owner(owner) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        m_owner->handle_console(message);
    }
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool is_main_frame) override
    {
        // Subframe requests are refused outright, so an iframe in the page stays empty.
        return is_main_frame ? m_owner->accept_navigation(url) : false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    TCEFBrowserThread *m_owner;
};

// A height of 0 or less asks for the page's own height: the view starts 10 px high and
// handle_console resizes it once the page has reported its height.
TCEFBrowserThread::TCEFBrowserThread(const QString &default_url, int delay_ms, int height, int width)
    : m_default_url(default_url), m_delay_ms(delay_ms)
{
    if (height > 0) {
        m_panel_size = QSize(width, height);
    } else {
        m_panel_size = QSize(width, 10);
        m_auto_adjust_height = true;
    }
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(-1, QStringLiteral("time-out"), m_page_url.toString());
    });
}

TCEFBrowserThread::~TCEFBrowserThread()
{
    TerminateBrowserThread();
}

std::unique_ptr<TCEFBrowserThread> TCEFBrowserThread::Create(const QString &default_url, double, int delay_ms,
                                                             int height, int width)
{
    return std::unique_ptr<TCEFBrowserThread>(new TCEFBrowserThread(default_url, delay_ms, height, width));
}

// The fixed height keeps automatic sizing off, and the 500 ms delay has no effect here, because
// handle_load_end leaves the PDF branch before it reaches the snapshot timer.
std::unique_ptr<TCEFBrowserThread> TCEFBrowserThread::CreateForPrintPDF(const QString &default_url,
                                                                        const QString &pdf_filename)
{
    auto thread = Create(default_url, 1, 500, PDF_VIEW_HEIGHT, PDF_VIEW_WIDTH);
    thread->m_pdf_mode = true;
    thread->m_pdf_filename = pdf_filename;
    return thread;
}

void TCEFBrowserThread::install()
{
    TkqPrintPageMaker maker;
    maker.pdf = [](const QString &url, const QString &pdf, int timeout_ms) -> std::unique_ptr<TkqPrintPage> {
        auto page = CreateForPrintPDF(url, pdf);
        page->set_timeout_ms(timeout_ms);
        return page;
    };
    maker.snapshot =
        [](const QString &url, int delay_ms, int height, int width, int timeout_ms) -> std::unique_ptr<TkqPrintPage> {
        auto page = Create(url, 1, delay_ms, height, width);
        page->set_timeout_ms(timeout_ms);
        return page;
    };
    register_print_page_maker(std::move(maker));
}

// Polls every 100 ms and logs 100 ms after the condition holds, so a complete page without
// references is ready about 200 ms after injection. If such a page never completes, poll 51, after
// about 5 seconds, lets it through. A page with references but no mark is never reported ready,
// and the time-out ends it.
QString TCEFBrowserThread::readiness_script()
{
    // Ready: the footnote layout marked the body, or there are no footnote
    // references and the document is complete (or 50 polls went by).
    return QStringLiteral(R"JS((function () {
  var polls = 0;
  function poll() {
    polls++;
    var body = document.body;
    if (body) {
      var marked = body.getAttribute('data-nivra-pdf-footnotes') === 'ready';
      var noRefs = !document.querySelector('.footnote-ref');
      if (marked || (noRefs && (document.readyState === 'complete' || polls > 50))) {
        setTimeout(function () { console.log('__NIVRA_PDF_READY__'); }, 100);
        return;
      }
    }
    setTimeout(poll, 100);
  }
  setTimeout(poll, 100);
})();)JS");
}

void TCEFBrowserThread::start()
{
    if (m_profile || m_closing)
        return;
    // No storage name: off the record, nothing of it reaches the disk.
    m_profile = std::make_unique<QWebEngineProfile>();
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_page = std::make_unique<TkqPrintWebPage>(m_profile.get(), this);
    QWebEngineSettings *s = m_page->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    m_page->setBackgroundColor(Qt::white);

    // A false result is ignored here because loadingChanged reports the failure with its code and
    // text.
    connect(m_page.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            handle_load_end();
    });
    connect(m_page.get(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.url() == m_page_url)
            fail(info.errorCode(), info.errorString(), info.url().toString());
    });
    connect(m_page.get(),
            &QWebEnginePage::renderProcessTerminated,
            this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                fail(code, QStringLiteral("render process ended"), m_page_url.toString());
            });
    connect(m_page.get(), &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &path, bool ok) {
        if (m_closing || m_failed)
            return;
        // Whatever the failed print left at the path is removed, so the file's existence can be
        // taken as success.
        if (!ok) {
            QFile::remove(path);
            fail(-2, QStringLiteral("print failed"), m_page_url.toString());
            return;
        }
        m_finished = true;
        m_timeout.stop();
        if (OnPDFDone)
            OnPDFDone(this);
    });

    // Never shown: the view only gives the page its width.
    m_view = std::make_unique<QWebEngineView>();
    // Must be set before show: the widget then counts as visible and is laid out, yet no window
    // appears.
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_view->resize(m_panel_size);
    m_view->setPage(m_page.get());
    m_view->show();

    // Set before load, since accept_navigation compares the request with this address and would
    // otherwise refuse it.
    m_page_url = QUrl(m_default_url);
    // A time-out of 0 or less means the page may take as long as it likes.
    if (m_timeout_ms > 0)
        m_timeout.start(m_timeout_ms);
    m_page->load(m_page_url);
}

bool TCEFBrowserThread::TerminateBrowserThread()
{
    m_timeout.stop();
    // Before start, or on a second call, there is nothing to close. A page that was never started
    // is not marked as closing and can still be started.
    if (!m_page)
        return false;
    // Set before the teardown because console messages and navigation requests arrive through
    // virtual calls, which the disconnect below does not stop.
    m_closing = true;
    m_page->disconnect(this);
    // The page goes before its profile.
    m_view.reset();
    m_page.reset();
    m_profile.reset();
    return true;
}

bool TCEFBrowserThread::Initialized() const
{
    return m_page != nullptr && !m_closing;
}

QWebEnginePage *TCEFBrowserThread::page() const
{
    return m_page.get();
}

void TCEFBrowserThread::LoadUrl(const QString &url)
{
    if (!Initialized())
        return;
    // The print, failure and finish flags are kept, so a page loaded after a print has started is
    // not printed.
    m_page_url = QUrl(url);
    m_page->load(m_page_url);
}

bool TCEFBrowserThread::SaveSnapshotToFile(const QString &path) const
{
    if (!Initialized() || path.isEmpty() || m_snapshot.isEmpty())
        return false;
    QFile f(path);
    // Comparing the count catches a short write, such as on a full disk.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(m_snapshot) == m_snapshot.size();
}

void TCEFBrowserThread::run_script(const QString &script, std::function<void(const QVariant &)> done)
{
    if (!Initialized())
        return;
    m_page->runJavaScript(script, [done](const QVariant &v) {
        if (done)
            done(v);
    });
}

// Fragments are stripped for the comparison, yet a request that carries one is refused even for
// the same document, so an in-page link does not navigate.
bool TCEFBrowserThread::accept_navigation(const QUrl &url)
{
    // The page itself (and its reload) only.
    return !m_closing && url.adjusted(QUrl::RemoveFragment) == m_page_url.adjusted(QUrl::RemoveFragment) &&
           !url.hasFragment();
}

void TCEFBrowserThread::handle_load_end()
{
    if (m_closing || m_failed)
        return;
    if (m_pdf_mode) {
        // A second load end while the first script is still polling must not inject another one.
        if (!m_pdf_waiting_for_ready && !m_pdf_print_started) {
            m_pdf_waiting_for_ready = true;
            m_page->runJavaScript(readiness_script());
        }
        return;
    }
    if (m_auto_adjust_height) {
        // The number comes back through handle_console, which resizes the view and reloads; the
        // next load end finds the flag cleared and goes on to the timer.
        m_page->runJavaScript(QStringLiteral("console.log(document.body.scrollHeight);"));
        return;
    }
    QTimer::singleShot(std::max(0, m_delay_ms), this, [this] { capture_snapshot(); });
}

void TCEFBrowserThread::handle_console(const QString &message)
{
    if (m_closing || m_failed)
        return;
    if (m_pdf_mode) {
        if (message != READY_MARKER || m_pdf_print_started)
            return;
        m_pdf_waiting_for_ready = false;
        m_pdf_print_started = true;
        ++m_print_count;
        // A4 is 595 pt wide; less 36 pt on each side that leaves 523 pt, or about 697 px at 96 px
        // per inch. This matches PDF_VIEW_WIDTH, so lines laid out on screen break the same way on
        // paper. Change the two together.
        const QPageLayout layout(
            QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 20), QPageLayout::Point);
        m_page->printToPdf(m_pdf_filename, layout);
        return;
    }
    if (!m_auto_adjust_height)
        return;
    bool ok = false;
    // A logged 1830 gives a view 1830 px high and 60000 is cut to 46000, while text that is no
    // number, or a negative one, ends as 1 px.
    int height = message.trimmed().toInt(&ok);
    if (!ok || height < 0)
        height = 0;
    height = std::min(height, MAX_SNAPSHOT_HEIGHT);
    // Cleared before the reload; otherwise each load end would measure and reload again.
    m_auto_adjust_height = false;
    m_panel_size.setHeight(std::max(1, height));
    m_view->resize(m_panel_size);
    m_page->triggerAction(QWebEnginePage::Reload);
}

void TCEFBrowserThread::capture_snapshot()
{
    if (!Initialized() || m_failed || m_finished)
        return;
    const QImage bitmap = m_view->grab().toImage();
    // Nothing is reported here; the timer is still running and, if one was set, ends the page as a
    // time-out.
    if (bitmap.isNull())
        return;
    if (OnSnapshotBeforeAvailable)
        OnSnapshotBeforeAvailable(bitmap);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the image is made opaque first.
    bitmap.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 75);
    // The bytes and the finished flag are stored before the callback, so the owner can call
    // SaveSnapshotToFile from inside it.
    m_snapshot = jpeg;
    m_finished = true;
    m_timeout.stop();
    if (OnSnapshotAvailable)
        OnSnapshotAvailable(m_snapshot);
}

void TCEFBrowserThread::fail(int code, const QString &text, const QString &url)
{
    // The first outcome wins: a later error, such as the render process ending after a finished
    // print, is dropped, and OnError fires at most once.
    if (m_closing || m_failed || m_finished)
        return;
    m_failed = true;
    m_timeout.stop();
    ErrorCode = code;
    ErrorText = text;
    FailedUrl = url;
    if (OnError)
        OnError(this);
}

#include "moc_cef_browser_thread.cpp"
