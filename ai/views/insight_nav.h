#pragma once
// The slash palette's keyboard navigation as a pure function of what the
// last rendering drew: the names of its clickable areas in drawing order
// (the quick-reference grid's cells are the names starting with "kb_",
// six to a line), the entries drawn disabled, and the selection.

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

enum class TkqInsightKey { up, down, left, right, home, end };

struct TkqInsightNavState {
    QStringList areas;
    QSet<QString> disabled;
    QString selected;
    // A submenu is open: only its entries are drawn.
    bool in_submenu = false;
    // The AI rows are left out: the palette starts at the grid.
    bool hide_ai = false;
    // The selected entry opens a submenu of its own.
    bool selected_has_submenu = false;
};

struct TkqInsightNavResult {
    enum Action { none, open_submenu, close_submenu };
    QString selected;
    Action action = none;
};

inline constexpr int kInsightGridColumns = 6;

// The entry a fresh or reset palette selects.
QString insight_top_entry(bool hide_ai);
TkqInsightNavResult insight_navigate(const TkqInsightNavState &state, TkqInsightKey key);
