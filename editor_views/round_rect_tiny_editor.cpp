/*
 * Runs a rounded chat input box in which the text editor, its scrollbar and the send button are
 * child widgets, while the menu button and the history chips are painted by the box and hit-tested
 * by rectangle. init_view builds the children, and layout_content then computes the rectangles
 * that both paint_content and the mouse handlers read, so new chips stay invisible and unclickable
 * until a layout has run. Typing reaches editor_changed, which refreshes the send button, measures
 * the document and tells the owner through a callback when the box should change height. Sending,
 * cancelling and picking a chip also leave through callbacks. The menu's shown flag is cleared by
 * a delayed reset that carries a generation number.
 */
#include "editor_views/round_rect_tiny_editor.h"

#include "editor/ai_history_link.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/menus.h"

#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>

#include <cmath>

namespace {

// How long the menu still counts as showing after it closes. popup_the_menu refuses during this
// time, so the click on the button that closed the menu does not open it again at once.
constexpr int kRoundBoxMenuReopenGuardMs = 200;
// The pointer has to be at the right edge still after this delay before the scrollbar is shown, so
// merely crossing the edge does not bring it up.
constexpr int kRoundBoxScrollbarApproachMs = 60;

QString round_box_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// The menu button's icon: four outlined rounded squares in a 2 x 2 grid and
// a four-pointed star over the top-right one.
QPixmap round_box_menu_icon(const QWidget *form, TColor color)
{
    // An odd size is rounded down to an even one, so 21 becomes 20.
    int size = scale_for_form(14, form);
    if (size % 2)
        --size;
    // A ratio of 1 keeps the pixmap's width in the same already scaled pixels that layout_content
    // and paint_content calculate with.
    const qreal dpr = 1.0;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn with
    // transparency.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = scale_float_for_form(form, 5.0f);
    const qreal gap = scale_float_for_form(form, 2.0f);
    const qreal radius = scale_float_for_form(form, 1.0f);
    // The pen never gets thinner than one pixel, which keeps the outlines from fading at small
    // scales.
    const qreal pen = std::max<qreal>(1.0, scale_float_for_form(form, 1.0f));
    const qreal grid = side * 2 + gap;
    // Centres the grid. At a scale of 1 the grid is 5 + 2 + 5 = 12 in an image of 14, so the
    // origin is 1 and the squares start at 1 and 8.
    const qreal origin = (size - grid) / 2.0;
    const QColor outline = kit_qcolor(color);
    p.setPen(QPen(outline, pen));
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            if (row == 0 && col == 1)
                continue; // the star stands there
            p.drawRoundedRect(QRectF(origin + col * (side + gap), origin + row * (side + gap), side, side),
                              radius,
                              radius);
        }
    const QPointF centre(origin + side + gap + side / 2, origin + side / 2);
    // The outer tips lie r from the centre and the inner corners at w on both axes, which draws
    // the sides inwards. With a side of 5, r is about 3.6 and w about 0.9, so the star is wider
    // than the square it replaces and nearly touches the image's top edge.
    const qreal r = side / 1.4;
    const qreal w = r / 4;
    QPainterPath star;
    star.moveTo(centre + QPointF(0, -r));
    star.lineTo(centre + QPointF(w, -w));
    star.lineTo(centre + QPointF(r, 0));
    star.lineTo(centre + QPointF(w, w));
    star.lineTo(centre + QPointF(0, r));
    star.lineTo(centre + QPointF(-w, w));
    star.lineTo(centre + QPointF(-r, 0));
    star.lineTo(centre + QPointF(-w, -w));
    star.closeSubpath();
    QColor fill = outline;
    // On light themes the star's fill is slightly translucent, while its outline keeps the full
    // colour.
    fill.setAlpha(colors().is_light() ? 204 : 255);
    p.fillPath(star, fill);
    p.strokePath(star, QPen(outline, pen));
    // Painting has to be finished before the image is converted.
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

TkqRoundRectTinyEditor::TkqRoundRectTinyEditor(QWidget *owner, QWidget *form) : TkqBaseView(owner, form)
{
    // Without tracking, Qt sends move events only while a button is held, and the hover states in
    // mouse_move would not work.
    setMouseTracking(true);
}

TkqRoundRectTinyEditor::~TkqRoundRectTinyEditor()
{
    // This has to happen while the class's own members still exist. From a base destructor, a
    // virtual call would no longer reach this class.
    uninit_view();
}

int TkqRoundRectTinyEditor::menu_row_height() const
{
    // The button's rectangle is the one store of the row height. init_view gives it a height
    // before any layout, so the height calculations can use it early.
    return m_menu_btn_rect.height();
}

void TkqRoundRectTinyEditor::init_view(QWidget *form)
{
    m_editor = new TkqRVTinyEditor(this, form);
    m_editor->set_use_system_font(true);
    m_editor->set_word_wrap(true);
    // A selection does not survive a focus change in either direction. Code that wants the text
    // selected must set the focus first and call select_all afterwards.
    QObject::connect(m_editor, &RtView::focus_entered, this, [this] {
        update();
        m_editor->deselect();
        m_editor->update();
    });
    QObject::connect(m_editor, &RtView::focus_left, this, [this] {
        update();
        m_editor->deselect();
        m_editor->update();
    });
    QObject::connect(m_editor, &TkqRVTinyEditor::key_down, this, [this](QKeyEvent *event, bool *handled) {
        editor_key_down(event, handled);
    });
    QObject::connect(m_editor, &RtView::changed, this, [this] { editor_changed(); });

    m_editor_scrollbar = new TkqRVEScrollBar(this, form);
    m_editor->set_vscrollbar(m_editor_scrollbar);

    m_send_btn = new TkqButton(this, form);
    // Stays hidden until layout_content has placed it and knows that the menu position is set. The
    // font given next is provisional too, as each layout replaces it with a scaled one.
    m_send_btn->hide();
    m_send_btn->setFont(create_gp_font(QStringLiteral("Source Code Pro"), FONT_STYLE_REGULAR, 12.0f));
    m_send_btn->set_draw_focus(false);
    m_send_btn->set_caption(QStringLiteral("↑"));
    // Clicking the button leaves the focus in the editor, so the user can go on typing.
    m_send_btn->setFocusPolicy(Qt::NoFocus);
    // The callback is looked up at click time, so the owner may set it after init_view.
    m_send_btn->OnClick = [this](QObject *) {
        if (on_send)
            on_send(this);
    };

    set_default_ui_font(m_menu_btn_font);
    set_default_ui_font(m_box_font);
    m_box_font.setPointSize(12);
    // A width of 0 means there is no button yet, and paint_content then stops after the frame.
    m_menu_btn_rect = QRect(0, 0, 0, scale(31));
    update_send_button();

    m_context_menu = new QMenu(this);
    menu_utils().init_menu(m_context_menu);
    m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_editor, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        m_context_menu->popup(m_editor->mapToGlobal(at));
    });
    // Entries are addressed by position: 0 cut, 1 copy, 2 paste, 3 the separator, 4 select all.
    // This must match the order in which lang_changed adds them. Copy shares the test for cut
    // because both need a selection.
    QObject::connect(m_context_menu, &QMenu::aboutToShow, this, [this] {
        const QList<QAction *> actions = m_context_menu->actions();
        if (actions.size() < 5)
            return;
        actions[0]->setEnabled(can_cut());
        actions[1]->setEnabled(can_cut());
        actions[2]->setEnabled(can_paste());
        actions[4]->setEnabled(true);
    });
    // Comes last because it fills the context menu and sets the editor's hint, so both must exist.
    lang_changed();
}

void TkqRoundRectTinyEditor::done_view()
{
    // The menu is only unregistered and forgotten, not deleted: set_menu takes no ownership of it.
    if (m_menu)
        menu_utils().unreigster_menu_callback(m_menu);
    m_menu = nullptr;
    if (m_editor) {
        // The editor goes with the box's children, after this: its last
        // signals must not reach the half-gone box.
        QObject::disconnect(m_editor, nullptr, this, nullptr);
        // The bar and the editor are separate children of the box, so their link is cut before
        // either of them is destroyed.
        m_editor->set_vscrollbar(nullptr);
    }
    // Its actions call through m_editor, so the menu goes before that pointer is cleared.
    delete m_context_menu;
    m_context_menu = nullptr;
    m_history.clear();
    m_editor = nullptr; // a child: goes with the box
}

void TkqRoundRectTinyEditor::lang_changed()
{
    // Without an editor there is no context menu to fill either, so this one test covers both.
    if (!m_editor)
        return;
    m_editor->set_text_hint(round_box_text("ai_chat"));
    update_history();
    // The texts are set when an entry is made, so a language change rebuilds the whole menu.
    // Clearing deletes the actions the menu owns, and their connections go with them.
    m_context_menu->clear();
    const auto add = [this](const char *key, std::function<void()> act) {
        QAction *action = m_context_menu->addAction(QString());
        menu_utils().init_menuitem(action, round_box_text(key));
        QObject::connect(action, &QAction::triggered, this, [act] { act(); });
    };
    add("menu_cut", [this] { m_editor->cut_sel(); });
    add("menu_copy", [this] { m_editor->copy_sel(); });
    add("menu_paste", [this] { m_editor->paste_and_scan(); });
    QAction *separator = m_context_menu->addAction(QString());
    menu_utils().init_menuitem(separator, QStringLiteral("-"));
    add("menu_selall", [this] { m_editor->sel_all(); });
}

// ---- Properties -----------------------------------------------------------

void TkqRoundRectTinyEditor::set_round_corner(int value)
{
    m_round_corner = value;
    update();
}

bool TkqRoundRectTinyEditor::read_only() const
{
    return m_editor->read_only();
}

void TkqRoundRectTinyEditor::set_read_only(bool value)
{
    m_editor->set_read_only(value);
}

void TkqRoundRectTinyEditor::set_menu(QMenu *menu)
{
    // The old menu's callback goes first, otherwise closing a menu that is no longer attached
    // would still change this box's state.
    if (m_menu)
        menu_utils().unreigster_menu_callback(m_menu);
    m_menu = menu;
    if (!menu)
        return;
    QPointer<TkqRoundRectTinyEditor> self(this);
    menu_utils().register_menu_callback(menu, [self](QObject *) {
        if (!self)
            return;
        // Each close gets its own number, and a delayed reset acts only if its number is still
        // current. If one close makes it 4 and another makes it 5 within the delay, the first
        // reset finds 4 against 5 and leaves the flag alone. The QPointer covers a box destroyed
        // while the reset is waiting.
        const int generation = ++self->m_menu_close_generation;
        delay().run(
            [self, generation] {
                if (self && generation == self->m_menu_close_generation)
                    self->m_showing_menu = false;
            },
            kRoundBoxMenuReopenGuardMs);
    });
}

void TkqRoundRectTinyEditor::set_menu_disabled(bool value)
{
    m_disabled_menu_btn = value;
    update();
}

void TkqRoundRectTinyEditor::set_box_font(const QFont &font)
{
    m_box_font = font;
    // Before the first layout storing the font is enough, since layout_content reads it then.
    if (control_loaded())
        place_controls();
}

// ---- Operations ------------------------------------------------------------

void TkqRoundRectTinyEditor::load_content(const QString &content)
{
    m_editor->load_content(content);
    // Called directly, so the send button and the measured height are right whether or not loading
    // reports a change.
    editor_changed();
}

QString TkqRoundRectTinyEditor::get_content() const
{
    return m_editor->get_content();
}

void TkqRoundRectTinyEditor::set_focus()
{
    m_editor->setFocus(Qt::OtherFocusReason);
}

bool TkqRoundRectTinyEditor::Focused() const
{
    return m_editor->hasFocus();
}

void TkqRoundRectTinyEditor::select_all()
{
    m_editor->sel_all();
    m_editor->update();
}

void TkqRoundRectTinyEditor::clear_all()
{
    m_editor->clear_all();
}

bool TkqRoundRectTinyEditor::can_cut() const
{
    return m_editor->selection_exists() && m_editor->isEnabled() && m_editor->isVisible();
}

bool TkqRoundRectTinyEditor::can_paste() const
{
    // Pasting also needs a caret position to insert at.
    return m_editor->isEnabled() && m_editor->isVisible() && m_editor->caret_item() >= 0;
}

bool TkqRoundRectTinyEditor::can_undo() const
{
    return m_editor->undo_lists().count(RtUndoListKind::undo) > 0 && m_editor->isEnabled() && m_editor->isVisible();
}

bool TkqRoundRectTinyEditor::can_redo() const
{
    return m_editor->undo_lists().count(RtUndoListKind::redo) > 0 && m_editor->isEnabled() && m_editor->isVisible();
}

void TkqRoundRectTinyEditor::copy()
{
    m_editor->copy_sel();
}

void TkqRoundRectTinyEditor::cut()
{
    m_editor->cut_sel();
}

void TkqRoundRectTinyEditor::delete_sel()
{
    m_editor->del_sel();
}

void TkqRoundRectTinyEditor::paste()
{
    // Qt stacks override cursors, so this must be matched by exactly one restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_editor->paste_and_scan();
    QGuiApplication::restoreOverrideCursor();
}

void TkqRoundRectTinyEditor::undo()
{
    if (m_editor->isEnabled() && m_editor->isVisible())
        m_editor->Undo();
}

void TkqRoundRectTinyEditor::redo()
{
    if (m_editor->isEnabled() && m_editor->isVisible())
        m_editor->Redo();
}

void TkqRoundRectTinyEditor::set_height_range(int h_max, int h_min)
{
    // Stored before any resize, because a resize leads to a layout and the first layout replaces
    // limits that are still 0 with the current height.
    m_max_height = h_max;
    m_min_height = h_min;
    if (height() > h_max)
        resize(width(), h_max);
    else if (height() < h_min)
        resize(width(), h_min);
}

// Returns whether the height that fits the text differs from the present one, and applies it
// unless dry is set. It works from m_last_doc_height, so editor_changed must have measured the
// text first. The minimum is tested first and wins if the two limits contradict each other.
bool TkqRoundRectTinyEditor::auto_height(bool dry)
{
    if (m_menu_pos == TkqRoundRectTinyEditorMenuPos::mpUnknown)
        return false;
    // With g() at 8, a row of 31 and a document of 40 the box wants 40 + 31 + 24 = 95, and a
    // maximum of 90 would cut that to 90. A negative document height counts as 0.
    int h = std::max(0, m_last_doc_height) + menu_row_height() + 3 * g();
    if (h < m_min_height)
        h = m_min_height;
    else if (m_max_height > 0 && h > m_max_height)
        h = m_max_height;
    if (h == height())
        return false;
    if (!dry)
        resize(width(), h);
    return true;
}

int TkqRoundRectTinyEditor::should_height() const
{
    switch (m_menu_pos) {
    case TkqRoundRectTinyEditorMenuPos::mpTop:
        return menu_row_height() + m_editor->height() + 2 * g();
    // Reverses the editor height set by layout_content: with g() at 8 and a row of 31, a box of
    // 120 gives an editor of 65, and 31 + 65 + 24 is 120 again.
    case TkqRoundRectTinyEditorMenuPos::mpBottom:
        return menu_row_height() + m_editor->height() + 3 * g();
    default:
        return height();
    }
}

// Unlike should_height, this starts from the measured text and not from the editor's present size.
// With g() at 8, a row of 31 and a text of 20, mpTop gives 8 + 31 + 20 + 8 = 67 and mpBottom,
// which counts the text twice, 40 + 31 + 24 = 95.
int TkqRoundRectTinyEditor::should_min_height() const
{
    const int content = std::max(0, m_last_doc_height);
    switch (m_menu_pos) {
    case TkqRoundRectTinyEditorMenuPos::mpTop:
        return g() + menu_row_height() + content + g();
    case TkqRoundRectTinyEditorMenuPos::mpBottom:
        return 2 * content + menu_row_height() + 3 * g();
    default:
        return content;
    }
}

void TkqRoundRectTinyEditor::update_history()
{
    m_history.clear();
    // Both are indexes into the list just cleared, so they would point at the wrong chip or past
    // the end.
    m_mouse_on_history = -1;
    m_mouse_down_history = -1;
    IkqAIServices *ai = ai_services_link();
    if (!ai || m_history_disabled)
        return;
    for (const QString &ai_type : ai_history_of(ai)) {
        // The limit counts chips actually added. Types without a feature id are passed over below
        // and take up no place.
        if (m_history.size() >= MAX_HISTORY_CHIPS)
            break;
        const QString feature_id = ai->get_feature_id_by_ai_type(ai_type);
        if (feature_id.isEmpty())
            continue;
        auto rec = std::make_shared<TkqAIHistoryRec>();
        rec->feature_id = feature_id;
        rec->title = ai->get_command_by_feature_id(feature_id);
        m_history.append(rec);
    }
}

void TkqRoundRectTinyEditor::set_history_disabled(bool value)
{
    if (value == m_history_disabled)
        return;
    m_history_disabled = value;
    update_history();
    // The rebuilt chips have no rectangles yet; this layout gives them their places.
    place_controls();
}

void TkqRoundRectTinyEditor::fill_snapshot(int splitter_width, QImage &snapshot)
{
    QPainter p(&snapshot);
    // The snapshot uses the coordinates of the box's parent, moved right by the splitter. A box at
    // (300, 500) with a splitter of 4 draws an editor at (8, 8) to (312, 508). Just the child
    // widgets are drawn here, not the frame, the menu button or the chips.
    const QPoint origin = pos() + QPoint(splitter_width, 0);
    if (m_editor && m_editor->isVisible())
        p.drawImage(origin + m_editor->pos(), m_editor->grab().toImage());
    if (m_send_btn && m_send_btn->isVisible())
        p.drawImage(origin + m_send_btn->pos(), m_send_btn->render());
}

// ---- Layout ------------------------------------------------------------------

void TkqRoundRectTinyEditor::resizeEvent(QResizeEvent *event)
{
    TkqBaseView::resizeEvent(event);
    place_controls();
}

void TkqRoundRectTinyEditor::layout_content()
{
    if (!m_editor)
        return;
    // Limits nobody has set take the box's first height. If both were 0, minimum and maximum
    // become equal, and auto_height cannot change the height until set_height_range is called.
    if (!m_first_layout_done) {
        m_first_layout_done = true;
        if (m_min_height == 0)
            m_min_height = height();
        if (m_max_height == 0)
            m_max_height = height();
    }
    // Repainting is held back while the parts move, so half-finished positions do not flicker on a
    // visible box. Nothing between here and the matching call below may return early, or the box
    // would stay frozen.
    const bool quiet = control_loaded() && isVisible() && parentWidget() && parentWidget()->isVisible();
    if (quiet)
        setUpdatesEnabled(false);

    // QFont reports a point size of -1 when the font was set in pixels, hence the lower bound of
    // 1.
    m_editor->reset_rvs(std::max(1, m_box_font.pointSize()));
    m_editor->set_color(kit_qcolor(m_bg_color)); // the styles reset it
    // The icons and the button font have to be renewed before the measuring below, which depends
    // on the icon's width and the font's metrics.
    make_menu_icons();
    m_menu_btn_font.setPointSize(scale_to_form(11, form()));
    const int btn = scale(31);
    m_send_btn->setFont(
        create_gp_font(QStringLiteral("Source Code Pro"), FONT_STYLE_REGULAR, float(scale_to_form(18, form()))));
    m_send_btn->set_text_bottom_margin(scale(4));
    m_send_btn->set_round_corner(scale(6));

    const QFontMetrics fm(m_menu_btn_font);
    const QString label = round_box_text("ai_assistant");
    const int label_width = label.isEmpty() ? 0 : fm.horizontalAdvance(label);
    // An empty label gives no button at all. Otherwise, at a scale of 1 with g() at 8, an icon of
    // 14 and a label of 80 need 14 + 80 + 16 + 5 = 115. Painting starts the label at 11 + 14 + 5 =
    // 30, which leaves 5 free on its right.
    const int menu_width = label_width > 0 ? m_menu_btn_image.width() + label_width + 2 * g() + scale(5) : 0;
    const int row_height = btn;
    const int editor_height = std::max(0, height() - 3 * g() - row_height);
    int chip_limit = width() - g();
    switch (m_menu_pos) {
    case TkqRoundRectTinyEditorMenuPos::mpBottom: {
        m_editor->setGeometry(g(), g(), std::max(0, width() - 2 * g()), editor_height);
        const int top = height() - g() - btn;
        // Lines up with the editor's right edge; QRect::right() is one less than that edge, hence
        // the + 1. It is placed before the menu button because the button's width is limited by
        // its x. In a box 300 wide with g() at 8 and a button of 31, the send button starts at
        // 261.
        m_send_btn->setGeometry(m_editor->geometry().right() + 1 - btn, top, btn, btn);
        // In a narrow pane the label shortens rather than run under the
        // send button.
        m_menu_btn_rect = QRect(g(), top, std::min(menu_width, std::max(0, m_send_btn->x() - 2 * g())), row_height);
        chip_limit = m_send_btn->x() - g();
        break;
    }
    case TkqRoundRectTinyEditorMenuPos::mpTop: {
        // Here the row lies above the frame and the editor below it. The send button stands to the
        // right of the editor, g() away, and their bottoms align.
        m_menu_btn_rect = QRect(scale(1), 0, menu_width, row_height);
        m_editor->setGeometry(g(), g() + row_height + g(), std::max(0, width() - btn - 3 * g()), editor_height);
        m_send_btn->setGeometry(width() - btn - g(), height() - g() - btn, btn, btn);
        break;
    }
    case TkqRoundRectTinyEditorMenuPos::mpUnknown:
        // The button is not placed in this case, but menu_row_height still has to give the current
        // scaled height.
        m_menu_btn_rect.setHeight(row_height);
        break;
    }

    // Chips stop at the first that does not fit: painting and hit tests
    // then agree on what shows.
    int x = m_menu_btn_rect.right() + 1 + g();
    bool full = false;
    for (const PTkqAIHistoryRec &rec : m_history) {
        const int w = g() + fm.horizontalAdvance(rec->title) + g();
        // Once one chip fails, shorter ones after it are dropped as well. With a limit of 253, a
        // chip of 60 at x = 200 would end at 260 and ends the row.
        if (full || x + w > chip_limit) {
            full = true;
            // A rectangle left from an earlier, wider layout would still be painted and clickable.
            rec->rect = QRect();
            continue;
        }
        rec->rect = QRect(x, m_menu_btn_rect.top(), w, m_menu_btn_rect.height());
        x += w + g();
    }

    // Beside the editor from the start: the bar keeps its own top when
    // the editor asks it to show.
    m_editor_scrollbar->setGeometry(m_editor_scrollbar->x(), m_editor->y(), scale(8), m_editor->height());
    m_editor_scrollbar->set_right_margin(1);
    m_send_btn->setVisible(m_menu_pos != TkqRoundRectTinyEditorMenuPos::mpUnknown);

    if (control_loaded()) {
        // The bar is refreshed here only when the height is the same as at the last layout; after
        // a height change the new height is just recorded.
        if (height() == m_last_height && m_editor_scrollbar->isVisible())
            m_editor_scrollbar->update_scrollbar(m_editor->y(), m_editor->height());
        else
            m_last_height = height();
    }
    if (quiet)
        setUpdatesEnabled(true);
    // Set at the end of the first pass, so whatever tests control_loaded() finds a finished
    // layout.
    if (!control_loaded())
        set_loaded(true);
    update();
}

void TkqRoundRectTinyEditor::make_menu_icons()
{
    // The icons depend on both the form's scale and the theme's colours, so layout_content and
    // apply_theme each make them again.
    m_menu_btn_image = round_box_menu_icon(form(), colors().ai_chat_assistant_menu_new_text());
    m_menu_btn_disabled_image = round_box_menu_icon(form(), colors().ai_chat_input_send_btn_disabled_arrow());
}

// ---- Painting ------------------------------------------------------------------

int TkqRoundRectTinyEditor::paint_content()
{
    const TkqColors &c = colors();
    const bool bottom = m_menu_pos == TkqRoundRectTinyEditorMenuPos::mpBottom;
    const bool top_row = m_menu_pos == TkqRoundRectTinyEditorMenuPos::mpTop;
    const int frame_top = top_row ? g() + menu_row_height() : 0;
    // With mpTop the frame begins below the button row; otherwise it fills the box and the row
    // lies inside it. One scaled pixel is left free at the right and bottom.
    const QRect frame(0, frame_top, width() - scale(1), height() - scale(1) - frame_top);
    // Outside the rounded frame the box shows what lies behind it, not its
    // own fill.
    if (const auto *behind = dynamic_cast<const TkqBaseView *>(parentWidget()))
        fill_rect(rect(), behind->Color());
    fill_round_rect(frame, m_bg_color, 255, m_round_corner, true, false);
    frame_round_rect(frame, m_border_color, 255, m_round_corner, scale(1), true, false);
    if (m_menu_pos == TkqRoundRectTinyEditorMenuPos::mpUnknown || m_menu_btn_rect.width() <= 0)
        return 0;

    const int radius = scale(6);
    TColor back;
    // Disabled comes before pressed, and pressed before hovered. The chosen colour is also handed
    // to draw_graphic for the icon.
    if (m_disabled_menu_btn)
        back = c.ai_chat_input_send_btn_disabled_background();
    else if (m_mouse_down_menu_btn)
        back = bottom ? c.ai_chat_assistant_menu_new_mousedown_background()
                      : c.ai_chat_assistant_menu_mousedown_background();
    else if (m_mouse_on_menu_btn)
        back = bottom ? c.ai_chat_assistant_menu_new_hover_background() : c.ai_chat_assistant_menu_hover_background();
    else
        back = bottom ? c.ai_chat_assistant_menu_new_background() : c.ai_chat_assistant_menu_background();
    fill_round_rect(m_menu_btn_rect, back, 255, radius, true, false);
    if (top_row && !m_disabled_menu_btn)
        frame_round_rect(m_menu_btn_rect, c.ai_chat_assistant_menu_border(), 255, radius, scale(1), true, false);
    const QPixmap &icon = m_disabled_menu_btn ? m_menu_btn_disabled_image : m_menu_btn_image;
    draw_graphic(icon,
                 m_menu_btn_rect.left() + scale(11),
                 m_menu_btn_rect.top() + (m_menu_btn_rect.height() - icon.height()) / 2 + 1,
                 back,
                 255,
                 true,
                 false);
    // The chip titles further down are drawn in this colour too.
    TColor text;
    if (m_disabled_menu_btn)
        text = c.ai_chat_input_send_btn_disabled_arrow();
    else if (bottom)
        text = c.ai_chat_assistant_menu_new_text();
    else if (m_mouse_on_menu_btn)
        text = c.ai_chat_assistant_menu_hover_text();
    else
        text = c.ai_chat_assistant_menu_text();
    // Uses the same offsets as the icon. When the button was narrowed by the layout, the label
    // gets what is left and is shortened to fit, down to nothing.
    const int label_left = m_menu_btn_rect.left() + scale(11) + icon.width() + scale(5);
    const QRect label_rect(label_left,
                           m_menu_btn_rect.top(),
                           std::max(0, m_menu_btn_rect.right() + 1 - label_left),
                           m_menu_btn_rect.height());
    draw_text(ellipsize_text(round_box_text("ai_assistant"), m_menu_btn_font, label_rect.width()),
              m_menu_btn_font,
              text,
              255,
              label_rect,
              false,
              true);

    // A disabled menu button hides the chips as well, in line with mouse_down, which ignores
    // clicks then. The loop may stop at the first empty rectangle because layout_content places no
    // chip after one that did not fit.
    if (!m_disabled_menu_btn)
        for (int i = 0; i < m_history.size(); ++i) {
            const PTkqAIHistoryRec &rec = m_history.at(i);
            if (rec->rect.isEmpty())
                break;
            const TColor chip = i == m_mouse_down_history ? c.ai_chat_assistant_menu_mousedown_background()
                                : i == m_mouse_on_history ? c.ai_chat_assistant_menu_hover_background()
                                                          : c.ai_chat_assistant_menu_background();
            fill_round_rect(rec->rect, chip, 255, radius, true, false);
            if (top_row)
                frame_round_rect(rec->rect, c.ai_chat_assistant_menu_border(), 255, radius, scale(1), true, false);
            draw_text(rec->title, m_menu_btn_font, text, 255, rec->rect, true, true);
        }
    // Nothing of the box scrolls (its editor does, under its own bar): any
    // height here would count as overflow and show the base view's bar.
    return 0;
}

void TkqRoundRectTinyEditor::apply_theme()
{
    if (!m_editor)
        return;
    const TkqColors &c = colors();
    make_menu_icons();
    m_bg_color = c.ai_chat_input_background();
    m_border_color = c.ai_chat_input_border();
    m_editor->set_text_hint_color(kit_qcolor(c.ai_chat_input_placeholder()));
    m_editor->theme_changed();
    // After the editor's own theme colours: it sits on the frame's fill.
    m_editor->set_color(kit_qcolor(m_bg_color));
    m_send_btn->set_parent_color(m_bg_color);
    m_send_btn->set_color(c.ai_chat_input_send_btn_background());
    m_send_btn->set_disabled_color(c.ai_chat_input_send_btn_disabled_background());
    m_send_btn->set_mouseover_color(blend_colors(c.ai_chat_input_send_btn_background(), 0xFFFFFF, 204));
    m_send_btn->set_mousedown_color(c.ai_chat_input_send_btn_background());
    m_send_btn->set_font_color(c.ai_chat_input_send_btn_arrow());
    m_send_btn->set_disabled_text_color(c.ai_chat_input_send_btn_disabled_arrow());
    set_color(m_bg_color);
    update();
}

// ---- The editor's events --------------------------------------------------------

void TkqRoundRectTinyEditor::editor_key_down(QKeyEvent *event, bool *handled)
{
    // A plain Return is claimed even when nothing can be sent, so an empty box does not gain a
    // blank line. With a modifier such as Shift it is left to the editor. Escape calls on_cancel
    // but is not marked as handled.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        *handled = true;
        // The button's enabled state is the single rule for whether the text may be sent, for the
        // key as well as for the click.
        if (m_send_btn->isEnabled() && on_send)
            on_send(this);
    } else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (on_cancel)
            on_cancel(this);
    }
}

void TkqRoundRectTinyEditor::update_send_button()
{
    // Text made up of spaces and line breaks alone counts as empty.
    m_send_btn->setEnabled(isEnabled() && !m_editor->get_content().trimmed().isEmpty());
}

void TkqRoundRectTinyEditor::editor_changed()
{
    if (!m_editor)
        return;
    update_send_button();
    int content = m_editor->document_height();
    // An empty editor is measured by a sample line that mixes a descender, a Chinese character and
    // an emoji. This gives it the height of a tall line, so the box need not jump when the first
    // character is typed.
    if (m_editor->document().item_count() == 0 || m_editor->get_content().isEmpty()) {
        QFont font;
        set_default_ui_font(font);
        font.setPointSize(std::max(1, m_box_font.pointSize()));
        const QMargins margins = m_editor->margins();
        content = QFontMetrics(font).boundingRect(QStringLiteral("gH我😋")).height() + margins.top() + margins.bottom();
    }
    if (content != m_last_doc_height) {
        // Stored before the dry run, because auto_height reads it. Nothing is resized here: the
        // owner is only told that another height is wanted.
        m_last_doc_height = content;
        if (auto_height(true) && on_needs_place_controls)
            on_needs_place_controls(this);
    }
}

// ---- Mouse ------------------------------------------------------------------------

int TkqRoundRectTinyEditor::chip_at(QPoint p) const
{
    // Gives the index into m_history, or -1 for none. An empty rectangle ends the search, just as
    // it ends the painting.
    for (int i = 0; i < m_history.size(); ++i) {
        const QRect &r = m_history.at(i)->rect;
        if (r.isEmpty())
            break;
        if (r.contains(p))
            return i;
    }
    return -1;
}

void TkqRoundRectTinyEditor::mouse_move(int x, int y)
{
    // Near the right edge a hidden scrollbar is brought up, but only after a delay. The pointer is
    // read afresh then, since x is out of date by that time and the box itself may be gone.
    if (m_editor && m_editor->isVisible() && m_editor_scrollbar->isHidden() &&
        x >= width() - m_editor_scrollbar->width() && x <= width()) {
        QPointer<TkqRoundRectTinyEditor> self(this);
        delay().run(
            [self] {
                if (!self || !self->m_editor)
                    return;
                const int cx = self->mapFromGlobal(QCursor::pos()).x();
                if (cx >= self->width() - self->m_editor_scrollbar->width() && cx <= self->width())
                    self->m_editor->show_vscrollbar();
            },
            kRoundBoxScrollbarApproachMs);
    }
    const QPoint p(x, y);
    // While a press is held no new hover starts, so dragging over other chips does not light them
    // up.
    const bool pressed = m_mouse_down_menu_btn || m_mouse_down_history >= 0;
    bool changed = false;
    if (!m_disabled_menu_btn && !pressed) {
        const int chip = chip_at(p);
        // The hit area is one pixel larger to the right and bottom. Press and release use the same
        // area, so all three agree on where the button is.
        if (m_menu_btn_rect.adjusted(0, 0, 1, 1).contains(p)) {
            changed = m_mouse_on_history != -1 || !m_mouse_on_menu_btn;
            m_mouse_on_history = -1;
            m_mouse_on_menu_btn = true;
            setCursor(Qt::PointingHandCursor);
        } else if (chip >= 0) {
            changed = m_mouse_on_menu_btn || m_mouse_down_menu_btn || m_mouse_on_history != chip;
            m_mouse_on_menu_btn = false;
            m_mouse_down_menu_btn = false;
            m_mouse_on_history = chip;
            setCursor(Qt::PointingHandCursor);
        } else {
            changed = m_mouse_on_menu_btn;
            m_mouse_on_menu_btn = false;
            setCursor(Qt::ArrowCursor);
        }
    } else {
        changed = m_mouse_on_menu_btn;
        m_mouse_on_menu_btn = false;
        setCursor(Qt::ArrowCursor);
    }
    if (changed)
        update();
}

void TkqRoundRectTinyEditor::mouse_down(int x, int y, bool left, bool, bool)
{
    if (!left || m_disabled_menu_btn)
        return;
    const QPoint p(x, y);
    // The enlarged area is one pixel wide even for a button of width 0, so the width is tested as
    // well.
    if (m_menu_btn_rect.adjusted(0, 0, 1, 1).contains(p) && m_menu_btn_rect.width() > 0) {
        m_mouse_down_menu_btn = true;
        m_mouse_on_history = m_mouse_down_history = -1;
        update();
    } else if (const int chip = chip_at(p); chip >= 0) {
        // A press only remembers its target; the action follows on release. Button and chip
        // exclude each other, so each branch clears the other's state.
        m_mouse_down_history = chip;
        m_mouse_on_menu_btn = m_mouse_down_menu_btn = false;
        update();
    }
}

void TkqRoundRectTinyEditor::mouse_up(int x, int y, bool left, bool, bool)
{
    if (!left)
        return;
    const QPoint p(x, y);
    // The actions are handed to the main thread with this guarded pointer, so one that runs after
    // the box is destroyed does nothing.
    QPointer<TkqRoundRectTinyEditor> self(this);
    if (m_mouse_down_menu_btn) {
        // Cleared wherever the release happens, so dragging off the button before letting go
        // cancels the click.
        m_mouse_down_menu_btn = false;
        update();
        if (m_menu_btn_rect.adjusted(0, 0, 1, 1).contains(p) && !m_disabled_menu_btn)
            TkqThread::dispatch_to_main_thread([self] {
                if (self)
                    self->popup_the_menu();
            });
    }
    if (m_mouse_down_history >= 0) {
        const int chip = m_mouse_down_history;
        m_mouse_down_history = -1;
        // The release has to be on the chip that was pressed; letting go over another one does
        // nothing.
        if (chip_at(p) == chip && !m_disabled_menu_btn && chip < m_history.size()) {
            // The id is copied because update_history may have rebuilt the list by the time the
            // callback runs.
            const QString feature_id = m_history.at(chip)->feature_id;
            TkqThread::dispatch_to_main_thread([self, feature_id] {
                if (self && self->on_history)
                    self->on_history(self, feature_id);
            });
        }
        update();
    }
}

void TkqRoundRectTinyEditor::mouse_leave()
{
    // Leaving the box also forgets a press, so a later release triggers nothing.
    m_mouse_on_menu_btn = m_mouse_down_menu_btn = false;
    m_mouse_on_history = m_mouse_down_history = -1;
    update();
}

QPoint TkqRoundRectTinyEditor::menu_popup_point() const
{
    const int items = m_menu ? int(m_menu->actions().size()) : 0;
    // A rough menu height, used just to choose the side. Eight entries at a scale of 1 give 206:
    // with the button's bottom at 900 and the work area ending at 1040, 1106 is too low and the
    // menu goes above.
    const int estimate = scale(25) * items + scale(6);
    const QPoint bottom_left = mapToGlobal(QPoint(m_menu_btn_rect.left(), m_menu_btn_rect.bottom() + 1));
    // The screen under the box's centre decides. If that point is on no screen, the widget's own
    // is used, and without any screen the menu opens below.
    QScreen *screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
    if (!screen)
        screen = this->screen();
    const int work_bottom = screen ? screen->availableGeometry().bottom() + 1 : INT_MAX;
    if (bottom_left.y() + estimate > work_bottom)
        return mapToGlobal(m_menu_btn_rect.topLeft());
    return bottom_left;
}

void TkqRoundRectTinyEditor::popup_the_menu()
{
    if (!m_menu || m_showing_menu)
        return;
    const QPoint at = menu_popup_point();
    menu_utils().popup_menu(m_menu);
    m_showing_menu = true;
    ++m_menu_close_generation; // a reset still pending belongs to an earlier showing
    QPoint at_menu = at;
    // menu_popup_point returns the button's top when the menu belongs above, which shows as a y
    // smaller than the button's bottom edge. With a top of 860, a bottom edge of 891 and a menu
    // 200 high, it opens at 660.
    if (at.y() < mapToGlobal(QPoint(0, m_menu_btn_rect.bottom() + 1)).y())
        at_menu.ry() -= m_menu->sizeHint().height(); // above: its bottom on the button's top
    m_menu->popup(at_menu);
}

// ---- Enabled state and colour ---------------------------------------------------------

void TkqRoundRectTinyEditor::apply_enabled()
{
    if (!m_editor)
        return;
    // This overwrites what set_menu_disabled stored. To keep the menu off in an enabled box, it
    // has to be set again after the box is enabled.
    m_disabled_menu_btn = !isEnabled();
    m_editor->setEnabled(isEnabled());
    update_send_button();
    update();
}

void TkqRoundRectTinyEditor::changeEvent(QEvent *event)
{
    TkqBaseView::changeEvent(event);
    // Qt also sends this event when a parent is enabled or disabled, so the box follows its
    // surroundings.
    if (event->type() == QEvent::EnabledChange)
        apply_enabled();
}
