/*
 * Draws and drives the tag list: search, add, rename, recolour, reorder, delete and merge. Rows
 * are copies taken from tags() by reload_tags, and commands change tags() rather than the copies,
 * apart from the row order. relayout must follow a change of rows or checks, since footer, scroll
 * range and rename field depend on them. A press is stored by mouse_down and acted on by mouse_up,
 * using the same rectangles that paint_content draws. Three child line edits lie over painted
 * boxes, and eventFilter turns their keys and focus changes into commands.
 */
#include "library_views/tag_management_view.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "library/tags.h"
#include "library_views/tag_popups.h"
#include "ui/colors.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

namespace {

// Unscaled heights. Painting, hit testing and scrolling all derive row positions from these two
// values, so a row's look and its clickable area move together.
constexpr int kTagMgmtRowHeight = 34;
constexpr int kTagMgmtHeader = 62;

// Replaces each "%s" or "%d" of a UI text by the next argument.
QString tag_mgmt_format(QString text, const QStringList &args)
{
    // The earlier of the two markers is filled first, so arguments follow the order in the text,
    // whichever kind each marker is. With "%s has %d" and the arguments Work and 3, the result is
    // "Work has 3". Arguments left over when no marker remains are dropped.
    for (const QString &arg : args) {
        const qsizetype s = text.indexOf(QLatin1String("%s"));
        const qsizetype d = text.indexOf(QLatin1String("%d"));
        const qsizetype at = s < 0 ? d : (d < 0 ? s : std::min(s, d));
        if (at < 0)
            break;
        text.replace(at, 2, arg);
    }
    return text;
}

QString tag_mgmt_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

QFont tag_mgmt_font(const TkqBaseView *view, int points)
{
    QFont f;
    set_default_ui_font(f);
    // Points become pixels at 96 per inch before scaling, in whole numbers: 10 points give 960 /
    // 72 = 13 and 9 points give 12. The lower bound of 1 is there because Qt does not accept a
    // pixel size of zero.
    f.setPixelSize(std::max(1, view->scale(points * 96 / 72)));
    return f;
}

QColor tag_mgmt_color(TColor color, int alpha = 255)
{
    return tcolor_to_qcolor(color, alpha);
}

void tag_mgmt_round_rect(QPainter &p, const QRect &r, int radius, TColor fill, TColor outline)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(tag_mgmt_color(outline), 1));
    p.setBrush(tag_mgmt_color(fill));
    // The half pixel inset puts the 1 px pen on pixel centres, so the outline stays sharp and
    // inside the rectangle.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The keyboard focus: a 2 px outline over the box's own.
void tag_mgmt_focus_ring(QPainter &p, const QRect &r, int radius, int width)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(tag_mgmt_color(colors().sheet_card_selected_focus_background()), width));
    p.setBrush(Qt::NoBrush);
    // A pen is drawn centred on its path, so the path moves in by half the width to keep the whole
    // ring inside the box. With width 2 and a box starting at 20, the path runs at 21 and the ring
    // covers 20 to 22.
    const qreal in = width / 2.0;
    p.drawRoundedRect(QRectF(r).adjusted(in, in, -in, -in), radius, radius);
    p.restore();
}

// The box's modal result; the message box's Cancel is the default answer.
int tag_mgmt_ask(const QString &prompt, const QString &ok_caption, QWidget *parent)
{
    TkqMsgBoxRequest request;
    request.prompt = prompt;
    request.caption = application_title();
    request.type = TkqMsgDlgType::Warning;
    request.parent = parent;
    request.buttons = MB_OK | MB_CANCEL;
    request.button_captions = {ok_caption, tag_mgmt_text("btn_cancel")};
    // Index 1 is the second caption, Cancel. The callers go on only for MR_OK, so every other
    // result leaves the tags alone.
    request.default_index = 1;
    bool checked = false;
    return msg_box_ex(request, checked);
}

QLineEdit *tag_mgmt_edit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    // The view paints the box and the focus ring around the field, so the field's own frame and
    // the macOS focus ring are turned off.
    edit->setFrame(false);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    return edit;
}

} // namespace

// Picks the tag with the highest sheet count to survive and adds up all counts. The strict
// comparison keeps the first of equals: counts 3, 7, 7 give survivor 1 and sum 17. An empty list
// leaves the plan as it was constructed.
TkqTagMergePlan plan_tag_merge(const QList<int> &sheet_counts)
{
    TkqTagMergePlan plan;
    for (int i = 0; i < sheet_counts.size(); ++i) {
        plan.sum += sheet_counts.at(i);
        if (plan.survivor < 0 || sheet_counts.at(i) > sheet_counts.at(plan.survivor))
            plan.survivor = i;
    }
    return plan;
}

TkqTagManagementView::TkqTagManagementView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form)
{
    // Without tracking, Qt reports moves only while a button is held, and the row under the
    // pointer would not light up.
    setMouseTracking(true);
}

TkqTagManagementView::~TkqTagManagementView()
{
    // Run here while the object is still of this class; once the base destructor runs, overrides
    // of this class can no longer be reached.
    uninit_view();
}

// Creates the three edits before anything that uses them: the tab order, the signal connections
// and apply_theme. The edits for a new name and for renaming start hidden and are shown by
// open_new_panel and start_rename.
void TkqTagManagementView::init_view(QWidget *)
{
    m_search_edit = tag_mgmt_edit(this);
    m_new_edit = tag_mgmt_edit(this);
    m_rename_edit = tag_mgmt_edit(this);
    m_new_edit->hide();
    m_rename_edit->hide();
    for (QLineEdit *edit : {m_search_edit, m_new_edit, m_rename_edit})
        edit->installEventFilter(this);
    // Tab goes from the search box to the add button (the view itself, which
    // draws its focus there) and on to the name box while one is open.
    setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(m_search_edit, this);
    QWidget::setTabOrder(this, m_new_edit);
    connect(m_search_edit, &QLineEdit::textChanged, this, [this] { search_changed(); });
    // The Add button is painted as enabled or disabled by this text, so each change needs a
    // repaint.
    connect(m_new_edit, &QLineEdit::textChanged, this, [this] { update(); });
    set_fixed_header(scale(kTagMgmtHeader));
    set_fixed_footer(scale(20));
    apply_theme();
}

void TkqTagManagementView::done_view()
{
    // The colour picker is a separate popup opened on behalf of this view, so it is closed along
    // with it.
    hide_tag_color_picker(this);
    m_tags.clear();
}

void TkqTagManagementView::lang_changed()
{
    // The edits are used without a null test here, so init_view must have run.
    m_search_edit->setPlaceholderText(tag_mgmt_text("tag_search_placeholder"));
    m_new_edit->setPlaceholderText(tag_mgmt_text("tag_new_placeholder"));
    update();
}

void TkqTagManagementView::apply_theme()
{
    set_color(colors().window_background());
    for (QLineEdit *edit : {m_search_edit, m_new_edit, m_rename_edit}) {
        // Tolerates a theme change that comes before init_view has created the edits.
        if (!edit)
            continue;
        edit->setFont(tag_mgmt_font(this, 10));
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, tag_mgmt_color(colors().text()));
        pal.setColor(QPalette::Base, tag_mgmt_color(colors().editor_background()));
        // Base and Window both take the colour of the painted box, so the field blends into it.
        pal.setColor(QPalette::Window, tag_mgmt_color(colors().editor_background()));
        pal.setColor(QPalette::PlaceholderText, tag_mgmt_color(colors().gray_text()));
        edit->setPalette(pal);
    }
    update();
}

// ---- Rows --------------------------------------------------------------------

void TkqTagManagementView::reload_tags()
{
    // Rebuilds the rows from scratch, keeping those whose title contains the search text in any
    // case: "wor" finds "Homework" and "Work". An empty search text keeps every tag.
    m_tags.clear();
    for (const std::unique_ptr<TkqTag> &tag : tags().get_tags()) {
        if (!m_filter_text.isEmpty() && !tag->title().contains(m_filter_text, Qt::CaseInsensitive))
            continue;
        m_tags.append(std::make_shared<TkqManagedTag>(
            TkqManagedTag{tag->guid(), tag->title(), tag->color(), tag->sheet_count()}));
    }
    // Checks are dropped only for tags that no longer exist. They are tested against tags() and
    // not against the rows, so a checked tag hidden by the search stays checked and still counts
    // for a merge.
    m_checked.erase(std::remove_if(m_checked.begin(),
                                   m_checked.end(),
                                   [](const QString &guid) { return !tags().get_tag_by_guid(guid); }),
                    m_checked.end());
    relayout();
}

void TkqTagManagementView::relayout()
{
    // The order matters. layout_content sets the footer height, the content height follows, and
    // only then is the scroll limit current. The offset is lowered to that limit, as fewer rows or
    // a taller footer may have changed it, and the rename field is placed last from the final
    // offset.
    layout_content();
    update_content_height();
    set_top_offset(std::min(top_offset(), max_offset()));
    place_rename_edit();
    update();
}

int TkqTagManagementView::measure_content()
{
    // Rows only; the header and footer are set apart as fixed areas.
    return int(m_tags.size()) * scale(kTagMgmtRowHeight);
}

QRect TkqTagManagementView::row_rect(int index) const
{
    // Rows are placed in view coordinates, with the scroll offset taken off. At scale 1 with an
    // offset of 10, row 2 starts at 62 + 68 - 10 = 120.
    const int top = scale(kTagMgmtHeader) + scale(kTagMgmtRowHeight) * index - top_offset();
    return ltrb(scale(21), top, width() - scale(21), top + scale(kTagMgmtRowHeight));
}

int TkqTagManagementView::row_index_at(int y) const
{
    // Rows scrolled under the header or footer cannot be hit there, even though their rectangles
    // reach into those areas.
    if (y < fixed_header() || y >= height() - fixed_footer())
        return -1;
    const int content_y = y + top_offset() - scale(kTagMgmtHeader);
    // Tested before dividing, because integer division rounds toward zero and would turn a small
    // negative position into row 0.
    if (content_y < 0)
        return -1;
    // The inverse of row_rect: with an offset of 10, y = 125 gives 73, and 73 / 34 is row 2. Space
    // below the last row gives -1.
    const int index = content_y / scale(kTagMgmtRowHeight);
    return index < m_tags.size() ? index : -1;
}

// Splits a row into click zones, each a little larger than the sign drawn in it. At scale 1 and
// width 480 they are handle 21 to 40, check box 41 to 64, colour 65 to 88, title 89 to 424 and
// delete 425 to 457. Where no handles are shown, their zone belongs to nothing.
int TkqTagManagementView::row_part_at(int x) const
{
    const int l = scale(21);
    const int w = width();
    if (handles_shown() && x >= l && x < l + scale(20))
        return kHandle;
    if (x >= l + scale(20) && x < l + scale(44))
        return kCheck;
    if (x >= l + scale(44) && x < l + scale(68))
        return kColor;
    if (x >= w - scale(55) && x < w - scale(22))
        return kDelete;
    if (x >= l + scale(68) && x < w - scale(55))
        return kTitle;
    return kNone;
}

void TkqTagManagementView::layout_content()
{
    const int w = width();
    const int h = height();
    set_fixed_header(scale(kTagMgmtHeader));
    // The taller footer makes room for the bar of checked tags: 20 below it, 36 for the bar itself
    // and 16 between it and the list.
    set_fixed_footer(m_checked.isEmpty() ? scale(20) : scale(72));
    m_add_rect = ltrb(w - scale(50), scale(16), w - scale(20), scale(46));
    m_search_rect = ltrb(scale(20), scale(16), m_add_rect.left() - scale(10), scale(46));
    if (m_search_edit)
        m_search_edit->setGeometry(m_search_rect.left() + scale(8),
                                   m_search_rect.top() + scale(5),
                                   std::max(1, m_search_rect.width() - scale(16)),
                                   m_search_rect.height() - scale(8));
    if (!m_checked.isEmpty()) {
        m_bulk_rect = ltrb(scale(20), h - scale(56), w - scale(20), h - scale(20));
        // QRect::right() and bottom() name the last pixel inside, hence the + 1 wherever an edge
        // is measured from them.
        m_merge_rect = ltrb(m_bulk_rect.right() + 1 - scale(128),
                            m_bulk_rect.top() + scale(5),
                            m_bulk_rect.right() + 1 - scale(8),
                            m_bulk_rect.bottom() + 1 - scale(5));
    } else {
        // Emptied so that no stale bar rectangle remains once the last check is gone.
        m_bulk_rect = QRect();
        m_merge_rect = QRect();
    }
    // The panel hangs below the add button, flush with its right edge. At width 480 it spans 180
    // to 460. In a view narrower than 320 it shrinks, and its left edge stays at 20, in line with
    // the search box.
    const int pw = std::min(scale(280), w - scale(40));
    const int pr = m_add_rect.right() + 1;
    const int pt = m_add_rect.bottom() + 1 + scale(6);
    m_new_panel_rect = ltrb(pr - pw, pt, pr, pt + scale(86));
    const int pl = m_new_panel_rect.left();
    m_new_color_rect = ltrb(pl + scale(12), pt + scale(12), pl + scale(36), pt + scale(36));
    m_new_add_rect = ltrb(pr - scale(100), pt + scale(48), pr - scale(12), pt + scale(74));
    m_new_cancel_rect = ltrb(pr - scale(188), pt + scale(48), pr - scale(108), pt + scale(74));
    if (m_new_edit) {
        m_new_edit->setGeometry(pl + scale(50), pt + scale(15), std::max(1, pw - scale(62)), scale(20));
        // Visibility follows m_adding_tag, so any relayout brings the field into step with the
        // panel.
        m_new_edit->setVisible(m_adding_tag);
    }
}

// ---- Painting ----------------------------------------------------------------

QRect TkqTagManagementView::new_name_box_rect() const
{
    const QRect &p = m_new_panel_rect;
    // The painted box is larger than the edit placed inside it by layout_content, leaving a margin
    // around the text. Both are measured from the panel, so they must be changed together.
    return ltrb(p.left() + scale(44), p.top() + scale(10), p.right() + 1 - scale(12), p.top() + scale(38));
}

int TkqTagManagementView::paint_content()
{
    QPainter &p = *paint_canvas();
    const int w = width();
    const int h = height();
    const TkqColors &c = colors();
    const QFont font_a = tag_mgmt_font(this, 10);
    const QFont font_b = tag_mgmt_font(this, 9);
    const int radius = scale(5);
    // 1.
    tag_mgmt_round_rect(p, m_search_rect, radius, c.editor_background(), c.editor_flag());
    tag_mgmt_round_rect(p, m_add_rect, radius, c.editor_background(), c.editor_flag());
    if (m_search_edit->hasFocus())
        tag_mgmt_focus_ring(p, m_search_rect, radius, scale(2));
    // Focus on the view itself stands for focus on the add button, which is painted and is no
    // widget of its own.
    if (hasFocus())
        tag_mgmt_focus_ring(p, m_add_rect, radius, scale(2));
    p.setPen(QPen(tag_mgmt_color(c.text()), scale(2)));
    // An inset of 9 on each side of the 30 wide button leaves a plus sign 12 across.
    const QRectF plus = QRectF(m_add_rect).adjusted(scale(9), scale(9), -scale(9), -scale(9));
    p.drawLine(QPointF(plus.left(), plus.center().y()), QPointF(plus.right(), plus.center().y()));
    p.drawLine(QPointF(plus.center().x(), plus.top()), QPointF(plus.center().x(), plus.bottom()));
    // 2.
    const QRect list = ltrb(scale(20), scale(kTagMgmtHeader), w - scale(20), h - fixed_footer());
    tag_mgmt_round_rect(p, list, radius, c.editor_background(), c.editor_flag());
    if (m_tags.isEmpty()) {
        p.setFont(font_b);
        p.setPen(tag_mgmt_color(c.gray_text()));
        p.drawText(list, Qt::AlignCenter, tag_mgmt_text("tag_no_tags"));
    }
    // 3.
    p.save();
    // Keeps partly scrolled rows from being painted over the search box and the footer.
    p.setClipRect(ltrb(0, fixed_header(), w, h - fixed_footer()));
    const QFontMetrics metrics_a(font_a);
    for (int i = 0; i < m_tags.size(); ++i) {
        const QRect r = row_rect(i);
        // Rows wholly outside the list area are skipped, so a long list costs little more to paint
        // than a short one.
        if (r.bottom() < fixed_header() || r.top() >= h - fixed_footer())
            continue;
        const TkqManagedTag &tag = *m_tags.at(i);
        const int l = r.left();
        const int mid = r.top() + r.height() / 2;
        p.setRenderHint(QPainter::Antialiasing, true);
        // While a row is dragged, the row it would be dropped on is marked in the same way as the
        // hovered one.
        if (i == m_hover_index || (m_dragging && i == m_drag_over_index))
            p.fillRect(r.adjusted(0, 1, 0, -1), tag_mgmt_color(c.editor_list_hover_background()));
        if (handles_shown()) {
            const int dot = std::max(2, scale(2));
            const int gap = scale(3);
            p.setPen(Qt::NoPen);
            p.setBrush(tag_mgmt_color(c.gray_text(), 190));
            // Centres three dots and two gaps on the row. At scale 1 the dots are 2 and the gaps
            // 3, making 12 in all, so the first dot starts 6 above the middle.
            const int top = mid - (3 * dot + 2 * gap) / 2;
            for (int col = 0; col < 2; ++col)
                for (int row = 0; row < 3; ++row)
                    p.drawRoundedRect(QRectF(l + scale(8) + col * (dot + gap), top + row * (dot + gap), dot, dot),
                                      dot / 2.0,
                                      dot / 2.0);
        }
        // The check box, the colour dot and the cross must stay within the zones of row_part_at.
        // The box at 24 to 38 lies in the zone 20 to 44, and the dot at 48 to 62 in the zone 44 to
        // 68.
        const QRect box(l + scale(24), mid - scale(7), scale(14), scale(14));
        p.setPen(QPen(tag_mgmt_color(c.editor_flag()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), scale(2), scale(2));
        if (m_checked.contains(tag.guid)) {
            p.setPen(QPen(tag_mgmt_color(c.editor_headings()), scale(2)));
            const QPointF a(box.left() + scale(3), box.top() + scale(7));
            const QPointF b(box.left() + scale(6), box.bottom() + 1 - scale(3));
            const QPointF e(box.right() + 1 - scale(2), box.top() + scale(3));
            p.drawPolyline(QList<QPointF>{a, b, e});
        }
        p.setPen(Qt::NoPen);
        p.setBrush(hex_to_color(tag.color));
        p.drawEllipse(QRectF(l + scale(48), mid - scale(7), scale(14), scale(14)));
        const QRect cross(w - scale(49), r.top() + scale(7), scale(20), scale(20));
        p.setPen(QPen(tag_mgmt_color(c.gray_text()), 1));
        const QRectF x = QRectF(cross).adjusted(scale(5), scale(5), -scale(5), -scale(5));
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
        const QRect count_rect = ltrb(w - scale(125), r.top(), cross.left() - scale(8), r.bottom() + 1);
        p.setFont(font_b);
        p.setPen(tag_mgmt_color(c.gray_text()));
        p.drawText(count_rect,
                   Qt::AlignRight | Qt::AlignVCenter,
                   tag_mgmt_format(tag_mgmt_text("tag_sheet_count"), {QString::number(tag.sheet_count)}));
        // The title gets the space between the colour dot and the count, and longer text ends in
        // an ellipsis. place_rename_edit uses the same left and right limits, so the field covers
        // exactly this text span: 93 to 347 at width 480.
        const QRect title_rect = ltrb(l + scale(72), r.top(), count_rect.left() - scale(8), r.bottom() + 1);
        p.setFont(font_a);
        p.setPen(tag_mgmt_color(c.text()));
        p.drawText(title_rect,
                   Qt::AlignLeft | Qt::AlignVCenter,
                   metrics_a.elidedText(tag.title, Qt::ElideRight, title_rect.width()));
        // The separator is left out after the last row, where the list's own outline follows.
        // Smoothing is off so that the line fills one pixel row; the next row turns it on again.
        if (i + 1 < m_tags.size()) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(tag_mgmt_color(c.editor_flag(), 160), 1));
            p.drawLine(l + scale(48), r.bottom(), w - scale(28), r.bottom());
        }
    }
    // Ends the clipping, since the bar below lies in the footer and the panel may reach beyond the
    // list.
    p.restore();
    // 4.
    if (!m_checked.isEmpty()) {
        tag_mgmt_round_rect(p, m_bulk_rect, radius, c.editor_background(), c.editor_flag());
        p.setFont(font_b);
        p.setPen(tag_mgmt_color(c.gray_text()));
        p.drawText(ltrb(m_bulk_rect.left() + scale(12),
                        m_bulk_rect.top(),
                        m_merge_rect.left() - scale(8),
                        m_bulk_rect.bottom() + 1),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   tag_mgmt_format(tag_mgmt_text("tag_selected_count"), {QString::number(m_checked.size())}));
        // The same limit of two is tested in mouse_down and merge_checked, so the button looks
        // enabled exactly when it can be pressed.
        const bool enabled = m_checked.size() >= 2;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(tag_mgmt_color(enabled ? c.button_background() : c.editor_disabled_background()));
        p.drawRoundedRect(QRectF(m_merge_rect), radius, radius);
        p.setPen(tag_mgmt_color(enabled ? c.button_text() : c.gray_text()));
        p.drawText(m_merge_rect, Qt::AlignCenter, tag_mgmt_text("tag_merge_selected"));
    }
    // 5.
    if (m_adding_tag) {
        // Painted last because the panel lies on top of the list.
        tag_mgmt_round_rect(p, m_new_panel_rect, scale(6), c.window_background(), c.editor_flag());
        p.setPen(QPen(tag_mgmt_color(c.editor_flag()), 1));
        p.setBrush(hex_to_color(m_new_color));
        p.drawEllipse(QRectF(m_new_color_rect).adjusted(0.5, 0.5, -0.5, -0.5));
        tag_mgmt_round_rect(p, new_name_box_rect(), radius, c.editor_background(), c.editor_flag());
        if (m_new_edit->hasFocus())
            tag_mgmt_focus_ring(p, new_name_box_rect(), radius, scale(2));
        tag_mgmt_round_rect(p, m_new_cancel_rect, radius, c.editor_background(), c.editor_flag());
        p.setFont(font_b);
        p.setPen(tag_mgmt_color(c.text()));
        // The caption is shared with real buttons, where "&" marks the access key. Drawn as plain
        // text, the sign itself would show.
        p.drawText(m_new_cancel_rect, Qt::AlignCenter, tag_mgmt_text("btn_cancel").remove(QLatin1Char('&')));
        const bool enabled = !m_new_edit->text().trimmed().isEmpty();
        p.setPen(Qt::NoPen);
        p.setBrush(tag_mgmt_color(enabled ? c.button_background() : c.editor_disabled_background()));
        p.drawRoundedRect(QRectF(m_new_add_rect), radius, radius);
        p.setPen(tag_mgmt_color(enabled ? c.button_text() : c.gray_text()));
        p.drawText(m_new_add_rect, Qt::AlignCenter, tag_mgmt_text("tag_add"));
    }
    return measure_content();
}

// ---- Pointer -----------------------------------------------------------------

void TkqTagManagementView::mouse_down(int x, int y, bool left, bool, bool)
{
    if (!left)
        return;
    // A press only records what was hit; mouse_up carries it out. State left by an earlier press
    // is cleared first.
    m_pressed_index = -1;
    m_pressed_part = kNone;
    m_dragging = false;
    m_drag_over_index = -1;
    m_pressed_y = y;
    const QPoint pt(x, y);
    // Tested before the panel is closed below. Otherwise a press on the button with the panel open
    // would close it here, and mouse_up would open it again.
    if (m_add_rect.contains(pt)) {
        m_pressed_part = kAdd;
        return;
    }
    if (m_adding_tag) {
        if (m_new_panel_rect.contains(pt)) {
            if (m_new_color_rect.contains(pt))
                m_pressed_part = kNewColor;
            else if (m_new_cancel_rect.contains(pt))
                m_pressed_part = kNewCancel;
            else if (m_new_add_rect.contains(pt) && !m_new_edit->text().trimmed().isEmpty())
                m_pressed_part = kNewAdd;
            // The panel takes each press inside it, so the rows beneath are not hit. A press on
            // Add with a blank name is swallowed too.
            return;
        }
        // A press elsewhere closes the panel and then goes on, so the same click can still act on
        // a row.
        close_new_panel();
    }
    if (!m_checked.isEmpty() && m_bulk_rect.contains(pt)) {
        if (m_checked.size() >= 2 && m_merge_rect.contains(pt))
            m_pressed_part = kMerge;
        // The bar also takes presses that miss its button or come with a single tag checked.
        return;
    }
    m_pressed_index = row_index_at(y);
    if (m_pressed_index >= 0)
        m_pressed_part = row_part_at(x);
}

void TkqTagManagementView::mouse_move(int x, int y)
{
    // Rows covered by the open panel do not light up.
    const int hover = m_adding_tag && m_new_panel_rect.contains(x, y) ? -1 : row_index_at(y);
    bool changed = hover != m_hover_index;
    m_hover_index = hover;
    // A drag begins once the pointer has moved 4 scaled pixels up or down from the press, so an
    // unsteady click does not reorder. After that it lasts until release, even if the pointer
    // comes back to where it began.
    if (m_mousedown && m_pressed_part == kHandle && m_pressed_index >= 0 && handles_shown() &&
        (m_dragging || std::abs(y - m_pressed_y) >= scale(4))) {
        m_dragging = true;
        int over = hover;
        // Outside the rows the nearest end is the target. With five rows, a pointer in the header
        // gives row 0 and one below the list gives row 4.
        if (over < 0 && !m_tags.isEmpty())
            over = y < fixed_header() ? 0 : int(m_tags.size()) - 1;
        changed = changed || over != m_drag_over_index;
        m_drag_over_index = over;
    }
    if (changed)
        update();
}

void TkqTagManagementView::mouse_up(int x, int y, bool left, bool, bool)
{
    if (!left)
        return;
    const QPoint pt(x, y);
    // Copied because a command may open a message box, and events handled meanwhile could change
    // the members.
    const int part = m_pressed_part;
    const int pressed = m_pressed_index;
    if (m_dragging) {
        reorder(pressed, m_drag_over_index);
    } else {
        switch (part) {
        case kAdd:
            if (m_add_rect.contains(pt))
                m_adding_tag ? close_new_panel() : open_new_panel();
            break;
        case kNewColor:
            if (m_new_color_rect.contains(pt))
                open_new_color();
            break;
        case kNewCancel:
            if (m_new_cancel_rect.contains(pt))
                close_new_panel();
            break;
        case kNewAdd:
            if (m_new_add_rect.contains(pt))
                add_new_tag();
            break;
        case kMerge:
            if (m_merge_rect.contains(pt))
                merge_checked();
            break;
        case kNone:
            break;
        default:
            // The release must land on the same row and part as the press, so sliding off cancels
            // the click. The comparison also proves that the index still exists in m_tags. A
            // handle pressed without a drag passes this test but has no command.
            if (pressed >= 0 && row_index_at(y) == pressed && row_part_at(x) == part) {
                if (part == kCheck)
                    toggle_check(m_tags.at(pressed)->guid);
                else if (part == kColor)
                    open_row_color(pressed);
                else if (part == kDelete)
                    delete_row(pressed);
                else if (part == kTitle)
                    start_rename(pressed);
            }
            break;
        }
    }
    m_pressed_index = -1;
    m_pressed_part = kNone;
    m_dragging = false;
    m_drag_over_index = -1;
    update();
}

void TkqTagManagementView::mouse_leave()
{
    m_hover_index = -1;
    update();
}

void TkqTagManagementView::view_scrolled()
{
    // The rename field is a child widget and does not scroll with the painted rows.
    place_rename_edit();
}

// ---- Commands ----------------------------------------------------------------

void TkqTagManagementView::toggle_check(const QString &guid)
{
    if (m_checked.contains(guid))
        m_checked.removeAll(guid);
    else {
        m_checked.append(guid);
        m_checked.sort();
    }
    // A full relayout and not just a repaint: the first check opens the bar and raises the footer
    // from 20 to 72, and clearing the last one reverses that.
    relayout();
}

void TkqTagManagementView::reorder(int from, int to)
{
    if (to < 0 || from < 0 || from >= m_tags.size() || to == from)
        return;
    to = qBound(0, to, int(m_tags.size()) - 1);
    // Moves the row to the place of the target: A, B, C, D with row 0 dropped on row 2 becomes B,
    // C, A, D. The rows show the new order at once, and the full list of guids is then handed to
    // tags().
    m_tags.move(from, to);
    TkqStringArray guids;
    for (const PTkqManagedTag &row : m_tags)
        guids.append(row->guid);
    tags().reorder_tags(guids);
}

void TkqTagManagementView::open_new_panel()
{
    // Closes an open rename without saving its text, so that only one name is being edited.
    end_rename();
    m_adding_tag = true;
    m_new_color = tags().next_palette_color();
    m_new_edit->clear();
    // Runs after m_adding_tag is set, as it places the name field and sets its visibility from
    // that flag.
    layout_content();
    m_new_edit->show();
    m_new_edit->setFocus();
    update();
}

void TkqTagManagementView::close_new_panel()
{
    // Only a picker this view opened closes.
    hide_tag_color_picker(this);
    // Cleared before the field hides. If hiding moves the focus to the search box, the FocusIn
    // branch of eventFilter then finds no open panel and does not call this again.
    m_adding_tag = false;
    m_selecting_new_color = false;
    m_new_edit->hide();
    m_new_edit->clear();
    update();
}

void TkqTagManagementView::warn_name_taken(QLineEdit *edit)
{
    TkqMsgBoxRequest request;
    request.prompt = tag_mgmt_text("tag_name_taken");
    request.caption = application_title();
    request.type = TkqMsgDlgType::Warning;
    request.parent = window();
    request.buttons = MB_OK;
    request.button_captions = {tag_mgmt_text("btn_ok")};
    bool checked = false;
    msg_box_ex(request, checked);
    // Returns to the field with the text selected, so that typing replaces the refused name.
    edit->setFocus();
    edit->selectAll();
}

void TkqTagManagementView::add_new_tag()
{
    const QString name = m_new_edit->text().trimmed();
    if (name.isEmpty()) {
        m_new_edit->clear();
        return;
    }
    // A refused name leaves the panel open with its text. The search box's Enter handling reads
    // m_adding_tag afterwards to tell whether the tag was made.
    if (tags().title_taken(name, QString())) {
        warn_name_taken(m_new_edit);
        return;
    }
    const QString guid = tags().new_tag(name, m_new_color);
    if (guid.isEmpty())
        return;
    {
        // The search is emptied so that the new tag is not filtered out. Signals are blocked
        // because textChanged would reload the list here, before the panel is closed; the reload
        // below does it once.
        const QSignalBlocker block(m_search_edit);
        m_search_edit->clear();
    }
    m_filter_text.clear();
    close_new_panel();
    reload_tags();
    for (int i = 0; i < m_tags.size(); ++i)
        if (m_tags.at(i)->guid == guid) {
            // Scrolls just far enough to show the new row in full. With a height of 560 and a
            // footer of 20 the limit is 540; row 20 ends at 776, so the offset grows by 236 from
            // zero.
            const QRect r = row_rect(i);
            if (r.top() < fixed_header())
                set_top_offset(top_offset() - (fixed_header() - r.top()));
            else if (r.bottom() + 1 > height() - fixed_footer())
                set_top_offset(top_offset() + r.bottom() + 1 - (height() - fixed_footer()));
            place_rename_edit();
            update();
        }
}

void TkqTagManagementView::start_rename(int index)
{
    m_editing_guid = m_tags.at(index)->guid;
    m_rename_edit->setText(m_tags.at(index)->title);
    place_rename_edit();
    // Placing the field may already have ended the rename, if the row is missing or out of sight.
    // The field must then stay hidden.
    if (m_editing_guid.isEmpty())
        return;
    m_rename_edit->show();
    m_rename_edit->raise();
    m_rename_edit->setFocus();
    m_rename_edit->selectAll();
}

void TkqTagManagementView::place_rename_edit()
{
    if (m_editing_guid.isEmpty() || !m_rename_edit)
        return;
    int index = -1;
    for (int i = 0; i < m_tags.size(); ++i)
        if (m_tags.at(i)->guid == m_editing_guid)
            index = i;
    // The row was deleted or filtered away, so the typed text is dropped.
    if (index < 0) {
        end_rename();
        return;
    }
    const QRect r = row_rect(index);
    // A row scrolled out of sight saves the text instead, since the field can no longer be shown
    // on it. If the name is taken, commit_rename warns and the rename stays open.
    if (r.bottom() < fixed_header() || r.top() >= height() - fixed_footer()) {
        commit_rename();
        return;
    }
    const int left = r.left() + scale(72);
    m_rename_edit->setGeometry(
        left, r.top() + scale(5), std::max(1, width() - scale(133) - left), scale(kTagMgmtRowHeight) - scale(9));
}

void TkqTagManagementView::commit_rename()
{
    // Both the warning box and hiding the field can take the focus and so call this again through
    // eventFilter. The flag stops that second run.
    if (m_committing_edit || m_editing_guid.isEmpty())
        return;
    m_committing_edit = true;
    const QString text = m_rename_edit->text().trimmed();
    // A blank name counts as giving up, and the tag keeps its title.
    if (text.isEmpty()) {
        m_committing_edit = false;
        end_rename();
        return;
    }
    if (tags().title_taken(text, m_editing_guid)) {
        warn_name_taken(m_rename_edit);
        m_committing_edit = false;
        return;
    }
    // Copied because end_rename clears the member. The rename is closed before the tag changes, so
    // a reload set off by the change finds no field to place.
    const QString guid = m_editing_guid;
    end_rename();
    tags().rename_tag(guid, text);
    m_committing_edit = false;
}

void TkqTagManagementView::end_rename()
{
    m_editing_guid.clear();
    if (m_rename_edit && m_rename_edit->isVisible()) {
        // Hiding the focused edit takes its focus: that must not commit again.
        const bool committing = m_committing_edit;
        m_committing_edit = true;
        m_rename_edit->hide();
        m_committing_edit = committing;
    }
}

void TkqTagManagementView::open_row_color(int index)
{
    m_selecting_new_color = false;
    // The guid is kept rather than the index, since rows may be reordered or reloaded while the
    // picker is open.
    m_color_guid = m_tags.at(index)->guid;
    const QRect r = row_rect(index);
    const int mid = r.top() + r.height() / 2;
    // The rectangle of the painted colour dot in screen coordinates, so the picker opens beside
    // it.
    const QRect anchor(mapToGlobal(QPoint(r.left() + scale(48), mid - scale(7))), QSize(scale(14), scale(14)));
    // The callback may outlive the view; the QPointer turns null when the view is destroyed and
    // the choice is then ignored.
    QPointer<TkqTagManagementView> self(this);
    show_tag_color_picker(
        anchor,
        m_tags.at(index)->color,
        form(),
        [self](const QString &color) {
            if (self)
                self->color_selected(color);
        },
        this);
}

void TkqTagManagementView::open_new_color()
{
    m_selecting_new_color = true;
    // With no row guid left over, a colour arriving after the panel has closed changes nothing.
    m_color_guid.clear();
    const QRect anchor(mapToGlobal(m_new_color_rect.topLeft()), m_new_color_rect.size());
    QPointer<TkqTagManagementView> self(this);
    show_tag_color_picker(
        anchor,
        m_new_color,
        form(),
        [self](const QString &color) {
            if (self)
                self->color_selected(color);
        },
        this);
}

void TkqTagManagementView::color_selected(const QString &color)
{
    if (m_selecting_new_color) {
        // The colour is only held here until add_new_tag creates the tag. Focus goes back to the
        // name, so typing can continue.
        m_new_color = color;
        m_new_edit->setFocus();
        update();
    } else if (!m_color_guid.isEmpty()) {
        const QString guid = m_color_guid;
        // Cleared before the change, so one opening of the picker recolours the row once.
        m_color_guid.clear();
        tags().recolor_tag(guid, color);
    }
}

void TkqTagManagementView::delete_row(int index)
{
    // A copy, because the question box handles events and the rows may be rebuilt while it is
    // open.
    const TkqManagedTag tag = *m_tags.at(index);
    QString prompt = tag_mgmt_format(tag_mgmt_text("tag_delete_confirm_title"), {tag.title});
    // The second paragraph, with the number of sheets, is left out for a tag that has none.
    if (tag.sheet_count > 0)
        prompt +=
            "\r\n\r\n" + tag_mgmt_format(tag_mgmt_text("tag_delete_confirm_body"), {QString::number(tag.sheet_count)});
    if (tag_mgmt_ask(prompt, tag_mgmt_text("tag_delete"), window()) != MR_OK)
        return;
    m_checked.removeAll(tag.guid);
    tags().delete_tags({tag.guid});
}

void TkqTagManagementView::merge_checked()
{
    if (m_checked.size() < 2)
        return;
    TkqStringArray guids;
    QList<int> counts;
    QStringList titles;
    // Goes through all tags and not the rows, so checked tags hidden by the search are merged too.
    // The three lists are filled together, so the survivor's index fits each of them.
    for (const std::unique_ptr<TkqTag> &tag : tags().get_tags())
        if (m_checked.contains(tag->guid())) {
            guids.append(tag->guid());
            counts.append(tag->sheet_count());
            titles.append(tag->title());
        }
    const TkqTagMergePlan plan = plan_tag_merge(counts);
    if (plan.survivor < 0)
        return;
    // Names the survivor, the number of tags that merge into it and the sum of the counts. Three
    // checked tags with counts 3, 7 and 7 give the second one's title, 2 and 17.
    const QString prompt =
        tag_mgmt_text("tag_merge_confirm_title") + "\r\n\r\n" +
        tag_mgmt_format(tag_mgmt_text("tag_merge_confirm_body"),
                        {titles.at(plan.survivor), QString::number(m_checked.size() - 1), QString::number(plan.sum)});
    if (tag_mgmt_ask(prompt, tag_mgmt_text("tag_merge_confirm_action"), window()) != MR_OK)
        return;
    // Cleared only after consent, so Cancel keeps the selection. The relayout below then removes
    // the bar.
    m_checked.clear();
    tags().merge_tags(guids, guids.at(plan.survivor));
    relayout();
}

void TkqTagManagementView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Keys that a child field leaves unhandled also reach this view, so hasFocus makes sure the
    // add button itself is meant. The keypad flag is masked out because the keypad's Enter carries
    // it.
    if (hasFocus() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        m_adding_tag ? close_new_panel() : open_new_panel();
        return;
    }
    TkqBaseView::keyPressEvent(event);
}

void TkqTagManagementView::focusInEvent(QFocusEvent *event)
{
    TkqBaseView::focusInEvent(event);
    // The ring around the add button depends on this focus, so it is redrawn here and in
    // focusOutEvent.
    update();
}

void TkqTagManagementView::focusOutEvent(QFocusEvent *event)
{
    TkqBaseView::focusOutEvent(event);
    update();
}

void TkqTagManagementView::search_changed()
{
    // Trimmed, so a search of spaces alone shows every tag.
    m_filter_text = m_search_edit->text().trimmed();
    reload_tags();
}

bool TkqTagManagementView::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the key. Enter and Escape handled here therefore do not reach the
    // dialog, where Escape would close it.
    if (event->type() == QEvent::KeyPress) {
        const auto *key_event = static_cast<QKeyEvent *>(event);
        const int key = key_event->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Alt with a letter is a command key, never typing: the field would
        // otherwise take the letter of a menu accelerator as text. (Alt with
        // Ctrl is AltGr on some keyboards and does type.)
        const Qt::KeyboardModifiers mods = key_event->modifiers() & ~Qt::KeypadModifier;
        if ((watched == m_new_edit || watched == m_rename_edit || watched == m_search_edit) &&
            (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !key_event->text().isEmpty())
            return true;
        if (watched == m_new_edit) {
            if (enter) {
                add_new_tag();
                return true;
            }
            if (key == Qt::Key_Escape) {
                close_new_panel();
                return true;
            }
        } else if (watched == m_rename_edit) {
            if (enter) {
                commit_rename();
                return true;
            }
            if (key == Qt::Key_Escape) {
                end_rename();
                return true;
            }
        } else if (watched == m_search_edit && key == Qt::Key_Escape) {
            // An empty box has nothing to clear: the key closes the dialog.
            if (m_search_edit->text().isEmpty())
                return false;
            // textChanged then runs search_changed, which brings all rows back.
            m_search_edit->clear();
            return true;
        } else if (watched == m_search_edit && enter) {
            // A name no tag has yet is made a tag; a tag's name only finds it.
            const QString name = m_search_edit->text().trimmed();
            if (!name.isEmpty() && !tags().title_taken(name, QString())) {
                // Goes through the panel so that the usual checks and the next palette colour
                // apply. open_new_panel clears the name field, so the text is set after it.
                open_new_panel();
                m_new_edit->setText(name);
                add_new_tag();
                // On success the focus returns to the search box. If the tag was not made, the
                // panel stays open with the name for correction.
                if (!m_adding_tag)
                    m_search_edit->setFocus();
            }
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == m_rename_edit) {
        // Leaving the field saves the name. The hiding done by end_rename also arrives here, but
        // the flag it sets makes the call do nothing.
        commit_rename();
    } else if (event->type() == QEvent::FocusIn && watched == m_search_edit && m_adding_tag) {
        // Only one of the two boxes is in use at a time: going back to the search drops the
        // unfinished new tag.
        close_new_panel();
    }
    // The boxes draw their outline in the focus colour.
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
        (watched == m_search_edit || watched == m_new_edit))
        update();
    return TkqBaseView::eventFilter(watched, event);
}
