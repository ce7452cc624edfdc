// The folder tree's rows, separators, drop line and sync picture, the
// search box's place, the expand and collapse animation and scrolling a row
// into view.

#include "library_views/groups_view.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "library/groups.h"
#include "library_views/sheets_view.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"

#include <cmath>

namespace gvgeo = groups_view_geometry;

// ---- Pure steps --------------------------------------------------------------

double groups_view_geometry::animation_ratio(double elapsed_ms, double duration_ms)
{
    const double ratio = elapsed_ms / duration_ms;
    // A zero duration gives NaN or infinity, and both count as finished. A negative elapsed time
    // becomes 0.
    if (std::isnan(ratio) || ratio >= 1)
        return 1;
    return ratio < 0 ? 0 : ratio;
}

// f is where the row starts, just under the toggled folder, and y is where it ends. With f = 100,
// y = 200 and a ratio of 0.25 the result is 125.
int groups_view_geometry::expanding_top(int f, int y, double ratio)
{
    // The default rounding mode rounds halves to even.
    return int(std::nearbyint(f + (y - f) * ratio));
}

// Runs from old_top to y, the place in the collapsed layout. With y = 100, old_top = 200 and a
// ratio of 0.25 the row stands at 175.
int groups_view_geometry::collapsing_top(int y, int old_top, double ratio)
{
    return int(std::nearbyint(y + (old_top - y) * (1 - ratio)));
}

// ---- Painting ----------------------------------------------------------------

void TkqGroupsView::load_pictures()
{
    const int ppi = picture_ppi(form());
    TkqImages &store = images();
    // From 168 up the double-size set is used, from 121 to 167 the one-and-a-half set, and below
    // that the plain one. lock_picture follows the same limits.
    if (ppi >= 168) {
        m_images = store.group_images_2x();
        m_flag_images = store.group_flags_2x();
    } else if (ppi > 120) {
        m_images = store.group_images_1_5x();
        m_flag_images = store.group_flags_1_5x();
    } else {
        m_images = store.group_images();
        m_flag_images = store.group_flags();
    }
}

QPixmap TkqGroupsView::lock_picture() const
{
    const int ppi = picture_ppi(form());
    int index = ppi >= 168 ? 2 : ppi > 120 ? 1 : 0;
    // The light pictures come first and the dark ones three places later, so a dark theme at 144
    // ppi takes index 4. A shorter set gives an empty pixmap.
    if (colors().is_dark())
        index += 3;
    const TkqImageArray set = images().group_lock();
    return index < set.size() ? set.at(index) : QPixmap();
}

void TkqGroupsView::apply_theme()
{
    set_color(colors().library_background());
    load_pictures();
    m_font.setPointSizeF(scale_float_to_form(form(), 10));
    m_dragging_separator_color = colors().sheet_card_selected_focus_background();
    if (m_search_panel)
        m_search_panel->set_blurred(blurred());
    update();
}

void TkqGroupsView::apply_ppi()
{
    m_font.setPointSizeF(scale_float_to_form(form(), 10));
    load_pictures();
    place_controls();
}

QString TkqGroupsView::sync_picture_name() const
{
    // An error hides a transfer in progress, and a download hides an upload. An empty name tells
    // paint_row to draw nothing.
    QString name;
    if (m_show_download_err)
        name = QStringLiteral("cloudfail_tiny");
    else if (m_show_downloading)
        name = QStringLiteral("clouddownload_tiny");
    else if (m_show_uploading)
        name = QStringLiteral("cloudupload_tiny");
    else
        return QString();
    return colors().is_dark() ? name + QStringLiteral("_w") : name;
}

// Runs the paint pass itself, so the measured height cannot differ from the painted one. It also
// renews the row rectangles and the fixed header.
int TkqGroupsView::measure_content()
{
    return paint_content();
}

// Goes through every depth, because a nested row may keep its own expanded flag and expander area
// while a folder above it is closed.
void TkqGroupsView::invalidate_descendants(PTkqGroupsViewGroup row)
{
    if (!row->sub_folders)
        return;
    for (PTkqGroupsViewGroup child : *row->sub_folders) {
        child->rect_valid = false;
        child->expflag_rect = QRect();
        invalidate_descendants(child);
    }
}

int TkqGroupsView::paint_content()
{
    // Rows become valid again only when paint_row reaches them, so whatever is skipped stays out
    // of hit tests and drops.
    for (PTkqGroupsViewGroup r : m_groups)
        r->rect_valid = false;
    int y = scale(30);
    if (!m_sections.isEmpty()) {
        for (PTkqGroupsViewGroup r : m_sections.first())
            paint_row(r, y, false);
    }
    int alpha = 255;
    const TColor line = colors().group_button_highlight_background(alpha);
    y += scale(10);
    draw_line(QPointF(scale(5), y), QPointF(width() - scale(5), y), line, alpha, true, false, 1);
    y += scale(10);
    // Everything above this y stays in place. It must be set before the return, which subtracts it
    // to give the height of the scrolling part.
    set_fixed_header(y);
    for (int s = 1; s < m_sections.size(); ++s) {
        if (s > 1) {
            y += scale(10);
            draw_line(QPointF(scale(5), y), QPointF(width() - scale(5), y), line, alpha, false, false, 1);
            y += scale(10);
        }
        for (PTkqGroupsViewGroup r : m_sections.at(s))
            paint_row(r, y, false);
    }
    // The line comes last so that it lies over the rows. Its y was taken from row rectangles,
    // which already include the scroll offset, so it is drawn with the same flag as the fixed
    // header line.
    if (m_dragging_over_y >= 0 && m_dragging_over_level >= 0) {
        const int lx = scale(25 + 15 * m_dragging_over_level);
        const int ly = m_dragging_over_y;
        draw_line(QPointF(lx, ly), QPointF(width() - scale(10), ly), m_dragging_separator_color, 255, true, false, 1);
        draw_line(
            QPointF(lx, ly - scale(3)), QPointF(lx, ly + scale(3)), m_dragging_separator_color, 255, true, false, 1);
    }
    return y - fixed_header();
}

// y is the running top in unscrolled coordinates, and every painted row moves it on for the next
// one. hidden marks rows inside the folder being opened.
void TkqGroupsView::paint_row(PTkqGroupsViewGroup r, int &y, bool hidden)
{
    const int h = scale(28);
    const bool header = r->section == 0;
    // The row after a toggled subtree moves with the animation.
    if (m_animation_type != 0 && r == m_animation_next_group && m_animation_group) {
        const int offset = top_offset();
        if (m_animation_type == 1) {
            // The bottom of the toggled row plus the gap, with the offset added back because rect
            // is scrolled. At scale 1, a top of 100 and no offset give 130; three new child rows
            // put y at 220, so half-way through the row stands at 175.
            const int f = m_animation_group->rect.top() + m_animation_group->rect.height() + offset + 2 * scale(1);
            y = gvgeo::expanding_top(f, y, m_animation_ratio);
            // Kept for the next frame, where it decides which child rows are already uncovered.
            m_animation_next_group_top = y;
        } else if (m_animation_next_group_top >= 0) {
            y = gvgeo::collapsing_top(y, m_animation_next_group_top, m_animation_ratio);
        }
    }
    const int top = y;
    const int w = width();
    const QRect card(scale(5), y, w - scale(10) - scale(5), h);
    // Header rows ignore the scroll offset; the others subtract it, so rect is where the row
    // appears in the widget.
    r->rect = QRect(0, header ? y : y - top_offset(), w, h);
    r->rect_valid = true;
    r->expflag_rect = QRect();
    const int x0 = scale(5 + 15 * r->level);
    // A child of the opening folder is drawn once it fits wholly above the sliding row. The top is
    // still -1 in the first frame, so none show then.
    const bool draw = !hidden || (y + h < m_animation_next_group_top && m_animation_next_group_top > 0);
    if (draw) {
        const bool dragged = m_dragging_started && m_dragging_groups.contains(r->guid);
        const bool target = m_draw_apply && m_apply_groups.contains(r->guid);
        const TColor focus = colors().sheet_card_selected_focus_background();
        if (dragged)
            frame_round_rect(card.adjusted(-1, -1, 1, 1), focus, 255, scale(4), 1, header, false);
        else if (r == m_editing_group || target)
            frame_round_rect(card.adjusted(-1, -1, 1, 1), focus, 255, scale(4), 2 * scale(1), header, false);
        int alpha = 255;
        if (r == m_mousedown_group && !dragged) {
            const TColor c = colors().group_button_mousedown_background(alpha);
            fill_round_rect(card, c, alpha, scale(4), header, false);
        } else if (m_selected_groups.value(r->guid) == r || r == m_mouseover_group || target ||
                   r == m_dragging_over_group) {
            const TColor c = colors().group_button_highlight_background(alpha);
            fill_round_rect(card, c, alpha, scale(4), header, false);
        }
        // Stands in for rows without a picture, so their titles still start at a sensible
        // distance.
        int picture_width = 16;
        const int px = x0 + scale(20);
        if (r->guid.startsWith(kGroupTagPrefix)) {
            const int d = scale(10);
            const QColor c = sheets_view_geometry::tag_color_from_hex(r->tag_color);
            fill_round_rect(QRect(px, y + (h - d) / 2, d, d), kq_rgb(c.rgb() & 0xFFFFFF), 255, d / 2, header, false);
            picture_width = d;
        } else if (r->image_index >= 0 && r->image_index < m_images.size()) {
            const QPixmap &pic = m_images.at(r->image_index);
            const QSizeF size = pic.deviceIndependentSize();
            draw_graphic(pic, px, y + (h - int(size.height())) / 2 + 1, clNone, 0, header, false);
            picture_width = int(size.width());
        }
        // QRect::right() is one less than left plus width, hence the + 1 before the margin is
        // taken off.
        const QRect title(
            px + picture_width + scale(5), y, card.right() + 1 - scale(5) - (px + picture_width + scale(5)), h);
        draw_scrolled_text_aligned(
            r->title, m_font, colors().group_button_text(), 204, title, clNone, 0, header, false, false);
        if (r->guid == kGroupAll) {
            const QString name = sync_picture_name();
            if (!name.isEmpty()) {
                const QPixmap pic = TkqImages::load_image(name, form(), true);
                draw_graphic(pic,
                             w - scale(40),
                             y + (h - int(pic.deviceIndependentSize().height())) / 2,
                             clNone,
                             0,
                             header,
                             false);
            }
        }
    }
    // Moved on before any child is painted, since the children continue from this same y. The
    // pictures below therefore use top.
    y += h + 2 * scale(1);
    if (r->real_locked()) {
        if (draw) {
            const QPixmap lock = lock_picture();
            draw_graphic(lock,
                         x0 + scale(5),
                         top + (h - int(lock.deviceIndependentSize().height())) / 2,
                         clNone,
                         0,
                         header,
                         false);
        }
        // A locked folder shows no expander and no children, whatever its expanded flag says.
        invalidate_descendants(r);
        return;
    }
    if (!r->has_children())
        return;
    const QPixmap flag = m_flag_images.value(r->expanded ? 1 : 0);
    const QSizeF flag_size = flag.deviceIndependentSize();
    if (draw)
        draw_graphic(flag, x0 + scale(5), top + (h - int(flag_size.height())) / 2, clNone, 0, header, false);
    // Starts at the row's indent and is wider than the drawn arrow, which makes it easier to hit.
    r->expflag_rect = QRect(x0, r->rect.top(), int(flag_size.width()) + scale(5), h);
    if (r->expanded) {
        // Handed down through the recursion, so deeper levels of an opening folder wait for the
        // sliding row too.
        const bool child_hidden = hidden || (m_animation_type != 0 && r == m_animation_group);
        for (PTkqGroupsViewGroup child : *r->sub_folders)
            paint_row(child, y, child_hidden);
    } else {
        invalidate_descendants(r);
    }
}

// ---- Layout ------------------------------------------------------------------

void TkqGroupsView::layout_content()
{
    if (!control_loaded() || !m_search_panel)
        return;
    PTkqGroupsViewGroup search_row = row(kGroupSearch);
    if (!search_row || !search_row->rect_valid)
        return;
    const QRect r = search_row->rect;
    // Negative once the search row has slid under the header. With a header of 100 and a 28-high
    // row at 90 it is -10, so the panel sits at 100 with a height of 18; the outer limit keeps the
    // height from going below 0.
    const int offset_y = r.top() - fixed_header();
    m_search_panel->set_should_height(r.height());
    m_search_panel->set_offset_y(offset_y);
    m_search_panel->setGeometry(scale(5),
                                std::max(r.top(), fixed_header()),
                                width() - scale(15),
                                std::max(0, r.height() + std::min(0, offset_y)));
}

void TkqGroupsView::view_scrolled()
{
    if (!control_loaded())
        return;
    // The folder editor is closed on scrolling instead of following its row.
    if (m_editing_group)
        hide_edit_group();
    place_controls();
}

void TkqGroupsView::make_group_visible(PTkqGroupsViewGroup group)
{
    if (!group)
        return;
    // A row not yet painted has no usable rectangle, so one pass is run first. If it is still not
    // valid, for example inside a collapsed folder, there is nowhere to scroll to.
    if (!group->rect_valid)
        render();
    if (!group->rect_valid)
        return;
    make_rect_visible(group->rect.adjusted(0, -scale(100), 0, scale(100)));
}

void TkqGroupsView::make_selected_group_visible()
{
    make_group_visible(first_selected());
}

// ---- Animation ---------------------------------------------------------------

void TkqGroupsView::start_animation(PTkqGroupsViewGroup group)
{
    const int index = int(m_groups.indexOf(group));
    if (index < 0)
        return;
    PTkqGroupsViewGroup next = nullptr;
    for (int i = index + 1; i < m_groups.size(); ++i) {
        // Skips the whole subtree, whose rows all have a higher level, and finds the first row
        // that has to slide.
        if (m_groups.at(i)->level <= group->level) {
            next = m_groups.at(i);
            break;
        }
    }
    // With nothing below to slide, the folder opens or closes at once.
    if (!next)
        return;
    m_animation_group = group;
    m_animation_next_group = next;
    m_animation_ratio = 0;
    if (group->expanded) {
        m_animation_type = 1;
        m_animation_next_group_top = -1;
        m_animation_duration = 250;
    } else {
        m_animation_type = 2;
        // The place from the last paint, in unscrolled coordinates like y in paint_row. If it is
        // unknown, -1 turns the slide off.
        m_animation_next_group_top = next->rect_valid ? next->rect.top() + top_offset() : -1;
        m_animation_duration = 150;
    }
    set_no_show_scrollbar(true);
    m_scrollbar_timer->set_interval(m_animation_duration);
    // Off and on again, so that a second toggle soon after the first gets a full interval.
    m_scrollbar_timer->set_enabled(false);
    m_scrollbar_timer->set_enabled(true);
    m_animation_start_time = tick_count();
    m_timer->set_enabled(true);
}

void TkqGroupsView::animation_tick()
{
    if (m_animation_type == 0) {
        m_timer->set_enabled(false);
        return;
    }
    // Progress comes from the clock, not from the number of ticks, so late ticks do not lengthen
    // the animation: 75 ms of a 150 ms collapse is 0.5.
    m_animation_ratio =
        gvgeo::animation_ratio(double(tick_count() - m_animation_start_time), double(m_animation_duration));
    if (m_animation_ratio >= 1) {
        m_animation_ratio = 1;
        m_timer->set_enabled(false);
        // Cleared before the repaint, so the last frame uses the plain layout and the children are
        // no longer held back.
        m_animation_type = 0;
    }
    update();
}
