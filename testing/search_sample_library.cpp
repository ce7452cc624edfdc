/*
 * Fills the open database with plain rows for search tests and reports, through the SearchFixture,
 * what a search needs besides them. build_search_fixture sets the fixture's fields first, then
 * inserts the folders, then the sheets that refer to them, all through search_fixture_exec. That
 * helper turns an exception into text, and the first text that is not empty ends the build.
 * Nothing is rolled back here, so a failed build leaves the rows inserted before the failure.
 */
#include "testing/search_sample_library.h"

#include "library/database.h"

namespace sample_library {
namespace {

struct SearchSheetRow {
    const char *guid;
    const char *folder;
    // Null stands for surrogate_title, which is a QString and cannot sit in this table of C
    // strings.
    const char *content;
    // Seconds added to kBase: 5000 is stored as 1763905000.
    qint64 update_time;
    int need_sync_content; // 2: the text is still downloading
};

QString search_fixture_exec(const QString &sql, const TkqStringArray &params)
{
    try {
        db_query(db().connection(), sql, params);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

QString build_search_fixture(SearchFixture &fixture)
{
    fixture.locked_folder = QStringLiteral("f-locked");
    fixture.live_guid = QStringLiteral("s-live");
    fixture.live_content = QStringLiteral("# Draft\nNew words about apples and kiwi.\r\nThe kiwi is ripe.");
    // Update times are offsets from an afternoon in November 2025.
    constexpr qint64 kBase = 1763900000;
    // Later than every stored row, the newest of which is at kBase + 8700. The stored copy of this
    // sheet has other words and lies at kBase + 2000, so by time the unsaved text comes first and
    // the stored one near the end.
    fixture.live_update_time = kBase + 9000;
    fixture.folders = {{"0", ""},
                       {"1", ""},
                       {"2", ""},
                       {"f-work", ""},
                       {"f-locked", ""},
                       {"f-old", "1"},
                       {"f-locked-sub", "f-locked"}};
    // The dictionary gives the parent, this array the order: parents stand before their
    // sub-folders, and the position becomes the rank, from 0 to 6. A folder added to
    // fixture.folders alone gets no row.
    const QString folder_order[] = {"0", "1", "2", "f-work", "f-locked", "f-old", "f-locked-sub"};
    int rank = 0;
    for (const QString &guid : folder_order) {
        // A row that would break a uniqueness constraint is skipped without an error, so a folder
        // that is already there keeps its own title and rank.
        const QString error = search_fixture_exec(
            "INSERT OR IGNORE INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, rank, "
            "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES (?, ?, ?, ?, 1, 0, ?, 0, 0, 0, "
            "0, 'icon-01', 0, 0)",
            {guid,
             fixture.folders.value(guid),
             fixture.folders.value(guid),
             guid == "0"        ? "Inbox"
             : guid == "f-work" ? "Work"
                                : guid,
             QString::number(rank++)});
        if (!error.isEmpty())
            return error;
    }

    // A title of 19 ASCII units, then a surrogate pair at units 20 and 21.
    const QString surrogate_title = QStringLiteral("# Seasons of the year\U0001F34E apple orchard diary\n"
                                                   "Every year the orchard gives apples.");
    // s-equal-b stands before s-equal-a though both are at 3000, so insertion order and guid order
    // disagree for that tie.
    const SearchSheetRow rows[] = {
        {"s-garden",
         "0",
         "# Garden notes\nThe apple tree blooms in spring. Apples fall in autumn.\nWe pick the apple harvest together.",
         5000,
         0},
        {"s-meeting", "f-work", "# Meeting\r\nDiscuss the budget. The apple account is late.", 6000, 0},
        {"s-pie", "f-work", "# Apple pie recipe\nFlour, butter and sugar.", 4000, 0},
        {"s-reading",
         "0",
         "# \xE8\xAF\xBB\xE4\xB9\xA6\xE7\xAC\x94\xE8\xAE\xB0\n"
         "\xE4\xBB\x8A\xE5\xA4\xA9\xE8\xAF\xBB\xE4\xBA\x86\xE4\xB8\x80\xE6\x9C\xAC\xE5\x85\xB3\xE4\xBA\x8E"
         "\xE8\x8B\xB9\xE6\x9E\x9C\xE7\x9A\x84\xE4\xB9\xA6\xE3\x80\x82\xE8\x8B\xB9\xE6\x9E\x9C\xE5\xBE\x88"
         "\xE5\xA5\xBD\xE5\x90\x83\xE3\x80\x82\n\xE6\x98\x8E\xE5\xA4\xA9\xE7\xBB\xA7\xE7\xBB\xAD\xE8\xAF\xBB"
         "\xE4\xB9\xA6\xE3\x80\x82",
         5500,
         0},
        {"s-seasons", "0", nullptr, 7000, 0},
        {"s-equal-b", "0", "# Shopping\nBuy an apple and bread.", 3000, 0},
        {"s-equal-a", "f-work", "# Errands\nReturn the apple crate.", 3000, 0},
        {"s-downloading", "0", "# Pending\nThis apple text is not here yet.", 8000, 2},
        {"introduction-1", "2", "# Welcome\nSearch finds every apple you write.", 1000, 0},
        {"s-trashed", "1", "# Thrown away\nAn old apple note.", 8500, 0},
        {"s-trashed-folder", "f-old", "# Old folder\nAn apple in an old folder.", 8600, 0},
        {"s-locked", "f-locked-sub", "# Secret\nA locked apple.", 8700, 0},
        {"s-live", "0", "# Draft\nOld words about pears.", 2000, 0},
    };
    for (const SearchSheetRow &row : rows) {
        const QString content = row.content ? QString::fromUtf8(row.content) : surrogate_title;
        const QString error = search_fixture_exec(
            "INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, need_sync, need_sync_content, "
            "version, version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES "
            "(?, ?, ?, 0, 0, 0, ?, 1, 1, ?, 100, ?, 0, 0, 0, 0, 0)",
            {row.guid,
             row.folder,
             row.folder,
             QString::number(row.need_sync_content),
             content,
             QString::number(kBase + row.update_time)});
        if (!error.isEmpty())
            return error;
    }
    return {};
}

} // namespace sample_library
