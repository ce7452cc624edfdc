#pragma once
// One occurrence of a search in a text: 0-based index of its first UTF-16
// code unit and its number of code units.

#include <QtCore/QtGlobal>

struct TkqSearchRange {
    qint32 start = 0;
    qint32 count = 0;
};

inline TkqSearchRange make_search_range(qint32 start, qint32 count)
{
    return TkqSearchRange{start, count};
}
