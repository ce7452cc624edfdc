/*
 * Shows a rich text document in a scrolling widget. The document lays itself out in its own
 * coordinates; the view subtracts the two scroll offsets to get client coordinates, and uses them
 * alike for painting, item rectangles and the child widgets embedded as controls. Each layout ends
 * in after_format, which brings the offsets back into range before it places the controls, and a
 * vertical or horizontal scroll places them again. Painting first makes sure the layout is
 * current, then draws layer by layer into an image that is copied to the widget.
 */
#include "platform/richview/view.h"

#include "platform/richview/live_spelling.h"
#include "platform/richview/style_table.h"
#include "platform/richview/table.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cmath>

RtView::RtView(QWidget *parent) : QWidget(parent)
{
    // Qt does not erase the background of an opaque widget, so each paint has to cover what it was
    // asked for; the fill at the start of paint_into does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    init_editing();
}

RtView::~RtView() = default;

void RtView::set_style_table(RtStyleTable *styles)
{
    m_styles = styles;
    m_doc.set_style_table(styles);
}

void RtView::set_color(const QColor &color)
{
    m_color = color;
    update();
}

void RtView::set_margins(int left, int top, int right, int bottom)
{
    m_doc.set_margins(left, top, right, bottom);
}

void RtView::set_word_wrap(bool on)
{
    m_doc.set_word_wrap(on);
}

void RtView::format()
{
    m_doc.format(width());
    after_format();
}

// Lays out only what changed, which holds only while the layout was made for the present width;
// after a width change everything is formatted.
void RtView::format_changed()
{
    if (m_doc.width() != width())
        m_doc.format(width());
    else
        m_doc.format_changed();
    after_format();
}

// A shorter document can leave the offsets past its end: with a height of 300, a client height of
// 200 and m_vpos 250, the position becomes 100. The signal goes out last, when offsets and
// controls already agree. Only a vertical move is announced.
void RtView::after_format()
{
    int v = m_single_line && !m_scrollable ? 0 : std::clamp(m_vpos, 0, vscroll_max());
    int h = std::clamp(m_hpos, 0, hscroll_max());
    bool moved = v != m_vpos;
    m_vpos = v;
    m_hpos = h;
    place_controls();
    update();
    if (moved)
        emit vscrolled();
}

int RtView::vscroll_max() const
{
    return std::max(0, m_doc.height() - client_height());
}

void RtView::set_vscroll_pos(int pos)
{
    pos = m_single_line && !m_scrollable ? 0 : std::clamp(pos, 0, vscroll_max());
    // Stopping when nothing changed keeps a listener that sets the position again from vscrolled
    // from looping.
    if (pos == m_vpos)
        return;
    m_vpos = pos;
    place_controls();
    update();
    emit vscrolled();
}

int RtView::hscroll_max() const
{
    return std::max(0, m_doc.content_width() - width());
}

void RtView::set_hscroll_pos(int pos)
{
    pos = std::clamp(pos, 0, hscroll_max());
    if (pos == m_hpos)
        return;
    m_hpos = pos;
    place_controls();
    update();
}

void RtView::scroll_small_steps(int steps)
{
    set_vscroll_pos(m_vpos + steps * small_step());
}

QRect RtView::item_client_rect(int item) const
{
    QRect r = m_doc.item_rect(item);
    return r.isNull() ? r : r.translated(-m_hpos, -m_vpos);
}

// Walks down from the paragraph at the top edge, whose first items may lie wholly above the view,
// until a paragraph starts at or below the lower edge. Items without a rectangle are passed over;
// -1 means none is visible.
int RtView::first_visible_item() const
{
    int pi = m_doc.para_at_y(m_vpos);
    for (; pi >= 0 && pi < m_doc.para_count(); ++pi) {
        if (m_doc.para_top(pi) >= m_vpos + client_height())
            break;
        for (int i = m_doc.para_first_item(pi); i <= m_doc.para_last_item(pi); ++i) {
            QRect r = m_doc.item_rect(i);
            if (!r.isNull() && r.bottom() >= m_vpos && r.top() < m_vpos + client_height())
                return i;
        }
    }
    return -1;
}

int RtView::last_visible_item() const
{
    // The last visible row of pixels is one less than the offset plus the client height.
    int pi = m_doc.para_at_y(m_vpos + client_height() - 1);
    for (; pi >= 0; --pi) {
        if (m_doc.para_top(pi) + m_doc.para_height(pi) <= m_vpos)
            break;
        for (int i = m_doc.para_last_item(pi); i >= m_doc.para_first_item(pi); --i) {
            QRect r = m_doc.item_rect(i);
            if (!r.isNull() && r.bottom() >= m_vpos && r.top() < m_vpos + client_height())
                return i;
        }
    }
    return -1;
}

RtHit RtView::item_at(QPoint client) const
{
    return m_doc.hit_test(client_to_document(client));
}

void RtView::place_controls()
{
    // Only the paragraphs within a screen of the visible part place their
    // controls; controls placed before and now outside are hidden. A long
    // document full of pictures then costs each layout what is on screen.
    std::vector<QPointer<QWidget>> placed;
    const int paras = m_doc.para_count();
    if (paras > 0) {
        const int band = std::max(height(), 1);
        // With m_vpos 1000 and a height of 400, this starts at the paragraph at 600 and goes on
        // through those whose top is at most 1800.
        int p = m_doc.para_at_y(std::max(0, m_vpos - band));
        const int bottom = m_vpos + height() + band;
        for (; p >= 0 && p < paras && m_doc.para_top(p) <= bottom; ++p)
            place_controls_of(
                m_doc, QPoint(-m_hpos, -m_vpos), m_doc.para_first_item(p), m_doc.para_last_item(p) + 1, &placed);
    }
    // The pointer is null when the control was deleted meanwhile, and a control that now has
    // another parent is no longer this view's to hide.
    for (const QPointer<QWidget> &w : m_placed_controls)
        if (w && w->parentWidget() == this && std::find(placed.begin(), placed.end(), w) == placed.end())
            w->hide();
    m_placed_controls = std::move(placed);
}

// Origin is where the given document's zero point lies in the view. Table cells are documents of
// their own, so the call recurses with the origin moved on: origin (0, -100), a table at (10, 300)
// and a cell at (5, 20) give (15, 220).
void RtView::place_controls_of(const RtDocument &doc, QPoint origin, int from, int to,
                               std::vector<QPointer<QWidget>> *placed)
{
    for (int i = from; i < to; ++i) {
        int style = doc.item_style(i);
        if (style == rt_item_table) {
            const RtTable *table = doc.item_table(i);
            QRect r = doc.item_rect(i);
            if (!table || r.isNull())
                continue;
            for (int row = 0; row < table->row_count(); ++row)
                for (int col = 0; col < table->col_count(); ++col)
                    place_controls_of(table->cell(row, col),
                                      origin + r.topLeft() + table->cell_origin(row, col),
                                      0,
                                      table->cell(row, col).item_count(),
                                      placed);
        } else if (style == rt_item_control) {
            QWidget *w = doc.item_control(i);
            if (!w)
                continue;
            QRect r = doc.item_rect(i);
            if (r.isNull()) {
                w->hide();
                continue;
            }
            // The parent comes first, because a position is relative to it and setParent hides the
            // widget, which the show below makes good.
            if (w->parentWidget() != this)
                w->setParent(this);
            // A move, even to where it stands, makes Qt gather the opaque
            // areas of every child again at the next paint.
            if (w->pos() != origin + r.topLeft())
                w->move(origin + r.topLeft());
            w->show();
            // A control made during a batch took the view's hold on painting
            // and would keep it for good: the batch lifts only the view's.
            if (w->testAttribute(Qt::WA_UpdatesDisabled) && !w->testAttribute(Qt::WA_ForceUpdatesDisabled) &&
                updatesEnabled())
                w->setUpdatesEnabled(true);
            if (placed)
                placed->push_back(w);
        }
    }
}

void RtView::paint_overlay(QPainter &) {}

bool RtView::draws_selected(const RtDocument &, int) const
{
    return true;
}

// Later layers cover earlier ones. The translation precedes the clip, so clip and drawing are both
// in client coordinates: with an image offset of (0, 500), client point (10, 520) lands on image
// point (10, 20).
void RtView::paint_into(QImage &image, const QRect &clip)
{
    QPainter painter(&image);
    // The image's offset is the client point at its top left.
    painter.translate(-image.offset());
    painter.setClipRect(clip);
    painter.fillRect(clip, m_color);
    RtPaintContext context;
    context.origin = QPoint(-m_hpos, -m_vpos);
    context.clip = clip;
    context.draws_selected = [this](const RtDocument &data, int item) { return draws_selected(data, item); };
    m_doc.paint(painter, context);
    paint_misspellings(painter, clip);
    paint_cell_range(painter);
    // The layers from here on are bounded only by the image, not by the clip.
    painter.setClipping(false);
    paint_preedit(image, painter);
    paint_placeholder(painter);
    paint_caret(painter);
    paint_overlay(painter);
}

// Without word wrap a new width alone does not call for a layout.
void RtView::ensure_formatted()
{
    // A hidden widget gets its resize event only when shown.
    if (m_doc.word_wrap() && m_doc.width() != width())
        format();
    else if (m_doc.needs_format())
        format_changed();
}

QImage RtView::render_image()
{
    ensure_formatted();
    qreal dpr = devicePixelRatioF();
    QImage image(QSize(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    paint_into(image, rect());
    return image;
}

void RtView::paintEvent(QPaintEvent *event)
{
    ensure_formatted();
    qreal dpr = devicePixelRatioF();
    // Only the part asked for: a view shown whole inside a scrolling parent
    // (a long text) would need a buffer of gigabytes. A composition copies
    // parts of the whole view, so it keeps the full buffer.
    const QRect area = composing() ? rect() : event->rect();
    QSize want(std::max(1, int(std::ceil(area.width() * dpr))), std::max(1, int(std::ceil(area.height() * dpr))));
    // One buffer for every view of the thread, grown to the largest asked
    // for: a chat of a thousand messages would otherwise keep an image per
    // message. A paint inside a paint gets one of its own.
    struct Scratch {
        std::unique_ptr<quint32[]> pixels;
        size_t size = 0;
        bool busy = false;
    };
    thread_local Scratch scratch;
    QImage buffer;
    const size_t pixels = size_t(want.width()) * size_t(want.height());
    const bool shared = !scratch.busy;
    if (shared) {
        if (scratch.size < pixels) {
            // The old pixels are not carried over, since each paint fills its area anew.
            scratch.pixels.reset(new quint32[pixels]);
            scratch.size = pixels;
        }
        // The image only borrows the memory, and its rows are packed to the wanted width even when
        // the buffer is larger.
        buffer = QImage(reinterpret_cast<uchar *>(scratch.pixels.get()),
                        want.width(),
                        want.height(),
                        qsizetype(want.width()) * 4,
                        QImage::Format_ARGB32_Premultiplied);
        scratch.busy = true;
    } else {
        buffer = QImage(want, QImage::Format_ARGB32_Premultiplied);
    }
    buffer.setDevicePixelRatio(dpr);
    buffer.setOffset(area.topLeft());
    paint_into(buffer, event->rect());
    {
        QPainter painter(this);
        // The source rectangle counts device pixels from the buffer's corner. At a ratio of 2,
        // with the whole view buffered, an event rectangle at (10, 20) sized 100 by 50 reads from
        // (20, 40), 200 by 100.
        painter.drawImage(event->rect(),
                          buffer,
                          QRectF(QPointF(event->rect().topLeft() - area.topLeft()) * dpr,
                                 QSizeF(event->rect().size()) * dpr));
    }
    // Released only after the copy to the widget, which still reads the shared pixels.
    if (shared)
        scratch.busy = false;
}

void RtView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_doc.word_wrap() && m_doc.width() != width())
        format();
    else
        after_format();
}

void RtView::wheelEvent(QWheelEvent *event)
{
    if (m_single_line && !m_scrollable) {
        event->ignore();
        return;
    }
    // Fine-grained wheels send parts of a notch, 120 being a whole one, so the remainder is kept:
    // three deltas of 50 add up to 150, giving one notch and a rest of 30. Division truncates
    // towards zero, so scrolling the other way behaves the same.
    m_wheel_rest += event->angleDelta().y();
    int notches = m_wheel_rest / 120;
    m_wheel_rest -= notches * 120;
    if (notches != 0)
        set_vscroll_pos(m_vpos - notches * m_wheel_step * m_vsmall_step);
    event->accept();
}

#include "moc_view.cpp"
