#pragma once
// State of the view's live spelling, shared by the view and spelling.cpp.

#include "platform/richview/view.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QTimer>

#include <vector>

struct RtView::LiveSpelling {
    struct Work // a document to check: the view's own, or a table cell's
    {
        int table_item = -1;
        int row = 0;
        int col = 0;
    };

    bool on = false;
    bool done = false;
    QTimer step;    // checks a batch of items per run of the event loop
    QTimer restart; // waits out a burst of edits
    std::vector<Work> work;
    size_t work_index = 0;
    int item = 0;
    // Misspelled words per document and item: 0-based start and length.
    QHash<const RtDocument *, QHash<int, QList<QPair<int, int>>>> marks;
};
