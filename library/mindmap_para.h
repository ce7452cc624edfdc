#pragma once
// One paragraph of a heading or list section as the editor hands it to a mind
// map. Lists pass through the editor view and the main panel unchanged; the
// last receiver owns them, which unique_ptr makes explicit.

#include <QtCore/QString>

#include <memory>
#include <vector>

struct TkqMindmapParaRec {
    QString para_id; // item tag: ends with "_heading" or "_unorderlist"
    QString text;    // whole paragraph line, prefix included ("- ", "## ")
    bool is_heading = false;
    bool is_folded = false;
    bool is_newly_created = false;
    bool is_newly_edited = false;
    int level = 0;         // list nesting level; -1 for the heading
    int item_no = 0;       // first item of the paragraph when collected
    QString in_ai_confirm; // key of the AI result awaiting keep/discard, or empty
};

using PTkqMindmapParaRec = TkqMindmapParaRec *;
using TkqMindmapParaList = std::vector<std::unique_ptr<TkqMindmapParaRec>>;

// Root id of a map whose section has no heading; as the parent of a move it
// sends the subtree to level 0 at the end of the section.
inline constexpr const char DEFTITLE_unorderlist[] = "DEFTITLE_unorderlist";
