/*
 * Keeps the folder rows of the groups table: creating, editing, listing and deleting them, and
 * reconciling them with the server. The need_sync column ties the methods together. Local edits go
 * through apply_change_rule, which turns a synchronised row into a changed one. The get_need_sync
 * methods turn new, changed and deleted rows into upload data, and sync_groups then merges the
 * server's list back in. Folders are marked as deleted first and leave the table later, so the
 * tree listings filter on live rows. The connection is shared, and m_cs is taken again in nested
 * calls, so it has to be a recursive lock.
 */
#include "library/database.h"

#include "core/guid.h"
#include "library/db_transaction.h"
#include "library/db_values.h"
#include "library/group.h"
#include "library/sync_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <optional>

namespace {

// These guids are stored in rows and exchanged with the server, so they can't be renumbered.
// get_need_sync_updated_groups also spells '1' and '2' out in its SQL, which has to stay in step
// with them.
const QString kInbox = QStringLiteral("0");
const QString kTrash = QStringLiteral("1");
const QString kGuide = QStringLiteral("2");

// Special folders get separate treatment in sync_groups: no default icon is filled in for them,
// and their uploaded records are noted by guid only.
bool is_special_group(const QString &guid)
{
    return guid == kInbox || guid == kTrash || guid == kGuide;
}

// Sets the columns of the assignments (their values in params) on the
// folder. A synchronised row becomes changed; a new one stays new and a
// deleted one stays deleted, so neither is uploaded as a change of a known
// folder.
void apply_change_rule(sqlite3 *conn, const QString &guid, const QString &assignments, const TkqStringArray &params)
{
    // The state is read first because it decides which statement runs. Callers hold m_cs, so the
    // state can't change between this read and the update through another method that takes the
    // lock.
    const TkqResults rows = db_query(conn, QStringLiteral("select need_sync from groups where guid = ?"), {guid});
    // An unknown guid is ignored without an error, so the update methods do nothing for a folder
    // that has already gone.
    if (rows.isEmpty())
        return;
    // Parameters are bound by position: first the values of the assignments, then the new state,
    // then the guid. For a rename that is title, Changed, guid. A row that is already changed
    // takes the other branch and simply keeps its state.
    if (sync_state<EkqGroupSync>(rows.first().value(0)) == EkqGroupSync::Synced)
        db_query(conn,
                 QStringLiteral("update groups set ") + assignments + QStringLiteral(", need_sync = ? where guid = ?"),
                 params + TkqStringArray{sync_param(EkqGroupSync::Changed), guid});
    else
        db_query(conn,
                 QStringLiteral("update groups set ") + assignments + QStringLiteral(" where guid = ?"),
                 params + TkqStringArray{guid});
}

// Depth first, each folder before its own descendants. A parent chain that
// loops (a damaged or hand-edited table) is walked once.
void append_descendants(sqlite3 *conn, const QString &root_guid, TkqStringArray &results, QSet<QString> &seen)
{
    // Only live children are followed, so a live folder below a deleted one isn't reached through
    // it. The rows are read completely before the recursion issues its own queries.
    const TkqResults rows =
        db_query(conn,
                 QStringLiteral("select guid from groups where parent_folder = ? and ") + live_rows_sql<EkqGroupSync>(),
                 {root_guid});
    for (const TkqStringArray &row : rows) {
        const QString guid = row.value(0);
        // The caller puts the root into seen beforehand. With A holding B and B holding A, a walk
        // from A yields B and stops, and A is not listed as its own descendant.
        if (seen.contains(guid))
            continue;
        seen.insert(guid);
        results.append(guid);
        append_descendants(conn, guid, results, seen);
    }
}

// Server date-time texts as Unix seconds of the local time they name. A
// record without a readable time keeps the folder's own (an update time falls
// back to the creation time, and the other way round), so an absent time
// never becomes the zero date-time of 30 December 1899.
struct ServerTimes {
    qint64 created;
    qint64 updated;
};

// An empty result covers both a record that lacks the key and a text for which server_seconds
// gives no time, so read_server_times needs only one fallback path.
std::optional<qint64> server_time(const TkqDB &database, const TkqDict &record, const QString &key)
{
    return record.contains(key) ? database.server_seconds(record.value(key)) : std::nullopt;
}

ServerTimes read_server_times(const TkqDB &database, const TkqDict &record, qint64 local_created, qint64 local_updated)
{
    const std::optional<qint64> created = server_time(database, record, QStringLiteral("created_at"));
    const std::optional<qint64> updated = server_time(database, record, QStringLiteral("updated_at"));
    // Zero or less counts as no local time. A row with creation time 500 and update time 0
    // therefore has 500 as its known update time.
    const qint64 known_updated = local_updated > 0 ? local_updated : local_created;
    // The server's own times win over local ones, even when crossed over: with created 1000, no
    // updated and local times 500 and 700, the update time becomes 1000, not 700. The current time
    // is used only when neither side knows anything.
    const qint64 update_time = updated             ? *updated
                               : created           ? *created
                               : known_updated > 0 ? known_updated
                                                   : QDateTime::currentSecsSinceEpoch();
    // Has to follow update_time, its last fallback. With only an updated time of 900 from the
    // server and no local creation time, both times become 900.
    const qint64 create_time = created ? *created : local_created > 0 ? local_created : update_time;
    return {create_time, update_time};
}

// A ninth column, the creation time, goes up as the server's date text.
TkqDictArray group_records(const TkqDB &database, const TkqResults &rows)
{
    TkqDictArray records;
    for (const TkqStringArray &row : rows) {
        auto rec = std::make_shared<TkqDict>();
        rec->insert(QStringLiteral("local_id"), row.value(0));
        rec->insert(QStringLiteral("name"), row.value(1));
        rec->insert(QStringLiteral("icon"), row.value(2));
        rec->insert(QStringLiteral("primary_directory_local_id"), row.value(3));
        // Numbers pass through db_int64 and back to text, so the record carries a plain integer
        // whatever form the column text had.
        rec->insert(QStringLiteral("sort"), int_text(db_int64(row.value(4))));
        rec->insert(QStringLiteral("sort_type"), int_text(db_int64(row.value(5))));
        rec->insert(QStringLiteral("usn"), int_text(db_int64(row.value(6))));
        rec->insert(QStringLiteral("history_primary_directory_id"), row.value(7));
        // Only the query for new folders selects the creation time; records of changed folders
        // have eight columns and go up without created_at.
        if (row.size() > 8)
            rec->insert(QStringLiteral("created_at"), database.date_to_str(unix_to_datetime(db_int64(row.value(8)))));
        records.append(rec);
    }
    return records;
}

} // namespace

// Inserts the folder as new, with usn 0 until the server assigns one, and returns its guid. The
// parent is stored as original parent too, since the folder hasn't been moved yet.
QString TkqDB::new_group(const QString &title, const QString &icon, const QString &parent, int rank, int sort_type)
{
    std::lock_guard guard(m_cs);
    // The new row is inserted with selected = 1, so the earlier selection has to be cleared first;
    // done afterwards, this would deselect the new folder as well.
    deselect_all_groups();
    const QString guid = new_guid_text(true);
    const QString now = int_text(QDateTime::currentSecsSinceEpoch());
    db_query(m_db,
             QStringLiteral(
                 "INSERT INTO groups (guid, parent_folder, original_parent, title, sort_type, rank, can_delete, "
                 "create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES (?, ?, ?, ?, ?, ?, "
                 "1, ?, ?, 0, 1, ?, ?, 0)"),
             {guid,
              parent,
              parent,
              title,
              int_text(sort_type),
              int_text(rank),
              now,
              now,
              icon,
              sync_param(EkqGroupSync::New)});
    return guid;
}

// Replaces the contents of results and returns their number. Siblings come out together, highest
// rank first, with id settling equal ranks so that the order is stable between loads.
int TkqDB::load_groups(std::vector<std::unique_ptr<TkqGroup>> &results)
{
    results.clear();
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral(
                     "SELECT guid, parent_folder, original_parent, title, sort_type, rank, can_delete, expanded, "
                     "create_time, update_time, icon, selected, original_rank, cur_sheet, locked FROM groups where ") +
                     live_rows_sql<EkqGroupSync>() + QStringLiteral(" order by parent_folder, rank desc, id"));
    results.reserve(rows.size());
    for (const TkqStringArray &row : rows) {
        // The constructor's order differs from the column order: title is column 3, rank 5,
        // original_rank 12 and sort_type 4. A column added in the middle of the select shifts
        // these indexes, so new ones belong at its end.
        results.push_back(std::make_unique<TkqGroup>(row.value(0),
                                                     row.value(3),
                                                     row.value(1),
                                                     row.value(2),
                                                     db_int(row.value(5)),
                                                     db_int(row.value(12)),
                                                     db_int(row.value(4)),
                                                     db_int(row.value(6)) != 0,
                                                     db_int(row.value(7)) != 0,
                                                     db_int(row.value(11)) != 0,
                                                     db_int(row.value(14)) != 0,
                                                     row.value(10),
                                                     row.value(13)));
    }
    return static_cast<int>(results.size());
}

// The title is bound as a parameter and never joined into the SQL, so quotes in it do no harm to
// the statement.
void TkqDB::update_group_title(const QString &guid, const QString &title)
{
    std::lock_guard guard(m_cs);
    apply_change_rule(m_db, guid, QStringLiteral("title = ?"), {title});
}

void TkqDB::update_group_icon(const QString &guid, const QString &icon)
{
    std::lock_guard guard(m_cs);
    apply_change_rule(m_db, guid, QStringLiteral("icon = ?"), {icon});
}

void TkqDB::update_group_sort_type(const QString &guid, int sort_type)
{
    std::lock_guard guard(m_cs);
    // The number is written into the SQL itself, so the parameter list is empty and
    // apply_change_rule binds only its own state and guid.
    apply_change_rule(m_db, guid, QStringLiteral("sort_type = %1").arg(int_text(sort_type)), {});
}

void TkqDB::update_group_rank(const QString &guid, int rank)
{
    std::lock_guard guard(m_cs);
    apply_change_rule(m_db, guid, QStringLiteral("rank = %1").arg(int_text(rank)), {});
}

// Position and original position are written in one statement, so a reader never finds the new
// parent combined with the old rank.
void TkqDB::update_group_parent(const QString &guid, const QString &new_parent, int new_rank,
                                const QString &original_parent, int original_rank)
{
    std::lock_guard guard(m_cs);
    apply_change_rule(m_db,
                      guid,
                      QStringLiteral("parent_folder = ?, original_parent = ?, rank = ?, original_rank = ?"),
                      {new_parent, original_parent, int_text(new_rank), int_text(original_rank)});
}

// Expansion is local view state. It bypasses apply_change_rule, so opening or closing a folder
// leaves need_sync alone and causes no upload. The selection and the current sheet below work the
// same way.
void TkqDB::update_group_expanded(const QString &guid, bool expanded)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("update groups set expanded = %1 where guid = ?").arg(expanded ? 1 : 0), {guid});
}

void TkqDB::update_group_selected(const QString &guid, bool selected)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("update groups set selected = %1 where guid = ?").arg(selected ? 1 : 0), {guid});
}

void TkqDB::update_group_cur_sheet(const QString &guid, const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("update groups set cur_sheet = ? where guid = ?"), {sheet_guid, guid});
}

// The selection is spread over two tables: folders have a column, while tags and the fixed entries
// keep flags in info. A caller that selects something new must do so after this call.
void TkqDB::deselect_all_groups()
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("update groups set selected = 0"));
    // The prefix 'sel_tag:' is 8 characters long, hence the 8 in substr. LIKE would treat the
    // underscore as a wildcard and match other keys too.
    db_query(m_db,
             QStringLiteral(
                 "update info set value = '0' where key = 'sel_tags_root' or substr(key, 1, 8) = 'sel_tag:'"));
    for (const char *key : {"sel_all", "sel_trash", "sel_inbox", "sel_fav"})
        save_info(QString::fromLatin1(key), false);
}

int TkqDB::get_group_sort_type(const QString &guid)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, QStringLiteral("SELECT sort_type FROM groups where guid = ?"), {guid});
    // An unknown folder reads as sort type 0, which the caller can't tell from a stored 0.
    return rows.isEmpty() ? 0 : db_int(rows.first().value(0));
}

QString TkqDB::get_group_cur_sheet(const QString &guid)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, QStringLiteral("SELECT cur_sheet FROM groups where guid = ?"), {guid});
    return rows.isEmpty() ? QString() : rows.first().value(0);
}

// Gives the highest usn among the folders. Since new_group stores 0, a table with nothing but
// fresh local folders gives 0, while an empty table gives -1.
int TkqDB::get_groups_version()
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, QStringLiteral("select max(usn) from groups"));
    // max() over an empty table still returns one row, holding NULL, so the value has to be tested
    // and not just the number of rows.
    const QString value = rows.isEmpty() ? QString() : rows.first().value(0);
    return value.isEmpty() ? -1 : db_int(value);
}

int TkqDB::get_locked_groups(TkqStringArray &results)
{
    results.clear();
    std::lock_guard guard(m_cs);
    // There is no filter on live rows here, so a locked folder that is waiting for its deletion is
    // listed as well.
    for (const TkqStringArray &row : db_query(m_db, QStringLiteral("SELECT guid FROM groups where locked = 1")))
        results.append(row.value(0));
    return static_cast<int>(results.size());
}

// Appends to results without clearing them, so a caller can collect the children of several
// folders in one list. get_all_children_group_guids does the same, whereas get_locked_groups and
// get_all_trashed_group_guids start afresh.
void TkqDB::get_all_direct_children_group_guids(const QString &root_guid, TkqStringArray &results)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("select guid from groups where parent_folder = ? and ") + live_rows_sql<EkqGroupSync>(),
                 {root_guid});
    for (const TkqStringArray &row : rows)
        results.append(row.value(0));
}

void TkqDB::get_all_children_group_guids(const QString &root_guid, TkqStringArray &results)
{
    std::lock_guard guard(m_cs);
    // Seeding the set with the root keeps it out of its own results if a damaged parent chain
    // leads back to it. Guids already in results are not in the set, so overlapping calls can list
    // a folder twice.
    QSet<QString> seen{root_guid};
    append_descendants(m_db, root_guid, results, seen);
}

int TkqDB::get_all_trashed_group_guids(TkqStringArray &results)
{
    results.clear();
    std::lock_guard guard(m_cs);
    QSet<QString> seen{kTrash};
    // Trashed folders are the live ones below the Trash folder; a folder marked as deleted no
    // longer counts. The Trash itself is not part of the result.
    append_descendants(m_db, kTrash, results, seen);
    return static_cast<int>(results.size());
}

void TkqDB::mark_delete_groups(const TkqStringArray &group_guids)
{
    {
        // All the trees are marked in one transaction. The inner block ends it before the
        // selection flags are written, so those are not part of it.
        TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
        for (const QString &guid : group_guids)
            mark_delete_group_tree(guid);
        transaction.commit();
    }
    deselect_all_groups();
    // Must come after deselect_all_groups, which resets sel_trash along with the other flags. The
    // view then moves to the Trash.
    save_info(QStringLiteral("sel_trash"), true);
    save_info(QStringLiteral("exp_trash"), true);
}

// Removes for good what was marked earlier. The flag picks one matching pair of sheet and folder
// states, so emptying the trash leaves rows of the other kind of deletion in place, and the
// reverse.
void TkqDB::real_delete_groups(bool for_empty_trash)
{
    {
        std::lock_guard guard(m_cs);
        const TkqStringArray sheet_state{
            sync_param(for_empty_trash ? EkqSheetSync::DeletedByEmptyTrash : EkqSheetSync::DeletedWithFolder)};
        const TkqStringArray group_state{
            sync_param(for_empty_trash ? EkqGroupSync::TrashEmptied : EkqGroupSync::Deleted)};
        // History and tag links are found through the sheets' need_sync, so they must go before
        // the sheets. Once the sheet rows are deleted, the subselect would find nothing and these
        // rows would be left behind.
        db_query(m_db,
                 QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid IN (SELECT guid FROM sheets WHERE "
                                "need_sync = ?)"),
                 sheet_state);
        db_query(m_db,
                 QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid IN (SELECT guid FROM sheets WHERE "
                                "need_sync = ?)"),
                 sheet_state);
        db_query(m_db, QStringLiteral("DELETE from sheets where need_sync = ?"), sheet_state);
        // can_delete = 1 spares the Inbox and the Trash, for which sync_groups stores 0, even if
        // they carry the matching state.
        db_query(m_db, QStringLiteral("DELETE from groups where need_sync = ? and can_delete = 1"), group_state);
    }
    // Runs after the block so that the lock taken above is released first.
    vacuum();
}

// Folders without an icon get the default one; the repair goes to the server
// as a change, except for folders never uploaded, which stay new.
void TkqDB::repair_folder_icons()
{
    std::lock_guard guard(m_cs);
    // The CASE sees the state from before the update: new stays new, and synchronised or changed
    // becomes changed. The three states are bound ahead of the special guids because their
    // placeholders come first in the text.
    db_query(m_db,
             QStringLiteral("UPDATE groups SET icon = 'icon-01', need_sync = CASE WHEN need_sync = ? THEN ? ELSE ? "
                            "END WHERE (icon IS NULL OR icon = '') AND ") +
                 live_rows_sql<EkqGroupSync>() + QStringLiteral(" AND guid NOT IN (?, ?, ?)"),
             {sync_param(EkqGroupSync::New),
              sync_param(EkqGroupSync::New),
              sync_param(EkqGroupSync::Changed),
              kInbox,
              kTrash,
              kGuide});
}

// Deleted sheets keep their state: marking them changed would bring them
// back to life.
void TkqDB::pre_process_ranks_of_group(const QString &group_guid, int rank_threadhold, int inc_rank)
{
    std::lock_guard guard(m_cs);
    const QString inc = int_text(inc_rank);
    const TkqStringArray params{group_guid, int_text(rank_threadhold), sync_param(EkqSheetSync::New)};
    // Two statements are needed because new sheets must stay new while the other live ones become
    // changed. No sheet is raised twice: this one skips new sheets and sets the rest to changed,
    // and the second touches only new ones.
    db_query(m_db,
             QStringLiteral("UPDATE sheets SET rank = rank + %1, need_sync = ? WHERE folder = ? and rank > ? and "
                            "need_sync <> ? and ")
                     .arg(inc) +
                 live_rows_sql<EkqSheetSync>(),
             TkqStringArray{sync_param(EkqSheetSync::Changed)} + params);
    db_query(
        m_db,
        QStringLiteral("UPDATE sheets SET rank = rank + %1 WHERE folder = ? and rank > ? and need_sync = ?").arg(inc),
        params);
}

// Merges the server's folder list into the table and returns whether a row was written or deleted.
// response_groups holds the records of the upload being answered, or null if there was none. It
// tells a pending change that the server has received from one still waiting.
bool TkqDB::sync_groups(const TkqDictArray &server_data, const TkqDictArray *response_groups, bool preserve_pending)
{
    struct TkqRespGroup {
        QString name, icon, parent;
    };
    // Remembers what was uploaded for each user folder. A row that still matches it has had its
    // change delivered and can take the server's state.
    QHash<QString, TkqRespGroup> sent;
    // Special folders whose own record was in the upload (the Inbox's sort
    // type).
    QSet<QString> sent_special;
    if (response_groups) {
        for (const auto &rec : *response_groups) {
            if (!rec)
                continue;
            const QString id = rec->value(QStringLiteral("local_id"));
            if (id.isEmpty())
                continue;
            if (is_special_group(id)) {
                sent_special.insert(id);
                continue;
            }
            sent.insert(id,
                        {rec->value(QStringLiteral("name")),
                         rec->value(QStringLiteral("icon")),
                         rec->value(QStringLiteral("primary_directory_local_id"))});
        }
    }

    bool changed = false;
    QSet<QString> present;
    // The whole merge, including the deletions at the end, is one transaction, so a partly merged
    // folder tree is never committed.
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    for (const auto &rec : server_data) {
        if (!rec)
            continue;
        const QString id = rec->value(QStringLiteral("local_id"));
        if (id.isEmpty())
            continue;
        // Noted before any of the early exits below, so a listed folder survives the deletion pass
        // even when its row is left untouched.
        present.insert(id);

        const qint64 usn = db_int64(rec->value(QStringLiteral("usn")));
        const QString name = rec->value(QStringLiteral("name"));
        const QString parent = rec->value(QStringLiteral("primary_directory_local_id"));
        const QString history_parent = rec->value(QStringLiteral("history_primary_directory_id"));
        const qint64 is_locked = db_int64(rec->value(QStringLiteral("is_locked")));
        const qint64 sort_type = db_int64(rec->value(QStringLiteral("sort_type")));
        const qint64 sort = db_int64(rec->value(QStringLiteral("sort")));
        QString icon = rec->value(QStringLiteral("icon"));
        // The default is filled in before the comparison with the stored row. A folder the server
        // lists without an icon thus matches its stored 'icon-01' and isn't rewritten at every
        // sync.
        if (icon.isEmpty() && !is_special_group(id))
            icon = QStringLiteral("icon-01");
        const int can_delete = (id == kInbox || id == kTrash) ? 0 : 1;

        const TkqResults rows = db_query(
            m_db,
            QStringLiteral("SELECT parent_folder, original_parent, title, sort_type, rank, create_time, update_time, "
                           "icon, usn, need_sync, locked FROM groups where guid = ?"),
            {id});
        // The stored times serve as fallback, so a record without times compares equal to its row.
        // A folder not yet in the table passes zeros and may end up with the current time.
        const ServerTimes times = read_server_times(*this,
                                                    *rec,
                                                    rows.isEmpty() ? 0 : db_int64(rows.first().value(5)),
                                                    rows.isEmpty() ? 0 : db_int64(rows.first().value(6)));
        // The order follows the placeholders of full_update, with the guid last for the where
        // clause. The insert below needs a different order, with the guid first, and so has its
        // own list.
        const TkqStringArray full_update_params{parent,
                                                history_parent,
                                                name,
                                                int_text(sort_type),
                                                int_text(sort),
                                                int_text(can_delete),
                                                int_text(times.created),
                                                int_text(times.updated),
                                                icon,
                                                sync_param(EkqGroupSync::Synced),
                                                int_text(usn),
                                                int_text(is_locked),
                                                id};
        const QString full_update = QStringLiteral(
            "UPDATE groups set parent_folder = ?, original_parent = ?, title = ?, sort_type = ?, rank = ?, "
            "can_delete = ?, create_time = ?, update_time = ?, icon = ?, need_sync = ?, usn = ?, locked = ? "
            "where guid = ?");
        if (rows.isEmpty()) {
            db_query(m_db,
                     QStringLiteral(
                         "INSERT INTO groups (guid, parent_folder, original_parent, title, sort_type, rank, "
                         "can_delete, create_time, update_time, expanded, selected, icon, need_sync, usn, locked) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?)"),
                     {id,
                      parent,
                      history_parent,
                      name,
                      int_text(sort_type),
                      int_text(sort),
                      int_text(can_delete),
                      int_text(times.created),
                      int_text(times.updated),
                      icon,
                      sync_param(EkqGroupSync::Synced),
                      int_text(usn),
                      int_text(is_locked)});
            changed = true;
            continue;
        }
        const TkqStringArray &row = rows.first();
        const auto need_sync = sync_state<EkqGroupSync>(row.value(9));
        if (need_sync == EkqGroupSync::Synced) {
            // Numbers are compared as integers, so a different text form of the same value is no
            // difference. Skipping equal rows keeps the return value false when the server sent
            // nothing new.
            const bool same = row.value(0) == parent && row.value(1) == history_parent && row.value(2) == name &&
                              db_int64(row.value(3)) == sort_type && db_int64(row.value(4)) == sort &&
                              db_int64(row.value(5)) == times.created && db_int64(row.value(6)) == times.updated &&
                              row.value(7) == icon && db_int64(row.value(8)) == usn &&
                              db_int64(row.value(10)) == is_locked;
            if (!same) {
                db_query(m_db, full_update, full_update_params);
                changed = true;
            }
            continue;
        }
        if ((need_sync != EkqGroupSync::Changed && need_sync != EkqGroupSync::New) || !response_groups)
            continue; // local changes and pending deletions stay
        const auto sent_it = sent.constFind(id);
        if (sent_it != sent.constEnd()) {
            // Suppose title A was uploaded and the user renamed the folder to B meanwhile. The row
            // no longer matches, so B is kept. If the row matches, the server's record replaces it
            // and the state becomes synchronised.
            if (row.value(2) == sent_it->name && row.value(7) == sent_it->icon && row.value(0) == sent_it->parent) {
                db_query(m_db, full_update, full_update_params);
                changed = true;
            } else if (need_sync == EkqGroupSync::New) {
                // Now on the server; what changed during the upload goes up
                // as an update.
                db_query(m_db,
                         QStringLiteral("UPDATE groups set need_sync = ?, usn = ? where guid = ?"),
                         {sync_param(EkqGroupSync::Changed), int_text(usn), id});
                changed = true;
            }
            continue;
        }
        // Not part of this upload. Trash and the guide never go up as
        // changes, so the server's state is taken; the Inbox's sort type when
        // it was sent. A user folder not in this upload keeps its pending
        // change for its own upload instead of losing it here; one that is
        // already on the server while still marked new goes up as an update.
        if (id == kTrash || id == kGuide || sent_special.contains(id)) {
            // Writes only the sort type and the server's bookkeeping, unlike full_update, so
            // title, icon, position and times of the special folder stay as they are.
            db_query(m_db,
                     QStringLiteral(
                         "UPDATE groups set sort_type = ?, need_sync = ?, usn = ?, locked = ? where guid = ?"),
                     {int_text(sort_type), sync_param(EkqGroupSync::Synced), int_text(usn), int_text(is_locked), id});
            changed = true;
        } else if (need_sync == EkqGroupSync::New) {
            db_query(m_db,
                     QStringLiteral("UPDATE groups set need_sync = ?, usn = ? where guid = ?"),
                     {sync_param(EkqGroupSync::Changed), int_text(usn), id});
            changed = true;
        }
    }

    // Without preserve_pending the server's list counts as complete, and a row missing from it is
    // dropped even with a pending change or deletion. An empty list therefore removes every row
    // that isn't new.
    if (!preserve_pending) {
        // Every row but the new ones, which the server cannot list yet.
        const TkqResults rows = db_query(m_db,
                                         QStringLiteral("SELECT guid FROM groups where need_sync <= ?"),
                                         {sync_param(EkqGroupSync::Changed)});
        for (const TkqStringArray &row : rows) {
            if (present.contains(row.value(0)))
                continue;
            db_query(m_db, QStringLiteral("DELETE FROM groups WHERE guid = ?"), {row.value(0)});
            changed = true;
        }
    }
    transaction.commit();
    return changed;
}

// Rescues live sheets whose folder row is gone, for instance after sync_groups dropped a folder,
// which leaves its sheets alone. Returns true only if sheets were moved.
bool TkqDB::move_orphaned_sheets_to_inbox()
{
    std::lock_guard guard(m_cs);
    if (!m_db)
        return false;
    // The special folders come from the server and may not have their rows
    // yet; "" and local folders are not rows of this table.
    const TkqResults rows = db_query(
        m_db,
        QStringLiteral("SELECT guid FROM sheets WHERE ") + live_rows_sql<EkqSheetSync>() +
            QStringLiteral(" AND folder NOT IN ('', ?, ?, ?) AND folder NOT LIKE 'ext:%' AND folder NOT IN (SELECT "
                           "guid FROM groups) ORDER BY rank DESC, id DESC"),
        {kInbox, kTrash, kGuide});
    if (rows.isEmpty())
        return false;
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    // Each goes to the top; the last taken (the first in its folder's order)
    // ends first.
    for (const TkqStringArray &row : rows)
        update_sheet_group(row.value(0), kInbox, 0);
    transaction.commit();
    return true;
}

// Column order follows group_records, and the ninth column makes it add created_at. These folders
// have no server version yet, so their own usn goes up, unlike in get_need_sync_updated_groups.
TkqDictArray TkqDB::get_need_sync_new_groups()
{
    std::lock_guard guard(m_cs);
    return group_records(*this,
                         db_query(m_db,
                                  QStringLiteral("SELECT guid, title, icon, parent_folder, rank, sort_type, usn, "
                                                 "original_parent, create_time FROM groups where need_sync = ? "
                                                 "order by parent_folder"),
                                  {sync_param(EkqGroupSync::New)}));
}

TkqDictArray TkqDB::get_need_sync_updated_groups()
{
    std::lock_guard guard(m_cs);
    // Every record carries the folder list's version, not its own usn.
    const QString version =
        int_text(db_int64(db_query(m_db, QStringLiteral("SELECT max(usn) FROM groups")).value(0).value(0)));
    TkqDictArray records = group_records(
        *this,
        db_query(m_db,
                 QStringLiteral("SELECT guid, title, icon, parent_folder, rank, sort_type, usn, original_parent FROM "
                                "groups where need_sync = ? and guid <> '2' and guid <> '1'"),
                 {sync_param(EkqGroupSync::Changed)}));
    for (auto &rec : records) {
        // The records are held by shared pointer, so the changes made through rec reach the list
        // that is returned.
        rec->insert(QStringLiteral("usn"), version);
        if (rec->value(QStringLiteral("local_id")) == kInbox) {
            // The Inbox goes up with its sort type only.
            for (const char *key :
                 {"name", "icon", "primary_directory_local_id", "sort", "history_primary_directory_id"})
                rec->remove(QString::fromLatin1(key));
        }
    }
    return records;
}

// States below the live floor are pending deletions, so this is the counterpart of the live-row
// filter in the listings. The rows are only read here; they stay until real_delete_groups or
// sync_groups removes them.
TkqStringArray TkqDB::get_need_sync_deleted_groups()
{
    std::lock_guard guard(m_cs);
    TkqStringArray guids;
    for (const TkqStringArray &row : db_query(m_db,
                                              QStringLiteral("SELECT guid FROM groups where need_sync < ?"),
                                              {sync_param(live_floor<EkqGroupSync>())}))
        guids.append(row.value(0));
    return guids;
}
