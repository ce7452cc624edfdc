#pragma once
// The counting behind the folder tree's Folder Overview, apart from the
// dialog so that it can be checked and timed alone. Main thread (it reads
// the folder model).

#include "core/arrays.h"

#include <cstdint>

struct TkqFolderOverviewCounts {
    uint32_t sheets = 0;
    uint32_t words = 0;
    uint32_t chars = 0;
    bool has_subfolders = false;
    uint32_t all_sheets = 0;
    uint32_t all_words = 0;
    uint32_t all_chars = 0;
};

// The folders themselves and, with their sub-folders, everything below
// them; locked folders that are not open count with nothing below them.
TkqFolderOverviewCounts count_folder_overview(const TkqStringArray &targets);
