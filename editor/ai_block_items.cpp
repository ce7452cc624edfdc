/*
 * Draws the two inline AI controls into an off-screen image and keeps that image in step with the
 * conversation they stand for. Both hold the conversation as a context string in
 * m_style.original_name, and read_messages takes the last user and assistant texts from it. A new
 * style, context or list mode updates that state, drops the image with free_buffers and calls
 * update; the base class calls render_buffers again when it finds no image. The confirm bar must
 * place its buttons before it is drawn, because the prompt is fitted between their positions.
 */
#include "editor/ai_block_items.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "library/ai_objects.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include <algorithm>

namespace {

QColor ai_qcolor(TColor c)
{
    return tcolor_to_qcolor(c);
}

// The context follows the question mark: prefix "![ait:", key K and context C give "![ait:K?C]".
QString ai_markup(const QString &prefix, const QString &key, const QString &context)
{
    return prefix + key + QLatin1Char('?') + context + QLatin1Char(']');
}

// The size is set after the default font, so it wins over a size that call may have put in.
QFont ai_item_font(const QWidget *form, float points)
{
    QFont font;
    set_default_ui_font(font);
    font.setPointSizeF(scale_float_to_form(form, points));
    return font;
}

// The "_w" picture is taken only when the caller asks for it and the theme is dark: "ai_edit" then
// becomes "ai_edit_w". The Keep button passes false and has the same picture in both themes.
QPixmap ai_picture(const QString &name, const QWidget *form, bool white_on_dark)
{
    return TkqImages::load_image(white_on_dark && colors().is_dark() ? name + QStringLiteral("_w") : name, form, true);
}

} // namespace

// An unreadable context and a role without a message both give an empty string, so a caller that
// must tell an empty answer from no answer has to look at the messages itself, as
// TkqAIThinkingItem::read_messages does.
QString ai_context_message(const QString &context, const QString &role)
{
    TkqDictArray messages;
    if (!ai_object_messages(context, messages))
        return QString();
    // Runs from the end so that the newest message of the role wins. An empty list starts at -1
    // and skips the loop; null entries are passed over.
    for (int i = int(messages.size()) - 1; i >= 0; --i)
        if (messages[i] && messages[i]->value(QStringLiteral("role")) == role)
            return messages[i]->value(QStringLiteral("content"));
    return QString();
}

// ---- The thinking strip ----

TkqAIThinkingItem::TkqAIThinkingItem(const TkqAttachmentItemStyle &style, QWidget *parent, QWidget *form)
    : TkqAttachmentItem(OBJECT_AI_THINKING, style, parent, form)
{
    setFont(ai_item_font(form, 12));
    read_messages();
    // Called here and not from the base constructor, where a virtual call would not yet reach this
    // class's override. free_parts is called from this destructor for the same reason.
    init_parts();
}

TkqAIThinkingItem::~TkqAIThinkingItem()
{
    free_parts();
}

void TkqAIThinkingItem::init_parts()
{
    m_timer = new QTimer(this);
    m_timer->setInterval(STEP_MS);
    connect(m_timer, &QTimer::timeout, this, &TkqAIThinkingItem::advance_step);
    m_timer->start();
}

void TkqAIThinkingItem::free_parts()
{
    // The timer is also a child of the widget; deleting it here takes it out of the child list, so
    // Qt does not delete it a second time.
    delete m_timer;
    m_timer = nullptr;
}

void TkqAIThinkingItem::advance_step()
{
    // Steps run 0, 1, 2, 3 and back to 0, so at 500 ms each a full round takes two seconds. The
    // image holds the step's picture and must be drawn anew on each tick.
    m_step = (m_step + 1) % 4;
    free_buffers();
    update();
}

// Goes through set_item_style so that the messages, the image and the repaint follow a new context
// in one place.
void TkqAIThinkingItem::set_context(const QString &context)
{
    TkqAttachmentItemStyle st = m_style;
    st.original_name = context;
    set_item_style(st);
}

void TkqAIThinkingItem::set_item_style(const TkqAttachmentItemStyle &style)
{
    m_style = style;
    read_messages();
    free_buffers();
    update();
}

void TkqAIThinkingItem::read_messages()
{
    const QString context = m_style.original_name;
    m_user_msg = ai_context_message(context, QStringLiteral("user"));
    // Breaks and tabs become blanks, which keeps the words apart when the prompt is drawn on one
    // line.
    m_user_msg.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    TkqDictArray messages;
    // Cleared first, so a context without an answer puts the strip back to thinking. Any assistant
    // message counts as a result, even one with empty content, which is why the flag is not
    // derived from m_cur_msg.
    m_got_result = false;
    if (ai_object_messages(context, messages))
        for (const auto &m : messages)
            if (m && m->value(QStringLiteral("role")) == QLatin1String("assistant"))
                m_got_result = true;
    m_cur_msg = ai_context_message(context, QStringLiteral("assistant"));
    // The breaks go before the list marker is looked for, so a leading one cannot hide it: a break
    // followed by "- Milk" ends up as "Milk".
    m_cur_msg.remove(QLatin1Char('\n')).remove(QLatin1Char('\t'));
    if (m_cur_msg.startsWith(QLatin1String("- ")))
        m_cur_msg = m_cur_msg.mid(2);
}

void TkqAIThinkingItem::set_in_unorderlist(bool on)
{
    if (on == m_in_unorderlist)
        return;
    m_in_unorderlist = on;
    free_buffers();
    update();
}

QString TkqAIThinkingItem::get_text() const
{
    return ai_markup(QStringLiteral("![ait:"), key(), context());
}

void TkqAIThinkingItem::render_buffers()
{
    const int W = width(), H = height();
    // At least one pixel each way: QImage treats a zero size as null, which no painter can draw on
    // and which render_look reads as not drawn yet.
    m_buf = QImage(std::max(1, W), std::max(1, H), QImage::Format_ARGB32_Premultiplied);
    m_buf.fill(ai_qcolor(colors().ai_background()));
    QPainter p(&m_buf);
    p.setRenderHint(QPainter::Antialiasing);
    // Height of the row for the status or the answer. Outside a list it is the upper half, with
    // the prompt below the dividing line; in a list there is no prompt and the row takes the full
    // height.
    const int half = m_in_unorderlist ? H : H / 2;
    if (!m_in_unorderlist) {
        p.setPen(QPen(ai_qcolor(colors().editor_line()), 1));
        p.drawLine(0, H / 2, W, H / 2);
        p.setFont(font());
        p.setPen(ai_qcolor(colors().editor_flag()));
        // H - H / 2 gives an odd pixel to the lower row: a height of 61 makes rows of 30 and 31.
        draw_control_text(p, QRect(scale(5), H / 2, W - scale(10), H - H / 2), m_user_msg, Qt::AlignLeft);
    } else {
        QPen dashed(ai_qcolor(colors().ai_border()), 1);
        // Dash lengths count in pen widths, so with a pen of 1 this is four pixels drawn and four
        // left out.
        dashed.setDashPattern({4, 4});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        const qreal r = scale(3);
        p.drawRoundedRect(QRectF(1.5, 1.5, W - 3.5, H - 3.5), r, r);
    }
    if (!m_got_result) {
        int x = scale(5);
        // Step 0 draws no picture and is the blank phase of the animation; steps 1 to 3 load
        // "ai_thinking1" to "ai_thinking3".
        if (m_step > 0) {
            const QPixmap pic = TkqImages::load_image(QStringLiteral("ai_thinking%1").arg(m_step), m_form, true);
            if (!pic.isNull()) {
                const QSizeF ps = pic.deviceIndependentSize();
                p.drawPixmap(QPointF(x, (half - ps.height()) / 2), pic);
            }
        }
        // The caption starts after the width of the first picture whatever step is showing, so it
        // stays put while the pictures change or are absent.
        const QPixmap first = TkqImages::load_image(QStringLiteral("ai_thinking1"), m_form, true);
        x += first.isNull() ? scale(20) : qRound(first.deviceIndependentSize().width());
        p.setFont(font());
        p.setPen(ai_qcolor(colors().ai_thinking_text()));
        draw_control_text(p,
                          QRect(x + scale(5), 0, W - x - scale(10), half),
                          lang_res().get(QStringLiteral("ai_thinking")) + QStringLiteral("..."),
                          Qt::AlignLeft);
    } else {
        QFont body(option().font_name());
        body.setPointSizeF(scale_float_to_form(m_form, float(option().font_size())));
        p.setFont(body);
        p.setPen(ai_qcolor(colors().editor_text()));
        // The answer ends at nine tenths of the width to leave room for the unfold picture: with a
        // width of 400 its right edge is at 360.
        draw_control_text(p, QRect(scale(5), 0, int(W * 0.9) - scale(5), half), m_cur_msg, Qt::AlignLeft);
        const QPixmap unfold = ai_picture(QStringLiteral("ai_unfold"), m_form, true);
        if (!unfold.isNull()) {
            const QSizeF us = unfold.deviceIndependentSize();
            p.drawPixmap(QPointF(W - scale(5) - us.width(), (half - us.height()) / 2), unfold);
        }
    }
    // No selected image is kept, so render_look shows the same picture with and without the focus.
    m_sel_buf = QImage();
}

// ---- The confirm bar ----

TkqAIConfirmButtons ai_confirm_buttons(const QString &cur_msg, bool in_unorderlist, bool read_only)
{
    // Tested first, so a read-only bar has no buttons whatever the answer or the list mode. The
    // values in the braces below stand for edit, discard and keep, in that order.
    if (read_only)
        return {};
    QString answer = cur_msg.trimmed();
    // Leading dashes are cut so that a refusal written as a list item still matches. The whole
    // remaining answer must equal the bold "ai_censor" text; one that merely contains it keeps the
    // usual buttons.
    while (answer.startsWith(QLatin1Char('-')))
        answer.remove(0, 1);
    answer = answer.trimmed();
    if (answer == QStringLiteral("**") + lang_res().get(QStringLiteral("ai_censor")) + QStringLiteral("**"))
        return {false, true, false};
    if (in_unorderlist)
        return {false, true, true};
    return {true, true, true};
}

TkqAIConfirmItem::TkqAIConfirmItem(const TkqAttachmentItemStyle &style, QWidget *parent, QWidget *form)
    : TkqAttachmentItem(OBJECT_AI_CONFIRM, style, parent, form)
{
    setFont(ai_item_font(form, 12));
    // Must come before init_parts, which ends in layout_buttons and picks the visible buttons from
    // m_cur_msg.
    read_messages();
    init_parts();
}

TkqAIConfirmItem::~TkqAIConfirmItem()
{
    free_parts();
}

void TkqAIConfirmItem::init_parts()
{
    // Takes a pointer to the handler member, not the handler itself: the owner can set on_edit and
    // the others after construction, and each click looks up the current value. An unset handler
    // makes the click do nothing.
    auto make = [this](const QString &caption, ButtonClick TkqAIConfirmItem::*event) {
        auto *b = new TkqButton(this, m_form);
        b->set_caption(caption);
        b->setFocusPolicy(Qt::NoFocus);
        b->set_draw_focus(false);
        b->OnClick = [this, event](QObject *) {
            if (this->*event)
                (this->*event)(this, key());
        };
        return b;
    };
    m_edit = make(lang_res().get(QStringLiteral("ai_more")), &TkqAIConfirmItem::on_edit);
    m_discard = make(lang_res().get(QStringLiteral("ai_delete")), &TkqAIConfirmItem::on_discard);
    m_keep = make(lang_res().get(QStringLiteral("ai_keep")), &TkqAIConfirmItem::on_keep);
    m_edit->set_draw_border(true);
    m_discard->set_draw_border(true);
    m_keep->set_draw_border(false);
    layout_buttons();
}

void TkqAIConfirmItem::free_parts()
{
    delete m_edit;
    delete m_discard;
    delete m_keep;
    // The null pointers are what layout_buttons and render_buffers test for.
    m_edit = m_discard = m_keep = nullptr;
}

void TkqAIConfirmItem::set_context(const QString &context)
{
    TkqAttachmentItemStyle st = m_style;
    st.original_name = context;
    set_item_style(st);
}

void TkqAIConfirmItem::set_item_style(const TkqAttachmentItemStyle &style)
{
    m_style = style;
    read_messages();
    // Follows read_messages because the new answer can change which buttons show.
    layout_buttons();
    free_buffers();
    update();
}

void TkqAIConfirmItem::read_messages()
{
    m_cur_msg = ai_context_message(m_style.original_name, QStringLiteral("assistant"));
    m_user_msg = ai_context_message(m_style.original_name, QStringLiteral("user"));
}

void TkqAIConfirmItem::set_in_unorderlist(bool on)
{
    if (on == m_in_unorderlist)
        return;
    m_in_unorderlist = on;
    layout_buttons();
    free_buffers();
    update();
}

void TkqAIConfirmItem::set_read_only(bool on)
{
    m_read_only = on;
    layout_buttons();
    free_buffers();
    update();
}

void TkqAIConfirmItem::theme_changed()
{
    // Colours and pictures are stored in the buttons, so a repaint alone would leave them in the
    // old theme.
    layout_buttons();
    free_buffers();
    update();
}

QString TkqAIConfirmItem::get_text() const
{
    return ai_markup(QStringLiteral("![aic:"), key(), context());
}

void TkqAIConfirmItem::resizeEvent(QResizeEvent *event)
{
    // The base drops the image of the old size; the right-hand buttons then move to the new edge.
    TkqAttachmentItem::resizeEvent(event);
    layout_buttons();
}

void TkqAIConfirmItem::layout_buttons()
{
    // The buttons are made and freed together, so testing one is enough.
    if (!m_edit)
        return;
    const QFont button_font = ai_item_font(m_form, 11);
    const TColor ground = colors().ai_background(); // what the bar is filled with
    for (TkqButton *b : {m_edit, m_discard, m_keep}) {
        b->setFont(button_font);
        b->set_round_corner(scale(4));
        b->set_border_width(scale(1));
        b->set_parent_color(ground);
        b->resize(scale(20) + b->should_width(), scale(29));
    }
    for (TkqButton *b : {m_edit, m_discard}) {
        b->set_color(colors().ai_background());
        b->set_mouseover_color(colors().ai_background());
        b->set_mousedown_color(colors().ai_background());
        b->set_font_color(colors().ai_confirm_btn_text());
        b->set_mouseover_text_color(colors().ai_confirm_btn_text_mouse_over());
        b->set_mousedown_text_color(colors().ai_confirm_btn_text_mouse_over());
        b->set_border_color(colors().ai_confirm_btn_border());
        b->set_mouseover_border_color(colors().ai_confirm_btn_border_mouse_over());
        b->set_mousedown_border_color(colors().ai_confirm_btn_border_mouse_over());
    }
    m_edit->set_image(ai_picture(QStringLiteral("ai_edit"), m_form, true));
    m_discard->set_image(ai_picture(QStringLiteral("ai_discard"), m_form, true));
    m_keep->set_image(ai_picture(QStringLiteral("ai_keep"), m_form, false));
    m_keep->set_color(colors().ai_keep_btn_background());
    m_keep->set_mousedown_color(colors().ai_keep_btn_background());
    m_keep->set_mouseover_color(colors().ai_keep_btn_background_mouse_over());
    m_keep->set_font_color(colors().ai_keep_btn_text());
    m_keep->set_mouseover_text_color(colors().ai_keep_btn_text());
    m_keep->set_mousedown_text_color(colors().ai_keep_btn_text());

    // Centred, then moved down by scale(5), away from the line at the top. Unscaled, a bar of 50
    // with buttons of 29 gives 5 + 10 = 15, and the buttons end at 44.
    const int top = scale(5) + (height() - m_edit->height()) / 2;
    const TkqAIConfirmButtons shown = ai_confirm_buttons(m_cur_msg, m_in_unorderlist, m_read_only);
    m_edit->move(scale(1), top);
    m_keep->move(width() - scale(1) - m_keep->width(), top);
    // The row is built from the right. In a bar of 400 a Keep button of 60 sits at 339 and Discard
    // ends at 329; without Keep, Discard ends at 399 instead.
    const int discard_right = shown.keep ? m_keep->x() - scale(10) : width() - scale(1);
    m_discard->move(discard_right - m_discard->width(), top);
    // The edit button gives way when the discard button would cover it.
    const bool edit = shown.edit && !(shown.discard && m_discard->x() < m_edit->x() + m_edit->width());
    // Touching is not covering: when Edit ends at 81, a Discard at 81 leaves it visible and one at
    // 80 hides it.
    m_edit->setVisible(edit);
    m_discard->setVisible(shown.discard);
    m_keep->setVisible(shown.keep);
}

void TkqAIConfirmItem::render_buffers()
{
    const int W = width(), H = height();
    m_buf = QImage(std::max(1, W), std::max(1, H), QImage::Format_ARGB32_Premultiplied);
    m_buf.fill(ai_qcolor(colors().ai_background()));
    QPainter p(&m_buf);
    p.setPen(QPen(ai_qcolor(colors().editor_line()), 1));
    p.drawLine(0, 1, W, 1);
    if (!m_in_unorderlist) {
        // isVisibleTo asks whether the button would show once the bar does; isVisible would be
        // false for all of them while the bar itself is hidden. A hidden button gives its space to
        // the prompt.
        const int left = m_edit && m_edit->isVisibleTo(this) ? m_edit->x() + m_edit->width() + scale(10) : 1;
        const int right = m_discard && m_discard->isVisibleTo(this) ? m_discard->x() - scale(10) : W - 1;
        p.setFont(font());
        p.setPen(ai_qcolor(colors().editor_flag()));
        // The width is held at zero for when the buttons leave no gap: a left of 91 and a right of
        // 69 would otherwise give -22.
        draw_control_text(
            p, QRect(left, scale(10), std::max(0, right - left), H - scale(10)), m_user_msg, Qt::AlignLeft);
    }
    m_sel_buf = QImage();
}

#include "moc_ai_block_items.cpp"
