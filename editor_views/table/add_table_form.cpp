/*
 * Edits one table in a web page inside a modal dialog and returns it as packed text. init_with
 * turns the table into JSON, writes that into an unpacked copy of the page and starts the load;
 * the view appears once the load and a short delay after showing are both over, and keys typed
 * meanwhile are held until a cell has the focus. The page then calls back through bridge
 * addresses, while query_table_data asks for its JSON and waits in a nested event loop for the
 * console reply. A cancel and get_text both compare that reply with m_original_text to tell
 * whether anything changed. Clean-up sets m_destroying first, and later steps test it before they
 * touch the page or the view.
 */
#include "editor_views/table/add_table_form.h"

#include "core/clipboard.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/zip_utils.h"
#include "editor_views/editor_dialog_marker.h"
#include "editor_views/editor_view_delegate.h"
#include "editor_views/form_fonts.h"
#include "editor_views/type_ahead.h"
#include "export/export_html.h"
#include "library/table.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/dialog_keys.h"
#include "ui/main_form.h"
#include "ui/msg_box.h"
#include "ui/single_line_editor.h"
#include "ui/web/web_page.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWebEngineWidgets/QWebEngineView>

namespace add_table_form_impl {

// What keys typed ahead of the page wait for.
const QString kTablePageTarget = QStringLiteral("table page");
// How often the dialog looks whether a cell of its page has the focus.
constexpr int kPageFocusPollMs = 20;

// A zip archive in the program's resources; write_page unpacks the entry named below from it.
const QString kTableResource = QStringLiteral(":/table/TABLE");
const QString kTablePageEntry = QStringLiteral("nivra_table.html");
// The double quotes belong to the placeholder: they are replaced together with it, because the
// inserted JSON brings backticks as its own delimiters.
const QString kPlaceholder = QStringLiteral("\"$$$$\"");
// A CSS comment, so a page that needs no font rules stays valid with the marker left in.
const QString kFontFaceMarker = QStringLiteral("/* @font-face */");
const QString kCodeFontFamily = QStringLiteral("Source Code Pro");

QString table_ui_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Percent-encoding keeps a value from splitting the query: a quoted name such as "Arial" becomes
// %22Arial%22, and & or = inside it cannot start another parameter. The result is plain ASCII, so
// Latin-1 reads it without loss.
QString url_value(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A CSS string's content: nothing in it can end the string, the rule or the
// style element.
QString css_string_body(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'"':
            out += QLatin1String("\\\"");
            break;
        // The space after the hex digits ends the escape and is swallowed by CSS. Without it a
        // following hex digit would join the code: "<b" must become "\3c b", since "\3cb" names
        // another character. The other hex escapes here need it for the same reason.
        case u'<':
            out += QLatin1String("\\3c ");
            break;
        case u'>':
            out += QLatin1String("\\3e ");
            break;
        case u'\n':
            out += QLatin1String("\\a ");
            break;
        case u'\r':
            out += QLatin1String("\\d ");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

} // namespace add_table_form_impl

QString default_table_json()
{
    // One row of three cells is built and then used three times. The text need not match the
    // page's own JSON letter for letter, because table_json_equal compares parsed documents.
    QString row = QStringLiteral("{\"type\":\"row\",\"content\":[");
    for (int c = 0; c < 3; ++c) {
        if (c > 0)
            row += QLatin1Char(',');
        row += QLatin1String("{\"type\":\"cell\",\"attrs\":{\"colspan\":1,\"rowspan\":1,\"colwidth\":null,"
                             "\"background\":null},\"content\":[{\"type\":\"paragraph\"}]}");
    }
    row += QLatin1String("]}");
    return QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[") + row + QLatin1Char(',') +
           row + QLatin1Char(',') + row + QStringLiteral("]}]}");
}

QString strip_table_strong_marks(const QString &json)
{
    QString out = json;
    // This is an exact text match, so it removes bold where it is the sole mark and another key
    // follows: {"type":"text","marks":[{"type":"strong"}],"text":"a"} becomes
    // {"type":"text","text":"a"}. A list that also holds another mark stays whole. Cell text
    // cannot match, since quotes inside a JSON string are preceded by a backslash.
    out.remove(QStringLiteral("\"marks\":[{\"type\":\"strong\"}],"));
    return out;
}

bool table_json_equal(const QString &a, const QString &b)
{
    // Text that does not parse gives a document that is no object, so two empty strings count as
    // different. done relies on this: a page that gave no answer is treated as changed. Key order
    // inside objects does not matter, the order of array items does.
    const QJsonDocument da = QJsonDocument::fromJson(a.toUtf8());
    const QJsonDocument db = QJsonDocument::fromJson(b.toUtf8());
    return da.isObject() && db.isObject() && da == db;
}

QString table_page_url(const QString &page_file, const QString &theme, const QString &locale,
                       const QString &font_family, int row, int col)
{
    using namespace add_table_form_impl;
    const QString quote = QStringLiteral("\"");
    // Fully encoded, a ? or # in the folder's path cannot be taken for the start of the query or
    // fragment added below.
    QString url = QUrl::fromLocalFile(page_file).toString(QUrl::FullyEncoded);
    url += QStringLiteral("?theme=") + url_value(theme);
    url += QStringLiteral("&locale=") + url_value(locale);
    url += QStringLiteral("&fontfamily=") + url_value(quote + font_family + quote);
    url += QStringLiteral("&codefontfamily=") + url_value(quote + kCodeFontFamily + quote);
    // The toolbar and menus are the program's own controls: its UI face.
    url += QStringLiteral("&uifontfamily=") + url_value(quote + default_ui_font_name() + quote);
    if (row >= 0 && col >= 0)
        url += QStringLiteral("&cell=") + url_value(QString::number(row) + QLatin1Char(',') + QString::number(col));
    return url;
}

QString table_font_face_rule(const QString &family, const QString &font_file)
{
    using namespace add_table_form_impl;
    // The path passes two encodings: first as a URL, then as the content of a CSS string.
    const QString file_url = QUrl::fromLocalFile(font_file).toString(QUrl::FullyEncoded);
    return QStringLiteral("@font-face{font-family: \"") + css_string_body(family) + QStringLiteral("\";src: url(\"") +
           css_string_body(file_url) +
           QStringLiteral("\") format(\"truetype\");font-weight: normal;font-style: normal;}");
}

QString prepare_table_page(const QString &page_text, const QStringList &font_rules, const QString &json)
{
    using namespace add_table_form_impl;
    QString page = page_text;
    // The font rules go in before the table, so a cell whose text happens to contain the marker is
    // never searched for it.
    if (!font_rules.isEmpty()) {
        const qsizetype at = page.indexOf(kFontFaceMarker);
        if (at >= 0)
            page.replace(at, kFontFaceMarker.size(), font_rules.join(QLatin1Char('\n')));
    }
    const qsizetype at = page.indexOf(kPlaceholder);
    // A page without the placeholder comes back without a table and without an error.
    if (at >= 0)
        page.replace(at,
                     kPlaceholder.size(),
                     QLatin1Char('`') + TAddTableForm::escape_js_text(json) + QLatin1Char('`'));
    return page;
}

QString TAddTableForm::escape_js_text(const QString &text)
{
    // Serves both the start-up JSON and pasted text. Doubling the backslashes keeps JSON's own
    // escapes alive: the two characters \n in the JSON are written as \\n, which the template
    // string reads back as \n for the JSON parser.
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        switch (ch.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'`':
            out += QLatin1String("\\`");
            break;
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'<':
            out += QLatin1String("\\u003c");
            break;
        // A template string would read a raw CR as LF.
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'$':
            // A lone dollar sign is ordinary text in a template string: "$5" stays as it is, while
            // "${x}" becomes "\${x}" so that it is not evaluated.
            if (i + 1 < text.size() && text.at(i + 1) == u'{')
                out += QLatin1Char('\\');
            out += ch;
            break;
        default:
            out += ch;
        }
    }
    return out;
}

TAddTableForm::TAddTableForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

TAddTableForm::~TAddTableForm()
{
    // do_uninit may have run already; its m_destroying test then makes this call return at once.
    do_uninit();
}

void TAddTableForm::do_init()
{
    using namespace add_table_form_impl;
    mark_editor_dialog(this);
    // The caption's close button keeps the edits.
    set_close_modalresult(MR_OK);
    m_btn_done = add_button(table_ui_text("btn_ok"), true, false);
    m_btn_done->setParent(this);
    m_btn_done->set_modal_result(MR_OK);
    m_btn_done->show();
    m_btn_cancel = add_button(table_ui_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();
    // Both calls work without a page: the theme has nothing to colour yet, and the placement
    // covers the two buttons alone.
    do_theme_changed();
    do_place_controls();
}

void TAddTableForm::do_uninit()
{
    if (m_destroying)
        return;
    // Set before anything is torn down, so that callbacks and repeated calls during the steps
    // below turn back.
    m_destroying = true;
    type_ahead().cancel(this, add_table_form_impl::kTablePageTarget);
    // query_table_data may be waiting in its nested loop for an answer that will no longer come.
    if (m_wait)
        m_wait->quit();
    // The view goes before its page; a page owns no window of its own, so
    // nothing is waited for.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_page = nullptr;
    // The file is still there when the dialog goes away before the load has finished; otherwise
    // the load handler has removed it and emptied the name.
    if (!m_html_file.isEmpty())
        QFile::remove(m_html_file);
    m_html_file.clear();
    m_page_dir.reset();
    if (m_btn_done) {
        remove_button(m_btn_done);
        remove_button(m_btn_cancel);
        m_btn_done = nullptr;
        m_btn_cancel = nullptr;
    }
}

QStringList TAddTableForm::font_face_rules() const
{
    using namespace add_table_form_impl;
    QStringList rules;
    for (const QString &family : {option().font_name(), kCodeFontFamily, default_ui_font_name()}) {
        // A rule is written for a family that has a known font file which is not installed and
        // which exists in the shipped fonts folder. The other families are left to the browser's
        // normal font lookup. If two of the three names are equal the rule appears twice, which
        // CSS accepts.
        const QString file = font_file_of_family(family);
        if (file.isEmpty() || font_installed(file))
            continue;
        const QString path = shipped_fonts_folder() + file;
        if (QFileInfo(path).isFile())
            rules << table_font_face_rule(family, path);
    }
    return rules;
}

bool TAddTableForm::write_page(const QString &json)
{
    using namespace add_table_form_impl;
    // Unpacks the page, reads it back, fills it in and writes it over itself. A failure can leave
    // the folder or a partial file behind; init_with clears both when this returns false.
    m_page_dir = make_web_page_folder();
    if (!m_page_dir)
        return false;
    m_html_file = m_page_dir->filePath(kTablePageEntry);
    QFile resource(kTableResource);
    if (!resource.open(QIODevice::ReadOnly) || !unzip_entry_to_file(&resource, kTablePageEntry, m_html_file, QString()))
        return false;
    QFile file(m_html_file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString page = prepare_table_page(QString::fromUtf8(file.readAll()), font_face_rules(), json);
    // Closed before the same path is opened again for truncating and writing.
    file.close();
    QFile out(m_html_file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = page.toUtf8();
    // A short write counts as a failure, so a page cut off in the middle is not loaded.
    return out.write(bytes) == bytes.size();
}

void TAddTableForm::init_with(const QString &table_text, int def_row, int def_col)
{
    using namespace add_table_form_impl;
    m_table_text = table_text;
    m_text.clear();
    // The marks the page drops are taken out of the starting JSON too. Otherwise an untouched
    // table would compare as changed, bringing up the discard question and a needless rewrite of
    // its text.
    const QString json = strip_table_strong_marks(TkqTable::get_json_text(table_text));
    // Text that yields no JSON, as for a new table, starts from the empty default, which then also
    // serves as the base for comparison.
    m_original_text = json.isEmpty() ? default_table_json() : json;
    if (m_page || !write_page(json)) {
        // No page: only the buttons show, and OK gives nothing.
        if (!m_html_file.isEmpty())
            QFile::remove(m_html_file);
        m_html_file.clear();
        m_page_dir.reset();
        return;
    }
    const QString locale = table_ui_text("lang") == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");
    m_url = table_page_url(m_html_file, colors().cur_theme(), locale, option().font_name(), def_row, def_col);

    // Handlers, view and key settings are all in place before load_page is called below, so no
    // early signal or bridge call from the page is missed.
    m_page = new TkqWebPage(this);
    m_page->setBackgroundColor(kit_qcolor(colors().window_background()));
    m_page->OnBridge = [this](const QUrl &url) { bridge(url); };
    m_page->OnConsole = [this](const QString &message) { console_message(message); };
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Refused navigations (the bridge's among them) end in a failed load
        // of their own: only the page's own load counts.
        if (m_destroying || m_loaded)
            return;
        // After a failed load this stays false: the view remains hidden, and a cancel closes the
        // dialog without asking the page.
        m_loaded = ok;
        // The page is in memory now: its file goes.
        if (!m_html_file.isEmpty())
            QFile::remove(m_html_file);
        m_html_file.clear();
        m_page_dir.reset();
        show_view_when_ready();
    });
    m_view = make_web_view(m_page, this);
    // Enter breaks a cell's line and Escape reaches the page, which asks
    // through its bridge.
    set_takes_dialog_key(m_view, true, true);
    m_view->hide();
    m_page->load_page(QUrl::fromEncoded(m_url.toUtf8()));
    do_place_controls();
}

void TAddTableForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    // The dialog can be shown more than once; the key hold and the delay start just the first
    // time, and not at all without a view.
    if (!m_view || m_view_shown)
        return;
    m_view_shown = true;
    // Keys typed before the page takes them would go nowhere (or to the
    // buttons): they wait for a cell of the page.
    type_ahead().hold(this, add_table_form_impl::kTablePageTarget, true);
    // A moment later, so the page has drawn once before it shows.
    QTimer::singleShot(kShowViewDelayMs, this, [this] {
        // The load may finish before or after this delay. Both events call show_view_when_ready,
        // and the later of the two gets through.
        m_view_due = true;
        show_view_when_ready();
    });
}

void TAddTableForm::show_view_when_ready()
{
    // A view shown before its page has run its start-up shows an empty
    // page that drops what is typed.
    if (m_destroying || !m_view || !m_view_due || !m_loaded || m_view_ready)
        return;
    // Makes the showing happen once, whichever of the callers comes again.
    m_view_ready = true;
    do_place_controls();
    m_view->show();
    m_view->setFocus();
    wait_for_page_focus();
}

void TAddTableForm::wait_for_page_focus()
{
    if (m_destroying || !m_page)
        return;
    // The script's answer arrives asynchronously and may come after the dialog has been deleted;
    // the guarded pointer is then null, where a captured this would dangle.
    QPointer<TAddTableForm> self(this);
    // Shown, not only focused: a renderer still hidden from the view's
    // first show drops the first keys handed to it.
    m_page->runJavaScript(QStringLiteral("document.visibilityState === 'visible' && document.hasFocus() && "
                                         "!!document.activeElement && "
                                         "document.activeElement.tagName === 'TEXTAREA'"),
                          [self](const QVariant &focused) {
                              if (!self || self->m_destroying)
                                  return;
                              // With the focus in a cell the held keys are released to the view.
                              // Otherwise the question is asked again after kPageFocusPollMs, with
                              // no limit on the number of tries, until the dialog is torn down.
                              if (focused.toBool())
                                  type_ahead().shown(self, add_table_form_impl::kTablePageTarget, self->m_view);
                              else
                                  QTimer::singleShot(add_table_form_impl::kPageFocusPollMs, self.data(), [self] {
                                      self->wait_for_page_focus();
                                  });
                          });
}

void TAddTableForm::do_theme_changed()
{
    if (m_page)
        m_page->setBackgroundColor(kit_qcolor(colors().window_background()));
}

void TAddTableForm::do_ppi_changed()
{
    do_place_controls();
}

void TAddTableForm::do_place_controls()
{
    // Without buttons there is nothing to place, either before do_init or after clean-up.
    if (m_destroying || !m_btn_done)
        return;
    const QWidget *main = main_form();
    // The main window's width decides between the two sizes; the screen's width stands in when
    // there is no main window.
    int room = main ? main->width() : 0;
    if (!main && screen())
        room = screen()->availableGeometry().width();
    // The large size only where the screen holds it too.
    const QSize large_size(scale(900), scale(675));
    // within_work_area giving the size back unchanged means that it fits. At a scale of 1, a main
    // window 1200 wide on a big enough screen gets 900 x 675, while one exactly 900 wide gets 600
    // x 450.
    const bool large = large_size.width() < room && within_work_area(large_size) == large_size;
    const QSize client = within_work_area(large ? large_size : QSize(scale(600), scale(450)));
    const int width = client.width();
    const int height = client.height();
    const QSize size = button_size();
    for (TkqButton *button : {m_btn_done, m_btn_cancel})
        set_dialog_ui_font(button, scale_font_size(11));
    const int row = height - scale(20) - size.height();
    // Centres the pair of buttons with a gap between them. At a scale of 1, a width of 600 and
    // buttons 80 wide give (600 - 160 - 15) / 2 = 212 for OK and 212 + 80 + 15 = 307 for Cancel.
    const int ok_left = (width - size.width() * 2 - scale(15)) / 2;
    m_btn_done->setGeometry(ok_left, row, size.width(), size.height());
    m_btn_cancel->setGeometry(ok_left + size.width() + scale(15), row, size.width(), size.height());
    // The view fills the space from real_top() to a gap above the buttons, inset by a scaled 1 at
    // each side. On a very low dialog the height would turn negative, so it is held at 0.
    if (m_view)
        m_view->setGeometry(scale(1), real_top(), width - scale(2), std::max(0, row - scale(30) - real_top()));
    resize(width, height);
}

// ---- the page's side ----

void TAddTableForm::bridge(const QUrl &url)
{
    if (m_destroying || url.host() != QLatin1String("table"))
        return;
    // For an address with the host "table", the path names the action; an unknown path does
    // nothing.
    const QString what = url.path();
    if (what == QLatin1String("/copy"))
        copy_to_clipboard(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded));
    else if (what == QLatin1String("/paste"))
        paste_to_page();
    else if (what == QLatin1String("/cancel") && isVisible())
        // A script run while the engine still settles the refused repeat of
        // a bridge address can go unanswered: the close query waits a moment.
        QTimer::singleShot(50, this, [this] {
            if (isVisible() && !m_destroying)
                done(MR_CANCEL);
        });
}

void TAddTableForm::copy_to_clipboard(const QString &copied)
{
    // The engine puts the page's copy on the clipboard on its own way, which
    // may end before or after the page's call: the copy is rewritten in our
    // forms whenever the clipboard holds it as plain text, for a while.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || copied.isEmpty())
        return;
    // Captured by value, because the lambda outlives this call as a signal handler.
    const auto rewrite = [this, clipboard, copied] {
        const QMimeData *mime = clipboard->mimeData();
        // The text must equal the page's copy, so something copied elsewhere in the meantime is
        // left alone. A clipboard that already carries our own form is skipped, which keeps the
        // change signal raised by our own write from starting another rewrite.
        if (mime && mime->hasText() && mime->text() == copied && clipboard_own_text(mime).isEmpty())
            set_clipboard_sheet_text(copied, m_html_copy);
    };
    // Covers the case where the engine was first; the watch below covers the case where it comes
    // later.
    rewrite();
    // Deleting this object ends the connection, so the watch stops after kCopyWatchMs, or earlier
    // when the dialog that owns it goes.
    auto *watch = new QObject(this);
    connect(clipboard, &QClipboard::dataChanged, watch, rewrite);
    QTimer::singleShot(kCopyWatchMs, watch, &QObject::deleteLater);
}

void TAddTableForm::paste_to_page()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime || !m_page)
        return;
    // Our own form is preferred to plain text when the clipboard holds both.
    QString text = clipboard_own_text(mime);
    if (text.isEmpty())
        text = mime->text();
    if (text.isEmpty())
        return;
    // The text lands inside a template string in the script, so it has to be escaped exactly like
    // the JSON in the page file.
    m_page->run_script(QStringLiteral("window.set_table_paste_data(`") + escape_js_text(text) + QStringLiteral("`)"));
}

void TAddTableForm::console_message(const QString &message)
{
    static const QString prefix = QStringLiteral("TEXT:");
    // Other console output of the page is ignored.
    if (!message.startsWith(prefix))
        return;
    m_text = message.mid(prefix.size());
    // Kept apart from m_text, because a bare "TEXT:" is an answer too: the page replied but had no
    // table. It ends the wait just as a full reply does.
    m_text_received = true;
    if (m_wait)
        m_wait->quit();
}

QString TAddTableForm::query_table_data()
{
    m_text.clear();
    m_text_received = false;
    // A wait already in progress is not nested inside another; the inner caller gets an empty
    // text.
    if (!m_page || m_destroying || m_wait)
        return QString();
    m_page->run_script(QStringLiteral("(function(){var d=window.get_table_data?window.get_table_data():null;"
                                      "console.log('TEXT:'+(d?JSON.stringify(d):''));})()"));
    // The console message comes through this thread's loop: wait in a loop
    // of our own, never by blocking.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Lets console_message and do_uninit end the wait early.
    m_wait = &loop;
    timer.start(m_query_timeout_ms);
    // An answer that is already in must skip the loop: a quit sent before exec has no effect, and
    // the wait would then last the whole timeout. User input is excluded, so no click or key press
    // is handled while waiting.
    if (!m_text_received)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop is a local object, so the pointer must not outlive it.
    m_wait = nullptr;
    if (!m_text_received)
        m_text.clear();
    return m_text;
}

QString TAddTableForm::get_text()
{
    // JSON received earlier is reused; the page is asked only when there is none.
    if (m_text.isEmpty())
        query_table_data();
    // Anything but a document object (a page that is not ours, or not yet
    // started) gives nothing.
    if (!QJsonDocument::fromJson(m_text.toUtf8()).isObject())
        return QString();
    // Returning the original text itself spares an unchanged table the trip through JSON, which
    // could word it differently. A new table has no original text, so even an untouched one is
    // converted.
    if (!m_table_text.isEmpty() && table_json_equal(m_text, m_original_text))
        return m_table_text;
    return TkqTable::get_table_text(m_text);
}

void TAddTableForm::done(int result)
{
    using namespace add_table_form_impl;
    // Only a cancel asks. Without a loaded page there can be no edits, and the dialog closes
    // directly.
    if (result == MR_CANCEL && !m_destroying && m_page && m_loaded) {
        const QString now = query_table_data();
        // A page that does not answer may still hold edits: it asks too.
        if (!table_json_equal(now, m_original_text)) {
            const int answer = msg_box(table_ui_text("table_save_warn"),
                                       table_ui_text("menu_inserttable"),
                                       TkqMsgDlgType::Warning,
                                       MB_OK | MB_CANCEL,
                                       MB_CANCEL,
                                       {table_ui_text("table_btn_discard"), table_ui_text("table_btn_keep")},
                                       this);
            // The OK button stands for discarding here, so every other answer keeps the dialog
            // open.
            if (answer != MR_OK) {
                // The query above left a snapshot in m_text. Were it kept, a later OK would return
                // that snapshot through get_text and lose whatever was edited after this question.
                m_text.clear();
                if (m_view)
                    m_view->setFocus();
                // Leaving before the base class's done is what keeps the dialog running.
                return;
            }
        }
    }
    TkqBaseForm::done(result);
}

bool show_add_table_dialog(const QString &table_text, int row, int col, QString &result, QWidget *parent_form)
{
    result.clear();
    std::unique_ptr<TAddTableForm> form(parent_form ? TkqBaseForm::CreateWithParentForm<TAddTableForm>(parent_form)
                                                    : TkqBaseForm::Create<TAddTableForm>(nullptr));
    form->set_caption(add_table_form_impl::table_ui_text("menu_inserttable"));
    form->init_with(table_text, row, col);
    if (form->exec() != MR_OK)
        return false;
    // The page is read after exec has returned, so the form, which owns the page, has to stay
    // alive until here.
    result = form->get_text();
    // No answer, failed conversion and an unchanged table all end the same way as a cancel: false
    // with an empty result.
    if (result.isEmpty() || result == table_text) {
        result.clear();
        return false;
    }
    return true;
}

// ---- The editor views' table dialog ----

void register_table_dialog_with_editor_views()
{
    // The current set is fetched, one entry is changed and the set is stored again, so dialogs
    // registered by others are kept.
    TkqEditorViewDialogs dialogs = editor_view_dialogs();
    dialogs.table = show_add_table_dialog;
    set_editor_view_dialogs(std::move(dialogs));
}
