// Outline operations: subtrees of headings and list items, folding, the
// list-level queries, the heading list, and everything the editor does for
// mind maps (their paragraph lists, keeping them current, and the edits
// they ask for).

#include "editor/rv_editor.h"
#include "editor/typing_para.h"

#include "core/lang_res.h"
#include "library/mindmap_para.h"
#include "library/sheet_text_styles.h"

#include <QtCore/QSet>

#include <climits>

namespace {

// The kind of a paragraph is read from the ending of the tag on its first item. The same tag
// serves as the paragraph's id for mind maps, so a paragraph that loses its tag stops being a
// heading or list item here and can no longer be found by id.
const QString OUTLINE_HEADING_SUFFIX = QStringLiteral("_heading");
const QString OUTLINE_ULIST_SUFFIX = QStringLiteral("_unorderlist");
constexpr int OUTLINE_GUID_LEN = 36;
constexpr int OUTLINE_MAX_HEADINGS = 200;
// Headings of up to 64 characters are listed whole. Longer ones keep their first 60 characters
// plus three dots, so a 65-character heading becomes 63 long and the cut never makes a text
// longer.
constexpr int OUTLINE_HEADING_WHOLE = 64;
constexpr int OUTLINE_HEADING_CUT = 60;

// An empty paragraph of one item (the blank line a section may have
// between its heading and its list).
bool outline_empty_para(const RtDocument &doc, int para)
{
    // The index is not range-checked here, so callers must make sure the paragraph exists.
    const int first = doc.para_first_item(para);
    return first == doc.para_last_item(para) && doc.is_text_item(first) && doc.item_text(first).isEmpty();
}

// Every line of a block moved by `delta` levels: tabs in front, or up to
// -delta leading blanks taken off.
QString outline_shift_lines(const QString &block, int delta)
{
    if (delta == 0)
        return block;
    QStringList lines = block.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Empty lines stay empty. A block that ends in LF splits into a last empty piece, and tabs
        // put there would end up in front of whatever follows the block.
        if (line.isEmpty())
            continue;
        if (delta > 0) {
            line.prepend(QString(delta, QLatin1Char('\t')));
        } else {
            // A tab and a space each count as one level. With delta -2, "\t\t\t- a" becomes "\t-
            // a", while "\t- a" only loses its single tab, because the loop stops at the first
            // other character and never eats into the text.
            int n = 0;
            while (n < -delta && n < line.size() && (line[n] == QLatin1Char('\t') || line[n] == QLatin1Char(' ')))
                ++n;
            line.remove(0, n);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// After a fold or unfold the caret goes to the item's start, unless it
// already stands in the item's own line (the typing rules unfold in the
// middle of a key and go on from the caret).
void TkqRVEditor::caret_to_outline_item(int para)
{
    // Both ends of the selection have to lie in the paragraph for it to be kept. A selection that
    // starts in the item and runs on into its followers is collapsed to the item's start.
    const TkqSelBounds b = editor_typing::sel_bounds(*this);
    const RtDocument &doc = document();
    const RtPosition at = pos_to_item(b.start), to = pos_to_item(b.end);
    if (at.item >= 0 && to.item >= 0 && doc.para_of_item(at.item) == para && doc.para_of_item(to.item) == para)
        return;
    const int start = para_start_pos(para);
    set_sel_bounds_no_scroll(start, start);
}

// ---- Paragraph kinds and levels ----

bool TkqRVEditor::para_is_ulist(int para) const
{
    // An index outside the document gives false, so callers may ask about para + 1 or para - 1
    // without checking the bounds first.
    const RtDocument &doc = document();
    return para >= 0 && para < doc.para_count() &&
           doc.item_tag(doc.para_first_item(para)).endsWith(OUTLINE_ULIST_SUFFIX);
}

bool TkqRVEditor::para_is_heading(int para) const
{
    const RtDocument &doc = document();
    return para >= 0 && para < doc.para_count() &&
           doc.item_tag(doc.para_first_item(para)).endsWith(OUTLINE_HEADING_SUFFIX);
}

// Gives -1 for anything that is not a list item, and the loops below rely on that to end a subtree
// at ordinary text. The level coded in the tag comes first; the level of the typed line is used
// only when the tag yields none. Level 0 is an item without leading tabs.
int TkqRVEditor::outline_level(int para) const
{
    if (!para_is_ulist(para))
        return -1;
    const int first = document().para_first_item(para);
    const int level = unordered_level_of_tag(document().item_tag(first));
    return level >= 0 ? level : editor_typing::para_at(*this, para).level();
}

// A mind map names a paragraph by item number and id together. Edits to the text shift item
// numbers, so the methods that take such a pair do nothing when the item at that number no longer
// carries the id.
bool TkqRVEditor::para_id_matches(int item_no, const QString &para_id) const
{
    const RtDocument &doc = document();
    return item_no >= 0 && item_no < doc.item_count() && doc.item_tag(item_no) == para_id;
}

// A negative start counts as 0. If several paragraphs carry the same tag, the first one at or
// after the start wins, so the start decides which of them is meant.
int TkqRVEditor::find_para_by_tag(int from_para, const QString &tag) const
{
    const RtDocument &doc = document();
    for (int p = std::max(0, from_para); p < doc.para_count(); ++p)
        if (doc.item_tag(doc.para_first_item(p)) == tag)
            return p;
    return -1;
}

// ---- Subtree ----

bool TkqRVEditor::subtree_range(int item, bool as_root, int &level, int &end_pos, int &start_pos)
{
    // The range runs from the item's paragraph up to the next paragraph that does not belong to
    // it. The outputs are meaningful only when true is returned; a bad item number leaves them
    // untouched, and an empty range gives false. The method is not const because it may unfold the
    // item.
    RtDocument &doc = document();
    if (item < 0 || item >= doc.item_count())
        return false;
    const int para = doc.para_of_item(item);
    start_pos = para_start_pos(para);
    // A heading, or any paragraph taken as root, gets level -1, which lies below top-level items
    // at 0, so the whole list that follows belongs to it.
    const bool root = as_root || para_is_heading(para);
    if (root) {
        level = -1;
    } else {
        level = outline_level(para);
        // A folded item is opened with all its nested folds before its extent is used, so callers
        // that cut, move or append work on visible lines.
        if (is_para_folded(item))
            unfold_list_item(doc.para_first_item(para), level, true);
    }
    int p = para + 1;
    for (; p < doc.para_count(); ++p) {
        if (!para_is_ulist(p)) {
            // One blank line directly under a root is stepped over. With a heading at 3, a blank
            // at 4, items at 5 and 6 and plain text at 7, the range ends where 7 starts. A second
            // blank line would end it.
            if (root && p == para + 1 && outline_empty_para(doc, p))
                continue;
            break;
        }
        // An item at level 1 followed by levels 2, 3, 2, 1 owns the first three followers and ends
        // before the second level 1.
        if (outline_level(p) <= level)
            break;
    }
    end_pos = p < doc.para_count() ? para_start_pos(p) : get_last_pos();
    return end_pos > start_pos;
}

// ---- Folding ----

bool TkqRVEditor::is_para_folded(int item) const
{
    // The fold state is the hint on the paragraph's start item, so any item of the paragraph may
    // be passed in.
    const RtDocument &doc = document();
    return item >= 0 && item < doc.item_count() &&
           doc.item_hint(doc.para_start_item(item)) == editor_typing::folded_hint();
}

void TkqRVEditor::sync_open_mindmaps()
{
    if (!m_delegate)
        return;
    TkqStringArray ids;
    m_delegate->get_mindmap_para_ids(ids);
    if (!ids.isEmpty())
        update_mindmaps(ids);
}

// sync_mindmaps takes its list by value and strikes out ids as it handles them, so the caller's
// array stays as it was.
void TkqRVEditor::update_mindmaps(const TkqStringArray &para_ids)
{
    sync_mindmaps(para_ids);
}

// Folding marks the item with the folded hint and gives the hidden style to the text of the deeper
// items right after it. No text is removed, the change stays out of the undo history, and
// m_folded_ulist counts the folds. Items inside an AI block and the last paragraph of the document
// are left alone.
void TkqRVEditor::fold_list_item(int item, int level)
{
    RtDocument &doc = document();
    if (item < 0 || item >= doc.item_count())
        return;
    const int para = doc.para_of_item(item);
    const int start = para_start_pos(para);
    // Only list items fold: a heading's "level" would take its whole list.
    if (ai_block_at(start, start) >= 0 || para + 1 >= doc.para_count() || !para_is_ulist(para))
        return;
    // READ_LEVEL asks for the level to be read from the paragraph itself.
    if (level == READ_LEVEL)
        level = outline_level(para);
    int last = para;
    while (last + 1 < doc.para_count() && para_is_ulist(last + 1) && outline_level(last + 1) > level)
        ++last;
    if (last > para) {
        begin_update(true);
        begin_ignore_undo();
        // Only this item receives a hint. Descendants that were folded before keep theirs, which
        // lets a later unfold with all false leave them closed.
        doc.set_item_hint(doc.para_first_item(para), editor_typing::folded_hint());
        const int to = doc.para_last_item(last);
        for (int i = doc.para_first_item(para + 1); i <= to; ++i)
            if (doc.is_text_item(i) && doc.item_style(i) != STYLE_HIDDEN)
                doc.set_item_style(i, STYLE_HIDDEN);
        caret_to_outline_item(para);
        ++m_folded_ulist;
        end_ignore_undo();
        end_update(true);
    }
    sync_open_mindmaps();
}

// With all set, every deeper item is shown and nested folds lose their hints. Without it, nested
// folds stay closed. The callers here test is_para_folded first: with all set, a subtree that is
// already visible would count as shown too and lower m_folded_ulist.
void TkqRVEditor::unfold_list_item(int item, int level, bool all)
{
    RtDocument &doc = document();
    if (item < 0 || item >= doc.item_count())
        return;
    const int para = doc.para_of_item(item);
    if (para + 1 >= doc.para_count())
        return;
    if (level == READ_LEVEL)
        level = outline_level(para);
    begin_update(true);
    begin_ignore_undo();
    int shown_first = -1, shown_last = -1;
    // Example with all false: A at level 0 is opened, followed by B at 1 (itself folded), C at 2
    // and D at 1. B is shown and sets the limit to 1, C at 2 is skipped and stays hidden, and D at
    // 1 is not above the limit, so it lifts the limit and is shown.
    int skip_below = INT_MAX; // the level of a still-folded descendant
    for (int p = para + 1; p < doc.para_count() && para_is_ulist(p); ++p) {
        const int lp = outline_level(p);
        if (lp <= level)
            break;
        // In the one-level case the first follower that is already visible ends the work.
        if (!all && !editor_typing::hidden_para(doc, p))
            break;
        if (lp > skip_below)
            continue;
        skip_below = INT_MAX;
        const int first = doc.para_first_item(p), last = doc.para_last_item(p);
        // The normal style only takes the text out of hiding; restyle_range below then runs over
        // the whole span from the first to the last shown paragraph.
        for (int i = first; i <= last; ++i)
            if (doc.is_text_item(i))
                doc.set_item_style(i, STYLE_NORMAL);
        if (shown_first < 0)
            shown_first = p;
        shown_last = p;
        if (doc.item_hint(first) == editor_typing::folded_hint()) {
            if (all)
                doc.set_item_hint(first, QString());
            else
                skip_below = lp;
        }
    }
    // The hint and the fold count change only when at least one follower was shown.
    // unfold_all_lists compares the count before and after to notice a call that showed nothing.
    if (shown_first >= 0) {
        doc.set_item_hint(doc.para_first_item(para), QString());
        const int to = doc.para_last_item(shown_last);
        restyle_range(para_start_pos(shown_first), item_to_pos(to, doc.offset_after(to)), true);
        --m_folded_ulist;
    }
    end_ignore_undo();
    end_update(true);
    caret_to_outline_item(para);
    sync_open_mindmaps();
}

// Each round searches again from the top, because opening one item can clear the hints of others
// nested in it.
void TkqRVEditor::unfold_all_lists()
{
    const RtDocument &doc = document();
    while (m_folded_ulist > 0) {
        int found = -1;
        for (int p = 0; p < doc.para_count() && found < 0; ++p)
            if (para_is_ulist(p) && is_para_folded(doc.para_first_item(p)))
                found = p;
        // One call can open several nested folds yet lowers the count by one, so the count may
        // still be above zero when no folded item is left. The search then ends the loop, and the
        // count is set to 0 at the end.
        if (found < 0)
            break;
        const int before = m_folded_ulist;
        unfold_list_item(doc.para_first_item(found), READ_LEVEL, true);
        // Without clearing the hint by hand, the next round would find the same paragraph again
        // and the loop would not end.
        if (m_folded_ulist == before) // a hint without hidden followers
            document().set_item_hint(doc.para_first_item(found), QString());
    }
    m_folded_ulist = 0;
}

void TkqRVEditor::unfold_para_if_folded(int item, int level)
{
    if (is_para_folded(item))
        unfold_list_item(item, level, true);
}

// Folding needs a deeper list item directly below. Unfolding opens one level only, so nested folds
// come back as they were.
void TkqRVEditor::switch_fold_para(int item_no, const QString &para_id)
{
    if (!para_id_matches(item_no, para_id))
        return;
    const RtDocument &doc = document();
    const int para = doc.para_of_item(item_no);
    if (!is_para_folded(item_no)) {
        if (para_is_ulist(para) && para_is_ulist(para + 1) && outline_level(para + 1) > outline_level(para)) {
            // The mark has to be set before the fold, because fold_list_item ends by syncing the
            // open maps, and mindmap_subtree both reads the mark and clears it. The unfold branch
            // keeps the same order.
            m_newly_edited_para_for_mindmap = item_no;
            fold_list_item(item_no);
        }
    } else {
        m_newly_edited_para_for_mindmap = item_no;
        unfold_list_item(item_no, READ_LEVEL, false);
    }
    make_cursor_visible();
}

void TkqRVEditor::switch_fold_list()
{
    if (!isEnabled() || caret_item() < 0)
        return;
    const TkqSelBounds b = editor_typing::sel_bounds(*this);
    const RtDocument &doc = document();
    // The selection must start and end in one paragraph. The id handed on is that paragraph's own
    // tag, so the match in switch_fold_para holds.
    const int para = editor_typing::para_of_pos(*this, b.start).para;
    if (para < 0 || para != editor_typing::para_of_pos(*this, b.end).para)
        return;
    const int first = doc.para_first_item(para);
    switch_fold_para(first, doc.item_tag(first));
}

// The output is written only when true is returned: true means the item is folded and the command
// would open it, false that it has deeper items to hide.
bool TkqRVEditor::can_fold_list(bool &folded) const
{
    if (!editor_typing::commands_apply(*this) || !Focused())
        return false;
    const TkqSelBounds b = editor_typing::sel_bounds(*this);
    const int para = editor_typing::para_of_pos(*this, b.start).para;
    if (para < 0 || para != editor_typing::para_of_pos(*this, b.end).para || ai_block_at(b.start, b.end) >= 0)
        return false;
    const int first = document().para_first_item(para);
    if (is_para_folded(first)) {
        folded = true;
        return true;
    }
    if (para_is_ulist(para) && para_is_ulist(para + 1) && outline_level(para + 1) > outline_level(para)) {
        folded = false;
        return true;
    }
    return false;
}

// ---- List-level queries ----

// The paragraph of the selection start when the list-level commands may
// run (nothing selected, or only list items), else -1.
int TkqRVEditor::list_level_para() const
{
    if (!editor_typing::commands_apply(*this) || !Focused())
        return -1;
    const TkqSelBounds b = editor_typing::sel_bounds(*this);
    // With nothing selected the paragraph is returned whatever its kind, so the callers still have
    // to check that it is a list item.
    const int from = editor_typing::para_of_pos(*this, b.start).para;
    if (!b.empty())
        for (int p = from; p <= editor_typing::para_of_pos(*this, b.end).para; ++p)
            if (!para_is_ulist(p))
                return -1;
    return from;
}

// Text that is not a list item has level -1, and so fails the same test as an item at level 0.
bool TkqRVEditor::can_dec_list_level() const
{
    const int from = list_level_para();
    return from >= 0 && outline_level(from) > 0;
}

// An item can go deeper only if the list item above is at least as deep, so that no level is left
// out. Below a level 1 item, a level 1 item may become level 2; below a level 0 item, a level 1
// item may not.
bool TkqRVEditor::can_inc_list_level() const
{
    const int from = list_level_para();
    return from > 0 && para_is_ulist(from) && para_is_ulist(from - 1) && outline_level(from - 1) >= outline_level(from);
}

// ---- Heading list ----

int TkqRVEditor::get_all_headings(QList<QPair<QString, int>> &list) const
{
    // Headings are recognised here by the style of the first item, not by the tag as in
    // para_is_heading. Each entry pairs the text with the number of that item, and the list stops
    // at OUTLINE_MAX_HEADINGS.
    list.clear();
    const RtDocument &doc = document();
    for (int p = 0; p < doc.para_count() && list.size() < OUTLINE_MAX_HEADINGS; ++p) {
        const int first = doc.para_first_item(p);
        if (!editor_typing::heading_marker(doc.item_style(first)))
            continue;
        QString text = para_text(first, false).trimmed();
        if (text.size() > OUTLINE_HEADING_WHOLE)
            text = text.left(OUTLINE_HEADING_CUT) + QStringLiteral("...");
        list.append({text, first});
    }
    return int(list.size());
}

// ---- Mind maps ----

TkqMindmapParaList TkqRVEditor::mindmap_subtree(int item, int &last_item)
{
    // Builds one record for each visible paragraph, from the starting one to the first visible
    // paragraph that is neither a list item nor the allowed blank line. Levels do not end the
    // walk, so starting at a list item also takes in its later siblings and shallower items.
    // last_item receives the first item after the run, or the item count when the run reaches the
    // document's end.
    TkqMindmapParaList list;
    const RtDocument &doc = document();
    last_item = doc.item_count();
    if (item < 0 || item >= doc.item_count())
        return list;
    const int start_para = doc.para_of_item(item);
    const int start_block = ai_block_at(para_start_pos(start_para), para_start_pos(start_para));
    // If the starting paragraph lies in an AI block, every record carries that block's key.
    // Otherwise each record gets the key of the block it lies in itself, if there is one.
    const QString start_key = start_block >= 0 ? m_ai_confirms[size_t(start_block)].key : QString();
    bool heading_record = false;
    int p = start_para;
    for (; p < doc.para_count(); ++p) {
        const int first = doc.para_first_item(p);
        // Lines hidden by a fold get no record; the folded item itself is reported with is_folded
        // set.
        if (editor_typing::hidden_para(doc, p))
            continue;
        const QString &tag = doc.item_tag(first);
        // Only the starting paragraph can count as a heading, so the next heading ends the run.
        const bool heading = p == start_para && tag.endsWith(OUTLINE_HEADING_SUFFIX);
        if (!heading && !tag.endsWith(OUTLINE_ULIST_SUFFIX)) {
            if (heading_record && p == start_para + 1 && outline_empty_para(doc, p))
                continue;
            break;
        }
        heading_record = heading_record || heading;
        auto rec = std::make_unique<TkqMindmapParaRec>();
        rec->para_id = tag;
        rec->text = para_text(first, true);
        rec->is_heading = heading;
        rec->is_folded = !heading && doc.item_hint(first) == editor_typing::folded_hint();
        rec->is_newly_created = first == m_newly_created_para_for_mindmap;
        rec->is_newly_edited = first == m_newly_edited_para_for_mindmap;
        rec->level = heading ? -1 : outline_level(p);
        rec->item_no = first;
        if (!start_key.isEmpty()) {
            rec->in_ai_confirm = start_key;
        } else {
            const int at = para_start_pos(p);
            const int block = ai_block_at(at, at);
            if (block >= 0)
                rec->in_ai_confirm = m_ai_confirms[size_t(block)].key;
        }
        list.push_back(std::move(rec));
    }
    if (p < doc.para_count())
        last_item = doc.para_first_item(p);
    // The two marks hold for one build only. Once the records have taken them over they are
    // cleared, so a later refresh does not report the same paragraph as new or edited again.
    m_newly_created_para_for_mindmap = -1;
    m_newly_edited_para_for_mindmap = -1;
    return list;
}

void TkqRVEditor::sync_mindmaps(TkqStringArray para_ids)
{
    // Walks the document once from the top and matches paragraph tags against the wanted ids. A
    // match has its records rebuilt and sent to the delegate, its id is struck off, and the walk
    // goes on behind the paragraphs the map covers.
    const RtDocument &doc = document();
    for (int p = 0; p < doc.para_count() && !para_ids.isEmpty();) {
        const int first = doc.para_first_item(p);
        const QString tag = doc.item_tag(first);
        const bool heading = tag.endsWith(OUTLINE_HEADING_SUFFIX);
        const qsizetype at = (heading || tag.endsWith(OUTLINE_ULIST_SUFFIX)) ? para_ids.indexOf(tag) : -1;
        if (at < 0) {
            ++p;
            continue;
        }
        int last_item = 0;
        TkqMindmapParaList list = mindmap_subtree(first, last_item);
        // A heading whose list is gone yields just its own record, and its map is removed. A map
        // that starts at a list item stays, even with a single record.
        const bool remove = heading && list.size() <= 1;
        if (m_delegate) {
            if (remove)
                m_delegate->remove_mindmap(tag);
            else
                m_delegate->update_mindmap(tag, std::move(list));
        }
        para_ids.removeAt(at);
        // The jump passes over the paragraphs just covered, so an id of one of them is not matched
        // again and stays in para_ids. Taking at least p + 1 keeps the walk moving forward.
        p = last_item >= doc.item_count() ? doc.para_count() : std::max(p + 1, doc.para_of_item(last_item));
    }
    // What is left was either not found in the document or lies inside a run already sent under
    // another id; those maps are removed.
    if (m_delegate)
        for (const QString &id : para_ids)
            m_delegate->remove_mindmap(id);
    // Cleared here as well, since no map may have been built that would have used up the marks.
    m_newly_created_para_for_mindmap = -1;
    m_newly_edited_para_for_mindmap = -1;
}

// The open sheet's map is asked for from the menus and keys of the window
// too, while the sheet list or another pane has the focus: the caret decides,
// not the focus.
bool TkqRVEditor::can_mindmap() const
{
    if (!editor_typing::commands_apply(*this))
        return false;
    const TkqSelBounds b = editor_typing::sel_bounds(*this);
    const int para = editor_typing::para_of_pos(*this, b.start).para;
    if (para < 0 || para != editor_typing::para_of_pos(*this, b.end).para)
        return false;
    const RtDocument &doc = document();
    if (para_is_ulist(para))
        return true;
    // para_is_ulist checks its own bounds but outline_empty_para does not, hence the explicit test
    // that para + 2 exists before the blank line is looked at.
    if (para_is_heading(para))
        return para_is_ulist(para + 1) ||
               (para + 2 < doc.para_count() && outline_empty_para(doc, para + 1) && para_is_ulist(para + 2));
    // The caret may also stand on the blank line between a heading and its list.
    return outline_empty_para(doc, para) && para_is_heading(para - 1) && para_is_ulist(para + 1);
}

// Offered exactly where no existing map could be opened, and only with nothing selected.
bool TkqRVEditor::can_newmindmap() const
{
    return isEnabled() && !document().has_selection() && !can_mindmap();
}

void TkqRVEditor::open_mindmap(const QString &open_para)
{
    if (!can_mindmap())
        return;
    const RtDocument &doc = document();
    const TkqSelBounds b = editor_typing::sel_bounds(*this);
    // Finds the paragraph the map starts from. With a heading at 3, a blank at 4, items at 5 to 7
    // and the caret in 6, the walk goes up to 5, sees the blank and the heading above it, and
    // takes 3. With the caret on the blank, it first steps down to 5. A list without a heading
    // starts at its first item.
    int root = editor_typing::para_of_pos(*this, b.start).para;
    if (!para_is_heading(root)) {
        if (!para_is_ulist(root))
            ++root; // the blank line between a heading and its list
        while (root > 0 && para_is_ulist(root - 1))
            --root;
        if (root > 0 && para_is_heading(root - 1))
            --root;
        else if (root > 1 && outline_empty_para(doc, root - 1) && para_is_heading(root - 2))
            root -= 2;
    }
    if (!m_delegate)
        return;
    int last_item = 0;
    m_delegate->open_mindmap(mindmap_subtree(doc.para_first_item(root), last_item), open_para);
}

void TkqRVEditor::new_mindmap()
{
    if (!isEnabled() || caret_item() < 0)
        return;
    TkqTypingPara p = editor_typing::para_of_pos(*this, editor_typing::sel_bounds(*this).start);
    if (!p.valid())
        return;
    // The new lines go in at the end of the caret's paragraph, so existing text is not split.
    set_sel_bounds(p.end_pos, p.end_pos);
    QString text;
    // A heading only gets an empty list item below it. Elsewhere a heading with the default title,
    // a blank line and an empty item are added, with a line break in front when the paragraph
    // already has text.
    if (p.valid() && para_is_heading(p.para)) {
        text = QStringLiteral("\n- \n");
    } else {
        text = QStringLiteral("# ") + lang_res().get(QStringLiteral("default_title")) + QStringLiteral("\n\n- \n");
        if (!p.text.isEmpty())
            text.prepend(QLatin1Char('\n'));
    }
    const int pos = p.end_pos;
    // For a heading ending at position 100 the text is "\n- \n", four characters, and 103 is the
    // spot after "- " and before the last LF, inside the new item.
    insert_and_scan(text, pos, 0, pos + 1);
    // The new list item is the line before the inserted text's last LF.
    const RtPosition item_at = pos_to_item(pos + int(text.size()) - 1);
    const QString tag = item_at.item >= 0 ? document().item_tag(document().para_start_item(item_at.item)) : QString();
    // The tag only tells the map which paragraph to open; open_mindmap finds the start of the map
    // from the selection.
    open_mindmap(tag);
}

// ---- Edits a mind map asks for ----

void TkqRVEditor::select_para(int item_no, const QString &para_id)
{
    if (!para_id_matches(item_no, para_id))
        return;
    select_para_items(item_no);
    make_cursor_visible();
}

void TkqRVEditor::select_para(int item_no)
{
    // Unlike the version with an id, this one also takes the keyboard focus if the editor does not
    // have it.
    if (item_no < 0 || item_no >= document().item_count())
        return;
    begin_update(true);
    select_para_items(item_no);
    end_update(true);
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    make_cursor_visible();
}

void TkqRVEditor::update_para(int item_no, const QString &para_id, const QString &text)
{
    if (!para_id_matches(item_no, para_id))
        return;
    RtDocument &doc = document();
    const int para = doc.para_of_item(item_no);
    // The hint is saved because replacing the text can lose it, and with it the item's fold state.
    const QString hint = doc.item_hint(item_no);
    const TkqTypingPara p = editor_typing::para_at(*this, para);
    begin_update();
    begin_undo_group(QStringLiteral("update_para"));
    // Line breaks are dropped, so "a\nb" becomes "ab". The paragraph must stay a single one,
    // because the index para is used again after the replacement.
    replace_range(p.start_pos, p.end_pos, QString(text).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')));
    const int first = doc.para_first_item(para);
    restyle_para(first, true);
    // The id goes back on after restyling so that the map can still find the paragraph. The first
    // item is looked up anew each time, since item numbers may change while the paragraph index
    // does not.
    doc.set_item_tag(doc.para_first_item(para), para_id);
    doc.set_item_hint(doc.para_first_item(para), hint);
    m_newly_edited_para_for_mindmap = doc.para_first_item(para);
    m_last_scan_pos = p.start_pos;
    update_and_check(p.start_pos);
    select_para_items(doc.para_first_item(para));
    end_undo_group();
    end_update();
}

// Inserts whole lines at a paragraph start (or, as a new last paragraph, at
// the document end) and re-parses them; the paragraph that stood at the
// point keeps its id. Returns the first new paragraph's start.
int TkqRVEditor::insert_outline_block(int pos, const QString &lines)
{
    RtDocument &doc = document();
    const int last_pos = get_last_pos();
    // Except at the document end, lines has to finish with LF; otherwise its last line would run
    // into the paragraph standing at pos. Both callers here make sure of that.
    const bool at_end = pos >= last_pos;
    int next_para = -1;
    QString next_tag;
    if (!at_end) {
        next_para = doc.para_of_item(pos_to_item(pos).item);
        next_tag = doc.item_tag(doc.para_first_item(next_para));
    }
    QString text = lines;
    int start = pos;
    if (at_end) {
        // At the end no paragraph follows, so the closing LF would only leave a blank line. "-
        // a\n" after a last line with text goes in as "\n- a" and starts at pos + 1; if the last
        // paragraph is empty, it is filled with "- a" at pos.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        const RtPosition end_at = pos_to_item(last_pos);
        const bool empty_last = end_at.item >= 0 && outline_empty_para(doc, doc.para_of_item(end_at.item));
        if (!empty_last) {
            text.prepend(QLatin1Char('\n'));
            start = pos + 1;
        }
    }
    replace_range(pos, pos, text);
    // Counts lines with or without a closing LF: "a\nb\n" and "a\nb" both give 2.
    const int new_paras = int(lines.count(QLatin1Char('\n'))) + (lines.endsWith(QLatin1Char('\n')) ? 0 : 1);
    const int first_para = doc.para_of_item(pos_to_item(start).item);
    for (int q = first_para; q < first_para + new_paras && q < doc.para_count(); ++q)
        restyle_para(doc.para_first_item(q), true);
    // The paragraph that stood at pos has moved down by the number of new ones, and its saved id
    // is put back at that place.
    if (next_para >= 0)
        doc.set_item_tag(doc.para_first_item(next_para + new_paras), next_tag);
    return para_start_pos(first_para);
}

// Places one new list line relative to a reference item. For a heading the reference is the first
// list item below it, after an optional blank line; if there is none, nothing is inserted.
void TkqRVEditor::insert_topic_at(int item_no, const QString &para_id, bool at_last, bool sub, const QString &text)
{
    if (!para_id_matches(item_no, para_id))
        return;
    RtDocument &doc = document();
    int ref = doc.para_of_item(item_no);
    if (para_id.endsWith(QStringLiteral("heading"))) {
        ++ref;
        if (ref < doc.para_count() && outline_empty_para(doc, ref))
            ++ref;
    }
    if (!para_is_ulist(ref))
        return;
    begin_update();
    begin_undo_group(QStringLiteral("insert_topic"));
    const int level = outline_level(ref);
    // The new line must not land among hidden lines, where it would stay
    // hidden; a subtopic shows its siblings anyway.
    unfold_para_if_folded(doc.para_first_item(ref), level);
    // With the reference at level 1 and levels 2, 1, 0 after it, a sibling goes before the 1,
    // behind the reference's own children. With at_last it goes before the 0, behind all siblings.
    // A subtopic goes before the 1 too, but one level deeper, as the last child. Text outside the
    // list has level -1 and ends the search in every case.
    int q = ref + 1;
    for (; q < doc.para_count(); ++q) {
        const int lq = outline_level(q);
        if (at_last && !sub ? lq < level : lq <= level)
            break;
    }
    const int pos = q < doc.para_count() ? para_start_pos(q) : get_last_pos();
    // The line above the insertion point can be hidden by a different fold, such as that of a
    // folded last sibling, which opening the reference does not touch.
    if (q < doc.para_count() && editor_typing::hidden_para(doc, q - 1))
        unfold_all_lists();
    // One tab is written per level: a subtopic of a level 1 item becomes "\t\t- " followed by the
    // text.
    const QString line =
        QString(sub ? level + 1 : level, QLatin1Char('\t')) + QStringLiteral("- ") + text + QLatin1Char('\n');
    const int start = insert_outline_block(pos, line);
    const int first = pos_to_item(start).item;
    // Marked before update_and_check, so that the next records built for a map can report this
    // item as newly created.
    m_newly_created_para_for_mindmap = first >= 0 ? doc.para_start_item(first) : -1;
    m_last_scan_pos = start;
    update_and_check(start);
    if (first >= 0)
        select_para_items(first);
    end_undo_group();
    end_update();
}

void TkqRVEditor::insert_topic(int item_no, const QString &para_id, bool at_last, const QString &text)
{
    insert_topic_at(item_no, para_id, at_last, false, text);
}

// No at_last is needed, because a subtopic lands behind the existing children anyway.
void TkqRVEditor::insert_subtopic(int item_no, const QString &para_id, const QString &text)
{
    insert_topic_at(item_no, para_id, false, true, text);
}

void TkqRVEditor::delete_para(int item_no, const QString &para_id)
{
    if (!para_id_matches(item_no, para_id))
        return;
    int level = 0, end = 0, start = 0;
    begin_update();
    begin_undo_group(QStringLiteral("delete_para"));
    // A list item goes together with its deeper items, a heading together with the whole list
    // below it.
    if (subtree_range(item_no, false, level, end, start)) {
        // The last lines go with the line break before them, not leaving a
        // blank line behind.
        const int from = end >= get_last_pos() && start > 1 ? start - 1 : start;
        replace_range(from, end, QString());
        restyle_caret_para(false);
        set_sel_bounds(from, from);
        m_last_scan_pos = from;
        update_and_check(from);
    }
    end_undo_group();
    end_update();
}

// Moves a subtree by cutting its text and inserting it again elsewhere with changed indentation.
// All checks come before the cut. Above and below give the moved item the target's level; parent
// makes it the last child of the target.
void TkqRVEditor::move_para(OutlineMove how, int item_no, const QString &para_id, const QString &target_id,
                            int leading_item_no, const QString &leading_para_id)
{
    if (!para_id_matches(item_no, para_id))
        return;
    RtDocument &doc = document();
    // For a parent move to DEFTITLE_unorderlist, the leading paragraph takes the place of the
    // target. The text then goes to the end of the list under it, at level 0.
    const bool synthetic = how == OutlineMove::parent && target_id == QLatin1String(DEFTITLE_unorderlist);
    const QString wanted = synthetic ? leading_para_id : target_id;
    // The target is searched from the leading paragraph on, which settles which one is meant if a
    // tag occurs twice. A bad item number makes the search start at the top.
    const int leading_para =
        leading_item_no >= 0 && leading_item_no < doc.item_count() ? doc.para_of_item(leading_item_no) : 0;
    // The target is checked before anything is cut: one that is missing or
    // lies inside the moved subtree would lose the cut text.
    const int moved_para = doc.para_of_item(item_no);
    unfold_para_if_folded(item_no);
    int moved_level = 0, end = 0, start = 0;
    if (!subtree_range(item_no, false, moved_level, end, start))
        return;
    const int target_before = find_para_by_tag(leading_para, wanted);
    if (target_before < 0)
        return;
    // Counts the paragraphs of the subtree; the count is needed for the test below and to correct
    // paragraph numbers after the cut.
    int moved_end_para = moved_para + 1;
    while (moved_end_para < doc.para_count() && para_start_pos(moved_end_para) < end)
        ++moved_end_para;
    const int moved_paras = moved_end_para - moved_para;
    if (target_before >= moved_para && target_before < moved_end_para && !synthetic)
        return;
    if (synthetic && target_before == moved_para)
        return;

    begin_update();
    begin_undo_group(QStringLiteral("move_para"));
    QString text = range_text(start, end, true);
    // Only LF may separate lines from here on, because shifting and counting both work on it. A
    // subtree at the document end has no closing break, so one is added.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    // At the document end the break before the subtree is cut too, so no blank line stays behind.
    const int cut_from = end >= get_last_pos() && start > 1 ? start - 1 : start;
    replace_range(cut_from, end, QString());
    set_sel_bounds_no_scroll(cut_from, cut_from);
    restyle_caret_para(false);
    renumber_ordered_lists(cut_from, true);

    // The cut has moved later paragraphs up, so the target has to be searched again. If the
    // leading paragraph was 10 and two paragraphs were cut at 3, the search starts at 8.
    const int target = find_para_by_tag(leading_para > moved_para ? leading_para - moved_paras : leading_para, wanted);
    int pos = 0, new_level = 0;
    if (target >= 0) {
        const int target_item = doc.para_first_item(target);
        int level = 0, sub_end = 0, sub_start = 0;
        if (how == OutlineMove::above) {
            pos = para_start_pos(target);
            new_level = std::max(0, outline_level(target));
        } else if (how == OutlineMove::below) {
            // The moved text goes behind the target's whole subtree, not directly under its line,
            // where it would come between the target and its children.
            subtree_range(target_item, false, level, sub_end, sub_start);
            pos = sub_end;
            new_level = std::max(0, outline_level(target));
        } else {
            unfold_para_if_folded(target_item);
            const bool as_root = synthetic || para_is_heading(target);
            subtree_range(target_item, as_root, level, sub_end, sub_start);
            pos = sub_end;
            // Below a heading or another root the text becomes a top-level item, otherwise it goes
            // one level deeper than the target.
            new_level = as_root ? 0 : outline_level(target) + 1;
        }
        // All lines shift by the same amount, so the shape of the subtree is kept. Going from
        // level 2 to level 1 takes one leading blank off each line.
        const int at = insert_outline_block(pos, outline_shift_lines(text, new_level - moved_level));
        const int first = pos_to_item(at).item;
        m_newly_edited_para_for_mindmap = first >= 0 ? doc.para_start_item(first) : -1;
        if (first >= 0)
            select_para_items(first);
        m_last_scan_pos = pos;
        update_and_check(pos);
    } else {
        // Cannot happen after the check above; put the text back rather
        // than lose it.
        replace_range(cut_from, cut_from, cut_from < start ? QStringLiteral("\n") + text.chopped(1) : text);
        restyle_range(cut_from, cut_from + int(text.size()), true);
        m_last_scan_pos = cut_from;
        update_and_check(cut_from);
    }
    end_undo_group();
    end_update();
}

// The unnamed number is ignored here and in the two methods below; the target is found by its id,
// searching from the leading paragraph.
void TkqRVEditor::move_para_above(int item_no, const QString &para_id, int, const QString &above_para_id,
                                  int leading_item_no, const QString &leading_para_id)
{
    move_para(OutlineMove::above, item_no, para_id, above_para_id, leading_item_no, leading_para_id);
}

void TkqRVEditor::move_para_below(int item_no, const QString &para_id, int, const QString &below_para_id,
                                  int leading_item_no, const QString &leading_para_id)
{
    move_para(OutlineMove::below, item_no, para_id, below_para_id, leading_item_no, leading_para_id);
}

void TkqRVEditor::move_para_parent(int item_no, const QString &para_id, int, const QString &parent_para_id,
                                   int leading_item_no, const QString &leading_para_id)
{
    move_para(OutlineMove::parent, item_no, para_id, parent_para_id, leading_item_no, leading_para_id);
}
