// The editor's promise: get_content after load_content gives back every
// character of the sheet text. The only change the editor makes is to put a
// table that shares its line on a line of its own.

#include "editor_fixture.h"
#include "sheet_pieces.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

// Its own namespace: the tests of a folder share translation units.
namespace roundtrip_test {

using namespace sheet_pieces;

namespace {

// The name only labels a failure. The text is both what gets loaded and what must come back, so a
// case needs no separate expected value.
struct RoundTripCase {
    const char *name;
    QString text;
};

std::vector<RoundTripCase> cases()
{
    // The cells hold marks and object markups, so what is packed inside a table must survive as
    // well. In the list below a complete table stands on a line of its own, since one sharing its
    // line would come back with added line feeds and fail the comparison.
    const QString t = table({{"h1", "**h2**"}, {"a link " + link(), "note " + footnote() + " " + image()}});
    std::vector<RoundTripCase> list = {
        {"empty", ""},
        {"one LF", "\n"},
        {"two LF", "\n\n"},
        {"trailing LF", "a\n"},
        {"runs of empty lines", "a\n\n\n\nb\n\n"},
        {"CR kept", "a\r\nb\r\n\r"},
        {"lone CR", "\r"},
        {"headings", "# h1\n## h2\n### h3\n#### h4\n##### h5\n###### h6\n####### h7\n#x\n# \n#"},
        {"quote and comment", "> quoted **bold**\n>no\n%% comment *it*\n%%no"},
        {"code runs", "`` a **not bold**\n`` b\n\n`` c\n``no"},
        {"code line with objects", "`` x " + image() + " " + link() + " " + t.left(10)},
        {"bullets by tabs and spaces", "- a\n\t- b\n    - c\n \t - d\n+ e\n* f\n• g\n-no"},
        {"deep bullets", QString(25, ' ') + "- deep\n" + QString(25, '\t') + "- deeper"},
        {"ordered", "1. a\n2. b\n10. c\n11. d\n  3. blanks\n\t4. tab\n0. zero\n-1. not\n1.no\n99999999999. big"},
        {"dividers", "---\n***\n___\n- - -\n--- -\n----------\n--"},
        {"marks open and closed", "**b** __b__ *i* _i_ `c` ++m++ ~~d~~ ::h::"},
        {"marks nested", "**a *b* c** _x **y** z_ ~~a ::b:: c~~ `**not**`"},
        {"marks unclosed", "**bold\n*it\n`code\n++c\n~~d\n::h\n__u"},
        {"marks crossing", "**a *b** c*"},
        {"escapes", "\\*x* \\\\ \\` a\\\nend\\"},
        {"urls", "see http://x.org/a_b*c_d (https://y.org) a://b ://x http://a**b** ftp://x（y）"},
        {"emails", "me@example.com a.b@c-d.org x@y- z@nodot @lead a@@b.c m_e@x.y"},
        {"objects good", image() + image("?n.png?10x20?medium+") + link() + footnote() + ai_confirm() + ai_thinking()},
        {"objects inside marks", "**a " + image() + " b** *" + link() + "*"},
        {"table alone", t},
        {"table between lines", "before\n" + t + "\nafter"},
        {"table with header col", table({{"a", "b"}, {"c", "d"}}, false)},
        {"table that does not decode", TABLE_PREFIX + QStringLiteral("not a table]")},
        {"table prefix without end", "a " + TABLE_PREFIX + " b"},
        {"empty table", TABLE_PREFIX + QStringLiteral("]")},
        {"cjk and emoji", "中文段落，**粗体**和😋表情\n# 标题 😀\n- 列表 👍🏽"},
        {"nul and controls", QString("a") + QChar(0) + "b" + QChar(1) + QChar(0x7f)},
        {"surrogate halves", QString("x") + QChar(0xD800) + "y" + QChar(0xDC00)},
    };
    // Text on both sides shows that a broken markup swallows neither neighbour. These cases share
    // one name, so the compared texts in the failure message tell them apart.
    for (const QString &broken : broken_objects())
        list.push_back({"broken object", "a " + broken + " b"});
    return list;
}

} // namespace

TEST_F(EditorTest, GetContentGivesBackTheLoadedText)
{
    // One editor takes the cases in turn, so a load must also replace whatever the case before it
    // left behind.
    for (const RoundTripCase &c : cases()) {
        editor->load_content(c.text);
        EXPECT_EQ(editor->get_content(), c.text) << c.name;
    }
}

TEST_F(EditorTest, CorpusFilesRoundTrip)
{
    QDir dir(QStringLiteral(NIVRA_EDITOR_TEST_DIR "/corpus"));
    const QStringList files = dir.entryList({QStringLiteral("*.sheet")}, QDir::Files);
    // With a wrong folder the loop would run zero times and the test would pass without having
    // compared anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        // The comparison is between decoded texts, so a corpus file has to be valid UTF-8: bytes
        // that do not decode are replaced before the editor sees them.
        const QString text = QString::fromUtf8(f.readAll());
        editor->load_content(text);
        EXPECT_EQ(editor->get_content(), text) << name.toStdString();
    }
}

TEST_F(EditorTest, ALongLineRoundTrips)
{
    QString line;
    const QStringList pieces = inline_pieces();
    // The list has 33 pieces and 7 shares no factor with 33, so the walk uses each piece before it
    // repeats: 0, 7, 14, 21, 28, 2 and so on.
    for (int i = 0; line.size() < 200000; ++i)
        line += pieces[(i * 7) % pieces.size()];
    // The cut may fall inside an object markup or between the halves of a surrogate pair, and that
    // tail has to come back too.
    line.truncate(200000);
    for (const QString &text :
         {line, QStringLiteral("# ") + line + QStringLiteral("\n"), QString(200000, QLatin1Char('*'))}) {
        editor->load_content(text);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 200000
        // characters.
        EXPECT_TRUE(editor->get_content() == text);
    }
}

TEST_F(EditorTest, ATableSharingItsLineComesBackOnALineOfItsOwn)
{
    const QString t = table({{"a"}});
    // Text on both sides of the table gives two added line feeds. In the heading case below
    // nothing follows the table, so only one is added, and the blank after "h" stays.
    editor->load_content("x" + t + "y");
    EXPECT_EQ(editor->get_content(), "x\n" + t + "\ny");
    editor->load_content("# h " + t);
    EXPECT_EQ(editor->get_content(), "# h \n" + t);
    // Read again, the text stays as it now is.
    const QString once = editor->get_content();
    editor->load_content(once);
    EXPECT_EQ(editor->get_content(), once);
}

TEST_F(EditorTest, RandomSheetsFromTheDialectsPiecesRoundTrip)
{
    // The fixed seed makes the same sheets on each run, so the round number in a failure is enough
    // to find the sheet again.
    QRandomGenerator rng(20261214);
    const QStringList pre = prefixes();
    QStringList pieces = inline_pieces();
    // Neighbouring pieces can join into something new: the image without its end followed by the
    // piece "]" is a complete image. The text must round-trip either way.
    pieces += broken_objects();
    const QString tables[] = {table({{"a", "b"}}),
                              table({{"*x*", image()}, {link(), "y"}}, false),
                              TABLE_PREFIX + QStringLiteral("junk]")};
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // The upper bound is exclusive, so a sheet has 1 to 7 lines.
        const int lines = int(rng.bounded(1, 8));
        for (int l = 0; l < lines; ++l) {
            if (l > 0)
                text += QLatin1Char('\n');
            // Of 20 kinds, 0 is an empty line, 1 a table and 2 a divider; the other 17 give a
            // prefix followed by inline pieces.
            const quint32 kind = rng.bounded(20);
            if (kind == 0)
                continue; // an empty line
            if (kind == 1) {
                text += tables[rng.bounded(3)]; // tables alone on their lines
                continue;
            }
            if (kind == 2) {
                text += QStringLiteral("---");
                continue;
            }
            text += pre[rng.bounded(int(pre.size()))];
            // Zero to eight pieces; with zero the line is a bare prefix such as "# ".
            const int n = int(rng.bounded(0, 9));
            for (int k = 0; k < n; ++k)
                text += pieces[rng.bounded(int(pieces.size()))];
        }
        if (rng.bounded(4) == 0)
            text += QLatin1Char('\n');
        editor->load_content(text);
        const QString back = editor->get_content();
        // Stops at the first bad round, so one fault does not report itself up to 3000 times.
        ASSERT_EQ(back, text) << "round " << round;
    }
}

} // namespace roundtrip_test
