/*
 * Lays out picture cards in a scrolling grid, paints them and turns clicks into selection or
 * button callbacks. render_item builds two pictures per item, plain and selected, and
 * paint_content calls it for items whose pictures are missing, then asks select_items_grid for
 * positions. Painting also stores each card's and button's rectangle in view coordinates; mouse
 * handling and scrolling to a card rely on these, so they work from the last paint. Changes that
 * affect card size drop the pictures so that the next paint rebuilds them. Between
 * begin_update_items and end_update_items, repaints are held back.
 */
#include "ui/select_items_panel.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/image_utils.h"
#include "ui/colors.h"

#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace select_items_impl {

// Sizes before form scaling; each passes through scale() where it is used.
constexpr int kGap = 10;
constexpr int kPad = 3;
constexpr int kPreviewRadius = 12;
constexpr int kOutlineRadius = 6;
constexpr int kButtonInset = 10;
constexpr int kFooter = 40;

// The item rectangles are filled by render_item, so the answer holds only after the card has been
// rendered. It decides which corner the flag takes.
bool has_buttons(const TkqSelectItemsPanelItem &item)
{
    return !item.btn1_item_rect.isEmpty() || !item.btn2_item_rect.isEmpty();
}

// Pixel size divided by the image's device pixel ratio, so pictures made for high-density screens
// are measured in layout units.
QSize logical_size(const QImage &image)
{
    return image.deviceIndependentSize().toSize();
}

} // namespace select_items_impl

// Fills rows from left to right; row holds the tallest height so far and is not reset between
// rows. Heights 100, 0, 120, 80 in 2 columns of width 50, with left and top 5 and gap 10, give (5,
// 5), (-1, -1), (65, 5) and (5, 135). The content height is 265: the second row starts at 135 and
// is counted as 120 plus the gap, although its card is only 80 high.
TkqGridLayout select_items_grid(const QList<int> &card_heights, int cols, int card_width, int left, int top, int gap)
{
    TkqGridLayout layout;
    cols = std::max(1, cols);
    int x = left, y = top, c = 0, row = 0, content = 0;
    for (qsizetype i = 0; i < card_heights.size(); ++i) {
        const int h = card_heights[i];
        if (h <= 0) {
            // The placeholder keeps positions in step with card_heights, so callers can use one
            // index for both.
            layout.positions.append(QPoint(-1, -1));
            continue;
        }
        if (h > row) {
            row = h;
            if (row > content)
                content = row + gap;
        }
        layout.positions.append(QPoint(x, y));
        if (++c < cols) {
            x += card_width + gap;
        } else {
            x = left;
            y += row + gap;
            // When the last entry completes a row, no further row follows, so no empty one is
            // added to the content height.
            if (i != card_heights.size() - 1)
                content = std::max(content, y + row + gap);
            c = 0;
        }
    }
    layout.content_height = content;
    return layout;
}

TkqSelectItemsPanel::TkqSelectItemsPanel(QWidget *owner, QWidget *form) : TkqBaseView(owner, form) {}

TkqSelectItemsPanel::~TkqSelectItemsPanel()
{
    uninit_view();
}

// Resets the column count to 1, so a set_cols call made earlier does not last.
void TkqSelectItemsPanel::init_view(QWidget *)
{
    m_cols = 1;
    set_blurred(false);
    m_sep = scale(select_items_impl::kGap);
}

void TkqSelectItemsPanel::done_view()
{
    drop_cards();
    clear();
}

void TkqSelectItemsPanel::repaint_unless_updating()
{
    if (m_updating_items == 0)
        update();
}

// Calls may nest; the view repaints once, when the outermost end_update_items brings the counter
// back to zero.
void TkqSelectItemsPanel::begin_update_items()
{
    ++m_updating_items;
}

void TkqSelectItemsPanel::end_update_items()
{
    // An end without a matching begin is ignored, which keeps the counter from going negative.
    if (m_updating_items <= 0)
        return;
    if (--m_updating_items == 0)
        update();
}

// Adds a card without buttons and with an empty tag, so its flag sits on the right corner.
int TkqSelectItemsPanel::add_item(const QImage &preview_image, const QString &flag_text, TColor flag_textcolor,
                                  TColor flag_bgcolor)
{
    return add_item(preview_image, {}, {}, {}, {}, QString(), flag_text, flag_textcolor, flag_bgcolor, false, false);
}

// Returns the new item's index. Only the source pictures are stored here; the card itself is
// rendered when first needed by painting or wheel_step.
int TkqSelectItemsPanel::add_item(const QImage &preview_image, const QImage &btn1, const QImage &btn1_sel,
                                  const QImage &btn2, const QImage &btn2_sel, const QString &tag,
                                  const QString &flag_text, TColor flag_textcolor, TColor flag_bgcolor,
                                  bool btn1_checked, bool btn2_checked)
{
    auto item = std::make_unique<TkqSelectItemsPanelItem>();
    item->original_gr = preview_image;
    item->btn1 = btn1;
    item->btn1_sel = btn1_sel;
    item->btn2 = btn2;
    item->btn2_sel = btn2_sel;
    item->tag = tag;
    item->flag_text = flag_text;
    item->flag_textcolor = flag_textcolor;
    item->flag_bgcolor = flag_bgcolor;
    item->btn1_checked = btn1_checked;
    item->btn2_checked = btn2_checked;
    m_items.push_back(std::move(item));
    repaint_unless_updating();
    return count() - 1;
}

// The flag is drawn over the card at paint time and is not part of the cached pictures, so they
// can stay.
void TkqSelectItemsPanel::update_item_flag(int index, const QString &flag_text, TColor flag_textcolor,
                                           TColor flag_bgcolor)
{
    if (index < 0 || index >= count())
        return;
    TkqSelectItemsPanelItem &item = *m_items[std::size_t(index)];
    item.flag_text = flag_text;
    item.flag_textcolor = flag_textcolor;
    item.flag_bgcolor = flag_bgcolor;
    repaint_unless_updating();
}

// Leaves m_selected_item as it is, which is why make_selected_item_visible checks the index
// against the count.
void TkqSelectItemsPanel::clear()
{
    m_items.clear();
    repaint_unless_updating();
}

void TkqSelectItemsPanel::drop_cards()
{
    for (const auto &item : m_items) {
        item->cache_gr = QImage();
        item->cache_sel_gr = QImage();
    }
}

// Values below 1 are refused because card_width divides by the column count.
void TkqSelectItemsPanel::set_cols(int value)
{
    if (value == m_cols || value < 1)
        return;
    m_cols = value;
    repaint_unless_updating();
}

// Selecting the current item again still fires the callbacks. During a batch only the index is
// stored: no callbacks, no repaint and no scrolling.
void TkqSelectItemsPanel::set_selected_item(int value)
{
    if (value < 0 || value >= count())
        return;
    m_selected_item = value;
    if (m_updating_items > 0)
        return;
    if (on_item_selected)
        on_item_selected(this, value);
    if (on_item_selected2)
        on_item_selected2(this, value, m_items[std::size_t(value)]->tag);
    update();
    make_selected_item_visible();
}

void TkqSelectItemsPanel::set_tip(const QString &value)
{
    if (value == m_tip)
        return;
    m_tip = value;
    if (m_show_tip)
        repaint_unless_updating();
}

// Reserves the footer strip even while the tip is empty; paint_content then leaves it blank.
void TkqSelectItemsPanel::set_show_tip(bool value)
{
    if (value == m_show_tip)
        return;
    m_show_tip = value;
    set_fixed_footer(value ? scale(select_items_impl::kFooter) : 0);
    repaint_unless_updating();
}

// margin refers to one of the three margin fields, so their setters share the same comparison and
// refresh.
void TkqSelectItemsPanel::set_margin(int &margin, int value)
{
    if (value == margin)
        return;
    margin = value;
    if (m_updating_items == 0) {
        drop_cards();
        update();
    }
}

void TkqSelectItemsPanel::set_left_margin(int value)
{
    set_margin(m_left_margin, value);
}

void TkqSelectItemsPanel::set_right_margin(int value)
{
    set_margin(m_right_margin, value);
}

void TkqSelectItemsPanel::set_top_margin(int value)
{
    set_margin(m_top_margin, value);
}

// The gap and footer are computed again because the form's scale may have changed, and the cards
// go because their width follows the view's.
void TkqSelectItemsPanel::layout_content()
{
    m_sep = scale(select_items_impl::kGap);
    set_fixed_footer(m_show_tip ? scale(select_items_impl::kFooter) : 0);
    drop_cards();
    repaint_unless_updating();
}

// Whole pixels only, with the remainder left at the right: a width of 320 with margins of 10, a
// gap of 10 and 3 columns gives 280 / 3 = 93. A very narrow view can give zero or less, and
// render_item then makes no card.
int TkqSelectItemsPanel::card_width() const
{
    return (width() - m_left_margin - m_right_margin - m_sep * (m_cols - 1)) / m_cols;
}

// Builds the plain and the selected picture of a card and the button rectangles relative to it.
// Everything is reset first, so an item without a usable preview ends up with no card and no area
// to click. For a card width of 200, a padding of 3 and a 400 x 300 preview, the picture is 192 x
// 144 and the card 152 high.
void TkqSelectItemsPanel::render_item(TkqSelectItemsPanelItem &item)
{
    item.cache_gr = QImage();
    item.cache_sel_gr = QImage();
    item.paint_rect = QRect();
    item.btn1_item_rect = item.btn2_item_rect = QRect();
    item.btn1_paint_rect = item.btn2_paint_rect = QRect();
    if (item.original_gr.isNull())
        return;
    const int pad = scale(select_items_impl::kPad);
    const int w = card_width();
    const QSize source = select_items_impl::logical_size(item.original_gr);
    const int iw = w - 2 * pad - 2;
    if (iw <= 0 || source.width() <= 0)
        return;
    // Multiplies before dividing; the other order would lose the fraction of the aspect ratio.
    const int ih = source.height() * iw / source.width();
    const qreal dpr = devicePixelRatioF();
    // Rounds up so that a fractional ratio does not leave the picture a pixel short: 93 at a ratio
    // of 1.5 gives 140 device pixels.
    const auto device = [dpr](int v) { return int(std::ceil(v * dpr)); };

    QImage fitted;
    fit_bitmap32(item.original_gr, fitted, device(iw), device(ih), Color(), TkqDrawMode::Opaque);
    QImage rounded;
    make_round_rect_image(fitted, rounded, 2 * scale(select_items_impl::kPreviewRadius) * dpr, Color());
    // The steps above work in device pixels; from here on the painter takes logical coordinates.
    rounded.setDevicePixelRatio(dpr);

    const int h = 2 * pad + ih + 2;
    QImage normal(QSize(device(w), device(h)), QImage::Format_ARGB32_Premultiplied);
    normal.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, so the whole area is filled before anything is drawn.
    normal.fill(kit_qcolor(Color()));
    {
        // The block ends the painter before normal is copied below.
        QPainter p(&normal);
        p.drawImage(QPointF(pad + 1, pad + 1), rounded);
        draw_round_rect(p,
                        QRect(pad + 1, pad + 1, iw - 1, ih - 1),
                        colors().editor_flag(),
                        255,
                        scale(select_items_impl::kOutlineRadius),
                        1,
                        true,
                        false);
    }
    // Starts from the finished plain card, so the two pictures differ only by the accent ring.
    QImage selected = normal.copy();
    selected.setDevicePixelRatio(dpr);
    {
        QPainter p(&selected);
        draw_round_rect(p,
                        QRect(1, 1, w - 3, h - 3),
                        colors().sheet_card_selected_focus_background(),
                        255,
                        scale(select_items_impl::kOutlineRadius),
                        scale(2),
                        true,
                        false);
    }
    // Buttons are placed from the right edge inwards, and a missing one takes no space because
    // place returns before moving x. With a card width of 200, an inset of 10 and buttons 24 wide,
    // btn2 starts at 166 and btn1 at 132.
    const int o = scale(select_items_impl::kButtonInset);
    int x = w - o;
    const auto place = [&](const QImage &plain, const QImage &checked_image, bool checked, QRect &item_rect) {
        // A checked button without a checked picture falls back to its plain one.
        const QImage &picture = (checked && !checked_image.isNull()) ? checked_image : plain;
        if (picture.isNull())
            return;
        const QSize size = select_items_impl::logical_size(picture);
        // Drawn into both pictures, so the buttons look the same whether or not the card is
        // selected.
        for (QImage *card : {&normal, &selected}) {
            QPainter p(card);
            p.drawImage(QRectF(x - size.width(), o, size.width(), size.height()), picture);
        }
        item_rect = QRect(x - size.width(), o, size.width(), size.height());
        x -= size.width() + o;
    };
    place(item.btn2, item.btn2_sel, item.btn2_checked, item.btn2_item_rect);
    place(item.btn1, item.btn1_sel, item.btn1_checked, item.btn1_item_rect);
    // Stored last: the early returns above leave both pictures null, which paint_content takes as
    // an item without a card.
    item.cache_gr = normal;
    item.cache_sel_gr = selected;
}

// Renders missing cards, lays out the grid, then draws the visible cards and refreshes the
// rectangles of all that have one. Returns the content height.
int TkqSelectItemsPanel::paint_content()
{
    QPainter *p = paint_canvas();
    const int w = card_width();
    const int footer_top = height() - fixed_footer();
    QList<int> heights;
    for (const auto &item : m_items) {
        if (item->cache_gr.isNull() || item->cache_sel_gr.isNull())
            render_item(*item);
        // Height 0 tells select_items_grid to give the item no cell.
        heights.append(item->cache_gr.isNull() ? 0 : select_items_impl::logical_size(item->cache_gr).height());
    }
    const TkqGridLayout layout = select_items_grid(heights, m_cols, w, m_left_margin, m_top_margin, m_sep);
    QFont flag_font;
    set_default_ui_font(flag_font);
    flag_font.setPointSize(scale_to_form(9, form()));
    const QFontMetrics flag_metrics(flag_font);
    for (int i = 0; i < count(); ++i) {
        TkqSelectItemsPanelItem &item = *m_items[std::size_t(i)];
        const QPoint at = layout.positions[i];
        if (at.x() < 0)
            continue;
        const int h = heights[i];
        const int x = at.x(), y = at.y();
        // Positions are in content coordinates, so the scroll offset is taken off: a card at 500
        // with an offset of 450 appears at 50.
        const bool visible = y + h - top_offset() > 0 && y - top_offset() < height();
        if (visible && p) {
            p->save();
            // Keeps cards that scroll past the bottom out of the footer strip.
            p->setClipRect(QRect(0, 0, width(), footer_top));
            p->drawImage(QPointF(x, y - top_offset()), i == m_selected_item ? item.cache_sel_gr : item.cache_gr);
            p->restore();
        }
        // Updated for cards outside the view as well, since scrolling to a selected card needs its
        // rectangle.
        item.paint_rect = QRect(x, y - top_offset(), w, h);
        item.btn1_paint_rect =
            item.btn1_item_rect.isEmpty() ? QRect() : item.btn1_item_rect.translated(x, y - top_offset());
        item.btn2_paint_rect =
            item.btn2_item_rect.isEmpty() ? QRect() : item.btn2_item_rect.translated(x, y - top_offset());
        if (visible && !item.flag_text.isEmpty()) {
            const int tw = flag_metrics.horizontalAdvance(item.flag_text);
            const int th = flag_metrics.height();
            // The flag goes on the left corner when buttons occupy the right one, and sticks out
            // past the card's edge. At a scale of 1, for a card at x 100 with width 200 and text
            // 30 wide, it spans 96 to 146 with buttons and 250 to 305 without.
            const QRect flag =
                select_items_impl::has_buttons(item)
                    ? QRect(QPoint(x - scale(4), y - scale(6)), QPoint(x + tw + scale(16), y + th - scale(2)))
                    : QRect(QPoint(x + w - tw - scale(20), y - scale(4)), QPoint(x + w + scale(5), y + th));
            fill_round_rect(flag, item.flag_bgcolor, 255, scale(4), false, false);
            draw_scrolled_text_aligned(
                item.flag_text, flag_font, item.flag_textcolor, 255, flag, clNone, 0, false, false, true);
        }
    }
    if (fixed_footer() > 0 && !m_tip.isEmpty()) {
        fill_rect(QRect(0, footer_top, width(), 1), colors().group_button_highlight_background());
        draw_text(m_tip, font(), colors().text(), 255, QRect(0, footer_top, width(), fixed_footer()), true, true);
    }
    return layout.content_height;
}

// Cards among the last m_cols get two extra gaps at the bottom, so scrolling to them also shows
// space beneath. With 6 items in 3 columns these are indexes 3 to 5. The index must be valid.
QRect TkqSelectItemsPanel::visible_rect(int index) const
{
    QRect r = m_items[std::size_t(index)]->paint_rect;
    if (index >= count() - m_cols)
        r.setBottom(r.bottom() + 2 * m_sep);
    return r;
}

void TkqSelectItemsPanel::make_selected_item_visible()
{
    if (m_selected_item < 0 || m_selected_item >= count())
        return;
    // Empty until the card has been painted once, and for items without a card; there is nothing
    // to scroll to then.
    if (m_items[std::size_t(m_selected_item)]->paint_rect.isEmpty())
        return;
    make_rect_visible(visible_rect(m_selected_item));
}

// Tests the same button rectangles as mouse_up, so the hand cursor matches the area a click uses.
void TkqSelectItemsPanel::mouse_move(int x, int y)
{
    const QPoint pt(x, y);
    const bool on_button = std::any_of(m_items.cbegin(), m_items.cend(), [&](const auto &item) {
        return (!item->btn1_paint_rect.isEmpty() && item->btn1_paint_rect.contains(pt)) ||
               (!item->btn2_paint_rect.isEmpty() && item->btn2_paint_rect.contains(pt));
    });
    setCursor(on_button ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The first card under the pointer takes the click; a click in a gap does nothing. A button click
// also makes its card the selected one but fires only the button's callback, while a button
// without a handler acts like the rest of the card.
void TkqSelectItemsPanel::mouse_up(int x, int y, bool, bool, bool)
{
    const QPoint pt(x, y);
    for (int i = 0; i < count(); ++i) {
        const TkqSelectItemsPanelItem &item = *m_items[std::size_t(i)];
        if (item.paint_rect.isEmpty() || !item.paint_rect.contains(pt))
            continue;
        m_selected_item = i;
        // Copied before any callback runs, as a handler that clears the items would destroy the
        // one referred to here.
        const QString tag = item.tag;
        if (!item.btn1_paint_rect.isEmpty() && item.btn1_paint_rect.contains(pt) && on_btn1_clicked) {
            on_btn1_clicked(this, i, tag);
        } else if (!item.btn2_paint_rect.isEmpty() && item.btn2_paint_rect.contains(pt) && on_btn2_clicked) {
            on_btn2_clicked(this, i, tag);
        } else {
            if (on_item_selected)
                on_item_selected(this, i);
            if (on_item_selected2)
                on_item_selected2(this, i, tag);
        }
        // A handler may have removed items, and visible_rect does not check its index.
        if (i < count()) {
            update();
            make_rect_visible(visible_rect(i));
        }
        return;
    }
}

// Scrolls by a third of the first card's height, so a card 152 high gives 50. The card is rendered
// here if no paint has done it yet.
int TkqSelectItemsPanel::wheel_step()
{
    if (m_items.empty())
        return TkqBaseView::wheel_step();
    TkqSelectItemsPanelItem &first = *m_items.front();
    if (first.cache_gr.isNull())
        render_item(first);
    // Still null after rendering means there is no usable preview or width, so the default step
    // applies.
    if (first.cache_gr.isNull())
        return TkqBaseView::wheel_step();
    return select_items_impl::logical_size(first.cache_gr).height() / 3;
}
