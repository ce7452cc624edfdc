/*
 * Keeps rich text as a flat list of items (text, controls, tables) and a list of paragraphs that
 * each know only their first item. The add methods append through append_item, which opens a
 * paragraph where one is due and marks it dirty, then fill the item and enter its lengths in the
 * index. Most later changes to an item end in mark_changed, which marks its paragraph for
 * formatting and refreshes the index. ItemStore gives the items fixed addresses and uses their
 * memory again. Getters take item numbers out of range and answer with a neutral value.
 */
#include "platform/richview/document.h"

#include "platform/richview/document_internal.h"
#include "platform/richview/style_table.h"
#include "platform/richview/undo.h"
#include "platform/richview/undo_internal.h"

#include <QtCore/QSet>

#include <algorithm>
#include <new>

namespace {
// The getters return references, so their answer for a missing item has to outlive the call.
const QString empty_string;

// Marks are short items that repeat all over a document ("**", "`", "# "):
// one shared copy of each instead of an allocation per item. Latin-1 only,
// so that the pool stays small whatever the text.
void share_short_text(QString &text)
{
    if (text.isEmpty() || text.size() > 2)
        return;
    for (QChar c : text)
        if (c.unicode() > 0xff)
            return;
    // One pool for each thread, so no lock is needed. It can hold at most 256 texts of one
    // character and 65,536 of two.
    thread_local QSet<QString> pool;
    auto found = pool.constFind(text);
    if (found == pool.constEnd())
        found = pool.insert(text);
    // QString shares its data when assigned, so the item ends up with the pool's copy and its own
    // is let go.
    text = *found;
}
} // namespace

RtDocument::RtDocument() : m_layouts(std::make_unique<TextLayoutCache>())
{
    index_clear();
}

RtDocument::~RtDocument()
{
    // Controls held by undo entries go without telling anyone.
    m_control_action = nullptr;
    // Done here and not left to the member's destructor, so that the entries go while the rest of
    // the document still exists.
    m_undo.reset();
    drop_text_layouts();
}

// The table is not owned and has to outlive its use here. Cells are documents too, so the call
// passes on through tables within tables.
void RtDocument::set_style_table(const RtStyleTable *styles)
{
    m_styles = styles;
    for (size_t i = 0; i < m_items.size(); ++i)
        share_styles(m_items[i].table());
}

void RtDocument::share_styles(RtTable *table) const
{
    if (table)
        for (int r = 0; r < table->row_count(); ++r)
            for (int c = 0; c < table->col_count(); ++c)
                table->cell(r, c).set_style_table(m_styles);
}

void RtDocument::start_para(int style)
{
    Para p;
    // The item itself is not there yet: this is the number it is about to get, so whoever starts a
    // paragraph must append its first item right after.
    p.first_item = item_count();
    p.style = std::max(0, style);
    m_paras.push_back(std::move(p));
    index_insert_paras(para_count() - 1, 1);
    // The LF before it is new: full_text reads its neighbour again too.
    m_text_first = std::min(m_text_first, std::max(0, para_count() - 2));
}

// Opens a paragraph when a style of 0 or more is given, when there is none yet, and both before
// and after a table, so that a table gets a paragraph to itself. Otherwise, as with -1, the item
// joins the last paragraph.
RtDocument::Item &RtDocument::append_item(int style, int para_style)
{
    bool after_table = !m_items.empty() && m_items.back().style == rt_item_table;
    if (para_style >= 0 || m_paras.empty() || after_table || style == rt_item_table)
        start_para(para_style >= 0 ? para_style : 0);
    m_paras.back().dirty = true;
    note_dirty(para_count() - 1);
    Item &item = m_items.emplace_back();
    item.style = style;
    return item;
}

void RtDocument::add_text(const QString &text, int style, int para_style)
{
    add_text(QString(text), style, para_style);
}

void RtDocument::add_text(QString &&text, int style, int para_style)
{
    Q_ASSERT(!text.contains(QLatin1Char('\n')));
    // A negative style becomes 0 here, since negative numbers mark controls and tables.
    Item &item = append_item(std::max(0, style), para_style);
    share_short_text(text);
    item.text = std::move(text);
    // Read from the item, as the text has been moved out of the parameter by now.
    const int length = int(item.text.size());
    index_append(length, length);
}

void RtDocument::add_control(const QString &name, QWidget *control, int para_style, RtVAlign valign)
{
    Item &item = append_item(rt_item_control, para_style);
    item.text = name;
    item.set_control(control);
    item.valign = valign;
    if (control)
        control->hide(); // shown by the view once it has a place
    // The first number is the item's length in positions, 1 for an object whatever its name, just
    // as item_length says. The second is the size of the text stored with it.
    index_append(1, int(name.size()));
}

void RtDocument::add_table(const QString &markup, std::unique_ptr<RtTable> table, int para_style)
{
    Item &item = append_item(rt_item_table, para_style);
    item.text = markup;
    item.set_table(std::move(table));
    share_styles(item.table());
    index_append(1, int(markup.size()));
}

// Margins, word wrap and the style table stay as they are; only the contents, the undo entries and
// the selection go.
void RtDocument::clear()
{
    if (m_undo)
        m_undo->clear_all();
    drop_text_layouts();
    m_items.clear();
    m_paras.clear();
    index_clear();
    m_sel_anchor = m_sel_caret = RtPosition();
}

void RtDocument::reserve(int items, int paras)
{
    // Negative counts are raised to 0 before the cast, since -1 as a size_t would ask for an
    // enormous amount of memory.
    m_items.reserve(size_t(std::max(0, items)));
    m_paras.reserve(size_t(std::max(0, paras)));
    m_para_sizes.reserve(size_t(std::max(0, paras)));
    m_para_sums.reserve(size_t(std::max(0, paras)) + 1);
}

// ---------------------------------------------------------------------------
// The item store.

union RtDocument::ItemStore::Slot
{
    // A free slot keeps its link in the same bytes a live item would use, so the list of free
    // slots needs no memory of its own.
    Slot *next;
    alignas(Item) unsigned char raw[sizeof(Item)];
};

RtDocument::ItemStore::~ItemStore()
{
    clear();
}

// Takes a dropped slot first and goes to the blocks only when there is none. Items never move once
// made, so pointers to them hold until they are dropped or the store is cleared.
RtDocument::Item *RtDocument::ItemStore::make()
{
    Slot *slot = m_free;
    if (slot) {
        m_free = slot->next;
    } else {
        // Slots are handed out in order from the blocks, which a cleared
        // store keeps for the next document. Blocks grow from a few slots
        // (a table cell holds one item or two) to 512.
        auto block_size = [](size_t b) { return size_t(8) << std::min<size_t>(b, 6); };
        // Blocks have 8, 16, 32 and so on up to 512 slots. When the slot counter reaches 8 in
        // block 0, counting goes on at slot 0 of block 1, which has 16.
        if (m_next_slot == block_size(m_next_block)) {
            ++m_next_block;
            m_next_slot = 0;
        }
        // After clear the blocks are still there, so a new one is allocated only when the counter
        // has passed them all.
        if (m_next_block == m_blocks.size())
            m_blocks.push_back(std::unique_ptr<Slot[]>(new Slot[block_size(m_next_block)]));
        slot = &m_blocks[m_next_block][m_next_slot++];
    }
    return new (slot->raw) Item();
}

void RtDocument::ItemStore::drop(Item *item)
{
    // Has to run before the link is written, because the link overwrites the item's bytes.
    item->~Item();
    Slot *slot = reinterpret_cast<Slot *>(item);
    slot->next = m_free;
    m_free = slot;
}

RtDocument::Item &RtDocument::ItemStore::emplace_back()
{
    // The place in the list comes first, so that a failing push_back cannot leave an item that no
    // list knows.
    m_items.push_back(nullptr);
    m_items.back() = make();
    return *m_items.back();
}

// Moves the contents of count items into slots of this store and puts their pointers in at one go.
// The items behind them stay where they are in memory; only their pointers shift.
void RtDocument::ItemStore::insert(size_t at, Item *from, size_t count)
{
    std::vector<Item *> fresh(count);
    for (size_t i = 0; i < count; ++i) {
        fresh[i] = make();
        *fresh[i] = std::move(from[i]);
    }
    m_items.insert(m_items.begin() + qsizetype(at), fresh.begin(), fresh.end());
}

// The end is not included: erase(2, 4) drops items 2 and 3.
void RtDocument::ItemStore::erase(size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        drop(m_items[i]);
    m_items.erase(m_items.begin() + qsizetype(from), m_items.begin() + qsizetype(to));
}

void RtDocument::ItemStore::clear()
{
    // In order, as the controls were made.
    for (Item *item : m_items)
        item->~Item();
    m_items.clear();
    // Every slot is free now and will be handed out again from the first block on. Links kept from
    // before would give some of them out twice.
    m_free = nullptr;
    m_next_block = 0;
    m_next_slot = 0;
}

int RtDocument::item_count() const
{
    return int(m_items.size());
}

int RtDocument::para_count() const
{
    return int(m_paras.size());
}

const RtDocument::Item *RtDocument::item_ptr(int item) const
{
    return item >= 0 && item < item_count() ? &m_items[item] : nullptr;
}

RtDocument::Item *RtDocument::item_ptr(int item)
{
    return item >= 0 && item < item_count() ? &m_items[item] : nullptr;
}

// A missing item answers 0, which is also the first text style, so a caller that must tell the two
// apart has to check the number itself.
int RtDocument::item_style(int item) const
{
    const Item *it = item_ptr(item);
    return it ? it->style : 0;
}

const QString &RtDocument::item_text(int item) const
{
    const Item *it = item_ptr(item);
    return it ? it->text : empty_string;
}

int RtDocument::item_length(int item) const
{
    const Item *it = item_ptr(item);
    if (!it)
        return 0;
    return it->style >= 0 ? int(it->text.size()) : 1;
}

// The last offset in the item: 4 for a text of three characters, 1 for a control or table.
int RtDocument::offset_after(int item) const
{
    return is_text_item(item) ? item_length(item) + 1 : 1;
}

const QString &RtDocument::item_tag(int item) const
{
    const Item *it = item_ptr(item);
    return it ? it->tag() : empty_string;
}

void RtDocument::set_item_tag(int item, const QString &tag)
{
    if (Item *it = item_ptr(item))
        it->set_tag(tag);
}

const QString &RtDocument::item_hint(int item) const
{
    const Item *it = item_ptr(item);
    return it ? it->hint() : empty_string;
}

void RtDocument::set_item_hint(int item, const QString &hint)
{
    if (Item *it = item_ptr(item))
        it->set_hint(hint);
}

QWidget *RtDocument::item_control(int item) const
{
    const Item *it = item_ptr(item);
    return it ? it->control() : nullptr;
}

RtVAlign RtDocument::item_valign(int item) const
{
    const Item *it = item_ptr(item);
    return it ? it->valign : RtVAlign::bottom;
}

RtTable *RtDocument::item_table(int item) const
{
    const Item *it = item_ptr(item);
    return it ? it->table() : nullptr;
}

int RtDocument::find_control(const QWidget *control) const
{
    // add_control accepts a null control, so a search for null would otherwise find such an item.
    if (!control)
        return -1;
    for (int i = 0; i < item_count(); ++i)
        if (m_items[i].control() == control)
            return i;
    return -1;
}

void RtDocument::set_item_text(int item, const QString &text)
{
    Item *it = item_ptr(item);
    if (!it)
        return;
    // A text of the same length moves nothing behind it, so the undo entries can stay as they are.
    if (m_undo && it->style >= 0 && it->text.size() != text.size()) {
        // Not recorded, but undo entries must move along with it.
        qsizetype prefix = 0, suffix = 0;
        // A reference to the item's own text, so the comparison has to be finished before the new
        // text is assigned below.
        const QString &old = it->text;
        while (prefix < old.size() && prefix < text.size() && old[prefix] == text[prefix])
            ++prefix;
        // The suffix may not reach into the prefix, or characters would be counted twice. From
        // "aa" to "aaa" the prefix is 2 and the suffix 0, which gives none removed and one
        // inserted.
        while (suffix < old.size() - prefix && suffix < text.size() - prefix &&
               old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
            ++suffix;
        RtChange c{item_start_pos(item) + (is_para_start(item) ? 1 : 0) + int(prefix),
                   int(old.size() - prefix - suffix),
                   int(text.size() - prefix - suffix)};
        m_undo->rebase(RtUndoListKind::undo, c);
        m_undo->rebase(RtUndoListKind::redo, c);
    }
    it->text = text;
    mark_changed(item);
}

void RtDocument::set_item_style(int item, int text_style)
{
    Item *it = item_ptr(item);
    // Only text can change its style, and only to another text style. A control or table keeps its
    // negative number, which tells what the item is and that it counts as one position.
    if (it && it->style >= 0 && text_style >= 0) {
        it->style = text_style;
        mark_changed(item);
    }
}

void RtDocument::set_item_valign(int item, RtVAlign valign)
{
    if (Item *it = item_ptr(item)) {
        it->valign = valign;
        mark_changed(item);
    }
}

// A paragraph style leaves the text alone, so the index is not refreshed as in mark_changed.
// m_changed_from keeps the lowest paragraph number touched.
void RtDocument::set_para_style(int para, int para_style)
{
    if (para >= 0 && para < para_count()) {
        m_paras[para].style = std::max(0, para_style);
        m_paras[para].dirty = true;
        note_dirty(para);
        m_changed_from = std::min(m_changed_from, para);
    }
}

// The dirty flag and note_dirty go together, here as elsewhere. An item out of range has paragraph
// -1 and is passed over.
void RtDocument::mark_changed(int item)
{
    int p = para_of_item(item);
    if (p >= 0) {
        m_paras[p].dirty = true;
        note_dirty(p);
        index_paras(p, p + 1); // its text or an object's markup may have changed
    }
}

// Finds the first paragraph that starts behind the item and takes the one before it. With first
// items 0, 5 and 10, item 7 finds index 2 and so belongs to paragraph 1. This needs the paragraphs
// in order of first_item, with the first one at 0.
int RtDocument::para_of_item(int item) const
{
    if (item < 0 || item >= item_count())
        return -1;
    auto it =
        std::upper_bound(m_paras.begin(), m_paras.end(), item, [](int i, const Para &p) { return i < p.first_item; });
    return int(it - m_paras.begin()) - 1;
}

int RtDocument::para_first_item(int para) const
{
    return para >= 0 && para < para_count() ? m_paras[para].first_item : -1;
}

int RtDocument::para_last_item(int para) const
{
    if (para < 0 || para >= para_count())
        return -1;
    // Paragraphs store only their start, so the end comes from the next one, or from the item
    // count for the last.
    return para + 1 < para_count() ? m_paras[para + 1].first_item - 1 : item_count() - 1;
}

int RtDocument::para_style_of(int para) const
{
    return para >= 0 && para < para_count() ? m_paras[para].style : 0;
}

bool RtDocument::is_para_start(int item) const
{
    int p = para_of_item(item);
    return p >= 0 && m_paras[p].first_item == item;
}

// Only stores the ends; repainting and reporting are up to the view. A negative item becomes item
// 0, so taking the caret away altogether needs clear_selection.
void RtDocument::set_selection(RtPosition anchor, RtPosition caret)
{
    auto clamp = [this](RtPosition pos) {
        if (item_count() == 0)
            return RtPosition();
        // The item is clamped first, as the range of offsets depends on which item it is.
        pos.item = std::clamp(pos.item, 0, item_count() - 1);
        pos.offset = std::clamp(pos.offset, offset_before(pos.item), offset_after(pos.item));
        return pos;
    };
    m_sel_anchor = clamp(anchor);
    m_sel_caret = clamp(caret);
}

void RtDocument::clear_selection()
{
    m_sel_anchor = m_sel_caret = RtPosition();
}

bool RtDocument::has_selection() const
{
    return m_sel_anchor.item >= 0 && m_sel_caret.item >= 0 && !(m_sel_anchor == m_sel_caret);
}

void RtDocument::selection_bounds(RtPosition &start, RtPosition &end) const
{
    // Compares items first and offsets only within the same item. Equal ends count as forward.
    bool forward = m_sel_anchor.item < m_sel_caret.item ||
                   (m_sel_anchor.item == m_sel_caret.item && m_sel_anchor.offset <= m_sel_caret.offset);
    start = forward ? m_sel_anchor : m_sel_caret;
    end = forward ? m_sel_caret : m_sel_anchor;
}

// The selected characters of an item as 0-based [from, to); for controls
// and tables [0, 1) when selected.
bool RtDocument::item_selected_range(int item, int &from, int &to) const
{
    if (!has_selection())
        return false;
    RtPosition start, end;
    selection_bounds(start, end);
    if (item < start.item || item > end.item)
        return false;
    // Turns offsets into character indexes. With a base of 1, offsets 2 to 4 in "hello" become 1
    // to 3, the letters "el".
    int base = offset_before(item);
    from = item == start.item ? start.offset - base : 0;
    to = item == end.item ? end.offset - base : item_length(item);
    // A selection may end just at the start of an item, or begin at its end; nothing of the item
    // is selected then.
    return to > from;
}

void RtDocument::set_margins(int left, int top, int right, int bottom)
{
    m_margin_left = left;
    m_margin_top = top;
    m_margin_right = right;
    m_margin_bottom = bottom;
    // Margins change the room for all lines, so the whole layout is out of date. It is only marked
    // here, not done again.
    m_formatted = false;
}

QMargins RtDocument::margins() const
{
    return QMargins(m_margin_left, m_margin_top, m_margin_right, m_margin_bottom);
}

void RtDocument::set_word_wrap(bool on)
{
    if (m_word_wrap != on) {
        m_word_wrap = on;
        m_formatted = false;
    }
}

// Replaces one character by one, so offsets into the result are the same as into the text.
QString rt_display_text(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        c = rt_display_char(c);
    return out;
}
