/*
 * Lets a test ask for any colour role in one uniform way and compare the answers. A caller can
 * walk kRoleAccessors, call of_theme on a theme object and of_facade on the facade, and compare
 * the two RoleAnswer values as a whole. RoleAnswer::of() packs whatever a role returns into one
 * type, so such a loop needs no branch per kind of role. Theme key and mouse flag are handed to
 * the lambdas in the same way throughout, and a lambda with no use for one leaves that parameter
 * unnamed. Apart from the constant table there is no state.
 */
#pragma once
// Every colour role by name, in table order, with a call of it on a theme
// object and through the colour facade (by theme key where the facade takes
// one): for the role-table test and the swatch sheets of the gallery.

#include "ui/colors.h"

#include <QtCore/QString>

#include <functional>

// One answer of a role: a colour with its opacity, a flag or a text.
struct RoleAnswer {
    // Holds 0x00BBGGRR. It stays 0 in a flag or text answer, where 0 does not mean black.
    TColor color = 0;
    // 255 is fully opaque and stands in for roles that report no opacity, so those compare equal
    // on this member.
    int alpha = 255;
    // Stays false in a colour or text answer, so it never adds a difference there.
    bool flag = false;
    // Stays empty unless the role answers with a text.
    QString text;

    // Stores both values unchecked, so an odd opacity such as -1 reaches the comparison instead of
    // being hidden. of(0x3D53E0) gives that colour with opacity 255, no flag and no text.
    static RoleAnswer of(TColor color, int alpha = 255) { return {color, alpha, false, {}}; }
    // Overload resolution picks this one for a bool. A string literal would land here too, since
    // turning a pointer into a bool ranks above building a QString from it; a text has to be
    // passed as a QString.
    static RoleAnswer of(bool flag) { return {0, 255, flag, {}}; }
    // Colour and opacity get the same fixed 0 and 255 as in a flag answer, so two text answers can
    // differ in the text alone.
    static RoleAnswer of(const QString &text) { return {0, 255, false, text}; }
    // Compares member by member, and C++20 derives != from it. The kind of answer is not recorded:
    // a black colour at 255, a false flag and an empty text are all equal, so a role that changed
    // its kind would go unnoticed at exactly those values.
    bool operator==(const RoleAnswer &) const = default;
};

// One row of the table. The rows fill these members by position, so changing their order or adding
// one in the middle means touching each row. A row supplies both functions, so neither is empty
// when a caller reaches it.
struct RoleAccessor {
    // Points at a string literal in the table, so it lives as long as the program and is never
    // freed. It repeats the accessor's name, except in the four group_button background rows,
    // which add the form in brackets. Nothing ties it to the calls beside it: a wrong label
    // compiles.
    const char *label;
    // True exactly in the rows whose facade function passes the key on. The compiler cannot check
    // that, so flag and function have to be changed together. Neighbours differ: gray_text takes a
    // key and text does not, button_line does and the other button rows do not, and the mindmap
    // rows are split between the two.
    bool takes_theme_key;
    // Takes no key, because a theme object already is one theme. The mouse flag matters only to
    // the three insight_selected_row roles; the other rows ignore it, so asking them twice with
    // both values gives nothing new.
    std::function<RoleAnswer(const TkqColor &, bool for_mouse_moving)> of_theme;
    // A caller passes all three arguments for any row. Where takes_theme_key is false the key has
    // no effect, so the same call with two different keys has to give the same answer.
    std::function<RoleAnswer(const TkqColors &, const QString &for_theme, bool for_mouse_moving)> of_facade;
};

// inline makes this one table for the whole program; a plain const array in a header would give
// each translation unit a copy of its own. The std::function members are built at start-up, so
// initialisers of globals elsewhere should not rely on the table being ready. The size follows
// from the rows, so a new role needs its row and no count to adjust.
inline const RoleAccessor kRoleAccessors[] = {
    {"window_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.window_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.window_background(k)); }},
    {"library_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.library_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.library_background()); }},
    {"library_mask",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.library_mask()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.library_mask()); }},
    {"titlebar_button_highlight_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.titlebar_button_highlight_background()); },
     [](const TkqColors &c, const QString &k, bool) {
         // The row says that it takes a theme key, so k has to reach the call. Without it the row
         // would offer a choice of theme that the answer ignores.
         return RoleAnswer::of(c.titlebar_button_highlight_background(k));
     }},
    {"titlebar_button_mousedown_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.titlebar_button_mousedown_background()); },
     [](const TkqColors &c, const QString &k, bool) {
         // The same forwarding as for the highlight colour. No opacity is asked for, so the answer
         // carries the default 255 on both sides.
         return RoleAnswer::of(c.titlebar_button_mousedown_background(k));
     }},
    {"titlebar_button_fill",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.titlebar_button_fill()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.titlebar_button_fill(k)); }},
    {"text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.text()); }},
    {"gray_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.gray_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.gray_text(k)); }},
    {"button_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.button_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.button_background()); }},
    {"button_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.button_hover_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.button_hover_background()); }},
    {"button_mousedown_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.button_mousedown_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.button_mousedown_background()); }},
    {"button_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.button_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.button_text()); }},
    {"button_hover_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.button_hover_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.button_hover_text()); }},
    {"button_mousedown_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.button_mousedown_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.button_mousedown_text()); }},
    {"button_line",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.button_line()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.button_line(k)); }},
    {"settings_gradient_panel_from",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.settings_gradient_panel_from()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.settings_gradient_panel_from()); }},
    {"settings_gradient_panel_to",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.settings_gradient_panel_to()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.settings_gradient_panel_to()); }},
    {"settings_gradient_panel_button_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.settings_gradient_panel_button_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // No key reaches this call, so the facade answers from the theme it has at the moment. To
         // compare it with a particular theme object, a caller has to switch the facade to that
         // theme first; a key handed in here would change nothing.
         return RoleAnswer::of(c.settings_gradient_panel_button_background());
     }},
    {"settings_gradient_panel_button_sel_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.settings_gradient_panel_button_sel_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // Only the middle of the name tells the settings panel's button rows apart. Label, theme
         // call and facade call must all name the same role: two different accessors of the same
         // type compile without complaint and would compare unrelated colours.
         return RoleAnswer::of(c.settings_gradient_panel_button_sel_background());
     }},
    {"settings_gradient_panel_button_sel_bar",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.settings_gradient_panel_button_sel_bar()); },
     [](const TkqColors &c, const QString &, bool) {
         // The bar has a role of its own next to the selected background, so a change to one
         // should leave the other's row alone.
         return RoleAnswer::of(c.settings_gradient_panel_button_sel_bar());
     }},
    {"group_button_highlight_background (with opacity)",
     false,
     [](const TkqColor &t, bool) {
         // Starts at -1, which is no valid opacity. If the accessor did not write its argument,
         // the answer would show -1 instead of a believable 255 or 0.
         int a = -1;
         // The call stands in a statement of its own because it writes a. Inside
         // RoleAnswer::of(t.f(a), a) the order of the two arguments is not fixed, so the second
         // could be read while it is still -1.
         const TColor v = t.group_button_highlight_background(a);
         // With the opacity set to, say, 128, the answer holds the colour and 128. The opaque row
         // that follows gives 255 for the same role.
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // The facade gets its own variable, also at -1. If neither side wrote it, both answers
         // would hold -1 and still be equal, so a comparison of the two sides does not replace a
         // check against a known opacity.
         int a = -1;
         const TColor v = c.group_button_highlight_background(a);
         return RoleAnswer::of(v, a);
     }},
    {"group_button_highlight_background (opaque)",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.group_button_highlight_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.group_button_highlight_background()); }},
    {"group_button_mousedown_background (with opacity)",
     false,
     [](const TkqColor &t, bool) {
         // The argument is what selects the form that reports an opacity. Without it this row
         // would call the same overload as the opaque row that follows and quietly repeat it.
         int a = -1;
         const TColor v = t.group_button_mousedown_background(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // The facade has to be asked through the same form as the theme object above. Mixing the
         // forms would compare a reported opacity with the default 255.
         int a = -1;
         const TColor v = c.group_button_mousedown_background(a);
         // The two values stay separate: the colour is not blended with anything here, so whoever
         // draws a swatch from it has to apply the opacity.
         return RoleAnswer::of(v, a);
     }},
    {"group_button_mousedown_background (opaque)",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.group_button_mousedown_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.group_button_mousedown_background()); }},
    {"group_button_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.group_button_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.group_button_text()); }},
    {"sheet_card_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_background()); }},
    {"sheet_card_text",
     false,
     [](const TkqColor &t, bool) {
         // The card's text reports an opacity while the card's background in the row before does
         // not, so this row cannot be made by copying that one and swapping the name.
         int a = -1;
         const TColor v = t.sheet_card_text(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         int a = -1;
         const TColor v = c.sheet_card_text(a);
         // Both parts count in the comparison: the same colour with 128 on one side and 255 on the
         // other is a difference.
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_focused_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_focused_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_focused_background()); }},
    {"sheet_card_focused_text",
     false,
     [](const TkqColor &t, bool) {
         // Declared inside the function, so each call begins at -1 again and a value left by
         // another role or an earlier call cannot pass for this one.
         int a = -1;
         const TColor v = t.sheet_card_focused_text(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // As on the theme side, the focused state keeps the split of the plain one: a background
         // without an opacity, a text with one.
         int a = -1;
         const TColor v = c.sheet_card_focused_text(a);
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_hover_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_hover_background()); }},
    {"sheet_card_hover_text",
     false,
     [](const TkqColor &t, bool) {
         // The hover state follows the same split, with its background read by the plain call in
         // the row before.
         int a = -1;
         const TColor v = t.sheet_card_hover_text(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         int a = -1;
         const TColor v = c.sheet_card_hover_text(a);
         // Keeps whatever the facade reported, even a value outside 0 to 255, so that a fault in
         // the facade shows up as a difference from the theme object.
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_selected_focus_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_selected_focus_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // The split ends here: for a selected card with focus, background and text are both read
         // without an opacity, and both answers carry 255.
         return RoleAnswer::of(c.sheet_card_selected_focus_background());
     }},
    {"sheet_card_selected_focus_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_selected_focus_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_selected_focus_text()); }},
    {"sheet_card_selected_background",
     false,
     [](const TkqColor &t, bool) {
         // Without the focus, the selected background does report an opacity, unlike the
         // sheet_card backgrounds in the rows before it. Whether a role has one cannot be told
         // from its name.
         int a = -1;
         const TColor v = t.sheet_card_selected_background(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         int a = -1;
         const TColor v = c.sheet_card_selected_background(a);
         // The opacity has to be carried along, or this answer would look the same as that of an
         // opaque background of the same colour.
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_selected_text",
     false,
     [](const TkqColor &t, bool) {
         // The counterpart with focus, sheet_card_selected_focus_text, is read by a plain call;
         // only this one reports an opacity.
         int a = -1;
         const TColor v = t.sheet_card_selected_text(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // Not shared with the theme side, so the two functions can be called in either order and
         // any number of times.
         int a = -1;
         const TColor v = c.sheet_card_selected_text(a);
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_selected_hover_background",
     false,
     [](const TkqColor &t, bool) {
         // A selected card under the mouse reports an opacity, a card that is only hovered does
         // not: sheet_card_hover_background is read by the plain call.
         int a = -1;
         const TColor v = t.sheet_card_selected_hover_background(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // Here the mouse state is part of the role's name. The mouse flag in the parameter list
         // does not reach this call and cannot switch it to the unhovered role.
         int a = -1;
         const TColor v = c.sheet_card_selected_hover_background(a);
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_empty_sheet_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_empty_sheet_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_empty_sheet_text()); }},
    {"sheet_card_placeholder",
     false,
     [](const TkqColor &t, bool) {
         // The role for an empty sheet's text, in the row before, has no opacity, so the two are
         // not interchangeable although both can stand for missing content.
         int a = -1;
         const TColor v = t.sheet_card_placeholder(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // The theme key is unnamed here as in the other sheet_card rows, so the facade's current
         // theme decides.
         int a = -1;
         const TColor v = c.sheet_card_placeholder(a);
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_plus",
     false,
     [](const TkqColor &t, bool) {
         // The plus sign has a role for each of its three states, and each reports an opacity, so
         // the three rows share one shape and differ only in the accessor.
         int a = -1;
         const TColor v = t.sheet_card_plus(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // Must name the resting state, like the theme call above; the hover and pressed accessors
         // take the same argument and would compile just as well.
         int a = -1;
         const TColor v = c.sheet_card_plus(a);
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_plus_hover",
     false,
     [](const TkqColor &t, bool) {
         // Kept apart from the resting role: the two may share a colour and differ in the opacity
         // alone, which a comparison of colours would miss.
         int a = -1;
         const TColor v = t.sheet_card_plus_hover(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         int a = -1;
         const TColor v = c.sheet_card_plus_hover(a);
         // Packed in the same order as on the theme side, colour first. Swapping the arguments
         // could still compile, since both are numbers.
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_plus_mousedown",
     false,
     [](const TkqColor &t, bool) {
         // The last card role that reports an opacity; the button roles that follow go back to
         // plain calls.
         int a = -1;
         const TColor v = t.sheet_card_plus_mousedown(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // The pressed state is asked for by name as well, so no mouse event is needed to read it.
         int a = -1;
         const TColor v = c.sheet_card_plus_mousedown(a);
         return RoleAnswer::of(v, a);
     }},
    {"sheet_card_btn_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_btn_background()); }},
    {"sheet_card_btn_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_hover_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_btn_hover_background()); }},
    {"sheet_card_btn_mousedown_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_mousedown_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_btn_mousedown_background()); }},
    {"sheet_card_btn_selected_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_selected_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.sheet_card_btn_selected_background()); }},
    {"sheet_card_btn_selected_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_selected_hover_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // The card's button backgrounds form a grid of three by three: plain, selected, and
         // selected with focus, each at rest, hovered and pressed. None of the nine reports an
         // opacity.
         return RoleAnswer::of(c.sheet_card_btn_selected_hover_background());
     }},
    {"sheet_card_btn_selected_mousedown_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_selected_mousedown_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // A new state for these buttons would need three rows, one for each mouse state, to keep
         // that grid complete.
         return RoleAnswer::of(c.sheet_card_btn_selected_mousedown_background());
     }},
    {"sheet_card_btn_focused_selected_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_focused_selected_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // The button roles say focused_selected where the card roles say selected_focus. The
         // compiler catches the wrong order in an accessor, but not in the label.
         return RoleAnswer::of(c.sheet_card_btn_focused_selected_background());
     }},
    {"sheet_card_btn_focused_selected_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_focused_selected_hover_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // Hover is once more part of the name, so this row gives the same answer for both values
         // of the mouse flag.
         return RoleAnswer::of(c.sheet_card_btn_focused_selected_hover_background());
     }},
    {"sheet_card_btn_focused_selected_mousedown_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.sheet_card_btn_focused_selected_mousedown_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // Broken over several lines only because of its length; it works like the one-line rows,
         // with key and mouse flag ignored.
         return RoleAnswer::of(c.sheet_card_btn_focused_selected_mousedown_background());
     }},
    {"notification_bar_warn",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.notification_bar_warn()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.notification_bar_warn()); }},
    {"notification_bar_error",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.notification_bar_error()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.notification_bar_error()); }},
    {"notification_bar_normal",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.notification_bar_normal()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.notification_bar_normal()); }},
    {"notification_bar_warn_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.notification_bar_warn_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.notification_bar_warn_text()); }},
    {"notification_bar_error_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.notification_bar_error_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.notification_bar_error_text()); }},
    {"notification_bar_normal_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.notification_bar_normal_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.notification_bar_normal_text()); }},
    {"editor_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_background(k)); }},
    {"editor_disabled_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_disabled_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_disabled_background(k)); }},
    {"editor_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_text(k)); }},
    {"editor_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_flag(k)); }},
    {"editor_headings",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_headings()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_headings(k)); }},
    {"editor_bold_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_bold_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_bold_text(k)); }},
    {"editor_bold_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_bold_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_bold_flag(k)); }},
    {"editor_italic_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_italic_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_italic_text(k)); }},
    {"editor_italic_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_italic_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_italic_flag(k)); }},
    {"editor_line",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_line()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_line(k)); }},
    {"editor_list_hover_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_list_hover_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_list_hover_background(k)); }},
    {"editor_separator",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_separator()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_separator(k)); }},
    {"editor_quotes_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_quotes_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_quotes_background(k)); }},
    {"editor_quotes_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_quotes_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_quotes_text(k)); }},
    {"editor_quotes_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_quotes_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_quotes_flag(k)); }},
    {"editor_code_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_code_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_code_text(k)); }},
    {"editor_code_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_code_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_code_flag(k)); }},
    {"editor_code_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_code_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_code_background(k)); }},
    {"editor_codeblock_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_codeblock_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_codeblock_text(k)); }},
    {"editor_codeblock_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_codeblock_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_codeblock_flag(k)); }},
    {"editor_codeblock_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_codeblock_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_codeblock_background(k)); }},
    {"editor_commentblock_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_commentblock_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_commentblock_text(k)); }},
    {"editor_commentblock_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_commentblock_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_commentblock_background(k)); }},
    {"editor_comment_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_comment_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_comment_text(k)); }},
    {"editor_comment_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_comment_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_comment_flag(k)); }},
    {"editor_delete_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_delete_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_delete_text(k)); }},
    {"editor_delete_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_delete_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_delete_flag(k)); }},
    {"editor_marked_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_marked_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_marked_text(k)); }},
    {"editor_marked_flag",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_marked_flag()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_marked_flag(k)); }},
    {"editor_marked_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_marked_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_marked_background(k)); }},
    {"editor_image_flag_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_image_flag_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_image_flag_background(k)); }},
    {"editor_image_flag_border",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_image_flag_border()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_image_flag_border(k)); }},
    {"editor_image_flag_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_image_flag_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_image_flag_text(k)); }},
    {"editor_image_selected_border",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_image_selected_border()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_image_selected_border(k)); }},
    {"editor_link_flag_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_link_flag_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_link_flag_background(k)); }},
    {"editor_link_flag_border",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_link_flag_border()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_link_flag_border(k)); }},
    {"editor_link_flag_sel_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_link_flag_sel_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_link_flag_sel_text(k)); }},
    {"editor_url_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_url_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_url_text(k)); }},
    {"editor_placeholder_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.editor_placeholder_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.editor_placeholder_text(k)); }},
    {"mindmap_line",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_line()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.mindmap_line(k)); }},
    {"mindmap_rootnode_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_rootnode_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.mindmap_rootnode_text(k)); }},
    {"mindmap_rootnode_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_rootnode_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.mindmap_rootnode_background(k)); }},
    {"mindmap_level1node_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_level1node_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.mindmap_level1node_text(k)); }},
    {"mindmap_level1node_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_level1node_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.mindmap_level1node_background(k)); }},
    {"mindmap_level2node_text",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_level2node_text()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.mindmap_level2node_text(k)); }},
    {"mindmap_level2node_background",
     true,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_level2node_background()); },
     [](const TkqColors &c, const QString &k, bool) { return RoleAnswer::of(c.mindmap_level2node_background(k)); }},
    {"mindmap_selected_frame",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_selected_frame()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.mindmap_selected_frame()); }},
    {"mindmap_menu_border",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_menu_border()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.mindmap_menu_border()); }},
    {"mindmap_menu_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_menu_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.mindmap_menu_background()); }},
    {"mindmap_style_button_hover",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_style_button_hover()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.mindmap_style_button_hover()); }},
    {"mindmap_style_button_click",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_style_button_click()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.mindmap_style_button_click()); }},
    {"mindmap_zoom_button_hover",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_zoom_button_hover()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.mindmap_zoom_button_hover()); }},
    {"mindmap_zoom_button_click",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.mindmap_zoom_button_click()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.mindmap_zoom_button_click()); }},
    {"statistics_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.statistics_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.statistics_background()); }},
    {"statistics_number",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.statistics_number()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.statistics_number()); }},
    {"statistics_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.statistics_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.statistics_text()); }},
    {"statistics_line",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.statistics_line()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.statistics_line()); }},
    {"statistics_ontop_background",
     false,
     [](const TkqColor &t, bool) {
         // The only statistics role that reports an opacity, and the last one in the table, so it
         // starts from -1 like the card roles above while its neighbours use the plain call.
         int a = -1;
         // Written before it is read, for the same reason as in the other rows with an opacity:
         // the next line needs the value that this call stores.
         const TColor v = t.statistics_ontop_background(a);
         return RoleAnswer::of(v, a);
     },
     [](const TkqColors &c, const QString &, bool) {
         // Nothing carries over from the theme side, so a facade that failed to pass the opacity
         // on would show -1 here against the theme's real value.
         int a = -1;
         const TColor v = c.statistics_ontop_background(a);
         // Equal answers mean that the facade hands on both the theme's colour and its opacity for
         // this role.
         return RoleAnswer::of(v, a);
     }},
    {"insight_selected_row_background",
     false,
     [](const TkqColor &t, bool m) { return RoleAnswer::of(t.insight_selected_row_background(m)); },
     [](const TkqColors &c, const QString &, bool m) { return RoleAnswer::of(c.insight_selected_row_background(m)); }},
    {"insight_selected_row_text",
     false,
     [](const TkqColor &t, bool m) { return RoleAnswer::of(t.insight_selected_row_text(m)); },
     [](const TkqColors &c, const QString &, bool m) { return RoleAnswer::of(c.insight_selected_row_text(m)); }},
    {"insight_selected_row_icon_white",
     false,
     [](const TkqColor &t, bool m) { return RoleAnswer::of(t.insight_selected_row_icon_white(m)); },
     [](const TkqColors &c, const QString &, bool m) { return RoleAnswer::of(c.insight_selected_row_icon_white(m)); }},
    {"insight_disabled_row_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.insight_disabled_row_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.insight_disabled_row_text()); }},
    {"insight_icon_white",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.insight_icon_white()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.insight_icon_white()); }},
    {"insight_separator",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.insight_separator()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.insight_separator()); }},
    {"ai_border",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_border()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_border()); }},
    {"ai_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_background()); }},
    {"ai_thinking_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_thinking_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_thinking_text()); }},
    {"ai_confirm_btn_border",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_confirm_btn_border()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_confirm_btn_border()); }},
    {"ai_confirm_btn_border_mouse_over",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_confirm_btn_border_mouse_over()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_confirm_btn_border_mouse_over()); }},
    {"ai_confirm_btn_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_confirm_btn_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_confirm_btn_text()); }},
    {"ai_confirm_btn_text_mouse_over",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_confirm_btn_text_mouse_over()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_confirm_btn_text_mouse_over()); }},
    {"ai_keep_btn_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_keep_btn_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_keep_btn_background()); }},
    {"ai_keep_btn_background_mouse_over",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_keep_btn_background_mouse_over()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_keep_btn_background_mouse_over()); }},
    {"ai_keep_btn_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_keep_btn_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_keep_btn_text()); }},
    {"ai_chat_preset_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_preset_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_preset_background()); }},
    {"ai_chat_preset_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_preset_hover_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_preset_hover_background()); }},
    {"ai_chat_preset_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_preset_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_preset_text()); }},
    {"ai_chat_input_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_input_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_input_background()); }},
    {"ai_chat_input_border",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_input_border()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_input_border()); }},
    {"ai_chat_input_placeholder",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_input_placeholder()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_input_placeholder()); }},
    {"ai_chat_input_send_btn_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_input_send_btn_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_input_send_btn_background()); }},
    {"ai_chat_input_send_btn_disabled_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_input_send_btn_disabled_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // The send button has separate roles for its disabled state, one for the background and
         // one for the arrow. Both pairs are needed, since the background alone does not say how
         // the arrow is drawn.
         return RoleAnswer::of(c.ai_chat_input_send_btn_disabled_background());
     }},
    {"ai_chat_input_send_btn_arrow",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_input_send_btn_arrow()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_input_send_btn_arrow()); }},
    {"ai_chat_input_send_btn_disabled_arrow",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_input_send_btn_disabled_arrow()); },
     [](const TkqColors &c, const QString &, bool) {
         // Belongs with the disabled background above: a sheet of swatches that shows the disabled
         // button needs these two answers together, not one of them with an enabled role.
         return RoleAnswer::of(c.ai_chat_input_send_btn_disabled_arrow());
     }},
    {"ai_chat_assistant_menu_new_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_new_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // The roles with menu_new in their name are a family apart from the plain assistant_menu
         // ones below. Leaving out "new" still names a valid accessor, so such a slip compiles and
         // compares the wrong role.
         return RoleAnswer::of(c.ai_chat_assistant_menu_new_background());
     }},
    {"ai_chat_assistant_menu_new_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_new_hover_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // This family has hover and pressed backgrounds but a single text role, so its text has
         // no hover row to look for.
         return RoleAnswer::of(c.ai_chat_assistant_menu_new_hover_background());
     }},
    {"ai_chat_assistant_menu_new_mousedown_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_new_mousedown_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // The answer again depends on the facade's current theme alone; neither the key nor the
         // mouse flag gets this far.
         return RoleAnswer::of(c.ai_chat_assistant_menu_new_mousedown_background());
     }},
    {"ai_chat_assistant_menu_new_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_new_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_assistant_menu_new_text()); }},
    {"ai_chat_assistant_menu_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_assistant_menu_background()); }},
    {"ai_chat_assistant_menu_hover_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_hover_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // The plain family does have a hover text as well, in a row further down, so a check of
         // the hovered look needs both.
         return RoleAnswer::of(c.ai_chat_assistant_menu_hover_background());
     }},
    {"ai_chat_assistant_menu_mousedown_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_mousedown_background()); },
     [](const TkqColors &c, const QString &, bool) {
         // There is no pressed text to go with this background: the text roles of this family
         // cover the resting and the hovered state.
         return RoleAnswer::of(c.ai_chat_assistant_menu_mousedown_background());
     }},
    {"ai_chat_assistant_menu_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_assistant_menu_text()); }},
    {"ai_chat_assistant_menu_hover_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_hover_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_assistant_menu_hover_text()); }},
    {"ai_chat_assistant_menu_border",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_assistant_menu_border()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_assistant_menu_border()); }},
    {"ai_chat_msg_user_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_user_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_user_background()); }},
    {"ai_chat_msg_user_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_user_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_user_text()); }},
    {"ai_chat_msg_assistant_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_assistant_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_assistant_background()); }},
    {"ai_chat_msg_assistant_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_assistant_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_assistant_text()); }},
    {"ai_chat_msg_assistant_line",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_assistant_line()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_assistant_line()); }},
    {"ai_chat_msg_headings",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_headings()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_headings()); }},
    {"ai_chat_msg_bold_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_bold_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_bold_text()); }},
    {"ai_chat_msg_italic_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_italic_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_italic_text()); }},
    {"ai_chat_msg_user_cmd_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_user_cmd_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_user_cmd_text()); }},
    {"ai_chat_msg_tips_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_msg_tips_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_msg_tips_text()); }},
    {"ai_chat_float_menu_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_float_menu_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_float_menu_background()); }},
    {"ai_chat_float_menu_border",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_float_menu_border()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_float_menu_border()); }},
    {"ai_chat_float_menu_text",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.ai_chat_float_menu_text()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.ai_chat_float_menu_text()); }},
    {"tavlo_showing_dialog_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.tavlo_showing_dialog_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.tavlo_showing_dialog_background()); }},
    {"table_border",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.table_border()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.table_border()); }},
    {"table_header_background",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.table_header_background()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.table_header_background()); }},
    {"table_border_ai_chat",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.table_border_ai_chat()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.table_border_ai_chat()); }},
    {"table_header_background_ai_chat",
     false,
     [](const TkqColor &t, bool) { return RoleAnswer::of(t.table_header_background_ai_chat()); },
     [](const TkqColors &c, const QString &, bool) { return RoleAnswer::of(c.table_header_background_ai_chat()); }},
};
