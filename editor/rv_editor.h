#pragma once
// The sheet editor control. It holds one sheet at a time as styled items:
// every marker of the sheet text stays in the document as text of its own
// style, and every embedded object keeps its markup as its item text, so the
// sheet text reads back as the plain concatenation of the item texts.
//
// The host creates it, sets delegate, and calls theme_changed (which builds
// the styles) before it loads any content.

#include "editor/ai_services.h"
#include "editor/editor_decorations.h"
#include "editor/editor_delegate.h"
#include "library/search_range.h"
#include "library/sheet_text.h"
#include "platform/richview/painting.h"
#include "platform/richview/style_table.h"
#include "platform/richview/view.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <array>
#include <memory>
#include <vector>

class QAction;
class RtSpeller;
enum class TkqCleanPass;
class QInputMethodEvent;
class QLocale;
class QMenu;
class QMimeData;
class TkqExportHTMLCopy;
struct TkqPasteTarget;
class TkqAttachmentItem;
class TkqImageItem;
class TkqImageLoadingThread;
class TkqRVEScrollBar;
class TkqTableItemInfo;
enum class RtControlAction;

// One AI result block as the edit gate sees it: the answer text stands just
// before the confirm control, which ends the block.
struct TkqAIConfirmRec {
    QString key;
    QString cur_msg; // the block's current text
    QString user_msg;
    int start_item = -1;
    int flag_pos = 0; // absolute position the block's text ends at
    int flag_item_no = -1;
    int height = 0;
    bool in_unorderlist = false;
    QPointer<TkqAttachmentItem> aic;
    int start_y = 0;
};

// One AI request at work (or holding a parked answer) in the sheet.
struct TkqAIThinkingRec {
    QString key;
    QString user_msg;
    int para_item = -1;    // first item of its paragraph
    int flag_item_no = -1; // the thinking control's item
    bool in_unorderlist = false;
};

// One edit made inside an AI block, kept for undo and redo.
struct TkqAIEditingUndoRec {
    QString key;
    QString original_context;
    QString new_context;
};

class TkqRVEditor : public RtView, public IkqInsightFormDelegate, public IkqAIFormDelegate
{
    Q_OBJECT

public:
    // form: the host form whose DPI the editor follows (may be null).
    explicit TkqRVEditor(QWidget *owner, QWidget *form = nullptr);
    ~TkqRVEditor() override;

    // ---- Host interface ----
    std::shared_ptr<IkqEditorDelegate> delegate() const { return m_delegate; }
    void set_delegate(std::shared_ptr<IkqEditorDelegate> delegate);
    QWidget *form() const { return m_form; }

    // The UI language changed.
    void lang_changed();
    // The language the spelling dialog speaks ("English (US)" or "简体中文").
    QString spelling_ui_language() const { return m_spelling_ui_language; }
    quint8 locked() const { return m_locked; }
    void set_locked(quint8 value);

    // ---- Styles ----
    // Rebuilds every text and paragraph style from the settings and the
    // current theme, the derived list styles, the measured heights and the
    // flag fonts, then resets the margins. Does not lay out the document.
    void reset_rvs();
    // Theme colours to the control, then reset_rvs and the embedded objects.
    void theme_changed();
    int unordered_list_para_style(int level, int space_count, bool last);
    // A numbered item below the first level is moved in as far as a bullet
    // of its level, on a style derived for that level.
    int ordered_list_para_style(int number, int level, bool last);
    // The text style of an inline mark ("**", "*", "`", ...) or of its
    // content, in the body or in a table cell.
    static int mark_style(const QString &mark, bool mark_not_content, bool table);
    // The page margins: left 40, top 110, right 110, bottom 220; a
    // read-only editor 40, 40, 40, 80; typewriter mode keeps the caret line
    // in reach with a top and bottom of 80 % of the height. need_format lays
    // out again, adjust_scroll moves the view with a changed top.
    void reset_margins(bool need_format = false, bool adjust_scroll = false);

    RtStyleTable &rvs() { return m_rvs; }
    const RtStyleTable &rvs() const { return m_rvs; }
    int standard_line_height() const { return m_standard_line_height; }
    int heading_line_height(int level) const;
    int standard_line_topoffs() const { return m_standard_line_topoffs; }
    int block_offs() const { return m_block_offs; }
    int comment_flag_index() const { return m_comment_flag_index; }
    const QHash<QString, int> &ulist_paras() const { return m_ulist_paras; }
    const QHash<int, int> &ulist_paras_level() const { return m_ulist_paras_level; }
    const QHash<QString, int> &olist_paras() const { return m_olist_paras; }
    // The flag fonts the margin painter draws with, their colours and metrics.
    const QFont &heading_flag_font() const { return m_heading_flag_font; }
    QColor heading_flag_color() const { return m_heading_flag_color; }
    int heading_flag_height() const { return m_heading_flag_height; }
    const std::array<int, 6> &heading_flag_width() const { return m_heading_flag_width; }
    const QFont &quote_flag_font() const { return m_quote_flag_font; }
    QColor quote_flag_color() const { return m_quote_flag_color; }
    const QFont &code_flag_font() const { return m_code_flag_font; }
    QColor code_flag_color() const { return m_code_flag_color; }
    const QFont &linenumber_font() const { return m_linenumber_font; }
    QColor linenumber_color() const { return m_linenumber_color; }
    int linenumber_height() const { return m_linenumber_height; }

    // ---- Document and sheet text ----
    void load_content(const QString &content);
    QString get_content() const;
    // Empties the document and every run-time record.
    void clear_all();
    int get_last_pos() const;
    // Appends one paragraph for one line. footnote_no is the running
    // footnote number; image controls that loading must align go to
    // controls.
    void add_line(const QString &line, const QString &next_line, int &footnote_no,
                  QList<QPointer<TkqAttachmentItem>> &controls);
    // The paragraphs of one table cell.
    void load_cell_text(RtDocument &cell, const QString &text, bool header);
    void add_cell_line(RtDocument &cell, bool header, QList<QPointer<TkqAttachmentItem>> &controls,
                       const QString &line);

    // Absolute positions, in the document or in a cell's data.
    int item_to_pos(int item, int offset) const;
    RtPosition pos_to_item(int pos) const;
    static int item_to_pos(const RtDocument &data, int item, int offset);
    static RtPosition pos_to_item(const RtDocument &data, int pos);

    int para_start_item(int item) const;
    int para_end_item(int item) const;
    int caret_para_start_item() const;
    bool item_ends_para(int item) const;
    // The paragraph's text: controls as their markup (with_markup) or as one
    // NUL; tables add nothing.
    QString para_text(int item, bool with_markup) const;
    QString caret_para_text(bool with_markup) const;
    // The text between two positions, LF at each paragraph start inside;
    // controls and tables as their markup (with_markup) or as nothing.
    QString range_text(int from, int to, bool with_markup) const;
    // The same with one NUL for each control or table.
    QString range_position_text(int from, int to) const;

    // ---- Live re-parse ----
    // Each returns by how many characters the position text shrank because
    // markup typed as text became objects.
    int restyle_para(int item, bool scan_objects);
    int restyle_range(int from, int to, bool scan_objects);
    int restyle_caret_para(bool scan_objects);
    int restyle_previous_para(bool scan_objects);
    // One text style for the characters between two positions (nothing for
    // a negative style), without scrolling.
    void apply_text_style_range(int from, int to, int style);
    void select_para_items(int item);

    // ---- Run-time state other editor parts share ----
    bool loading() const { return m_loading; }
    int last_scan_pos() const { return m_last_scan_pos; }
    int last_pos() const { return int(m_last_pos); }
    int updating() const { return m_updating; }
    // The pending auto-inserted closing mark.
    int nd_pos() const { return m_nd_pos; }
    int nd_len() const { return m_nd_len; }
    void set_pending_closing_mark(const QString &text, int pos, int len);
    void set_force_to_generate_new_para_id(bool on) { m_force_to_generate_new_para_id = on; }

    // The items objects become: a control for an image, link, footnote or
    // AI object (an image without a size asks the host for it), and a table
    // whose cells the cell parser fills.
    TkqAttachmentItem *make_attachment(int kind, const std::shared_ptr<const TkqAttachmentItemStyle> &att);
    std::unique_ptr<TkqTableItemInfo> make_table_item(const QString &table_text);
    // Images at a normal size sit on the line's bottom; tags, missing
    // pictures, links and footnotes in its middle.
    static RtVAlign control_valign(const TkqAttachmentItem *control);

    // Tag helpers: the paragraph id parts.
    static int ordered_number_of_tag(const QString &tag);
    static int unordered_level_of_tag(const QString &tag);

    // ---- Batch edits, undo groups and change notification ----
    // Batches nest; only the outermost touches drawing, layout and the
    // selection events. Nothing is reported inside a batch, so callers
    // report (update_and_check) before they end it.
    void begin_update(bool allow_typing = false);
    void end_update(bool refresh = true);
    // Named undo groups: the name is the undo caption. Calls made while an
    // undo or redo runs are ignored.
    void begin_undo_group(const QString &name);
    void end_undo_group();
    // A group whose steps carry an action id: one Undo takes every step of
    // that id and never merges them with quick neighbours of another.
    void begin_undo_group_with_id(const QString &name, const QString &id);
    void end_undo_group_with_id();
    // Both lists stop and resume recording.
    void begin_ignore_undo();
    void end_ignore_undo();
    void Undo() override;
    void Redo() override;
    // Typing and deleting the selection pass the edit gate.
    bool InsertTextTyping(const QString &text) override;
    bool DeleteSelection(bool backspace) override;
    bool undoing() const { return m_undoing; }
    bool redoing() const { return m_redoing; }
    int in_group_undo() const { return m_in_group_undo; }
    // The host hears of a change: the whole text and m_last_scan_pos;
    // update_and_check also runs the typing rules' after-change steps.
    void update_and_check(int caret_pos);
    void update_without_check();
    // Text inserted at the caret as one named step.
    void insert_text(const QString &text);
    void insert_named(const QString &text, const QString &name, int caret_pos, int new_caret_pos);
    void insert_and_scan(const QString &text, int pos, int caret_pos, int end_pos);
    // The pending second half of a typed pair, inserted after the change.
    void insert_pending_pair();
    // The caret steps over the partner the pairing put there when the key
    // typed is that partner; true when it did.
    bool step_over_pair_closer(const QString &text);
    bool pair_closers_follow_enter(int caret_before);
    // A standard Markdown link just typed ("[text](address)" ending at the
    // caret) becomes a link object.
    void convert_typed_link();
    void set_pending_pair(const QString &text) { m_last_enter_spec_key = text; }
    // For the host's hints; false when disabled or without a caret item.
    bool at_empty(bool &caret_at_empty, bool &doc_empty, bool &enough_text) const;

    // ---- Caret, selection and the edit gate ----
    // Whether an edit may go ahead: the text to insert, or a Backspace or
    // Delete. An edit inside an AI block is applied by the gate itself,
    // which then answers false.
    bool can_edit(const QString &text, bool backspace, bool del);
    // The selection in absolute positions, start <= end.
    void get_sel_bounds(int &start, int &end, bool &inverted);
    void set_sel_bounds(int start, int end, bool check_caret = false, bool inverted = false);
    void set_sel_bounds_no_scroll(int start, int end, bool no_check = false, bool inverted = false);
    void update_selection();
    void sel_all();
    QString get_selected_text_in_single_line() const;
    QString get_selected_text_for_statistics();
    bool selected_single_item(int &item) const;
    bool Focused() const;
    void SetEnabled(bool value);
    bool can_format() const { return isEnabled(); }
    bool disable_typing() const { return m_disable_typing; }
    bool editing_caret() const { return m_editing; }
    void set_disable_autoscroll(bool on) { m_disable_autoscroll = on; }
    void set_no_scroll_more(bool on) { m_no_scroll_more = on; }

    // ---- AI blocks (their records; the inline AI flow builds the rest) ----
    // Rebuilds the block records from the confirm controls whose answer
    // still stands before them.
    void refresh_editor_ai();
    const std::vector<TkqAIConfirmRec> &ai_confirms() const { return m_ai_confirms; }
    const std::vector<TkqAIEditingUndoRec> &ai_editing_undo_items() const { return m_ai_editing_undo_items; }
    const std::vector<TkqAIEditingUndoRec> &ai_editing_redo_items() const { return m_ai_editing_redo_items; }

    // ==== Embedded objects: picture, link and footnote controls, the
    // picture worker, tables and the AI block controls ====
    // Insert an object at the caret (a selection is deleted first).
    void insert_image(const QString &key, const QString &original_name, int width, int height);
    void insert_link(const QString &text, const QString &url, const QString &title);
    void insert_footnote(const QString &text);
    // with_break: the line break after the control goes too.
    void delete_control(TkqAttachmentItem *control, bool with_break);
    // The URL or e-mail under a caret or selection in one item ("mailto:"
    // added to an address); auto_select selects the whole item.
    QString cur_link(bool auto_select);
    void resize_image(TkqAttachmentItem *control, const QString &size);
    // Reports of the attachment store, for every picture of the key.
    void attachment_ready(const QString &key);
    void attachment_not_exists(const QString &key);
    void attachment_uploaded(const QString &key);
    void attachment_uploading(const QString &key, int progress);
    void attachment_upload_temp_failed(const QString &key);
    void move_caret_to_before_attachment(TkqAttachmentItem *control);
    void move_caret_to_after_attachment(TkqAttachmentItem *control);
    void move_caret_to_up_attachment(TkqAttachmentItem *control);
    void move_caret_to_down_attachment(TkqAttachmentItem *control);
    // The embedded control holding the input focus, or null.
    TkqAttachmentItem *selected_control() const;
    void double_click_control(TkqAttachmentItem *control);
    bool can_insert_img() const;
    // Every control sized again (after a width or DPI change).
    void adjust_attachments_size();
    // Colours of every control and table after a theme change.
    void recolor_objects();
    void renumber_footnotes();
    // The size a control gets in a paragraph of that style, and applying it
    // (an undoable "resize_control" step once the control is in place).
    QSize control_size(TkqAttachmentItem *control, int para_style) const;
    // item: the control's item in the document when the caller knows it,
    // k_item_unknown to look it up, k_item_elsewhere for a table cell's.
    static constexpr int k_item_unknown = -1;
    static constexpr int k_item_elsewhere = -2;
    void size_control(TkqAttachmentItem *control, int para_style, int item = k_item_unknown);
    QSize image_box_size(int a, const QString &size, int max_h, const TkqImageItem *control) const;
    QColor control_background_for_para(int para_style) const;
    TkqImageLoadingThread *image_loading_thread() const { return m_image_loader.get(); }
    // Tables: built whole from their payload, replaced whole on every edit.
    TkqTableItemInfo *add_table_item(const QString &markup, const QString &payload, bool add_mode);
    // The table item replaced by a new one built from the payload, inside
    // the caller's batch and undo group.
    TkqTableItemInfo *replace_table_item(int item, const QString &payload);
    void insert_table(const QString &payload);
    void edit_table(int item, int row, int col);
    void delete_table(TkqTableItemInfo *table);
    TkqTableItemInfo *table_at_point(QPoint client, int &row, int &col) const;
    bool selected_table(TkqTableItemInfo *&table, int &row, int &col, int &to_row, int &to_col, QString &selected_text,
                        int &sel_start);
    bool selected_table();
    QString get_text_from_table_for_statictics(TkqTableItemInfo *table, int row, int col, int to_row, int to_col) const;
    // ==== end of embedded objects ====

    // Live spelling of the shown text, when the option asks for it; virtual
    // so that a host test can watch it.
    virtual void start_spellingcheck();

protected:
    bool event(QEvent *event) override;
    void DoChange(bool clear_redo, bool tag_change) override;
    bool edit_key(QKeyEvent *event) override;
    void change_caret(const RtCaretChange &change) override;
    bool caret_position_allowed(const RtDocument &data, RtPosition pos) const override;
    void show_rectangle(const QRect &rect) override;
    bool draws_selected(const RtDocument &data, int item) const override;

    // Steps other parts of the editor fill in; virtual so that a host test
    // can watch them.
    virtual void update_mindmaps(const TkqStringArray &para_ids);
    virtual void ai_delete(const QString &key); // removes a whole AI block
    void keyPressEvent(QKeyEvent *event) override;
    int small_step() const override;

private:
    friend class TkqEditorLineBuilder;

    // Construction steps that later parts of the editor fill in.
    void create_insight_form();
    void create_ai_form();
    void create_date_menu();
    void create_spelling();
    void bind_paint_hooks();
    void bind_events();
    void start_image_loading_thread();
    void stop_image_loading_thread();
    void clear_image_loading_queue();
    void recolor_embedded_objects();
    void reset_vscrollbar();

    void build_flag_fonts();
    void measure_heights();
    QFont style_font(int text_style) const;
    int text_width(const QString &text, const QFont &font) const;
    int derive_list_style(int level, int space_count, bool last);
    RtParaStyle derived_list_style(int level, int space_count, bool last) const;
    RtParaStyle derived_ordered_style(int level, bool wide, bool last) const;
    // A derived style of the table equal to style that the other list kind
    // does not use, else a new one.
    int reuse_or_add_derived(const RtParaStyle &style, bool ordered);
    void set_scroll_steps();
    void align_loaded_controls(const QList<QPointer<TkqAttachmentItem>> &controls);
    int para_start_pos(int para) const;
    void recolor_controls_of_para(int first_item);
    void restyle_edit(); // the first change of a restyle opens its batch
    // The change notification behind DoChange.
    void do_change(bool clear_redo, bool tag_change);
    int undo_step();
    int redo_step();
    void widen_touched(int &first, int &last) const;
    void restyle_touched(int first, int last);
    void apply_ai_editing_record(bool undo);
    bool in_update() const { return m_updating > 0 || in_batch(); }
    void on_caret_moved();
    void report_caret_moved_in_batch();
    void on_vscrolled();
    void on_selection_changed();
    void on_item_mouse_up(Qt::MouseButton button, int item, QPoint client);
    int caret_abs_pos() const;
    int ai_block_at(int start, int end) const; // the record holding the range, or -1
    bool ai_edit_block(size_t block, int start, int end, const QString &text, bool backspace);
    void clear_ai_records();
    // Seams the typing rules, outline, search and typewriter parts fill.
    void after_change_typing_rules(int caret_pos);
    void remove_pending_closing_mark();
    void confirm_pending_closing_mark(int old_pos);
    void keep_typewriter_line();
    bool typewriter_key(QKeyEvent *event);
    bool home_past_number(bool extend);
    bool step_out_of_mark(const QString &mark, int content_style, int mark_style_no);
    bool caret_in_empty_pair(int &from, int &length) const;
    void drop_empty_pair_at_caret();
    void drop_pair_left_behind();
    bool typewriter_mode() const;
    void hide_insight_and_ai();
    void refresh_margin_decorations();
    QString expand_enter_text(const QString &text) const;
    int key_span(bool backspace) const;
    // The reparse of one paragraph's text (Part of restyle_para).
    int reparse_para(const QString &text, const QString &next_text, bool scan_objects, int first_item, int start_pos);

    RtStyleTable m_rvs;
    int m_updating = 0;
    int m_standard_line_height = 0;
    int m_heading1_line_height = 0;
    int m_heading2_line_height = 0;
    int m_heading3_line_height = 0;
    int m_standard_line_topoffs = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    quint8 m_locked = 0;
    QString m_inserting_nd;
    bool m_resizing_control = false;
    quint64 m_last_edited_time = 0; // tick_count of the last key press, 0: none
    int m_block_offs = 0;
    QHash<QString, int> m_ulist_paras;
    QHash<int, int> m_ulist_paras_level;
    // Numbered items below the first level: "last#level_wide" -> style.
    QHash<QString, int> m_olist_paras;
    int m_nd_pos = -1;
    int m_nd_len = 0;
    quint32 m_last_pos = quint32(-1);
    int m_last_scan_pos = -1;
    int m_newly_created_para_for_mindmap = -1;
    int m_newly_edited_para_for_mindmap = -1;
    bool m_force_to_generate_new_para_id = false;
    bool m_loading = false;
    // Items holding a control or a table, in order, while a sheet loads: the
    // load's passes over its objects skip the (many more) text items.
    std::vector<int> m_loaded_object_items;
    QFont m_heading_flag_font;
    QColor m_heading_flag_color;
    int m_heading_flag_height = 0;
    std::array<int, 6> m_heading_flag_width{};
    QFont m_quote_flag_font;
    QColor m_quote_flag_color;
    int m_quote_flag_height = 0;
    int m_quote_flag_width = 0;
    QFont m_code_flag_font;
    QColor m_code_flag_color;
    int m_code_flag_height = 0;
    int m_code_flag_width = 0;
    int m_comment_flag_index = 0;
    QFont m_linenumber_font;
    QColor m_linenumber_color;
    int m_linenumber_height = 0;
    std::shared_ptr<IkqEditorDelegate> m_delegate;
    QWidget *m_form = nullptr;
    QString m_spelling_ui_language;
    bool m_styles_built = false;
    bool m_disable_typing = false;
    int m_in_group_undo = 0;
    QString m_last_enter_spec_key;
    // The partners the pairing put right behind the caret, nearest first,
    // while the caret has only typed on before them (at m_pair_closers_pos):
    // typing one of them steps over it.
    QString m_pair_closers;
    int m_pair_closers_pos = -1;
    bool m_pair_inserted_by_key = false;
    // A key typed in a table cell is being handed to the keys held for the
    // table dialog.
    bool m_passing_cell_key = false;
    bool m_auto_pairing = false;
    bool m_ai_self_changing = false;
    std::vector<TkqAIConfirmRec> m_ai_confirms;
    std::vector<TkqAIEditingUndoRec> m_ai_editing_undo_items;
    std::vector<TkqAIEditingUndoRec> m_ai_editing_redo_items;
    bool m_force_check_caret_pos = false;
    bool m_force_no_check_caret_pos = false;
    bool m_editing = false;
    bool m_disable_autoscroll = false;
    bool m_no_scroll_more = false;
    qint64 m_undo_step_time = 0; // of the user step the last undo step took
    QString m_undo_step_group;
    int m_undo_step_moves = 0; // the caret moves before it
    QString m_undo_step_caption;
    QString m_replace_all_group; // the one undo step of a replace all
    int m_fresh_pair_pos = -1;   // an empty pair a mark key put in, while the caret is in it
    QString m_fresh_pair;
    int m_step_touched = -1; // first item the last undo or redo step touched
    bool m_restyle_edits = false;

    // ==== Typing rules and formatting commands (editor_typing.cpp,
    // editor_typing_lists.cpp, editor_format.cpp) ====
public:
    // The block rules of the three keys; true when the key was handled.
    bool process_enter();
    bool process_backspace();
    bool process_delete();
    // Widens a selection over a hidden marker before it is deleted.
    void extend_marker_selection(bool for_delete, bool from_item_start);
    // What Enter would insert, and how many positions Backspace or Delete
    // would remove, for the edit gate.
    QString enter_text() const;
    int backspace_span() const;
    int delete_span() const;
    // The pending automatic closing mark.
    void auto_insert_closing_mark();
    int confirm_auto_insert(int pos); // the position behind the mark, or -1
    bool remove_auto_insert();
    QString inserting_nd() const { return m_inserting_nd; }
    // Ordered numbers follow each other and list levels step by one.
    void renumber_ordered_lists(int pos, bool quiet);
    void scan_caret_para();
    void scan_previous_para();
    // The host's list-level commands.
    bool pre_process_for_tab();
    bool pre_process_for_backtab();
    void inc_list_level();
    void dec_list_level(bool outdent_top);
    // Every insertion passes the edit gate; text an input method commits
    // gets its closing partner.
    bool InsertTextW(const QString &text, bool caret_before = false) override;
    QString pending_pair() const { return m_last_enter_spec_key; }
    quint64 last_edited_time() const { return m_last_edited_time; }
    bool pressing_left_shift() const { return m_pressing_left_shift; }
    bool pressing_right_shift() const { return m_pressing_right_shift; }
    bool pressing_ctrl() const { return m_pressing_ctrl; }
    bool pressing_ctrl_alt() const { return m_pressing_ctrl_alt; }

    // Inline marks around the selection, or an empty pair at the caret.
    void strong();
    void emphasis();
    void code();
    void comment();
    void marked();
    void markup_delete();
    // Block prefixes at the start of the selected paragraphs.
    void heading(int level);
    void ulist();
    void olist();
    void quoteblock();
    void codeblock();
    void commentblock();
    void apply_block_prefix(int marker_style, const QString &prefix);
    void divider();
    void escape();
    void clear_markup();
    void clear_para_markup();
    // Whether quote, code-line or comment-block text or markers lie between
    // two positions.
    bool contains_block(int start, int end) const;
    // The date menu at the caret; its four captions, now, in a locale.
    void insert_date();
    static QStringList date_captions(const QDateTime &when, const QLocale &locale);
    QMenu *date_menu() const { return m_date_menu; }
    void on_date_menu_click(QAction *action);

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    virtual void make_cursor_visible();

private:
    // Replaces the text between two positions, outside the edit gate.
    void replace_range(int from, int to, const QString &text);
    void enter_insert(const QString &text, int report_pos, const QString &name);
    void enter_split_plainly();
    void enter_folded_at_end(int para, int level);
    void enter_folded_elsewhere(int para, int level);
    bool delete_marker(int from, int to, const QString &name);
    void toggle_inline_mark(const QString &mark, int content_style, int mark_style_no, int empty_style, int empty_len);
    void refresh_date_menu();
    void insert_markup_text(const QString &text);

    bool m_in_ime = false;
    bool m_pressing_left_shift = false;
    bool m_pressing_right_shift = false;
    bool m_pressing_ctrl_alt = false;
    bool m_pressing_ctrl = false;
    QMenu *m_date_menu = nullptr;
    // ==== end of typing rules and formatting commands ====

    // ==== Embedded objects ====
    void wire_control(TkqAttachmentItem *control);
    void on_control_got_focus(TkqAttachmentItem *control);
    void on_control_shift_left(TkqAttachmentItem *control);
    void on_control_shift_right(TkqAttachmentItem *control);
    // Caret before the control, then the editor's own Up or Down.
    void on_control_vertical(TkqAttachmentItem *control, int key, bool shift);
    void on_control_mouse_up(TkqAttachmentItem *control, Qt::MouseButton button, QPoint screen);
    void on_control_dblclick(TkqAttachmentItem *control);
    void on_control_action(RtControlAction action, QWidget *control);
    void focus_editor_queued();
    int control_item(const TkqAttachmentItem *control) const; // its item in the document, or -1
    int control_para_style(const TkqAttachmentItem *control) const;
    int para_line_height(int para_style) const;
    int para_point_size(int para_style) const;
    int para_left_indent(int para_style) const;
    void size_and_color_controls(RtDocument &data, int first, int last);
    void delete_selection_for_insert();
    void insert_object_control(TkqAttachmentItem *control, const QString &markup);
    void request_footnote_images(const QString &footnote_text);
    void load_picture_now(TkqImageItem *control);
    void note_newly_added_attachment(const QString &key);
    template <class F>
    void for_each_image(const QString &key, F f);
    void draw_table_border(QPainter &painter, const QRect &cell, int row, bool last_col, bool &do_default);
    void style_table_item(TkqTableItemInfo *table);
    std::unique_ptr<TkqImageLoadingThread> m_image_loader;
    QMetaObject::Connection m_control_action_link;
    bool m_destroying = false;
    bool m_renumber_queued = false;
    bool m_building_cell = false;
    // ==== end of embedded objects ====

    // ==== Sheet clean-up (sheet_cleanup.cpp) ====
public:
    // The typographic clean-up of the whole sheet, one undo step; the
    // passes always run in this order, whichever are chosen.
    void format_sheet(bool remove_spaces, bool remove_empty_lines, bool insert_empty_lines, bool insert_spaces,
                      bool indent, bool fullwidth_punctuation);

private:
    void cleanup_char_pass(TkqCleanPass pass);
    void cleanup_remove_blank_lines();
    void cleanup_insert_blank_lines();
    void cleanup_indent();
    // ==== end of sheet clean-up ====

    // ==== Spelling (editor_spelling.cpp; the dialog in spelling_dialog.cpp) ====
public:
    // Activates the dictionaries of a ";"-separated list of languages
    // (case ignored), deactivates the others, then loads the custom words.
    void load_spelling_dict(const QString &dict_name);
    // Another dictionary folder and custom word file, the option's
    // languages loaded from there.
    void set_spelling_folders(const QString &dict_folder, const QString &custom_file);
    // The same over folders searched in order.
    void set_spelling_folders(const QStringList &dict_folders, const QString &custom_file);
    RtSpeller *spelling_dicts() const { return m_rvspell.get(); }
    // Markers, code, URLs, hidden text and objects are never checked.
    static bool spelling_style_checked(int style);
    // Whether live spelling marks the word in that text style.
    bool spelling_word_misspelled(const QString &word, int style) const;
    // True only for a misspelled word with suggestions; they go to suggests.
    bool is_word_need_correct(const QString &word, int style_no, QStringList &suggests);
    bool is_current_word_need_correct(QStringList &suggests);
    QString get_cur_word();
    QString get_word_at(int x, int y, int &item_no) const;
    // The spelling dialog over the editor (modal), and the form it runs,
    // which a test may drive itself; spelling_dialog_closed ends the walk.
    void show_spelling();
    class TSpellingForm *create_spelling_form();
    void spelling_dialog_closed();
    // The dialog's walk, in absolute positions: the next misspelled word of
    // a checked item from a position; false when none is left.
    bool next_misspelled_word(int from_pos, int &start_pos, int &end_pos, QString &word) const;
    // One word replaced through the edit path, one undo step.
    bool replace_misspelled_word(int start_pos, int end_pos, const QString &text);

private:
    std::unique_ptr<RtSpeller> m_rvspell;
    // ==== end of spelling ====

    // ==== Find and replace, search highlights (editor_find.cpp) ====
public:
    // Case-insensitive searches across the items of a paragraph and into
    // table cells; a match becomes the selection. find_next and find_prior
    // wrap around and then answer false.
    bool find_start(const QString &text);
    bool find_end(const QString &text);
    bool find_next(const QString &text);
    bool find_prior(const QString &text);
    // Replaces the selected match (searching from the start first when the
    // selection is not one) and moves on; false when nothing was selected
    // or the edit gate refused.
    bool replace(const QString &text, const QString &replace_text);
    // Every match, each its own undo step; returns how many were replaced.
    int replace_all(const QString &text, const QString &replace_text);
    // Search results in content offsets: selected and highlighted.
    void reveal_search_ranges(const QList<TkqSearchRange> &ranges, const QStringList &texts, bool at_top);
    void select_source_range(int start, int count);
    // The place at a content offset (beyond the end: the document end),
    // unfolding the list item that hides it.
    RtPosition position_of_content_offset(int offset);

private:
    enum class FindFrom { start, end, selection };
    bool find_run(const QString &text, bool down, FindFrom from);
    void note_find_selection(int &start, int &end, bool &inverted);
    QString find_selected_match(TkqTableItemInfo *&table, int &row, int &col, int &cell_offset);
    bool find_replace_in_cell(TkqTableItemInfo *table, int row, int col, int cell_offset, const QString &text,
                              const QString &replace_text, int &table_item, int &end_offset);
    bool find_after_cell_replace(int table_item, int row, int col, int end_offset, const QString &text);
    bool find_replace_text_match(const QString &replace_text);
    void begin_replace_step();
    void end_replace_step();
    void unfold_hiding_paras(int item);
    // ==== end of find and replace ====

    // ==== Outline: folding, headings and mind maps (editor_outline.cpp) ====
public:
    // Levels: a list item's leading-blank count; -1 for anything else.
    static constexpr int READ_LEVEL = -2; // "read the level from the item"
    bool can_inc_list_level() const;
    bool can_dec_list_level() const;
    bool can_fold_list(bool &folded) const;
    void switch_fold_list();
    void switch_fold_para(int item_no, const QString &para_id);
    // Folding changes only styles and the fold hint, never the sheet text,
    // and is no undo step; Undo and Redo unfold everything first.
    void fold_list_item(int item, int level = READ_LEVEL);
    virtual void unfold_list_item(int item, int level, bool all);
    void unfold_list_item(int item) { unfold_list_item(item, READ_LEVEL, true); }
    void unfold_all_lists();
    void unfold_para_if_folded(int item, int level = READ_LEVEL);
    bool is_para_folded(int item) const;
    int folded_count() const { return m_folded_ulist; }
    // The paragraph and its deeper followers as absolute positions; false
    // when empty.
    bool subtree_range(int item, bool as_root, int &level, int &end_pos, int &start_pos);
    TkqMindmapParaList mindmap_subtree(int item, int &last_item);
    bool can_mindmap() const;
    bool can_newmindmap() const;
    void open_mindmap(const QString &open_para);
    void new_mindmap();
    void sync_mindmaps(TkqStringArray para_ids);
    // Edits a mind map asks for; a stale item number or id does nothing.
    void select_para(int item_no, const QString &para_id);
    void select_para(int item_no);
    void update_para(int item_no, const QString &para_id, const QString &text);
    void insert_topic(int item_no, const QString &para_id, bool at_last, const QString &text);
    void insert_subtopic(int item_no, const QString &para_id, const QString &text);
    void delete_para(int item_no, const QString &para_id);
    void move_para_above(int item_no, const QString &para_id, int above_item_no, const QString &above_para_id,
                         int leading_item_no, const QString &leading_para_id);
    void move_para_below(int item_no, const QString &para_id, int below_item_no, const QString &below_para_id,
                         int leading_item_no, const QString &leading_para_id);
    void move_para_parent(int item_no, const QString &para_id, int parent_item_no, const QString &parent_para_id,
                          int leading_item_no, const QString &leading_para_id);
    // Heading texts (at most 200) with their item numbers; the count.
    int get_all_headings(QList<QPair<QString, int>> &list) const;

private:
    enum class OutlineMove { above, below, parent };
    int outline_level(int para) const;
    bool para_is_ulist(int para) const;
    bool para_is_heading(int para) const;
    bool para_id_matches(int item_no, const QString &para_id) const;
    void sync_open_mindmaps();
    void caret_to_outline_item(int para);
    int list_level_para() const;
    void insert_topic_at(int item_no, const QString &para_id, bool at_last, bool sub, const QString &text);
    int insert_outline_block(int pos, const QString &text);
    void move_para(OutlineMove how, int item_no, const QString &para_id, const QString &target_id, int leading_item_no,
                   const QString &leading_para_id);
    int find_para_by_tag(int from_para, const QString &tag) const;
    int m_folded_ulist = 0;
    // ==== end of outline ====

    // ==== Margin painting and decorations (editor_paint.cpp) ====
public:
    // Recomputes the bullet, button and paragraph-number records from the
    // document start to one paragraph past the view, then repaints. Nothing
    // happens inside a batch edit or without a host.
    virtual void refresh_editor();
    const std::vector<TkqBulletRec> &bullets() const { return m_bullets; }
    const std::vector<TkqMindmapBtnRec> &mindmap_btns() const { return m_mindmapbtns; }
    const std::vector<TkqTableBtnRec> &table_btns() const { return m_tablebtns; }
    const QHash<int, TkqLineNumberRec> &linenumbers() const { return m_linenumbers_dict; }
    QRect cover_rect() const { return m_cover_rect; }
    // Side of the bullet and button pictures in logical pixels.
    int decoration_size() const;
    bool no_show_mindmap_btn() const { return m_no_show_mindmap_btn; }
    void set_no_show_mindmap_btn(bool on);
    // Search matches to mark, per item: (0-based start, length) in its text.
    void add_search_highlight(int item, int start, int count);
    const QHash<int, QList<QPair<int, int>>> &search_highlights() const { return m_search_highlights; }
    void clear_search_highlights();

    // The overlay over a disabled editor: a message with an optional
    // button, or the lock picture.
    QString disabled_text() const { return m_disabled_text; }
    void set_disabled_text(const QString &text);
    bool disabled_button_show() const { return m_disabled_button_show; }
    void set_disabled_button_show(bool on);
    bool disabled_button_in() const { return m_disabled_button_in; }
    void set_disabled_button_in(bool on);
    bool disabled_button_down() const { return m_disabled_button_down; }
    void set_disabled_button_down(bool on);
    QString disabled_button_text() const { return m_disabled_button_text; }
    void set_disabled_button_text(const QString &text);
    // Where the button was last painted, for the host's hit test.
    QRect disabled_button_rect() const { return m_disabled_button_rect; }

protected:
    void paint_overlay(QPainter &painter) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int dscale(int design) const; // design pixels to the editor's pixels
    void clear_decorations();
    void mark_ai_paragraphs(QSet<int> &no_calc_linenumber);
    bool blank_para(int para) const;
    int first_para_in_view(int first_visible_para, int vpos) const;
    int numbered_paras_before(int para, const QSet<int> &no_calc_linenumber);
    // What the margins draw for a paragraph depends on: its kind (blank,
    // heading, list level, table, hidden start, other) and its lines.
    QPair<int, int> para_decoration_key(int para) const;
    // A typed change left the decorations of the caret's paragraph, or the
    // item numbers they are kept by, behind.
    bool caret_decorations_stale() const;
    bool block_para(int style) const;
    void draw_para_back(QPainter &painter, const RtParaBack &back, bool &do_default);
    void draw_text_back(QPainter &painter, const RtTextPiece &piece, bool &do_default);
    void draw_style_text(QPainter &painter, const RtTextPiece &piece, bool &do_default);
    void draw_margin_button(QPainter &painter, const QRect &r, bool hovered, int hover_top, bool mindmap);
    void draw_list_bullet(QPainter &painter, const RtParaBack &back, int level);
    void draw_block_shape(QPainter &painter, const RtParaBack &back);
    void draw_ai_box(QPainter &painter, const RtParaBack &back);
    void draw_disabled_overlay(QPainter &painter);
    bool item_in_selection(int item) const;
    std::vector<TkqBulletRec> m_bullets;
    std::vector<TkqMindmapBtnRec> m_mindmapbtns;
    std::vector<TkqTableBtnRec> m_tablebtns;
    QHash<int, int> m_bullets_dict; // item -> index in m_bullets
    QHash<int, int> m_mindmapbtns_dict;
    QHash<int, int> m_tablebtns_dict;
    QHash<int, TkqLineNumberRec> m_linenumbers_dict;
    // As of the last refresh: the paragraphs it placed decorations for (first
    // item -> para_decoration_key) and the document's item count.
    QHash<int, QPair<int, int>> m_decorated_paras;
    int m_decorated_items = -1;
    // The numbered paragraphs before m_numbered_para, for the numbers in view.
    int m_numbered_para = 0;
    int m_numbered_count = 0;
    QRect m_cover_rect;
    QHash<int, int> m_ai_in_confirm_items; // paragraph first item -> its block
    QSet<int> m_ai_no_draw_linenumber;
    QSet<int> m_ai_painted_confirms;
    QHash<int, QList<QPair<int, int>>> m_search_highlights;
    bool m_no_show_mindmap_btn = false;
    QString m_disabled_text;
    bool m_disabled_button_show = false;
    bool m_disabled_button_in = false;
    bool m_disabled_button_down = false;
    QString m_disabled_button_text;
    QRect m_disabled_button_rect;
    // ==== end of margin painting ====

    // ==== Mouse, scrolling, margins and typewriter mode (editor_mouse.cpp) ====
public:
    // The scroll positions that show the first item 110 px below the top,
    // or the last line 110 px above the bottom.
    int get_should_top_vscrollpos() const;
    int get_should_bottom_vscrollpos() const;
    // Bracket a caret move made by the host: in typewriter mode the caret
    // line keeps its height on the screen.
    void begin_sliding();
    void end_sliding();
    // Scrolls the caret into view; with focus the editor then takes the
    // focus (queued).
    void make_cursor_visible(bool focus);
    // The external overlay bar: shown briefly after scrolling; dragging it
    // scrolls the editor.
    void show_vscrollbar();
    TkqRVEScrollBar *vscrollbar() const { return m_vscrollbar; }
    void set_vscrollbar(TkqRVEScrollBar *bar);
    bool no_show_scrollbar() const { return m_no_show_scrollbar; }
    void set_no_show_scrollbar(bool on) { m_no_show_scrollbar = on; }
    // The host window moves or loses activation.
    void moving();
    void form_deactivate();
    void set_ignore_checking_for_typewriter_mode(bool on) { m_ignore_checking_for_typewriter_mode = on; }
    // The typewriter note: caret y and scroll position (caret y -1: none).
    int last_caret_y() const { return m_last_caret_y; }
    void note_typewriter_pos();
    // Step 1 (keep the caret line) with a note taken before a move; the
    // correction (keep it on the screen) when asked; then a new note.
    void apply_typewriter_pos(int caret_y, int vscroll, bool correct);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool BeforeChange() override;
    // The editor's own menu at the caret (right click outside tables).
    virtual void popup_editor_menu(QPoint screen);
public:
    void set_popup_menu(QMenu *menu);

private:
    int caret_doc_y() const; // -1 without a caret item
    void typewriter_correction();
    // Within 5 px of the top or bottom edge: the event is ignored, for the
    // parent to take.
    bool left_to_parent(QMouseEvent *event) const;
    bool near_top_decoration(QPoint client) const;
    void on_caret_get_out(RtCaretOut where);
    void on_focus_entered();
    void on_focus_left();
    void clear_pressed_keys();
    void open_context_menu(QPoint client, QPoint screen);
    void compute_cover_rect(int bullet, int mindmap_btn);
    TkqRVEScrollBar *m_vscrollbar = nullptr;
    QPointer<QWidget> m_popup_menu; // a QMenu
    bool m_no_show_scrollbar = false;
    bool m_right_mouse_down = false;
    bool m_opened_table_context_menu = false;
    bool m_ignore_checking_for_typewriter_mode = false;
    bool m_typewriter_noted = false; // a change is under way since the note
    int m_last_caret_y = -1;
    int m_last_vscroll_pos = 0;
    bool m_sliding = false;
    // ==== end of mouse, scrolling and typewriter mode ====
    // ==== Inline AI flow, slash palette and service hooks (editor_ai.cpp,
    // editor_ai_apply.cpp, editor_insight.cpp, editor_service.cpp) ====
public:
    // Requests; each gives the request key, empty when nothing was queued.
    // from: the place the host asks for ("editor" or "chat").
    QString ai_commit_ai(const QString &feature_id, const QString &from);
    QString ai_commit_brainstorm(const QString &text, const QString &from);
    QString ai_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts);
    bool ai_gen_article(const QString &para_id, int item_no);
    bool ai_ext_node(const QString &para_id, int item_no, const QString &ext_para_id, int ext_item_no);
    // An answer for a request key: cur_msg is its text, messages_json the
    // whole conversation as a JSON array.
    void ai_got_result(const QString &key, const QString &cur_msg, const QString &messages_json);
    void ai_not_exists(const QString &key);
    void ai_keep(const QString &key);
    void ai_keep();
    void ai_keep_all();
    void ai_discard(const QString &key);
    void ai_discard();
    void ai_edit();
    // The key of the confirm block holding the selection (or the two
    // absolute positions); empty when none.
    QString in_ai_confirm() const;
    QString in_ai_confirm(int start_pos, int end_pos) const;
    // What Keep, Discard and Edit act on: the block holding the selection,
    // else the block the caret sits right after (where an applied answer
    // leaves it).
    QString ai_confirm_at_caret() const;
    void show_ai(const QString &ai_type, bool for_continue, const QString &prior_key);
    // hide_ai, unless the prompt holds the activation: the focus and the
    // activation that leave the editor went to it.
    void hide_ai_unless_active();
    void set_hide_ai_in_insight(bool hide);
    void copy_aiconfirm(TkqAttachmentItem *control);
    const std::vector<TkqAIThinkingRec> &ai_thinkings() const { return m_ai_thinkings; }
    // The palette and the prompt box (null while no AI assistant is
    // registered).
    IkqInsightForm *insight_form();
    IkqAIForm *ai_form();
    // From the slash until 400 ms after the palette was placed: the editor
    // does not hide it then.
    bool showing_insight() const;
    void show_insight();
    // Hide the palette (unless it is just being opened) and the prompt box
    // (unless it is just being shown).
    void hide_insight();
    void hide_ai();

    // IkqInsightFormDelegate
    void insightform_done(const QString &command) override;
    bool ai_items_disabled() override;
    // IkqAIFormDelegate
    void insert_command(const QString &command, const QString &prior_key) override;
    void send_prompt(const QString &text, const QString &ai_type, const QString &prior_key) override;

    // The local service: may the editor be read or changed now, may the
    // caret be moved, and the selection in content offsets.
    bool service_busy() const;
    bool service_navigation_ready() const;
    bool service_selection(int &start, int &count, bool &has_selection);
    // The selection's two ends in content offsets, and back; false (nothing
    // read) while the caret is in a table cell or on no item.
    bool service_selection_ends(int &start, int &end, bool &inverted) const;
    void service_select_ends(int start, int end, bool inverted);

private:
    bool insight_visible() const;
    void insight_key(QKeyEvent *event);
    bool ai_prompt_visible() const;
    // slash_typed: the slash is already in, before the caret (an input
    // method's commit); otherwise it is about to replace the selection.
    void open_insight_on_slash(bool slash_typed);
    bool ai_input_ok(const QString &text, const QString &ai_type);
    QString ai_prepare(const QString &text, const QString &ai_type, const QString &prefix, const QString &prior_key,
                       const QString &result_at);
    QString ai_commit(const QString &text, const QString &ai_type, const QString &prefix, const TkqDictArray *context,
                      const QString &result_at);
    void ai_insert_thinking(const QString &key, const QString &markup, const QString &prefix);
    QString ai_outline(int item_no, const QString &ext_para_id, int &node_level, int &insert_pos, bool gen_article);
    TkqAttachmentItem *ai_control_by_key(int kind, const QString &key) const;
    void ai_apply_in_list(TkqAttachmentItem *thinking, const QString &cur_msg, TkqDictArray &messages);
    void ai_apply(TkqAttachmentItem *thinking, const QString &cur_msg, TkqDictArray &messages);
    void ai_park(TkqAttachmentItem *thinking, TkqDictArray &messages);
    int ai_drop_split_paras(int from, int to);
    void ai_discard_control(TkqAttachmentItem *control);
    void ai_dissolve(const QString &key);
    void ai_after_button(const std::function<void()> &step);
    void wire_ai_control(TkqAttachmentItem *control);
    void on_thinking_click(TkqAttachmentItem *control);
    QString ai_thinking_markup(const QString &text, const QString &ai_type) const;
    bool ai_hold_back(const QString &cur_msg, TkqAttachmentItem *thinking) const;
    // Requests still waiting in a loaded sheet are asked after again.
    void ai_check_loaded_thinking();
    std::vector<TkqAIThinkingRec> m_ai_thinkings;
    std::unique_ptr<IkqInsightForm> m_insight_form;
    std::unique_ptr<IkqAIForm> m_ai_form;
    bool m_showing_insight = false;
    quint64 m_insight_shown_tick = 0; // when the palette was placed
    bool m_ai_showing = false;
    bool m_force_update_ai = false;
    bool m_hide_ai_in_insight = false;
    bool m_dissolve_queued = false;
    // ==== end of inline AI flow ====

    // ==== Clipboard: copy, cut, delete, paste, drop and inserted text
    // (editor_clipboard.cpp, editor_paste.cpp) ====
public:
    void copy() override;
    void cut() override;
    void paste() override;
    void copy_sel();
    void copy_control(TkqAttachmentItem *control);
    void copy_table(TkqTableItemInfo *table, int row, int col, int to_row, int to_col);
    void copy_table_cell(TkqTableItemInfo *table, int row, int col);
    void cut_sel();
    void cut_control(TkqAttachmentItem *control);
    void del_sel();
    static QString html_escape(const QString &text);
    // The clipboard's richest form at the caret; text_only: paste as plain
    // text.
    void paste_and_scan(bool text_only);
    void paste_mime(const QMimeData *mime, bool text_only);
    void on_drop_files(const QStringList &files);
    void on_drop_file(const QString &file);
    // Text from outside the typing path, fitted to the caret's block.
    void insert_markdown_text(const QString &text, bool plain);
    void send_text(const QString &text);
    // False when the HTML gave nothing to insert.
    bool import_html(const QString &html, const QString &base_folder, bool text_only);

private:
    bool read_own_format(const QMimeData *mime, bool text_only, QString &text);
    bool make_images_local(const QMimeData *mime, QString &text);
    bool copy_images_to_folder(const QMimeData *mime, QString &text, TkqExternalSheet *sheet);
    bool paste_picture(const QMimeData *mime, bool text_only);
    void delete_focused_control();
    bool paste_caret_ready(); // the caret stands in the document itself
    int insert_scanned(const QString &text, int pos);
    // Whole lines go in styled, their objects made; lost: the characters
    // the objects' markups gave up.
    bool insert_styled_lines(const QString &text, int &lost);
    TkqPasteTarget paste_target(bool for_send) const;
    std::shared_ptr<TkqExportHTMLCopy> m_html_copy; // kept while its copied pictures may be pasted
    // ==== end of clipboard ====
};
