// list_folders and list_tags, and the parameter rules, folder sets,
// fingerprints and cursors they share with search_documents.

#include "library/database.h"
#include "library/service_error.h"
#include "library/sheet.h"
#include "service/document_service.h"
#include "service/service_queries.h"
#include "service/service_scope.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>

#include <algorithm>

namespace {

// Lists the folders and tags a grant can see, and supplies the parameter checks, folder sets and
// cursors for searches. search_folders turns the grant and an optional group into a folder set,
// and tag_scope adds where given documents lie. list_folders pages over sorted folder ids.
// list_tags walks tags and their documents in separate database sections under a time budget, then
// reads the scope again and cuts the result at the first entry that no longer holds. Its cursor
// carries a fingerprint, so a position is accepted only with the same filters and grant.
[[noreturn]] void listing_refuse(const char *code, int status)
{
    throw EkqServiceError(QString::fromLatin1(code), status);
}

// Returns a pointer into params, usable only while params lives, or null when the name is absent
// or params is no object. A member holding JSON null still gives a pointer, so the callers' type
// checks refuse it.
const TkqJson *listing_member(const TkqJson &params, const char *name)
{
    if (!params.is_object())
        return nullptr;
    const auto it = params.find(name);
    return it == params.end() ? nullptr : &*it;
}

// Null and type are tested before the value is read, so a listing_member result can be passed
// straight in.
bool listing_id_string(const TkqJson *value)
{
    return value && value->is_string() && is_service_id(QString::fromStdString(value->get<std::string>()));
}

// A string member that must be one of the choices when present.
void listing_check_choice(const TkqJson &params, const char *name, std::initializer_list<const char *> choices)
{
    const TkqJson *value = listing_member(params, name);
    if (!value)
        return;
    if (!value->is_string())
        listing_refuse("invalid_request", 400);
    const std::string &text = value->get_ref<const std::string &>();
    for (const char *choice : choices)
        if (text == choice)
            return;
    listing_refuse("invalid_request", 400);
}

// Tests the alphabet only, not padding or length: "=A" passes here and is left for
// decode_search_cursor to reject.
bool listing_base64_text(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
              u == '='))
            return false;
    }
    return true;
}

// An absent or non-integer bound becomes JSON null, which keeps "no bound" different from a bound
// of 0 in the fingerprint.
TkqJson listing_bound(const TkqJson &params, const char *name)
{
    const TkqJson *value = listing_member(params, name);
    if (value && value->is_number_integer())
        return value->get<int64_t>();
    return nullptr;
}

} // namespace

// A document whose folder was not found arrives with an empty folder, because QHash::value returns
// an empty string, and counts as not visible.
bool TkqDocumentService::document_visible(const QSet<QString> &folders, const QString &id, const QString &folder)
{
    return is_service_id(id) && !folder.isEmpty() && folders.contains(folder) && !is_guide_sheet_guid(id);
}

// Checks the form of the parameters and reads no database, so a malformed request gives 400
// whatever the grant covers. Whether the group lies inside the grant is decided later, in
// search_folders.
void TkqDocumentService::check_search_params(const TkqJson &params)
{
    if (const TkqJson *query = listing_member(params, "query");
        query &&
        !(query->is_string() && QString::fromStdString(query->get<std::string>()).size() <= kServiceQueryMaxLength))
        listing_refuse("invalid_request", 400);
    if (const TkqJson *cursor = listing_member(params, "cursor")) {
        if (!cursor->is_string())
            listing_refuse("invalid_request", 400);
        const QString text = QString::fromStdString(cursor->get<std::string>());
        // Two non-empty forms pass: base64 text, as encode_search_cursor makes it, and a plain
        // service id. Whether the position is still usable is for the tool to decide.
        if (text.size() > kServiceCursorMaxLength ||
            (!text.isEmpty() && !listing_base64_text(text) && !is_service_id(text)))
            listing_refuse("invalid_request", 400);
    }
    const TkqJson *group = listing_member(params, "group_id");
    if (group && !listing_id_string(group))
        listing_refuse("invalid_request", 400);
    // The flag only qualifies group_id, so it is refused without a group, even when it is false.
    if (const TkqJson *sub = listing_member(params, "include_subfolders"); sub && (!sub->is_boolean() || !group))
        listing_refuse("invalid_request", 400);
    listing_check_choice(params, "search_in", {"all", "title"});
    listing_check_choice(params, "title_match", {"contains", "exact"});
    // title_match must come with search_in set to "title", and "exact" also needs a query that is
    // not empty.
    if (listing_member(params, "title_match")) {
        if (string_param(params, "search_in") != QLatin1String("title"))
            listing_refuse("invalid_request", 400);
        if (string_param(params, "title_match") == QLatin1String("exact")) {
            const TkqJson *query = listing_member(params, "query");
            if (!query || !query->is_string() || query->get_ref<const std::string &>().empty())
                listing_refuse("invalid_request", 400);
        }
    }
    if (const TkqJson *document = listing_member(params, "document_id"); document && !listing_id_string(document))
        listing_refuse("invalid_request", 400);
    for (const char *prefix : {"created", "updated"}) {
        const std::string from = std::string(prefix) + "_from", before = std::string(prefix) + "_before";
        // -1 marks an absent bound, since allowed values start at 0. With both given, the lower
        // must be smaller: 5 and 6 pass, 5 and 5 are refused. One bound alone passes.
        const int64_t low = int_param(params, from.c_str(), 0, kServiceTimeMax, -1);
        const int64_t high = int_param(params, before.c_str(), 0, kServiceTimeMax, -1);
        if (low >= 0 && high >= 0 && low >= high)
            listing_refuse("invalid_request", 400);
    }
    const TkqJson *tags = listing_member(params, "tag_ids");
    if (tags) {
        if (!tags->is_array() || tags->empty() || tags->size() > size_t(kServiceSearchTagsMax))
            listing_refuse("invalid_request", 400);
        // A repeated tag id is refused here, because tag_ids_param sorts the list without removing
        // duplicates.
        QSet<QString> seen;
        for (const TkqJson &tag : *tags) {
            if (!listing_id_string(&tag))
                listing_refuse("invalid_request", 400);
            const QString id = QString::fromStdString(tag.get<std::string>());
            if (seen.contains(id))
                listing_refuse("invalid_request", 400);
            seen.insert(id);
        }
    }
    if (listing_member(params, "tag_match") && !tags)
        listing_refuse("invalid_request", 400);
    listing_check_choice(params, "tag_match", {"all", "any"});
}

// Without group_id the result is the whole scope of the grant; with one it is that group, and by
// default its subfolders, cut down to the grant. nullopt means that the group lies outside the
// grant, which tag_scope reports as 404.
std::optional<QSet<QString>> TkqDocumentService::search_folders(sqlite3 *db, const TkqJson &params,
                                                                const TkqJson &grant)
{
    QSet<QString> granted = check_grant_scope(db, grant);
    const TkqJson *group = listing_member(params, "group_id");
    if (!group)
        return granted;
    const QString id = json_string(&params, "group_id");
    if (!granted.contains(id))
        return std::nullopt;
    // Locks are the grant's business: the intersection below keeps them out.
    const TkqJson narrowed = {{"scope_kind", "groups"},
                              {"groups", TkqJson::array({id.toStdString()})},
                              {"include_subfolders", bool_param(params, "include_subfolders", true)},
                              {"include_locked", true}};
    QSet<QString> folders = authorized_folders(service_folder_list(db), narrowed);
    // Asking for a group must not widen the grant: if the group gives folders A, B and C and the
    // grant holds A and B, only A and B remain.
    folders.intersect(granted);
    return folders;
}

// Sorting makes the order of the request irrelevant: "b", "a" and "a", "b" return the same list
// and so lead to the same fingerprint.
QStringList TkqDocumentService::tag_ids_param(const TkqJson &params)
{
    QStringList ids;
    if (const TkqJson *tags = array_param(params, "tag_ids"))
        for (const TkqJson &tag : *tags)
            if (tag.is_string())
                ids << QString::fromStdString(tag.get<std::string>());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Hashes the account, the grant id and the filters, with defaults filled in, so leaving out
// search_in and sending "all" give the same result. The limit is not part of it, so a client may
// change the page size between pages.
QString TkqDocumentService::search_fingerprint(const TkqJson &params, const TkqJson &grant)
{
    TkqJson tags = TkqJson::array();
    for (const QString &tag : tag_ids_param(params))
        tags.push_back(tag.toStdString());
    // The values carry no names, so their position matters: moving or adding one changes the
    // fingerprints, and cursors already handed out become stale.
    const TkqJson shape = TkqJson::array({json_string(&grant, "account_id").toStdString(),
                                          json_string(&grant, "id").toStdString(),
                                          string_param(params, "query").toStdString(),
                                          string_param(params, "group_id").toStdString(),
                                          bool_param(params, "include_subfolders", true),
                                          string_param(params, "search_in", "all").toStdString(),
                                          string_param(params, "title_match", "contains").toStdString(),
                                          listing_bound(params, "created_from"),
                                          listing_bound(params, "created_before"),
                                          listing_bound(params, "updated_from"),
                                          listing_bound(params, "updated_before"),
                                          tags,
                                          string_param(params, "tag_match", "all").toStdString()});
    return sha256_hex(canonical_json(shape));
}

QString TkqDocumentService::encode_search_cursor(const TkqJson &array)
{
    return QString::fromLatin1(QByteArray::fromStdString(array.dump()).toBase64());
}

// Bad base64, bytes that are not JSON, and JSON that is not an array all give nullopt. The parser
// runs with exceptions off, so a failure shows as a discarded value. Number and type of the
// elements are left to the caller.
std::optional<TkqJson> TkqDocumentService::decode_search_cursor(const QString &cursor)
{
    const auto decoded = QByteArray::fromBase64Encoding(cursor.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || cursor.isEmpty())
        return std::nullopt;
    TkqJson value = TkqJson::parse(decoded.decoded.toStdString(), nullptr, false);
    if (value.is_discarded() || !value.is_array())
        return std::nullopt;
    return value;
}

// Reads the folder set and the folders of ids in one section, so both describe the same state.
// When document_id is given, ids must contain it; otherwise its folder stays empty and the call
// ends with 404.
void TkqDocumentService::tag_scope(const TkqJson &params, const QString &document_id, const QStringList &ids,
                                   QSet<QString> &folders, QHash<QString, QString> &document_folders_out)
{
    std::optional<QSet<QString>> set;
    db().with_service_db([&](sqlite3 *conn) {
        set = search_folders(conn, params, *m_grant);
        if (set)
            document_folders_out = document_folders(conn, ids);
    });
    if (!set)
        listing_refuse("not_found", 404);
    folders = std::move(*set);
    if (!document_id.isEmpty() && !document_visible(folders, document_id, document_folders_out.value(document_id)))
        listing_refuse("not_found", 404);
}

TkqJson TkqDocumentService::list_folders(const TkqJson &params)
{
    const int limit = page_limit(params);
    QString cursor;
    if (const TkqJson *value = listing_member(params, "cursor")) {
        if (!value->is_string())
            listing_refuse("invalid_request", 400);
        cursor = QString::fromStdString(value->get<std::string>());
        if (!cursor.isEmpty() && !is_service_id(cursor))
            listing_refuse("invalid_request", 400);
    }
    QSet<QString> granted;
    TkqJson tree;
    // Scope and tree are read together, so the parent test below fits the folders being listed.
    db().with_service_db([&](sqlite3 *conn) {
        granted = check_grant_scope(conn, *m_grant);
        tree = service_folder_list(conn);
    });
    // These pointers refer into tree, which must stay unchanged until the reply is built.
    QList<const TkqJson *> kept;
    for (const TkqJson &folder : tree)
        if (granted.contains(json_string(&folder, "id")))
            kept.append(&folder);
    std::sort(kept.begin(), kept.end(), [](const TkqJson *a, const TkqJson *b) {
        return json_string(a, "id") < json_string(b, "id");
    });

    TkqJson folders = TkqJson::array();
    QString next;
    for (const TkqJson *folder : kept) {
        const QString id = json_string(folder, "id");
        // The cursor is compared and not looked up, so paging goes on at the next larger id even
        // when the folder it names has been deleted.
        if (!cursor.isEmpty() && !(id > cursor))
            continue;
        // The page is full and another folder follows. With limit 2 and ids a, b, c, reaching c
        // sets next to b; with only a and b the loop ends and next stays empty.
        if (int(folders.size()) == limit) {
            next = json_string(&folders.back(), "id");
            break;
        }
        const QString parent = json_string(folder, "parent");
        // A parent outside the grant is sent as null, so its id is not given away.
        folders.push_back({{"id", id.toStdString()},
                           {"name", json_string(folder, "name").toStdString()},
                           {"parent_id", granted.contains(parent) ? TkqJson(parent.toStdString()) : TkqJson(nullptr)}});
    }
    // Both top-level flags need the all scope as well as the permission; change_location likewise
    // refuses an empty target without that scope.
    const bool all = is_all_scope(*m_grant);
    return TkqJson{{"folders", std::move(folders)},
                   {"next_cursor", next.toStdString()},
                   {"can_create_at_top_level", all && grant_allows(*m_grant, "allow_create_folders")},
                   {"can_move_to_top_level", all && grant_allows(*m_grant, "allow_move_folders")}};
}

namespace {

// Test seam: runs between the walk and the re-validation of list_tags.
std::function<void()> g_tag_walk_probe;

} // namespace

// An empty function turns the probe off, because list_tags tests it before calling.
void set_service_tag_walk_probe(std::function<void()> probe)
{
    g_tag_walk_probe = std::move(probe);
}

// Lists tags that have at least one visible document. For each tag the members are paged until a
// visible one is found; that document becomes the tag's witness and is checked again before the
// reply. The position is a pair: tag_at is the tag row to go on with, link_at the last member link
// looked at within it.
TkqJson TkqDocumentService::list_tags(const TkqJson &params)
{
    check_search_params(params);
    const int limit = page_limit(params);
    const QString document_id = string_param(params, "document_id");
    QSet<QString> folders;
    QHash<QString, QString> located;
    tag_scope(params, document_id, document_id.isEmpty() ? QStringList() : QStringList{document_id}, folders, located);

    // The "tags-v1" prefix keeps this hash apart from a plain search fingerprint, and document_id
    // is added because search_fingerprint does not cover it.
    const QString fingerprint = sha256_hex(canonical_json(
        TkqJson::array({"tags-v1", search_fingerprint(params, *m_grant).toStdString(), document_id.toStdString()})));
    int64_t tag_at = 0, link_at = 0;
    if (const TkqJson *value = listing_member(params, "cursor")) {
        const std::optional<TkqJson> cursor = decode_search_cursor(json_string(&params, "cursor"));
        const auto whole = [](const TkqJson &v) {
            return (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0));
        };
        // Expects exactly [1, tag row, link row, fingerprint], with each type tested before its
        // value is read. A cursor from other filters or another grant fails the comparison and
        // gives 409.
        if (!value->is_string() || !cursor || cursor->size() != 4 || !(*cursor)[0].is_number_integer() ||
            (*cursor)[0].get<int64_t>() != 1 || !whole((*cursor)[1]) || !whole((*cursor)[2]) ||
            !(*cursor)[3].is_string() || QString::fromStdString((*cursor)[3].get<std::string>()) != fingerprint)
            listing_refuse("stale_cursor", 409);
        tag_at = (*cursor)[1].get<int64_t>();
        link_at = (*cursor)[2].get<int64_t>();
    }

    // Beside the entry to send, this keeps what the final check needs: the document that made the
    // tag visible, and the tag row to resume at if that no longer holds.
    struct Listed {
        TkqJson entry;
        QString tag_id;
        QString witness;
        int64_t row_id;
    };
    QList<Listed> listed;
    QElapsedTimer clock;
    clock.start();
    const int64_t budget = service_tag_budget_ms();
    bool complete = false, partial = false;
    while (listed.size() < limit && !complete && !partial) {
        TkqResults tags;
        // Each page is read in its own section, so the database is not held for the whole walk.
        // The price is that data can change in between, hence the check at the end.
        db().with_service_db([&](sqlite3 *conn) { tags = tag_page(conn, 25, tag_at); });
        if (tags.isEmpty()) {
            complete = true;
            break;
        }
        for (const TkqStringArray &tag : tags) {
            const int64_t row_id = tag[0].toLongLong();
            // The first tag may be the one a cursor stopped in, and then link_at must be kept. A
            // different row means a new tag, whose members are read from the start.
            if (row_id != tag_at) {
                link_at = 0;
                tag_at = row_id;
            }
            const QString tag_id = tag[1];
            // A tag with a negative fifth column or a malformed id is done at once, so it is
            // stepped over without a member query.
            bool done = tag[4].toLongLong() < 0 || !is_service_id(tag_id);
            while (!done && !partial) {
                TkqResults members;
                db().with_service_db(
                    [&](sqlite3 *conn) { members = tag_member_page(conn, tag_id, document_id, link_at, 200); });
                for (const TkqStringArray &member : members) {
                    // Moves on for hidden members too, so the next page continues behind the last
                    // one tested.
                    link_at = member[0].toLongLong();
                    if (document_visible(folders, member[1], member[2])) {
                        listed.append({TkqJson{{"id", tag_id.toStdString()},
                                               {"name", tag[2].toStdString()},
                                               {"color", tag[3].toStdString()}},
                                       tag_id,
                                       member[1],
                                       row_id});
                        done = true;
                        break;
                    }
                }
                // The budget is tested after a page has been read, so even a budget of 0 makes
                // some progress per call.
                partial = clock.elapsed() >= budget;
                // A short page is the last one. With no visible member, 450 links take pages of
                // 200, 200 and 50, while 400 need a third, empty page.
                if (members.size() < 200)
                    done = true;
            }
            // A finished tag in row 7 moves the position to 8 and 0. If the budget ends first, say
            // after link 1200, the pair stays 7 and 1200 and the cursor resumes inside the tag.
            if (done) {
                tag_at = row_id + 1;
                link_at = 0;
            }
            // Tags stepped over never enter the inner loop, so the budget is tested here as well.
            partial = partial || clock.elapsed() >= budget;
            if (partial || listed.size() >= limit)
                break;
        }
    }
    // The walk may have stopped right behind the last tag. Looking for one more row finds this out
    // and spares the client an empty page.
    if (!complete) {
        db().with_service_db([&](sqlite3 *conn) { complete = tag_page(conn, 1, tag_at).isEmpty(); });
    }

    if (g_tag_walk_probe)
        g_tag_walk_probe();
    QStringList witnesses;
    if (!document_id.isEmpty())
        witnesses << document_id;
    else
        for (const Listed &item : listed)
            witnesses << item.witness;
    // Documents and folders may have moved during the walk, so both the folder set and the
    // witnesses' folders are read afresh.
    tag_scope(params, document_id, witnesses, folders, located);
    qsizetype kept = 0;
    db().with_service_db([&](sqlite3 *conn) {
        // Stops at the first entry whose witness lost the tag or left the visible folders. Later
        // entries are dropped too, even if they still hold, because the cursor can name only one
        // position.
        for (; kept < listed.size(); ++kept) {
            const Listed &item = listed[kept];
            if (document_tags_among(conn, item.witness, {item.tag_id}).isEmpty() ||
                !document_visible(folders, item.witness, located.value(item.witness)))
                break;
        }
    });
    // If index 2 of 5 entries fails, two are sent and the next page starts at the third entry's
    // tag. link_at returns to 0 so that another document can serve as its witness.
    if (kept < listed.size()) {
        tag_at = listed[kept].row_id;
        link_at = 0;
        listed.resize(kept);
        partial = true;
        complete = false;
    }

    TkqJson tags = TkqJson::array();
    for (Listed &item : listed)
        tags.push_back(std::move(item.entry));
    const QString next =
        complete ? QString() : encode_search_cursor(TkqJson::array({1, tag_at, link_at, fingerprint.toStdString()}));
    // partial is reported only while tags remain: a budget that ran out exactly at the last tag
    // does not count.
    return TkqJson{{"tags", std::move(tags)},
                   {"next_cursor", next.toStdString()},
                   {"complete", complete},
                   {"partial", partial && !complete}};
}
