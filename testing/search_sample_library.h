#pragma once
// A small library for the global search: English and Chinese sheets, a
// title with a surrogate pair at its 20th unit, a sheet that matches only in
// its title, two sheets with the same update time, a sheet still
// downloading, a guide sheet, a sheet in the Trash, one in a trashed folder
// and one in a locked folder, and the sheet open in the editor with an
// unsaved text. Built into the open database (db()) with plain rows.

#include "core/arrays.h"

#include <QtCore/QString>

namespace sample_library {

struct SearchFixture {
    // The folder to pass as locked, and the editor's sheet with its unsaved
    // text and update time (Unix seconds).
    QString locked_folder;
    QString live_guid;
    QString live_content;
    qint64 live_update_time = 0;
    // Every folder the rows use, with its parent: guid -> parent.
    TkqDict folders;
};

// Builds the rows; empty on success, else why it failed.
QString build_search_fixture(SearchFixture &fixture);

} // namespace sample_library
