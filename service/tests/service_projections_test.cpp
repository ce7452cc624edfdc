/*
 * Tests three things derived from a sheet: its revision hash, the plain text for searching, and
 * the list of comments and highlights. The two exporters walk the same markup but treat comments
 * in opposite ways: the search text leaves them out, the annotations collect them. The last test
 * watches a switch shared with the image code, which the annotation walk sets while it runs and
 * then puts back.
 */
#include "service/service_projections.h"

#include "library/image_size_probe.h"
#include "library/sheet_text.h"
#include "library/tests/sheet_text_fixtures.h"

#include <gtest/gtest.h>

namespace service_projections_test {

using Json = nlohmann::ordered_json;

// Expected values: sha256sum of the escaped array text written by hand.
TEST(ServiceRevision, HashesTheWritersEscapedText)
{
    // ["doc\/1","a\"b\\c\/\u0001\b\f\r\t\n\u00E9\u4E2D\uD83D\uDE00~<DEL>"]
    const QString content = QStringLiteral("a\"b\\c/") + QChar(1) + QStringLiteral("\b\f\r\t\n") +
                            u8("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80") + QStringLiteral("~") + QChar(0x7F);
    EXPECT_EQ(service_revision("doc/1", content), "368bfebb89ea94dd679dd1edad6d8961910ed6ab1498a5d2948ac33aca984b20");
    // ["",""]
    EXPECT_EQ(service_revision("", ""), "439083f38956ba51ece90631552c6ea23c5c29570d3d5710e408e77e01ba7375");
    EXPECT_NE(service_revision("a", "b"), service_revision("b", "a"));
}

TEST(ServiceSearchExport, NotesFollowTheBodyAndCommentsAreLeftOut)
{
    // U+2029 stands before each note, while lines of the body are joined by CR LF. The text around
    // a removed note is not closed up, hence the two spaces in "Body  end".
    const QChar separator(0x2029);
    const struct {
        const char *name;
        QString content;
        QString text;
    } cases[] = {
        {"note after the body",
         "Body " + footnote_markup("the note") + " end\nnext",
         "Body  end\r\nnext" + QString(separator) + "the note"},
        {"two notes in order",
         "a" + footnote_markup("\none\n") + " b" + footnote_markup("two"),
         "a b" + QString(separator) + "one" + separator + "two"},
        {"commented note missing", "a ++x " + footnote_markup("secret") + "++\nb", "a \r\nb"},
        {"marks, links and images",
         "**b** ::m:: " + link_markup("site", "http://x.org", "") + image(KEY1, "?p.png"),
         "b m site"},
        {"comment block and trailing lines", "%% hidden\nshown\n\n", "shown"},
        {"link inside a note",
         "a" + footnote_markup("see " + link_markup("site", "http://x.org", "")),
         "a" + QString(separator) + "see site"},
    };
    // One exporter serves the whole table, so notes left over from one case would show up in the
    // next.
    TkqServiceSearchExport exporter;
    for (const auto &c : cases)
        EXPECT_EQ(exporter.export_to_copy(c.content), c.text) << c.name;
}

Json annotation(const char *kind, const char *text, const char *container)
{
    // ordered_json compares members in their order, so kind, text and container must stay in this
    // one.
    return {{"kind", kind}, {"text", text}, {"container", container}};
}

TEST(ServiceAnnotationExport, CollectsCommentsAndHighlights)
{
    // Comments come first and highlights after, each in text order: "::one:: ++two++" gives two,
    // then one. Bold inside a comment does not split it, but a line end or an image starts a new
    // entry.
    const struct {
        const char *name;
        QString content;
        Json annotations;
    } cases[] = {
        {"comment over bold", "x ++a **b** c++ y", Json::array({annotation("comment", "a b c", "body")})},
        {"highlight in a table cell",
         table_object({{"h", "::hot:: cell"}}),
         Json::array({annotation("highlight", "hot", "table")})},
        {"comments before highlights",
         "::one:: ++two++\n::three::",
         Json::array({annotation("comment", "two", "body"),
                      annotation("highlight", "one", "body"),
                      annotation("highlight", "three", "body")})},
        {"a line ends a comment",
         "++a++\n++b++",
         Json::array({annotation("comment", "a", "body"), annotation("comment", "b", "body")})},
        {"comment block with a link",
         "%% note " + link_markup("site", "http://x.org", "") + " end",
         Json::array({annotation("comment", "note site end", "body")})},
        {"highlight in a footnote",
         "a" + footnote_markup("::n::"),
         Json::array({annotation("highlight", "n", "footnote")})},
        {"image between highlights",
         "::a::" + image(KEY1, "?p.png") + "::b::",
         Json::array({annotation("highlight", "a", "body"), annotation("highlight", "b", "body")})},
    };
    TkqServiceAnnotationExport exporter;
    for (const auto &c : cases)
        EXPECT_EQ(exporter.annotations(c.content), c.annotations) << c.name;
}

TEST(ServiceAnnotationExport, PlainText)
{
    TkqServiceAnnotationExport exporter;
    // Unlike the search text, this keeps the words of comments and joins lines with a plain LF.
    EXPECT_EQ(exporter.plain_text("\n# Title\n++note++ **b** " + link_markup("site", "http://x.org", "") + "\n\n"),
              "Title\nnote b site");
}

// Records the probe switch while the walk runs.
class ProbeWatch : public TkqServiceAnnotationExport
{
public:
    bool seen = false;

protected:
    void write_text(const QString &text, const QString &kind, int level, const TkqExportRun &run) override
    {
        seen = skip_image_size_probe;
        // Without the call to the base class no annotations would be collected, and the comparison
        // in the test would fail.
        TkqServiceAnnotationExport::write_text(text, kind, level, run);
    }
};

TEST(ServiceAnnotationExport, WalksWithoutProbingImageFiles)
{
    // The key names no file in any store.
    const QString content = "::a::" + image("ffffffffffffffffffffffffffffffff.png") + "::b::";
    ProbeWatch watch;
    const Json expected = Json::array({annotation("highlight", "a", "body"), annotation("highlight", "b", "body")});
    EXPECT_EQ(watch.annotations(content), expected);
    EXPECT_TRUE(watch.seen);
    EXPECT_FALSE(skip_image_size_probe);
    {
        // With the switch already on, the walk must restore the value it found; simply clearing it
        // would turn probing back on inside the outer scope.
        const TkqSkipImageSizeProbe outer;
        EXPECT_EQ(watch.annotations(content), expected);
        EXPECT_TRUE(skip_image_size_probe);
    }
    EXPECT_FALSE(skip_image_size_probe);
}

} // namespace service_projections_test
