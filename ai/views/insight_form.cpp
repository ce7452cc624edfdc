/*
 * Draws and runs a popup palette of editor commands (AI entries, a grid of formatting marks,
 * insert rows) that is steered by keys or mouse while the focus stays with the editor. render() is
 * the centre: it paints m_cache and in the same pass records m_item_areas and m_disabled_items,
 * which the mouse handlers and navigate() then read, so a change of state needs a new render()
 * before they are used. m_menus_stack holds the lists of the open submenus, and an empty stack
 * means the main page. Choosing an entry ends in open_submenu(), which goes one level down or
 * hides the window and reports to the delegate. The editor holds the window through the link class
 * at the end, which forwards calls as long as the window exists.
 */
#include "ai/views/insight_form.h"

#include "ai/ai.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

// Unscaled sizes; sc() adapts them to the form before use. Rows follow each other every 24 + 3 =
// 27 units, and grid cells every 34, which leaves 34 - 27 = 7 between neighbours.
constexpr int kInsightWidth = 220;
constexpr int kInsightRowHeight = 24;
constexpr int kInsightCell = 27;
constexpr int kInsightCellStep = 34;
constexpr int kInsightMargin = 3;
constexpr int kInsightGap = 10;

// Each name is at once the picture name, the area name and the feature id handed to the delegate.
// The order here is the drawing order, and so the order in which navigation sees the cells.
const QStringList &insight_grid()
{
    static const QStringList names{"kb_heading1",
                                   "kb_heading2",
                                   "kb_heading3",
                                   "kb_heading4",
                                   "kb_unordered_list",
                                   "kb_ordered_list",
                                   "kb_bold",
                                   "kb_emphasis",
                                   "kb_delete",
                                   "kb_marked",
                                   "kb_comment",
                                   "kb_code",
                                   "kb_quote_block",
                                   "kb_comment_block",
                                   "kb_code_block",
                                   "kb_sep",
                                   "kb_escape"};
    return names;
}

const QStringList &insight_insert_rows()
{
    static const QStringList names{"insert_image", "insert_link", "insert_table", "insert_footnote", "insert_date"};
    return names;
}

// The picture at a row's right end: a submenu mark or the Enter mark.
QString insight_hint(const QString &name)
{
    // Built once, on the first call, so the submenu lists are those get_ai() gives at that moment.
    // A name outside the map yields an empty string, which draw_rows() takes as no mark.
    static const QHash<QString, QString> hints = [] {
        QHash<QString, QString> h;
        for (const char *n : {"nivra_ai",
                              "ai_polish",
                              "ai_changetone",
                              "ai_changestyle_selfmedia",
                              "ai_adjust",
                              "ai_translate",
                              "ai_img2txt"})
            h.insert(QString::fromLatin1(n), QStringLiteral("kb_next"));
        QStringList enter{
            "ask_ai", "ai_brainstorm", "ai_outline", "ai_summary", "ai_fixspelling", "ai_review", "chat_shendu"};
        enter += insight_insert_rows();
        // The entries inside the submenus run a command directly, so they get the Enter mark too.
        for (const char *parent :
             {"ai_polish", "ai_changetone", "ai_changestyle_selfmedia", "ai_adjust", "ai_translate", "ai_img2txt"})
            enter += get_ai().subitems().value(QString::fromLatin1(parent));
        // The parents are already in the map at this point; the contains() test keeps their
        // submenu mark if a name turns up in both groups. The "-" separators get no mark.
        for (const QString &n : enter)
            if (n != QLatin1String("-") && !h.contains(n))
                h.insert(n, QStringLiteral("kb_enter"));
        return h;
    }();
    return hints.value(name);
}

QString insight_text(const QString &name)
{
    // The rows are drawn with drawText() without a mnemonic flag, which would show both characters
    // of an escaped ampersand: "A && B" has to become "A & B" first.
    return lang_res().get(name).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

TInsightForm::TInsightForm(QWidget *owner, IkqInsightFormDelegate *delegate)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_delegate(delegate)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // paintEvent() covers the whole window with the opaque m_cache, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves would arrive only while a button is held, and hovering could not
    // select a row.
    setMouseTracking(true);
    m_cur_selected_feature = insight_top_entry(m_hide_ai);
    messages().add_observer(this);
    render();
}

TInsightForm::~TInsightForm()
{
    // Ends the registration made in the constructor, so that no message is sent to a destroyed
    // window.
    messages().remove_observer(this);
}

int TInsightForm::sc(int px) const
{
    return kit_scale(this, px);
}

QStringList TInsightForm::area_names() const
{
    // Names in drawing order, disabled entries included and separators left out, since draw_rows()
    // records no area for those.
    QStringList names;
    for (const TkqItemRectRec &area : m_item_areas)
        names.append(area.name);
    return names;
}

void TInsightForm::set_hide_ai(bool value)
{
    m_hide_ai = value;
    // The nivra_ai row is no longer drawn on the main page, so the selection moves to the first
    // grid cell instead of staying on an invisible entry.
    if (value && m_cur_selected_feature == QLatin1String("nivra_ai"))
        m_cur_selected_feature = QStringLiteral("kb_heading1");
    render();
}

void TInsightForm::show_noactive(bool at_empty, bool full_empty, bool enough)
{
    m_cur_selected_feature = insight_top_entry(m_hide_ai);
    m_at_empty = at_empty;
    m_full_empty = full_empty;
    m_enough = enough;
    m_mouse_moving = false;
    // (-100, -100) means that no pointer position is known yet. The first move after a show is
    // then only recorded, so a palette that opens under a resting pointer does not change its
    // selection.
    m_last_mouse_point = QPoint(-100, -100);
    // Rendered before show() so that the window appears with its final size and contents.
    render();
    if (!isVisible())
        show();
}

bool TInsightForm::ai_disabled() const
{
    return m_delegate && m_delegate->ai_items_disabled();
}

bool TInsightForm::entry_disabled(const QString &name, bool ai_off) const
{
    // With the AI items enabled nothing is disabled. Otherwise the two names below are disabled
    // outright, and other entries only if they have an AI type whose result for "editor" goes to
    // "chat"; a name without a type stays usable.
    if (!ai_off)
        return false;
    if (name == QLatin1String("ask_ai") || name == QLatin1String("ai_brainstorm"))
        return true;
    const TkqAI &ai = get_ai();
    const QString type = ai.get_ai_type_by_feature_id(name);
    return !type.isEmpty() && ai.get_result_at_by_ai_type(type, QStringLiteral("editor")) == QLatin1String("chat");
}

QString TInsightForm::submenu_key(const QString &name) const
{
    // Only nivra_ai has variants of its list, and a fully empty document takes precedence over an
    // empty place. An empty result means that the entry has no submenu and is a command by itself.
    QString key = name;
    if (name == QLatin1String("nivra_ai")) {
        if (m_full_empty)
            key = QStringLiteral("nivra_ai_full_empty");
        else if (m_at_empty)
            key = QStringLiteral("nivra_ai_at_empty");
    }
    return get_ai().subitems().contains(key) ? key : QString();
}

QPixmap TInsightForm::picture(const QString &name) const
{
    QPixmap pixmap = TkqImages::load_image(name, this, true);
    // With the ratio set, deviceIndependentSize() gives layout units: a picture 32 pixels wide at
    // ratio 2 counts as 16.
    if (!pixmap.isNull())
        pixmap.setDevicePixelRatio(devicePixelRatioF());
    return pixmap;
}

// Draws from y downwards and leaves y below the last row, where the caller goes on. It appends to
// the areas and the disabled list without clearing them; render() does that once, before the first
// call.
void TInsightForm::draw_rows(QPainter &p, const QStringList &names, int &y, bool ai_off)
{
    const TkqColors &c = colors();
    const int w = width();
    const int row_h = sc(kInsightRowHeight);
    const int margin = sc(kInsightMargin);
    const int gap = sc(kInsightGap);
    QFont font = p.font();
    set_default_ui_font(font);
    font.setPointSize(scale_to_form(10, this));
    p.setFont(font);
    for (const QString &name : names) {
        if (name == QLatin1String("-")) {
            const int mid = y + row_h / 4;
            p.setPen(kit_qcolor(c.insight_separator()));
            p.drawLine(0, mid, w, mid);
            y += row_h / 2 + margin;
            continue;
        }
        const QRect row(0, y, w, row_h);
        const bool disabled = entry_disabled(name, ai_off);
        if (disabled)
            m_disabled_items.append(name);
        // A disabled row is not highlighted even if the selection still names it.
        const bool selected = !disabled && name == m_cur_selected_feature;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(margin, y, w - 2 * margin, row_h), sc(8), sc(8));
            p.fillPath(path, kit_qcolor(c.insight_selected_row_background(m_mouse_moving)));
        }
        QString pic_name = name == QLatin1String("ask_ai") ? QStringLiteral("nivra_ai") : name;
        // A disabled row takes the opposite picture variant from the theme's normal one. An
        // enabled row uses the white variant if the theme does, or if the selection background
        // calls for it.
        const bool white =
            disabled ? !c.insight_icon_white()
                     : c.insight_icon_white() || (selected && c.insight_selected_row_icon_white(m_mouse_moving));
        if (white)
            pic_name += QStringLiteral("_w");
        // Start of the text when there is no picture. With one 16 units wide the offset is (24 -
        // 16) / 2 = 4, and the text starts at 3 + 4 + 16 + 10 = 33.
        int text_left = margin + gap;
        const QPixmap pic = picture(pic_name);
        if (!pic.isNull()) {
            const QSizeF size = pic.deviceIndependentSize();
            const int offset = int((row_h - size.height()) / 2);
            // The other variant alone is too close to the enabled look on
            // coloured pictures.
            p.setOpacity(disabled ? 0.45 : 1.0);
            p.drawPixmap(QPointF(margin + offset, y + offset), pic);
            p.setOpacity(1.0);
            text_left = margin + offset + int(size.width()) + gap;
        }
        // AI rows get a common minimum indent, so their texts line up even where a picture is
        // absent or narrow.
        if (name == QLatin1String("nivra_ai") || name == QLatin1String("chat_shendu") ||
            name.startsWith(QLatin1String("ai_")))
            text_left = std::max(text_left, sc(32));
        // The mark at the right end shortens the text. A mark 16 units wide starts at 220 - 3 - 4
        // - 16 = 197, so the text is elided at 197 - 10 = 187.
        int text_right = w - margin;
        const QString hint = insight_hint(name);
        if (!hint.isEmpty()) {
            const QPixmap hint_pic = picture(hint + (white ? QStringLiteral("_w") : QString()));
            if (!hint_pic.isNull()) {
                const QSizeF size = hint_pic.deviceIndependentSize();
                const int offset = int((row_h - size.height()) / 2);
                const int left = w - margin - offset - int(size.width());
                p.drawPixmap(QPointF(left, y + offset), hint_pic);
                text_right = left - gap;
            }
        }
        const TColor text_color = disabled   ? c.insight_disabled_row_text()
                                  : selected ? c.insight_selected_row_text(m_mouse_moving)
                                             : c.editor_text();
        p.setPen(kit_qcolor(text_color));
        // The width is kept from going negative when picture and mark leave no room for text.
        const QRect text_rect(text_left, y, std::max(0, text_right - text_left), row_h);
        p.drawText(text_rect,
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(insight_text(name), Qt::ElideRight, text_rect.width()));
        // Disabled rows are recorded as well; the mouse handlers and navigate() look them up in
        // m_disabled_items.
        m_item_areas.append({name, row});
        y += row_h + margin;
    }
}

// Rebuilds areas, disabled list and picture for the page on top of the stack, fits the window to
// the result and returns its height in logical units.
int TInsightForm::render()
{
    m_item_areas.clear();
    m_disabled_items.clear();
    const TkqColors &c = colors();
    const int w = sc(kInsightWidth);
    // The width must be right before any drawing, because draw_rows() lays out its rows by
    // width(). The height is provisional here and is set at the end.
    if (width() != w)
        resize(w, std::max(height(), 1));
    // Asked once per drawing, so that all rows follow the same answer.
    const bool ai_off = ai_disabled();

    // The height comes out of the drawing: draw into a tall page, then cut.
    const qreal dpr = devicePixelRatioF();
    // Content below 1200 scaled units would be lost, so a page has to fit into that height.
    QImage page(QSize(w, sc(1200)) * dpr, QImage::Format_RGB32);
    page.setDevicePixelRatio(dpr);
    page.fill(kit_qcolor(c.editor_background()));
    int y = sc(5);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_menus_stack.isEmpty()) {
            if (!m_hide_ai) {
                QString root = QStringLiteral("nivra_ai");
                if (m_full_empty)
                    root = QStringLiteral("nivra_ai_full_empty");
                else if (m_at_empty)
                    root = QStringLiteral("nivra_ai_at_empty");
                // Where there is text enough, the short list stands in for the submenu's own list.
                // Of either, at most three entries follow the nivra_ai row; a shorter or absent
                // list simply gives fewer rows.
                const QStringList entries =
                    (!m_full_empty && !m_at_empty && m_enough) ? ai_short_list() : get_ai().subitems().value(root);
                draw_rows(p, QStringList{QStringLiteral("nivra_ai")} + entries.mid(0, 3), y, ai_off);
                p.setPen(kit_qcolor(c.insight_separator()));
                p.drawLine(0, y, w, y);
                y += sc(6);
            }
            const QStringList &grid = insight_grid();
            const int cell_w = sc(kInsightCell), cell_h = sc(kInsightRowHeight);
            for (int i = 0; i < grid.size(); ++i) {
                const int col = i % kInsightGridColumns;
                // Column 0 starts at 5 units, column 1 at 5 + 34 = 39.
                const QRect cell(sc(5) + col * sc(kInsightCellStep), y, cell_w, cell_h);
                const bool selected = grid[i] == m_cur_selected_feature;
                if (selected) {
                    QPainterPath path;
                    path.addRoundedRect(QRectF(cell), sc(8), sc(8));
                    p.fillPath(path, kit_qcolor(c.insight_selected_row_background(m_mouse_moving)));
                }
                const bool white =
                    c.insight_icon_white() || (selected && c.insight_selected_row_icon_white(m_mouse_moving));
                const QPixmap pic = picture(grid[i] + (white ? QStringLiteral("_w") : QString()));
                if (!pic.isNull()) {
                    const QSizeF size = pic.deviceIndependentSize();
                    p.drawPixmap(QPointF(cell.left() + (cell.width() - size.width()) / 2,
                                         cell.top() + (cell.height() - size.height()) / 2),
                                 pic);
                }
                m_item_areas.append({grid[i], cell});
                // y moves on after a full row, and also after the last cell, so that a partly
                // filled last row is not overdrawn by the separator.
                if (col == kInsightGridColumns - 1 || i == grid.size() - 1)
                    y += cell_h + sc(5);
            }
            p.setPen(kit_qcolor(c.insight_separator()));
            p.drawLine(0, y, w, y);
            y += sc(6);
            draw_rows(p, insight_insert_rows(), y, ai_off);
        } else {
            draw_rows(p, m_menus_stack.last(), y, ai_off);
        }
    }
    const int h = y;
    // copy() counts in device pixels: 220 units at ratio 1.5 are 330 pixels. The copy gets its
    // ratio set again so that it is drawn at its logical size.
    m_cache = page.copy(0, 0, int(w * dpr), int(h * dpr));
    m_cache.setDevicePixelRatio(dpr);
    {
        // A frameless window has no edge of its own.
        QPainter p(&m_cache);
        p.setPen(QColor::fromRgba(window_frame_color()));
        // The frame is inset by half a device pixel on every side: at ratio 2 it runs from 0.25 to
        // w - 0.25.
        p.drawRect(QRectF(0.5 / dpr, 0.5 / dpr, w - 1.0 / dpr, h - 1.0 / dpr));
    }
    if (height() != h || width() != w)
        resize(w, h);
    update();
    return h;
}

void TInsightForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_cache);
}

// Needs m_disabled_items of the page now shown, so render() must have run for it. If the name is
// disabled, the first usable fallback is taken; with none, the selection ends up empty.
void TInsightForm::select_feature(const QString &name, const QStringList &fallback)
{
    m_cur_selected_feature = name;
    if (!m_disabled_items.contains(name))
        return;
    m_cur_selected_feature.clear();
    for (const QString &other : fallback)
        if (other != QLatin1String("-") && !m_disabled_items.contains(other)) {
            m_cur_selected_feature = other;
            return;
        }
}

// insight_navigate() decides from a snapshot of the state, and this method carries out its answer.
// The selection is stored before the action because open_submenu() works on it.
void TInsightForm::navigate(TkqInsightKey key)
{
    TkqInsightNavState state;
    state.areas = area_names();
    for (const QString &name : m_disabled_items)
        state.disabled.insert(name);
    state.selected = m_cur_selected_feature;
    state.in_submenu = !m_menus_stack.isEmpty();
    state.hide_ai = m_hide_ai;
    state.selected_has_submenu = !submenu_key(m_cur_selected_feature).isEmpty();
    const TkqInsightNavResult result = insight_navigate(state, key);
    // Key presses switch the highlight back from the mouse look to the keyboard look.
    m_mouse_moving = false;
    m_cur_selected_feature = result.selected;
    if (result.action == TkqInsightNavResult::open_submenu)
        open_submenu();
    else if (result.action == TkqInsightNavResult::close_submenu)
        close_submenu();
    else
        render();
}

void TInsightForm::key_up()
{
    navigate(TkqInsightKey::up);
}
void TInsightForm::key_down()
{
    navigate(TkqInsightKey::down);
}
void TInsightForm::key_left()
{
    navigate(TkqInsightKey::left);
}
void TInsightForm::key_right()
{
    navigate(TkqInsightKey::right);
}
void TInsightForm::key_home()
{
    navigate(TkqInsightKey::home);
}
void TInsightForm::key_end()
{
    navigate(TkqInsightKey::end);
}

void TInsightForm::key_confirm()
{
    m_mouse_moving = false;
    // Confirming with nothing usable selected only redraws, and the palette stays open.
    if (m_cur_selected_feature.isEmpty() || m_disabled_items.contains(m_cur_selected_feature)) {
        render();
        return;
    }
    open_submenu();
}

void TInsightForm::key_cancel()
{
    m_mouse_moving = false;
    close_submenu();
}

void TInsightForm::open_submenu()
{
    // A copy is needed: hide() below runs hideEvent(), which resets m_cur_selected_feature to the
    // top entry before the delegate is told the choice.
    const QString selected = m_cur_selected_feature;
    if (selected.isEmpty())
        return;
    const QString key = submenu_key(selected);
    if (key.isEmpty()) {
        // The delegate may free or re-show the palette: hide first.
        hide();
        if (m_delegate)
            m_delegate->insightform_done(selected);
        return;
    }
    const QStringList entries = get_ai().subitems().value(key);
    m_menus_stack.append(entries);
    // The disabled list of the submenu is known only once it is drawn.
    m_cur_selected_feature.clear();
    // This first pass only fills m_disabled_items for the new page; the render() at the end shows
    // the selection made from it. If the first of three entries is disabled, the second gets
    // selected.
    render();
    QStringList usable;
    for (const QString &entry : entries)
        if (entry != QLatin1String("-"))
            usable.append(entry);
    if (!usable.isEmpty())
        select_feature(usable.first(), usable);
    render();
}

void TInsightForm::close_submenu()
{
    // On the main page there is no level to leave, so closing means hiding the palette.
    if (m_menus_stack.isEmpty()) {
        hide();
        return;
    }
    // The stack keeps lists without their parent's name, so the parent is found by comparing the
    // list with those in subitems(). It becomes the selection, which puts the user back on the
    // entry that was opened.
    const QStringList inner = m_menus_stack.takeLast();
    QString parent;
    const QHash<QString, TkqStringArray> &subitems = get_ai().subitems();
    for (auto it = subitems.constBegin(); it != subitems.constEnd(); ++it)
        if (it.value() == inner) {
            parent = it.key();
            break;
        }
    // The two variant keys are not names of drawn rows; they stand for the nivra_ai row, so the
    // top entry is selected for them, as it is when no parent is found.
    if (parent.isEmpty() || parent == QLatin1String("nivra_ai_full_empty") ||
        parent == QLatin1String("nivra_ai_at_empty"))
        parent = insight_top_entry(m_hide_ai);
    m_cur_selected_feature = parent;
    render();
}

void TInsightForm::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    for (const TkqItemRectRec &area : std::as_const(m_item_areas)) {
        if (!area.rect.contains(at))
            continue;
        if (m_disabled_items.contains(area.name))
            return;
        m_cur_selected_feature = area.name;
        open_submenu();
        // Leave the loop at once: open_submenu() may have called render(), which clears the list
        // being walked.
        return;
    }
}

void TInsightForm::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const bool known = m_last_mouse_point != QPoint(-100, -100);
    // Only a real change of position counts. A repeated event at the same point must not take the
    // selection back from the keys.
    if (known && at != m_last_mouse_point) {
        for (const TkqItemRectRec &area : std::as_const(m_item_areas)) {
            if (area.rect.contains(at)) {
                // Nothing is redrawn while the pointer stays within the selected row. Over a
                // disabled row or between areas the selection remains as it was.
                if (area.name != m_cur_selected_feature && !m_disabled_items.contains(area.name)) {
                    select_feature(area.name, {});
                    m_mouse_moving = true;
                    render();
                }
                // render() has rebuilt m_item_areas, so neither the loop nor the area reference
                // may be used any further.
                break;
            }
        }
    }
    m_last_mouse_point = at;
}

// Serves the case that this window itself receives the keys; otherwise the editor calls the same
// key methods through the link.
void TInsightForm::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        key_up();
        break;
    case Qt::Key_Down:
        key_down();
        break;
    case Qt::Key_Left:
        key_left();
        break;
    case Qt::Key_Right:
        key_right();
        break;
    case Qt::Key_Home:
        key_home();
        break;
    case Qt::Key_End:
        key_end();
        break;
    case Qt::Key_Escape:
        close_submenu();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key_confirm();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TInsightForm::hideEvent(QHideEvent *event)
{
    // show_noactive() does not empty the stack itself, so clearing it here is what makes the next
    // show start on the main page.
    m_menus_stack.clear();
    m_cur_selected_feature = insight_top_entry(m_hide_ai);
    m_mouse_moving = false;
    m_last_mouse_point = QPoint(-100, -100);
    QWidget::hideEvent(event);
}

bool TInsightForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type()) {
        switch (static_cast<TkqMessageEvent *>(event)->msg()) {
        case MSG_THEME_CHANGED:
        case MSG_LANGUAGE_CHANGED:
            render();
            break;
        case MSG_SHUTTING_DOWN:
            hide();
            break;
        default:
            break;
        }
        // Program messages end here, the ones without a case included; they are not passed on to
        // QWidget.
        return true;
    }
    if (event->type() == QEvent::WindowActivate) {
        // A platform that activates every shown window (the window hints
        // notwithstanding) gets the activation handed back: the keyboard
        // stays with the editor.
        if (QWidget *owner = parentWidget()) {
            QPointer<QWidget> owner_window(owner->window());
            QPointer<QWidget> focus(owner);
            // Deferred to the next turn of the event loop, so the current activation is finished
            // first. Owner and window may be gone by then, hence the two guarded pointers.
            QTimer::singleShot(0, owner_window, [owner_window, focus] {
                if (!owner_window)
                    return;
                owner_window->activateWindow();
                if (focus && !focus->hasFocus())
                    focus->setFocus(Qt::ActiveWindowFocusReason);
            });
        }
    }
    // The new screen may have another pixel ratio, and m_cache was drawn for the old one.
    if (event->type() == QEvent::ScreenChangeInternal)
        render();
    return QWidget::event(event);
}

// ---- The editor's side ----

namespace {

// The form is a child of the owner widget, so Qt may delete it before this link goes. The guarded
// pointer then turns null and each call becomes a no-op or returns an empty value.
class TkqInsightFormLink final : public IkqInsightForm
{
public:
    TkqInsightFormLink(QWidget *owner, IkqInsightFormDelegate *delegate) : m_form(new TInsightForm(owner, delegate)) {}
    // Deleting a null pointer does nothing, so this also holds when the owner has already deleted
    // the form.
    ~TkqInsightFormLink() override { delete m_form.data(); }

    void key_up() override
    {
        if (m_form)
            m_form->key_up();
    }
    void key_down() override
    {
        if (m_form)
            m_form->key_down();
    }
    void key_right() override
    {
        if (m_form)
            m_form->key_right();
    }
    void key_left() override
    {
        if (m_form)
            m_form->key_left();
    }
    void key_home() override
    {
        if (m_form)
            m_form->key_home();
    }
    void key_end() override
    {
        if (m_form)
            m_form->key_end();
    }
    void key_cancel() override
    {
        if (m_form)
            m_form->key_cancel();
    }
    void key_confirm() override
    {
        if (m_form)
            m_form->key_confirm();
    }
    void show_noactive(bool at_empty, bool full_empty, bool enough) override
    {
        if (m_form)
            m_form->show_noactive(at_empty, full_empty, enough);
    }
    void set_hide_ai(bool hide) override
    {
        if (m_form)
            m_form->set_hide_ai(hide);
    }
    bool visible() const override { return m_form && m_form->isVisible(); }
    void hide() override
    {
        if (m_form)
            m_form->hide();
    }
    QRect geometry() const override { return m_form ? m_form->geometry() : QRect(); }
    void move_to(int left, int top) override
    {
        // The form is a top-level window, so left and top are screen coordinates, as is
        // geometry().
        if (m_form)
            m_form->move(left, top);
    }
    TInsightForm *form() const { return m_form.data(); }

private:
    QPointer<TInsightForm> m_form;
};

} // namespace

// The caller owns the link, and with it the form. The delegate must outlive the form, which asks
// it on every render() whether the AI items are disabled.
std::unique_ptr<IkqInsightForm> make_insight_form(QWidget *owner, IkqInsightFormDelegate *delegate)
{
    return std::make_unique<TkqInsightFormLink>(owner, delegate);
}

TInsightForm *insight_form_window(IkqInsightForm *form)
{
    // Gives null for a null argument, for another implementation of the interface, and after the
    // form has been deleted.
    auto *link = dynamic_cast<TkqInsightFormLink *>(form);
    return link ? link->form() : nullptr;
}
