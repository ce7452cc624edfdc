/*
 * Keeps one colour picker and one hover list as parentless widgets behind free show and hide
 * functions, and computes colours and positions with plain functions. A show call creates the
 * widget if needed, scales its sizes for the owner form, places it on the anchor's screen and
 * masks it to round corners. In the picker a press and a release on the same swatch lead to a
 * choice, which closes the pop-up before the colour is delivered. Painting and hit testing share
 * the same item rectangles. Owner keys decide who may hide a pop-up, since a later show takes the
 * shared widget over from an earlier one.
 */
#include "library_views/tag_popups.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "library/tags.h"
#include "library_views/sheets_view.h"
#include "ui/colors.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>

namespace {

// Palette entries take the indices below this one and the custom swatch comes last, so the item
// count has to stay one higher.
constexpr int kTagPopupCustomIndex = 10;
constexpr int kTagPopupItemCount = 11;

// Null means not created. Neither widget has a parent, so nothing else deletes them and
// finalize_tag_popups() has to.
TkqTagColorPickerForm *g_tag_picker = nullptr;
TkqTagHoverForm *g_tag_hover = nullptr;
TkqTagColorDialogRunner g_tag_color_dialog_runner;

// On false, picked is left as the caller passed it.
bool run_tag_color_dialog(QWidget *parent, const QColor &initial, QColor &picked)
{
    if (g_tag_color_dialog_runner)
        return g_tag_color_dialog_runner(parent, initial, picked);
    // Qt returns an invalid colour when the dialog is cancelled.
    const QColor color = QColorDialog::getColor(initial, parent);
    if (!color.isValid())
        return false;
    picked = color;
    return true;
}

// Shared pop-ups are freed with the application; a later first use makes
// them again.
void tag_popups_post_routine()
{
    finalize_tag_popups();
}

void ensure_tag_popups_post_routine()
{
    static bool added = false;
    // Without an application object the flag stays false, so the next creation of a pop-up tries
    // to register again.
    if (!added && QCoreApplication::instance()) {
        qAddPostRoutine(tag_popups_post_routine);
        added = true;
    }
}

// Wayland places only pop-ups and tool tips, and only beside a transient
// parent; a QWindow-level parent does not own the shared pop-up.
void set_tag_popup_transient_parent(QWidget *popup, QWidget *owner_form)
{
    // windowHandle() is null until the native window exists; winId() forces its creation.
    popup->winId();
    QWindow *handle = popup->windowHandle();
    if (!handle)
        return;
    // The pop-up moves between forms, so the parent is set at each show; a null one clears the
    // link to the previous form.
    QWindow *parent = owner_form && owner_form->window() ? owner_form->window()->windowHandle() : nullptr;
    handle->setTransientParent(parent);
}

// The region becomes the widget's mask: pixels outside it are neither drawn nor hit by the mouse.
QRegion tag_popup_round_region(const QSize &size, int corner)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), corner, corner);
    return QRegion(path.toFillPolygon().toPolygon());
}

// The rounded background and its 1 px outline.
void paint_tag_popup_frame(QPainter &p, const QSize &size, int corner)
{
    p.fillRect(QRect(QPoint(0, 0), size), tcolor_to_qcolor(colors().window_background()));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(tcolor_to_qcolor(colors().editor_flag()), 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the line on whole pixels and
    // keeps all four sides inside the widget.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), corner, corner);
}

// Lets the sheet list show the hover pop-up through its interface. The owner pointer serves as a
// key only, and the active window supplies the scale and the transient parent.
class TkqTagHoverPopupAdapter : public IkqTagHoverPopup
{
public:
    void show_for_owner(const void *owner, const QRect &screen_rect, const TkqStringArray &tag_guids) override
    {
        show_tag_hover(screen_rect, tag_guids, QApplication::activeWindow(), owner);
    }
    void hide_for_owner(const void *owner) override { hide_tag_hover(owner); }
};

TkqTagHoverPopupAdapter g_tag_hover_adapter;

} // namespace

// ---- Colour text -----------------------------------------------------------

QColor hex_to_color(const QString &text)
{
    // toInt() would accept a sign, so "+5" is refused by hand, and the size test rejects half a
    // pair before at(0) is read. "#FF8" gives FF for red, then 8E and 93, as its second pair has
    // one digit and its third none.
    const auto channel = [&text](int at, int fallback) {
        const QString pair = text.mid(at, 2);
        bool ok = false;
        const int value = pair.toInt(&ok, 16);
        return ok && pair.size() == 2 && pair.at(0) != '+' && pair.at(0) != '-' ? value : fallback;
    };
    return QColor(channel(1, 0x8E), channel(3, 0x8E), channel(5, 0x93));
}

QString color_to_hex(const QColor &color)
{
    // Each channel is padded to two digits, so 5 becomes "05" and hex_to_color() finds every pair
    // in its place. Alpha is dropped.
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QChar('0'))
        .arg(color.green(), 2, 16, QChar('0'))
        .arg(color.blue(), 2, 16, QChar('0'))
        .toUpper();
}

QColor blend_color(const QColor &a, const QColor &b, int alpha)
{
    // Alpha 255 gives a and 0 gives b. With 204, channels 100 and 200 mix to (20400 + 10200) / 255
    // = 120.
    const auto mix = [alpha](int x, int y) { return (alpha * x + (255 - alpha) * y) / 255; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QRect monitor_work_area(const QRect &rect)
{
    if (QScreen *screen = QGuiApplication::screenAt(rect.topLeft()))
        return screen->availableGeometry();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect();
}

// ---- Geometry --------------------------------------------------------------

QRect tag_popup_geometry::picker_item_rect(int index, int swatch, int gap)
{
    // With swatch 22 and gap 8 the step is 30: item 7 is column 2, row 1, at (68, 38), and item 10
    // starts the third row at (8, 68).
    const int step = swatch + gap;
    return QRect(gap + (index % 5) * step, gap + (index / 5) * step, swatch, swatch);
}

int tag_popup_geometry::picker_hit_test(const QPoint &p, int swatch, int gap)
{
    for (int i = 0; i < kTagPopupItemCount; ++i) {
        const QRect r = picker_item_rect(i, swatch, gap);
        // Both edges count, so a 22 px swatch at 8 answers for 8 to 30. The next begins at 38, so
        // the gap keeps neighbours from sharing a point.
        if (p.x() >= r.x() && p.x() <= r.x() + swatch && p.y() >= r.y() && p.y() <= r.y() + swatch)
            return i;
    }
    return -1;
}

int tag_popup_geometry::picker_ring_index(const QString &selected_color)
{
    const TkqStringArray palette = TkqTags::color_palette();
    for (int i = 0; i < palette.size(); ++i)
        if (palette.at(i).compare(selected_color, Qt::CaseInsensitive) == 0)
            return i;
    return selected_color.isEmpty() ? -1 : kTagPopupCustomIndex;
}

namespace {
// Both pop-ups end clamped into the work area; right and bottom exclusive.
QPoint clamp_tag_popup(int x, int y, const QSize &size, const QRect &work)
{
    // Computed from the width because QRect::right() is one pixel less than the exclusive edge
    // used here.
    const int work_right = work.x() + work.width();
    const int work_bottom = work.y() + work.height();
    // The inner max keeps the upper bound from falling below the lower one, which qBound requires.
    // A pop-up larger than the work area therefore starts at its top-left corner.
    x = qBound(work.x(), x, std::max(work.x(), work_right - size.width()));
    y = qBound(work.y(), y, std::max(work.y(), work_bottom - size.height()));
    return QPoint(x, y);
}
} // namespace

QPoint tag_popup_geometry::picker_position(const QRect &anchor, const QSize &size, const QRect &work)
{
    const int anchor_right = anchor.x() + anchor.width();
    const int anchor_bottom = anchor.y() + anchor.height();
    int x = anchor.x();
    int y = anchor_bottom + 2;
    // Flipping lines up the right edges: with a work area ending at 1920, an anchor from 1850 to
    // 1890 and a width of 160, x becomes 1890 - 160 = 1730. The clamp matters only if the flipped
    // place does not fit either.
    if (x + size.width() > work.x() + work.width())
        x = anchor_right - size.width();
    if (y + size.height() > work.y() + work.height())
        y = anchor.y() - size.height() - 2;
    return clamp_tag_popup(x, y, size, work);
}

QPoint tag_popup_geometry::hover_position(const QRect &anchor, const QSize &size, const QRect &work)
{
    // There is no sideways flip here; near a screen edge the clamp shifts the list off centre.
    const int x = anchor.x() + (anchor.width() - size.width()) / 2;
    int y = anchor.y() + anchor.height() + 2;
    if (y + size.height() > work.y() + work.height())
        y = anchor.y() - size.height() - 2;
    return clamp_tag_popup(x, y, size, work);
}

// ---- The colour picker -----------------------------------------------------

TkqTagColorPickerForm::TkqTagColorPickerForm()
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    // Closing must only hide the widget, because the shared pointer keeps referring to it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without tracking, moves arrive only while a button is held and the hover highlight would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Showing again while visible simply replaces the owner and callback; the earlier owner is not
// told.
void TkqTagColorPickerForm::show_at(const QRect &anchor_rect, const QString &selected_color, QWidget *owner_form,
                                    QObject *callback_owner, TkqTagColorSelectedEvent on_selected)
{
    // 1.
    m_callback_owner_key = callback_owner;
    m_callback_owner = callback_owner;
    m_owner_form = owner_form;
    m_on_selected = std::move(on_selected);
    m_selected_color = selected_color;
    m_hover_index = -1;
    // The release of the click that opened the picker may land on a swatch. With no pressed item
    // it chooses nothing.
    m_pressed_index = -1;
    m_swatch_size = scale_for_form(22, owner_form);
    m_gap = scale_for_form(8, owner_form);
    // At scale 1 the five columns need 8 + 5 * 30 = 158 of the 160 px and the three rows 98 of the
    // 106.
    const QSize size(scale_for_form(160, owner_form), scale_for_form(106, owner_form));
    // 2.
    const QPoint at = tag_popup_geometry::picker_position(anchor_rect, size, monitor_work_area(anchor_rect));
    // 3.
    setGeometry(QRect(at, size));
    set_tag_popup_transient_parent(this, owner_form);
    // The gap doubles as the corner radius, here and in paintEvent(); the two must match or the
    // outline is cut off.
    setMask(tag_popup_round_region(size, m_gap));
    setEnabled(true);
    show();
    raise();
    activateWindow();
    // show() does not repaint a picker that is already visible, and the ring may have moved.
    update();
}

void TkqTagColorPickerForm::hide_for(const QObject *callback_owner)
{
    // Only addresses are compared, so this also works for an owner whose guard has already been
    // emptied by its destruction.
    if (!callback_owner || callback_owner == m_callback_owner_key)
        close_picker();
}

// Hiding a hidden widget sends no hide event, so that case clears the owners directly.
void TkqTagColorPickerForm::close_picker()
{
    if (isVisible())
        hide(); // hideEvent forgets the owners
    else
        forget_owners();
}

// The selected colour is kept. Dropping the callback also releases whatever it captured.
void TkqTagColorPickerForm::forget_owners()
{
    m_callback_owner_key = nullptr;
    m_callback_owner.clear();
    m_owner_form.clear();
    m_on_selected = nullptr;
    m_hover_index = -1;
    m_pressed_index = -1;
}

// Every way of hiding passes here, including Qt closing the pop-up on an outside press. The flag
// stops a nested hide event from clearing again while the callback is being released.
void TkqTagColorPickerForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_closing)
        return;
    m_closing = true;
    forget_owners();
    m_closing = false;
}

void TkqTagColorPickerForm::choose(int index)
{
    // The picker closes first; its owners are taken along and checked after.
    const bool had_owner = m_callback_owner_key != nullptr;
    const QPointer<QObject> owner = m_callback_owner;
    const QPointer<QWidget> owner_form = m_owner_form;
    const TkqTagColorSelectedEvent on_selected = m_on_selected;
    const QString selected = m_selected_color;
    close_picker();
    // A picker opened without an owner always delivers; one opened with an owner delivers only
    // while it lives. The test runs at delivery because the owner may be deleted while the colour
    // dialog is open.
    const auto deliver = [&](const QString &color) {
        if (on_selected && (!had_owner || owner))
            on_selected(color);
    };
    if (index == kTagPopupCustomIndex) {
        QColor picked;
        // With no colour selected, the dialog starts from the grey that hex_to_color() gives for
        // empty text.
        if (run_tag_color_dialog(owner_form ? owner_form->window() : nullptr, hex_to_color(selected), picked))
            deliver(color_to_hex(picked));
        return;
    }
    const TkqStringArray palette = TkqTags::color_palette();
    if (index >= 0 && index < palette.size())
        deliver(palette.at(index));
}

void TkqTagColorPickerForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint_tag_popup_frame(p, size(), m_gap);
    const QColor background = tcolor_to_qcolor(colors().window_background());
    const QColor flag = tcolor_to_qcolor(colors().editor_flag());
    const QColor text = tcolor_to_qcolor(colors().text());
    const TkqStringArray palette = TkqTags::color_palette();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kTagPopupItemCount; ++i) {
        const QRect r = tag_popup_geometry::picker_item_rect(i, m_swatch_size, m_gap);
        QColor color = i < palette.size() ? hex_to_color(palette.at(i)) : flag;
        // The hovered swatch keeps 204/255, or 80 %, of its colour and takes the rest from the
        // background.
        if (i == m_hover_index)
            color = blend_color(color, background, 204);
        p.setBrush(color);
        p.drawEllipse(QRectF(r));
    }
    const int ring = tag_popup_geometry::picker_ring_index(m_selected_color);
    if (ring >= 0) {
        // The ring lies outside the swatch, within the gap: 2 px out for a gap of 8, 4 px for 16.
        const qreal out = std::max<qreal>(2, m_gap / 4.0);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(text, 1));
        p.drawEllipse(
            QRectF(tag_popup_geometry::picker_item_rect(ring, m_swatch_size, m_gap)).adjusted(-out, -out, out, out));
    }
    // The plus sign is drawn last, over the custom swatch, and spans the middle 40 % of it.
    const QRectF custom(tag_popup_geometry::picker_item_rect(kTagPopupCustomIndex, m_swatch_size, m_gap));
    p.setPen(QPen(text, 1.5));
    p.drawLine(QPointF(custom.x() + custom.width() * 0.3, custom.center().y()),
               QPointF(custom.x() + custom.width() * 0.7, custom.center().y()));
    p.drawLine(QPointF(custom.center().x(), custom.y() + custom.height() * 0.3),
               QPointF(custom.center().x(), custom.y() + custom.height() * 0.7));
}

void TkqTagColorPickerForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    // A Qt pop-up also gets the press that lands outside it: that closes it.
    if (!rect().contains(p)) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed_index = tag_popup_geometry::picker_hit_test(p, m_swatch_size, m_gap);
}

void TkqTagColorPickerForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = tag_popup_geometry::picker_hit_test(event->position().toPoint(), m_swatch_size, m_gap);
    const int pressed = m_pressed_index;
    m_pressed_index = -1;
    // A press in a gap stores -1, and sliding to another swatch before the release cancels the
    // choice.
    if (pressed >= 0 && index == pressed)
        choose(index);
}

void TkqTagColorPickerForm::mouseMoveEvent(QMouseEvent *event)
{
    const int index = tag_popup_geometry::picker_hit_test(event->position().toPoint(), m_swatch_size, m_gap);
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (index != m_hover_index) {
        m_hover_index = index;
        update();
    }
}

void TkqTagColorPickerForm::leaveEvent(QEvent *)
{
    // No move event follows once the pointer has left, so the highlight has to be cleared here.
    if (m_hover_index != -1) {
        m_hover_index = -1;
        update();
    }
}

void TkqTagColorPickerForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closing this way calls no callback, so the owner keeps its colour.
        close_picker();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- The hover list --------------------------------------------------------

TkqTagHoverForm::TkqTagHoverForm()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint)
{
    // The list appears while the user points at something else, so it must not take activation or
    // focus from that window.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setFocusPolicy(Qt::NoFocus);
}

void TkqTagHoverForm::show_at(const QRect &anchor_rect, const TkqStringArray &tag_guids, QWidget *owner_form,
                              const void *hover_owner)
{
    // 1.
    m_hover_owner = hover_owner;
    m_owner_form = owner_form;
    m_items.clear();
    // Guids without a tag are skipped. Title and colour are copied, so painting does not depend on
    // the tags still existing.
    for (const QString &guid : tag_guids)
        if (TkqTag *tag = tags().get_tag_by_guid(guid))
            m_items.append({tag->title(), tag->color()});
    if (m_items.isEmpty()) {
        // The owner was stored above, so this passes the owner check and also takes down a list
        // shown for a previous owner.
        hide_for(hover_owner);
        return;
    }
    // 2.
    m_row_height = scale_for_form(24, owner_form);
    m_dot_size = scale_for_form(8, owner_form);
    m_horizontal_padding = scale_for_form(12, owner_form);
    m_vertical_padding = scale_for_form(8, owner_form);
    m_dot_gap = scale_for_form(8, owner_form);
    QFont f;
    set_default_ui_font(f);
    f.setPointSizeF(10);
    setFont(f);
    const QFontMetrics metrics(f);
    int widest = 0;
    for (const TkqTagHoverItem &item : m_items)
        widest = std::max(widest, metrics.horizontalAdvance(item.title));
    // The whole list is at most 280 px wide before scaling: less two paddings of 12, the dot and
    // its gap, 240 remain for text. Longer titles are shortened when painted.
    m_text_width =
        std::min(widest, scale_for_form(280, owner_form) - 2 * m_horizontal_padding - m_dot_size - m_dot_gap);
    const QSize size(2 * m_horizontal_padding + m_dot_size + m_dot_gap + m_text_width,
                     int(m_items.size()) * m_row_height + 2 * m_vertical_padding);
    // 3.
    const QPoint at = tag_popup_geometry::hover_position(anchor_rect, size, monitor_work_area(anchor_rect));
    // 4.
    setGeometry(QRect(at, size));
    set_tag_popup_transient_parent(this, owner_form);
    setMask(tag_popup_round_region(size, scale_for_form(8, owner_form)));
    show();
    raise();
    repaint();
}

void TkqTagHoverForm::hide_for(const void *hover_owner)
{
    // A null owner hides the list whoever showed it.
    if (hover_owner && hover_owner != m_hover_owner)
        return;
    hide();
    m_hover_owner = nullptr;
    m_owner_form.clear();
    m_items.clear();
}

void TkqTagHoverForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The radius has to equal the one used for the mask in show_at().
    paint_tag_popup_frame(p, size(), scale_for_form(8, m_owner_form));
    const int text_left = m_horizontal_padding + m_dot_size + m_dot_gap;
    // This gives back the text width of show_at(): for a list 280 px wide, 280 - 12 - 28 = 240.
    const int text_width = width() - m_horizontal_padding - text_left;
    const QFontMetrics metrics(font());
    p.setFont(font());
    for (int i = 0; i < m_items.size(); ++i) {
        const int row_top = m_vertical_padding + m_row_height * i;
        p.setPen(Qt::NoPen);
        p.setBrush(hex_to_color(m_items.at(i).color));
        p.drawEllipse(
            QRectF(m_horizontal_padding, row_top + (m_row_height - m_dot_size) / 2.0, m_dot_size, m_dot_size));
        // QPainter draws "&" as it is: no mnemonic flag is passed.
        p.setPen(tcolor_to_qcolor(colors().text()));
        const QString shown = metrics.elidedText(m_items.at(i).title, Qt::ElideRight, text_width);
        p.drawText(QRect(text_left, row_top, text_width, m_row_height), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

// ---- The shared instances --------------------------------------------------

void show_tag_color_picker(const QRect &anchor_rect, const QString &selected_color, QWidget *owner_form,
                           TkqTagColorSelectedEvent on_selected, QObject *callback_owner)
{
    if (!g_tag_picker) {
        g_tag_picker = new TkqTagColorPickerForm;
        ensure_tag_popups_post_routine();
    }
    g_tag_picker->show_at(anchor_rect, selected_color, owner_form, callback_owner, std::move(on_selected));
}

void hide_tag_color_picker(const QObject *callback_owner)
{
    // Hiding never creates the picker.
    if (g_tag_picker)
        g_tag_picker->hide_for(callback_owner);
}

void show_tag_hover(const QRect &anchor_rect, const TkqStringArray &tag_guids, QWidget *owner_form,
                    const void *hover_owner)
{
    if (!g_tag_hover) {
        g_tag_hover = new TkqTagHoverForm;
        ensure_tag_popups_post_routine();
    }
    g_tag_hover->show_at(anchor_rect, tag_guids, owner_form, hover_owner);
}

void hide_tag_hover(const void *hover_owner)
{
    if (g_tag_hover)
        g_tag_hover->hide_for(hover_owner);
}

TkqTagColorPickerForm *tag_color_picker_form()
{
    return g_tag_picker;
}

TkqTagHoverForm *tag_hover_form()
{
    return g_tag_hover;
}

void finalize_tag_popups()
{
    // The pointers are reset so that a later show creates new widgets and a second call, such as
    // the exit routine after a manual one, deletes nothing twice.
    delete g_tag_picker;
    g_tag_picker = nullptr;
    delete g_tag_hover;
    g_tag_hover = nullptr;
}

void install_tag_hover_popup()
{
    // The adapter is a static object without state, so the registered pointer outlives both
    // pop-ups and stays usable after they are freed.
    if (!tag_hover_popup())
        set_tag_hover_popup(&g_tag_hover_adapter);
}

void set_tag_color_dialog_runner(TkqTagColorDialogRunner runner)
{
    g_tag_color_dialog_runner = std::move(runner);
}
