// The sheet editor's clipboard: what copy and cut write for a selection, a
// control or a cell range; how a paste picks among the forms on offer; the
// pictures a pasted sheet text names; dropped files. Clipboard data comes
// from any program: it is read as untrusted input.

#include "editor/attachment_item.h"
#include "editor/html_import.h"
#include "editor/image_item.h"
#include "editor/rv_editor.h"

#include "core/clipboard.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/rtf_reader.h"
#include "export/export_html.h"
#include "export/export_markdown.h"
#include "export/export_txt.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/dom_tree.h"
#include "library/external_sheet.h"
#include "library/markdown_utils.h"
#include "library/sheet_text_styles.h"
#include "library/table.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace editor_clipboard {

const QString PNG_MIME = QStringLiteral("image/png");
// In order of preference: paste_mime converts the first of these formats on offer and does not try
// the others, even if the conversion gives nothing.
const QStringList RTF_MIMES = {QStringLiteral("text/rtf"),
                               QStringLiteral("application/rtf"),
                               QStringLiteral("text/richtext")};

// Shows the wait cursor for as long as the object lives. Qt stacks override cursors, so each one
// set must be restored, and the destructor does this on every early return. Both ends check for a
// GUI application, without which there is no cursor to change.
struct HourglassCursor {
    HourglassCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~HourglassCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
};

bool has_picture(const QMimeData *mime, bool text_only)
{
    return !text_only && (mime->hasImage() || mime->hasFormat(PNG_MIME));
}

// Drops whatever stands before the html tag, such as a header that some programs put in front.
// Text without the tag is returned whole.
QString clipboard_html_text(const QMimeData *mime)
{
    QString html = mime->html();
    const qsizetype at = html.indexOf(QLatin1String("<html"), 1);
    if (at > 0)
        html = html.mid(at);
    return html;
}

// Strips the prefix and the one closing character from a table item's markup. Markup without the
// prefix, or too short to hold the closing character, gives an empty payload.
QString table_payload(const QString &markup)
{
    if (!markup.startsWith(TABLE_PREFIX) || markup.size() < TABLE_PREFIX.size() + 1)
        return QString();
    return markup.mid(TABLE_PREFIX.size(), markup.size() - TABLE_PREFIX.size() - 1);
}

} // namespace editor_clipboard

using namespace editor_clipboard;

// Finds local files for attachment keys by looking through the img tags of clipboard HTML. Keys
// without a matching picture are simply absent from the result, so callers must look for an empty
// file name.
QHash<QString, QString> images_from_clipboard_html(const QString &clipboard_html, const QStringList &keys)
{
    QHash<QString, QString> map;
    if (keys.isEmpty() || clipboard_html.isEmpty())
        return map;
    QString html = clipboard_html;
    const qsizetype at = html.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
    if (at > 0)
        html = html.mid(at);
    // Null characters are taken out before parsing, as clipboard text can contain them.
    html.remove(QChar(0));
    TDomTree tree;
    if (!parse_html(tree, html))
        return map;
    visit_dom_nodes(tree.RootNode(), [&](const TDomTreeNode *node) {
        if (node->Tag().compare(QLatin1String("img"), Qt::CaseInsensitive) != 0)
            return;
        QString src = node->GetAttrValue(QStringLiteral("src")).trimmed();
        // Quotation marks that are still part of the attribute's value would hide the file scheme
        // from the next test.
        if (src.size() >= 2 && src.startsWith(QLatin1Char('"')) && src.endsWith(QLatin1Char('"')))
            src = src.mid(1, src.size() - 2);
        if (!src.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            return;
        const QString file = QUrl(src).toLocalFile();
        const QFileInfo info(file);
        // Any program can name any file here: only regular picture files,
        // and only for keys of the attachment-key form.
        if (file.isEmpty() || !info.isFile())
            return;
        // The kind is read from the file itself, and a file that cannot be examined is skipped
        // like one that is not a picture.
        try {
            if (image_type_of_file(file) == IMAGE_KIND_NONE)
                return;
        } catch (const std::exception &) {
            return;
        }
        const QString name = info.fileName();
        for (const QString &key : keys) {
            // The first file found for a key is kept, and the break below lets one img tag serve
            // one key at most.
            if (key.size() < 4 || map.contains(key) || !is_valid_attachment_key(key))
                continue;
            // The file name must equal the key or end in a dot and the key, ignoring case. For the
            // key "abcd.png", both "ABCD.PNG" and "notes.abcd.png" match, while "xabcd.png" does
            // not.
            if (name.compare(key, Qt::CaseInsensitive) == 0 ||
                name.endsWith(QLatin1Char('.') + key, Qt::CaseInsensitive)) {
                map.insert(key, file);
                break;
            }
        }
    });
    return map;
}

// ---- Copy, cut and delete ----

void TkqRVEditor::copy()
{
    copy_sel();
}

void TkqRVEditor::cut()
{
    cut_sel();
}

void TkqRVEditor::paste()
{
    paste_and_scan(false);
}

QString TkqRVEditor::html_escape(const QString &text)
{
    QString t = text;
    // The ampersand must come first. Replaced later, it would also hit the entities written by the
    // other steps and turn "&lt;" into "&amp;lt;".
    t.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    t.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    t.replace(QLatin1Char('\''), QLatin1String("&#x27;"));
    t.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    t.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    return t;
}

// Tries a selected control first, then a table selection, then ordinary text. Ordinary text goes
// to the clipboard in three forms: plain text, HTML and the sheet's own markup, of which the first
// two are made from the third.
void TkqRVEditor::copy_sel()
{
    if (TkqAttachmentItem *control = selected_control()) {
        copy_control(control);
        return;
    }
    TkqTableItemInfo *table = nullptr;
    int row = 0, col = 0, to_row = 0, to_col = 0, sel_start = -1;
    QString selected;
    if (selected_table(table, row, col, to_row, to_col, selected, sel_start)) {
        // Text selected within a cell is copied as plain text alone. Without such text the
        // selected cells are copied as a table.
        if (!selected.isEmpty())
            set_clipboard(selected, QString(), QString());
        else
            copy_table(table, row, col, to_row, to_col);
        return;
    }
    extend_marker_selection(false, true);
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    // A start of 0 means that get_sel_bounds found neither selection nor caret.
    if (start <= 0 || start >= end)
        return;
    QString text = range_text(start, end, true);
    if (text.isEmpty())
        return;
    const RtDocument &doc = document();
    RtPosition first = pos_to_item(start);
    // A position at an item's end belongs to the next item of the line.
    if (first.item >= 0 && doc.is_text_item(first.item) && first.offset >= doc.offset_after(first.item) &&
        first.item + 1 < doc.item_count() && !doc.is_para_start(first.item + 1))
        first = RtPosition{first.item + 1, doc.offset_before(first.item + 1)};
    const int style = first.item >= 0 ? doc.item_style(first.item) : -1;
    // A selection that begins inside code may lack the mark that opens it, so the mark is put back
    // and the copied text still reads as code. Copying "x = 1" out of a code line gives "`` x =
    // 1". Text that already has the mark is left as it is.
    if ((style == STYLE_CODE_LINE || style == STYLE_CODE_LINE_FLAG) && !text.startsWith(QLatin1String("`` ")))
        text.prepend(QStringLiteral("`` "));
    else if ((style == STYLE_CODE || style == STYLE_CODE_FLAG) && !text.startsWith(QLatin1Char('`')))
        text.prepend(QLatin1Char('`'));
    // The HTML exporter is created at the first copy and kept for later ones.
    if (!m_html_copy)
        m_html_copy = std::make_shared<TkqExportHTMLCopy>();
    QString html, plain;
    m_html_copy->export_to_copy(text, html);
    TkqExportTXTCopy txt;
    txt.export_to_copy(text, plain);
    set_clipboard(plain, html, text);
}

void TkqRVEditor::copy_control(TkqAttachmentItem *control)
{
    if (!control)
        return;
    const QString own = control->get_text();
    if (auto *image = qobject_cast<TkqImageItem *>(control)) {
        if (!m_delegate)
            return;
        HourglassCursor busy;
        QImage picture;
        int status = 0, progress = 0;
        // A picture that cannot be loaded leaves the clipboard as it was.
        if (m_delegate->load_image(
                image->key(), image->original_name(), QStringLiteral("original"), picture, status, progress) &&
            !picture.isNull())
            set_clipboard_picture(picture, own);
        return;
    }
    if (auto *link = qobject_cast<TkqLinkItem *>(control)) {
        set_clipboard_link(link->text(), link->url(), link->title(), own);
        return;
    }
    if (auto *footnote = qobject_cast<TkqFootnoteItem *>(control)) {
        // The footnote's text is escaped because it is placed inside HTML. The plain form below
        // carries it unescaped.
        const QString html = QStringLiteral("<sup><a href=\"#fn1\" id=\"fn1\" class=\"footnote\">[1]</a></sup>"
                                            "<footer><ol><li id=\"fn1\">") +
                             html_escape(footnote->text()) +
                             QStringLiteral("<a href=\"#ref1\">\u21A9</a></li></ol></footer>");
        set_clipboard(footnote->text(), html, own);
    }
}

void TkqRVEditor::copy_table(TkqTableItemInfo *table, int row, int col, int to_row, int to_col)
{
    int item = -1;
    // The table is located by its pointer, because the markup that holds the cells' content is
    // stored as the text of its item in the document.
    for (int i = 0; i < document().item_count() && item < 0; ++i)
        if (document().item_table(i) == table)
            item = i;
    if (item < 0)
        return;
    const QString payload = table_payload(document().item_text(item));
    const TkqTable decoded(payload);
    if (decoded.row_count() == 0 || decoded.col_count() == 0)
        return;
    // The range is clamped to the decoded table. With 4 rows, a to_row of 9 becomes 3.
    row = std::max(0, row);
    col = std::max(0, col);
    to_row = std::min(to_row, decoded.row_count() - 1);
    to_col = std::min(to_col, decoded.col_count() - 1);
    // The sheet's own form is written only for a complete table. For a part it stays empty, and
    // read_own_format turns empty text down, so that a paste goes on to the HTML or text form.
    const bool whole = row == 0 && col == 0 && to_row == decoded.row_count() - 1 && to_col == decoded.col_count() - 1;
    const QString own = whole ? TABLE_PREFIX + payload + QLatin1Char(']') : QString();
    const bool header = decoded.has_row_header() && row == 0;
    QString html = TkqExportHTMLTableCopy::get_html_wrapper_header() + QStringLiteral("<table>");
    QString plain;
    const int cols = to_col - col + 1;
    auto separator = [&] {
        for (int c = 0; c < cols; ++c)
            plain += QStringLiteral("| --- ");
        plain += QStringLiteral("|\n");
    };
    // A Markdown table needs a header row. If the copied part does not begin with one, a blank row
    // stands in: for two columns "| | |" followed by "| --- | --- |". Otherwise the separator
    // follows the first copied row.
    if (!header) {
        for (int c = 0; c < cols; ++c)
            plain += QStringLiteral("| ");
        plain += QStringLiteral("|\n");
        separator();
    }
    TkqExportHTMLTableCopy cell_html;
    TkqExportMarkdownTableCopy cell_md;
    for (int r = row; r <= to_row; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = col; c <= to_col; ++c) {
            // Header cells are decided by their place in the full table, not in the copied part.
            // Copying from row 2 and column 0 still gives th cells when the table has a column
            // header.
            const bool th = (r == 0 && decoded.has_row_header()) || (c == 0 && decoded.has_col_header());
            const QString cell = decoded.get_cell(r, c);
            QString ch, cm;
            cell_html.export_to_copy(cell, ch);
            cell_md.export_to_copy(cell, cm);
            cm = cm.trimmed();
            html += (th ? QStringLiteral("<th>") : QStringLiteral("<td>")) + ch +
                    (th ? QStringLiteral("</th>") : QStringLiteral("</td>"));
            // Line breaks within a cell become spaces, as a Markdown table row must stay on one
            // line.
            plain += QStringLiteral("| ") + cm.replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char(' ');
        }
        html += QStringLiteral("</tr>");
        plain += QStringLiteral("|\n");
        if (header && r == row)
            separator();
    }
    html += QStringLiteral("</table>") + TkqExportHTMLTableCopy::get_html_wrapper_footer();
    set_clipboard(plain, html, own);
}

void TkqRVEditor::copy_table_cell(TkqTableItemInfo *table, int row, int col)
{
    if (!table || !table->table().is_valid_cell(row, col))
        return;
    set_clipboard(table->table().get_cell(row, col), QString(), QString());
}

// Copies first and removes afterwards. With a table selection nothing is copied or removed.
// Selected text in a sheet that is read-only or disabled is still copied but stays in place.
void TkqRVEditor::cut_sel()
{
    if (selected_table())
        return;
    TkqAttachmentItem *control = selected_control();
    if (!control && !selection_exists())
        return;
    int start = 0, end = 0;
    bool inverted = false;
    get_sel_bounds(start, end, inverted);
    copy_sel();
    // copy_sel may widen the selection to take in markers. The bounds read beforehand are put
    // back, so that the deletion covers what was selected.
    set_sel_bounds_no_scroll(start, end, false, inverted);
    if (control) {
        delete_control(control, false);
        return;
    }
    if (read_only() || !isEnabled())
        return;
    begin_update(true);
    // The deletion and the restyling form one undo group, closed before the update is ended, in
    // the reverse order of opening.
    begin_undo_group(QStringLiteral("cut"));
    DeleteSelection(false);
    restyle_caret_para(false);
    // Read again because the deletion has changed the positions. From here on start is where the
    // caret stands after the cut.
    get_sel_bounds(start, end, inverted);
    set_sel_bounds_no_scroll(start, end, false, inverted);
    update_and_check(start);
    end_undo_group();
    end_update(true);
}

void TkqRVEditor::cut_control(TkqAttachmentItem *control)
{
    copy_control(control);
    delete_control(control, false);
}

void TkqRVEditor::del_sel()
{
    if (selected_table())
        return;
    // A selected control is removed through delete_control. Anything else goes through
    // DeleteSelection and so through the edit gate.
    if (TkqAttachmentItem *control = selected_control()) {
        delete_control(control, false);
        return;
    }
    DeleteSelection(false);
}

bool TkqRVEditor::paste_caret_ready()
{
    // Table cells are edited through the table's own dialog.
    return caret_item() >= 0 && &caret_data() == &document();
}

// The paste branches for files, HTML, RTF and pictures call this once their form has proved not to
// be empty, so that the new content takes the control's place and an empty form does not cost the
// user the control.
void TkqRVEditor::delete_focused_control()
{
    if (TkqAttachmentItem *control = selected_control())
        delete_control(control, false);
}

// ---- Paste and drop ----

void TkqRVEditor::paste_and_scan(bool text_only)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    HourglassCursor busy;
    paste_mime(QGuiApplication::clipboard()->mimeData(), text_only);
}

// Tries the forms on offer in a fixed order: files, the sheet's own format, plain text if only
// text is wanted, HTML, RTF, plain text again and last a picture. The first form that yields
// something ends the paste.
void TkqRVEditor::paste_mime(const QMimeData *mime, bool text_only)
{
    // BeforeChange comes last in this chain, so it is not called for a paste that the other
    // conditions already rule out.
    if (!mime || read_only() || !isEnabled() || !BeforeChange())
        return;
    if (!paste_caret_ready())
        return;
    extend_marker_selection(false, false);
    // Inside an AI block only text may be pasted, whatever the caller asked for.
    if (!in_ai_confirm().isEmpty())
        text_only = true;
    bool pasted = false;
    const QStringList files = clipboard_local_files(mime);
    if (!files.isEmpty()) {
        if (text_only)
            return; // no picture either
        delete_focused_control();
        if (m_delegate)
            m_delegate->drop_files(files);
        return;
    }
    QString own;
    if (read_own_format(mime, text_only, own)) {
        insert_markdown_text(own, false);
        return;
    }
    if (text_only && mime->hasText()) {
        const QString text = mime->text();
        if (!text.isEmpty())
            insert_markdown_text(text, true);
        return;
    }
    if (mime->hasHtml()) {
        QString html = clipboard_html_text(mime);
        if (!html.isEmpty()) {
            delete_focused_control();
            html.remove(QLatin1String("<!---->"));
            // HTML that is nothing but one image gives way to the picture data offered beside it.
            // If that picture cannot be pasted, the HTML is imported after all.
            if (has_picture(mime, text_only) && html_is_single_image(html) && paste_picture(mime, text_only))
                return;
            // HTML that gives nothing goes on to the other forms.
            if (import_html(html, QString(), text_only))
                return;
        }
    }
    for (const QString &format : RTF_MIMES) {
        if (!mime->hasFormat(format))
            continue;
        // The reader hands pictures over as data, so no folder for them is
        // needed; tables come as HTML tables.
        const QString html = rtf_to_html(mime->data(format), true);
        if (!html.isEmpty()) {
            delete_focused_control();
            // A fragment of text alone is a document too.
            if (import_html(
                    QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>"), QString(), text_only))
                return;
        }
        break;
    }
    if (mime->hasText()) {
        const QString text = mime->text();
        if (!text.isEmpty()) {
            insert_markdown_text(text, true);
            pasted = true;
        }
    }
    // The picture comes last, so a program that offers both text and a picture of the same content
    // has its text pasted.
    if (!pasted && has_picture(mime, text_only))
        paste_picture(mime, text_only);
}

bool TkqRVEditor::paste_picture(const QMimeData *mime, bool text_only)
{
    if (!has_picture(mime, text_only))
        return false;
    try {
        // Decoding comes before the selected control is deleted, so a picture that cannot be read
        // leaves the control in place.
        const QImage picture = clipboard_picture_on_white(mime);
        if (picture.isNull())
            return false;
        delete_focused_control();
        if (!m_delegate)
            return false;
        int w = 0, h = 0;
        QString key;
        m_delegate->save_pasted_image(picture, w, h, key);
        // An empty key tells that the picture was not stored, and nothing is inserted without one.
        if (key.isEmpty())
            return false;
        insert_image(key, new_guid_text(false) + QStringLiteral(".jpg"), w, h);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Returns true with the markup ready to insert, after making sure that its images exist where the
// sheet can use them. False sends paste_mime on to the other forms.
bool TkqRVEditor::read_own_format(const QMimeData *mime, bool text_only, QString &text)
{
    text.clear();
    if (!mime->hasFormat(kOwnClipboardFormat))
        return false;
    QString own = clipboard_own_text(mime);
    if (own.isEmpty())
        return false;
    if (text_only) {
        text = own;
        return true;
    }
    TkqExternalSheet *sheet = m_delegate ? m_delegate->get_external_sheet() : nullptr;
    // A sheet in an external folder gets copies of the images beside it, any other sheet gets them
    // imported into the library. Both functions change the text only once every image has
    // succeeded, so own is intact after a failure.
    const bool ok = sheet ? copy_images_to_folder(mime, own, sheet) : make_images_local(mime, own);
    // If images are missing, a picture or HTML on the clipboard is the better source. Without
    // either, the markup is pasted with its image keys unchanged.
    if (!ok && (has_picture(mime, false) || mime->hasHtml()))
        return false;
    text = own;
    return true;
}

// Works in two passes: it first finds a source file for each image that needs one, then imports
// them. One image without a source ends it before anything has been imported.
bool TkqRVEditor::make_images_local(const QMimeData *mime, QString &text)
{
    TkqStringArray keys;
    if (TkqMarkdownUtils::get_all_images(text, keys) == 0)
        return true;
    QStringList needed;
    QHash<QString, QString> sources;
    QHash<QString, QString> from_html;
    bool html_read = false;
    for (const QString &key : keys) {
        if (key.size() < 4 || !is_valid_attachment_key(key))
            continue;
        if (!attachments().get_attachment_filename(key, false).isEmpty())
            continue;
        QString file = attachments().get_attachment_filename(key, true);
        if (file.isEmpty()) {
            // The clipboard HTML is parsed at the first image that needs it and at most once, with
            // all keys looked up together.
            if (!html_read) {
                from_html = images_from_clipboard_html(mime->hasHtml() ? mime->html() : QString(), keys);
                html_read = true;
            }
            file = from_html.value(key);
        }
        if (file.isEmpty())
            return false;
        needed << key;
        sources.insert(key, file);
    }
    if (needed.isEmpty())
        return true;
    QStringList imported;
    QHash<QString, QString> renamed;
    // Takes back the images imported so far when a later one fails, so that a failed paste leaves
    // no unused attachments behind.
    auto give_up = [&imported] {
        for (const QString &k : imported) {
            attachments().upload_failed_file(k);
            attachments().delete_file(k);
            db().real_delete_attachment(k);
        }
    };
    for (const QString &key : needed) {
        QString new_key, name;
        int w = 0, h = 0;
        const bool ok = attachments().add_image(sources.value(key), false, true, new_key, name, w, h);
        // The new key is noted before its file is looked up, so that give_up also removes an image
        // that was added but whose file cannot be found.
        if (ok && !new_key.isEmpty())
            imported << new_key;
        if (!ok || new_key.isEmpty() || attachments().get_attachment_filename(new_key, false).isEmpty()) {
            give_up();
            return false;
        }
        renamed.insert(key, new_key);
    }
    // The text is rewritten only now that every import has succeeded, which keeps it from mixing
    // old and new keys.
    for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it) {
        text = TkqMarkdownUtils::replace_image_keys(text, it.key(), it.value());
        note_newly_added_attachment(it.value());
    }
    return true;
}

// The counterpart of make_images_local for an external sheet: each image is copied into the
// sheet's media folder under a new name, and that name replaces the key in the text.
bool TkqRVEditor::copy_images_to_folder(const QMimeData *mime, QString &text, TkqExternalSheet *sheet)
{
    TkqStringArray keys;
    if (TkqMarkdownUtils::get_all_images(text, keys) == 0)
        return true;
    if (!sheet || sheet->media_dir().isEmpty())
        return false;
    QStringList copies;
    QHash<QString, QString> renamed;
    // Deletes the copies made so far when a later image has no source or cannot be copied.
    auto undo_copies = [&copies] {
        for (const QString &c : copies)
            QFile::remove(c);
    };
    QHash<QString, QString> from_html;
    bool html_read = false;
    for (const QString &key : keys) {
        if (key.size() <= 3 || !is_valid_attachment_key(key))
            continue;
        QString file = attachments().get_attachment_filename(key, true);
        if (file.isEmpty()) {
            if (!html_read) {
                from_html = images_from_clipboard_html(mime->hasHtml() ? mime->html() : QString(), keys);
                html_read = true;
            }
            file = from_html.value(key);
        }
        if (file.isEmpty()) {
            undo_copies();
            return false;
        }
        // The suffix comes from the source file, or from the key if the file has none. A file
        // without a suffix for the key "a1b2.png" is stored as a new identifier plus ".png". If
        // neither has one, the name stays without.
        QString ext = QFileInfo(file).suffix().toLower();
        if (ext.isEmpty())
            ext = QFileInfo(key).suffix().toLower();
        const QString name = new_guid_text(false) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        const QString target = QDir(sheet->media_dir()).filePath(name);
        // QFile::copy refuses to overwrite, so a file already standing at the target would make
        // the copy fail.
        QFile::remove(target);
        if (!QFile::copy(file, target)) {
            undo_copies();
            return false;
        }
        copies << target;
        renamed.insert(key, name);
    }
    for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it) {
        sheet->add_attachment_by_key(it.value());
        text = TkqMarkdownUtils::replace_image_keys(text, it.key(), it.value());
    }
    return true;
}

void TkqRVEditor::on_drop_files(const QStringList &files)
{
    // Dropped files go straight to the delegate, as files from a paste do. A disabled editor
    // ignores them.
    if (isEnabled() && m_delegate)
        m_delegate->drop_files(files);
}

void TkqRVEditor::on_drop_file(const QString &file)
{
    on_drop_files(QStringList{file});
}
