/*
 * Provides a find and replace bar that slides in from above its parent and leaves the searching
 * itself to a delegate. Typing, Enter and the Next button all end in search_step, which compares
 * the field with m_last_find_text to choose between starting a search and moving on to the next
 * match. m_show_replace decides whether there are one or two rows, and place_controls turns it
 * into sizes, visibility and enabled states, so it has to run after the flag changes. The
 * outlines, the search icon and the bottom line are painted by the panel; the fields and buttons
 * are child widgets.
 */
#include "ui/find_replace_panel.h"

#include "core/delay.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "ui/animate.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_paint.h"
#include "ui/single_line_editor.h"
#include "ui/window_move.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace find_replace_panel_impl {
// Pause in typing, in milliseconds, after which the search starts by itself.
constexpr int kFindDelayMs = 1000;
// Row heights before scaling; place_controls and more_clicked must use the same pair, or the bar
// would jump when its animation ends.
constexpr int kRowHeight = 50;
constexpr int kTwoRowsHeight = 100;

void theme_glyph_button(TkqCloseButton *button)
{
    button->set_parent_color(colors().editor_background());
    button->set_color(colors().editor_background());
    button->set_mouseover_color(colors().titlebar_button_highlight_background());
    button->set_mousedown_color(colors().titlebar_button_mousedown_background());
    button->set_line_color(colors().gray_text());
    button->set_round_corner(3);
}

void theme_text_button(TkqButton *button)
{
    button->set_round_corner(5);
    button->set_parent_color(colors().editor_background());
    button->set_color(colors().button_background());
    button->set_mouseover_color(colors().button_hover_background());
    button->set_mousedown_color(colors().button_mousedown_background());
    button->set_font_color(colors().button_text());
    button->set_mouseover_text_color(colors().button_hover_text());
    button->set_mousedown_text_color(colors().button_mousedown_text());
}

// Rounds to the nearest pixel instead of cutting off, since the boxes are computed in fractions.
QRect rounded(const QRectF &r)
{
    return r.toRect();
}
} // namespace find_replace_panel_impl

TkqFindReplacePanel::TkqFindReplacePanel(QWidget *owner, QWidget *form) : QWidget(owner), m_form(form)
{
    // Promises Qt that paintEvent covers the whole widget, so nothing is erased beforehand; render
    // must go on filling the full area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, mouseMoveEvent would be called just while a button is held down.
    setMouseTracking(true);
    m_search_edit = make_field(form);
    // The replace field has no such connection: editing the replacement does not restart the
    // search.
    QObject::connect(m_search_edit, &RtView::changed, this, [this] { search_changed(); });
    m_replace_edit = make_field(form);
    m_replace_edit->setEnabled(false);

    m_btn_clear = new TkqClearButton(this, form);
    m_btn_clear->hide();
    m_btn_clear->OnClick = [this](QObject *) { clear_clicked(); };
    m_btn_prior = new TkqLeftArrowButton(this, form);
    // Going back leaves m_last_find_text alone, so stepping forward afterwards still depends on
    // the last forward search.
    m_btn_prior->OnClick = [this](QObject *) {
        if (m_delegate)
            m_delegate->find_prior(m_search_edit->get_content());
    };
    m_btn_next = new TkqRightArrowButton(this, form);
    m_btn_next->OnClick = [this](QObject *) { search_step(); };
    m_btn_close = new TkqUpArrowButton(this, form);
    m_btn_close->OnClick = [this](QObject *) { close(); };
    m_btn_more = new TkqDownArrowButton(this, form);
    m_btn_more->OnClick = [this](QObject *) { more_clicked(); };

    for (TkqButton **slot : {&m_btn_replace, &m_btn_all}) {
        auto *button = new TkqButton(this, form);
        // A click must not take the focus from the field being edited; losing it would also change
        // the outline and notify the delegate.
        button->setFocusPolicy(Qt::NoFocus);
        button->set_draw_focus(false);
        QFont font = button->font();
        set_default_ui_font(font);
        button->setFont(font);
        button->setEnabled(false);
        *slot = button;
    }
    m_btn_replace->OnClick = [this](QObject *) { replace_clicked(); };
    m_btn_all->OnClick = [this](QObject *) { all_clicked(); };

    m_form_activate = true;
    // These three calls touch the fields and buttons, so they have to come after all of them are
    // created.
    theme_changed();
    place_controls();
    lang_changed();
}

TkqFindReplacePanel::~TkqFindReplacePanel()
{
    // A search may still be waiting for its delay, and it would be called on a destroyed panel.
    delay().cancel(this, &TkqFindReplacePanel::search_step);
}

// Both fields are wired the same way, so Enter in the replace field also searches, with the text
// of the search field. Escape closes the bar from either one.
TkqRVSingleLineEditor *TkqFindReplacePanel::make_field(QWidget *form)
{
    auto *field = new TkqRVSingleLineEditor(this, form, false);
    field->set_use_system_font(true);
    QObject::connect(field, &RtView::focus_entered, this, [this, field] { field_focus(field, true); });
    QObject::connect(field, &RtView::focus_left, this, [this, field] { field_focus(field, false); });
    QObject::connect(field, &TkqRVSingleLineEditor::key_down, this, [this](QKeyEvent *event, bool *handled) {
        if (event->key() == Qt::Key_Escape) {
            *handled = true;
            close();
        } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            *handled = true;
            // Drops the search that typing has scheduled. If it still ran after this one, it would
            // find the text unchanged and move on to the next match.
            delay().cancel(this, &TkqFindReplacePanel::search_step);
            search_step();
        }
    });
    return field;
}

int TkqFindReplacePanel::scale(int value) const
{
    return kit_scale(m_form, value);
}

QString TkqFindReplacePanel::last_find_text() const
{
    return m_search_edit->get_content();
}

// Derives the whole layout from the margin, the content width and the number of rows. Unscaled,
// with margin 40 and width 600, the search box spans 60-500, Prior starts at 505, Next at 532,
// More at 567 and Close at 25. On the second row the replace box spans 60-320, Replace 330-410 and
// All 420-500, flush with the search box above.
void TkqFindReplacePanel::place_controls()
{
    const bool two = m_show_replace;
    resize(width(), scale(two ? find_replace_panel_impl::kTwoRowsHeight : find_replace_panel_impl::kRowHeight));
    // A hidden row is disabled as well, so its controls are out of use while it is folded away.
    m_replace_edit->setEnabled(two);
    m_btn_replace->setEnabled(two);
    m_btn_all->setEnabled(two);
    m_replace_edit->setVisible(two);
    m_btn_replace->setVisible(two);
    m_btn_all->setVisible(two);

    const int h = TkqRVSingleLineEditor::text_height(default_ui_font_name(), scale_to_form(11, m_form));
    m_search_text_rect = QRectF(m_margin_left + scale(20), scale(10), m_content_width - scale(160), scale(30));
    const QRectF &s = m_search_text_rect;
    // The text is inset by 28 on the left for the search icon and by 32 on the right for the clear
    // button, and is centred vertically by its own height.
    m_search_edit->setGeometry(find_replace_panel_impl::rounded(
        QRectF(s.x() + scale(28), s.y() + (s.height() - h) / 2, s.width() - scale(60), h)));
    m_replace_text_rect = QRectF(s.x(), s.bottom() + scale(10), s.width() - scale(180), scale(30));
    const QRectF &r = m_replace_text_rect;
    m_replace_edit->setGeometry(find_replace_panel_impl::rounded(
        QRectF(r.x() + scale(10), r.y() + (r.height() - h) / 2, r.width() - scale(20), h)));

    QFont font = m_btn_replace->font();
    // QFont rejects point sizes of zero or below.
    font.setPointSize(std::max(1, scale_to_form(10, m_form)));
    m_btn_replace->setFont(font);
    m_btn_all->setFont(font);
    m_btn_replace->setGeometry(
        find_replace_panel_impl::rounded(QRectF(r.right() + scale(10), r.y(), scale(80), r.height())));
    // geometry() is a QRect, whose right() is one less than the true edge, hence the + 1; the
    // QRectF boxes above need no such correction.
    m_btn_all->setGeometry(find_replace_panel_impl::rounded(
        QRectF(m_btn_replace->geometry().right() + 1 + scale(10), r.y(), scale(80), r.height())));

    const double cy = s.y() + s.height() / 2;
    m_btn_clear->setGeometry(
        find_replace_panel_impl::rounded(QRectF(s.right() - scale(25), cy - scale(20) / 2.0, scale(20), scale(20))));
    const int side = scale(25);
    const int top = int(std::lround(cy - side / 2.0));
    m_btn_prior->setGeometry(int(std::lround(s.right())) + scale(5), top, side, side);
    m_btn_next->setGeometry(m_btn_prior->geometry().right() + 1 + scale(2), top, side, side);
    m_btn_more->setGeometry(m_btn_next->geometry().right() + 1 + scale(10), top, side, side);
    m_btn_close->setGeometry(int(std::lround(s.x())) - scale(35), top, side, side);
    update();
}

void TkqFindReplacePanel::set_margin(int margin_left, int content_width)
{
    m_margin_left = margin_left;
    m_content_width = content_width;
    // The boxes are stored rectangles, not computed while painting, so new margins need a new
    // layout.
    place_controls();
}

void TkqFindReplacePanel::theme_changed()
{
    for (TkqRVSingleLineEditor *field : {m_search_edit, m_replace_edit}) {
        field->set_color(kit_qcolor(colors().editor_background()));
        field->reset_rvs(11);
        field->set_text_hint_color(kit_qcolor(colors().editor_placeholder_text()));
    }
    find_replace_panel_impl::theme_text_button(m_btn_replace);
    find_replace_panel_impl::theme_text_button(m_btn_all);
    // The casts give the list one element type, which a braced list in a range-for needs.
    for (TkqCloseButton *button : {static_cast<TkqCloseButton *>(m_btn_clear),
                                   static_cast<TkqCloseButton *>(m_btn_prior),
                                   static_cast<TkqCloseButton *>(m_btn_next),
                                   static_cast<TkqCloseButton *>(m_btn_close),
                                   static_cast<TkqCloseButton *>(m_btn_more)})
        find_replace_panel_impl::theme_glyph_button(button);
    update();
}

void TkqFindReplacePanel::lang_changed()
{
    m_btn_replace->set_caption(lang_res().get(QStringLiteral("replace")));
    m_btn_all->set_caption(lang_res().get(QStringLiteral("all")));
    m_search_edit->set_text_hint(lang_res().get(QStringLiteral("find")));
    m_replace_edit->set_text_hint(lang_res().get(QStringLiteral("replace")));
}

void TkqFindReplacePanel::form_activate(bool activate)
{
    // Kept for render: in an inactive window a focused field gets the ordinary outline colour.
    m_form_activate = activate;
    update();
}

bool TkqFindReplacePanel::focused_editor() const
{
    return isVisible() && (m_search_edit->hasFocus() || m_replace_edit->hasFocus());
}

void TkqFindReplacePanel::focus_search()
{
    m_search_edit->select_all();
    m_search_edit->setFocus(Qt::OtherFocusReason);
}

void TkqFindReplacePanel::open_bar(bool replace)
{
    m_show_replace = replace;
    // The row count sets the height, and the start position just above the parent's top edge is
    // taken from that height, so this comes before move().
    place_controls();
    move(x(), -height());
    raise();
    show();
    // Makes the first search after opening a find_start, even for the text that was searched
    // before closing.
    m_last_find_text.clear();
    // The slide lets input through: keys typed meanwhile belong here, not in
    // the text below.
    focus_search();
    TkqAnimateGroup group(this);
    group.add_move_animate(x(), 0, 100);
    group.run();
}

void TkqFindReplacePanel::open_find()
{
    open_bar(false);
}

void TkqFindReplacePanel::open_replace()
{
    open_bar(true);
}

void TkqFindReplacePanel::close()
{
    // A bar that is already hidden does not report panel_closed a second time.
    if (!isVisible())
        return;
    {
        TkqAnimateGroup group(this);
        group.add_move_animate(x(), -height() - 1, 250);
        group.run();
    }
    // Hiding waits for the slide to end, and the delegate is told after that, when the bar is no
    // longer visible.
    hide();
    if (m_delegate)
        m_delegate->panel_closed();
}

void TkqFindReplacePanel::close_immediatelly()
{
    if (!isVisible())
        return;
    hide();
    // Leaves the bar just above the parent's top edge, where open_bar also starts its slide.
    move(x(), -height());
    if (m_delegate)
        m_delegate->panel_closed();
}

// Shared by the delay, Enter and the Next button. After typing "cat", the first call finds
// m_last_find_text empty and sends find_start; the next one sees the same text and sends
// find_next. An empty field does nothing.
void TkqFindReplacePanel::search_step()
{
    const QString text = m_search_edit->get_content();
    if (text.isEmpty())
        return;
    if (m_delegate) {
        if (text != m_last_find_text)
            m_delegate->find_start(text);
        else
            m_delegate->find_next(text);
    }
    m_last_find_text = text;
}

// Runs on each edit of the search text and restarts the delay, so keys at 0, 300 and 600 ms lead
// to one search at about 1600 ms.
void TkqFindReplacePanel::search_changed()
{
    // Even if the user types the old text back in, the next step counts as a new search.
    m_last_find_text.clear();
    delay().cancel(this, &TkqFindReplacePanel::search_step);
    if (!m_search_edit->get_content().isEmpty()) {
        m_btn_clear->show();
        delay().run(this, &TkqFindReplacePanel::search_step, find_replace_panel_impl::kFindDelayMs);
    } else {
        m_btn_clear->hide();
        // An emptied field takes effect at once, without the delay.
        if (m_delegate)
            m_delegate->find_cleared();
    }
}

void TkqFindReplacePanel::clear_clicked()
{
    m_search_edit->clear_all();
    m_search_edit->update();
    // With the field now empty, this cancels a waiting search and hides the clear button.
    search_changed();
    focus_search();
    m_last_find_text.clear();
    if (m_delegate)
        m_delegate->find_cleared();
}

void TkqFindReplacePanel::replace_clicked()
{
    const QString text = m_search_edit->get_content();
    if (!m_delegate || text.isEmpty())
        return;
    // Replace can be pressed before the delayed search has run; the delegate then gets find_start
    // first, so that it knows the text before it is asked to replace it.
    if (text != m_last_find_text)
        m_delegate->find_start(text);
    m_delegate->replace(text, m_replace_edit->get_content());
}

void TkqFindReplacePanel::all_clicked()
{
    const QString text = m_search_edit->get_content();
    // Needs no find_start beforehand: the delegate receives both texts in one call.
    if (m_delegate && !text.isEmpty())
        m_delegate->replace_all(text, m_replace_edit->get_content());
}

// Folds the second row in or out. The animation changes just the height; the flag is switched
// afterwards and place_controls then shows or hides the row, so the controls stay visible while
// folding and appear once unfolding is done.
void TkqFindReplacePanel::more_clicked()
{
    TkqAnimateGroup group(this);
    if (m_show_replace) {
        group.add_size_animate(width(), scale(find_replace_panel_impl::kRowHeight), false, 250);
        group.run();
        // Has to happen before place_controls disables and hides the replace field, which would
        // make it lose the focus.
        if (m_replace_edit->hasFocus())
            m_search_edit->setFocus(Qt::OtherFocusReason);
        m_show_replace = false;
    } else {
        group.add_size_animate(width(), scale(find_replace_panel_impl::kTwoRowsHeight), false, 250);
        group.run();
        m_show_replace = true;
    }
    place_controls();
}

void TkqFindReplacePanel::field_focus(TkqRVSingleLineEditor *field, bool entered)
{
    // The outline colour depends on the focus, and it is painted by the panel, not by the field.
    update();
    if (entered)
        field->select_all();
    // Sent on entering and on leaving, so moving from one field to the other notifies the delegate
    // twice.
    if (m_delegate)
        m_delegate->panel_focus_changed();
}

// The edit commands below all go through this; with neither field focused it gives null, the can_
// queries answer false and the commands do nothing.
TkqRVSingleLineEditor *TkqFindReplacePanel::focused_field() const
{
    if (m_search_edit->hasFocus())
        return m_search_edit;
    if (m_replace_edit->hasFocus())
        return m_replace_edit;
    return nullptr;
}

bool TkqFindReplacePanel::can_cut() const
{
    const TkqRVSingleLineEditor *f = focused_field();
    return f && f->selection_exists();
}

bool TkqFindReplacePanel::can_paste() const
{
    const TkqRVSingleLineEditor *f = focused_field();
    // An empty document has no item for the caret to be in, yet it must accept a paste.
    return f && (f->caret_item() >= 0 || f->document().item_count() == 0);
}

bool TkqFindReplacePanel::can_undo() const
{
    const TkqRVSingleLineEditor *f = focused_field();
    return f && f->can_undo();
}

bool TkqFindReplacePanel::can_redo() const
{
    const TkqRVSingleLineEditor *f = focused_field();
    return f && f->can_redo();
}

void TkqFindReplacePanel::copy()
{
    if (TkqRVSingleLineEditor *f = focused_field())
        f->copy_sel();
}

void TkqFindReplacePanel::cut()
{
    if (TkqRVSingleLineEditor *f = focused_field())
        f->cut();
}

void TkqFindReplacePanel::del()
{
    if (TkqRVSingleLineEditor *f = focused_field())
        f->del_sel();
}

void TkqFindReplacePanel::paste()
{
    if (TkqRVSingleLineEditor *f = focused_field())
        f->paste_and_scan();
}

void TkqFindReplacePanel::select_all()
{
    if (TkqRVSingleLineEditor *f = focused_field()) {
        f->select_all();
        f->update();
    }
}

void TkqFindReplacePanel::undo()
{
    if (TkqRVSingleLineEditor *f = focused_field())
        f->Undo();
}

void TkqFindReplacePanel::redo()
{
    if (TkqRVSingleLineEditor *f = focused_field())
        f->Redo();
}

// Paints everything but the child widgets into an image, starting from a buffer made with the
// editor background colour.
QImage TkqFindReplacePanel::render()
{
    QImage image = kit_paint_buffer(this, colors().editor_background());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    auto outline = [&](const QRectF &box, bool focused) {
        QPen pen(kit_qcolor(focused && m_form_activate ? colors().sheet_card_selected_focus_background()
                                                       : colors().editor_line()));
        // The pen is centred on the box's edge, so half of its width falls outside the stored
        // rectangle.
        pen.setWidthF(scale(2));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, scale(5), scale(5));
    };
    outline(m_search_text_rect, m_search_edit->hasFocus());
    const QPixmap picture =
        TkqImages::load_image(colors().is_dark() ? QStringLiteral("search_w") : QStringLiteral("search"), m_form, true);
    if (!picture.isNull()) {
        // The size in logical units, as on a high-density screen the pixmap has more pixels than
        // it takes up and would be centred wrongly.
        const QSizeF size = picture.deviceIndependentSize();
        painter.drawPixmap(QPointF(m_search_text_rect.x() + scale(7),
                                   m_search_text_rect.y() + (m_search_text_rect.height() - size.height()) / 2),
                           picture);
    }
    if (m_show_replace)
        outline(m_replace_text_rect, m_replace_edit->hasFocus());
    // Smoothing would blur the thin line along the bottom edge.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(kit_qcolor(colors().editor_line()));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    return image;
}

void TkqFindReplacePanel::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}

// Lets the user drag the window by the empty parts of the bar. The outlined boxes are excluded
// separately, because their borders and the icon belong to the panel and childAt finds nothing
// there.
void TkqFindReplacePanel::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    auto inside = [&p](const QRectF &r) {
        return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
    };
    // A press a button let through (Replace, All) is the button's click,
    // not the start of a move.
    if (event->button() == Qt::LeftButton && !childAt(p.toPoint()) && !inside(m_search_text_rect) &&
        !(m_show_replace && inside(m_replace_text_rect))) {
        start_window_move(this, event->globalPosition());
        return;
    }
    QWidget::mousePressEvent(event);
}

void TkqFindReplacePanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    // Moving the pointer into the top right corner, 20 by 20 unscaled, asks the delegate to close;
    // no button press is needed, and the request repeats with each move inside the corner.
    if (p.x() >= width() - scale(20) && p.y() <= scale(20) && m_delegate)
        m_delegate->close_requested();
    QWidget::mouseMoveEvent(event);
}
