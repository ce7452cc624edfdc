// The history tools through perform: paging kept versions by an id cursor,
// reading one version as Markdown, its images and annotations, and the
// refusals when a version or the document's scope goes away.

#include "library/sheet_text.h"
#include "service/service_projections.h"
#include "service/tests/document_tool_test.h"

#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace document_history_test {

namespace {

// Checks the tools that read old versions of a document by seeding rows straight into
// sheets_history and calling the tools by name under a named grant. keep_versions and add_version
// write the rows, list asks for a page of 20, and ids reduces a reply to its version ids in order.
// The inherited call gives back an error code, empty on success, and puts the reply in its last
// argument. Some tests change the database between or during calls, so the order of seeding,
// calling and checking matters.
class DocumentHistoryTest : public DocumentToolTest
{
protected:
    // Kept versions of a sheet, "v1" the oldest; "v<n>" is protected when
    // listed in protected_ones.
    void keep_versions(const QString &sheet_id, int count, const QList<int> &protected_ones = {})
    {
        // Rows already kept for the sheet go first, so that page sizes and cursors depend on count
        // alone.
        db_query(conn(), "DELETE FROM sheets_history WHERE sheet_guid=?", {sheet_id});
        // Times rise with n, so the highest number is the newest version and heads the listing:
        // v45 of 45 gets 1045.
        for (int n = 1; n <= count; ++n)
            add_version(sheet_id,
                        QString("v%1").arg(n),
                        QString("# Version %1\nText.").arg(n),
                        1000 + n,
                        protected_ones.contains(n));
    }
    // The time is in seconds, while the tools answer in milliseconds: 1500 here is read back as
    // 1500000. The word count is 3 whatever the content.
    static void add_version(const QString &sheet_id, const QString &guid, const QString &content, int64_t time,
                            bool protect = false)
    {
        db_query(conn(),
                 "INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync, "
                 "service_protected) VALUES (?, ?, ?, 3, ?, 0, ?)",
                 {guid, sheet_id, content, QString::number(time), protect ? "1" : "0"});
    }
    // Without error the call must succeed, and a refusal is recorded as a test failure; with error
    // the code is handed over and nothing is checked. An empty cursor is left out of the request
    // rather than sent as an empty string.
    TkqJson list(const QString &sheet_id, const QString &cursor, QString *error = nullptr)
    {
        TkqJson params = {{"document_id", sheet_id.toStdString()}, {"limit", 20}};
        if (!cursor.isEmpty())
            params["cursor"] = cursor.toStdString();
        TkqJson result;
        const QString code = call("read_write", "list_document_history", params, &result);
        if (error)
            *error = code;
        else
            EXPECT_EQ(code, QString());
        return result;
    }
    static QStringList ids(const TkqJson &result)
    {
        QStringList names;
        for (const TkqJson &version : result["versions"])
            names << QString::fromStdString(version["history_id"].get<std::string>());
        return names;
    }
};

TEST_F(DocumentHistoryTest, PagesFollowTheCursorNotThePosition)
{
    const QString id = sheet("lines");
    // With pages of 20, the 45 versions split into v45 to v26, v25 to v6 and v5 to v1. Only v44 is
    // protected, so the second entry of the first page is the checkpoint.
    keep_versions(id, 45, {44});

    const TkqJson first = list(id, QString());
    // The whole set of member names is pinned, so adding, dropping or renaming one in the reply
    // means changing this list.
    EXPECT_EQ(members(first),
              (QStringList{"id",
                           "versions",
                           "next_cursor",
                           "complete",
                           "source",
                           "restore_supported",
                           "group_id",
                           "current_time",
                           "time_zone"}));
    EXPECT_EQ(ids(first).size(), 20);
    EXPECT_EQ(ids(first).first(), "v45");
    // The cursor is the last id on this page, not the first of the next one, which starts at v25.
    EXPECT_EQ(first["next_cursor"], "v26");
    EXPECT_EQ(first["complete"], false);
    EXPECT_EQ(first["source"], "local_history");
    EXPECT_EQ(first["group_id"], folder("Journal").toStdString());
    const TkqJson &newest = first["versions"][0];
    EXPECT_EQ(
        members(newest),
        (QStringList{"history_id", "updated_at", "word_count", "agent_checkpoint", "readable", "updated_at_iso"}));
    EXPECT_EQ(newest["updated_at"], 1045000);
    EXPECT_EQ(first["versions"][0]["agent_checkpoint"], false);
    EXPECT_EQ(first["versions"][1]["agent_checkpoint"], true);

    // A version written between two pages lands before the cursor.
    add_version(id, "v46", "# Version 46", 1046);
    // There are 46 rows now, and an offset of 20 would start at v26 and repeat it. Going on from
    // the id gives v25.
    const TkqJson second = list(id, "v26");
    EXPECT_EQ(ids(second).first(), "v25");
    EXPECT_EQ(ids(second).size(), 20);
    EXPECT_EQ(second["next_cursor"], "v6");

    const TkqJson third = list(id, "v6");
    EXPECT_EQ(ids(third), (QStringList{"v5", "v4", "v3", "v2", "v1"}));
    // Five versions are fewer than the limit of 20, so nothing follows: the cursor is empty and
    // complete turns true with it.
    EXPECT_EQ(third["next_cursor"], "");
    EXPECT_EQ(third["complete"], true);
    for (const TkqJson &version : third["versions"])
        EXPECT_EQ(version["readable"], true);

    // The cursor's version pruned: the listing cannot go on from it.
    db_query(conn(), "DELETE FROM sheets_history WHERE guid='v6'", {});
    QString error;
    list(id, "v6", &error);
    EXPECT_EQ(error, "stale_cursor");
    // Three listings succeeded and the fourth was refused, so a count of 3 shows that the refused
    // call left no activity row.
    EXPECT_EQ(scalar("SELECT count(*) FROM service_activity WHERE operation='list_document_history'"), "3");
}

TEST_F(DocumentHistoryTest, VersionReadGivesTheKeptText)
{
    const QString id = sheet("chapter");
    const QString kept = "# Chapter 1: Arrival\nThe *boat* came in.";
    add_version(id, "kept-1", kept, 1500);
    TkqJson result;
    ASSERT_EQ(call("read_write",
                   "get_document_history",
                   {{"document_id", id.toStdString()}, {"history_id", "kept-1"}},
                   &result),
              QString());
    EXPECT_EQ(members(result),
              (QStringList{"id",
                           "updated_at",
                           "word_count",
                           "agent_checkpoint",
                           "markdown",
                           "attachments",
                           "source",
                           "format",
                           "lossless",
                           "limitations",
                           "history_revision",
                           "restore_supported",
                           "history_id",
                           "group_id",
                           "updated_at_iso",
                           "current_time",
                           "time_zone"}));
    EXPECT_NE(result["markdown"].get<std::string>().find("Chapter 1: Arrival"), std::string::npos);
    // The revision is worked out again from the document id and the kept text, which ties it to
    // this version and not to the sheet's current text.
    EXPECT_EQ(result["history_revision"], service_revision(id, kept).toStdString());
    EXPECT_EQ(result["updated_at"], 1500000);
    EXPECT_EQ(result["history_id"], "kept-1");
    EXPECT_EQ(result["agent_checkpoint"], false);
    EXPECT_EQ(result["restore_supported"], false);
    EXPECT_EQ(result["source"], "local_history");

    // The fixture's recovery point is an agent checkpoint.
    TkqJson checkpoint;
    ASSERT_EQ(call("read_write",
                   "get_document_history",
                   {{"document_id", id.toStdString()}, {"history_id", "fixture-recovery-1"}},
                   &checkpoint),
              QString());
    EXPECT_EQ(checkpoint["agent_checkpoint"], true);

    // The other document reads have no history form: they answer as the
    // history read.
    for (const char *tool : {"get_document", "get_document_statistics", "get_document_blocks"}) {
        // history_id alone switches each of these tools to the history reply. The tool name is
        // printed on failure because the three share these checks.
        TkqJson other;
        ASSERT_EQ(call("read_write", tool, {{"document_id", id.toStdString()}, {"history_id", "kept-1"}}, &other),
                  QString())
            << tool;
        EXPECT_EQ(members(other), members(result)) << tool;
        EXPECT_EQ(other["markdown"], result["markdown"]) << tool;
    }
    // Reading changes no kept version.
    EXPECT_EQ(scalar("SELECT content FROM sheets_history WHERE guid='kept-1'"), kept);
}

TEST_F(DocumentHistoryTest, ImagesOfAnOldVersion)
{
    const QString id = sheet("gallery");
    const QString png = m_fixture.images.value("png");
    add_version(id, "old-gallery", "# Gallery\n" + image_markup(png, "png.file", 6, 4, "medium"), 1600);

    TkqJson version;
    ASSERT_EQ(call("read_write",
                   "get_document_history",
                   {{"document_id", id.toStdString()}, {"history_id", "old-gallery"}},
                   &version),
              QString());
    ASSERT_EQ(version["attachments"].size(), 1u);
    // The id comes from the version's own reply, which is how the two tools are meant to join:
    // read the version, then fetch the attachment with the same history_id. The size check above
    // is fatal because this line reads element 0.
    const std::string attachment = version["attachments"][0]["id"].get<std::string>();
    TkqJson image;
    ASSERT_EQ(call("read_write",
                   "get_attachment",
                   {{"document_id", id.toStdString()}, {"attachment_id", attachment}, {"history_id", "old-gallery"}},
                   &image),
              QString());
    EXPECT_EQ(image["mime_type"], "image/png");
    EXPECT_EQ(image["source"], "local_history");
    EXPECT_EQ(image["history_id"], "old-gallery");
    EXPECT_FALSE(image["data"].get<std::string>().empty());

    // An image only the current text references is not part of the old
    // version.
    TkqJson current;
    ASSERT_EQ(call("read_write", "get_document", {{"document_id", id.toStdString()}}, &current), QString());
    // Stays empty if the current text holds no image besides the old one. The assertion after the
    // loop then stops the test, which would otherwise ask for an attachment with an empty id and
    // prove nothing.
    std::string current_only;
    for (const TkqJson &item : current["attachments"])
        if (item["id"] != attachment)
            current_only = item["id"].get<std::string>();
    ASSERT_FALSE(current_only.empty());
    // The image is listed for the current document, so the refusal comes from the history_id:
    // attachments are looked up within the version asked for.
    EXPECT_EQ(call("read_write",
                   "get_attachment",
                   {{"document_id", id.toStdString()}, {"attachment_id", current_only}, {"history_id", "old-gallery"}}),
              "not_found");
}

TEST_F(DocumentHistoryTest, AnnotationsOfAnOldVersion)
{
    const QString id = sheet("chapter");
    add_version(id, "noted", "# Chapter 1\nThe ++lamp++ was lit.", 1700);
    TkqJson result;
    ASSERT_EQ(call("read_write",
                   "get_document_annotations",
                   {{"document_id", id.toStdString()}, {"history_id", "noted"}},
                   &result),
              QString());
    // source and history_id show that the answer was made from the kept row and not from the
    // sheet's current text.
    EXPECT_EQ(result["source"], "local_history");
    EXPECT_EQ(result["history_id"], "noted");
    EXPECT_EQ(result["complete"], true);
}

TEST_F(DocumentHistoryTest, Refusals)
{
    const QString lines = sheet("lines");
    const QString chapter = sheet("chapter");
    // The two texts sit on either side of the limit: 2097152 characters are accepted and one more
    // is refused. They are plain ASCII, so the count is the same in characters and in UTF-8 bytes.
    add_version(lines, "huge", QString(2097153, QLatin1Char('h')), 1800);
    add_version(lines, "fits", QString(2097152, QLatin1Char('f')), 1700);
    add_version(chapter, "chapter-old", "# Chapter 1", 1800);
    const auto read = [](const QString &doc, const char *history) {
        return TkqJson{{"document_id", doc.toStdString()}, {"history_id", history}};
    };
    // An empty error means that the call must succeed.
    struct Case {
        const char *name;
        const char *grant;
        const char *tool;
        TkqJson params;
        const char *error;
    };
    // Another document's version and one that does not exist give the same not_found, so the reply
    // does not tell a caller which it was. Malformed or missing parameters give invalid_request
    // instead.
    const std::vector<Case> cases = {
        {"a kept text over the limit", "read_write", "get_document_history", read(lines, "huge"), "document_too_large"},
        {"a kept text at the limit", "read_write", "get_document_history", read(lines, "fits"), ""},
        {"another document's version", "read_write", "get_document_history", read(lines, "chapter-old"), "not_found"},
        {"an unknown version", "read_write", "get_document_history", read(lines, "nothing"), "not_found"},
        {"no history_id",
         "read_write",
         "get_document_history",
         {{"document_id", lines.toStdString()}},
         "invalid_request"},
        {"a history_id of the wrong syntax", "read_write", "get_document", read(lines, "a b"), "invalid_request"},
        {"a document outside the grant",
         "read",
         "list_document_history",
         {{"document_id", lines.toStdString()}},
         "not_found"},
        {"a guide sheet",
         "read_write",
         "list_document_history",
         {{"document_id", sheet("guide").toStdString()}},
         "not_found"},
        {"a limit of 51",
         "read_write",
         "list_document_history",
         {{"document_id", lines.toStdString()}, {"limit", 51}},
         "invalid_request"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call(c.grant, c.tool, c.params), QString::fromLatin1(c.error)) << c.name;
}

TEST_F(DocumentHistoryTest, ScopeIsCheckedAgainAfterTheWork)
{
    const QString id = sheet("chapter");
    add_version(id, "first", "# Chapter 1\nOne.", 1900);
    const TkqJson params = {{"document_id", id.toStdString()}, {"history_id", "first"}};

    // Pruned while the reply was made (the second authorisation runs after
    // the work).
    m_during_authorize = [](int call_number) {
        if (call_number == 2)
            db_query(conn(), "DELETE FROM sheets_history WHERE guid='first'", {});
    };
    EXPECT_EQ(call("read", "get_document_history", params), "not_found");
    m_during_authorize = {};
    // The refusal came after the work, and still no activity is recorded for it.
    EXPECT_EQ(scalar("SELECT count(*) FROM service_activity"), "0");

    // Moved out of the grant's folders: its versions are gone with it.
    add_version(id, "second", "# Chapter 1\nTwo.", 1950);
    // The same call succeeds before the move, so the refusal after it comes from the change of
    // folder.
    ASSERT_EQ(call("read", "list_document_history", {{"document_id", id.toStdString()}}), QString());
    db_query(conn(), "UPDATE sheets SET folder=? WHERE guid=?", {folder("Journal"), id});
    // The rows in sheets_history are untouched. Access follows the folder the sheet is in now, and
    // Journal is outside this grant, so both the listing and the read by id must refuse.
    EXPECT_EQ(call("read", "list_document_history", {{"document_id", id.toStdString()}}), "not_found");
    EXPECT_EQ(call("read", "get_document_history", {{"document_id", id.toStdString()}, {"history_id", "second"}}),
              "not_found");
}

} // namespace

} // namespace document_history_test
