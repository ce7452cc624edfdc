// The walk's call order, seen through a writer that records every call.

#include "export/export.h"
#include "export_fixtures.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

// Its own namespace: the tests of a folder share translation units.
namespace export_visitor_test {

namespace {

// Lower-case letters are styles, except g for an image; the capitals F, L and A tell the run's
// place in the line. Code is k, since c stands for comment. The order is fixed, so an image that
// opens a line is "gF" and the text that ends the line right after it is "LA".
QString flags(const TkqExportRun &r)
{
    QString s;
    if (r.bold)
        s += 'b';
    if (r.italic)
        s += 'i';
    if (r.url)
        s += 'u';
    if (r.code)
        s += 'k';
    if (r.comment)
        s += 'c';
    if (r.delete_)
        s += 'd';
    if (r.marked)
        s += 'm';
    if (r.image)
        s += 'g';
    if (r.first)
        s += 'F';
    if (r.last)
        s += 'L';
    if (r.after_image)
        s += 'A';
    return s;
}

// Single digits can be set side by side, as in "img=010" or "cl10".
QString b(bool v)
{
    return v ? "1" : "0";
}

// Every call as name(args); runs as text(text,kind,level,flags).
class RecordingWriter : public TkqExport
{
public:
    // Nothing clears the list, so a second export with the same writer adds to it.
    QStringList calls;
    // Lines count from 0, so -1 rejects none.
    int reject_index = -1;
    bool refuse_footnotes = false;

protected:
    void rec(const QString &s) { calls << s; }
    void begin_export() override { rec("begin_export"); }
    void end_export() override { rec("end_export"); }
    // The file name is left out of the record and nothing is opened, so the expected lists hold no
    // path and a target stays untouched.
    void open_output(const QString &f) override { rec("open"); }
    void close_output(const QString &f) override { rec("close"); }
    // The text comes without its block marker: "### t " arrives as a heading with the text "t" and
    // level 3.
    void before_line(const QString &line, const QString &text, const QString &kind, const QString &prev_kind, int level,
                     int number, int prev_level) override
    {
        // A line that has no level or number shows -1. The first line has no previous kind and
        // reports level 0, hence "prev=/0"; after a plain line it reads "prev=normal/-1", after a
        // "- a" line "prev=list/0".
        rec(QString("line(%1,%2,%3,%4,prev=%5/%6)")
                .arg(kind, text)
                .arg(level)
                .arg(number)
                .arg(prev_kind)
                .arg(prev_level));
    }
    // The last call for a line, after the end of its block; a rejected line gets none.
    void after_line(const QString &, const QString &kind) override { rec("after_line"); }
    bool accept_line(int index, const QString &, const QString &, const QString &, const QString &, int, int,
                     int) override
    {
        // The question itself isn't recorded. A rejected line therefore leaves no entry of its
        // own, yet it still counts as the previous one: with "- a" rejected, b sees "prev=list/0".
        return index != reject_index;
    }
    // A separator gets no text call; "***" shows up just in its line entry.
    void begin_separator(const QString &) override { rec("sep"); }
    void end_separator(const QString &) override { rec("/sep"); }
    void begin_heading(int level) override { rec(QString("h%1").arg(level)); }
    void end_heading(int level) override { rec(QString("/h%1").arg(level)); }
    void begin_quote(const QString &) override { rec("quote"); }
    void end_quote(const QString &) override { rec("/quote"); }
    // Inline markers aren't read inside a code block: "c **x**" arrives as one run with the stars
    // in it.
    void begin_codeblock(const QString &) override { rec("code"); }
    void end_codeblock(const QString &) override { rec("/code"); }
    void begin_commentblock(const QString &) override { rec("comment"); }
    void end_commentblock(const QString &) override { rec("/comment"); }
    void begin_list_item(int level, const QString &) override { rec(QString("li%1").arg(level)); }
    void end_list_item(int level, const QString &) override { rec(QString("/li%1").arg(level)); }
    // Level and number come out as plain integers: "  2. y" with its two leading spaces is ol2.2,
    // and "007. z" is ol0.7.
    void begin_ordered_item(int level, int number, const QString &) override
    {
        rec(QString("ol%1.%2").arg(level).arg(number));
    }
    void end_ordered_item(int level, int number, const QString &) override { rec("/ol"); }
    // The previous text comes without its marker, "a" for "- a". An empty line that is exported
    // becomes the previous line, giving b "prev=normal,,normal"; one that is dropped leaves no
    // trace, and b sees "prev=normal,a,".
    void begin_paragraph(const QString &prev_kind, const QString &, const QString &prev_text,
                         const QString &prev_prev_kind, bool only_images, bool has_image, bool has_table) override
    {
        // The three digits are only_images, has_image and has_table. An image and a space give
        // 110, since the space doesn't count against only_images; with an x behind the image the
        // result is 010. The six strings go into a single arg(), so a place marker in one isn't
        // filled from another.
        rec(QString("p(prev=%1,%2,%3,img=%4%5%6)")
                .arg(prev_kind, prev_text, prev_prev_kind, b(only_images), b(has_image), b(has_table)));
    }
    void end_paragraph(const QString &, const QString &, const QString &, const QString &, bool, bool) override
    {
        rec("/p");
    }
    void begin_table(int rows, int cols, bool rh, bool ch) override
    {
        // A 2 by 2 table with a header row reads "table(2x2,10)": rows, columns, then one digit
        // each for rh and ch.
        rec(QString("table(%1x%2,%3%4)").arg(rows).arg(cols).arg(b(rh), b(ch)));
    }
    void end_table() override { rec("/table"); }
    void begin_table_row(int row, int, int, bool, bool) override { rec(QString("tr%1").arg(row)); }
    void end_table_row(int, int, int, bool, bool) override { rec("/tr"); }
    void begin_table_cell(int row, int, int col, int, bool, bool) override
    {
        // Rows and columns count from 0, and a header row is row 0 like any other first row.
        rec(QString("td%1.%2").arg(row).arg(col));
    }
    void end_table_cell(int, int, int, int, bool, bool) override { rec("/td"); }
    // First and last line of the cell: a cell with one line gives cl11, one with the lines x and y
    // gives cl10 and then cl01.
    void begin_cell_line(bool first, bool last) override { rec("cl" + b(first) + b(last)); }
    void end_cell_line(bool, bool) override { rec("/cl"); }
    // Recorded when the walk goes on after a table in the same line. A table that ends the line
    // gets none, and markup that can't be read as a table gives this call without a table before
    // it.
    void after_table() override { rec("after_table"); }
    void begin_footnote() override { rec("fn"); }
    // Asked before begin_footnote(), so a refusal leaves neither "fn" nor "/fn" in the record.
    bool accept_footnote(const QString &text, bool) override { return !refuse_footnotes; }
    void end_footnote() override { rec("/fn"); }
    // One pair for each line of the note that has text. "one **b**", a blank line and a link make
    // two pairs, not three, while empty lines are ignored.
    void begin_footnote_line() override { rec("fl"); }
    void end_footnote_line() override { rec("/fl"); }
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override
    {
        // Text arrives with the markers removed and the style in the flags. Markers still count
        // for the place in the line: in "**a** c" the first run isn't F because "**" comes before
        // it. An exported empty line gets a single empty run with level 0, where the text of a
        // plain line has -1.
        rec(QString("text(%1,%2,%3,%4)").arg(text, kind).arg(level).arg(flags(run)));
    }
    // Unlike a code block, a comment block has its markers read: "n **y**" gives two calls, the
    // second one bold.
    void write_commentblock_text(const QString &text, const QString &, const TkqExportRun &run) override
    {
        rec(QString("ctext(%1,%2)").arg(text, flags(run)));
    }
    void write_cell_text(const QString &text, const TkqExportRun &run) override
    {
        rec(QString("cell(%1,%2)").arg(text, flags(run)));
    }
    // Stands in place of the cell lines, so an empty cell has no "cl" entry.
    void write_empty_cell() override { rec("empty_cell"); }
    void write_link(const QString &text, const QString &url, const QString &title) override
    {
        rec(QString("link(%1,%2,%3)").arg(text, url, title));
    }
    void write_footnote_text(const QString &text, const TkqExportRun &run) override
    {
        rec(QString("ftext(%1,%2)").arg(text, flags(run)));
    }
    void write_footnote_link(const QString &text, const QString &url, const QString &) override
    {
        rec(QString("flink(%1,%2)").arg(text, url));
    }
    // Comes directly between "fn" and "/fn", without a footnote line.
    void write_empty_footnote() override { rec("empty_fn"); }
};

class Delegate : public IkqExportDelegate
{
public:
    void export_finished(TkqExport *exporter, bool file_exists, const QString &file_name) override
    {
        calls << QString("finished(%1,%2)").arg(b(file_exists), file_name);
        last = exporter;
    }
    QStringList calls;
    TkqExport *last = nullptr;
};

struct WalkCase {
    const char *name;
    QString content;
    bool empty_lines;
    int reject_index;
    QStringList calls; // between open and close
};

class ExportVisitor : public ExportTest, public ::testing::WithParamInterface<WalkCase>
{};

TEST_P(ExportVisitor, CallsInOrder)
{
    const WalkCase &c = GetParam();
    // Set for each case in both directions, so no case depends on the default or on the one
    // before.
    option().set_export_ignore_empty_lines(!c.empty_lines);
    RecordingWriter w;
    w.reject_index = c.reject_index;
    w.export_content(c.content, QString());
    // These four calls frame each case, even the one with empty content.
    QStringList expected = QStringList{"begin_export", "open"} + c.calls + QStringList{"close", "end_export"};
    // Joined to one entry per line, so a failure shows the difference line by line.
    EXPECT_EQ(w.calls.join("\n").toStdString(), expected.join("\n").toStdString());
}

// Used in a paragraph and in a footnote; both must turn the address into a mailto URL.
const QString LINK_MAIL = link_markup("write", "me@example.com", "");

// A heading with no text is kept although empty lines are ignored. The last case feeds a CR,
// U+0001 and a zero-width space, the bytes E2 80 8B, and none of them reaches the writer; the line
// break at its end adds no further line. The case names become test names, so they must be unique
// and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportVisitor,
    ::testing::Values(
        WalkCase{"empty_content", "", false, -1, {}},
        WalkCase{"dropped_empty_line_is_invisible",
                 "a\n\nb",
                 false,
                 -1,
                 {"line(normal,a,-1,-1,prev=/0)",
                  "p(prev=,,,img=000)",
                  "text(a,normal,-1,FL)",
                  "/p",
                  "after_line",
                  "line(normal,b,-1,-1,prev=normal/-1)",
                  "p(prev=normal,a,,img=000)",
                  "text(b,normal,-1,FL)",
                  "/p",
                  "after_line"}},
        WalkCase{"exported_empty_line_gets_one_empty_run",
                 "a\n\nb",
                 true,
                 -1,
                 {"line(normal,a,-1,-1,prev=/0)",
                  "p(prev=,,,img=000)",
                  "text(a,normal,-1,FL)",
                  "/p",
                  "after_line",
                  "line(normal,,-1,-1,prev=normal/-1)",
                  "p(prev=normal,a,,img=000)",
                  "text(,normal,0,FL)",
                  "/p",
                  "after_line",
                  "line(normal,b,-1,-1,prev=normal/-1)",
                  "p(prev=normal,,normal,img=000)",
                  "text(b,normal,-1,FL)",
                  "/p",
                  "after_line"}},
        WalkCase{
            "empty_heading_is_a_heading", "# ", false, -1, {"line(heading,,1,-1,prev=/0)", "h1", "/h1", "after_line"}},
        WalkCase{"rejected_line_is_still_the_previous_one",
                 "- a\nb",
                 false,
                 0,
                 {"line(normal,b,-1,-1,prev=list/0)",
                  "p(prev=list,a,,img=000)",
                  "text(b,normal,-1,FL)",
                  "/p",
                  "after_line"}},
        WalkCase{"star_list_divider_and_ordered_levels",
                 "* x\n***\n  2. y\n007. z",
                 false,
                 -1,
                 {"line(list,x,0,-1,prev=/0)",
                  "li0",
                  "text(x,list,0,FL)",
                  "/li0",
                  "after_line",
                  "line(sep,***,-1,-1,prev=list/0)",
                  "sep",
                  "/sep",
                  "after_line",
                  "line(orderedlist,y,2,2,prev=sep/-1)",
                  "ol2.2",
                  "text(y,orderedlist,2,FL)",
                  "/ol",
                  "after_line",
                  "line(orderedlist,z,0,7,prev=orderedlist/2)",
                  "ol0.7",
                  "text(z,orderedlist,0,FL)",
                  "/ol",
                  "after_line"}},
        WalkCase{"block_kinds_and_their_texts",
                 "### t \n> q\n`` c **x**\n%% n **y**",
                 false,
                 -1,
                 {"line(heading,t,3,-1,prev=/0)",
                  "h3",
                  "text(t,heading,3,FL)",
                  "/h3",
                  "after_line",
                  "line(quote,q,-1,-1,prev=heading/3)",
                  "quote",
                  "text(q,quote,-1,FL)",
                  "/quote",
                  "after_line",
                  "line(codeblock,c **x**,-1,-1,prev=quote/-1)",
                  "code",
                  "text(c **x**,codeblock,-1,FL)",
                  "/code",
                  "after_line",
                  "line(commentblock,n **y**,-1,-1,prev=codeblock/-1)",
                  "comment",
                  "ctext(n ,F)",
                  "ctext(y,b)",
                  "/comment",
                  "after_line"}},
        WalkCase{"markers_count_for_first_and_last",
                 "**a** c",
                 false,
                 -1,
                 {"line(normal,**a** c,-1,-1,prev=/0)",
                  "p(prev=,,,img=000)",
                  "text(a,normal,-1,b)",
                  "text( c,normal,-1,L)",
                  "/p",
                  "after_line"}},
        WalkCase{"image_flags_and_after_image",
                 image_named(PNG_KEY, "a.png") + "x",
                 false,
                 -1,
                 {"line(normal," + image_named(PNG_KEY, "a.png") + "x,-1,-1,prev=/0)",
                  "p(prev=,,,img=010)",
                  "text(" + PNG_KEY + "?a.png?,normal,-1,gF)",
                  "text(x,normal,-1,LA)",
                  "/p",
                  "after_line"}},
        WalkCase{"only_images_line",
                 image(PNG_KEY) + " ",
                 false,
                 -1,
                 {"line(normal," + image(PNG_KEY) + " ,-1,-1,prev=/0)",
                  "p(prev=,,,img=110)",
                  "text(" + PNG_KEY + "??,normal,-1,gF)",
                  "text( ,normal,-1,LA)",
                  "/p",
                  "after_line"}},
        WalkCase{"link_mail_rule",
                 "see " + LINK_MAIL,
                 false,
                 -1,
                 {"line(normal,see " + LINK_MAIL + ",-1,-1,prev=/0)",
                  "p(prev=,,,img=000)",
                  "text(see ,normal,-1,F)",
                  "link(write,mailto:me@example.com,)",
                  "/p",
                  "after_line"}},
        WalkCase{"table_not_last_gets_after_table",
                 table({{"h", "**b**"}, {"", "x\ny"}}, true) + "tail",
                 false,
                 -1,
                 {"line(normal," + table({{"h", "**b**"}, {"", "x\ny"}}, true) + "tail,-1,-1,prev=/0)",
                  "p(prev=,,,img=001)",
                  "table(2x2,10)",
                  "tr0",
                  "td0.0",
                  "cl11",
                  "cell(h,FL)",
                  "/cl",
                  "/td",
                  "td0.1",
                  "cl11",
                  "cell(b,b)",
                  "/cl",
                  "/td",
                  "/tr",
                  "tr1",
                  "td1.0",
                  "empty_cell",
                  "/td",
                  "td1.1",
                  "cl10",
                  "cell(x,FL)",
                  "/cl",
                  "cl01",
                  "cell(y,FL)",
                  "/cl",
                  "/td",
                  "/tr",
                  "/table",
                  "after_table",
                  "text(tail,normal,-1,L)",
                  "/p",
                  "after_line"}},
        WalkCase{"table_last_gets_no_after_table",
                 table({{"a"}}, false),
                 false,
                 -1,
                 {"line(normal," + table({{"a"}}, false) + ",-1,-1,prev=/0)",
                  "p(prev=,,,img=001)",
                  "table(1x1,00)",
                  "tr0",
                  "td0.0",
                  "cl11",
                  "cell(a,FL)",
                  "/cl",
                  "/td",
                  "/tr",
                  "/table",
                  "/p",
                  "after_line"}},
        WalkCase{"broken_table_gives_only_after_table",
                 "![tbl:!!!]x",
                 false,
                 -1,
                 {"line(normal,![tbl:!!!]x,-1,-1,prev=/0)",
                  "p(prev=,,,img=001)",
                  "after_table",
                  "text(x,normal,-1,L)",
                  "/p",
                  "after_line"}},
        WalkCase{"footnote_lines_and_links",
                 "a" + footnote_markup("one **b**\n\n" + LINK_MAIL),
                 false,
                 -1,
                 {"line(normal,a" + footnote_markup("one **b**\n\n" + LINK_MAIL) + ",-1,-1,prev=/0)",
                  "p(prev=,,,img=000)",
                  "text(a,normal,-1,F)",
                  "fn",
                  "fl",
                  "ftext(one ,F)",
                  "ftext(b,b)",
                  "/fl",
                  "fl",
                  "flink(write,mailto:me@example.com)",
                  "/fl",
                  "/fn",
                  "/p",
                  "after_line"}},
        WalkCase{"empty_footnote",
                 "a" + footnote_markup(""),
                 false,
                 -1,
                 {"line(normal,a" + footnote_markup("") + ",-1,-1,prev=/0)",
                  "p(prev=,,,img=000)",
                  "text(a,normal,-1,F)",
                  "fn",
                  "empty_fn",
                  "/fn",
                  "/p",
                  "after_line"}},
        WalkCase{
            "control_characters_and_cr_removed",
            u8("a\r\x01\xE2\x80\x8B b\n"),
            false,
            -1,
            {"line(normal,a b,-1,-1,prev=/0)", "p(prev=,,,img=000)", "text(a b,normal,-1,FL)", "/p", "after_line"}}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

struct MailCase {
    const char *url;
    const char *expected;
};

TEST(ExportMailRule, BareAddressesOnly)
{
    // A bare address needs text on both sides of the @ and no space. Capital MAILTO already is a
    // scheme and isn't doubled, and the @ inside an https URL doesn't make it an address.
    const MailCase cases[] = {
        {"me@example.com", "mailto:me@example.com"},
        {"@example.com", "@example.com"},
        {"me@", "me@"},
        {"me @example.com", "me @example.com"},
        {"MAILTO:me@example.com", "MAILTO:me@example.com"},
        {"https://a@b.example", "https://a@b.example"},
        {"example.com", "example.com"},
    };
    for (const MailCase &c : cases)
        EXPECT_EQ(TkqExport::mail_link_url(c.url), QString(c.expected)) << c.url;
}

TEST_F(ExportTest, RefusedFootnoteWritesNothing)
{
    RecordingWriter w;
    w.refuse_footnotes = true;
    w.export_content("a" + footnote_markup("x"), QString());
    // contains() compares whole entries, so the line entry, which holds the footnote's markup,
    // can't match by chance.
    EXPECT_FALSE(w.calls.contains("fn")) << w.calls.join(" ").toStdString();
    EXPECT_FALSE(w.calls.contains("/fn"));
}

TEST_F(ExportTest, DelegateHearsWhetherTheFileExists)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("old.txt");
    {
        // The inner block closes the file, and so writes it out, before the export begins.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    Delegate d;
    RecordingWriter w;
    w.m_delegate = &d;
    w.export_content("x", target);
    // The same writer runs again, now without a name: there is no file to exist, hence
    // "finished(0,)" as the second report.
    w.export_content("x", QString());
    // The walker leaves the target to the writer, and the recorder writes
    // none: the old file is still there.
    EXPECT_EQ(d.calls, QStringList({"finished(1," + target + ")", "finished(0,)"}));
    EXPECT_EQ(d.last, &w);
    EXPECT_EQ(read_bytes(target), "old");
}

} // namespace

} // namespace export_visitor_test
