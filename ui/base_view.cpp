/*
 * Paints a scrollable widget between a fixed header and footer band, and turns wheel, touch,
 * scroll bar and code requests into one clamped vertical offset. Painting goes through an
 * off-screen image: paint_buffer points m_painter at it, and paint_content draws with the helpers
 * here, which depend on that pointer. The content height that paint_content returns sets the
 * offset limit, the scroll bar range and whether touch panning is set up. Helpers for scrolled
 * content apply the offset and cut at the band lines, while header and footer content stays put.
 * finish_create has to follow construction, since the theme, layout and PPI calls return early
 * until it has run.
 */
#include "ui/base_view.h"

#include "core/delay.h"
#include "core/fonts.h"
#include "core/text_segmentation.h"
#include "ui/colors.h"
#include "ui/scroll_bars.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScroller>

#include <algorithm>
#include <cmath>

namespace {

// One flag for all views: begin_showing_dlg sets it and a delayed call from end_showing_dlg clears
// it.
bool g_showing_dlg = false;
// Counts the dialogs begun, so a view can tell whether a press it received
// came after the latest one began.
quint64 g_dialogs_begun = 0;

// How far the approach band check waits, and how long the dialog flag
// outlives the dialog.
constexpr int kApproachCheckMs = 60;
constexpr int kDialogFlagMs = 150;

// A CJK line sits 2 pixels lower so its glyphs centre like Latin ones.
constexpr int kCjkDrop = 2;

// Alpha is clamped because QColor takes 0 to 255 only: 300 becomes 255 and -5 becomes 0.
QColor with_alpha(TColor color, int alpha)
{
    QColor c = kit_qcolor(color);
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

// Bold and italic in a caller's font have no effect on the text helpers that draw through this
// copy; family and size are kept.
QFont regular(const QFont &font)
{
    QFont f = font;
    f.setBold(false);
    f.setItalic(false);
    return f;
}

// The lines of text laid out in width: wrapped at word boundaries (a word
// wider than the line is broken), or one line. Only whole lines that fit in
// height are kept (at least one); when text is left over the last kept line
// ends in an ellipsis.
QStringList fit_lines(const QString &text, const QFont &font, qreal width, qreal height, bool wrap)
{
    const QFontMetricsF metrics(font);
    QStringList lines;
    if (!wrap) {
        // Without wrapping the height plays no part: there is one line, elided to the width.
        lines.append(metrics.elidedText(text, Qt::ElideRight, width));
        return lines;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<std::pair<int, int>> spans;
    // Lines are laid out until the text is used up. The width has to be set before textLength is
    // read, because it decides where the line breaks.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // A height of 50 with 16-pixel lines keeps 3 lines; a height of 10 gives 0, raised to 1 so
    // that some text still shows.
    const int fit = std::max(1, int(height / metrics.height()));
    for (int i = 0; i < spans.size() && i < fit; ++i) {
        // The last line that fits takes all the remaining text, not just its own span. With 5
        // spans and room for 3, the third line starts at spans[2], runs to the end of the text and
        // is then elided.
        if (i == fit - 1 && i < spans.size() - 1) {
            // Wider than the line, so the ellipsis always shows.
            lines.append(metrics.elidedText(
                text.mid(spans[i].first).simplified() + QStringLiteral(" \u2026"), Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space left at a wrap point, which would otherwise push a centred line
        // off centre.
        lines.append(text.mid(spans[i].first, spans[i].second).trimmed());
    }
    return lines;
}

// Draws lines in rect, centred vertically when asked, horizontally when
// asked.
void draw_lines(QPainter &p, const QStringList &lines, const QFont &font, const QRectF &rect, bool center_h,
                bool center_v)
{
    const QFontMetricsF metrics(font);
    const qreal total = metrics.height() * lines.size();
    // Text taller than the rect starts above it when centred: 16 pixels of text in a 10-pixel rect
    // begins 3 pixels higher, so both edges lose the same amount to the caller's clip.
    qreal y = center_v ? rect.top() + (rect.height() - total) / 2 : rect.top();
    p.setFont(font);
    for (const QString &line : lines) {
        const QRectF row(rect.left(), y, rect.width(), metrics.height());
        p.drawText(row, (center_h ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.height();
    }
}

} // namespace

// The bands hide part of the client area, so they add to the scroll range. Content of 1000 with a
// header of 40, a footer of 60 and a client height of 500 gives 600; content that fits gives 0.
int base_view_max_offset(int content_height, int fixed_header, int fixed_footer, int client_height)
{
    return std::max(0, content_height + fixed_header + fixed_footer - client_height);
}

int base_view_clamp_offset(int value, int content_height, int fixed_header, int fixed_footer, int client_height)
{
    return std::max(0,
                    std::min(value, base_view_max_offset(content_height, fixed_header, fixed_footer, client_height)));
}

// Sorts a vertical span against the two band lines; a span that merely touches a line is outside.
// With lines at 40 and 440, 20 to 40 is outside, 20 to 60 is cut at the header, 40 to 440 is
// inside and 30 to 450 is cut at both.
TkqBandPlace band_place(int top, int bottom, int top_line, int bottom_line)
{
    if (bottom <= top_line || top >= bottom_line)
        return TkqBandPlace::outside;
    const bool above = top < top_line;
    const bool below = bottom > bottom_line;
    if (above && below)
        return TkqBandPlace::cut_at_both;
    if (above)
        return TkqBandPlace::cut_at_header;
    if (below)
        return TkqBandPlace::cut_at_footer;
    return TkqBandPlace::inside;
}

// ---- Life cycle -------------------------------------------------------------

TkqBaseView::TkqBaseView(QWidget *owner, QWidget *form, bool scrolls) : QWidget(owner), m_form(form)
{
    // paintEvent covers the whole widget from its buffer, so Qt need not erase the background
    // first, which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Moves must arrive with no button held, or mouseMoveEvent could not notice the cursor nearing
    // the hidden scroll bar.
    setMouseTracking(true);
    QFont f = font();
    set_default_ui_font(f);
    setFont(f);
    m_color = colors().window_background();
    // A view that does not scroll keeps a null m_scrollbar, so code that uses the bar has to test
    // for it.
    if (!scrolls)
        return;
    m_scrollbar = new TkqScrollBar(this, form);
    m_scrollbar->on_dragging_scroll = [this](QObject *, int value) { drag_scroll(value); };
    m_scrollbar->set_color(m_color);
}

namespace {
// Single-finger vertical panning with inertia, into the offset rules; set up
// once there is something to scroll, since most views (a chat's bubbles)
// never have, and a scroller each is costly.
void base_view_grab_panning(TkqBaseView *view)
{
    // Called after each paint, so the hasScroller test makes the set-up happen once.
    // QScroller::scroller cannot serve as the test, as it creates a scroller when there is none.
    if (view->max_offset() <= 0 || QScroller::hasScroller(view))
        return;
    QScroller::grabGesture(view, QScroller::TouchGesture);
    QScrollerProperties props = QScroller::scroller(view)->scrollerProperties();
    // With overshoot off the scroller stays within the range that event() reports and never asks
    // for a position past either end.
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOff);
    QScroller::scroller(view)->setScrollerProperties(props);
}
} // namespace

// init_view runs while m_inited is still false, so calls it makes to theme_changed, ppi_changed or
// place_controls do nothing. The two calls after the flag is set then do that work once, theme
// before layout.
void TkqBaseView::finish_create()
{
    init_view(m_form);
    m_inited = true;
    theme_changed();
    place_controls();
}

// The derived part is already gone here, so clean-up that needs it has to come from an uninit_view
// call in the derived destructor. The repeat call here then leaves done_view alone.
TkqBaseView::~TkqBaseView()
{
    uninit_view();
    if (QScroller::hasScroller(this))
        QScroller::ungrabGesture(this);
}

void TkqBaseView::uninit_view()
{
    // Set before done_view so that a paint arriving during clean-up returns at once instead of
    // drawing content that is being torn down.
    m_destroying = true;
    if (m_uninited)
        return;
    m_uninited = true;
    done_view();
}

void TkqBaseView::place_controls()
{
    if (!m_inited)
        return;
    layout_content();
    update();
}

void TkqBaseView::theme_changed()
{
    if (!m_inited)
        return;
    // apply_theme comes first because it may change m_color, which is handed to the scroll bar
    // below.
    apply_theme();
    // The backdrop is fetched anew on each theme change and dropped when blur is off. A null
    // picture makes the fills fall back to m_color.
    m_bg = m_blurred ? library_mask_picture() : QImage();
    if (m_scrollbar) {
        m_scrollbar->set_color(m_color);
        m_scrollbar->theme_changed();
    }
    update();
}

void TkqBaseView::ppi_changed()
{
    if (!m_inited)
        return;
    if (m_scrollbar)
        m_scrollbar->ppi_changed();
    apply_theme();
    apply_ppi();
    update();
}

void TkqBaseView::set_blurred(bool blurred)
{
    m_blurred = blurred;
    if (m_scrollbar)
        m_scrollbar->set_blur(blurred);
    theme_changed();
}

void TkqBaseView::set_loaded(bool value)
{
    // Until this is set, set_top_offset and resizeEvent do not bring up the scroll bar, so
    // positioning a view while it loads does not flash it.
    m_loaded = value;
    if (value) {
        // Recording the height here keeps a later resize event with the same height from counting
        // as a change.
        m_last_height = height();
        if (m_scrollbar)
            m_scrollbar->ppi_changed();
    }
}

void TkqBaseView::set_color(TColor value)
{
    m_color = value;
    if (m_scrollbar)
        m_scrollbar->set_color(value);
    update();
}

void TkqBaseView::set_fixed_header(int h)
{
    m_fixed_header = h;
    // The contents margin repeats the band height, so a layout inside the view keeps its children
    // out of the band.
    QMargins margins = contentsMargins();
    margins.setTop(h);
    setContentsMargins(margins);
}

void TkqBaseView::set_fixed_footer(int h)
{
    m_fixed_footer = h;
    QMargins margins = contentsMargins();
    margins.setBottom(h);
    setContentsMargins(margins);
}

void TkqBaseView::update_content_height()
{
    m_content_height = measure_content();
    base_view_grab_panning(this);
}

int TkqBaseView::max_offset() const
{
    return base_view_max_offset(m_content_height, m_fixed_header, m_fixed_footer, height());
}

// Calls nest. While the count is above zero set_top_offset holds back its repaint; scrolled_to and
// drag_scroll do not look at it.
void TkqBaseView::begin_update()
{
    ++m_updating;
}

void TkqBaseView::end_update()
{
    // An end without a begin is ignored, so the count cannot go negative and upset later pairs.
    if (m_updating <= 0)
        return;
    if (--m_updating == 0)
        update();
}

// ---- Offset -----------------------------------------------------------------

void TkqBaseView::set_top_offset(int value)
{
    const int old = m_top_offset;
    m_top_offset = value;
    // A content height of 0 means nothing has been measured yet. The limit would then be 0, and a
    // position asked for before the first paint would be lost.
    if (m_content_height == 0 && width() > 0 && height() > 0) {
        // One measuring paint into a scratch image, never to the screen.
        int content = 0;
        paint_buffer(content);
        m_content_height = content + scale(10);
    }
    m_top_offset = base_view_clamp_offset(m_top_offset, m_content_height, m_fixed_header, m_fixed_footer, height());
    // Compared after clamping: asking for 800 when already at a limit of 600 neither repaints nor
    // calls view_scrolled.
    if (m_top_offset == old)
        return;
    if (m_loaded && m_scrollbar)
        m_scrollbar->start_showing(m_top_offset);
    if (m_updating == 0)
        update();
    view_scrolled();
}

// Stores the offset as given, so callers clamp it first.
void TkqBaseView::scrolled_to(int offset, bool move_mouse, QPointF client_pos)
{
    m_top_offset = offset;
    if (m_scrollbar)
        m_scrollbar->start_showing(m_top_offset);
    // The content has moved under a resting cursor, so the move is replayed to let the view update
    // what it is pointing at.
    if (move_mouse)
        mouse_move(int(client_pos.x()), int(client_pos.y()));
    update();
    view_scrolled();
}

void TkqBaseView::drag_scroll(int value)
{
    // The bar's value is held to the same range as the other ways of scrolling, from 0 to
    // max_offset.
    m_top_offset = std::max(0, std::min(value, max_offset()));
    if (m_scrollbar)
        m_scrollbar->start_showing(m_top_offset);
    update();
    view_scrolled();
}

// The rect is in the view's present coordinates, with the offset already taken off, because the
// result is a correction to m_top_offset.
void TkqBaseView::make_rect_visible(const QRect &r)
{
    if (height() == 0)
        return;
    const int bottom_limit = height() - m_fixed_footer;
    const int bottom = r.top() + r.height();
    if (bottom + m_fixed_header > bottom_limit)
        set_top_offset(m_top_offset + bottom - bottom_limit);
    else if (r.top() < m_fixed_header)
        set_top_offset(m_top_offset - (m_fixed_header - r.top()));
}

void TkqBaseView::begin_showing_dlg()
{
    g_showing_dlg = true;
    // Raising the count makes every earlier press older than this dialog, which is how
    // mouseReleaseEvent tells them apart.
    ++g_dialogs_begun;
}

void TkqBaseView::end_showing_dlg()
{
    // The delayed call captures no view, so the view that opened the dialog may be freed before it
    // runs.
    delay().run([] { g_showing_dlg = false; }, kDialogFlagMs);
}

bool TkqBaseView::is_showing_dlg()
{
    return g_showing_dlg;
}

// ---- Painting ---------------------------------------------------------------

void TkqBaseView::fill_background32(QImage &bitmap) const
{
    if (m_blurred && !m_bg.isNull()) {
        QPainter p(&bitmap);
        // Source mode replaces the buffer's pixels, alpha included, instead of blending over them.
        // The picture is stretched to the buffer's logical size, since the painter works in
        // logical units on a scaled display.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(QPointF(0, 0), bitmap.deviceIndependentSize()), m_bg);
    } else {
        bitmap.fill(kit_qcolor(m_color));
    }
}

QImage TkqBaseView::paint_buffer(int &content)
{
    QImage buffer = kit_paint_buffer(this, m_color);
    fill_background32(buffer);
    QPainter painter(&buffer);
    // The pointer is valid only during paint_content. It is cleared before the local painter goes
    // away, so that a helper called outside a paint draws nothing rather than using a dead
    // painter.
    m_painter = &painter;
    content = paint_content();
    m_painter = nullptr;
    return buffer;
}

// Discards the measured height, so taking a picture leaves the scroll range as it was.
QImage TkqBaseView::render()
{
    int content = 0;
    return paint_buffer(content);
}

void TkqBaseView::paintEvent(QPaintEvent *)
{
    if (width() == 0 || height() == 0 || m_destroying)
        return;
    int content = 0;
    const QImage buffer = paint_buffer(content);
    {
        QPainter p(this);
        p.drawImage(QPointF(0, 0), buffer);
    }
    // The content gets 10 scaled pixels of space below its end. set_top_offset adds the same
    // amount to its measuring paint, so both give the same limit.
    m_content_height = content + scale(10);
    if (m_scrollbar) {
        // The bar sees only the space between the bands, which gives it the same range as
        // max_offset: content of 1000 in 500 less 40 and 60 leaves 600 to scroll.
        m_scrollbar->set_parent_height(height() - m_fixed_header - m_fixed_footer);
        m_scrollbar->set_content_height(m_content_height);
    }
    base_view_grab_panning(this);
}

void TkqBaseView::clear_rect(const QRect &rect)
{
    if (!m_painter || rect.isEmpty())
        return;
    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_Source);
    if (m_blurred && !m_bg.isNull()) {
        // The whole picture is drawn at full view size and clipped to the rect, so the restored
        // piece lines up with the backdrop around it.
        m_painter->setClipRect(rect);
        m_painter->drawImage(QRectF(0, 0, width(), height()), m_bg);
    } else {
        m_painter->fillRect(rect, kit_qcolor(m_color));
    }
    m_painter->restore();
}

void TkqBaseView::fill_rect(const QRect &rect, TColor color)
{
    if (!m_painter || rect.isEmpty())
        return;
    m_painter->fillRect(rect, kit_qcolor(color));
}

// Draws at the rect as given: the scroll offset is not applied and nothing is cut at the bands.
void TkqBaseView::draw_text(const QString &text, const QFont &font, TColor color, int alpha, const QRect &rect,
                            bool center_h, bool center_v)
{
    if (!m_painter || rect.isEmpty())
        return;
    QRectF r = rect;
    if (has_cjk(text))
        r.translate(0, kCjkDrop);
    const QFont f = regular(font);
    m_painter->save();
    m_painter->setRenderHint(QPainter::TextAntialiasing);
    // The clip follows the lowered CJK rect, so the drop does not cut off the bottom of the
    // glyphs.
    m_painter->setClipRect(r);
    m_painter->setPen(with_alpha(color, alpha));
    draw_lines(*m_painter, fit_lines(text, f, r.width(), r.height(), true), f, r, center_h, center_v);
    m_painter->restore();
}

void TkqBaseView::draw_bitmap32(const QImage &bitmap, int x, int y, bool in_header, bool in_footer)
{
    if (!m_painter)
        return;
    m_painter->save();
    // Transparent pixels of the bitmap also replace what lies beneath, rather than letting it show
    // through.
    m_painter->setCompositionMode(QPainter::CompositionMode_Source);
    m_painter->drawImage(QPointF(x, shift(y, in_header || in_footer)), bitmap);
    m_painter->restore();
}

// Returns false when nothing of the span is visible. For a cut span it leaves a clip on the
// painter, so the caller has to save the painter before and restore it after.
bool TkqBaseView::clip_scrolled(QPainter &p, int top, int bottom)
{
    switch (band_place(top, bottom, scroll_top(), scroll_bottom())) {
    case TkqBandPlace::outside:
        return false;
    case TkqBandPlace::inside:
        return true;
    default:
        // A straight cut at the band line; the far end keeps its shape.
        p.setClipRect(QRect(0, scroll_top(), width(), scroll_bottom() - scroll_top()));
        return true;
    }
}

void TkqBaseView::draw_graphic(const QPixmap &picture, int x, int y, TColor back_color, int back_alpha, bool in_header,
                               bool in_footer)
{
    if (!m_painter || picture.isNull())
        return;
    const bool fixed = in_header || in_footer;
    const int top = shift(y, fixed);
    // The logical height, not the pixel count: 51 pixels at a ratio of 2 is 25.5, rounded up to 26
    // so the last partial row counts in the band test.
    const int h = int(std::ceil(picture.deviceIndependentSize().height()));
    m_painter->save();
    if (!fixed) {
        const TkqBandPlace place = band_place(top, top + h, scroll_top(), scroll_bottom());
        if (place == TkqBandPlace::outside || !clip_scrolled(*m_painter, top, top + h)) {
            m_painter->restore();
            return;
        }
        if (place != TkqBandPlace::inside && back_color != clNone) {
            // Under the visible part, what the picture's own backdrop showed.
            const QRectF under = QRectF(x, top, picture.deviceIndependentSize().width(), h);
            m_painter->fillRect(under, with_alpha(back_color, back_alpha));
        }
    }
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform);
    m_painter->drawPixmap(QPointF(x, top), picture);
    m_painter->restore();
}

void TkqBaseView::draw_line(QPointF p1, QPointF p2, TColor color, int alpha, bool in_header, bool in_footer,
                            qreal width)
{
    if (!m_painter)
        return;
    if (!(in_header || in_footer)) {
        p1.ry() -= m_top_offset;
        p2.ry() -= m_top_offset;
        // The first end alone decides, and the line is drawn whole or not at all; one lying
        // exactly on a band line is left out.
        if (!(p1.y() > scroll_top() && p1.y() < scroll_bottom()))
            return;
    }
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing);
    m_painter->setPen(QPen(with_alpha(color, alpha), width));
    // Pixel centres on whole coordinates, as the line's ends are given.
    m_painter->drawLine(p1 + QPointF(0.5, 0.5), p2 + QPointF(0.5, 0.5));
    m_painter->restore();
}

QPainterPath TkqBaseView::scrolled_shape(const QRect &rect, qreal radius, bool fixed, qreal inset) const
{
    QRectF r(rect.left(), shift(rect.top(), fixed), rect.width(), rect.height());
    if (fixed)
        return kit_round_rect_path(r.adjusted(inset, inset, -inset, -inset), radius, true, true);
    // The band test uses the full rect, before the inset. An empty path tells the caller there is
    // nothing to draw.
    const TkqBandPlace place = band_place(int(r.top()), int(r.top() + r.height()), scroll_top(), scroll_bottom());
    if (place == TkqBandPlace::outside)
        return QPainterPath();
    // The visible part, cut straight at the band lines.
    const bool cut_top = place == TkqBandPlace::cut_at_header || place == TkqBandPlace::cut_at_both;
    const bool cut_bottom = place == TkqBandPlace::cut_at_footer || place == TkqBandPlace::cut_at_both;
    // The inset comes first and a cut side is then moved to the band line itself. With the band at
    // 40 and an inset of 1, a shape from 20 to 120 ends up from 40 to 119, its top marked as cut.
    r.adjust(inset, inset, -inset, -inset);
    if (cut_top)
        r.setTop(scroll_top());
    if (cut_bottom)
        r.setBottom(scroll_bottom());
    return kit_round_rect_path(r, radius, !cut_top, !cut_bottom);
}

void TkqBaseView::fill_round_rect(const QRect &rect, TColor color, int alpha, int radius, bool in_header,
                                  bool in_footer, bool antialiased)
{
    if (!m_painter || rect.isEmpty())
        return;
    const QPainterPath path = scrolled_shape(rect, radius, in_header || in_footer, 0);
    if (path.isEmpty())
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, antialiased);
    m_painter->fillPath(path, with_alpha(color, alpha));
    m_painter->restore();
}

void TkqBaseView::frame_round_rect(const QRect &rect, TColor color, int alpha, int radius, qreal pen_width,
                                   bool in_header, bool in_footer, bool antialiased)
{
    if (!m_painter || rect.isEmpty())
        return;
    // A stroke is centred on its path, so an inset of half the pen keeps an uncut outline inside
    // the rect: a 2-pixel pen moves the path in by 1.
    const QPainterPath path = scrolled_shape(rect, radius, in_header || in_footer, pen_width / 2);
    if (path.isEmpty())
        return;
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, antialiased);
    m_painter->setPen(QPen(with_alpha(color, alpha), pen_width));
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawPath(path);
    m_painter->restore();
}

void TkqBaseView::draw_scrolled_text(const QString &text, const QFont &font, TColor color, int alpha, int x, int y,
                                     int width, int &out_height, TColor back_color, int back_alpha, bool in_header,
                                     bool in_footer)
{
    const QFont f = regular(font);
    // Set before any drawing test, so the caller gets the line height even when nothing is drawn.
    // A rect of this height is below two lines, so the text stays on one line and is elided.
    out_height = int(std::ceil(QFontMetricsF(f).height()));
    draw_scrolled_text_aligned(
        text, f, color, alpha, QRect(x, y, width, out_height), back_color, back_alpha, in_header, in_footer, false);
}

void TkqBaseView::draw_scrolled_text_aligned(const QString &text, const QFont &font, TColor color, int alpha,
                                             const QRect &rect, TColor back_color, int back_alpha, bool in_header,
                                             bool in_footer, bool center_h)
{
    if (!m_painter || rect.isEmpty())
        return;
    const bool fixed = in_header || in_footer;
    QRectF r(rect.left(), shift(rect.top(), fixed), rect.width(), rect.height());
    if (has_cjk(text))
        r.translate(0, kCjkDrop);
    m_painter->save();
    // Rounded outwards so that a fraction of a pixel across a band line still counts as cut.
    const int top = int(std::floor(r.top()));
    const int bottom = int(std::ceil(r.top() + r.height()));
    if (!fixed) {
        const TkqBandPlace place = band_place(top, bottom, scroll_top(), scroll_bottom());
        if (!clip_scrolled(*m_painter, top, bottom)) {
            m_painter->restore();
            return;
        }
        if (place != TkqBandPlace::inside && back_color != clNone)
            m_painter->fillRect(r, with_alpha(back_color, back_alpha));
    }
    const QFont f = regular(font);
    // Any clip set by clip_scrolled has to survive, so the text rect is intersected with it;
    // replacing it would let the text run into the header or footer.
    m_painter->setClipRect(r, m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    m_painter->setPen(with_alpha(color, alpha));
    // Wrapping starts once the rect holds two full lines: with 16-pixel lines a height of 31 gives
    // one elided line and 32 wraps.
    const bool one_line = rect.height() < 2 * QFontMetricsF(f).height();
    draw_lines(*m_painter, fit_lines(text, f, r.width(), r.height(), !one_line), f, r, center_h, true);
    m_painter->restore();
}

// Breaks lines with the same fit_lines as the drawing helpers and reports the widest line and the
// total height, both held to the rect. For an empty rect it returns false and leaves out_size
// untouched.
bool TkqBaseView::measure_text(const QString &text, const QFont &font, const QRect &rect, bool center_h,
                               bool allow_wrapping, QSize &out_size) const
{
    if (rect.isEmpty())
        return false;
    const QStringList lines = fit_lines(text, font, rect.width(), allow_wrapping ? rect.height() : 1e9, allow_wrapping);
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    out_size = QSize(int(std::ceil(std::min<qreal>(widest, rect.width()))),
                     int(std::ceil(std::min<qreal>(metrics.height() * lines.size(), rect.height()))));
    return true;
}

// ---- Input ------------------------------------------------------------------

void TkqBaseView::resizeEvent(QResizeEvent *event)
{
    before_resize();
    QWidget::resizeEvent(event);
    // Scrolling is vertical only, so a change of width alone needs no work on the offset or the
    // bar.
    if (height() == m_last_height)
        return;
    m_last_height = height();
    const int limit = std::max(0, m_content_height - height());
    if (m_top_offset > limit) {
        m_top_offset = limit;
        update();
    }
    if (m_loaded && !m_no_show_scrollbar && m_scrollbar)
        m_scrollbar->start_showing(m_top_offset);
    view_scrolled();
}

void TkqBaseView::wheelEvent(QWheelEvent *event)
{
    const QPointF pos = event->position();
    if (m_disable_mouse_wheel || pos.x() < 0 || pos.y() < 0 || pos.x() > width() || pos.y() > height()) {
        // An ignored wheel event goes on to the parent, which may scroll instead.
        event->ignore();
        return;
    }
    event->accept();
    // One wheel notch is 120 units, while touchpads send smaller steps, so the remainder is
    // carried over. Three steps of 50 make 150: one notch, with 30 kept. Division truncates
    // towards zero, so -150 likewise gives -1 and keeps -30.
    m_wheel_rest += event->angleDelta().y();
    const int notches = m_wheel_rest / 120;
    m_wheel_rest -= notches * 120;
    if (notches < 0) {
        // At the end of the content the value does not change and nothing is repainted, but the
        // event stays accepted, so the parent does not start to scroll.
        const int value = std::min(m_top_offset + wheel_step() * -notches, max_offset());
        if (value != m_top_offset)
            scrolled_to(value, true, pos);
    } else if (notches > 0) {
        if (m_top_offset <= 0)
            return;
        scrolled_to(std::max(0, m_top_offset - wheel_step() * notches), true, pos);
    }
}

bool TkqBaseView::event(QEvent *event)
{
    switch (event->type()) {
    // QScroller asks for the range and the current position before a pan. The event has to be
    // accepted, or the pan does not start.
    case QEvent::ScrollPrepare: {
        auto *prepare = static_cast<QScrollPrepareEvent *>(event);
        prepare->setViewportSize(QSizeF(size()));
        prepare->setContentPosRange(QRectF(0, 0, 0, max_offset()));
        prepare->setContentPos(QPointF(0, m_top_offset));
        prepare->accept();
        return true;
    }
    case QEvent::Scroll: {
        const auto *scroll = static_cast<QScrollEvent *>(event);
        const int value = std::max(0, std::min(int(std::lround(scroll->contentPos().y())), max_offset()));
        // No mouse move is replayed here, because a finger is doing the scrolling and gives no
        // hover position.
        if (value != m_top_offset)
            scrolled_to(value, false, QPointF());
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void TkqBaseView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    const bool left = event->button() == Qt::LeftButton;
    if (left)
        m_mousedown = true;
    // Stored as the count plus one, so that 0 can mean no press. This precedes mouse_down, which
    // may open a dialog: at a count of 3 the press stores 4, the dialog raises the count to 4, and
    // the release then looks for 5.
    m_press_after_dialog = g_dialogs_begun + 1;
    const Qt::KeyboardModifiers mods = event->modifiers();
    mouse_down(int(event->position().x()),
               int(event->position().y()),
               left,
               mods & Qt::ControlModifier,
               mods & Qt::ShiftModifier);
}

void TkqBaseView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release that closes a dialog opened from a view must not act: that
    // release comes without a press of this view since the dialog began. A
    // press the view took after that is a new click and must not be lost.
    const bool swallow = g_showing_dlg && m_press_after_dialog != g_dialogs_begun + 1;
    // Cleared so that one press can vouch for only one release.
    m_press_after_dialog = 0;
    if (!swallow)
        QWidget::mouseReleaseEvent(event);
    // Cleared for a swallowed release too; otherwise the view would go on behaving as if the
    // button were held.
    m_mousedown = false;
    if (swallow)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    mouse_up(int(event->position().x()),
             int(event->position().y()),
             event->button() == Qt::LeftButton,
             mods & Qt::ControlModifier,
             mods & Qt::ShiftModifier);
}

void TkqBaseView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt's default handler passes a double click on to mousePressEvent, so mouse_down runs before
    // double_click.
    QWidget::mouseDoubleClickEvent(event);
    double_click();
}

void TkqBaseView::mouseMoveEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    const int y = int(event->position().y());
    // Over the hidden bar's strip the position is checked again after a short wait, so a cursor
    // merely passing through does not bring the bar up.
    if (m_scrollbar && !m_mousedown && m_scrollbar->isHidden() && x >= width() - m_scrollbar->width() && x <= width()) {
        // The view may be freed during the wait, so the delayed call holds it through a QPointer
        // and tests it first.
        QPointer<TkqBaseView> self(this);
        delay().run(
            [self] {
                if (!self)
                    return;
                const int cx = self->mapFromGlobal(QCursor::pos()).x();
                if (cx >= self->width() - self->m_scrollbar->width() && cx <= self->width())
                    self->m_scrollbar->start_showing(self->m_top_offset);
            },
            kApproachCheckMs);
    }
    mouse_move(x, y);
}

void TkqBaseView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    mouse_enter();
}

void TkqBaseView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Over a child control the cursor is still well inside: not a leave.
    const QPoint p = mapFromGlobal(QCursor::pos());
    // The margin allows for a cursor position still read just inside the edge. In a 300-pixel-wide
    // view with a margin of 10, x at 295 counts as a leave.
    const int margin = scale(10);
    if (p.x() < margin || p.y() < margin || p.x() > width() - margin || p.y() > height() - margin)
        mouse_leave();
}
