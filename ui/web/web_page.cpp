/*
 * Hosts local pages in the browser engine and decides which navigations they may make. A
 * TkqWebPage sits on the shared profile of web_host_profile() or on one passed in, and its
 * constructor narrows the engine settings. load_page() records the one address allowed, and
 * acceptNavigationRequest() measures navigations against it, turning main-frame bridge addresses
 * into queued OnBridge calls. Refused navigations and pop-ups add to m_refused. In the other
 * direction, run_script() sends code into the page.
 */
#include "ui/web/web_page.h"

#include "core/paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>
#include <QtWebEngineWidgets/QWebEngineView>

void register_web_schemes()
{
    // An unregistered name yields a scheme with an empty name, so equality here means an earlier
    // call has already registered it and a repeat does nothing.
    if (QWebEngineUrlScheme::schemeByName(kWebBridgeScheme).name() == kWebBridgeScheme)
        return;
    QWebEngineUrlScheme scheme(kWebBridgeScheme);
    // Host syntax gives the address a bare host as its authority, with no port or user
    // information.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace web_page_impl {

// Bridge addresses are taken before they load; a request that gets this far
// (a sub-frame's, a sub-resource's) is refused. Without a handler the engine
// treats the scheme as an outside program's and never asks the page.
class TkqBridgeSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace web_page_impl

QWebEngineProfile *web_host_profile()
{
    // The pointer clears itself when the application object deletes the profile, so a later
    // application object in the same process gets a new one instead of a dangling pointer.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // No storage name: off the record.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        // Installing does not pass ownership to the profile; the parent argument is what frees the
        // handler with it.
        profile->installUrlSchemeHandler(kWebBridgeScheme, new web_page_impl::TkqBridgeSchemeHandler(profile));
    }
    return profile;
}

TkqWebPage::TkqWebPage(QObject *parent) : TkqWebPage(web_host_profile(), parent) {}

TkqWebPage::TkqWebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // Pages can share a profile, so the handler is added only if no earlier page or
    // web_host_profile() has done so.
    if (!profile->urlSchemeHandler(kWebBridgeScheme))
        profile->installUrlSchemeHandler(kWebBridgeScheme, new web_page_impl::TkqBridgeSchemeHandler(profile));
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
}

void TkqWebPage::load_page(const QUrl &url)
{
    // Set before load(), because acceptNavigationRequest() refuses ordinary addresses while
    // m_page_url is empty.
    m_page_url = url;
    load(url);
}

void TkqWebPage::run_script(const QString &script)
{
    runJavaScript(script);
}

bool TkqWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool is_main_frame)
{
    if (url.scheme() == QLatin1String(kWebBridgeScheme)) {
        // A bridge address from a sub-frame, or one arriving while OnBridge is unset, is counted
        // as refused.
        if (is_main_frame && OnBridge) {
            // The handler may run scripts or close the page: not inside the
            // engine's call.
            QPointer<TkqWebPage> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, url] {
                    // Checked again because the callback may have been cleared between queuing and
                    // this call.
                    if (self && self->OnBridge)
                        self->OnBridge(url);
                },
                Qt::QueuedConnection);
        } else {
            ++m_refused;
        }
        return false;
    }
    // With page.html as the page, page.html?x=1#top compares equal and loads, while other.html
    // does not.
    const auto bare = [](const QUrl &u) { return u.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment); };
    if (is_main_frame && !m_page_url.isEmpty() && bare(url) == bare(m_page_url))
        return true;
    ++m_refused;
    return false;
}

void TkqWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &)
{
    if (OnConsole)
        OnConsole(message);
}

QWebEnginePage *TkqWebPage::createWindow(WebWindowType)
{
    // Returning null gives the engine no page to open the window in, so the request is dropped.
    ++m_refused;
    return nullptr;
}

QWebEngineView *make_web_view(TkqWebPage *page, QWidget *parent)
{
    auto *view = new QWebEngineView(parent);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // The view does not become the page's owner; its lifetime stays with its parent or creator.
    view->setPage(page);
    return view;
}

std::unique_ptr<QTemporaryDir> make_web_page_folder()
{
    const QString work = temp_work_folder();
    if (work.isEmpty())
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(work + QStringLiteral("page-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}
