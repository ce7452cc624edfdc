// Folder creation and moves: each change is checked against the folder tree
// as it will be, and committed with its rate event, activity row and replay
// record in the same database-lock section that read the tree.
#include "service/document_service.h"

#include "library/database.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/sheet.h"
#include "library/sync_state.h"
#include "service/service_hooks.h"
#include "service/service_limits.h"
#include "service/service_queries.h"
#include "service/service_scope.h"

#include <QtCore/QUuid>

namespace {

// Creates folders and moves folders or documents, all through change_location. It checks the form
// of the request, then reads scope and tree in one database section, applies a folder change to
// the copy in memory and tests names, scope, depth and count there. Only then does it write,
// inside a savepoint, after looking for the stored reply of a repeated request. A failure rolls
// the writes back; the library refresh comes after the section, and only if something changed.
constexpr int kLocationMaxFolders = 20;
constexpr int kLocationMaxDocuments = 10;
// Counts parent steps from a folder up to its root: a folder eight steps below the root passes, a
// ninth step is refused.
constexpr int kLocationMaxDepth = 8;
// Counts the folders under one root, with the root itself and the new folder included.
constexpr int kLocationMaxFoldersPerRoot = 500;

[[noreturn]] void refuse_location(const char *code, int status)
{
    throw EkqServiceError(QString::fromLatin1(code), status);
}

// Only ASCII letters compare without case: "Notes" and "notes" clash,
// "Äpfel" and "äpfel" do not.
bool same_name_ascii_case(const QString &a, const QString &b)
{
    // The folding below replaces one unit by one unit, so names of different length cannot match.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        // Adding 32 turns 'A' (65) into 'a' (97); units outside A to Z stay as they are.
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// A required string member; "invalid_request" when absent or not a string.
QString location_string(const TkqJson &params, const char *name)
{
    const auto it = params.is_object() ? params.find(name) : params.end();
    if (!params.is_object() || it == params.end() || !it->is_string())
        refuse_location("invalid_request", 400);
    // An empty string passes; for a parent, change_location reads it as the top level.
    return QString::fromStdString(it->get<std::string>());
}

bool is_guide_or_introduction(const QString &id)
{
    return is_guide_sheet_guid(id) || id.startsWith(QLatin1String("introduction-"));
}

} // namespace

// Follows the parent links upward from a until b is met. A folder is within itself, so
// is_within(x, x) is true. With c under b and b under a, c is within a after two steps, while a is
// not within c, because its empty parent ends the walk.
bool TkqDocumentService::is_within(const QHash<QString, QString> &parents, const QString &a, const QString &b)
{
    QString at = a;
    // More steps than folders means the links loop.
    for (qsizetype steps = 0; steps <= parents.size(); ++steps) {
        if (at == b)
            return true;
        const auto it = parents.constFind(at);
        if (it == parents.cend() || it->isEmpty())
            return false;
        at = *it;
    }
    return false;
}

// An operation that is neither "create_folder" nor "move_document" is treated as a folder move.
// Refusals are thrown, so a returned reply means that the request was accepted, though a move may
// have changed nothing.
TkqJson TkqDocumentService::change_location(const QString &operation, const TkqJson &params)
{
    const bool creating = operation == QLatin1String("create_folder");
    const bool moving_document = operation == QLatin1String("move_document");
    // The id of a new folder is made up front, so the checks in memory can already treat the
    // folder as part of the tree.
    const QString id = creating ? QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()
                                : location_string(params, moving_document ? "document_id" : "folder_id");
    const QString target = location_string(params, moving_document ? "group_id" : "parent_id");
    // The caller states where it believes the item lies. If the item has been moved meanwhile, the
    // request ends with location_conflict instead of acting on an old view.
    const QString expected =
        creating ? QString() : location_string(params, moving_document ? "expected_group_id" : "expected_parent_id");
    if (!is_service_id(id) || (!target.isEmpty() && !is_service_id(target)) ||
        (!expected.isEmpty() && !is_service_id(expected)))
        refuse_location("invalid_request", 400);
    QString name = creating ? validate_folder_name(location_string(params, "name")) : QString();
    ensure_authorized();

    const TkqJson &grant = *m_grant;
    const bool all = is_all_scope(grant);
    // The folders that the grant names directly. They cannot be moved themselves, and without the
    // all scope they end the upward walk in the depth check.
    QSet<QString> roots;
    if (const TkqJson *groups = json_array(&grant, "groups"))
        for (const TkqJson &group : *groups)
            if (group.is_string())
                roots.insert(QString::fromStdString(group.get<std::string>()));

    TkqJson reply;
    bool changed = false;
    db().with_service_db([&](sqlite3 *conn) {
        const QSet<QString> set = check_grant_scope(conn, grant);
        TkqJson tree = service_folder_list(conn);
        // index holds positions and not pointers, so it stays valid when a new folder is appended
        // to tree.
        QHash<QString, qsizetype> index;
        QHash<QString, QString> parents;
        for (qsizetype i = 0; i < qsizetype(tree.size()); ++i) {
            const QString folder = json_string(&tree[i], "id");
            index.insert(folder, i);
            parents.insert(folder, json_string(&tree[i], "parent"));
        }

        // A document needs a folder as its target; a folder may go to the top level only under the
        // all scope.
        if (!target.isEmpty()) {
            if (!set.contains(target))
                refuse_location("forbidden", 403);
        } else if (moving_document || !all) {
            refuse_location("forbidden", 403);
        }
        if (creating && target == QLatin1String("0"))
            refuse_location("parent_not_supported", 409);

        QString source;
        int64_t rank = 0;
        QStringList documents;
        QStringList affected;
        if (moving_document) {
            const std::optional<TkqJson> row = service_document_row(conn, id);
            // A document outside the scope gets the same not_found as one that does not exist, so
            // the reply does not reveal it.
            if (!row || !visible(set, id, json_string(&*row, "group_id")))
                refuse_location("not_found", 404);
            if (!json_bool(&*row, "ready", true))
                refuse_location("not_ready", 409);
            source = json_string(&*row, "group_id");
            rank = json_int64(&*row, "rank", 0);
            documents << id;
            // Called before the savepoint opens, so an exception from the hook ends the request
            // before the move is written.
            service_editor_hooks().service_snapshot(id, json_string(&*row, "content"));
        } else if (!creating) {
            if (!index.contains(id) || !set.contains(id))
                refuse_location("not_found", 404);
            // Folders 0, 1 and 2 are fixed, and so are the roots of the grant, since moving a root
            // would relocate the very folder the grant is defined by.
            if (id == QLatin1String("0") || id == QLatin1String("1") || id == QLatin1String("2") || roots.contains(id))
                refuse_location("protected_folder", 403);
            if (target == QLatin1String("0"))
                refuse_location("parent_not_supported", 409);
            const TkqJson &folder = tree[index.value(id)];
            name = json_string(&folder, "name");
            source = json_string(&folder, "parent");
            rank = json_int64(&folder, "rank", 0);
            // Placing a folder below itself would make a loop cut off from the rest of the tree.
            // parents still holds the old links here, and an empty target passes because its walk
            // ends at once.
            if (target == id || is_within(parents, target, id))
                refuse_location("invalid_parent", 400);
            for (const TkqJson &folder_row : tree) {
                const QString folder_id = json_string(&folder_row, "id");
                // Collects the moved folder together with everything below it. One descendant
                // outside the scope refuses the whole move, because it would move along with its
                // parent.
                if (!is_within(parents, folder_id, id))
                    continue;
                if (!set.contains(folder_id))
                    refuse_location("forbidden", 403);
                affected << folder_id;
            }
            if (affected.size() > kLocationMaxFolders)
                refuse_location("move_too_large", 409);
            for (const QString &folder_id : affected) {
                const TkqResults sheets = service_query(
                    conn,
                    QStringLiteral("SELECT guid,content,need_sync_content FROM sheets WHERE folder=? AND ") +
                        live_rows_sql<EkqSheetSync>(),
                    {folder_id});
                // Tested before the sheets are added: with 8 documents collected and 3 in this
                // folder, 11 exceeds 10 and the move is refused before this folder's sheets reach
                // the hook.
                if (documents.size() + sheets.size() > kLocationMaxDocuments)
                    refuse_location("move_too_large", 409);
                for (const TkqStringArray &sheet : sheets) {
                    // A single sheet whose content is still to be downloaded holds up the whole
                    // folder move.
                    if (sync_state<EkqSheetContentSync>(sheet.value(2)) == EkqSheetContentSync::ToDownload)
                        refuse_location("not_ready", 409);
                    if (is_guide_or_introduction(sheet.value(0)))
                        refuse_location("forbidden", 403);
                    service_editor_hooks().service_snapshot(sheet.value(0), sheet.value(1));
                    documents << sheet.value(0);
                }
            }
        }
        // Comes after the existence and scope checks, so a conflict is reported only for an item
        // the grant can see.
        if (!creating && expected != source)
            refuse_location("location_conflict", 409);
        // A move to the present place is accepted: it skips the pause and rate checks and the
        // updates, but still saves a reply with changed set to false.
        changed = creating || target != source;

        if (!moving_document) {
            for (const TkqJson &folder_row : tree) {
                // The folder itself is left out, so a move to its present parent does not clash
                // with its own name.
                if (json_string(&folder_row, "id") != id && json_string(&folder_row, "parent") == target &&
                    same_name_ascii_case(json_string(&folder_row, "name"), name))
                    refuse_location("folder_exists", 409);
            }
            if (creating) {
                tree.push_back(TkqJson{{"id", id.toStdString()},
                                       {"name", name.toStdString()},
                                       {"parent", target.toStdString()},
                                       {"locked", false},
                                       {"rank", 0}});
                affected << id;
            } else {
                tree[index.value(id)]["parent"] = target.toStdString();
            }
            // The depth and count checks walk this map, so it must follow the change made to tree.
            // The old parent remains in source.
            parents.insert(id, target);
            // The scope is worked out again over the changed tree, because a folder can drop out
            // of it by its new place, for example when the grant covers the target but not its
            // subfolders.
            const QSet<QString> changed_set = authorized_folders(tree, grant);
            for (const QString &folder_id : affected)
                if (!changed_set.contains(folder_id))
                    refuse_location("forbidden", 403);
            QString root;
            for (const QString &folder_id : affected) {
                QString at = folder_id;
                int steps = 0;
                // Climbs to a root of the grant, or under the all scope as far as the links lead.
                // A parent that is not in the tree ends the climb too.
                while (all || !roots.contains(at)) {
                    const QString parent = parents.value(at);
                    if (parent.isEmpty() || !parents.contains(parent))
                        break;
                    at = parent;
                    if (++steps > kLocationMaxDepth)
                        refuse_location("folder_depth_limit", 409);
                }
                root = at;
            }
            // This limit is tested only for a creation, where affected holds just the new folder
            // and root is therefore its root. A total of 500 passes, 501 is refused.
            if (creating) {
                int count = 0;
                for (auto it = parents.cbegin(); it != parents.cend(); ++it)
                    count += is_within(parents, it.key(), root) ? 1 : 0;
                if (count > kLocationMaxFoldersPerRoot)
                    refuse_location("folder_count_limit", 409);
            }
        }

        if (changed) {
            check_write_pause(conn, grant);
            // A creation counts as 1 and a move as its folders plus documents: 3 folders with 4
            // documents ask for 7, a single document for 1. record_event below books the same
            // amounts.
            check_rate(conn,
                       grant,
                       creating ? QStringLiteral("folder") : QStringLiteral("move"),
                       creating ? 1 : int64_t(affected.size() + documents.size()));
        }

        // A named savepoint also works inside an open SQLite transaction and lets a failure undo
        // just the writes that follow.
        service_execute(conn, QStringLiteral("SAVEPOINT service_location"));
        try {
            ensure_authorized();
            // A repeated request gets the stored reply and writes nothing. Clearing changed also
            // skips the hook and the refresh after the section.
            if (std::optional<TkqJson> stored = find_service_write(conn, grant, params, operation)) {
                reply = std::move(*stored);
                changed = false;
            } else {
                if (changed) {
                    const QString now = QString::number(service_now());
                    // One above the highest rank among live siblings, but at least 501: ranks 501
                    // and 507 give 508, an empty parent gives 501. COALESCE lets a NULL parent
                    // count as the top level.
                    const QString folder_rank =
                        QStringLiteral("SELECT MAX(500,COALESCE(MAX(rank),500))+1 FROM groups WHERE "
                                       "COALESCE(parent_folder,'')=? "
                                       "AND ") +
                        live_rows_sql<EkqGroupSync>();
                    if (creating) {
                        rank = service_query(conn, folder_rank, {target}).value(0).value(0).toLongLong();
                        service_execute(
                            conn,
                            QStringLiteral("INSERT INTO groups(guid,parent_folder,original_parent,title,rank,"
                                           "can_delete,sort_type,create_time,update_time,expanded,selected,"
                                           "icon,need_sync,usn) VALUES(?,?,?,?,?,1,0,?,?,0,0,'icon-01',?,0)"),
                            {id, target, target, name, QString::number(rank), now, now, sync_param(EkqGroupSync::New)});
                        record_event(conn, grant, QStringLiteral("folder"), QString(), 1);
                    } else if (moving_document) {
                        // One below the lowest rank in the target folder, capped by nothing: ranks
                        // -3 and 2 give -4, and an empty folder gives -1.
                        rank =
                            service_query(conn,
                                          QStringLiteral("SELECT COALESCE(MIN(rank),0)-1 FROM sheets WHERE folder=?"),
                                          {target})
                                .value(0)
                                .value(0)
                                .toLongLong();
                        // A sheet marked New or Uploading keeps that state, so the move does not
                        // replace it with Changed; sheets in other states become Changed.
                        service_execute(conn,
                                        QStringLiteral(
                                            "UPDATE sheets SET folder=?,rank=?,need_sync=CASE WHEN need_sync "
                                            "IN(?,?) THEN need_sync ELSE ? END WHERE guid=?"),
                                        {target,
                                         QString::number(rank),
                                         sync_param(EkqSheetSync::New),
                                         sync_param(EkqSheetSync::Uploading),
                                         sync_param(EkqSheetSync::Changed),
                                         id});
                    } else {
                        rank = service_query(conn, folder_rank, {target}).value(0).value(0).toLongLong();
                        // Only the moved folder's own row is updated. Its subfolders and sheets
                        // refer to it by id and so go along. A folder marked New stays New.
                        service_execute(conn,
                                        QStringLiteral("UPDATE groups SET parent_folder=?,original_parent=?,rank=?,"
                                                       "original_rank=?,need_sync=CASE WHEN need_sync=? THEN ? ELSE ? "
                                                       "END WHERE guid=?"),
                                        {target,
                                         target,
                                         QString::number(rank),
                                         QString::number(rank),
                                         sync_param(EkqGroupSync::New),
                                         sync_param(EkqGroupSync::New),
                                         sync_param(EkqGroupSync::Changed),
                                         id});
                    }
                    if (!creating)
                        record_event(conn,
                                     grant,
                                     QStringLiteral("move"),
                                     QString(),
                                     int64_t(affected.size() + documents.size()));
                    // Names are added only for folders found in the tree, so a move to or from the
                    // top level carries just an empty id on that side.
                    TkqJson detail = {{"from_id", source.toStdString()}, {"to_id", target.toStdString()}};
                    if (index.contains(source))
                        detail["from_name"] = tree[index.value(source)]["name"];
                    if (index.contains(target))
                        detail["to_name"] = tree[index.value(target)]["name"];
                    record_activity(conn, grant, operation, &detail, QString(), id);
                }
                reply =
                    TkqJson{{"id", id.toStdString()}, {"changed", changed}, {"saved", true}, {"cloud_synced", false}};
                if (moving_document) {
                    reply["group_id"] = target.toStdString();
                    reply["previous_group_id"] = source.toStdString();
                } else {
                    reply["parent_id"] = target.toStdString();
                    reply["name"] = name.toStdString();
                    if (!creating)
                        reply["previous_parent_id"] = source.toStdString();
                }
                // An unchanged move reports its present rank and 0 affected folders and documents.
                if (!creating) {
                    reply["rank"] = rank;
                    reply["affected_folders"] = changed ? int64_t(affected.size()) : 0;
                    reply["affected_documents"] = changed ? int64_t(documents.size()) : 0;
                }
                // Saved inside the savepoint, so the replay record cannot outlive a change that
                // was rolled back.
                save_service_write(conn, grant, params, reply, operation);
            }
            service_execute(conn, QStringLiteral("RELEASE service_location"));
        } catch (...) {
            // ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE has to
            // follow. Errors from these two statements are dropped, so that the throw below passes
            // on the original one.
            try {
                service_execute(conn, QStringLiteral("ROLLBACK TO service_location"));
                service_execute(conn, QStringLiteral("RELEASE service_location"));
            } catch (...) {
            }
            reply = TkqJson();
            changed = false;
            throw;
        }
    });

    if (changed) {
        if (moving_document)
            service_editor_hooks().service_move(id, target);
        // The change is already stored at this point, so a failed refresh only adds a warning to a
        // reply that still says saved.
        try {
            refresh_after_write(!moving_document);
        } catch (...) {
            reply["warning"] = "library_refresh_failed";
        }
    }
    return reply;
}
