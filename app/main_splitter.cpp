/*
 * Turns a mouse drag on a thin bar into live resizing of the pane beside it. A left press looks up
 * the neighbour by its edge mark, fixes the upper bound and starts watching the focus widget for
 * Escape. Each move then computes a bounded size, passes it through the owner's check and the snap
 * to 0, and applies it. The held neighbour pointer is the drag state: a handler that finds it null
 * does nothing, and release, hiding or Escape clears it through end_drag.
 */
#include "app/main_splitter.h"

#include "ui/colors.h"
#include "ui/scroll_bars.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {

constexpr const char *kEdgeAlignProperty = "nivraEdgeAlign";

// The axis is that of the pointer's movement, so a left or right splitter is itself an upright
// bar. none and client belong to neither axis, which keeps such children out of both the neighbour
// search and the size sum.
bool splitter_is_horizontal(TkqAlign align)
{
    return align == TkqAlign::left || align == TkqAlign::right;
}

bool splitter_is_vertical(TkqAlign align)
{
    return align == TkqAlign::top || align == TkqAlign::bottom;
}

} // namespace

void set_edge_align(QWidget *widget, TkqAlign align)
{
    // A splitter keeps its edge in its own member, so the mark goes through set_align, which also
    // updates the cursor. Other widgets carry it as a dynamic property. The class has no Q_OBJECT,
    // hence dynamic_cast and not qobject_cast.
    if (auto *splitter = dynamic_cast<TkqSplitter *>(widget)) {
        splitter->set_align(align);
        return;
    }
    widget->setProperty(kEdgeAlignProperty, static_cast<int>(align));
}

TkqAlign edge_align(const QWidget *widget)
{
    if (auto *splitter = dynamic_cast<const TkqSplitter *>(widget))
        return splitter->Align();
    const QVariant value = widget->property(kEdgeAlignProperty);
    return value.isValid() ? static_cast<TkqAlign>(value.toInt()) : TkqAlign::none;
}

TkqSplitter::TkqSplitter(QWidget *parent) : QWidget(parent)
{
    // Qt won't erase the background before painting, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(3, 100);
    set_align(TkqAlign::left);
}

TkqSplitter::~TkqSplitter()
{
    release_focus_widget();
}

void TkqSplitter::set_align(TkqAlign value)
{
    m_align = value;
    setCursor(splitter_is_vertical(value) ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

void TkqSplitter::set_color(TColor value)
{
    m_color = value;
    update();
}

void TkqSplitter::set_blurred(bool blurred)
{
    m_blurred = blurred;
    // The picture is fetched on every call, even when the flag stays the same: theme_changed
    // relies on this to replace the old theme's picture.
    m_bg = blurred ? library_mask_picture() : QImage();
    update();
}

void TkqSplitter::theme_changed()
{
    set_blurred(m_blurred);
}

TkqSplitStep TkqSplitter::compute_new_size(TkqAlign align, QPoint down, QPoint at, QSize neighbour, int min_size,
                                           int max_size)
{
    TkqSplitStep step;
    step.split = splitter_is_horizontal(align) ? at.x() - down.x() : at.y() - down.y();
    int raw = 0;
    switch (align) {
    case TkqAlign::top:
        raw = neighbour.height() + step.split;
        break;
    case TkqAlign::bottom:
        raw = neighbour.height() - step.split;
        break;
    case TkqAlign::left:
        raw = neighbour.width() + step.split;
        break;
    case TkqAlign::right:
        raw = neighbour.width() - step.split;
        break;
    default:
        break;
    }
    int size = raw;
    if (size > max_size)
        size = max_size;
    if (size < min_size)
        size = min_size;
    if (size != raw) {
        // The split gives back what the bounds took. Left, width 200, pointer +50, maximum 220:
        // raw is 250, size 220, and split becomes 50 + (220 - 250) = 20. On the right the sign
        // turns: pointer -50 gives the same raw 250, and split becomes -50 + 30 = -20.
        if (align == TkqAlign::bottom || align == TkqAlign::right)
            step.split += raw - size;
        else if (align == TkqAlign::top || align == TkqAlign::left)
            step.split += size - raw;
    }
    step.size = size;
    return step;
}

QWidget *TkqSplitter::find_neighbour() const
{
    QWidget *parent = parentWidget();
    if (!parent)
        return nullptr;
    // The probe lies one pixel outside the splitter, level with its top left corner, so a pane
    // that doesn't reach that corner's row or column isn't found.
    QPoint probe;
    switch (m_align) {
    case TkqAlign::top:
        probe = QPoint(x(), y() - 1);
        break;
    case TkqAlign::bottom:
        probe = QPoint(x(), y() + height());
        break;
    case TkqAlign::left:
        probe = QPoint(x() - 1, y());
        break;
    case TkqAlign::right:
        probe = QPoint(x() + width(), y());
        break;
    default:
        return nullptr;
    }
    const bool horizontal = splitter_is_horizontal(m_align);
    const bool toward_start = m_align == TkqAlign::left || m_align == TkqAlign::top;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child == this || child->isWindow() || !child->isVisibleTo(parent) || !child->isEnabled())
            continue;
        const TkqAlign align = edge_align(child);
        if (horizontal ? !splitter_is_horizontal(align) : !splitter_is_vertical(align))
            continue;
        QRect r = child->geometry();
        // A pane shrunk to nothing is still found: its bounds grow by one
        // pixel toward the splitter's probe.
        if (r.width() == 0) {
            // With a left pane of width 0 at x 0 and the splitter also at 0, the probe is at -1:
            // moving the left edge to -1 makes the bounds hold it. On the far side the probe is
            // the pane's own first pixel, so a width of 1 is enough.
            if (toward_start)
                r.setLeft(r.left() - 1);
            else
                r.setWidth(1);
        }
        if (r.height() == 0) {
            if (toward_start)
                r.setTop(r.top() - 1);
            else
                r.setHeight(1);
        }
        if (r.contains(probe))
            return child;
    }
    return nullptr;
}

// The largest size that still leaves MinSize pixels free on the axis. The sum includes this
// splitter and the neighbour, whose own size is therefore added back. In a parent 1000 wide with a
// pane of 200, this bar of 3 and 153 on the other side: 1000 - 30 - 356 + 200 = 814.
int TkqSplitter::compute_max_size() const
{
    QWidget *parent = parentWidget();
    if (!parent || !m_control)
        return 0;
    const bool horizontal = splitter_is_horizontal(m_align);
    int taken = 0;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(parent))
            continue;
        const TkqAlign align = edge_align(child);
        if (horizontal && splitter_is_horizontal(align))
            taken += child->width();
        else if (!horizontal && splitter_is_vertical(align))
            taken += child->height();
    }
    const int client = horizontal ? parent->contentsRect().width() : parent->contentsRect().height();
    const int own = horizontal ? m_control->width() : m_control->height();
    return client - MinSize - taken + own;
}

bool TkqSplitter::ask_can_resize(int &size)
{
    bool accept = true;
    if (OnCanResize)
        OnCanResize(this, size, accept);
    return accept;
}

bool TkqSplitter::accept_new_size(int &size)
{
    // The owner sees the size before the snap. As the proposal is never below MinSize, reaching
    // the minimum is what closes the pane: with the defaults, 30 becomes 0 and 31 stays.
    const bool accepted = ask_can_resize(size);
    if (accepted && size <= MinSize && AutoSnap)
        size = 0;
    return accepted;
}

void TkqSplitter::track_pointer(QPoint at)
{
    if (!m_control)
        return;
    const TkqSplitStep step = compute_new_size(m_align, m_down_pos, at, m_control->size(), MinSize, m_max_size);
    m_split = step.split;
    m_new_size = step.size;
}

void TkqSplitter::apply_new_size()
{
    QWidget *control = m_control;
    // An unchanged size returns early, so OnMoved isn't reported for it.
    if (!control || m_new_size == m_old_size)
        return;
    const QRect r = control->geometry();
    switch (m_align) {
    case TkqAlign::top:
        control->resize(r.width(), m_new_size);
        break;
    case TkqAlign::bottom:
        // The far edge must stay put, so the origin moves too: y 500, height 100 and a new size of
        // 140 give y 460, with the bottom still at 600.
        control->setGeometry(r.x(), r.y() + r.height() - m_new_size, r.width(), m_new_size);
        break;
    case TkqAlign::left:
        control->resize(m_new_size, r.height());
        break;
    case TkqAlign::right:
        // It stays against the right edge.
        control->setGeometry(r.x() + r.width() - m_new_size, r.y(), m_new_size, r.height());
        break;
    default:
        break;
    }
    update();
    // The size is recorded before OnMoved runs, so the handler finds the state up to date.
    m_old_size = m_new_size;
    if (OnMoved)
        OnMoved(this);
}

void TkqSplitter::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_control = find_neighbour();
    m_down_pos = event->position().toPoint();
    if (!m_control)
        return;
    // The neighbour may have been resized by others since the last drag:
    // a size equal to an old one must still apply.
    m_old_size = splitter_is_horizontal(m_align) ? m_control->width() : m_control->height();
    // The bound is taken once per drag; later changes to the parent or the other panes don't alter
    // it until the next press.
    m_max_size = compute_max_size();
    // A zero offset replaces the split and size left from the previous drag, so a release without
    // a move doesn't apply an old size.
    track_pointer(m_down_pos);
    // Escape ends the drag: the keys go to the focus widget, so it is
    // watched while the drag runs.
    if (QWidget *focus = window()->focusWidget()) {
        m_active_control = focus;
        focus->installEventFilter(this);
    }
}

void TkqSplitter::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (!(event->buttons() & Qt::LeftButton) || !m_control)
        return;
    // The pointer is local to the splitter and the neighbour's size is the current one, so the
    // offset counts from the last applied position. This holds only if the parent moves the
    // splitter along with the pane after each step.
    const TkqSplitStep step =
        compute_new_size(m_align, m_down_pos, event->position().toPoint(), m_control->size(), MinSize, m_max_size);
    int size = step.size;
    // The owner may end the drag from its check.
    if (accept_new_size(size) && m_control) {
        // A refused size never gets here, so the last accepted one stands.
        m_new_size = size;
        m_split = step.split;
        apply_new_size();
    }
}

void TkqSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (!m_control)
        return;
    // When the last accepted move has already applied the size, this does nothing.
    apply_new_size();
    end_drag();
}

// A splitter hidden under the pointer gets no release: the drag ends here.
void TkqSplitter::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_control)
        end_drag();
}

void TkqSplitter::release_focus_widget()
{
    if (m_active_control)
        m_active_control->removeEventFilter(this);
    m_active_control = nullptr;
}

void TkqSplitter::end_drag()
{
    if (m_control) {
        // The drag state is cleared before OnMoved, so a handler asking dragging() gets false.
        m_control = nullptr;
        release_focus_widget();
    }
    if (OnMoved)
        OnMoved(this);
}

bool TkqSplitter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_active_control && m_control) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                // Accepting the override keeps Escape from triggering a shortcut, and Qt then
                // delivers it as a key press, which ends the drag. Both events are swallowed, so
                // the focus widget sees neither.
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                end_drag();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TkqSplitter::paintEvent(QPaintEvent *)
{
    QImage image = kit_paint_buffer(this, m_color);
    if (!m_bg.isNull()) {
        QPainter p(&image);
        // The picture is stretched over the whole bar, whatever its own size.
        p.drawImage(QRectF(0, 0, width(), height()), m_bg);
    }
    QPainter(this).drawImage(0, 0, image);
}
