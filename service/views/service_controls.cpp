/*
 * Provides a scrolling page made of painted items and real child widgets, a folder tree for
 * picking one folder, and helpers that turn service records into display text and message boxes. A
 * page is always rebuilt whole: rebuild() drops the old items and widgets, build() adds new ones
 * through the add methods, and the widgets are then placed for the current scroll offset. Item
 * rects and control bounds are kept in page coordinates, and top_offset() is subtracted only when
 * painting or placing. The picker flattens its open folders into m_rows, whose indexes drive
 * painting, clicks and keys.
 */
#include "service/views/service_controls.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "library/group.h"
#include "library/groups.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QMetaObject>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace {

// The shipped monospace family of setup texts.
const QString kServiceMonoFamily = QStringLiteral("Source Code Pro");

// Lays the text out in width (at words, else anywhere), paragraph by
// paragraph; draws it at origin when a painter is given. Returns the height.
int service_layout_text(const QString &text, const QFont &font, int width, QPainter *painter, QPointF origin)
{
    // Text that is empty or has no room takes no height, so add_text() then returns the y it was
    // given.
    if (text.isEmpty() || width <= 0)
        return 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    QString plain = text;
    // Texts with CR LF line ends would otherwise keep a stray carriage return at the end of each
    // paragraph.
    plain.remove(QLatin1Char('\r'));
    for (const QString &paragraph : plain.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Positions count from the top of the whole text, since y runs on across paragraphs.
            // That is why every paragraph's layout is drawn at the same origin.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, origin);
    }
    // Rounded up so that the next item cannot overlap a fractional last line: 41.25 becomes 42.
    return int(std::ceil(y));
}

QPainterPath service_round_path(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // The corner diameter is capped by the shorter side. A rect 6 high with radius 4 gives min(6,
    // 8) = 6, so its corners get radius 3.
    const qreal diameter = std::min({rect.width(), rect.height(), 2 * radius});
    if (diameter <= 0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, diameter / 2, diameter / 2);
    return path;
}

} // namespace

// ---- The page ------------------------------------------------------------

TkqServicePage::TkqServicePage(QWidget *owner, QWidget *form) : TkqBaseView(owner, form) {}

// The flag is set first so that nothing uninit_view() sets off can start a rebuild or run deferred
// work. The call is made here because virtual calls still reach this class's methods; in the base
// destructor they no longer would.
TkqServicePage::~TkqServicePage()
{
    m_destroying = true;
    uninit_view();
}

void TkqServicePage::init_view(QWidget *form)
{
    setFocusPolicy(Qt::NoFocus);
    set_loaded(true);
    apply_theme();
}

// Drops work that has not run yet. A run_deferred() call still in the event queue then finds an
// empty list and returns.
void TkqServicePage::done_view()
{
    m_destroying = true;
    m_deferred.clear();
}

void TkqServicePage::build()
{
    if (on_build)
        on_build();
}

// Empties the page's four lists together. m_controls, m_bounds and m_keys share one index, so none
// of them may be cleared or shortened alone.
void TkqServicePage::clear_controls()
{
    for (const QPointer<QWidget> &control : std::as_const(m_controls)) {
        if (!control)
            continue;
        // A handler may still run on the control's stack: it goes once the
        // event is over.
        control->removeEventFilter(this);
        // Deletion waits for the event loop, so the old control is hidden at once or it would show
        // over the new ones. The filter is already off, which keeps focus events caused by hiding
        // out of eventFilter().
        control->hide();
        control->deleteLater();
    }
    m_controls.clear();
    m_bounds.clear();
    m_keys.clear();
    m_items.clear();
}

// Replaces everything on the page and keeps the keyboard focus by key, as the widgets themselves
// do not survive. Calls made during a build or after done_view() do nothing.
void TkqServicePage::rebuild()
{
    if (m_building || m_destroying)
        return;
    // The key must be read before clear_controls(), which hides the focused widget and empties the
    // key list.
    QString focused_key;
    for (int i = 0; i < m_controls.size(); ++i) {
        if (m_controls[i] && m_controls[i]->hasFocus()) {
            focused_key = m_keys[i];
            break;
        }
    }
    // Painting is held back so the half-built page does not flicker. Updates are turned on again
    // only if they were turned off here, which leaves a caller's own freeze in place.
    const bool frozen = isVisible() && updatesEnabled();
    if (frozen)
        setUpdatesEnabled(false);
    m_building = true;
    try {
        clear_controls();
        m_page_height = 0;
        // Stored even when the width is 0. The resize to a real width then differs from it and
        // makes resizeEvent() build the page.
        m_built_width = width();
        if (width() > 0) {
            ++m_builds;
            build();
        }
    } catch (...) {
        // If build() throws, both flags are put back before the exception goes on; otherwise every
        // later rebuild() would return at its first check and the page would stay frozen.
        m_building = false;
        if (frozen)
            setUpdatesEnabled(true);
        throw;
    }
    m_building = false;
    layout_controls();
    if (frozen)
        setUpdatesEnabled(true);
    // The new height has to be known before the offset is set again, since the page may have
    // become shorter. The controls are then placed once more for the offset that results.
    update_content_height();
    update();
    set_top_offset(top_offset());
    layout_controls();
    if (!focused_key.isEmpty() || !m_controls.isEmpty()) {
        QWidget *target = control_by_key(focused_key);
        // A control that came back disabled, or not at all, cannot take the focus. The first
        // enabled control that Tab can reach gets it instead, which passes over unchosen radios,
        // as they have click focus only.
        if (!target || !target->isEnabled()) {
            target = nullptr;
            for (const QPointer<QWidget> &control : std::as_const(m_controls)) {
                if (control && control->focusPolicy() & Qt::TabFocus && control->isEnabled()) {
                    target = control;
                    break;
                }
            }
        }
        // Only a page that held the focus hands it on.
        if (target && !focused_key.isEmpty())
            target->setFocus(Qt::OtherFocusReason);
    }
}

// Runs proc from the event loop, after the current handler has returned. Each call queues one run,
// but the first run takes the whole list: after two calls, the first run does both procs and the
// second finds nothing.
void TkqServicePage::defer(std::function<void()> proc)
{
    m_deferred.append(std::move(proc));
    QMetaObject::invokeMethod(
        this, [this] { run_deferred(); }, Qt::QueuedConnection);
}

void TkqServicePage::run_deferred()
{
    if (m_deferred.isEmpty())
        return;
    // The list is taken out before it runs, so a proc may call defer() again. Its addition goes to
    // the emptied member list and waits for its own queued run instead of changing the list being
    // walked.
    const QList<std::function<void()>> list = std::exchange(m_deferred, {});
    for (const std::function<void()> &proc : list) {
        // A proc may have led to done_view(), and the procs after it must not touch a page that is
        // being taken down.
        if (m_destroying)
            return;
        if (proc)
            proc();
    }
}

QFont TkqServicePage::item_font(int size, bool bold, bool mono) const
{
    QFont font = create_gp_font(mono ? kServiceMonoFamily : default_ui_font_name(),
                                bold ? FONT_STYLE_BOLD : FONT_STYLE_REGULAR,
                                scale_float_to_form(form(), size));
    // The hint makes Qt choose another fixed-width font where the shipped family is not installed.
    if (mono)
        font.setStyleHint(QFont::Monospace);
    return font;
}

// Measures with the same layout code that paints, only without a painter, so the height reserved
// and the lines drawn agree.
int TkqServicePage::text_height(const QString &text, int size, int width, bool bold, bool mono) const
{
    return service_layout_text(text, item_font(size, bold, mono), width, nullptr, QPointF());
}

// Raises the page height to bottom, which is exclusive: the first y below the item. It does not
// shrink during a build; rebuild() starts it again at 0.
void TkqServicePage::grow(int bottom)
{
    m_page_height = std::max(m_page_height, bottom);
}

// Adds a text item and returns the y just below it, which the caller uses as the top of whatever
// comes next.
int TkqServicePage::add_text(int x, int y, int width, const QString &text, int size, bool secondary, bool bold,
                             bool mono, TColor color)
{
    TkqServiceItem item;
    item.kind = TkqServiceItemKind::text;
    item.rect = QRect(x, y, std::max(0, width), text_height(text, size, width, bold, mono));
    item.text = text;
    item.size = size;
    item.secondary = secondary;
    item.bold = bold;
    item.mono = mono;
    item.color = color;
    m_items.append(item);
    const int bottom = y + item.rect.height();
    grow(bottom);
    return bottom;
}

// Changes a text in place without a rebuild. The rect keeps the height measured by add_text(), so
// a text that wraps to more lines does not push down what follows. The index is a position in
// m_items and is valid until the next rebuild.
void TkqServicePage::set_text(int index, const QString &text, TColor color)
{
    if (index < 0 || index >= m_items.size())
        return;
    TkqServiceItem &item = m_items[index];
    if (item.text == text && item.color == color)
        return;
    item.text = text;
    item.color = color;
    update();
}

// Opens a card whose height is not known yet and returns its index for finish_card(). An index is
// used because m_items may move its elements as it grows. A negative left or right means the
// standard margin.
int TkqServicePage::add_card(int top, int left, int right)
{
    TkqServiceItem item;
    item.kind = TkqServiceItemKind::card;
    const int l = left < 0 ? sp(40) : left;
    const int r = right < 0 ? width() - sp(40) : right;
    // QRect corners are inclusive, so a bottom of top - 1 makes the height 0. With top 100,
    // finish_card(index, 180) sets the bottom to 179, which is a height of 80.
    item.rect = QRect(QPoint(l, top), QPoint(r - 1, top - 1));
    m_items.append(item);
    return int(m_items.size()) - 1;
}

void TkqServicePage::finish_card(int index, int bottom)
{
    if (index < 0 || index >= m_items.size())
        return;
    QRect &rect = m_items[index].rect;
    rect.setBottom(bottom - 1);
    grow(bottom);
}

// Takes over a widget at a rect in page coordinates. Control, bounds and key are appended together
// to keep their indexes equal.
void TkqServicePage::add_control(const QString &key, QWidget *control, const QRect &rect)
{
    control->setParent(this);
    // Lets eventFilter() see the control's focus changes, to scroll it into view and repaint field
    // outlines.
    control->installEventFilter(this);
    m_controls.append(control);
    m_bounds.append(rect);
    m_keys.append(key);
    control->setGeometry(rect.translated(0, -top_offset()));
    // A child added to a window that is already visible stays hidden until it is shown.
    control->show();
    // QRect::bottom() is the last row inside the rect, while grow() wants the first one below it.
    grow(rect.bottom() + 1);
}

// Moves a control to page coordinates and keeps its size. The stored bounds must change too, or
// the next layout_controls() would put it back. Widgets not added through add_control() are
// ignored.
void TkqServicePage::move_control(QWidget *control, int x, int y)
{
    const int index = m_controls.indexOf(control);
    if (index < 0)
        return;
    m_bounds[index].moveTo(x, y);
    control->move(x, y - top_offset());
    grow(m_bounds[index].bottom() + 1);
}

QWidget *TkqServicePage::control_by_key(const QString &key) const
{
    // Without this check, a rebuild that found no focused control could match a control added with
    // an empty key.
    if (key.isEmpty())
        return nullptr;
    const int index = m_keys.indexOf(key);
    // The result may be null even for a known key, because the QPointer clears itself when the
    // widget is deleted elsewhere. If keys repeat, the first one wins.
    return index < 0 ? nullptr : m_controls[index].data();
}

QString TkqServicePage::key_of(const QWidget *control) const
{
    for (int i = 0; i < m_controls.size(); ++i) {
        if (m_controls[i] == control)
            return m_keys[i];
    }
    return {};
}

// The rect is in page coordinates, so it does not change with scrolling. An unknown key gives a
// null rect.
QRect TkqServicePage::control_rect(const QString &key) const
{
    const int index = m_keys.indexOf(key);
    return index < 0 ? QRect() : m_bounds[index];
}

QStringList TkqServicePage::texts() const
{
    QStringList list;
    for (const TkqServiceItem &item : m_items) {
        if (item.kind == TkqServiceItemKind::text)
            list.append(item.text);
    }
    return list;
}

TkqButton *TkqServicePage::add_button(const QString &key, const QString &caption, int x, int y,
                                      std::function<void(TkqButton *)> on_click, bool primary, TColor back_color,
                                      int min_width, int height)
{
    auto *button = new TkqButton(this, form());
    button->set_round_corner(sp(3));
    button->set_draw_focus(false);
    button->setFocusPolicy(Qt::StrongFocus);
    QFont font = item_font(11, false, false);
    button->setFont(font);
    button->set_caption(caption);
    button->set_parent_color(back_color == clNone ? Color() : back_color);
    if (primary) {
        button->set_color(colors().button_hover_background());
        button->set_font_color(colors().button_hover_text());
    } else {
        button->set_color(colors().button_background());
        button->set_font_color(colors().button_text());
    }
    button->set_mousedown_color(colors().button_mousedown_background());
    button->set_mousedown_text_color(colors().button_mousedown_text());
    button->set_mouseover_color(colors().button_hover_background());
    button->set_mouseover_text_color(colors().button_hover_text());
    button->set_disabled_color(colors().editor_flag());
    button->set_disabled_text_color(colors().gray_text());
    // The callback is copied into the handler, so it outlives this call. The cast relies on the
    // button passing itself as the sender.
    if (on_click)
        button->OnClick = [on_click](QObject *sender) { on_click(static_cast<TkqButton *>(sender)); };
    // The caption decides the width unless min_width is larger: a button that needs 62 gets 72 at
    // a scale of 1, or 90 if min_width is 90. A height of 0 or less means the standard one.
    const int w = std::max(min_width, button->should_width() + sp(10));
    const int h = height > 0 ? height : sp(28);
    add_control(key, button, QRect(x, y, w, h));
    return button;
}

TkqCheckBox *TkqServicePage::add_check(const QString &key, const QString &caption, int x, int y, int width,
                                       bool checked, std::function<void(TkqCheckBox *)> on_click, TColor back_color)
{
    auto *box = new TkqCheckBox(this, form());
    box->setText(caption);
    box->setFont(item_font(11, false, false));
    box->set_font_color(colors().text());
    box->set_color(back_color == clNone ? Color() : back_color);
    box->setChecked(checked);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setGeometry(x, y, width, sp(24));
    box->Paint();
    // clicked is emitted for user clicks but not for setChecked(), so code that sets the box does
    // not call on_click.
    if (on_click)
        QObject::connect(box, &QAbstractButton::clicked, box, [box, on_click] { on_click(box); });
    // Narrowed to the caption, so the empty space to its right takes no clicks, but no wider than
    // the caller allows.
    add_control(key, box, QRect(x, y, std::min(width, box->should_width() + sp(6)), sp(24)));
    return box;
}

TkqRadioButton *TkqServicePage::add_radio(const QString &key, const QString &caption, int x, int y, int width,
                                          bool checked, std::function<void(TkqRadioButton *)> on_click)
{
    auto *radio = new TkqRadioButton(this, form());
    radio->setText(caption);
    radio->setFont(item_font(11, false, false));
    radio->set_font_color(colors().text());
    radio->set_color(Color());
    // Each radio decides for itself: the page's groups are its screens'.
    radio->setAutoExclusive(false);
    radio->setChecked(checked);
    // Only the chosen radio is a Tab stop, so a group of them takes one Tab press to pass. The
    // others can still get the focus by a click.
    radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    radio->setGeometry(x, y, width, sp(24));
    radio->Paint();
    if (on_click) {
        // With exclusivity off, this handler does not clear the other radios of the group;
        // on_click has to see to that.
        QObject::connect(radio, &QAbstractButton::clicked, radio, [radio, on_click] {
            // A click on a chosen radio keeps it chosen.
            radio->setChecked(true);
            on_click(radio);
        });
    }
    add_control(key, radio, QRect(x, y, std::min(width, radio->should_width() + sp(6)), sp(24)));
    return radio;
}

// The widget has no frame of its own. The box around it is a field item painted by the page, and
// the edit sits inside that box.
QLineEdit *TkqServicePage::add_edit(const QString &key, const QRect &rect, const QString &text, const QString &hint,
                                    int max_length, std::function<void()> on_change)
{
    auto *edit = new QLineEdit(this);
    edit->setFrame(false);
    edit->setFont(item_font(11, false, false));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, kit_qcolor(colors().editor_background()));
    palette.setColor(QPalette::Text, kit_qcolor(colors().text()));
    palette.setColor(QPalette::PlaceholderText, kit_qcolor(colors().gray_text()));
    edit->setPalette(palette);
    // The limit is set before the text, so a longer initial text is cut to it as well. The change
    // handler is connected after both, so filling the field does not count as an edit.
    edit->setMaxLength(max_length);
    edit->setText(text);
    edit->setPlaceholderText(hint);
    edit->setFocusPolicy(Qt::StrongFocus);
    if (on_change)
        QObject::connect(edit, &QLineEdit::textChanged, edit, [on_change] { on_change(); });
    TkqServiceItem item;
    item.kind = TkqServiceItemKind::field;
    item.rect = rect;
    // Lets paint_content() ask whether the edit has the focus and pick the outline colour.
    item.control = edit;
    m_items.append(item);
    const int h = text_height(QStringLiteral("Ag"), 11, 1000) + sp(2);
    // One line of text, centred in the box: a rect 32 high with h = 20 puts the edit 6 below its
    // top. The side insets of 8 keep the text off the outline.
    add_control(key, edit, QRect(rect.left() + sp(8), rect.top() + (rect.height() - h) / 2, rect.width() - sp(16), h));
    // add_control() grew the page only to the edit's bottom; the painted box reaches further down.
    grow(rect.bottom() + 1);
    return edit;
}

void TkqServicePage::layout_controls()
{
    for (int i = 0; i < m_controls.size(); ++i) {
        if (m_controls[i])
            m_controls[i]->setGeometry(m_bounds[i].translated(0, -top_offset()));
    }
}

TColor TkqServicePage::card_color() const
{
    return colors().editor_background();
}

// Paints in two passes, boxes first and texts second, so that text lies on top of its card
// whatever the order in which the items were added. Returns the height of the content, also when
// there is no painter.
int TkqServicePage::paint_content()
{
    QPainter *painter = paint_canvas();
    if (!painter)
        return m_page_height;
    const int offset = top_offset();
    const int client = height();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (const TkqServiceItem &item : std::as_const(m_items)) {
        if (item.kind == TkqServiceItemKind::text)
            continue;
        const QRect shifted = item.rect.translated(0, -offset);
        // Items wholly above or below the visible part are skipped, which keeps scrolling a long
        // page cheap.
        if (shifted.bottom() < 0 || shifted.top() > client)
            continue;
        // Half a pixel in on each side puts the one-pixel outline on pixel centres, so it is drawn
        // sharp and not spread over two rows.
        const QRectF r = QRectF(shifted).adjusted(0.5, 0.5, -0.5, -0.5);
        TColor fill = card_color();
        TColor outline = colors().editor_flag();
        int radius = sp(6);
        if (item.kind == TkqServiceItemKind::field) {
            fill = colors().editor_background();
            if (item.control && item.control->hasFocus())
                outline = colors().sheet_card_selected_focus_background();
            radius = sp(4);
        }
        const QPainterPath path = service_round_path(r, radius);
        painter->fillPath(path, kit_qcolor(fill));
        painter->setPen(QPen(kit_qcolor(outline), 1));
        painter->drawPath(path);
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const TkqServiceItem &item : std::as_const(m_items)) {
        if (item.kind != TkqServiceItemKind::text)
            continue;
        const QRect shifted = item.rect.translated(0, -offset);
        if (shifted.bottom() < 0 || shifted.top() > client)
            continue;
        // A colour given for the item wins over the secondary flag, and that flag wins over the
        // normal text colour.
        const TColor color =
            item.color != clNone ? item.color : (item.secondary ? secondary_text_color() : colors().text());
        painter->setPen(kit_qcolor(color));
        // Wraps in the width add_text() measured with, so the lines break in the same places.
        service_layout_text(
            item.text, item_font(item.size, item.bold, item.mono), item.rect.width(), painter, shifted.topLeft());
    }
    painter->restore();
    return m_page_height;
}

// The controls receive their colours when they are added, so a new theme needs a rebuild and not
// just a repaint. init_view() also comes through here; a negative m_built_width holds the rebuild
// back.
void TkqServicePage::apply_theme()
{
    set_color(colors().window_background());
    if (m_built_width >= 0 && !m_building)
        rebuild();
}

// Fonts, margins and control sizes are scaled while building, so a change of resolution makes all
// stored rects stale.
void TkqServicePage::apply_ppi()
{
    if (m_built_width >= 0 && !m_building)
        rebuild();
}

void TkqServicePage::view_scrolled()
{
    layout_controls();
}

void TkqServicePage::resizeEvent(QResizeEvent *event)
{
    TkqBaseView::resizeEvent(event);
    // Only the width affects wrapping and the right edges. A change of height alone keeps the page
    // as it is.
    if (width() > 0 && width() != m_built_width && !m_building)
        rebuild();
}

// Watches the focus of the page's controls without swallowing the event, which goes on to the base
// class.
bool TkqServicePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        const int index = m_controls.indexOf(qobject_cast<QWidget *>(watched));
        // Bounds and offset are still in flux during a build, so no scrolling is done then.
        if (index >= 0 && !m_building) {
            const QRect rect = m_bounds[index];
            const int margin = sp(16);
            // Scrolls just far enough to leave a margin of 16. In a page 800 high at offset 0, a
            // control whose bottom is 899 gives 915 > 800, so the offset becomes 899 + 1 + 16 -
            // 800 = 116.
            if (rect.top() - margin < top_offset())
                set_top_offset(rect.top() - margin);
            else if (rect.bottom() + margin > top_offset() + height())
                set_top_offset(rect.bottom() + 1 + margin - height());
        }
        // The outline of a field belongs to the page and not to the edit, so the page must repaint
        // when the focus moves.
        update();
    } else if (event->type() == QEvent::FocusOut) {
        update();
    }
    return TkqBaseView::eventFilter(watched, event);
}

// ---- The folder picker ---------------------------------------------------

TkqServiceFolderPicker::TkqServiceFolderPicker(QWidget *owner, QWidget *form) : TkqBaseView(owner, form) {}

TkqServiceFolderPicker::~TkqServiceFolderPicker()
{
    uninit_view();
}

void TkqServiceFolderPicker::init_view(QWidget *form)
{
    setFocusPolicy(Qt::StrongFocus);
    set_loaded(true);
    apply_theme();
}

void TkqServiceFolderPicker::apply_theme()
{
    set_color(colors().window_background());
    m_font = create_gp_font(default_ui_font_name(), FONT_STYLE_REGULAR, scale_float_to_form(form(), 10));
}

// Creates a folder below parent, or a root when parent is null. m_folders owns the nodes, while
// m_by_id, m_roots, children and m_rows hold plain pointers to them. The parent must exist first,
// because the level is worked out from it.
TkqServiceFolder *TkqServiceFolderPicker::add_node(const QString &id, const QString &title, int icon,
                                                   TkqServiceFolder *parent)
{
    auto node = std::make_unique<TkqServiceFolder>();
    node->id = id;
    node->title = title;
    node->icon = icon;
    node->parent = parent;
    node->level = parent ? parent->level + 1 : 0;
    TkqServiceFolder *raw = node.get();
    m_folders.push_back(std::move(node));
    m_by_id.insert(id, raw);
    if (parent)
        parent->children.append(raw);
    else
        m_roots.append(raw);
    return raw;
}

// Rebuilds the tree from the choices. Open folders and the selection are remembered by id, not by
// pointer, so they carry over to the new nodes.
void TkqServiceFolderPicker::load(const TkqJson &choices)
{
    // The lists of plain pointers are emptied before m_folders frees the nodes they point to.
    m_rows.clear();
    m_roots.clear();
    m_by_id.clear();
    m_folders.clear();
    const QSet<QString> allowed = shareable_folders(choices);
    const QHash<QString, QString> names = folder_names(choices);
    // First pass: follows the library's own tree, which gives the order and icons. A group that
    // may not be shared is skipped with everything below it, and an id already added is not taken
    // twice.
    std::function<void(const QList<TkqGroup *> &, TkqServiceFolder *)> walk = [&](const QList<TkqGroup *> &list,
                                                                                  TkqServiceFolder *parent) {
        for (TkqGroup *group : list) {
            if (!group || !allowed.contains(group->guid()) || m_by_id.contains(group->guid()))
                continue;
            const QString title = names.value(group->guid(), group->title());
            TkqServiceFolder *node = add_node(group->guid(),
                                              title.isEmpty() ? group->title() : title,
                                              images().get_group_image_idx(group->icon_name()),
                                              parent);
            if (group->children())
                walk(*group->children(), node);
        }
    };
    walk(groups().get_groups(), nullptr);
    const int default_icon = images().get_group_image_idx(TkqGroup::icon_name(QStringLiteral("icon-01")));
    // Second pass: adds choices the library tree did not supply. A child may be listed before its
    // parent, so the list is gone through until a round adds nothing. With C under B, B under A,
    // then A, the rounds add A, B and C, and the fourth ends it. A choice whose parent never turns
    // up is left out.
    for (bool added = true; added;) {
        added = false;
        if (!choices.is_array())
            break;
        for (const TkqJson &choice : choices) {
            const QString id = json_string(&choice, "id");
            if (id.isEmpty() || !allowed.contains(id) || m_by_id.contains(id))
                continue;
            const QString parent = json_string(&choice, "parent");
            if (!parent.isEmpty() && !m_by_id.contains(parent))
                continue;
            add_node(id, names.value(id), default_icon, parent.isEmpty() ? nullptr : m_by_id.value(parent));
            added = true;
        }
    }
    // A selected folder that is gone is dropped without calling on_change, so the caller has to
    // look at the selection again after load().
    if (!m_selected.isEmpty() && !m_by_id.contains(m_selected))
        m_selected.clear();
    make_rows();
    update_content_height();
    update();
}

// Adds the node and then its open descendants, depth first. Children of a closed folder are left
// out even if they are marked as open themselves, and they show again as before once it opens.
void TkqServiceFolderPicker::add_rows(TkqServiceFolder *node)
{
    m_rows.append(node);
    if (m_expanded.contains(node->id)) {
        for (TkqServiceFolder *child : std::as_const(node->children))
            add_rows(child);
    }
}

void TkqServiceFolderPicker::make_rows()
{
    m_rows.clear();
    for (TkqServiceFolder *root : std::as_const(m_roots))
        add_rows(root);
}

QStringList TkqServiceFolderPicker::row_ids() const
{
    QStringList ids;
    for (const TkqServiceFolder *node : m_rows)
        ids.append(node->id);
    return ids;
}

// Gives -1 for an id that is unknown, empty or hidden under a closed folder.
int TkqServiceFolderPicker::row_of(const QString &id) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]->id == id)
            return i;
    }
    return -1;
}

// Lists the locked folders from the node itself up to its root, nearest first. An empty list means
// that nothing on the way is locked.
QStringList TkqServiceFolderPicker::locked_chain(const TkqServiceFolder *node) const
{
    QStringList chain;
    for (; node; node = node->parent) {
        if (groups().group_real_locked(node->id))
            chain.append(node->id);
    }
    return chain;
}

// Opens or closes a folder. It does nothing for a null node, a folder without children or one
// already in the wanted state.
void TkqServiceFolderPicker::set_expanded(TkqServiceFolder *node, bool expand)
{
    if (!node || node->children.isEmpty() || m_expanded.contains(node->id) == expand)
        return;
    if (expand) {
        const QStringList chain = locked_chain(node);
        // A folder that is locked, or lies under a locked one, stays closed. The ids to unlock go
        // to on_unlock, and expand() must be called again when that is done.
        if (!chain.isEmpty()) {
            if (on_unlock)
                on_unlock(node->id, chain);
            return;
        }
        m_expanded.insert(node->id);
    } else {
        m_expanded.remove(node->id);
        bool below = false;
        // Climbs from the selection to see whether it lies under the folder being closed. With A >
        // B > C, C selected and A closing, B's parent is A, so the selection is dropped, as its
        // row would vanish. Selecting A itself does not count as below.
        for (TkqServiceFolder *n = m_by_id.value(m_selected); n && !below; n = n->parent)
            below = n->parent == node;
        if (below) {
            m_selected.clear();
            if (on_change)
                on_change();
        }
    }
    make_rows();
    update_content_height();
    update();
    // Fewer rows may remain than the old offset assumed, so the offset is set again after the
    // height.
    set_top_offset(top_offset());
}

void TkqServiceFolderPicker::expand(const QString &id)
{
    set_expanded(m_by_id.value(id), true);
}

void TkqServiceFolderPicker::toggle(const QString &id)
{
    TkqServiceFolder *node = m_by_id.value(id);
    if (node)
        set_expanded(node, !m_expanded.contains(id));
}

// Selects a folder from code, opening the folders above it. Unlike select_row() it does not call
// on_change. An unknown id clears the selection.
void TkqServiceFolderPicker::select(const QString &id)
{
    TkqServiceFolder *node = m_by_id.value(id);
    if (!node) {
        m_selected.clear();
        update();
        return;
    }
    for (TkqServiceFolder *n = node->parent; n; n = n->parent) {
        // One locked ancestor keeps the folders below it from being opened here, since
        // locked_chain() looks all the way up.
        if (locked_chain(n).isEmpty())
            m_expanded.insert(n->id);
    }
    make_rows();
    update_content_height();
    const int row = row_of(id);
    // If a locked folder above still hides the row, the selection is left empty, so that a
    // selected folder is one the user can see.
    m_selected = row >= 0 ? id : QString();
    update();
    scroll_row_into_view(row);
}

// Moves the view only if the row is partly outside. With rows 28 high, padding 4 and a view 200
// high at offset 0, row 10 spans 284 to 312, so the offset becomes 312 + 4 - 200 = 116.
void TkqServiceFolderPicker::scroll_row_into_view(int row)
{
    if (row < 0)
        return;
    const int top = scale(4) + row * row_height();
    const int bottom = top + row_height();
    if (top < top_offset())
        set_top_offset(top - scale(4));
    else if (bottom > top_offset() + height())
        set_top_offset(bottom + scale(4) - height());
}

void TkqServiceFolderPicker::select_row(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    // on_change is called only for a different folder. Clicking the selected row again just
    // scrolls it fully into view.
    if (m_rows[index]->id != m_selected) {
        m_selected = m_rows[index]->id;
        if (on_change)
            on_change();
    }
    update();
    scroll_row_into_view(index);
}

int TkqServiceFolderPicker::measure_content()
{
    // The 8 is the padding of 4 above the first row and 4 below the last; painting, clicks and
    // scrolling all start the rows at that upper 4.
    return scale(8) + int(m_rows.size()) * row_height();
}

void TkqServiceFolderPicker::mouse_down(int x, int y, bool left, bool ctrl, bool shift)
{
    setFocus(Qt::MouseFocusReason);
    if (!left)
        return;
    const int h = row_height();
    const int at = y + top_offset() - scale(4);
    // Points in the top padding need their own check, because integer division rounds towards
    // zero: -3 / 28 would give row 0.
    m_click_row = at < 0 ? -1 : at / h;
    if (m_click_row >= m_rows.size())
        m_click_row = -1;
    if (m_click_row < 0)
        return;
    TkqServiceFolder *node = m_rows[m_click_row];
    // A click on the arrow, or in the indent to its left, opens or closes the folder without
    // selecting it. Clearing m_click_row stops double_click() from toggling it a second time.
    if (!node->children.isEmpty() && x < indent(node) + scale(18)) {
        m_click_row = -1;
        toggle(node->id);
        return;
    }
    select_row(m_click_row);
}

// Uses the row remembered by the last mouse_down(), which is -1 when the press hit an arrow or no
// row.
void TkqServiceFolderPicker::double_click()
{
    if (m_click_row >= 0 && m_click_row < m_rows.size())
        toggle(m_rows[m_click_row]->id);
}

// Turns keys into a target row. b is -1 when nothing is selected, and a target below 0 means that
// no row is to be selected.
void TkqServiceFolderPicker::keyPressEvent(QKeyEvent *event)
{
    const int b = row_of(m_selected);
    const int last = int(m_rows.size()) - 1;
    // At least one row, so Page Up and Page Down still move in a view lower than a row.
    const int page = std::max(1, height() / row_height());
    int target = -2;
    switch (event->key()) {
    case Qt::Key_Up:
        target = std::max(0, b - 1);
        break;
    case Qt::Key_Down:
        // In an empty list this gives row 0, which select_row() rejects by its range check.
        target = b < 0 ? 0 : std::min(last, b + 1);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    case Qt::Key_PageUp:
        target = std::max(0, b - page);
        break;
    case Qt::Key_PageDown:
        target = std::min(last, std::max(0, b) + page);
        break;
    case Qt::Key_Left:
        // Left first closes an open folder; on a closed folder or a leaf it goes to the parent.
        if (b >= 0) {
            TkqServiceFolder *node = m_rows[b];
            if (m_expanded.contains(node->id) && !node->children.isEmpty())
                set_expanded(node, false);
            else if (node->parent)
                target = row_of(node->parent->id);
        }
        event->accept();
        break;
    case Qt::Key_Right:
        if (b >= 0) {
            TkqServiceFolder *node = m_rows[b];
            if (!node->children.isEmpty()) {
                // Right first opens the folder, which for a locked one asks for the unlock. If it
                // is open already, the first child is the next row, because add_rows() puts
                // children right after their parent.
                if (!m_expanded.contains(node->id))
                    set_expanded(node, true);
                else
                    target = b + 1;
            }
        }
        event->accept();
        break;
    default:
        TkqBaseView::keyPressEvent(event);
        return;
    }
    event->accept();
    if (target >= 0)
        select_row(target);
}

void TkqServiceFolderPicker::focusInEvent(QFocusEvent *event)
{
    TkqBaseView::focusInEvent(event);
    update();
}

void TkqServiceFolderPicker::focusOutEvent(QFocusEvent *event)
{
    TkqBaseView::focusOutEvent(event);
    update();
}

int TkqServiceFolderPicker::paint_content()
{
    QPainter *painter = paint_canvas();
    const int content = measure_content();
    if (!painter)
        return content;
    const int ppi = form_ppi(form());
    // Picks the image set nearest to the resolution: 144 takes the 1.5x images, 168 and above the
    // 2x ones.
    const TkqImageArray icons = ppi >= 168  ? images().group_images_2x()
                                : ppi > 120 ? images().group_images_1_5x()
                                            : images().group_images();
    const TkqImageArray locks = images().group_lock();
    // The lock images hold three sizes for light themes followed by three for dark ones: 144 ppi
    // in a dark theme gives 1 + 3 = 4. An index past the end leaves a null pixmap, and the row
    // then falls back to its arrow.
    const int lock_index = (ppi >= 168 ? 2 : ppi > 120 ? 1 : 0) + (colors().is_dark() ? 3 : 0);
    const QPixmap lock = lock_index < locks.size() ? locks[lock_index] : QPixmap();
    const int h = row_height();
    const int offset = top_offset();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const int sel = row_of(m_selected);
    // The highlight is painted before the rows so that it lies under their icons and titles.
    if (sel >= 0) {
        int alpha = 255;
        const TColor highlight = colors().group_button_highlight_background(alpha);
        const QRectF r(scale(4), scale(4) + sel * h - offset + 1, width() - scale(8), h - 2);
        painter->fillPath(service_round_path(r, scale(4)), tcolor_to_qcolor(highlight, alpha));
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        const int top = scale(4) + i * h - offset;
        if (top + h < 0 || top > height())
            continue;
        const TkqServiceFolder *node = m_rows[i];
        int x = indent(node);
        const qreal middle = top + h / 2.0;
        const bool locked = groups().group_real_locked(node->id);
        // The lock takes the place of the arrow. A leaf that is not locked gets neither, but its
        // title still starts in the same column.
        if (locked && !lock.isNull()) {
            const QSizeF size = lock.deviceIndependentSize();
            painter->drawPixmap(QPointF(x + (scale(16) - size.width()) / 2, middle - size.height() / 2), lock);
        } else if (!node->children.isEmpty()) {
            // The arrow is two strokes meeting at a tip: pointing down when open, right when
            // closed. With s = 7 around (20, 50), the open one runs (16.5, 48.25), (20, 51.75),
            // (23.5, 48.25).
            const qreal s = scale(7);
            const QPointF c(x + scale(8), middle);
            QPen pen(tcolor_to_qcolor(colors().group_button_text(), 160), 1.4 * scale(1));
            pen.setCapStyle(Qt::RoundCap);
            painter->setPen(pen);
            if (m_expanded.contains(node->id)) {
                const QPointF tip(c.x(), c.y() + s / 4);
                painter->drawLine(QPointF(c.x() - s / 2, c.y() - s / 4), tip);
                painter->drawLine(tip, QPointF(c.x() + s / 2, c.y() - s / 4));
            } else {
                const QPointF tip(c.x() + s / 4, c.y());
                painter->drawLine(QPointF(c.x() - s / 4, c.y() - s / 2), tip);
                painter->drawLine(tip, QPointF(c.x() - s / 4, c.y() + s / 2));
            }
        }
        x += scale(18);
        if (node->icon >= 0 && node->icon < icons.size() && !icons[node->icon].isNull()) {
            const QPixmap &icon = icons[node->icon];
            const QSizeF size = icon.deviceIndependentSize();
            painter->drawPixmap(QPointF(x, middle - size.height() / 2), icon);
            x += int(size.width()) + scale(6);
        } else {
            // Leaves the room of an icon 16 wide and its gap of 6, so titles line up when an image
            // is missing.
            x += scale(22);
        }
        const QString title =
            locked ? lang_res().get(QStringLiteral("service_locked_folder")).replace(QStringLiteral("%s"), node->title)
                   : node->title;
        painter->setFont(m_font);
        painter->setPen(kit_qcolor(colors().group_button_text()));
        // Deep levels in a narrow view can make this negative, so the drawing rect below is held
        // at 0.
        const int room = width() - scale(10) - x;
        painter->drawText(QRect(x, top, std::max(0, room), h),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          ellipsize_text(title, m_font, room));
    }
    if (m_rows.isEmpty()) {
        painter->setFont(m_font);
        painter->setPen(kit_qcolor(secondary_text_color()));
        painter->drawText(rect(), Qt::AlignCenter, lang_res().get(QStringLiteral("service_scope_unavailable")));
    }
    const QRectF border = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(
        QPen(kit_qcolor(hasFocus() ? colors().sheet_card_selected_focus_background() : colors().editor_flag()), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(service_round_path(border, scale(6)));
    painter->restore();
    return content;
}

// ---- Helpers -------------------------------------------------------------

TColor secondary_text_color()
{
    // The theme's gray is used as it is in light themes. In dark ones it is blended with the text
    // colour in steps of 15 until its contrast reaches 6 on both the window and the editor
    // background, as the text appears on either. The loop ends at t = 255 even if the contrast is
    // still lower.
    TkqColors &c = colors();
    if (!c.is_dark())
        return c.gray_text();
    TColor color = c.gray_text();
    int t = 0;
    while (t <= 254 &&
           (contrast_ratio(color, c.window_background()) < 6 || contrast_ratio(color, c.editor_background()) < 6)) {
        t = t >= 240 ? 255 : t + 15;
        color = blend_colors(c.text(), c.gray_text(), t);
    }
    return color;
}

QString last_used_text(int64_t seconds)
{
    // Zero or a negative time means no use so far, which would otherwise be shown as a date around
    // 1970.
    if (seconds <= 0)
        return lang_res().get(QStringLiteral("connections_waiting"));
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QLocale locale;
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time.time(), QLocale::ShortFormat);
}

bool connection_confirmed(const TkqJson &record, const TkqJson &usage)
{
    const int64_t last = json_int64(&usage, "last_used", 0);
    // Use has to be at least as recent as the token, or failing that date, the record. With a
    // token made at 1000, a last use at 900 came before it and does not count, while 1000 does.
    // The check for last > 0 covers records with no dates, where 0 >= 0 would pass.
    const int64_t made = json_int64(&record, "token_created_at", json_int64(&record, "created_at", 0));
    return last > 0 && last >= made;
}

// Asks authorized_folders() with a made-up record of the widest scope, locked folders included, so
// the picker follows the same rules as real connections. Anything but an array counts as no
// choices.
QSet<QString> shareable_folders(const TkqJson &choices)
{
    const TkqJson probe{{"schema", 4}, {"scope_kind", "all"}, {"include_locked", true}};
    return authorized_folders(choices.is_array() ? choices : TkqJson::array(), probe);
}

QHash<QString, QString> folder_names(const TkqJson &choices)
{
    QHash<QString, QString> names;
    if (!choices.is_array())
        return names;
    const QSet<QString> allowed = shareable_folders(choices);
    for (const TkqJson &choice : choices) {
        const QString id = json_string(&choice, "id");
        if (!allowed.contains(id))
            continue;
        // The current title in the library comes first, then the translated inbox name for id "0",
        // and last the name carried by the choice.
        const TkqGroup *group = groups().get_group_by_guid(id);
        if (group && !group->title().isEmpty())
            names.insert(id, group->title());
        else if (id == QLatin1String("0"))
            names.insert(id, lang_res().get(QStringLiteral("inbox")));
        else
            names.insert(id, json_string(&choice, "name"));
    }
    return names;
}

QString scope_text(const TkqJson &record, const QHash<QString, QString> &names)
{
    if (json_string(&record, "scope_kind") == QLatin1String("all")) {
        return lang_res().get(json_bool(&record, "include_locked", false) ? QStringLiteral("connections_all_locked")
                                                                          : QStringLiteral("connections_all"));
    }
    QStringList parts;
    if (const TkqJson *list = json_array(&record, "groups")) {
        for (const TkqJson &group : *list) {
            // An entry that is not a string gets an empty id. Like any id without a name it is
            // shown as unavailable, so the text still has one part for each group in the record.
            const QString id = group.is_string() ? QString::fromStdString(group.get<std::string>()) : QString();
            parts.append(names.contains(id) ? names.value(id)
                                            : lang_res().get(QStringLiteral("service_scope_unavailable")));
        }
    }
    QString text = parts.join(QStringLiteral(", "));
    // A record that does not say counts as including subfolders.
    if (json_bool(&record, "include_subfolders", true))
        text = lang_res().get(QStringLiteral("connections_scope_recursive")).replace(QStringLiteral("%s"), text);
    return text;
}

bool service_confirm_box(QWidget *parent, const QString &caption, const QString &text, const QString &yes)
{
    TkqMsgBoxRequest request;
    request.prompt = text;
    request.caption = caption;
    request.type = TkqMsgDlgType::Warning;
    request.parent = parent;
    request.buttons = MB_OK | MB_CANCEL;
    // The captions follow the order of the button flags, OK before Cancel. Index 1 therefore makes
    // Cancel the default, so that pressing Enter at once does not confirm.
    request.button_captions = {yes, lang_res().get(QStringLiteral("btn_cancel"))};
    request.default_index = 1;
    bool checked = false;
    return msg_box_ex(request, checked) == MR_OK;
}

void service_ok_box(QWidget *parent, bool error, const QString &caption, const QString &text)
{
    TkqMsgBoxRequest request;
    request.prompt = text;
    request.caption = caption;
    request.type = error ? TkqMsgDlgType::Error : TkqMsgDlgType::Warning;
    request.parent = parent;
    request.buttons = MB_OK;
    request.button_captions = {lang_res().get(QStringLiteral("btn_ok"))};
    // msg_box_ex() needs a variable for its check mark; nothing here reads it, and the result is
    // ignored because OK is the only button.
    bool checked = false;
    msg_box_ex(request, checked);
}

void service_action_failed_box(QWidget *parent)
{
    service_ok_box(parent,
                   true,
                   lang_res().get(QStringLiteral("service_action_failed")),
                   lang_res().get(QStringLiteral("service_action_failed_detail")));
}
