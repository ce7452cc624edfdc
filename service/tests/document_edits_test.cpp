/*
 * Checks the edits the local service makes to a sheet's text, from raw position changes up to
 * write_content, which takes a tool's name and arguments and returns the new text. Text edits are
 * searched for in the exported Markdown and mapped back to the sheet text, while block edits and
 * comments find their line by an id made from an offset and a revision. Accepted calls are
 * compared with the exact resulting text; refused ones go through refusal(), which turns the
 * raised EkqServiceError into JSON. Most tests walk a table whose case name is printed on failure.
 */
#include "service/document_edits.h"

#include "library/ai_objects.h"
#include "library/sheet_text.h"
#include "library/sheet_text_styles.h"
#include "library/tests/sheet_text_fixtures.h"
#include "service/document_blocks.h"
#include "service/service_markdown.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

#include <random>

namespace document_edits_test {

using Json = nlohmann::ordered_json;

// The one revision these tests work with. Block ids are built from it and the arguments send it as
// expected_revision, so an id made with another revision, such as "rev-0", must be refused.
const QString kRevision = QStringLiteral("rev-1");

// Builds the arguments of a text edit call. The order of the list matters, because refusals name
// the failing edit by its zero-based place in it.
Json text_args(const QList<std::pair<QString, QString>> &edits)
{
    Json array = Json::array();
    for (const auto &[old_text, new_text] : edits)
        array.push_back({{"old_text", old_text.toStdString()}, {"new_text", new_text.toStdString()}});
    return {{"edits", array}, {"expected_revision", kRevision.toStdString()}};
}

// Exports with a new exporter on each call, so nothing collected from an earlier text can affect
// the Markdown returned.
QString export_md(const QString &text)
{
    TkqServiceMarkdownExport exporter;
    return exporter.export_to_copy(text);
}

// Builds the id of the line that starts with line_start. It takes the first occurrence anywhere in
// the text and does not check that it stands at a line start, so the words passed must not appear
// earlier. In "a\nb\nc", "b" gives offset 2.
QString id_at(const QString &text, const QString &line_start)
{
    const qsizetype at = text.indexOf(line_start);
    // This check does not stop the test: after a miss the id is still built, from offset -1.
    EXPECT_GE(at, 0) << line_start.toStdString();
    return block_id(at, kRevision);
}

// The refusal's details, or null when nothing was raised.
template <typename F>
Json refusal(F &&call)
{
    // Only EkqServiceError is caught. Any other exception leaves the helper and fails the test, so
    // a crash in the JSON handling cannot pass as a refusal.
    try {
        call();
    } catch (const EkqServiceError &error) {
        // The HTTP status is not part of the details object, so it is added under "status" and
        // callers can check both through one value.
        Json details = error.details_object();
        details["status"] = error.http_status();
        return details;
    }
    // Null marks an accepted call. Tables check for it with ASSERT_FALSE before they read a key,
    // since a const JSON null cannot be indexed by name.
    return nullptr;
}

// find_unique returns the first position, or -1, and whether a second match exists, so an absent
// text and a repeated one can be told apart.
TEST(DocumentEditsTest, HelpersFindTrimAndDropLines)
{
    EXPECT_EQ(find_unique("b", "abc"), std::make_pair(int64_t(1), false));
    EXPECT_EQ(find_unique("x", "abc"), std::make_pair(int64_t(-1), false));
    // Overlapping occurrences count as a second one.
    EXPECT_EQ(find_unique("aa", "aaa"), std::make_pair(int64_t(0), true));
    // The final break goes too, since what follows it counts as an empty line.
    EXPECT_EQ(drop_empty_lines("a\n\n\nb\n"), "a\nb");
    // Trimming removes CR and LF at both ends in whatever order they come, but stops at a space.
    // The break before the last space therefore stays.
    EXPECT_EQ(trim_line_breaks("\r\n\na b\r\n \n\r"), "a b\r\n ");
    EXPECT_EQ(trim_line_breaks("\n\r"), "");
}

// One row for apply_changes. For a refused row the result field is not used, because the output
// must then keep its earlier value.
struct ApplyCase {
    const char *name;
    QList<TkqTextChange> changes;
    bool applied;
    QString result;
};

// Ranges are half-open: (2, 3) covers 2 to 4, so a change at 5 touches it without overlapping. An
// insertion is a range of length 0 and is allowed at either edge of a replaced range but not
// inside it. Two insertions at one place are refused, as nothing says which comes first.
TEST(DocumentEditsTest, ApplyChangesTable)
{
    using C = TkqTextChange;
    const QString text = QStringLiteral("0123456789");
    const QList<ApplyCase> cases = {
        {"touching ranges", {C::make(2, 3, "ab"), C::make(5, 2, "cd")}, true, "01abcd789"},
        {"order of the list does not matter", {C::make(5, 2, "cd"), C::make(2, 3, "ab")}, true, "01abcd789"},
        {"overlapping ranges", {C::make(2, 3, "ab"), C::make(4, 2, "cd")}, false, ""},
        {"same range twice", {C::make(2, 3, "ab"), C::make(2, 3, "cd")}, false, ""},
        {"two insertions at one place", {C::make(4, 0, "x"), C::make(4, 0, "y")}, false, ""},
        {"insertion inside a range", {C::make(2, 3, "ab"), C::make(3, 0, "x")}, false, ""},
        {"insertion at a range's start", {C::make(2, 3, "ab"), C::make(2, 0, "x")}, true, "01xab56789"},
        {"insertion at a range's end", {C::make(2, 3, "ab"), C::make(5, 0, "x")}, true, "01abx56789"},
        {"insertions at both ends of the text", {C::make(10, 0, "E"), C::make(0, 0, "S")}, true, "S0123456789E"},
        {"deletion", {C::make(0, 10, "")}, true, ""},
    };
    for (const ApplyCase &c : cases) {
        // Starts from a marker text so that a refused list is also shown to leave the output
        // alone, with no half of the batch applied.
        QString result = QStringLiteral("untouched");
        EXPECT_EQ(apply_changes(c.changes, text, result), c.applied) << c.name;
        EXPECT_EQ(result, c.applied ? c.result : QStringLiteral("untouched")) << c.name;
    }
}

TEST(DocumentEditsTest, CodeSeparatorKeepsALabelledBlockApart)
{
    const QString text = QStringLiteral("%% ::cpp::\n`` a\n`` b\nPara\n");
    // This is offset 21, just after the break that ends the last code line, so text inserted here
    // would directly continue the cpp block.
    const qsizetype after_block = text.indexOf("Para");
    TkqTextChange change = TkqTextChange::make(after_block, 0, "`` x\n");
    change.code_separator = "\n";
    QString result;
    ASSERT_TRUE(apply_changes({change}, text, result));
    // The separator goes in front of the inserted code. Without the empty line, the new code line
    // would follow the old ones and become part of the block labelled cpp.
    EXPECT_EQ(result, "%% ::cpp::\n`` a\n`` b\n\n`` x\nPara\n");
    // Not after code lines of an unlabelled block, and not for plain text.
    ASSERT_TRUE(apply_changes({TkqTextChange{2, 0, "`` x\n", "\n"}}, QStringLiteral("x\n`` a\nP"), result));
    EXPECT_EQ(result, "x\n`` x\n`` a\nP");
    // The separator is only an offer: text that is not a code line ends the block by itself, so
    // the same setting adds nothing here.
    TkqTextChange plain = TkqTextChange::make(after_block, 0, "plain\n");
    plain.code_separator = "\n";
    ASSERT_TRUE(apply_changes({plain}, text, result));
    EXPECT_EQ(result, "%% ::cpp::\n`` a\n`` b\nplain\nPara\n");
}

// One row for joins_code_block: left is read backwards from a, right is read forwards from i, as
// if the two were placed next to each other.
struct JoinCase {
    const char *name;
    QString left;
    qsizetype a;
    QString right;
    qsizetype i;
    bool joins;
};

// Two pieces join when exactly one line break lies between them, the right one starts with a code
// line, and the code lines on the left lead up to a labelled header. No break leaves both on one
// line, and two breaks make an empty line that ends the block.
TEST(DocumentEditsTest, JoinsCodeBlockTable)
{
    // The text is 15 units long with its break at 14, so block.size() is the place after the break
    // and block.size() - 1 the place before it.
    const QString block = QStringLiteral("%% ::js::\n`` a\n");
    const QList<JoinCase> cases = {
        {"break on the left", block, block.size(), "`` b", 0, true},
        {"break on the right", block.chopped(1), block.size() - 1, "\n`` b", 0, true},
        {"CR LF on the right counts once", "%% ::js::\r\n`` a", 15, "\r\n`` b", 0, true},
        {"breaks on both sides", block, block.size(), "\n`` b", 0, false},
        {"no break at all", block.chopped(1), block.size() - 1, "`` b", 0, false},
        {"right line is not code", block, block.size(), "b", 0, false},
        {"left line too short", "%% ::js::\n``", 11, "\n`` b", 0, false},
        {"no labelled header", "x\n`` a\n", 7, "`` b", 0, false},
        {"code lines up to the start", "`` a\n", 5, "`` b", 0, false},
        {"a at the start", "", 0, "`` b", 0, false},
        {"i at the end", block, block.size(), "`` b", 4, false},
    };
    for (const JoinCase &c : cases)
        EXPECT_EQ(joins_code_block(c.left, c.a, c.right, c.i), c.joins) << c.name;
}

// One row for check_edits. The block_mode flag decides which keys an edit may have: old_text and
// new_text, or block_id, action and markdown.
struct CheckCase {
    const char *name;
    bool block_mode;
    Json edits;
};

// check_edits looks only at the shape of the arguments and gets no document, so each refusal here
// is a plain invalid_request with status 400, whichever rule was broken.
TEST(DocumentEditsTest, CheckEditsRefusals)
{
    // One such text is below the limit of 65536, and two make 80000. The rows spread them over two
    // edits to show that sizes are added up over the whole batch, in text mode over old and new
    // texts together.
    const std::string long_text(40000, 'x');
    Json hundred_one = Json::array();
    for (int i = 0; i < 101; ++i)
        hundred_one.push_back({{"old_text", "a"}, {"new_text", "b"}});
    const QList<CheckCase> cases = {
        {"not an array", false, "x"},
        {"empty", false, Json::array()},
        {"101 edits", false, hundred_one},
        {"element not an object", false, Json::array({1})},
        {"unknown key", false, Json::array({{{"old_text", "a"}, {"new_text", "b"}, {"x", 1}}})},
        {"block key in text mode", false, Json::array({{{"old_text", "a"}, {"new_text", "b"}, {"block_id", "1_a"}}})},
        {"empty old_text", false, Json::array({{{"old_text", ""}, {"new_text", "b"}}})},
        {"new_text missing", false, Json::array({{{"old_text", "a"}}})},
        {"new_text not a string", false, Json::array({{{"old_text", "a"}, {"new_text", 3}}})},
        {"texts over 65536 units",
         false,
         Json::array({{{"old_text", long_text}, {"new_text", "b"}}, {{"old_text", "c"}, {"new_text", long_text}}})},
        {"bad block id", true, Json::array({{{"block_id", "a b"}, {"action", "delete"}}})},
        {"block id twice",
         true,
         Json::array({{{"block_id", "0_a"}, {"action", "delete"}}, {{"block_id", "0_a"}, {"action", "delete"}}})},
        {"unknown action", true, Json::array({{{"block_id", "0_a"}, {"action", "move"}, {"markdown", "x"}}})},
        {"delete with markdown", true, Json::array({{{"block_id", "0_a"}, {"action", "delete"}, {"markdown", ""}}})},
        {"replace without markdown", true, Json::array({{{"block_id", "0_a"}, {"action", "replace"}}})},
        {"markdown not a string", true, Json::array({{{"block_id", "0_a"}, {"action", "replace"}, {"markdown", 1}}})},
        {"text key in block mode", true, Json::array({{{"block_id", "0_a"}, {"action", "delete"}, {"old_text", "a"}}})},
        {"markdown over 65536 units",
         true,
         Json::array({{{"block_id", "0_a"}, {"action", "replace"}, {"markdown", long_text}},
                      {{"block_id", "1_a"}, {"action", "insert_after"}, {"markdown", long_text}}})},
    };
    for (const CheckCase &c : cases) {
        const Json details = refusal([&] { check_edits(Json{{"edits", c.edits}}, c.block_mode); });
        // Ends the whole test at the first row that was not refused, because the reads below need
        // an object.
        ASSERT_FALSE(details.is_null()) << c.name;
        EXPECT_EQ(details["error"], "invalid_request") << c.name;
        EXPECT_EQ(details["status"], 400) << c.name;
    }
    // Sizes count UTF-16 units: 65536 units in four-byte characters pass.
    const QString wide = QString(32768, QChar(0xD83D)).replace(QChar(0xD83D), QString::fromUtf8("\xF0\x9F\x98\x80"));
    // Each half is 32768 units, that is 16384 characters or 65536 bytes of UTF-8. The two together
    // are exactly at the limit in units but twice over it in bytes, so counting bytes would refuse
    // this call.
    EXPECT_NO_THROW(check_edits(text_args({{wide.left(32768), wide.left(32768)}}), false));
    // An insertion with empty markdown passes this check: the key has to be there, but its text
    // may be empty.
    EXPECT_NO_THROW(
        check_edits(Json{{"edits",
                          Json::array({{{"block_id", "0_a"}, {"action", "delete"}},
                                       {{"block_id", "1-b"}, {"action", "insert_before"}, {"markdown", ""}}})}},
                    true));
}

Json comment_args(const QString &id, const QString &text)
{
    return {{"block_id", id.toStdString()},
            {"text", text.toStdString()},
            {"expected_revision", kRevision.toStdString()}};
}

// A comment is put on lines of its own after the block the id names, and a block that cannot be
// found gives block_not_found with status 409. Block edits report the same kind of bad id as
// invalid_block.
TEST(DocumentEditsTest, CommentGoesAfterTheBlock)
{
    const QString text = QStringLiteral("First\nLast");
    // The last line has no break of its own, so one is added before the comment, and none is left
    // after it.
    EXPECT_EQ(comment_content(comment_args(id_at(text, "Last"), "note"), text), "First\nLast\n%% note");
    // CR LF, CR and LF each end a line of the comment, and each resulting line gets its own
    // comment mark. A line without it would turn into ordinary sheet text.
    EXPECT_EQ(comment_content(comment_args(id_at(text, "First"), "a\r\nb\rc"), text), "First\n%% a\n%% b\n%% c\nLast");
    // Marks are escaped and object markup stays literal text.
    const QString comment = comment_content(comment_args(id_at(text, "First"), "x_y " + image(KEY1)), text);
    EXPECT_TRUE(comment.startsWith("First\n%% x\\_y ")) << comment.toStdString();
    EXPECT_TRUE(object_markup_ranges(comment).isEmpty()) << comment.toStdString();
    // CR LF breaks of the text stay as they are.
    EXPECT_EQ(comment_content(comment_args(block_id(0, kRevision), "n"), QStringLiteral("a\r\nb")), "a\r\n%% n\nb");
    // A labelled code block takes its comment after its last code line.
    const QString code = QStringLiteral("%% ::js::\n`` a\n`` b\nafter");
    EXPECT_EQ(comment_content(comment_args(block_id(0, kRevision), "n"), code), "%% ::js::\n`` a\n`` b\n%% n\nafter");
    // The ids fail for different reasons: an offset inside a line, another revision, a suffix that
    // does not match, and a code line in the middle of a labelled block. The last one has to be
    // looked up in the code text, hence the choice of text below.
    for (const QString &id :
         {block_id(1, kRevision), block_id(0, "other"), QStringLiteral("0_x"), id_at(code, "`` b")}) {
        const Json details =
            refusal([&] { comment_content(comment_args(id, "n"), id == id_at(code, "`` b") ? code : text); });
        EXPECT_EQ(details["error"], "block_not_found") << id.toStdString();
        EXPECT_EQ(details["status"], 409);
    }
}

// The old text is written as it appears in the Markdown, but the change is made in the sheet text.
// That is why the image markup, file name included, comes back unchanged when a nearby word is
// edited.
TEST(DocumentEditsTest, TextEditsApplyThroughTheMarkdown)
{
    const QString text = "# Title\nSome **bold** words\nAn image " + image(KEY1, "?pic.png") + " here\nEnd";
    EXPECT_EQ(text_edits(text_args({{"bold", "strong"}}), text),
              "# Title\nSome **strong** words\nAn image " + image(KEY1, "?pic.png") + " here\nEnd");
    // Native ranges that touch are both applied.
    EXPECT_EQ(text_edits(text_args({{"Some ", "A "}, {"**bold**", "*it*"}}), text),
              "# Title\nA *it* words\nAn image " + image(KEY1, "?pic.png") + " here\nEnd");
    // An edit that covers the whole image markup may remove it.
    const QString md = export_md(text);
    // What the exporter writes between the parentheses is its own choice, so the image's Markdown
    // is cut out of the export instead of being written by hand.
    const qsizetype image_at = md.indexOf("![](");
    const QString image_md = md.mid(image_at, md.indexOf(')', image_at) + 1 - image_at);
    EXPECT_EQ(text_edits(text_args({{"image " + image_md + " here", "picture gone"}}), text),
              "# Title\nSome **bold** words\nAn picture gone\nEnd");
}

// One row for text_edits. With edit_index -1 the refusal concerns the batch as a whole and must
// not name an edit.
struct TextRefusal {
    const char *name;
    QString text;
    QList<std::pair<QString, QString>> edits;
    const char *code;
    const char *reason;
    int edit_index; // -1: none
};

// Each refusal has status 409, reports applied as false and returns the revision, so a caller
// knows the document is unchanged. Failures of a single edit carry its index. Overlaps and a
// failed round trip are found for the batch together, so even the single edit that opens bold
// without closing it has no index.
TEST(DocumentEditsTest, TextEditRefusals)
{
    const QString pic = image(KEY1, "?pic.png");
    const QList<TextRefusal> cases = {
        {"absent", "alpha beta", {{"gamma", "x"}}, "text_not_found", "not_in_markdown", 0},
        {"second edit absent", "alpha beta", {{"alpha", "a"}, {"gamma", "x"}}, "text_not_found", "not_in_markdown", 1},
        {"twice in the Markdown", "one\none", {{"one", "x"}}, "ambiguous_text", "multiple_markdown_matches", 0},
        {"native markup in the new text",
         "alpha beta",
         {{"alpha", pic}},
         "unsupported_text_edit",
         "unsupported_markdown_fragment",
         0},
        {"cuts through an image",
         "see " + pic + " now",
         {{"see ![", "x"}},
         "unsupported_text_edit",
         "inside_attachment",
         0},
        {"overlapping edits",
         "alpha beta gamma",
         {{"alpha beta", "x"}, {"beta gamma", "y"}},
         "overlapping_edits",
         "batch_ranges_overlap",
         -1},
        {"one edit inside another",
         "alpha beta gamma",
         {{"alpha", "x"}, {"alpha b", "y"}},
         "overlapping_edits",
         "batch_ranges_overlap",
         -1},
        {"round trip differs",
         "alpha beta",
         {{"beta", "**x"}},
         "unsupported_text_edit",
         "batch_roundtrip_mismatch",
         -1},
    };
    for (const TextRefusal &c : cases) {
        QList<std::pair<QString, QString>> edits = c.edits;
        const Json args = text_args(edits);
        const Json details = refusal([&] { text_edits(args, c.text); });
        ASSERT_FALSE(details.is_null()) << c.name;
        EXPECT_EQ(details["error"], c.code) << c.name << " " << details.dump();
        EXPECT_EQ(details["status"], 409) << c.name;
        EXPECT_EQ(details["reason"], c.reason) << c.name << " " << details.dump();
        EXPECT_EQ(details["applied"], false) << c.name;
        EXPECT_EQ(details["revision"], kRevision.toStdString()) << c.name;
        if (c.edit_index >= 0) {
            EXPECT_EQ(details["edit_index"], c.edit_index) << c.name;
        } else {
            EXPECT_FALSE(details.contains("edit_index")) << c.name;
            EXPECT_FALSE(details.contains("candidate_blocks")) << c.name;
        }
    }
}

// A null markdown leaves the key out, while an empty string still sends it. The difference counts,
// because a delete is refused when the key is present and a replace is refused when it is missing.
Json block_args(const QString &id, const QString &action, const QString &markdown = QString())
{
    Json edit = {{"block_id", id.toStdString()}, {"action", action.toStdString()}};
    if (!markdown.isNull())
        edit["markdown"] = markdown.toStdString();
    return edit;
}

// Sends the edits as a batch, with an importer that knows no image references, and skips
// check_edits. Rows can therefore reach the checks that block_edits makes itself.
QString apply_blocks(const QList<Json> &edits, const QString &text)
{
    QHash<QString, QString> refs;
    TkqServiceMarkdownImport importer(refs);
    Json args = {{"edits", Json::array()}, {"expected_revision", kRevision.toStdString()}};
    for (const Json &edit : edits)
        args["edits"].push_back(edit);
    return block_edits(args, text, importer);
}

struct BlockCase {
    const char *name;
    QString text;
    QList<Json> edits;
    QString result;
};

// Line breaks are the main point here. New text loses its trailing breaks and gets the break style
// of the sheet, so "x\n\n" inserted before b adds one line. Deleting b takes its own break along,
// but deleting the last line leaves the break of the line before it.
TEST(DocumentEditsTest, BlockEditsTable)
{
    const QString abc = QStringLiteral("a\nb\nc");
    const QString code = QStringLiteral("%% ::cpp::\n`` a\n`` b\nPara");
    const QList<BlockCase> cases = {
        {"replace", abc, {block_args(id_at(abc, "b"), "replace", "**B**")}, "a\n**B**\nc"},
        {"delete", abc, {block_args(id_at(abc, "b"), "delete")}, "a\nc"},
        {"delete the last line", abc, {block_args(id_at(abc, "c"), "delete")}, "a\nb\n"},
        {"insert before", abc, {block_args(id_at(abc, "b"), "insert_before", "x\n\n")}, "a\nx\nb\nc"},
        {"insert after a line", abc, {block_args(id_at(abc, "b"), "insert_after", "x")}, "a\nb\nx\nc"},
        {"insert after the last line without a break",
         abc,
         {block_args(id_at(abc, "c"), "insert_after", "x")},
         "a\nb\nc\nx"},
        {"CR LF breaks are kept", "a\r\nb", {block_args(block_id(0, kRevision), "insert_after", "x")}, "a\r\nx\r\nb"},
        {"delete touching an insertion",
         abc,
         {block_args(id_at(abc, "b"), "delete"), block_args(id_at(abc, "a"), "insert_after", "x")},
         "a\nx\nc"},
        {"header id addresses the whole code block",
         code,
         {block_args(block_id(0, kRevision), "replace", "plain")},
         "plain\nPara"},
        {"code after a labelled block stays apart",
         code,
         {block_args(block_id(0, kRevision), "insert_after", "```\nx\n```")},
         "%% ::cpp::\n`` a\n`` b\n\n`` x\nPara"},
        {"code before a line after a labelled block",
         code,
         {block_args(id_at(code, "Para"), "insert_before", "```\nx\n```")},
         "%% ::cpp::\n`` a\n`` b\n\n`` x\nPara"},
        // The block's own Markdown changes nothing, even for a block that
        // does not survive the round trip.
        {"own Markdown of a lossy block",
         "#hash\nx",
         {block_args(block_id(0, kRevision), "replace", export_md("#hash"))},
         "#hash\nx"},
    };
    for (const BlockCase &c : cases)
        EXPECT_EQ(apply_blocks(c.edits, c.text), c.result) << c.name;

    // edit_document_block: the arguments are the one edit.
    QHash<QString, QString> refs;
    TkqServiceMarkdownImport importer(refs);
    // There is no "edits" array in this form: block_id, action and markdown stand directly beside
    // expected_revision.
    Json single = block_args(id_at(abc, "c"), "replace", "z");
    single["expected_revision"] = kRevision.toStdString();
    EXPECT_EQ(block_edits(single, abc, importer), "a\nb\nz");
}

struct BlockRefusal {
    const char *name;
    QString text;
    QList<Json> edits;
    const char *code;
    int status;
    int edit_index; // -1: the batch
};

// Status 400 means the edit itself is malformed, and 409 that it does not fit the document. In the
// last rows both ranges are valid alone: inserting after a and before b both mean offset 2 of
// "a\nb\nc", and deleting and replacing b cover the same line.
TEST(DocumentEditsTest, BlockEditRefusals)
{
    const QString abc = QStringLiteral("a\nb\nc");
    const QString code = QStringLiteral("%% ::cpp::\n`` a\n`` b\nPara");
    const QList<BlockRefusal> cases = {
        {"code line inside a labelled block",
         code,
         {block_args(id_at(code, "`` b"), "delete")},
         "invalid_block",
         409,
         0},
        {"id of another revision", abc, {block_args(block_id(0, "rev-0"), "delete")}, "invalid_block", 409, 0},
        {"offset not at a line start",
         abc,
         {block_args(id_at(abc, "a"), "delete"), block_args(block_id(1, kRevision), "delete")},
         "invalid_block",
         409,
         1},
        {"lossy block", "#hash\nx", {block_args(block_id(0, kRevision), "replace", "other")}, "lossy_block", 409, 0},
        {"delete with markdown", abc, {block_args(id_at(abc, "b"), "delete", "x")}, "invalid_request", 400, 0},
        {"unknown action", abc, {block_args(id_at(abc, "b"), "move", "x")}, "invalid_action", 400, 0},
        {"markdown missing", abc, {block_args(id_at(abc, "b"), "replace")}, "invalid_markdown", 400, 0},
        {"native markup",
         abc,
         {block_args(id_at(abc, "b"), "replace", image(KEY1))},
         "native_markup_not_allowed",
         400,
         0},
        {"two insertions at one place",
         abc,
         {block_args(id_at(abc, "a"), "insert_after", "x"), block_args(id_at(abc, "b"), "insert_before", "y")},
         "overlapping_edits",
         409,
         -1},
        {"replace inside a deleted range",
         abc,
         {block_args(id_at(abc, "b"), "delete"), block_args(id_at(abc, "b"), "replace", "y")},
         "overlapping_edits",
         409,
         -1},
    };
    for (const BlockRefusal &c : cases) {
        const Json details = refusal([&] { apply_blocks(c.edits, c.text); });
        ASSERT_FALSE(details.is_null()) << c.name;
        EXPECT_EQ(details["error"], c.code) << c.name;
        EXPECT_EQ(details["status"], c.status) << c.name;
        EXPECT_EQ(details["applied"], false) << c.name;
        if (c.edit_index >= 0) {
            EXPECT_EQ(details["edit_index"], c.edit_index) << c.name;
            // For a single edit the reason repeats the error code, unlike text edits, where the
            // reason is more detailed than the code.
            EXPECT_EQ(details["reason"], c.code) << c.name;
            EXPECT_EQ(details["block_id"], c.edits[c.edit_index]["block_id"]) << c.name;
            EXPECT_EQ(details["revision"], kRevision.toStdString()) << c.name;
        } else {
            EXPECT_EQ(details["reason"], "batch_ranges_overlap") << c.name;
        }
    }
}

// Sheets holding every kind of object and labelled code blocks; the lines
// starting with "Plain" hold only words.
QStringList property_sheets()
{
    TkqDictArray messages;
    auto message = std::make_shared<TkqDict>();
    (*message)["role"] = QStringLiteral("user");
    (*message)["content"] = QStringLiteral("shorten it");
    messages.append(message);
    const QString pic = image(KEY1, "?pic.png");
    const QString table = table_object({{"h1", "h2"}, {"c1", "c2"}});
    const QString note = footnote_markup(QStringLiteral("the note text"));
    const QString link = link_markup(QStringLiteral("the site"), QStringLiteral("http://y.org/a_b"), QString());
    const QString thinking = ai_object_markup(OBJECT_AI_THINKING, QStringLiteral("k1"), messages);
    const QString confirm = ai_object_markup(OBJECT_AI_CONFIRM, QStringLiteral("k2"), messages);
    // The sheets also differ in their breaks: the first ends with one, the other two do not, and
    // the third mixes CR LF, CR and LF. The second has the same image twice in a row, so objects
    // must be counted and not just looked up.
    return {
        "# Heading one\nPlain river stone garden\nAn image " + pic + " in a line\n" + table +
            "\nPlain lamp window chair\nA note" + note + " and a link " + link + " end\n%% ::python::\n`` x = 1\n``" +
            " y = 2\nPlain after code block\n- bullet one\n- bullet two\n> a quote\n",
        "Plain orange violet\n" + thinking + "\nPlain cobalt amber\n" + confirm + "\n%% ::js::\n`` let a;\n\n" +
            "%% ::sql::\n`` select 1;\nTail **bold** *it* " + pic + pic + "\n1. first\n2. second",
        "Plain tiger\r\nMixed breaks " + note + "\rPlain zebra lion\n## Sub " + link + "\n%% ::cpp::\n`` int a;\n``" +
            " int b;",
    };
}

// Returns the markup of each object in the text. Sorting makes two lists equal when they hold the
// same objects the same number of times, wherever those stand.
QStringList markup_runs(const QString &text)
{
    QStringList runs;
    for (const auto &[start, end] : object_markup_ranges(text))
        runs.append(text.mid(start, end - start));
    runs.sort();
    return runs;
}

// Takes one copy out of small for each entry of large, so copies count: two equal images are not
// contained in a list that has only one. Both lists may be in any order.
bool is_sub_multiset(QStringList small, const QStringList &large)
{
    for (const QString &run : large)
        small.removeOne(run);
    return small.isEmpty();
}

// Cuts random pieces out of the Markdown and replaces them. An edit may be refused with a known
// reason, but once accepted it must change exactly what was asked for and damage no object.
TEST(DocumentEditsTest, RandomEditsLandExactlyOrAreRefused)
{
    static const QStringList reasons = {"not_in_markdown",
                                        "multiple_markdown_matches",
                                        "unsupported_markdown_fragment",
                                        "no_native_text_mapping",
                                        "multiple_native_matches",
                                        "inside_attachment",
                                        "batch_ranges_overlap",
                                        "batch_roundtrip_mismatch"};
    static const QStringList replacements = {"", "word", "two words", "*it*", "x\n\ny", "**b** c"};
    // The seed is fixed and mt19937 gives the same numbers on each platform, so a failing piece
    // comes up again on the next run.
    std::mt19937 random(6502);
    int accepted = 0;
    for (const QString &text : property_sheets()) {
        const QString md = export_md(text);
        const QStringList runs = markup_runs(text);
        ASSERT_FALSE(runs.isEmpty());
        for (int round = 0; round < 400; ++round) {
            const int start = int(random() % uint32_t(md.size()));
            // Gives 1 to 24 units. Near the end of the Markdown, mid() returns what is left, so
            // the piece can be shorter but is never empty.
            const int length = 1 + int(random() % 24u);
            const QString old_text = md.mid(start, length);
            const QString new_text = replacements[int(random() % uint32_t(replacements.size()))];
            const Json args = text_args({{old_text, new_text}});
            QString result;
            try {
                result = text_edits(args, text);
            } catch (const EkqServiceError &error) {
                const Json details = error.details_object();
                // A refusal without a reason reads as an empty string, which is not in the list,
                // so it fails here as well.
                EXPECT_TRUE(reasons.contains(QString::fromStdString(details.value("reason", ""))))
                    << details.dump() << " for " << old_text.toStdString();
                continue;
            }
            ++accepted;
            QString edited = md;
            // Replacing the first match is enough, because old text that occurs twice in the
            // Markdown is refused as multiple_markdown_matches and does not get this far.
            edited.replace(md.indexOf(old_text), old_text.size(), new_text);
            EXPECT_EQ(export_md(result), edited) << old_text.toStdString();
            const QStringList after = markup_runs(result);
            // An accepted edit may remove an object that it covers, but may not change one or add
            // one.
            EXPECT_TRUE(is_sub_multiset(after, runs)) << old_text.toStdString();
            // Old text with none of these characters cannot cover the Markdown of an image, link
            // or footnote, so no object may be lost at all.
            if (!old_text.contains(QRegularExpression("[\\[\\]()!^]"))) {
                EXPECT_EQ(after, runs) << old_text.toStdString();
            }
        }
        // A run of words from a plain paragraph, unique in both texts, is
        // always accepted.
        for (const QString &line : text.split(QRegularExpression("[\r\n]+"))) {
            if (!line.startsWith("Plain"))
                continue;
            const QStringList words = line.split(' ');
            // The two loops try each run of neighbouring words: a line of four words gives 4 + 3 +
            // 2 + 1 = 10 runs.
            for (int first = 0; first < words.size(); ++first) {
                for (int last = first; last < words.size(); ++last) {
                    const QString old_text = words.mid(first, last - first + 1).join(' ');
                    // Skips runs that occur twice in either text, since those are rightly refused
                    // as ambiguous. The word "Plain" alone is one, as it starts several lines in
                    // each sheet.
                    if (find_unique(old_text, md).second || find_unique(old_text, text).second)
                        continue;
                    QString result;
                    EXPECT_NO_THROW(result = text_edits(text_args({{old_text, "fresh words"}}), text))
                        << old_text.toStdString();
                    EXPECT_EQ(result.count("fresh words"), 1);
                }
            }
        }
    }
    // Without this floor the test would also pass if each random edit were refused, as the checks
    // on the result would never run.
    EXPECT_GT(accepted, 20);
}

TEST(DocumentEditsTest, UnmappedEditNamesCandidateBlocks)
{
    // The highlight marks exist only in the sheet text.
    const QString text = QStringLiteral("Intro\na ::marked:: word\nb ::marked:: word\n");
    const Json args = text_args({{"a marked word", "x"}});
    Json details = refusal([&] { text_edits(args, text); });
    EXPECT_EQ(details["error"], "unsupported_text_edit");
    // The words occur once in the Markdown, so the search there succeeds, but the marks around
    // "marked" keep them from being found in the sheet text. The refusal then points to blocks
    // that can be edited by id instead.
    EXPECT_EQ(details["reason"], "no_native_text_mapping");
    EXPECT_EQ(details["edit_index"], 0);
    EXPECT_EQ(details["suggested_tool"], "get_document_blocks");
    // Only the line that holds the whole old text is named, not the one starting with b. The index
    // counts from 0, and "Intro" is block 0.
    EXPECT_EQ(details["candidate_blocks"], Json::array({{{"id", id_at(text, "a ::").toStdString()}, {"index", 1}}}));

    // At most five candidates; none after the time budget is spent.
    QString many;
    for (int i = 0; i < 8; ++i)
        many += "line ::hot:: spot\n";
    const Json many_args = text_args({{"hot spot", "x"}});
    EXPECT_EQ(edit_error("unsupported_text_edit", "no_native_text_mapping", many, many_args, 0)
                  .details_object()["candidate_blocks"]
                  .size(),
              5u);
    set_service_candidate_budget_ms(0);
    details = edit_error("unsupported_text_edit", "no_native_text_mapping", many, many_args, 0).details_object();
    // The budget stays set after the call, so it is put back before the checks; left at 0, later
    // refusals in the same process would name no candidates.
    set_service_candidate_budget_ms(250);
    EXPECT_FALSE(details.contains("candidate_blocks"));
    EXPECT_EQ(details["suggested_tool"], "get_document_blocks");
    // Other codes carry neither.
    details = edit_error("ambiguous_text", "multiple_native_matches", many, many_args, 0).details_object();
    EXPECT_FALSE(details.contains("suggested_tool"));
}

// The old text has to be unique in both texts. Here the Markdown has it once, but the sheet text
// has it at offset 0 and again in the comment line, and the edit is refused rather than applied to
// the first match.
TEST(DocumentEditsTest, NativeTextTwiceIsAmbiguous)
{
    // A comment block line is left out of the Markdown.
    const QString text = QStringLiteral("foo bar\n%% foo bar\n");
    const Json details = refusal([&] { text_edits(text_args({{"foo bar", "x"}}), text); });
    EXPECT_EQ(details["error"], "ambiguous_text");
    EXPECT_EQ(details["reason"], "multiple_native_matches");
    EXPECT_EQ(details["edit_index"], 0);
}

// One row for write_content. A null content means a refusal with the given code, whereas an empty
// but non-null content would be a valid result.
struct WriteCase {
    const char *name;
    const char *operation;
    QString prior;
    Json arguments;
    QString content; // null: refused with code
    const char *code;
};

// Runs each write tool by name on the text the document had before. Appending adds a break only
// when the old text lacks one, and an append that is empty after trimming leaves the text as it
// was, with no stray break.
TEST(DocumentEditsTest, WriteContentPerTool)
{
    const QString code = QStringLiteral("%% ::cpp::\n`` a");
    const QList<WriteCase> cases = {
        {"create", "create_document", "", {{"markdown", "\n# New\n\ntext\n\n"}}, "# New\ntext", nullptr},
        {"create without markdown", "create_document", "", Json::object(), QString(), "invalid_markdown"},
        {"markdown not a string", "update_document", "x", {{"markdown", 5}}, QString(), "invalid_markdown"},
        {"native markup",
         "create_document",
         "",
         {{"markdown", ("x " + image(KEY1)).toStdString()}},
         QString(),
         "native_markup_not_allowed"},
        {"update", "update_document", "old", {{"markdown", "new"}}, "new", nullptr},
        {"update with the current Markdown of a lossy text",
         "update_document",
         "#hash",
         {{"markdown", export_md("#hash").toStdString()}},
         "#hash",
         nullptr},
        {"update of a lossy text", "update_document", "#hash", {{"markdown", "other"}}, QString(), "lossy_document"},
        {"append after a line without a break", "append_document", "a", {{"markdown", "b"}}, "a\nb", nullptr},
        {"append after a break", "append_document", "a\n", {{"markdown", "b\n"}}, "a\nb", nullptr},
        {"append to nothing", "append_document", "", {{"markdown", "b"}}, "b", nullptr},
        {"append nothing", "append_document", "a", {{"markdown", "\n\n"}}, "a", nullptr},
        {"append code after a labelled block",
         "append_document",
         code,
         {{"markdown", "```\nx\n```"}},
         code + "\n\n`` x",
         nullptr},
        {"append code after a labelled block and a break",
         "append_document",
         code + "\n",
         {{"markdown", "```\nx\n```"}},
         code + "\n\n`` x",
         nullptr},
        {"block delete with markdown",
         "edit_document_block",
         "a\nb",
         {{"block_id", block_id(0, kRevision).toStdString()},
          {"action", "delete"},
          {"markdown", ""},
          {"expected_revision", kRevision.toStdString()}},
         QString(),
         "invalid_request"},
        {"block delete",
         "edit_document_block",
         "a\nb",
         {{"block_id", block_id(0, kRevision).toStdString()},
          {"action", "delete"},
          {"expected_revision", kRevision.toStdString()}},
         "b",
         nullptr},
        {"comment", "add_document_comment", "a\nb", comment_args(block_id(0, kRevision), "c"), "a\n%% c\nb", nullptr},
        {"text edit", "edit_document", "a b", text_args({{"b", "c"}}), "a c", nullptr},
    };
    for (const WriteCase &c : cases) {
        // The Markdown of the old text is passed along so that an update can be compared with it.
        // This is how sending back the unchanged Markdown of "#hash" keeps the text, while any
        // other update of it is refused as lossy.
        const QString md_prior = export_md(c.prior);
        TkqServiceMarkdownExport exporter;
        exporter.export_to_copy(c.prior);
        // The references can be read only after the export above has run. They let the importer
        // turn image links in the new Markdown back into the sheet's own images.
        const QHash<QString, QString> refs = service_image_references(exporter);
        TkqServiceMarkdownImport importer(refs);
        QString content;
        const Json details =
            refusal([&] { content = write_content(c.operation, c.arguments, c.prior, md_prior, importer, 0); });
        if (c.content.isNull()) {
            EXPECT_EQ(details.value("error", ""), c.code) << c.name;
        } else {
            EXPECT_TRUE(details.is_null()) << c.name << " " << details.dump();
            EXPECT_EQ(content, c.content) << c.name;
        }
    }
    // An image given with a block delete is refused; a text past the
    // document size is refused after the edit.
    QHash<QString, QString> refs;
    TkqServiceMarkdownImport importer(refs);
    const Json del = {{"block_id", block_id(0, kRevision).toStdString()},
                      {"action", "delete"},
                      {"expected_revision", kRevision.toStdString()}};
    EXPECT_EQ(refusal([&] { write_content("edit_document_block", del, "a\nb", "", importer, 1); })["error"],
              "invalid_request");
    // The x's have no final break, so the append adds one: 2097150 + 1 + 2 = 2097153 is one unit
    // over the limit and gives 413, while a single "y" ends at exactly 2097152 and is accepted.
    const QString big(2097150, QLatin1Char('x'));
    EXPECT_EQ(refusal([&] {
                  write_content("append_document", {{"markdown", "yy"}}, big, "", importer, 0);
              })["status"],
              413);
    EXPECT_EQ(write_content("append_document", {{"markdown", "y"}}, big, "", importer, 0).size(), 2097152);
}

} // namespace document_edits_test
