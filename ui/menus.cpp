/*
 * Draws and measures popup menus in the theme colours through one shared proxy style, and tracks
 * which announced menus are open. Preparing a menu sets its palette and style and walks its items
 * and submenus; Qt then asks the style for sizes and painting, where each item is turned into an
 * ItemData taken from its action, or from the style option when no action can be found. Tracking
 * runs separately through an application-wide event filter: popup_menu leaves a pending menu, the
 * next QMenu to show takes it, and hiding or destroying that window unbinds it and runs the
 * registered handler.
 */
#include "ui/menus.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/main_form.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <cmath>
#include <memory>

namespace menus_impl {

constexpr TColor kSwatchGrey = 0x938E8E; // #8E8E93 as 0x00BBGGRR
const char kImageIndexProperty[] = "imageIndex";
const char kMenuShortcutProperty[] = "menuShortcut";
const char kMenuShortcutLabelProperty[] = "menuShortcutLabelOnly";

// What one item shows, read from its action (or, without one, from the
// style option alone).
struct ItemData {
    QString caption;
    QKeySequence shortcut;
    QString shortcut_text; // the platform's, for an item whose option carried one
    QString hint;
    int image_index = -1;
    bool separator = false;
    bool checked = false;
    bool enabled = true;
    bool selected = false;
    bool submenu = false;
};

// The caption "-" counts as well as Qt's own flag, so an action that has not been through
// init_menuitem is still measured and drawn as a line.
bool is_separator(const QAction *action)
{
    return action->isSeparator() || action->text() == QLatin1String("-");
}

// An action without the property yields an invalid variant, which becomes -1 rather than toInt's
// 0. For -1 both menu_picture_name and menu_heading_label return nothing, so the item gets no
// mark.
int image_index_of(const QAction *action)
{
    const QVariant v = action->property(kImageIndexProperty);
    return v.isValid() ? v.toInt() : -1;
}

// The action knows nothing of highlighting, so selected stays false here; drawControl sets it, and
// overwrites enabled, from the option's state.
ItemData item_from_action(const QAction *action)
{
    ItemData d;
    d.caption = action->text();
    d.shortcut = menu_item_shortcut(action);
    d.shortcut_text = d.shortcut.toString(QKeySequence::NativeText);
    d.hint = action->statusTip();
    d.image_index = image_index_of(action);
    d.separator = is_separator(action);
    d.checked = action->isChecked();
    d.enabled = action->isEnabled();
    d.submenu = action->menu() != nullptr;
    return d;
}

// Qt joins caption and shortcut with a tab: "Open\tCtrl+O" gives the caption "Open" and the
// shortcut text "Ctrl+O". The hint stays empty and image_index stays -1, so an item read this way
// has no swatch, dash, picture or heading label.
ItemData item_from_option(const QStyleOptionMenuItem *opt)
{
    ItemData d;
    d.caption = opt->text.section(u'\t', 0, 0);
    d.shortcut_text = opt->text.section(u'\t', 1);
    d.separator = opt->menuItemType == QStyleOptionMenuItem::Separator;
    d.checked = opt->checkType != QStyleOptionMenuItem::NotCheckable && opt->checked;
    d.enabled = opt->state & QStyle::State_Enabled;
    d.submenu = opt->menuItemType == QStyleOptionMenuItem::SubMenu;
    return d;
}

// The form whose PPI sizes a menu's items: the window of the widget it was
// made for; a menu without one (or a submenu) is its own window.
const QWidget *menu_form(const QWidget *menu)
{
    if (!menu)
        return nullptr;
    const QWidget *parent = menu->parentWidget();
    return parent ? parent->window() : menu;
}

// With no widget at all, the screen's PPI stands in for the form's.
int menu_ppi(const QWidget *menu)
{
    const QWidget *form = menu_form(menu);
    return form ? form_ppi(form) : screen_ppi();
}

// The point size is scaled for the same form that menu_ppi uses, so text and pixel distances grow
// together. Measuring and drawing must both take their font from here, or the widths would not fit
// the text.
QFont menu_font(const QWidget *menu, int pt, bool bold = false)
{
    QFont font;
    set_default_ui_font(font);
    font.setPointSize(scale_to_form(pt, menu_form(menu)));
    font.setBold(bold);
    return font;
}

// A menu without the property reads as 0 and so is not wide.
bool is_wide_menu(const QWidget *menu)
{
    return menu && menu->property("tag").toInt() == 1;
}

int px(int value, int ppi)
{
    return scale_by_ppi(value, ppi);
}

// The action an option measures: Qt hands the style only the option, so the
// menu's visible actions of the same kind and caption are the candidates.
// Qt's menus widen every item by the widest shortcut of an action's own;
// shortcuts kept in the item property (set_menu_item_shortcut) get the
// same room.
int property_shortcut_column(const QMenu *menu, const QFont &font)
{
    // Two metrics are needed because the two kinds of shortcut are measured in different fonts:
    // the property ones in the font draw_item uses, the actions' own in the menu's font.
    const QFontMetrics metrics(font);
    const QFontMetrics qt_metrics(menu->font());
    int own = 0, qt = 0;
    for (const QAction *action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        // An action with a shortcut of its own counts only on Qt's side, even if it carries the
        // property too.
        if (!action->shortcut().isEmpty())
            qt = std::max(qt, qt_metrics.horizontalAdvance(action->shortcut().toString(QKeySequence::NativeText)));
        else if (const QKeySequence keys = menu_item_shortcut(action); !keys.isEmpty())
            own = std::max(own, metrics.horizontalAdvance(menu_shortcut_text(keys)));
    }
    // Only the shortfall is added: with own 60 and qt 45 the items grow by 15, with own 40 and qt
    // 45 by nothing.
    return std::max(0, own - qt);
}

// Finds the actions an option may stand for. Two items with the same caption are both returned,
// since the option cannot tell them apart; the caller then takes the larger width.
QList<const QAction *> measured_candidates(const QMenu *menu, const QStyleOptionMenuItem *opt)
{
    QList<const QAction *> found;
    const bool separator = opt->menuItemType == QStyleOptionMenuItem::Separator;
    for (const QAction *action : menu->actions()) {
        if (!action->isVisible() || is_separator(action) != separator)
            continue;
        // Any visible separator matches, as its text does not matter. Otherwise the text must be
        // the caption alone or the caption followed by a tab and shortcut; requiring the tab keeps
        // "Open" from matching "Open Recent".
        if (separator || opt->text == action->text() || opt->text.startsWith(action->text() + u'\t'))
            found.append(action);
    }
    return found;
}

// Centres a picture in the 30 px column at the item's left edge, and draws nothing when the image
// cannot be loaded. The main form chooses the image size when there is one; the given PPI is used
// only without it.
void draw_picture(QPainter &p, const QString &name, const QRect &r, int ppi)
{
    const QWidget *shown_on = main_form();
    const QPixmap picture =
        shown_on ? TkqImages::load_image(name, shown_on, true) : TkqImages::load_image_for_ppi(name, ppi, true);
    if (picture.isNull())
        return;
    // The size in logical units is the one the painter works in; the raw pixel size would put a
    // high-density pixmap off centre.
    const QSizeF size = picture.deviceIndependentSize();
    const int column = px(30, ppi);
    p.drawPixmap(QPointF(r.left() + int((column - size.width()) / 2), r.top() + int((r.height() - size.height()) / 2)),
                 picture);
}

// Paints one item from back to front: background, caption, shortcut, then the marks in the left
// columns and the submenu arrow. The painter is saved first and restored on both ways out, because
// fonts, pens and the antialiasing hint change along the way.
void draw_item(QPainter &p, const QRect &r, const ItemData &d, const QWidget *menu)
{
    const int ppi = menu_ppi(menu);
    TkqColors &c = colors();
    const int h = r.height();
    p.save();
    if (d.separator) {
        p.fillRect(r, kit_qcolor(c.window_background()));
        const int y = r.top() + h / 2;
        // Both corners share the same y, which makes a QRect one pixel high.
        p.fillRect(QRect(QPoint(r.left() + px(20, ppi), y), QPoint(r.right() - px(5, ppi), y)),
                   kit_qcolor(c.editor_flag()));
        p.restore();
        return;
    }
    p.fillRect(r, kit_qcolor(d.selected ? c.sheet_card_selected_focus_background() : c.window_background()));
    const QFont font = menu_font(menu, 10);
    // Disabled wins over selected, so a highlighted disabled item keeps its grey text on the
    // selected background.
    const TColor font_color = !d.enabled ? c.gray_text() : d.selected ? c.sheet_card_selected_focus_text() : c.text();
    p.setFont(font);
    p.setPen(kit_qcolor(font_color));
    TColor swatch = 0;
    const bool has_swatch = parse_tag_color(d.hint, swatch);
    // The 12 px step from 32 to 44 makes room for the swatch and is the same 12 px that
    // menu_item_width adds. Change the two together.
    const QRect caption_rect(QPoint(r.left() + px(has_swatch ? 44 : 32, ppi), r.top()), r.bottomRight());
    p.drawText(caption_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, d.caption);
    // An item read from its option has an empty key sequence, so no fixed text is found and the
    // text Qt supplied is used.
    QString shortcut = menu_fixed_shortcut_text(d.shortcut);
    if (shortcut.isEmpty())
        shortcut = d.shortcut_text;
    if (!shortcut.isEmpty()) {
        const int tw = QFontMetrics(font).horizontalAdvance(shortcut);
        // QRect::right() is the last pixel inside, hence the + 1. At 96 PPI, with right() at 199
        // and a text 40 wide, drawing starts at 200 - 40 - 15 = 145 and leaves 15 px free at the
        // edge.
        p.drawText(QRect(QPoint(r.right() + 1 - tw - px(15, ppi), r.top()), r.bottomRight()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   shortcut);
    }
    // White pictures are used on a dark theme and also on the selected background of a light one.
    const bool white = c.is_dark() || d.selected;
    if (d.checked)
        draw_picture(p, white ? "checked_w" : "checked", r, ppi);
    p.setRenderHint(QPainter::Antialiasing);
    // The dash sits in the check column, so it gives way to the check picture when the item is
    // checked.
    if (d.hint.contains(QLatin1String("tag-mixed")) && !d.checked) {
        QPen pen(kit_qcolor(font_color));
        pen.setWidth(std::max(1, px(2, ppi)));
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        const qreal y = r.top() + h / 2;
        p.drawLine(QPointF(r.left() + px(10, ppi), y), QPointF(r.left() + px(20, ppi), y));
    }
    if (has_swatch) {
        const int d8 = px(8, ppi);
        const int cx = r.left() + px(31, ppi), cy = r.top() + h / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(kit_qcolor(swatch));
        // The corners are worked out so that the circle is exactly d8 wide for even and odd sizes:
        // 8 runs from cx - 4 to cx + 3, 9 from cx - 4 to cx + 4.
        p.drawEllipse(QRect(QPoint(cx - d8 / 2, cy - d8 / 2), QPoint(cx + (d8 + 1) / 2 - 1, cy + (d8 + 1) / 2 - 1)));
    }
    // An index gives either a picture or a heading label, never both. The label changes the
    // painter's font and pen, which is harmless only because the caption and shortcut are already
    // drawn.
    if (const QString picture = menu_picture_name(d.image_index, white); !picture.isEmpty()) {
        draw_picture(p, picture, r, ppi);
    } else if (const QString label = menu_heading_label(d.image_index); !label.isEmpty()) {
        p.setFont(menu_font(menu, 7, true));
        p.setPen(kit_qcolor(c.editor_flag()));
        p.drawText(QRect(QPoint(r.left() + px(10, ppi), r.top()), r.bottomRight()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   label);
    }
    if (d.submenu) {
        // The platform's own arrow in the text colour; a white one on dark
        // themes.
        const TkqMenuArrow arrow = menu_submenu_arrow(r, ppi, primary_ppi());
        QPen pen(c.is_dark() ? QColor(Qt::white) : kit_qcolor(font_color), 1.0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(arrow.upper);
        p.drawLine(arrow.lower);
    }
    p.restore();
}

} // namespace menus_impl

// ---- Pure rules ---------------------------------------------------------------

bool parse_tag_color(const QString &hint, TColor &color)
{
    static const QLatin1String key("tag-color=");
    const qsizetype at = hint.indexOf(key);
    if (at < 0)
        return false;
    // mid() returns fewer characters when the hint ends early, so the length test also rejects a
    // cut-off colour such as "#12AB". On every false return the caller's colour is left untouched.
    const QString part = hint.mid(at + key.size(), 7);
    if (part.size() != 7 || part[0] != u'#')
        return false;
    // Each pair falls back by itself: "#12ZZ34" keeps red 0x12 and blue 0x34 and takes 0x8E for
    // green.
    auto channel = [&](int index, int grey) {
        bool ok = false;
        const int value = part.mid(1 + 2 * index, 2).toInt(&ok, 16);
        return ok ? value : grey;
    };
    const int red = channel(0, 0x8E), green = channel(1, 0x8E), blue = channel(2, 0x93);
    // Red goes in the lowest byte, the reverse of the written order: "#FF8000" becomes 0x0080FF.
    color = red | (green << 8) | (blue << 16);
    return true;
}

QString menu_heading_label(int image_index)
{
    // The picture indices must be excluded here, or -100 would read as heading "H99". Below them,
    // -2 gives "H1" and -7 gives "H6".
    if (image_index >= -1 || (image_index <= -100 && image_index >= -103))
        return QString();
    return QStringLiteral("H%1").arg(-image_index - 1);
}

QString menu_picture_name(int image_index, bool white)
{
    switch (image_index) {
    case -100:
        return white ? "unlock_w" : "unlock";
    case -101:
        // This white name has no underscore, unlike the other three.
        return white ? "lockw" : "lock";
    case -102:
        return white ? "menu_fav_w" : "menu_fav";
    case -103:
        return white ? "menu_pin_w" : "menu_pin";
    default:
        return QString();
    }
}

QString menu_fixed_shortcut_text(const QKeySequence &shortcut)
{
    // Sequences of several chords never match, and an empty one stops here too, so shortcut[0]
    // below always exists.
    if (shortcut.count() != 1)
        return QString();
    static const struct {
        QKeyCombination key;
        const char *text;
    } fixed[] = {
        {Qt::CTRL | Qt::Key_Plus, "Ctrl++"},
        {Qt::CTRL | Qt::Key_Minus, "Ctrl+-"},
        {Qt::CTRL | Qt::Key_Slash, "Ctrl+/"},
        {Qt::CTRL | Qt::Key_QuoteLeft, "Ctrl+`"},
        {Qt::SHIFT | Qt::CTRL | Qt::Key_QuoteLeft, "Shift+Ctrl+`"},
        {Qt::CTRL | Qt::ALT | Qt::Key_Comma, "Ctrl+Alt+,"},
        {Qt::CTRL | Qt::ALT | Qt::Key_Slash, "Ctrl+Alt+/"},
    };
    // Key and modifiers must match exactly: Ctrl+Shift+/ does not find the Ctrl+/ entry and falls
    // through to the empty string.
    for (const auto &f : fixed) {
        if (shortcut[0] == f.key)
            return QString::fromLatin1(f.text);
    }
    return QString();
}

void set_menu_item_shortcut(QAction *item, const QKeySequence &shortcut, bool label_only)
{
    // An empty sequence stored here is still a valid variant, so menu_item_shortcut returns it and
    // the action's own shortcut no longer shows.
    item->setProperty(menus_impl::kMenuShortcutProperty, QVariant::fromValue(shortcut));
    item->setProperty(menus_impl::kMenuShortcutLabelProperty, label_only);
}

QKeySequence menu_item_shortcut(const QAction *item)
{
    const QVariant v = item->property(menus_impl::kMenuShortcutProperty);
    return v.isValid() ? v.value<QKeySequence>() : item->shortcut();
}

bool menu_item_shortcut_label_only(const QAction *item)
{
    // An item that never had the property set reads as false.
    return item->property(menus_impl::kMenuShortcutLabelProperty).toBool();
}

QString menu_shortcut_text(const QKeySequence &shortcut)
{
    const QString fixed = menu_fixed_shortcut_text(shortcut);
    return fixed.isEmpty() ? shortcut.toString(QKeySequence::NativeText) : fixed;
}

int menu_item_width(const QString &caption, const QString &shortcut_text, const QString &hint, bool wide,
                    const QFont &font, int ppi)
{
    // The space is measured even without a shortcut. At 96 PPI, a text 100 wide gives 140, a
    // swatch makes it 152, and a wide menu raises that to 200.
    int width = scale_by_ppi(40, ppi) + QFontMetrics(font).horizontalAdvance(caption + u' ' + shortcut_text);
    if (hint.contains(QLatin1String("tag-color=")))
        width += scale_by_ppi(12, ppi);
    if (wide)
        width = std::max(width, scale_by_ppi(200, ppi));
    return width;
}

int menu_item_height(bool separator, int ppi)
{
    return scale_by_ppi(separator ? 10 : 25, ppi);
}

// Sizes the chevron by the primary screen's PPI while the row is high enough, otherwise by the
// form's. At 96 PPI for both and a 25 px row, e is 7 and k is (25 - 7 - 4) / 2 = 7, so the chevron
// starts 7 px below the row's top.
TkqMenuArrow menu_submenu_arrow(const QRect &rect, int form_ppi, int primary_ppi)
{
    const int pad = form_ppi >= 144 ? 5 : primary_ppi >= 192 ? 2 : 4;
    const double p = primary_ppi / 96.0;
    int e = int(std::lround(7.49 * p)), w = int(std::lround(4 * p));
    const int r = int(std::lround(10 * p));
    const int right = rect.right() + 1;
    const int h = rect.height();
    int x = right - r - 1;
    const int k = (h - e - pad) / 2;
    int y = 0;
    if (k >= 5) {
        y = rect.top() + k;
    } else {
        // Reached when a large primary PPI meets a low row: form 96, primary 192 and a 25 px row
        // give e = 15 and k = (25 - 15 - 2) / 2 = 4. The form's own scale then gives e = 7,
        // centred 9 px below the top.
        w = scale_by_ppi(4, form_ppi);
        e = scale_by_ppi(7, form_ppi);
        x = right - scale_by_ppi(10, form_ppi);
        y = rect.top() + (h - e) / 2;
    }
    // Both strokes end at the height y + e / 2, with e halved as an integer, which forms the tip;
    // the - 1 and + 1 spread the open ends a pixel further apart.
    return {QLineF(x, y - 1, x + w, y + e / 2), QLineF(x, y + e + 1, x + w + 1, y + e / 2)};
}

// ---- The style ------------------------------------------------------------------

class TkqMenuStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_MenuPanelWidth:
            // Leaves one pixel around the items for the border that drawPrimitive strokes.
            return 1;
        case PM_MenuHMargin:
            return 0;
        case PM_MenuVMargin:
            return scale_by_ppi(3, menus_impl::menu_ppi(widget));
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_Menu_FadeOutOnHide || hint == SH_Menu_FlashTriggeredItem)
            return 0;
        // A menu taller than a short (or scaled) screen scrolls in one column
        // rather than breaking into several.
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *opt = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *menu = qobject_cast<const QMenu *>(widget);
        // Only menu items inside a real QMenu are measured here, because the candidates come from
        // the menu's action list. The size Qt proposes is ignored for them.
        if (type != CT_MenuItem || !opt || !menu)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const int ppi = menus_impl::menu_ppi(menu);
        const QFont font = menus_impl::menu_font(menu, 10);
        const bool wide = menus_impl::is_wide_menu(menu);
        const bool separator = opt->menuItemType == QStyleOptionMenuItem::Separator;
        int width = 0;
        bool submenu = opt->menuItemType == QStyleOptionMenuItem::SubMenu;
        const QList<const QAction *> candidates = menus_impl::measured_candidates(menu, opt);
        // No action fits, so the option's own caption and shortcut are measured; the hint is
        // unknown and no swatch room is added.
        if (candidates.isEmpty()) {
            const menus_impl::ItemData d = menus_impl::item_from_option(opt);
            width = menu_item_width(d.caption, d.shortcut_text, QString(), wide, font, ppi);
        }
        // Candidates of the same caption that measure differently: the widest,
        // so that no item is clipped.
        for (const QAction *action : candidates) {
            const menus_impl::ItemData d = menus_impl::item_from_action(action);
            width = std::max(width, menu_item_width(d.caption, d.shortcut_text, d.hint, wide, font, ppi));
            // One candidate with a submenu is enough to reserve the arrow's room, even if the
            // option itself is not of the submenu type.
            submenu = submenu || d.submenu;
        }
        // The platform keeps room for its submenu arrow beside such items.
        if (submenu)
            width += scale_by_ppi(16, ppi);
        // Added to each ordinary item, not only to those with a property shortcut, so the column
        // is the same down the menu.
        if (!separator)
            width += menus_impl::property_shortcut_column(menu, font);
        return QSize(width, menu_item_height(separator, ppi));
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelMenu) {
            painter->fillRect(option->rect, kit_qcolor(colors().window_background()));
            return;
        }
        if (element == PE_FrameMenu) {
            painter->save();
            painter->setPen(kit_qcolor(menu_border_color()));
            painter->setBrush(Qt::NoBrush);
            // A one-pixel pen paints drawRect one pixel wider and higher than the rectangle, so it
            // is shrunk to keep the right and bottom edges inside.
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        switch (element) {
        case CE_MenuItem:
            if (const auto *opt = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                // Qt hands the style no action: the menu knows which one lies
                // in the item's rectangle.
                const auto *menu = qobject_cast<const QMenu *>(widget);
                const QAction *action = menu ? menu->actionAt(opt->rect.center()) : nullptr;
                menus_impl::ItemData d =
                    action ? menus_impl::item_from_action(action) : menus_impl::item_from_option(opt);
                // The option holds the state of this very paint, so it overrides what was read
                // from the action. Both lines must come after d is filled.
                d.selected = opt->state & State_Selected;
                d.enabled = opt->state & State_Enabled;
                menus_impl::draw_item(*painter, opt->rect, d, widget);
                return;
            }
            break;
        case CE_MenuEmptyArea:
        case CE_MenuTearoff:
        case CE_MenuScroller:
            painter->fillRect(option->rect, kit_qcolor(colors().window_background()));
            // The empty area is finished once filled; the tear-off strip and the scroller go on to
            // the base style, which draws its marks over the fill.
            if (element == CE_MenuEmptyArea)
                return;
            break;
        default:
            break;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // A hairline that keeps the menu apart from a window of the same colour.
    static TColor menu_border_color() { return blend_colors(colors().gray_text(), colors().window_background(), 110); }
};

// ---- Tracking and preparing ---------------------------------------------------

TkqMenuUtils::TkqMenuUtils() : m_style(new TkqMenuStyle)
{
    // QWidget::setStyle takes no ownership, so the style is made a child of this object and is
    // deleted with it.
    m_style->setParent(this);
    // Installed on the application, the filter sees the Show and Hide of each widget, so the
    // application object must exist before this one is made.
    qApp->installEventFilter(this);
}

TkqMenuUtils::~TkqMenuUtils()
{
    // The instance is held in a static and may outlive the application object, in which case there
    // is no filter left to remove.
    if (qApp)
        qApp->removeEventFilter(this);
    for (const QPointer<QMenu> &menu : std::as_const(m_menu_handles)) {
        // Runs while the style still exists, as children are deleted after this body. Menus
        // already destroyed read as null, and one that has since been given another style keeps
        // it.
        if (menu && menu->style() == m_style)
            menu->setStyle(nullptr);
    }
}

void TkqMenuUtils::apply_menu_background(QMenu *menu)
{
    if (!menu)
        return;
    // Starts from the menu's present palette, so roles not set below keep their colours.
    QPalette palette = menu->palette();
    const QColor back = kit_qcolor(colors().window_background());
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::Base, back);
    palette.setColor(QPalette::WindowText, kit_qcolor(colors().text()));
    menu->setPalette(palette);
    // Submenus are reached by recursion, which is why a theme change only has to go through the
    // menus listed by init_menu.
    for (QAction *action : menu->actions()) {
        if (QMenu *sub = action->menu())
            apply_menu_background(sub);
    }
    menu->update();
}

// Works in turn with init_menuitem, which calls back here for each submenu, so the whole tree gets
// the style. The menu must not be null.
void TkqMenuUtils::prepare(QMenu *menu)
{
    if (menu->style() != m_style)
        menu->setStyle(m_style);
    for (QAction *action : menu->actions())
        init_menuitem(action);
}

void TkqMenuUtils::init_menu(QMenu *menu)
{
    if (!menu)
        return;
    // These two switches act on the whole application, not just on this menu.
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    // Only the top menu is listed; its submenus are recoloured through it.
    m_menu_handles.append(menu);
    apply_menu_background(menu);
    prepare(menu);
}

void TkqMenuUtils::init_menuitem(QAction *item)
{
    if (!item)
        return;
    if (item->text() == QLatin1String("-"))
        item->setSeparator(true);
    if (QMenu *sub = item->menu()) {
        apply_menu_background(sub);
        prepare(sub);
    }
}

void TkqMenuUtils::init_menuitem(QAction *item, const QString &caption)
{
    if (!item)
        return;
    item->setText(caption);
    // Sets the flag both ways, so an item that was a separator becomes an ordinary one when it
    // gets a real caption. Unlike the overload without a caption, this one does not walk the
    // submenu's own items.
    item->setSeparator(caption == QLatin1String("-"));
    if (QMenu *sub = item->menu()) {
        apply_menu_background(sub);
        if (sub->style() != m_style)
            sub->setStyle(m_style);
    }
}

void TkqMenuUtils::popup_menu(QMenu *menu)
{
    // There is a single pending slot: a second call before anything shows replaces the first, and
    // null withdraws the announcement. It also empties itself if the menu is destroyed while
    // waiting.
    m_popup_menu = menu;
}

bool TkqMenuUtils::is_menu_opened(const QMenu *menu) const
{
    if (!menu)
        return false;
    // Compares the announced menus, not the windows they are keyed by, as the two need not be the
    // same object.
    for (const QPointer<QObject> &bound : m_opened_menu_handles) {
        if (bound.data() == menu)
            return true;
    }
    return false;
}

int TkqMenuUtils::opened_menu_count() const
{
    return int(m_opened_menu_handles.size());
}

void TkqMenuUtils::register_menu_callback(QMenu *menu, TkqNotifyEvent callback)
{
    if (!menu)
        return;
    // A menu has one handler; registering again replaces it.
    m_menu_callbacks.insert(menu, std::move(callback));
    // Drops the entry when the menu dies, so that a later menu at the same address cannot inherit
    // its handler. Removing a key that is already gone does nothing, so repeated registrations do
    // no harm.
    connect(menu, &QObject::destroyed, this, [this](QObject *gone) { m_menu_callbacks.remove(gone); });
}

void TkqMenuUtils::unreigster_menu_callback(QMenu *menu)
{
    m_menu_callbacks.remove(menu);
}

void TkqMenuUtils::theme_changed()
{
    // Menus destroyed since the last change have become null pointers and are dropped before the
    // loop.
    m_menu_handles.removeAll(nullptr);
    for (const QPointer<QMenu> &menu : std::as_const(m_menu_handles))
        apply_menu_background(menu);
}

bool TkqMenuUtils::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *menu = qobject_cast<QMenu *>(watched))
            menu_window_created(menu);
    } else if (event->type() == QEvent::Hide) {
        // Hide arrives for all kinds of widgets; only windows bound in menu_window_created go
        // further.
        if (m_opened_menu_handles.contains(watched))
            menu_window_destroyed(watched);
    }
    // The base class returns false, so the event still reaches its widget.
    return QObject::eventFilter(watched, event);
}

void TkqMenuUtils::menu_window_created(QMenu *window)
{
    // Without an announcement nothing is bound. This is also what leaves submenus out: the first
    // menu to show has already used up the slot.
    if (!m_popup_menu)
        return;
    m_opened_menu_handles.insert(window, m_popup_menu);
    m_popup_menu = nullptr;
    // Qt reuses menu windows, so the same one may come by often; the unique connection keeps the
    // slot from being connected once per showing.
    connect(window, &QObject::destroyed, this, &TkqMenuUtils::menu_window_destroyed, Qt::UniqueConnection);
}

// Serves both Hide and destruction. Whichever comes first removes the entry and the other finds
// nothing, so the handler runs at most once per showing.
void TkqMenuUtils::menu_window_destroyed(QObject *window)
{
    const auto it = m_opened_menu_handles.find(window);
    if (it == m_opened_menu_handles.end())
        return;
    // Read before the erase, which invalidates the iterator. It is null when the announced menu
    // has itself been destroyed, and then no handler runs.
    const QObject *menu = it.value().data();
    // Unbound before the handler runs, so that it sees the menu closed.
    m_opened_menu_handles.erase(it);
    if (!menu)
        return;
    if (const auto cb = m_menu_callbacks.constFind(menu); cb != m_menu_callbacks.cend() && *cb) {
        // The handler is copied because it may register or unregister callbacks while it runs,
        // which would change the hash that holds it.
        const TkqNotifyEvent handler = *cb;
        handler(nullptr);
    }
}

namespace menus_impl {
// Returns the holder itself rather than the object, so that menu_utils can fill it and
// reset_menu_utils can empty it.
std::unique_ptr<TkqMenuUtils> &instance()
{
    static std::unique_ptr<TkqMenuUtils> utils;
    return utils;
}
} // namespace menus_impl

TkqMenuUtils &menu_utils()
{
    auto &utils = menus_impl::instance();
    if (!utils)
        utils = std::make_unique<TkqMenuUtils>();
    return *utils;
}

void reset_menu_utils()
{
    // References obtained from menu_utils end here, along with the callbacks and the record of
    // open menus. The next menu_utils call makes a fresh instance.
    menus_impl::instance().reset();
}
