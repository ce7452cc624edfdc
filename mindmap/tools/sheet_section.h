#pragma once
// A stand-in for the editor's collection of a mind-map section, for tests
// and the dump tool only: reads a heading section of sheet text into
// paragraph records. The section opens on a heading (or a top-level list
// item) and runs over the unordered list items that follow; one empty line
// directly after the heading is passed over; any other line ends it.

#include "library/mindmap_para.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

// Marks the editor would keep on its paragraphs, by line index.
struct TkqSectionMarks {
    QSet<int> folded;
    QSet<int> newly_created;
    QSet<int> newly_edited;
    QHash<int, QString> ai_confirm;
};

// The section opening at line first_line (0-based); -1: the first heading,
// else the first list item. Ids are made up from the line index with the
// endings "_heading" and "_unorderlist"; item_no is the line index; a list
// item's level is its count of leading tabs and spaces.
TkqMindmapParaList read_sheet_section(const QString &sheet_text, int first_line = -1,
                                      const TkqSectionMarks &marks = {});
