// The small editor's clipboard: what copy and cut write, how a paste picks
// among the formats on offer, the text of pasted HTML and RTF, pictures
// handed to the owner, and dropped files. Clipboard data comes from other
// programs: whatever it holds, a paste either inserts text or nothing.

#include "editor_views/tiny_editor.h"

#include "editor/attachment_item.h"
#include "editor/image_item.h"
#include "export/export_html.h"

#include "core/clipboard.h"
#include "core/guid.h"
#include "core/rtf_reader.h"
#include "core/text_segmentation.h"
#include "library/dom_tree.h"
#include "library/markdown_utils.h"
#include "library/sheet_text_styles.h"
#include "platform/richview/positions.h"
#include "ui/single_line_editor.h"

#include <QtCore/QFileInfo>
#include <algorithm>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace tiny_editor_clipboard {

const QString PNG_MIME = QStringLiteral("image/png");

bool ends_with_break(const QString &buffer)
{
    return buffer.endsWith(QLatin1Char('\n'));
}

// A line break below, never more than one empty line.
void add_break(QString &buffer)
{
    // On an empty buffer this still adds a break, so the callers for opening tags test for
    // emptiness first. From "a", repeated calls give "a\n", then "a\n\n", and then change nothing.
    if (!buffer.endsWith(QLatin1String("\n\n")))
        buffer += QLatin1Char('\n');
}

// Besides the headings, two quoting blocks count. Inside any of them tiny_editor_html_to_text adds
// no break for an opening p, div or section.
bool is_heading_block(const QString &tag)
{
    static const QStringList names = {QStringLiteral("h1"),
                                      QStringLiteral("h2"),
                                      QStringLiteral("h3"),
                                      QStringLiteral("h4"),
                                      QStringLiteral("h5"),
                                      QStringLiteral("h6"),
                                      QStringLiteral("blockcode"),
                                      QStringLiteral("blockquote")};
    return names.contains(tag);
}

// One local file among the URLs is enough. A list of web links alone gives false, so paste_mime
// goes on to the other formats.
bool has_local_files(const QMimeData *mime)
{
    if (!mime->hasUrls())
        return false;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

bool holds_picture(const QMimeData *mime)
{
    return mime->hasImage() || mime->hasFormat(PNG_MIME);
}

// The order is the order of preference, as paste_mime takes the first of these that the clipboard
// offers.
const QStringList RTF_FORMATS = {QStringLiteral("text/rtf"),
                                 QStringLiteral("application/rtf"),
                                 QStringLiteral("text/richtext")};

// Qt keeps override cursors on a stack, so each set needs its restore. Tying the pair to a scope
// keeps them matched on early returns and exceptions too.
struct BusyCursor {
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace tiny_editor_clipboard

// ---- HTML to text ----

QString tiny_editor_html_to_text(const QString &html)
{
    using namespace tiny_editor_clipboard;
    QString out;
    bool head = false, ignore = false, raw = false;
    // Counts open heading and quote blocks rather than flagging them, so closing an inner block
    // leaves the outer one in force.
    int blocks = 0;
    // Unparsable HTML gives no text.
    visit_html_nodes(html, [&](const TkqHtmlNode &node) {
        const QString &tag = node.tag;
        // A copy, because the last branch below may replace it with text recovered from an
        // unparsed tag.
        QString text = node.text;
        if (tag == QLatin1String("head")) {
            head = true;
        } else if (tag == QLatin1String("/head")) {
            head = false;
        } else if (tag == QLatin1String("script") || tag == QLatin1String("style")) {
            raw = true;
        } else if (tag == QLatin1String("/script") || tag == QLatin1String("/style")) {
            raw = false;
        } else if (is_heading_block(tag)) {
            ++blocks;
            if (!out.isEmpty())
                add_break(out);
        } else if (tag.startsWith(QLatin1Char('/')) && is_heading_block(tag.mid(1))) {
            // Held at zero so that a stray closing tag can't push the count below it. A negative
            // count would fail the test for zero below, and later paragraphs would run together.
            blocks = std::max(0, blocks - 1);
            add_break(out);
        } else if (tag == QLatin1String("p") || tag == QLatin1String("div") || tag == QLatin1String("section")) {
            // A closing div adds no break of its own; the next opening one does.
            // "<div>a</div><div>b</div>" gives "a\nb", while two p elements break at both the
            // close and the open and give "a\n\nb".
            if (!out.isEmpty() && blocks == 0)
                add_break(out);
        } else if (tag == QLatin1String("/p") || tag == QLatin1String("/section") || tag == QLatin1String("br") ||
                   tag == QLatin1String("br/")) {
            add_break(out);
        } else if (tag == QLatin1String("li")) {
            if (!out.isEmpty())
                add_break(out);
        } else if (tag == QLatin1String("span") &&
                   node.node->GetAttrValue(QStringLiteral("style")).contains(QLatin1String("mso-list:Ignore"))) {
            // Word wraps the bullet or number it draws for a list item in such a span. The text is
            // skipped until the next closing span.
            ignore = true;
        } else if (tag == QLatin1String("/span")) {
            ignore = false;
        } else if (const std::optional<QString> after = unparsed_tag_text(node)) {
            // Entities are decoded before control characters are stripped, so a control character
            // written as an entity is dropped as well.
            text = strip_control_chars(html_unescape(*after));
        }
        // Tested after the branches above, so that the closing tags which end a skipped stretch
        // are still seen while it is being skipped.
        if (head || ignore || raw || text.isEmpty())
            return;
        // Blanks between tags are one space, and none at a line start.
        if (text.trimmed().isEmpty()) {
            if (!out.isEmpty() && !ends_with_break(out) && !out.endsWith(QLatin1Char(' ')))
                out += QLatin1Char(' ');
            return;
        }
        out += text;
    });
    // A copied paragraph ends in a break; pasted inline it leaves none.
    while (ends_with_break(out))
        out.chop(1);
    return out;
}

bool tiny_editor_lone_picture(const QString &html)
{
    return html_is_single_image(html);
}

// ---- Copy, cut and delete ----

void TkqRVTinyEditor::copy()
{
    copy_sel();
}

void TkqRVTinyEditor::cut()
{
    cut_sel();
}

void TkqRVTinyEditor::paste()
{
    Paste();
}

void TkqRVTinyEditor::copy_sel()
{
    // A focused object comes before the selection. Gaining focus collapses the selection to a
    // caret, so the bounds below would show nothing to copy.
    if (TkqAttachmentItem *ctrl = selected_control()) {
        copy_control(ctrl);
        return;
    }
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    // get_sel_bounds reports 0 when there is no position, and a bare caret has equal bounds.
    // Either way the clipboard keeps what it had.
    if (start <= 0 || start == end)
        return;
    QString text = range_copy_text(start, end);
    if (text.isEmpty())
        return;
    // Copied from inside inline code, the text keeps its opening mark.
    const RtDocument &doc = document();
    RtPosition first = pos_to_item(doc, start);
    // The boundary between two items can be reported as the end of the first. If the selection
    // starts there, its first character belongs to the next item of the same paragraph, and that
    // item's style decides about the mark.
    if (first.item >= 0 && doc.is_text_item(first.item) && first.offset >= doc.offset_after(first.item) &&
        first.item + 1 < doc.item_count() && !doc.is_para_start(first.item + 1))
        first = RtPosition{first.item + 1, doc.offset_before(first.item + 1)};
    const int style = first.item >= 0 ? doc.item_style(first.item) : -1;
    if ((style == STYLE_CODE || style == STYLE_CODE_FLAG) && !text.startsWith(QLatin1Char('`')))
        text.prepend(QLatin1Char('`'));
    set_clipboard_sheet_text(text, m_html_copy);
}

void TkqRVTinyEditor::copy_control(TkqAttachmentItem *ctrl)
{
    using namespace tiny_editor_clipboard;
    const int item = object_item(ctrl);
    if (item < 0)
        return;
    const QString markup = document().item_text(item);
    if (auto *image = qobject_cast<TkqImageItem *>(ctrl)) {
        if (!m_delegate)
            return;
        BusyCursor busy;
        QImage picture;
        int status = 0, progress = 0;
        // The full picture is loaded, not the small one on show. If the load fails or yields a
        // null picture, the clipboard stays as it was.
        if (m_delegate->load_image(
                image->key(), image->original_name(), QStringLiteral("original"), picture, status, progress) &&
            !picture.isNull())
            set_clipboard_picture(picture, markup);
        return;
    }
    if (auto *link = qobject_cast<TkqLinkItem *>(ctrl))
        set_clipboard_link(link->text(), link->url(), link->title(), markup);
}

void TkqRVTinyEditor::cut_control(TkqAttachmentItem *ctrl)
{
    // The copy comes first because it reads the object's markup from the document, where the
    // object no longer is after the deletion.
    copy_control(ctrl);
    delete_control(ctrl, false);
}

void TkqRVTinyEditor::cut_sel()
{
    TkqAttachmentItem *ctrl = selected_control();
    if (!ctrl && !selection_exists())
        return;
    int start = 0, end = 0;
    bool inverted = false;
    // Read before copying and set again before the deletion, so that what is removed is the range
    // that was selected at the start.
    get_sel_bounds(start, end, inverted);
    copy_sel();
    // In a read-only editor, cut has done its copy by now and ends as a plain copy.
    if (read_only())
        return;
    if (ctrl) {
        delete_control(ctrl, false);
        return;
    }
    set_sel_bounds_no_scroll(start, end, inverted);
    begin_update();
    // The group spans the deletion and the scans after it. Group and batch close in the reverse
    // order of opening.
    begin_undo_group(QStringLiteral("cut"));
    DeleteSelection(false);
    scan_previous_para();
    scan_after_change();
    end_undo_group();
    end_update();
}

void TkqRVTinyEditor::del_sel()
{
    if (read_only())
        return;
    if (TkqAttachmentItem *ctrl = selected_control()) {
        delete_control(ctrl, false);
        return;
    }
    if (!selection_exists())
        return;
    begin_update();
    begin_undo_group(QStringLiteral("delete"));
    DeleteSelection(false);
    scan_previous_para();
    scan_after_change();
    end_undo_group();
    end_update();
}

// Returns whether an object was removed. The paste paths call it first so that pasted content
// takes the place of a focused object.
bool TkqRVTinyEditor::delete_focused_object()
{
    TkqAttachmentItem *ctrl = selected_control();
    if (!ctrl)
        return false;
    delete_control(ctrl, false);
    return true;
}

// ---- Paste ----

void TkqRVTinyEditor::Paste()
{
    tiny_editor_clipboard::BusyCursor busy;
    paste_and_scan();
}

void TkqRVTinyEditor::paste_and_scan()
{
    // The clipboard belongs to the GUI application and can't be used under a bare
    // QCoreApplication.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    paste_mime(QGuiApplication::clipboard()->mimeData());
}

// Formats are tried from the most to the least specific: local files, the editor's own text, HTML,
// RTF, plain text. A picture is the fallback when the chosen text format reports that nothing was
// pasted.
void TkqRVTinyEditor::paste_mime(const QMimeData *mime)
{
    using namespace tiny_editor_clipboard;
    // An empty document has no item for a caret, so it is let through. Any other document needs
    // the caret in an item.
    if (!mime || read_only() || !isEnabled() || (document().item_count() > 0 && caret_item() < 0))
        return;
    bool pasted = true;
    if (has_local_files(mime)) {
        delete_focused_object();
        const QStringList files = clipboard_local_files(mime);
        if (m_delegate)
            m_delegate->drop_files(files);
        return;
    }
    // This text is already in the editor's markup, so it goes in without escaping.
    if (mime->hasFormat(kOwnClipboardFormat)) {
        const QString own = clipboard_own_text(mime);
        pasted = !own.isEmpty() && paste_text(own, false);
    } else if (mime->hasHtml()) {
        QString html = mime->html();
        // The search starts at 1 because a tag at the very start needs no cut. Anything before a
        // later tag is dropped, such as the header some clipboards put first: in "abc<html>" the
        // tag is found at 3 and "abc" goes.
        const qsizetype at = html.indexOf(QLatin1String("<html"), 1);
        if (at > 0)
            html = html.mid(at);
        // Copying one image often offers both HTML and pixels, and then the pixels are wanted. The
        // tests run left to right, so when saving the picture fails, the HTML is still imported.
        if (!(holds_picture(mime) && tiny_editor_lone_picture(html) && paste_picture(mime)))
            import_html(html, QString(), true);
    } else if (auto rtf = std::find_if(
                   RTF_FORMATS.begin(), RTF_FORMATS.end(), [mime](const QString &f) { return mime->hasFormat(f); });
               rtf != RTF_FORMATS.end()) {
        // Text only: pictures are left out, so no folder for them is needed.
        const QString html = rtf_to_html(mime->data(*rtf));
        if (html.isEmpty())
            pasted = false;
        else // a fragment of text alone is a document too
            import_html(QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>"), QString(), true);
    } else if (mime->hasText()) {
        const QString text = mime->text();
        pasted = !text.isEmpty() && paste_text(text, true);
    } else {
        pasted = false;
    }
    if (!pasted && holds_picture(mime))
        paste_picture(mime);
}

// With escape set, characters that would read as markup are made literal. Returns false if nothing
// was inserted, which lets paste_mime try a picture.
bool TkqRVTinyEditor::paste_text(const QString &text, bool escape)
{
    if (read_only())
        return false;
    delete_focused_object();
    QString clean = text;
    // The pair is replaced before the single character, or each "\r\n" would become two breaks.
    // "a\r\nb\r" becomes "a\nb\n": "a\nb" is inserted as text and the final break is made
    // separately.
    clean.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    clean.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const bool ends_with_lf = clean.endsWith(QLatin1Char('\n'));
    if (ends_with_lf)
        clean.chop(1);
    QStringList lines = strip_control_chars(clean).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        line = TkqMarkdownUtils::proc_link(line);
        if (escape)
            line = TkqMarkdownUtils::escape_text(line, true);
    }
    const QString joined = strip_control_chars(lines.join(QLatin1Char('\n')));
    // A lone line break leaves no text but still counts as a paste, because it makes a new
    // paragraph.
    if (joined.isEmpty() && !ends_with_lf)
        return false;
    begin_update();
    begin_undo_group(QStringLiteral("insertm"));
    if (!joined.isEmpty()) {
        int start = 0, end = 0;
        bool inverted = false;
        get_sel_bounds(start, end, inverted);
        // Positions start at 1, while get_sel_bounds gives 0 when there is none. The range passed
        // on is where the new text will lie: three characters at 5 give 5 to 8, counted after any
        // escaping.
        start = std::max(1, start);
        insert_and_scan(joined, start, start + int(joined.size()));
    }
    if (ends_with_lf) {
        // As Enter would.
        insert_para_break();
        scan_previous_para();
        scan_after_change();
    }
    end_undo_group();
    end_update();
    return true;
}

bool TkqRVTinyEditor::paste_picture(const QMimeData *mime)
{
    if (!m_delegate || !mime)
        return false;
    try {
        const QImage picture = clipboard_picture_on_white(mime);
        if (picture.isNull())
            return false;
        delete_focused_object();
        int w = 0, h = 0;
        QString key;
        // The owner stores the picture and fills in the key and the size that go into the markup.
        // An empty key means it was not stored, so no object is made.
        m_delegate->save_pasted_image(picture, w, key, h);
        if (key.isEmpty())
            return false;
        insert_image(key, new_guid_text(false) + QStringLiteral(".jpg"), w, h);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The folder and the flag are not used. HTML without any text returns before the selection is
// touched.
void TkqRVTinyEditor::import_html(const QString &html_text, const QString &, bool)
{
    const QString text = tiny_editor_html_to_text(html_text);
    if (text.isEmpty())
        return;
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    start = std::max(1, start);
    insert_and_scan(text, start, start + int(text.size()));
}
