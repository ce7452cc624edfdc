#include "editor_views/tavlo/tavlo_page.h"

#include "core/paths.h"
#include "core/system_info.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "editor_views/editor_view.h"
#include "editor_views/tavlo_bridge.h"
#include "ui/web/web_page.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

const QString kTavloBootstrapName = QStringLiteral("nivra-idea-bootstrap");
constexpr int kTavloTemplatesTimeoutMs = 20000;
// The template list is a few kilobytes; anything far larger is not it.
constexpr qint64 kTavloTemplatesMaxBytes = 2 * 1024 * 1024;

QString tavlo_profile_folder()
{
    return app_data_folder() + QStringLiteral("web/idea");
}

} // namespace

QWebEngineProfile *tavlo_profile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("idea"), QCoreApplication::instance());
        profile->setPersistentStoragePath(tavlo_profile_folder());
        make_tree_private(tavlo_profile_folder());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setSpellCheckEnabled(false);
    }
    return profile;
}

TkqTavloWebPage::TkqTavloWebPage(QWidget *parent, const QString &folder, std::unique_ptr<IkqTavloPageOwner> owner)
    : m_owner(std::move(owner)), m_host(folder, m_owner.get())
{
    m_page = new TkqWebPage(tavlo_profile(), this);
    QWebEngineSettings *s = m_page->settings();
    // Template icons come from the web; the page reads no other local file.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_page->OnBridge = [this](const QUrl &url) { m_host.navigation(url.toString(QUrl::FullyEncoded)); };
    m_network = new QNetworkAccessManager(this);
    m_host.templates_wanted = [this] { fetch_templates(); };
    // Pop-ups never open here: web links go to the system browser.
    QObject::connect(m_page, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest &request) {
        const QUrl url = request.requestedUrl();
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            open_url(url.toString(QUrl::FullyEncoded));
    });
    QObject::connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        watch_keys();
        // The engine makes some of its files open to every reader; the
        // profile is the user's alone.
        make_tree_private(tavlo_profile_folder());
    });

    m_view = make_web_view(m_page, parent);
    m_view->setAttribute(Qt::WA_OpaquePaintEvent);
    m_view->hide();
    m_view->lower();
    reload();
}

TkqTavloWebPage::~TkqTavloWebPage()
{
    if (m_key_source)
        m_key_source->removeEventFilter(this);
    // The view shows the page: it goes first.
    delete m_view.data();
    delete m_page;
    m_page = nullptr;
}

void TkqTavloWebPage::set_page_visible(bool visible)
{
    if (m_view)
        m_view->setVisible(visible);
}

bool TkqTavloWebPage::page_visible() const
{
    return m_view && !m_view->isHidden();
}

void TkqTavloWebPage::set_page_enabled(bool enabled)
{
    if (m_view)
        m_view->setEnabled(enabled);
}

void TkqTavloWebPage::set_page_geometry(const QRect &rect)
{
    if (m_view)
        m_view->setGeometry(rect);
}

QRect TkqTavloWebPage::page_geometry() const
{
    return m_view ? m_view->geometry() : QRect();
}

void TkqTavloWebPage::reload()
{
    if (!m_page)
        return;
    // What stays out of the address reaches the page before its own script.
    QWebEngineScriptCollection &scripts = m_page->scripts();
    for (const QWebEngineScript &old : scripts.find(kTavloBootstrapName))
        scripts.remove(old);
    QWebEngineScript bootstrap;
    bootstrap.setName(kTavloBootstrapName);
    bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bootstrap.setWorldId(QWebEngineScript::MainWorld);
    bootstrap.setRunsOnSubFrames(false);
    bootstrap.setSourceCode(m_host.bootstrap_script());
    scripts.insert(bootstrap);
    ++m_load;
    m_page->load_page(QUrl(m_host.page_url()));
}

void TkqTavloWebPage::set_user_name(const QString &name)
{
    if (!m_page)
        return;
    // The address of the next load names the user anew; a page whose script
    // has not run yet is loaded again, with the name in its address.
    const int load = m_load;
    QPointer<TkqTavloWebPage> self(this);
    m_page->runJavaScript(QStringLiteral("window.nivraIdeaUserName ? (window.nivraIdeaUserName(%1), true) : false")
                              .arg(tavlo_js_string(name)),
                          QWebEngineScript::MainWorld,
                          [self, load](const QVariant &shown) {
                              if (self && load == self->m_load && !shown.toBool())
                                  self->reload();
                          });
}

void TkqTavloWebPage::set_page_color(TColor color)
{
    if (m_page)
        m_page->setBackgroundColor(kit_qcolor(color));
}

// The engine's input widget appears with the first page; keys reach the
// host's shortcuts from there.
void TkqTavloWebPage::watch_keys()
{
    QObject *source = m_view ? m_view->focusProxy() : nullptr;
    if (!source || source == m_key_source)
        return;
    if (m_key_source)
        m_key_source->removeEventFilter(this);
    m_key_source = source;
    source->installEventFilter(this);
}

bool TkqTavloWebPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_key_source && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Alt combinations are the menus' own; the page gets every key.
        if (!(key->modifiers() & Qt::AltModifier))
            m_host.key_down(key->key(), int(key->modifiers()));
    }
    return QObject::eventFilter(watched, event);
}

// The signed-in user's template list from the cloud API: a GET with the JSON
// content type and the session token as bearer, over https (plain http only
// to the loopback interface).
void TkqTavloWebPage::fetch_templates()
{
    const int load = m_load;
    const QString address = api_base_url() + QStringLiteral("/api/account/ai_templates2");
    if (!url_may_open(address)) {
        hand_templates(load, 0, QByteArray());
        return;
    }
    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QString token = user_mgr().signed_in() ? user_mgr().token() : QString();
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTavloTemplatesTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kTavloTemplatesMaxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, load] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        hand_templates(load, reply->error() == QNetworkReply::NoError ? status : 0, body);
    });
}

// The answer goes to the page as a string it parses itself: nothing of it
// runs as script.
void TkqTavloWebPage::hand_templates(int load, int status, const QByteArray &body)
{
    if (!m_page || load != m_load)
        return;
    m_page->run_script(QStringLiteral("window.nivraIdeaTemplates && window.nivraIdeaTemplates(%1, %2);")
                           .arg(status)
                           .arg(tavlo_js_string(QString::fromUtf8(body))));
}

void register_tavlo_web_page()
{
    set_tavlo_page_factory([](QWidget *parent, const QString &folder) -> std::unique_ptr<IkqTavloPage> {
        auto *view = dynamic_cast<TkqEditorView *>(parent);
        if (!view || folder.isEmpty())
            return nullptr;
        return std::make_unique<TkqTavloWebPage>(parent, folder, make_tavlo_page_owner(view));
    });
}
