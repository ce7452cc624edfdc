// Blocks and block ids, and the reading tools over the service fixture:
// paging, selections, annotations, attachments and the editor context.

#include "library/attachments.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/tests/attachment_store_fixture.h"
#include "service/document_blocks.h"
#include "service/document_service.h"
#include "service/service_projections.h"
#include "testing/fake_service_hooks.h"
#include "testing/service_fixture.h"

#include <QtCore/QFile>

#include <vector>

// Its own namespace: the tests of a folder share translation units.
namespace document_reading_test {

namespace {

// Runs the action and gives back the code of the EkqServiceError it throws, or a null QString when
// it throws nothing. A missing refusal thus shows up as an empty string against the expected code.
// Other exception types are not caught and fail the test.
QString error_of(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EkqServiceError &error) {
        return error.code();
    }
    return QString();
}

// Each case lists the expected start and text length of its blocks, the length without the line
// break. In "a\rb\r\nc\n" the breaks are one, two and one units long, so the blocks start at 0, 2
// and 5, and the final break opens no further block. The empty text still has one empty block.
TEST(DocumentBlocks, BlocksOfLineEndsAndCodeBlocks)
{
    struct Case {
        const char *text;
        std::vector<std::pair<int, int>> blocks; // start, text length
    };
    const std::vector<Case> cases = {
        {"", {{0, 0}}},
        {"one", {{0, 3}}},
        {"a\nb", {{0, 1}, {2, 1}}},
        {"a\rb\r\nc\n", {{0, 1}, {2, 1}, {5, 1}}},
        {"\r\n\r\n", {{0, 0}, {2, 0}}},
        // A labelled code block is one block up to its last code line's break.
        {"x\n%% ::python::\n`` a\n`` b\ny", {{0, 1}, {2, 23}, {26, 1}}},
        {"%% ::c::\r\n`` int\r\n", {{0, 16}}},
        // Code lines without an opener are lines of their own.
        {"`` a\n`` b", {{0, 4}, {5, 4}}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const QList<TkqTextBlock> blocks = text_blocks(text);
        // Fatal, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(blocks.size(), qsizetype(c.blocks.size()));
        // The running sum of the lengths. It proves that the blocks tile the text: each starts
        // where the one before ended, so length counts the line break that text_length leaves out.
        int64_t end = 0;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].start, c.blocks[size_t(i)].first);
            EXPECT_EQ(blocks[i].text_length, c.blocks[size_t(i)].second);
            EXPECT_EQ(blocks[i].start, end);
            end += blocks[i].length;
        }
        // The last block must reach the end of the text; otherwise a lost tail would go unnoticed.
        EXPECT_EQ(end, text.size());
    }
}

TEST(DocumentBlocks, BlockIdsNameLineStartsOfOneRevision)
{
    // The offsets used below: "x" is at 0, CR at 1, LF at 2, the opener at 3, the code lines at 17
    // and 22, and "y" at 27. The size is 28, and as no break ends the text, 28 starts no block.
    const QString text = "x\r\n%% ::python::\n`` a\n`` b\ny";
    const QString revision = service_revision("doc-1", text);
    int64_t length = 0;
    // Not at a line start, between CR and LF, past the end.
    for (int64_t offset : std::vector<int64_t>{-1, 1, 2, text.size(), text.size() + 1})
        EXPECT_EQ(error_of([&] { block_length(text, offset, length); }), "invalid_block") << offset;

    // An id is the decimal offset, an underscore and a part that depends on the revision. block_id
    // sees no text and so cannot check the offset; parse_block_id does that, which is why it takes
    // the text as well.
    const QString opener = block_id(3, revision);
    EXPECT_TRUE(opener.startsWith("3_"));
    EXPECT_EQ(parse_block_id(opener, revision, text), 3);
    EXPECT_EQ(parse_block_id(block_id(0, revision), revision, text), 0);
    struct Bad {
        const char *why;
        QString id;
    };
    // Offset 17 does start a line, but that line belongs to the code block starting at 3, so it
    // names no block. The changed offset keeps the rest of the id and turns "3_" into "4_", which
    // points into the opener.
    for (const Bad &bad : {Bad{"a code line inside the block", block_id(17, revision)},
                           Bad{"another revision", block_id(3, service_revision("doc-1", text + "!"))},
                           Bad{"no hash", QString("3")},
                           Bad{"two underscores", opener + "_1"},
                           Bad{"a changed offset", "4" + opener.mid(1)}})
        EXPECT_EQ(error_of([&] { parse_block_id(bad.id, revision, text); }), "invalid_block") << bad.why;
}

// Tests go through call(), which runs one tool by name with one of the fixture's grants and
// reduces the outcome to an error code. Stored texts come from m_fixture; a test that needs an
// unsaved text or an active editor puts it into m_editors first.
class DocumentReadingTest : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        // A fixed clock keeps answers independent of the moment the test runs.
        set_service_clock([] { return int64_t(1780000000000); });
        // A loaded machine must not cut the annotations short; the budget's
        // own test sets none.
        set_service_annotation_budget_ms(600000);
        // build answers with an empty string on success. A failure here is fatal, so the test body
        // is skipped, yet TearDown still runs and resets the clock and the budget.
        ASSERT_EQ(service_fixture::build(m_fixture), QString());
    }
    // The clock and the budget live outside the fixture object, so they would carry over into
    // later tests if they were not put back here, before the base class is torn down.
    void TearDown() override
    {
        set_service_annotation_budget_ms(200);
        set_service_clock({});
        AttachmentStoreTest::TearDown();
    }

    // Returns "" on success and the refusal's code otherwise. Each call builds a new service, so a
    // paging test depends on nothing but what the cursor carries. On a refusal *result is left as
    // it was, so look at it only after checking for "".
    QString call(const QString &tool, TkqJson params, TkqJson *result = nullptr, const char *grant = "read_write")
    {
        try {
            TkqDocumentService service;
            TkqJson answer = service.perform(tool, params, m_fixture.grants.value(grant), [] { return true; });
            if (result)
                *result = std::move(answer);
            return QString();
        } catch (const EkqServiceError &error) {
            // Kept until the next refusal; a successful call does not clear it.
            m_details = error.details_object();
            return error.code();
        }
    }

    QString sheet(const char *name) const { return m_fixture.sheets.value(name); }
    // Adds the document id to the other parameters, replacing any document_id already among them.
    TkqJson doc(const char *name, TkqJson more = TkqJson::object()) const
    {
        more["document_id"] = sheet(name).toStdString();
        return more;
    }
    // The id of the block at offset of a sheet's stored text.
    QString id_at(const char *name, int64_t offset) const
    {
        return block_id(offset, service_revision(sheet(name), field(sheet(name))));
    }

    service_fixture::Fixture m_fixture;
    // A text inserted under live is read instead of the stored one, as the tests below rely on;
    // context is what get_editor_context reports on.
    FakeServiceEditors m_editors;
    TkqJson m_details;
};

// The sheet has seven blocks, the fifth one empty. Its text mixes CRLF, CR and LF, while the
// joined result has LF alone because only the markdown of the blocks is compared, not their
// breaks.
TEST_F(DocumentReadingTest, PagedBlocksJoinBackIntoTheText)
{
    // "# Line ends\r\nfirst\rsecond\nthird\r\n\r\nCafé au lait\nlast"
    QStringList markdown;
    QString cursor;
    int pages = 0;
    do {
        TkqJson params = doc("lines", {{"limit", 2}});
        // The first request leaves the cursor out instead of sending an empty one.
        if (!cursor.isEmpty())
            params["cursor"] = cursor.toStdString();
        TkqJson page;
        ASSERT_EQ(call("get_document_blocks", params, &page), "");
        EXPECT_EQ(page["format"], "nivra-markdown-v1");
        for (const TkqJson &block : page["blocks"]) {
            // Each block is converted as a paragraph of its own.
            QString piece = QString::fromStdString(block["markdown"].get<std::string>());
            EXPECT_TRUE(piece.isEmpty() || piece.endsWith("\n\n")) << piece.toStdString();
            // Takes off the two breaks that end a paragraph. The empty line converts to an empty
            // string and has nothing to take off.
            piece.chop(piece.isEmpty() ? 0 : 2);
            markdown << piece;
        }
        cursor = QString::fromStdString(page["next_cursor"].get<std::string>());
        // The page limit below makes a cursor that never runs out fail the count instead of
        // hanging the test.
        ++pages;
    } while (!cursor.isEmpty() && pages < 10);
    // Seven blocks at two a page: 2 + 2 + 2 + 1.
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(markdown.join('\n'), QString::fromUtf8("# Line ends\nfirst\nsecond\nthird\n\nCaf\u00e9 au lait\nlast"));
}

TEST_F(DocumentReadingTest, BlockSelections)
{
    const QString lines = field(sheet("lines"));
    const QString revision = service_revision(sheet("lines"), lines);
    // One request and its outcome. The fields after error matter only when error is empty, so
    // refusals fill them with placeholders.
    struct Case {
        const char *name;
        const char *sheet;
        TkqJson params;
        const char *error;
        // Positions in the whole document, counted from 0. The single value -1 marks the empty
        // document, which has checks of its own below.
        std::vector<int> indexes; // of the blocks returned
        std::vector<int> matched;
        int block_count;
        bool more;
    };
    // The blocks of "lines" are "# Line ends", "first", "second", "third", an empty one, "Café au
    // lait" and "last". The query "third" hits 3 and by default brings one neighbour on each side,
    // giving 2 to 4. The letter "i" is in 0, 1, 3 and 5, so a limit of 2 stops after 1 with more
    // to come. A start_block of 7, the block count, is an empty page; 8 is refused.
    const std::vector<Case> cases = {
        {"the empty document", "empty", TkqJson::object(), "", {-1}, {}, -1, false},
        {"a query ignores case and accents", "lines", {{"query", "CAFE"}, {"context", 0}}, "", {5}, {5}, 7, false},
        {"a query with its context", "lines", {{"query", "third"}}, "", {2, 3, 4}, {3}, 7, false},
        {"context past the ends is clamped",
         "lines",
         {{"query", "line ends"}, {"context", 5}},
         "",
         {0, 1, 2, 3, 4, 5},
         {0},
         7,
         false},
        {"a query that finds nothing", "lines", {{"query", "absent"}}, "", {}, {}, 7, false},
        {"a query's page", "lines", {{"query", "i"}, {"context", 0}, {"limit", 2}}, "", {0, 1}, {0, 1}, 7, true},
        {"start_block", "lines", {{"start_block", 5}}, "", {5, 6}, {}, 7, false},
        {"start_block at the end", "lines", {{"start_block", 7}}, "", {}, {}, 7, false},
        {"start_block past the end", "lines", {{"start_block", 8}}, "invalid_block_range", {}, {}, 7, false},
        {"tail", "lines", {{"tail", 2}}, "", {5, 6}, {}, 7, false},
        {"tail longer than the document", "inbox", {{"tail", 3}}, "", {0, 1}, {}, 2, false},
        {"context without query", "lines", {{"context", 1}}, "invalid_request", {}, {}, 0, false},
        {"tail with start_block", "lines", {{"tail", 1}, {"start_block", 1}}, "invalid_request", {}, {}, 0, false},
        {"query with tail", "lines", {{"query", "a"}, {"tail", 1}}, "invalid_request", {}, {}, 0, false},
        {"cursor with start_block",
         "lines",
         {{"cursor", "0_x"}, {"start_block", 1}},
         "invalid_request",
         {},
         {},
         0,
         false},
        {"an empty query", "lines", {{"query", ""}}, "invalid_request", {}, {}, 0, false},
        {"a query of 129 characters", "lines", {{"query", std::string(129, 'q')}}, "invalid_request", {}, {}, 0, false},
        {"tail 0", "lines", {{"tail", 0}}, "invalid_request", {}, {}, 0, false},
        {"context 6", "lines", {{"query", "a"}, {"context", 6}}, "invalid_request", {}, {}, 0, false},
        {"another revision expected",
         "lines",
         {{"expected_revision", std::string(64, '0')}},
         "revision_conflict",
         {},
         {},
         0,
         false},
        {"a cursor of another revision",
         "lines",
         {{"cursor", block_id(0, std::string(64, '1').c_str()).toStdString()}},
         "stale_cursor",
         {},
         {},
         0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TkqJson result;
        ASSERT_EQ(call("get_document_blocks", doc(c.sheet, c.params), &result), QString::fromLatin1(c.error));
        // A refusal leaves result null, so nothing below may read it.
        if (*c.error) {
            if (QString(c.error) == "invalid_block_range") {
                // The whole object is compared: the refusal tells the caller the block count and
                // the revision it applies to, and nothing else.
                EXPECT_EQ(m_details,
                          TkqJson({{"error", "invalid_block_range"},
                                   {"block_count", 7},
                                   {"revision", revision.toStdString()}}));
            }
            continue;
        }
        const TkqJson &blocks = result["blocks"];
        // An empty document is one block with empty markdown and a usable id at offset 0, not an
        // empty list.
        if (c.indexes == std::vector<int>{-1}) {
            ASSERT_EQ(blocks.size(), 1u);
            EXPECT_EQ(blocks[0]["id"], id_at(c.sheet, 0).toStdString());
            EXPECT_EQ(blocks[0]["markdown"], "");
            EXPECT_EQ(result["next_cursor"], "");
            continue;
        }
        std::vector<int> indexes, matched;
        for (const TkqJson &block : blocks) {
            indexes.push_back(block["index"].get<int>());
            // Every block must carry "matched", even without a query, since get<bool> throws on a
            // missing value. Context blocks carry false, which is how a caller tells them from
            // hits.
            if (block["matched"].get<bool>())
                matched.push_back(block["index"].get<int>());
        }
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(matched, c.matched);
        EXPECT_EQ(result["block_count"], c.block_count);
        EXPECT_EQ(result["next_cursor"] != "", c.more);
    }

    // A query's next page starts after the cursor and keeps the query.
    TkqJson first, second;
    ASSERT_EQ(call("get_document_blocks", doc("lines", {{"query", "i"}, {"context", 0}, {"limit", 2}}), &first), "");
    ASSERT_EQ(call("get_document_blocks",
                   doc("lines", {{"query", "i"}, {"context", 0}, {"limit", 2}, {"cursor", first["next_cursor"]}}),
                   &second),
              "");
    ASSERT_EQ(second["blocks"].size(), 2u);
    // Of the hits 0, 1, 3 and 5 the first page took two, so the second holds the other two.
    EXPECT_EQ(second["blocks"][0]["index"], 3);
    EXPECT_EQ(second["blocks"][1]["index"], 5);

    // A cursor taken before the text changed is stale.
    m_editors.live.insert(sheet("lines"), lines + "\nmore");
    EXPECT_EQ(call("get_document_blocks", doc("lines", {{"cursor", first["next_cursor"]}})), "stale_cursor");
}

// Checks that only blocks with a marker come back, that markers in code do not count, and that a
// walk cut short by its budget loses nothing.
TEST_F(DocumentReadingTest, Annotations)
{
    TkqJson result;
    // No marker anywhere.
    ASSERT_EQ(call("get_document_annotations", doc("lines"), &result), "");
    EXPECT_EQ(result["blocks"], TkqJson::array());
    EXPECT_EQ(result["complete"], true);
    EXPECT_EQ(result["partial"], false);
    EXPECT_EQ(result["next_cursor"], "");

    // Five blocks, starting at 0, 6, 44, 62 and 68. The "++" pair on the code line is code and not
    // a comment, so only the blocks at 44 and 68 are reported.
    const QString text =
        "Intro\n%% ::python::\n`` x = 1 ++no comment++\nA ++remark++ here\nplain\nSome ::marked:: words";
    m_editors.live.insert(sheet("inbox"), text);
    ASSERT_EQ(call("get_document_annotations", doc("inbox"), &result), "");
    QStringList names;
    for (auto it = result.begin(); it != result.end(); ++it)
        names << QString::fromStdString(it.key());
    // The order is compared too: the result keeps its keys in the order they were inserted.
    EXPECT_EQ(names,
              QStringList({"id",
                           "group_id",
                           "revision",
                           "blocks",
                           "next_cursor",
                           "complete",
                           "partial",
                           "source",
                           "current_time",
                           "time_zone"}));
    // Taken from the live text, since that is the text the service reads here; id_at would use the
    // stored one.
    const QString revision = service_revision(sheet("inbox"), text);
    ASSERT_EQ(result["blocks"].size(), 2u) << result.dump();
    EXPECT_EQ(result["blocks"][0]["id"], block_id(44, revision).toStdString());
    EXPECT_EQ(result["blocks"][1]["id"], block_id(68, revision).toStdString());
    EXPECT_EQ(result["blocks"][0]["annotations"][0]["kind"], "comment");
    EXPECT_EQ(result["blocks"][1]["annotations"][0]["kind"], "highlight");
    EXPECT_EQ(result["source"], "editor");

    // A spent budget stops after one block each call; the cursors walk on.
    set_service_annotation_budget_ms(0);
    int calls = 0;
    int found = 0;
    TkqJson params = doc("inbox");
    do {
        ASSERT_EQ(call("get_document_annotations", params, &result), "");
        found += int(result["blocks"].size());
        params["cursor"] = result["next_cursor"];
        ++calls;
        // The two flags must be opposites on each page, including pages on which no block was
        // found.
        EXPECT_EQ(result["partial"], !result["complete"].get<bool>());
    } while (!result["complete"].get<bool>() && calls < 10);
    // One call for each of the five blocks; the three without a marker give empty pages in
    // between.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(found, 2);
}

TEST_F(DocumentReadingTest, Attachments)
{
    TkqJson document;
    ASSERT_EQ(call("get_document", doc("gallery"), &document), "");
    // The images the text names, each listed once.
    EXPECT_EQ(document["attachments"].size(), 5u) << document.dump();
    const QString png = m_fixture.images.value("png");
    const QString png_file = attachments().get_attachment_filename(png, false);
    QFile file(png_file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read before the file is enlarged below, for both the comparison and the size calculation.
    const QByteArray png_bytes = file.readAll();
    file.close();

    struct Case {
        const char *image;
        const char *error;
        const char *mime;
    };
    for (const Case &c : {Case{"png", "", "image/png"},
                          Case{"jpeg", "", "image/jpeg"},
                          Case{"missing", "attachment_not_ready", ""},
                          Case{"bmp", "unsupported_image", ""},
                          Case{"escape", "not_found", ""}}) {
        SCOPED_TRACE(c.image);
        TkqJson result;
        // The id sent by a caller is the SHA-256 in hex of the image's entry in the fixture, not
        // the entry itself.
        const QString id = sha256_hex(m_fixture.images.value(c.image));
        ASSERT_EQ(call("get_attachment", doc("gallery", {{"attachment_id", id.toStdString()}}), &result),
                  QString(c.error));
        if (*c.error)
            continue;
        EXPECT_EQ(result["mime_type"], c.mime);
        if (QString(c.image) == "png") {
            // The decoded data must equal the file byte for byte, so the image is passed on
            // without being re-encoded.
            EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(result["data"].get<std::string>())), png_bytes);
        }
    }
    // Well formed, but the hash of no image in the text. The answer is the same code as for
    // "escape" above.
    EXPECT_EQ(call("get_attachment", doc("gallery", {{"attachment_id", std::string(64, 'f')}})), "not_found");

    // Over 20 MiB.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    // 20 MiB are 20971520 bytes. The zeros bring the file to 20971521, one byte over, while the
    // original PNG stays in front.
    file.write(QByteArray(20971521 - png_bytes.size(), '\0'));
    // Closing writes out what QFile still buffers, so the service sees the full size.
    file.close();
    EXPECT_EQ(call("get_attachment", doc("gallery", {{"attachment_id", sha256_hex(png).toStdString()}})),
              "attachment_too_large");
}

// The last two numbers of a context are the start and length of the selection in UTF-16 units; the
// second flag says whether there is one, and the string before the numbers carries an error of the
// editor.
TEST_F(DocumentReadingTest, EditorContext)
{
    TkqJson result;
    EXPECT_EQ(call("get_editor_context", TkqJson::object()), "no_active_document");

    const QString text = "# Title\nsecond line\nthird";
    // The caret stands at 25, the very end of the text. No character is there, so it counts to the
    // last block, index 2.
    m_editors.context = {true, false, sheet("inbox"), text, "", int64_t(text.size()), 0};
    ASSERT_EQ(call("get_editor_context", TkqJson::object(), &result), "");
    EXPECT_EQ(result["title"], "Title");
    EXPECT_EQ(result["source"], "editor");
    const TkqJson &selection = result["selection"];
    ASSERT_EQ(selection["blocks"].size(), 1u);
    EXPECT_EQ(selection["blocks"][0]["index"], 2);
    EXPECT_EQ(selection["has_selection"], false);

    // A selection over two lines.
    m_editors.context = {true, true, sheet("inbox"), text, "", 2, 10};
    ASSERT_EQ(call("get_editor_context", TkqJson::object(), &result), "");
    // From 2, ten units: "Title" is five, the break one and "seco" four. The text stays exact
    // while the blocks returned are the two lines it touches.
    EXPECT_EQ(result["selection"]["text"], "Title\nseco");
    EXPECT_EQ(result["selection"]["blocks"].size(), 2u);

    // 70000 characters selected: no text, marked truncated; at most 20 blocks.
    QString long_text;
    // Each line is 5 + 1 + 3 + 1 = 10 units, so 7000 lines make exactly the 70000 selected below.
    for (int i = 0; i < 7000; ++i)
        long_text += "line " + QString::number(i % 10) + "...\n";
    m_editors.context = {true, true, sheet("inbox"), long_text, "", 0, 70000};
    ASSERT_EQ(call("get_editor_context", TkqJson::object(), &result), "");
    EXPECT_EQ(result["selection"]["truncated"], true);
    EXPECT_EQ(result["selection"]["text"], "");
    EXPECT_EQ(result["selection"]["markdown"], "");
    EXPECT_EQ(result["selection"]["blocks"].size(), 20u);
    EXPECT_EQ(result["selection"]["blocks_truncated"], true);

    struct Case {
        const char *name;
        TkqServiceEditorContext context;
        const char *error;
    };
    // Errors set by the editor come through unchanged. The text has 25 units, so a selection of 10
    // from 20 would end at 30; that is answered with "busy", not cut to fit. A sheet outside the
    // grant gets the same code as one without an id, which does not tell the caller that it
    // exists.
    for (const Case &c : {Case{"a local-folder sheet", {true, false, "", text, "", 0, 0}, "not_found"},
                          Case{"a sheet outside the grant", {true, false, sheet("guide"), text, "", 0, 0}, "not_found"},
                          Case{"a busy view", {true, false, sheet("inbox"), text, "busy", 0, 0}, "busy"},
                          Case{"a selection past the end", {true, true, sheet("inbox"), text, "", 20, 10}, "busy"},
                          Case{"a text too large",
                               {true, false, sheet("inbox"), "", "document_too_large", 0, 0},
                               "document_too_large"}}) {
        SCOPED_TRACE(c.name);
        m_editors.context = c.context;
        EXPECT_EQ(call("get_editor_context", TkqJson::object()), c.error);
    }
}

} // namespace
} // namespace document_reading_test
