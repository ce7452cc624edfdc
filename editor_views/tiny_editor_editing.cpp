// The small editor while the user edits: batches and undo groups, the keys
// it treats specially, undo and redo by whole actions, the image and link
// objects, the selection operations, the placeholder, the bar on selected
// paragraph breaks and the overlay scroll bar.

#include "editor_views/tiny_editor.h"

#include "editor/attachment_item.h"
#include "editor/editor_delegate.h"
#include "editor/image_item.h"

#include "core/display_utils.h"
#include "core/guid.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "core/threads.h"
#include "library/navi_mgr.h"
#include "platform/richview/painting.h"
#include "platform/richview/positions.h"
#include "ui/colors.h"
#include "ui/scroll_bars.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include <cstdlib>

namespace tiny_editor_editing {

// Compared in Undo with the gap between neighbouring steps, the limit itself included.
constexpr qint64 MERGE_MS = 2500;
// automatic_step knows the editor's own groups by this caption, so a user's action must not open a
// group under it.
const QString SCAN_GROUP = QStringLiteral("scan");
const QString MARKUP_GROUP = QStringLiteral("markup");
const QString DELETE_GROUP = QStringLiteral("delete");
const QString INSERTTEXT_GROUP = QStringLiteral("inserttext");

// Steps the editor makes on its own after a user's step.
bool automatic_step(const RtUndoInfo &info)
{
    switch (info.type) {
    case RtUndoType::para:
    case RtUndoType::tag:
    case RtUndoType::style_no:
        return true;
    // Groups are of the custom type whoever made them, so only the caption tells a scan from a
    // user's action such as a cut.
    case RtUndoType::custom:
        return info.caption == SCAN_GROUP;
    default:
        return false;
    }
}

// Keys that change nothing on their own: a selection stays when they are
// pressed.
bool modifier_only(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Escape:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

const QColor SKY_BLUE(0xA6, 0xCA, 0xF0);

} // namespace tiny_editor_editing

// ---- Batches and undo groups ----

void TkqRVTinyEditor::begin_update(bool)
{
    // Calls nest, and only the outermost opens the batch and holds back selection events. While
    // the count is above zero DoChange doesn't scan, so code inside a batch calls the scan itself.
    if (m_updating++ == 0) {
        begin_batch();
        lock_selection_events();
    }
}

void TkqRVTinyEditor::end_update()
{
    // A call without a matching begin_update is ignored rather than driving the count below zero.
    if (m_updating == 0 || --m_updating > 0)
        return;
    unlock_selection_events();
    end_batch();
}

void TkqRVTinyEditor::begin_undo_group(const QString &name)
{
    if (m_undoing || m_redoing)
        return;
    // Groups nest into one step under the outermost name; the names of inner groups are dropped.
    // While undoing or redoing no group is opened, as the replayed steps must not be wrapped in
    // new ones.
    if (m_in_group_undo++ == 0)
        undo_lists().begin_group(name);
}

void TkqRVTinyEditor::end_undo_group()
{
    // The same flags are tested as in begin_undo_group, so a pair is either skipped or counted as
    // a whole. The flags must therefore not change between the two calls.
    if (m_undoing || m_redoing || m_in_group_undo == 0)
        return;
    if (--m_in_group_undo == 0)
        undo_lists().end_group();
}

void TkqRVTinyEditor::DoChange(bool clear_redo, bool tag_change)
{
    // Steps replayed by an undo or redo also arrive here as changes. They must not clear the redo
    // list, or the first undo would leave nothing to redo.
    RtView::DoChange(clear_redo && !m_undoing && !m_redoing, tag_change);
    if (m_updating > 0 || m_undoing || m_redoing || m_loading)
        return;
    scan_after_change();
}

// ---- Undo and redo ----

void TkqRVTinyEditor::restyle_touched(int first, int last)
{
    RtDocument &doc = document();
    // A negative first item means that the steps touched nothing.
    if (first < 0 || doc.item_count() == 0)
        return;
    // Undone steps may have removed items since the range was collected, so both ends are brought
    // back inside the document.
    first = std::clamp(first, 0, doc.item_count() - 1);
    last = std::clamp(last, first, doc.item_count() - 1);
    RtPosition anchor, caret;
    // The scan can split and join items, which makes item numbers stale. The selection is
    // therefore carried across as positions and turned back into items afterwards.
    raw_selection_bounds(anchor, caret);
    const int anchor_pos = anchor.item >= 0 ? item_to_pos(doc, anchor.item, anchor.offset) : -1;
    const int caret_pos = caret.item >= 0 ? item_to_pos(doc, caret.item, caret.offset) : -1;
    const int from = item_to_pos(doc, first, doc.offset_before(first));
    const int to = item_to_pos(doc, last, doc.offset_after(last));
    // The re-scan styling of an undo is no step of its own.
    undo_lists().begin_ignore(RtUndoListKind::undo);
    undo_lists().begin_ignore(RtUndoListKind::redo);
    const int lost = rescan_range(from, to);
    undo_lists().end_ignore(RtUndoListKind::undo);
    undo_lists().end_ignore(RtUndoListKind::redo);
    // The scan returned how many positions it took out. With a range from 10 and 2 lost, 15
    // becomes 13, 11 is held at 10, and 8 stays because it lies before the range.
    auto fix = [&](int pos) { return pos > from ? std::max(from, pos - lost) : pos; };
    if (caret_pos > 0)
        set_selection_bounds(pos_to_item(doc, fix(anchor_pos)), pos_to_item(doc, fix(caret_pos)), false, false);
}

// An undo or redo brings back a link's markup; the control shows what it
// says again.
void TkqRVTinyEditor::sync_links(int first, int last)
{
    RtDocument &doc = document();
    if (first < 0)
        return;
    for (int i = std::max(0, first); i <= last && i < doc.item_count(); ++i) {
        auto *link = qobject_cast<TkqLinkItem *>(doc.item_control(i));
        // A link that already agrees with the document's markup is left alone, so it is neither
        // decoded nor resized.
        if (!link || link->get_text() == doc.item_text(i))
            continue;
        const QString &markup = doc.item_text(i);
        QString text, url, title;
        // The payload lies between the fixed prefix and the closing bracket, hence the extra 1
        // taken off the length.
        decode_link_payload(
            markup.mid(OBJECT_PREFIX_LENGTH, markup.size() - OBJECT_PREFIX_LENGTH - 1), text, url, title);
        link->set_text(text);
        link->set_url(url);
        link->set_title(title);
        // Comes after the new text is set, because the width is measured from it.
        size_object(link, i);
    }
}

// One action: the automatic steps on top and the user's step under them
// (for redo the user's step first, then the automatic steps over it).
int TkqRVTinyEditor::undo_one_action(bool redo, RtUndoType &type, QString &group, qint64 &time)
{
    // With a tag step and a style step on top of typed text, one undo takes back all three. The
    // redo then starts with the typed text and brings the automatic steps back after it.
    RtUndo &u = undo_lists();
    const RtUndoListKind list = redo ? RtUndoListKind::redo : RtUndoListKind::undo;
    int first = -1, last = -1;
    auto widen = [&] {
        if (u.touched_first() < 0)
            return;
        // Keeps the smallest range covering every step: touching items 3 to 4 and then 1 to 2
        // gives 1 to 4. Steps that touched nothing leave it as it is.
        first = first < 0 ? u.touched_first() : std::min(first, u.touched_first());
        last = std::max(last, u.touched_last());
    };
    auto step = [&] {
        const int before = u.count(list);
        if (redo)
            RtView::Redo();
        else
            RtView::Undo();
        widen();
        // Reports whether the list became shorter. The loops stop when it didn't, since they would
        // otherwise run on the same step for ever.
        return u.count(list) < before;
    };
    // Stays none if only automatic steps were found, which tells Undo to stop there.
    type = RtUndoType::none;
    if (!redo)
        while (u.count(list) > 0 && tiny_editor_editing::automatic_step(u.info(list)))
            if (!step())
                break;
    if (u.count(list) > 0) {
        // Read before the step is taken, because afterwards the top of the list is a different
        // step.
        const RtUndoInfo info = u.info(list);
        type = info.type;
        group = info.group_id;
        time = info.time_ms;
        step();
    }
    if (redo)
        while (u.count(list) > 0 && tiny_editor_editing::automatic_step(u.info(list)))
            if (!step())
                break;
    // Links are synced first, while the collected item numbers still hold; the restyling may
    // renumber items.
    sync_links(first, last);
    restyle_touched(first, last);
    return first;
}

void TkqRVTinyEditor::Undo()
{
    RtUndo &u = undo_lists();
    if (u.count(RtUndoListKind::undo) == 0)
        return;
    // Set before the batch opens and cleared after it closes, so that changes reported in between
    // start no scan and no undo group.
    m_undoing = true;
    begin_update();
    // The steps this undo moves to the redo list all get one new id. Redo uses it to bring the
    // whole run back in one go.
    u.set_group_id(RtUndoListKind::redo, new_guid_text(true));
    RtUndoType type;
    QString group;
    qint64 time = 0;
    undo_one_action(false, type, group, time);
    while (type != RtUndoType::none) {
        // The next user step: the topmost that is not automatic (the
        // bottom one always counts).
        const int n = u.count(RtUndoListKind::undo);
        if (n == 0)
            break;
        RtUndoInfo next;
        // Looks past automatic steps without undoing them, to decide whether the user's step
        // beneath belongs to the same action.
        for (int d = 0; d < n; ++d) {
            next = u.info(RtUndoListKind::undo, d);
            if (!tiny_editor_editing::automatic_step(next) || d == n - 1)
                break;
        }
        // Steps join if they share an id, or if neither has one and they are close in time. The
        // gap is measured from the step undone last: steps at 10000, 8000 and 6000 ms all go
        // together, as each gap is 2000, though the ends are 4000 apart.
        const bool same_id = !group.isEmpty() && next.group_id == group;
        const bool quick = group.isEmpty() && next.group_id.isEmpty() &&
                           std::abs(next.time_ms - time) <= tiny_editor_editing::MERGE_MS;
        // Steps of different types never merge, however close in time or alike in id.
        if (next.type != type || !(same_id || quick))
            break;
        undo_one_action(false, type, group, time);
    }
    // Cleared so that later steps on this list don't join the finished run.
    u.set_group_id(RtUndoListKind::redo, QString());
    end_update();
    m_undoing = false;
}

void TkqRVTinyEditor::Redo()
{
    RtUndo &u = undo_lists();
    if (u.count(RtUndoListKind::redo) == 0)
        return;
    m_redoing = true;
    begin_update();
    // The redone steps go back to the undo list under one new id, so the next undo can take them
    // together even if they were made far apart.
    u.set_group_id(RtUndoListKind::undo, new_guid_text(true));
    RtUndoType type;
    QString group;
    qint64 time = 0;
    undo_one_action(true, type, group, time);
    // Only the id counts here, not the time. An empty id stands for no group, so such a step is
    // redone alone.
    while (!group.isEmpty() && u.count(RtUndoListKind::redo) > 0 && u.info(RtUndoListKind::redo).group_id == group)
        undo_one_action(true, type, group, time);
    u.set_group_id(RtUndoListKind::undo, QString());
    end_update();
    m_redoing = false;
}

// ---- Keys and mouse ----

void TkqRVTinyEditor::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    // A connected slot can claim the key by setting the flag, and the editor then does nothing
    // with it.
    emit key_down(event, &handled);
    if (handled)
        return;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Ctrl+Enter and, below, Tab and Backtab insert nothing in this editor.
    if (enter && (mods & Qt::ControlModifier))
        return;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return;
    // Undo, Redo and Copy change nothing a re-scan would have to follow.
    const bool history =
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) || event->matches(QKeySequence::Copy);
    // Scrolling caused by a key press must not bring up the scroll bar. The former value is put
    // back at the end because the flag may already be on during a composition.
    const bool keep = m_no_show_scrollbar;
    m_no_show_scrollbar = true;
    if (history) {
        RtView::keyPressEvent(event);
    } else if (enter || key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // These keys can join or split paragraphs. The batch holds back the scan in DoChange until
        // the edit is complete, and then one explicit scan follows.
        begin_update();
        if (enter)
            edit_key(event); // Shift+Enter makes a paragraph like Enter
        else
            RtView::keyPressEvent(event);
        // Enter leaves a finished paragraph above the caret, which needs its own scan besides the
        // one at the caret.
        if (enter)
            scan_previous_para();
        scan_after_change();
        end_update();
    } else if (selection_exists() && !tiny_editor_editing::modifier_only(key)) {
        // A typed key replaces the selection, which is a deletion and an insertion. The batch
        // makes the scan wait for both.
        begin_update();
        RtView::keyPressEvent(event);
        scan_after_change();
        end_update();
    } else {
        // No batch is open here, so a change made by the key is scanned through DoChange.
        RtView::keyPressEvent(event);
    }
    m_no_show_scrollbar = keep;
}

void TkqRVTinyEditor::mousePressEvent(QMouseEvent *event)
{
    // Press, release and double click all pass over clicks with Ctrl held, so such a click doesn't
    // move the caret or the selection.
    if (event->modifiers() & Qt::ControlModifier)
        return;
    RtView::mousePressEvent(event);
}

void TkqRVTinyEditor::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier)
        return;
    RtView::mouseReleaseEvent(event);
}

void TkqRVTinyEditor::mouseMoveEvent(QMouseEvent *event)
{
    RtView::mouseMoveEvent(event);
}

void TkqRVTinyEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier)
        return;
    RtView::mouseDoubleClickEvent(event);
}

void TkqRVTinyEditor::wheelEvent(QWheelEvent *event)
{
    // The wheel shows the bar even if the view is already at its end and nothing scrolls.
    RtView::wheelEvent(event);
    show_vscrollbar();
}

void TkqRVTinyEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // On before the base class runs, since taking the composed text may already scroll.
    m_no_show_scrollbar = true;
    RtView::inputMethodEvent(event);
    m_no_show_scrollbar = composing(); // on for the whole composition
}

void TkqRVTinyEditor::changeEvent(QEvent *event)
{
    RtView::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled() && hasFocus())
        clearFocus(); // no caret in a disabled editor
}

void TkqRVTinyEditor::resizeEvent(QResizeEvent *event)
{
    RtView::resizeEvent(event);
    // Object sizes depend on the width of the editor, so each resize computes them anew.
    if (!m_loading)
        adjust_attachments_size();
}

// ---- Overlay scroll bar ----

void TkqRVTinyEditor::on_vscrolled()
{
    if (!m_no_show_scrollbar)
        show_vscrollbar();
}

void TkqRVTinyEditor::show_vscrollbar()
{
    if (m_vscrollbar)
        m_vscrollbar->start_showing(document_height(), vscroll_max(), vscroll_pos());
}

// ---- Selection ----

void TkqRVTinyEditor::get_sel_bounds(int &start_pos, int &end_pos, bool &inverted) const
{
    // Positions count through the whole document from 1. With no valid selection both bounds are
    // 0, and callers read that as none.
    RtPosition start, end;
    bool inv = false;
    selection_bounds(start, end, inv);
    inverted = inv;
    if (start.item < 0 || end.item < 0) {
        start_pos = end_pos = 0;
        return;
    }
    start_pos = item_to_pos(document(), start.item, start.offset);
    end_pos = item_to_pos(document(), end.item, end.offset);
}

void TkqRVTinyEditor::set_sel_bounds(int start_pos, int end_pos, bool inverted, bool)
{
    // Positions are turned into items, which needs at least one item. This variant scrolls to the
    // selection; set_sel_bounds_no_scroll leaves the view where it is.
    if (document().item_count() == 0)
        return;
    set_selection_bounds(pos_to_item(document(), start_pos), pos_to_item(document(), end_pos), inverted, true);
}

void TkqRVTinyEditor::set_sel_bounds_no_scroll(int start_pos, int end_pos, bool inverted, bool)
{
    if (document().item_count() == 0)
        return;
    set_selection_bounds(pos_to_item(document(), start_pos), pos_to_item(document(), end_pos), inverted, false);
}

int TkqRVTinyEditor::get_last_pos() const
{
    return last_pos(document());
}

void TkqRVTinyEditor::update_selection()
{
    int s = 0, e = 0;
    bool inv = false;
    get_sel_bounds(s, e, inv);
    if (s > 0)
        set_sel_bounds_no_scroll(s, e, inv);
}

void TkqRVTinyEditor::sel_all()
{
    select_all();
    update();
}

QString TkqRVTinyEditor::get_selected_text_in_single_line() const
{
    if (!selection_exists())
        return QString();
    const QString text = selected_text();
    // Keeps the part before the first break: "ab\ncd" gives "ab".
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    return lf < 0 ? text : text.left(lf);
}

QString TkqRVTinyEditor::cur_link(bool auto_select)
{
    const RtDocument &doc = document();
    RtPosition start, end;
    bool inv = false;
    selection_bounds(start, end, inv);
    if (start.item < 0)
        return QString();
    // A caret between two items belongs to the link on either side.
    int item = start.item;
    // A caret at the start of the item after a link steps back to the link. The step is not taken
    // across a paragraph start, where the two items don't touch.
    if (start == end && doc.item_style(item) != STYLE_URL && start.offset == doc.offset_before(item) && item > 0 &&
        !doc.is_para_start(item) && doc.item_style(item - 1) == STYLE_URL)
        item -= 1;
    // A selection running over more than one item is not taken as a link, even if it begins in
    // one.
    if (start != end && start.item != end.item)
        return QString();
    if (doc.item_style(item) != STYLE_URL)
        return QString();
    if (auto_select)
        set_selection_bounds({item, doc.offset_before(item)}, {item, doc.offset_after(item)}, false, false);
    const QString text = doc.item_text(item);
    // Link text with an at sign and no scheme separator is taken as a mail address.
    if (!text.contains(QLatin1String("://")) && text.contains(QLatin1Char('@')))
        return QStringLiteral("mailto:") + text;
    return text;
}

void TkqRVTinyEditor::on_selection_changed()
{
    // A selection of exactly one object hands the keyboard to it.
    int s = 0, e = 0;
    bool inv = false;
    get_sel_bounds(s, e, inv);
    // An object fills exactly one position and reads as a null character there, so any other
    // selection ends here.
    if (e != s + 1 || range_position_text(s, e) != QString(QChar(0)))
        return;
    const RtDocument &doc = document();
    // The item found for a boundary can be the one before the object. The walk goes forward to the
    // first object and focuses it only if it starts exactly at the selection; an item reaching
    // past that point ends the search.
    for (int i = pos_to_item(doc, s).item; i >= 0 && i < doc.item_count(); ++i) {
        if (auto *ctrl = qobject_cast<TkqAttachmentItem *>(doc.item_control(i))) {
            if (item_to_pos(doc, i, 0) == s)
                ctrl->setFocus();
            return;
        }
        if (item_to_pos(doc, i, doc.offset_after(i)) > s)
            return;
    }
}

// ---- Text and objects ----

void TkqRVTinyEditor::insert_text(const QString &text)
{
    begin_update();
    begin_undo_group(tiny_editor_editing::INSERTTEXT_GROUP);
    // The group takes in the scan too, so the insertion and what follows from it form one group.
    InsertTextW(text);
    scan_after_change();
    end_undo_group();
    end_update();
}

TkqAttachmentItem *TkqRVTinyEditor::make_object(int kind, const TkqAttachmentItemStyle &parsed)
{
    TkqAttachmentItem *ctrl = nullptr;
    if (kind == OBJECT_IMAGE) {
        TkqAttachmentItemStyle att = parsed;
        // Markup without a full size gets both numbers from the owner. If the owner doesn't know
        // them, both become 0, so no half-known size remains.
        if ((att.w == 0 || att.h == 0) && m_delegate) {
            int w = 0, h = 0;
            if (m_delegate->get_image_size(att.key, w, h)) {
                att.w = w;
                att.h = h;
            } else {
                att.w = att.h = 0;
            }
        }
        auto *image = new TkqImageItem(att, this, m_form);
        image->set_size(QStringLiteral("small"));
        if (m_delegate) {
            QImage picture;
            int status = IMAGE_STATUS_READY, progress = 0;
            const bool ok =
                m_delegate->load_image(att.key, att.original_name, QStringLiteral("small"), picture, status, progress);
            // Set even if the load failed, since the status decides whether the object is drawn
            // and sized as missing.
            image->set_status(status);
            if (ok && !picture.isNull())
                image->set_image(picture);
        }
        ctrl = image;
    } else {
        auto *link = new TkqLinkItem(parsed, this, m_form);
        QString text, url, title;
        const QString markup = parsed.text;
        // The closing bracket is left out if it is there; otherwise -1 takes the rest of the
        // string.
        const QString payload =
            markup.mid(OBJECT_PREFIX_LENGTH,
                       markup.endsWith(QLatin1Char(']')) ? markup.size() - OBJECT_PREFIX_LENGTH - 1 : -1);
        decode_link_payload(payload, text, url, title);
        link->set_text(text);
        link->set_url(url);
        link->set_title(title);
        ctrl = link;
    }
    ctrl->hide();
    ctrl->set_color(tcolor_to_qcolor(colors().editor_background()));
    QFont font(option().font_name());
    font.setPointSize(option().font_size());
    ctrl->setFont(font);
    wire_object(ctrl);
    // Comes last because the size depends on the font, the link text and the image status set
    // above.
    ctrl->resize(object_size(ctrl));
    return ctrl;
}

QSize TkqRVTinyEditor::object_size(TkqAttachmentItem *ctrl) const
{
    const QMargins m = margins();
    // The width left for an object. At a scale of 1, an editor 400 wide with margins of 5 on each
    // side leaves 380.
    const int room = width() - scaled(m.left() + m.right() + 10);
    if (auto *image = qobject_cast<TkqImageItem *>(ctrl)) {
        if (image->missing()) {
            const QString text = lang_res().get(QStringLiteral("flag_invalid_img"));
            return QSize(QFontMetrics(ctrl->font()).horizontalAdvance(text) + scaled(20), m_standard_line_height + 4);
        }
        // A picture takes a ninth of the room but is based on no less than 60. At a scale of 1,
        // room of 380 gives 42, so 60 is used and the size is 59 by 56; room of 900 gives 99 by
        // 96.
        const int w0 = std::max(scaled(60), room / 9);
        return QSize(w0 + scaled(3) - scaled(4), w0 - scaled(4));
    }
    auto *link = qobject_cast<TkqLinkItem *>(ctrl);
    const int text_w = QFontMetrics(ctrl->font()).horizontalAdvance(link ? link->text() : QString());
    // As wide as the text plus padding, up to the room. With room of 380, a text of 90 gives 110
    // and one of 500 gives 380. The lower bound of 1 covers an editor so narrow that the room is
    // negative.
    return QSize(std::max(1, std::min(text_w + scaled(20), room)), m_standard_line_height + 4);
}

void TkqRVTinyEditor::size_object(TkqAttachmentItem *ctrl, int item)
{
    const QSize size = object_size(ctrl);
    // While loading, or for a control not yet in the document, there is no item to update.
    if (m_loading || item < 0) {
        ctrl->resize(size);
        return;
    }
    // An unchanged size leaves the item unmarked.
    if (ctrl->size() == size)
        return;
    ctrl->resize(size);
    RtDocument &doc = document();
    // The size is the control's own state, no step of the user's.
    doc.mark_changed(item);
    if (auto *image = qobject_cast<TkqImageItem *>(ctrl))
        doc.set_item_valign(item, image->missing() ? RtVAlign::middle : RtVAlign::bottom);
}

void TkqRVTinyEditor::adjust_attachments_size()
{
    RtDocument &doc = document();
    bool any = false;
    for (int i = 0; i < doc.item_count(); ++i)
        if (auto *ctrl = qobject_cast<TkqAttachmentItem *>(doc.item_control(i))) {
            try {
                size_object(ctrl, i);
            } catch (...) {
                // A refused resize leaves the old size.
            }
            any = true;
        }
    // The layout is refreshed once, after all objects have their new sizes.
    if (any)
        format_changed();
}

int TkqRVTinyEditor::object_item(const TkqAttachmentItem *ctrl) const
{
    return ctrl ? document().find_control(ctrl) : -1;
}

void TkqRVTinyEditor::focus_editor_queued()
{
    // The call may run after the editor is gone, so it holds a guarded pointer and tests it. The
    // editor may also have been disabled by then.
    QPointer<TkqRVTinyEditor> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (self && self->isEnabled())
            self->setFocus();
    });
}

void TkqRVTinyEditor::wire_object(TkqAttachmentItem *ctrl)
{
    QPointer<TkqRVTinyEditor> self(this);
    // Gives the position just before the object, or -1 if the editor is gone or the object is no
    // longer in the document. The handlers can outlive both conditions, so each one tests the
    // result.
    auto pos_of = [self](TkqAttachmentItem *c) {
        const int item = self ? self->object_item(c) : -1;
        return item < 0 ? -1 : item_to_pos(self->document(), item, 0);
    };
    // An object fills one position, so a delta of 0 puts the caret before it and 1 after it.
    auto caret_to = [self, pos_of](TkqAttachmentItem *c, int delta) {
        const int p = pos_of(c);
        if (p < 0)
            return false;
        self->set_sel_bounds_no_scroll(p + delta, p + delta);
        self->focus_editor_queued();
        return true;
    };
    auto then_key = [self, caret_to](TkqAttachmentItem *c, int key, Qt::KeyboardModifiers mods) {
        if (!caret_to(c, 0))
            return;
        QKeyEvent ev(QEvent::KeyPress, key, mods);
        // Up and Down first place the caret at the object and then run the base class's key
        // handling from there. Calling it directly skips the key_down signal, as the key was
        // pressed in the object and not in the editor.
        self->RtView::keyPressEvent(&ev);
    };
    ctrl->on_delpress = [self](TkqAttachmentItem *c) {
        if (self)
            self->delete_control(c, false);
    };
    ctrl->on_leftpress = [caret_to](TkqAttachmentItem *c) { caret_to(c, 0); };
    ctrl->on_rightpress = [caret_to](TkqAttachmentItem *c) { caret_to(c, 1); };
    ctrl->on_uppress = [then_key](TkqAttachmentItem *c) { then_key(c, Qt::Key_Up, Qt::NoModifier); };
    ctrl->on_downpress = [then_key](TkqAttachmentItem *c) { then_key(c, Qt::Key_Down, Qt::NoModifier); };
    ctrl->on_shiftuppress = [then_key](TkqAttachmentItem *c) { then_key(c, Qt::Key_Up, Qt::ShiftModifier); };
    ctrl->on_shiftdownpress = [then_key](TkqAttachmentItem *c) { then_key(c, Qt::Key_Down, Qt::ShiftModifier); };
    ctrl->on_shiftleftpress = [self, pos_of](TkqAttachmentItem *c) {
        const int p = pos_of(c);
        if (p < 0)
            return;
        // Selects the object and the position before it, with the caret at the front: an object at
        // 5 gives 4 to 6. An object at position 1 has nothing before it, so nothing happens.
        const int after = p + 1;
        if (after <= 2)
            return;
        self->set_sel_bounds_no_scroll(after - 2, after, true);
        self->focus_editor_queued();
    };
    ctrl->on_shiftrightpress = [self, pos_of](TkqAttachmentItem *c) {
        const int p = pos_of(c);
        if (p < 0)
            return;
        // Selects the object and the position after it: an object at 5 gives 5 to 7, cut short at
        // the end of the document.
        self->set_sel_bounds_no_scroll(p, std::min(p + 2, self->get_last_pos()));
        self->focus_editor_queued();
    };
    ctrl->on_got_focus = [self, pos_of](TkqAttachmentItem *c) {
        const int p = pos_of(c);
        if (p < 0)
            return;
        // Events are held back because on_selection_changed gives focus to a selected object, and
        // this handler runs when an object gains focus.
        self->lock_selection_events();
        self->set_sel_bounds_no_scroll(p, p);
        self->unlock_selection_events();
    };
    ctrl->on_dblclick = [self](TkqAttachmentItem *c) {
        if (self)
            self->double_click_control(c);
    };
    ctrl->on_mouse_up = [self](TkqAttachmentItem *c, Qt::MouseButton button, QPoint screen) {
        if (!self || !self->m_delegate || button != Qt::RightButton)
            return;
        if (auto *image = qobject_cast<TkqImageItem *>(c))
            self->m_delegate->popup_image_menu(image, image->show_size(), screen.x(), screen.y());
        else if (auto *link = qobject_cast<TkqLinkItem *>(c))
            self->m_delegate->popup_link_menu(link, screen.x(), screen.y());
    };
}

void TkqRVTinyEditor::double_click_control(TkqAttachmentItem *ctrl)
{
    if (object_item(ctrl) < 0 || !m_delegate)
        return;
    if (auto *image = qobject_cast<TkqImageItem *>(ctrl)) {
        m_delegate->open_attachment(image->key());
        return;
    }
    auto *link = qobject_cast<TkqLinkItem *>(ctrl);
    if (!link)
        return;
    QString text = link->text(), url = link->url(), title = link->title();
    // The owner edits local copies, so a refusal leaves the link as it was. An edit that changes
    // nothing also ends below, without an undo step.
    if (!m_delegate->edit_link(link, text, url, title))
        return;
    if (text == link->text() && url == link->url() && title == link->title())
        return;
    // Looked up again, because the document may have changed while the owner had control.
    const int item = object_item(link);
    if (item < 0)
        return;
    begin_update();
    begin_undo_group(tiny_editor_editing::MARKUP_GROUP);
    const bool text_changed = text != link->text();
    link->set_url(url);
    link->set_title(title);
    if (text_changed) {
        link->set_text(text);
        size_object(link, item);
    }
    // The markup is built from the link's fields, so they must all be set before this line.
    change_item_text(item, link->get_text());
    const int after = item_to_pos(document(), item, 1);
    set_sel_bounds_no_scroll(after, after);
    end_undo_group();
    end_update();
}

// A selected object is the one with keyboard focus, not one inside a text selection. Returns null
// if none has it.
TkqAttachmentItem *TkqRVTinyEditor::selected_control() const
{
    const RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i) {
        auto *ctrl = qobject_cast<TkqAttachmentItem *>(doc.item_control(i));
        if (ctrl && ctrl->hasFocus())
            return ctrl;
    }
    return nullptr;
}

void TkqRVTinyEditor::delete_selection_for_insert()
{
    if (!selection_exists())
        return;
    // Forms a group of its own unless the caller has already opened one.
    begin_update();
    begin_undo_group(tiny_editor_editing::DELETE_GROUP);
    DeleteSelection(false);
    scan_after_change();
    end_undo_group();
    end_update();
}

void TkqRVTinyEditor::insert_object(TkqAttachmentItem *ctrl, const QString &markup)
{
    begin_update();
    begin_undo_group(tiny_editor_editing::MARKUP_GROUP);
    // If the document refuses the object, the focus and the caret stay where they were.
    if (insert_control(markup, ctrl, RtVAlign::bottom)) {
        setFocus();
        scan_after_change();
        // The scan may have renumbered items, so the object is looked up afterwards. The caret
        // then goes just behind it.
        const int item = object_item(ctrl);
        if (item >= 0) {
            const int after = item_to_pos(document(), item, 1);
            set_sel_bounds_no_scroll(after, after);
        }
    }
    end_undo_group();
    end_update();
}

bool TkqRVTinyEditor::caret_item_ready()
{
    // An empty document has no item for the caret; an object needs one.
    if (document().item_count() == 0) {
        // An empty text item gives the caret a place at position 1. It has to be laid out before
        // the caret is set.
        document().add_text(QString(), STYLE_NORMAL, 0);
        format();
        set_sel_bounds_no_scroll(1, 1);
    }
    return caret_item() >= 0;
}

void TkqRVTinyEditor::insert_image(const QString &key, const QString &original_filename, int w, int h)
{
    if (!isEnabled() || !caret_item_ready())
        return;
    delete_selection_for_insert();
    // Key K, name a.jpg and a size of 640 by 480 give "![img:K?a.jpg?640x480]". The document keeps
    // this text as the object's content.
    const QString markup = QStringLiteral("![img:") + key + QLatin1Char('?') + original_filename + QLatin1Char('?') +
                           QString::number(w) + QLatin1Char('x') + QString::number(h) + QLatin1Char(']');
    TkqAttachmentItemStyle att;
    att.key = key;
    att.original_name = original_filename;
    att.w = w;
    att.h = h;
    att.text = markup;
    insert_object(make_object(OBJECT_IMAGE, att), markup);
    // Keeps the new attachment from being cleaned away.
    navi_mgr().add_cur_sheet_newly_added_attachment(key);
}

void TkqRVTinyEditor::insert_link(const QString &link_text, const QString &link_url, const QString &link_title)
{
    if (!isEnabled() || !caret_item_ready())
        return;
    delete_selection_for_insert();
    // Only the markup is passed on; make_object decodes the text, the address and the title from
    // it again.
    const QString markup = link_markup(link_text, link_url, link_title);
    TkqAttachmentItemStyle att;
    att.text = markup;
    insert_object(make_object(OBJECT_LINK, att), markup);
}

void TkqRVTinyEditor::delete_control(TkqAttachmentItem *ctrl, bool with_following_enter)
{
    const int item = object_item(ctrl);
    if (item < 0)
        return;
    RtDocument &doc = document();
    const int start = item_to_pos(doc, item, 0);
    // The object fills one position, and a paragraph break after it one more. An object at 5 is
    // removed as 5 to 6, or as 5 to 7 together with its break.
    int end = start + 1;
    if (with_following_enter && item + 1 < doc.item_count() && doc.is_para_start(item + 1))
        end = start + 2;
    begin_update();
    begin_undo_group(tiny_editor_editing::MARKUP_GROUP);
    set_sel_bounds_no_scroll(start, end);
    RtView::DeleteSelection(false);
    scan_after_change();
    // The scan can move the selection, so the caret is put back where the object was.
    set_sel_bounds_no_scroll(start, start);
    end_undo_group();
    end_update();
    focus_editor_queued();
}

// ---- Attachment status ----

void TkqRVTinyEditor::for_images(const QString &key, const std::function<void(TkqImageItem *, int)> &fn)
{
    // The same picture can stand in several places, and each object with the key is visited. The
    // item number is valid only while the callback neither adds nor removes items.
    begin_update();
    RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i) {
        auto *image = qobject_cast<TkqImageItem *>(doc.item_control(i));
        if (image && image->key() == key)
            fn(image, i);
    }
    end_update();
}

void TkqRVTinyEditor::attachment_ready(const QString &key)
{
    for_images(key, [this](TkqImageItem *image, int item) {
        if (!m_delegate)
            return;
        QImage picture;
        int status = IMAGE_STATUS_READY, progress = 0;
        // If the picture can't be loaded, the object keeps its present look.
        if (m_delegate->load_image(
                image->key(), image->original_name(), image->show_size(), picture, status, progress)) {
            image->set_status(status);
            image->set_image(picture);
            size_object(image, item); // out of the missing look
        }
    });
    format_changed();
}

void TkqRVTinyEditor::attachment_not_exists(const QString &key)
{
    for_images(key, [this](TkqImageItem *image, int item) {
        // The status is set before the sizing, which asks the image whether it is missing.
        image->set_status(IMAGE_STATUS_MISSING);
        size_object(image, item);
    });
    format_changed();
}

// Upload progress changes nothing on show here.
void TkqRVTinyEditor::attachment_uploading(const QString &, int) {}

void TkqRVTinyEditor::attachment_uploaded(const QString &key)
{
    for_images(key, [](TkqImageItem *image, int) {
        // Only the two upload states become ready. A missing picture stays missing until
        // attachment_ready loads it.
        if (image->status() == IMAGE_STATUS_UPLOADING || image->status() == IMAGE_STATUS_UPLOAD_FAILED)
            image->set_status(IMAGE_STATUS_READY);
    });
}

void TkqRVTinyEditor::attachment_upload_temp_failed(const QString &key)
{
    for_images(key, [](TkqImageItem *image, int) {
        if (image->status() == IMAGE_STATUS_UPLOADING)
            image->set_status(IMAGE_STATUS_UPLOAD_FAILED);
    });
}

// ---- Painting ----

void TkqRVTinyEditor::paint_overlay(QPainter &painter)
{
    paint_hint(painter);
}

void TkqRVTinyEditor::paint_hint(QPainter &painter)
{
    const RtDocument &doc = document();
    // A single empty text item counts as empty too, since that is what caret_item_ready leaves in
    // an empty document. Text being composed is not yet in the document, so it is tested
    // separately below.
    const bool empty =
        doc.item_count() == 0 || (doc.item_count() == 1 && doc.is_text_item(0) && doc.item_text(0).isEmpty());
    if (!empty || m_ime_inputting || composing() || m_text_hint.isEmpty())
        return;
    const RtTextStyle &st = m_rvs.text_style(STYLE_NORMAL);
    QFont font(st.font_name);
    font.setPointSizeF(st.size);
    painter.save();
    painter.setFont(font);
    painter.setPen(m_text_hint_color);
    // Built from two corner points, both of which belong to the rectangle: at a scale of 1, a
    // width of 200 runs from 4 to 192 and gives 189 for the text, which is shortened to fit.
    const QRect rect(QPoint(scaled(4), scaled(4)), QPoint(width() - 8, height() - 8));
    const QString text = QFontMetrics(font).elidedText(m_text_hint, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

// The paragraph's break lies inside the selection: a bar after the text of
// its last line.
void TkqRVTinyEditor::paint_break_bar(QPainter &painter, const RtParaBack &back)
{
    const RtDocument &doc = document();
    // The last paragraph has no break after it, and a background that belongs to another document
    // is not handled here.
    if (back.doc != &doc || !selection_exists() || back.para + 1 >= doc.para_count())
        return;
    int s = 0, e = 0;
    bool inv = false;
    get_sel_bounds(s, e, inv);
    const int last = doc.para_last_item(back.para);
    const int break_pos = item_to_pos(doc, last, doc.offset_after(last));
    // The break follows the paragraph's last position. With the break at 8, a selection from 3 to
    // 8 ends before it and shows no bar, while 3 to 9 includes it.
    if (!(s <= break_pos && break_pos < e))
        return;
    int text_item = last;
    // Goes back over trailing objects to the last text item, whose line gives the bar its place
    // and height. A paragraph of objects alone gets no bar.
    while (text_item >= doc.para_first_item(back.para) && !doc.is_text_item(text_item))
        --text_item;
    if (text_item < doc.para_first_item(back.para))
        return;
    const QRect at = doc.offset_rect(text_item, doc.offset_after(text_item));
    if (at.isEmpty() && at.height() <= 0)
        return;
    // The shift from document to painting coordinates: a paragraph at 100 in the document that is
    // painted at 30 moves the bar by -70.
    const QPoint origin = back.rect.topLeft() - doc.para_rect(back.para).topLeft();
    painter.fillRect(QRect(at.x() + origin.x(), at.y() + origin.y(), scaled(8), at.height()),
                     tiny_editor_editing::SKY_BLUE);
}
