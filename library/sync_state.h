#pragma once
// The sync states kept in the need_sync and need_sync_content columns. Each
// table gives the numbers its own meaning, so each has its own enum. The
// numbers are what the database files hold: never renumber them.
//
// States below 0 mark a row deleted here and waiting for the server; such a
// row is gone for every list and count, which therefore read only rows at
// the live floor (0) or above.

#include <QtCore/QString>

#include <concepts>
#include <type_traits>

// sheets.need_sync: the sheet's metadata (folder, rank, times, fav, pin).
enum class EkqSheetSync : int {
    Synced = 0,               // as on the server
    Changed = 1,              // changed here, to be uploaded
    New = 2,                  // never seen by the server
    Uploading = 3,            // its first upload is running
    DeletedWithFolder = -1,   // deleted with its folder; waits for the folder's deletion on the server
    DeletedByEmptyTrash = -2, // deleted by emptying the Trash; waits for the server's emptying
    Deleted = -3,             // deleted by the user; waits for its own deletion on the server
};

// sheets.need_sync_content: the sheet's text.
enum class EkqSheetContentSync : int {
    Synced = 0,     // in sync (also a new sheet: its text travels with its creation)
    Edited = 1,     // edited here, to be uploaded
    ToDownload = 2, // the server has a newer text; the local one is not current
    TooBig = 4,     // refused by the server as too large; not offered again
};

// groups.need_sync: a folder.
enum class EkqGroupSync : int {
    Synced = 0,        // as on the server
    Changed = 1,       // changed here since the last sync
    New = 2,           // created here, not yet on the server
    Deleted = -1,      // deleted here; the server's deletion is pending
    TrashEmptied = -2, // was in the Trash when it was emptied; the server's emptying is pending
};

// tags.need_sync: a tag.
enum class EkqTagSync : int {
    Synced = 0,   // as on the server
    Changed = 1,  // changed here since the server confirmed it (dirty_fields says what)
    New = 2,      // new, not yet accepted by the server
    Deleted = -1, // deleted here, deletion not yet confirmed
};

// sheet_tags.need_sync: a sheet's relation to a tag.
enum class EkqSheetTagSync : int {
    Synced = 0,   // as on the server
    Added = 2,    // added here, not yet confirmed
    Removed = -1, // removed here, not yet confirmed
};

// attachments.need_sync: an attachment file.
enum class EkqAttachmentSync : int {
    Synced = 0,            // in step with the server (uploaded or downloaded)
    ToDownload = 1,        // to be downloaded
    ToUpload = 2,          // the local file waits for upload
    Downloading = 3,       // a download was handed out and is running
    ToDeleteOnServer = -1, // the server copy is to be deleted
    GivenUp = -3,          // the server lacks the file, or downloading failed too often
};

// ai.need_sync: an AI request.
enum class EkqAiSync : int {
    Answered = 0,  // result stored, not yet consumed
    Sent = 1,      // uploaded, result pending on the server
    ToUpload = 2,  // waiting for upload
    Consumed = -1, // result used; the server copy is to be deleted
    Expired = -3,  // the server no longer knows the request
};

template <typename E>
concept SyncState = std::same_as<E, EkqSheetSync> || std::same_as<E, EkqSheetContentSync> ||
    std::same_as<E, EkqGroupSync> || std::same_as<E, EkqTagSync> || std::same_as<E, EkqSheetTagSync> ||
    std::same_as<E, EkqAttachmentSync> || std::same_as<E, EkqAiSync>;

template <SyncState E>
constexpr int to_int(E state)
{
    return static_cast<int>(state);
}

// The state as the text the database binds (every value travels as text; the
// columns' integer affinity stores and compares it as a number).
template <SyncState E>
QString sync_param(E state)
{
    return QString::number(to_int(state));
}

// A state read from a row's column text; NULL or non-numeric reads as 0.
template <SyncState E>
E sync_state(const QString &text)
{
    return static_cast<E>(text.trimmed().toInt());
}

// A state read as a number.
template <SyncState E>
constexpr E sync_state(int value)
{
    return static_cast<E>(value);
}

// The live floor of a table: rows in a state at or above it are not deleted.
template <SyncState E>
constexpr E live_floor()
{
    return static_cast<E>(0);
}

// "need_sync >= 0" (with the column, optionally qualified, as given): the
// live-rows condition. Spelled into the SQL rather than bound, because a
// partial index on live rows only serves a query whose condition reads like
// the index's own, and a bound text value never matches it.
template <SyncState E>
QString live_rows_sql(const QString &column = QStringLiteral("need_sync"))
{
    return column + QStringLiteral(" >= ") + sync_param(live_floor<E>());
}
