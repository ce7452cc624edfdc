// What the reader sees in place of the sheet's invisible markers: heading
// flags, block badges and rounded block backgrounds, the divider line, list
// bullets with their fold states and level guides, the mind-map and table
// buttons and the paragraph numbers in the right margin, the hover
// background, search highlights, the end-of-line selection mark and the
// overlay over a disabled editor. refresh_editor works out where bullets
// and buttons go; the paint hooks of the style table draw from that.

#include "editor/rv_editor.h"
#include "editor/typing_para.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/options.h"
#include "library/sheet_text_styles.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_paint.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Used as it stands, without dscale, for the block backgrounds and for the button on a disabled
// editor.
constexpr int PAINT_RADIUS = 5;
const QColor PAINT_SELECTION_MARK(0xA6, 0xCA, 0xF0);

QColor paint_color(TColor c)
{
    return tcolor_to_qcolor(c);
}

bool paint_heading_style(int para_style)
{
    // The six heading styles are consecutive, so the range runs from PARA_HEADING_1 + 0 to + 5 and
    // draw_para_back can take the level from the difference.
    return para_style >= PARA_HEADING_1 && para_style < PARA_HEADING_1 + 6;
}

// The code styles 9 and 35 are one block kind.
int paint_block_kind(int para_style)
{
    return para_style == PARA_CODE ? PARA_CODE_LAST : para_style;
}

// A filled shape whose top and bottom corners are rounded or square,
// anti-aliased on the half-pixel grid.
void paint_rounded_shape(QPainter &painter, QRectF r, bool round_top, bool round_bottom, const QColor &fill)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // Shifting by half a pixel and shrinking by one keeps the edges on pixel centres: a rectangle
    // from 0 to 100 becomes 0.5 to 99.5, so neighbouring pixels are not half covered.
    r.translate(0.5, 0.5);
    r.adjust(0, 0, -1, -1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(kit_round_rect_path(r, PAINT_RADIUS, round_top, round_bottom));
    painter.restore();
}

} // namespace

int TkqRVEditor::dscale(int design) const
{
    return scale_for_form(design, m_form);
}

int TkqRVEditor::decoration_size() const
{
    // The picture density follows the device pixels; Qt's logical PPI alone
    // would pick the smallest set on a screen scaled by its pixel ratio.
    const QWidget *on = m_form ? m_form : this;
    const int ppi = picture_ppi(on);
    const int device = ppi >= 168 ? 34 : ppi > 120 ? 26 : 17;
    const qreal ratio = std::max<qreal>(1.0, on->devicePixelRatioF());
    return std::max(1, int(std::lround(device / ratio)));
}

void TkqRVEditor::set_no_show_mindmap_btn(bool on)
{
    m_no_show_mindmap_btn = on;
    // The mind-map records are only made in refresh_editor, so a repaint alone would not bring
    // them back.
    refresh_editor();
}

void TkqRVEditor::add_search_highlight(int item, int start, int count)
{
    // Ranges are kept per item as start and length, in the order they were added. Overlaps are not
    // merged; draw_style_text paints them one after the other. A count of zero or less adds
    // nothing.
    if (count > 0)
        m_search_highlights[item].append({start, count});
    update();
}

void TkqRVEditor::clear_search_highlights()
{
    if (m_search_highlights.isEmpty())
        return;
    m_search_highlights.clear();
    update();
}

// ---- Records ----

void TkqRVEditor::clear_decorations()
{
    // The dictionaries hold indexes into the three record vectors, so vectors and dictionaries
    // have to be emptied together.
    m_bullets.clear();
    m_mindmapbtns.clear();
    m_tablebtns.clear();
    m_bullets_dict.clear();
    m_mindmapbtns_dict.clear();
    m_tablebtns_dict.clear();
    m_linenumbers_dict.clear();
    m_ai_no_draw_linenumber.clear();
    m_ai_in_confirm_items.clear();
    m_decorated_paras.clear();
    // No document has -1 items, so until a refresh runs to its end caret_decorations_stale reports
    // a change for a caret in this document.
    m_decorated_items = -1;
}

// Condenses what the decorations of a paragraph depend on into a kind and a line count.
// refresh_editor stores the pair and caret_decorations_stale compares it with a fresh one, so
// anything new that affects bullets, buttons or numbers needs to show up here too.
QPair<int, int> TkqRVEditor::para_decoration_key(int para) const
{
    const RtDocument &doc = document();
    const int first = doc.para_first_item(para);
    const int style = doc.item_style(first);
    int kind = 0; // blank
    // Tested first because a blank paragraph has the normal style and would otherwise come out as
    // kind 4, although it gets no number.
    if (!blank_para(para)) {
        if (style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6)
            kind = 1;
        else if (style == STYLE_BULLET_FLAG)
            kind = 10 + std::max(-1, unordered_level_of_tag(doc.item_tag(first)));
        else if (style == rt_item_table)
            kind = 2;
        else if (style == STYLE_HIDDEN)
            kind = 3;
        else
            kind = 4;
    }
    return {kind, doc.line_count(para)};
}

// A cheap test for whether an edit at the caret calls for refresh_editor. It looks at the item
// count and at two paragraphs instead of rebuilding everything.
bool TkqRVEditor::caret_decorations_stale() const
{
    const RtDocument &doc = document();
    // The caret may be in a different document from the one decorated here; its edits are not
    // judged by these records.
    if (&caret_data() != &doc || caret_item() < 0)
        return false;
    // The records are keyed by item number, so an added or removed item can shift the keys of all
    // that follow.
    if (doc.item_count() != m_decorated_items)
        return true;
    const int para = doc.para_of_item(caret_item());
    // The paragraph above the caret is compared as well as the caret's own. For the first
    // paragraph the lower bound is held at 0 and only that one is looked at.
    for (int p = std::max(0, para - 1); p <= para; ++p) {
        const auto found = m_decorated_paras.constFind(doc.para_first_item(p));
        // A paragraph without a stored key was not covered by the last refresh and does not count
        // as changed.
        if (found != m_decorated_paras.constEnd() && *found != para_decoration_key(p))
            return true;
    }
    return false;
}

bool TkqRVEditor::blank_para(int para) const
{
    const RtDocument &doc = document();
    const int first = doc.para_first_item(para);
    // One single item, of normal style and without text. A heading or bullet with nothing typed
    // yet is not blank, since its first item is the flag.
    return first == doc.para_last_item(para) && doc.item_style(first) == STYLE_NORMAL && doc.item_text(first).isEmpty();
}

// The first paragraph that is not wholly above the view, folded ones aside.
int TkqRVEditor::first_para_in_view(int first_visible_para, int vpos) const
{
    const RtDocument &doc = document();
    int p = first_visible_para;
    for (int q = first_visible_para - 1; q >= 0; --q) {
        if (!doc.para_shows(q))
            continue;
        // Line rectangles are in document coordinates; taking off vpos gives view coordinates. The
        // walk goes up only while a shown paragraph still starts at or below the top edge, and
        // ends at the first one that starts above it.
        if (doc.line_rect(q, 0).top() - vpos < 0)
            break;
        p = q;
    }
    return p;
}

// The paragraphs before para that get a number. The count is kept from one
// refresh to the next and moved along with the view; only a change above it
// makes it count again from the start.
int TkqRVEditor::numbered_paras_before(int para, const QSet<int> &no_calc_linenumber)
{
    RtDocument &doc = document();
    const auto numbered = [&](int p) { return doc.para_shows(p) && !blank_para(p); };
    // A change at or after m_numbered_para lies outside the counted range and leaves the count
    // valid; one before it makes the count worthless.
    if (doc.first_changed_para() < m_numbered_para) {
        m_numbered_para = 0;
        m_numbered_count = 0;
    }
    // Has to follow the test above, which reads the mark. If the mark stayed, the same old change
    // would force a full count at every refresh.
    doc.forget_changed_paras();
    for (; m_numbered_para < para; ++m_numbered_para)
        m_numbered_count += numbered(m_numbered_para) ? 1 : 0;
    while (m_numbered_para > para)
        m_numbered_count -= numbered(--m_numbered_para) ? 1 : 0;
    // The AI paragraphs are taken off a copy; the kept count goes on including them.
    int count = m_numbered_count;
    // AI paragraphs are few; they change without the text changing.
    for (int item : no_calc_linenumber) {
        const int p = doc.para_of_item(item);
        // Subtracts only what was counted above: the item must open a paragraph that lies before
        // para, is shown and is not blank. Without the same conditions the numbers would come out
        // too low.
        if (p >= 0 && p < para && doc.para_first_item(p) == item && numbered(p))
            --count;
    }
    return count;
}

// The paragraphs of AI blocks are neither numbered nor counted.
void TkqRVEditor::mark_ai_paragraphs(QSet<int> &no_calc_linenumber)
{
    const RtDocument &doc = document();
    for (size_t b = 0; b < m_ai_confirms.size(); ++b) {
        const TkqAIConfirmRec &rec = m_ai_confirms[b];
        // A block whose first item or closing flag item is not in place has no usable paragraph
        // range.
        if (rec.start_item < 0 || rec.flag_item_no < 0 || rec.flag_item_no >= doc.item_count())
            continue;
        const int from = doc.para_of_item(rec.start_item), to = doc.para_of_item(rec.flag_item_no);
        for (int p = from; p <= to; ++p) {
            const int first = doc.para_first_item(p);
            // Maps the paragraph to its block, by which draw_ai_box finds the record. Should two
            // blocks share a paragraph, the later one wins.
            m_ai_in_confirm_items.insert(first, int(b));
            m_ai_no_draw_linenumber.insert(first);
            no_calc_linenumber.insert(first);
        }
    }
    for (const TkqAIThinkingRec &rec : m_ai_thinkings) {
        // A request inside a bullet list keeps its place in the count, so the numbers below it do
        // not shift; only its own number is not drawn.
        if (!rec.in_unorderlist)
            no_calc_linenumber.insert(rec.para_item);
        m_ai_no_draw_linenumber.insert(rec.para_item);
    }
}

// Rebuilds all bullet, button and line number records for the paragraphs in view. The recorded
// positions are view coordinates taken with the current scroll position and width, so they hold
// only until either changes. Paragraphs above the view are used just for the count and for the
// heading a list belongs to.
void TkqRVEditor::refresh_editor()
{
    // During a batch or a nested update the previous records stay as they are.
    if (m_updating > 0 || in_batch())
        return;
    refresh_editor_ai();
    if (!m_delegate)
        return;
    // Clearing comes before mark_ai_paragraphs, which writes into the sets emptied here.
    clear_decorations();
    QSet<int> no_calc_linenumber;
    mark_ai_paragraphs(no_calc_linenumber);

    RtDocument &doc = document();
    const int last_visible = last_visible_item();
    const int first_visible = first_visible_item();
    // Without a formatted layout there are no line rectangles to read. The records stay empty and
    // m_decorated_items stays -1, so a later stale check can ask for another refresh.
    if (doc.item_count() == 0 || last_visible < 0 || first_visible < 0 || doc.needs_format()) {
        update();
        return;
    }
    // Goes one paragraph past the last visible one, because the extent of a bullet or button ends
    // where the following paragraph starts.
    const int end_para = std::min(doc.para_count() - 1, doc.para_of_item(last_visible) + 1);
    const int first_visible_para = doc.para_of_item(first_visible);
    const int vpos = vscroll_pos();
    const int w = width();
    const QMargins m = margins();
    const int d = decoration_size();
    const bool mindmaps = !m_no_show_mindmap_btn && option().show_mindmapbtn();
    const bool tables = option().show_tablebtn();

    struct Heading {
        int item = -1;
        int top = 0;
    };
    // last_heading is set only if the paragraph just passed was a heading, heading_before only if
    // the one before that was. Hidden paragraphs handled by the main loop leave both alone.
    Heading last_heading, heading_before;
    bool blank_before = false;
    int counter = 1;
    // Indexes instead of references, since push_back may move the records. The open bullet is the
    // latest of the current run; the open button belongs to the run as a whole.
    int open_bullet = -1, open_button = -1;
    int last_bottom = 0;
    auto close_open = [&] { open_bullet = open_button = -1; };
    auto forget_heading = [&] {
        heading_before = last_heading;
        last_heading = Heading();
    };

    // The paragraphs above the view only count: the numbered ones, and the
    // last two shown for the heading a mind-map button belongs to.
    const int start = first_para_in_view(first_visible_para, vpos);
    counter += numbered_paras_before(start, no_calc_linenumber);
    {
        // Prepares the two heading slots as if the loop below had passed these paragraphs: the
        // nearest shown one fills last_heading, the next heading_before. One that is not a heading
        // leaves its slot empty.
        int seen = 0;
        for (int p = start - 1; p >= 0 && seen < 2; --p) {
            if (!doc.para_shows(p))
                continue;
            const int first = doc.para_first_item(p);
            const int style = doc.item_style(first);
            if (style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6) {
                // The top is read first: a temporary rectangle inside a braced
                // assignment through ?: was read after its scope ended.
                const int top = doc.line_rect(p, 0).top() - vpos;
                Heading &h = seen == 0 ? last_heading : heading_before;
                h = {first, top};
            }
            ++seen;
        }
        // Finds out whether the nearest shown paragraph above, hidden-style ones skipped, is
        // blank, so that blank_before is right for the first paragraph in view.
        for (int p = start - 1; p >= 0; --p) {
            if (!doc.para_shows(p))
                continue;
            const int first = doc.para_first_item(p);
            if (blank_para(p)) {
                blank_before = true;
                break;
            }
            if (doc.item_style(first) != STYLE_HIDDEN)
                break;
        }
    }

    for (int p = start; p <= end_para; ++p) {
        if (doc.line_count(p) == 0)
            continue; // nothing of it shows (folded away)
        const int first = doc.para_first_item(p);
        const int style = doc.item_style(first);
        const int top = doc.line_rect(p, 0).top() - vpos;
        last_bottom = doc.line_rect(p, doc.line_count(p) - 1).bottom() - vpos;
        const bool blank = blank_para(p);
        const bool heading = style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6;
        const bool hidden = style == STYLE_HIDDEN;

        m_decorated_paras.insert(first, para_decoration_key(p));
        // Each paragraph moves the bottom of the open records to its own top before it decides
        // whether to close them. The paragraph that ends a list thus sets the final bottom of its
        // last bullet and of its button.
        if (open_bullet >= 0)
            m_bullets[open_bullet].para_rect.setBottom(top - m_block_offs);
        if (open_button >= 0)
            m_mindmapbtns[open_button].para_rect.setBottom(top - m_block_offs);

        if (heading) {
            heading_before = last_heading;
            last_heading = {first, top};
            close_open();
        } else if (style == STYLE_BULLET_FLAG && unordered_level_of_tag(doc.item_tag(first)) >= 0) {
            TkqBulletRec rec;
            rec.item_no = first;
            rec.level = unordered_level_of_tag(doc.item_tag(first));
            rec.in_ai = m_ai_in_confirm_items.contains(first);
            rec.folded = doc.item_hint(first) == editor_typing::folded_hint();
            // While m_undoing is set, a fold mark found on a bullet is removed from the document
            // as well as from the record, so both agree that the bullet is open.
            if (rec.folded && m_undoing) {
                doc.set_item_hint(first, QString());
                rec.folded = false;
            }
            // The children of a folded bullet have no lines and are skipped by this loop, so a
            // folded bullet counts as foldable at once. An open one becomes so when the next
            // bullet is deeper: with levels 0, 1, 1 only the first is foldable.
            rec.foldable = rec.folded;
            if (open_bullet >= 0 && m_bullets[open_bullet].level < rec.level && !m_bullets[open_bullet].in_ai)
                m_bullets[open_bullet].foldable = true;
            const int x = m.left() + dscale(40) * rec.level;
            // Centred in a standard line: with a line height of 30 and a picture of 17 it sits (30
            // - 17) / 2 = 6 pixels below the top.
            rec.rect = QRect(x, top + (m_standard_line_height - d) / 2, d, d);
            // Only the top is final here; the bottom follows from the next paragraph or from the
            // closing step after the loop.
            rec.para_rect = QRect(QPoint(x, top), QPoint(w, top));
            // One button per list: later bullets of the same run find open_bullet set and add
            // none.
            if (mindmaps && open_bullet < 0) {
                // The button goes to the heading directly above the list, or to one with a single
                // blank paragraph between. Heading, blank, bullet: the blank moves the heading to
                // heading_before and sets blank_before, so it is still found. After two blanks, or
                // with text between, both slots fail and the bullet itself carries the button.
                Heading at = last_heading;
                if (at.item < 0 && blank_before && heading_before.item >= 0)
                    at = heading_before;
                if (at.item < 0)
                    at = {first, top};
                TkqMindmapBtnRec btn;
                btn.item_no = at.item;
                btn.rect = QRect(w - m.right() + dscale(10), at.top, d, d);
                btn.para_rect = QRect(QPoint(m.left(), at.top), QPoint(w, at.top));
                // The size before push_back is the index the new record will get.
                m_mindmapbtns_dict.insert(btn.item_no, int(m_mindmapbtns.size()));
                open_button = int(m_mindmapbtns.size());
                m_mindmapbtns.push_back(btn);
            }
            m_bullets_dict.insert(first, int(m_bullets.size()));
            // Replacing the open bullet ends the extent of the previous one, while the button
            // stays open and grows over the entire list.
            open_bullet = int(m_bullets.size());
            m_bullets.push_back(rec);
        } else if (doc.item_style(first) == rt_item_table) {
            if (tables) {
                TkqTableBtnRec btn;
                btn.item_no = first;
                btn.rect = QRect(w - m.right() + dscale(10), top, d, d);
                m_tablebtns_dict.insert(first, int(m_tablebtns.size()));
                m_tablebtns.push_back(btn);
            }
            close_open();
        } else if (!hidden) {
            close_open();
        }
        if (!heading && !hidden)
            forget_heading();

        // Numbering.
        if (blank) {
            blank_before = true;
            continue;
        }
        if (hidden) {
            // Hidden paragraphs take a number that is not shown. numbered_paras_before counts them
            // too, so the numbers stay the same when such a paragraph scrolls out of view.
            if (!no_calc_linenumber.contains(first))
                ++counter;
            continue;
        }
        blank_before = false;
        if (!no_calc_linenumber.contains(first)) {
            // A request inside a list can also get a record here; draw_para_back then holds its
            // number back through m_ai_no_draw_linenumber.
            m_linenumbers_dict.insert(first, TkqLineNumberRec{counter, top});
            ++counter;
        }
    }

    m_decorated_items = doc.item_count();
    if (open_bullet >= 0 || open_button >= 0) {
        // The loop ended with a list still open, so the bottom comes from the last line seen. With
        // last_bottom 199, m_block_offs 4 and m_standard_line_topoffs 3, b is 208, the bullet ends
        // at 210 and the button at 207.
        const int b = last_bottom + 1 + 2 * m_block_offs;
        if (open_bullet >= 0)
            m_bullets[open_bullet].para_rect.setBottom(b + 2 * m_standard_line_topoffs - m_block_offs);
        if (open_button >= 0)
            m_mindmapbtns[open_button].para_rect.setBottom(b + m_standard_line_topoffs - m_block_offs);
    }
    update();
}

// ---- Paint hooks ----

void TkqRVEditor::bind_paint_hooks()
{
    // do_default is handed on by reference, so the draw methods decide for each paragraph or piece
    // whether the view still does its own drawing.
    m_rvs.draw_para_back = [this](QPainter &painter, const RtParaBack &back, bool &do_default) {
        draw_para_back(painter, back, do_default);
    };
    m_rvs.draw_text_back = [this](QPainter &painter, const RtTextPiece &piece, bool &do_default) {
        draw_text_back(painter, piece, do_default);
    };
    m_rvs.draw_style_text = [this](QPainter &painter, const RtTextPiece &piece, bool &do_default) {
        draw_style_text(painter, piece, do_default);
    };
}

bool TkqRVEditor::block_para(int style) const
{
    return style == PARA_QUOTE || style == PARA_CODE_LAST || style == PARA_CODE || style == PARA_COMMENT_BLOCK;
}

bool TkqRVEditor::item_in_selection(int item) const
{
    const RtDocument &doc = document();
    if (&caret_data() != &doc || !doc.has_selection())
        return false;
    RtPosition s, e;
    doc.selection_bounds(s, e);
    const int a = item_to_pos(s.item, s.offset), b = item_to_pos(e.item, e.offset);
    const int from = item_to_pos(item, doc.offset_before(item)), to = item_to_pos(item, doc.offset_after(item));
    // Both ranges are half open, so touching is not overlapping: an item at 10 to 12 is outside a
    // selection from 12 to 20, because 12 > 12 fails.
    return from < b && to > a;
}

// Draws a mind-map or table button beside the paragraph at r. The horizontal position repeats the
// one refresh_editor stores in the button's rect, so a change to one needs the same change in the
// other.
void TkqRVEditor::draw_margin_button(QPainter &painter, const QRect &r, bool hovered, int hover_top, bool mindmap)
{
    const int d = decoration_size();
    const QMargins m = margins();
    const int w = width();
    // Filled before the picture so that the button lies on top. Only the height of m_cover_rect is
    // used; the position follows the paragraph being painted.
    if (hovered && !m_cover_rect.isEmpty())
        painter.fillRect(QRect(QPoint(m.left() - dscale(30), hover_top),
                               QPoint(w - (m.right() - dscale(20)) + d, r.top() + m_cover_rect.height())),
                         paint_color(colors().editor_list_hover_background()));
    const int ppi = picture_ppi(m_form ? m_form : this);
    const TkqImageArray pictures = mindmap ? images().get_mindmapbtn_image(ppi) : images().get_tablebtn_image(ppi);
    const int index = hovered ? 1 : 0;
    if (index < pictures.size() && !pictures[index].isNull())
        painter.drawPixmap(QRect(w - m.right() + dscale(10), r.top(), d, d), pictures[index]);
}

// Each paragraph paints its own part of a block. Neighbours of the same kind lose the rounded
// corners between them and overlap slightly, so that the parts look like one shape.
void TkqRVEditor::draw_block_shape(QPainter &painter, const RtParaBack &back)
{
    const RtDocument &doc = document();
    const int s = back.para_style;
    const int kind = paint_block_kind(s);
    const bool from_before = back.para > 0 && paint_block_kind(doc.para_style_of(back.para - 1)) == kind;
    const bool into_after =
        back.para + 1 < doc.para_count() && paint_block_kind(doc.para_style_of(back.para + 1)) == kind;
    TColor fill = colors().editor_quotes_background();
    if (kind == PARA_CODE_LAST)
        fill = colors().editor_codeblock_background();
    else if (kind == PARA_COMMENT_BLOCK)
        fill = colors().editor_commentblock_background();
    const RtParaStyle &ps = m_rvs.para_style(s);
    const QRect &r = back.rect;
    // Takes first indent and margin off the text's left edge, so the background starts left of the
    // text area; it ends just short of the right edge of the editor.
    const int x0 = r.left() - (ps.first_indent + margins().left());
    const int x1 = width() - dscale(2);
    const int off = m_standard_line_topoffs;
    const int bottom = r.top() + r.height();
    const int after = ps.space_after >= 1 ? ps.space_after : 0;
    // With a rectangle from 100 to 130, an offset of 3 and 8 pixels of space after, a lone
    // paragraph is filled from 97 to 127. Between two neighbours of its kind it is filled from 95
    // to 135, which covers the gap to the next one.
    int y0 = r.top() - off, y1 = bottom - off;
    if (from_before)
        y0 -= 2; // joins the paragraph before without a seam
    if (into_after)
        y1 += after;
    paint_rounded_shape(painter, QRectF(x0, y0, x1 - x0, y1 - y0), !from_before, !into_after, paint_color(fill));
}

void TkqRVEditor::draw_list_bullet(QPainter &painter, const RtParaBack &back, int level)
{
    const RtDocument &doc = document();
    const QRect &r = back.rect;
    const int p = back.first_item;
    const int d = decoration_size();
    const RtParaStyle &ps = m_rvs.para_style(back.para_style);
    const int bx = r.left() - ps.first_indent - dscale(5) - d;
    const int by = r.top() + (m_standard_line_height - d) / 2;
    const auto found = m_bullets_dict.constFind(p);
    // A paragraph can be painted without a record; it then gets its level guides but no bullet
    // picture.
    const TkqBulletRec *rec = found == m_bullets_dict.constEnd() ? nullptr : &m_bullets[size_t(*found)];
    const bool hovered = rec && rec->mousein;
    const bool folded = doc.item_hint(p) == editor_typing::folded_hint();
    // Picture order: 0 plain, 1 hovered, 2 folded, 3 folded and hovered, 4 hovered with something
    // to fold. hovered is true only with a record, so rec can be read in the last case.
    int index = 0;
    if (folded)
        index = hovered ? 3 : 2;
    else if (hovered)
        index = rec->foldable ? 4 : 1;
    const int line_top = r.top() - m_standard_line_topoffs;
    // Drawn first, so that bullet and guides stay visible on top of the hover colour.
    if (hovered && !m_cover_rect.isEmpty())
        painter.fillRect(QRect(QPoint(bx - dscale(20), line_top - m_block_offs),
                               QPoint(width() - margins().right() + dscale(5), line_top + m_cover_rect.height())),
                         paint_color(colors().editor_list_hover_background()));
    if (rec) {
        const TkqImageArray pictures = images().get_bullet_image(picture_ppi(m_form ? m_form : this));
        if (index < pictures.size() && !pictures[index].isNull())
            painter.drawPixmap(QRect(bx, by, d, d), pictures[index]);
    }
    // Level guides, one device pixel wide (a scaled pixel on dense forms).
    QPen pen(paint_color(colors().editor_line()));
    pen.setWidth(form_ppi(m_form) >= 168 ? dscale(1) : 0);
    pen.setCosmetic(form_ppi(m_form) < 168);
    painter.save();
    painter.setPen(pen);
    const int cx = bx + d / 2;
    const int y0 = r.top() - m_block_offs - m_standard_line_topoffs;
    const int y1 = r.top() + r.height() - 1 - m_block_offs - m_standard_line_topoffs + 1;
    // One guide for each level above this bullet, in steps of the same 40 units by which
    // refresh_editor indents bullets. At level 2 the lines fall under the bullets of level 1 and
    // level 0.
    for (int i = 1; i <= level; ++i) {
        const int x = cx - i * dscale(40);
        painter.drawLine(x, y0, x, y1);
    }
    // Height of a single line at the chosen line spacing, plus 10 pixels of slack. At 150 percent
    // and a standard height of 20 this is 40, so a bullet that wraps onto a second line at 60
    // passes the test below.
    const int one_line = int(std::lround(option().line_height() / 100.0 * m_standard_line_height)) + 10;
    if (r.height() > one_line && back.para + 1 < doc.para_count()) {
        const int next_style = doc.para_style_of(back.para + 1);
        // The level can come from either of the two fixed style ranges or from the styles
        // registered in m_ulist_paras_level. It stays -1 for a paragraph that is no list item, and
        // then no line is drawn.
        int next_level = -1;
        if (next_style >= PARA_BULLET_LAST_0 && next_style < PARA_BULLET_LAST_0 + BULLET_LEVELS)
            next_level = next_style - PARA_BULLET_LAST_0;
        else if (next_style >= PARA_BULLET_0 && next_style <= PARA_LAST)
            next_level = next_style - PARA_BULLET_0;
        else if (m_ulist_paras_level.contains(next_style))
            next_level = m_ulist_paras_level.value(next_style);
        if (next_level > level)
            painter.drawLine(cx, r.top() + m_standard_line_height, cx, y1);
    }
    painter.restore();
}

void TkqRVEditor::draw_para_back(QPainter &painter, const RtParaBack &back, bool &do_default)
{
    // Paragraphs of another document keep their default drawing.
    if (back.doc != &document())
        return;
    const RtDocument &doc = document();
    const int p = back.first_item;
    const int s = back.para_style;
    const QRect &r = back.rect;
    const bool editable_look = !read_only();

    // Comes first because the box is filled: buttons, flags and numbers have to go on top of it.
    draw_ai_box(painter, back);
    // A button record can also sit on a deeper bullet, for instance when the list began above the
    // view. The style test then keeps it from being drawn.
    if (editable_look && !m_no_show_mindmap_btn && option().show_mindmapbtn() &&
        (paint_heading_style(s) || s == PARA_BULLET_LAST_0 || s == PARA_BULLET_0)) {
        const auto found = m_mindmapbtns_dict.constFind(p);
        if (found != m_mindmapbtns_dict.constEnd()) {
            const TkqMindmapBtnRec &btn = m_mindmapbtns[size_t(*found)];
            draw_margin_button(painter, r, btn.mousein, r.top() - dscale(5), true);
        }
    }
    if (editable_look && option().show_tablebtn()) {
        const auto found = m_tablebtns_dict.constFind(p);
        if (found != m_tablebtns_dict.constEnd()) {
            const TkqTableBtnRec &btn = m_tablebtns[size_t(*found)];
            draw_margin_button(painter, r, btn.mousein, r.top() - m_block_offs, false);
        }
    }

    const RtParaStyle &ps = m_rvs.para_style(s);
    // Headings replace this with their own line height, which then also centres the paragraph
    // number.
    int line_height = m_standard_line_height;
    int list_level = -1;
    if (s >= PARA_BULLET_LAST_0 && s < PARA_BULLET_LAST_0 + BULLET_LEVELS)
        list_level = s - PARA_BULLET_LAST_0;
    else if (s >= PARA_BULLET_0 && s <= PARA_LAST)
        list_level = s - PARA_BULLET_0;
    else if (m_ulist_paras_level.contains(s))
        list_level = m_ulist_paras_level.value(s);

    if (paint_heading_style(s)) {
        const int level = s - PARA_HEADING_1 + 1;
        line_height = heading_line_height(level);
        const int fw = m_heading_flag_width[size_t(level - 1)];
        // The flag ends a fixed gap left of the text: with text at 100, no first indent, a gap of
        // 8 and a flag width of 20 it covers 72 to 92. The default background is still drawn for
        // headings.
        const int x = r.left() - ps.first_indent - dscale(8) - fw;
        const int y = r.top() + (line_height - m_heading_flag_height) / 2;
        painter.save();
        painter.setFont(m_heading_flag_font);
        painter.setPen(m_heading_flag_color);
        painter.drawText(QRect(x, y, fw, m_heading_flag_height),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                         QStringLiteral("H%1").arg(level));
        painter.restore();
    } else if (s == PARA_DIVIDER) {
        do_default = false;
        // Goes with the divider test in draw_style_text: when unselected the line stands in for
        // the text, when selected the line is left out and the item's text is drawn.
        if (!item_in_selection(p)) {
            const int y = r.top() + m_standard_line_height / 2;
            painter.fillRect(QRect(r.left(), y, r.width(), 1), paint_color(colors().editor_separator()));
        }
    } else if (block_para(s)) {
        do_default = false;
        // Paragraphs of an applied AI answer lie on the box from draw_ai_box, which takes the
        // place of their own background.
        if (!m_ai_in_confirm_items.contains(p))
            draw_block_shape(painter, back);
    } else if (list_level >= 0) {
        do_default = false;
        draw_list_bullet(painter, back, list_level);
    }

    if (!read_only() && !m_ai_no_draw_linenumber.contains(p)) {
        // Only the number is taken from the record; the position comes from the rectangle being
        // painted.
        const auto found = m_linenumbers_dict.constFind(p);
        if (found != m_linenumbers_dict.constEnd()) {
            const int x = width() - margins().right() + dscale(50);
            int y = r.top() + (line_height - m_linenumber_height) / 2;
            if (block_para(s))
                y += m_block_offs;
            painter.save();
            painter.setFont(m_linenumber_font);
            painter.setPen(m_linenumber_color);
            painter.drawText(QRect(x, y, std::max(1, margins().right() - dscale(50)), m_linenumber_height),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                             QString::number(found->number));
            painter.restore();
        }
    }
    Q_UNUSED(doc);
}

void TkqRVEditor::draw_text_back(QPainter &painter, const RtTextPiece &piece, bool &do_default)
{
    if (piece.doc != &document())
        return;
    const RtDocument &doc = document();
    const int t = piece.style;
    if (t == STYLE_CODE_LINE || t == STYLE_COMMENT_BLOCK) {
        do_default = false;
    } else if (t == STYLE_QUOTE_FLAG || t == STYLE_CODE_LINE_FLAG || t == STYLE_COMMENT_BLOCK_FLAG) {
        do_default = false;
        const int para = doc.para_of_item(piece.item);
        const int kind = paint_block_kind(doc.para_style_of(para));
        // The badge belongs to the first paragraph of a run. Comparing kinds instead of styles
        // keeps two adjacent code paragraphs with different code styles from getting a badge each.
        const bool starts = para == 0 || paint_block_kind(doc.para_style_of(para - 1)) != kind;
        if (starts && piece.offset == 0) {
            const RtParaStyle &ps = m_rvs.para_style(doc.para_style_of(para));
            // Right edge for the badges; each one is placed to its left by its own width.
            const int text_x = int(std::lround(piece.rect.left())) - ps.first_indent - dscale(8);
            const int line_top = piece.line_rect.top();
            painter.save();
            if (t == STYLE_COMMENT_BLOCK_FLAG) {
                const int ppi = picture_ppi(m_form ? m_form : this);
                const TkqImageArray set = ppi >= 168  ? images().comments_2x()
                                          : ppi > 120 ? images().comments_1_5x()
                                                      : images().comments();
                const int index = m_comment_flag_index;
                if (index < set.size() && !set[index].isNull()) {
                    // The logical size keeps the denser picture sets from being drawn larger than
                    // the plain one.
                    const QSizeF size = set[index].deviceIndependentSize();
                    const int bw = int(std::lround(size.width())), bh = int(std::lround(size.height()));
                    painter.drawPixmap(QRect(text_x - bw, line_top + (m_standard_line_height - bh) / 2, bw, bh),
                                       set[index]);
                }
            } else {
                const bool quote = t == STYLE_QUOTE_FLAG;
                const QString badge = quote ? QStringLiteral("“") : QStringLiteral("</>");
                const int bw = quote ? m_quote_flag_width : m_code_flag_width;
                const int bh = quote ? m_quote_flag_height : m_code_flag_height;
                painter.setFont(quote ? m_quote_flag_font : m_code_flag_font);
                painter.setPen(quote ? m_quote_flag_color : m_code_flag_color);
                painter.drawText(QRect(text_x - bw, line_top + (m_standard_line_height - bh) / 2, bw, bh),
                                 Qt::AlignCenter | Qt::TextDontClip,
                                 badge);
            }
            painter.restore();
        }
    }

    // The end-of-line mark: the selection runs on past this paragraph's end.
    if (&caret_data() == &doc && doc.has_selection() && doc.para_end_item(piece.item) == piece.item &&
        piece.last_line_of_item && piece.offset + piece.length >= doc.item_length(piece.item)) {
        RtPosition s, e;
        doc.selection_bounds(s, e);
        const int start = item_to_pos(s.item, s.offset), end = item_to_pos(e.item, e.offset);
        const int after = item_to_pos(piece.item, doc.offset_after(piece.item));
        // The selection has to go beyond the end position: with the end at 50, a selection from 40
        // to 50 gets no mark and one from 40 to 51 does.
        if (start <= after && after < end)
            painter.fillRect(QRectF(piece.rect.right(), piece.line_rect.top(), dscale(8), piece.line_rect.height()),
                             PAINT_SELECTION_MARK);
    }
}

void TkqRVEditor::draw_style_text(QPainter &painter, const RtTextPiece &piece, bool &do_default)
{
    if (piece.doc != &document())
        return;
    const int t = piece.style;
    // The text of these flag items is only a marker; the visible sign is drawn by the two
    // background hooks, so nothing is drawn here.
    if ((t >= STYLE_HEADING_FLAG_1 && t < STYLE_HEADING_FLAG_1 + 6) || t == STYLE_QUOTE_FLAG ||
        t == STYLE_CODE_LINE_FLAG || t == STYLE_COMMENT_BLOCK_FLAG || t == STYLE_BULLET_FLAG ||
        (t == STYLE_DIVIDER && !item_in_selection(piece.item))) {
        do_default = false;
        return;
    }
    // Selected text keeps its selection look, without search highlights.
    if (!do_default || piece.selected)
        return;
    const auto found = m_search_highlights.constFind(piece.item);
    if (found == m_search_highlights.constEnd())
        return;
    // The item may be drawn in pieces, one per line: each range is cut to
    // the part inside this piece.
    piece.draw_glyphs(painter, m_rvs.text_style(t).color);
    const QColor back = paint_color(colors().editor_marked_background());
    const QColor text = paint_color(colors().editor_marked_text());
    for (const auto &range : *found) {
        // With a match from 25 to 35 and a line break at 30, the piece from 10 to 30 paints 25 to
        // 30 and the following piece paints the rest.
        const int a = std::max(range.first, piece.offset);
        const int b = std::min(range.first + range.second, piece.offset + piece.length);
        if (a >= b)
            continue;
        const double x0 = piece.x_at(a), x1 = piece.x_at(b);
        const QRectF box(x0, piece.rect.top(), x1 - x0, piece.rect.height());
        painter.save();
        // Intersecting keeps the clip already set on the painter in force.
        painter.setClipRect(box, Qt::IntersectClip);
        painter.fillRect(box, back);
        piece.draw_glyphs(painter, text);
        painter.restore();
    }
    // All text of the piece is on screen by now, even if no range fell inside it; default drawing
    // would cover the highlights.
    do_default = false;
}

// ---- Disabled overlay ----

void TkqRVEditor::set_disabled_text(const QString &text)
{
    m_disabled_text = text;
    // The text shows only while the editor is disabled, so otherwise there is nothing to repaint.
    if (!isEnabled())
        update();
}

void TkqRVEditor::set_disabled_button_show(bool on)
{
    m_disabled_button_show = on;
    update();
}

void TkqRVEditor::set_disabled_button_in(bool on)
{
    m_disabled_button_in = on;
    update();
}

void TkqRVEditor::set_disabled_button_down(bool on)
{
    m_disabled_button_down = on;
    update();
}

void TkqRVEditor::set_disabled_button_text(const QString &text)
{
    m_disabled_button_text = text;
    update();
}

void TkqRVEditor::paintEvent(QPaintEvent *event)
{
    // A hover background spans a whole subtree but is drawn with its first
    // paragraph; a repaint of a part further down (the caret blinking)
    // would wipe it there. While one shows, the buffer is drawn whole.
    if (!m_cover_rect.isEmpty() && !event->rect().contains(rect())) {
        QPaintEvent whole(rect());
        RtView::paintEvent(&whole);
        return;
    }
    RtView::paintEvent(event);
}

// The dashed box around an AI request at work, or around an applied
// answer and its bar (drawn once per paint, with its first paragraph in
// view).
void TkqRVEditor::draw_ai_box(QPainter &painter, const RtParaBack &back)
{
    const int p = back.first_item;
    const QRect &r = back.rect;
    const RtParaStyle &ps = m_rvs.para_style(back.para_style);
    const int left = r.left() - (margins().left() + ps.left_indent + std::min(ps.first_indent, 0) - 1);
    const int right = width() - dscale(3);
    // r is in the painter's coordinates and item_client_rect in the editor's. The difference of
    // the two tops for this paragraph carries the other positions over.
    const int para_top = item_client_rect(p).top();
    QRect box;
    for (const TkqAIThinkingRec &rec : m_ai_thinkings) {
        if (rec.para_item != p || rec.in_unorderlist)
            continue;
        // Two pixels above the control, which would hide the box's top edge.
        const int top = item_client_rect(rec.flag_item_no).top() + (r.top() - para_top) - 2;
        box = QRect(QPoint(left, top), QPoint(right, top + 4 + dscale(75)));
        break;
    }
    if (box.isNull() && !m_ai_confirms.empty()) {
        // The first painted paragraph of a block draws the box for all of it, even if the block
        // starts above the view. As the box is filled, drawing it again with a later paragraph
        // could cover what is already there.
        const int block = m_ai_in_confirm_items.value(p, -1);
        if (block < 0 || block >= int(m_ai_confirms.size()) || m_ai_painted_confirms.contains(block))
            return;
        m_ai_painted_confirms.insert(block);
        const TkqAIConfirmRec &rec = m_ai_confirms[size_t(block)];
        const QRect first = item_client_rect(rec.start_item);
        // If the first item has no rectangle, the recorded start position is used.
        const int start = first.isNull() ? rec.start_y : first.top();
        const int offset = r.top() - para_top;
        box = QRect(QPoint(left, start + offset + 1 - m_standard_line_topoffs),
                    QPoint(right, start + offset + 2 + rec.height));
    }
    if (box.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(paint_color(colors().ai_border()), 1);
    pen.setDashPattern({4, 4});
    painter.setPen(pen);
    painter.setBrush(paint_color(colors().ai_background()));
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), dscale(5), dscale(5));
    painter.restore();
}

void TkqRVEditor::paint_overlay(QPainter &painter)
{
    if (!isEnabled())
        draw_disabled_overlay(painter);
    // Ends the paint pass. Left filled, the set would keep the boxes from being drawn the next
    // time.
    m_ai_painted_confirms.clear();
}

// A message takes precedence over the lock picture, and the button appears only together with a
// message.
void TkqRVEditor::draw_disabled_overlay(QPainter &painter)
{
    const int w = width(), h = height();
    painter.save();
    if (!m_disabled_text.isEmpty()) {
        QFont font;
        set_default_ui_font(font);
        font.setPointSize(m_disabled_button_show ? 11 : 12);
        painter.setFont(font);
        const QFontMetrics fm(font);
        const QRect area(dscale(50), 0, std::max(1, w - 2 * dscale(50)), h);
        const QRect measured = fm.boundingRect(area, Qt::AlignHCenter | Qt::TextWordWrap, m_disabled_text);
        const int th = measured.height();
        // The text sits one text height above the centre, leaving room for the button: with a
        // height of 600 and text of 40 it runs from 240 to 280, and the button starts dscale(20)
        // below that.
        const QRect text_rect(area.left(), (h - th) / 2 - th, area.width(), th);
        painter.setPen(paint_color(colors().gray_text()));
        painter.drawText(text_rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_disabled_text);
        if (m_disabled_button_show) {
            const int bw = fm.horizontalAdvance(m_disabled_button_text) + dscale(20);
            const int bh = fm.height() + dscale(10);
            // Kept in a member but worked out only here, so it is up to date only after a paint
            // that showed the button.
            m_disabled_button_rect = QRect((w - bw) / 2, text_rect.top() + th + dscale(20), bw, bh);
            TColor fill = colors().editor_disabled_background();
            TColor caption = colors().gray_text();
            // Pressed wins over hovered if both are set.
            if (m_disabled_button_down) {
                fill = colors().group_button_mousedown_background();
                caption = colors().text();
            } else if (m_disabled_button_in) {
                fill = colors().group_button_highlight_background();
            }
            painter.setRenderHint(QPainter::Antialiasing, true);
            const QRectF shape = QRectF(m_disabled_button_rect).adjusted(0.5, 0.5, -0.5, -0.5);
            // Only the idle button has an outline; in the other two states the fill colour sets it
            // off.
            if (!m_disabled_button_down && !m_disabled_button_in)
                painter.setPen(QPen(paint_color(colors().group_button_highlight_background()), 1));
            else
                painter.setPen(Qt::NoPen);
            painter.setBrush(paint_color(fill));
            painter.drawRoundedRect(shape, PAINT_RADIUS, PAINT_RADIUS);
            painter.setPen(paint_color(caption));
            painter.drawText(m_disabled_button_rect, Qt::AlignCenter | Qt::TextSingleLine, m_disabled_button_text);
        }
    } else if (m_locked != 0) {
        register_image_resources();
        const QPixmap lock = TkqImages::load_image(
            colors().is_dark() ? QStringLiteral("lockbig_w") : QStringLiteral("lockbig"), m_form ? m_form : this, true);
        if (!lock.isNull()) {
            const QSizeF size = lock.deviceIndependentSize();
            painter.drawPixmap(QPointF((w - size.width()) / 2, (h - size.height()) / 2), lock);
        }
    }
    painter.restore();
}
