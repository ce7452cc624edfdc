#pragma once
// The off-screen print page: one local HTML page in a browser page of its
// own (an off-the-record profile, no network for local content, no pop-ups,
// no navigation away), hosted in a view that is never shown so the page is
// laid out 697 px wide. Browser pages belong to the main thread, so this is
// a main-thread object; its events run there.
//
// PDF mode: once loaded, a readiness script polls the page and logs the
// ready marker; on the first marker the page is printed once (A4 portrait,
// margins 36/36/20/36 pt, no header or footer, backgrounds printed) and
// OnPDFDone fires. Snapshot mode: the page rendered at a fixed width (and
// its own height when none is given, at most 46000 px) into a JPEG.
//
// Failures fire OnError at once with the error fields filled: a load
// failure of the page, a render process that ended, a failed print, and the
// time-out for a page that never gets there. Console messages are never
// shown.

#include "export/print_page.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class TkqPrintWebPage;

class TCEFBrowserThread : public QObject, public TkqPrintPage
{
    Q_OBJECT
public:
    static constexpr int MAX_SNAPSHOT_HEIGHT = 46000;
    static constexpr int PDF_VIEW_WIDTH = 697;
    static constexpr int PDF_VIEW_HEIGHT = 100;
    static inline const QString READY_MARKER = QStringLiteral("__NIVRA_PDF_READY__");

    // Snapshot mode; height 0 takes the page's own height. The scale is not
    // used: the page always renders at a device scale of 1.
    static std::unique_ptr<TCEFBrowserThread> Create(const QString &default_url, double screen_scale, int delay_ms,
                                                     int height, int width);
    // PDF mode on a 697 x 100 view.
    static std::unique_ptr<TCEFBrowserThread> CreateForPrintPDF(const QString &default_url,
                                                                const QString &pdf_filename);
    ~TCEFBrowserThread() override;

    // Registers these pages as the program's print pages.
    static void install();
    // The script that logs the ready marker.
    static QString readiness_script();

    void start() override;
    bool TerminateBrowserThread() override;
    bool Initialized() const override;
    bool Closing() const { return m_closing; }
    // Loads another page (refused navigations excepted, the only way away).
    void LoadUrl(const QString &url);
    bool SaveSnapshotToFile(const QString &path) const;

    void set_timeout_ms(int ms) { m_timeout_ms = ms; }
    // For tests: the page (null before start and after closing), the prints
    // started, and scripts run in the page with their result.
    QWebEnginePage *page() const;
    int print_count() const { return m_print_count; }
    void run_script(const QString &script, std::function<void(const QVariant &)> done);

private:
    friend class TkqPrintWebPage;
    TCEFBrowserThread(const QString &default_url, int delay_ms, int height, int width);

    void handle_load_end();
    void handle_console(const QString &message);
    bool accept_navigation(const QUrl &url);
    void fail(int code, const QString &text, const QString &url);
    void capture_snapshot();

    QSize m_panel_size;
    QString m_default_url;
    QUrl m_page_url;
    int m_delay_ms = 0;
    bool m_auto_adjust_height = false;
    bool m_pdf_mode = false;
    QString m_pdf_filename;
    bool m_pdf_waiting_for_ready = false;
    bool m_pdf_print_started = false;
    int m_print_count = 0;
    bool m_closing = false;
    bool m_failed = false;
    bool m_finished = false;
    int m_timeout_ms = PRINT_PAGE_DEFAULT_TIMEOUT_MS;
    QByteArray m_snapshot;

    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<TkqPrintWebPage> m_page;
    std::unique_ptr<QWebEngineView> m_view;
    QTimer m_timeout;
};
