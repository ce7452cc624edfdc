/*
 * Stores tags and their links to sheets, and reconciles both with a server. A local edit writes
 * the row and records in need_sync that something is pending, with dirty_fields telling which of
 * title, colour and rank still have to go up. The get_need_sync_* methods turn that into records
 * to send; sync_tag, sync_tag_order and cancel_tag_update then compare the row with what was sent,
 * so an edit made in between stays marked. sync_tags merges a whole server list. A deleted tag
 * that was not New stays as a row below the live floor, so that its deletion can be sent. Queries
 * run under m_cs or inside a TkqDBTransaction, and m_pending_new_tags caches whether a New tag
 * exists.
 */
#include "library/database.h"

#include "core/guid.h"
#include "core/json_utils.h"
#include "core/text_segmentation.h"
#include "library/db_errors.h"
#include "library/db_transaction.h"
#include "library/db_values.h"
#include "library/sync_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

namespace {

// Bits of tags.dirty_fields, combined with |: a title and a rank that still have to go up give 1 |
// 4 = 5. They are stored in rows, so renumbering them would change the meaning of existing
// databases.
constexpr int kTitleBit = 1;
constexpr int kColorBit = 2;
constexpr int kRankBit = 4;
constexpr int kAllBits = kTitleBit | kColorBit | kRankBit;

// create_time and guid settle ties between equal ranks, so repeated reads give the same order.
// sync_tag_order compares positions with the order sent from this query, so its ORDER BY has to
// stay the same as this one.
const QString kLiveTagsOrdered = QStringLiteral("SELECT guid, rank FROM tags WHERE ") + live_rows_sql<EkqTagSync>() +
                                 QStringLiteral(" ORDER BY rank, create_time, guid");

qint64 now_seconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A changed row written before the field bits existed counts as all changed.
int effective_bits(EkqTagSync need_sync, int dirty_fields)
{
    // Changed with 0 gives 7, Changed with 2 stays 2. A New tag with 0 stays at 0, because it goes
    // up whole and not field by field.
    return (need_sync == EkqTagSync::Changed && dirty_fields == 0) ? kAllBits : dirty_fields;
}

// A synchronised tag becomes changed; a new or changed one keeps its state.
QString marked_changed(EkqTagSync need_sync)
{
    // New has to survive an edit: get_need_sync_new_tags selects by that state, and as Changed the
    // tag would be sent as an update instead of a new tag.
    return sync_param(need_sync == EkqTagSync::Synced ? EkqTagSync::Changed : need_sync);
}

// What a changed tag becomes once the answer settled its fields: still
// changed while some field bits remain.
QString settled_state(int bits)
{
    // This holds for a New tag as well: with its three fields settled, 0 bits make it Synced,
    // while a title edited during the upload leaves bit 1 and makes it Changed.
    return sync_param(bits ? EkqTagSync::Changed : EkqTagSync::Synced);
}

// Letter case is ignored because new_tag stores the colour as given while update_tag_color and the
// server paths store it upper-cased; a strict comparison would report a change where there is
// none.
bool same_color(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A server rank: present and not negative.
std::optional<qint64> server_rank(const TkqDict &record)
{
    // A missing, unreadable or negative rank gives nullopt, and the callers then keep the local
    // rank or place the tag after the highest one. 0 is a valid rank, the first position.
    if (!record.contains(QStringLiteral("rank")))
        return std::nullopt;
    const std::optional<qint64> rank = parse_int(record.value(QStringLiteral("rank")));
    return (rank && *rank >= 0) ? rank : std::nullopt;
}

// A usn that parse_int cannot read counts as 0, the value new_tag also gives to a tag that has not
// been sent.
qint64 server_usn(const TkqDict &record)
{
    return parse_int(record.value(QStringLiteral("usn"))).value_or(0);
}

// Falls back to now when created_at is missing or comes out as kqZeroDateTime, so that an
// unreadable date does not push the tag ahead of others of equal rank, where create_time decides.
qint64 creation_seconds(const TkqDB &database, const TkqDict &record, qint64 now)
{
    if (!record.contains(QStringLiteral("created_at")))
        return now;
    const TDateTime created = database.str_to_date(record.value(QStringLiteral("created_at")));
    return created == kqZeroDateTime ? now : datetime_to_unix(created);
}

// Sets a live tag's title or colour and marks the field changed; a new tag
// stays new. A deleted tag keeps its values.
void mark_tag_field(sqlite3 *conn, const QString &guid, const QString &column, const QString &value, int bit)
{
    const TkqResults rows = db_query(conn, QStringLiteral("SELECT need_sync FROM tags WHERE guid = ?"), {guid});
    if (rows.isEmpty())
        return;
    const auto need_sync = sync_state<EkqTagSync>(rows.first().value(0));
    if (need_sync < live_floor<EkqTagSync>())
        return;
    // The column name goes in through arg() because a placeholder cannot stand for an identifier;
    // the callers pass fixed names. The bit is or-ed in so that earlier unsent changes stay
    // marked: a rank change (4) followed by a title change gives 4 | 1 = 5. The field is marked
    // even when the new value equals the old one.
    db_query(conn,
             QStringLiteral("UPDATE tags SET %1 = ?, need_sync = ?, dirty_fields = dirty_fields | ? WHERE guid = ?")
                 .arg(column),
             {value, marked_changed(need_sync), int_text(bit), guid});
}

// Key of the info entry that says whether this tag is selected in the tree. sync_tags builds the
// same prefix in SQL to join info with tags, so the two have to change together.
QString info_sel_tag(const QString &guid)
{
    return QStringLiteral("sel_tag:") + guid;
}

} // namespace

// The key under which two titles count as the same tag; titles that differ just in letter case
// share it. sync_tags uses it to match a New local tag with a server tag that has another guid.
QString tag_title_key(const QString &title)
{
    return collapse_and_truncate(title, 0).toLower();
}

// Writes the array as JSON text, [] when it is empty. get_need_sync_tag_order puts the tag order
// into this form, and sync_tag_order parses the sent order back from it.
QString string_array_to_json_text(const TkqStringArray &array)
{
    QString out = QStringLiteral("[");
    for (int i = 0; i < array.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        append_json_string(out, array[i]);
    }
    out += QLatin1Char(']');
    return out;
}

// Returns the live tags in the order of kLiveTagsOrdered, with the values as database text. The
// row indexes follow the column list of the SELECT, so a new column has to be added in both
// places.
TkqDictArray TkqDB::load_tags()
{
    std::lock_guard guard(m_cs);
    TkqDictArray tags;
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT guid, title, color, rank, usn, create_time FROM tags WHERE ") +
                     live_rows_sql<EkqTagSync>() + QStringLiteral(" ORDER BY rank, create_time, guid"));
    for (const TkqStringArray &row : rows) {
        tags.append(std::make_shared<TkqDict>(TkqDict{{QStringLiteral("guid"), row.value(0)},
                                                      {QStringLiteral("title"), row.value(1)},
                                                      {QStringLiteral("color"), row.value(2)},
                                                      {QStringLiteral("rank"), row.value(3)},
                                                      {QStringLiteral("usn"), row.value(4)},
                                                      {QStringLiteral("create_time"), row.value(5)}}));
    }
    return tags;
}

// Returns the guid of the new tag, or an empty string when the database failed. Renumbering and
// insert share one transaction, so a failure does not leave the ranks half renumbered.
QString TkqDB::new_tag(const QString &title, const QString &color)
{
    const QString guid = new_guid_text(true).toLower();
    const QString now = int_text(now_seconds());
    try {
        TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
        // Close the gaps first, so the new tag's rank is its position.
        const TkqResults rows = db_query(m_db, kLiveTagsOrdered);
        // Live tags ranked 0, 2, 5 become 0, 1, 2, and the new tag gets 3. need_sync and
        // dirty_fields are not touched, so closing gaps does not by itself mark a tag for upload.
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].value(1) == int_text(i))
                continue;
            db_query(m_db, QStringLiteral("UPDATE tags SET rank = ? WHERE guid = ?"), {int_text(i), rows[i].value(0)});
        }
        db_query(m_db,
                 QStringLiteral("INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, "
                                "usn) VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                 {guid, title, color, int_text(rows.size()), now, now, sync_param(EkqTagSync::New)});
        transaction.commit();
        // Set after the commit, so that a rolled back insert does not leave the cache claiming a
        // new tag. No query is needed, since a New row has just been written.
        m_pending_new_tags = 1;
        return guid;
    } catch (const std::exception &error) {
        // Nothing was created; the user still hears why.
        report_db_error(error);
        return QString();
    }
}

void TkqDB::update_tag_title(const QString &guid, const QString &title)
{
    std::lock_guard guard(m_cs);
    mark_tag_field(m_db, guid, QStringLiteral("title"), title, kTitleBit);
}

// The colour is stored upper-cased, the same form sync_tag and sync_tags give to server colours.
void TkqDB::update_tag_color(const QString &guid, const QString &color)
{
    std::lock_guard guard(m_cs);
    mark_tag_field(m_db, guid, QStringLiteral("color"), color.toUpper(), kColorBit);
}

void TkqDB::update_tag_rank(const QString &guid, int rank)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(m_db, QStringLiteral("SELECT rank, need_sync FROM tags WHERE guid = ?"), {guid});
    if (rows.isEmpty())
        return;
    const auto need_sync = sync_state<EkqTagSync>(rows.first().value(1));
    // A deleted tag still takes its new rank, but its state and field bits stay as they are;
    // marking it changed would bring it back and lose the pending deletion.
    if (need_sync < live_floor<EkqTagSync>()) {
        if (db_int(rows.first().value(0)) != rank)
            db_query(m_db, QStringLiteral("UPDATE tags SET rank = ? WHERE guid = ?"), {int_text(rank), guid});
        return;
    }
    // Marked also when unchanged: the whole order goes up.
    db_query(m_db,
             QStringLiteral("UPDATE tags SET rank = ?, need_sync = ?, dirty_fields = dirty_fields | ? WHERE guid = ?"),
             {int_text(rank), marked_changed(need_sync), int_text(kRankBit), guid});
}

// Lowers the version of each Synced or Changed sheet linked to the tag by one; a null version
// counts as 0 and becomes -1. The sheets are found through sheet_tags, whatever the state of the
// link, so this has to run before the links are deleted.
void TkqDB::lower_sheet_versions_of_tag(const QString &guid)
{
    if (guid.isEmpty())
        return;
    std::lock_guard guard(m_cs);
    db_query(m_db,
             QStringLiteral(
                 "UPDATE sheets SET version = COALESCE(version, 0) - 1 WHERE need_sync IN (?, ?) AND guid IN "
                 "(SELECT sheet_guid FROM sheet_tags WHERE tag_guid = ?)"),
             {sync_param(EkqSheetSync::Synced), sync_param(EkqSheetSync::Changed), guid});
}

// Deletes tags in a way the server can still be told about. Unknown guids are skipped, and the
// whole list succeeds or fails as one transaction.
void TkqDB::mark_delete_tags(const TkqStringArray &tag_guids)
{
    // Declared before the transaction and therefore destroyed after it, so the recount sees the
    // committed or rolled back rows. It also runs on an early return or an exception; the other
    // methods here that can remove or settle New tags use the same guard.
    const auto recount_new_tags = qScopeGuard([this] { recount_pending_new_tags(); });
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    for (const QString &guid : tag_guids) {
        const TkqResults rows = db_query(m_db, QStringLiteral("SELECT need_sync FROM tags WHERE guid = ?"), {guid});
        if (rows.isEmpty())
            continue;
        lower_sheet_versions_of_tag(guid);
        // A New tag has not been confirmed by the server, so there is no deletion to send and its
        // rows can go at once.
        if (sync_state<EkqTagSync>(rows.first().value(0)) == EkqTagSync::New) {
            db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE tag_guid = ?"), {guid});
            db_query(m_db, QStringLiteral("DELETE FROM tags WHERE guid = ?"), {guid});
        } else {
            // The rows stay, with the tag as Deleted and its links as Removed, because
            // get_need_sync_deleted_tags reads the guid and usn to send from them.
            db_query(m_db,
                     QStringLiteral("UPDATE sheet_tags SET need_sync = ? WHERE tag_guid = ?"),
                     {sync_param(EkqSheetTagSync::Removed), guid});
            db_query(m_db,
                     QStringLiteral("UPDATE tags SET need_sync = ? WHERE guid = ?"),
                     {sync_param(EkqTagSync::Deleted), guid});
        }
    }
    transaction.commit();
}

// Removes tags and links whatever their sync state, which leaves nothing of them to send. For a
// deletion that still has to reach the server, mark_delete_tags is the one to call.
void TkqDB::real_delete_tags(const TkqStringArray &tag_guids)
{
    const auto recount_new_tags = qScopeGuard([this] { recount_pending_new_tags(); });
    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    bool selected = false;
    for (const QString &guid : tag_guids) {
        if (load_info_bool(info_sel_tag(guid)))
            selected = true;
        lower_sheet_versions_of_tag(guid);
        db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE tag_guid = ?"), {guid});
        db_query(m_db, QStringLiteral("DELETE FROM tags WHERE guid = ?"), {guid});
    }
    // One selected tag among the removed ones is enough to move the selection to the tags root;
    // otherwise the tree would be left with a selection that points at a tag that is gone.
    if (selected) {
        deselect_all_groups();
        save_info(QStringLiteral("sel_tags_root"), true);
    }
    transaction.commit();
}

// Gives the sheets of from_guid a live link to to_guid, then marks from_guid as deleted. Empty
// guids and a merge into itself, also when the guids differ just in letter case, do nothing.
void TkqDB::merge_tag(const QString &from_guid, const QString &to_guid)
{
    const auto recount_new_tags = qScopeGuard([this] { recount_pending_new_tags(); });
    // Merging a tag into itself would only delete it.
    if (from_guid.isEmpty() || to_guid.isEmpty() || from_guid.compare(to_guid, Qt::CaseInsensitive) == 0)
        return;
    const QString now = int_text(now_seconds());
    {
        // The block ends this transaction before mark_delete_tags opens its own. The new links are
        // committed first, so if the deletion fails the sheets carry both tags and none loses its
        // tag.
        TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
        // Sheets with a live link to the source and no live link to the target. A link to the
        // target that waits for removal counts as none here, which is why the loop looks the pair
        // up again.
        const TkqResults sheets =
            db_query(m_db,
                     QStringLiteral("SELECT sheet_guid FROM sheet_tags WHERE tag_guid = ? AND %1 AND sheet_guid NOT IN "
                                    "(SELECT sheet_guid FROM sheet_tags WHERE tag_guid = ? AND %1)")
                         .arg(live_rows_sql<EkqSheetTagSync>()),
                     {from_guid, to_guid});
        for (const TkqStringArray &row : sheets) {
            const QString sheet = row.value(0);
            const TkqResults pair =
                db_query(m_db,
                         QStringLiteral("SELECT need_sync FROM sheet_tags WHERE sheet_guid = ? AND tag_guid = ?"),
                         {sheet, to_guid});
            // A link waiting for removal is turned back to Added in place, so that the pair does
            // not get a second row and its removal is no longer sent.
            if (!pair.isEmpty() && sync_state<EkqSheetTagSync>(pair.first().value(0)) < live_floor<EkqSheetTagSync>())
                db_query(m_db,
                         QStringLiteral("UPDATE sheet_tags SET need_sync = ? WHERE sheet_guid = ? AND tag_guid = ?"),
                         {sync_param(EkqSheetTagSync::Added), sheet, to_guid});
            else
                db_query(m_db,
                         QStringLiteral(
                             "INSERT OR IGNORE INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) "
                             "VALUES (?, ?, ?, ?)"),
                         {sheet, to_guid, now, sync_param(EkqSheetTagSync::Added)});
        }
        transaction.commit();
    }
    mark_delete_tags({from_guid});
}

// Each record holds text, color and rank together. These are the keys sync_tag looks for in
// requested_tag, so the answer to such a record can settle all three fields at once.
TkqDictArray TkqDB::get_need_sync_new_tags()
{
    std::lock_guard guard(m_cs);
    TkqDictArray records;
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral(
                     "SELECT guid, title, color, rank FROM tags WHERE need_sync = ? ORDER BY rank, create_time, guid"),
                 {sync_param(EkqTagSync::New)});
    for (const TkqStringArray &row : rows) {
        records.append(std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), row.value(0)},
                                                         {QStringLiteral("text"), row.value(1)},
                                                         {QStringLiteral("color"), row.value(2)},
                                                         {QStringLiteral("rank"), int_text(db_int64(row.value(3)))}}));
    }
    return records;
}

// Each record carries one changed field: the title first, then the colour, then the rank. A tag
// with bits 7 sends its title; when sync_tag has settled that, 6 is left and the colour goes next,
// then 4 and the rank. A tag may therefore need up to three rounds to become Synced.
TkqDictArray TkqDB::get_need_sync_updated_tags()
{
    std::lock_guard guard(m_cs);
    TkqDictArray records;
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT guid, title, color, rank, usn, dirty_fields FROM tags WHERE need_sync = ? "
                                "ORDER BY rank, create_time, guid"),
                 {sync_param(EkqTagSync::Changed)});
    for (const TkqStringArray &row : rows) {
        int bits = db_int(row.value(5));
        // The full mask is written back, not just used for this record. With 0 left in the row, a
        // later title edit would store 0 | 1 = 1, and the colour and rank would no longer count as
        // changed.
        if (bits == 0) {
            bits = kAllBits;
            db_query(m_db,
                     QStringLiteral("UPDATE tags SET dirty_fields = ? WHERE guid = ? AND need_sync = ?"),
                     {int_text(bits), row.value(0), sync_param(EkqTagSync::Changed)});
        }
        auto rec = std::make_shared<TkqDict>();
        rec->insert(QStringLiteral("local_id"), row.value(0));
        rec->insert(QStringLiteral("usn"), int_text(db_int64(row.value(4))));
        if (bits & kTitleBit)
            rec->insert(QStringLiteral("text"), row.value(1));
        else if (bits & kColorBit)
            rec->insert(QStringLiteral("color"), row.value(2));
        else if (bits & kRankBit)
            rec->insert(QStringLiteral("rank"), int_text(db_int64(row.value(3))));
        records.append(rec);
    }
    return records;
}

// Tags below the live floor are kept in the table for this: the server needs their guid and usn to
// delete its own copy.
TkqDictArray TkqDB::get_need_sync_deleted_tags()
{
    std::lock_guard guard(m_cs);
    TkqDictArray records;
    const TkqResults rows = db_query(m_db,
                                     QStringLiteral("SELECT guid, usn FROM tags WHERE need_sync < ? ORDER BY id"),
                                     {sync_param(live_floor<EkqTagSync>())});
    for (const TkqStringArray &row : rows) {
        records.append(std::make_shared<TkqDict>(TkqDict{{QStringLiteral("local_id"), row.value(0)},
                                                         {QStringLiteral("usn"), int_text(db_int64(row.value(1)))}}));
    }
    return records;
}

// Gives the full order of live tags when at least one Changed tag has its rank marked, otherwise
// nullopt. A New tag does not trigger it, but is listed at its place once the order goes up.
std::optional<TkqDict> TkqDB::get_need_sync_tag_order()
{
    std::lock_guard guard(m_cs);
    if (db_query(m_db,
                 QStringLiteral("SELECT id FROM tags WHERE need_sync = ? AND (dirty_fields & ?) <> 0 LIMIT 1"),
                 {sync_param(EkqTagSync::Changed), int_text(kRankBit)})
            .isEmpty())
        return std::nullopt;
    TkqStringArray guids;
    for (const TkqStringArray &row : db_query(m_db, kLiveTagsOrdered)) {
        // An empty guid is left out because sync_tag_order refuses a list that contains one, and a
        // single such row would make the whole answer unusable.
        if (!row.value(0).isEmpty())
            guids.append(row.value(0));
    }
    // The order usn is the one stored by update_tag_order_usn, or 0 when no order has been
    // synchronised yet.
    return TkqDict{{QStringLiteral("order_usn"), int_text(load_info_int(QStringLiteral("tag_order_usn"), 0))},
                   {QStringLiteral("tag_local_ids"), string_array_to_json_text(guids)}};
}

// m_pending_new_tags is 1 for yes, 0 for no and negative for unknown. A known value is returned
// without taking m_cs or querying, which keeps frequent calls cheap; an unknown one is looked up
// and stored.
bool TkqDB::has_pending_new_tags()
{
    const int known = m_pending_new_tags.load();
    if (known >= 0)
        return known == 1;
    std::lock_guard guard(m_cs);
    const bool pending =
        !db_query(m_db, QStringLiteral("SELECT 1 FROM tags WHERE need_sync = ? LIMIT 1"), {sync_param(EkqTagSync::New)})
             .isEmpty();
    m_pending_new_tags = pending ? 1 : 0;
    return pending;
}

void TkqDB::recount_pending_new_tags()
{
    std::lock_guard guard(m_cs);
    // Unknown until the count succeeds: a failed read must not say "none".
    m_pending_new_tags = -1;
    // This runs from scope guards, possibly while another exception is unwinding, and an exception
    // leaving a destructor there would end the program. So a failure is swallowed, and
    // has_pending_new_tags queries again on its next call.
    try {
        m_pending_new_tags = db_query(m_db,
                                      QStringLiteral("SELECT 1 FROM tags WHERE need_sync = ? LIMIT 1"),
                                      {sync_param(EkqTagSync::New)})
                                     .isEmpty()
                                 ? 0
                                 : 1;
    } catch (...) {
    }
}

// New, Changed and Deleted tags count alike, and so do added or removed links. The second query is
// skipped when the first already finds a row.
bool TkqDB::has_pending_tag_changes()
{
    std::lock_guard guard(m_cs);
    return !db_query(m_db,
                     QStringLiteral("SELECT 1 FROM tags WHERE need_sync <> ? LIMIT 1"),
                     {sync_param(EkqTagSync::Synced)})
                .isEmpty() ||
           !db_query(m_db,
                     QStringLiteral("SELECT 1 FROM sheet_tags WHERE need_sync <> ? LIMIT 1"),
                     {sync_param(EkqSheetTagSync::Synced)})
                .isEmpty();
}

// Sets the usn alone; need_sync and dirty_fields stay, so pending local changes still go up.
void TkqDB::update_tag_usn(const QString &guid, int usn)
{
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("UPDATE tags SET usn = ? WHERE guid = ?"), {int_text(usn), guid});
}

// A negative usn is stored as 0, the same value get_need_sync_tag_order assumes when nothing is
// stored.
void TkqDB::update_tag_order_usn(int usn)
{
    save_info(QStringLiteral("tag_order_usn"), std::max(usn, 0));
}

// Runs once per database, remembered by the tag_order_sync_v2 entry. When the server has no order
// yet, the rank of each live tag is marked, so that get_need_sync_tag_order sends the local order;
// otherwise the server's order is left to come in through sync.
void TkqDB::prepare_tag_order_sync(bool has_server_order_usn, int order_usn)
{
    std::lock_guard guard(m_cs);
    if (load_info_bool(QStringLiteral("tag_order_sync_v2")))
        return;
    if (!has_server_order_usn || order_usn == 0) {
        // Synced tags become Changed with the rank bit, so 0 turns into 4 and title and colour are
        // not sent. New tags stay New and go up as such.
        db_query(m_db,
                 QStringLiteral("UPDATE tags SET need_sync = CASE WHEN need_sync = ? THEN ? ELSE need_sync END, "
                                "dirty_fields = dirty_fields | ? WHERE ") +
                     live_rows_sql<EkqTagSync>(),
                 {sync_param(EkqTagSync::Synced), sync_param(EkqTagSync::Changed), int_text(kRankBit)});
    }
    // Saved last, so that an UPDATE that throws leaves the step to be tried again.
    save_info(QStringLiteral("tag_order_sync_v2"), true);
}

// Drops the stored order usn along with the tags and links, since it describes an order that no
// longer exists here; the next order sent starts from 0. The lock is declared after the scope
// guard and is released before the recount.
void TkqDB::clear_tags()
{
    const auto recount_new_tags = qScopeGuard([this] { recount_pending_new_tags(); });
    std::lock_guard guard(m_cs);
    db_query(m_db, QStringLiteral("DELETE FROM sheet_tags"));
    db_query(m_db, QStringLiteral("DELETE FROM tags"));
    db_query(m_db, QStringLiteral("DELETE FROM info WHERE key = ?"), {QStringLiteral("tag_order_usn")});
}

// Applies the server's answer for one tag that was sent. requested_tag is what was sent, and a
// field that no longer equals it was edited while the request was under way. Returns false when
// the answer lacks guid, text or colour, or when the tag is deleted here; true when the row was
// written.
bool TkqDB::sync_tag(const TkqDict &server_tag, const TkqDict &requested_tag)
{
    const auto recount_new_tags = qScopeGuard([this] { recount_pending_new_tags(); });
    const QString guid = server_tag.value(QStringLiteral("local_id"));
    const QString text = server_tag.value(QStringLiteral("text"));
    const QString color = server_tag.value(QStringLiteral("color")).toUpper();
    const std::optional<qint64> rank = server_rank(server_tag);
    const QString usn = int_text(server_usn(server_tag));
    if (guid.isEmpty() || text.isEmpty() || color.isEmpty())
        return false;

    std::lock_guard guard(m_cs);
    const TkqResults rows = db_query(
        m_db, QStringLiteral("SELECT title, color, rank, need_sync, dirty_fields FROM tags WHERE guid = ?"), {guid});
    if (rows.isEmpty()) {
        // Removed here while it was uploaded: its deletion goes up next.
        const qint64 now = now_seconds();
        // Without a server rank the tag goes after the highest stored one: a maximum of 4 gives 5,
        // and an empty table, whose max() is NULL, gives 0. The row is inserted as Deleted, so
        // that the deletion can carry the usn the server just assigned.
        qint64 new_rank = 0;
        if (rank) {
            new_rank = *rank;
        } else {
            const QString max_rank = db_query(m_db, QStringLiteral("SELECT max(rank) FROM tags")).value(0).value(0);
            new_rank = max_rank.isEmpty() ? 0 : db_int64(max_rank) + 1;
        }
        db_query(m_db,
                 QStringLiteral("INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, usn) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {guid,
                  text,
                  color,
                  int_text(new_rank),
                  int_text(creation_seconds(*this, server_tag, now)),
                  int_text(now),
                  sync_param(EkqTagSync::Deleted),
                  usn});
        return true;
    }
    const TkqStringArray &row = rows.first();
    const auto need_sync = sync_state<EkqTagSync>(row.value(3));
    // The local deletion wins over the answer. The usn is still taken over, because
    // get_need_sync_deleted_tags sends it with the deletion.
    if (need_sync < live_floor<EkqTagSync>()) {
        db_query(m_db, QStringLiteral("UPDATE tags SET usn = ? WHERE guid = ?"), {usn, guid});
        return false;
    }
    const QString cur_title = row.value(0);
    const QString cur_color = row.value(1);
    const qint64 cur_rank = db_int64(row.value(2));
    // For a Changed tag with bits 5 whose title "A" was sent: if the title is still "A", bit 1 is
    // cleared, 4 remains, and the tag stays Changed for its rank. If it is "B" by now, bit 1 stays
    // and "B" goes up next time.
    int bits = effective_bits(need_sync, db_int(row.value(4)));
    // Only the fields that were sent are settled by the answer; each stays
    // marked when it changed again since it was sent.
    if (requested_tag.contains(QStringLiteral("text"))) {
        if (cur_title == requested_tag.value(QStringLiteral("text")))
            bits &= ~kTitleBit;
        else
            bits |= kTitleBit;
    }
    if (requested_tag.contains(QStringLiteral("color"))) {
        if (same_color(cur_color, requested_tag.value(QStringLiteral("color"))))
            bits &= ~kColorBit;
        else
            bits |= kColorBit;
    }
    if (requested_tag.contains(QStringLiteral("rank"))) {
        // A sent rank that cannot be read falls back to the current one and so counts as settled.
        const qint64 sent_rank = parse_int(requested_tag.value(QStringLiteral("rank"))).value_or(cur_rank);
        if (cur_rank == sent_rank)
            bits &= ~kRankBit;
        else
            bits |= kRankBit;
    }
    // A field that is still marked keeps the local value; the others take the server's, which may
    // differ from what was sent. The rank stays local also when the answer has none.
    const QString new_title = (bits & kTitleBit) ? cur_title : text;
    const QString new_color = (bits & kColorBit) ? cur_color : color;
    const qint64 new_rank = (!(bits & kRankBit) && rank) ? *rank : cur_rank;
    db_query(m_db,
             QStringLiteral(
                 "UPDATE tags SET title = ?, color = ?, rank = ?, need_sync = ?, dirty_fields = ?, usn = ? WHERE "
                 "guid = ?"),
             {new_title, new_color, int_text(new_rank), settled_state(bits), int_text(bits), usn, guid});
    return true;
}

// Gives up on an update without taking server values: the fields that were sent and have not
// changed since lose their mark. With bits 3 and the title sent, 2 remains and the colour still
// goes up. Tags in other states than Changed are left alone. Once the tag is Synced, the next
// sync_tags overwrites the local value with the server's.
void TkqDB::cancel_tag_update(const QString &guid, const TkqDict &requested_tag)
{
    std::lock_guard guard(m_cs);
    const TkqResults rows =
        db_query(m_db,
                 QStringLiteral("SELECT title, color, rank, dirty_fields FROM tags WHERE guid = ? AND need_sync = ?"),
                 {guid, sync_param(EkqTagSync::Changed)});
    if (rows.isEmpty())
        return;
    const TkqStringArray &row = rows.first();
    int bits = effective_bits(EkqTagSync::Changed, db_int(row.value(3)));
    if (requested_tag.contains(QStringLiteral("text")) && requested_tag.value(QStringLiteral("text")) == row.value(0))
        bits &= ~kTitleBit;
    if (requested_tag.contains(QStringLiteral("color")) &&
        same_color(requested_tag.value(QStringLiteral("color")), row.value(1)))
        bits &= ~kColorBit;
    // An unreadable sent rank becomes -1, which equals no rank from 0 up, so the mark stays;
    // sync_tag treats that case the other way and clears it.
    if (requested_tag.contains(QStringLiteral("rank")) &&
        db_int64(row.value(2)) == parse_int(requested_tag.value(QStringLiteral("rank"))).value_or(-1))
        bits &= ~kRankBit;
    db_query(m_db,
             QStringLiteral("UPDATE tags SET need_sync = ?, dirty_fields = ? WHERE guid = ? AND need_sync = ?"),
             {settled_state(bits), int_text(bits), guid, sync_param(EkqTagSync::Changed)});
}

// Applies the server's answer to an order that was sent. Both lists have to hold the same ids,
// none empty or repeated, or the answer is refused with the ranks and order usn untouched. Returns
// true when at least one tag row changed, so false can mean either refused or already up to date.
bool TkqDB::sync_tag_order(const TkqDict *server_order, const TkqDict *requested_order)
{
    if (!server_order || !requested_order || !server_order->contains(QStringLiteral("order_usn")))
        return false;
    TkqStringArray server_ids;
    TkqStringArray sent_ids;
    if (!json_text_to_string_array(server_order->value(QStringLiteral("tag_local_ids")), server_ids) ||
        !json_text_to_string_array(requested_order->value(QStringLiteral("tag_local_ids")), sent_ids))
        return false;
    QHash<QString, int> server_index;
    QHash<QString, int> sent_index;
    // Maps each id to its position and fails on an empty or repeated id, for which a position
    // would be ambiguous.
    auto index = [](const TkqStringArray &ids, QHash<QString, int> &positions) {
        for (int i = 0; i < ids.size(); ++i) {
            if (ids[i].isEmpty() || positions.contains(ids[i]))
                return false;
            positions.insert(ids[i], i);
        }
        return true;
    };
    if (!index(server_ids, server_index) || !index(sent_ids, sent_index) || server_index.size() != sent_index.size())
        return false;
    // One direction is enough: the ids are unique and the counts equal, so if each server id was
    // sent, the two sets are the same.
    for (auto it = server_index.cbegin(); it != server_index.cend(); ++it) {
        if (!sent_index.contains(it.key()))
            return false;
    }
    const int order_usn = static_cast<int>(parse_int(server_order->value(QStringLiteral("order_usn"))).value_or(0));

    bool changed = false;
    {
        std::lock_guard guard(m_cs);
        const TkqResults rows =
            db_query(m_db,
                     QStringLiteral("SELECT guid, rank, need_sync, dirty_fields FROM tags WHERE ") +
                         live_rows_sql<EkqTagSync>() + QStringLiteral(" ORDER BY rank, create_time, guid"));
        // local is the position among all live tags, including those absent from the server list.
        // A tag created at the front since the order was sent thus shifts the rest, and those with
        // a marked rank no longer match their sent position.
        for (int local = 0; local < rows.size(); ++local) {
            const TkqStringArray &row = rows[local];
            const QString guid = row.value(0);
            const auto server_it = server_index.constFind(guid);
            if (server_it == server_index.constEnd())
                continue;
            const int cur_rank = db_int(row.value(1));
            const auto need_sync = sync_state<EkqTagSync>(row.value(2));
            const int stored_bits = db_int(row.value(3));
            int bits = effective_bits(need_sync, stored_bits);
            // A tag without a marked rank takes its position in the server list. Say a, b, c were
            // sent as 0, 1, 2 and the server agrees, but c was meanwhile moved to the front: the
            // local positions are c 0, a 1, b 2, none equals the sent one, so marked ranks are
            // kept and sent again.
            int new_rank = *server_it;
            if (bits & kRankBit) {
                const int sent = sent_index.value(guid);
                // Accepted as sent and not moved since: settled. Otherwise
                // the local order goes up again.
                if (local == sent && *server_it == sent)
                    bits &= ~kRankBit;
                else
                    new_rank = cur_rank;
            }
            // A New tag stays New even with no bits left, since the tag itself still has to go up.
            const EkqTagSync new_need_sync =
                need_sync == EkqTagSync::Changed ? (bits ? EkqTagSync::Changed : EkqTagSync::Synced) : need_sync;
            // Rows that would not change are not written, so the return value reports real
            // differences.
            if (new_rank != cur_rank || new_need_sync != need_sync || bits != stored_bits) {
                db_query(m_db,
                         QStringLiteral("UPDATE tags SET rank = ?, need_sync = ?, dirty_fields = ? WHERE guid = ?"),
                         {int_text(new_rank), sync_param(new_need_sync), int_text(bits), guid});
                changed = true;
            }
        }
    }
    // Stored after the rows, so that a failure above does not record an order usn whose ranks were
    // not applied.
    update_tag_order_usn(order_usn);
    return changed;
}

// Merges the server's tags in four steps: server tags by guid, New local tags by title, reported
// deletions, then Synced tags the server did not list. server_tags has to be the complete list,
// because the last step deletes Synced tags missing from it. It all happens in one transaction.
// The result is true when tags or links changed; taking over a usn for a tag deleted here does not
// count.
bool TkqDB::sync_tags(const TkqDictArray &server_tags, const TkqDictArray &deleted_tags)
{
    const auto recount_new_tags = qScopeGuard([this] { recount_pending_new_tags(); });
    const qint64 now = now_seconds();
    const QString now_text = int_text(now);
    bool changed = false;
    bool selection_lost = false;

    // Moves the tree selection of a tag to its replacement, or drops it.
    auto move_selection = [&](const QString &old_guid, const QString &replacement) {
        if (!load_info_bool(info_sel_tag(old_guid)))
            return;
        save_info(info_sel_tag(old_guid), false);
        if (!replacement.isEmpty())
            save_info(info_sel_tag(replacement), true);
        else
            selection_lost = true;
    };
    // Does not lower sheet versions. Where that is wanted, lower_sheet_versions_of_tag has to be
    // called first, while the links it searches still exist.
    auto delete_tag_rows = [&](const QString &guid) {
        db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE tag_guid = ?"), {guid});
        db_query(m_db, QStringLiteral("DELETE FROM tags WHERE guid = ?"), {guid});
    };

    TkqDBTransaction transaction(*this, TkqDBTransaction::Unfinished::Rollback);
    const QString max_rank = db_query(m_db, QStringLiteral("SELECT max(rank) FROM tags")).value(0).value(0);
    // The rank for new server tags that come without one: after the highest stored rank, or 0 when
    // there are no tags.
    qint64 next_rank = max_rank.isEmpty() ? 0 : db_int64(max_rank) + 1;
    QSet<QString> seen;
    QSet<QString> deleted;
    QHash<QString, QString> by_title_key;

    for (const auto &server : server_tags) {
        if (!server)
            continue;
        const QString guid = server->value(QStringLiteral("local_id"));
        const QString text = server->value(QStringLiteral("text"));
        const QString color = server->value(QStringLiteral("color")).toUpper();
        if (guid.isEmpty() || text.isEmpty() || color.isEmpty())
            continue;
        const std::optional<qint64> has_rank = server_rank(*server);
        const qint64 rank = has_rank.value_or(next_rank);
        const qint64 usn_value = server_usn(*server);
        const QString usn = int_text(usn_value);
        seen.insert(guid);
        // Filled for each usable server tag before its local state is looked at. When two server
        // titles share a key, the later one replaces the earlier.
        by_title_key.insert(tag_title_key(text), guid);

        const TkqResults rows =
            db_query(m_db,
                     QStringLiteral("SELECT title, color, rank, usn, need_sync, dirty_fields FROM tags WHERE guid = ?"),
                     {guid});
        if (rows.isEmpty()) {
            db_query(m_db,
                     QStringLiteral("INSERT INTO tags (guid, title, color, rank, create_time, update_time, need_sync, "
                                    "dirty_fields, usn) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)"),
                     {guid,
                      text,
                      color,
                      int_text(rank),
                      int_text(creation_seconds(*this, *server, now)),
                      now_text,
                      sync_param(EkqTagSync::Synced),
                      usn});
            // Keeps the counter above each inserted rank: with 5 as the next rank, a server rank
            // of 8 moves it to 9, while a rank of 2 leaves it at 5.
            next_rank = std::max(next_rank, rank + 1);
            changed = true;
            continue;
        }
        const TkqStringArray &row = rows.first();
        const QString cur_title = row.value(0);
        const QString cur_color = row.value(1);
        const qint64 cur_rank = db_int64(row.value(2));
        const auto need_sync = sync_state<EkqTagSync>(row.value(4));
        const int dirty_fields = db_int(row.value(5));
        // A tag deleted here is not revived by the server list; it just keeps its usn current for
        // the deletion still to be sent.
        if (need_sync < live_floor<EkqTagSync>()) {
            if (db_int64(row.value(3)) != usn_value)
                db_query(m_db, QStringLiteral("UPDATE tags SET usn = ? WHERE guid = ?"), {usn, guid});
            continue;
        }
        // Nothing is pending here, so the server's values win and leftover field bits are cleared.
        // A missing server rank keeps the local one. The row is written only when something
        // differs, to keep the result meaningful.
        if (need_sync == EkqTagSync::Synced) {
            const qint64 new_rank = has_rank.value_or(cur_rank);
            if (cur_title != text || !same_color(cur_color, color) || cur_rank != new_rank ||
                db_int64(row.value(3)) != usn_value || dirty_fields != 0) {
                db_query(m_db,
                         QStringLiteral(
                             "UPDATE tags SET title = ?, color = ?, rank = ?, dirty_fields = 0, usn = ? WHERE "
                             "guid = ?"),
                         {text, color, int_text(new_rank), usn, guid});
                changed = true;
            }
            continue;
        }
        // Changed or new here: local fields that still differ stay marked.
        int bits = effective_bits(need_sync, dirty_fields);
        // A New tag may have no bits although its values differ from the server's, so its fields
        // are compared directly. If just the title differs, it gets bit 1, becomes Changed and is
        // sent as an update, since the server already has the tag.
        if (need_sync == EkqTagSync::New) {
            if (cur_title != text)
                bits |= kTitleBit;
            if (!same_color(cur_color, color))
                bits |= kColorBit;
            if (has_rank && *has_rank != cur_rank)
                bits |= kRankBit;
        }
        // A value that equals the server's needs no upload, even if it was marked here. With no
        // bits left the tag becomes Synced.
        if (cur_title == text)
            bits &= ~kTitleBit;
        if (same_color(cur_color, color))
            bits &= ~kColorBit;
        if (has_rank && *has_rank == cur_rank)
            bits &= ~kRankBit;
        // Marked fields keep the local value and the rest follow the server: with bits 1, a
        // differing title stays local while a differing colour is overwritten. Without a server
        // rank the local rank stays.
        const QString new_title = (bits & kTitleBit) ? cur_title : text;
        const QString new_color = (bits & kColorBit) ? cur_color : color;
        const qint64 new_rank = ((bits & kRankBit) || !has_rank) ? cur_rank : *has_rank;
        db_query(m_db,
                 QStringLiteral(
                     "UPDATE tags SET title = ?, color = ?, rank = ?, need_sync = ?, dirty_fields = ?, usn = ? "
                     "WHERE guid = ?"),
                 {new_title, new_color, int_text(new_rank), settled_state(bits), int_text(bits), usn, guid});
        changed = true;
    }

    // A tag made here under a title the server already has (made on another
    // device) becomes that tag.
    const TkqResults new_rows = db_query(m_db,
                                         QStringLiteral("SELECT guid, title FROM tags WHERE need_sync = ?"),
                                         {sync_param(EkqTagSync::New)});
    for (const TkqStringArray &row : new_rows) {
        const QString local = row.value(0);
        const QString server = by_title_key.value(tag_title_key(row.value(1)));
        // The comparison of guids keeps a tag from being merged into itself and then deleted, also
        // when the two differ just in letter case.
        if (server.isEmpty() || server.compare(local, Qt::CaseInsensitive) == 0)
            continue;
        // Live links alone move to the server tag; a link waiting for removal is not carried over
        // and goes away with the local tag.
        const TkqResults sheets = db_query(m_db,
                                           QStringLiteral("SELECT sheet_guid FROM sheet_tags WHERE tag_guid = ? AND ") +
                                               live_rows_sql<EkqSheetTagSync>(),
                                           {local});
        for (const TkqStringArray &sheet_row : sheets) {
            const QString sheet = sheet_row.value(0);
            const TkqResults pair =
                db_query(m_db,
                         QStringLiteral("SELECT need_sync FROM sheet_tags WHERE sheet_guid = ? AND tag_guid = ?"),
                         {sheet, server});
            // A missing link is inserted and one waiting for removal is revived; a live one is
            // left as it is, so that a Synced link is not sent again.
            if (pair.isEmpty())
                db_query(m_db,
                         QStringLiteral(
                             "INSERT INTO sheet_tags (sheet_guid, tag_guid, create_time, need_sync) VALUES (?, "
                             "?, ?, ?)"),
                         {sheet, server, now_text, sync_param(EkqSheetTagSync::Added)});
            else if (sync_state<EkqSheetTagSync>(pair.first().value(0)) < live_floor<EkqSheetTagSync>())
                db_query(m_db,
                         QStringLiteral("UPDATE sheet_tags SET need_sync = ? WHERE sheet_guid = ? AND tag_guid = ?"),
                         {sync_param(EkqSheetTagSync::Added), sheet, server});
        }
        move_selection(local, server);
        delete_tag_rows(local);
        changed = true;
    }

    for (const auto &rec : deleted_tags) {
        if (!rec)
            continue;
        const QString guid = rec->value(QStringLiteral("local_id"));
        if (guid.isEmpty())
            continue;
        deleted.insert(guid);
        // Links can exist for a guid without a tag row, so they are looked up on their own and
        // removed in the last branch below. The sheet versions are lowered here, before the
        // branches change or delete the links.
        const bool has_relations =
            !db_query(m_db, QStringLiteral("SELECT id FROM sheet_tags WHERE tag_guid = ? LIMIT 1"), {guid}).isEmpty();
        if (has_relations)
            lower_sheet_versions_of_tag(guid);
        const TkqResults rows = db_query(m_db, QStringLiteral("SELECT need_sync FROM tags WHERE guid = ?"), {guid});
        if (!rows.isEmpty() && sync_state<EkqTagSync>(rows.first().value(0)) == EkqTagSync::New) {
            // Made here under a guid the server has deleted: it stays new
            // under a fresh one.
            const QString fresh = new_guid_text(true).toLower();
            move_selection(guid, fresh);
            // The server does not know the fresh guid, so the usn starts at 0 as in new_tag. The
            // links follow in the next statement, otherwise the sheets would keep pointing at the
            // old guid.
            db_query(m_db, QStringLiteral("UPDATE tags SET guid = ?, usn = 0 WHERE guid = ?"), {fresh, guid});
            db_query(m_db, QStringLiteral("UPDATE sheet_tags SET tag_guid = ? WHERE tag_guid = ?"), {fresh, guid});
            changed = true;
        } else if (!rows.isEmpty()) {
            // For a tag in another state than New the server's deletion wins, and unsent changes
            // to it go with it.
            move_selection(guid, QString());
            delete_tag_rows(guid);
            changed = true;
        } else if (has_relations) {
            db_query(m_db, QStringLiteral("DELETE FROM sheet_tags WHERE tag_guid = ?"), {guid});
            changed = true;
        }
    }

    // Synchronised tags that the server no longer has.
    const TkqResults synced =
        db_query(m_db, QStringLiteral("SELECT guid FROM tags WHERE need_sync = ?"), {sync_param(EkqTagSync::Synced)});
    // Tags in other states are not looked at, so unsent local work is not dropped just because the
    // list lacks it. Tags inserted above are Synced too, but they are in seen.
    for (const TkqStringArray &row : synced) {
        const QString guid = row.value(0);
        if (seen.contains(guid) || deleted.contains(guid))
            continue;
        lower_sheet_versions_of_tag(guid);
        move_selection(guid, QString());
        delete_tag_rows(guid);
        changed = true;
    }

    // Checked at the end, when it is known what is left. The tags root is selected just when no
    // tag, virtual entry or folder is selected any more, so a selection that still exists is not
    // disturbed.
    if (selection_lost) {
        const bool tag_selected =
            !db_query(m_db,
                      QStringLiteral("SELECT t.guid FROM tags t INNER JOIN info i ON i.key = ('sel_tag:' || t.guid) "
                                     "WHERE i.value = '1' LIMIT 1"))
                 .isEmpty();
        bool virtual_selected = false;
        for (const char *key : {"sel_all", "sel_tavlo", "sel_fav", "sel_inbox", "sel_trash"})
            virtual_selected = virtual_selected || load_info_bool(QString::fromLatin1(key));
        const bool folder_selected =
            !db_query(m_db, QStringLiteral("SELECT guid FROM groups WHERE selected = 1 LIMIT 1")).isEmpty();
        if (!tag_selected && !virtual_selected && !folder_selected)
            save_info(QStringLiteral("sel_tags_root"), true);
    }
    transaction.commit();
    return changed;
}
