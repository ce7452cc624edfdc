#pragma once
// A rich-text document: a flat, numbered list of items grouped into
// paragraphs, with its own layout. The view shows one; every table cell
// holds one of its own.
//
// Items are numbered 0 .. item_count() - 1 in document order. An item is a
// text run in one text style (item_style >= 0), an embedded control
// (rt_item_control) or a table (rt_item_table). Controls and tables carry
// their markup as item text.
//
// Offsets within an item (RtPosition::offset) count the way the editor's
// absolute positions expect: in a text item 1 is before the first character
// and length + 1 after the last; a control or table has 0 (before) and 1
// (after). offset_before and offset_after give the two ends of any item.

#include <QtCore/QList>
#include <QtCore/QMargins>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QPainter;
class QTextLayout;
class QWidget;
class RtStyleTable;
class RtTable;
class RtUndo;
struct RtChange;
struct RtPiece;
struct RtUndoOp;
struct RtUnit;
enum class RtControlAction;
enum class RtUndoType;

enum : int { rt_item_control = -5, rt_item_table = -60 };

enum class RtVAlign {
    bottom, // the control's bottom on the bottom of its line
    middle, // the control centred on its line
};

// A run of one text style in a line: start and length in the line's
// characters. With a control the run becomes that object instead, its text
// the markup; the document owns the control from then on (and deletes it
// when the run is left out).
struct RtStyleRun {
    int start = 0;
    int length = 0;
    int style = 0;
    QWidget *control = nullptr;
    RtVAlign valign = RtVAlign::bottom;
};
using RtLineStyler = std::function<std::vector<RtStyleRun>(const QString &line)>;

struct RtPosition {
    int item = -1;
    int offset = 0;
    bool operator==(const RtPosition &) const = default;
};

// Caret moves within one document.
enum class RtMove {
    char_left,
    char_right,
    word_left,  // to the start of this or the previous word
    word_right, // to the start of the next word
    line_start,
    line_end,
    para_start,
    para_end,
    doc_start,
    doc_end,
};

// How a text search runs.
struct RtSearchOptions {
    bool down = true;
    bool multi_item = true;  // a match may run across the items of one paragraph
    bool smart_start = true; // start beside the selection, skipping it when it is a match
    bool match_case = false;
    bool whole_word = false;
};

// What lies under a point. data is the innermost document: the one asked, or
// the document of the table cell under the point.
struct RtHit {
    const class RtDocument *data = nullptr;
    int item = -1;
    int offset = 0;
    bool on_item = false; // the point lies on the item itself, not beside it
    // Set when the point lies in a table cell: the table, its item in the
    // document that holds it, and the cell.
    const RtTable *table = nullptr;
    int table_item = -1;
    int row = -1;
    int col = -1;
};

// Painting is asked per document; the view supplies these.
struct RtPaintContext {
    QPoint origin; // where the document's (0, 0) lands on the painter
    QRect clip;    // the part of the painter to fill, painter coordinates
    // False keeps an item out of the selected look whatever the selection.
    std::function<bool(const class RtDocument &, int item)> draws_selected;
};

class RtDocument
{
public:
    RtDocument();
    ~RtDocument();
    RtDocument(const RtDocument &) = delete;
    RtDocument &operator=(const RtDocument &) = delete;

    // Not owned; cells follow the document that holds their table.
    void set_style_table(const RtStyleTable *styles);
    const RtStyleTable *style_table() const { return m_styles; }

    // Building. para_style >= 0 starts a new paragraph in that style; -1
    // continues the last paragraph (or starts one in style 0 when there is
    // none, or when the last item is a table). Text holds no LF: one
    // paragraph is one line of text. The document owns controls and tables.
    void add_text(const QString &text, int style, int para_style = -1);
    void add_text(QString &&text, int style, int para_style = -1);
    void add_control(const QString &name, QWidget *control, int para_style = -1, RtVAlign valign = RtVAlign::bottom);
    // A table always stands alone in its paragraph.
    void add_table(const QString &markup, std::unique_ptr<RtTable> table, int para_style);
    void clear();
    // Room for a document about to be built, so that the lists do not move
    // as it grows.
    void reserve(int items, int paras);

    // Items.
    int item_count() const;
    int item_style(int item) const;
    bool is_text_item(int item) const { return item_style(item) >= 0; }
    const QString &item_text(int item) const;
    int item_length(int item) const; // text length; 1 for a control or table
    const QString &item_tag(int item) const;
    void set_item_tag(int item, const QString &tag);
    const QString &item_hint(int item) const;
    void set_item_hint(int item, const QString &hint);
    QWidget *item_control(int item) const;
    RtVAlign item_valign(int item) const;
    RtTable *item_table(int item) const;
    int find_control(const QWidget *control) const; // its item, or -1
    int offset_before(int item) const { return is_text_item(item) ? 1 : 0; }
    int offset_after(int item) const;

    // Changes without undo; each marks its paragraph for re-layout.
    void set_item_text(int item, const QString &text);
    void set_item_style(int item, int text_style); // text items only
    void set_item_valign(int item, RtVAlign valign);
    void set_para_style(int para, int para_style);
    void mark_changed(int item); // e.g. after a control changed its size

    // Paragraphs, numbered 0 .. para_count() - 1.
    int para_count() const;
    int para_of_item(int item) const;
    int para_first_item(int para) const;
    int para_last_item(int para) const;
    int para_style_of(int para) const;
    int item_para_style(int item) const { return para_style_of(para_of_item(item)); }
    bool is_para_start(int item) const;
    int para_start_item(int item) const { return para_first_item(para_of_item(item)); }
    int para_end_item(int item) const { return para_last_item(para_of_item(item)); }

    // The position text (positions.h) counted 0-based, through an index of
    // paragraph starts that every change keeps: where a paragraph's mark
    // stands (para_count() gives the end), where an item's range starts, and
    // the first paragraph whose range reaches pos (the last one beyond the
    // end; -1 in an empty document).
    int para_start_pos(int para) const;
    int item_start_pos(int item) const;
    int para_reaching(int pos) const;
    // Every item's text (objects give theirs too) with LF between
    // paragraphs. Kept between calls: only the paragraphs changed since are
    // read again, in place when the last result is no longer held.
    QString full_text() const;
    // The caller built the document from text and knows full_text would
    // give it back: its copy is taken from there instead of from the items.
    // Ignored when the lengths differ.
    void set_full_text(const QString &text);

    // Selection, kept per document (a cell's selection lives in the cell).
    void set_selection(RtPosition anchor, RtPosition caret);
    void clear_selection();
    bool has_selection() const;
    RtPosition selection_anchor() const { return m_sel_anchor; }
    RtPosition selection_caret() const { return m_sel_caret; }
    // Start and end in document order.
    void selection_bounds(RtPosition &start, RtPosition &end) const;

    // Caret places (navigation.cpp). Inside a paragraph the end of one item
    // and the start of the next are one place; caret_place picks the pair a
    // caret shows at: the earlier item's end when both lie on one line, else
    // the later item's start. Hidden items hold no caret place. Moves skip
    // paragraphs that show nothing; a move that cannot go on returns the
    // place it started from.
    RtPosition caret_place(RtPosition pos) const;
    RtPosition move_caret(RtPosition from, RtMove move) const;
    // The place on the line `lines` lines away (negative: up) nearest to
    // document x; false when there is no such line. A table counts as one
    // line whose places are before and after it.
    bool caret_line_move(RtPosition from, int lines, int x, RtPosition &to) const;
    // One step of the caret forward or back (graphemes, across paragraphs).
    RtPosition caret_step(RtPosition from, bool forward) const
    {
        return move_caret(from, forward ? RtMove::char_right : RtMove::char_left);
    }
    bool same_place(RtPosition a, RtPosition b) const;
    // Document order of two places: negative, 0 (same place) or positive.
    int compare_places(RtPosition a, RtPosition b) const;
    // The word at a place, as the Unicode word rules cut a paragraph (the
    // word ending at the place when none starts there); false when the place
    // touches no word.
    bool word_bounds(RtPosition pos, RtPosition &start, RtPosition &end) const;
    // The text between two places: LF at every paragraph start after the
    // first, controls and tables left out.
    QString plain_text(RtPosition start, RtPosition end) const;
    RtPosition start_place() const { return move_caret(RtPosition{0, offset_before(0)}, RtMove::doc_start); }
    RtPosition end_place() const { return move_caret(RtPosition{0, offset_before(0)}, RtMove::doc_end); }

    // Text search (search.cpp) within this document's own paragraphs, from
    // a place (item -1: from the start, or the end when searching up). A
    // table item met on the way is reported through `table_met`, which
    // returns true when it found the match itself (in a cell); the search
    // then stops with `found` false.
    bool find_text(const QString &text, RtPosition from, const RtSearchOptions &options, RtPosition &start,
                   RtPosition &end, const std::function<bool(int table_item)> &table_met = {}) const;

    // Layout. Margins and wrapping take effect at the next format. format
    // lays out everything at a width; format_changed lays out again only the
    // paragraphs changed since, at the same width, moving the rest.
    void set_margins(int left, int top, int right, int bottom);
    QMargins margins() const;
    void set_word_wrap(bool on);
    bool word_wrap() const { return m_word_wrap; }
    void format(int width);
    void format_changed();
    bool needs_format() const;
    int last_format_para_count() const { return m_last_format_count; }
    // The first paragraph whose items, text or styles changed since
    // forget_changed_paras (INT_MAX: none). What a reader keeps about the
    // paragraphs before it still holds.
    int first_changed_para() const { return m_changed_from; }
    void forget_changed_paras() { m_changed_from = std::numeric_limits<int>::max(); }
    int width() const { return m_width; } // as formatted
    int height() const;                   // margins included
    int content_width() const;            // widest line, margins included
    // Narrowest width without breaking inside a word, and the width needed
    // to avoid any wrapping, both margins included (used to size columns).
    int min_width() const;
    int max_width() const;

    // Geometry in document coordinates (margins included). Hidden items
    // and items of paragraphs not laid out have none: an empty rectangle.
    QRect item_rect(int item) const;
    QList<QRect> item_piece_rects(int item) const; // one per line it spans
    QRect para_rect(int para) const;               // as handed to the background hook
    int para_top(int para) const;
    int para_height(int para) const;
    int line_count(int para) const;
    bool para_shows(int para) const;           // has lines, without laying them out again
    QRect line_rect(int para, int line) const; // the line's text, spacing excluded
    // Where an offset lies: its x, and the top and height of its line, as a
    // rectangle one pixel wide. Inside a wrapped item an offset at a line
    // break belongs to the line it starts.
    QRect offset_rect(int item, int offset) const;
    // Where the caret of an empty document stands: the start of a first line
    // in text style 0 and paragraph style 0; null when the document has
    // items.
    QRect empty_caret_rect() const;
    // Paragraphs meeting the band [top, bottom), or -1 when none.
    int para_at_y(int y) const;
    RtHit hit_test(QPoint point) const;

    void paint(QPainter &painter, const RtPaintContext &context) const;

    // Editing with undo (editing.cpp, undo.cpp). Each operation works at the
    // selection (the caret when nothing is selected), records an undo entry
    // in undo() unless recording is suspended, and leaves the caret after
    // what it changed. They neither lay out nor notify: the view's editing
    // operations wrap them with that. Each returns whether anything changed.
    RtUndo &undo();
    // Text holding LF makes new paragraphs in the caret paragraph's style.
    // Typing merges with the keystroke before it when it continues it.
    bool insert_text(const QString &text, bool typing, bool caret_before = false);
    // The same, each line cut into the text styles the styler gives it
    // (characters it leaves out take the caret's style): one change however
    // many lines, where styling the lines afterwards would be one each.
    bool insert_styled_text(const QString &text, const RtLineStyler &styler);
    bool delete_selection();
    // Without a selection: the character (a surrogate pair as one), object or
    // paragraph break before (backspace) or after the caret.
    bool delete_char(bool backspace);
    // Gives each selected text item the style convert(old style) returns;
    // items are split at the selection's edges and equal neighbours joined.
    bool apply_text_style(const std::function<int(int)> &convert);
    bool apply_para_style(int para_style); // the paragraphs of the selection
    bool insert_control(const QString &name, QWidget *control, RtVAlign valign);
    // The table stands alone: the paragraph is split around it.
    bool insert_table(const QString &markup, std::unique_ptr<RtTable> table, int para_style);
    bool change_item_text(int item, const QString &text); // controls and tables
    bool change_item_tag(int item, const QString &tag);
    bool resize_control(int item, QSize size);
    bool change_control_valign(int item, RtVAlign valign);
    // Told when a control moves into the undo history, comes back from it,
    // or is destroyed by an edit or in the history.
    void set_control_action_handler(std::function<void(RtControlAction, QWidget *)> handler);

    struct Item; // defined in document_internal.h; undo entries hold items

private:
    struct Para;
    struct Line;
    struct Segment;
    struct TextLayoutCache;
    struct LayoutPool;

    void start_para(int style);
    void share_styles(RtTable *table) const; // a table's cells use this document's styles
    Item &append_item(int style, int para_style);
    const Item *item_ptr(int item) const;
    Item *item_ptr(int item);
    void layout_para(int para, bool keep_lines = true);
    void shape_para(Para &p, int para) const;
    void layout_table_para(Para &p, int avail_left, int avail_width) const;
    const Para &shaped(int para) const;
    void keep_shaped(const Para &p) const;
    bool releasable(const Para &p) const;
    void place_paras_from(int para, int last_changed = std::numeric_limits<int>::max());
    QTextLayout &text_layout(int para) const;
    void drop_text_layout(const Para &p) const;
    void drop_text_layouts() const;
    void drop_old_layouts(std::uint64_t keep_after) const;
    static LayoutPool *&thread_layout_pool();
    QString layout_text(int para, std::vector<int> *item_starts) const;
    // The same into text, which keeps its room.
    void layout_text(int para, std::vector<int> *item_starts, QString &text) const;
    int segment_of(int para, int item, int offset) const;
    int line_of_segment(int para, int segment) const;
    struct ParaMap;
    RtPosition place_at(const ParaMap &map, int k) const;
    int index_of(const ParaMap &map, RtPosition pos) const;
    int segment_at_x(const Para &p, const Line &line, double x) const;
    void paint_para(QPainter &painter, const RtPaintContext &context, int para) const;
    bool item_selected_range(int item, int &from, int &to) const;

    // Each item lives in a slot of its own and the document keeps a list of
    // pointers to them: an edit that adds or removes items in a long
    // document moves pointers, not items. Slots come from blocks in order,
    // so a document built in order lies in memory in order; clearing keeps
    // the blocks for the next document.
    class ItemStore
    {
    public:
        ItemStore() = default;
        ~ItemStore();
        ItemStore(const ItemStore &) = delete;
        ItemStore &operator=(const ItemStore &) = delete;
        size_t size() const { return m_items.size(); }
        bool empty() const { return m_items.empty(); }
        Item &operator[](size_t i) { return *m_items[i]; }
        const Item &operator[](size_t i) const { return *m_items[i]; }
        Item &back() { return *m_items.back(); }
        const Item &back() const { return *m_items.back(); }
        Item &emplace_back();
        // Moves count items from `from` in before item `at`.
        void insert(size_t at, Item *from, size_t count);
        void erase(size_t from, size_t to);
        void clear();
        void reserve(size_t n) { m_items.reserve(n); }

    private:
        union Slot;
        Item *make();
        void drop(Item *item);
        std::vector<Item *> m_items;
        std::vector<std::unique_ptr<Slot[]>> m_blocks;
        Slot *m_free = nullptr;
        size_t m_next_block = 0;
        size_t m_next_slot = 0;
    };

    const RtStyleTable *m_styles = nullptr;
    ItemStore m_items;
    std::vector<Para> m_paras;

    // The paragraph index (para_index.cpp). Sizes per paragraph, parallel to
    // m_paras, and their running sums (entry p: the paragraphs before p),
    // brought up to date on demand from the first one a change made stale.
    struct ParaSize {
        int span = 1; // in the position text: its mark and items, an object as 1
        int text = 1; // in full_text: its LF and the items' text
    };
    std::vector<ParaSize> m_para_sizes;
    mutable std::vector<ParaSize> m_para_sums;
    mutable int m_sums_valid = 0;
    // full_text's copy: paragraphs before m_text_first and the last
    // m_text_tail ones are as it holds them.
    mutable QString m_text;
    mutable bool m_text_valid = false;
    mutable int m_text_first = 0;
    mutable int m_text_tail = 0;
    int m_changed_from = 0;
    void sums_up_to(int para) const;
    void index_paras(int first, int end);  // after [first, end) changed; sizes read again
    void index_append(int span, int text); // an item added at the end
    void index_insert_paras(int at, int count);
    void index_erase_paras(int at, int count);
    void index_clear();
    void fill_text(QChar *out, int first, int end) const;
    RtPosition m_sel_anchor;
    RtPosition m_sel_caret;
    int m_margin_left = 0;
    int m_margin_top = 0;
    int m_margin_right = 0;
    int m_margin_bottom = 0;
    bool m_word_wrap = true;
    int m_width = 0;
    bool m_formatted = false;
    int m_last_format_count = 0;
    // Every paragraph waiting for layout lies in [m_dirty_lo, m_dirty_hi),
    // so that a keystroke lays out and looks at its own paragraph only.
    int m_dirty_lo = 0;
    int m_dirty_hi = 0;
    void note_dirty(int para);
    void shift_dirty(int at, int delta);
    // The widest paragraph's natural width, while known.
    mutable int m_widest = 0;
    mutable bool m_widest_valid = false;
    void note_natural_width(int before, int after);
    std::unique_ptr<TextLayoutCache> m_layouts;

    // Editing (editing.cpp, undo.cpp).
    friend class RtUndo;
    using Pieces = std::vector<RtPiece>;
    struct Window;
    struct InsertPlace;
    int item_span(int item) const;
    RtPosition position_at(int pos) const;
    int pos_of(RtPosition position) const;
    int item_starting_at(int pos) const;
    int item_covering(int pos) const;
    void set_selection_pos(int anchor, int caret);
    void invalidate_para(int para);
    void make_para_start(int item, int style);
    Pieces splice(int first, int count, Pieces pieces);
    RtChange diff(int pos, const Pieces &old, int first, int new_count, bool styles) const;
    void finish_change(int pos, Pieces old, int first, int new_count, RtUndoType type, int typing_from, int typing_end);
    void units_of(const Pieces &pieces, int first, std::vector<RtUnit> &out) const;
    void units_of_items(int first, int count, std::vector<RtUnit> &out) const;
    static Pieces cut_out(Pieces &pieces, const std::vector<RtUnit> &units, size_t u0, size_t u1);
    void record_item_op(RtUndoOp op, RtUndoType type);
    void append_portion(Pieces &out, int item, int start, int from, int to) const;
    Window window_for(int from, int to, int anchor) const;
    bool tidy(Window &w, Pieces &pieces) const;
    bool unchanged(const Window &w, const Pieces &pieces) const;
    bool replace_range(int from, int to, const Pieces &insert, int anchor, RtUndoType type, int sel_anchor,
                       int sel_caret, int typing_end, Item *new_object);
    bool insert_place(InsertPlace &place) const;
    bool insert_lines(const QString &text, bool typing, bool caret_before, const RtLineStyler &styler);
    RtUndoOp apply_undo_op(RtUndoOp &op, RtChange &change, int &r0, int &r1);
    void absorb_lone_marks(int from, int to);
    void control_action(RtControlAction action, QWidget *control) const;
    std::function<void(RtControlAction, QWidget *)> m_control_action;
    std::unique_ptr<RtUndo> m_undo;
};

// What Backspace takes before index `at` of a text: an emoji sequence
// (skin tone, joiners, flags, variation selectors, tags, keycaps) whole,
// anything else one code point, so an accent typed after a letter goes
// alone. In UTF-16 code units.
int rt_backspace_length(const QString &text, int at);
// What Delete takes from index `at`: the whole grapheme cluster.
int rt_delete_length(const QString &text, int at);
