#pragma once
// The program's popup menus: every QMenu prepared here is measured and drawn
// in the current theme by one style, which also draws the item kinds a plain
// menu cannot show. Callers encode them in ordinary action properties:
//
//   text "-" or a separator      a separator line
//   statusTip with "tag-color=#RRGGBB"   a round colour swatch
//   statusTip with "tag-mixed"   a short dash in the check column
//   checked / enabled            check picture / grey caption
//   property "imageIndex"        -100..-103: unlock, lock, favourite and pin
//                                pictures; below -1 otherwise: "H" + level
//   shortcut                     right-aligned (seven punctuation shortcuts
//                                with fixed texts)
//   menu property "tag" == 1     items at least 200 px wide
//
// It also knows which menus are open: a menu announced with popup_menu just
// before it shows is tracked from its Show to its Hide (Qt hides and reuses
// menus rather than destroying them, so a Hide is a close) and its close
// handler runs then. Menus shown without an announcement, submenus among
// them, are drawn the same but never tracked. Main thread only.

#include "ui/kit_paint.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QLineF>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QAction;
class QFont;
class QKeySequence;
class QMenu;
class TkqMenuStyle;

// The swatch colour of a hint: the 7 characters after "tag-color=" must be
// "#" and three hexadecimal pairs; a pair that does not read takes that
// channel of the grey #8E8E93. False when there is no swatch.
bool parse_tag_color(const QString &hint, TColor &color);
// "H" + (-image_index - 1) for a heading level; empty for -1 and above and
// for the four picture indices.
QString menu_heading_label(int image_index);
// The picture of -100..-103 ("unlock", "lock", "menu_fav", "menu_pin", or
// their white variants); empty for other indices.
QString menu_picture_name(int image_index, bool white);
// The fixed text of the seven punctuation shortcuts; empty for any other.
QString menu_fixed_shortcut_text(const QKeySequence &shortcut);
// The shortcut as drawn: the fixed text, else the platform's.
QString menu_shortcut_text(const QKeySequence &shortcut);
// An item's shortcut kept for drawing and for the windows' own key matching
// (ui/menu_keys.h) without entering Qt's shortcut system, which would run it
// in whatever window is active. label_only: drawn, never matched (the
// window's key handler runs it).
void set_menu_item_shortcut(QAction *item, const QKeySequence &shortcut, bool label_only = false);
// That shortcut, else the action's own.
QKeySequence menu_item_shortcut(const QAction *item);
bool menu_item_shortcut_label_only(const QAction *item);
// The item's width in pixels of a form: 40 px + the width of caption, a space
// and the platform shortcut text in the font, + 12 px with "tag-color=" in the
// hint, at least 200 px when wide; px = pixels at 96 PPI scaled by ppi.
int menu_item_width(const QString &caption, const QString &shortcut_text, const QString &hint, bool wide,
                    const QFont &font, int ppi);
int menu_item_height(bool separator, int ppi);
// The two strokes of the submenu chevron in an item rectangle.
struct TkqMenuArrow {
    QLineF upper;
    QLineF lower;
};
TkqMenuArrow menu_submenu_arrow(const QRect &rect, int form_ppi, int primary_ppi);

class TkqMenuUtils : public QObject
{
public:
    TkqMenuUtils();
    ~TkqMenuUtils() override;

    // Prepares a menu, its items and submenus; menus prepared here follow
    // theme_changed as long as they live.
    void init_menu(QMenu *menu);
    // Prepares the item's submenu (and theirs) when it has one.
    void init_menuitem(QAction *item);
    // Sets the caption ("-" makes a separator) of an item added to a
    // prepared menu.
    void init_menuitem(QAction *item, const QString &caption);

    // The next menu shown is tracked as this one.
    void popup_menu(QMenu *menu);
    bool is_menu_opened(const QMenu *menu) const;
    int opened_menu_count() const;
    // Called with a null sender when the menu closes.
    void register_menu_callback(QMenu *menu, TkqNotifyEvent callback);
    void unreigster_menu_callback(QMenu *menu);

    // The background of every prepared menu follows the current theme.
    void theme_changed();

    TkqMenuStyle *style() const { return m_style; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply_menu_background(QMenu *menu);
    void prepare(QMenu *menu);
    void menu_window_created(QMenu *window);
    void menu_window_destroyed(QObject *window);

    // Shown window -> the menu it was announced as. Kept as plain objects:
    // a window is unbound while its menu is part way through destruction,
    // when it no longer is a QMenu.
    QHash<QObject *, QPointer<QObject>> m_opened_menu_handles;
    QHash<const QObject *, TkqNotifyEvent> m_menu_callbacks;
    QPointer<QObject> m_popup_menu;
    QList<QPointer<QMenu>> m_menu_handles;
    TkqMenuStyle *m_style = nullptr;
};

// The one instance, made on first use.
TkqMenuUtils &menu_utils();
// Tests: frees it (prepared menus fall back to the application style).
void reset_menu_utils();
