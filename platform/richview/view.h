#pragma once
// The widget that shows a document: formats it at its client width, scrolls
// it vertically (no scroll bars of its own: an outside bar follows the
// vscrolled signal and calls set_vscroll_pos), places the embedded controls
// and paints everything else through one off-screen image. It holds the
// caret and selection, takes keys, the mouse and input methods, edits with
// undo, searches, and checks spelling as the user types.

#include "platform/richview/document.h"
#include "platform/richview/undo.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class QTimer;
class RtSpeller;
class RtStyleTable;
class RtTable;

// What led to a caret change, for change_caret.
struct RtCaretChange {
    bool scroll = true;          // bring the caret into view
    bool edited = false;         // the change comes from an edit
    bool pressed_up = false;     // the move went up
    bool pressed_left = false;   // the move went left
    bool check_position = false; // move the caret off places caret_position_allowed refuses
    // The move stays in the paragraph it landed in (Home, Up, Down, a
    // click): moving off a refused place never carries it into another one.
    bool keep_para = false;
};

// Whole table cells selected: a rectangle of cells of one table item.
struct RtCellRange {
    int table_item = -1;
    int row = 0;
    int col = 0;
    int rows = 0;
    int cols = 0;
    bool valid() const { return table_item >= 0; }
};

enum class RtCaretOut { top, bottom }; // where the caret was pushed against

class RtView : public QWidget
{
    Q_OBJECT

public:
    explicit RtView(QWidget *parent = nullptr);
    ~RtView() override;

    RtDocument &document() { return m_doc; }
    const RtDocument &document() const { return m_doc; }

    // Not owned; the owner keeps it alive as long as the view.
    void set_style_table(RtStyleTable *styles);
    RtStyleTable *style_table() const { return m_styles; }

    QColor color() const { return m_color; }
    void set_color(const QColor &color);

    // Document margins, and wrapping at the client width (off: one line per
    // paragraph, scrolled horizontally).
    void set_margins(int left, int top, int right, int bottom);
    QMargins margins() const { return m_doc.margins(); }
    void set_word_wrap(bool on);

    // Lays out everything at the client width; format_changed only the
    // paragraphs changed since. Both keep the scroll position in range,
    // place the controls and repaint.
    void format();
    void format_changed();

    int document_height() const { return m_doc.height(); }
    int vscroll_pos() const { return m_vpos; }
    int vscroll_max() const;
    void set_vscroll_pos(int pos);
    int hscroll_pos() const { return m_hpos; }
    int hscroll_max() const;
    void set_hscroll_pos(int pos);
    // Scrolling steps in pixels: a small step, and the wheel's step per
    // notch in small steps.
    int vsmall_step() const { return m_vsmall_step; }
    void set_vsmall_step(int px) { m_vsmall_step = std::max(1, px); }
    int wheel_step() const { return m_wheel_step; }
    void set_wheel_step(int steps) { m_wheel_step = std::max(1, steps); }
    // The small step the owner reports for its scroller; the engine's own
    // keyboard and scroller steps ask this.
    virtual int small_step() const { return m_vsmall_step; }
    void scroll_small_steps(int steps); // positive: down

    QPoint client_to_document(QPoint client) const { return client + QPoint(m_hpos, m_vpos); }
    QPoint document_to_client(QPoint doc) const { return doc - QPoint(m_hpos, m_vpos); }
    QRect item_client_rect(int item) const;
    // The first and last items with anything on screen, or -1.
    int first_visible_item() const;
    int last_visible_item() const;
    // The item under a client point (inside table cells too).
    RtHit item_at(QPoint client) const;

    // The whole client area as painted, without the embedded controls.
    QImage render_image();

    // -- Caret and selection (caret.cpp) --
    // The caret lives in the view's document or in the document of one
    // table cell (the cell being edited); selections do not cross between
    // the two. Setting a selection in the view's document leaves the cell.
    RtDocument &caret_data();
    const RtDocument &caret_data() const;
    bool edited_cell(int &table_item, int &row, int &col) const;
    void set_selection_bounds(RtPosition start, RtPosition end, bool caret_at_start = false, bool scroll = true,
                              bool check_position = false);
    void set_cell_selection_bounds(int table_item, int row, int col, RtPosition start, RtPosition end,
                                   bool caret_at_start = false, bool scroll = true);
    // The selection of the caret's document: in document order with
    // `inverted` set when the caret is at the start; or as made.
    void selection_bounds(RtPosition &start, RtPosition &end, bool &inverted) const;
    void raw_selection_bounds(RtPosition &anchor, RtPosition &caret) const;
    void select_cell_range(int table_item, int row, int col, int rows, int cols);
    RtCellRange cell_range() const { return m_cell_range; }
    void deselect(); // keeps the caret where it is
    void select_all();
    bool selection_exists() const;
    // Plain text of the selection: LF between paragraphs, objects left out;
    // a cell range gives its cells, TAB between cells and LF between rows.
    QString selected_text() const;
    bool select_current_word();
    RtPosition caret_position() const { return caret_data().selection_caret(); }
    int caret_item() const { return caret_position().item; }
    int caret_offset() const { return caret_position().offset; }
    // Where the caret's place is, client coordinates: one pixel wide, as
    // high as its line; empty without a caret.
    QRect caret_rect() const;
    bool caret_shown() const; // drawn right now (focus, blink phase)
    QColor caret_color() const { return m_caret_color; }
    void set_caret_color(const QColor &color);
    void set_caret_width(int px) { m_caret_width = std::max(1, px); }
    void scroll_to_caret();

    // -- Search (search.cpp) --
    // Finds text from the caret (or beside the selection), into the cells
    // of tables, and selects the match; false when there is none.
    bool search_text(const QString &text, const RtSearchOptions &options = {});

    // -- Keyboard, mouse, input methods and clipboard (input.cpp) --
    bool composing() const { return !m_preedit.isEmpty(); }
    QString preedit_text() const { return m_preedit; }
    int preedit_length() const { return int(m_preedit.size()); }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Plain text only; a password field never gives its text away. A paste
    // goes in through InsertTextW, single lines and passwords cleaned.
    virtual void copy();
    virtual void cut();
    virtual void paste();
    // What a paste takes: plain text, else HTML reduced to its text (the
    // platform reads no RTF, so RTF alone gives nothing).
    static QString clipboard_text(const QMimeData *mime);
    // Whether a key press types its text: a printable character without a
    // command modifier. Ctrl, Meta and Alt are commands (Alt+F opens a
    // menu, Ctrl+Alt+, Preferences) and type nothing; AltGr's third level
    // comes without them.
    static bool key_types_text(const QKeyEvent *event);

    // -- Single-line mode (single_line.cpp) --
    // One paragraph without wrapping, scrolled sideways; Enter is refused
    // and inserted line breaks become spaces. Unless scrollable it stays
    // scrolled to the top and leaves the wheel to its parent.
    void set_single_line(bool on);
    bool single_line() const { return m_single_line; }
    void set_scrollable(bool on) { m_scrollable = on; }
    bool scrollable() const { return m_scrollable; }
    // Shown while the document is empty and no composition runs.
    void set_placeholder(const QString &text, const QColor &color);
    QString placeholder() const { return m_placeholder; }
    // Non-empty: its first character masks every character, drawn through
    // the style table's text hook (which this installs).
    void set_password_char(const QString &mask);
    QString password_char() const { return m_password_char; }

    // -- Live spelling (spelling.cpp) --
    // The speller is not owned. Items pass spell_item_filter (all text
    // items when unset); each word goes to spell_word_check, true meaning
    // misspelled (unset: words of letters the speller rejects).
    void set_speller(RtSpeller *speller) { m_speller = speller; }
    RtSpeller *speller() const { return m_speller; }
    std::function<bool(const RtDocument &data, int item)> spell_item_filter;
    std::function<bool(const QString &word, int style)> spell_word_check;
    void start_live_spelling();
    void stop_live_spelling();
    // After an edit: drops the marks at once and checks again a moment later.
    void restart_live_spelling();
    bool live_spelling() const;
    bool live_spelling_done() const; // the last check has gone through everything
    // Misspelled words of an item: 0-based start and length in its text.
    QList<QPair<int, int>> misspellings(const RtDocument &data, int item) const;
    QColor spelling_color = QColor(0xe0, 0x20, 0x20);
    // The word under a client point and its item (in the document under it).
    QString word_at(QPoint client, int &item) const;

    // Editing (view_editing.cpp). Each operation asks BeforeChange first (a
    // refusal leaves no trace), works at the document's selection, records
    // its undo entry, lays out what changed (when the batch ends, while one
    // runs), calls DoChange and reports the caret and selection. Each returns
    // whether the document changed.
    RtUndo &undo_lists() { return m_doc.undo(); }
    bool read_only() const { return m_read_only; }
    void set_read_only(bool on) { m_read_only = on; }
    // Typed text: keystrokes that go on from each other make one undo entry.
    virtual bool InsertTextTyping(const QString &text);
    // Text from commands and input methods, as one entry; caret_before leaves
    // the caret in front of it. In both, LF starts a paragraph.
    virtual bool InsertTextW(const QString &text, bool caret_before = false);
    // Text from a paste, its lines styled as it goes in (one entry).
    bool insert_styled_text(const QString &text, const RtLineStyler &styler);
    bool insert_para_break(); // Enter
    // Deletes the selection; false when there is none.
    virtual bool DeleteSelection(bool backspace);
    // Backspace or Delete: the selection, else one character, object or
    // paragraph break.
    bool delete_at_caret(bool backspace);
    bool apply_para_style(int para_style, bool scroll = true);
    // Gives the selected text the styles convert_text_style returns.
    bool apply_style_conversion(int user_data, bool scroll = true);
    // The document owns the control from here on, also when refused.
    bool insert_control(const QString &name, QWidget *control, RtVAlign valign);
    bool insert_table_item(const QString &markup, std::unique_ptr<RtTable> table, int para_style);
    bool change_item_text(int item, const QString &text); // controls and tables
    bool change_item_tag(int item, const QString &tag);   // a tag change only
    bool resize_control(int item, QSize size);
    bool change_control_valign(int item, RtVAlign valign);
    virtual void Undo(); // one entry
    virtual void Redo();
    // Layout and painting wait until the outermost end_batch.
    void begin_batch();
    void end_batch();
    bool in_batch() const { return m_batch > 0; }
    // While locked, selection_changed waits; one follows the last unlock
    // when the selection changed meanwhile.
    void lock_selection_events();
    void unlock_selection_events();
    // Emits caret_moved and selection_changed; whatever moves the caret or
    // changes the selection calls it.
    void report_selection_change();

signals:
    void vscrolled();
    void changed(); // after every change (DoChange)
    void caret_moved();
    void selection_changed();
    void caret_get_out(RtCaretOut where); // a move went past the first or last line
    void focus_entered();
    void focus_left();
    // The mouse button was released over an item of the document (-1: none);
    // over a table cell the item is the table's.
    void item_mouse_up(Qt::MouseButton button, int item, QPoint client);
    void control_action(RtControlAction action, QWidget *control);
    // Files dropped on the view; the view itself inserts nothing.
    void files_dropped(const QStringList &files);
    void composition_changed(bool composing);

protected:
    // Runs after the default painting, on the off-screen image.
    virtual void paint_overlay(QPainter &painter);
    // False keeps an item out of the selected look.
    virtual bool draws_selected(const RtDocument &data, int item) const;

    // Every caret change ends here. The default moves the caret off refused
    // places (when asked), scrolls it into view, restarts blinking and
    // reports the move.
    virtual void change_caret(const RtCaretChange &change);
    // Places the caret may not rest on, for check_position; it then moves
    // on in the direction of the move (back for left and up, turning
    // forward at the document start).
    virtual bool caret_position_allowed(const RtDocument &data, RtPosition pos) const;
    // Scrolls a rectangle (document coordinates) into view: sideways so
    // that its left lies a quarter of the width in, vertically by as little
    // as needed (not in a single-line view that is not scrollable).
    virtual void show_rectangle(const QRect &rect);

    // Typed characters (to InsertTextTyping) and committed input-method
    // text (to InsertTextW, one undo step), cleaned for single lines and
    // passwords first. Not while a table cell holds the caret.
    virtual void typed_text(const QString &text);
    virtual void commit_text(const QString &text);
    // Enter, Backspace and Delete (Ctrl: a word at a time); true when handled.
    virtual bool edit_key(QKeyEvent *event);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

    // Editing hooks. BeforeChange may refuse any change but a tag change;
    // DoChange clears the redo list when asked and emits changed;
    // convert_text_style gives a selected text item's new style for
    // apply_style_conversion (the requested number by default).
    virtual bool BeforeChange();
    virtual void DoChange(bool clear_redo, bool tag_change);
    virtual int convert_text_style(int style, int user_data);
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void after_format();
    void ensure_formatted();
    void place_controls();
    void place_controls_of(const RtDocument &doc, QPoint origin, int from, int to,
                           std::vector<QPointer<QWidget>> *placed);
    int client_height() const { return height(); }
    void paint_into(QImage &image, const QRect &clip);
    void init_editing();
    void set_view_updates(bool on);
    bool after_edit(bool changed, bool clear_redo, bool scroll);

    // caret.cpp
    struct Place // a caret place and the cell it lies in (table_item -1: none)
    {
        int table_item = -1;
        int row = -1;
        int col = -1;
        RtPosition pos;
    };
    RtTable *edited_table() const;
    QPoint cell_doc_origin(int table_item, int row, int col) const; // document coordinates
    QRect caret_doc_rect() const;
    void leave_cell();
    void enter_cell(int table_item, int row, int col);
    void caret_changed(const RtCaretChange &change);
    void note_reported();
    void emit_selection_changed();
    void start_blinking(bool on);
    void move_caret_to(RtPosition pos, bool extend, const RtCaretChange &change);
    void fix_caret_position(bool backward, bool keep_para);
    bool allowed_place(RtDocument &data, RtPosition from, bool backward, bool keep_para, RtPosition &out) const;
    void blink();
    void paint_caret(QPainter &painter);
    void paint_cell_range(QPainter &painter);
    // input.cpp
    Place place_at(QPoint client) const;
    Place current_anchor() const;
    void select_between(const Place &anchor, const Place &to);
    bool navigation_key(QKeyEvent *event);
    void paint_preedit(QImage &image, QPainter &painter);
    QString clean_inserted_text(const QString &text) const;
    bool editable_here() const;
    // single_line.cpp
    void paint_placeholder(QPainter &painter);
    // spelling.cpp
    struct LiveSpelling;
    void spell_some();
    void paint_misspellings(QPainter &painter, const QRect &clip);
    void paint_misspellings_of(QPainter &painter, const RtDocument &data, QPoint origin, const QRect &clip);

    RtDocument m_doc;
    std::vector<QPointer<QWidget>> m_placed_controls; // shown by the last placement
    RtStyleTable *m_styles = nullptr;
    QColor m_color = QColor(255, 255, 255);
    int m_vpos = 0;
    int m_hpos = 0;
    int m_vsmall_step = 1;
    int m_wheel_step = 10;
    int m_wheel_rest = 0;

    int m_cell_item = -1; // the cell being edited
    int m_cell_row = -1;
    int m_cell_col = -1;
    RtCellRange m_cell_range;
    QColor m_caret_color = QColor(0, 0, 0);
    int m_caret_width = 2;
    bool m_blink_on = true;
    QTimer *m_blink_timer = nullptr;
    int m_sticky_x = -1; // the x up and down keep to
    const RtDocument *m_reported_data = nullptr;
    RtPosition m_reported_anchor;
    RtPosition m_reported_caret;
    Place m_drag_anchor;
    bool m_dragging = false;
    QString m_preedit;
    int m_preedit_cursor = 0;
    bool m_single_line = false;
    bool m_scrollable = false;
    QString m_placeholder;
    QColor m_placeholder_color = QColor(0x99, 0x99, 0x99);
    QString m_password_char;
    RtSpeller *m_speller = nullptr;
    std::unique_ptr<LiveSpelling> m_spelling;
    bool m_read_only = false;
    int m_batch = 0;
    bool m_batch_scroll = false;
    int m_selection_lock = 0;
    bool m_selection_pending = false;
};
