/*
 * Feeds HTML strings to the tree parser and checks the nodes, warnings and search results that
 * come back. The shape tests parse through the root node of a TDomTree, flatten the result to one
 * line with dump, and compare that line and the warning count with a table row. The search tests
 * query one shared document, DOC, by tag, attribute and XPath. The walk tests go through
 * visit_html_nodes, whose callback html_walk uses to record each node. RunParse must come before a
 * search, and a test that counts nodes or warnings needs a fresh tree, since both pile up over
 * parses.
 */
#include "library/dom_tree.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace dom_tree_test {

namespace {

// A compact picture of a subtree: "text" for text nodes, tag(children) for
// opening elements, tag/ for self-closed ones, [tag] for comments and
// declarations, and the bare tag ("/p") for closing nodes.
QString dump(const TDomTreeNode *node)
{
    // A closing tag is stored as a child of the element it closes, so <p>a</p> prints as p("a"
    // /p). An element printed without its own closing tag inside was left open. The recursion
    // follows opening elements alone, so it goes as deep as the tree is nested.
    QStringList parts;
    for (int i = 0; i < node->Child().Count(); ++i) {
        const TDomTreeNode *c = node->Child().Get(i);
        if (c->TypeTag().isEmpty())
            parts << QLatin1Char('"') + c->Text() + QLatin1Char('"');
        else if (c->TypeTag() == QLatin1String("<%s>"))
            parts << c->Tag() + QLatin1Char('(') + dump(c) + QLatin1Char(')');
        else if (c->TypeTag() == QLatin1String("<%s/>"))
            parts << c->Tag() + QLatin1Char('/');
        else if (c->TypeTag() == QLatin1String("%s"))
            parts << QLatin1Char('[') + c->Tag() + QLatin1Char(']');
        else
            parts << c->Tag();
    }
    return parts.join(QLatin1Char(' '));
}

// One row of the shape table: the input, the line dump must give for the root's children, and the
// exact number of entries expected in ParseErr.
struct TreeCase {
    const char *html;
    const char *tree;
    int warnings;
};

class DomTreeShape : public ::testing::TestWithParam<TreeCase>
{};

TEST_P(DomTreeShape, ParsesToTree)
{
    const TreeCase &c = GetParam();
    TDomTree tree;
    // RunParse throws when the input holds no tag at all, so a row for this table needs at least
    // one tag.
    EXPECT_TRUE(tree.RootNode()->RunParse(QString::fromUtf8(c.html)));
    EXPECT_EQ(dump(tree.RootNode()), QString::fromUtf8(c.tree)) << c.html;
    // The collected warnings are printed on a mismatch, because the bare count would not tell
    // which one is new or missing.
    EXPECT_EQ(tree.ParseErr().size(), c.warnings) << tree.ParseErr().join(QLatin1Char('\n')).toStdString();
}

// Whitespace is normalised, not kept: "   a  b   " loses its outer runs down to one space each
// while the inner pair stays, and the single space between </b> and <i> is expected as two. Inside
// pre the line break right after the tag goes, but the indentation stays. The script row shows
// that a < in script text opens no tag, and that the "tail" after </script> is lost at the price
// of one warning.
INSTANTIATE_TEST_SUITE_P(
    Fragments, DomTreeShape,
    ::testing::Values(TreeCase{"<p>a<b>c</b></p>", R"(p("a" b("c" /b) /p))", 0},
                      TreeCase{"<br>text", R"(br() "text")", 0}, TreeCase{"<div/>", R"(div/)", 0},
                      // The chunk holds the text after the tag, so this one stays open.
                      TreeCase{"<div/>x", R"(div("x"))", 0},
                      // Closing tags match case-sensitively: P stays open.
                      TreeCase{"<P>a</p><i>b</i>", R"(P("a" /p i("b" /i)))", 0},
                      TreeCase{"<pre>\n  a\n   b  </pre>", "pre(\"  a\n   b  \" /pre)", 0},
                      TreeCase{"<p>   a  b   </p>", R"(p(" a  b " /p))", 0},
                      TreeCase{"<b>x</b> <i>y</i>", R"(b("x" /b) "  " i("y" /i))", 0},
                      TreeCase{"<script>if (a<b) x='<p>';</script>tail", R"(script("if (a<b) x='<p>';" /script))", 1},
                      TreeCase{"<title>T</title>\n<p>x</p>", R"(title("T" /title) p("x" /p))", 0},
                      TreeCase{"<!-- note -->after<p>x</p>", R"([<!-- note -->after] p("x" /p))", 0},
                      TreeCase{"lead<!DOCTYPE html>\n<html><body>x</body></html>",
                               R"([<!DOCTYPE html>] html(body("x" /body) /html))",
                               0},
                      TreeCase{"<?xml version=\"1.0\"?><a>x</a>", R"([<?xml version="1.0"?>] a("x" /a))", 0},
                      // Void elements never become the parent.
                      TreeCase{"<p><img src=a.png><hr>t</p>", R"(p(img() hr() "t" /p))", 0},
                      // An unmatched closing tag changes nothing; a stray one at the root
                      // stays at the root.
                      TreeCase{"</x><p>a</q>b</p>", R"(/x p("a" /q "b" /p))", 0},
                      // Text between chunks that is no tag: one gap warning.
                      TreeCase{"<p>a</p><>b<i>c</i>", R"(p("a" /p) i("c" /i))", 1},
                      TreeCase{"<a:b x=1>t</a:b>", R"(a:b("t" /a:b))", 0},
                      // A duplicate attribute keeps the first value, with a warning.
                      TreeCase{"<p id=\"1\" id=\"2\">x</p>", R"(p("x" /p))", 1},
                      // An unclosed comment and script fall back to plain tags.
                      TreeCase{"<!-- open <p>x</p>", R"([<!-- open <p>x] /p)", 0},
                      TreeCase{"<script>x <p>y</p>", R"(<script>x () p("y" /p))", 0}));

// Attribute values keep the quotes they were written with, so "text" is stored with its double
// quotes, 'a b' with its single ones and 10 with none. A bare name such as disabled maps to an
// empty value.
TEST(DomTree, AttributesKeepQuotesAndCase)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QStringLiteral("<input Type=\"text\" value='a b' size=10 disabled data-x = \"y\" />"));
    ASSERT_EQ(tree.RootNode()->Child().Count(), 1);
    const TDomTreeNode *input = tree.RootNode()->Child().Get(0);
    EXPECT_EQ(input->TypeTag(), QStringLiteral("<%s/>"));
    // The raw text keeps the spaces around the equals sign of data-x, but not the space before the
    // closing slash. The dictionary below has the name and the value without those spaces.
    EXPECT_EQ(input->AttributesTxt(), QStringLiteral("Type=\"text\" value='a b' size=10 disabled data-x = \"y\""));
    ASSERT_NE(input->Attributes(), nullptr);
    const TkqDict expected{
        {"Type", "\"text\""}, {"value", "'a b'"}, {"size", "10"}, {"disabled", ""}, {"data-x", "\"y\""}};
    EXPECT_EQ(*input->Attributes(), expected);
    // Lookup is case-sensitive: the attribute was written as Type, so asking for type finds
    // nothing. Qt compares a null and an empty string as equal, so this check accepts either.
    EXPECT_EQ(input->GetAttrValue(QStringLiteral("type")), QString());
    EXPECT_TRUE(tree.ParseErr().isEmpty()) << tree.ParseErr().join('\n').toStdString();
}

// One input sets off three different warnings, and their order follows the input: the repeated id,
// the text behind </script>, then attribute text that yields no attribute.
TEST(DomTree, WarningTexts)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QStringLiteral("<p id=\"1\" id=\"2\">x</p><script>a</script>tail<b !!>y</b>"));
    ASSERT_EQ(tree.ParseErr().size(), 3) << tree.ParseErr().join('\n').toStdString();
    EXPECT_TRUE(tree.ParseErr()[0].startsWith(QStringLiteral("Warning: not add Attributtes")));
    // The wording is compared letter for letter, spelling included, so a change to the parser's
    // message has to be made here too.
    EXPECT_EQ(tree.ParseErr()[1],
              QStringLiteral("Check error Exception Tags parsing - Sourse string: "
                             "<script>a</script>tail"));
    EXPECT_EQ(tree.ParseErr()[2], QStringLiteral("Attributtes not found - Sourse string: !!"));
}

// An empty tree already has its root, a node with the tag Root and no parent. Count leaves it out,
// which is why it starts at 0.
TEST(DomTree, NodesOfEachKindAndCount)
{
    TDomTree tree;
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.RootNode()->Tag(), QStringLiteral("Root"));
    EXPECT_EQ(tree.RootNode()->Parent(), nullptr);
    // This gives four nodes: the p element and its three children, which are the text a, the
    // comment and the closing tag, in that order.
    tree.RootNode()->RunParse(QStringLiteral("<p class=c>a<!--k--></p>"));
    EXPECT_EQ(tree.Count(), 4);
    const TDomTreeNode *p = tree.RootNode()->Child().Get(0);
    EXPECT_EQ(p->Parent(), tree.RootNode());
    EXPECT_EQ(p->Owner(), &tree);
    EXPECT_NE(p->Attributes(), nullptr);
    // Attributes is null for a text or a comment but an empty dictionary for a closing tag, so
    // code that reads it has to test the pointer first.
    EXPECT_EQ(p->Child().Get(0)->Attributes(), nullptr); // text
    EXPECT_EQ(p->Child().Get(1)->Attributes(), nullptr); // comment
    ASSERT_NE(p->Child().Get(2)->Attributes(), nullptr); // closing tag
    EXPECT_TRUE(p->Child().Get(2)->Attributes()->isEmpty());
    EXPECT_EQ(p->GetTagName(), QStringLiteral("<p class=c>"));
    // The name of a closing node is rebuilt with a space before the bracket, although the source
    // had </p>.
    EXPECT_EQ(p->Child().Get(2)->GetTagName(), QStringLiteral("</p >"));
    EXPECT_EQ(p->GetComment(0), QStringLiteral("<!--k-->"));
    // There is one comment below p, so asking for a second gives an empty string instead of an
    // error.
    EXPECT_EQ(p->GetComment(2), QString());
    EXPECT_EQ(p->GetTextValue(1), QStringLiteral("a"));
}

// A lone < does not count as a tag: "a < b" is refused with the same exception type as text
// without any bracket.
TEST(DomTree, TextWithoutTagsRaises)
{
    TDomTree tree;
    EXPECT_THROW(tree.RootNode()->RunParse(QStringLiteral("a < b")), EkqDomError);
    try {
        tree.RootNode()->RunParse(QStringLiteral("plain"));
    } catch (const EkqDomError &e) {
        EXPECT_STREQ(e.what(), "Input text not contain HTML tags");
    }
}

// A second RunParse on the same tree adds to the first instead of replacing it: the root ends up
// with two b elements, and the warning about "!!" is listed twice.
TEST(DomTree, ParseErrAccumulatesOverParses)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QStringLiteral("<b !!>x</b>"));
    tree.RootNode()->RunParse(QStringLiteral("<b !!>x</b>"));
    EXPECT_EQ(tree.ParseErr().size(), 2);
    EXPECT_EQ(tree.RootNode()->Child().Count(), 2);
}

// Shared by the search tests, whose expected counts depend on its exact shape: three p elements,
// two of them in the div and one directly in the body, one comment, and two li of which the second
// alone has a sel attribute.
const char *const DOC = "<html><body><div id=\"main\"><p>one</p><p class=\"x y\">two</p><!--c1-->"
                        "<ul><li>a</li><li sel=\"1\">b</li></ul></div><p>three</p></body></html>";

// Index 0 asks for all matches and a positive index for the match at that place, counted from 1.
// Tag names match regardless of case here, as P finds the p elements, unlike the attribute lookup
// with GetAttrValue.
TEST(DomTree, FindTagOfIndexAndNode)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QString::fromUtf8(DOC));
    TNodeList all;
    EXPECT_TRUE(tree.RootNode()->FindTagOfIndex(QStringLiteral("P"), 0, true, all));
    EXPECT_EQ(all.size(), 3);
    TNodeList second;
    EXPECT_TRUE(tree.RootNode()->FindTagOfIndex(QStringLiteral("li"), 2, true, second));
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0]->GetTextValue(0), QStringLiteral("b"));
    TNodeList by_attr;
    // The attribute filter also matches on the beginning of a value: class="x, with its quote left
    // open, finds class="x y" because the stored value includes the quote.
    EXPECT_TRUE(tree.RootNode()->FindNode(QStringLiteral("p"), 0, QStringLiteral("class=\"x"), true, by_attr));
    ASSERT_EQ(by_attr.size(), 1);
    EXPECT_EQ(by_attr[0]->GetTextValue(0), QStringLiteral("two"));
    TNodeList exact;
    // With an empty tag name the attribute alone decides, and the one li with sel="1" is found.
    EXPECT_TRUE(tree.RootNode()->FindNode(QString(), 0, QStringLiteral("sel=\"1\""), true, exact));
    EXPECT_EQ(exact.size(), 1);
    TNodeList none;
    EXPECT_THROW(tree.RootNode()->FindNode(QStringLiteral("p"), 0, QStringLiteral("nonsense"), true, none),
                 EkqDomError);
}

// One row of the XPath table: the number of nodes expected, and the expected string values joined
// with a vertical bar.
struct XPathCase {
    const char *path;
    int nodes;
    const char *values;
};

class DomTreeXPath : public ::testing::TestWithParam<XPathCase>
{};

TEST_P(DomTreeXPath, Finds)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QString::fromUtf8(DOC));
    TNodeList nodes;
    QStringList values;
    tree.RootNode()->FindXPath(QString::fromUtf8(GetParam().path), nodes, values);
    EXPECT_EQ(nodes.size(), GetParam().nodes) << GetParam().path;
    EXPECT_EQ(values.join(QLatin1Char('|')), QString::fromUtf8(GetParam().values)) << GetParam().path;
}

// The last step of a path decides which list is filled. An attribute step such as @sel gives a
// value, with its quotes, and no node, while text() and comment() give both. In //li[2]/../../p
// the two parent steps climb from li over ul to the div, whose own two p elements are the result;
// the p in the body is not among them.
INSTANTIATE_TEST_SUITE_P(Paths, DomTreeXPath,
                         ::testing::Values(XPathCase{"/html/body/div/p", 2, ""}, XPathCase{"//p", 3, ""},
                                           XPathCase{"//div/p[2]/text()", 1, "two"},
                                           XPathCase{"//ul/li/@sel", 0, "\"1\""},
                                           XPathCase{"//*[@id=\"main\"]/ul/li", 2, ""},
                                           XPathCase{"//div/comment()", 1, "<!--c1-->"},
                                           XPathCase{"//li[2]/../../p", 2, ""}));

TEST(DomTree, BadXPathRaises)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QString::fromUtf8(DOC));
    TNodeList nodes;
    QStringList values;
    EXPECT_THROW(tree.RootNode()->FindXPath(QString(), nodes, values), EkqDomError);
    EXPECT_THROW(tree.RootNode()->FindXPath(QStringLiteral("/#bad"), nodes, values), EkqDomError);
}

// Takes the path of a found node and searches with it again. An index appears where siblings share
// a tag, hence li[2] but plain ul. With true, the path starts at the ancestor that has an id
// instead of at the top.
TEST(DomTree, GetXPathLeadsBackToTheNode)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QString::fromUtf8(DOC));
    TNodeList li;
    tree.RootNode()->FindTagOfIndex(QStringLiteral("li"), 2, true, li);
    ASSERT_EQ(li.size(), 1);
    EXPECT_EQ(li[0]->GetXPath(false), QStringLiteral("./html/body/div/ul/li[2]"));
    EXPECT_EQ(li[0]->GetXPath(true), QStringLiteral("//*[@id=\"main\"]/ul/li[2]"));
    TNodeList back;
    QStringList values;
    // The path starts with "./", so mid(1) drops the dot and leaves /html/body/div/ul/li[2] to
    // search from the root.
    EXPECT_TRUE(tree.RootNode()->FindXPath(li[0]->GetXPath(false).mid(1), back, values));
    ASSERT_EQ(back.size(), 1);
    // Compares pointers: the search has to return the very node the path was made from, not one
    // that looks like it.
    EXPECT_EQ(back[0], li[0]);
}

// Hostile input: each must finish and leave a usable tree; the parse must
// stay close to linear (a quadratic parse of these would take minutes).
TEST(DomTree, HostileInputFinishes)
{
    // Each string repeats a construct that invites a parser to scan to the end of the input again
    // and again, such as comment, script or title openings that are never closed, long runs of <
    // or of spaces, and quotes that break attributes apart. The scripts row has a tag name that
    // merely begins with script.
    const QStringList inputs = {
        QStringLiteral("<!--").repeated(50000) + QStringLiteral("<p>x</p>"),
        QStringLiteral("<script").repeated(30000) + QStringLiteral("<p>x</p>"),
        QStringLiteral("<title>").repeated(30000),
        QStringLiteral("<").repeated(200000) + QStringLiteral("<p>"),
        QStringLiteral("<div ") + QStringLiteral("x").repeated(200000) + QStringLiteral(" ") +
            QStringLiteral(" ").repeated(100000) + QStringLiteral("y>t</div>"),
        QStringLiteral("<p a=\"") + QStringLiteral("\"b ").repeated(50000) + QStringLiteral(">"),
        QStringLiteral("<div>").repeated(100000),
        QStringLiteral("<scripts>") + QStringLiteral("<a>").repeated(50000) + QStringLiteral("</script>"),
        QStringLiteral("<a ") + QStringLiteral("<a").repeated(50000) + QStringLiteral(">"),
    };
    for (const QString &html : inputs) {
        TDomTree tree;
        // The message is cut to 20 characters because the inputs run to hundreds of thousands.
        EXPECT_TRUE(tree.RootNode()->RunParse(html)) << html.left(20).toStdString();
        EXPECT_GE(tree.Count(), 1);
    }
}

// Thousands of unclosed elements still give one node each, and the search has to reach them all.
// The parse reports this with a single warning, not with one for each tag.
TEST(DomTree, DeepNestingStopsNesting)
{
    TDomTree tree;
    tree.RootNode()->RunParse(QStringLiteral("<div>").repeated(5000));
    EXPECT_EQ(tree.Count(), 5000);
    EXPECT_EQ(tree.ParseErr().size(), 1);
    TNodeList all;
    tree.RootNode()->FindTagOfIndex(QStringLiteral("div"), 0, true, all);
    EXPECT_EQ(all.size(), 5000);
}

TEST(DomTree, LargePasteParses)
{
    QString html = QStringLiteral("<html><body>");
    // The arg call fills both places marked %1, so each paragraph has its own class and text.
    for (int i = 0; i < 5000; ++i)
        html += QStringLiteral("<p class=\"c%1\" style='color: red'>para %1 <b>bold</b> <img src=\"data:image/png;"
                               "base64,AAAA\"></p>\n")
                    .arg(i);
    // The script body is 100000 lines of 11 characters, about 1.1 million in one text, which the
    // parser has to pass without taking it apart as tags.
    html += QStringLiteral("<script>") + QStringLiteral("var a = 1;\n").repeated(100000) +
            QStringLiteral("</script></body></html>");
    TDomTree tree;
    EXPECT_TRUE(tree.RootNode()->RunParse(html));
    // GoogleTest evaluates the streamed part on failure alone, that is when the list has an entry,
    // so first() is not called on an empty list.
    EXPECT_TRUE(tree.ParseErr().isEmpty()) << tree.ParseErr().first().left(200).toStdString();
    TNodeList paras;
    QStringList values;
    // This path counts direct children of body, so a paragraph that was wrongly nested in the one
    // before it would lower the number.
    tree.RootNode()->FindXPath(QStringLiteral("/html/body/p"), paras, values);
    EXPECT_EQ(paras.size(), 5000);
}

// The shared walk of the HTML readers: a tag as it is handed on, a text in
// quotes, the text of a tag the parser could not take apart after "^".
QString html_walk(const QString &html)
{
    QStringList seen;
    // The callback runs once for each node handed on. A text arrives as a node of its own with an
    // empty tag, which is why <p>a</p> reads p "a" /p with spaces between the three entries.
    const bool parsed = visit_html_nodes(html, [&seen](const TkqHtmlNode &node) {
        QString entry = node.tag;
        if (!node.text.isEmpty())
            entry += QLatin1Char('"') + node.text + QLatin1Char('"');
        // The optional tells "taken apart normally" from "text left in the tag", so the ^ is
        // written even when that text is empty.
        if (const std::optional<QString> after = unparsed_tag_text(node))
            entry += QLatin1Char('^') + *after;
        seen << entry;
    });
    return parsed ? seen.join(QLatin1Char(' ')) : QStringLiteral("(not parsed)");
}

TEST(HtmlWalk, NodesInDocumentOrderWithTheirText)
{
    // The control character row splits its literal after \x01 on purpose: a hex escape takes as
    // many hex digits as follow, and the b would become part of it. In the entity row, &#20013; is
    // decimal for U+4E2D. In the comment row the tag comes back in lower case with &amp;
    // undecoded, while the text after ^ keeps its capital B.
    const struct {
        const char *name;
        const char *html;
        const char *walk;
    } cases[] = {
        {"blocks, closing tags lower case", "<P>a</P><div>b</div>", R"(p "a" /p div "b" /div)"},
        {"a break", "<p>a<br>b</p>", R"(p "a" br "b" /p)"},
        {"entities decoded", "<p>&lt;x&gt; &amp;&nbsp;&#20013;</p>", "p \"<x> & \u4E2D\" /p"},
        {"control characters dropped",
         "<p>a\x01"
         "b\u200B</p>",
         R"(p "ab" /p)"},
        {"lists", "<ul><li>one</li><li>two</li></ul>", R"(ul li "one" /li li "two" /li /ul)"},
        {"tables", "<table><tr><td>1</td><td>2</td></tr></table>", R"(table tr td "1" /td td "2" /td /tr /table)"},
        {"whitespace as parsed", "<p>   a  b   </p>", R"(p " a  b " /p)"},
        // The text after a comment stays in the comment's tag; it comes back
        // as written.
        {"text after a comment", "<p>a<!--c-->B &amp;</p>", R"(p "a" <!--c-->b &amp;^B &amp; /p)"},
        {"no tag at all", "plain", "(not parsed)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(html_walk(QString::fromUtf8(c.html)), QString::fromUtf8(c.walk)) << c.name;
}

} // namespace

} // namespace dom_tree_test
