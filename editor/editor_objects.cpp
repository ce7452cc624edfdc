// The editor's embedded controls: building them from parsed objects, their
// sizes and colours, the handlers of their keys, mouse and focus, inserting,
// deleting and resizing them, the attachment store's reports, footnote
// numbers, and the picture worker's life.

#include "editor/ai_block_items.h"
#include "editor/attachment_item.h"
#include "editor/image_item.h"
#include "editor/image_loader.h"
#include "editor/rv_editor.h"

#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "library/markdown_utils.h"
#include "library/navi_mgr.h"
#include "platform/richview/undo.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

namespace editor_objects {

// Inserting, deleting and editing a control all open their undo group under this name.
const QString MARKUP_GROUP = QStringLiteral("markup");
// Opened by size_control alone, so that a change of size can be told from an edit of the markup.
const QString RESIZE_GROUP = QStringLiteral("resize_control");

QColor obj_qcolor(TColor c)
{
    return tcolor_to_qcolor(c);
}

// The file name as it may stand inside an image markup: "?" splits the
// markup's parts, "]" ends it and a line break ends the line, so they are
// replaced (brackets the way the attachment store writes them).
QString markup_safe_name(const QString &name)
{
    QString out = name;
    // Brackets become round and a question mark an underscore: "a[1]?.png" comes out as
    // "a(1)_.png".
    out.replace(QLatin1Char('['), QLatin1Char('(')).replace(QLatin1Char(']'), QLatin1Char(')'));
    out.replace(QLatin1Char('?'), QLatin1Char('_'));
    // Goes before the single characters below: a CR LF pair gives one space here, and would give
    // two if CR and LF were replaced first.
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// These two kinds get extra handlers in wire_control and do not take the background of their
// paragraph.
bool ai_kind(const TkqAttachmentItem *c)
{
    return c->kind() == OBJECT_AI_THINKING || c->kind() == OBJECT_AI_CONFIRM;
}

int text_width_in(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

} // namespace editor_objects

using namespace editor_objects;

// ---- The picture worker ----

void TkqRVEditor::start_image_loading_thread()
{
    m_image_loader = std::make_unique<TkqImageLoadingThread>();
    // The delegate is handed over before start(), so the thread does not begin its work without
    // it.
    m_image_loader->set_delegate(m_delegate);
    m_image_loader->start();
    // Footnotes moved into or out of the undo history, or dropped there,
    // change the numbering.
    document().set_control_action_handler(
        [this](RtControlAction action, QWidget *control) { on_control_action(action, control); });
}

void TkqRVEditor::stop_image_loading_thread()
{
    // The flag is raised first: a renumbering already queued, or a control action still to come,
    // then returns without touching the document. The handler goes next because it holds this
    // editor, and the worker last.
    m_destroying = true;
    document().set_control_action_handler({});
    m_image_loader.reset();
}

void TkqRVEditor::clear_image_loading_queue()
{
    // The worker exists only between start_image_loading_thread and stop_image_loading_thread, so
    // it may be null here.
    if (m_image_loader)
        m_image_loader->clear_requests();
}

// ---- Building controls ----

TkqAttachmentItem *TkqRVEditor::make_attachment(int kind, const std::shared_ptr<const TkqAttachmentItemStyle> &parsed)
{
    // Without a parsed style a default one is used, so a control is made for each kind even then.
    // It comes back hidden and wired; putting it into the document is the caller's task.
    const TkqAttachmentItemStyle att = parsed ? *parsed : TkqAttachmentItemStyle();
    TkqAttachmentItem *control = nullptr;
    switch (kind) {
    case OBJECT_IMAGE: {
        auto *image = new TkqImageItem(att, this, m_form);
        image->set_in_cell(m_building_cell);
        // A width or height of 0 gives the layout nothing to go by, so the picture is fetched at
        // once, before the control is returned. With both known the space can be reserved and the
        // picture may come later from the worker.
        if (att.w == 0 || att.h == 0) {
            load_picture_now(image);
        } else {
            int w = 0, h = 0;
            if (m_delegate && m_delegate->get_preview_size(att.key, image->show_size(), w, h))
                image->set_preview_size(w, h);
            // Without a host yet the request waits for one.
            if (!m_building_cell && m_image_loader)
                m_image_loader->add_request(att.key, att.original_name, image->show_size(), image);
        }
        control = image;
        break;
    }
    case OBJECT_LINK:
        control = new TkqLinkItem(att, this, m_form);
        break;
    case OBJECT_FOOTNOTE: {
        auto *footnote = new TkqFootnoteItem(att, this, m_form);
        // A footnote's text may name pictures of its own; they are asked for now, although the
        // control itself shows only a number.
        request_footnote_images(footnote->text());
        control = footnote;
        break;
    }
    case OBJECT_AI_THINKING:
        control = new TkqAIThinkingItem(att, this, m_form);
        break;
    case OBJECT_AI_CONFIRM:
        control = new TkqAIConfirmItem(att, this, m_form);
        break;
    default:
        control = new TkqAttachmentItem(kind, att, this, m_form);
        break;
    }
    control->hide();
    wire_control(control);
    if (!m_loading && !m_building_cell) {
        // Made by an edit: sized for the caret's paragraph before it goes in.
        const int caret = &caret_data() == &document() ? caret_item() : -1;
        // Not in the document yet: no item to look up (a lookup walks every
        // item, and a large paste makes many controls).
        size_control(control, caret >= 0 ? document().item_para_style(caret) : PARA_PLAIN, k_item_elsewhere);
        // Queued because the control has no place in the document yet. The flag lets a paste of
        // many footnotes share one pass; renumber_footnotes clears it.
        if (kind == OBJECT_FOOTNOTE && !m_renumber_queued) {
            m_renumber_queued = true;
            QTimer::singleShot(0, this, [this] { renumber_footnotes(); });
        }
    }
    return control;
}

void TkqRVEditor::load_picture_now(TkqImageItem *control)
{
    if (!m_delegate)
        return;
    QImage picture;
    int status = IMAGE_STATUS_READY, progress = 0;
    const bool ok = m_delegate->load_image(
        control->key(), control->original_name(), control->show_size(), picture, status, progress);
    // The status is taken over even when loading fails, so that the control can show why there is
    // no picture. It starts as ready, which holds if the delegate leaves it untouched.
    control->set_status(status);
    if (ok)
        control->set_image(picture);
}

// Asks the delegate for each picture named in the text, in the "small" size, and drops what comes
// back. The calls are made for what they start in the delegate, so status and result are not
// looked at.
void TkqRVEditor::request_footnote_images(const QString &footnote_text)
{
    if (!m_delegate)
        return;
    TkqStringArray keys;
    TkqMarkdownUtils::get_all_images(footnote_text, keys);
    for (const QString &key : keys) {
        QImage picture;
        int status = 0, progress = 0;
        m_delegate->load_image(key, QString(), QStringLiteral("small"), picture, status, progress);
    }
}

std::unique_ptr<TkqTableItemInfo> TkqRVEditor::make_table_item(const QString &payload)
{
    auto table = std::make_unique<TkqTableItemInfo>(TkqTable(payload));
    // The former value is kept and put back rather than set to false, so that a call made while
    // another cell is being built does not end that state early.
    const bool was = m_building_cell;
    // While this is set, make_attachment neither sizes its controls nor queues pictures or a
    // renumbering, and wire_control connects the double click only.
    m_building_cell = true;
    for (int r = 0; r < table->row_count(); ++r)
        for (int c = 0; c < table->col_count(); ++c)
            load_cell_text(table->cell(r, c), table->table().get_cell(r, c), table->header_cell(r, c));
    m_building_cell = was;
    style_table_item(table.get());
    // The controls in the cells were built without a size, so they get size and colour now. An
    // empty cell passes -1 as its last item and the loop inside does nothing.
    for (int r = 0; r < table->row_count(); ++r)
        for (int c = 0; c < table->col_count(); ++c)
            size_and_color_controls(table->cell(r, c), 0, table->cell(r, c).item_count() - 1);
    return table;
}

RtVAlign TkqRVEditor::control_valign(const TkqAttachmentItem *control)
{
    switch (control->kind()) {
    case OBJECT_IMAGE:
        // Shown as a label, a picture lines up with the text as a link does; a real picture stands
        // on the bottom of the line. As this can change during a control's life, size_control sets
        // the alignment again after a resize.
        return control->shown_as_tag() || control->missing() ? RtVAlign::middle : RtVAlign::bottom;
    case OBJECT_LINK:
    case OBJECT_FOOTNOTE:
        return RtVAlign::middle;
    default:
        return RtVAlign::bottom;
    }
}

void TkqRVEditor::wire_control(TkqAttachmentItem *control)
{
    control->on_dblclick = [this](TkqAttachmentItem *c) { on_control_dblclick(c); };
    if (m_building_cell)
        return; // a picture in a cell only opens
    control->on_delpress = [this](TkqAttachmentItem *c) {
        // After the control's own key handler has returned: an edit that
        // records no undo frees the control at once.
        QTimer::singleShot(0, this, [this, guard = QPointer<TkqAttachmentItem>(c)] {
            // The control may have been freed before the timer fires; the guard is null then and
            // nothing is deleted.
            if (guard)
                delete_control(guard, false);
        });
    };
    control->on_uppress = [this](TkqAttachmentItem *c) { move_caret_to_up_attachment(c); };
    control->on_downpress = [this](TkqAttachmentItem *c) { move_caret_to_down_attachment(c); };
    control->on_leftpress = [this](TkqAttachmentItem *c) { move_caret_to_before_attachment(c); };
    control->on_rightpress = [this](TkqAttachmentItem *c) { move_caret_to_after_attachment(c); };
    // Shift with Up or Down goes back through the editor's own key handling, while Shift with Left
    // or Right sets the selection directly in the handlers below.
    control->on_shiftuppress = [this](TkqAttachmentItem *c) { on_control_vertical(c, Qt::Key_Up, true); };
    control->on_shiftdownpress = [this](TkqAttachmentItem *c) { on_control_vertical(c, Qt::Key_Down, true); };
    control->on_shiftleftpress = [this](TkqAttachmentItem *c) { on_control_shift_left(c); };
    control->on_shiftrightpress = [this](TkqAttachmentItem *c) { on_control_shift_right(c); };
    control->on_got_focus = [this](TkqAttachmentItem *c) { on_control_got_focus(c); };
    control->on_mouse_move = [this](TkqAttachmentItem *, QPoint screen) {
        if (m_delegate)
            m_delegate->do_mouse_move(screen.x(), screen.y());
    };
    control->on_mouse_up = [this](TkqAttachmentItem *c, Qt::MouseButton button, QPoint screen) {
        on_control_mouse_up(c, button, screen);
    };
    if (editor_objects::ai_kind(control))
        wire_ai_control(control);
}

// ---- Sizes and colours ----

int TkqRVEditor::para_line_height(int para_style) const
{
    // Heading levels two and three are reached as PARA_HEADING_1 + 1 and + 2, so the three style
    // numbers must stay consecutive. Any other style has the standard height.
    switch (para_style) {
    case PARA_HEADING_1:
        return m_heading1_line_height;
    case PARA_HEADING_1 + 1:
        return m_heading2_line_height;
    case PARA_HEADING_1 + 2:
        return m_heading3_line_height;
    default:
        return m_standard_line_height;
    }
}

int TkqRVEditor::para_point_size(int para_style) const
{
    // Uses the same cases as para_line_height; a heading level added to one is needed in the
    // other, or font and line height no longer match.
    switch (para_style) {
    case PARA_HEADING_1:
        return option().font_size_heading1();
    case PARA_HEADING_1 + 1:
        return option().font_size_heading2();
    case PARA_HEADING_1 + 2:
        return option().font_size_heading3();
    default:
        return option().font_size();
    }
}

int TkqRVEditor::para_left_indent(int para_style) const
{
    // A style number outside the style table counts as not indented, which keeps the lookup below
    // within its range.
    if (para_style < 0 || para_style >= m_rvs.para_style_count())
        return 0;
    return m_rvs.para_style(para_style).left_indent;
}

QColor TkqRVEditor::control_background_for_para(int para_style) const
{
    // A control paints its own ground, so it needs the colour of the block it stands in; otherwise
    // it would show as a patch in a quote, comment or code block.
    switch (para_style) {
    case PARA_COMMENT_BLOCK:
        return obj_qcolor(colors().editor_commentblock_background());
    case PARA_QUOTE:
        return obj_qcolor(colors().editor_quotes_background());
    case PARA_CODE_LAST:
    case PARA_CODE:
        return obj_qcolor(colors().editor_codeblock_background());
    default:
        return obj_qcolor(colors().editor_background());
    }
}

QSize TkqRVEditor::image_box_size(int a, const QString &size, int max_h, const TkqImageItem *control) const
{
    const QSize source = control->source_size();
    // The leading :: picks the free function; without it the name would be this method, which
    // hides the free one. The picture's own size and the form's resolution are added to the
    // caller's limits.
    return ::image_box_size(a, size, max_h, source.width(), source.height(), form_ppi(m_form));
}

QSize TkqRVEditor::control_size(TkqAttachmentItem *control, int para_style) const
{
    // Only works out a size and changes nothing. This is the height of labels, links and footnote
    // numbers: the text line of the paragraph plus 4 pixels.
    const int line = para_line_height(para_style) + 4;
    const QMargins m = margins();
    const int text_room = width() - scale_for_form(m.left() + m.right() + 10, m_form);
    const int indent = para_left_indent(para_style);
    // Text widths are measured in the font the control has now, so size_control must set the font
    // before it calls this.
    const QFont font = control->font();
    switch (control->kind()) {
    case OBJECT_IMAGE: {
        auto *image = static_cast<TkqImageItem *>(control);
        if (image->label_form()) {
            const QString text =
                lang_res().get(image->missing() ? QStringLiteral("flag_invalid_img") : QStringLiteral("flag_img"));
            return QSize(text_width_in(font, text) + scale_for_form(20, m_form), line);
        }
        const QString size = image->show_size();
        if (size == QLatin1String("small")) {
            // The side is a ninth of the text width but at least 60, less 4. Unscaled, a room of
            // 900 gives 100 - 4 = 96 and a control of 99 x 96; a room of 450 gives only 50, so 60
            // - 4 = 56 and 59 x 56.
            const int side = std::max(scale_for_form(60, m_form), text_room / 9) - scale_for_form(4, m_form);
            return QSize(side + scale_for_form(3, m_form), side);
        }
        // In an indented paragraph the picture has less width to fit in, so the scaled indent is
        // taken off first.
        int a = text_room;
        if (indent > 0)
            a -= scale_for_form(indent, m_form);
        // The height limit is 8000. The control is made 3 scaled pixels wider than the picture's
        // box, as in the small form above.
        const QSize box = image_box_size(a, size, 8000, image);
        return QSize(box.width() + scale_for_form(3, m_form), box.height());
    }
    case OBJECT_LINK: {
        auto *link = static_cast<TkqLinkItem *>(control);
        int w = text_width_in(font, link->text()) + scale_for_form(20, m_form);
        // A long link is held to the width left in the paragraph. In a very narrow window that
        // room can fall to zero or below, so the next line keeps the width at 1 or more.
        w = std::min(w, text_room - (indent > 0 ? scale_for_form(indent, m_form) : 0));
        return QSize(std::max(w, 1), line);
    }
    case OBJECT_FOOTNOTE:
        // The control is at least 25 wide and grows with the digits of its number, which is why
        // renumbering sizes the footnotes again.
        return QSize(std::max(scale_for_form(25, m_form),
                              text_width_in(font, QString::number(control->footnote_no())) + scale_for_form(8, m_form)),
                     line);
    case OBJECT_AI_THINKING:
    case OBJECT_AI_CONFIRM: {
        // The first range stops before its upper bound, the second includes PARA_LAST.
        // size_control repeats this test to set the control's list flag, and the two must agree,
        // or a block is drawn for one form and sized for the other.
        const bool in_list = (para_style >= PARA_BULLET_LAST_0 && para_style < PARA_BULLET_LAST_0 + BULLET_LEVELS) ||
                             (para_style >= PARA_BULLET_0 && para_style <= PARA_LAST) ||
                             m_ulist_paras_level.contains(para_style);
        const int full = width() - m.left() - m.right();
        // A confirm block fills the row in both cases and gives up the paragraph's indent in a
        // list. The width never falls below 1.
        if (control->kind() == OBJECT_AI_CONFIRM)
            return QSize(std::max(1, in_list ? full - scale_for_form(indent, m_form) : full),
                         scale_for_form(55, m_form));
        if (!in_list)
            return QSize(std::max(1, full), scale_for_form(75, m_form));
        // In a list the thinking block shrinks to a label beside a picture, whose width is read
        // from the first frame. If that cannot be loaded, 20 scaled pixels stand in for it.
        const QPixmap first = TkqImages::load_image(QStringLiteral("ai_thinking1"), m_form, true);
        // The device independent width is used because on a high density screen the pixmap holds
        // more pixels than the layout units it covers.
        const int pic = first.isNull() ? scale_for_form(20, m_form) : qRound(first.deviceIndependentSize().width());
        return QSize(text_width_in(font, lang_res().get(QStringLiteral("ai_thinking")) + QStringLiteral("...")) +
                         scale_for_form(20, m_form) + pic,
                     scale_for_form(2, m_form) + m_standard_line_height + 4);
    }
    default:
        // Other kinds keep the size they have, so size_control finds nothing to change for them.
        return control->size();
    }
}

void TkqRVEditor::size_control(TkqAttachmentItem *control, int para_style, int item)
{
    switch (control->kind()) {
    case OBJECT_IMAGE:
    case OBJECT_LINK: {
        QFont font(option().font_name());
        // Points are scaled to the form and then turned into pixels at 96 to the inch: 12 points
        // give 12 * 96 / 72 = 16 pixels. The lower limit is there because Qt accepts only pixel
        // sizes above zero.
        font.setPixelSize(std::max(1, qRound(scale_to_form(para_point_size(para_style), m_form) * 96.0 / 72.0)));
        control->setFont(font);
        break;
    }
    case OBJECT_FOOTNOTE: {
        QFont font(option().fixed_width_font_name());
        // The number is set at 0.8 of the paragraph's text size and rounded to whole points before
        // the change to pixels: unscaled, 15 points give 12 points and so 16 pixels.
        const int points = int(std::lround(0.8 * scale_float_to_form(m_form, float(para_point_size(para_style)))));
        font.setPixelSize(std::max(1, qRound(points * 96.0 / 72.0)));
        control->setFont(font);
        break;
    }
    case OBJECT_AI_THINKING:
    case OBJECT_AI_CONFIRM: {
        const bool in_list = (para_style >= PARA_BULLET_LAST_0 && para_style < PARA_BULLET_LAST_0 + BULLET_LEVELS) ||
                             (para_style >= PARA_BULLET_0 && para_style <= PARA_LAST) ||
                             m_ulist_paras_level.contains(para_style);
        // At most one of the two casts succeeds; the other gives null and is skipped.
        if (auto *t = qobject_cast<TkqAIThinkingItem *>(control))
            t->set_in_unorderlist(in_list);
        if (auto *c = qobject_cast<TkqAIConfirmItem *>(control))
            c->set_in_unorderlist(in_list);
        break;
    }
    default:
        break;
    }
    // Comes after the switch because the size depends on the font set there.
    const QSize size = control_size(control, para_style);
    // Looking the item up walks the document: never while loading, where
    // every control is sized once.
    if (!m_loading && item == k_item_unknown)
        item = control_item(control);
    // During loading, or for a control with no item in the main document, such as one in a table
    // cell, the size is set directly and no undo step is made.
    if (m_loading || item < 0) {
        control->resize(size);
        return;
    }
    // An unchanged size ends here, so sizing all controls again does not fill the undo history
    // with empty steps.
    if (size == control->size())
        return;
    // An undoable step, merged with the user step it follows; a refused
    // resize keeps the former size.
    begin_undo_group(RESIZE_GROUP);
    m_resizing_control = true;
    // The alignment is changed only after an accepted resize, inside the same undo group, so that
    // undo takes both back together. Other kinds keep one alignment for life.
    if (resize_control(item, size) && control->kind() == OBJECT_IMAGE)
        change_control_valign(item, control_valign(control));
    m_resizing_control = false;
    end_undo_group();
}

int TkqRVEditor::control_item(const TkqAttachmentItem *control) const
{
    // Null gives -1, and callers treat any negative result as not being in the main document. The
    // search walks the items, so a caller that already knows the index should pass it on instead.
    return control ? document().find_control(control) : -1;
}

int TkqRVEditor::control_para_style(const TkqAttachmentItem *control) const
{
    const int item = control_item(control);
    // A control with no item in the main document is taken to stand in a table cell.
    return item >= 0 ? document().item_para_style(item) : PARA_TABLE_CELL;
}

void TkqRVEditor::size_and_color_controls(RtDocument &data, int first, int last)
{
    // The item count bounds the loop as well, so a range that reaches past the end does no harm.
    for (int i = first; i <= last && i < data.item_count(); ++i) {
        auto *c = qobject_cast<TkqAttachmentItem *>(data.item_control(i));
        if (!c)
            continue;
        // The address tells the main document from the data of a cell. Only in the main document
        // is the index of use to size_control; for a cell it must not be passed, as it would name
        // some other item.
        const bool in_document = &data == &document();
        const int para_style = in_document ? data.item_para_style(i) : PARA_TABLE_CELL;
        size_control(c, para_style, in_document ? i : k_item_elsewhere);
        if (!ai_kind(c))
            c->set_color(control_background_for_para(para_style));
    }
}

void TkqRVEditor::recolor_controls_of_para(int first_item)
{
    RtDocument &doc = document();
    if (first_item < 0 || first_item >= doc.item_count())
        return;
    // The item given may be any of the paragraph; the range is widened to the paragraph's first
    // and last item.
    size_and_color_controls(doc, doc.para_start_item(first_item), doc.para_end_item(first_item));
}

void TkqRVEditor::recolor_embedded_objects()
{
    // While a sheet loads every control gets its size here too.
    if (!m_loading) {
        recolor_objects();
        return;
    }
    RtDocument &doc = document();
    // Only the items noted during loading are visited, which spares a walk through the whole
    // sheet.
    for (int i : m_loaded_object_items) {
        // item_table gives null for an item that is not a table; such an item is handled as a
        // control instead.
        if (auto *t = static_cast<TkqTableItemInfo *>(doc.item_table(i))) {
            style_table_item(t);
            for (int r = 0; r < t->row_count(); ++r)
                for (int c = 0; c < t->col_count(); ++c)
                    size_and_color_controls(t->cell(r, c), 0, t->cell(r, c).item_count() - 1);
        } else {
            size_and_color_controls(doc, i, i);
        }
    }
}

void TkqRVEditor::recolor_objects()
{
    RtDocument &doc = document();
    // Changes colours only and leaves sizes alone. The flag is needed because the paragraph styles
    // of a cell's data are not used: its controls take the table cell style.
    auto recolor = [this](RtDocument &data, bool cell) {
        for (int i = 0; i < data.item_count(); ++i) {
            auto *c = qobject_cast<TkqAttachmentItem *>(data.item_control(i));
            if (!c)
                continue;
            // Must be tested before ai_kind, which is true for a confirm block as well and would
            // send it down the wrong branch.
            if (auto *confirm = qobject_cast<TkqAIConfirmItem *>(c))
                confirm->theme_changed();
            else if (ai_kind(c))
                c->set_item_style(c->item_style()); // drawn again in the new colours
            else {
                // The ground may stay while the theme's flag colours change.
                c->set_color(control_background_for_para(cell ? PARA_TABLE_CELL : data.item_para_style(i)));
                // Dropping the buffers makes the next paint draw afresh; otherwise a control whose
                // background is unchanged could go on showing the old flag colours.
                c->free_buffers();
                c->update();
            }
        }
    };
    recolor(doc, false);
    // The controls in cells belong to the cells' own data, which the walk above does not enter, so
    // each table is opened here.
    for (int i = 0; i < doc.item_count(); ++i)
        if (auto *t = static_cast<TkqTableItemInfo *>(doc.item_table(i))) {
            style_table_item(t);
            for (int r = 0; r < t->row_count(); ++r)
                for (int c = 0; c < t->col_count(); ++c)
                    recolor(t->cell(r, c), true);
        }
    update();
}

void TkqRVEditor::adjust_attachments_size()
{
    begin_update(false);
    RtDocument &doc = document();
    // A control whose size comes out the same is left alone by size_control and only has its
    // colour set.
    size_and_color_controls(doc, 0, doc.item_count() - 1);
    end_update(true);
}

// ---- Handlers of the controls ----

void TkqRVEditor::focus_editor_queued()
{
    // The zero timer lets the control finish the event it is handling before the focus moves.
    // Whether the editor is enabled is checked when the timer fires, since that may have changed
    // by then.
    QTimer::singleShot(0, this, [this] {
        if (isEnabled())
            setFocus(Qt::OtherFocusReason);
    });
}

void TkqRVEditor::on_control_got_focus(TkqAttachmentItem *control)
{
    const int item = control_item(control);
    if (item < 0)
        return;
    // Read before the selection is moved: confirm_pending_closing_mark needs the place the caret
    // came from.
    const int old_pos = int(m_last_pos);
    const int before = item_to_pos(item, 0);
    set_sel_bounds_no_scroll(before, before, true);
    confirm_pending_closing_mark(old_pos);
    // The editor's own caret is not drawn while a child holds the focus,
    // so only the selected control shows.
    update();
}

void TkqRVEditor::move_caret_to_before_attachment(TkqAttachmentItem *control)
{
    const int item = control_item(control);
    if (item < 0)
        return;
    // Offset 0 is the position before the control and offset 1 the one after it, as in the methods
    // below.
    const int pos = item_to_pos(item, 0);
    set_sel_bounds_no_scroll(pos, pos, true);
    focus_editor_queued();
}

void TkqRVEditor::move_caret_to_after_attachment(TkqAttachmentItem *control)
{
    const int item = control_item(control);
    if (item < 0)
        return;
    const int pos = item_to_pos(item, 1);
    set_sel_bounds_no_scroll(pos, pos, true);
    focus_editor_queued();
}

void TkqRVEditor::on_control_vertical(TkqAttachmentItem *control, int key, bool shift)
{
    const int item = control_item(control);
    if (item < 0)
        return;
    // The caret is put before the control first, so that the key replayed below starts from the
    // control's line.
    const int pos = item_to_pos(item, 0);
    set_sel_bounds_no_scroll(pos, pos, true);
    // The editor's own key handling runs once it holds the focus again.
    QTimer::singleShot(0, this, [this, key, shift] {
        setFocus(Qt::OtherFocusReason);
        // The event may live on the stack because keyPressEvent is called directly and not through
        // the event queue.
        QKeyEvent press(QEvent::KeyPress, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
        keyPressEvent(&press);
    });
}

void TkqRVEditor::move_caret_to_up_attachment(TkqAttachmentItem *control)
{
    on_control_vertical(control, Qt::Key_Up, false);
}

void TkqRVEditor::move_caret_to_down_attachment(TkqAttachmentItem *control)
{
    on_control_vertical(control, Qt::Key_Down, false);
}

void TkqRVEditor::on_control_shift_left(TkqAttachmentItem *control)
{
    const int item = control_item(control);
    if (item < 0)
        return;
    const int after = item_to_pos(item, 1);
    // At the document start there is nothing before the control to take.
    if (after <= 2)
        return;
    // Takes the control and one position before it: with after = 6 the control spans 5 to 6 and
    // the selection runs from 4 to 6.
    set_sel_bounds_no_scroll(after - 2, after, true, true);
    focus_editor_queued();
}

void TkqRVEditor::on_control_shift_right(TkqAttachmentItem *control)
{
    const int item = control_item(control);
    if (item < 0)
        return;
    const int before = item_to_pos(item, 0);
    // Takes the control and one position after it: with before = 5 the selection runs from 5 to 7.
    // If the document ends at 6, it stops there and holds the control alone.
    set_sel_bounds_no_scroll(before, std::min(before + 2, get_last_pos()), true, false);
    focus_editor_queued();
}

void TkqRVEditor::on_control_mouse_up(TkqAttachmentItem *control, Qt::MouseButton button, QPoint screen)
{
    // The menus are the delegate's, so without one a right click does nothing; other buttons are
    // ignored here.
    if (button != Qt::RightButton || !m_delegate)
        return;
    switch (control->kind()) {
    case OBJECT_IMAGE:
        m_delegate->popup_image_menu(
            control, static_cast<TkqImageItem *>(control)->show_size(), screen.x(), screen.y());
        break;
    case OBJECT_LINK:
        m_delegate->popup_link_menu(control, screen.x(), screen.y());
        break;
    case OBJECT_FOOTNOTE:
        m_delegate->popup_footnote_menu(control, screen.x(), screen.y());
        break;
    case OBJECT_AI_CONFIRM:
        // Inside a list a confirm block has no menu, and a thinking block has none anywhere.
        if (!static_cast<TkqAIConfirmItem *>(control)->in_unorderlist())
            m_delegate->popup_aiconfirm_menu(control, screen.x(), screen.y());
        break;
    default:
        break;
    }
}

void TkqRVEditor::double_click_control(TkqAttachmentItem *control)
{
    // Gives callers the same action as a double click with the mouse.
    on_control_dblclick(control);
}

void TkqRVEditor::on_control_dblclick(TkqAttachmentItem *control)
{
    if (!m_delegate || !control)
        return;
    // Handled before any item is looked up, so it works for pictures in table cells too, where the
    // double click is the only handler connected.
    if (control->kind() == OBJECT_IMAGE) {
        m_delegate->open_attachment(control->key());
        return;
    }
    const int item = control_item(control);
    if (auto *link = qobject_cast<TkqLinkItem *>(control)) {
        QString text = link->text(), url = link->url(), title = link->title();
        // The delegate edits copies, so a cancelled or unchanged edit leaves the link as it was.
        // The control is looked up after the edit, because it may have left the document in the
        // meantime.
        if (!m_delegate->edit_link(link, text, url, title) ||
            (text == link->text() && url == link->url() && title == link->title()) || control_item(link) < 0)
            return;
        begin_update(true);
        begin_undo_group(MARKUP_GROUP);
        if (text != link->text()) {
            link->set_text(text);
            // Only the text decides the width; a new address or title needs no sizing.
            size_control(link, control_para_style(link));
        }
        link->set_url(url);
        link->set_title(title);
        // The item keeps the markup as its text, so it must follow the control or the document
        // would still hold the old link.
        change_item_text(control_item(link), link->get_text());
        update_without_check();
        const int after = item_to_pos(control_item(link), 1);
        set_sel_bounds_no_scroll(after, after);
        end_undo_group();
        end_update(true);
        return;
    }
    if (auto *footnote = qobject_cast<TkqFootnoteItem *>(control)) {
        QString text = footnote->text();
        if (!m_delegate->edit_footnote(footnote, text) || item < 0)
            return;
        begin_update(true);
        begin_undo_group(MARKUP_GROUP);
        // No sizing is needed here: a footnote's width comes from its number and not from its
        // text.
        footnote->set_text(text);
        change_item_text(control_item(footnote), footnote->get_text());
        update_without_check();
        const int after = item_to_pos(control_item(footnote), 1);
        set_sel_bounds_no_scroll(after, after);
        end_undo_group();
        end_update(true);
    }
}

// ---- Queries ----

TkqAttachmentItem *TkqRVEditor::selected_control() const
{
    // A control counts as selected while it holds the keyboard focus. The ancestor test leaves out
    // controls that belong to another editor.
    auto *c = qobject_cast<TkqAttachmentItem *>(QApplication::focusWidget());
    return c && isAncestorOf(c) ? c : nullptr;
}

bool TkqRVEditor::can_insert_img() const
{
    if (!isEnabled() || !Focused() || caret_item() < 0)
        return false;
    // In a table cell a picture is allowed without looking at AI blocks, since the position asked
    // for below is one in the main document.
    if (&caret_data() != &document())
        return true;
    const int pos = caret_abs_pos();
    return ai_block_at(pos, pos) < 0;
}

QString TkqRVEditor::cur_link(bool auto_select)
{
    RtDocument &data = caret_data();
    RtPosition a, b;
    if (data.has_selection())
        data.selection_bounds(a, b);
    else
        a = b = caret_position();
    // The caret or the whole selection must lie within one single link item; a selection that
    // reaches into a neighbour gives an empty result.
    if (a.item < 0 || a.item != b.item || a.item >= data.item_count() || data.item_style(a.item) != STYLE_URL)
        return QString();
    if (auto_select) {
        const RtPosition start{a.item, data.offset_before(a.item)}, end{a.item, data.offset_after(a.item)};
        // Only a link in the main document gets selected; for one in a cell the text is still
        // returned.
        if (&data == &document())
            set_selection_bounds(start, end, false, false);
    }
    QString text = data.item_text(a.item);
    // A text with "@" but no "://" is taken for a mail address and gets the scheme it lacks. A
    // full address that merely contains "@" stays as it is.
    if (text.contains(QLatin1Char('@')) && !text.contains(QLatin1String("://")))
        text = QStringLiteral("mailto:") + text;
    return text;
}

// ---- Inserting, deleting, resizing ----

void TkqRVEditor::delete_selection_for_insert()
{
    if (!selection_exists())
        return;
    begin_update(true);
    begin_undo_group(QStringLiteral("delete"));
    int start, end;
    bool inverted;
    // Read before the deletion, which ends the selection; start is where the caret goes afterwards
    // and where the new object will be put in.
    get_sel_bounds(start, end, inverted);
    DeleteSelection(false);
    restyle_caret_para(false);
    set_sel_bounds_no_scroll(start, start);
    update_and_check(start);
    end_undo_group();
    end_update(true);
}

void TkqRVEditor::insert_object_control(TkqAttachmentItem *control, const QString &markup)
{
    // The insertion may free the control. The guard turns null then, and the steps that would use
    // the control are skipped.
    QPointer<TkqAttachmentItem> guard(control);
    begin_update();
    begin_undo_group(MARKUP_GROUP);
    if (insert_control(markup, control, control_valign(control)) && guard) {
        restyle_caret_para(false);
        const int item = control_item(guard);
        // Without an item in the main document the caret stays where the insertion left it.
        if (item >= 0) {
            const int after = item_to_pos(item, 1);
            set_sel_bounds_no_scroll(after, after);
        }
        update_without_check();
    }
    end_undo_group();
    end_update(true);
    setFocus(Qt::OtherFocusReason);
}

void TkqRVEditor::insert_image(const QString &key, const QString &original_name, int width, int height)
{
    if (!isEnabled() || caret_item() < 0)
        return;
    // Goes before the control is made, because make_attachment sizes it for the paragraph the
    // caret is in at that moment.
    delete_selection_for_insert();
    TkqAttachmentItemStyle att;
    att.key = key;
    // The cleaned name goes into both the style and the markup, so that the two agree when the
    // text is parsed again.
    att.original_name = markup_safe_name(original_name);
    att.w = width;
    att.h = height;
    att.show_size = option().show_image_size();
    // Key k, name a.png, 640 by 480 and size "small" give ![img:k?a.png?640x480?small].
    const QString markup = QStringLiteral("![img:") + key + QLatin1Char('?') + att.original_name + QLatin1Char('?') +
                           QString::number(width) + QLatin1Char('x') + QString::number(height) + QLatin1Char('?') +
                           att.show_size + QLatin1Char(']');
    att.text = markup;
    TkqAttachmentItem *control = make_attachment(OBJECT_IMAGE, std::make_shared<TkqAttachmentItemStyle>(att));
    insert_object_control(control, markup);
    note_newly_added_attachment(key);
}

void TkqRVEditor::note_newly_added_attachment(const QString &key)
{
    navi_mgr().add_cur_sheet_newly_added_attachment(key);
}

void TkqRVEditor::insert_link(const QString &text, const QString &url, const QString &title)
{
    if (!isEnabled() || caret_item() < 0)
        return;
    delete_selection_for_insert();
    TkqAttachmentItemStyle att;
    att.text = link_markup(text, url, title);
    // The shared style has no fields of its own for links: the shown text travels in original_name
    // and the title in show_size, while the address is carried in the markup.
    att.original_name = text;
    att.show_size = title;
    TkqAttachmentItem *control = make_attachment(OBJECT_LINK, std::make_shared<TkqAttachmentItemStyle>(att));
    insert_object_control(control, att.text);
}

void TkqRVEditor::insert_footnote(const QString &text)
{
    if (!isEnabled() || caret_item() < 0)
        return;
    delete_selection_for_insert();
    TkqAttachmentItemStyle att;
    att.text = footnote_markup(text);
    // For a footnote the key field carries the bare text, and the text field the full markup.
    att.key = text;
    TkqAttachmentItem *control = make_attachment(OBJECT_FOOTNOTE, std::make_shared<TkqAttachmentItemStyle>(att));
    control->set_footnote_no(-1); // numbered with all the others
    insert_object_control(control, att.text);
}

void TkqRVEditor::delete_control(TkqAttachmentItem *control, bool with_break)
{
    const int item = control_item(control);
    if (item < 0)
        return;
    RtDocument &doc = document();
    const int start = item_to_pos(item, 0);
    int end = start + 1;
    // The control takes one position. The break after it goes too only if the next item starts a
    // paragraph: with start = 10 the range is 10 to 11, or 10 to 12 with the break.
    if (with_break && item + 1 < doc.item_count() && doc.is_para_start(item + 1))
        end = start + 2;
    int caret = start;
    // After a confirm block is deleted the caret goes one position further back, but never below
    // 1.
    if (control->kind() == OBJECT_AI_CONFIRM)
        caret = std::max(1, start - 1);
    begin_update(true);
    begin_undo_group(MARKUP_GROUP);
    set_sel_bounds_no_scroll(start, end, true);
    // The control's own item goes whatever the gate says about text.
    RtView::DeleteSelection(false);
    restyle_caret_para(false);
    set_sel_bounds_no_scroll(caret, caret);
    update_without_check();
    end_undo_group();
    end_update(true);
    focus_editor_queued();
}

void TkqRVEditor::resize_image(TkqAttachmentItem *control, const QString &size)
{
    auto *image = qobject_cast<TkqImageItem *>(control);
    if (!image || !m_delegate)
        return;
    QImage picture;
    int status = 0, progress = 0;
    // The picture is asked for in the new size. If that fails, the control keeps its old picture
    // and status, yet the new size name is still applied below.
    if (m_delegate->load_image(image->key(), image->original_name(), size, picture, status, progress)) {
        image->set_status(status);
        image->set_image(picture);
    }
    const bool renamed = size != image->size_name();
    if (renamed)
        image->set_size(size);
    // A picture without an item in the main document has its new name and picture by now, but no
    // layout, markup or caret to change.
    const int item = control_item(image);
    if (item < 0)
        return;
    // A resize moves the lines below, not the caret line: typewriter mode
    // leaves the view alone.
    m_ignore_checking_for_typewriter_mode = true;
    begin_update(false);
    size_control(image, document().item_para_style(item));
    if (renamed) {
        // The markup names the size, so the item's text must change along with it.
        change_item_text(control_item(image), image->get_text());
        update_without_check();
    }
    const int after = item_to_pos(control_item(image), 1);
    set_sel_bounds_no_scroll(after, after);
    setFocus(Qt::OtherFocusReason);
    end_update(true);
    // Cleared before scroll_to_caret, so that the flag covers the resize only.
    m_ignore_checking_for_typewriter_mode = false;
    scroll_to_caret();
}

// ---- The attachment store's reports ----

template <class F>
void TkqRVEditor::for_each_image(const QString &key, F f)
{
    // Calls f for each picture with this key, as one picture can stand in several places. f must
    // not add or remove items, because the loops go by index.
    RtDocument &doc = document();
    auto visit = [&](RtDocument &data) {
        for (int i = 0; i < data.item_count(); ++i)
            if (auto *image = qobject_cast<TkqImageItem *>(data.item_control(i)); image && image->key() == key)
                f(image);
    };
    // The main document comes first, then the cells of its tables, whose controls the first visit
    // does not reach.
    visit(doc);
    for (int i = 0; i < doc.item_count(); ++i)
        if (RtTable *t = doc.item_table(i))
            for (int r = 0; r < t->row_count(); ++r)
                for (int c = 0; c < t->col_count(); ++c)
                    visit(t->cell(r, c));
}

void TkqRVEditor::attachment_ready(const QString &key)
{
    begin_update(true);
    for_each_image(key, [this](TkqImageItem *image) {
        if (!m_delegate)
            return;
        QImage picture;
        int status = 0, progress = 0;
        // Loaded anew for each control, since each may show the picture in another size. A control
        // whose load fails keeps its picture and status.
        if (m_delegate->load_image(
                image->key(), image->original_name(), image->show_size(), picture, status, progress)) {
            image->set_status(status);
            image->set_image(picture);
        }
    });
    end_update(true);
}

void TkqRVEditor::attachment_not_exists(const QString &key)
{
    begin_update(true);
    for_each_image(key, [this](TkqImageItem *image) {
        image->set_status(IMAGE_STATUS_MISSING);
        // A missing picture is drawn as a label, so it needs a size of another kind. For one in a
        // table cell the lookup gives the table cell style.
        size_control(image, control_para_style(image));
    });
    end_update(true);
}

void TkqRVEditor::attachment_uploaded(const QString &key)
{
    begin_update(true);
    for_each_image(key, [](TkqImageItem *image) {
        // Only the two upload states become ready; a picture reported missing stays so.
        if (image->status() == IMAGE_STATUS_UPLOADING || image->status() == IMAGE_STATUS_UPLOAD_FAILED)
            image->set_status(IMAGE_STATUS_READY);
    });
    end_update(true);
    // Told after the update has ended, when all the copies have their new status.
    if (m_delegate)
        m_delegate->do_content_refreshed();
}

void TkqRVEditor::attachment_uploading(const QString &, int) {}

void TkqRVEditor::attachment_upload_temp_failed(const QString &key)
{
    begin_update(true);
    for_each_image(key, [](TkqImageItem *image) {
        // Only a running upload can fail, so other states are kept. A later attachment_uploaded
        // turns the failed state into ready.
        if (image->status() == IMAGE_STATUS_UPLOADING)
            image->set_status(IMAGE_STATUS_UPLOAD_FAILED);
    });
    end_update(true);
}

// ---- Footnote numbers ----

void TkqRVEditor::renumber_footnotes()
{
    // Cleared before the work, so that a footnote change from here on can queue another pass.
    m_renumber_queued = false;
    if (m_destroying)
        return;
    begin_update(false);
    RtDocument &doc = document();
    int number = 1;
    for (int i = 0; i < doc.item_count(); ++i)
        if (auto *footnote = qobject_cast<TkqFootnoteItem *>(doc.item_control(i))) {
            // Numbers start at 1 and follow the order of the items, so a footnote put in before
            // others moves all the later ones up.
            footnote->set_number(number++);
            // One more digit can make the control wider. The index is passed along, which saves a
            // search of the document for each footnote.
            size_control(footnote, doc.item_para_style(i), i);
        }
    end_update(true);
}

void TkqRVEditor::on_control_action(RtControlAction, QWidget *control)
{
    // The kind of action is not looked at: anything that happens to a footnote may change the
    // order. If a pass is already waiting it will cover this change too, so no second one is
    // queued.
    if (m_destroying || m_loading || m_renumber_queued || !qobject_cast<TkqFootnoteItem *>(control))
        return;
    m_renumber_queued = true;
    // Queued, because this is called while the document is handling the control, and renumbering
    // resizes items in that same document.
    QTimer::singleShot(0, this, [this] { renumber_footnotes(); });
}
