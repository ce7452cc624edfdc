/*
 * Shows one chat message as a rounded box around a text view, or as a bare size once that view has
 * been dropped. load_content stores text and role and fills the bubble's own view if there is one;
 * layout_content takes the size from that view, or lends the text to the measurer and empties it
 * again. Pointer moves, from the bubble or caught by the event filter over the text, lead to
 * request_float_menu, which hands the menu caller an anchor and this bubble as delegate. The shown
 * and hidden calls then switch the timer behind watch_pointer. m_view may be null at nearly every
 * step.
 */
#include "ai/views/chat_bubble.h"

#include "ai/ai.h"
#include "ai/views/chat_msg_view.h"
#include "core/guid.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QApplication>

#include <algorithm>

TkqRoundRectChatMsgView::TkqRoundRectChatMsgView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form, false) {}

TkqRoundRectChatMsgView::~TkqRoundRectChatMsgView()
{
    // Done here and not left to the base: once this destructor has ended, virtual calls no longer
    // reach this class's done_view.
    uninit_view();
}

void TkqRoundRectChatMsgView::init_view(QWidget *)
{
    // paintEvent draws nothing for a tip, so the widget must not claim to cover all its pixels.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    set_no_show_scrollbar(true);
    set_disable_mouse_wheel(true);
    setMouseTracking(true);
    m_guid = new_guid_text(true);
}

void TkqRoundRectChatMsgView::make_view()
{
    m_view = new TkqRVChatMsgView(this, form());
    m_view->installEventFilter(this);
    QObject::connect(m_view, &RtView::selection_changed, this, [this] {
        // A change that leaves nothing selected is passed over. Otherwise the listener gets the
        // direction as downward, the opposite of inverted, and then the menu is asked for.
        if (!m_view->selection_exists())
            return;
        int s = 0, e = 0;
        bool inverted = false;
        m_view->get_sel_bounds(s, e, inverted);
        if (m_on_selection)
            m_on_selection(this, !inverted);
        request_float_menu();
    });
    QObject::connect(m_view, &RtView::focus_left, this, [this] {
        if (m_view && !m_view->hasFocus())
            m_view->deselect();
    });
    // Made after the bubble was shown: a child shows only when told.
    m_view->show();
}

void TkqRoundRectChatMsgView::done_view()
{
    // Set first: from here on request_float_menu refuses, so nothing that happens while the view
    // goes can hand this bubble to the menu again.
    m_destroying = true;
    if (ai_chat_float_menu_caller_exists())
        ai_chat_float_menu_caller().unregister_delegate(this);
    delete m_view;
    m_view = nullptr;
    delete m_timer;
    m_timer = nullptr;
}

bool TkqRoundRectChatMsgView::watching() const
{
    return m_timer && m_timer->enabled();
}

void TkqRoundRectChatMsgView::load_content(const QString &content, const QString &role, bool in_tavlo)
{
    m_role = role;
    m_in_tavlo = in_tavlo;
    // Zero differs from any usable max width, so a bubble without a view measures the new text
    // even when its width stays the same.
    m_laid_out_for = 0;
    if (role == QLatin1String("tip")) {
        m_tip = content;
        return;
    }
    m_content = content;
    m_is_command = role == QLatin1String("user") && get_ai().is_command(content);
    if (!m_measurer && !m_view)
        make_view();
    // Without a view only the colours are set here; the text reaches the measurer in
    // layout_content.
    if (m_view)
        load_view(m_view);
    else
        apply_theme();
    place_controls();
}

void TkqRoundRectChatMsgView::load_view(TkqRVChatMsgView *view)
{
    // Loaded at the width it will have: a long answer is laid out once.
    if (m_max_width > 0)
        view->resize(text_width_for(m_max_width), std::max(1, view->height()));
    // Coloured while still empty: re-styling a loaded text lays it out again.
    apply_theme();
    view->load_content(m_content, m_is_command, m_role == QLatin1String("assistant"));
    // The view's load_content resets its colour to the assistant's or the user's, so the role's
    // own colour goes on afterwards; other roles have the editor background.
    view->set_color(kit_qcolor(m_bg_color));
}

bool TkqRoundRectChatMsgView::view_busy() const
{
    if (!m_view)
        return false;
    // Dropping the view now would lose the selection; a menu command would then build a new view
    // and act on the whole message instead of the selected part.
    if (m_view->selection_exists() || m_view->hasFocus() || watching())
        return true;
    return ai_chat_float_menu_caller_exists() && ai_chat_float_menu_caller().pending_delegate() == this;
}

void TkqRoundRectChatMsgView::set_text_kept(bool kept)
{
    if (m_role == QLatin1String("tip") || kept == (m_view != nullptr))
        return;
    if (!kept) {
        // Without a measurer nothing could lay the text out after the next width change. The size
        // and m_laid_out_for stay as they are, so a dropped view moves nothing in the list.
        if (!m_measurer || view_busy())
            return;
        delete m_view;
        m_view = nullptr;
        return;
    }
    make_view();
    load_view(m_view);
    m_laid_out_for = 0;
    place_controls();
}

void TkqRoundRectChatMsgView::set_max_width(int value)
{
    // Only narrowing takes effect at once; a larger width waits for the next layout_content.
    m_max_width = value;
    if (width() > value)
        resize(value, height());
}

void TkqRoundRectChatMsgView::set_round_corner(int value)
{
    m_round_corner = value;
    update();
}

void TkqRoundRectChatMsgView::layout_content()
{
    set_loaded(true);
    if (m_role == QLatin1String("tip") || m_max_width <= 0)
        return;
    TkqRVChatMsgView *view = m_view;
    if (!view) {
        // Without a view the size holds until the width changes; then the
        // measurer lays the text out once and forgets it.
        if (!m_measurer || m_laid_out_for == m_max_width)
            return;
        view = m_measurer;
        load_view(view);
    }
    view->move(scale(8), scale(5));
    const bool user = m_role == QLatin1String("user");
    if (user) {
        // Two passes: the first, at the full inner width, shows how far the text reaches, the
        // second narrows the view to that plus its margins. With a max width of 400 at scale 1 the
        // inner width is 383; a text view that shrinks to 60 makes a bubble 76 wide.
        const int inner = text_width_for(m_max_width);
        fit_text_width(view, inner);
        const QMargins margins = view->margins();
        fit_text_width(view, std::max(1, std::min(inner, margins.left() + view->document_width() + margins.right())));
    } else {
        // The natural width is never more than the full width less 17, so
        // every other role ends at the full width less 16: one layout.
        fit_text_width(view, text_width_for(m_max_width));
    }
    view->resize(view->width(), std::max(1, view->document_height()));
    // Copied before clear_all empties the measurer. m_laid_out_for is set before the resize below,
    // so a layout set off by that resize finds the measuring done.
    const QSize text_size = view->size();
    if (view == m_view)
        m_view->refresh_editor();
    else
        view->clear_all();
    m_laid_out_for = m_max_width;
    // The extra 35 is 5 above the text, 10 below it inside the box, and 20 of free room under the
    // box. A text 100 high gives a bubble of 135 with a box of 115; a text up to 20 high gives the
    // minimum of 55.
    const int h = std::max(scale(55), text_size.height() + scale(35));
    const int w = user ? std::max(scale(45), text_size.width() + scale(16)) : m_max_width;
    if (size() != QSize(w, h))
        resize(w, h);
}

int TkqRoundRectChatMsgView::text_width_for(int max_width) const
{
    return std::max(1, m_role == QLatin1String("user") ? max_width - scale(8) - scale(8) - 1 : max_width - scale(16));
}

void TkqRoundRectChatMsgView::fit_text_width(TkqRVChatMsgView *view, int w)
{
    // A visible view lays itself out on the resize; a hidden one does not.
    if (view->width() != w)
        view->resize(w, view->height());
    if (view->document().width() != w || view->document().needs_format())
        view->format();
}

void TkqRoundRectChatMsgView::paintEvent(QPaintEvent *event)
{
    // Drawn straight, only where asked: a long message makes a bubble far
    // taller than the list, too tall for a buffer of its whole size.
    if (m_role == QLatin1String("tip"))
        return;
    QPainter p(this);
    p.setClipRect(event->rect());
    p.fillRect(event->rect(), kit_qcolor(Color()));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_qcolor(m_bg_color));
    const QRectF box(0, 0, width() - 1, height() - scale(20));
    p.drawRoundedRect(box, m_round_corner, m_round_corner);
}

int TkqRoundRectChatMsgView::paint_content()
{
    // The same box as in paintEvent, drawn with the kit's own calls; a change to its size or
    // corners belongs in both.
    if (m_role == QLatin1String("tip"))
        return 0;
    clear_rect(rect());
    fill_round_rect(QRect(0, 0, width() - 1, height() - scale(20)), m_bg_color, 255, m_round_corner, true, false);
    return 0;
}

void TkqRoundRectChatMsgView::apply_theme()
{
    if (m_role == QLatin1String("user"))
        m_bg_color = colors().ai_chat_msg_user_background();
    else if (m_role == QLatin1String("assistant"))
        m_bg_color = colors().ai_chat_msg_assistant_background();
    else
        m_bg_color = colors().editor_background();
    // The area outside the rounded corners takes the parent's colour, so the corners blend into
    // the list.
    if (QWidget *p = parentWidget())
        if (auto *base = dynamic_cast<TkqBaseView *>(p))
            set_color(base->Color());
    if (m_view && m_role != QLatin1String("tip")) {
        m_view->theme_changed();
        m_view->set_color(kit_qcolor(m_bg_color));
        m_view->update();
    }
    update();
}

int TkqRoundRectChatMsgView::visible_bottom() const
{
    // In a list 500 high, a bubble 400 high at y 300 is cut off at its row 200; one at y -100 ends
    // inside the list, and its bottom less 5 counts.
    int list_bottom = height();
    if (QWidget *l = list())
        list_bottom = l->height() - y();
    return std::min(list_bottom, height() - scale(5));
}

TkqAIChatFloatMenuItems TkqRoundRectChatMsgView::menu_items() const
{
    if (m_role == QLatin1String("assistant"))
        return m_in_tavlo ? TkqAIChatFloatMenuItems{fmCopy} : TkqAIChatFloatMenuItems{fmCopy, fmSendToSheet};
    if (m_role == QLatin1String("user"))
        return {fmCopy};
    return {};
}

bool TkqRoundRectChatMsgView::float_menu_anchor(QPoint &base_point, int &max_x, int &max_y, bool &selection) const
{
    if (!m_view)
        return false;
    selection = m_view->selection_exists();
    QWidget *l = list();
    if (selection) {
        const RtDocument &doc = m_view->document();
        RtPosition a, b;
        doc.selection_bounds(a, b);
        // The two ends alone do not give the selection's outline: paragraphs between them may
        // reach further right, and so may the lines of the first and last paragraph. All are
        // united, and the menu hangs on the lower right corner.
        QRect r = doc.offset_rect(a.item, a.offset).united(doc.offset_rect(b.item, b.offset));
        for (int p = doc.para_of_item(a.item) + 1; p < doc.para_of_item(b.item); ++p)
            r = r.united(doc.para_rect(p));
        if (doc.para_of_item(a.item) != doc.para_of_item(b.item))
            for (int p : {doc.para_of_item(a.item), doc.para_of_item(b.item)})
                for (int i = 0; i < doc.line_count(p); ++i)
                    r = r.united(doc.line_rect(p, i));
        const QPoint corner = m_view->document_to_client(r.bottomRight() + QPoint(1, 1));
        // A selection that ends above the list's top edge, or less than 20 below it, gets no menu.
        if (l && m_view->mapTo(l, corner).y() < scale(20))
            return false;
        base_point = m_view->mapToGlobal(corner);
    } else {
        // The menu (30 high) stands 30 % of its height above its anchor:
        // the anchor lies that far below the text, so the last line shows.
        base_point = mapToGlobal(QPoint(width(), m_view->y() + std::max(m_view->height(), scale(20)) + scale(10)));
    }
    max_x = mapToGlobal(QPoint(width(), 0)).x();
    max_y = l ? l->mapToGlobal(QPoint(0, l->height())).y() : mapToGlobal(QPoint(0, height())).y();
    return true;
}

bool TkqRoundRectChatMsgView::request_float_menu()
{
    if (m_destroying)
        return false;
    // Without a handler the menu is allowed; a handler can only turn it down.
    bool allowed = true;
    if (m_on_should_show_float_menu)
        m_on_should_show_float_menu(this, allowed);
    if (!allowed)
        return false;
    const TkqAIChatFloatMenuItems items = menu_items();
    if (items.isEmpty())
        return false;
    // A bubble whose bottom lies near the list's top asks for nothing.
    if (y() + height() < scale(75))
        return false;
    QPoint base;
    int max_x = 0, max_y = 0;
    bool selection = false;
    if (!float_menu_anchor(base, max_x, max_y, selection))
        return false;
    // The strip stays inside the chat list, never over the editor beside it.
    const QWidget *l = list();
    const int min_x = (l ? l : static_cast<const QWidget *>(this))->mapToGlobal(QPoint(0, 0)).x();
    ai_chat_float_menu_caller().show(items, base, selection, selection, max_x, max_y, this, m_guid, min_x);
    return true;
}

void TkqRoundRectChatMsgView::pointer_at(QPoint p)
{
    // The listener hears of each move, while the menu is asked for only over the part of the
    // bubble that the list shows.
    if (m_on_after_mousemove)
        m_on_after_mousemove(this, p.x(), p.y());
    if (QRect(0, 0, width(), visible_bottom()).contains(p))
        request_float_menu();
}

void TkqRoundRectChatMsgView::mouse_move(int x, int y)
{
    pointer_at(QPoint(x, y));
}

void TkqRoundRectChatMsgView::mouse_enter()
{
    pointer_at(mapFromGlobal(QCursor::pos()));
}

void TkqRoundRectChatMsgView::mouse_up(int x, int y, bool left, bool, bool)
{
    // A right click in the strip below the text is handed to the list in the list's own
    // coordinates, as if it had been released there.
    if (left || !m_view || y < m_view->geometry().bottom())
        return;
    if (auto *l = list()) {
        const QPoint at = mapTo(l, QPoint(x, y));
        QMouseEvent release(
            QEvent::MouseButtonRelease, at, l->mapToGlobal(at), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        // The event lives on the stack, so it is sent, not posted: Qt would delete a posted one
        // itself.
        QApplication::sendEvent(l, &release);
    }
}

bool TkqRoundRectChatMsgView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::MouseMove:
            // Over the text the child view gets the mouse, so its moves are turned into bubble
            // coordinates here. The event still goes on to the view.
            pointer_at(m_view->mapTo(this, static_cast<QMouseEvent *>(event)->position().toPoint()));
            break;
        case QEvent::Enter:
            pointer_at(mapFromGlobal(QCursor::pos()));
            break;
        default:
            break;
        }
    }
    return TkqBaseView::eventFilter(watched, event);
}

void TkqRoundRectChatMsgView::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent, so the list scrolls.
    event->ignore();
}

void TkqRoundRectChatMsgView::float_menu_copy()
{
    // A bubble whose view was dropped makes one again for the command. A tip gets none, hence the
    // check after it.
    set_text_kept(true);
    if (!m_view)
        return;
    if (m_view->selection_exists())
        m_view->copy_sel();
    else
        m_view->copy_all();
}

void TkqRoundRectChatMsgView::float_menu_send_to_sheet()
{
    set_text_kept(true);
    if (!m_view)
        return;
    const QString text = m_view->selection_exists() ? m_view->get_selected_content() : m_view->get_content();
    if (m_on_send_text)
        m_on_send_text(this, text);
}

void TkqRoundRectChatMsgView::float_menu_shown()
{
    // Made on the first show: most bubbles never show the menu.
    if (!m_timer)
        m_timer = new TkqKitTimer(
            100, [this] { watch_pointer(); }, this);
    m_timer->set_enabled(true);
}

void TkqRoundRectChatMsgView::float_menu_hidden()
{
    if (m_timer)
        m_timer->set_enabled(false);
}

void TkqRoundRectChatMsgView::watch_pointer()
{
    // While the pointer stays over the visible part the timer runs on. Once it has left, the menu
    // is told to hide under this bubble's guid, and the watch ends until float_menu_shown starts
    // it again.
    if (QRect(0, 0, width(), visible_bottom()).contains(mapFromGlobal(QCursor::pos())))
        return;
    QPoint base;
    int max_x = 0, max_y = 0;
    bool selection = false;
    if (float_menu_anchor(base, max_x, max_y, selection))
        ai_chat_float_menu_caller().hide(base, selection, selection, max_x, max_y, m_guid);
    if (m_timer)
        m_timer->set_enabled(false);
}
