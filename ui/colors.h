/*
 * Answers colour questions by passing them on to a theme object and keeps no colour of its own. A
 * call takes one of two routes: straight through m_cur, or through theme_for when the role accepts
 * a theme key. Results are plain values read at the moment of the call, so a caller that stores
 * one must ask again after a theme change. Both routes rely on m_cur pointing at a live theme,
 * which the constructor arranges before anyone can ask.
 */
#pragma once
// Where the program asks for colours: the ten themes, the current one, and
// one accessor per colour role answering for the current theme. Roles that a
// window may show in a fixed theme also take that theme's key; an empty key,
// or one no theme is registered under, answers for the current theme.
//
// The colour themes are the theme registry the settings see (see
// register_ui_theme_registry). Main thread only.

#include "core/theme_registry.h"
#include "ui/theme_color.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

// Owns its themes through raw pointers. Settings code sees only the IkqThemeRegistry side, which
// deals in theme keys, while painting code uses the colour accessors of the same object, so a
// switch made through either is seen by both.
class TkqColors : public IkqThemeRegistry
{
public:
    // Registers the ten themes; "light" is current.
    TkqColors();
    // Frees every registered theme, so pointers obtained from theme() or all_colors() must not
    // outlive this object.
    ~TkqColors() override;
    // A copy would hold the same theme pointers and both destructors would delete them, so copying
    // and assigning are ruled out.
    TkqColors(const TkqColors &) = delete;
    TkqColors &operator=(const TkqColors &) = delete;

    // Valid means that a theme is registered under exactly this key. The comparison is
    // case-sensitive, so a key that differs from a registered one only in case does not match it.
    bool is_valid_theme(const QString &value) const override;
    QString cur_theme() const override { return m_cur_theme; }
    // A registered key other than the current one becomes current and
    // MSG_THEME_CHANGED is posted; anything else is ignored.
    void set_cur_theme(const QString &value) override;
    // The same without the message.
    void set_theme_silently(const QString &theme) override;

    // Empties results and appends every theme in registration order; the
    // themes stay owned here.
    int all_colors(QList<const TkqColor *> &results) const;
    // The theme registered under key, or null.
    const TkqColor *theme(const QString &key) const;

    // Light and dark are two separate questions to the theme; neither is derived from the other
    // here. The check box asks is_light() to decide whether an empty box needs an outline.
    bool is_light() const { return m_cur->is_light(); }
    bool is_dark() const { return m_cur->is_dark(); }
    bool image_bullets() const { return m_cur->image_bullets(); }
    QString library_mask() const { return m_cur->library_mask(); }

    // The pattern for the roles that take a key. While another theme is current,
    // window_background("light") still answers with the light theme's colour, and
    // window_background() with the current one's. The lookup is made on each call, so nothing
    // about the chosen key is remembered between calls.
    TColor window_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).window_background();
    }
    // Takes no key, unlike the window background above, so it changes with the current theme even
    // in a window that shows the rest in a fixed one.
    TColor library_background() const { return m_cur->library_background(); }
    // The three title bar button roles take a key so that they can match window_background. Pass
    // the same key to all of them, or the buttons and the surface behind them may come from
    // different themes.
    TColor titlebar_button_highlight_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).titlebar_button_highlight_background();
    }
    TColor titlebar_button_mousedown_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).titlebar_button_mousedown_background();
    }
    TColor titlebar_button_fill(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).titlebar_button_fill();
    }
    // Follows the current theme only, while gray_text next to it accepts a key. Code that draws
    // with a fixed theme and mixes the two can end up with text colours from two themes.
    TColor text() const { return m_cur->text(); }
    TColor gray_text(const QString &for_theme = QString()) const { return theme_for(for_theme).gray_text(); }
    TColor button_background() const { return m_cur->button_background(); }
    TColor button_hover_background() const { return m_cur->button_hover_background(); }
    TColor button_mousedown_background() const { return m_cur->button_mousedown_background(); }
    TColor button_text() const { return m_cur->button_text(); }
    TColor button_hover_text() const { return m_cur->button_hover_text(); }
    TColor button_mousedown_text() const { return m_cur->button_mousedown_text(); }
    // Of the plain button roles, only the line takes a key; the backgrounds and texts above it
    // come from the current theme.
    TColor button_line(const QString &for_theme = QString()) const { return theme_for(for_theme).button_line(); }
    // The two ends of one gradient, asked for separately. Fetch both in the same paint, so that a
    // theme switch cannot leave one end from the old theme.
    TColor settings_gradient_panel_from() const { return m_cur->settings_gradient_panel_from(); }
    TColor settings_gradient_panel_to() const { return m_cur->settings_gradient_panel_to(); }
    TColor settings_gradient_panel_button_background() const
    {
        return m_cur->settings_gradient_panel_button_background();
    }
    TColor settings_gradient_panel_button_sel_background() const
    {
        return m_cur->settings_gradient_panel_button_sel_background();
    }
    TColor settings_gradient_panel_button_sel_bar() const { return m_cur->settings_gradient_panel_button_sel_bar(); }
    // Here, as in the other accessors with an alpha parameter, the reference goes straight to the
    // theme and this class neither sets nor checks the value. The caller needs a variable of its
    // own, as a literal cannot bind to it, and should give it a starting value before the call.
    TColor group_button_highlight_background(int &alpha) const
    {
        return m_cur->group_button_highlight_background(alpha);
    }
    // The overload for callers with no use for an alpha. It calls the theme's own overload without
    // one, so the theme decides how the two answers relate.
    TColor group_button_highlight_background() const { return m_cur->group_button_highlight_background(); }
    TColor group_button_mousedown_background(int &alpha) const
    {
        return m_cur->group_button_mousedown_background(alpha);
    }
    TColor group_button_mousedown_background() const { return m_cur->group_button_mousedown_background(); }
    TColor group_button_text() const { return m_cur->group_button_text(); }
    TColor sheet_card_background() const { return m_cur->sheet_card_background(); }
    // The normal, focused and hovered cards pair a background without alpha with a text that has
    // one. Drawing such a text from the colour alone loses whatever the theme reports through
    // alpha.
    TColor sheet_card_text(int &alpha) const { return m_cur->sheet_card_text(alpha); }
    TColor sheet_card_focused_background() const { return m_cur->sheet_card_focused_background(); }
    TColor sheet_card_focused_text(int &alpha) const { return m_cur->sheet_card_focused_text(alpha); }
    TColor sheet_card_hover_background() const { return m_cur->sheet_card_hover_background(); }
    TColor sheet_card_hover_text(int &alpha) const { return m_cur->sheet_card_hover_text(alpha); }
    // Not only for sheet cards: check boxes and radio buttons use it for their checked, enabled
    // mark, and check boxes also for the outline of an empty box. Changing it in a theme recolours
    // those controls as well.
    TColor sheet_card_selected_focus_background() const { return m_cur->sheet_card_selected_focus_background(); }
    TColor sheet_card_selected_focus_text() const { return m_cur->sheet_card_selected_focus_text(); }
    // Here the background carries an alpha too, unlike that of the selected card with focus, so
    // the two selected states cannot be drawn by the same call with only the name swapped.
    TColor sheet_card_selected_background(int &alpha) const { return m_cur->sheet_card_selected_background(alpha); }
    TColor sheet_card_selected_text(int &alpha) const { return m_cur->sheet_card_selected_text(alpha); }
    // A selected card under the mouse has a background of its own but no text role to go with it.
    TColor sheet_card_selected_hover_background(int &alpha) const
    {
        return m_cur->sheet_card_selected_hover_background(alpha);
    }
    TColor sheet_card_empty_sheet_text() const { return m_cur->sheet_card_empty_sheet_text(); }
    // The placeholder and the three states of the plus sign all report an alpha. Use the value
    // that came with the colour of the same state: one left over from the hover call need not suit
    // the mousedown colour.
    TColor sheet_card_placeholder(int &alpha) const { return m_cur->sheet_card_placeholder(alpha); }
    TColor sheet_card_plus(int &alpha) const { return m_cur->sheet_card_plus(alpha); }
    TColor sheet_card_plus_hover(int &alpha) const { return m_cur->sheet_card_plus_hover(alpha); }
    TColor sheet_card_plus_mousedown(int &alpha) const { return m_cur->sheet_card_plus_mousedown(alpha); }
    // The card button has nine backgrounds: plain, selected, and selected with focus, each at
    // rest, under the mouse and pressed. A pressed button on a selected, focused card thus uses
    // sheet_card_btn_focused_selected_mousedown_background. None of the nine has an alpha.
    TColor sheet_card_btn_background() const { return m_cur->sheet_card_btn_background(); }
    TColor sheet_card_btn_hover_background() const { return m_cur->sheet_card_btn_hover_background(); }
    TColor sheet_card_btn_mousedown_background() const { return m_cur->sheet_card_btn_mousedown_background(); }
    TColor sheet_card_btn_selected_background() const { return m_cur->sheet_card_btn_selected_background(); }
    TColor sheet_card_btn_selected_hover_background() const
    {
        return m_cur->sheet_card_btn_selected_hover_background();
    }
    TColor sheet_card_btn_selected_mousedown_background() const
    {
        return m_cur->sheet_card_btn_selected_mousedown_background();
    }
    TColor sheet_card_btn_focused_selected_background() const
    {
        return m_cur->sheet_card_btn_focused_selected_background();
    }
    TColor sheet_card_btn_focused_selected_hover_background() const
    {
        return m_cur->sheet_card_btn_focused_selected_hover_background();
    }
    TColor sheet_card_btn_focused_selected_mousedown_background() const
    {
        return m_cur->sheet_card_btn_focused_selected_mousedown_background();
    }
    // Backgrounds come first and texts after them, paired by name: notification_bar_warn belongs
    // with notification_bar_warn_text. Choose both from the same kind of message, as nothing here
    // ties them together.
    TColor notification_bar_warn() const { return m_cur->notification_bar_warn(); }
    TColor notification_bar_error() const { return m_cur->notification_bar_error(); }
    TColor notification_bar_normal() const { return m_cur->notification_bar_normal(); }
    TColor notification_bar_warn_text() const { return m_cur->notification_bar_warn_text(); }
    TColor notification_bar_error_text() const { return m_cur->notification_bar_error_text(); }
    TColor notification_bar_normal_text() const { return m_cur->notification_bar_normal_text(); }
    // From here on each editor role takes a key. One drawing should pass the same key to all of
    // them, since every call picks its theme independently. A non-empty key costs a hash lookup
    // per call, an empty one does not.
    TColor editor_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_background();
    }
    TColor editor_disabled_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_disabled_background();
    }
    TColor editor_text(const QString &for_theme = QString()) const { return theme_for(for_theme).editor_text(); }
    // Also used outside the editor, without a key: it fills a disabled check box and colours the
    // ring of a radio button that is empty or disabled. A theme that changes it for the editor
    // changes those too.
    TColor editor_flag(const QString &for_theme = QString()) const { return theme_for(for_theme).editor_flag(); }
    TColor editor_headings(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_headings();
    }
    TColor editor_bold_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_bold_text();
    }
    TColor editor_bold_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_bold_flag();
    }
    TColor editor_italic_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_italic_text();
    }
    TColor editor_italic_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_italic_flag();
    }
    TColor editor_line(const QString &for_theme = QString()) const { return theme_for(for_theme).editor_line(); }
    TColor editor_list_hover_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_list_hover_background();
    }
    TColor editor_separator(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_separator();
    }
    TColor editor_quotes_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_quotes_background();
    }
    TColor editor_quotes_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_quotes_text();
    }
    TColor editor_quotes_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_quotes_flag();
    }
    // Code and code block are separate sets, each with text, flag and background. A change to one
    // leaves the other as it was, so a theme that wants them alike must set both.
    TColor editor_code_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_code_text();
    }
    TColor editor_code_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_code_flag();
    }
    TColor editor_code_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_code_background();
    }
    TColor editor_codeblock_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_codeblock_text();
    }
    TColor editor_codeblock_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_codeblock_flag();
    }
    TColor editor_codeblock_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_codeblock_background();
    }
    // The two comment families differ in shape: the block has text and background but no flag,
    // while the plain comment below has text and flag but no background.
    TColor editor_commentblock_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_commentblock_text();
    }
    TColor editor_commentblock_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_commentblock_background();
    }
    TColor editor_comment_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_comment_text();
    }
    TColor editor_comment_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_comment_flag();
    }
    TColor editor_delete_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_delete_text();
    }
    TColor editor_delete_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_delete_flag();
    }
    // Marked text has a background besides its text and flag; deleted text above has only the
    // latter two.
    TColor editor_marked_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_marked_text();
    }
    TColor editor_marked_flag(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_marked_flag();
    }
    TColor editor_marked_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_marked_background();
    }
    TColor editor_image_flag_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_image_flag_background();
    }
    TColor editor_image_flag_border(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_image_flag_border();
    }
    TColor editor_image_flag_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_image_flag_text();
    }
    TColor editor_image_selected_border(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_image_selected_border();
    }
    // The link flag mirrors the image flag in background and border, but its text role is for the
    // selected state only, whereas the image flag has a general text role and a selected border.
    TColor editor_link_flag_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_link_flag_background();
    }
    TColor editor_link_flag_border(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_link_flag_border();
    }
    TColor editor_link_flag_sel_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_link_flag_sel_text();
    }
    TColor editor_url_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_url_text();
    }
    TColor editor_placeholder_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).editor_placeholder_text();
    }
    // The line and the node roles take a key, so a map can be drawn in a fixed theme. Nodes come
    // in text and background pairs for the root, level 1 and level 2; take both halves of a pair
    // with the same key to keep the text readable on its node.
    TColor mindmap_line(const QString &for_theme = QString()) const { return theme_for(for_theme).mindmap_line(); }
    TColor mindmap_rootnode_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).mindmap_rootnode_text();
    }
    TColor mindmap_rootnode_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).mindmap_rootnode_background();
    }
    TColor mindmap_level1node_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).mindmap_level1node_text();
    }
    TColor mindmap_level1node_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).mindmap_level1node_background();
    }
    TColor mindmap_level2node_text(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).mindmap_level2node_text();
    }
    TColor mindmap_level2node_background(const QString &for_theme = QString()) const
    {
        return theme_for(for_theme).mindmap_level2node_background();
    }
    // The selection frame, menu and button roles take no key. Around a map drawn in a fixed theme
    // they still show the current theme's colours.
    TColor mindmap_selected_frame() const { return m_cur->mindmap_selected_frame(); }
    TColor mindmap_menu_border() const { return m_cur->mindmap_menu_border(); }
    TColor mindmap_menu_background() const { return m_cur->mindmap_menu_background(); }
    TColor mindmap_style_button_hover() const { return m_cur->mindmap_style_button_hover(); }
    TColor mindmap_style_button_click() const { return m_cur->mindmap_style_button_click(); }
    TColor mindmap_zoom_button_hover() const { return m_cur->mindmap_zoom_button_hover(); }
    TColor mindmap_zoom_button_click() const { return m_cur->mindmap_zoom_button_click(); }
    TColor statistics_background() const { return m_cur->statistics_background(); }
    TColor statistics_number() const { return m_cur->statistics_number(); }
    TColor statistics_text() const { return m_cur->statistics_text(); }
    TColor statistics_line() const { return m_cur->statistics_line(); }
    // The only statistics role with an alpha; the others are complete as returned.
    TColor statistics_ontop_background(int &alpha) const { return m_cur->statistics_ontop_background(alpha); }
    // The flag is passed on unread, and the theme may answer differently for each value.
    // Background, text and icon of one row must be asked with the same flag, or a row could get,
    // say, the text meant for the other case on this background.
    TColor insight_selected_row_background(bool for_mouse_moving) const
    {
        return m_cur->insight_selected_row_background(for_mouse_moving);
    }
    TColor insight_selected_row_text(bool for_mouse_moving) const
    {
        return m_cur->insight_selected_row_text(for_mouse_moving);
    }
    // Answers yes or no instead of a colour: the caller picks the icon by it. For rows that are
    // not selected, insight_icon_white below is the matching question and needs no flag.
    bool insight_selected_row_icon_white(bool for_mouse_moving) const
    {
        return m_cur->insight_selected_row_icon_white(for_mouse_moving);
    }
    TColor insight_disabled_row_text() const { return m_cur->insight_disabled_row_text(); }
    bool insight_icon_white() const { return m_cur->insight_icon_white(); }
    TColor insight_separator() const { return m_cur->insight_separator(); }
    // All the AI roles follow the current theme: none takes a key or an alpha, so AI parts cannot
    // be pinned to a fixed theme through these accessors.
    TColor ai_border() const { return m_cur->ai_border(); }
    TColor ai_background() const { return m_cur->ai_background(); }
    TColor ai_thinking_text() const { return m_cur->ai_thinking_text(); }
    // The confirm button changes border and text under the mouse. The keep button below changes
    // its background instead and has a single text colour, which must therefore be legible on both
    // backgrounds.
    TColor ai_confirm_btn_border() const { return m_cur->ai_confirm_btn_border(); }
    TColor ai_confirm_btn_border_mouse_over() const { return m_cur->ai_confirm_btn_border_mouse_over(); }
    TColor ai_confirm_btn_text() const { return m_cur->ai_confirm_btn_text(); }
    TColor ai_confirm_btn_text_mouse_over() const { return m_cur->ai_confirm_btn_text_mouse_over(); }
    TColor ai_keep_btn_background() const { return m_cur->ai_keep_btn_background(); }
    TColor ai_keep_btn_background_mouse_over() const { return m_cur->ai_keep_btn_background_mouse_over(); }
    TColor ai_keep_btn_text() const { return m_cur->ai_keep_btn_text(); }
    TColor ai_chat_preset_background() const { return m_cur->ai_chat_preset_background(); }
    TColor ai_chat_preset_hover_background() const { return m_cur->ai_chat_preset_hover_background(); }
    TColor ai_chat_preset_text() const { return m_cur->ai_chat_preset_text(); }
    TColor ai_chat_input_background() const { return m_cur->ai_chat_input_background(); }
    TColor ai_chat_input_border() const { return m_cur->ai_chat_input_border(); }
    TColor ai_chat_input_placeholder() const { return m_cur->ai_chat_input_placeholder(); }
    // Background and arrow each have a disabled form. Switch both together when the button is
    // disabled; changing just one mixes two states.
    TColor ai_chat_input_send_btn_background() const { return m_cur->ai_chat_input_send_btn_background(); }
    TColor ai_chat_input_send_btn_disabled_background() const
    {
        return m_cur->ai_chat_input_send_btn_disabled_background();
    }
    TColor ai_chat_input_send_btn_arrow() const { return m_cur->ai_chat_input_send_btn_arrow(); }
    TColor ai_chat_input_send_btn_disabled_arrow() const { return m_cur->ai_chat_input_send_btn_disabled_arrow(); }
    // The new-assistant entry has its own backgrounds at rest, under the mouse and pressed, but
    // one text colour for all of them. The ordinary entries further down also have a separate
    // hover text.
    TColor ai_chat_assistant_menu_new_background() const { return m_cur->ai_chat_assistant_menu_new_background(); }
    TColor ai_chat_assistant_menu_new_hover_background() const
    {
        return m_cur->ai_chat_assistant_menu_new_hover_background();
    }
    TColor ai_chat_assistant_menu_new_mousedown_background() const
    {
        return m_cur->ai_chat_assistant_menu_new_mousedown_background();
    }
    TColor ai_chat_assistant_menu_new_text() const { return m_cur->ai_chat_assistant_menu_new_text(); }
    TColor ai_chat_assistant_menu_background() const { return m_cur->ai_chat_assistant_menu_background(); }
    TColor ai_chat_assistant_menu_hover_background() const { return m_cur->ai_chat_assistant_menu_hover_background(); }
    TColor ai_chat_assistant_menu_mousedown_background() const
    {
        return m_cur->ai_chat_assistant_menu_mousedown_background();
    }
    TColor ai_chat_assistant_menu_text() const { return m_cur->ai_chat_assistant_menu_text(); }
    TColor ai_chat_assistant_menu_hover_text() const { return m_cur->ai_chat_assistant_menu_hover_text(); }
    TColor ai_chat_assistant_menu_border() const { return m_cur->ai_chat_assistant_menu_border(); }
    // User and assistant messages each have a background and a text; a line role exists for the
    // assistant only. Headings, bold and italic below are single roles that do not ask whose
    // message it is.
    TColor ai_chat_msg_user_background() const { return m_cur->ai_chat_msg_user_background(); }
    TColor ai_chat_msg_user_text() const { return m_cur->ai_chat_msg_user_text(); }
    TColor ai_chat_msg_assistant_background() const { return m_cur->ai_chat_msg_assistant_background(); }
    TColor ai_chat_msg_assistant_text() const { return m_cur->ai_chat_msg_assistant_text(); }
    TColor ai_chat_msg_assistant_line() const { return m_cur->ai_chat_msg_assistant_line(); }
    TColor ai_chat_msg_headings() const { return m_cur->ai_chat_msg_headings(); }
    TColor ai_chat_msg_bold_text() const { return m_cur->ai_chat_msg_bold_text(); }
    TColor ai_chat_msg_italic_text() const { return m_cur->ai_chat_msg_italic_text(); }
    TColor ai_chat_msg_user_cmd_text() const { return m_cur->ai_chat_msg_user_cmd_text(); }
    TColor ai_chat_msg_tips_text() const { return m_cur->ai_chat_msg_tips_text(); }
    TColor ai_chat_float_menu_background() const { return m_cur->ai_chat_float_menu_background(); }
    TColor ai_chat_float_menu_border() const { return m_cur->ai_chat_float_menu_border(); }
    TColor ai_chat_float_menu_text() const { return m_cur->ai_chat_float_menu_text(); }
    TColor tavlo_showing_dialog_background() const { return m_cur->tavlo_showing_dialog_background(); }
    // Tables have two independent sets of border and header background, one of them for the AI
    // chat. Adjusting the plain set does not touch the chat's.
    TColor table_border() const { return m_cur->table_border(); }
    TColor table_header_background() const { return m_cur->table_header_background(); }
    TColor table_border_ai_chat() const { return m_cur->table_border_ai_chat(); }
    TColor table_header_background_ai_chat() const { return m_cur->table_header_background_ai_chat(); }

private:
    // Never yields null: a key that is not found falls back to m_cur, whereas theme() returns null
    // for it and leaves the choice to its caller. A misspelt key thus shows the current theme's
    // colours without any error. One constFind serves as both test and fetch; of the two stars,
    // the first gives the stored pointer and the second the theme.
    const TkqColor &theme_for(const QString &for_theme) const
    {
        if (for_theme.isEmpty())
            return *m_cur;
        const auto it = m_colors.constFind(for_theme);
        return it == m_colors.cend() ? *m_cur : **it;
    }
    // Takes ownership of the theme and files it under its own key. It does not touch m_cur, so
    // making a theme current is a separate step.
    void register_theme(TkqColor *theme);

    // The hash and the list hold the same pointers and must change together. The hash has no
    // dependable order, so the list supplies the registration order. Delete through one of them
    // only.
    QHash<QString, TkqColor *> m_colors;
    QList<TkqColor *> m_color_lst;
    // Must always name the theme that m_cur points at. Set the two together, as set_theme_silently
    // does; otherwise cur_theme() would report one theme while the accessors answer for another.
    QString m_cur_theme;
    // The theme under m_cur_theme, so that an accessor costs one virtual call.
    const TkqColor *m_cur = nullptr;
};

// The program's themes, made on first use.
TkqColors &colors();
// Makes the colour themes the theme registry the settings use. The program
// calls it at start-up before the settings load.
void register_ui_theme_registry();
// Tests: frees the themes and brings back core's built-in registry.
void reset_colors();
