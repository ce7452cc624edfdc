/*
 * Works out where a navigation key leads in the palette, from the passed state alone and without
 * touching a window. The selected name is first turned into its index in drawing order, and the
 * grid is taken as the span from the first to the last cell name. Each key then picks its target
 * by whether the index lies inside that span, directly below it or elsewhere. A submenu is never
 * opened or closed here; the result only carries the action for the caller to perform.
 */
#include "ai/views/insight_nav.h"

namespace {

bool insight_nav_is_cell(const QString &name)
{
    return name.startsWith(QLatin1String("kb_"));
}

// The first area from index on (step +1) or back (step -1) that is not
// disabled; -1 when none.
int insight_nav_enabled_from(const TkqInsightNavState &state, int index, int step)
{
    // Both ends are tested in either direction, so callers may pass an index one step outside the
    // list and simply get -1.
    for (int i = index; i >= 0 && i < state.areas.size(); i += step)
        if (!state.disabled.contains(state.areas[i]))
            return i;
    return -1;
}

QString insight_nav_name(const TkqInsightNavState &state, int index)
{
    return index >= 0 && index < state.areas.size() ? state.areas[index] : QString();
}

} // namespace

QString insight_top_entry(bool hide_ai)
{
    return hide_ai ? QStringLiteral("kb_heading1") : QStringLiteral("nivra_ai");
}

TkqInsightNavResult insight_navigate(const TkqInsightNavState &state, TkqInsightKey key)
{
    TkqInsightNavResult result;
    result.selected = state.selected;
    const QStringList &areas = state.areas;
    const int index = areas.indexOf(state.selected);
    // With no drawn selection any key, left and right included, only selects a starting entry and
    // asks for no action.
    if (state.selected.isEmpty() || index < 0) {
        // Inside a submenu the top entries are not drawn: its first usable
        // entry instead.
        result.selected = state.in_submenu ? insight_nav_name(state, insight_nav_enabled_from(state, 0, 1))
                                           : insight_top_entry(state.hide_ai);
        return result;
    }

    int grid_first = -1, grid_last = -1;
    for (int i = 0; i < areas.size(); ++i) {
        if (insight_nav_is_cell(areas[i])) {
            if (grid_first < 0)
                grid_first = i;
            grid_last = i;
        }
    }
    const bool in_grid = grid_first >= 0 && index >= grid_first && index <= grid_last;
    const auto wrap_first = [&] { return insight_nav_name(state, insight_nav_enabled_from(state, 0, 1)); };
    const auto wrap_last = [&] {
        return insight_nav_name(state, insight_nav_enabled_from(state, int(areas.size()) - 1, -1));
    };

    switch (key) {
    case TkqInsightKey::down:
        if (in_grid) {
            // With four entries above seventeen cells the grid spans 4 to 20: down from 14 gives
            // 20, while down from 15 would give 21 and so leaves the grid.
            const int target = index + kInsightGridColumns;
            if (target <= grid_last)
                result.selected = areas[target];
            else if (grid_last + 1 < areas.size())
                result.selected = areas[grid_last + 1];
            else
                result.selected = wrap_first();
        } else {
            const int next = insight_nav_enabled_from(state, index + 1, 1);
            result.selected = next >= 0 ? areas[next] : wrap_first();
        }
        break;
    case TkqInsightKey::up:
        if (in_grid) {
            if (index - grid_first >= kInsightGridColumns) {
                result.selected = areas[index - kInsightGridColumns];
            } else {
                const int above = insight_nav_enabled_from(state, grid_first - 1, -1);
                result.selected = above >= 0 ? areas[above] : wrap_last();
            }
        } else if (grid_first >= 0 && index == grid_last + 1) {
            // Going up into the grid lands on the first cell of its last line: for a span of 4 to
            // 20 that is 4 + 16 / 6 * 6 = 16.
            result.selected = areas[grid_first + (grid_last - grid_first) / kInsightGridColumns * kInsightGridColumns];
        } else {
            const int prev = insight_nav_enabled_from(state, index - 1, -1);
            result.selected = prev >= 0 ? areas[prev] : wrap_last();
        }
        break;
    case TkqInsightKey::left:
        // Left and right run on over line ends but stop at the first and last cell of the grid.
        if (in_grid) {
            if (index - 1 >= grid_first)
                result.selected = areas[index - 1];
        } else if (state.in_submenu) {
            result.action = TkqInsightNavResult::close_submenu;
        }
        break;
    case TkqInsightKey::right:
        if (in_grid) {
            if (index + 1 <= grid_last)
                result.selected = areas[index + 1];
        } else if (state.selected_has_submenu && !state.disabled.contains(state.selected)) {
            result.action = TkqInsightNavResult::open_submenu;
        }
        break;
    case TkqInsightKey::home:
        result.selected = state.in_submenu ? wrap_first() : insight_top_entry(state.hide_ai);
        break;
    case TkqInsightKey::end:
        result.selected = state.in_submenu ? wrap_last() : QStringLiteral("insert_date");
        break;
    }
    return result;
}
