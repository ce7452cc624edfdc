/*
 * Draws themed list rows, link text, a progress bar and a notification strip, and lays a slim
 * scroll bar over the native one of each list. Sizing and placement rules sit in free functions
 * that take plain values, and the widgets and delegates feed them live state. For scrolling, the
 * native bar stays the source of truth: its signals lead to update_position(), which places the
 * overlay and its thumb, while drags on the overlay go back through setValue(). The overlay,
 * progress bar and notification strip each paint into an image in render(), which paintEvent()
 * copies to the screen. Colours come from the shared colors() object, so a theme change needs a
 * repaint, plus a new set_color() where a widget keeps its own copy.
 */
#include "ui/themed_controls.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/messages.h"
#include "core/window_message.h"
#include "ui/animate.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"
#include "ui/window_move.h"

#include <QtGui/QCursor>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace themed_controls_impl {

constexpr QRgb kThumbColor = 0xFFA2A2A2;
// This length and the two heights below are unscaled; each use passes them through kit_scale() or
// scale() before they meet real pixels.
constexpr int kThumbMinLength = 16;
constexpr int kListRowHeight = 44;
constexpr int kNotificationHeight = 30;
// The hide deadline is looked at only on a tick, so a bar can stay up to about one tick longer
// than asked.
constexpr int kNotificationTickMs = 500;
constexpr int kNotificationSlideMs = 150;

// Keeps an overlay on its host's native bar as the host changes.
void watch_host(TkqWinCtrlScrollBar *overlay, QAbstractScrollArea *host)
{
    // The overlay is the context object of both connections, so they end with it and the lambdas
    // cannot run on a deleted overlay. The bar is filtered as well as the host because it can be
    // shown, hidden or resized on its own.
    QScrollBar *bar = host->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, overlay, [overlay] { overlay->update_position(); });
    QObject::connect(bar, &QScrollBar::valueChanged, overlay, [overlay] { overlay->update_position(); });
    bar->installEventFilter(overlay);
    host->installEventFilter(overlay);
}

// Rows as wide as the view: no horizontal scrolling, the interface font.
void prepare_view(QAbstractItemView *view)
{
    view->setFrameShape(QFrame::NoFrame);
    // Rows take their width from the view and long text is shortened or clipped, so there is
    // nothing to scroll to sideways.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = view->font();
    set_default_ui_font(font);
    view->setFont(font);
}

// Builds a shape with two round and two square corners, so that two such pieces can meet without a
// notch. With round_left the right-hand corners are the square ones.
QPainterPath one_side_rounded(const QRectF &r, qreal radius, bool round_left)
{
    // A rounded rectangle united with a square half covering the other side.
    QPainterPath rounded;
    rounded.addRoundedRect(r, radius, radius);
    QPainterPath square;
    // Half the width is the limit, so on a narrow piece the square part cannot reach past the
    // middle and flatten the corners that must stay round.
    const qreal half = std::min(radius, r.width() / 2);
    square.addRect(round_left ? QRectF(r.right() - half, r.top(), half, r.height())
                              : QRectF(r.left(), r.top(), half, r.height()));
    return rounded.united(square);
}

// Paints check rows and turns clicks and keys into check changes. It is a child of the list it
// points to, so m_list lives as long as it is needed.
class CheckListDelegate : public QStyledItemDelegate
{
public:
    explicit CheckListDelegate(TkqCheckListBox *list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The row must hold both the text line and the indicator with its margin, so the taller
        // one decides. The index is ignored, which setUniformItemSizes(true) on the list relies
        // on.
        const int h = std::max(option.fontMetrics.height() + kit_scale(m_list->form(), 4),
                               m_list->platform_check_size() + kit_scale(m_list->form(), 2));
        return QSize(option.rect.width(), h);
    }

    // Painting and hit testing both take the box size from here, so the clickable column matches
    // the drawn box.
    int box_size(int row_height) const { return check_list_box_size(m_list->platform_check_size(), row_height); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TkqColors &c = colors();
        const QRect row = option.rect;
        const int h = row.height();
        const int s = box_size(h);
        // The caption starts after the full platform size, not after the box, which may be one
        // pixel smaller. The text therefore keeps its place whichever size the box gets.
        const QRect r(QPoint(row.left() + m_list->platform_check_size() + kit_scale(m_list->form(), 2), row.top()),
                      row.bottomRight());
        p->save();
        p->fillRect(QRect(QPoint(row.left(), row.top()), r.bottomRight()), kit_qcolor(m_list->Color()));
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QRectF box(row.left(), row.top() + (h - s) / 2, s, s);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(checked ? kit_qcolor(c.sheet_card_selected_focus_background()) : QColor(Qt::white));
        p->drawRoundedRect(box, 2, 2);
        if (checked) {
            QPen pen(Qt::white, 1.5);
            p->setPen(pen);
            const QPointF o = box.topLeft();
            // The tick's points are fractions of the box, rounded to whole pixels so it stays
            // crisp at other sizes. For a box of 14 they come to (4, 7), (6, 9) and (11, 4).
            auto at = [&](double fx, double fy) { return o + QPointF(std::round(fx * s), std::round(fy * s)); };
            const QPointF mark[] = {at(0.2857, 0.5), at(0.42857, 0.642857), at(0.7857, 0.2857)};
            p->drawPolyline(mark, 3);
        } else if (c.is_light()) {
            // An unchecked box is plain white, so a light theme needs this outline to set it off.
            // The half-pixel inset puts the one-pixel pen on pixel centres.
            p->setPen(QPen(kit_qcolor(c.sheet_card_selected_focus_background()), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        }
        // Switched off so that the selection fill below gets hard edges.
        p->setRenderHint(QPainter::Antialiasing, false);
        QColor text = option.palette.color(QPalette::Text);
        if (option.state & QStyle::State_Selected) {
            text = Qt::white;
            // Only the caption part is highlighted; the box keeps its own colours, so its check
            // state stays readable in a selected row.
            p->fillRect(r.adjusted(1, 1, -1, -1), kit_qcolor(c.sheet_card_selected_focus_background()));
        }
        p->setFont(option.font);
        p->setPen(text);
        p->drawText(QRect(QPoint(r.left() + kit_scale(m_list->form(), 5), r.top()), r.bottomRight()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Returning false hands the event back to the view, so rows that are disabled or not
        // checkable still get ordinary selection handling.
        if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
            return false;
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const int s = box_size(option.rect.height());
            // Only x is tested, so the strip above and below the box counts too. The change comes
            // on release, not on press.
            toggle = mouse->button() == Qt::LeftButton && mouse->position().x() < option.rect.left() + s;
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        }
        // A double click in the box column is reported as handled, so the view does not go on to
        // edit or activate the row. Elsewhere it passes through.
        if (!toggle)
            return event->type() == QEvent::MouseButtonDblClick &&
                   static_cast<QMouseEvent *>(event)->position().x() <
                       option.rect.left() + box_size(option.rect.height());
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Writing through the model makes it announce the change, which repaints the row. Anything
        // not fully checked, a partial state included, becomes checked.
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    TkqCheckListBox *m_list;
};

// Paints rows with an optional picture and a shortened caption. Like the check delegate it belongs
// to its list, and its row height is the same for each index.
class ListViewDelegate : public QStyledItemDelegate
{
public:
    explicit ListViewDelegate(TkqListView *list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), kit_scale(m_list->form(), kListRowHeight));
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TkqColors &c = colors();
        const QRect r = option.rect;
        TColor back = c.window_background(), text = c.text();
        // The disabled test comes first, so a selected row in a disabled list shows grey text on
        // the plain background and no highlight.
        if (!m_list->isEnabled()) {
            text = c.gray_text();
        } else if (option.state & QStyle::State_Selected) {
            back = c.sheet_card_selected_focus_background();
            text = c.sheet_card_selected_focus_text();
        }
        p->save();
        p->fillRect(r, kit_qcolor(back));
        const int gap = kit_scale(m_list->form(), 10);
        const QVariant v = index.data(TkqListView::ImageIndexRole);
        // An unset role must become -1 here, since toInt() on an empty variant gives 0 and would
        // pick the first picture.
        const int image_index = v.isValid() ? v.toInt() : -1;
        const int x = list_view_caption_left(r.left(), image_index, m_list->images(), gap);
        // The caption is pushed past the bare gap only when the index is in range and the picture
        // is not null. This comparison therefore also guards the at() call below.
        if (x != r.left() + gap) {
            const QPixmap &picture = m_list->images().at(image_index);
            const QSizeF size = picture.deviceIndependentSize();
            p->drawPixmap(QPointF(r.left() + gap, r.top() + int((r.height() - size.height()) / 2)), picture);
        }
        const bool overlay = m_list->scroll_bar() && m_list->scroll_bar()->isVisible();
        // QRect::right() is the last pixel inside, so 1 is added to get the edge past it. For an
        // unscaled row of 0 to 299 without an overlay, right is 290; a caption from x = 36 then
        // gets 254 pixels.
        const int right = r.right() + 1 - (overlay ? kit_scale(m_list->form(), 2) : gap);
        // The same font measures and draws the caption; with two different ones the shortened text
        // could miss its width.
        const QFont font = m_list->font();
        p->setFont(font);
        p->setPen(kit_qcolor(text));
        p->drawText(QRect(QPoint(x, r.top()), QPoint(right - 1, r.bottom())),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    word_ellipsis(index.data(Qt::DisplayRole).toString(), font, right - x));
        p->restore();
    }

private:
    TkqListView *m_list;
};

} // namespace themed_controls_impl

// ---- Pure rules ---------------------------------------------------------------------

TkqOverlayThumb overlay_thumb(int height, int minimum, int maximum, int page_step, int value, int min_length)
{
    // The content length is the scroll range plus one page, because the maximum is the position at
    // which the last page begins. A range of 0 to 300 with a page of 100 stands for 400 units.
    const double total = double(maximum - minimum) + std::max(0, page_step);
    // With nothing to scroll the thumb fills the track. This also keeps the divisions below away
    // from zero.
    if (height <= 0 || total <= 0 || maximum <= minimum)
        return {0, height};
    // The minimum length keeps the thumb easy to grab in long lists, and the height caps it in a
    // very short track. Height 200, range 0 to 300 and page 100 give 200 * 100 / 400 = 50.
    const int length = std::min(height, std::max(min_length, int(std::lround(height * page_step / total))));
    // The thumb travels over the height minus its own length, so at the maximum its lower end
    // meets the end of the track. In the same example value 150 is halfway: y1 = 75 and y2 = 125.
    const double fraction = double(std::clamp(value, minimum, maximum) - minimum) / (maximum - minimum);
    const int y1 = int(std::lround((height - length) * fraction));
    return {y1, y1 + length};
}

int overlay_drag_value(int height, int minimum, int maximum, int page_step, int thumb_length, int press_value, int dy)
{
    (void)page_step;
    // The inverse of overlay_thumb(): pointer travel is scaled by the range over the free track.
    // With height 200, thumb 50 and range 0 to 300, a move of 15 pixels from value 150 adds 30 and
    // gives 180.
    const int track = height - thumb_length;
    // A thumb that fills the track has no room to move, so the value stays as it was at the press.
    if (track <= 0 || maximum <= minimum)
        return press_value;
    const int value = press_value + int(std::lround(double(dy) * (maximum - minimum) / track));
    return std::clamp(value, minimum, maximum);
}

int check_list_box_size(int platform_size, int row_height)
{
    // An odd box in an even row cannot be centred on whole pixels, so it loses one. Size 13
    // becomes 12 in a row of 44 but stays 13 in a row of 17.
    return (platform_size % 2 == 1 && row_height % 2 == 0) ? platform_size - 1 : platform_size;
}

int list_view_caption_left(int left, int image_index, const TkqImageArray &images, int gap)
{
    int x = left + gap;
    // A negative or out-of-range index, or a null picture, counts as no picture and leaves only
    // the one gap. With left 0, gap 10 and a picture 16 wide the caption starts at 36, otherwise
    // at 10.
    if (image_index >= 0 && image_index < images.size() && !images.at(image_index).isNull())
        x += int(std::lround(images.at(image_index).deviceIndependentSize().width())) + gap;
    return x;
}

QString word_ellipsis(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    // Tries each space from the right, so the longest run of whole words that fits wins: "Open
    // recent file" is tried as "Open recent..." and then "Open...". Stopping at position 0 avoids
    // an empty caption and keeps space - 1 from going negative, which Qt would read as counting
    // from the end.
    for (qsizetype space = text.lastIndexOf(u' '); space > 0; space = text.lastIndexOf(u' ', space - 1)) {
        const QString candidate = text.left(space).trimmed() + dots;
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    // Not even the first word fits with its dots, so the cut falls to the general shortener.
    return ellipsize_text(text, font, width);
}

TkqProgressShape progress_bar_shape(int w, int h, float position, int r)
{
    (void)h;
    TkqProgressShape s;
    // The exact comparison works because set_position() clamps to 1.0f, so a full bar holds
    // precisely that value.
    s.track_accent = position == 1.0f;
    s.outline = position < 1.0f;
    if (position > 0) {
        int x = int((w - 1) * position);
        // A tiny position still shows a fill wide enough for its round left corners. For w = 101
        // and r = 5, position 0.01 gives 1, raised to 5.
        x = std::max(x, r);
        // The last r pixels are left to the end cap, since the fill itself ends square. In the
        // same bar position 1 gives 100, lowered to 95.
        x = std::min(x, w - 1 - r);
        s.fill = true;
        s.fill_right = x;
        s.end_cap = position >= 0.998f;
    }
    return s;
}

// ---- Overlay scroll bar -------------------------------------------------------------

TkqWinCtrlScrollBar::TkqWinCtrlScrollBar(QAbstractScrollArea *ctrl, QWidget *form, QWidget *parent)
    : QWidget(parent), m_ctrl(ctrl), m_form(form)
{
    // Promises Qt that the whole widget is painted, so Qt does not clear it first and paintEvent()
    // must cover all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_color = colors().window_background();
    // An explicit hide keeps the overlay from appearing along with its parent; update_position()
    // shows it once there is something to scroll.
    hide();
    if (ctrl)
        themed_controls_impl::watch_host(this, ctrl);
}

TkqWinCtrlScrollBar::~TkqWinCtrlScrollBar() = default;

void TkqWinCtrlScrollBar::set_slider(int y1, int y2)
{
    m_y1 = y1;
    m_y2 = y2;
    update();
}

void TkqWinCtrlScrollBar::set_color(TColor value)
{
    m_color = value;
    update();
}

// Brings the overlay in line with the native bar: whether it shows, where it lies and where its
// thumb is. It reads everything afresh, so repeated calls do no harm.
void TkqWinCtrlScrollBar::update_position()
{
    if (!m_ctrl || !parentWidget())
        return;
    QScrollBar *bar = m_ctrl->verticalScrollBar();
    // The native bar is asked for its own hidden flag and the host for its visibility relative to
    // the parent, so the overlay can be prepared before the window itself is on screen.
    if (bar->isHidden() || bar->maximum() <= bar->minimum() || !m_ctrl->isVisibleTo(parentWidget())) {
        hide();
        return;
    }
    // mapTo() needs the overlay's parent to be an ancestor of the bar, which is why eventFilter()
    // moves the overlay whenever its host changes parent.
    const QRect r(bar->mapTo(parentWidget(), QPoint(0, 0)), bar->size());
    // A rectangle no bar can have: keep what shows.
    if (r.width() < 0 || r.width() > 100 || r.bottom() < r.top())
        return;
    raise();
    // The native width is rescaled from the primary screen's density to the form's: 16 pixels at
    // 144 against 96 become 24.
    const int w = int(std::lround(double(r.width()) * form_ppi(m_form) / primary_ppi()));
    setGeometry(r.left(), r.top(), w, r.height());
    show();
    const TkqOverlayThumb thumb = overlay_thumb(r.height(),
                                                bar->minimum(),
                                                bar->maximum(),
                                                bar->pageStep(),
                                                bar->value(),
                                                kit_scale(m_form, themed_controls_impl::kThumbMinLength));
    set_slider(thumb.y1, thumb.y2);
}

QImage TkqWinCtrlScrollBar::render()
{
    QImage image = kit_paint_buffer(this, m_color);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(themed_controls_impl::kThumbColor));
    const int r = kit_scale(m_form, 2);
    // The thumb is placed from the right edge, between 7 and 1 scaled units in, so a wider overlay
    // adds space on its left.
    p.drawRoundedRect(
        QRectF(QPointF(width() - kit_scale(m_form, 7), m_y1), QPointF(width() - kit_scale(m_form, 1), m_y2)), r, r);
    return image;
}

void TkqWinCtrlScrollBar::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image);
}

void TkqWinCtrlScrollBar::mousePressEvent(QMouseEvent *event)
{
    if (!m_ctrl || event->button() != Qt::LeftButton)
        return;
    QScrollBar *bar = m_ctrl->verticalScrollBar();
    const int y = int(event->position().y());
    // The lower bound is inside the thumb and the upper one outside, matching how y2 is computed
    // as y1 plus the length.
    if (y >= m_y1 && y < m_y2) {
        m_dragging = true;
        m_press_y = y;
        m_press_value = bar->value();
        return;
    }
    // A click beside the thumb pages towards it, as the native bar does.
    bar->triggerAction(y < m_y1 ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
}

// Qt reports the second press of a quick pair as a double click. Passing it on lets rapid clicks
// beside the thumb page each time.
void TkqWinCtrlScrollBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void TkqWinCtrlScrollBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !m_ctrl)
        return;
    QScrollBar *bar = m_ctrl->verticalScrollBar();
    // The value is worked out from the press point and not from the last move, so rounding does
    // not add up and returning to the start restores the old value. The thumb itself moves when
    // the bar's valueChanged reaches update_position().
    bar->setValue(overlay_drag_value(height(),
                                     bar->minimum(),
                                     bar->maximum(),
                                     bar->pageStep(),
                                     m_y2 - m_y1,
                                     m_press_value,
                                     int(event->position().y()) - m_press_y));
}

void TkqWinCtrlScrollBar::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

bool TkqWinCtrlScrollBar::eventFilter(QObject *watched, QEvent *event)
{
    // The overlay lives beside its host: it moves with it to a new parent,
    // or out of the old one when the host is taken off its page.
    if (event->type() == QEvent::ParentChange && watched == m_ctrl.data()) {
        // setParent() also hides the overlay; a later show, move or resize of the host brings it
        // back through update_position(). Without a parent that method returns at once.
        if (parentWidget() != m_ctrl->parentWidget())
            setParent(m_ctrl->parentWidget());
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // After the host has laid its bar out.
        QMetaObject::invokeMethod(
            this, [this] { update_position(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    // The filter only observes: the base call returns false, so the host and its bar still receive
    // their events.
    return QWidget::eventFilter(watched, event);
}

// ---- Hosts ------------------------------------------------------------------------

TkqCheckListBox::TkqCheckListBox(QWidget *owner, QWidget *form, QWidget *parent_ctrl)
    : QListWidget(parent_ctrl ? parent_ctrl : owner), m_form(form)
{
    themed_controls_impl::prepare_view(this);
    setItemDelegate(new themed_controls_impl::CheckListDelegate(this));
    setUniformItemSizes(true);
    // Runs before the overlay exists, hence the null check in set_color(). The overlay takes the
    // same window background in its own constructor.
    set_color(colors().window_background());
    // The overlay is a sibling of the list and not a child, so that it can lie above the list's
    // own scroll bar.
    m_scrollbar = new TkqWinCtrlScrollBar(this, form, parentWidget());
}

TkqCheckListBox::~TkqCheckListBox()
{
    // Being a sibling, the overlay is not deleted with the list's children. If the shared parent
    // has already destroyed it, the guarded pointer is null and the delete does nothing.
    delete m_scrollbar.data();
}

int TkqCheckListBox::platform_check_size() const
{
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
}

void TkqCheckListBox::set_color(TColor value)
{
    m_color = value;
    QPalette palette = this->palette();
    // The palette colours the empty area below the rows; the delegate reads Color() for the rows
    // themselves, so both have to change together.
    palette.setColor(QPalette::Base, kit_qcolor(value));
    palette.setColor(QPalette::Text, kit_qcolor(colors().text()));
    setPalette(palette);
    if (m_scrollbar)
        m_scrollbar->set_color(value);
    viewport()->update();
}

void TkqCheckListBox::update_scrollbar()
{
    if (!m_scrollbar)
        return;
    m_scrollbar->set_color(m_color);
    m_scrollbar->update_position();
}

QListWidgetItem *TkqCheckListBox::add_item(const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text, this);
    // The delegate ignores clicks on items without this flag, and it reads the check state set on
    // the next line.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

TkqListView::TkqListView(QWidget *owner, QWidget *form, QWidget *parent_ctrl)
    : QListWidget(parent_ctrl ? parent_ctrl : owner), m_form(form)
{
    themed_controls_impl::prepare_view(this);
    setItemDelegate(new themed_controls_impl::ListViewDelegate(this));
    setUniformItemSizes(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, kit_qcolor(colors().window_background()));
    setPalette(palette);
    m_scrollbar = new TkqWinCtrlScrollBar(this, form, parentWidget());
}

TkqListView::~TkqListView()
{
    delete m_scrollbar.data();
}

void TkqListView::set_images(const TkqImageArray &images)
{
    m_images = images;
    viewport()->update();
}

QListWidgetItem *TkqListView::add_item(const QString &caption, int image_index)
{
    auto *item = new QListWidgetItem(caption, this);
    // -1 or an index beyond the image list is allowed and simply gives a row without a picture.
    item->setData(ImageIndexRole, image_index);
    return item;
}

void TkqListView::update_scrollbar()
{
    if (!m_scrollbar)
        return;
    m_scrollbar->set_color(colors().window_background());
    m_scrollbar->update_position();
}

TkqCategoryButtons::TkqCategoryButtons(QWidget *owner, QWidget *form, QWidget *parent_ctrl)
    : QTreeWidget(parent_ctrl ? parent_ctrl : owner), m_form(form)
{
    themed_controls_impl::prepare_view(this);
    setHeaderHidden(true);
    m_scrollbar = new TkqWinCtrlScrollBar(this, form, parentWidget());
}

TkqCategoryButtons::~TkqCategoryButtons()
{
    delete m_scrollbar.data();
}

void TkqCategoryButtons::update_scrollbar()
{
    if (!m_scrollbar)
        return;
    // No colour is stored here, so the overlay takes whatever the palette has as its base at the
    // time of the call.
    m_scrollbar->set_color(qcolor_to_tcolor(palette().color(QPalette::Base)));
    m_scrollbar->update_position();
}

// ---- Link label ---------------------------------------------------------------------

TkqLinkLabel::TkqLinkLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

void TkqLinkLabel::set_caption(const QString &html)
{
    // The caption is kept without the style prefix, so each rebuild starts from clean text and
    // prefixes do not pile up.
    m_caption = html;
    follow_font_color();
}

void TkqLinkLabel::set_font_color(TColor color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kit_qcolor(color));
    // Changing the palette raises PaletteChange, and changeEvent() then rebuilds the text, so
    // links follow without a call from here.
    setPalette(palette);
}

void TkqLinkLabel::follow_font_color()
{
    // Rich text takes link colours from the application, not from the
    // label: the caption carries the font colour itself.
    const QString color = palette().color(QPalette::WindowText).name();
    // The caption is appended after arg() has run, so a "%1" inside it stays as written.
    setText(QStringLiteral("<style>a { color: %1; }</style>").arg(color) + m_caption);
}

void TkqLinkLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // setText() does not change the palette, so this does not loop back into itself.
    if (event->type() == QEvent::PaletteChange)
        follow_font_color();
}

// ---- Progress bar ---------------------------------------------------------------------

TkqProgressBar::TkqProgressBar(QWidget *owner) : QWidget(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_parent_color = colors().window_background();
}

void TkqProgressBar::set_position(float value)
{
    // progress_bar_shape() relies on this range, above all on full progress being exactly 1.0f.
    m_position = std::clamp(value, 0.0f, 1.0f);
    update();
}

void TkqProgressBar::set_parent_color(TColor value)
{
    m_parent_color = value;
    update();
}

QImage TkqProgressBar::render()
{
    // The form is looked up at the first paint, when the widget has normally been placed in its
    // window, and then kept for scaling.
    if (!m_form)
        m_form = window();
    TkqColors &c = colors();
    const int w = width(), h = height();
    const qreal r = kit_scale(m_form, 5);
    const TkqProgressShape s = progress_bar_shape(w, h, m_position, int(r));
    QImage image = kit_paint_buffer(this, m_parent_color);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = kit_qcolor(c.sheet_card_selected_focus_background());
    const QRectF track(0, 0, w - 1, h - 1);
    p.setPen(Qt::NoPen);
    // At full progress the track itself takes the accent colour and the outline is dropped, so no
    // grey shows at the edges.
    p.setBrush(s.track_accent ? accent : kit_qcolor(c.editor_disabled_background()));
    p.drawRoundedRect(track, r, r);
    if (s.outline) {
        p.setPen(QPen(kit_qcolor(c.gray_text()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    if (s.fill)
        p.drawPath(themed_controls_impl::one_side_rounded(QRectF(0, 0, s.fill_right, h - 1), r, true));
    // Starts one pixel inside the fill so that no seam shows between the two. For w = 101 and r =
    // 5 the fill covers 0 to 95 and the cap 94 to 100.
    if (s.end_cap)
        p.drawPath(
            themed_controls_impl::one_side_rounded(QRectF(s.fill_right - 1, 0, w - s.fill_right, h - 1), r, false));
    return image;
}

void TkqProgressBar::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image);
}

// ---- Notification bar -----------------------------------------------------------------

TkqNotificationBar::TkqNotificationBar(QWidget *form, QWidget *parent) : QWidget(parent), m_form(form)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A message must not take the keyboard focus from what the user is doing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QWidget::hide();
    m_timer = new TkqKitTimer(
        themed_controls_impl::kNotificationTickMs, [this] { on_timer(); }, this);
    place_controls();
    theme_changed();
}

TkqNotificationBar::~TkqNotificationBar()
{
    // Set before the timer is stopped, so a tick that still arrives returns at once and does not
    // start a slide.
    m_destroying = true;
    m_timer->set_enabled(false);
}

void TkqNotificationBar::place_controls()
{
    // The height depends on the message and title as well as on the width, so show() stores its
    // texts before calling this.
    resize(width(), layout_for(width()).height);
}

QFont TkqNotificationBar::message_font() const
{
    return create_gp_font(default_ui_font_name(), FONT_STYLE_REGULAR, scale_float_to_form(m_form, 11));
}

// The message and the button title side by side, centred: on one line as
// wide as they are, or, when that line would pass the strip's margins, the
// message wrapped to the room left (the strip grows to hold it) with the
// title centred beside it.
TkqNotificationBar::Layout TkqNotificationBar::layout_for(int bar_width) const
{
    Layout out;
    const QFontMetricsF metrics(message_font());
    const QRectF box(0, 0, 1000, 30);
    const QSizeF one_line = metrics.boundingRect(box, Qt::TextSingleLine, m_msg).size();
    const qreal title_width =
        m_btn_title.isEmpty() ? 0 : metrics.boundingRect(box, Qt::TextSingleLine, m_btn_title).width();
    // The 15 units are a gap of 10 before the title and 5 after it, where the frame drawn in
    // render() ends.
    const qreal title_part = m_btn_title.isEmpty() ? 0 : title_width + scale_float_for_form(m_form, 15);
    // Unscaled example: a bar of 400 with a title 50 wide leaves 400 - 20 - 65 = 315 for the
    // message. One of 200 stays on one line, one of 500 wraps.
    const qreal room = bar_width - 2 * scale_float_for_form(m_form, 10) - title_part;
    QSizeF text = one_line;
    const int base = scale(themed_controls_impl::kNotificationHeight);
    out.height = base;
    // Without any room left, wrapping has no width to work with, so the message keeps its one-line
    // form.
    if (one_line.width() > room && room > 0) {
        text = metrics.boundingRect(QRectF(0, 0, room, 100000), Qt::TextWordWrap | Qt::AlignHCenter, m_msg).size();
        out.height = std::max(base, int(std::ceil(text.height())) + scale(10));
    }
    // Message and title are centred as one block. With a bar of 400, a message of 200 and a title
    // of 50, x0 is 67.5 and the title starts at 277.5.
    const qreal x0 = (bar_width - text.width() - title_part) / 2;
    const qreal bottom_gap = scale_float_for_form(m_form, 2);
    // The extra unit of width keeps a rounding difference from wrapping or clipping the last word;
    // render() takes it off again when it places the frame.
    out.message = QRectF(x0, (out.height - bottom_gap - text.height()) / 2, text.width() + 1, text.height());
    if (!m_btn_title.isEmpty())
        out.button_title = QRectF(x0 + text.width() + scale_float_for_form(m_form, 10),
                                  (out.height - bottom_gap - one_line.height()) / 2,
                                  title_width + 1,
                                  one_line.height());
    return out;
}

// An unknown or empty level falls back to the normal colours. level_text() tests the same names,
// and the two must stay in step or text and background would come from different pairs.
TColor TkqNotificationBar::level_background(const QString &level)
{
    if (level == QLatin1String("warn"))
        return colors().notification_bar_warn();
    if (level == QLatin1String("error"))
        return colors().notification_bar_error();
    return colors().notification_bar_normal();
}

TColor TkqNotificationBar::level_text(const QString &level)
{
    if (level == QLatin1String("warn"))
        return colors().notification_bar_warn_text();
    if (level == QLatin1String("error"))
        return colors().notification_bar_error_text();
    return colors().notification_bar_normal_text();
}

void TkqNotificationBar::theme_changed()
{
    update();
}

void TkqNotificationBar::show(const QString &msg, const QString &level, const QString &button_title,
                              const QString &button_tag, int hide_delay)
{
    m_msg = msg;
    m_cur_level = level;
    m_btn_title = button_title;
    m_btn_tag = button_tag;
    place_controls();
    theme_changed();
    // The last slide left the strip above its parent's top edge, so it has to be put back before
    // it is shown.
    move(x(), 0);
    QWidget::show();
    raise();
    // A negative delay counts as zero and lets the bar go at the next tick. Calling show() again
    // replaces the deadline.
    m_should_end_time = tick_count() + uint64_t(std::max(0, hide_delay));
    m_timer->set_enabled(true);
    update();
}

void TkqNotificationBar::on_timer()
{
    // A tick that arrives while the slide is under way must not start a second one.
    if (m_hiding || m_destroying)
        return;
    const QPoint p = mapFromGlobal(QCursor::pos());
    // The pointer over the strip, or up to 2 scaled pixels above it, holds it open. The deadline
    // is not moved, so once it has passed the bar goes at the first tick after the pointer leaves.
    if (p.x() >= 0 && p.x() <= width() && p.y() >= -scale(2) && p.y() <= height())
        return;
    if (tick_count() < m_should_end_time)
        return;
    m_hiding = true;
    hide_me();
}

void TkqNotificationBar::hide_me()
{
    // The bar may be destroyed while the slide runs, so this guarded pointer is checked before any
    // member is touched again. The inner block ends the group's life before that check.
    QPointer<TkqNotificationBar> self(this);
    {
        TkqAnimateGroup group(this);
        // One pixel more than the height takes the strip fully out of view: a bar 30 high moves to
        // -31.
        group.add_move_animate(x(), -(height() + 1), themed_controls_impl::kNotificationSlideMs);
        group.run();
    }
    if (!self)
        return;
    QWidget::hide();
    m_hiding = false;
    m_timer->set_enabled(false);
}

QImage TkqNotificationBar::render()
{
    const TColor text_color = level_text(m_cur_level);
    QImage image = kit_paint_buffer(this, level_background(m_cur_level));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(message_font());
    p.setPen(kit_qcolor(text_color));
    const Layout layout = layout_for(width());
    m_message_rect = layout.message;
    const bool wrapped = layout.height > scale(themed_controls_impl::kNotificationHeight);
    p.drawText(layout.message, wrapped ? int(Qt::TextWordWrap | Qt::AlignHCenter) : int(Qt::TextSingleLine), m_msg);
    // Cleared on each paint, so without a title an empty rectangle remains: presses then drag the
    // window and releases click nothing.
    m_button_rect = QRect();
    if (!m_btn_title.isEmpty()) {
        p.drawText(layout.button_title, Qt::TextSingleLine, m_btn_title);
        // As tall as in a one-line strip, centred on the title.
        const int base = scale(themed_controls_impl::kNotificationHeight);
        const int top = (height() - base) / 2 + scale(3);
        // Removing the added unit and adding 5 puts the frame halfway into the gap of 10 before
        // the title, and the same 5 follows it. In the layout example the edges are 272.5 and
        // 332.5, rounded to 273 and 333.
        const int left = int(std::lround(layout.message.right() - 1 + scale_float_for_form(m_form, 5)));
        const int right = int(std::lround(layout.button_title.right() - 1 + scale_float_for_form(m_form, 5)));
        // QRect built from two points includes both, hence the -1 on each side. Unscaled, a strip
        // of 30 gives a frame from 3 to 24, which is 22 high.
        m_button_rect = QRect(QPoint(left, top), QPoint(right - 1, top + base - scale(8) - 1));
        p.setPen(QPen(kit_qcolor(text_color), 1));
        p.setBrush(Qt::NoBrush);
        const qreal r = scale_float_for_form(m_form, 3);
        p.drawRoundedRect(QRectF(m_button_rect).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
    return image;
}

void TkqNotificationBar::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image);
}

void TkqNotificationBar::mousePressEvent(QMouseEvent *event)
{
    // The button area is the one from the last paint. A press there is left for the release
    // handler, so it does not begin a window move.
    if (event->button() != Qt::LeftButton || m_button_rect.contains(event->position().toPoint()))
        return;
    // The strip serves as a drag handle for the window, except when the window is maximized or
    // reports fullscreen and should stay put.
    if (!m_form || m_form->isMaximized() || send_window_message(m_form, MSG_GET_FULLSCREEN) == 1)
        return;
    start_window_move(this, event->globalPosition());
}

void TkqNotificationBar::mouseReleaseEvent(QMouseEvent *event)
{
    // The click counts on release of the left button over the frame, and only when a delegate is
    // set. The tag given to show() tells the delegate which action was meant.
    if (event->button() == Qt::LeftButton && m_button_rect.contains(event->position().toPoint()) && m_delegate)
        m_delegate->button_clicked(this, m_btn_tag);
}
