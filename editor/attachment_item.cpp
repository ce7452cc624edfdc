/*
 * Gives the controls embedded in an editor their common behaviour: they are drawn from cached
 * images, and keys, mouse and focus turn into calls to handlers set by the owner. paintEvent asks
 * render_look for an image, which has the subclass fill m_buf and m_sel_buf when m_buf is null and
 * prefers the second while the control has the focus. Whatever changes the look must therefore
 * call free_buffers before update, or the old image is shown again. Links and footnotes add their
 * own images and markup. The table item is no widget here; it reads its row and column counts
 * before the table is moved into it.
 */
#include "editor/attachment_item.h"

#include "core/display_utils.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <cmath>

namespace {

// Raised in the constructor and lowered in the destructor by the same test on m_kind, so a
// control's kind must not change during its life.
int ai_controls = 0; // widgets live on the main thread only

bool is_ai_kind(int kind)
{
    return kind == OBJECT_AI_THINKING || kind == OBJECT_AI_CONFIRM;
}

QColor attachment_qcolor(TColor c)
{
    return tcolor_to_qcolor(c);
}

// A word-wise ellipsis: whole words while they fit, then "…".
QString elide_at_word(const QFontMetrics &fm, const QString &text, int width)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis = QStringLiteral("…");
    QString cut = fm.elidedText(text, Qt::ElideRight, width);
    // An empty result is handed back at once, as the next step takes the ellipsis off its end.
    if (cut.isEmpty())
        return cut;
    // Back to the last blank before the cut, when there is one.
    const QString body = cut.left(cut.size() - 1);
    const int blank = int(body.lastIndexOf(QLatin1Char(' ')));
    // True when the cut fell inside a word. "Hello world" cut to "Hello wo…" has "r" as its next
    // character, so the text goes back to the blank and becomes "Hello…". Cut right after "Hello",
    // the next character is a blank and the result stands. A first word too long for the width has
    // no blank before the cut and stays cut in the middle.
    if (blank > 0 && body.size() < text.size() && text[body.size()] != QLatin1Char(' '))
        return body.left(blank).trimmed() + ellipsis;
    return cut;
}

} // namespace

// The text is measured with the painter's current font, so the caller must set font and pen first.
// Vertical centring is added here; align needs to carry the horizontal part only.
void draw_control_text(QPainter &painter, const QRect &rect, const QString &text, int align)
{
    const QFontMetrics fm(painter.font());
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.drawText(rect,
                     int(align) | Qt::AlignVCenter | Qt::TextSingleLine,
                     elide_at_word(fm, line, std::max(0, rect.width())));
}

// ---- The common base ----

TkqAttachmentItem::TkqAttachmentItem(int kind, const TkqAttachmentItemStyle &style, QWidget *parent, QWidget *form)
    : QWidget(parent), m_kind(kind), m_style(style), m_form(form)
{
    // Focus comes from a click only; the control is never a tab stop.
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget; it can, as the images are made in the widget's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is down, and on_mouse_move would miss
    // plain hovering.
    setMouseTracking(true);
    resize(scale(20), scale(20));
    // The status icons, animation steps and button pictures come from there.
    register_image_resources();
    if (is_ai_kind(m_kind))
        ++ai_controls;
}

TkqAttachmentItem::~TkqAttachmentItem()
{
    if (is_ai_kind(m_kind))
        --ai_controls;
}

int TkqAttachmentItem::ai_controls_alive()
{
    return ai_controls;
}

void TkqAttachmentItem::set_item_style(const TkqAttachmentItemStyle &style)
{
    m_style = style;
    free_buffers();
    update();
}

QString TkqAttachmentItem::get_text() const
{
    return m_style.text;
}

int TkqAttachmentItem::scale(int value) const
{
    return scale_for_form(value, m_form);
}

float TkqAttachmentItem::scalef(float value) const
{
    return scale_float_for_form(m_form, value);
}

QImage TkqAttachmentItem::new_buffer() const
{
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    // The fill colour becomes part of the image, which is why set_color has to drop the buffers.
    image.fill(m_color);
    return image;
}

void TkqAttachmentItem::set_color(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    free_buffers();
    update();
}

void TkqAttachmentItem::free_buffers()
{
    m_buf = QImage();
    m_sel_buf = QImage();
}

QImage TkqAttachmentItem::render_look(bool selected)
{
    // Only m_buf decides whether to draw, so one run of render_buffers must bring both images up
    // to date, or clear m_sel_buf when there is no selected look.
    if (m_buf.isNull())
        render_buffers();
    // Without a selected image the normal one serves for the focused control as well.
    if (selected && !m_sel_buf.isNull())
        return m_sel_buf;
    if (!m_buf.isNull())
        return m_buf;
    // A class that draws nothing shows a plain rounded frame.
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(attachment_qcolor(colors().editor_background()));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the one-pixel outline on the middle of the edge pixels: a
    // width of 20 gives a frame from 0.5 to 19.5.
    const QRectF r = QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected) {
        p.setPen(attachment_qcolor(colors().sheet_card_selected_focus_background()));
        p.setBrush(attachment_qcolor(colors().sheet_card_selected_focus_background()));
    } else {
        p.setPen(attachment_qcolor(colors().editor_flag()));
        p.setBrush(m_color);
    }
    p.drawRoundedRect(r, 5, 5);
    // Not stored in m_buf, so a class without drawing of its own comes through here on each paint.
    return image;
}

void TkqAttachmentItem::paintEvent(QPaintEvent *)
{
    const QImage look = render_look(hasFocus());
    QPainter p(this);
    p.drawImage(0, 0, look);
}

void TkqAttachmentItem::resizeEvent(QResizeEvent *event)
{
    // The cached images still have the old size.
    free_buffers();
    QWidget::resizeEvent(event);
}

void TkqAttachmentItem::changeEvent(QEvent *event)
{
    // The images are drawn with the widget's font, so a new one makes them stale.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        free_buffers();
        update();
    }
    QWidget::changeEvent(event);
}

bool TkqAttachmentItem::event(QEvent *e)
{
    // The control takes Tab itself instead of letting Qt move the focus.
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(e);
}

void TkqAttachmentItem::keyPressEvent(QKeyEvent *e)
{
    // Without the focus, or when disabled, the key is swallowed and no handler runs.
    if (!isEnabled() || !hasFocus()) {
        e->accept();
        return;
    }
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Handlers are optional; an unset one leaves the key without effect.
    auto fire = [this](const Handler &h) {
        if (h)
            h(this);
    };
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        fire(on_tabpress);
        break;
    case Qt::Key_Left:
        fire(shift ? on_shiftleftpress : on_leftpress);
        break;
    case Qt::Key_Right:
        fire(shift ? on_shiftrightpress : on_rightpress);
        break;
    case Qt::Key_Up:
        fire(shift ? on_shiftuppress : on_uppress);
        break;
    case Qt::Key_Down:
        fire(shift ? on_shiftdownpress : on_downpress);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        fire(on_delpress);
        break;
    case Qt::Key_C:
    case Qt::Key_X:
    case Qt::Key_V: {
        // The letter picks the handler, but it runs only with Ctrl held. A plain C, X or V does
        // nothing and is still accepted below.
        const Handler &h = e->key() == Qt::Key_C   ? on_ctrl_c_press
                           : e->key() == Qt::Key_X ? on_ctrl_x_press
                                                   : on_ctrl_v_press;
        if (ctrl && h)
            h(this);
        break;
    }
    default:
        break;
    }
    // Every key stays with the control: passed on, it would reach the
    // editor around it and type there.
    e->accept();
}

void TkqAttachmentItem::keyReleaseEvent(QKeyEvent *e)
{
    // Activation waits for the release. A held key also sends releases marked as auto-repeat; they
    // are skipped, so one long press opens the item once.
    const bool acts = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (acts && !e->isAutoRepeat() && isEnabled() && hasFocus()) {
        update();
        double_click();
        e->accept();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void TkqAttachmentItem::double_click()
{
    if (on_dblclick)
        on_dblclick(this);
}

void TkqAttachmentItem::mouseReleaseEvent(QMouseEvent *e)
{
    // Qt sends the release to the widget that got the press even when the pointer has left it, so
    // the position is checked before the focus is set. on_mouse_up is called in either case, with
    // the screen position.
    const QPoint p = e->position().toPoint();
    if (p.x() >= 0 && p.y() >= 0 && p.x() <= width() && p.y() <= height() && isEnabled() && isVisible())
        setFocus(Qt::MouseFocusReason);
    if (on_mouse_up)
        on_mouse_up(this, e->button(), e->globalPosition().toPoint());
    e->accept();
}

void TkqAttachmentItem::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Double clicks of other buttons are accepted without an action, so they do not reach the
    // parent.
    if (e->button() == Qt::LeftButton)
        double_click();
    e->accept();
}

void TkqAttachmentItem::mouseMoveEvent(QMouseEvent *e)
{
    if (on_mouse_move)
        on_mouse_move(this, e->globalPosition().toPoint());
    QWidget::mouseMoveEvent(e);
}

void TkqAttachmentItem::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    // The focus chooses between the two cached images, so a repaint is enough and the buffers
    // stay.
    update();
    if (on_got_focus)
        on_got_focus(this);
}

void TkqAttachmentItem::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    update();
    if (on_lost_focus)
        on_lost_focus(this);
}

// ---- Links ----

TkqLinkItem::TkqLinkItem(const TkqAttachmentItemStyle &style, QWidget *parent, QWidget *form)
    : TkqAttachmentItem(OBJECT_LINK, style, parent, form)
{
    // Link markup is split into text, address and title: mid drops the prefix and the closing
    // bracket, so OBJECT_PREFIX_LENGTH has to match the six characters tested here. Any other
    // style is read as plain fields, with the title in show_size.
    if (style.text.startsWith(QLatin1String("![lnk:")) && style.text.endsWith(QLatin1Char(']'))) {
        decode_link_payload(
            style.text.mid(OBJECT_PREFIX_LENGTH, style.text.size() - OBJECT_PREFIX_LENGTH - 1), m_text, m_url, m_title);
    } else {
        m_text = style.original_name;
        m_title = style.show_size;
    }
}

void TkqLinkItem::set_text(const QString &text)
{
    m_text = text;
    free_buffers();
    update();
}

QString TkqLinkItem::get_text() const
{
    // Built from the current parts and not from m_style.text, so a text given through set_text
    // reaches the markup.
    return link_markup(m_text, m_url, m_title);
}

void TkqLinkItem::render_buffers()
{
    const int c = scale(1), d = scale(2);
    const int w = width(), h = height();
    // The corner radius grows with the control: a height of 20 gives 4.8 before scaling.
    const qreal r = scalef(0.24f * float(h));
    m_buf = new_buffer();
    {
        QPainter p(&m_buf);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(attachment_qcolor(colors().editor_link_flag_border()));
        p.setBrush(attachment_qcolor(colors().editor_link_flag_background()));
        p.drawRoundedRect(QRectF(c + 0.5, c + 0.5, w - c - d - 1, h - c - 1), r, r);
    }
    // Copied once the frame is drawn and before any text, so both looks share the frame and differ
    // only in text colour. The block above ends its painter before the copy is made.
    m_sel_buf = m_buf.copy();
    QRect text_rect(0, c, w, h - c);
    const QString family = font().family();
    // For these families the text is centred in 85 percent of the height, which moves it up: 19
    // pixels become 16, and the centre rises by a pixel and a half.
    if (family == QLatin1String("Lora") || family == QLatin1String("Nunito") || family == QLatin1String("Merriweather"))
        text_rect.setHeight(int(0.85 * text_rect.height()));
    for (int sel = 0; sel < 2; ++sel) {
        QPainter p(sel ? &m_sel_buf : &m_buf);
        p.setFont(font());
        p.setPen(attachment_qcolor(sel ? colors().editor_link_flag_sel_text() : colors().editor_text()));
        draw_control_text(p, text_rect, m_text);
    }
}

// ---- Footnotes ----

TkqFootnoteItem::TkqFootnoteItem(const TkqAttachmentItemStyle &style, QWidget *parent, QWidget *form)
    : TkqAttachmentItem(OBJECT_FOOTNOTE, style, parent, form), m_text(style.key)
{
}

void TkqFootnoteItem::set_number(int number)
{
    // The number is for display only. get_text writes the footnote's text without it, so
    // renumbering leaves the markup as it was.
    m_number = number;
    free_buffers();
    update();
}

QString TkqFootnoteItem::get_text() const
{
    return footnote_markup(m_text);
}

void TkqFootnoteItem::render_buffers()
{
    const int d = scale(1), e = scale(2);
    const int w = width(), h = height();
    // Leaves the same margin on both sides: unscaled, a width of 30 gives a text area from 3 to
    // 27.
    const QRect text_rect(d + e, 0, w - e - d - (d + e), h);
    const QString number = QString::number(m_number);
    m_buf = new_buffer();
    {
        QPainter p(&m_buf);
        p.setFont(font());
        p.setPen(attachment_qcolor(colors().editor_headings()));
        p.drawText(text_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, number);
    }
    // Starts from a fresh buffer, not a copy, because only the selected look has a frame and it
    // must lie beneath the number.
    m_sel_buf = new_buffer();
    QPainter p(&m_sel_buf);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = scalef(0.24f * float(h));
    p.setPen(attachment_qcolor(colors().editor_link_flag_border()));
    p.setBrush(attachment_qcolor(colors().editor_link_flag_background()));
    p.drawRoundedRect(QRectF(d + 0.5, d + 0.5, w - d - e - 1, h - d - 1), r, r);
    p.setFont(font());
    p.setPen(attachment_qcolor(colors().editor_link_flag_sel_text()));
    p.drawText(text_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, number);
}

// ---- Tables ----

TkqTableItemInfo::TkqTableItemInfo(TkqTable table)
    : RtTable(table.row_count(), table.col_count()), m_table(std::move(table))
{
}

#include "moc_attachment_item.cpp"
