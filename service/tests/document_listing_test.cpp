// list_folders and list_tags over the service fixture: grant scopes, pages
// and cursors, tags hidden behind invisible documents, a tag walk resumed
// across calls, and a witness untagged while the page was made.

#include "library/service_error.h"
#include "library/tests/attachment_store_fixture.h"
#include "service/document_service.h"
#include "testing/fake_service_hooks.h"
#include "testing/service_fixture.h"

#include <utility>
#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace document_listing_test {

namespace {

using service_fixture::Fixture;

// Calls list_folders and list_tags through TkqDocumentService and checks what each grant may see,
// how pages join up and which cursors are refused. The library is built anew for each test, and a
// thrown service error is turned into its code word, so that tests compare plain strings.
// TagListingTest builds on this with the tag tables emptied and rows of its own. The tag budget
// and the walk probe are set through free functions and outlive a test, so TearDown puts both
// back.
class DocumentListingTest : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        // A loaded machine must not cut a listing short; the budget's own
        // tests set a small one.
        set_service_tag_budget_ms(600000);
        // build gives an empty string on success. A fatal failure here keeps the test body from
        // running on a half-built library.
        ASSERT_EQ(service_fixture::build(m_fixture), QString());
    }
    void TearDown() override
    {
        set_service_tag_budget_ms(200);
        // A probe may hold a reference to a local variable of the test that set it, so it must not
        // survive that test.
        set_service_tag_walk_probe({});
        AttachmentStoreTest::TearDown();
    }

    // The code word of the refusal, "" on success.
    QString call(const QString &grant, const QString &tool, const TkqJson &params, TkqJson *result = nullptr)
    {
        return call_with(m_fixture.grants.value(grant), tool, params, result);
    }
    // Each call makes its own service object, so nothing kept in one can help the next page along.
    // On a refusal, result keeps its old content. Only EkqServiceError becomes a code; another
    // exception escapes and fails the test.
    QString call_with(const TkqJson &grant, const QString &tool, const TkqJson &params, TkqJson *result = nullptr)
    {
        try {
            TkqDocumentService service;
            TkqJson answer = service.perform(tool, params, grant, [] { return true; });
            if (result)
                *result = std::move(answer);
            return QString();
        } catch (const EkqServiceError &error) {
            return error.code();
        }
    }

    std::string sheet(const char *name) const { return m_fixture.sheets.value(name).toStdString(); }
    std::string folder(const char *name) const { return m_fixture.folders.value(name).toStdString(); }

    // A tag of our own with its row id; memberships of the given sheets.
    void add_tag(int row_id, const QString &guid, const QStringList &sheets, int tag_state = 0, int link_state = 0)
    {
        exec("INSERT INTO tags (id, guid, title, color, need_sync) VALUES (?, ?, ?, 'red', ?)",
             {QString::number(row_id), guid, "Tag " + guid, QString::number(tag_state)});
        for (const QString &s : sheets)
            exec("INSERT INTO sheet_tags (sheet_guid, tag_guid, need_sync) VALUES (?, ?, ?)",
                 {s, guid, QString::number(link_state)});
    }

    static QStringList ids(const TkqJson &list)
    {
        QStringList out;
        for (const TkqJson &item : list)
            out << QString::fromStdString(item["id"].get<std::string>());
        return out;
    }

    Fixture m_fixture;
    FakeServiceEditors m_editors;
};

TEST_F(DocumentListingTest, FoldersOfEachGrant)
{
    TkqJson result;
    ASSERT_EQ(call("journal", "list_folders", TkqJson::object(), &result), QString());
    ASSERT_EQ(result["folders"].size(), 1u);
    EXPECT_EQ(result["folders"][0]["id"], folder("Journal"));
    EXPECT_TRUE(result["folders"][0]["parent_id"].is_null());
    EXPECT_EQ(result["next_cursor"], "");
    EXPECT_FALSE(result["can_create_at_top_level"].get<bool>());
    EXPECT_FALSE(result["can_move_to_top_level"].get<bool>());
    EXPECT_TRUE(result.contains("current_time") && result.contains("time_zone"));

    // Projects and its subfolders: parents inside the set are named, the
    // top one is hidden; sorted by id.
    ASSERT_EQ(call("read", "list_folders", TkqJson{{"limit", 50}}, &result), QString());
    QStringList expected = {m_fixture.folders.value("Projects"),
                            m_fixture.folders.value("Novel"),
                            m_fixture.folders.value("Chapters"),
                            m_fixture.folders.value("Research")};
    // The folders are written above by their place in the tree, while the listing goes by id.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids(result["folders"]), expected);
    for (const TkqJson &f : result["folders"]) {
        if (f["id"] == folder("Projects")) {
            EXPECT_TRUE(f["parent_id"].is_null());
        }
        if (f["id"] == folder("Novel")) {
            EXPECT_EQ(f["parent_id"], folder("Projects"));
        }
    }

    ASSERT_EQ(call("read_write", "list_folders", TkqJson{{"limit", 50}}, &result), QString());
    const QStringList all = ids(result["folders"]);
    EXPECT_TRUE(all.contains("0"));
    EXPECT_FALSE(all.contains("1")) << "the Trash";
    EXPECT_FALSE(all.contains(m_fixture.folders.value("Vault"))) << "a locked folder";
    // Having folder 0 in the list does not carry the right to create at the top level.
    EXPECT_FALSE(result["can_create_at_top_level"].get<bool>());

    ASSERT_EQ(call("organizer", "list_folders", TkqJson::object(), &result), QString());
    EXPECT_TRUE(result["can_create_at_top_level"].get<bool>());
    EXPECT_TRUE(result["can_move_to_top_level"].get<bool>());
    // A copy, so the fixture's grant stays whole. With include_subfolders off, the same grant
    // loses both top-level rights.
    TkqJson narrow = m_fixture.grants.value("organizer");
    narrow["include_subfolders"] = false;
    ASSERT_EQ(call_with(narrow, "list_folders", TkqJson::object(), &result), QString());
    EXPECT_FALSE(result["can_create_at_top_level"].get<bool>());
    EXPECT_FALSE(result["can_move_to_top_level"].get<bool>());
}

TEST_F(DocumentListingTest, FolderPages)
{
    TkqJson page;
    QStringList seen;
    std::string cursor;
    // The first request has no cursor at all, and each later one sends back next_cursor as it
    // came. The joined pages must equal the whole listing, which rules out a folder repeated or
    // skipped at a page edge.
    do {
        TkqJson params = {{"limit", 3}};
        if (!cursor.empty())
            params["cursor"] = cursor;
        ASSERT_EQ(call("read_write", "list_folders", params, &page), QString());
        EXPECT_LE(page["folders"].size(), 3u);
        seen << ids(page["folders"]);
        cursor = page["next_cursor"].get<std::string>();
    } while (!cursor.empty());
    TkqJson whole;
    ASSERT_EQ(call("read_write", "list_folders", TkqJson{{"limit", 50}}, &whole), QString());
    EXPECT_EQ(seen, ids(whole["folders"]));

    // Exactly limit folders with nothing after them: no cursor.
    ASSERT_EQ(call("read", "list_folders", TkqJson{{"limit", 4}}, &page), QString());
    // The grant covers four folders, so a limit of 4 fills the page exactly; a full page alone
    // must not count as a sign of more.
    EXPECT_EQ(page["folders"].size(), 4u);
    EXPECT_EQ(page["next_cursor"], "");
    // An unknown id continues after it; a cursor that is no id is refused.
    ASSERT_EQ(call("read", "list_folders", TkqJson{{"cursor", "0"}}, &page), QString());
    EXPECT_EQ(page["folders"].size(), 4u);
    // A malformed id, a number in place of a string and a limit one past the accepted 50 each give
    // the same code.
    EXPECT_EQ(call("read", "list_folders", TkqJson{{"cursor", "no id!"}}), "invalid_request");
    EXPECT_EQ(call("read", "list_folders", TkqJson{{"cursor", 5}}), "invalid_request");
    EXPECT_EQ(call("read", "list_folders", TkqJson{{"limit", 51}}), "invalid_request");
}

// Starts with no tags or links, so a test can compare whole listings with exactly the rows it
// added.
class TagListingTest : public DocumentListingTest
{
protected:
    void SetUp() override
    {
        DocumentListingTest::SetUp();
        exec("DELETE FROM sheet_tags");
        exec("DELETE FROM tags");
    }

    // Every tag id of the listing, paging to the end; pages counted.
    QStringList all_tags(const char *grant, TkqJson params, int *pages = nullptr)
    {
        QStringList out;
        for (int n = 1; n < 100; ++n) {
            TkqJson page;
            EXPECT_EQ(call(grant, "list_tags", params, &page), QString());
            out << ids(page["tags"]);
            if (page["next_cursor"] == "") {
                EXPECT_TRUE(page["complete"].get<bool>());
                if (pages)
                    *pages = n;
                return out;
            }
            params["cursor"] = page["next_cursor"];
        }
        ADD_FAILURE() << "no end";
        return out;
    }
};

TEST_F(TagListingTest, OnlyTagsOfVisibleDocuments)
{
    const auto s = [this](const char *name) { return m_fixture.sheets.value(name); };
    // Each tag has its own reason to be hidden or shown. t-novel is on a trashed and a visible
    // sheet, and one visible document is enough; the last tag is on a visible sheet, but its id is
    // malformed.
    add_tag(1, "t-trash", {s("trashed")});
    add_tag(2, "t-locked", {s("locked")});
    add_tag(3, "t-guide", {s("guide"), s("introduction")});
    add_tag(4, "t-gone-link", {s("showcase")}, 0, -1);
    add_tag(5, "t-gone-tag", {s("showcase")}, -1, 0);
    add_tag(6, "t-novel", {s("trashed"), s("showcase")});
    add_tag(7, "t-journal", {s("lines")});
    add_tag(8, "t-nowhere", {"no-such-sheet"});
    add_tag(9, "bad id!", {s("showcase")});

    // t-novel has row id 6 and t-journal 7, so the order is by row id and not by name.
    EXPECT_EQ(all_tags("read_write", TkqJson::object()), QStringList({"t-novel", "t-journal"}));
    EXPECT_EQ(all_tags("read", TkqJson::object()), QStringList({"t-novel"}));
    EXPECT_EQ(all_tags("read_write", TkqJson{{"group_id", folder("Journal")}}), QStringList({"t-journal"}));
    EXPECT_EQ(all_tags("read_write", TkqJson{{"document_id", sheet("lines")}}), QStringList({"t-journal"}));

    TkqJson page;
    ASSERT_EQ(call("read_write", "list_tags", TkqJson::object(), &page), QString());
    EXPECT_EQ(page["tags"][0], (TkqJson{{"id", "t-novel"}, {"name", "Tag t-novel"}, {"color", "red"}}));
    EXPECT_EQ(page["next_cursor"], "");
    EXPECT_FALSE(page["partial"].get<bool>());

    struct Refusal {
        const char *grant;
        TkqJson params;
        const char *error;
    };
    // The last two cases part bad syntax from a bad cursor: text that is not base64 is an invalid
    // request, while AAAA is well formed but did not come from a listing, and counts as stale.
    const std::vector<Refusal> refusals = {
        {"read_write", {{"document_id", sheet("locked")}}, "not_found"},
        {"read_write", {{"document_id", sheet("guide")}}, "not_found"},
        {"read", {{"document_id", sheet("lines")}}, "not_found"},
        {"read", {{"group_id", folder("Journal")}}, "not_found"},
        {"read_write", {{"include_subfolders", false}}, "invalid_request"},
        {"read_write", {{"tag_match", "any"}}, "invalid_request"},
        {"read_write", {{"cursor", "not base64 !"}}, "invalid_request"},
        {"read_write", {{"cursor", "AAAA"}}, "stale_cursor"},
    };
    for (const Refusal &r : refusals)
        EXPECT_EQ(call(r.grant, "list_tags", r.params), r.error) << r.params.dump();
}

TEST_F(TagListingTest, CursorsBelongToTheirRequest)
{
    const QStringList visible = {m_fixture.sheets.value("showcase"), m_fixture.sheets.value("lines")};
    for (int i = 1; i <= 5; ++i)
        add_tag(i, QString("t-%1").arg(i), visible);
    int pages = 0;
    EXPECT_EQ(all_tags("read_write", TkqJson{{"limit", 2}}, &pages), QStringList({"t-1", "t-2", "t-3", "t-4", "t-5"}));
    // Five tags at two a page make pages of 2, 2 and 1.
    EXPECT_EQ(pages, 3);

    TkqJson first;
    ASSERT_EQ(call("read_write", "list_tags", TkqJson{{"limit", 2}, {"document_id", sheet("lines")}}, &first),
              QString());
    const TkqJson cursor = first["next_cursor"];
    ASSERT_NE(cursor, "");
    // The unchanged request goes on from the cursor, which shows that the cursor is good before
    // the calls below reuse it with another document, another grant and another account.
    EXPECT_EQ(
        call("read_write", "list_tags", TkqJson{{"limit", 2}, {"document_id", sheet("lines")}, {"cursor", cursor}}),
        "");
    EXPECT_EQ(call("read_write", "list_tags", TkqJson{{"document_id", sheet("showcase")}, {"cursor", cursor}}),
              "stale_cursor");
    EXPECT_EQ(call("organizer", "list_tags", TkqJson{{"document_id", sheet("lines")}, {"cursor", cursor}}),
              "stale_cursor");
    TkqJson other_account = m_fixture.grants.value("read_write");
    other_account["account_id"] = "someone-else";
    EXPECT_EQ(call_with(other_account, "list_tags", TkqJson{{"document_id", sheet("lines")}, {"cursor", cursor}}),
              "stale_cursor");
}

TEST_F(TagListingTest, ADeepWitnessIsReachedAcrossCalls)
{
    // 450 memberships on sheets nobody sees, then one visible document.
    exec("INSERT INTO tags (id, guid, title, color, need_sync) VALUES (1, 'deep', 'Deep', '', 0)");
    exec("BEGIN");
    for (int i = 0; i < 450; ++i)
        exec("INSERT INTO sheet_tags (sheet_guid, tag_guid, need_sync) VALUES (?, 'deep', 0)",
             {QString("ghost-%1").arg(i)});
    // Added last, so that the walk meets it only after the 450 that lead to no sheet.
    exec("INSERT INTO sheet_tags (sheet_guid, tag_guid, need_sync) VALUES (?, 'deep', 0)",
         {m_fixture.sheets.value("showcase")});
    exec("COMMIT");
    add_tag(2, "after", {m_fixture.sheets.value("lines")});

    // With no time to spend, a call must still get through some memberships, or the cursor would
    // never move on.
    set_service_tag_budget_ms(0);
    TkqJson params = TkqJson::object();
    QStringList listed;
    int empty_partial_pages = 0;
    for (int n = 0; n < 10; ++n) {
        TkqJson page;
        ASSERT_EQ(call("read_write", "list_tags", params, &page), QString());
        listed << ids(page["tags"]);
        // An empty page is not the end: with partial set, the caller has to go on from the cursor.
        if (page["tags"].empty() && page["partial"].get<bool>()) {
            ++empty_partial_pages;
            EXPECT_FALSE(page["complete"].get<bool>());
        }
        if (page["next_cursor"] == "")
            break;
        params["cursor"] = page["next_cursor"];
    }
    // deep appears once although its walk spans several calls, and the tag behind it is still
    // reached.
    EXPECT_EQ(listed, QStringList({"deep", "after"}));
    EXPECT_EQ(empty_partial_pages, 2) << "pages of 200 memberships: 0-199, 200-399, then the witness";
}

TEST_F(TagListingTest, AWitnessUntaggedDuringTheCallEndsThePage)
{
    add_tag(1, "a", {m_fixture.sheets.value("showcase")});
    // b is on one sheet, so removing that link leaves it no visible document.
    add_tag(2, "b", {m_fixture.sheets.value("chapter")});
    add_tag(3, "c", {m_fixture.sheets.value("lines")});
    bool untagged = false;
    // exchange sets the flag and returns its old value, so the update happens the first time the
    // probe runs and not again.
    set_service_tag_walk_probe([&untagged] {
        if (!std::exchange(untagged, true))
            exec("UPDATE sheet_tags SET need_sync=-1 WHERE tag_guid='b'");
    });
    TkqJson page;
    ASSERT_EQ(call("read_write", "list_tags", TkqJson::object(), &page), QString());
    // The page stops before b instead of closing over the gap, so c is not returned yet although
    // it is visible; partial tells the caller to go on.
    EXPECT_EQ(ids(page["tags"]), QStringList({"a"}));
    EXPECT_TRUE(page["partial"].get<bool>());
    EXPECT_FALSE(page["complete"].get<bool>());
    // The request is built from page before the reply overwrites it. Going on from the cursor
    // passes b and reaches c.
    ASSERT_EQ(call("read_write", "list_tags", TkqJson{{"cursor", page["next_cursor"]}}, &page), QString());
    EXPECT_EQ(ids(page["tags"]), QStringList({"c"}));
    EXPECT_TRUE(page["complete"].get<bool>());
}

} // namespace

} // namespace document_listing_test
