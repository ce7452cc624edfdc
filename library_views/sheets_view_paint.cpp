// The sheet list's cards, their footer line, the empty states, the drop
// line and the hover and list animations.

#include "library_views/sheets_view.h"
#include "library_views/tag_popups.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"

#include <QtCore/QLocale>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <cmath>

namespace svgeo = sheets_view_geometry;

namespace {

// Paints the sheet list and drives its motion. paint_content walks the rows from top to bottom,
// has draw_sheet_card render each card into an image, places that image, adds the footer and
// stores the rectangles of cards, tags and buttons in view coordinates. Two kinds of motion feed
// it. The hover timer counts each row's inflating or deflating step down to 0, while the list
// timer moves m_animation_ratio towards 1 for an insertion (type 1) or a removal (type 2). The
// prepare methods set the scroll offsets for a list animation before its ticks and paints use
// them.
QColor sv_paint_color(TColor color, int alpha = 255)
{
    QColor c = kit_qcolor(color);
    c.setAlpha(alpha);
    return c;
}

} // namespace

// ---- Pure steps --------------------------------------------------------------

int sheets_view_geometry::hover_step(qint64 elapsed_ms, int current)
{
    // The step follows from the elapsed time, not from the number of ticks, so a late tick skips
    // steps instead of slowing the animation. A row starts at 5: at 39 ms it keeps its step, at
    // 130 ms it is at 2, and from 200 ms on it is at 0, which means finished.
    if (elapsed_ms > 199)
        return 0;
    if (elapsed_ms >= 160)
        return 1;
    if (elapsed_ms >= 120)
        return 2;
    if (elapsed_ms >= 80)
        return 3;
    if (elapsed_ms >= 40)
        return 4;
    return current;
}

// Steps count down from 5 to 1, so the table is read from its end: step 5 gives 243 x 122 and step
// 1 gives 247 x 126. Step 0 or a step out of range falls back to the base card size. Sizes are
// design units that the caller still has to scale.
QSize sheets_view_geometry::inflate_size(int step)
{
    static const QSize sizes[] = {{247, 126}, {247, 124}, {245, 124}, {245, 122}, {243, 122}};
    return step >= 1 && step <= 5 ? sizes[step - 1] : QSize(svgeo::kCardWidth, svgeo::kCardHeight);
}

// Must stay in line with inflate_size, entry by entry, so that the corners grow rounder together
// with the card: 8 at step 5, 10 at step 1.
int sheets_view_geometry::inflate_radius(int step)
{
    static const int radii[] = {10, 9, 9, 8, 8};
    return step >= 1 && step <= 5 ? radii[step - 1] : 8;
}

// The same sizes as in inflate_size in reverse order, so a card at step 5 starts at 247 x 126 and
// shrinks to 243 x 122 at step 1.
QSize sheets_view_geometry::deflate_size(int step)
{
    static const QSize sizes[] = {{243, 122}, {245, 122}, {245, 124}, {247, 124}, {247, 126}};
    return step >= 1 && step <= 5 ? sizes[step - 1] : QSize(svgeo::kCardWidth, svgeo::kCardHeight);
}

int sheets_view_geometry::deflate_radius(int step)
{
    static const int radii[] = {8, 8, 9, 9, 10};
    return step >= 1 && step <= 5 ? radii[step - 1] : 8;
}

// Returns 1 for an insertion, 2 for a removal and 0 for no animation. Only the difference in
// length and the first mismatch count, so a pure reordering gives 0, and so does a change by two
// or more rows.
int sheets_view_geometry::detect_list_animation(const TkqStringArray &old_order, const TkqStringArray &new_order,
                                                QString &named_guid)
{
    named_guid.clear();
    const qsizetype grown = new_order.size() - old_order.size();
    if (grown == 1) {
        // Old {A, B} and new {A, X, B} first differ at index 1, which names X as the inserted row.
        // The loop is bounded by the shorter old list, so both lookups stay in range.
        for (qsizetype i = 0; i < old_order.size(); ++i) {
            if (new_order.at(i) != old_order.at(i)) {
                named_guid = new_order.at(i);
                return 1;
            }
        }
        // No mismatch along the old list means that the new row was appended.
        named_guid = new_order.last();
        return 1;
    }
    if (grown == -1) {
        // For a removal the name is that of the row which moved up into the gap, not of the
        // removed one: {A, B, C} to {A, C} names C.
        for (qsizetype i = 0; i < new_order.size(); ++i) {
            if (new_order.at(i) != old_order.at(i)) {
                named_guid = new_order.at(i);
                return 2;
            }
        }
        // The last row went, so nothing moved up and named_guid stays empty.
        return 2;
    }
    return 0;
}

// Returns the place to insert at, from 0 to rows.size(), or -1 when y is near no row. The slack
// applies above a row only, and the first matching row wins.
int sheets_view_geometry::drop_index(const QList<QPair<int, int>> &rows, int y, int slack)
{
    // With rows (10, 110) and (120, 220) and a slack of 10, y = 50 lies above the middle 60 and
    // gives 0, y = 60 gives 1, and y = 115 falls into the slack of the second row and also gives
    // 1.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int top = rows.at(i).first;
        const int bottom = rows.at(i).second;
        if (y >= top - slack && y <= bottom)
            return int(i) + (y >= (top + bottom) / 2 ? 1 : 0);
    }
    return -1;
}

QColor sheets_view_geometry::tag_color_from_hex(const QString &text)
{
    return hex_to_color(text);
}

// ---- Painting ----------------------------------------------------------------

QString TkqSheetsView::card_date_text(TDateTime value)
{
    return QLocale().toString(tdatetime_to_qdatetime(value).date(), QLocale::ShortFormat);
}

void TkqSheetsView::layout_content()
{
    // Centres the placeholder card horizontally. Its place does not depend on the scroll offset.
    m_placeholder_rect =
        QRect((width() - scale(svgeo::kCardWidth)) / 2, scale(10), scale(svgeo::kCardWidth), scale(svgeo::kCardHeight));
    if (m_info_panel) {
        m_info_panel->setGeometry(0, 0, width(), height());
        m_info_panel->place_controls();
    }
    update();
}

void TkqSheetsView::apply_theme()
{
    hide_tag_popup();
    set_color(colors().library_background());
    if (m_info_panel)
        m_info_panel->set_blurred(blurred());
    sv_theme_import_strip();
    update();
}

QFont TkqSheetsView::card_font(int points, bool bold) const
{
    QFont font(m_fontname);
    font.setPointSizeF(scale_float_to_form(form(), float(points)));
    font.setBold(bold);
    return font;
}

// Takes a size in design units and returns an image in device pixels that is painted in logical
// coordinates, because its device pixel ratio is set.
QImage TkqSheetsView::new_card_image(const QSize &design) const
{
    const qreal dpr = devicePixelRatioF();
    // Rounding up keeps the last partly covered pixel: 243 units at scale 1 and a ratio of 1.5 are
    // 364.5 pixels, so the image gets 365.
    QImage image(QSize(int(std::ceil(scale(design.width()) * dpr)), int(std::ceil(scale(design.height()) * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    fill_background32(image);
    return image;
}

int TkqSheetsView::paint_content()
{
    // The panel covers the whole view, as layout_content gives it the full size, so the list needs
    // no painting under a panel at rest. While the panel moves, the list is still visible beside
    // it and has to be drawn.
    if (m_info_panel && m_info_panel->isVisible() && !m_info_panel->moving())
        return 0;
    // Hit rectangles are rebuilt on every pass. Rows that are not drawn below keep rect_valid at
    // false, so their old rectangles must not be used.
    m_fav_btn_rect = m_pin_btn_rect = m_info_btn_rect = QRect();
    for (PTkqSheetsViewSheet r : std::as_const(m_sheets))
        r->rect_valid = false;
    if (m_sheets.isEmpty()) {
        paint_empty_state();
        return 0;
    }
    // The offset and y are in content coordinates. The offset is subtracted only where rectangles
    // are stored for the view.
    const int offset = top_offset();
    int y = scale(svgeo::kFirstRowTop);
    int glide = 0;
    // With no row to move up, a removal can still shorten the scroll range. The offset already has
    // its final value, so rows are drawn higher by the part still to go: from 300 to 200 at ratio
    // 0.25 the glide is 75, which looks like an offset of 275.
    if (m_animation_type == 2 && !m_animation_sheet && m_animation_end_top_offset < m_animation_start_top_offset)
        glide = int(std::lround((m_animation_start_top_offset - m_animation_end_top_offset) * (1 - m_animation_ratio)));
    // The row that moved up and all rows after it start one row height too low and close the gap.
    // With a height of 140 and a ratio of 0.25 they are still 105 lower.
    const int gap_shift = m_animation_type == 2 && m_animation_sheet
                              ? int(std::lround((1 - m_animation_ratio) * row_height(m_animation_sheet)))
                              : 0;
    bool after_removed = false;
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        PTkqSheetsViewSheet r = m_sheets.at(i);
        const int h = row_height(r);
        if (r == m_animation_sheet && m_animation_type == 2)
            after_removed = true;
        const int row_y = y - glide + (after_removed ? gap_shift : 0);
        // A row above the view is skipped before its card is rendered, but its height must still
        // be added or the rows after it would slide up.
        if (row_y + h < offset) {
            y += h;
            continue;
        }
        // Rows only go further down from here, so none of the rest can be visible.
        if (row_y > offset + height())
            break;

        TkqCardButtons buttons;
        QImage card = draw_sheet_card(r, buttons);
        const qreal dpr = card.devicePixelRatio();
        // Back to logical units. The size may exceed the base card while the row is hovered,
        // growing or shrinking.
        const QSize card_size = (QSizeF(card.size()) / dpr).toSize();
        const bool inserting = m_animation_type == 1 && r == m_animation_sheet;
        // An inserted row in the middle is uncovered by the rows painted after it, which overlap
        // it and move down. The last row has none after it, so its image is cut instead: 122 high
        // at ratio 0.5 shows the top 61.
        if (inserting && i == m_sheets.size() - 1 && m_animation_ratio < 1) {
            const int keep = int(std::lround(m_animation_ratio * card_size.height()));
            card = keep < 1 ? QImage() : card.copy(0, 0, card.width(), int(std::lround(keep * dpr)));
            if (!card.isNull())
                card.setDevicePixelRatio(dpr);
        }
        const int card_x = (width() - card_size.width()) / 2;
        // Cards are centred in a band 126 high, the height of the fully grown card, so growth
        // spreads evenly: a card 122 high sits 2 below the band's top, one of 126 at 0.
        const int card_y = row_y + (scale(126) - card_size.height()) / 2;
        if (!card.isNull())
            draw_bitmap32(card, card_x, card_y, false, false);
        // The footer waits until the growing row is within 10 units of its full height, since it
        // would otherwise be painted where the next row still is. The tag rectangle is emptied
        // meanwhile, so it cannot point at tags that are not shown.
        if (!inserting || std::lround(h * m_animation_ratio) >= h - scale(10))
            draw_row_footer(r, (width() - scale(svgeo::kCardWidth)) / 2, row_y);
        else
            r->tag_rect = QRect();

        // The width follows the grown card, while the height stays that of the base card.
        r->rect = QRect(card_x, card_y - offset, card_size.width(), scale(svgeo::kCardHeight));
        r->rect_valid = true;
        // The buttons were placed in the base-size drawing; twice the card's
        // horizontal place moves them over the grown card.
        const int shift_x = 2 * card_x;
        // Empty means that this row drew no such button. Without the test a later row would wipe
        // out the rectangle set by the hovered one.
        if (!buttons.fav.isEmpty())
            m_fav_btn_rect = buttons.fav.translated(shift_x, r->rect.top());
        if (!buttons.pin.isEmpty())
            m_pin_btn_rect = buttons.pin.translated(shift_x, r->rect.top());
        if (!buttons.info.isEmpty())
            m_info_btn_rect = buttons.info.translated(shift_x, r->rect.top());

        // A negative value means that no drag is over the list. The upper half of a card puts the
        // line above it and the lower half below it, the same split that drop_index uses.
        if (m_dragging_over_y >= 0) {
            const int top = r->rect.top();
            const int bottom = r->rect.bottom();
            if (m_dragging_over_y >= top - scale(10) && m_dragging_over_y <= bottom) {
                const int line_y = m_dragging_over_y < (top + bottom) / 2 ? top - scale(5) : bottom + scale(5);
                fill_rect(QRect(r->rect.left(), line_y, r->rect.width(), std::max(1, scale(1))),
                          colors().sheet_card_selected_focus_background());
            }
        }
        // The rows after an inserted one are pushed down by only the opened part of its height,
        // which makes the list part smoothly.
        if (inserting && m_animation_ratio < 1)
            y += int(std::lround(m_animation_ratio * h));
        else
            y += h;
    }
    // y cannot serve as the content height, because the loop stops at the first row below the
    // view.
    return measure_content();
}

// Draws one of three things: a lock card when the current groups are all locked, a line of text
// when no group or several are selected, or a plus card for exactly one group.
void TkqSheetsView::paint_empty_state()
{
    const TkqColors &c = colors();
    QPainter *p = paint_canvas();
    if (!p)
        return;
    // The width may have changed since the last layout.
    m_placeholder_rect =
        QRect((width() - scale(svgeo::kCardWidth)) / 2, scale(10), scale(svgeo::kCardWidth), scale(svgeo::kCardHeight));
    int alpha = 255;
    // The mouse-down colour is tested first, so a pressed placeholder does not show the hover
    // colour although the pointer is over it.
    TColor plus = c.sheet_card_plus(alpha);
    if (m_down_placehoder)
        plus = c.sheet_card_plus_mousedown(alpha);
    else if (m_in_placehoder)
        plus = c.sheet_card_plus_hover(alpha);
    const QColor plus_color = sv_paint_color(plus, alpha);
    int card_alpha = 255;
    const TColor card = c.sheet_card_placeholder(card_alpha);

    if (sheets().cur_groups_all_locked()) {
        fill_round_rect(m_placeholder_rect, card, card_alpha, scale(5), true, false);
        const QPixmap lock =
            TkqImages::load_image(c.is_dark() ? QStringLiteral("lockbig_w") : QStringLiteral("lockbig"), form(), true);
        if (!lock.isNull()) {
            // The picture's shape in the plus colour.
            QPixmap tinted(lock.size());
            tinted.setDevicePixelRatio(lock.devicePixelRatio());
            tinted.fill(Qt::transparent);
            {
                QPainter tp(&tinted);
                tp.drawPixmap(0, 0, lock);
                // SourceIn keeps the coverage of the lock picture and replaces its colour, so one
                // picture follows the normal, hover and pressed colours of the plus sign. The
                // inner block ends the painter before the pixmap is drawn.
                tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tp.fillRect(QRectF(QPointF(0, 0), lock.deviceIndependentSize()), plus_color);
            }
            // QRect::center() rounds down because right() is left + width - 1. A rect from 0 with
            // width 10 has its centre at 4, and adding 1 gives the true middle 5.
            const QSizeF size = lock.deviceIndependentSize();
            p->drawPixmap(QPointF(m_placeholder_rect.center().x() + 1 - size.width() / 2,
                                  m_placeholder_rect.center().y() + 1 - size.height() / 2),
                          tinted);
        }
        return;
    }
    const int count = sheets().cur_groups_count();
    if (count != 1) {
        const QString text =
            lang_res().get(count == 0 ? QStringLiteral("no_group_sel") : QStringLiteral("multiple_groups_sel"));
        QFont font(m_fontname);
        font.setPointSizeF(scale_float_to_form(form(), 12));
        draw_text(text, font, c.gray_text(), 255, rect(), true, true);
        return;
    }
    fill_round_rect(m_placeholder_rect, card, card_alpha, scale(5), true, false);
    const QPointF mid = QRectF(m_placeholder_rect).center();
    const qreal half = scale(10);
    // At scale 1 the upper stroke runs from -10 to -1 and the lower one from 1 to 10. The gap of 2
    // is exactly the pen width of the horizontal stroke.
    const qreal arm = scale(9);
    const qreal pen = scale(2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(plus_color, pen, Qt::SolidLine, Qt::FlatCap));
    p->drawLine(QPointF(mid.x() - half, mid.y()), QPointF(mid.x() + half, mid.y()));
    // Two halves that leave the crossing free, so that translucent strokes
    // do not overlap there.
    p->drawLine(QPointF(mid.x(), mid.y() - half), QPointF(mid.x(), mid.y() - half + arm));
    p->drawLine(QPointF(mid.x(), mid.y() + half - arm), QPointF(mid.x(), mid.y() + half));
    p->restore();
}

// Draws the content at base size whatever the state, then stretches the finished picture if the
// card is grown. Text therefore keeps its line breaks during the animation. The button rectangles
// returned refer to the base drawing.
QImage TkqSheetsView::draw_sheet_card(PTkqSheetsViewSheet row, TkqCardButtons &buttons)
{
    buttons = TkqCardButtons();
    // The branches below rank the states. An applied card and a pressed card keep the base size,
    // hence their empty branches, and a running animation goes before the resting hover size.
    const bool applied = m_draw_apply && m_apply_sheets.contains(row->guid);
    QSize size(svgeo::kCardWidth, svgeo::kCardHeight);
    int radius = 8;
    bool fitted = false;
    if (applied) {
    } else if (row->inflating >= 1) {
        size = svgeo::inflate_size(row->inflating);
        radius = svgeo::inflate_radius(row->inflating);
        fitted = true;
    } else if (row->deflating >= 1) {
        size = svgeo::deflate_size(row->deflating);
        radius = svgeo::deflate_radius(row->deflating);
        fitted = true;
    } else if (row == m_mousedown_sheet) {
    } else if (row == m_mouseover_sheet) {
        // The resting hover size is 2 wider than the last inflate step, so the card takes its
        // final width when the animation ends.
        size = QSize(249, 126);
        radius = 10;
        fitted = true;
    }
    const bool dragged = m_dragging_sheets.contains(row->guid);
    const bool removing = m_animation_type == 2 && row == m_animation_sheet;
    // Dragged cards and the animated row of a removal are treated as focused even when the view
    // has lost the focus.
    const bool focus = hasFocus() || dragged || removing;
    // A row that is being inserted is drawn as selected from its first frame, whether or not the
    // selection holds it yet.
    const bool sel = m_selected_sheets.contains(row->guid) || (m_animation_type == 1 && row == m_animation_sheet);
    const bool hot = row == m_mousedown_sheet || row == m_mouseover_sheet;

    QImage base = new_card_image(QSize(svgeo::kCardWidth, svgeo::kCardHeight));
    {
        QPainter p(&base);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        draw_card_content(p,
                          row,
                          QSize(scale(svgeo::kCardWidth), scale(svgeo::kCardHeight)),
                          scale(radius),
                          focus,
                          sel,
                          hot,
                          dragged || removing,
                          buttons);
    }
    if (!fitted)
        return base;
    // The stretch works in device pixels on both sides, so the ratio is taken off the source first
    // and the target sizes are multiplied by it.
    const qreal dpr = base.devicePixelRatio();
    QImage plain = base;
    plain.setDevicePixelRatio(1);
    QImage grown;
    fit_bitmap32(plain,
                 grown,
                 int(std::ceil(scale(size.width()) * dpr)),
                 int(std::ceil(scale(size.height()) * dpr)),
                 CL_NONE,
                 TkqDrawMode::Opaque);
    QImage target(grown.size(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    fill_background32(target);
    // The ratio has to be back before drawing. At a ratio of 2 an image still marked 1 would be
    // painted twice as large as the target.
    grown.setDevicePixelRatio(dpr);
    {
        QPainter p(&target);
        p.drawImage(QPoint(0, 0), grown);
    }
    target.setDevicePixelRatio(dpr);
    return target;
}

void TkqSheetsView::draw_card_content(QPainter &p, PTkqSheetsViewSheet row, const QSize &card, int radius, bool focus,
                                      bool sel, bool hot, bool dragged, TkqCardButtons &buttons)
{
    const TkqColors &c = colors();
    // This is the real focus of the view and decides background and text. The focus argument also
    // counts dragging and removal, and it is used for the buttons.
    const bool view_focus = hasFocus();
    // 2. Background.
    int alpha = 255;
    // Dragging outranks everything, then the view's focus, then selection, then hover. With focus
    // a selected card does not change under the pointer, without focus it does.
    TColor back;
    if (dragged)
        back = c.sheet_card_focused_background();
    else if (view_focus)
        back = sel ? c.sheet_card_selected_focus_background()
                   : (hot ? c.sheet_card_hover_background() : c.sheet_card_focused_background());
    else if (sel)
        back = hot ? c.sheet_card_selected_hover_background(alpha) : c.sheet_card_selected_background(alpha);
    else
        back = hot ? c.sheet_card_hover_background() : c.sheet_card_background();
    const QRectF whole(0, 0, card.width(), card.height());
    p.setPen(Qt::NoPen);
    p.setBrush(sv_paint_color(back, alpha));
    p.drawRoundedRect(whole, radius, radius);
    // 3. Frame.
    const bool really_dragged = m_dragging_sheets.contains(row->guid);
    const bool applied = m_draw_apply && m_apply_sheets.contains(row->guid);
    if (really_dragged || applied) {
        // On a card already filled with the frame's colour the frame would vanish, so an applied
        // card then gets the plain card background as its frame colour.
        TColor frame = c.sheet_card_selected_focus_background();
        if (!really_dragged && back == c.sheet_card_selected_focus_background() && alpha == 255)
            frame = c.sheet_card_background();
        // A stroke is centred on its path, so the path moves in by half a pen. Otherwise the outer
        // half would fall outside the image.
        const qreal pen = scale(2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(sv_paint_color(frame), pen));
        p.drawRoundedRect(whole.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), radius, radius);
    }
    // 4. Text.
    int text_alpha = 255;
    TColor text;
    if (dragged)
        text = c.sheet_card_focused_text(text_alpha);
    else if (view_focus && sel)
        text = c.sheet_card_selected_focus_text();
    else if (view_focus)
        text = c.sheet_card_focused_text(text_alpha);
    else if (sel)
        text = c.sheet_card_selected_text(text_alpha);
    else if (hot)
        text = c.sheet_card_hover_text(text_alpha);
    else
        text = c.sheet_card_focused_text(text_alpha);
    const QColor text_color = sv_paint_color(text, text_alpha);
    // Null stands for an empty sheet as well as for content that is not there yet. The
    // content_ready test that follows tells the two apart: an empty label or a download icon.
    const TkqSheetSummary *summary = row->content_ready && !row->empty ? row_summary(row) : nullptr;
    if (row->content_ready) {
        if (!summary) {
            int empty_alpha = 255;
            TColor empty = c.sheet_card_empty_sheet_text();
            // The label starts from its own colour and takes the card's text colour only where
            // selection or hover changed the background, so that it stays readable there.
            if (!dragged && view_focus && sel)
                empty = c.sheet_card_selected_focus_text();
            else if (!dragged && !view_focus && sel)
                empty = c.sheet_card_selected_text(empty_alpha);
            else if (!dragged && !view_focus && hot)
                empty = c.sheet_card_hover_text(empty_alpha);
            const QFont font = card_font(10, false);
            p.setFont(font);
            p.setPen(sv_paint_color(empty, empty_alpha));
            const QString label = QFontMetricsF(font).elidedText(lang_res().get(QStringLiteral("empty_sheet")),
                                                                 Qt::ElideRight,
                                                                 card.width() - scale(10));
            p.drawText(whole, Qt::AlignCenter, label);
        } else {
            const int box_w = scale(220);
            const qreal box_x = (card.width() - box_w) / 2.0 + scale(3);
            // For a card 122 high at scale 1 the text starts at 16 and may reach down to 110,
            // which is 4 more than the 90 used for centring.
            const qreal top = (card.height() - scale(90)) / 2.0;
            const qreal bottom = top + scale(94);
            // This is the height of a capital H, less than a whole line. It serves below as the
            // least room that makes another paragraph worth trying.
            const qreal line_h = QFontMetricsF(card_font(10, false)).boundingRect(QStringLiteral("H")).height();
            qreal y = top;
            p.setPen(text_color);
            for (const TkqSheetSummaryPara &para : *summary) {
                // Blank paragraphs take up no room, so the preview holds more text.
                if (para.text.isEmpty())
                    continue;
                const QFont font = card_font(10, para.bold);
                const QFontMetricsF metrics(font);
                QTextLayout layout(para.text, font);
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.beginLayout();
                qreal ly = 0;
                QList<QPair<int, int>> lines;
                bool cut = false;
                // Lines are only measured here and drawn afterwards, because the last one can be
                // shortened only once it is known that the text was cut.
                while (true) {
                    QTextLine line = layout.createLine();
                    if (!line.isValid())
                        break;
                    line.setLineWidth(box_w);
                    // The line that would cross the bottom is not recorded, so cut refers to text
                    // after the last recorded line.
                    if (y + ly + line.height() > bottom) {
                        cut = true;
                        break;
                    }
                    lines.append({line.textStart(), line.textLength()});
                    ly += line.height();
                }
                layout.endLayout();
                // Not even the first line of this paragraph fits, so the preview ends with the one
                // before, without an ellipsis.
                if (lines.isEmpty())
                    break;
                p.setFont(font);
                qreal ty = y;
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    QString piece = para.text.mid(lines.at(i).first, lines.at(i).second);
                    // The last line is taken again from its start to the end of the paragraph and
                    // elided. Eliding just the wrapped piece would add no ellipsis, since that
                    // piece already fits the box.
                    if (i == lines.size() - 1 && cut)
                        piece = metrics.elidedText(para.text.mid(lines.at(i).first), Qt::ElideRight, box_w);
                    // drawText with a point expects the baseline, hence the ascent. Trimming drops
                    // the space left at a wrap.
                    p.drawText(QPointF(box_x, ty + metrics.ascent()), piece.trimmed());
                    ty += metrics.height();
                }
                y = ty;
                if (cut || y > bottom - line_h)
                    break;
            }
        }
    } else {
        // 5. Still to be downloaded.
        const int ppi = picture_ppi(form());
        // The picture set goes by resolution: 120 ppi still takes the plain one, 144 the 1.5x one
        // and 168 or more the 2x one. Index 1 is for dark themes.
        const TkqImageArray icons = ppi >= 168  ? images().clouddownload_2x()
                                    : ppi > 120 ? images().clouddownload_1_5x()
                                                : images().clouddownload();
        const QPixmap icon = icons.value(c.is_dark() ? 1 : 0);
        if (!icon.isNull()) {
            const QSizeF s = icon.deviceIndependentSize();
            p.drawPixmap(
                QPointF(std::ceil((card.width() - s.width()) / 2), std::ceil((card.height() - s.height()) / 2)), icon);
        }
    }
    // 6. Buttons or flags.
    const bool show_btns = option().show_card_buttons() && m_flating_sheets.isEmpty() && m_animation_type == 0 && hot;
    bool flag_shown = false;
    // Flags and buttons share the top right corner, so only one kind is drawn. Buttons wait until
    // no card is growing or shrinking and no list animation runs, because their rectangles are
    // meant for a settled card.
    if (!show_btns) {
        const bool white = c.is_dark() || (view_focus && sel);
        const QString suffix = white ? QStringLiteral("_w") : QString();
        const QPixmap fav = row->fav ? TkqImages::load_image("flag_fav" + suffix, form(), true) : QPixmap();
        const QPixmap pin = row->pin ? TkqImages::load_image("flag_pin" + suffix, form(), true) : QPixmap();
        const qreal right = card.width();
        const qreal m5 = scale(5);
        // With both flags set the pin goes on top, 2 units further right, and the favourite flag
        // is placed below it, 2 units under the pin's height.
        if (!fav.isNull() && !pin.isNull()) {
            const QSizeF fs = fav.deviceIndependentSize();
            const QSizeF ps = pin.deviceIndependentSize();
            p.drawPixmap(QPointF(right + scale(2) - fs.width() - m5, m5), pin);
            p.drawPixmap(QPointF(right - fs.width() - m5, m5 + scale(2) + ps.height()), fav);
        } else if (!fav.isNull() || !pin.isNull()) {
            const QPixmap &one = fav.isNull() ? pin : fav;
            p.drawPixmap(QPointF(right - one.deviceIndependentSize().width() - m5, m5), one);
        }
        flag_shown = row->fav || row->pin;
    } else {
        const bool white = c.is_dark() || (focus && sel);
        const QString suffix = white ? QStringLiteral("_w") : QString();
        const int b = scale(22);
        const int right = card.width() - scale(5);
        // Pressed goes before hovered, and within each the colour depends on selection together
        // with focus. The corners reuse the card's radius.
        const auto draw_button = [&](const QRect &r, bool down, bool in, const QString &picture) {
            TColor color;
            if (down)
                color = focus && sel ? c.sheet_card_btn_focused_selected_mousedown_background()
                        : sel        ? c.sheet_card_btn_selected_mousedown_background()
                                     : c.sheet_card_btn_mousedown_background();
            else if (in)
                color = focus && sel ? c.sheet_card_btn_focused_selected_hover_background()
                        : sel        ? c.sheet_card_btn_selected_hover_background()
                                     : c.sheet_card_btn_hover_background();
            else
                color = focus && sel ? c.sheet_card_btn_focused_selected_background()
                        : sel        ? c.sheet_card_btn_selected_background()
                                     : c.sheet_card_btn_background();
            p.setPen(Qt::NoPen);
            p.setBrush(sv_paint_color(color));
            p.drawRoundedRect(QRectF(r), radius, radius);
            const QPixmap icon = TkqImages::load_image(picture + suffix, form(), true);
            if (!icon.isNull()) {
                const QSizeF s = icon.deviceIndependentSize();
                p.drawPixmap(QPointF(r.x() + std::ceil((r.width() - s.width()) / 2),
                                     r.y() + std::ceil((r.height() - s.height()) / 2)),
                             icon);
            }
        };
        if (row->show_buttons) {
            // Buttons are placed from right to left. On a card 240 wide at scale 1 the pin starts
            // at 213 and the favourite button at 187. If pins are not available, the favourite
            // button moves into the corner.
            int x = right - b;
            if (pins_available(false)) {
                buttons.pin = QRect(x, scale(4), b, b);
                draw_button(buttons.pin,
                            m_mouse_down_pin,
                            m_mouse_in_pin,
                            row->pin ? QStringLiteral("btn_unpin") : QStringLiteral("btn_pin"));
                x -= b + scale(4);
            }
            buttons.fav = QRect(x, scale(4), b, b);
            draw_button(buttons.fav,
                        m_mouse_down_fav,
                        m_mouse_in_fav,
                        row->fav ? QStringLiteral("btn_unfav") : QStringLiteral("btn_fav"));
        }
        // The info button does not depend on show_buttons, so a row without the upper two still
        // has it.
        buttons.info = QRect(right - b, card.height() - scale(4) - b, b, b);
        draw_button(buttons.info, m_mouse_down_info, m_mouse_in_info, QStringLiteral("btn_info"));
    }
    // 7. The Markdown badge.
    if (row->is_markdown) {
        const qreal bw = scale(20);
        const qreal bh = scale(12);
        // A flag takes the corner, so the badge moves 18 units to the left to stay clear of it.
        const qreal x = card.width() - scale(5) - bw - (flag_shown ? scale(18) : 0);
        draw_markdown_badge(p, QRectF(x, scale(5), bw, bh), text_color);
    }
}

// All strokes are fractions of the rectangle, so the badge can be drawn at any size. The painter's
// state is saved and restored, as pen and brush change.
void TkqSheetsView::draw_markdown_badge(QPainter &p, const QRectF &rect, const QColor &color)
{
    // The pen grows with the smaller side ratio but is at least 1: a 20 x 12 badge gets 1 and a 40
    // x 24 badge gets 2.
    const qreal pen = std::max<qreal>(1, std::min(rect.height() / 12, rect.width() / 20));
    const QRectF inner = rect.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    const qreal r = 0.35 * std::min(inner.width(), inner.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    QPen stroke(color, pen);
    stroke.setJoinStyle(Qt::RoundJoin);
    stroke.setCapStyle(Qt::RoundCap);
    p.setPen(stroke);
    p.drawRoundedRect(inner, r, r);
    const qreal top = inner.top() + inner.height() * 0.2;
    const qreal bottom = inner.bottom() - inner.height() * 0.2;
    const auto at_x = [&inner](qreal f) { return inner.left() + inner.width() * f; };
    // "M": three strokes from 17 % to 51 % of the width.
    p.drawPolyline(QPolygonF({QPointF(at_x(0.17), bottom),
                              QPointF(at_x(0.17), top),
                              QPointF(at_x(0.34), inner.top() + inner.height() * 0.45),
                              QPointF(at_x(0.51), top),
                              QPointF(at_x(0.51), bottom)}));
    // The down arrow at 76 % of the width.
    const qreal ax = at_x(0.76);
    const qreal head = inner.top() + inner.height() * 0.62;
    p.drawLine(QPointF(ax, top), QPointF(ax, bottom));
    p.drawPolyline(QPolygonF(
        {QPointF(ax - inner.width() * 0.1, head), QPointF(ax, bottom), QPointF(ax + inner.width() * 0.1, head)}));
    p.restore();
}

// Draws the date and the tag dots below a card. x and y are content coordinates, while
// row->tag_rect is stored in view coordinates and stays empty when no tags are shown.
void TkqSheetsView::draw_row_footer(PTkqSheetsViewSheet row, int x, int y)
{
    row->tag_rect = QRect();
    const bool date = option().show_creation_date();
    const bool tags_on = option().show_tags() && !row->tag_guids.isEmpty();
    if (!row->content_ready || (!date && !tags_on))
        return;
    QImage line = new_card_image(QSize(svgeo::kCardWidth, 16));
    const int h = scale(16);
    int cx = scale(17);
    int tag_left = -1;
    int tag_right = -1;
    {
        QPainter p(&line);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (date) {
            const QFont font = card_font(10, false);
            const QString text = card_date_text(row->create_date);
            p.setFont(font);
            p.setPen(sv_paint_color(colors().gray_text()));
            p.drawText(QRect(cx, 0, scale(svgeo::kCardWidth) - cx, h), Qt::AlignLeft | Qt::AlignVCenter, text);
            // The tags start 8 units after the date. Without a date they start at the left margin
            // of 17.
            cx += int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + scale(8);
        }
        if (tags_on) {
            const int d = scale(8);
            const int step = scale(12);
            int drawn = 0;
            tag_left = cx;
            for (const QString &guid : row->tag_guids) {
                // At most six dots are drawn. Only dots really drawn count, so a guid without a
                // tag does not use up one of the six places.
                if (drawn >= 6)
                    break;
                const TkqTag *tag = tags().get_tag_by_guid(guid);
                if (!tag)
                    continue;
                p.setPen(Qt::NoPen);
                p.setBrush(svgeo::tag_color_from_hex(tag->color()));
                p.drawEllipse(QRectF(cx, (h - d) / 2.0, d, d));
                cx += step;
                ++drawn;
            }
            // The rest covers tags beyond the sixth and guids without a tag: nine tags give six
            // dots and +3, three guids with one unknown give two dots and +1.
            if (drawn < row->tag_guids.size()) {
                const QFont font = card_font(8, false);
                p.setFont(font);
                p.setPen(sv_paint_color(colors().gray_text()));
                const QString more = QStringLiteral("+") + QString::number(row->tag_guids.size() - drawn);
                p.drawText(QRect(cx, 0, scale(28), h), Qt::AlignLeft | Qt::AlignVCenter, more);
                tag_right = cx + scale(28);
            } else {
                // Each step of 12 is a dot of 8 and a gap of 4. Taking off the last gap ends the
                // rectangle at the edge of the last dot.
                tag_right = cx - scale(4);
            }
            // The line image is only as wide as the card, so the hit area must not reach beyond
            // it.
            tag_right = std::min(tag_right, scale(svgeo::kCardWidth));
        }
    }
    // 128 is 2 below the band of 126 in which paint_content centres the cards, so even a fully
    // grown card does not touch the footer.
    const int line_y = y + scale(128);
    draw_bitmap32(line, x, line_y, false, false);
    if (tag_left >= 0 && tag_right > tag_left)
        row->tag_rect = QRect(x + tag_left, line_y - top_offset(), tag_right - tag_left, h);
}

// ---- Hover animation ---------------------------------------------------------

void TkqSheetsView::start_hover_animation(PTkqSheetsViewSheet new_row, PTkqSheetsViewSheet old_row)
{
    // A list animation has priority, and no hover animation is started while it runs.
    if (m_animation_type >= 1)
        return;
    const qint64 now = qint64(tick_count());
    if (new_row) {
        // Setting the opposite counter to 0 matters because the timer and draw_sheet_card test
        // inflating first. A row should have only one of the two running.
        new_row->inflating = 5;
        new_row->inflating_start = now;
        new_row->deflating = 0;
        // A row may still be in the list from an earlier animation. A second entry would have it
        // stepped twice per tick.
        if (!m_flating_sheets.contains(new_row))
            m_flating_sheets.append(new_row);
    }
    if (old_row) {
        old_row->deflating = 5;
        old_row->deflating_start = now;
        old_row->inflating = 0;
        if (!m_flating_sheets.contains(old_row))
            m_flating_sheets.append(old_row);
    }
    update();
    m_timer->set_enabled(true);
}

void TkqSheetsView::hover_timer_tick()
{
    // The timer stops itself on the first tick that finds no row left, so whoever adds a row has
    // to enable it again.
    if (m_flating_sheets.isEmpty()) {
        m_timer->set_enabled(false);
        return;
    }
    // The timer keeps running during a list animation but changes no step. The start times stay as
    // they are, so after a long wait the rows go straight to 0.
    if (m_animation_type >= 1)
        return;
    const qint64 now = qint64(tick_count());
    bool changed = false;
    // Going backwards lets removeAt drop the current row without shifting those still to be
    // visited.
    for (qsizetype i = m_flating_sheets.size() - 1; i >= 0; --i) {
        PTkqSheetsViewSheet r = m_flating_sheets.at(i);
        // One pointer serves both directions, so the code below reads and writes whichever counter
        // is running. Null means that the row has already finished.
        qint32 *step = r->inflating >= 1 ? &r->inflating : (r->deflating >= 1 ? &r->deflating : nullptr);
        if (!step) {
            m_flating_sheets.removeAt(i);
            continue;
        }
        const qint64 start = step == &r->inflating ? r->inflating_start : r->deflating_start;
        const int next = svgeo::hover_step(now - start, *step);
        if (next != *step) {
            *step = next;
            changed = true;
        }
        // The change to 0 also requests a repaint. With the last row gone from the list, that
        // paint can show the card buttons.
        if (next == 0)
            m_flating_sheets.removeAt(i);
    }
    if (changed)
        update();
}

// ---- List animation ----------------------------------------------------------

void TkqSheetsView::prepare_insert_animation()
{
    // Equal start and end offsets mean no scrolling, which is the result of each early exit below.
    m_animation_start_top_offset = m_animation_end_top_offset = top_offset();
    // The view follows a new row only if it is selected. Other insertions leave the scroll
    // position alone.
    if (!m_animation_sheet || !m_selected_sheets.contains(m_animation_sheet->guid) || height() <= 0)
        return;
    int sum = 0;
    for (PTkqSheetsViewSheet r : std::as_const(m_sheets)) {
        if (r == m_animation_sheet)
            break;
        sum += row_height(r);
    }
    const int h = row_height(m_animation_sheet);
    // Scrolling is needed only if the new row ends at or below the lower edge of the view.
    if (sum + h - top_offset() >= height()) {
        // The content height has to be updated first, because max_offset() limits the target and
        // should allow for the new row.
        update_content_height();
        // With 400 above the row, a height of 140, a view of 500 and no footer, the target is 400
        // + 140 + 10 - 500 = 50, unless max_offset() is smaller.
        const int end = std::min(sum + h + scale(10) + fixed_footer() - height(), max_offset());
        // The target is taken only if it lies further down, so an insertion does not scroll the
        // list back up.
        if (end > m_animation_start_top_offset)
            m_animation_end_top_offset = end;
    }
}

void TkqSheetsView::prepare_remove_animation(int previous_offset)
{
    update_content_height();
    // The shorter list may not reach the old position any more: an offset of 300 with a new
    // maximum of 200 ends at 200.
    const int end = std::min(previous_offset, max_offset());
    m_animation_start_top_offset = previous_offset;
    m_animation_end_top_offset = end;
    // The final offset is set at once. paint_content hides the jump by drawing the rows with a
    // shrinking glide.
    set_top_offset(end);
    // No row moves up and the offset is unchanged, so there is nothing to animate and the type
    // goes back to 0.
    if (!m_animation_sheet && end == previous_offset)
        m_animation_type = 0;
}

void TkqSheetsView::animation_timer_tick()
{
    const qint64 elapsed = qint64(tick_count() - m_animation_start_time);
    if (m_animation_type == 1) {
        // An insertion takes 150 ms. The ratio is capped at 1 so that the last frame lands exactly
        // on the full row height and the end offset.
        m_animation_ratio = double(elapsed) / 150;
        bool done = false;
        if (m_animation_ratio >= 1) {
            m_animation_ratio = 1;
            m_timer2->set_enabled(false);
            done = true;
        }
        // Taking the larger value keeps the animation from pulling the list back if it has been
        // scrolled further down meanwhile. From 0 to 50 at 75 ms the offset is 25.
        const int offset = std::max(
            top_offset(),
            m_animation_start_top_offset +
                int(std::lround((m_animation_end_top_offset - m_animation_start_top_offset) * m_animation_ratio)));
        // The row goes on opening even when the offset stays the same, so a repaint has to be
        // requested directly.
        if (offset == top_offset())
            update();
        else
            set_top_offset(offset);
        if (done)
            m_animation_type = 0;
    } else if (m_animation_type == 2) {
        // A removal takes 250 ms and changes only the ratio, as its offset was set beforehand.
        // After 100 ms the ratio is 0.4, which leaves 60 % of the gap open.
        m_animation_ratio = double(elapsed) / 250;
        if (m_animation_ratio >= 1) {
            m_animation_ratio = 1;
            m_timer2->set_enabled(false);
            m_animation_type = 0;
        }
        // On the last tick the type is already 0, so this repaint draws the rows at their resting
        // places without glide or gap.
        update();
    } else {
        // The type can be reset elsewhere, as prepare_remove_animation does, so a tick without an
        // animation switches the timer off.
        m_timer2->set_enabled(false);
    }
}
