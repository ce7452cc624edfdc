/*
 * Takes a table from a grid of cell texts to an editor document in JSON and on to a packed base64
 * text, and checks that each step can be read back. The helpers spell the expected documents by
 * hand, character for character, so a changed member order or a stray space in the writer shows up
 * as a failure. Reading is held to a looser rule: many shapes are accepted, bad input gives an
 * empty or partly filled grid, and documents that would grow too large are refused.
 */
#include "library/table.h"

#include "core/packed_text.h"
#include "library/tests/sheet_text_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace table_test {

namespace {

// Compared as text and not as parsed JSON, so the order of the members and the missing spaces
// count.
const char *const CELL_ATTRS = "\"attrs\":{\"colspan\":1,\"rowspan\":1,\"colwidth\":null,\"background\":null}";

// All three places are filled in one pass, so a percent sign with a digit inside the paragraphs
// stays as it is.
QString cell_json(const char *type, const QString &paragraphs)
{
    return QStringLiteral("{\"type\":\"%1\",%2,\"content\":[%3]}").arg(type, CELL_ATTRS, paragraphs);
}

// The text goes in unescaped: pass only characters that JSON allows bare inside a string.
QString text_para(const char *text)
{
    return QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"%1\"}]}").arg(text);
}

// An empty line has no content member at all, not an empty array.
const QString EMPTY_PARA = QStringLiteral("{\"type\":\"paragraph\"}");

// A document of rows given as lists of cell JSON texts.
QString doc_json(const QList<QStringList> &rows)
{
    // No rows give a table node with an empty content array, which is also what an empty table has
    // to write.
    QStringList row_texts;
    for (const QStringList &cells : rows)
        row_texts << QStringLiteral("{\"type\":\"row\",\"content\":[%1]}").arg(cells.join(','));
    return QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[%1]}]}")
        .arg(row_texts.join(','));
}

// Flattens a table through its public getters, so padding cells show up as empty strings and a
// table without rows as an empty list.
QList<QStringList> grid_of(const TkqTable &t)
{
    QList<QStringList> grid;
    for (int r = 0; r < t.row_count(); ++r) {
        QStringList row;
        for (int c = 0; c < t.col_count(); ++c)
            row << t.get_cell(r, c);
        grid << row;
    }
    return grid;
}

} // namespace

// A header flag changes only the node type of the cells it covers; texts and attributes stay the
// same.
TEST(Table, WritesTheDocumentFromFixedPieces)
{
    TkqTable t = table_of({{"a", "b"}, {"c", ""}});
    t.set_has_row_header(true);
    EXPECT_EQ(t.get_json_text(),
              doc_json({{cell_json("header", text_para("a")), cell_json("header", text_para("b"))},
                        {cell_json("cell", text_para("c")), cell_json("cell", EMPTY_PARA)}}));
    // With both flags set, only the cell at row 1, column 1 is outside the first row and the first
    // column, so it alone remains a plain cell.
    t.set_has_col_header(true);
    EXPECT_EQ(t.get_json_text(),
              doc_json({{cell_json("header", text_para("a")), cell_json("header", text_para("b"))},
                        {cell_json("header", text_para("c")), cell_json("cell", EMPTY_PARA)}}));
    EXPECT_EQ(TkqTable().get_json_text(), doc_json({}));
}

// What is read back may differ from what was written, but only in line breaks: CR LF and a lone CR
// become LF, and one break at the very start or end is lost.
TEST(Table, CellTextsSurviveARoundTrip)
{
    const struct {
        QString written;
        QString read;
    } cases[] = {
        {"a\n\nb", "a\n\nb"},
        {"\na", "a"},
        {"a\r\nb\rc\n", "a\nb\nc"},
        {"say \"hi\" \\ back\\", "say \"hi\" \\ back\\"},
        // Control characters are escaped, so they cannot spoil the document.
        {"tab\there\x01\x1F", "tab\there\x01\x1F"},
        {u8("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 </script>"),
         u8("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 </script>")},
        {"", ""},
    };
    for (const auto &c : cases) {
        // The neighbour "x" shows that an odd text does not spill out of its own cell.
        TkqTable t = table_of({{c.written, "x"}});
        const QString json = t.get_json_text();
        // A second JSON parser judges the output, so an error shared by the table's own writer and
        // reader cannot hide.
        EXPECT_TRUE(nlohmann::json::accept(json.toStdString())) << json.toStdString();
        const TkqTable back(t.get_table_text());
        EXPECT_EQ(back.get_cell(0, 0), c.read) << c.written.toStdString();
        EXPECT_EQ(back.get_cell(0, 1), QStringLiteral("x"));
    }

    // The blank line in the middle becomes an empty paragraph of its own between the two texts.
    const QString three = table_of({{"a\n\nb"}}).get_json_text();
    EXPECT_TRUE(three.contains(text_para("a") + "," + EMPTY_PARA + "," + text_para("b")));
}

TEST(Table, PackedTextIsBase64OfAPackedDocument)
{
    TkqTable t = table_of({{"h1", "h2"}, {"1", "2"}});
    t.set_has_row_header(true);
    const QString table_text = t.get_table_text();
    EXPECT_FALSE(table_text.contains('?'));
    EXPECT_FALSE(table_text.contains(']'));
    // Base64 is the outer layer, so it has to come off before the text is unpacked.
    EXPECT_EQ(unpack_text(base64_decode_utf8(table_text)), t.get_json_text());
    EXPECT_EQ(TkqTable::get_json_text(table_text), t.get_json_text());

    // The flags come back from the cell types: both cells of the first row are headers, while the
    // first cell of the second row is not, so only the row flag is set.
    const TkqTable back(table_text);
    EXPECT_EQ(back.get_json_text(), t.get_json_text());
    EXPECT_TRUE(back.has_row_header());
    EXPECT_FALSE(back.has_col_header());

    // Input that is empty or cannot be unpacked yields an empty text, not an exception.
    EXPECT_EQ(TkqTable::get_json_text(QString()), QString());
    EXPECT_EQ(TkqTable::get_table_text(QString()), QString());
    EXPECT_EQ(TkqTable::get_json_text(QStringLiteral("***")), QString());
}

TEST(Table, ReadsAnyDocumentOfTheSameShape)
{
    const QString cell_a = cell_json("cell", text_para("a"));
    const QString header = cell_json("header", text_para("h"));
    // A flag is expected only where the whole first row, or the whole first column, consists of
    // header cells; one header in the corner of a 2 x 2 table sets neither.
    const struct {
        QString json;
        QList<QStringList> grid;
        bool row_header, col_header;
    } cases[] = {
        // Rows of 1, 3 and 2 cells: 3 x 3, short rows padded at the right.
        {doc_json({{cell_a}, {cell_a, cell_a, cell_a}, {cell_a, cell_a}}),
         {{"a", "", ""}, {"a", "a", "a"}, {"a", "a", ""}},
         false,
         false},
        {doc_json({{header, header}, {header, cell_a}}), {{"h", "h"}, {"h", "a"}}, true, true},
        {doc_json({{header, cell_a}, {cell_a, cell_a}}), {{"h", "a"}, {"a", "a"}}, false, false},
        // Inline nodes other than text and blocks other than paragraphs add nothing.
        {doc_json({{"{\"type\":\"cell\",\"content\":[{\"type\":\"image\"},{\"type\":\"paragraph\","
                    "\"content\":[{\"type\":\"text\",\"text\":\"x\"},{\"type\":\"hardBreak\"},"
                    "{\"type\":\"text\",\"text\":\"y\",\"marks\":[]}]},{\"type\":\"paragraph\"}]}"}}),
         {{"xy\n"}},
         false,
         false},
        // Leading empty paragraphs add nothing.
        {doc_json({{cell_json("cell", EMPTY_PARA + "," + EMPTY_PARA + "," + text_para("z"))}}), {{"z"}}, false, false},
        // The table is the first node of type table; white space is fine.
        {"{ \"content\" : [ {\"type\":\"heading\"}, " +
             doc_json({{cell_a}}).mid(doc_json({}).indexOf("{\"type\":\"table\"")),
         {{"a"}},
         false,
         false},
        {doc_json({}), {}, false, false},
        {"{\"type\":\"doc\",\"content\":[]}", {}, false, false},
        {"{\"type\":\"doc\"}", {}, false, false},
        {"[1,2]", {}, false, false},
        {"{\"content\":[{\"type\":\"table\",\"content\":[{\"type\":\"row\"}]}]}", {}, false, false},
        {"{\"content\":[{\"type\":\"table\",\"content\":[7]}]}", {}, false, false},
        {"not json", {}, false, false},
        // A cell of the wrong shape stops reading; what was read stays.
        {doc_json({{cell_a, cell_a}, {"{\"type\":\"cell\",\"content\":5}", cell_a}}),
         {{"a", "a"}, {"", ""}},
         false,
         false},
        {doc_json({{cell_a, "7"}}), {{"a", ""}}, false, false},
        // Members in any order; of a repeated member the last counts.
        {"{\"content\":[{\"content\":[{\"content\":[{\"content\":[{\"content\":[{\"text\":\"old\","
         "\"type\":\"text\",\"text\":\"b\"}],\"type\":\"paragraph\"}],\"type\":\"cell\",\"type\":\"header\"}],"
         "\"type\":\"row\"}],\"type\":\"table\"}],\"type\":\"doc\"}",
         {{"b"}},
         true,
         true},
        // A run whose text is no string stops reading, however deep its value.
        {doc_json({{"{\"type\":\"cell\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\","
                    "\"text\":{\"a\":[[{\"text\":\"x\"}]]}}]}]}",
                    cell_a}}),
         {{"", ""}},
         false,
         false},
    };
    // Each document is read twice, directly and after packing, and both ways must give the same
    // grid, for broken documents too.
    for (const auto &c : cases) {
        const TkqTable t = TkqTable::from_json_text(c.json);
        EXPECT_EQ(grid_of(t), c.grid) << c.json.toStdString();
        EXPECT_EQ(t.has_row_header(), c.row_header) << c.json.toStdString();
        EXPECT_EQ(t.has_col_header(), c.col_header) << c.json.toStdString();
        // The same through the packed form.
        EXPECT_EQ(grid_of(TkqTable(TkqTable::get_table_text(c.json))), c.grid) << c.json.toStdString();
    }
}

// Short rows are padded to the widest one, so 1101 rows by 1000 columns would need 1,101,000
// cells.
TEST(Table, RefusesDocumentsThatAskForAHugeGrid)
{
    // Some 1100 one-cell rows and one wide row compress to a few kilobytes but
    // would make a grid of over a million cells.
    QList<QStringList> rows;
    const QString cell = cell_json("cell", EMPTY_PARA);
    for (int i = 0; i < 1100; ++i)
        rows << QStringList{cell};
    QStringList wide;
    for (int i = 0; i < 1000; ++i)
        wide << cell;
    // The wide row comes last, so the full width only shows after all the narrow rows.
    rows << wide;
    const QString packed = TkqTable::get_table_text(doc_json(rows));
    EXPECT_LT(packed.size(), 20000);
    const TkqTable t(packed);
    // The document is refused as a whole, unlike one with a misshapen cell, where the rows already
    // read stay.
    EXPECT_EQ(t.row_count(), 0);
    EXPECT_EQ(t.col_count(), 0);
}

TEST(Table, APayloadThatSwellsPastItsLimitIsNotUnpacked)
{
    // One cell of 20 MB of spaces packs to some 20 KB.
    const QString json = doc_json(
        {{cell_json("cell",
                    QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"%1\"}]}")
                        .arg(QString(20 * 1024 * 1024, QChar(' '))))}});
    const QString packed = TkqTable::get_table_text(json);
    ASSERT_LT(packed.size(), 200000);
    // The plain unpacking function still returns the full text, so the limit belongs to the
    // table's own reading and not to the packed format.
    EXPECT_EQ(unpack_text(base64_decode_utf8(packed)), json);
    EXPECT_EQ(TkqTable::get_json_text(packed), QString());
    EXPECT_EQ(TkqTable(packed).row_count(), 0);
}

TEST(Table, GridOperations)
{
    TkqTable t = table_of({{"a", "b"}, {"c", "d"}});
    // A negative size leaves the grid as it was.
    t.set_size(-1, 2);
    EXPECT_EQ(grid_of(t), (QList<QStringList>{{"a", "b"}, {"c", "d"}}));
    t.add_row();
    t.add_col();
    EXPECT_EQ(grid_of(t), (QList<QStringList>{{"a", "b", ""}, {"c", "d", ""}, {"", "", ""}}));
    // Shrinking throws the cut cells away: growing back to 2 x 2 brings empty cells, not "b", "c"
    // and "d".
    t.set_size(1, 1);
    EXPECT_EQ(grid_of(t), (QList<QStringList>{{"a"}}));
    t.set_size(2, 2);
    EXPECT_EQ(grid_of(t), (QList<QStringList>{{"a", ""}, {"", ""}}));

    EXPECT_FALSE(t.is_valid_cell(2, 0));
    EXPECT_FALSE(t.is_valid_cell(0, -1));
    // Outside the grid a read gives an empty text and a write does nothing; neither makes the grid
    // larger.
    EXPECT_EQ(t.get_cell(5, 5), QString());
    t.set_cell(5, 5, "ignored");
    t.set_cell(-1, 0, "ignored");
    EXPECT_EQ(grid_of(t), (QList<QStringList>{{"a", ""}, {"", ""}}));

    const TkqTable empty(QStringLiteral("not a payload"));
    EXPECT_EQ(empty.row_count(), 0);
    EXPECT_EQ(empty.col_count(), 0);
}

} // namespace table_test
