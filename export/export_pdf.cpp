/*
 * Turns exported HTML into a PDF or a JPEG snapshot by handing a temporary file to a print page
 * built by a registered maker. output_html starts the page and returns; the page's callbacks then
 * lead through pdf_done, print_failed or snapshot_available to export_done, which cleans up and
 * tells the delegate. m_done_queued keeps an export from ending twice, and the shared m_alive flag
 * lets queued steps notice that the writer is gone. The PDF writer supplies markup and style, and
 * its process_html amends the finished HTML before it is stored. Without a registered maker an
 * export ends as not written.
 */
#include "export/export_pdf.h"

#include "core/fonts.h"
#include "core/guid.h"
#include "core/paths.h"
#include "core/threads.h"
#include "export/pdf_page_numbers.h"
#include "library/attachments.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QUrl>

// --- the print page's maker ---

namespace {

QMutex g_print_page_maker_lock;

// Built on the first call, so a maker can be registered whatever the order in which the statics of
// different files are set up. Both callers hold the lock while they use the reference.
TkqPrintPageMaker &print_page_maker_slot()
{
    static TkqPrintPageMaker maker;
    return maker;
}

} // namespace

void register_print_page_maker(TkqPrintPageMaker maker)
{
    QMutexLocker lock(&g_print_page_maker_lock);
    print_page_maker_slot() = std::move(maker);
}

// Returns a copy taken under the lock, so the caller can use it unlocked and a later registration
// does not change it midway.
TkqPrintPageMaker print_page_maker()
{
    QMutexLocker lock(&g_print_page_maker_lock);
    return print_page_maker_slot();
}

// --- TkqExportHTMLPrinting ---

TkqExportHTMLPrinting::~TkqExportHTMLPrinting()
{
    // The flag goes down first, so that steps still queued return before they touch a member. The
    // page is stopped before the files it reads and writes are removed.
    m_alive->store(false);
    if (m_thread)
        m_thread->TerminateBrowserThread();
    if (!m_tempfile.isEmpty())
        QFile::remove(m_tempfile);
    if (!m_partial_file.isEmpty())
        QFile::remove(m_partial_file);
}

// Resets the state of the last run, stores the processed HTML and starts the page. Each early
// failure goes through export_done with m_written still false, so the delegate hears of it in the
// same way as of a failed print.
void TkqExportHTMLPrinting::output_html(const QString &html, const QString &filename)
{
    m_export_filename = filename;
    m_written = false;
    m_done_queued = false;
    const QString work = temp_work_folder();
    if (work.isEmpty()) {
        export_done();
        return;
    }
    // Set before the file is written, so that export_done also removes what a failed write may
    // have left. The fresh GUID keeps exports that share the folder apart.
    m_tempfile = work + new_guid_text(true) + QStringLiteral(".html");
    QString result;
    process_html(html, result);
    try {
        TkqExportHTML::output_html(result, m_tempfile);
    } catch (const EkqExportWriteError &) {
        export_done();
        return;
    }
    const TkqPrintPageMaker maker = print_page_maker();
    const QString url = QUrl::fromLocalFile(m_tempfile).toString();
    if (is_pdf()) {
        // Printed beside the target, which it replaces only when numbered
        // and complete.
        m_partial_file = export_partial_file(m_export_filename);
        // An empty maker function leaves m_thread null, which is handled below as a failed export.
        if (maker.pdf)
            m_thread = maker.pdf(url, m_partial_file, m_timeout_ms);
        if (m_thread) {
            m_thread->OnPDFDone = [this](TkqPrintPage *page) { pdf_done(page); };
            m_thread->OnError = [this](TkqPrintPage *page) { print_failed(page); };
        }
    } else {
        if (maker.snapshot)
            m_thread = maker.snapshot(url, 500, 0, snapshot_width(), m_timeout_ms);
        if (m_thread) {
            m_thread->OnSnapshotBeforeAvailable = [this](const QImage &b) { snapshot_before_available(b); };
            m_thread->OnSnapshotAvailable = [this](const QByteArray &jpeg) { snapshot_available(jpeg); };
            m_thread->OnError = [this](TkqPrintPage *page) { print_failed(page); };
        }
    }
    if (!m_thread) {
        export_done();
        return;
    }
    // Started only after the handlers are set, so that no result can arrive before there is
    // something to receive it.
    m_thread->SyncEvents = false;
    m_thread->start();
}

void TkqExportHTMLPrinting::pdf_done(TkqPrintPage *)
{
    // Either an ending is already queued or the worker below has the file; a second run would work
    // on the same partial file.
    if (m_done_queued)
        return;
    const QString partial = m_partial_file;
    if (!QFile::exists(partial)) {
        export_done();
        return;
    }
    // Numbering reads and rewrites the whole file: a worker's job, and so is
    // putting the file in its place.
    m_done_queued = true;
    const QString target = m_export_filename;
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    // Carries the outcome from the worker to the closing step. Like the flag above it is shared,
    // because the writer may be freed before either function has run.
    const auto placed = std::make_shared<std::atomic<bool>>(false);
    TkqThread::execute_in_thread(
        [partial, target, placed] {
            add_pdf_page_numbers(partial);
            try {
                replace_export_target(partial, target);
                placed->store(true);
            } catch (const EkqExportWriteError &) {
            }
        },
        [this, alive, placed](TkqThread *) {
            if (!alive->load())
                return;
            m_written = placed->load();
            // After success the partial path is forgotten, so export_done has nothing to remove.
            // After a failure it stays set and the leftover is deleted there.
            if (m_written)
                m_partial_file.clear();
            // Has to be lowered again before the call, since export_done returns at once while it
            // is set and the delegate would never be told.
            m_done_queued = false;
            export_done();
        });
}

void TkqExportHTMLPrinting::print_failed(TkqPrintPage *)
{
    if (m_done_queued)
        return;
    // A partial file is no export; the target keeps what it held.
    if (!m_partial_file.isEmpty()) {
        QFile::remove(m_partial_file);
        m_partial_file.clear();
    }
    export_done();
}

// An empty JPEG leaves m_written false, so the delegate is told that nothing was written.
void TkqExportHTMLPrinting::snapshot_available(const QByteArray &jpeg)
{
    if (!jpeg.isEmpty()) {
        save_snapshot(jpeg, m_export_filename);
        m_written = QFile::exists(m_export_filename);
    }
    export_done();
}

void TkqExportHTMLPrinting::snapshot_before_available(const QImage &bitmap)
{
    before_snapshot(bitmap);
}

// Can be called from a handler of the page itself, as pdf_done does. The page is therefore freed
// in a step sent to the main thread and not here, where its own code may still be on the stack.
// Calls after the first return at once until output_html starts anew.
void TkqExportHTMLPrinting::export_done()
{
    if (m_done_queued)
        return;
    m_done_queued = true;
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    TkqThread::dispatch_to_main_thread([this, alive] {
        if (!alive->load())
            return;
        if (!m_tempfile.isEmpty()) {
            QFile::remove(m_tempfile);
            m_tempfile.clear();
        }
        if (!m_partial_file.isEmpty()) {
            QFile::remove(m_partial_file);
            m_partial_file.clear();
        }
        if (m_thread) {
            // The handlers capture the writer, so they are cut off before the page is stopped; a
            // late callback then has nothing to call.
            m_thread->OnPDFDone = nullptr;
            m_thread->OnError = nullptr;
            m_thread->OnSnapshotAvailable = nullptr;
            m_thread->OnSnapshotBeforeAvailable = nullptr;
            m_thread->TerminateBrowserThread();
            m_thread.reset();
        }
        // A local copy, because the delegate may free the writer, and m_export_filename with it,
        // while it still uses the name.
        const QString target = m_export_filename;
        // Only a file this export wrote counts: an old one at the target
        // is no success.
        const bool written = m_written && !target.isEmpty() && QFile::exists(target);
        // The delegate may free the writer: nothing of it is touched after.
        if (m_delegate)
            m_delegate->export_finished(this, written, target);
    });
}

// --- TkqExportPDF ---

namespace {

// The footer's pixel budget and font.
constexpr int PDF_FOOTER_WIDTH = 500;
// The page geometry the layout script and the image rule share.
constexpr int PDF_CONTENT_WIDTH = 697;
constexpr int PDF_PAGE_HEIGHT = 1040;
// Serves both as the width to which a wide image is scaled and as the height from which it counts
// as tall.
constexpr int PDF_TALL_IMAGE = 500;

QString pdf_css_rule(const QString &selector, const QString &declarations)
{
    return selector + QStringLiteral(" {") + declarations + QLatin1Char('}');
}

// Chromium finds fonts through fontconfig, not through the program's own
// registrations: the names the style sheet uses are tied to the faces the
// program draws with.
QString pdf_font_faces(const QString &family, const QString &substitute)
{
    QString css;
    const struct {
        const char *suffix;
        const char *weight;
        const char *style;
    } faces[] = {{"", "normal", "normal"},
                 {" Bold", "bold", "normal"},
                 {" Italic", "normal", "italic"},
                 {" Bold Italic", "bold", "italic"}};
    // Each face tries the real font first and then the substitute. For Calibri with Carlito the
    // bold face lists local("Calibri Bold"), then local("Carlito Bold").
    for (const auto &f : faces) {
        const QString suffix = QString::fromLatin1(f.suffix);
        QString sources = QStringLiteral("local(\"") + family + suffix + QStringLiteral("\"), local(\"") + substitute +
                          suffix + QStringLiteral("\")");
        // The plain face has no suffix, but some fonts carry "Regular" in their full name, which
        // is what local() matches. So "Carlito Regular" is tried as well.
        if (suffix.isEmpty())
            sources += QStringLiteral(", local(\"") + substitute + QStringLiteral(" Regular\")");
        css += QStringLiteral("@font-face {font-family: \"") + family + QStringLiteral("\"; src: ") + sources +
               QStringLiteral("; font-weight: ") + QString::fromLatin1(f.weight) + QStringLiteral("; font-style: ") +
               QString::fromLatin1(f.style) + QStringLiteral(";}");
    }
    return css;
}

} // namespace

// The text is shortened before it is escaped: the measured width is then that of the visible
// characters, and an entity such as &amp; cannot be cut in half.
QString TkqExportPDF::footer_html(const QString &footer)
{
    const QFont font = create_gp_font(QStringLiteral("Calibri"), FONT_STYLE_REGULAR, 15);
    return html_escape(ellipsize_text(footer, font, PDF_FOOTER_WIDTH));
}

// Works on the height after an image wider than 500 is scaled down to that width. 1000 x 1200
// becomes 500 * 1200 / 1000 = 600 and is tall, while 1000 x 900 becomes 450 and is not. Narrower
// images keep their height, so 400 x 500 just counts. A width of zero never reaches the division.
bool TkqExportPDF::is_tall_image(int width, int height)
{
    int h = height;
    if (width > PDF_TALL_IMAGE)
        h = PDF_TALL_IMAGE * height / width;
    return h >= PDF_TALL_IMAGE;
}

// Microsoft YaHei is kept under the name the system gives it. With another interface font the
// style sheet says "Segoe UI", and the font faces in document_head tie that name to the interface
// font wherever Segoe UI itself is not installed.
void TkqExportPDF::begin_export()
{
    TkqExportHTMLPrinting::begin_export();
    m_exporting_footnote = false;
    const QString name = default_ui_font_name();
    const QString lower = name.toLower();
    if (name == QStringLiteral("微软雅黑") || lower == QStringLiteral("microsoft yahei") ||
        lower == QStringLiteral("microsoft yahei ui"))
        m_sysfont_name = name;
    else
        m_sysfont_name = QStringLiteral("Segoe UI");
}

// Raises the flag that image_before reads, so that a tall image in a footnote gets no page break.
// The former value is put back on an exception too; otherwise the body text after it would lose
// its breaks.
void TkqExportPDF::write_footnote_text(const QString &text, const TkqExportRun &run)
{
    const bool saved = m_exporting_footnote;
    m_exporting_footnote = true;
    try {
        TkqExportHTMLPrinting::write_footnote_text(text, run);
    } catch (...) {
        m_exporting_footnote = saved;
        throw;
    }
    m_exporting_footnote = saved;
}

// Opens the body, the fixed footer and a one-cell table holding the whole text in a "page" div;
// document_tail closes these in reverse order. The table is there for its foot, which the browser
// repeats on each printed page: its empty 35 px keep the text clear of the fixed footer.
QString TkqExportPDF::document_head()
{
    const QString f = m_sysfont_name;
    const QString body =
        QStringLiteral("line-height: 1.6; font-size: 18px; font-family: \"") + f +
        QStringLiteral(
            "\", \"Helvetica Neue\", \"Helvetica\"; margin: 0; overflow-wrap: break-word;word-break: break-word;");
    // One set of limits for images in the outer table and in the laid-out page bodies; both rules
    // below use it.
    const QString img = QStringLiteral("max-width:") + QString::number(482) + QStringLiteral("pt;max-height:") +
                        QString::number(726) + QStringLiteral("pt;");
    const QString page_height = QString::number(PDF_PAGE_HEIGHT);
    QString css;
    // The font faces come first; the rules after them are the layout.
    css += pdf_font_faces(QStringLiteral("Segoe UI"), default_ui_font_name());
    css += pdf_font_faces(QStringLiteral("Calibri"), QStringLiteral("Carlito"));
    css += pdf_css_rule(QStringLiteral("body"), body);
    // The body's rule is repeated because the document has no doctype: in quirks mode a table does
    // not inherit font size and line height, and the whole text sits in one.
    css += pdf_css_rule(QStringLiteral("tbody"), body);
    css += pdf_css_rule(QStringLiteral("h1"),
                        QStringLiteral("font-weight: bold; font-size: 22px; padding-left: 0px; margin:40px 0;"));
    css += pdf_css_rule(QStringLiteral("h2"),
                        QStringLiteral("font-weight: bold; font-size: 20px; padding-left: 0px; margin:20px 0;"));
    css += pdf_css_rule(QStringLiteral("h3"),
                        QStringLiteral("font-weight: bold; font-size: 18px; padding-left: 0px; margin:18px 0;"));
    css +=
        pdf_css_rule(QStringLiteral("h4, h5, h6"),
                     QStringLiteral("font-weight: normal; font-size: 18px; padding-left: 0px; margin: 15px 0 12px 0;"));
    css += pdf_css_rule(QStringLiteral("pre code"), QStringLiteral("white-space: pre-wrap;display: block;"));
    css += pdf_css_rule(QStringLiteral("a"), QStringLiteral("color: rgb(42, 140, 243);text-decoration: none;"));
    css += pdf_css_rule(QStringLiteral("ol"), QStringLiteral("padding-left: 60px;"));
    css += pdf_css_rule(QStringLiteral("ul"), QStringLiteral("padding-left: 50px;"));
    css += pdf_css_rule(QStringLiteral("p, li"), QStringLiteral("margin: 9px 0;"));
    css += pdf_css_rule(QStringLiteral(".nivra-emoji"), QStringLiteral("font-weight: normal; font-style: normal;"));
    css += pdf_css_rule(QStringLiteral(".pagebreak"), QStringLiteral("clear: both; page-break-after:always;"));
    css += pdf_css_rule(QStringLiteral(".marked"), QStringLiteral("background-color:yellow;"));
    css += pdf_css_rule(QStringLiteral("s"), QStringLiteral("color:rgb(196, 194, 194)"));
    css += pdf_css_rule(QStringLiteral("tbody img"), img);
    css += pdf_css_rule(QStringLiteral(".page-footer-space"),
                        QStringLiteral("height: ") + QString::number(35) + QStringLiteral("px; min-height: ") +
                            QString::number(35) + QStringLiteral("px; width: 100%;"));
    css += pdf_css_rule(QStringLiteral(".page-footer"),
                        QStringLiteral("position: fixed; bottom: 0; width: 100%; text-align:center;"));
    css += pdf_css_rule(QStringLiteral(".page"), QStringLiteral("page-break-after: always;"));
    css += pdf_css_rule(QStringLiteral(".page table"),
                        QStringLiteral("border: none; width: 100%; margin: 20px 0; page-break-inside: "
                                       "avoid;border-collapse: separate;border-spacing: 0;"));
    // Cells draw only their top and left borders. The two last-child rules further down add the
    // right and bottom edges, so lines between neighbouring cells are not drawn double.
    css += pdf_css_rule(QStringLiteral(".page th, .page td"),
                        QStringLiteral("border: 1px solid #000; border-bottom:0; border-right:0; height:26px;"));
    css += pdf_css_rule(QStringLiteral(".page th"), QStringLiteral("background-color: #f0f0f0; font-weight: bold;"));
    css += pdf_css_rule(QStringLiteral(".page tr"),
                        QStringLiteral("page-break-inside: avoid !important; break-inside: avoid !important; "
                                       "page-break-after: avoid; position: relative;"));
    css += pdf_css_rule(QStringLiteral(".page tr td:last-child, .page tr th:last-child"),
                        QStringLiteral("border-right: 1px solid #000;"));
    css += pdf_css_rule(QStringLiteral(".page tr:last-child td, .page tr:last-child th"),
                        QStringLiteral("border-bottom: 1px solid #000;"));
    css += pdf_css_rule(QStringLiteral(".footnote-ref"),
                        QStringLiteral("font-size: 0.75em; line-height: 0; vertical-align: super;"));
    // With two classes this outweighs the ".page" rule above, so an element carrying both forces
    // no break after itself.
    css += pdf_css_rule(QStringLiteral(".page.nivra-pdf-footnote-layout"), QStringLiteral("page-break-after: auto;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page"),
                        QStringLiteral("position: relative; height: ") + page_height + QStringLiteral("px; ") +
                            QStringLiteral("min-height: ") + page_height + QStringLiteral("px; display: flow-root; ") +
                            QStringLiteral("page-break-after: always; break-after: page; ") +
                            QStringLiteral("page-break-inside: avoid; break-inside: avoid;"));
    // Without this exception the forced break after the last page would add an empty one.
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page:last-child"),
                        QStringLiteral("page-break-after: auto; break-after: auto;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page-body"),
                        QStringLiteral("box-sizing: border-box; display: flow-root;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page-footnotes"),
                        QStringLiteral("position: absolute; left: 0; right: 0; top: 0; border-top: 1px solid rgb(160, "
                                       "160, 160); padding-top: 8px; font-size: 12px; line-height: 1.45;"));
    css +=
        pdf_css_rule(QStringLiteral(".nivra-pdf-page-footnotes ol"), QStringLiteral("margin: 0; padding-left: 32px;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page-footnotes li"), QStringLiteral("margin: 2px 0;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page-footnotes p"), QStringLiteral("margin: 0 0 2px 0;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page-footnotes img"),
                        QStringLiteral("max-width: 160px; max-height: 120px;"));
    css += pdf_css_rule(
        QStringLiteral(".nivra-pdf-page-footnotes .pagebreak"),
        QStringLiteral("display: none !important; page-break-after: auto !important; break-after: auto !important;"));
    css +=
        pdf_css_rule(QStringLiteral(".nivra-pdf-page-footnotes .footnote-backref"), QStringLiteral("display: none;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page-body table"),
                        QStringLiteral("width: ") + QString::number(PDF_CONTENT_WIDTH) + QStringLiteral("px;"));
    css += pdf_css_rule(QStringLiteral(".nivra-pdf-page-body img"), img);
    // The "selector" here is an at-rule, and the nested rule goes in as its declarations; the
    // helper's braces close around it.
    css += pdf_css_rule(QStringLiteral("@media print"), QStringLiteral("tfoot {display: table-footer-group;}"));

    return QStringLiteral("<html><head><meta charset=\"utf-8\" /><style>") + css +
           QStringLiteral("</style></head><body>") +
           QStringLiteral("<div class=\"page-footer\"><span style=\"font-family:'Calibri','Helvetica "
                          "Neue';vertical-align: bottom;font-weight:300;font-size: 18px;color: rgb(153, 153, "
                          "153);white-space:nowrap;overflow:hidden;text-overflow:ellipsis;\">") +
           footer_html(export_footer()) + QStringLiteral("</span></div>") +
           QStringLiteral("<table style=\"width:100%;\"><tbody><tr><td><div class=\"page\">");
}

// process_html looks for the exact text "</body>" to place the script, so that tag must keep this
// spelling.
QString TkqExportPDF::document_tail()
{
    return QStringLiteral("</div></td></tr></tbody><tfoot><tr><td><div class=\"page-footer-space\"> "
                          "</div></td></tr></tfoot></table>") +
           QStringLiteral("</body></html>");
}

QString TkqExportPDF::separator_tag()
{
    return QStringLiteral("<div class=\"pagebreak\"> </div>");
}

QString TkqExportPDF::attachment_file(const QString &key)
{
    return attachments().get_preview_filename(key, QStringLiteral("large"));
}

// The break goes before the image so that it starts on a fresh page. An image of 800 x 1000 counts
// as 625 high and gets one; a footnote image does not, whatever its size.
QString TkqExportPDF::image_before(const QString &, bool, bool, bool, int width, int height)
{
    if (!m_exporting_footnote && is_tall_image(width, height))
        return QStringLiteral("<div class=\"pagebreak nivra-pdf-image-pagebreak\"> </div>");
    return QString();
}

QString TkqExportPDF::image_after(const QString &, bool, bool, bool, int, int)
{
    return QString();
}
// The content sits in a div within the cell, so cell_close has to end both, the div first. The
// header cells work the same way.
QString TkqExportPDF::cell_open()
{
    return QStringLiteral("<td><div>");
}
QString TkqExportPDF::cell_close()
{
    return QStringLiteral("</div></td>");
}
QString TkqExportPDF::header_cell_open()
{
    return QStringLiteral("<th><div>");
}
QString TkqExportPDF::header_cell_close()
{
    return QStringLiteral("</div></th>");
}

namespace {

// The ranges are broad and also take in plain symbols such as the check mark U+2713. That merely
// costs them bold or slanted type.
bool pdf_is_emoji(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B05 && c <= 0x2B55) ||
           (c >= 0x231A && c <= 0x23FF) || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299;
}

// Joiner, variation selector, keycap mark and skin tones, which belong to the emoji before them.
// plain_emoji counts them only inside a run, so a stray joiner opens no span.
bool pdf_emoji_joiner(char32_t c)
{
    return c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF);
}

} // namespace

// The colour emoji have one weight and one style only: made bold or slanted
// by the engine, as in a heading, they print as nothing. In the text (never
// inside a tag) each run of them is set apart in its plain weight and style.
QString TkqExportPDF::plain_emoji(const QString &html)
{
    QString out;
    out.reserve(html.size() + 64);
    bool in_tag = false;
    bool in_run = false;
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html.at(i);
        char32_t code = c.unicode();
        qsizetype n = 1;
        // A surrogate pair is read as one code point and copied as two units, so a span tag never
        // lands between its halves. A lone surrogate passes through unchanged.
        if (c.isHighSurrogate() && i + 1 < html.size() && html.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, html.at(i + 1));
            n = 2;
        }
        // Compared with the previous character's state, this opens or closes the span: "a", two
        // emoji, "b" gives one span around both emoji.
        const bool emoji = !in_tag && (pdf_is_emoji(code) || (in_run && pdf_emoji_joiner(code)));
        if (emoji && !in_run)
            out += QStringLiteral("<span class=\"nivra-emoji\">");
        else if (!emoji && in_run)
            out += QStringLiteral("</span>");
        in_run = emoji;
        // Noted only after the span has been closed above, so the closing tag lands before the "<"
        // and the spans nest properly. This relies on "<" being escaped in the text.
        if (c == QLatin1Char('<'))
            in_tag = true;
        else if (c == QLatin1Char('>'))
            in_tag = false;
        out += html.mid(i, n);
        i += n;
    }
    // Closes a run that reaches the end of the text.
    if (in_run)
        out += QStringLiteral("</span>");
    return out;
}

QString TkqExportPDF::footnote_script()
{
    // Read once and kept for later calls. If the resource cannot be opened, the empty result is
    // kept too, and process_html then inserts nothing.
    static const QString script = [] {
        QFile file(QStringLiteral(":/pdf/footnote_layout.js"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QString text = QString::fromUtf8(file.readAll());
        // The file's last line break is not part of the script.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return QStringLiteral("<script>") + text + QStringLiteral("</script>");
    }();
    return script;
}

void TkqExportPDF::process_html(const QString &html, QString &result)
{
    // The emoji are handled before the script goes in: a "<" in the script's code would otherwise
    // be taken for the start of a tag.
    result = plain_emoji(html);
    // A document without footnotes needs no layout script and is left with its ordinary page flow.
    if (!html.contains(QStringLiteral("<section class=\"footnotes\">")))
        return;
    // Searched in the result and not in the input, because the added spans have shifted the
    // positions.
    const qsizetype at = result.indexOf(QStringLiteral("</body>"));
    if (at >= 0)
        result.insert(at, footnote_script());
}
