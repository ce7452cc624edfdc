// search_documents over the service fixture and a generated library: order
// and visibility, cursors, dates, tags, exact titles, live texts, the
// search-text cache, snippets, paging under a tiny budget against a
// brute-force oracle, and the search thread.

#include "library/database.h"
#include "library/service_error.h"
#include "library/sheet.h"
#include "library/tests/attachment_store_fixture.h"
#include "service/document_service.h"
#include "service/service_scope.h"
#include "service/service_search.h"
#include "testing/fake_service_hooks.h"
#include "testing/service_fixture.h"

#include <QtCore/QThread>

#include <algorithm>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace document_search_test {

namespace {

using service_fixture::Fixture;

// Tests call search() for one page or all_pages() for a whole walk. Both go through a new
// TkqDocumentService each time, so a walk continues from its cursor and the database alone.
class DocumentSearchTest : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        // A loaded machine must not cut a search short; the budget's own
        // tests set a small one.
        set_service_search_budget_ms(600000);
        ASSERT_EQ(service_fixture::build(m_fixture), QString());
    }
    // The budget, the flush count and the zone outlive the fixture object. They are reset here and
    // not only in the tests, because a failed ASSERT leaves a test before its own last lines.
    void TearDown() override
    {
        set_service_search_budget_ms(2000);
        set_service_projection_flush_count(20);
        set_service_zone_override(QTimeZone());
        AttachmentStoreTest::TearDown();
    }

    // The code word of the refusal, "" on success.
    QString search(const TkqJson &grant, const TkqJson &params, TkqJson *result = nullptr)
    {
        try {
            TkqDocumentService service;
            TkqJson answer = service.perform("search_documents", params, grant, [] { return true; });
            if (result)
                *result = std::move(answer);
            return QString();
        } catch (const EkqServiceError &error) {
            m_last_error = error.details_object();
            return error.code();
        }
    }
    // Takes the grant by its name in the fixture; the overload above is for grants a test has
    // altered.
    QString search(const char *grant, const TkqJson &params, TkqJson *result = nullptr)
    {
        return search(m_fixture.grants.value(grant), params, result);
    }

    // Every document of the search, paging to the end.
    QList<TkqJson> all_pages(const char *grant, TkqJson params, int *pages = nullptr, int *partial_pages = nullptr)
    {
        QList<TkqJson> out;
        // The bound turns a cursor that never ends into a failure instead of a hang.
        for (int n = 1; n < 100000; ++n) {
            TkqJson page;
            const QString error = search(grant, params, &page);
            if (!error.isEmpty()) {
                ADD_FAILURE() << error.toStdString();
                return out;
            }
            for (const TkqJson &document : page["documents"])
                out << document;
            if (partial_pages && page["partial"].get<bool>())
                ++*partial_pages;
            if (page["next_cursor"] == "") {
                // An empty cursor must mean that everything was searched, not that the budget ran
                // out.
                EXPECT_TRUE(page["complete"].get<bool>());
                if (pages)
                    *pages = n;
                return out;
            }
            // Only the cursor changes between pages: it is refused when the query or the filters
            // differ.
            params["cursor"] = page["next_cursor"];
        }
        ADD_FAILURE() << "no end";
        return out;
    }

    static QStringList ids(const QList<TkqJson> &documents)
    {
        QStringList out;
        for (const TkqJson &d : documents)
            out << QString::fromStdString(d["id"].get<std::string>());
        return out;
    }
    // Copies the JSON array into a list so that the overload above can be used.
    static QStringList ids(const TkqJson &documents) { return ids(QList<TkqJson>(documents.begin(), documents.end())); }

    QString sheet(const char *name) const { return m_fixture.sheets.value(name); }
    std::string folder(const char *name) const { return m_fixture.folders.value(name).toStdString(); }

    Fixture m_fixture;
    FakeServiceEditors m_editors;
    TkqJson m_last_error;
};

// Copies the first document with the id into out and returns the address of the list, which
// callers use only as "found". When nothing matches it returns null and leaves out alone, so an
// entry from an earlier call would still be there.
const QList<TkqJson> *find_by_id(const QList<TkqJson> &list, const QString &id, TkqJson &out)
{
    for (const TkqJson &d : list)
        if (d["id"] == id.toStdString()) {
            out = d;
            return &list;
        }
    return nullptr;
}

TEST_F(DocumentSearchTest, ListingIsNewestFirstAndShowsOnlyVisibleSheets)
{
    // Two sheets without an update time, so that the undated end of the listing holds a tie to be
    // settled by id.
    exec("UPDATE sheets SET update_time=NULL WHERE guid IN (?, ?)", {sheet("showcase"), sheet("inbox")});
    int pages = 0;
    const QList<TkqJson> listed = all_pages("read_write", TkqJson{{"limit", 7}}, &pages);
    const QStringList listed_ids = ids(listed);
    // More than two pages, so the cursor has to resume at least twice for the checks below to mean
    // something.
    EXPECT_GT(pages, 2);
    EXPECT_EQ(QSet<QString>(listed_ids.begin(), listed_ids.end()).size(), listed_ids.size()) << "none twice";
    for (const char *hidden : {"trashed", "locked", "guide", "introduction"})
        EXPECT_FALSE(listed_ids.contains(sheet(hidden))) << hidden;
    QSet<QString> folders;
    // The grant's folders, used for a count made by the test itself and independent of the search.
    db().with_service_db(
        [&](sqlite3 *conn) { folders = check_grant_scope(conn, m_fixture.grants.value("read_write")); });
    int visible = 0;
    // Expected are the sheets not marked deleted by a negative need_sync, in a folder of the
    // grant, that are not guide sheets. Together with the check for duplicates, equal counts show
    // that none is missing.
    for (const TkqStringArray &row : db_query(conn(), "SELECT guid, folder FROM sheets WHERE need_sync>=0", {}))
        visible += folders.contains(row[1]) && !is_guide_sheet_guid(row[0]) ? 1 : 0;
    EXPECT_EQ(listed_ids.size(), visible);

    // Dated before undated; newer first; ties and undated by id.
    for (qsizetype i = 1; i < listed.size(); ++i) {
        const int64_t a = listed[i - 1]["updated_at"].get<int64_t>(), b = listed[i]["updated_at"].get<int64_t>();
        const QString ia = listed_ids[i - 1], ib = listed_ids[i];
        // A missing update time is reported as 0. Once one such sheet has appeared, all that
        // follow must be undated too and in rising order of id.
        if (a == 0)
            EXPECT_TRUE(b == 0 && ia < ib) << i;
        else if (b != 0) {
            EXPECT_TRUE(a > b || (a == b && ia < ib)) << i;
        }
    }
    EXPECT_EQ(listed_ids.mid(listed_ids.size() - 2),
              (QStringList{std::min(sheet("showcase"), sheet("inbox")), std::max(sheet("showcase"), sheet("inbox"))}));

    TkqJson entry;
    // A sheet whose text is not there yet is still listed, with a state in place of a title, so a
    // caller can see that it exists.
    ASSERT_TRUE(find_by_id(listed, sheet("downloading"), entry));
    EXPECT_EQ(entry["state"], "not_ready");
    EXPECT_EQ(entry["title"], "");
    ASSERT_TRUE(find_by_id(listed, sheet("too_big"), entry));
    EXPECT_EQ(entry["state"], "document_too_large");
    ASSERT_TRUE(find_by_id(listed, sheet("lines"), entry));
    EXPECT_EQ(entry["title"], "Line ends");
    // Without a query there is no hit, so the snippet and its source are empty.
    EXPECT_EQ(entry["snippet"], "");
    EXPECT_EQ(entry["match_source"], "");
    EXPECT_EQ(entry["updated_at_iso"].is_string(), true);

    // A search leaves the sheet still downloading out.
    const QList<TkqJson> found = all_pages("read_write", TkqJson{{"query", "e"}, {"limit", 50}});
    EXPECT_FALSE(ids(found).contains(sheet("downloading")));
    EXPECT_TRUE(ids(found).contains(sheet("lines")));
}

TEST_F(DocumentSearchTest, CursorsContinueAndBelongToTheirRequest)
{
    TkqJson first;
    ASSERT_EQ(search("read_write", TkqJson{{"limit", 3}}, &first), QString());
    const TkqJson cursor = first["next_cursor"];
    ASSERT_NE(cursor, "");
    TkqJson second;
    ASSERT_EQ(search("read_write", TkqJson{{"limit", 3}, {"cursor", cursor}}, &second), QString());
    TkqJson both;
    ASSERT_EQ(search("read_write", TkqJson{{"limit", 6}}, &both), QString());
    // Two pages of three must equal one page of six: nothing skipped or repeated at the seam.
    EXPECT_EQ(ids(first["documents"]) + ids(second["documents"]), ids(both["documents"]));

    // The same grant in all but the account, to show that the account alone is enough to make a
    // cursor stale.
    TkqJson other_account = m_fixture.grants.value("read_write");
    other_account["account_id"] = "someone-else";
    struct Stale {
        const char *name;
        TkqJson grant;
        TkqJson params;
    };
    const TkqJson rw = m_fixture.grants.value("read_write");
    // Cases without a cursor of their own get the valid one from above and differ from its request
    // in one point. The last three bring a malformed cursor; an empty one is refused as well, so a
    // first request must leave it out.
    const std::vector<Stale> cases = {
        {"another query", rw, {{"query", "x"}}},
        {"another filter", rw, {{"group_id", folder("Journal")}}},
        {"a tag filter", rw, {{"tag_ids", {"t1"}}}},
        {"another grant", m_fixture.grants.value("organizer"), TkqJson::object()},
        {"another account", other_account, TkqJson::object()},
        {"garbage", rw, {{"cursor", "Z2FyYmFnZQ=="}}},
        {"an id that is no Base64", rw, {{"cursor", "abc-def"}}},
        {"empty", rw, {{"cursor", ""}}},
    };
    for (const Stale &c : cases) {
        TkqJson params = c.params;
        if (!params.contains("cursor"))
            params["cursor"] = cursor;
        EXPECT_EQ(search(c.grant, params), "stale_cursor") << c.name;
    }
}

TEST_F(DocumentSearchTest, DateBounds)
{
    // Request bounds are milliseconds, the sheet times in the database seconds; hence the factor
    // here and the divisions by 1000 below.
    const int64_t created = int64_t(1772323200) * 1000; // the fixture's sheets: 2026-03-01 00:00 UTC
    const QString lines = sheet("lines");
    struct DateCase {
        const char *name;
        const char *zone;
        TkqJson params;
        bool listed;
    };
    // The sheet was created at 00:00 UTC. Midnight in New York on that date is 05:00 UTC, so the
    // sheet falls before it. 08:00+08:00 is exactly 00:00 UTC and includes the sheet; 08:01+08:00
    // is a minute too late. The update window is one millisecond wide and fits only an update
    // exactly one hour after creation.
    const std::vector<DateCase> cases = {
        {"from inclusive", "UTC", {{"created_from", created}}, true},
        {"before exclusive", "UTC", {{"created_before", created}}, false},
        {"before one later", "UTC", {{"created_before", created + 1}}, true},
        {"a local date at UTC", "UTC", {{"created_from", "2026-03-01"}}, true},
        {"a local date five hours behind", "America/New_York", {{"created_from", "2026-03-01"}}, false},
        {"an offset", "UTC", {{"created_from", "2026-03-01T08:00+08:00"}}, true},
        {"an offset one minute later", "UTC", {{"created_from", "2026-03-01T08:01+08:00"}}, false},
        {"updated window", "UTC", {{"updated_from", created + 3600000}, {"updated_before", created + 3600001}}, true},
    };
    for (const DateCase &c : cases) {
        set_service_zone_override(QTimeZone(QByteArray(c.zone)));
        TkqJson params = c.params;
        // Keeps the walk to the folder that holds the sheet; only whether it is listed matters
        // here.
        params["group_id"] = folder("Journal");
        params["limit"] = 50;
        EXPECT_EQ(ids(all_pages("read_write", params)).contains(lines), c.listed) << c.name;
    }
    set_service_zone_override(QTimeZone());

    const std::string bad_date =
        "Use integer Unix milliseconds (0-253402300799999), a valid YYYY-MM-DD in this computer's time zone, or ISO "
        "8601 with an explicit offset, e.g. 2025-03-01T00:00+08:00. Seconds are optional; fractional seconds require "
        "seconds and 1-3 digits.";
    // A time without an offset is refused instead of being read in some assumed zone. The details
    // name the parameter, so a caller can tell which of several dates was wrong.
    EXPECT_EQ(search("read_write", TkqJson{{"updated_before", "2026-03-01T00:00"}}), "invalid_request");
    EXPECT_EQ(m_last_error,
              (TkqJson{{"error", "invalid_request"},
                       {"parameter", "updated_before"},
                       {"reason", "invalid_date"},
                       {"message", bad_date}}));
    // The same date on both sides gives equal bounds, and as the upper one is exclusive nothing
    // could match. That is refused, not answered with an empty page.
    EXPECT_EQ(search("read_write", TkqJson{{"created_from", "2026-03-01"}, {"created_before", "2026-03-01"}}),
              "invalid_request");
    EXPECT_EQ(m_last_error,
              (TkqJson{{"error", "invalid_request"},
                       {"parameter", "created_before"},
                       {"related_parameter", "created_from"},
                       {"reason", "invalid_date_range"},
                       {"message",
                        "created_before must be later than created_from after time-zone conversion. The "
                        "from boundary is inclusive; the before boundary is exclusive."}}));
    EXPECT_EQ(search("read_write", TkqJson{{"created_from", -1}}), "invalid_request");

    // updated_from ends the walk at the first older candidate.
    const int64_t bound = created + 3600000;
    // One sheet ten seconds too old and, on the next line, one with no update time, which sorts
    // behind all dated ones.
    exec("UPDATE sheets SET update_time=? WHERE guid=?", {QString::number(bound / 1000 - 10), sheet("empty")});
    exec("UPDATE sheets SET update_time=NULL WHERE guid=?", {sheet("gallery")});
    TkqJson page;
    ASSERT_EQ(search("journal", TkqJson{{"updated_from", bound}, {"limit", 50}}, &page), QString());
    EXPECT_TRUE(page["complete"].get<bool>());
    const QString journal = m_fixture.folders.value("Journal");
    // A comparison with NULL is not true in SQL, so the undated sheet is not counted here, while
    // the count below includes it.
    const int newer = scalar("SELECT count(*) FROM sheets WHERE folder=? AND need_sync>=0 AND update_time>=?",
                             {journal, QString::number(bound / 1000)})
                          .toInt();
    const int all = scalar("SELECT count(*) FROM sheets WHERE folder=? AND need_sync>=0", {journal}).toInt();
    ASSERT_LT(newer, all) << "the fixture must hold older sheets";
    // The older sheet that ends the walk is not counted as scanned, and the undated one behind it
    // is never reached. A search that went on and merely filtered would report more.
    EXPECT_EQ(page["scanned"].get<int>(), newer);
}

TEST_F(DocumentSearchTest, TagsWithAndWithoutThePrefilter)
{
    exec(
        "INSERT INTO tags (id, guid, title, color, need_sync) VALUES (900, 'ta', 'A', '', 0), (901, 'tb', 'B', '', 0)");
    // "lines" has both tags and "gallery" only ta. The tb entry of "empty" has need_sync -1 and
    // must not count as a tag, so "empty" may not turn up in any result.
    for (const auto &[s, t, state] : {std::tuple{sheet("lines"), "ta", 0},
                                      std::tuple{sheet("gallery"), "ta", 0},
                                      std::tuple{sheet("lines"), "tb", 0},
                                      std::tuple{sheet("empty"), "tb", -1}})
        exec("INSERT INTO sheet_tags (sheet_guid, tag_guid, need_sync) VALUES (?, ?, ?)",
             {s, t, QString::number(state)});
    const auto run = [this](const char *match) {
        QStringList found =
            ids(all_pages("read_write",
                          TkqJson{{"tag_ids", {"tb", "ta", "unknown"}}, {"tag_match", match}, {"limit", 50}}));
        // Sorted because only membership is compared here, not the listing's order.
        found.sort();
        return found;
    };
    const auto run_two = [this](const char *match) {
        QStringList found = ids(all_pages("read_write", TkqJson{{"tag_ids", {"tb", "ta"}}, {"tag_match", match}}));
        found.sort();
        return found;
    };
    QStringList any = {sheet("lines"), sheet("gallery")};
    any.sort();
    EXPECT_EQ(run("any"), any);
    EXPECT_EQ(run("all"), QStringList()) << "an unknown tag matches nothing";
    EXPECT_EQ(run_two("all"), QStringList{sheet("lines")});

    // Over 5000 memberships: no prefilter, the same documents.
    exec("BEGIN");
    // The memberships name sheets that do not exist. They push the count over the limit without
    // adding a possible hit, so the results below must equal those above.
    for (int i = 0; i < 5001; ++i)
        exec("INSERT INTO sheet_tags (sheet_guid, tag_guid, need_sync) VALUES (?, 'ta', 0)",
             {QString("ghost-%1").arg(i)});
    exec("COMMIT");
    EXPECT_EQ(run("any"), any);
    EXPECT_EQ(run_two("all"), QStringList{sheet("lines")});
}

TEST_F(DocumentSearchTest, TitlesAndRefusals)
{
    exec("UPDATE sheets SET content=? WHERE guid=?", {QString::fromUtf8("# caf\u00e9\nThe menu."), sheet("empty")});
    TkqJson page;
    // Exact means the whole title, but still without regard to case and accents: "Cafe" equals
    // "café". The heading mark is not part of the title.
    ASSERT_EQ(search("read_write", TkqJson{{"query", "Cafe"}, {"search_in", "title"}, {"title_match", "exact"}}, &page),
              QString());
    ASSERT_EQ(ids(page["documents"]), QStringList{sheet("empty")});
    EXPECT_EQ(page["documents"][0]["match_source"], "title");
    // For a title hit the snippet is the title with its accents as written, not the folded form
    // used for matching.
    EXPECT_EQ(page["documents"][0]["snippet"], QString::fromUtf8("caf\u00e9").toStdString());
    // "Caf" is only the beginning of the title, so the exact match finds nothing; the same query
    // without title_match finds the sheet.
    ASSERT_EQ(search("read_write", TkqJson{{"query", "Caf"}, {"search_in", "title"}, {"title_match", "exact"}}, &page),
              QString());
    EXPECT_TRUE(page["documents"].empty());
    ASSERT_EQ(search("read_write", TkqJson{{"query", "Caf"}, {"search_in", "title"}}, &page), QString());
    EXPECT_TRUE(ids(page["documents"]).contains(sheet("empty")));
    EXPECT_FALSE(ids(page["documents"]).contains(sheet("lines"))) << "Café is in its body only";

    // A body hit: the lines sheet's "Café au lait".
    ASSERT_EQ(search("journal", TkqJson{{"query", "cafe AU"}}, &page), QString());
    ASSERT_EQ(ids(page["documents"]), QStringList{sheet("lines")});
    EXPECT_EQ(page["documents"][0]["match_source"], "body");
    EXPECT_TRUE(QString::fromStdString(page["documents"][0]["snippet"].get<std::string>()).contains("au lait"));

    struct Refusal {
        const char *grant;
        TkqJson params;
        const char *error;
    };
    // Options that refine another one are refused when that one is absent: title_match without a
    // title search, search_in without a query, tag_match without tags, include_subfolders without
    // a folder. A folder outside the grant is answered with "not_found".
    const std::vector<Refusal> refusals = {
        {"read_write", {{"query", "x"}, {"title_match", "exact"}}, "invalid_request"},
        {"read_write", {{"query", ""}, {"search_in", "title"}, {"title_match", "exact"}}, "invalid_request"},
        {"read_write", {{"search_in", "body"}}, "invalid_request"},
        {"read_write", {{"query", std::string(129, 'a')}}, "invalid_request"},
        {"read_write", {{"include_subfolders", true}}, "invalid_request"},
        {"read_write", {{"tag_match", "any"}}, "invalid_request"},
        {"read_write", {{"tag_ids", TkqJson::array()}}, "invalid_request"},
        {"read_write", {{"tag_ids", {"a", "a"}}}, "invalid_request"},
        {"read_write", {{"limit", 0}}, "invalid_request"},
        {"read", {{"group_id", folder("Journal")}}, "not_found"},
    };
    for (const Refusal &r : refusals)
        EXPECT_EQ(search(r.grant, r.params), r.error) << r.params.dump();
    // The longest query accepted, next to the 129 characters refused above.
    EXPECT_EQ(search("read_write", TkqJson{{"query", std::string(128, 'a')}}), QString());
}

TEST_F(DocumentSearchTest, LiveTextsAndTheCache)
{
    // One sheet with an unsaved text and one whose editor reports an error, so the search meets
    // both kinds of live sheet in one walk.
    m_editors.live.insert(sheet("empty"), "# Zebra notes\nunsaved");
    m_editors.live.insert(sheet("lines"), "");
    m_editors.errors.insert(sheet("lines"), "busy");
    TkqJson page;
    ASSERT_EQ(search("journal", TkqJson{{"query", "zebra"}}, &page), QString());
    ASSERT_EQ(ids(page["documents"]), QStringList{sheet("empty")});
    EXPECT_EQ(page["documents"][0]["title"], "Zebra notes");
    const QList<TkqJson> listed = all_pages("journal", TkqJson{{"limit", 50}});
    TkqJson entry;
    // A listing keeps the busy sheet and gives its state, though its text and so its title cannot
    // be read.
    ASSERT_TRUE(find_by_id(listed, sheet("lines"), entry));
    EXPECT_EQ(entry["state"], "busy");
    EXPECT_EQ(entry["title"], "");
    ASSERT_EQ(search("journal", TkqJson{{"query", "lait"}}, &page), QString());
    EXPECT_TRUE(page["documents"].empty()) << "a busy sheet is left out of a search";
    m_editors.live.clear();
    m_editors.errors.clear();

    // A body search fills the cache; a changed text drops the entry.
    exec("DELETE FROM service_search_text");
    ASSERT_EQ(search("journal", TkqJson{{"query", "lait"}}, &page), QString());
    ASSERT_EQ(ids(page["documents"]), QStringList{sheet("lines")});
    EXPECT_EQ(scalar("SELECT title FROM service_search_text WHERE sheet_guid=?", {sheet("lines")}), "Line ends");
    EXPECT_TRUE(scalar("SELECT body FROM service_search_text WHERE sheet_guid=?", {sheet("lines")}).contains("lait"));
    // Its batch is committed without waiting for the disk; the library's
    // own commits wait again.
    EXPECT_EQ(scalar("PRAGMA synchronous"), "2");
    // The cached text answers: a body only the cache holds is found.
    exec("UPDATE service_search_text SET body='cached only' WHERE sheet_guid=?", {sheet("lines")});
    ASSERT_EQ(search("journal", TkqJson{{"query", "cached only"}}, &page), QString());
    EXPECT_EQ(ids(page["documents"]), QStringList{sheet("lines")});
    // A direct update of the sheet, with no search in between: the row must be gone at once, or
    // the next search would answer from the old text.
    exec("UPDATE sheets SET content=content||' more' WHERE guid=?", {sheet("lines")});
    EXPECT_EQ(scalar("SELECT count(*) FROM service_search_text WHERE sheet_guid=?", {sheet("lines")}), "0");

    // A text changed after the search read it is not cached.
    exec("DELETE FROM service_search_text");
    // More than the number of texts read here, so the batch is held back until the search ends,
    // when each text in it is already out of date.
    set_service_projection_flush_count(1000);
    const TkqJson grant = m_fixture.grants.value("journal");
    TkqServiceZone zone;
    zone.capture();
    bool changed = false;
    int calls = 0;
    // search is called directly, since this test needs a cancel test of its own.
    TkqDocumentService service;
    // The cancel test runs before each candidate and once more before the
    // end: every text read so far has changed when the batch is written.
    const TkqJson result = service.search(
        TkqJson{{"query", "zzz-no-match"}},
        grant,
        [&] {
            // Appends a character to every text of the folder each time, so whatever the search
            // read since the last call no longer matches the database.
            exec("UPDATE sheets SET content=content||'!' WHERE folder=?", {m_fixture.folders.value("Journal")});
            // True once there have been four calls, which shows that several candidates were
            // really gone through and that the empty cache below is no accident.
            changed = ++calls > 3;
            return false;
        },
        0,
        0,
        zone,
        TkqJson::object());
    EXPECT_TRUE(changed);
    EXPECT_TRUE(result["complete"].get<bool>());
    EXPECT_EQ(scalar("SELECT count(*) FROM service_search_text"), "0");
    // The counterpart: the same query with nothing changing in between fills the cache, so the
    // zero above came from the changed texts and not from a batch that is never written.
    ASSERT_EQ(search("journal", TkqJson{{"query", "zzz-no-match"}}, &page), QString());
    EXPECT_GT(scalar("SELECT count(*) FROM service_search_text").toInt(), 3) << "unchanged texts are cached";
}

// groups are alternatives, and each needs all of its terms in the text. An empty expected string
// means no snippet.
struct SnippetCase {
    const char *name;
    QString text;
    QList<QStringList> groups;
    QString expected;
};

TEST(ServiceSnippet, CutsAtSafePoints)
{
    const QString pad100(100, QLatin1Char('a'));
    const QString pad400(400, QLatin1Char('b'));
    const QString face = QString::fromUtf8("\U0001F600");                   // a surrogate pair
    const QString thumb = QString::fromUtf8("\U0001F44D\U0001F3FD");        // with a skin tone
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469"); // a joined sequence
    const QString marked = QString::fromUtf8("e\u0301");                    // a base and its mark
    // The match sits at 100: the cut before it falls at 20, after it at 260.
    const auto around = [&](const QString &at19) {
        QString text = pad100 + "needle" + pad400;
        text.replace(19, at19.size(), at19);
        return text;
    };
    // Uncut ends carry no dots. With both ends cut, 80 units before the match and 154 after it
    // remain: 20 to 100 and 106 to 260. When a sequence lies across 20, the cut moves out to 19,
    // so the two-unit sequence and 79 letters stand before the match.
    const std::vector<SnippetCase> cases = {
        {"short, uncut", "A needle here", {{"NEEDLE"}}, "A needle here"},
        {"no match", "A needle here", {{"thread"}}, ""},
        {"a group needs all its terms", "A needle here", {{"needle", "thread"}, {"here"}}, "A needle here"},
        {"accents ignored", QString::fromUtf8("Caf\u00e9 au lait"), {{"cafe"}}, QString::fromUtf8("Caf\u00e9 au lait")},
        {"both ends cut",
         pad100 + "needle" + pad400,
         {{"needle"}},
         "..." + QString(80, 'a') + "needle" + QString(154, 'b') + "..."},
        {"a pair is kept whole",
         around(face),
         {{"needle"}},
         "..." + face + QString(79, 'a') + "needle" + QString(154, 'b') + "..."},
        {"a mark stays with its base",
         around(marked),
         {{"needle"}},
         "..." + marked + QString(79, 'a') + "needle" + QString(154, 'b') + "..."},
    };
    for (const SnippetCase &c : cases)
        EXPECT_EQ(make_snippet(c.text, c.groups), c.expected) << c.name;

    // Cuts walked across every unit of each sequence on both ends: the
    // snippet is a piece of the original text that splits nothing.
    for (const QString &piece : {face, thumb, family, marked}) {
        const int n = int(piece.size());
        // With n units in a sequence, the left cut falls shift units before the end of the left
        // run of pieces, and the right cut 2n - shift units into the right run. Going through 2n
        // shifts moves both cuts over every unit of two neighbouring pieces.
        for (int shift = 0; shift < 2 * n; ++shift) {
            const QString text = QString(10, 'a') + piece.repeated(4) + QString(80 - shift, 'a') + "needle" +
                                 QString(154 - 2 * n + shift, 'b') + piece.repeated(4) + QString(50, 'c');
            const QString snippet = make_snippet(text, {{"needle"}});
            ASSERT_TRUE(snippet.startsWith("...") && snippet.endsWith("...")) << snippet.toStdString();
            const QString body = snippet.mid(3, snippet.size() - 6);
            // The body contains the only "needle", so it can be found in one place at most, and
            // that is where it was cut. -1 would mean the snippet had altered the text.
            const qsizetype at = text.indexOf(body);
            ASSERT_GE(at, 0);
            EXPECT_FALSE(inside_grapheme(text, at)) << shift;
            EXPECT_FALSE(inside_grapheme(text, at + body.size())) << shift;
            // 80 + 6 + 154 = 240 units is the uncorrected size. Cuts move outward only, by at most
            // 4 units for the longest sequence of 5, which gives 248 at the most.
            EXPECT_GE(body.size(), 240);
            EXPECT_LE(body.size(), 250);
        }
    }
    // The thumb and its skin tone take two units each. In the family sequence the joiner is the
    // single unit at 2, with a pair on either side, so both of its edges must be refused as cuts.
    EXPECT_TRUE(inside_grapheme(thumb, 2)) << "before the skin tone";
    EXPECT_TRUE(inside_grapheme(family, 2)) << "at the joiner";
    EXPECT_TRUE(inside_grapheme(family, 3)) << "after the joiner";
    EXPECT_FALSE(inside_grapheme(face, 0));

    // Notes behind U+2029: the first segment holding a whole group wins,
    // and the snippet stays inside it.
    const QString notes = QString("alpha beta") + QChar(0x2029) + "gamma alpha" + QChar(0x2029) + "alpha";
    EXPECT_EQ(make_snippet(notes, {{"gamma", "alpha"}}), "gamma alpha");
    EXPECT_EQ(make_snippet(notes, {{"beta"}}), "alpha beta");
}

// A generated library of 1,000 sheets in five folders; the generator knows
// which hold the word and their order.
class GeneratedLibraryTest : public DocumentSearchTest
{
protected:
    // Keeps what the generator returns, since the expected orders come from it and not from a
    // query that could share a mistake with the search.
    void generate(int count)
    {
        m_generated = service_fixture::add_generated_library(count);
        m_root = m_generated.root;
    }

    // With word_only the sheets holding "amber", else all of them; both newest first.
    QStringList oracle(bool word_only) const
    {
        return word_only ? m_generated.amber_newest_first : m_generated.newest_first;
    }

    service_fixture::GeneratedLibrary m_generated;
    QString m_root;
};

TEST_F(GeneratedLibraryTest, PagesUnderATinyBudgetMatchTheOracle)
{
    // Under a budget of 1 ms a page takes a sheet or a few: a few hundred
    // sheets give many partial pages, with ties of update time and sheets
    // without one to resume across.
    generate(250);
    const TkqJson base = {{"group_id", m_root.toStdString()}, {"limit", 50}};
    // First with the long budget of SetUp, so a wrong order is told apart from an error in
    // resuming partial pages.
    EXPECT_EQ(ids(all_pages("read_write", base)), oracle(false));
    TkqJson query = base;
    query["query"] = "amber";
    EXPECT_EQ(ids(all_pages("read_write", query)), oracle(true));

    set_service_search_budget_ms(1);
    int pages = 0, partial = 0;
    EXPECT_EQ(ids(all_pages("read_write", query, &pages, &partial)), oracle(true));
    // Without this the test could pass on a run in which the budget never cut a page.
    EXPECT_GT(partial, 1);
    EXPECT_EQ(ids(all_pages("read_write", base)), oracle(false));
}

TEST_F(GeneratedLibraryTest, ATerminatedSearchEndsUnavailable)
{
    generate(1000);
    // A thousand bodies to read without a match: the search is still
    // running when it is told to stop, and stops at its next candidate.
    TkqServiceSearch stopped(TkqJson{{"query", "nothing-matches-this"}, {"group_id", m_root.toStdString()}},
                             m_fixture.grants.value("read_write"));
    // Only asks the search to stop; the thread ends by itself, so the loop below has to wait
    // before the result may be taken.
    stopped.terminate();
    while (!stopped.finished())
        QThread::msleep(1);
    try {
        // The error arose in the search thread and is thrown here, in the caller's.
        stopped.take_result();
        ADD_FAILURE() << "no error";
    } catch (const EkqServiceError &error) {
        EXPECT_EQ(error.code(), "unavailable");
        EXPECT_EQ(error.http_status(), 503);
    }
}

TEST_F(DocumentSearchTest, TheSearchThread)
{
    const TkqJson grant = m_fixture.grants.value("journal");
    // This local hides the fixture's search() for the rest of the test. The search starts with the
    // constructor, and finished() is polled before the result is taken.
    TkqServiceSearch search(TkqJson{{"query", "lait"}}, grant);
    while (!search.finished())
        QThread::msleep(1);
    const TkqJson result = search.take_result();
    EXPECT_EQ(ids(result["documents"]), QStringList{sheet("lines")});
    EXPECT_TRUE(result.contains("time_zone"));
    // The search keeps the grant it was started with, so whoever takes the result can still ask
    // which grant it was made under.
    EXPECT_EQ(search.grant(), grant);

    // Bad dates are refused before any thread exists.
    EXPECT_THROW({ TkqServiceSearch refused(TkqJson{{"created_from", "soon"}}, grant); }, EkqServiceError);

    // A stale cursor comes back as the service error it is.
    TkqServiceSearch stale(TkqJson{{"cursor", "AAAA"}}, grant);
    while (!stale.finished())
        QThread::msleep(1);
    try {
        stale.take_result();
        ADD_FAILURE() << "no error";
    } catch (const EkqServiceError &error) {
        EXPECT_EQ(error.code(), "stale_cursor");
        EXPECT_EQ(error.http_status(), 409);
    }
}

} // namespace

} // namespace document_search_test
