#pragma once
// Helpers of the sheet storage that stand on their own.

#include "core/arrays.h"
#include "library/database.h"
#include "library/sheet.h"

#include <QtCore/QString>

#include <cstdint>

// Whether saving text b over text a keeps a as a history snapshot, given the
// newest snapshot s and the seconds elapsed since s was saved (all texts
// trimmed). Small, quick edits stay out of the history.
bool need_history_snapshot(QStringView a, QStringView b, int64_t elapsed, QStringView s);

// A sheet holds at most this many snapshots.
inline constexpr int kMaxSheetSnapshots = 200;

// A sheet object built as the loaders build it, from a row selected with
// their column list: guid, folder, original_folder, rank, original_rank,
// version, pos, create_time, update_time, need_sync_content, content,
// scroll_pos, version_content, used_ai, fav, pin.
TkqSheetPtr sheet_from_loaded_row(const TkqStringArray &row);

// Steps a statement that selects the same columns, one sheet per row, read
// straight from the statement; appends them and returns how many. Raises the
// database error. The caller holds the lock.
int read_listed_sheets(sqlite3 *db, const QString &sql, const TkqStringArray &params, TkqSheetList &results,
                       TkqListedText text);

// The candidates of a keyword search as load_all_sheets gives them (all
// folders, pinned sheets not first), in one total order: newer update
// first, then newer creation, then the later row. limit >= 0 reads at most
// that many from the head, cheaply, so that a search can show its first
// hits before the library is read through; skip leaves out the guids of a
// head already read. Raises the database error on a failure.
TkqSheetList load_search_candidates(bool including_guide, const TkqStringArray *locked_groups, const QString &keyword,
                                    const QString &including_sheet, int limit, const TkqStringArray &skip);
