/*
 * Gives drawing code one abstract interface to ask for colours, so it need not know which theme is
 * in use. A caller holds a TkqColor, picks the method for the element and its state, and gets a
 * TColor back; where a role carries opacity, the same call also fills an int the caller supplies.
 * Concrete themes derive from the class and can write their values as 0xRRGGBB through kq_rgb,
 * which swaps them into TColor's byte order. The class itself holds no data and no fallback
 * colours.
 */
#pragma once
// A colour theme: one answer per colour role of the interface, read-only and
// the same on every call. A role defined as another role of the same theme
// calls that role on the object itself, so a theme that redefines the target
// changes every role that follows it.
//
// Colours are TColor values (0x00BBGGRR). Opacity roles hand their opacity,
// 0 (transparent) to 255 (opaque), back through alpha. The roles of the
// caret popup's selected row answer for the row under the mouse when
// for_mouse_moving is true, else for the row chosen with the keyboard.

#include "core/display_utils.h"

#include <QtCore/QString>

// #RRGGBB written as 0xRRGGBB, turned into a TColor.
constexpr TColor kq_rgb(quint32 rrggbb)
{
    // Red and blue trade places while green stays: 0x336699 gives 0x990000 | 0x6600 | 0x33 =
    // 0x996633. The masks drop anything above 24 bits, so 0xFF336699 gives the same result and the
    // top byte is 0. A value already in TColor order must not pass through here, or its red and
    // blue are swapped back.
    return static_cast<TColor>(((rrggbb & 0xFF) << 16) | (rrggbb & 0xFF00) | ((rrggbb >> 16) & 0xFF));
}

// The roles are pure virtual, so a theme that leaves one out, and inherits no definition of it,
// stays abstract and cannot be created. Adding a role here therefore means defining it in the
// concrete themes or in a base they share.
class TkqColor
{
public:
    // Lets a theme be deleted through a TkqColor pointer.
    virtual ~TkqColor() = default;

    virtual TColor window_background() const = 0;
    virtual TColor library_background() const = 0;
    // Answers with a string, unlike its neighbours, so it cannot be passed where a TColor is
    // expected.
    virtual QString library_mask() const = 0;
    virtual TColor titlebar_button_highlight_background() const = 0;
    virtual TColor titlebar_button_mousedown_background() const = 0;
    virtual TColor titlebar_button_fill() const = 0;
    virtual TColor text() const = 0;
    virtual TColor gray_text() const = 0;
    virtual TColor button_background() const = 0;
    virtual TColor button_hover_background() const = 0;
    virtual TColor button_mousedown_background() const = 0;
    virtual TColor button_text() const = 0;
    virtual TColor button_hover_text() const = 0;
    virtual TColor button_mousedown_text() const = 0;
    virtual TColor button_line() const = 0;
    // The two ends of a gradient. Its direction and steps are not part of the theme, so the
    // drawing code settles them.
    virtual TColor settings_gradient_panel_from() const = 0;
    virtual TColor settings_gradient_panel_to() const = 0;
    virtual TColor settings_gradient_panel_button_background() const = 0;
    virtual TColor settings_gradient_panel_button_sel_background() const = 0;
    virtual TColor settings_gradient_panel_button_sel_bar() const = 0;
    // The colour and its opacity come back separately: the TColor has no room for alpha in use,
    // and a caller that ignores the int draws the colour solid. With ordinary blending, black at
    // alpha 51 over white leaves 255 * (255 - 51) / 255 = 204 in each channel, a light grey.
    virtual TColor group_button_highlight_background(int &alpha) const = 0;
    // Overload for callers that take no opacity. A derived class that overrides just one of the
    // two hides the other by name when called on the derived type, so override both or add a using
    // declaration.
    virtual TColor group_button_highlight_background() const = 0;
    virtual TColor group_button_mousedown_background(int &alpha) const = 0;
    virtual TColor group_button_mousedown_background() const = 0;
    virtual TColor group_button_text() const = 0;
    // Card colours are split by state, and the caller works out the state, since no argument
    // carries it. Opacity differs between states: here the background has none while the text
    // does.
    virtual TColor sheet_card_background() const = 0;
    virtual TColor sheet_card_text(int &alpha) const = 0;
    virtual TColor sheet_card_focused_background() const = 0;
    virtual TColor sheet_card_focused_text(int &alpha) const = 0;
    virtual TColor sheet_card_hover_background() const = 0;
    virtual TColor sheet_card_hover_text(int &alpha) const = 0;
    // Neither colour of this state has an opacity, while the selected state without focus hands
    // one back for both. Code that switches between the two must reset its alpha to opaque here,
    // or the last value lingers.
    virtual TColor sheet_card_selected_focus_background() const = 0;
    virtual TColor sheet_card_selected_focus_text() const = 0;
    virtual TColor sheet_card_selected_background(int &alpha) const = 0;
    virtual TColor sheet_card_selected_text(int &alpha) const = 0;
    // A selected card under the mouse has a background role of its own but no text role, so the
    // caller has to take the text colour from another state.
    virtual TColor sheet_card_selected_hover_background(int &alpha) const = 0;
    virtual TColor sheet_card_empty_sheet_text() const = 0;
    virtual TColor sheet_card_placeholder(int &alpha) const = 0;
    virtual TColor sheet_card_plus(int &alpha) const = 0;
    virtual TColor sheet_card_plus_hover(int &alpha) const = 0;
    virtual TColor sheet_card_plus_mousedown(int &alpha) const = 0;
    // Nine roles: plain, selected and focused-selected, each at rest, under the mouse and pressed.
    // The caller picks the selection first and the mouse state second.
    virtual TColor sheet_card_btn_background() const = 0;
    virtual TColor sheet_card_btn_hover_background() const = 0;
    virtual TColor sheet_card_btn_mousedown_background() const = 0;
    virtual TColor sheet_card_btn_selected_background() const = 0;
    virtual TColor sheet_card_btn_selected_hover_background() const = 0;
    virtual TColor sheet_card_btn_selected_mousedown_background() const = 0;
    virtual TColor sheet_card_btn_focused_selected_background() const = 0;
    virtual TColor sheet_card_btn_focused_selected_hover_background() const = 0;
    virtual TColor sheet_card_btn_focused_selected_mousedown_background() const = 0;
    // Three bar kinds with a matching text colour each, further down; take both from the same kind
    // so the text stays legible on its bar.
    virtual TColor notification_bar_warn() const = 0;
    virtual TColor notification_bar_error() const = 0;
    virtual TColor notification_bar_normal() const = 0;
    virtual TColor notification_bar_warn_text() const = 0;
    virtual TColor notification_bar_error_text() const = 0;
    virtual TColor notification_bar_normal_text() const = 0;
    virtual TColor editor_background() const = 0;
    virtual TColor editor_disabled_background() const = 0;
    virtual TColor editor_text() const = 0;
    virtual TColor editor_flag() const = 0;
    virtual TColor editor_headings() const = 0;
    virtual TColor editor_bold_text() const = 0;
    virtual TColor editor_bold_flag() const = 0;
    virtual TColor editor_italic_text() const = 0;
    virtual TColor editor_italic_flag() const = 0;
    virtual TColor editor_line() const = 0;
    virtual TColor editor_list_hover_background() const = 0;
    virtual TColor editor_separator() const = 0;
    virtual TColor editor_quotes_background() const = 0;
    virtual TColor editor_quotes_text() const = 0;
    virtual TColor editor_quotes_flag() const = 0;
    // Inline code and code blocks have separate sets of text, flag and background, so changing one
    // leaves the other alone unless the theme defines it through the other.
    virtual TColor editor_code_text() const = 0;
    virtual TColor editor_code_flag() const = 0;
    virtual TColor editor_code_background() const = 0;
    virtual TColor editor_codeblock_text() const = 0;
    virtual TColor editor_codeblock_flag() const = 0;
    virtual TColor editor_codeblock_background() const = 0;
    virtual TColor editor_commentblock_text() const = 0;
    virtual TColor editor_commentblock_background() const = 0;
    virtual TColor editor_comment_text() const = 0;
    virtual TColor editor_comment_flag() const = 0;
    virtual TColor editor_delete_text() const = 0;
    virtual TColor editor_delete_flag() const = 0;
    virtual TColor editor_marked_text() const = 0;
    virtual TColor editor_marked_flag() const = 0;
    virtual TColor editor_marked_background() const = 0;
    virtual TColor editor_image_flag_background() const = 0;
    virtual TColor editor_image_flag_border() const = 0;
    virtual TColor editor_image_flag_text() const = 0;
    virtual TColor editor_image_selected_border() const = 0;
    virtual TColor editor_link_flag_background() const = 0;
    virtual TColor editor_link_flag_border() const = 0;
    virtual TColor editor_link_flag_sel_text() const = 0;
    virtual TColor editor_url_text() const = 0;
    virtual TColor editor_placeholder_text() const = 0;
    virtual TColor mindmap_line() const = 0;
    // Nodes have colours for the root and two levels below it. A deeper node has no role, so the
    // caller must map its depth onto one of these.
    virtual TColor mindmap_rootnode_text() const = 0;
    virtual TColor mindmap_rootnode_background() const = 0;
    virtual TColor mindmap_level1node_text() const = 0;
    virtual TColor mindmap_level1node_background() const = 0;
    virtual TColor mindmap_level2node_text() const = 0;
    virtual TColor mindmap_level2node_background() const = 0;
    virtual TColor mindmap_selected_frame() const = 0;
    virtual TColor mindmap_menu_border() const = 0;
    virtual TColor mindmap_menu_background() const = 0;
    virtual TColor mindmap_style_button_hover() const = 0;
    virtual TColor mindmap_style_button_click() const = 0;
    virtual TColor mindmap_zoom_button_hover() const = 0;
    virtual TColor mindmap_zoom_button_click() const = 0;
    virtual TColor statistics_background() const = 0;
    virtual TColor statistics_number() const = 0;
    virtual TColor statistics_text() const = 0;
    virtual TColor statistics_line() const = 0;
    virtual TColor statistics_ontop_background(int &alpha) const = 0;
    // for_mouse_moving has no default, so callers must say which row they mean; pass the same
    // value for background, text and icon, or one row mixes two looks.
    virtual TColor insight_selected_row_background(bool for_mouse_moving) const = 0;
    virtual TColor insight_selected_row_text(bool for_mouse_moving) const = 0;
    // A choice between picture variants rather than a colour: it has to agree with the row
    // background the theme returns for the same argument.
    virtual bool insight_selected_row_icon_white(bool for_mouse_moving) const = 0;
    virtual TColor insight_disabled_row_text() const = 0;
    virtual bool insight_icon_white() const = 0;
    virtual TColor insight_separator() const = 0;
    virtual TColor ai_border() const = 0;
    virtual TColor ai_background() const = 0;
    virtual TColor ai_thinking_text() const = 0;
    // This button changes border and text under the mouse and has no background role, whereas the
    // keep button below changes its background and keeps one text colour.
    virtual TColor ai_confirm_btn_border() const = 0;
    virtual TColor ai_confirm_btn_border_mouse_over() const = 0;
    virtual TColor ai_confirm_btn_text() const = 0;
    virtual TColor ai_confirm_btn_text_mouse_over() const = 0;
    virtual TColor ai_keep_btn_background() const = 0;
    virtual TColor ai_keep_btn_background_mouse_over() const = 0;
    virtual TColor ai_keep_btn_text() const = 0;
    virtual TColor ai_chat_preset_background() const = 0;
    virtual TColor ai_chat_preset_hover_background() const = 0;
    virtual TColor ai_chat_preset_text() const = 0;
    virtual TColor ai_chat_input_background() const = 0;
    virtual TColor ai_chat_input_border() const = 0;
    virtual TColor ai_chat_input_placeholder() const = 0;
    // The button's background and arrow each have a disabled twin; switch both together.
    virtual TColor ai_chat_input_send_btn_background() const = 0;
    virtual TColor ai_chat_input_send_btn_disabled_background() const = 0;
    virtual TColor ai_chat_input_send_btn_arrow() const = 0;
    virtual TColor ai_chat_input_send_btn_disabled_arrow() const = 0;
    virtual TColor ai_chat_assistant_menu_new_background() const = 0;
    virtual TColor ai_chat_assistant_menu_new_hover_background() const = 0;
    virtual TColor ai_chat_assistant_menu_new_mousedown_background() const = 0;
    virtual TColor ai_chat_assistant_menu_new_text() const = 0;
    virtual TColor ai_chat_assistant_menu_background() const = 0;
    virtual TColor ai_chat_assistant_menu_hover_background() const = 0;
    virtual TColor ai_chat_assistant_menu_mousedown_background() const = 0;
    virtual TColor ai_chat_assistant_menu_text() const = 0;
    virtual TColor ai_chat_assistant_menu_hover_text() const = 0;
    virtual TColor ai_chat_assistant_menu_border() const = 0;
    virtual TColor ai_chat_msg_user_background() const = 0;
    virtual TColor ai_chat_msg_user_text() const = 0;
    virtual TColor ai_chat_msg_assistant_background() const = 0;
    virtual TColor ai_chat_msg_assistant_text() const = 0;
    virtual TColor ai_chat_msg_assistant_line() const = 0;
    // Headings, bold and italic take no argument for the speaker, so one colour must be readable
    // on both the user's and the assistant's message background.
    virtual TColor ai_chat_msg_headings() const = 0;
    virtual TColor ai_chat_msg_bold_text() const = 0;
    virtual TColor ai_chat_msg_italic_text() const = 0;
    virtual TColor ai_chat_msg_user_cmd_text() const = 0;
    virtual TColor ai_chat_msg_tips_text() const = 0;
    virtual TColor ai_chat_float_menu_background() const = 0;
    virtual TColor ai_chat_float_menu_border() const = 0;
    virtual TColor ai_chat_float_menu_text() const = 0;
    virtual TColor tavlo_showing_dialog_background() const = 0;
    virtual TColor table_border() const = 0;
    virtual TColor table_header_background() const = 0;
    // Tables in the chat are asked for separately, so a change to table_border reaches them only
    // if the theme defines this role through it.
    virtual TColor table_border_ai_chat() const = 0;
    virtual TColor table_header_background_ai_chat() const = 0;

    // Two independent answers: the base does not derive one from the other, so a theme defines
    // both and must keep them consistent.
    virtual bool is_light() const = 0;
    virtual bool is_dark() const = 0;
    // Display name.
    virtual QString name() const = 0;
    // Lower case with underscores; the registry's key.
    virtual QString key() const = 0;
    // Picture name of the theme's preview.
    virtual QString preview_image() const = 0;
    // True when the theme has bullet, mind-map and table button pictures
    // named after its key.
    virtual bool image_bullets() const = 0;
};
