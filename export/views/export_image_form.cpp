#include "export/views/export_image_form.h"

#include "core/delay.h"
#include "core/file_reveal.h"
#include "core/file_utils.h"
#include "core/fonts.h"
#include "core/info_store.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/user_mgr.h"
#include "core/zip_utils.h"
#include "export/views/export_image_page_digest.h"
#include "library_views/groups_dialogs.h"
#include "ui/colors.h"
#include "ui/kit_paint.h"
#include "ui/kit_timer.h"
#include "ui/momentum_dots.h"
#include "ui/web/web_page.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QFileDialog>

// Lets through only what the page needs: its own files inside the working
// folder, inline data, and nothing from the network.
class TkqExportImageRequestFilter : public QWebEngineUrlRequestInterceptor
{
public:
    // The root is cleaned and given exactly one closing slash, so the prefix test stops at a
    // folder boundary: with root /tmp/a/ a file in /tmp/ab does not match.
    TkqExportImageRequestFilter(const QString &root, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), m_root(QDir::cleanPath(root) + QLatin1Char('/'))
    {
    }

    // A request passes only by scheme or by lying under the root; a scheme not named here is
    // blocked and its address recorded.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        bool allowed = false;
        if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
            allowed = true;
        else if (scheme == QLatin1String("file"))
            allowed = QDir::cleanPath(url.toLocalFile()).startsWith(m_root);
        if (!allowed) {
            info.block(true);
            QMutexLocker lock(&m_lock);
            m_blocked << url.toString();
        }
    }

    // Returns a copy taken under the lock, so a caller can go through it while interceptRequest
    // adds further addresses.
    QStringList blocked() const
    {
        QMutexLocker lock(&m_lock);
        return m_blocked;
    }

private:
    const QString m_root;
    mutable QMutex m_lock;
    QStringList m_blocked;
};

// The page: every bridge address of the export page, from any frame (its
// messages come through hidden frames), goes to the window and never loads.
class TkqExportImagePage : public TkqWebPage
{
public:
    using TkqWebPage::TkqWebPage;
    // May be left unset; the queued call tests it just before use.
    std::function<void(const QString &)> OnExportBridge;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool is_main_frame) override
    {
        if (url.scheme() == QLatin1String(kWebBridgeScheme)) {
            // The address stays percent-encoded, so an encoded "&" or "=" inside a payload is not
            // mistaken for a query separator when the values are picked out later.
            const QString text = url.toString(QUrl::FullyEncoded);
            if (text.startsWith(QLatin1String("nivra://export-image/"))) {
                // The message is delivered after this callback has returned, because its handler
                // may open a modal dialog or close the window. The page can be deleted before
                // then, hence the guarded pointer.
                QPointer<TkqExportImagePage> self(this);
                QMetaObject::invokeMethod(
                    this,
                    [self, text] {
                        if (self && self->OnExportBridge)
                            self->OnExportBridge(text);
                    },
                    Qt::QueuedConnection);
                // Refusing the navigation keeps the frame where it is; the address has served its
                // purpose as a message. Bridge addresses with another prefix go on to the base
                // class.
                return false;
            }
        }
        return TkqWebPage::acceptNavigationRequest(url, type, is_main_frame);
    }
};

namespace export_image_form_impl {

QString ei_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Replaceable parts shared by every window of the process. An empty function or string means the
// built-in behaviour, which is chosen at the place of use and not here.
struct EiSeams {
    TExportImageForm::SaveDialog save_dialog;
    TExportImageForm::FolderOpener folder_opener;
    QString zip_file;
    QString digest;
    bool browser = true;
    std::function<QString()> avatar_file;
    // Read again each time the watchdog is armed, so a change also reaches a window that is
    // already open.
    int watchdog_ms = TExportImageForm::kWatchdogMs;
};

EiSeams &ei_seams()
{
    static EiSeams seams;
    return seams;
}

const QString kEiResource = QStringLiteral(":/export_image/EXPORT_IMAGE");

// "JPEG files|*.jpeg" as a file dialog's filter.
QString ei_filter(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return text;
    return parts.at(0) + QStringLiteral(" (") + parts.at(1) + QLatin1Char(')');
}

// Returns an empty string both when the user cancels and when the folder of the typed name does
// not exist, so request_target treats the two alike and starts no run.
QString ei_default_save_dialog(const QString &default_file, QWidget *parent)
{
    QFileDialog dialog(parent,
                       ei_text("setting_export_to_img"),
                       QFileInfo(default_file).path(),
                       ei_filter(ei_text("export_image_filter")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("jpeg"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.selectFile(default_file);
    const QString file = run_file_dialog(dialog).value(0);
    return !file.isEmpty() && QFileInfo(QFileInfo(file).path()).isDir() ? file : QString();
}

// Makes a quoted and escaped string literal for use inside a script. The text is wrapped in a
// one-element array, since a JSON document holds an array or an object, and the brackets are cut
// off: dark becomes ["dark"] and then "dark".
QString ei_json_string(const QString &text)
{
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

} // namespace export_image_form_impl

// The digest is taken over the whole archive before anything is unpacked, so a mismatch leaves the
// folder untouched. An empty expected digest is refused instead of meaning "do not check"; letter
// case does not matter.
bool unpack_export_image_page(const QString &zip_file, const QString &expected_sha256, const QString &folder)
{
    QFile file(zip_file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (expected_sha256.isEmpty() || digest.compare(expected_sha256, Qt::CaseInsensitive) != 0)
        return false;
    // readAll left the position at the end, and the unzip reads from this same open file.
    if (!file.seek(0))
        return false;
    TkqUnzipLimits limits;
    // Caps the total at 64 MiB, that is 67,108,864 bytes.
    limits.max_total_bytes = 64LL * 1024 * 1024;
    return unzip_to_folder(&file, folder, QString(), QString(), limits);
}

// ---- seams ----

void TExportImageForm::set_save_dialog(SaveDialog dialog)
{
    export_image_form_impl::ei_seams().save_dialog = std::move(dialog);
}
void TExportImageForm::set_folder_opener(FolderOpener opener)
{
    export_image_form_impl::ei_seams().folder_opener = std::move(opener);
}
// Each argument falls back by itself when empty. A replacement archive given without its digest is
// therefore still compared with the built-in one and rejected unless it matches.
void TExportImageForm::set_page_source(const QString &zip_file, const QString &sha256)
{
    export_image_form_impl::ei_seams().zip_file = zip_file;
    export_image_form_impl::ei_seams().digest = sha256;
}
// With the browser off no page is created, yet the watchdog and the retry states run as usual.
// This has to be set before one of the start methods is called.
void TExportImageForm::set_browser_enabled(bool enabled)
{
    export_image_form_impl::ei_seams().browser = enabled;
}
void TExportImageForm::set_avatar_file_source(std::function<QString()> source)
{
    export_image_form_impl::ei_seams().avatar_file = std::move(source);
}
// Zero and negative values restore the default interval.
void TExportImageForm::set_watchdog_ms(int ms)
{
    export_image_form_impl::ei_seams().watchdog_ms = ms > 0 ? ms : kWatchdogMs;
}

// ---- building ----

TExportImageForm::TExportImageForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

// do_uninit returns at once if it has already run, so tearing down early and then destroying the
// window does the work once.
TExportImageForm::~TExportImageForm()
{
    do_uninit();
}

void TExportImageForm::do_init()
{
    set_caption(export_image_form_impl::ei_text("setting_export_to_img"));
    m_progressbar = new TkqMomentumDots(this, this);
    m_progressbar->start();
    m_progressbar->show();
    m_timer_frontend_ready = new TkqKitTimer(
        export_image_form_impl::ei_seams().watchdog_ms, [this] { watchdog_fired(); }, this);
    // The page holds the focus and keeps keys from the form: Escape closes
    // the window from anywhere in it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { close_by_escape(); });
    // Comes last because it places the progress dots; the web view does not exist yet and is
    // placed again from create_browser.
    do_place_controls();
}

void TExportImageForm::do_uninit()
{
    if (m_destroying)
        return;
    // Set before anything is torn down: the handlers for loads, messages and layout test it and
    // return, so nothing that arrives during the teardown touches objects that are going away.
    m_destroying = true;
    // Needs the page, since it runs the cancel script in it, and so must come before the deletes.
    cancel_export();
    if (m_timer_frontend_ready)
        m_timer_frontend_ready->set_enabled(false);
    // The view goes before its page, the page before its filter; a page owns
    // no window of its own, so nothing is waited for.
    delete m_wb;
    m_wb = nullptr;
    delete m_page;
    m_page = nullptr;
    delete m_filter;
    m_filter = nullptr;
    m_chunks.clear();
    // The folder is released only after the page that loads its files is gone.
    m_temp_dir.reset();
    m_temp_path.clear();
}

QString TExportImageForm::working_folder() const
{
    return m_temp_path;
}

TkqWebPage *TExportImageForm::page() const
{
    return m_page;
}

// Decides between a folder and a single file as the target. One group already counts as multiple,
// as it can hold many notes; one sheet does not, and neither does plain content, which leaves both
// lists empty.
bool TExportImageForm::multiple_output() const
{
    return !m_exporting_groups.isEmpty() || m_share_guids.size() > 1;
}

// Without a filter, as when the browser is switched off, the count is zero.
int TExportImageForm::blocked_requests() const
{
    return m_filter ? static_cast<int>(m_filter->blocked().size()) : 0;
}
QStringList TExportImageForm::blocked_urls() const
{
    return m_filter ? m_filter->blocked() : QStringList();
}

// Like the two starters below, it stores its input before calling start, because write_data reads
// these members, and may read them again later in the window's life.
void TExportImageForm::start_content(const QString &content)
{
    m_content = content;
    start(TExportImageSource::eisContent);
}

void TExportImageForm::start_sheets(const TkqStringArray &sheet_guids)
{
    m_share_guids = sheet_guids;
    start(TExportImageSource::eisSheets);
}

void TExportImageForm::start_groups(const TkqStringArray &group_guids)
{
    m_exporting_groups = group_guids;
    start(TExportImageSource::eisGroups);
}

// The order matters: the folder and its data files must be complete before the browser loads the
// page, and the watchdog starts once there is something to wait for.
void TExportImageForm::start(TExportImageSource source)
{
    m_source = source;
    m_prepared = prepare();
    if (!m_prepared) {
        // An empty window: the user closes it.
        m_progressbar->stop();
        m_progressbar->hide();
        return;
    }
    if (export_image_form_impl::ei_seams().browser)
        create_browser();
    arm_watchdog();
}

// Each step relies on the one before it, and the first failure ends the sequence. Patching follows
// unpacking because it changes the unpacked files, while the digest covers the archive as
// delivered.
bool TExportImageForm::prepare()
{
    using namespace export_image_form_impl;
    m_temp_dir = make_web_page_folder();
    if (!m_temp_dir)
        return false;
    // The path ends with a separator from here on, so file names are simply appended to it.
    m_temp_path = include_trailing_backslash(m_temp_dir->path());
    const EiSeams &seams = ei_seams();
    const QString zip = seams.zip_file.isEmpty() ? kEiResource : seams.zip_file;
    const QString digest = seams.digest.isEmpty() ? QString::fromLatin1(kExportImagePageSha256) : seams.digest;
    if (!unpack_export_image_page(zip, digest, m_temp_path))
        return false;
    if (!patch_export_image_folder(m_temp_path))
        return false;
    m_page_url = QUrl::fromLocalFile(m_temp_path + QStringLiteral("index.html"));
    return write_data();
}

// Builds the page's data from the current options and writes it to the working folder. It runs
// once from prepare, and again from request_target when the user changed an option in the folder
// dialog, so it must cope with a folder that is already filled.
bool TExportImageForm::write_data()
{
    using namespace export_image_form_impl;
    const TkqOption &o = option();
    const TkqExportImageArticles items =
        export_image_articles(m_source,
                              m_content,
                              m_source == TExportImageSource::eisGroups ? m_exporting_groups : m_share_guids,
                              o.export_multiple_to_single(),
                              o.export_groups_with_subgroups());
    // The title and the subfolder flag are kept for request_target, which uses them for the
    // default file name and for offering the subfolder choice.
    m_doc_title = items.doc_title;
    m_has_subfolders = items.has_subfolders;
    TkqExportImageSettings s;
    s.multiple_to_single = o.export_multiple_to_single();
    s.username = user_mgr().name();
    s.show_avatar = o.show_avatar_when_export() != 0;
    s.lang = export_image_lang(ei_text("lang"));
    s.avatar = export_image_avatar(ei_seams().avatar_file ? ei_seams().avatar_file() : QString());
    s.footer = o.export_footer();
    s.theme = export_image_theme(colors().cur_theme());
    s.state = export_image_state([](const QString &key) {
        TkqInfoStore *store = info_store();
        return store ? store->load_info(key) : QString();
    });
    TkqExportFontSource fonts;
    fonts.default_caption = ei_text("default");
    fonts.default_font = o.font_name();
    fonts.shipped_file = [](const QString &family) {
        const QString file = font_file_of_family(family);
        if (file.isEmpty())
            return QString();
        const QString path = shipped_fonts_folder() + file;
        return QFileInfo(path).isFile() ? path : QString();
    };
    fonts.installed = [](const QString &family) {
        const QString file = font_file_of_family(family);
        return !file.isEmpty() && font_installed(file);
    };
    fonts.copy = [](const QString &from, const QString &to) {
        // QFile::copy does not overwrite, so an earlier file of that name has to go first.
        QFile::remove(to);
        return QFile::copy(from, to);
    };
    // The fonts are copied once; a rewrite keeps them.
    if (!QFileInfo::exists(m_temp_path + QStringLiteral("export-fonts")))
        s.fonts = export_image_fonts(fonts, m_temp_path);
    else
        s.fonts = export_image_fonts(TkqExportFontSource{fonts.default_caption,
                                                         fonts.default_font,
                                                         fonts.shipped_file,
                                                         fonts.installed,
                                                         [](const QString &, const QString &to) {
                                                             // Stands in for the copy on a rewrite: it reports
                                                             // success if the file is already there, so the font
                                                             // list is built again without replacing files the
                                                             // loaded page may be using.
                                                             return QFileInfo::exists(to);
                                                         }},
                                     m_temp_path);
    const QString json = export_image_data_json(s, items.articles);
    // The same data is written twice, as plain JSON and as a script; run_update_and_start_script
    // reads the script form back.
    for (const auto &[name, text] : {std::pair{QStringLiteral("data.json"), json},
                                     std::pair{QStringLiteral("data.js"), export_image_data_js(json)}}) {
        // QSaveFile replaces the old file only on commit, and commit fails if an earlier write
        // failed. The single check below therefore covers both, and a failure leaves the previous
        // file whole.
        QSaveFile file(m_temp_path + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(text.toUtf8());
        if (!file.commit())
            return false;
    }
    return true;
}

// Interceptor, bridge and load handler are all attached before load_page, so that no request or
// message of the first load is missed.
void TExportImageForm::create_browser()
{
    // Has no parent, so do_uninit must delete it, and only after the page that uses it.
    m_filter = new TkqExportImageRequestFilter(m_temp_path, nullptr);
    m_page = new TkqExportImagePage(this);
    QWebEngineSettings *s = m_page->settings();
    // The page's own fonts are files beside it; the filter keeps every
    // other file and the network out.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    m_page->setUrlRequestInterceptor(m_filter);
    m_page->setBackgroundColor(kit_qcolor(colors().window_background()));
    m_page->OnExportBridge = [this](const QString &url) { handle_bridge_url(url); };
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            handle_load_end(info.url(), true, 0);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            handle_load_end(info.url(), false, info.errorCode() == 0 ? -1 : info.errorCode());
    });
    m_wb = make_web_view(m_page, this);
    // Stays hidden until set_ready shows it; meanwhile the progress dots are visible in its place.
    m_wb->hide();
    m_page->load_page(m_page_url);
    do_place_controls();
}

// ---- start-up and recovery ----

void TExportImageForm::arm_watchdog()
{
    if (m_frontend_ready || m_destroying || m_frontend_failure_shown || !m_timer_frontend_ready)
        return;
    m_timer_frontend_ready->set_enabled(false);
    m_timer_frontend_ready->set_interval(export_image_form_impl::ei_seams().watchdog_ms);
    m_timer_frontend_ready->set_enabled(true);
}

// Before a retry the token is empty and every report is accepted. After it, only addresses with
// the token count: with token 81234, index.html?nivra_retry=81234 passes, while a late report from
// the first load, which has no query, is ignored.
bool TExportImageForm::token_accepts(const QString &href) const
{
    return m_frontend_recovery_token.isEmpty() ||
           href.contains(QStringLiteral("nivra_retry=") + m_frontend_recovery_token);
}

// A successful load is not yet a working page; only the ready message is. Success therefore just
// starts the watchdog afresh, giving the page's scripts a full interval from this point.
void TExportImageForm::handle_load_end(const QUrl &url, bool ok, int error_code)
{
    if (m_destroying)
        return;
    const QString href = url.toString();
    if (ok) {
        if (!token_accepts(href))
            return;
        // Only the in-progress flag is cleared. The attempted flag stays set, so a reload that
        // loads but never becomes ready still ends in the final failure.
        m_frontend_recovery_in_progress = false;
        m_loaded_wb = true;
        do_place_controls();
        arm_watchdog();
        return;
    }
    // Error -3, bridge addresses and reports from before the retry do not count as a failed start
    // and cause no reload.
    if (error_code == -3 || href.startsWith(QLatin1String("nivra://")) || !token_accepts(href))
        return;
    if (m_frontend_recovery_in_progress)
        final_failure();
    else
        startup_failure();
}

void TExportImageForm::watchdog_fired()
{
    if (m_timer_frontend_ready)
        m_timer_frontend_ready->set_enabled(false);
    if (!m_frontend_ready)
        startup_failure();
}

// The first failure reloads the page, the second gives up. For example, the watchdog fires, the
// page is reloaded with a token, the watchdog fires again, and the attempted flag now leads to
// final_failure.
void TExportImageForm::startup_failure()
{
    if (m_destroying || m_frontend_ready || m_frontend_failure_shown)
        return;
    if (m_frontend_recovery_attempted || m_frontend_recovery_in_progress) {
        final_failure();
        return;
    }
    if (!m_page && export_image_form_impl::ei_seams().browser) {
        final_failure();
        return;
    }
    m_frontend_recovery_attempted = true;
    m_frontend_recovery_in_progress = true;
    // Set before the reload, so that anything still arriving from the old load is already told
    // apart.
    m_frontend_recovery_token = QString::number(tick_count());
    m_loaded_wb = false;
    ++m_reloads;
    if (m_wb)
        m_wb->hide();
    m_progressbar->start();
    m_progressbar->show();
    if (m_page) {
        QUrl url = m_page_url;
        url.setQuery(QStringLiteral("nivra_retry=") + m_frontend_recovery_token);
        m_page->load_page(url);
    }
    arm_watchdog();
}

// Reports the failure once and closes the window.
void TExportImageForm::final_failure()
{
    using namespace export_image_form_impl;
    if (m_frontend_failure_shown || m_destroying)
        return;
    // Set before the message box, which runs its own event loop: a timer or page message handled
    // meanwhile finds the flag and opens no second box.
    m_frontend_failure_shown = true;
    m_timer_frontend_ready->set_enabled(false);
    m_progressbar->stop();
    m_progressbar->hide();
    if (m_wb)
        m_wb->hide();
    groups_view_box(ei_text("export_image_load_failed"),
                    ei_text("setting_export_to_img"),
                    TkqMsgDlgType::Warning,
                    MB_OK,
                    {ei_text("btn_ok")},
                    0,
                    this);
    m_closing_by_esc = true;
    done(MR_CANCEL);
}

// The only place that shows the web view. Setting the ready flag also makes arm_watchdog and
// startup_failure return early, so a reload can no longer interrupt the user.
void TExportImageForm::set_ready(const QJsonObject &message)
{
    if (!token_accepts(message.value(QStringLiteral("href")).toString()))
        return;
    m_frontend_ready = true;
    m_timer_frontend_ready->set_enabled(false);
    m_progressbar->stop();
    m_progressbar->hide();
    if (m_wb) {
        m_wb->show();
        m_wb->setFocus();
    }
    do_place_controls();
}

// ---- the page's messages ----

void TExportImageForm::handle_bridge_url(const QString &url)
{
    if (m_destroying)
        return;
    if (url.startsWith(QLatin1String("nivra://export-image/message"))) {
        const QString data = export_image_query_value(url, QStringLiteral("data"));
        if (!data.isEmpty())
            handle_message(data);
        return;
    }
    if (!url.startsWith(QLatin1String("nivra://export-image/chunk")) || m_export_cancelled)
        return;
    bool ok = false;
    int index = export_image_query_value(url, QStringLiteral("index")).toInt(&ok);
    // A number that does not parse is handed on as -1 for the index or 0 for the total, values
    // that no real chunk has.
    if (!ok)
        index = -1;
    int total = export_image_query_value(url, QStringLiteral("total")).toInt(&ok);
    if (!ok)
        total = 0;
    const auto whole = m_chunks.add(export_image_query_value(url, QStringLiteral("id")),
                                    index,
                                    total,
                                    export_image_query_value(url, QStringLiteral("data")));
    if (whole)
        handle_message(*whole);
}

void TExportImageForm::handle_message(const QString &json)
{
    if (m_destroying)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject m = doc.object();
    const QString action = m.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("close")) {
        cancel_export();
        // The user closed the window from within the page, so done must not ask for confirmation.
        m_closing_by_esc = true;
        done(MR_CANCEL);
    } else if (action == QLatin1String("nivra-export-image-ready")) {
        set_ready(m);
    } else if (action == QLatin1String("nivra-export-image-error")) {
        if (!token_accepts(m.value(QStringLiteral("href")).toString()))
            return;
        if (m_frontend_recovery_in_progress)
            final_failure();
        else
            startup_failure();
    } else if (action == QLatin1String("nivra-export-image-request-dialog")) {
        request_target();
    } else if (action == QLatin1String("nivra-export-image-state-changed")) {
        const TkqExportImageStateUpdate update = export_image_state_update(m);
        TkqInfoStore *store = info_store();
        // Without usable state nothing is stored, not even the single values below. Of those, an
        // empty mode or a negative template means the message did not carry one, and the stored
        // value is kept.
        if (update.json.isEmpty() || !store)
            return;
        store->save_info(QStringLiteral("export_image_state_json"), update.json);
        if (!update.mode.isEmpty())
            store->save_info(QStringLiteral("export_image_mode"), update.mode);
        if (update.full_template >= 0)
            store->save_info(QStringLiteral("export_image_full_template"), update.full_template);
        if (update.cards_template >= 0)
            store->save_info(QStringLiteral("export_image_cards_template"), update.cards_template);
    } else if (action == QLatin1String("nivra-export-image-save")) {
        save_picture(m);
    } else if (action == QLatin1String("nivra-export-image-finished")) {
        finish_run();
    }
}

// ---- the target ----

void TExportImageForm::request_target()
{
    using namespace export_image_form_impl;
    if (m_export_dialog_showing || m_export_started || m_destroying)
        return;
    // The dialogs run an event loop in which the page's messages still arrive; this keeps a
    // repeated request from opening a second dialog.
    m_export_dialog_showing = true;
    QString folder;
    QString file;
    bool options_changed = false;
    if (multiple_output()) {
        TkqFolderExportPick pick;
        pick.start_folder = documents_folder();
        // Only groups offer the single-file and subfolder choices. For several sheets the dialog
        // just picks a folder, and the options stay as they were.
        const bool for_groups = m_source == TExportImageSource::eisGroups;
        pick.show_single = for_groups;
        pick.single = option().export_multiple_to_single();
        pick.show_subfolders = for_groups && m_has_subfolders;
        pick.subfolders = option().export_groups_with_subgroups();
        const auto &picker = groups_view_dialogs().export_folder;
        const bool chosen = picker && picker(pick, this);
        if (chosen && for_groups) {
            if (pick.single != option().export_multiple_to_single()) {
                option().set_export_multiple_to_single(pick.single);
                options_changed = true;
            }
            if (pick.show_subfolders && pick.subfolders != option().export_groups_with_subgroups()) {
                option().set_export_groups_with_subgroups(pick.subfolders);
                options_changed = true;
            }
        }
        if (chosen)
            folder = include_trailing_backslash(pick.folder);
    } else {
        const SaveDialog &dialog = ei_seams().save_dialog;
        const QString def = documents_folder() + export_image_default_name(m_doc_title);
        file = dialog ? dialog(def, this) : ei_default_save_dialog(def, this);
    }
    m_export_dialog_showing = false;
    // Both empty means the dialog was cancelled. The window may also have been torn down while the
    // dialog was open.
    if (m_destroying || (folder.isEmpty() && file.isEmpty()))
        return;
    const QString target_folder = folder.isEmpty() ? parent_folder(file) : folder;
    if (is_system_folder(target_folder)) {
        groups_view_box(
            ei_text("cannot_save"), ei_text("menu_export"), TkqMsgDlgType::Error, MB_OK, {ei_text("btn_ok")}, 0, this);
        return;
    }
    // Must come before the two assignments, because it clears both targets.
    begin_run();
    m_export_dir = folder;
    m_export_file = file;
    // The loaded page still holds data built with the old options, so the files are rewritten and
    // the new data is passed to the page before it starts.
    if (options_changed) {
        if (!write_data()) {
            m_export_started = false;
            m_export_cancelled = true;
            return;
        }
        run_update_and_start_script();
    } else {
        run_start_script();
    }
}

// Lifts the cancelled state left by an earlier run and drops half-received chunks, so they cannot
// mix with the new run's messages.
void TExportImageForm::begin_run()
{
    m_export_cancelled = false;
    m_export_started = true;
    m_export_file.clear();
    m_export_dir.clear();
    m_save_count = 0;
    m_exported_files.clear();
    m_chunks.clear();
}

void TExportImageForm::save_picture(const QJsonObject &message)
{
    // Pictures still queued from a cancelled run end here, before anything is written.
    if (m_export_cancelled || !m_export_started)
        return;
    const QString base64 = message.value(QStringLiteral("base64")).toString();
    if (base64.isEmpty())
        return;
    QString target;
    // A folder target takes the file name from the message; a file target derives it from the
    // chosen name and the number of pictures saved so far.
    if (!m_export_dir.isEmpty())
        target = export_image_multiple_target(m_export_dir, message.value(QStringLiteral("fileName")).toString());
    else if (!m_export_file.isEmpty())
        target = export_image_single_target(m_export_file, m_save_count);
    if (target.isEmpty() || !export_image_write_picture(target, base64))
        return;
    m_exported_files << target;
    // Counted only after a successful write, so a picture that fails does not use up a number.
    if (m_export_dir.isEmpty())
        ++m_save_count;
}

void TExportImageForm::finish_run()
{
    using namespace export_image_form_impl;
    // Success means at least one picture was written. Otherwise the window stays open, and since
    // the started flag is cleared the user can try again; the warning is left out when the run was
    // cancelled.
    if (m_export_started && !m_exported_files.isEmpty()) {
        m_export_started = false;
        if (!m_export_dir.isEmpty()) {
            if (ei_seams().folder_opener)
                ei_seams().folder_opener(m_export_dir);
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(m_export_dir));
        } else {
            reveal_file_in_file_manager(m_exported_files.first());
        }
        // The base method is called directly: the run is over, so there is nothing to confirm or
        // cancel.
        TkqBaseForm::done(MR_OK);
        return;
    }
    m_export_started = false;
    if (!m_export_cancelled)
        groups_view_box(ei_text("export_image_no_output"),
                        ei_text("setting_export_to_img"),
                        TkqMsgDlgType::Warning,
                        MB_OK,
                        {ei_text("btn_ok")},
                        0,
                        this);
}

// Also called when no run is active or no page exists. The flags are set first, so pictures and
// chunks already on their way are ignored; files already written stay on disk.
void TExportImageForm::cancel_export()
{
    m_export_cancelled = true;
    m_export_started = false;
    m_export_file.clear();
    m_export_dir.clear();
    if (m_page) {
        // The guard in the script lets it pass quietly on a page that has not defined the function
        // yet.
        run_script(QStringLiteral("window.nivraCancelExport && window.nivraCancelExport()"));
        m_page->triggerAction(QWebEnginePage::Stop);
    }
}

// ---- scripts ----

void TExportImageForm::run_script(const QString &script)
{
    if (m_page)
        m_page->run_script(script);
}

// Removes the hidden frames left from earlier messages, then starts. querySelectorAll returns a
// fixed list, so removing frames while counting upwards skips none.
void TExportImageForm::run_start_script()
{
    run_script(QStringLiteral("(function(){var f=document.querySelectorAll('iframe[data-nivra-bridge]');"
                              "for(var i=0;i<f.length;i++){f[i].parentNode.removeChild(f[i]);}})();"
                              "window.nivraStartExport && window.nivraStartExport()"));
}

void TExportImageForm::run_update_and_start_script()
{
    QFile file(m_temp_path + QStringLiteral("data.js"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString data_js = QString::fromUtf8(file.readAll());
    // The data script runs inside the function, and its result is read from
    // window.nivraExportImageData. If the update returns a promise, the export starts when it
    // settles, even on failure; otherwise it starts at once.
    run_script(QStringLiteral("(function(){") + data_js +
               QStringLiteral(";var start=function(){window.nivraStartExport&&window.nivraStartExport();};"
                              "if(window.nivraUpdateData){"
                              "var p=window.nivraUpdateData(window.nivraExportImageData);"
                              "if(p&&p.then){p.then(start).catch(start);}else{start();}"
                              "}else{start();}"
                              "})();"));
}

// Sets the theme through the page's own function if it is there. Until then the class is put on
// the document directly and the call is repeated every 100 ms, for at most 300 tries, or about 30
// seconds, so a page that is still starting gets the theme too.
void TExportImageForm::run_theme_script()
{
    const QString t = export_image_form_impl::ei_json_string(export_image_theme(colors().cur_theme()));
    run_script(
        QStringLiteral("(function(){var t=") + t +
        QStringLiteral(";var n=0;function apply(){try{if(window.nivraUpdateTheme){window.nivraUpdateTheme(t);"
                       "return true;}}catch(e){}document.documentElement.className=t;"
                       "if(document.body){document.body.classList.add('bg-[var(--nivra-primary)]');}return false;}"
                       "if(!apply()){var h=setInterval(function(){if(apply()||++n>=300){clearInterval(h);}},100);}"
                       "})();"));
}

// ---- the window ----

void TExportImageForm::do_theme_changed()
{
    if (m_page) {
        m_page->setBackgroundColor(kit_qcolor(colors().window_background()));
        run_theme_script();
    }
    update();
}

void TExportImageForm::do_ppi_changed()
{
    do_place_controls();
}

// Runs at several stages of the window's life, so both the view and the dots may be missing. With
// a client area of 1000 by 700, a top of 26 and a margin of 1, the page gets 998 by 673 at (1,
// 26). The size is clamped at zero for a very small window.
void TExportImageForm::do_place_controls()
{
    if (m_destroying)
        return;
    const QSize client = within_work_area(QSize(scale(kClientWidth), scale(kClientHeight)));
    const int width = client.width();
    const int height = client.height();
    if (size() != client)
        resize(client);
    const int top = real_top() > 0 ? real_top() : scale(26);
    const int margin = scale(1);
    const QRect area(margin, top, std::max(0, width - 2 * margin), std::max(0, height - top - margin));
    if (m_wb && m_wb->geometry() != area)
        m_wb->setGeometry(area);
    if (m_progressbar) {
        const int s = scale(TkqMomentumDots::kStandardSize);
        m_progressbar->setGeometry(area.center().x() - s / 2, area.center().y() - s / 2, s, s);
    }
}

// Covers an Escape that reaches the form as a plain key press; one pressed with a modifier goes to
// the base class.
void TExportImageForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close_by_escape();
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

void TExportImageForm::close_by_escape()
{
    cancel_export();
    m_closing_by_esc = true;
    done(MR_CANCEL);
}

// Asks for confirmation only when a running export would be cut short by an ordinary close.
// Escape, the page's close button, teardown and success go through without a question.
void TExportImageForm::done(int result)
{
    using namespace export_image_form_impl;
    if (result != MR_OK && !m_closing_by_esc && !m_destroying && m_export_started) {
        const int answer = groups_view_box(ei_text("export_cancel_warn"),
                                           ei_text("setting_export_to_img"),
                                           TkqMsgDlgType::Warning,
                                           MB_OK | MB_CANCEL,
                                           {ei_text("export_cancel"), ei_text("export_continue")},
                                           1,
                                           this);
        // MR_OK belongs to the button that cancels the export; any other answer leaves the window
        // open and the run going.
        if (answer != MR_OK)
            return;
    }
    // The flag holds for one close only.
    m_closing_by_esc = false;
    if (result != MR_OK)
        cancel_export();
    TkqBaseForm::done(result);
}

// ---- openers ----

namespace export_image_form_impl {

// Preparation runs before exec, so the window opens with the page already loading, or empty if
// preparing failed. The result is true only when finish_run closed the window after writing at
// least one picture.
bool ei_run(QWidget *parent, const std::function<void(TExportImageForm &)> &start)
{
    std::unique_ptr<TExportImageForm> form(parent ? TkqBaseForm::CreateWithParentForm<TExportImageForm>(parent)
                                                  : TkqBaseForm::Create<TExportImageForm>(nullptr));
    start(*form);
    return form->exec() == MR_OK;
}

} // namespace export_image_form_impl

bool run_export_image_for_content(const QString &content, QWidget *parent)
{
    return export_image_form_impl::ei_run(parent, [&](TExportImageForm &f) { f.start_content(content); });
}

bool run_export_image_for_sheets(const TkqStringArray &sheet_guids, QWidget *parent)
{
    return export_image_form_impl::ei_run(parent, [&](TExportImageForm &f) { f.start_sheets(sheet_guids); });
}

bool run_export_image_for_groups(const TkqStringArray &group_guids, QWidget *parent)
{
    return export_image_form_impl::ei_run(parent, [&](TExportImageForm &f) { f.start_groups(group_guids); });
}
