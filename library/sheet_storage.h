#pragma once
// Helpers of the sheet storage that stand on their own.

#include "core/arrays.h"
#include "library/sheet.h"

#include <QtCore/QString>

#include <cstdint>

// Whether saving text b over text a keeps a as a history snapshot, given the
// newest snapshot s and the seconds elapsed since s was saved (all texts
// trimmed). Small, quick edits stay out of the history.
bool need_history_snapshot(const QString &a, const QString &b, int64_t elapsed, const QString &s);

// A sheet holds at most this many snapshots.
inline constexpr int kMaxSheetSnapshots = 200;

// A sheet object built as the loaders build it, from a row selected with
// their column list: guid, folder, original_folder, rank, original_rank,
// version, pos, create_time, update_time, need_sync_content, content,
// scroll_pos, version_content, used_ai, fav, pin.
TkqSheetPtr sheet_from_loaded_row(const TkqStringArray &row);
