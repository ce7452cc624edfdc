/*
 * Supplies the colours, image names and light or dark flags the program paints with, one class per
 * theme, each answering the virtual questions of TkqColor. The methods read no stored state and
 * need no order of calls; they return a literal or call another role on the same object. Those
 * inner calls are virtual, so a theme that redefines one role also moves the roles derived from it
 * further up in Light or Dark. Roles that can be translucent return the colour and write its
 * strength, out of 255, into the alpha argument, so a caller must use both results together.
 */
#pragma once
// The ten built-in themes: Light and Dark define every role; the others
// start from one of them and redefine only what differs.

#include "ui/theme_color.h"

// Base of the four light variants as well as a theme of its own, so editing a value here also
// changes each of them that does not redefine that role. Before changing a literal, check which
// subclasses override it; for example text() is overridden by none of them, while
// editor_background() is overridden by all four.
class TkqColorLight : public TkqColor
{
public:
    // A subclass that left this out would report "light" and could not be told apart from this
    // theme by key. The ten classes return ten different keys, and a new theme has to keep that
    // so.
    QString key() const override { return QStringLiteral("light"); }
    QString name() const override { return QStringLiteral("Light"); }
    QString preview_image() const override { return QStringLiteral("theme_light"); }
    // The light variants do not override the two flags or image_bullets(), so picking this class
    // as the base is what makes a theme count as light. The two flags are separate methods and
    // have to be kept opposite by hand.
    bool is_light() const override { return true; }
    bool is_dark() const override { return false; }
    bool image_bullets() const override { return true; }

    // Also the background of the selected button in the settings panel, through
    // settings_gradient_panel_button_sel_background(), so that button takes the window's own
    // colour in each theme without a second override.
    TColor window_background() const override { return kq_rgb(0xF4F4F4); }
    TColor library_background() const override { return kq_rgb(0xCCCCCC); }
    QString library_mask() const override { return QStringLiteral("white_mask"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0xE1E1E1); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0xC8C8C8); }
    TColor titlebar_button_fill() const override { return kq_rgb(0xA0A0A0); }
    // Feeds button_text(), and no subclass overrides either one. Ordinary button captions are
    // therefore black in all the light themes, whatever tint their editor_text() has, so a light
    // theme's button background must stay pale enough for black.
    TColor text() const override { return kq_rgb(0x000000); }
    TColor gray_text() const override { return kq_rgb(0x787878); }
    // Uses the solid overload, the one without an alpha argument, so a button can be filled
    // without knowing what lies beneath it. The call is virtual: in Solarized Light it returns
    // 0xC4BEA5 although that class never mentions button_background().
    TColor button_background() const override { return group_button_highlight_background(); }
    // Hovering turns a button into the accent colour of a selected, focused card, and the caption
    // follows through button_hover_text(). Redefining the accent pair in a subclass therefore
    // restyles hovered buttons too, and the two halves of the pair must stay readable on each
    // other.
    TColor button_hover_background() const override { return sheet_card_selected_focus_background(); }
    // A literal, not derived from the accent: 0x2367EB is the accent 0x377BFF with 0x14 taken off
    // each channel. A subclass that changes its accent has to override this as well if the pressed
    // shade is to match it.
    TColor button_mousedown_background() const override { return kq_rgb(0x2367EB); }
    TColor button_text() const override { return text(); }
    TColor button_hover_text() const override { return sheet_card_selected_focus_text(); }
    // Pressed and hovered buttons share one caption colour, so the pressed background has to work
    // with the text chosen for the accent, not with text().
    TColor button_mousedown_text() const override { return sheet_card_selected_focus_text(); }
    TColor button_line() const override { return kq_rgb(0x505050); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0xE4E4E4); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0xCDCDCD); }
    // Equal to settings_gradient_panel_from() here and in each of the other nine themes, but
    // written as a separate literal. An unselected button thus blends into the panel where the
    // gradient begins; change both values together to keep that.
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0xE4E4E4); }
    TColor settings_gradient_panel_button_sel_background() const override { return window_background(); }
    // The marker on the selected settings button follows the accent by virtual call, and no theme
    // overrides it. In Summer Rain, for example, it comes out as 0x3D9EA4.
    TColor settings_gradient_panel_button_sel_bar() const override { return sheet_card_selected_focus_background(); }
    // The translucent form of the highlight: black at 26 of 255, about a tenth, which darkens
    // whatever is already painted. Use this overload when blending and the one without an argument
    // when an opaque fill is needed.
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 26;
        return kq_rgb(0x000000);
    }
    // The opaque counterpart of the overload above. It equals black at 26/255 laid over 0xE4E4E4:
    // 228 x 229 / 255 is about 205, which is 0xCD. Over another background the two overloads give
    // different results, so they are not interchangeable.
    TColor group_button_highlight_background() const override { return kq_rgb(0xCDCDCD); }
    // Black at 51 of 255, exactly a fifth, twice nearly the strength of the highlight, so pressing
    // reads as a further step in the same direction.
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 51;
        return kq_rgb(0x000000);
    }
    // Matches the translucent overload over 0xE4E4E4: 228 x 0.8 is about 182, or 0xB6. If the
    // alpha above changes, this literal does not follow and must be worked out again.
    TColor group_button_mousedown_background() const override { return kq_rgb(0xB6B6B6); }
    TColor group_button_text() const override { return kq_rgb(0x000000); }
    TColor sheet_card_background() const override { return kq_rgb(0xF4F4F4); }
    // Text strength, not hue, tells the card states apart here. Black at 153 of 255 over the
    // card's 0xF4F4F4 comes out near 0x62, while the focused and hovered variants at 204 come out
    // near 0x31. The three card backgrounds are equal, so the text is the part that changes.
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 153;
        return kq_rgb(0x000000);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0xF4F4F4); }
    // Kept apart from the hover variant although both return black at 204, because themes may
    // split them: Dark gives 204 for focus and 242 for hover.
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 204;
        return kq_rgb(0x000000);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0xF4F4F4); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 204;
        return kq_rgb(0x000000);
    }
    // The accent of the theme. Besides the selected card it drives the hovered button, the
    // settings marker, the frame of a selected image and the selected row of the insight list,
    // each by a virtual call. Changing it in a subclass moves those five uses unless that subclass
    // pins one of them itself.
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0x377BFF); }
    // Has to be legible on the accent, since hovered and pressed buttons and the selected insight
    // row use it too. A theme with a pale accent must override both halves, as Ayu Light does with
    // 0xB3D0E6 and 0x495A6E.
    TColor sheet_card_selected_focus_text() const override { return kq_rgb(0xFFFFFF); }
    // Selection without focus is a black tint, not the accent. At 41 of 255 over 0xF4F4F4 it gives
    // about 0xCD, and the hover variant at 56 gives about 0xBE, so hovering deepens the tint.
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 41;
        return kq_rgb(0x000000);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 204;
        return kq_rgb(0x000000);
    }
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 56;
        return kq_rgb(0x000000);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0x6D6D71); }
    // White, whereas the plus roles that follow are black, so it lightens what it lies on. Ayu
    // Light replaces it with an opaque colour; the other light variants inherit it as it stands.
    TColor sheet_card_placeholder(int &alpha) const override
    {
        alpha = 38;
        return kq_rgb(0xFFFFFF);
    }
    // The three plus roles keep one colour and raise only alpha: 38, 76 and 128, roughly 15, 30
    // and 50 percent. Because they tint what is beneath them, no subclass needs its own version,
    // and they suit each theme's card background as they are.
    TColor sheet_card_plus(int &alpha) const override
    {
        alpha = 38;
        return kq_rgb(0x000000);
    }
    TColor sheet_card_plus_hover(int &alpha) const override
    {
        alpha = 76;
        return kq_rgb(0x000000);
    }
    TColor sheet_card_plus_mousedown(int &alpha) const override
    {
        alpha = 128;
        return kq_rgb(0x000000);
    }
    // The card's buttons have nine colours: plain, selected and focused-selected cards, each at
    // rest, hovered and pressed. On a plain card each step is 11 darker per channel, 0xE7 to 0xDC
    // to 0xD1.
    TColor sheet_card_btn_background() const override { return kq_rgb(0xE7E7E7); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0xDCDCDC); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0xD1D1D1); }
    // On a selected card without focus the direction turns round: hover and press get lighter,
    // 0xCB to 0xDC to 0xEE, because the card beneath is already darkened by the selection tint.
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0xCBCBCB); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0xDCDCDC); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0xEEEEEE); }
    // These three sit on the accent and are literals, so they do not follow an override of
    // sheet_card_selected_focus_background(). A theme with a new accent needs its own three; here
    // they darken step by step from 0x377BFF through 0x3870DC and 0x2E65CF to 0x2A5AB8.
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x3870DC); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x2E65CF); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x2A5AB8); }
    // The warning and error strips, and their white texts, are not overridden in any light
    // variant, so a warning looks the same in all of them. The two backgrounds must therefore stay
    // strong enough for white text.
    TColor notification_bar_warn() const override { return kq_rgb(0xE3A73F); }
    TColor notification_bar_error() const override { return kq_rgb(0xE4592F); }
    // A plain message borrows the list hover colour and, for its text, the editor's, both by
    // virtual call. It thus takes on each theme's tint with no override, for example 0xEDE8D7 with
    // 0x5B554F in Solarized Light.
    TColor notification_bar_normal() const override { return editor_list_hover_background(); }
    TColor notification_bar_warn_text() const override { return kq_rgb(0xFFFFFF); }
    TColor notification_bar_error_text() const override { return kq_rgb(0xFFFFFF); }
    TColor notification_bar_normal_text() const override { return editor_text(); }
    // Also supplies the mind map's second-level nodes, the AI panel and the assistant's chat
    // messages in this family. Overriding it in a subclass recolours those surfaces together, so
    // text drawn on any of them must be checked against the new value.
    TColor editor_background() const override { return kq_rgb(0xFCFCFC); }
    // Separate from editor_background() so that a disabled editor can look different, here 0xE8
    // against 0xFC. The light variants return their editor background instead, which leaves the
    // surface unchanged when the editor is disabled.
    TColor editor_disabled_background() const override { return kq_rgb(0xE8E8E8); }
    // The source for several other texts: plain notifications, the insight row under the pointer,
    // and both sides of the AI chat. Its contrast must hold on all of those backgrounds, not only
    // on the editor's.
    TColor editor_text() const override { return kq_rgb(0x303030); }
    TColor editor_flag() const override { return kq_rgb(0xC6C9CE); }
    // Reused for links through editor_url_text() and for headings in chat messages. The light
    // variants each give links a colour of their own, so there an override of this role reaches
    // only the chat.
    TColor editor_headings() const override { return kq_rgb(0x008EC6); }
    TColor editor_bold_text() const override { return kq_rgb(0xBD387D); }
    TColor editor_bold_flag() const override { return kq_rgb(0xE5B7D1); }
    TColor editor_italic_text() const override { return kq_rgb(0xDC9C0A); }
    TColor editor_italic_flag() const override { return kq_rgb(0xFBC342); }
    // Chat messages from the assistant draw their rules in this colour too, by way of
    // ai_chat_msg_assistant_line(), so it has to show on the assistant's background as well. In
    // this family that is the editor's own background.
    TColor editor_line() const override { return kq_rgb(0xEBEBEB); }
    // Two uses hang on this value: a hovered list entry in the editor and the background of a
    // plain notification. A change made for one shows in the other.
    TColor editor_list_hover_background() const override { return kq_rgb(0xF4F4F4); }
    TColor editor_separator() const override { return kq_rgb(0xCCCCCC); }
    TColor editor_quotes_background() const override { return kq_rgb(0xDFF0F9); }
    TColor editor_quotes_text() const override { return kq_rgb(0x008EC6); }
    TColor editor_quotes_flag() const override { return kq_rgb(0xC6C9CE); }
    // The three code colours double as the defaults for code blocks. The light variants override
    // all three block roles, so only this theme itself shows inline code and blocks in the same
    // colours.
    TColor editor_code_text() const override { return kq_rgb(0x118C7C); }
    TColor editor_code_flag() const override { return kq_rgb(0x7ABFB6); }
    TColor editor_code_background() const override { return kq_rgb(0xE1F2EC); }
    TColor editor_codeblock_text() const override { return editor_code_text(); }
    TColor editor_codeblock_flag() const override { return editor_code_flag(); }
    TColor editor_codeblock_background() const override { return editor_code_background(); }
    TColor editor_commentblock_text() const override { return kq_rgb(0xA1966E); }
    TColor editor_commentblock_background() const override { return kq_rgb(0xF7F4E1); }
    TColor editor_comment_text() const override { return kq_rgb(0xBC8A8A); }
    TColor editor_comment_flag() const override { return kq_rgb(0xDBBABA); }
    TColor editor_delete_text() const override { return kq_rgb(0xC4C2C2); }
    TColor editor_delete_flag() const override { return kq_rgb(0xC4C2C2); }
    TColor editor_marked_text() const override { return kq_rgb(0x1B1B1B); }
    TColor editor_marked_flag() const override { return kq_rgb(0xCDC585); }
    TColor editor_marked_background() const override { return kq_rgb(0xFCF694); }
    TColor editor_image_flag_background() const override { return kq_rgb(0xFAF0F7); }
    TColor editor_image_flag_border() const override { return kq_rgb(0xF8CAEB); }
    TColor editor_image_flag_text() const override { return kq_rgb(0x937A8C); }
    // Follows the accent, so the frame changes with the theme. Solarized Light and Ayu Light opt
    // out and fix it at 0x377BFF, which keeps the frame distinct from their muted accents.
    TColor editor_image_selected_border() const override { return sheet_card_selected_focus_background(); }
    TColor editor_link_flag_background() const override { return kq_rgb(0xF1F9FF); }
    TColor editor_link_flag_border() const override { return kq_rgb(0xA4D2F4); }
    TColor editor_link_flag_sel_text() const override { return kq_rgb(0x4084B7); }
    // Links share the heading colour in this theme by a call, not by a repeated literal, so
    // changing the headings here changes the links at once.
    TColor editor_url_text() const override { return editor_headings(); }
    TColor editor_placeholder_text() const override { return kq_rgb(0xC6C9CE); }
    TColor mindmap_line() const override { return kq_rgb(0x8894A6); }
    TColor mindmap_rootnode_text() const override { return kq_rgb(0xFFFFFF); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0x0D7AFD); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0xFFFFFF); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0x8894A6); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0x3F474F); }
    // Second-level nodes are filled with the editor's background and no subclass overrides this,
    // so they stand out by their text and outline rather than by a fill, in contrast to the root
    // and first-level nodes.
    TColor mindmap_level2node_background() const override { return editor_background(); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x95E1FC); }
    // The mind map menu keeps its border and white fill in all ten themes: Dark repeats the same
    // two literals and none of the variants overrides them. Changing the menu for the dark themes
    // alone means editing Dark's copy.
    TColor mindmap_menu_border() const override { return kq_rgb(0xD1D1D1); }
    TColor mindmap_menu_background() const override { return kq_rgb(0xFFFFFF); }
    // Style and zoom buttons have separate roles with equal values here. They are split because
    // some themes tell them apart, such as Solarized Light with 0xD3CEC1 for the one and 0xEDE8D7
    // for the other.
    TColor mindmap_style_button_hover() const override { return kq_rgb(0xE8E8E8); }
    TColor mindmap_style_button_click() const override { return kq_rgb(0xD7D7D7); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0xE8E8E8); }
    TColor mindmap_zoom_button_click() const override { return kq_rgb(0xD7D7D7); }
    TColor statistics_background() const override { return kq_rgb(0xF6F6F6); }
    // The number, text and line colours are neutral grays that no light variant overrides. A
    // variant that tints statistics_background() must stay light enough for these to remain
    // readable.
    TColor statistics_number() const override { return kq_rgb(0x474747); }
    TColor statistics_text() const override { return kq_rgb(0x838383); }
    TColor statistics_line() const override { return kq_rgb(0xE7E7E7); }
    // A tint and not a solid fill: black at about a tenth deepens whatever theme colour is
    // beneath. For that reason the tinted variants inherit it unchanged.
    TColor statistics_ontop_background(int &alpha) const override
    {
        alpha = 26;
        return kq_rgb(0x000000);
    }
    // The argument picks between two looks of a row: true for the pointer passing over it, false
    // for real selection. Hover gets a pale literal and selection the accent. Ask the text and
    // icon methods with the same value, or the row ends up with text meant for the other
    // background.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0xEDEDED) : sheet_card_selected_focus_background();
    }
    // Mirrors the choice made for the background: editor text on the pale hover row, accent text
    // on the accent row. Both branches are virtual calls, so variants that change only the accent
    // pair and editor_text() need no override here.
    TColor insight_selected_row_text(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? editor_text() : sheet_card_selected_focus_text();
    }
    // White icons only on the selected row, because its background is the strong accent; on the
    // pale hover row the icons stay as they are. This holds only while the accent is dark enough
    // for white, and Ayu Light overrides it since its accent is not.
    bool insight_selected_row_icon_white(bool for_mouse_moving) const override { return !for_mouse_moving; }
    TColor insight_disabled_row_text() const override { return kq_rgb(0xB4B4B4); }
    // Rows that are neither hovered nor selected use the normal icons in light themes. No variant
    // overrides this, so the base class alone decides it, together with is_light().
    bool insight_icon_white() const override { return false; }
    TColor insight_separator() const override { return kq_rgb(0xE6E6E6); }
    TColor ai_border() const override { return kq_rgb(0x76B6FF); }
    // The AI panel takes the editor's background so that it looks like part of the page; only
    // ai_border() sets it off. No theme overrides this role.
    TColor ai_background() const override { return editor_background(); }
    TColor ai_thinking_text() const override { return kq_rgb(0x417FF6); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0xDEDEDE); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0xB2B2B2); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0x303030); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0x000000); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0x377BFF); }
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x4A88FF); }
    // White in all ten themes, as no variant overrides it. Any colour chosen for
    // ai_keep_btn_background() or its mouse-over variant therefore has to be strong enough to
    // carry white text.
    TColor ai_keep_btn_text() const override { return kq_rgb(0xFFFFFF); }
    // Equal to ai_chat_msg_user_background(), so a preset looks like the user message it stands
    // for. They are two literals, and a change to one needs the same change to the other to keep
    // the likeness.
    TColor ai_chat_preset_background() const override { return kq_rgb(0xEEF4FF); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0xE1EBFD); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0x303030); }
    TColor ai_chat_input_background() const override { return kq_rgb(0xF9F9F9); }
    TColor ai_chat_input_border() const override { return kq_rgb(0xDCDCDC); }
    // Lies halfway between the input background and black: 0xF9 is 249, and half of that is about
    // 124, or 0x7C. Several variants use the same rule with their own input background, so work it
    // out again when that background changes.
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x7C7C7C); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x2D7BF9); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0xDCDCDC); }
    // White, and overridden only by Ayu Light, whose send button is pale. A variant that picks a
    // light colour for ai_chat_input_send_btn_background() must replace the arrow colour as well,
    // or the arrow fades into the button.
    TColor ai_chat_input_send_btn_arrow() const override { return kq_rgb(0xFFFFFF); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0xC2C2C2); }
    // The entry for a new item and the ordinary entries have separate colour sets, each getting
    // darker from rest to hover to press in this theme. Here the new entry is the lighter of the
    // two at rest, 0xEB against 0xE8.
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0xEBEBEB); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0xE0E0E0); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0xD4D4D4); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0x707070); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0xE8E8E8); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0xD8D8D8); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0xC2C2C1); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0x747474); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0x4E4E4D); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0xC2C2C2); }
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0xEEF4FF); }
    // In the light family the chat text, headings, bold and italic text and rules are all calls to
    // editor roles. The light variants override none of them, so a chat message follows the
    // variant's editor colours by itself.
    TColor ai_chat_msg_user_text() const override { return editor_text(); }
    // Assistant messages sit directly on the editor colour, while user messages have their own
    // fill, so the fill is what shows who is speaking. Dark chooses otherwise and puts the
    // assistant on the card colour.
    TColor ai_chat_msg_assistant_background() const override { return editor_background(); }
    TColor ai_chat_msg_assistant_text() const override { return editor_text(); }
    TColor ai_chat_msg_assistant_line() const override { return editor_line(); }
    TColor ai_chat_msg_headings() const override { return editor_headings(); }
    TColor ai_chat_msg_bold_text() const override { return editor_bold_text(); }
    TColor ai_chat_msg_italic_text() const override { return editor_italic_text(); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x337FFF); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x696969); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0xFFFFFF); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0xD0D0D0); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0x191919); }
    // Compare it with editor_background(): black at 26/255 over 0xFC gives 252 x 229 / 255, about
    // 226, which is this 0xE2. The light variants' values come within one step per channel of the
    // same sum on their own backgrounds, but each is a literal that has to be redone by hand.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0xE2E2E2); }
    TColor table_border() const override { return kq_rgb(0xDEDEDE); }
    TColor table_header_background() const override { return kq_rgb(0xF5F5F5); }
    // Tables in the chat look like tables in the editor, since both chat roles forward to the
    // plain ones and light messages share the editor's background. No light variant overrides
    // them, so changing table_border() is enough.
    TColor table_border_ai_chat() const override { return table_border(); }
    TColor table_header_background_ai_chat() const override { return table_header_background(); }
};

// Base of the four dark variants. It defines its roles from scratch instead of deriving from the
// light class, so a role added to TkqColor needs an answer in both places. Some links between
// roles differ from the light class, above all in the AI chat, and should not be assumed equal.
class TkqColorDark : public TkqColor
{
public:
    QString key() const override { return QStringLiteral("dark"); }
    QString name() const override { return QStringLiteral("Dark"); }
    QString preview_image() const override { return QStringLiteral("theme_dark"); }
    // Inherited by the dark variants, which override neither flag, so deriving from this class is
    // what makes a theme dark to the rest of the program.
    bool is_light() const override { return false; }
    bool is_dark() const override { return true; }
    bool image_bullets() const override { return true; }

    // Shown again behind the selected settings button through the virtual call in
    // settings_gradient_panel_button_sel_background(), so that a variant overriding only this role
    // keeps the two alike.
    TColor window_background() const override { return kq_rgb(0x303030); }
    TColor library_background() const override { return kq_rgb(0x484848); }
    QString library_mask() const override { return QStringLiteral("black_mask"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0x3C3C3C); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0x4E5054); }
    TColor titlebar_button_fill() const override { return kq_rgb(0xB4B4B4); }
    // White here and in the dark variants, none of which overrides it. Since button_text() calls
    // it, a variant's group_button_highlight_background(), which fills resting buttons, must be
    // dark enough for white captions.
    TColor text() const override { return kq_rgb(0xFFFFFF); }
    TColor gray_text() const override { return kq_rgb(0x969696); }
    TColor button_background() const override { return group_button_highlight_background(); }
    TColor button_hover_background() const override { return sheet_card_selected_focus_background(); }
    // Pressing lightens the accent, the opposite of the light theme: 0x0A is added per channel to
    // 0x377BFF, giving 0x4185FF with the last channel already at its limit of 0xFF.
    TColor button_mousedown_background() const override { return kq_rgb(0x4185FF); }
    TColor button_text() const override { return text(); }
    TColor button_hover_text() const override { return sheet_card_selected_focus_text(); }
    TColor button_mousedown_text() const override { return sheet_card_selected_focus_text(); }
    TColor button_line() const override { return kq_rgb(0xDCDCDC); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0x424242); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0x393939); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0x424242); }
    TColor settings_gradient_panel_button_sel_background() const override { return window_background(); }
    TColor settings_gradient_panel_button_sel_bar() const override { return sheet_card_selected_focus_background(); }
    // White where the light theme uses black, at the same strength of 26, because on a dark
    // surface a highlight has to lighten what lies beneath.
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 26;
        return kq_rgb(0xFFFFFF);
    }
    // The opaque form that fills resting buttons by way of button_background(). It is a separate
    // literal and does not follow the alpha overload, so change both when the highlight is
    // restyled.
    TColor group_button_highlight_background() const override { return kq_rgb(0x4E4E4E); }
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 51;
        return kq_rgb(0xFFFFFF);
    }
    // Lighter than the highlight, 0x5C against 0x4E, so pressing goes on in the direction hovering
    // began. The four dark variants do the reverse and make the pressed colour darker than their
    // highlight.
    TColor group_button_mousedown_background() const override { return kq_rgb(0x5C5C5C); }
    TColor group_button_text() const override { return kq_rgb(0xFFFFFF); }
    TColor sheet_card_background() const override { return kq_rgb(0x5D5D5D); }
    // White at 128, 204 and 242 of 255 for rest, focus and hover. Over the card's 0x5D this gives
    // about 0xAE, 0xDF and 0xF7, so the hovered card has the brightest text, unlike the light
    // theme where focus and hover are equal.
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 128;
        return kq_rgb(0xFFFFFF);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0x5D5D5D); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 204;
        return kq_rgb(0xFFFFFF);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0x5D5D5D); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 242;
        return kq_rgb(0xFFFFFF);
    }
    // The same accent as in the light theme, with the same links: hovered buttons, the settings
    // marker, the selected image frame and the selected insight row. The variants override it and
    // carry those roles along.
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0x377BFF); }
    TColor sheet_card_selected_focus_text() const override { return kq_rgb(0xFFFFFF); }
    // Fully opaque, not a tint as in the light theme, although the signature is the same. Callers
    // must still pass an int and use it, since other themes return less than 255 here.
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x7F7F7F);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xFFFFFF);
    }
    // Equal to the unhovered colour, so an unfocused selected card does not change its background
    // under the pointer in this theme. It has its own override so that a variant can make a
    // difference, as Dracula and Ayu Dark do.
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x7F7F7F);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0xAFADA7); }
    // Much weaker than the plus sign's 38: white at 8 of 255 raises a card's 0x5D only to about
    // 0x62. On a dark surface even a small share of white shows.
    TColor sheet_card_placeholder(int &alpha) const override
    {
        alpha = 8;
        return kq_rgb(0xFFFFFF);
    }
    // The same three strengths as in the light theme, 38, 76 and 128, with white in place of
    // black. No dark variant overrides the set, because the tint adapts to the card beneath.
    TColor sheet_card_plus(int &alpha) const override
    {
        alpha = 38;
        return kq_rgb(0xFFFFFF);
    }
    TColor sheet_card_plus_hover(int &alpha) const override
    {
        alpha = 76;
        return kq_rgb(0xFFFFFF);
    }
    TColor sheet_card_plus_mousedown(int &alpha) const override
    {
        alpha = 128;
        return kq_rgb(0xFFFFFF);
    }
    // All the button states on plain and selected cards move towards white from rest to press,
    // here 0x57, 0x6A and 0x7F. The focused set that follows gets darker instead and has the same
    // values as in the light theme, as the accent is the same.
    TColor sheet_card_btn_background() const override { return kq_rgb(0x575757); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0x6A6A6A); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0x7F7F7F); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0x929292); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0xAAAAAA); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0xC0C0C0); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x3870DC); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x2E65CF); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x2A5AB8); }
    // Deeper than the light theme's warning and error colours, with the same white text. No dark
    // variant overrides the four, so these values appear on all the dark themes.
    TColor notification_bar_warn() const override { return kq_rgb(0x7C5616); }
    TColor notification_bar_error() const override { return kq_rgb(0x773825); }
    TColor notification_bar_normal() const override { return editor_list_hover_background(); }
    TColor notification_bar_warn_text() const override { return kq_rgb(0xFFFFFF); }
    TColor notification_bar_error_text() const override { return kq_rgb(0xFFFFFF); }
    TColor notification_bar_normal_text() const override { return editor_text(); }
    // The mind map's second-level nodes and the AI panel use it through virtual calls. The
    // assistant's chat background does not: in this family it comes from the card colour, so
    // overriding the editor background leaves chat messages as they were.
    TColor editor_background() const override { return kq_rgb(0x181A1B); }
    TColor editor_disabled_background() const override { return kq_rgb(0x101010); }
    TColor editor_text() const override { return kq_rgb(0xB8BCBD); }
    TColor editor_flag() const override { return kq_rgb(0x70726E); }
    TColor editor_headings() const override { return kq_rgb(0x2E83D5); }
    TColor editor_bold_text() const override { return kq_rgb(0xCA8748); }
    TColor editor_bold_flag() const override { return kq_rgb(0x986230); }
    TColor editor_italic_text() const override { return kq_rgb(0xE8C05F); }
    TColor editor_italic_flag() const override { return kq_rgb(0xAB8F49); }
    TColor editor_line() const override { return kq_rgb(0x70726E); }
    TColor editor_list_hover_background() const override { return kq_rgb(0x303030); }
    TColor editor_separator() const override { return kq_rgb(0xAFADA7); }
    TColor editor_quotes_background() const override { return kq_rgb(0x282C34); }
    TColor editor_quotes_text() const override { return kq_rgb(0x1786C3); }
    TColor editor_quotes_flag() const override { return kq_rgb(0x70726E); }
    TColor editor_code_text() const override { return kq_rgb(0x3C9080); }
    TColor editor_code_flag() const override { return kq_rgb(0x3C9080); }
    TColor editor_code_background() const override { return kq_rgb(0x21252B); }
    // The block roles fall back to the inline code colours only in this theme; each of the four
    // dark variants supplies its own three. A change to inline code here is therefore seen in
    // blocks here and nowhere else.
    TColor editor_codeblock_text() const override { return editor_code_text(); }
    TColor editor_codeblock_flag() const override { return editor_code_flag(); }
    TColor editor_codeblock_background() const override { return editor_code_background(); }
    TColor editor_commentblock_text() const override { return kq_rgb(0x848F72); }
    TColor editor_commentblock_background() const override { return kq_rgb(0x282828); }
    TColor editor_comment_text() const override { return kq_rgb(0x2DAEC9); }
    TColor editor_comment_flag() const override { return kq_rgb(0x2A4B70); }
    TColor editor_delete_text() const override { return kq_rgb(0x666666); }
    TColor editor_delete_flag() const override { return kq_rgb(0x666666); }
    TColor editor_marked_text() const override { return kq_rgb(0xD8CD95); }
    TColor editor_marked_flag() const override { return kq_rgb(0x696657); }
    TColor editor_marked_background() const override { return kq_rgb(0x554D28); }
    TColor editor_image_flag_background() const override { return kq_rgb(0x5A3C4B); }
    TColor editor_image_flag_border() const override { return kq_rgb(0x875A71); }
    TColor editor_image_flag_text() const override { return kq_rgb(0xCACED2); }
    TColor editor_image_selected_border() const override { return sheet_card_selected_focus_background(); }
    TColor editor_link_flag_background() const override { return kq_rgb(0x546069); }
    TColor editor_link_flag_border() const override { return kq_rgb(0x6E7E8A); }
    TColor editor_link_flag_sel_text() const override { return kq_rgb(0xD6D6D6); }
    // Applies to this theme alone in practice, as the four dark variants all override it with a
    // link colour of their own.
    TColor editor_url_text() const override { return editor_headings(); }
    TColor editor_placeholder_text() const override { return kq_rgb(0x70726E); }
    TColor mindmap_line() const override { return kq_rgb(0x3F474F); }
    TColor mindmap_rootnode_text() const override { return kq_rgb(0xFFFFFF); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0x0E83FD); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0xFFFFFF); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0x3F474F); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0xFFFFFF); }
    TColor mindmap_level2node_background() const override { return editor_background(); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x104A5E); }
    // The menu stays white in dark themes too, with the same two values as in the light class, and
    // no variant changes it.
    TColor mindmap_menu_border() const override { return kq_rgb(0xD1D1D1); }
    TColor mindmap_menu_background() const override { return kq_rgb(0xFFFFFF); }
    TColor mindmap_style_button_hover() const override { return kq_rgb(0x191919); }
    TColor mindmap_style_button_click() const override { return kq_rgb(0x0F0F0F); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0x191919); }
    TColor mindmap_zoom_button_click() const override { return kq_rgb(0x0F0F0F); }
    TColor statistics_background() const override { return kq_rgb(0x303030); }
    TColor statistics_number() const override { return kq_rgb(0xE2E2E2); }
    TColor statistics_text() const override { return kq_rgb(0x96948F); }
    TColor statistics_line() const override { return kq_rgb(0x4A4A4A); }
    // A half-strength mid gray, not a black tint as in the light theme: 127 of 255 of 0x7F over
    // the statistics background 0x30 gives about 0x57, lighter than the surface. Black would
    // hardly show there.
    TColor statistics_ontop_background(int &alpha) const override
    {
        alpha = 127;
        return kq_rgb(0x7F7F7F);
    }
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0x424242) : sheet_card_selected_focus_background();
    }
    TColor insight_selected_row_text(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? editor_text() : sheet_card_selected_focus_text();
    }
    // Ignores its argument and always answers true: hovered and selected rows are both dark enough
    // for white icons. That agrees with insight_icon_white(), so an icon does not switch as the
    // pointer moves over the list.
    bool insight_selected_row_icon_white(bool for_mouse_moving) const override { return true; }
    TColor insight_disabled_row_text() const override { return kq_rgb(0x696969); }
    bool insight_icon_white() const override { return true; }
    TColor insight_separator() const override { return kq_rgb(0x595858); }
    TColor ai_border() const override { return kq_rgb(0x82BCFC); }
    TColor ai_background() const override { return editor_background(); }
    TColor ai_thinking_text() const override { return kq_rgb(0x4CA1F3); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0x303030); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x555555); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0xAEAEAE); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0xCACACA); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0x377BFF); }
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x4A88FF); }
    TColor ai_keep_btn_text() const override { return kq_rgb(0xFFFFFF); }
    // Shares its value with the user's chat messages, as in the light theme. Dracula and Ayu Dark
    // keep the two equal in their own colours, while Solarized Dark and Nord let them differ.
    TColor ai_chat_preset_background() const override { return kq_rgb(0x33425C); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0x31496F); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0xBCBBB7); }
    TColor ai_chat_input_background() const override { return kq_rgb(0x141414); }
    TColor ai_chat_input_border() const override { return kq_rgb(0x4A4A4A); }
    // Halfway from the input background to white: 0x14 is 20, and 20 + 235 / 2 is about 138, or
    // 0x8A. The dark variants follow the same rule, so a new input background calls for a new
    // value here.
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x8A8A8A); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x2D7BF9); }
    // A fifth of the way from the input background to white: 20 + 235 x 0.2 is 67, or 0x43. The
    // button then looks like a faint raised patch of the input field rather than something to
    // press.
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0x434343); }
    TColor ai_chat_input_send_btn_arrow() const override { return kq_rgb(0xFFFFFF); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0x5F5F5F); }
    // The entry for a new item gets darker from rest to hover to press, by 0x0A per channel each
    // time: 0x3D4C66, 0x33425C, 0x293852. The ordinary entries end lighter when pressed, so the
    // two sets do not move alike.
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0x3D4C66); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0x33425C); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0x293852); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0xB9B9B9); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0x424242); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0x3E3E3E); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0x525252); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0xBDBDBD); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0xE3E3E3); }
    // The outline has the colour of the pressed entry, so it merges into the fill while the button
    // is held. Solarized Dark, Dracula and Ayu Dark keep the two equal; both are literals and must
    // be changed together.
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0x525252); }
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0x33425C); }
    // Brighter than editor_text(), 0xD6DADB against 0xB8BCBD, because chat messages lie on lighter
    // fills than the editor. A variant with bright editor text may simply forward to it, as Ayu
    // Dark and Nord do.
    TColor ai_chat_msg_user_text() const override { return kq_rgb(0xD6DADB); }
    // Taken from the focused card, not from the editor as in the light theme. A dark variant that
    // recolours its cards recolours assistant messages too; in Nord, for instance, they become
    // 0x505B71, and message text must be checked against that.
    TColor ai_chat_msg_assistant_background() const override { return sheet_card_focused_background(); }
    // Forwards to the user's text, so one override in a variant sets both sides of the
    // conversation. In Ayu Dark the chain runs through two calls and ends at editor_text(),
    // 0xD0D2D5.
    TColor ai_chat_msg_assistant_text() const override { return ai_chat_msg_user_text(); }
    TColor ai_chat_msg_assistant_line() const override { return kq_rgb(0x848682); }
    // Given separately from editor_headings(), and lighter, since it is read on the card colour. A
    // variant that overrides only the editor's headings keeps this one in its chat, as Dracula
    // does.
    TColor ai_chat_msg_headings() const override { return kq_rgb(0x4CA1F3); }
    // Bold and italic text still follow the editor's colours. Where those are too dim on the chat
    // background a variant can override them, as Solarized Dark does for both and Nord for italic.
    TColor ai_chat_msg_bold_text() const override { return editor_bold_text(); }
    TColor ai_chat_msg_italic_text() const override { return editor_italic_text(); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x7AB0FF); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x979797); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0x313132); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0x3F3F3F); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0xEAEAEB); }
    // Works the other way round from the light theme: a tenth of white is laid over the editor's
    // background. For 0x181A1B the sum 24 + 231 x 26 / 255 is about 47, or 0x2F, and the other
    // channels follow likewise.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0x2F3132); }
    TColor table_border() const override { return kq_rgb(0x3D3D3D); }
    TColor table_header_background() const override { return kq_rgb(0x282828); }
    TColor table_border_ai_chat() const override { return table_border(); }
    // Does not forward to table_header_background() as the light theme does, because the chat sits
    // on a lighter surface where 0x282828 would look like a hole. As it is a fixed gray, each of
    // the four variants overrides it with a tinted one.
    TColor table_header_background_ai_chat() const override { return kq_rgb(0x505050); }
};

// Keeps the neutral tints of its base, such as the plus sign and the strip colours for warnings,
// and lays warm colours over the rest. The using lines keep both overloads of the two group-button
// roles visible: without them, overriding just one overload here would hide the other from callers
// that hold this type.
class TkqColorSolarizedLight : public TkqColorLight
{
public:
    using TkqColorLight::group_button_highlight_background;
    using TkqColorLight::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("solarized_light"); }
    QString name() const override { return QStringLiteral("Solarized Light"); }
    QString preview_image() const override { return QStringLiteral("theme_solarized_light"); }

    // Through the base this also becomes the background of the selected settings button. The
    // library is a different shade here, so the two areas remain distinct, which is not so in some
    // other variants.
    TColor window_background() const override { return kq_rgb(0xF8F1DE); }
    TColor library_background() const override { return kq_rgb(0xEDE8D7); }
    QString library_mask() const override { return QStringLiteral("mask_solarized_light"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0xE9E2CF); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0xD5CEBB); }
    // The one button colour stated outright. The resting button gets 0xC4BEA5 and the hovered one
    // 0xA59B6A through the base's virtual calls; pressing then goes lighter than hovering, not
    // darker as in the light theme.
    TColor button_mousedown_background() const override { return kq_rgb(0xC6BFA3); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0xEDE8D7); }
    // About 95 percent of the starting colour in each channel: 237 x 0.95 is about 225, or 0xE1.
    // The start is repeated as the panel's button background, so a new start colour means changing
    // three values.
    TColor settings_gradient_panel_to() const override { return kq_rgb(0xE1DCCC); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0xEDE8D7); }
    // Opaque here, unlike the base's black tint. It then has to equal the overload without an
    // argument, so that blended and plain drawing give the same picture; the same holds for the
    // pressed pair.
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xC4BEA5);
    }
    TColor group_button_highlight_background() const override { return kq_rgb(0xC4BEA5); }
    // Nine tenths of the highlight: 0xC4 is 196, and 196 x 0.9 is about 176, or 0xB0. Keep the
    // pair of literals for the pressed state equal.
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xB0AB95);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0xB0AB95); }
    TColor sheet_card_background() const override { return kq_rgb(0xFDF6E3); }
    // Rest, focus and hover return the same text on the same background in this theme, so a card
    // changes its look only when it is selected. Overriding just one of the three would bring back
    // the base's black tint for the others.
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x5B554F);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0xFDF6E3); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x5B554F);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0xFDF6E3); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x5B554F);
    }
    // The muted accent reaches hovered buttons, the settings marker and the selected insight row
    // by virtual call. The root node, the AI border, the keep button in both states and the send
    // button repeat 0xA59B6A as literals and have to be edited as well.
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0xA59B6A); }
    TColor sheet_card_selected_focus_text() const override { return kq_rgb(0xF9F5EA); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xCFC6AB);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x5B554F);
    }
    // Hovering a selected card lightens it, from 0xCFC6AB to 0xDAD3B7, where the base's tint would
    // darken it. The selected card's buttons also get lighter on hover and press, in step with
    // this.
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xDAD3B7);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0xC0B899); }
    TColor sheet_card_btn_background() const override { return kq_rgb(0xEEE7CF); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0xDFD7B9); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0xDAD0AD); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0xE8E1CC); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0xEEE8D4); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0xFAF5E5); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x938B66); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x867E5B); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x746D4E); }
    TColor editor_background() const override { return kq_rgb(0xFDF6E3); }
    // The same as the editor's background, in a literal of its own. Drop the override and a
    // disabled editor would show the base's neutral gray 0xE8E8E8 in the middle of the warm page.
    TColor editor_disabled_background() const override { return kq_rgb(0xFDF6E3); }
    TColor editor_text() const override { return kq_rgb(0x5B554F); }
    TColor editor_flag() const override { return kq_rgb(0xD1CFC3); }
    TColor editor_headings() const override { return kq_rgb(0xC32F2C); }
    TColor editor_bold_text() const override { return kq_rgb(0xC1467F); }
    TColor editor_bold_flag() const override { return kq_rgb(0xE19ABE); }
    TColor editor_italic_text() const override { return kq_rgb(0x6D73BF); }
    TColor editor_italic_flag() const override { return kq_rgb(0xA2A5C5); }
    TColor editor_line() const override { return kq_rgb(0xD3CEC1); }
    TColor editor_list_hover_background() const override { return kq_rgb(0xEDE8D7); }
    TColor editor_separator() const override { return kq_rgb(0xD3CEC1); }
    TColor editor_quotes_background() const override { return kq_rgb(0xC1DDEB); }
    TColor editor_quotes_text() const override { return editor_text(); }
    TColor editor_quotes_flag() const override { return kq_rgb(0x99AFB5); }
    TColor editor_code_text() const override { return kq_rgb(0x4C6360); }
    TColor editor_code_flag() const override { return kq_rgb(0x7C9390); }
    TColor editor_code_background() const override { return kq_rgb(0xA2D3CE); }
    // Block text uses the normal text colour, not the inline code colour the base would give, so
    // blocks are recognised by their background. It follows editor_text() by call, as do quotes
    // and comment blocks in this theme.
    TColor editor_codeblock_text() const override { return editor_text(); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0xA5B294); }
    TColor editor_codeblock_background() const override { return kq_rgb(0xDAEBC5); }
    TColor editor_commentblock_text() const override { return editor_text(); }
    TColor editor_commentblock_background() const override { return kq_rgb(0xE5E5E5); }
    TColor editor_comment_text() const override { return kq_rgb(0x5FA39D); }
    TColor editor_comment_flag() const override { return kq_rgb(0x81C1BC); }
    TColor editor_delete_text() const override { return kq_rgb(0x96A1A1); }
    TColor editor_delete_flag() const override { return kq_rgb(0x96A1A1); }
    TColor editor_marked_text() const override { return kq_rgb(0x374A44); }
    TColor editor_marked_flag() const override { return kq_rgb(0xA6A6A6); }
    TColor editor_marked_background() const override { return kq_rgb(0xFAE48A); }
    // Breaks the base's link to the accent, which would give 0xA59B6A. The fixed value is the
    // light theme's accent, so a selected image is framed in a colour foreign to this palette and
    // stands out.
    TColor editor_image_selected_border() const override { return kq_rgb(0x377BFF); }
    TColor editor_link_flag_background() const override { return kq_rgb(0xF7FBFF); }
    TColor editor_link_flag_border() const override { return kq_rgb(0xA5D3F7); }
    TColor editor_url_text() const override { return kq_rgb(0x1B7CCC); }
    TColor editor_placeholder_text() const override { return kq_rgb(0xCFC6AB); }
    TColor mindmap_line() const override { return kq_rgb(0xC4C4C4); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0xA59B6A); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0x5B554F); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0xCEC190); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0x5B554F); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0xC0B899); }
    TColor mindmap_style_button_hover() const override { return kq_rgb(0xD3CEC1); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0xEDE8D7); }
    TColor statistics_background() const override { return kq_rgb(0xFDF6E3); }
    // Overridden only to replace the base's neutral hover gray. The selection branch repeats the
    // base's call, since an override replaces both branches. The text and icon answers are
    // inherited and fit: 0x5B554F on hover, 0xF9F5EA with white icons on selection.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0xDAD3B7) : sheet_card_selected_focus_background();
    }
    TColor ai_border() const override { return kq_rgb(0xA59B6A); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0xD3CEC1); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x9E9B91); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0x5B554F); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0x5B554F); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0xA59B6A); }
    // The keep button has one colour with and without the pointer. The override is still needed,
    // because without it hovering would jump to the base's 0x4A88FF.
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0xA59B6A); }
    TColor ai_chat_preset_background() const override { return kq_rgb(0xDFD9BC); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0xF8EFD6); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0x5B554F); }
    TColor ai_chat_input_background() const override { return kq_rgb(0xFCFBF6); }
    TColor ai_chat_input_border() const override { return kq_rgb(0xDAD5C6); }
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x7D7D7B); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0xA59B6A); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0xE3E2DE); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0xC4C3C0); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0xF1EBDC); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0xE7E1D2); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0xDDD7C8); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0x535251); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0xEFEBDD); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0xE1DCCC); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0xCAC6B7); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0x77756E); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0x5A5852); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0xC8C4B6); }
    // Equal to ai_chat_preset_background(), as in the light theme. The text on it needs no
    // override, since the base forwards it to editor_text().
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0xDFD9BC); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x918756); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x6E6B62); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0xFBF8ED); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0xDED7C6); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0x2D2D2C); }
    // The editor's background darkened by about a tenth: 253 x 229 / 255 is about 227, or 0xE3. It
    // must be worked out again if the editor's background changes.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0xE3DDCB); }
    TColor table_border() const override { return kq_rgb(0xD3CEC1); }
    TColor table_header_background() const override { return kq_rgb(0xF8EED4); }
};

// Where a role is missing here, Dark's neutral white and gray values show through, for example the
// statistics numbers and the notification strips. Several colours recur as literals, so search for
// the value before changing one: 0x2E95A0 is accent, hover, heading and root node at once.
class TkqColorSolarizedDark : public TkqColorDark
{
public:
    using TkqColorDark::group_button_highlight_background;
    using TkqColorDark::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("solarized_dark"); }
    QString name() const override { return QStringLiteral("Solarized Dark"); }
    QString preview_image() const override { return QStringLiteral("theme_solarized_dark"); }

    TColor window_background() const override { return kq_rgb(0x083D49); }
    // Equal to window_background(), so the library and the window read as one surface. Nothing
    // ties the two together; change both to keep it that way.
    TColor library_background() const override { return kq_rgb(0x083D49); }
    QString library_mask() const override { return QStringLiteral("mask_solarized_dark"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0x2E95A0); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0x146774); }
    // The same value the base would return through the accent. Being a literal, it no longer
    // follows: a new sheet_card_selected_focus_background() has to be copied here, or hovered
    // buttons keep the old colour.
    TColor button_hover_background() const override { return kq_rgb(0x2E95A0); }
    TColor button_mousedown_background() const override { return kq_rgb(0x146774); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0x0B5464); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0x094957); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0x0B5464); }
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x146774);
    }
    TColor group_button_highlight_background() const override { return kq_rgb(0x146774); }
    // Nine tenths of the highlight, 103 x 0.9 being about 93, or 0x5D in the middle channel. The
    // pressed button is thus darker than the highlight, the reverse of Dark, where it is lighter.
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x125D68);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0x125D68); }
    // The card at rest has no text override, so Dark's half-strength white is blended in. Over
    // 0x146774 that gives about 0x8AB3BA, dimmer than the opaque 0xACCBCC used for focus and
    // hover.
    TColor sheet_card_background() const override { return kq_rgb(0x146774); }
    TColor sheet_card_focused_background() const override { return kq_rgb(0x146774); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xACCBCC);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0x146774); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xACCBCC);
    }
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0x2E95A0); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x4795A0);
    }
    // Translucent although the background it is drawn on is opaque: white at 204 of 255 over
    // 0x4795A0 gives about 0xDAEAEC, a little softer than plain white. A caller that ignored alpha
    // would draw it too bright.
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 204;
        return kq_rgb(0xFFFFFF);
    }
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x4795A0);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0x2E95A0); }
    // Opaque, and the very colour of a card, where Dark uses a faint white tint. It covers what is
    // beneath it instead of brightening it.
    TColor sheet_card_placeholder(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x146774);
    }
    TColor sheet_card_btn_background() const override { return kq_rgb(0x25808E); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0x3291A0); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0x49A4B3); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0x2C8290); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0x217481); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0x1B616D); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x28838D); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x23767F); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x1F646B); }
    TColor editor_background() const override { return kq_rgb(0x002B35); }
    // A call, not a copied literal as in some other variants, so the disabled editor keeps
    // matching when the editor's background changes.
    TColor editor_disabled_background() const override { return editor_background(); }
    TColor editor_text() const override { return kq_rgb(0xACCBCC); }
    TColor editor_flag() const override { return kq_rgb(0x1A819E); }
    TColor editor_headings() const override { return kq_rgb(0x2E95A0); }
    TColor editor_bold_text() const override { return kq_rgb(0xAF3475); }
    TColor editor_bold_flag() const override { return kq_rgb(0x842961); }
    TColor editor_italic_text() const override { return kq_rgb(0xAD9757); }
    TColor editor_italic_flag() const override { return kq_rgb(0x89713D); }
    TColor editor_line() const override { return kq_rgb(0x0C5B6E); }
    TColor editor_list_hover_background() const override { return kq_rgb(0x0E3E49); }
    TColor editor_separator() const override { return kq_rgb(0x0C5B6E); }
    TColor editor_quotes_background() const override { return kq_rgb(0x304059); }
    TColor editor_quotes_text() const override { return kq_rgb(0x89A2CC); }
    TColor editor_quotes_flag() const override { return kq_rgb(0x4E6F96); }
    TColor editor_code_text() const override { return kq_rgb(0x4297BC); }
    TColor editor_code_flag() const override { return kq_rgb(0x256C8C); }
    TColor editor_code_background() const override { return kq_rgb(0x03426D); }
    TColor editor_codeblock_text() const override { return kq_rgb(0x67B7B5); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0x407F7E); }
    TColor editor_codeblock_background() const override { return kq_rgb(0x004A5D); }
    TColor editor_commentblock_text() const override { return kq_rgb(0xB2B290); }
    TColor editor_commentblock_background() const override { return kq_rgb(0x3C3D35); }
    TColor editor_comment_text() const override { return kq_rgb(0x4E916D); }
    TColor editor_comment_flag() const override { return kq_rgb(0x36604A); }
    TColor editor_delete_text() const override { return kq_rgb(0x4D5C60); }
    TColor editor_delete_flag() const override { return kq_rgb(0x4D5C60); }
    TColor editor_marked_text() const override { return kq_rgb(0xE0DCB8); }
    TColor editor_marked_flag() const override { return kq_rgb(0xB9A77C); }
    TColor editor_marked_background() const override { return kq_rgb(0x817E43); }
    TColor editor_link_flag_background() const override { return kq_rgb(0x062328); }
    TColor editor_link_flag_border() const override { return kq_rgb(0x3F7DA8); }
    TColor editor_link_flag_sel_text() const override { return kq_rgb(0xCEF4F4); }
    TColor editor_url_text() const override { return kq_rgb(0x1B7CCC); }
    TColor editor_placeholder_text() const override { return kq_rgb(0x2F6977); }
    TColor mindmap_line() const override { return kq_rgb(0x155C6D); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0x2E95A0); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0xACCBCC); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0x2F6977); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0xACCBCC); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x3D9EA4); }
    TColor mindmap_style_button_hover() const override { return kq_rgb(0x083D49); }
    TColor mindmap_style_button_click() const override { return kq_rgb(0x083D49); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0x083D49); }
    TColor mindmap_zoom_button_click() const override { return kq_rgb(0x083D49); }
    TColor statistics_background() const override { return kq_rgb(0x002B35); }
    // Changes only the hover half; selection stays on the accent 0x2E95A0. Dark's inherited
    // answers suit both: editor text on hover, white text on selection, and white icons
    // throughout.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0x115669) : sheet_card_selected_focus_background();
    }
    TColor insight_disabled_row_text() const override { return kq_rgb(0x646E64); }
    TColor ai_border() const override { return kq_rgb(0x3D9EA4); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0x083D49); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x0C5B6E); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0xACCBCC); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0xACCBCC); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0x3D9EA4); }
    // Equal to the resting colour so that Dark's accent 0x4A88FF does not appear when the pointer
    // is over the button. Both also equal ai_border(), and the text on them is the inherited
    // white.
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x3D9EA4); }
    TColor ai_chat_preset_background() const override { return kq_rgb(0x2B6976); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0x42828F); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0xACCBCC); }
    TColor ai_chat_input_background() const override { return kq_rgb(0x052D36); }
    TColor ai_chat_input_border() const override { return kq_rgb(0x144652); }
    // Halfway from this theme's input background 0x052D36 to white: 5 + 250 / 2 is 130, or 0x82.
    // The disabled send button uses about a fifth of the same distance.
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x82969B); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x2E95A0); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0x375761); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0x557076); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0x4B6B72); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0x3E6068); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0x32565F); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0xB1C5CA); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0x073641); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0x154752); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0x2D5A64); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0x8FAEB5); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0xB5C9CD); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0x2D5A64); }
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0x0D4B58); }
    // Chat text is lifted by 0x14 per channel over editor_text(), 0xACCBCC to 0xC0DFE0, because
    // messages lie on lighter fills than the editor. The assistant's text follows by Dark's
    // forwarding call.
    TColor ai_chat_msg_user_text() const override { return kq_rgb(0xC0DFE0); }
    TColor ai_chat_msg_assistant_line() const override { return kq_rgb(0x3696AB); }
    // Headings, bold and italic are each the editor's colour plus 0x28 per channel; for headings
    // 0x2E95A0 becomes 0x56BDC8. The assistant's background here is the card's 0x146774, on which
    // the editor's own shades would be dim. Nothing recomputes them if the editor's colours
    // change.
    TColor ai_chat_msg_headings() const override { return kq_rgb(0x56BDC8); }
    TColor ai_chat_msg_bold_text() const override { return kq_rgb(0xD75C9D); }
    TColor ai_chat_msg_italic_text() const override { return kq_rgb(0xD5BF7F); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x40A5B0); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x86A8B0); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0x195B6D); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0x216B80); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0xB7CCD1); }
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0x1A4049); }
    TColor table_border() const override { return kq_rgb(0x0C5B6E); }
    TColor table_header_background() const override { return kq_rgb(0x003643); }
    // Four fifths of table_border(): 91 x 0.8 is about 73, or 0x49 in the middle channel. Dark
    // would forward to the editor's border, which stands out less from the chat's lighter
    // background.
    TColor table_border_ai_chat() const override { return kq_rgb(0x0A4958); }
    TColor table_header_background_ai_chat() const override { return kq_rgb(0x004C5E); }
};

// Text on the accent is the base's white, so the accent must stay dark enough for it. The confirm
// buttons are not mentioned here and keep the light theme's neutral grays, while the keep button
// takes the accent.
class TkqColorSummerRain : public TkqColorLight
{
public:
    using TkqColorLight::group_button_highlight_background;
    using TkqColorLight::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("summer_rain"); }
    QString name() const override { return QStringLiteral("Summer Rain"); }
    QString preview_image() const override { return QStringLiteral("theme_summer_rain"); }

    TColor window_background() const override { return kq_rgb(0xE2F2EC); }
    TColor library_background() const override { return kq_rgb(0xCDE6E4); }
    QString library_mask() const override { return QStringLiteral("mask_summer_rain"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0xCDE6E4); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0xAED5D4); }
    // Nine tenths of the accent in each channel: 0x3D9EA4 becomes 0x378E94, since 158 x 0.9 is
    // about 142, or 0x8E. A new accent needs a new value here, as the hovered button follows it by
    // call but this one does not.
    TColor button_mousedown_background() const override { return kq_rgb(0x378E94); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0xCDE6E4); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0xCCDED9); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0xCDE6E4); }
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xA5CACA);
    }
    TColor group_button_highlight_background() const override { return kq_rgb(0xA5CACA); }
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x95B6B6);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0x95B6B6); }
    TColor sheet_card_background() const override { return kq_rgb(0xF3FAF8); }
    // Pale at rest and dark once the card is focused, hovered or selected: 0xACCBCC against
    // 0x394742 on the same near-white card. The other light variants use one text colour for rest,
    // focus and hover, so do not merge the three methods here.
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xACCBCC);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0xF3FAF8); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x394742);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0xF3FAF8); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x394742);
    }
    // Repeated as a literal for the headings, the root node, the mind map's selection frame, the
    // AI border, the keep and send buttons and the user's commands in the chat. Only the roles
    // that the base derives by call follow an edit made here.
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0x3D9EA4); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xA5CACA);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x394742);
    }
    // Barely different from the unhovered 0xA5CACA, by four steps at the most in any channel, so
    // hovering a selected card is a slight hint rather than a change of state.
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xA1C9C6);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0x8CB8B7); }
    TColor sheet_card_btn_background() const override { return kq_rgb(0xD8EDE7); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0xC8E2DA); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0xB0D3C9); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0xBBDDDB); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0xC6E6E4); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0xE1F2F1); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x378C91); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x308186); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x1B7176); }
    TColor editor_background() const override { return kq_rgb(0xF3FAF8); }
    TColor editor_disabled_background() const override { return kq_rgb(0xF3FAF8); }
    TColor editor_text() const override { return kq_rgb(0x394742); }
    TColor editor_flag() const override { return kq_rgb(0xBCCEC9); }
    TColor editor_headings() const override { return kq_rgb(0x3D9EA4); }
    TColor editor_bold_text() const override { return kq_rgb(0x5570CB); }
    TColor editor_bold_flag() const override { return kq_rgb(0x95A7E7); }
    TColor editor_italic_text() const override { return kq_rgb(0xFB8500); }
    TColor editor_italic_flag() const override { return kq_rgb(0xE3B27C); }
    TColor editor_line() const override { return kq_rgb(0xCCDED9); }
    TColor editor_list_hover_background() const override { return kq_rgb(0xE1F4ED); }
    TColor editor_separator() const override { return kq_rgb(0xBCCEC9); }
    TColor editor_quotes_background() const override { return kq_rgb(0xC6E2E9); }
    TColor editor_quotes_text() const override { return kq_rgb(0x022B3A); }
    TColor editor_quotes_flag() const override { return kq_rgb(0xA6A6A6); }
    TColor editor_code_flag() const override { return kq_rgb(0x66BBAD); }
    TColor editor_code_background() const override { return kq_rgb(0xB6E2D3); }
    // Has the value of the inherited inline code text but as its own literal, so the two part
    // company if the base's editor_code_text() changes. The background, by contrast, repeats the
    // inline one set in this class.
    TColor editor_codeblock_text() const override { return kq_rgb(0x118C7C); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0xA6A6A6); }
    TColor editor_codeblock_background() const override { return kq_rgb(0xB6E2D3); }
    TColor editor_commentblock_text() const override { return kq_rgb(0x80765C); }
    TColor editor_commentblock_background() const override { return kq_rgb(0xD5F1EE); }
    TColor editor_comment_text() const override { return kq_rgb(0x5B9ABA); }
    TColor editor_comment_flag() const override { return kq_rgb(0x469DA0); }
    TColor editor_delete_text() const override { return kq_rgb(0xCBC7CC); }
    TColor editor_delete_flag() const override { return kq_rgb(0xCBC7CC); }
    TColor editor_marked_text() const override { return kq_rgb(0x3B3633); }
    TColor editor_marked_flag() const override { return kq_rgb(0x948C77); }
    TColor editor_marked_background() const override { return kq_rgb(0xD5F1EE); }
    TColor editor_link_flag_background() const override { return kq_rgb(0xF7FBFF); }
    TColor editor_link_flag_border() const override { return kq_rgb(0xA5D3F7); }
    // Keeps links apart from headings, which would otherwise both be 0x3D9EA4 through the base's
    // call.
    TColor editor_url_text() const override { return kq_rgb(0x26408B); }
    TColor editor_placeholder_text() const override { return kq_rgb(0xB6CEC5); }
    TColor mindmap_line() const override { return kq_rgb(0xCCDED9); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0x3D9EA4); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0x394742); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0x83C4C3); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x3D9EA4); }
    TColor mindmap_style_button_hover() const override { return kq_rgb(0xCCDED9); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0xCCDED9); }
    TColor statistics_background() const override { return kq_rgb(0xF3FAF8); }
    // Hover is a soft tint of the palette, selection the accent by call. The base's white icons
    // for selection still fit, as this accent carries white text as well.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0xAED5D4) : sheet_card_selected_focus_background();
    }
    TColor ai_border() const override { return kq_rgb(0x3D9EA4); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0x3D9EA4); }
    // Lighter than the resting colour, so here the keep button does respond to the pointer, unlike
    // in Solarized Light, where both states are one colour.
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x50ABA4); }
    TColor ai_chat_preset_background() const override { return kq_rgb(0xD9F7F6); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0xC7EBEA); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0x394742); }
    TColor ai_chat_input_background() const override { return kq_rgb(0xF5FAF9); }
    TColor ai_chat_input_border() const override { return kq_rgb(0xBCD4D2); }
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x7A7D7C); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x3D9EA4); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0xE2E6E6); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0xBFBFC2); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0xD2E6E6); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0xC8DCDC); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0xBED2D2); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0x505252); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0xD4E9E8); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0xC3DAD8); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0xAFC4C2); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0x6A7474); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0x4E5756); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0xAFC4C2); }
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0xD9F7F6); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x3D9EA4); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x707E7D); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0xF3FAF8); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0xCCDED9); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0x494B4A); }
    // A tenth of black over the editor's 0xF3FAF8: 243 x 229 / 255 is about 218, or 0xDA. Redo the
    // sum for all three channels if that background changes.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0xDAE0DE); }
    TColor table_border() const override { return kq_rgb(0xCCDED9); }
    TColor table_header_background() const override { return kq_rgb(0xDFEAE8); }
};

// Takes the link structure of Dark and fills in cool grays. It has two strong colours: 0x2F66CA
// for selection, the root node and sending, and 0x3D9EA4 for the AI border and the keep button, so
// an accent change has to consider them separately.
class TkqColorDracula : public TkqColorDark
{
public:
    using TkqColorDark::group_button_highlight_background;
    using TkqColorDark::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("dracula"); }
    QString name() const override { return QStringLiteral("Dracula"); }
    QString preview_image() const override { return QStringLiteral("theme_dracula"); }

    TColor window_background() const override { return kq_rgb(0x2E2F31); }
    TColor library_background() const override { return kq_rgb(0x2E2F31); }
    QString library_mask() const override { return QStringLiteral("mask_dracula"); }
    // The only override of gray_text() among the eight variants, a little darker than Dark's
    // 0x969696. The progress bar's outline is one user of this role.
    TColor gray_text() const override { return kq_rgb(0x808080); }
    // Nine tenths of the accent 0x2F66CA: 102 x 0.9 is about 92, or 0x5C. The accent reaches the
    // hovered button by itself, so only the pressed shade has to be given.
    TColor button_mousedown_background() const override { return kq_rgb(0x2A5CB6); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0x3C3D40); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0x353638); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0x3C3D40); }
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x555C6D);
    }
    TColor group_button_highlight_background() const override { return kq_rgb(0x555C6D); }
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x4A505F);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0x4A505F); }
    TColor sheet_card_background() const override { return kq_rgb(0x3E434F); }
    // Opaque and the same for rest, focus and hover, in place of Dark's three strengths of white.
    // Cards therefore do not brighten under the pointer in this theme.
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0x3E434F); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0x3E434F); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0x2F66CA); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x657081);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    // Darker than the selected card without the pointer, 0x4E586C against 0x657081, and the
    // selected card's buttons also get darker on hover and press to match. On unselected cards the
    // buttons go lighter instead.
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x4E586C);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0x5D636D); }
    TColor sheet_card_btn_background() const override { return kq_rgb(0x515663); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0x606676); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0x6F778A); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0x444E62); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0x3D4658); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0x353D4E); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x2C5AAD); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x2A549E); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x2C4C86); }
    TColor editor_background() const override { return kq_rgb(0x232425); }
    // Repeats the editor's background as a literal, so a disabled editor looks no different.
    // Change it along with editor_background(), or the two drift apart.
    TColor editor_disabled_background() const override { return kq_rgb(0x232425); }
    TColor editor_text() const override { return kq_rgb(0xD0D2D5); }
    TColor editor_flag() const override { return kq_rgb(0x475263); }
    TColor editor_headings() const override { return kq_rgb(0x289191); }
    TColor editor_bold_text() const override { return kq_rgb(0xCB7932); }
    TColor editor_bold_flag() const override { return kq_rgb(0x5C422D); }
    TColor editor_italic_text() const override { return kq_rgb(0xD6BF54); }
    TColor editor_italic_flag() const override { return kq_rgb(0x97863C); }
    TColor editor_line() const override { return kq_rgb(0x3E434F); }
    TColor editor_list_hover_background() const override { return kq_rgb(0x323435); }
    TColor editor_separator() const override { return kq_rgb(0x3E434F); }
    TColor editor_quotes_background() const override { return kq_rgb(0x413C3E); }
    TColor editor_quotes_text() const override { return kq_rgb(0xDFDFD8); }
    TColor editor_quotes_flag() const override { return kq_rgb(0x8E8E86); }
    TColor editor_code_text() const override { return kq_rgb(0xDFDFD8); }
    TColor editor_code_flag() const override { return kq_rgb(0x9D9999); }
    TColor editor_code_background() const override { return kq_rgb(0x4B564E); }
    TColor editor_codeblock_text() const override { return kq_rgb(0xDFDFD8); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0x8E8E86); }
    TColor editor_codeblock_background() const override { return kq_rgb(0x4B564E); }
    TColor editor_commentblock_text() const override { return kq_rgb(0xDFDFD8); }
    TColor editor_commentblock_background() const override { return kq_rgb(0x614C3B); }
    TColor editor_comment_text() const override { return kq_rgb(0xA782BB); }
    TColor editor_comment_flag() const override { return kq_rgb(0x504159); }
    TColor editor_delete_text() const override { return kq_rgb(0x818182); }
    TColor editor_delete_flag() const override { return kq_rgb(0x818182); }
    TColor editor_marked_text() const override { return kq_rgb(0xFDEE27); }
    TColor editor_marked_flag() const override { return kq_rgb(0xA29A2A); }
    TColor editor_marked_background() const override { return kq_rgb(0x3A524C); }
    // The same as the editor's background, so a link flag is marked only by its border, and the
    // selected text repeats that border colour. Changing the page colour without this one would
    // make a box appear behind each flag.
    TColor editor_link_flag_background() const override { return kq_rgb(0x232425); }
    TColor editor_link_flag_border() const override { return kq_rgb(0x7AA7C1); }
    TColor editor_link_flag_sel_text() const override { return kq_rgb(0x7AA7C1); }
    TColor editor_url_text() const override { return kq_rgb(0x1B7CCC); }
    TColor editor_placeholder_text() const override { return kq_rgb(0x3F5654); }
    TColor mindmap_line() const override { return kq_rgb(0x475263); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0x2F66CA); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0xD0D2D5); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0x475263); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0xD0D2D5); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x2F66CA); }
    TColor mindmap_style_button_hover() const override { return kq_rgb(0x384345); }
    TColor mindmap_style_button_click() const override { return kq_rgb(0x2E2F3B); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0x2E2F3B); }
    TColor mindmap_zoom_button_click() const override { return kq_rgb(0x2E2F3B); }
    TColor statistics_background() const override { return kq_rgb(0x232425); }
    // The hover row has the card's colour and selection the accent. It is the only insight role
    // overridden here; text and white icons come from Dark and work on both.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0x3E434F) : sheet_card_selected_focus_background();
    }
    TColor ai_border() const override { return kq_rgb(0x3D9EA4); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0x3E434F); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x555C6D); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0xD0D2D5); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0xD0D2D5); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0x3D9EA4); }
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x3D9EA4); }
    // Equal to the user's message background further on, keeping the likeness between a preset and
    // a sent message. Its text is the inherited 0xBCBBB7, not this theme's editor text.
    TColor ai_chat_preset_background() const override { return kq_rgb(0x2F3C53); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0x3A4B6A); }
    TColor ai_chat_input_background() const override { return kq_rgb(0x222324); }
    TColor ai_chat_input_border() const override { return kq_rgb(0x38393B); }
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x919192); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x2F66CA); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0x4E4F50); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0x68696A); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0x4E5964); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0x444F5A); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0x3A4550); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0xC0C0C1); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0x292A2B); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0x393A3C); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0x4D4E50); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0x9C9D9D); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0xBFBFC0); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0x4D4E50); }
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0x2F3C53); }
    // Ten steps brighter per channel than editor_text(), 0xD0D2D5 to 0xDADCDF. Headings in the
    // chat keep Dark's 0x4CA1F3, while bold and italic follow this theme's editor through Dark's
    // calls.
    TColor ai_chat_msg_user_text() const override { return kq_rgb(0xDADCDF); }
    TColor ai_chat_msg_assistant_line() const override { return kq_rgb(0x636B7E); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x5698FF); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x9595A0); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0x34383A); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0x3E434F); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0xC2C3C4); }
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0x393A3B); }
    TColor table_border() const override { return kq_rgb(0x3E434F); }
    TColor table_header_background() const override { return kq_rgb(0x2E2F30); }
    // Four fifths of table_border(): 62 x 0.8 is about 50, or 0x32. Darker lines hold up better on
    // the assistant's background, which here is the card colour 0x3E434F and equal to the plain
    // border, so that border would vanish.
    TColor table_border_ai_chat() const override { return kq_rgb(0x32363F); }
    TColor table_header_background_ai_chat() const override { return kq_rgb(0x545556); }
};

// Built round a pale accent, which turns several of the light theme's assumptions over: text on
// the accent is dark, the send arrow is dark, and selected rows do not get white icons. Keep these
// overrides together; removing one puts light on light.
class TkqColorAyuLight : public TkqColorLight
{
public:
    using TkqColorLight::group_button_highlight_background;
    using TkqColorLight::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("ayu_light"); }
    QString name() const override { return QStringLiteral("Ayu Light"); }
    QString preview_image() const override { return QStringLiteral("theme_ayu_light"); }

    TColor window_background() const override { return kq_rgb(0xEFF3F7); }
    TColor library_background() const override { return kq_rgb(0xEFF3F7); }
    QString library_mask() const override { return QStringLiteral("mask_ayu_light"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0xD2DDE7); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0xC8D2DC); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0xE3E7EB); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0xD8DBDF); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0xE3E7EB); }
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xC8D2DC);
    }
    // Becomes the resting button's fill through the base, and equals the opaque overload above it.
    // The pressed pair is 95 percent of it: 200 x 0.95 is 190, or 0xBE.
    TColor group_button_highlight_background() const override { return kq_rgb(0xC8D2DC); }
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xBEC8D1);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0xBEC8D1); }
    // The only override of group_button_text() in the eight variants. It softens the label to the
    // editor's text colour, where the base would use black; ordinary buttons are not affected, as
    // their captions come from text().
    TColor group_button_text() const override { return kq_rgb(0x62666D); }
    TColor sheet_card_background() const override { return kq_rgb(0xFBFCFD); }
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x62666D);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0xFBFCFD); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x62666D);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0xFBFCFD); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x62666D);
    }
    // So pale that white would not read on it, hence the dark partner 0x495A6E in the next
    // override. The selected image frame is fixed at 0x377BFF in this class for want of contrast
    // with this colour; the other derived roles do follow it.
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0xB3D0E6); }
    TColor sheet_card_selected_focus_text() const override { return kq_rgb(0x495A6E); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xC3D2DF);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x62666D);
    }
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xCAD9E5);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0x8896A0); }
    // Opaque, where the base lays a little white over the card. On a card of 0xFBFCFD that white
    // would not be seen, and 0xE9EDEF is darker than the card.
    TColor sheet_card_placeholder(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xE9EDEF);
    }
    TColor sheet_card_btn_background() const override { return kq_rgb(0xE7ECF0); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0xD5E1EB); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0xC4D2DD); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0xB6CADA); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0xA6BBCC); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0x91AABD); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x9DBDD5); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x87A7C0); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x7193AE); }
    TColor editor_background() const override { return kq_rgb(0xFBFCFD); }
    // The same as the page, so disabling the editor leaves its background alone. The link flag's
    // background repeats this value as well, and leaves only the flag's border to show.
    TColor editor_disabled_background() const override { return kq_rgb(0xFBFCFD); }
    TColor editor_text() const override { return kq_rgb(0x62666D); }
    TColor editor_flag() const override { return kq_rgb(0xD2DDE7); }
    TColor editor_headings() const override { return kq_rgb(0x004E98); }
    TColor editor_bold_text() const override { return kq_rgb(0xFF7E01); }
    TColor editor_bold_flag() const override { return kq_rgb(0xFF7E01); }
    TColor editor_italic_text() const override { return kq_rgb(0xB68B04); }
    TColor editor_italic_flag() const override { return kq_rgb(0xB68B04); }
    TColor editor_line() const override { return kq_rgb(0xD2DDE7); }
    TColor editor_list_hover_background() const override { return kq_rgb(0xF2F3F5); }
    TColor editor_separator() const override { return kq_rgb(0xD2DDE7); }
    TColor editor_quotes_background() const override { return kq_rgb(0xA9CCE6); }
    TColor editor_quotes_text() const override { return kq_rgb(0x444F5A); }
    TColor editor_quotes_flag() const override { return kq_rgb(0x889BA7); }
    TColor editor_code_text() const override { return kq_rgb(0x40776B); }
    TColor editor_code_flag() const override { return kq_rgb(0x40776B); }
    TColor editor_code_background() const override { return kq_rgb(0xCFDBE7); }
    TColor editor_codeblock_text() const override { return kq_rgb(0x40776B); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0x89B2A6); }
    TColor editor_codeblock_background() const override { return kq_rgb(0xCFDBE7); }
    TColor editor_commentblock_text() const override { return kq_rgb(0x577590); }
    TColor editor_commentblock_background() const override { return kq_rgb(0xDCEAF4); }
    TColor editor_comment_text() const override { return kq_rgb(0xB16CD7); }
    TColor editor_comment_flag() const override { return kq_rgb(0xB16CD7); }
    TColor editor_delete_text() const override { return kq_rgb(0xA7ACB0); }
    TColor editor_delete_flag() const override { return kq_rgb(0xA7ACB0); }
    TColor editor_marked_text() const override { return kq_rgb(0x1C1F36); }
    TColor editor_marked_flag() const override { return kq_rgb(0x1C1F36); }
    TColor editor_marked_background() const override { return kq_rgb(0xDFEDFF); }
    TColor editor_image_selected_border() const override { return kq_rgb(0x377BFF); }
    TColor editor_link_flag_background() const override { return kq_rgb(0xFBFCFD); }
    TColor editor_link_flag_border() const override { return kq_rgb(0x004E98); }
    TColor editor_url_text() const override { return kq_rgb(0x00B8DB); }
    TColor editor_placeholder_text() const override { return kq_rgb(0xC7C9CC); }
    TColor mindmap_line() const override { return kq_rgb(0xC4C4C4); }
    // Dark text on the root node, because the node has the pale accent as its fill and the base's
    // white would be lost. The first-level nodes share that fill, with the editor's text colour
    // instead.
    TColor mindmap_rootnode_text() const override { return kq_rgb(0x495A6E); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0xB3D0E6); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0x62666D); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0xB3D0E6); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0x62666D); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x85B5D3); }
    TColor mindmap_style_button_hover() const override { return kq_rgb(0xB3D0E6); }
    // Equal to the hover colour for both the style and the zoom buttons, so pressing gives no
    // further change. The override keeps the base's neutral 0xD7D7D7 from showing on press.
    TColor mindmap_style_button_click() const override { return kq_rgb(0xB3D0E6); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0xB3D0E6); }
    TColor mindmap_zoom_button_click() const override { return kq_rgb(0xB3D0E6); }
    TColor statistics_background() const override { return kq_rgb(0xFBFCFD); }
    // Selection goes to the pale accent through the call, and the inherited text method answers
    // with 0x495A6E for it. The two backgrounds are close to each other, so the icon rule had to
    // change as well.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0xD2DDE7) : sheet_card_selected_focus_background();
    }
    // Never white: both row backgrounds are pale, 0xD2DDE7 on hover and 0xB3D0E6 when selected.
    // The base would answer true for a selected row, and white icons would fade into it.
    bool insight_selected_row_icon_white(bool for_mouse_moving) const override { return false; }
    TColor ai_border() const override { return kq_rgb(0x8EBAD9); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0xD2DDE7); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x7E858B); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0x62666D); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0x26666D); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0x8EBAD9); }
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x8EBAD9); }
    TColor ai_chat_preset_background() const override { return kq_rgb(0xDBE6F1); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0xC7D4E2); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0x62666D); }
    TColor ai_chat_input_background() const override { return kq_rgb(0xFBFCFD); }
    TColor ai_chat_input_border() const override { return kq_rgb(0xECEFF1); }
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x7D7E7E); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0xB3D0E6); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0xE7E8E9); }
    // The sole override of the arrow colour in the variants, needed because the send button has
    // the pale accent as its fill. It is the same dark colour as the text on the accent.
    TColor ai_chat_input_send_btn_arrow() const override { return kq_rgb(0x495A6E); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0xC3C4C5); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0xDDE8F3); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0xD3DEE9); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0xC9D4DF); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0x5D5D5D); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0xF1F4F8); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0xE3E7EA); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0xCCCFD2); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0x787A7C); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0x525354); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0xCCCFD2); }
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0xDBE6F1); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x739BB9); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x6F7174); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0xFBFCFD); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0xD2DDE7); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0x4B4B4C); }
    // Follows from the editor's 0xFBFCFD with black at 26/255: 251 x 229 / 255 is about 225, or
    // 0xE1, and the next two channels come to 0xE2 and 0xE3.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0xE1E2E3); }
    TColor table_border() const override { return kq_rgb(0xD2DDE7); }
    TColor table_header_background() const override { return kq_rgb(0xEEF4F9); }
};

// A dark theme with a pale accent, so dark text goes on the accent and white or light text
// elsewhere. Where inherited white would land on the accent, the class avoids the accent instead:
// the insight row, the keep button and the send button have darker fills of their own.
class TkqColorAyuDark : public TkqColorDark
{
public:
    using TkqColorDark::group_button_highlight_background;
    using TkqColorDark::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("ayu_dark"); }
    QString name() const override { return QStringLiteral("Ayu Dark"); }
    QString preview_image() const override { return QStringLiteral("theme_ayu_dark"); }

    TColor window_background() const override { return kq_rgb(0x273446); }
    TColor library_background() const override { return kq_rgb(0x273446); }
    QString library_mask() const override { return QStringLiteral("mask_ayu_dark"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0x36475F); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0x314056); }
    // Nine tenths of the accent: 0xB3D0E6 becomes 0xA1BBCF, since 208 x 0.9 is about 187, or 0xBB.
    // It stays pale, as the caption on it is the dark accent text 0x202A39.
    TColor button_mousedown_background() const override { return kq_rgb(0xA1BBCF); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0x36475F); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0x2B394C); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0x36475F); }
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x415572);
    }
    // Also the fill of resting buttons by Dark's call, with white captions on it. The card
    // backgrounds repeat the same 0x415572 as literals.
    TColor group_button_highlight_background() const override { return kq_rgb(0x415572); }
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x3B4D67);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0x3B4D67); }
    TColor sheet_card_background() const override { return kq_rgb(0x415572); }
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0x415572); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0x415572); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0xB3D0E6); }
    // Dark text for the pale accent, used as well by hovered and pressed buttons through the base.
    // It goes with sheet_card_selected_focus_background(); changing one without the other risks an
    // unreadable caption.
    TColor sheet_card_selected_focus_text() const override { return kq_rgb(0x202A39); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x567395);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD0D2D5);
    }
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x557097);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0x546982); }
    TColor sheet_card_btn_background() const override { return kq_rgb(0x566A88); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0x647CA3); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0x6F87AC); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0x6179A0); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0x718CBA); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0x86A3D5); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x9DBDD5); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x87A7C0); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x7193AE); }
    TColor editor_background() const override { return kq_rgb(0x263244); }
    // Really different from the editor here, 0x202A39 against 0x263244, so a disabled editor is
    // visibly darker, as in Dark. The statistics background and the link flag use this darker
    // shade too.
    TColor editor_disabled_background() const override { return kq_rgb(0x202A39); }
    TColor editor_text() const override { return kq_rgb(0xD0D2D5); }
    TColor editor_flag() const override { return kq_rgb(0x6384AB); }
    TColor editor_headings() const override { return kq_rgb(0x00CBF9); }
    TColor editor_bold_text() const override { return kq_rgb(0xE1786F); }
    TColor editor_bold_flag() const override { return kq_rgb(0xFF786F); }
    TColor editor_italic_text() const override { return kq_rgb(0xF0C826); }
    TColor editor_italic_flag() const override { return kq_rgb(0xF0C826); }
    TColor editor_line() const override { return kq_rgb(0x36475F); }
    TColor editor_list_hover_background() const override { return kq_rgb(0x334157); }
    TColor editor_separator() const override { return kq_rgb(0x36475F); }
    TColor editor_quotes_background() const override { return kq_rgb(0x151F2C); }
    TColor editor_quotes_text() const override { return kq_rgb(0xD3D8DB); }
    TColor editor_quotes_flag() const override { return kq_rgb(0x6F7477); }
    TColor editor_code_text() const override { return kq_rgb(0x7CC67B); }
    TColor editor_code_flag() const override { return kq_rgb(0x7CC67B); }
    TColor editor_code_background() const override { return kq_rgb(0x192535); }
    TColor editor_codeblock_text() const override { return kq_rgb(0x74B975); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0x566D56); }
    TColor editor_codeblock_background() const override { return kq_rgb(0x192535); }
    TColor editor_commentblock_text() const override { return kq_rgb(0x8EBAC9); }
    TColor editor_commentblock_background() const override { return kq_rgb(0x2F3E54); }
    TColor editor_comment_text() const override { return kq_rgb(0xB16CD7); }
    TColor editor_comment_flag() const override { return kq_rgb(0xB16CD7); }
    TColor editor_delete_text() const override { return kq_rgb(0xA7ACB0); }
    TColor editor_delete_flag() const override { return kq_rgb(0xA7ACB0); }
    TColor editor_marked_text() const override { return kq_rgb(0xF5F5E4); }
    TColor editor_marked_flag() const override { return kq_rgb(0xABADA1); }
    TColor editor_marked_background() const override { return kq_rgb(0x6F726A); }
    TColor editor_link_flag_background() const override { return kq_rgb(0x202A39); }
    TColor editor_link_flag_border() const override { return kq_rgb(0x14B5D9); }
    TColor editor_link_flag_sel_text() const override { return kq_rgb(0x14B5D9); }
    TColor editor_url_text() const override { return kq_rgb(0x14B5D9); }
    TColor editor_placeholder_text() const override { return kq_rgb(0x4C6765); }
    TColor mindmap_line() const override { return kq_rgb(0x374964); }
    TColor mindmap_rootnode_text() const override { return kq_rgb(0x202A39); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0xB3D0E6); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0xD0D2D5); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0x2E3D53); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0xD0D2D5); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0xB3D0E6); }
    TColor mindmap_style_button_hover() const override { return kq_rgb(0x171E28); }
    TColor mindmap_style_button_click() const override { return kq_rgb(0x171E28); }
    TColor mindmap_zoom_button_hover() const override { return kq_rgb(0x171E28); }
    TColor mindmap_zoom_button_click() const override { return kq_rgb(0x171E28); }
    TColor statistics_background() const override { return kq_rgb(0x202A39); }
    // Leaves the accent out: selection is 0x36475F and hover the slightly lighter 0x405169. Dark's
    // method answers white icons for both states, which would be lost on the pale accent, so a
    // return to the accent would need an icon override too.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0x405169) : kq_rgb(0x36475F);
    }
    // One text colour for both states, because both row backgrounds are dark. Dark would return
    // the accent's partner 0x202A39 for a selected row, which is nearly as dark as the row itself.
    TColor insight_selected_row_text(bool for_mouse_moving) const override { return editor_text(); }
    TColor ai_border() const override { return kq_rgb(0x445A79); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0x36475F); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x4A6283); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0xD0D2D5); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0xD0D2D5); }
    // A dark fill instead of the pale accent, since the button's text is the inherited white. It
    // equals ai_border() and does not change under the pointer.
    TColor ai_keep_btn_background() const override { return kq_rgb(0x445A79); }
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x445A79); }
    TColor ai_chat_preset_background() const override { return kq_rgb(0x475363); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0x576374); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0xD0D2D5); }
    TColor ai_chat_input_background() const override { return kq_rgb(0x1D2634); }
    TColor ai_chat_input_border() const override { return kq_rgb(0x313E4F); }
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x8E939A); }
    // Not the accent: the arrow on it is the inherited white and would not show on 0xB3D0E6. Ayu
    // Light solves the same problem the other way, with a pale button and a dark arrow.
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x2F66CA); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0x4A515D); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0x656B75); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0x475363); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0x3D4959); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0x333F4F); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0xA9AEB5); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0x222E3E); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0x323E4F); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0x475262); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0xB6BDC7); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0xC5CBD3); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0x475262); }
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0x475363); }
    // Editor text is bright enough for the chat here, so the role is handed back to it. Dark's
    // assistant text forwards to this method, which makes all chat body text 0xD0D2D5.
    TColor ai_chat_msg_user_text() const override { return editor_text(); }
    TColor ai_chat_msg_assistant_line() const override { return kq_rgb(0x6A81A3); }
    // The editor's heading colour raised by 0x0A per channel: 0x00CBF9 becomes 0x0AD5FF, where the
    // last channel would pass 0xFF and stops there.
    TColor ai_chat_msg_headings() const override { return kq_rgb(0x0AD5FF); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x97C2E3); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x9AA2AE); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0x374D6A); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0x465C7C); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0xC3CAD2); }
    // Worked from the darker 0x202A39 of the disabled editor, not from the editor's background: 32
    // + 223 x 26 / 255 is about 54, or 0x36. Keep this in mind if either of the two is changed.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0x363F4D); }
    TColor table_border() const override { return kq_rgb(0x36475F); }
    TColor table_header_background() const override { return kq_rgb(0x28384F); }
    // Each channel is about 1.8 times that of the plain table header, 56 x 1.8 being about 101, or
    // 0x65. The border has no such override and reaches the chat unchanged through Dark's
    // forwarding call.
    TColor table_header_background_ai_chat() const override { return kq_rgb(0x48658E); }
};

// A light theme despite its name: it derives from the light class and so answers is_light() with
// true. It overrides less than its siblings, and the card buttons at rest, the chat input's
// background and the statistics colours are those of the base.
class TkqColorDeepSea : public TkqColorLight
{
public:
    using TkqColorLight::group_button_highlight_background;
    using TkqColorLight::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("deep_sea"); }
    QString name() const override { return QStringLiteral("Deep Sea"); }
    QString preview_image() const override { return QStringLiteral("theme_deep_sea"); }

    TColor window_background() const override { return kq_rgb(0xE2E3E5); }
    TColor library_background() const override { return kq_rgb(0xE2E3E5); }
    QString library_mask() const override { return QStringLiteral("mask_deep_sea"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0xE8EDEF); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0xCDCED1); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0xDAD8DA); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0xCFCDCF); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0xDAD8DA); }
    // Opaque 0xB4B5B9, equal to the overload without an argument. The pressed pair is nine tenths
    // of it: 180 x 0.9 is 162, or 0xA2.
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xB4B5B9);
    }
    TColor group_button_highlight_background() const override { return kq_rgb(0xB4B5B9); }
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xA2A3A7);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0xA2A3A7); }
    // Cards are pure white while the editor is 0xEFF0F1, so cards are brighter than the page here.
    // In the other light variants the two are equal, and a shared constant would lose this
    // difference.
    TColor sheet_card_background() const override { return kq_rgb(0xFFFFFF); }
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x495051);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0xFFFFFF); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x495051);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0xFFFFFF); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x495051);
    }
    // The root node, the selection frame, the keep and send buttons, the selected insight row and
    // the user's chat commands repeat this value as literals. Hovered buttons, the settings marker
    // and the image frame follow it by call.
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0x2378E1); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xB4B5B9);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x495051);
    }
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xB9B9BC);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0xC1C1C1); }
    // The card-button overrides begin with the selected states; the three for plain cards come
    // from the base as 0xE7E7E7, 0xDCDCDC and 0xD1D1D1. These three get darker from rest to press,
    // whereas the base's selected ones get lighter.
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0xA1A2A7); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0x97989B); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0x919192); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x246CC6); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x2267BD); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x1E5DAA); }
    TColor editor_background() const override { return kq_rgb(0xEFF0F1); }
    TColor editor_disabled_background() const override { return kq_rgb(0xEFF0F1); }
    TColor editor_text() const override { return kq_rgb(0x495051); }
    TColor editor_flag() const override { return kq_rgb(0xC8C9CE); }
    TColor editor_headings() const override { return kq_rgb(0x1F376A); }
    TColor editor_bold_text() const override { return kq_rgb(0x117893); }
    TColor editor_bold_flag() const override { return kq_rgb(0x117893); }
    TColor editor_italic_text() const override { return kq_rgb(0xFD823F); }
    TColor editor_italic_flag() const override { return kq_rgb(0xFD823F); }
    TColor editor_line() const override { return kq_rgb(0xC8C9CE); }
    TColor editor_list_hover_background() const override { return kq_rgb(0xE5E6E7); }
    TColor editor_separator() const override { return kq_rgb(0xC8C9CE); }
    TColor editor_quotes_background() const override { return kq_rgb(0x86ABD6); }
    TColor editor_quotes_text() const override { return kq_rgb(0x3B3D4B); }
    TColor editor_quotes_flag() const override { return kq_rgb(0xD7D7D7); }
    TColor editor_code_text() const override { return kq_rgb(0x136F63); }
    TColor editor_code_flag() const override { return kq_rgb(0x136F63); }
    TColor editor_code_background() const override { return kq_rgb(0xBBD1EA); }
    TColor editor_codeblock_text() const override { return kq_rgb(0x118071); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0x89AFA6); }
    TColor editor_codeblock_background() const override { return kq_rgb(0xBBD1EA); }
    TColor editor_commentblock_text() const override { return editor_text(); }
    TColor editor_commentblock_background() const override { return kq_rgb(0xD7DDE5); }
    TColor editor_comment_text() const override { return kq_rgb(0x617E24); }
    TColor editor_comment_flag() const override { return kq_rgb(0x617E24); }
    TColor editor_delete_text() const override { return kq_rgb(0xA09D9C); }
    TColor editor_delete_flag() const override { return kq_rgb(0xA09D9C); }
    TColor editor_marked_text() const override { return kq_rgb(0x4E4D4D); }
    TColor editor_marked_flag() const override { return kq_rgb(0x4E4D4D); }
    TColor editor_marked_background() const override { return kq_rgb(0xBEE3DB); }
    // Repeats the editor's background, so the flag shows by its border alone, which has the same
    // colour as links. Its selected text is inherited from the light theme.
    TColor editor_link_flag_background() const override { return kq_rgb(0xEFF0F1); }
    TColor editor_link_flag_border() const override { return kq_rgb(0x0260A7); }
    TColor editor_url_text() const override { return kq_rgb(0x0260A7); }
    TColor editor_placeholder_text() const override { return kq_rgb(0xB2B7B7); }
    TColor mindmap_line() const override { return kq_rgb(0xC4C4C4); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0x2378E1); }
    TColor mindmap_level1node_text() const override { return kq_rgb(0x495051); }
    TColor mindmap_level1node_background() const override { return kq_rgb(0xC8C9CE); }
    TColor mindmap_level2node_text() const override { return kq_rgb(0x495051); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x2378E1); }
    // Both branches are literals, so the selected row does not follow the accent, although it has
    // the same value now. Hover is tinted, not gray, and the inherited text method gives editor
    // text on it and white on the selected row.
    TColor insight_selected_row_background(bool for_mouse_moving) const override
    {
        return for_mouse_moving ? kq_rgb(0xBBD1EA) : kq_rgb(0x2378E1);
    }
    TColor ai_border() const override { return kq_rgb(0x89B4E9); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0xC8C9CE); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x78797C); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0x495051); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0x495051); }
    TColor ai_keep_btn_background() const override { return kq_rgb(0x2378E1); }
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x2378E1); }
    TColor ai_chat_preset_background() const override { return kq_rgb(0xD2DCEA); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0xBFD2E9); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0x394742); }
    // The field itself keeps the base's 0xF9F9F9, and so the placeholder's halfway value from the
    // base still fits. If an input background is added here, the placeholder has to be worked out
    // again.
    TColor ai_chat_input_border() const override { return kq_rgb(0xD0D1D3); }
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x2378E1); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0xE6E6E6); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0xDEE6F2); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0xD4DCE8); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0xCAD2DE); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0x525252); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0xE6E7E8); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0xD7D7D9); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0xC0C1C3); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0x737374); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0x565657); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0xC0C1C3); }
    // The same value as the preset background, as in the base. Message text is not overridden and
    // resolves to this theme's 0x495051.
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0xD2DCEA); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x2378E1); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x68696A); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0xEFF0F1); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0xD1D6DC); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0x474848); }
    // Black at 26/255 over the editor's 0xEFF0F1: 239 x 229 / 255 is about 214, or 0xD6. The other
    // two channels follow in the same way.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0xD6D7D8); }
    TColor table_border() const override { return kq_rgb(0xC8C9CE); }
    TColor table_header_background() const override { return kq_rgb(0xE3E3E3); }
};

// Another dark theme with a pale accent and dark text on it. The mind map's style and zoom
// buttons, the text of first- and second-level nodes and the statistics texts are left to Dark, so
// they stay neutral beside the tinted surfaces.
class TkqColorNord : public TkqColorDark
{
public:
    using TkqColorDark::group_button_highlight_background;
    using TkqColorDark::group_button_mousedown_background;

    QString key() const override { return QStringLiteral("nord"); }
    QString name() const override { return QStringLiteral("Nord"); }
    QString preview_image() const override { return QStringLiteral("theme_nord"); }

    TColor window_background() const override { return kq_rgb(0x3B4252); }
    TColor library_background() const override { return kq_rgb(0x3B4252); }
    QString library_mask() const override { return QStringLiteral("mask_nord"); }
    TColor titlebar_button_highlight_background() const override { return kq_rgb(0x474F62); }
    TColor titlebar_button_mousedown_background() const override { return kq_rgb(0x404758); }
    // Four fifths of the accent: 188 x 0.8 is about 150, or 0x96. The caption on it is 0x2E3440,
    // the accent's dark text, so the pressed colour must not be made much darker.
    TColor button_mousedown_background() const override { return kq_rgb(0x729696); }
    TColor settings_gradient_panel_from() const override { return kq_rgb(0x515B71); }
    TColor settings_gradient_panel_to() const override { return kq_rgb(0x41495A); }
    TColor settings_gradient_panel_button_background() const override { return kq_rgb(0x515B71); }
    // Opaque and equal to the overload without an argument, which also fills resting buttons. The
    // pressed pair is darker, at about 91 percent, again the reverse of Dark.
    TColor group_button_highlight_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x5C687D);
    }
    TColor group_button_highlight_background() const override { return kq_rgb(0x5C687D); }
    TColor group_button_mousedown_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x545F72);
    }
    TColor group_button_mousedown_background() const override { return kq_rgb(0x545F72); }
    TColor sheet_card_background() const override { return kq_rgb(0x505B71); }
    TColor sheet_card_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD6DCE8);
    }
    TColor sheet_card_focused_background() const override { return kq_rgb(0x505B71); }
    TColor sheet_card_focused_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD6DCE8);
    }
    TColor sheet_card_hover_background() const override { return kq_rgb(0x505B71); }
    TColor sheet_card_hover_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD6DCE8);
    }
    TColor sheet_card_selected_focus_background() const override { return kq_rgb(0x8FBCBB); }
    // The partner of the pale accent, with the same value as this theme's editor background.
    // Dark's white would be hard to read on 0x8FBCBB, both on cards and on hovered buttons.
    TColor sheet_card_selected_focus_text() const override { return kq_rgb(0x2E3440); }
    TColor sheet_card_selected_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x758096);
    }
    TColor sheet_card_selected_text(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0xD6DCE8);
    }
    // The same as without the pointer, so hovering a selected card leaves its background
    // unchanged, as in Dark. Its buttons do react and turn lighter on hover.
    TColor sheet_card_selected_hover_background(int &alpha) const override
    {
        alpha = 255;
        return kq_rgb(0x758096);
    }
    TColor sheet_card_empty_sheet_text() const override { return kq_rgb(0x7B8A9E); }
    TColor sheet_card_btn_background() const override { return kq_rgb(0x616B83); }
    TColor sheet_card_btn_hover_background() const override { return kq_rgb(0x74829F); }
    TColor sheet_card_btn_mousedown_background() const override { return kq_rgb(0x7C8BAA); }
    TColor sheet_card_btn_selected_background() const override { return kq_rgb(0x656E84); }
    TColor sheet_card_btn_selected_hover_background() const override { return kq_rgb(0x8893B1); }
    TColor sheet_card_btn_selected_mousedown_background() const override { return kq_rgb(0x8791AA); }
    TColor sheet_card_btn_focused_selected_background() const override { return kq_rgb(0x77A4A3); }
    TColor sheet_card_btn_focused_selected_hover_background() const override { return kq_rgb(0x629695); }
    TColor sheet_card_btn_focused_selected_mousedown_background() const override { return kq_rgb(0x518281); }
    TColor editor_background() const override { return kq_rgb(0x2E3440); }
    TColor editor_disabled_background() const override { return kq_rgb(0x2E3440); }
    TColor editor_text() const override { return kq_rgb(0xD6DCE8); }
    TColor editor_flag() const override { return kq_rgb(0x6384AB); }
    TColor editor_headings() const override { return kq_rgb(0xD08770); }
    TColor editor_bold_text() const override { return kq_rgb(0x9DB787); }
    TColor editor_bold_flag() const override { return kq_rgb(0x9DB787); }
    TColor editor_italic_text() const override { return kq_rgb(0xB28DAB); }
    TColor editor_italic_flag() const override { return kq_rgb(0xB28DAB); }
    TColor editor_line() const override { return kq_rgb(0x505B71); }
    TColor editor_list_hover_background() const override { return kq_rgb(0x3E4759); }
    TColor editor_separator() const override { return kq_rgb(0x505B71); }
    TColor editor_quotes_background() const override { return kq_rgb(0x4D6174); }
    // Quotes, code blocks and comment blocks use the normal text colour through a call and differ
    // only by their backgrounds. One change to editor_text() reaches all three, so each of those
    // backgrounds has to suit it.
    TColor editor_quotes_text() const override { return editor_text(); }
    TColor editor_quotes_flag() const override { return kq_rgb(0xC9CDD6); }
    TColor editor_code_text() const override { return kq_rgb(0xEBEFF5); }
    TColor editor_code_flag() const override { return kq_rgb(0xEBEFF5); }
    TColor editor_code_background() const override { return kq_rgb(0x474F62); }
    TColor editor_codeblock_text() const override { return editor_text(); }
    TColor editor_codeblock_flag() const override { return kq_rgb(0x81A3BF); }
    TColor editor_codeblock_background() const override { return kq_rgb(0x4B678A); }
    TColor editor_commentblock_text() const override { return editor_text(); }
    TColor editor_commentblock_background() const override { return kq_rgb(0x364D53); }
    TColor editor_comment_text() const override { return kq_rgb(0x80A0C0); }
    TColor editor_comment_flag() const override { return kq_rgb(0x80A0C0); }
    TColor editor_delete_text() const override { return kq_rgb(0x57647A); }
    TColor editor_delete_flag() const override { return kq_rgb(0x57647A); }
    TColor editor_marked_text() const override { return kq_rgb(0xBDAE89); }
    TColor editor_marked_flag() const override { return kq_rgb(0x9B8C71); }
    TColor editor_marked_background() const override { return kq_rgb(0x635A48); }
    TColor editor_link_flag_background() const override { return kq_rgb(0x2E3440); }
    TColor editor_link_flag_border() const override { return kq_rgb(0x5E80AA); }
    TColor editor_link_flag_sel_text() const override { return kq_rgb(0x5E80AA); }
    TColor editor_url_text() const override { return kq_rgb(0x5E80AA); }
    TColor editor_placeholder_text() const override { return kq_rgb(0x5E817E); }
    TColor mindmap_line() const override { return kq_rgb(0x505B71); }
    TColor mindmap_rootnode_text() const override { return kq_rgb(0x2E3440); }
    TColor mindmap_rootnode_background() const override { return kq_rgb(0x8FBCBB); }
    // First-level nodes have the card's colour and inherit Dark's white text. The root node is the
    // one filled with the accent, which is why only its text had to be made dark.
    TColor mindmap_level1node_background() const override { return kq_rgb(0x505B71); }
    TColor mindmap_selected_frame() const override { return kq_rgb(0x8FBCBB); }
    TColor statistics_background() const override { return kq_rgb(0x2E3440); }
    // Ignores its argument: hovered and selected rows look alike, and the accent is not used. That
    // keeps Dark's white icons valid for both, as in Ayu Dark.
    TColor insight_selected_row_background(bool for_mouse_moving) const override { return kq_rgb(0x505B71); }
    // Goes with the single row background. Left to Dark, a selected row would get the accent's
    // 0x2E3440, too dark for 0x505B71.
    TColor insight_selected_row_text(bool for_mouse_moving) const override { return editor_text(); }
    TColor ai_border() const override { return kq_rgb(0x445A79); }
    TColor ai_confirm_btn_border() const override { return kq_rgb(0x505B71); }
    TColor ai_confirm_btn_border_mouse_over() const override { return kq_rgb(0x5C6981); }
    TColor ai_confirm_btn_text() const override { return kq_rgb(0xD6DCE8); }
    TColor ai_confirm_btn_text_mouse_over() const override { return kq_rgb(0xD6DCE8); }
    // Dark enough for the inherited white text, which the accent 0x8FBCBB is not. The mouse-over
    // variant is the same, so pointing at the button does not alter it.
    TColor ai_keep_btn_background() const override { return kq_rgb(0x445A79); }
    TColor ai_keep_btn_background_mouse_over() const override { return kq_rgb(0x445A79); }
    TColor ai_chat_preset_background() const override { return kq_rgb(0x55616C); }
    TColor ai_chat_preset_hover_background() const override { return kq_rgb(0x5F6B76); }
    TColor ai_chat_preset_text() const override { return kq_rgb(0xD6DCE8); }
    TColor ai_chat_input_background() const override { return kq_rgb(0x2C313D); }
    TColor ai_chat_input_border() const override { return kq_rgb(0x444B5A); }
    TColor ai_chat_input_placeholder() const override { return kq_rgb(0x96989E); }
    // Also kept off the accent, because the arrow is the inherited white. Using the accent here
    // would call for an arrow override like the one in Ayu Light.
    TColor ai_chat_input_send_btn_background() const override { return kq_rgb(0x2F66CA); }
    TColor ai_chat_input_send_btn_disabled_background() const override { return kq_rgb(0x565A64); }
    TColor ai_chat_input_send_btn_disabled_arrow() const override { return kq_rgb(0x6F737B); }
    TColor ai_chat_assistant_menu_new_background() const override { return kq_rgb(0x55616C); }
    TColor ai_chat_assistant_menu_new_hover_background() const override { return kq_rgb(0x4B5762); }
    TColor ai_chat_assistant_menu_new_mousedown_background() const override { return kq_rgb(0x414D58); }
    TColor ai_chat_assistant_menu_new_text() const override { return kq_rgb(0xC5C8CE); }
    TColor ai_chat_assistant_menu_background() const override { return kq_rgb(0x343B49); }
    TColor ai_chat_assistant_menu_hover_background() const override { return kq_rgb(0x454C5B); }
    TColor ai_chat_assistant_menu_mousedown_background() const override { return kq_rgb(0x585E6C); }
    TColor ai_chat_assistant_menu_text() const override { return kq_rgb(0xA3A7AF); }
    TColor ai_chat_assistant_menu_hover_text() const override { return kq_rgb(0xD2D5DB); }
    TColor ai_chat_assistant_menu_border() const override { return kq_rgb(0x4D5462); }
    // Differs from the preset background, 0x4B5762 against 0x55616C, so in this theme a preset is
    // lighter than a sent message. Both carry the same light text.
    TColor ai_chat_msg_user_background() const override { return kq_rgb(0x4B5762); }
    TColor ai_chat_msg_user_text() const override { return editor_text(); }
    TColor ai_chat_msg_assistant_line() const override { return kq_rgb(0x7C88A2); }
    // Ten steps per channel above the editor's heading, 0xD08770 to 0xDA917A, and italic text is
    // raised by the same amount. Bold has no override and stays at the editor's 0x9DB787 through
    // Dark's call.
    TColor ai_chat_msg_headings() const override { return kq_rgb(0xDA917A); }
    TColor ai_chat_msg_italic_text() const override { return kq_rgb(0xBC97B5); }
    TColor ai_chat_msg_user_cmd_text() const override { return kq_rgb(0x73BEBD); }
    TColor ai_chat_msg_tips_text() const override { return kq_rgb(0x9398A2); }
    TColor ai_chat_float_menu_background() const override { return kq_rgb(0x484E5A); }
    TColor ai_chat_float_menu_border() const override { return kq_rgb(0x5A6170); }
    TColor ai_chat_float_menu_text() const override { return kq_rgb(0xC8CACE); }
    // A tenth of white over the editor's 0x2E3440: 46 + 209 x 26 / 255 is about 67, or 0x43. As in
    // Dark, the result is lighter than the page.
    TColor tavlo_showing_dialog_background() const override { return kq_rgb(0x434853); }
    TColor table_border() const override { return kq_rgb(0x505B71); }
    TColor table_header_background() const override { return kq_rgb(0x3B414E); }
    // About four fifths of the plain border, which equals the card colour 0x505B71. Assistant
    // messages have that very background in dark themes, so the forwarded border would not be
    // visible on them.
    TColor table_border_ai_chat() const override { return kq_rgb(0x40485A); }
    // About 1.8 times the plain header in each channel, 65 x 1.8 being 117, or 0x75. It makes the
    // header lighter than the message background 0x505B71, where the plain one would be darker.
    TColor table_header_background_ai_chat() const override { return kq_rgb(0x6A758C); }
};
