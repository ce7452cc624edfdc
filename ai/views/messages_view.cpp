/*
 * Stacks the chat's bubbles vertically and paints the tips and the thinking row directly on the
 * list's own surface. Messages become bubbles in make_bubble, which also routes their callbacks
 * back to the list. relayout then walks them from top to bottom and leaves behind the tip
 * rectangles, the thinking row's position and the total height, which paint_content and go_bottom
 * read afterwards. init_view has to run before thinking is started or stopped, because it creates
 * the timer both of them use.
 */
#include "ai/views/messages_view.h"

#include "ai/views/chat_bubble.h"
#include "ai/views/chat_msg_view.h"
#include "ai/views/chat_selection_menu.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/menus.h"

#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <algorithm>

TkqMessagesView::TkqMessagesView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form) {}

TkqMessagesView::~TkqMessagesView()
{
    // Called from this destructor because virtual calls made here still reach this class's
    // overrides; from the base destructor they no longer would.
    uninit_view();
}

void TkqMessagesView::init_view(QWidget *)
{
    setMouseTracking(true);
    m_timer = new TkqKitTimer(
        500, [this] { thinking_tick(); }, this);
    m_context_menu = new QMenu(this);
    // Created without text: lang_changed writes the caption into the menu's first action, so this
    // one has to stay first.
    QAction *clear_item = m_context_menu->addAction(QString());
    QObject::connect(clear_item, &QAction::triggered, this, [this] {
        if (m_on_clear_chat)
            m_on_clear_chat(this);
    });
    menu_utils().init_menu(m_context_menu);
    m_measurer = new TkqRVChatMsgView(this, form());
    m_measurer->hide();
    lang_changed();
}

void TkqMessagesView::done_view()
{
    // The bubbles go before the measurer, since each of them was handed a pointer to it. The
    // members are set to null afterwards because lang_changed and mouse_up test the menu for null.
    clear();
    delete m_timer;
    m_timer = nullptr;
    delete m_context_menu;
    m_context_menu = nullptr;
    delete m_measurer;
    m_measurer = nullptr;
    free_ai_chat_float_menu_caller();
}

QFont TkqMessagesView::tips_font() const
{
    QFont f(default_ui_font_name());
    f.setPointSizeF(scale_float_to_form(form(), 10));
    return f;
}

void TkqMessagesView::lang_changed()
{
    if (m_context_menu && !m_context_menu->actions().isEmpty())
        m_context_menu->actions().first()->setText(lang_res().get(QStringLiteral("clear_chat")));
}

TkqRoundRectChatMsgView *TkqMessagesView::make_bubble(const QString &role, const QString &content, bool in_tavlo,
                                                      bool keep_text)
{
    auto *bubble = TkqBaseView::Create<TkqRoundRectChatMsgView>(this, form());
    // A message added in a chat is read at once and loads into a view of its
    // own; a loaded chat's bubbles are measured and get their views when the
    // layout brings them near the sight.
    if (!keep_text)
        bubble->set_measurer(m_measurer);
    // Its width before it loads: the text is laid out once.
    bubble->set_max_width(width() + m_left_margin_dec - scale(30));
    bubble->load_content(content, role, in_tavlo);
    bubble->set_measurer(m_measurer);
    // A relayout without resize keeps a bubble's x, so this value holds until the first one with
    // resize.
    bubble->move(scale(20), bubble->y());
    bubble->set_blurred(blurred());
    QPointer<TkqMessagesView> self(this);
    bubble->m_on_selection = [this](QObject *sender, bool downward) {
        selecting(static_cast<TkqRoundRectChatMsgView *>(sender), downward, mapFromGlobal(QCursor::pos()));
    };
    bubble->m_on_send_text = [this](QObject *, const QString &text) {
        if (m_on_send_text)
            m_on_send_text(this, text);
    };
    bubble->m_on_after_mousemove = [this](QObject *sender, int x, int y) {
        const QPoint p = static_cast<QWidget *>(sender)->mapTo(this, QPoint(x, y));
        mouse_move(p.x(), p.y());
    };
    bubble->m_on_should_show_float_menu = [this](QObject *, bool &allowed) {
        allowed = parentWidget() && parentWidget()->isVisible();
    };
    m_msgviews.append(bubble);
    return bubble;
}

void TkqMessagesView::set_messages(const TkqDictArray &messages, bool in_tavlo)
{
    for (const auto &m : messages)
        if (m) {
            const QString role = m->value(QStringLiteral("role"));
            if (role == QLatin1String("tip"))
                add_tip(m->value(QStringLiteral("content")));
            else
                make_bubble(role, m->value(QStringLiteral("content")), in_tavlo, false)->show();
        }
}

void TkqMessagesView::add_message(const QString &role, const QString &content, bool in_tavlo)
{
    make_bubble(role, content, in_tavlo, true)->show();
}

void TkqMessagesView::add_tip(const QString &tip)
{
    // A tip is kept as a hidden bubble only to hold its place and text in the order of messages;
    // relayout turns it into a rectangle and paint_content draws it.
    make_bubble(QStringLiteral("tip"), tip, false, false)->hide();
}

void TkqMessagesView::clear()
{
    const QList<TkqRoundRectChatMsgView *> bubbles = m_msgviews;
    // The list is emptied before the bubbles are deleted, so nothing that runs during their
    // destruction can walk over dead pointers.
    m_msgviews.clear();
    qDeleteAll(bubbles);
    m_painting_tips.clear();
}

void TkqMessagesView::start_thinking()
{
    if (m_timer->enabled())
        return;
    m_timer->set_enabled(true);
    // Step 0 reserves the row and shows its text without a picture; -1 means there is no row at
    // all.
    m_ai_thinking_step = 0;
    relayout(false);
}

void TkqMessagesView::stop_thinking()
{
    if (!m_timer->enabled())
        return;
    m_timer->set_enabled(false);
    m_ai_thinking_step = -1;
    relayout(false);
}

void TkqMessagesView::thinking_tick()
{
    // Runs 0, 1, 2, 3 and back to 0. Repainting is enough, as the row's height does not depend on
    // the step.
    m_ai_thinking_step = m_ai_thinking_step >= 3 ? 0 : m_ai_thinking_step + 1;
    update();
}

void TkqMessagesView::go_bottom()
{
    // The view may be gone by the time the call runs, hence the guarded pointer. For a content of
    // 1200 in a list of 500 at scale 1 the offset becomes 1200 - 500 + 10 = 710; short content
    // gives 0.
    QPointer<TkqMessagesView> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (self)
            self->set_top_offset(std::max(0, self->m_content_height - self->height() + self->scale(10)));
    });
}

void TkqMessagesView::layout_content()
{
    relayout(true);
}

void TkqMessagesView::view_scrolled()
{
    relayout(false);
    if (ai_chat_float_menu_caller_exists())
        ai_chat_float_menu_caller().force_hide();
}

void TkqMessagesView::relayout(bool resize)
{
    // Moving and showing bubbles or reporting the new height can lead back here, so the flag stays
    // set until the very end.
    if (m_in_layout)
        return;
    m_in_layout = true;
    m_painting_tips.clear();
    const bool freeze = control_loaded() && isVisible() && parentWidget() && parentWidget()->isVisible();
    if (freeze)
        setUpdatesEnabled(false);
    const int w = width();
    const int offset = top_offset();
    int y = scale(25);
    const QFont font = tips_font();
    for (TkqRoundRectChatMsgView *b : m_msgviews) {
        if (b->role() == QLatin1String("tip")) {
            QSize size;
            // A tip that cannot be measured gets no height but still takes the gap below it.
            if (!measure_text(b->tip(), font, QRect(0, 0, std::max(1, w - scale(40)), 100000), true, true, size))
                size = QSize(0, 0);
            auto rec = std::make_shared<TkqMessagesViewTipRec>();
            rec->tip = b->tip();
            rec->rect = QRect(QPoint(scale(20), y), QPoint(w - scale(20) - 1, y + size.height() - 1));
            m_painting_tips.append(rec);
            y += size.height() + scale(20);
            continue;
        }
        int left = b->x();
        if (resize) {
            b->set_round_corner(scale(10));
            b->set_max_width(w + m_left_margin_dec - scale(30));
            b->place_controls();
        }
        // A list height above and below the sight: a wheel step or a page
        // finds the text laid out.
        const int near = height();
        // With a list 600 high scrolled to 1000, a bubble keeps its text when its top lies above
        // 2200 and its bottom below 400 in content coordinates.
        b->set_text_kept(y - offset < height() + near && y - offset + b->height() > -near);
        // At scale 1 a user bubble 250 wide in a list of 400 starts at 400 - 250 - 15 = 135;
        // others start at 15 less the margin cut.
        if (resize)
            left = b->role() == QLatin1String("user") ? w - b->width() - scale(15) : scale(15) - m_left_margin_dec;
        b->move(left, y - offset);
        // Bubbles out of sight are hidden: moving a hidden widget costs
        // nothing, and a scroll step moves every bubble.
        const bool in_sight = y - offset < height() && y - offset + b->height() > 0;
        // isVisibleTo disregards whether the list itself is shown. Plain isVisible would be false
        // for every bubble of a hidden pane.
        if (b->isVisibleTo(this) != in_sight)
            b->setVisible(in_sight);
        y += b->height();
    }
    if (m_ai_thinking_step >= 0) {
        // Stored relative to the sight, unlike the tip rectangles, so it is valid only until the
        // next scroll lays the list out again.
        m_ai_thinking_pos = y - offset;
        y += scale(10) + scale(40);
    }
    // measure_content returns this field, so it is set before the height is reported.
    m_content_height = y;
    set_loaded(true);
    if (freeze)
        setUpdatesEnabled(true);
    update_content_height();
    update();
    m_in_layout = false;
}

QString TkqMessagesView::thinking_picture_name(int step, int ppi)
{
    QString name = QStringLiteral("ai_thinking") + QString::number(step);
    // Up to 120 the plain name is used, from 121 to 167 the 1.5x one and from 168 the 2x one; 144
    // with step 2 gives "ai_thinking2_1.5x".
    if (ppi >= 168)
        name += QStringLiteral("_2x");
    else if (ppi > 120)
        name += QStringLiteral("_1.5x");
    return name;
}

int TkqMessagesView::paint_content()
{
    clear_rect(rect());
    const QFont font = tips_font();
    for (const PTkqMessagesViewTipRec &t : m_painting_tips)
        draw_scrolled_text_aligned(
            t->tip, font, colors().ai_chat_msg_tips_text(), 255, t->rect, 0, 0, false, false, true);
    if (m_ai_thinking_step >= 0) {
        const int ppi = form_ppi(form());
        // The third picture sets the size for every step, so the text beside it does not shift
        // while the animation runs. Dividing by the pixel ratio gives layout units: 40 pixels at
        // ratio 2 count as 20.
        const QPixmap size_pic = TkqImages::load_image_for_ppi(QStringLiteral("ai_thinking3"), ppi, true);
        const int pw = size_pic.isNull() ? scale(20) : int(size_pic.width() / size_pic.devicePixelRatio());
        const int ph = size_pic.isNull() ? scale(20) : int(size_pic.height() / size_pic.devicePixelRatio());
        if (m_ai_thinking_step > 0) {
            const QPixmap pic = TkqImages::load_image_for_ppi(
                QStringLiteral("ai_thinking") + QString::number(m_ai_thinking_step), ppi, true);
            draw_graphic(pic, scale(20), m_ai_thinking_pos, 0, 0, true, false);
        }
        const QString text = lang_res().get(QStringLiteral("ai_thinking")) + QStringLiteral("...");
        draw_text(text,
                  font,
                  colors().ai_thinking_text(),
                  255,
                  QRect(QPoint(scale(20) + pw + scale(5), m_ai_thinking_pos - scale(5)),
                        QPoint(width() - scale(20), m_ai_thinking_pos + ph + scale(5))),
                  false,
                  true);
    }
    return m_content_height;
}

void TkqMessagesView::apply_theme()
{
    for (TkqRoundRectChatMsgView *b : m_msgviews) {
        b->set_blurred(blurred());
        b->theme_changed();
    }
    update();
}

void TkqMessagesView::selecting(TkqRoundRectChatMsgView *bubble, bool downward, QPoint cursor)
{
    const int h = height();
    if (downward) {
        // Scrolling also requires the bubble to reach the list's edge: once its end is well in
        // sight there is no more of it to bring up.
        if (cursor.y() > h - scale(20) && bubble->y() + bubble->height() + scale(10) >= h)
            set_top_offset(top_offset() + cursor.y() + scale(10) - h);
    } else if (cursor.y() < scale(30) && bubble->y() <= 0) {
        set_top_offset(top_offset() + cursor.y() - scale(20));
    }
}

void TkqMessagesView::mouse_move(int x, int y)
{
    if (m_on_pointer_move)
        m_on_pointer_move(x, y);
}

void TkqMessagesView::mouse_up(int x, int y, bool left, bool, bool)
{
    // The release of any button but the left opens the menu.
    if (left || !m_context_menu)
        return;
    menu_utils().popup_menu(m_context_menu);
    m_context_menu->popup(mapToGlobal(QPoint(x, y)));
}

void TkqMessagesView::fill_snapshot(int splitter_width, QImage &bitmap)
{
    QPainter p(&bitmap);
    const int pane_h = bitmap.height();
    for (TkqRoundRectChatMsgView *b : m_msgviews) {
        if (b->role() == QLatin1String("tip") || !b->view())
            continue;
        const QRect vr(b->mapTo(this, b->view()->pos()), b->view()->size());
        // Bubbles are stacked from top to bottom, so the first one below the picture ends the
        // search.
        if (vr.top() >= pane_h)
            break;
        if (vr.bottom() < 0)
            continue;
        const int top = std::max(0, vr.top());
        const int visible = std::min(vr.bottom() + 1, pane_h) - top;
        if (visible <= 0)
            continue;
        QImage part(vr.width(), visible, QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        b->view()->render(&part, QPoint(), QRegion(0, top - vr.top(), vr.width(), visible));
        p.drawImage(vr.left() + splitter_width, top, part);
    }
}
