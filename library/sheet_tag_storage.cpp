/*
 * Keeps the links between sheets and tags as rows of sheet_tags and merges them with the server's
 * lists. A row's need_sync tells a waiting addition or removal from a synchronised link, and rows
 * below the live floor are hidden from reads. Local edits set that state, get_need_sync_sheet_tags
 * hands out one waiting sheet with its tag list, and the server's answer returns through the sync
 * methods into apply_sheet_tag_ids. The row id gives the order of a sheet's tags. Methods take the
 * database lock again while a caller holds it, so it must be re-entrant.
 */
#include "library/database.h"

#include "core/json_utils.h"
#include "library/db_transaction.h"
#include "library/db_values.h"
#include "library/sheet.h"
#include "library/sheet_storage.h"
#include "library/sync_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

namespace {

// Reads over many sheets bind at most this many guids per statement.
constexpr int kSheetBatch = 50;

// The live-row conditions of the tables these statements join.
const QString kLiveRelation = live_rows_sql<EkqSheetTagSync>(QStringLiteral("st.need_sync"));
// The conditions name the aliases st, t and s, so a statement that uses one must give its table
// that alias.
const QString kLiveTag = live_rows_sql<EkqTagSync>(QStringLiteral("t.need_sync"));
const QString kLiveTaggedSheet = live_rows_sql<EkqSheetSync>(QStringLiteral("s.need_sync"));

QString placeholders(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

// Runs the statement once per batch of sheet guids (its "%1" takes the
// placeholders), each under the lock, so other threads can write between
// batches; stops when on_rows returns false. Raises the database error.
void query_sheet_batches(TkqDB &database, const QString &sql, const TkqStringArray &sheet_guids,
                         const std::function<bool(const TkqResults &)> &on_rows)
{
    // 120 guids run the statement three times, for 50, 50 and 20 of them; an empty list runs
    // nothing. A LIMIT or ORDER BY in the statement applies within one batch, not across the whole
    // list.
    for (int start = 0; start < sheet_guids.size(); start += kSheetBatch) {
        const TkqStringArray batch = sheet_guids.mid(start, kSheetBatch);
        TkqResults rows;
        {
            std::lock_guard guard(database.lock());
            rows = db_query(database.connection(), sql.arg(placeholders(batch.size())), batch);
        }
        if (!on_rows(rows))
            return;
    }
}

// Splits at commas outside double quotes; the quotes stay in the values.
TkqStringArray split_comma_list(const QString &text)
{
    // The text "a,b",c splits into "a,b" and c. Empty text gives one empty value, which
    // parse_tag_id_list drops later.
    TkqStringArray values;
    QString current;
    bool quoted = false;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        if (ch == QLatin1Char(',') && !quoted) {
            values.append(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    values.append(current);
    return values;
}

// A string gives its bare text and another type its JSON text, so the number 12 becomes "12" and
// can be compared with a stored guid.
QString json_element_text(const nlohmann::ordered_json &element)
{
    if (element.is_string())
        return QString::fromStdString(element.get<std::string>());
    return json_to_text(element);
}

} // namespace

// Names sheets that keep no tag links: apply_sheet_tag_ids and get_need_sync_sheet_tags delete the
// rows they find for them. The prefix is matched without regard to case, but the listed guids must
// match exactly.
bool is_tag_free_guide_sheet(const QString &guid)
{
    if (guid.startsWith(QLatin1String("introduction"), Qt::CaseInsensitive))
        return true;
    for (const char *guide : GUIDE_SHEET_GUIDS) {
        if (guid == QLatin1String(guide))
            return true;
    }
    return false;
}

// Ends with a live row for the pair. A missing row is inserted as Added; one below the live floor,
// such as a removal not yet uploaded, turns back into Added and keeps its id. A live row is left
// alone, so adding a tag twice does not make a synchronised link wait again.
void TkqDB::add_tag_to_sheet(const QString &tag_guid, const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT need_sync FROM sheet_tags WHERE sheet_guid = ? AND tag_guid = ?"),
                 {sheet_guid, tag_guid});
    if (rows.isEmpty())
        db_query(
            m_db,
            QStringLiteral("INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES (?, ?, ?, ?)"),
            {sheet_guid, tag_guid, int_text(QDateTime::currentSecsSinceEpoch()), sync_param(EkqSheetTagSync::Added)});
    else if (sync_state<EkqSheetTagSync>(rows.first().value(0)) < live_floor<EkqSheetTagSync>())
        db_query(m_db,
                 QStringLiteral("UPDATE sheet_tags SET need_sync = ? WHERE sheet_guid = ? AND tag_guid = ?"),
                 {sync_param(EkqSheetTagSync::Added), sheet_guid, tag_guid});
}

// Marks the row instead of deleting it, because get_need_sync_sheet_tags needs the row to find the
// removal. The row goes when apply_sheet_tag_ids sees a server list without the tag.
void TkqDB::remove_tag_from_sheet(const QString &tag_guid, const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral("UPDATE sheet_tags SET need_sync = ? WHERE sheet_guid = ? AND tag_guid = ?"),
             {sync_param(EkqSheetTagSync::Removed), sheet_guid, tag_guid});
}

// Deletes the rows outright, waiting removals included, so nothing is left here to tell the server
// about these links.
void TkqDB::remove_sheet_tags_for_sheet(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid = ?"), {sheet_guid});
}

// The inner join leaves out links whose tag has no row in tags, and the two conditions leave out
// removed links and deleted tags. Sorting by st.id gives the order that apply_sheet_tag_ids
// stored.
TkqStringArray TkqDB::get_tag_guids_of_sheet(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    TkqStringArray guids;
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT st.tag_guid FROM sheet_tags st JOIN tags t ON t.guid = st.tag_guid WHERE "
                                "st.sheet_guid = ? AND ") +
                     kLiveRelation + QStringLiteral(" AND ") + kLiveTag + QStringLiteral(" ORDER BY st.id"),
                 {sheet_guid});
    for (const TkqStringArray &row : rows)
        guids.append(row.value(0));
    return guids;
}

// Also counts a link whose tag is not stored here, which the left join keeps with a null t.guid.
// Three live links, one to a live tag, one to an unknown tag and one to a deleted tag, count as 2,
// while get_tag_guids_of_sheet returns 1.
int TkqDB::get_tag_relation_count_of_sheet(const QString &sheet_guid)
{
    std::lock_guard guard(m_cs);
    return db_int(
        db_query(m_db,
                 QStringLiteral("SELECT count(*) FROM sheet_tags st LEFT JOIN tags t ON t.guid = st.tag_guid WHERE "
                                "st.sheet_guid = ? AND ") +
                     kLiveRelation + QStringLiteral(" AND (t.guid IS NULL OR ") + kLiveTag + QStringLiteral(")"),
                 {sheet_guid})
            .value(0)
            .value(0));
}

// Appends to what the hash holds, and a sheet without live tags gets no entry. On a database error
// the whole hash is emptied, earlier content included, so the caller is not left with the tags of
// some batches.
bool TkqDB::get_tag_guids_of_sheets(const TkqStringArray &sheet_guids, QHash<QString, TkqStringArray> &tags)
{
    try {
        query_sheet_batches(*this,
                            QStringLiteral(
                                "SELECT st.sheet_guid, st.tag_guid FROM sheet_tags st JOIN tags t ON t.guid = "
                                "st.tag_guid WHERE st.sheet_guid IN (%1) AND ") +
                                kLiveRelation + QStringLiteral(" AND ") + kLiveTag + QStringLiteral(" ORDER BY st.id"),
                            sheet_guids,
                            [&](const TkqResults &rows) {
                                for (const TkqStringArray &row : rows)
                                    tags[row.value(0)].append(row.value(1));
                                return true;
                            });
        return true;
    } catch (...) {
        tags.clear();
        return false;
    }
}

// A link to a tag not stored here counts too, as in get_tag_relation_count_of_sheet. A database
// error gives false, the same answer as no links.
bool TkqDB::sheets_have_tag_relations(const TkqStringArray &sheet_guids)
{
    bool found = false;
    try {
        query_sheet_batches(*this,
                            QStringLiteral("SELECT 1 FROM sheet_tags st LEFT JOIN tags t ON t.guid = st.tag_guid WHERE "
                                           "st.sheet_guid IN (%1) AND ") +
                                kLiveRelation + QStringLiteral(" AND (t.guid IS NULL OR ") + kLiveTag +
                                QStringLiteral(") LIMIT 1"),
                            sheet_guids,
                            [&](const TkqResults &rows) {
                                found = !rows.isEmpty();
                                return !found;
                            });
    } catch (...) {
        return false;
    }
    return found;
}

int TkqDB::get_sheet_count_of_tag(const QString &tag_guid, const TkqStringArray &locked_groups)
{
    std::lock_guard guard(m_cs);
    const QSet<QString> excluded = excluded_tag_folders(locked_groups);
    // Counted per folder, so the excluded folders (any number of them) need
    // not go into the statement.
    const TkqResults rows = db_query(
        m_db,
        QStringLiteral("SELECT s.folder, count(*) FROM sheet_tags st JOIN sheets s ON s.guid = st.sheet_guid WHERE "
                       "st.tag_guid = ? AND ") +
            kLiveRelation + QStringLiteral(" AND ") + kLiveTaggedSheet + QStringLiteral(" GROUP BY s.folder"),
        {tag_guid});
    int count = 0;
    for (const TkqStringArray &row : rows) {
        if (!excluded.contains(row.value(0)))
            count += db_int(row.value(1));
    }
    return count;
}

// Does the work of get_sheet_count_of_tag for the tags together in one statement. A tag with no
// sheet outside the excluded folders has no entry, so readers must take a missing tag as 0.
QHash<QString, int> TkqDB::get_sheet_counts_of_tags(const TkqStringArray &locked_groups)
{
    std::lock_guard guard(m_cs);
    const QSet<QString> excluded = excluded_tag_folders(locked_groups);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT st.tag_guid, s.folder, count(*) FROM sheet_tags st JOIN sheets s ON s.guid = "
                                "st.sheet_guid WHERE ") +
                     kLiveRelation + QStringLiteral(" AND ") + kLiveTaggedSheet +
                     QStringLiteral(" GROUP BY st.tag_guid, s.folder"));
    QHash<QString, int> counts;
    for (const TkqStringArray &row : rows) {
        if (!excluded.contains(row.value(1)))
            counts[row.value(0)] += db_int(row.value(2));
    }
    return counts;
}

// Adds the sheets that carry at least one of the tags and returns the size of the whole list, not
// the number added. Sheets already in results are sorted in with the new ones. If no guid is left
// after dropping empty ones, the list stays as it was.
int TkqDB::load_sheets_with_tags(const TkqStringArray &tag_guids, const TkqStringArray &locked_groups,
                                 TkqSheetList &results, bool sort_pin, TkqListedText text)
{
    TkqStringArray wanted;
    for (const QString &guid : tag_guids) {
        if (!guid.isEmpty())
            wanted.append(guid);
    }
    if (wanted.isEmpty())
        return static_cast<int>(results.size());

    TkqSheetList read;
    QSet<QString> excluded;
    {
        std::lock_guard guard(m_cs);
        excluded = excluded_tag_folders(locked_groups);
        // Both statements must select the same columns in the same order, because
        // read_listed_sheets reads either result. With several tags a join would return a sheet
        // once for each matching tag; the IN subquery returns it once.
        if (wanted.size() == 1) {
            read_listed_sheets(m_db,
                               QStringLiteral(
                                   "SELECT s.guid, s.folder, s.original_folder, s.rank, s.original_rank, s.version, "
                                   "s.pos, s.create_time, s.update_time, s.need_sync_content, s.content, "
                                   "s.scroll_pos, s.version_content, s.used_ai, s.fav, s.pin FROM sheet_tags st "
                                   "JOIN sheets s ON s.guid = st.sheet_guid WHERE st.tag_guid = ? AND ") +
                                   kLiveRelation + QStringLiteral(" AND ") + kLiveTaggedSheet,
                               wanted,
                               read,
                               text);
        } else {
            read_listed_sheets(
                m_db,
                QStringLiteral("SELECT guid, folder, original_folder, rank, original_rank, version, pos, "
                               "create_time, update_time, need_sync_content, content, scroll_pos, "
                               "version_content, used_ai, fav, pin FROM sheets WHERE %1 AND guid IN (SELECT "
                               "sheet_guid FROM sheet_tags WHERE tag_guid IN (%2) AND %3)")
                    .arg(live_rows_sql<EkqSheetSync>(), placeholders(wanted.size()), live_rows_sql<EkqSheetTagSync>()),
                wanted,
                read,
                text);
        }
    }
    for (TkqSheetPtr &sheet : read) {
        if (!excluded.contains(sheet->group()))
            results.append(std::move(sheet));
    }
    // Pinned sheets come first if sort_pin is set, then the latest update, then the latest
    // creation; full ties keep their order.
    std::stable_sort(results.begin(), results.end(), [sort_pin](const TkqSheetPtr &a, const TkqSheetPtr &b) {
        if (sort_pin && a->pin() != b->pin())
            return a->pin();
        if (a->update_time() != b->update_time())
            return a->update_time() > b->update_time();
        return a->create_time() > b->create_time();
    });
    return static_cast<int>(results.size());
}

// Collects the folders that tag counts and tag lists leave out: the folder "1", the trashed ones,
// and the locked ones with their children. The set absorbs repeats, as when a locked folder is
// also trashed.
QSet<QString> TkqDB::excluded_tag_folders(const TkqStringArray &locked_groups)
{
    std::lock_guard guard(m_cs);
    QSet<QString> excluded{QStringLiteral("1")};
    TkqStringArray folders;
    get_all_trashed_group_guids(folders);
    for (const QString &locked : locked_groups) {
        folders.append(locked);
        get_all_children_group_guids(locked, folders);
    }
    for (const QString &folder : folders)
        excluded.insert(folder);
    return excluded;
}

// Returns one waiting sheet per call, or nullopt when none waits. It does not change the state of
// the sheet it returns, so the same sheet can come back until its rows are settled, for example by
// apply_sheet_tag_ids.
std::optional<TkqDict> TkqDB::get_need_sync_sheet_tags()
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid NOT IN (SELECT guid FROM sheets)"));
    // A sheet whose own metadata waits goes up with its tags through the
    // sheet upload instead.
    const TkqResults rows = db_query(
        m_db,
        QStringLiteral("SELECT st.sheet_guid, s.version, min(st.id) FROM sheet_tags st CROSS JOIN sheets s ON s.guid = "
                       "st.sheet_guid WHERE st.id IN (SELECT id FROM sheet_tags WHERE need_sync < ? OR need_sync > ?) "
                       "AND s.need_sync = ? GROUP BY st.sheet_guid ORDER BY min(st.id)"),
        {sync_param(EkqSheetTagSync::Synced), sync_param(EkqSheetTagSync::Synced), sync_param(EkqSheetSync::Synced)});
    // One row per sheet, the lowest waiting link id first. In SQLite, CROSS JOIN keeps the tables
    // in the written order, so the waiting links are looked up before their sheets.
    for (const TkqStringArray &row : rows) {
        const QString sheet = row.value(0);
        if (is_tag_free_guide_sheet(sheet)) {
            db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid = ?"), {sheet});
            continue;
        }
        // The list is complete, not a difference: with a and b synchronised and c just removed, it
        // holds a and b. Removing the last tag sends an empty list.
        return TkqDict{{QStringLiteral("local_id"), sheet},
                       {QStringLiteral("usn"), int_text(db_int64(row.value(1)))},
                       {QStringLiteral("tag_local_ids"), string_array_to_json_text(get_tag_guids_of_sheet(sheet))}};
    }
    return std::nullopt;
}

// Takes the server's version first, then its tags. The result tells whether the tag rows changed,
// so a new version alone still gives false, as does an unknown or deleted sheet.
bool TkqDB::sync_sheet_tags_from_article(const TkqDict &server_article)
{
    const QString sheet = server_article.value(QStringLiteral("local_id"));
    if (sheet.isEmpty())
        return false;
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db,
                                     QStringLiteral("SELECT version, need_sync FROM sheets WHERE guid = ? AND ") +
                                         live_rows_sql<EkqSheetSync>(),
                                     {sheet});
    if (rows.isEmpty())
        return false;
    if (server_article.contains(QStringLiteral("usn"))) {
        const qint64 version = db_int64(rows.first().value(0));
        const qint64 usn = parse_int(server_article.value(QStringLiteral("usn"))).value_or(version);
        // The answer's version also covers what another computer changed in
        // the sheet since this one last pulled it, and brings none of it: a
        // synchronised sheet takes it only when the links were the one change
        // since; otherwise the pull brings the version with the folder and
        // rank. A sheet whose own change waits takes it: that change goes up
        // over whatever the server holds.
        const bool own_change_waits = sync_state<EkqSheetSync>(rows.first().value(1)) != EkqSheetSync::Synced;
        // With version 7 stored, an answer of 8 is taken. An answer of 9 is taken only if the
        // sheet's own change waits; otherwise 7 stays. An unreadable usn counts as the stored
        // version and changes nothing.
        if (usn > version && (usn == version + 1 || own_change_waits))
            db_query(m_db, QStringLiteral("UPDATE sheets SET version = ? WHERE guid = ?"), {int_text(usn), sheet});
    }
    // A missing key differs from an empty list: without the key the links stay as they are, while
    // an empty list removes the synchronised ones.
    if (!server_article.contains(QStringLiteral("tag_local_ids")))
        return false;
    return apply_sheet_tag_ids(sheet, parse_tag_id_list(server_article.value(QStringLiteral("tag_local_ids"))));
}

bool TkqDB::reconcile_sheet_tags(const QString &sheet_guid, const QString &server_tag_local_ids)
{
    const TkqStringArray ids = parse_tag_id_list(server_tag_local_ids);
    std::lock_guard guard(m_cs);
    return apply_sheet_tag_ids(sheet_guid, ids);
}

// Reads a JSON array or, failing that, a comma list, and returns the ids without repeats in the
// order they first appear. The list 'a', "b",,a gives a and b. The order matters because
// apply_sheet_tag_ids stores the tags in it.
TkqStringArray TkqDB::parse_tag_id_list(const QString &text)
{
    TkqStringArray elements;
    nlohmann::ordered_json json;
    if (!text.trimmed().isEmpty() && parse_json_text(text, json) && json.is_array()) {
        for (const auto &element : json)
            elements.append(json_element_text(element));
    } else {
        elements = split_comma_list(text);
    }
    TkqStringArray ids;
    for (QString element : elements) {
        element = element.trimmed();
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (element.size() >= 2 && ((element.startsWith(QLatin1Char('"')) && element.endsWith(QLatin1Char('"'))) ||
                                    (element.startsWith(QLatin1Char('\'')) && element.endsWith(QLatin1Char('\'')))))
            element = element.mid(1, element.size() - 2);
        if (element.isEmpty() || ids.contains(element))
            continue;
        ids.append(element);
    }
    return ids;
}

// Merges the server's list into the links while local changes that wait stay in force. Suppose a
// is Synced, b Added, c Removed, and the list is c, d: a is deleted, b still waits, c stays
// Removed, and d is inserted as Synced.
bool TkqDB::apply_sheet_tag_ids(const QString &sheet_guid, const TkqStringArray &ids)
{
    std::lock_guard guard(m_cs);
    bool changed = false;
    const TkqResults sheet =
        db_query(m_db, QStringLiteral("SELECT need_sync FROM sheets WHERE guid = ?"), {sheet_guid});
    if (sheet.isEmpty() || sync_state<EkqSheetSync>(sheet.first().value(0)) < live_floor<EkqSheetSync>() ||
        is_tag_free_guide_sheet(sheet_guid)) {
        if (!db_query(m_db, QStringLiteral("SELECT id FROM sheet_tags WHERE sheet_guid = ? LIMIT 1"), {sheet_guid})
                 .isEmpty()) {
            db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid = ?"), {sheet_guid});
            changed = true;
        }
        return changed;
    }

    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    QSet<QString> present;
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT tag_guid, need_sync FROM sheet_tags WHERE sheet_guid = ? ORDER BY id"),
                 {sheet_guid});
    // An Added link the server does not list, and a Removed one it still lists, match neither
    // branch and keep waiting for upload.
    for (const TkqStringArray &row : rows) {
        const QString tag = row.value(0);
        const auto need_sync = sync_state<EkqSheetTagSync>(row.value(1));
        const bool listed = wanted.contains(tag);
        // Removed rows count as present too, so the insert loop below does not bring back a tag
        // whose removal still waits.
        present.insert(tag);
        if (need_sync == EkqSheetTagSync::Added && listed) {
            db_query(m_db,
                     QStringLiteral("UPDATE sheet_tags SET need_sync = ? WHERE sheet_guid = ? AND tag_guid = ?"),
                     {sync_param(EkqSheetTagSync::Synced), sheet_guid, tag});
        } else if ((need_sync < live_floor<EkqSheetTagSync>() || need_sync == EkqSheetTagSync::Synced) && !listed) {
            db_query(m_db,
                     QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid = ? AND tag_guid = ?"),
                     {sheet_guid, tag});
            // A confirmed removal changes nothing visible; a tag removed
            // elsewhere does.
            if (need_sync == EkqSheetTagSync::Synced)
                changed = true;
        }
    }

    const QString now = int_text(QDateTime::currentSecsSinceEpoch());
    for (const QString &tag : ids) {
        if (present.contains(tag))
            continue;
        // A tag with no row here still gets its link; get_tag_guids_of_sheet hides it until the
        // tag is stored.
        const TkqResults tag_rows = db_query(m_db, QStringLiteral("SELECT need_sync FROM tags WHERE guid = ?"), {tag});
        if (!tag_rows.isEmpty() && sync_state<EkqTagSync>(tag_rows.first().value(0)) < live_floor<EkqTagSync>())
            continue; // deleted here: its deletion wins
        db_query(m_db,
                 QStringLiteral(
                     "INSERT OR IGNORE INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES (?, "
                     "?, ?, ?)"),
                 {sheet_guid, tag, now, sync_param(EkqSheetTagSync::Synced)});
        present.insert(tag);
        changed = true;
    }

    // The server's order first, then the active relations it does not list.
    const TkqResults active =
        db_query(m_db,
                 QStringLiteral("SELECT tag_guid, create_time, need_sync FROM sheet_tags WHERE sheet_guid = ? AND ") +
                     live_rows_sql<EkqSheetTagSync>() + QStringLiteral(" ORDER BY id"),
                 {sheet_guid});
    QHash<QString, TkqStringArray> active_by_tag;
    TkqStringArray current;
    for (const TkqStringArray &row : active) {
        active_by_tag.insert(row.value(0), row);
        current.append(row.value(0));
    }
    // With the list b, a and the current tags a, b, c, the order becomes b, a, c. Listed ids
    // without a live row, such as a waiting removal, are passed over.
    TkqStringArray order;
    for (const QString &tag : ids) {
        if (active_by_tag.contains(tag) && !order.contains(tag))
            order.append(tag);
    }
    for (const QString &tag : current) {
        if (!order.contains(tag))
            order.append(tag);
    }
    if (order != current) {
        // The order lives in the row ids, so a new order means writing the live rows again. Their
        // create_time and need_sync are carried over, so a waiting addition still waits. Removed
        // rows fall outside the delete's condition and stay.
        db_query(m_db,
                 QStringLiteral("DELETE FROM sheet_tags WHERE sheet_guid = ? AND ") + live_rows_sql<EkqSheetTagSync>(),
                 {sheet_guid});
        for (const QString &tag : order) {
            const TkqStringArray &row = active_by_tag[tag];
            db_query(m_db,
                     QStringLiteral(
                         "INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES (?, ?, ?, "
                         "?)"),
                     {sheet_guid, tag, row.value(1), row.value(2)});
        }
        changed = true;
    }
    return changed;
}

// Deletes the rows instead of marking them, so none is left to upload as a deletion. The tags
// themselves stay.
void TkqDB::clear_sheets()
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("delete from sheet_tags"));
    db_query(m_db, QStringLiteral("delete from sheets"));
    db_query(m_db, QStringLiteral("delete from sheets_history"));
    db_query(m_db, QStringLiteral("delete from ai_chat"));
}

// If the sheet's own change waits, just the version and tags are taken from the article, so that
// change is not overwritten. A synchronised sheet takes the whole article through sync_sheet.
bool TkqDB::sync_sheet_from_tag_conflict(const TkqDict &server_article)
{
    const QString sheet = server_article.value(QStringLiteral("local_id"));
    if (sheet.isEmpty())
        return false;
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT need_sync FROM sheets WHERE guid = ? AND ") + live_rows_sql<EkqSheetSync>(),
                 {sheet});
    if (rows.isEmpty())
        return false;
    if (sync_state<EkqSheetSync>(rows.first().value(0)) != EkqSheetSync::Synced)
        return sync_sheet_tags_from_article(server_article);
    return sync_sheet(server_article);
}
