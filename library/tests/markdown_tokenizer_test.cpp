/*
 * Pins down how TkqMarkdownUtils splits a line into styled items, and how it classifies lines,
 * pipe tables, fenced code and service code blocks. The inline tests share expect_tokens, which
 * tokenizes a line, prints the items as format«text» and also joins them again, so a case checks
 * both the styling and that no character is lost. The line and block tests call the helpers
 * directly, often with outputs preset to odd values, so that a failed call is seen to reset them.
 */
#include "library/tests/sheet_text_fixtures.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace markdown_tokenizer_test {

namespace {

struct TokenCase {
    QString line;
    QString expected;
    // Off unless a case sets it; those cases check that marks and addresses stay plain while
    // objects are still found.
    bool skip_markup = false;
};

void expect_tokens(const TokenCase &c)
{
    const TkqMarkdownTextItems items = tokenize(c.line, c.skip_markup);
    EXPECT_EQ(describe(items), c.expected) << c.line.toStdString();
    // describe alone would miss a loss inside an object, since an image's item text leaves out its
    // size; the rebuilt line must match exactly.
    EXPECT_EQ(reassemble(items), c.line) << c.line.toStdString();
}

} // namespace

TEST(ProcessLineText, InlineMarks)
{
    // A style lasts until its mark returns or the line ends, and the innermost one names the text:
    // "b" in `**a *b* c**` is italic, not bold. Neighbouring markers of one format merge, so
    // "****" is one boldflag item holding an opening and a closing mark. Between backticks, other
    // marks and backslashes are plain, so the backslash in the `a\` case does not stop the second
    // backtick from closing.
    const TokenCase cases[] = {
        {"a**b**c", "normal«a» boldflag«**» bold«b» boldflag«**» normal«c»"},
        {"**a *b* c**", "boldflag«**» bold«a » italicflag«*» italic«b» italicflag«*» bold« c» boldflag«**»"},
        {"__a__ and _b_", "boldflag«__» bold«a» boldflag«__» normal« and » italicflag«_» italic«b» italicflag«_»"},
        {"~~d~~ ++c++ ::m::",
         "deleteflag«~~» delete«d» deleteflag«~~» normal« » commentflag«++» comment«c» "
         "commentflag«++» normal« » markedflag«::» marked«m» markedflag«::»"},
        // Single ~, + and : are plain.
        {"~a~ +b+ :c: 12:30", "normal«~a~ +b+ :c: 12:30»"},
        // An unclosed mark styles the rest of the line.
        {"a**b", "normal«a» boldflag«**» bold«b»"},
        {"a**", "normal«a» boldflag«**»"},
        // "__" does not close "**": it opens a nested mark.
        {"**a__", "boldflag«**» bold«a» boldflag«__»"},
        // Inside "*", the first "*" of "**" closes and the second opens.
        {"*a**b", "italicflag«*» italic«a» italicflag«**» italic«b»"},
        {"**a _b_ c**", "boldflag«**» bold«a » italicflag«_» italic«b» italicflag«_» bold« c» boldflag«**»"},
        {"****", "boldflag«****»"},
        {"`a*b`", "codeflag«`» code«a*b» codeflag«`»"},
        {"`a\\`", "codeflag«`» code«a\\» codeflag«`»"},
        {"`**x** _y_`", "codeflag«`» code«**x** _y_» codeflag«`»"},
        {"x `a", "normal«x » codeflag«`» code«a»"},
    };
    for (const TokenCase &c : cases)
        expect_tokens(c);
}

TEST(ProcessLineText, Escapes)
{
    // The backslash is an item of its own and the escaped character starts the next text item, so
    // a doubled backslash gives one flag and one visible backslash. One backslash covers both
    // characters of a doubled mark: in `\~~x~~` the first pair is text and the second opens a
    // deletion with nothing in it.
    const TokenCase cases[] = {
        {"x\\_y", "normal«x» escapeflag«\\» normal«_y»"},
        {"\\*a\\*", "escapeflag«\\» normal«*a» escapeflag«\\» normal«*»"},
        {"a\\\\b", "normal«a» escapeflag«\\» normal«\\b»"},
        {"\\~~x~~", "escapeflag«\\» normal«~~x» deleteflag«~~»"},
        {"end\\", "normal«end» escapeflag«\\»"},
        // The escaped "*" stays in the bold run; the next "*" opens italic
        // inside it, and "**" then closes the italic and opens another.
        {"**a\\**b**", "boldflag«**» bold«a» escapeflag«\\» bold«*» italicflag«*» italic«b» italicflag«**»"},
    };
    for (const TokenCase &c : cases)
        expect_tokens(c);
}

TEST(ProcessLineText, UrlsAndAddresses)
{
    const TokenCase cases[] = {
        {"see http://a.com/x_y.", "normal«see » url«http://a.com/x_y.»"},
        {"(https://a.com/p?q=1)", "normal«(» url«https://a.com/p?q=1» normal«)»"},
        {"http://a.com/x**b**", "url«http://a.com/x» boldflag«**» bold«b» boldflag«**»"},
        {"http://a.com/*x*_y_", "url«http://a.com/*x*_y_»"},
        // Text in another script directly after a URL belongs to it; of the
        // full-width characters only the parentheses end it.
        {"http://a.cn/\xE8\xB7\xAF\xE5\xBE\x84\xEF\xBC\x8C\xE5\xA5\xBD",
         "url«http://a.cn/\xE8\xB7\xAF\xE5\xBE\x84\xEF\xBC\x8C\xE5\xA5\xBD»"},
        {"http://a.com\xEF\xBC\x88\xE6\xB3\xA8\xEF\xBC\x89",
         "url«http://a.com» normal«\xEF\xBC\x88\xE6\xB3\xA8\xEF\xBC\x89»"},
        {"://x y", "url«://x» normal« y»"},
        {"**http://a.com**", "boldflag«**» bold«» url«http://a.com» boldflag«**»"},
        {"mail a_b@x.com.", "normal«mail » url«a_b@x.com» normal«.»"},
        {"to: a@b.co.uk-", "normal«to: » url«a@b.co.uk» normal«-»"},
        {"a@b c", "normal«a@b c»"},
        {"@home.com", "normal«@home.com»"},
        {"x@y@z.com", "normal«x@» url«y@z.com»"},
        {"a@b.c**d**", "url«a@b.c» boldflag«**» bold«d» boldflag«**»"},
        {"**a@b.com**", "boldflag«**» bold«» url«a@b.com» boldflag«**»"},
        {"__x@y.com", "boldflag«__» bold«» url«x@y.com»"},
        // A mark closed by the character that ends an address is undone with
        // the marks read inside it.
        {"`code a@b.com`", "codeflag«`» code«code » url«a@b.com» normal«`»"},
    };
    for (const TokenCase &c : cases)
        expect_tokens(c);
}

TEST(ProcessLineText, Objects)
{
    // The 100x80 field does not reach the item text; img_tokens below has only the key, the name
    // and the last field.
    const QString img = image(KEY1, QStringLiteral("?photo.png?100x80?medium"));
    const QString link = link_markup(QStringLiteral("Nivra"), QStringLiteral("https://n.io"), QString());
    const QString note = footnote_markup(QStringLiteral("a note"));
    const QString short_key = IMAGE_PREFIX + KEY1.left(31) + QLatin1Char(']');
    const QString img_tokens = u8("image«") + KEY1 + u8("?photo.png?medium»");
    const QString link_tokens = u8("link«") + link + u8("»");
    const QString short_tokens = u8("normal«") + short_key + u8("»");

    // Item text depends on the object: an image gives its fields, a footnote its decoded text, a
    // confirm object its context, and link, table and thinking objects their whole markup. A
    // prefix without a closing "]" falls back to ordinary text, in which marks still work.
    const TokenCase cases[] = {
        {img, img_tokens},
        {QStringLiteral("see ") + link, ("normal«see » " + link_tokens)},
        {QStringLiteral("a") + note + QStringLiteral("b"), "normal«a» footnote«a note» normal«b»"},
        {QStringLiteral("![aic:k1?CTX]"), "ai_confirm«CTX»"},
        {QStringLiteral("![ait:k1?CTX]"), "ai_thinking«![ait:k1?CTX]»"},
        {QStringLiteral("![aic:k1]"), "ai_confirm«»"},
        {QStringLiteral("![tbl:xyz]"), "table«![tbl:xyz]»"},
        // A 31-character key is no image; 32 characters make one.
        {short_key, short_tokens},
        {QStringLiteral("![img:abc"), "normal«![img:abc»"},
        {QStringLiteral("![lnk:**b**"), "normal«![lnk:» boldflag«**» bold«b» boldflag«**»"},
        {QStringLiteral("![xyz:a]"), "normal«![xyz:a]»"},
        // A bold run closes at the object's "]".
        {QStringLiteral("**a") + img + QStringLiteral("b**"),
         ("boldflag«**» bold«a» " + img_tokens + " normal«b» boldflag«**»")},
        // A backslash before an object stays plain; an escaped bracket makes
        // the prefix literal.
        {QStringLiteral("\\") + img, ("normal«\\» " + img_tokens)},
        {QStringLiteral("!\\[img:") + KEY1 + QStringLiteral("]"),
         ("normal«!» escapeflag«\\» normal«[img:" + KEY1 + "]»")},
        {QStringLiteral("http://a.com") + img, ("url«http://a.com» " + img_tokens)},
        {QStringLiteral("`a") + img + QStringLiteral("b`"),
         ("codeflag«`» code«a» " + img_tokens + " normal«b» codeflag«`»")},
        {QStringLiteral("`` **x** ") + img, ("normal«`` **x** » " + img_tokens), true},
        {QStringLiteral("**a**"), "normal«**a**»", true},
        {QStringLiteral("a@b.com http://x.y"), "normal«a@b.com http://x.y»", true},
    };
    for (const TokenCase &c : cases)
        expect_tokens(c);

    // Objects carry their whole run.
    const TkqMarkdownTextItems items = tokenize(QStringLiteral("x") + img);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].att_full_flag_text, img);
    EXPECT_TRUE(items[0].att_full_flag_text.isEmpty());
}

TEST(ProcessLineText, AppendsToTheCallersList)
{
    TkqMarkdownTextItems items;
    EXPECT_EQ(TkqMarkdownUtils::process_line_text(QStringLiteral("a"), false, items), 1);
    // The return value is the size of the whole list, not this call's share: "**b**" adds two
    // flags and one text to the earlier "a", giving 4, and the empty line after it adds nothing.
    EXPECT_EQ(TkqMarkdownUtils::process_line_text(QStringLiteral("**b**"), false, items), 4);
    EXPECT_EQ(TkqMarkdownUtils::process_line_text(QString(), false, items), 4);
    EXPECT_EQ(items[2].format, QStringLiteral("bold"));
    EXPECT_FALSE(items[2].delete_);
    // The items are flag, "x", flag, space, flag, "y", flag, so index 1 is the deleted text and
    // index 5 the comment.
    const TkqMarkdownTextItems d = tokenize(QStringLiteral("~~x~~ ++y++"));
    EXPECT_TRUE(d[1].delete_);
    EXPECT_FALSE(d[1].comment);
    EXPECT_TRUE(d[5].comment);
}

// Lines that stress the scan: nothing is lost and nothing is duplicated.
TEST(ProcessLineText, KeepsEveryCharacterOfAwkwardLines)
{
    // Unfinished objects, addresses touching marks and unclosed styles are mixed here. Only the
    // rebuilt text is compared, so a change in styling alone does not fail this test.
    const QString lines[] = {
        QStringLiteral("a@b.com://x y"),
        QStringLiteral("**_a@b.com_** __c"),
        QStringLiteral("x_y@z.com__w"),
        QStringLiteral("``` ***x*** `y` \\"),
        QStringLiteral("http://a.com![lnk:]tail") + image(KEY2),
        QStringLiteral("++a ~~b ::c `d"),
        QStringLiteral("@@@a@b@c.d@"),
        QStringLiteral("![img:![img:![img:") + KEY1 + QStringLiteral("]]"),
        QStringLiteral("*_*_**__") + image(KEY1) + QStringLiteral("__**_*_*"),
    };
    for (const QString &line : lines) {
        for (bool skip : {false, true}) {
            EXPECT_EQ(reassemble(tokenize(line, skip)), line) << line.toStdString() << skip;
        }
    }
}

TEST(LineTests, Prefixes)
{
    // "No" is 0 for headings but -1 for lists, because 0 is a valid list level and a valid number,
    // as "- a" and "0. x" show. The level counts leading whitespace characters, tab and space
    // alike, so "\t\t+ a" is 2 and " * a" is 1. The prefixes need a space after them, seven "#"
    // make no heading, and a number too large for an int makes no ordered list.
    const struct {
        const char *line;
        int heading;
        bool quote, code, comment;
        int list;
        int ordered;
    } cases[] = {
        {"# a", 1, false, false, false, -1, -1},
        {"###### a", 6, false, false, false, -1, -1},
        {"####### a", 0, false, false, false, -1, -1},
        {"#a", 0, false, false, false, -1, -1},
        {"# ", 1, false, false, false, -1, -1},
        {"> q", 0, true, false, false, -1, -1},
        {">q", 0, false, false, false, -1, -1},
        {"`` c", 0, false, true, false, -1, -1},
        {"``c", 0, false, false, false, -1, -1},
        {"%% n", 0, false, false, true, -1, -1},
        {"%%n", 0, false, false, false, -1, -1},
        {"- a", 0, false, false, false, 0, -1},
        {"\t\t+ a", 0, false, false, false, 2, -1},
        {" * a", 0, false, false, false, 1, -1},
        {"\xE2\x80\xA2 a", 0, false, false, false, 0, -1},
        {"-a", 0, false, false, false, -1, -1},
        {"  12. x", 0, false, false, false, -1, 12},
        {"0. x", 0, false, false, false, -1, 0},
        {"a. b", 0, false, false, false, -1, -1},
        {"-1. x", 0, false, false, false, -1, -1},
        {"1.x", 0, false, false, false, -1, -1},
        {"99999999999. x", 0, false, false, false, -1, -1},
        {"3. ", 0, false, false, false, -1, 3},
    };
    for (const auto &c : cases) {
        const QString line = u8(c.line);
        EXPECT_EQ(TkqMarkdownUtils::is_heading(line), c.heading) << c.line;
        EXPECT_EQ(TkqMarkdownUtils::is_quotes(line), c.quote) << c.line;
        EXPECT_EQ(TkqMarkdownUtils::is_codeblock(line), c.code) << c.line;
        EXPECT_EQ(TkqMarkdownUtils::is_commentblock(line), c.comment) << c.line;
        EXPECT_EQ(TkqMarkdownUtils::is_list(line), c.list) << c.line;
        EXPECT_EQ(TkqMarkdownUtils::is_ordered_list(line), c.ordered) << c.line;
    }

    int level = -9, number = -9;
    EXPECT_TRUE(TkqMarkdownUtils::is_ordered_list(QStringLiteral("  12. x"), level, number));
    EXPECT_EQ(level, 2);
    EXPECT_EQ(number, 12);
    // The indentation is reported even though the line is no ordered list: level becomes 1 for the
    // tab, while number is reset to -1.
    EXPECT_FALSE(TkqMarkdownUtils::is_ordered_list(QStringLiteral("\ta. b"), level, number));
    EXPECT_EQ(level, 1);
    EXPECT_EQ(number, -1);
    EXPECT_FALSE(TkqMarkdownUtils::is_heading(QStringLiteral("#x"), level));
    EXPECT_EQ(level, 0);
    EXPECT_TRUE(TkqMarkdownUtils::is_list(QStringLiteral("\t- x"), level));
    EXPECT_EQ(level, 1);

    EXPECT_TRUE(TkqMarkdownUtils::is_separator(QStringLiteral("***")));
    // Four dashes spaced apart fail, while "___ _ \t" passes; the difference is the unbroken run
    // of three marks at the start, after which blanks and further marks may follow.
    EXPECT_FALSE(TkqMarkdownUtils::is_separator(QStringLiteral("- - - -")));
    EXPECT_TRUE(TkqMarkdownUtils::is_separator(QStringLiteral("___ _ \t")));
    EXPECT_FALSE(TkqMarkdownUtils::is_separator(QStringLiteral("---x")));
    EXPECT_FALSE(TkqMarkdownUtils::is_separator(QStringLiteral("--")));
}

TEST(LineTests, IsFlag)
{
    // Starting below zero confirms that negative styles are not flags. From 13 to 36 the flags are
    // scattered even values, so 18 and 24 are flags but 20 and 22 are not; from 37 up, each tested
    // value is one.
    for (int style = -105; style <= 60; ++style) {
        const bool expected = (style >= 7 && style <= 12) || style == 16 || style == 18 || style == 24 || style == 26 ||
                              style == 28 || style == 30 || style == 32 || style == 34 || style == 36 || style >= 37;
        EXPECT_EQ(TkqMarkdownUtils::is_flag(style), expected) << style;
    }
}

TEST(LineTests, PrefixStrippers)
{
    EXPECT_EQ(TkqMarkdownUtils::heading_text(QStringLiteral("##   Title  ")), QStringLiteral("Title"));
    EXPECT_EQ(TkqMarkdownUtils::heading_text(QStringLiteral(" plain ")), QStringLiteral(" plain "));
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and "b" is one. The control character is removed from the result.
    EXPECT_EQ(TkqMarkdownUtils::ordered_list_text(u8("2.  a\x01"
                                                     "b ")),
              QStringLiteral("ab"));
    EXPECT_EQ(TkqMarkdownUtils::ordered_list_text(u8(" x\x02y ")), QStringLiteral("xy"));
    EXPECT_EQ(TkqMarkdownUtils::unorder_list_text(QStringLiteral("\t- x\r")), QStringLiteral("x"));
    // Unlike heading_text, this trims a line that has no prefix to remove.
    EXPECT_EQ(TkqMarkdownUtils::unorder_list_text(QStringLiteral(" plain ")), QStringLiteral("plain"));

    // flag receives a normalised prefix, not the typed one: "***" and "___" give "---", bullets
    // give "- ", and each leading space or tab gives one tab, so "  + y" yields "\t\t- ". Digits
    // stay as written, so "03." keeps its zero.
    const struct {
        const char *line;
        bool trim;
        const char *text;
        const char *flag;
    } cases[] = {
        {"***", false, "", "---"},
        {"___", false, "", "---"},
        {"## A", false, "A", "## "},
        {"##   A", false, "  A", "## "},
        {"##   A", true, "A", "## "},
        {"> q", false, "q", "> "},
        {"`` c", false, "c", "`` "},
        {"%% n", false, "n", "%% "},
        {"\t\t* x", false, "x", "\t\t- "},
        {"  + y", false, "y", "\t\t- "},
        {"  03. z", false, "z", "\t\t03. "},
        {"plain", false, "plain", ""},
        {"", false, "", ""},
    };
    for (const auto &c : cases) {
        QString flag = QStringLiteral("junk");
        EXPECT_EQ(TkqMarkdownUtils::text_without_para_markup(u8(c.line), c.trim, flag), u8(c.text)) << c.line;
        EXPECT_EQ(flag, u8(c.flag)) << c.line;
    }
}

TEST(PipeTables, RowsHeadersAndDelimiters)
{
    TkqStringArray cells;
    // An escaped pipe belongs to its cell and loses the backslash, so this row has two cells, not
    // three.
    EXPECT_TRUE(TkqMarkdownUtils::is_table_row(QStringLiteral("| a \\| b | c |"), cells));
    EXPECT_EQ(cells, (TkqStringArray{QStringLiteral("a | b"), QStringLiteral("c")}));
    EXPECT_TRUE(TkqMarkdownUtils::is_table_row(QStringLiteral("|a<BR>b| c<br/>d |"), cells));
    EXPECT_EQ(cells, (TkqStringArray{QStringLiteral("a\nb"), QStringLiteral("c\nd")}));
    EXPECT_TRUE(TkqMarkdownUtils::is_table_row(QStringLiteral("a | b"), cells));
    EXPECT_EQ(cells.size(), 2);
    // An escaped pipe at a cell's edge is kept.
    EXPECT_TRUE(TkqMarkdownUtils::is_table_row(QStringLiteral("| a \\| | b \\|"), cells));
    EXPECT_EQ(cells, (TkqStringArray{QStringLiteral("a |"), QStringLiteral("b |")}));
    // The only pipe is escaped, so nothing divides cells; the call fails and empties the list
    // filled above.
    EXPECT_FALSE(TkqMarkdownUtils::is_table_row(QStringLiteral("a \\| b"), cells));
    EXPECT_TRUE(cells.isEmpty());
    EXPECT_FALSE(TkqMarkdownUtils::is_table_row(QStringLiteral("   "), cells));
    EXPECT_FALSE(TkqMarkdownUtils::is_table_row(QStringLiteral("|"), cells));
    EXPECT_TRUE(TkqMarkdownUtils::is_table_row(QStringLiteral("| |"), cells));
    EXPECT_EQ(cells, TkqStringArray{QString()});

    // Each cell needs at least three dashes, with at most one colon at either end, so "|---|--|"
    // and "::---" fail, as does the empty cell in "|---||---|". Outer pipes may be missing and
    // even a bare "---" passes, so is_table_header also looks at the line above.
    const struct {
        const char *text;
        bool delimiter;
    } delimiters[] = {
        {"|--|--|", false},
        {"| :---: | ---: |", true},
        {"---|---", true},
        {"--- | ---", true},
        {"|---", true},
        {"---", true},
        {" |:---|---:| ", true},
        {"|---|--|", false},
        {"| --- | x |", false},
        {"|---||---|", false},
        {"", false},
        {"| |", false},
        {"::---", false},
        {"|---:|", true},
    };
    for (const auto &d : delimiters)
        EXPECT_EQ(TkqMarkdownUtils::is_table_header_separator(u8(d.text)), d.delimiter) << d.text;

    int col_count = -1;
    TkqStringArray headers;
    EXPECT_TRUE(TkqMarkdownUtils::is_table_header(
        QStringLiteral("| h1 | h2 |"), QStringLiteral("|---|:---:|"), col_count, headers));
    EXPECT_EQ(col_count, 2);
    EXPECT_EQ(headers, (TkqStringArray{QStringLiteral("h1"), QStringLiteral("h2")}));
    // Both lines are valid rows, but the second is no delimiter, so the count and headers from the
    // successful call are reset.
    EXPECT_FALSE(TkqMarkdownUtils::is_table_header(
        QStringLiteral("| h1 | h2 |"), QStringLiteral("| x | y |"), col_count, headers));
    EXPECT_EQ(col_count, 0);
    EXPECT_TRUE(headers.isEmpty());
    EXPECT_FALSE(
        TkqMarkdownUtils::is_table_header(QStringLiteral("no pipe"), QStringLiteral("|---|"), col_count, headers));
}

TEST(FencedCode, Ranges)
{
    // next_index is the line after the closing fence and body_count the lines between: in the
    // first case the fences are at 0 and 2, giving 3 and 1. A fence closes on the same character,
    // and trailing text, as in "``` x", makes the line body. Without a closing fence the block
    // runs to the end of the input. indent is in columns, with a tab counting 4. When nothing is
    // found, next_index is the index passed in, even -1.
    const struct {
        TkqStringArray lines;
        int index;
        bool found;
        int next_index, body_count, indent;
        const char *language;
    } cases[] = {
        {{"```js", "code", "```", "after"}, 0, true, 3, 1, 0, "js"},
        {{"~~~ python ", "x", "~~~"}, 0, true, 3, 1, 0, "python"},
        // A fence of four closes only on four or more.
        {{"````", "```", "````", "x"}, 0, true, 3, 1, 0, ""},
        {{"```", "a", "~~~", "`````  "}, 0, true, 4, 2, 0, ""},
        // A closing fence indented more than indent + 3 columns does not close.
        {{"  ```", "a", "      ```", "b"}, 0, true, 4, 3, 2, ""},
        {{"  ```", "a", "     ```", "b"}, 0, true, 3, 1, 2, ""},
        {{"\t```", "a", "\t```"}, 0, true, 3, 1, 4, ""},
        {{"```", "``` x", "b"}, 0, true, 3, 2, 0, ""},
        {{"x", "```", "y"}, 1, true, 3, 1, 0, ""},
        {{"``", "x"}, 0, false, 0, 0, 0, ""},
        {{"text"}, 0, false, 0, 0, 0, ""},
        {{"```"}, 1, false, 1, 0, 0, ""},
        {{"```"}, -1, false, -1, 0, 0, ""},
    };
    for (const auto &c : cases) {
        int next_index = -9, body_count = -9, indent = -9;
        QString language = QStringLiteral("junk");
        EXPECT_EQ(
            TkqMarkdownUtils::service_markdown_code_range(c.lines, c.index, next_index, body_count, indent, language),
            c.found)
            << c.lines.join('|').toStdString();
        EXPECT_EQ(next_index, c.next_index) << c.lines.join('|').toStdString();
        EXPECT_EQ(body_count, c.body_count) << c.lines.join('|').toStdString();
        EXPECT_EQ(indent, c.indent) << c.lines.join('|').toStdString();
        EXPECT_EQ(language, u8(c.language)) << c.lines.join('|').toStdString();
    }

    // At most the given number of columns is removed, and a line with less indentation loses what
    // it has. A tab cut partway leaves spaces: "\tx" is indented 4 columns, and taking 2 leaves
    // two spaces. In " \tx" the tab only runs on to column 4, so taking 4 leaves "x".
    EXPECT_EQ(TkqMarkdownUtils::service_markdown_code_line(QStringLiteral("      x"), 4), QStringLiteral("  x"));
    EXPECT_EQ(TkqMarkdownUtils::service_markdown_code_line(QStringLiteral("\tx"), 2), QStringLiteral("  x"));
    EXPECT_EQ(TkqMarkdownUtils::service_markdown_code_line(QStringLiteral(" \tx"), 4), QStringLiteral("x"));
    EXPECT_EQ(TkqMarkdownUtils::service_markdown_code_line(QStringLiteral("  x"), 4), QStringLiteral("x"));
    EXPECT_EQ(TkqMarkdownUtils::service_markdown_code_line(QStringLiteral("  x"), 0), QStringLiteral("  x"));

    EXPECT_TRUE(TkqMarkdownUtils::service_markdown_blank_line(QString()));
    EXPECT_TRUE(TkqMarkdownUtils::service_markdown_blank_line(u8(" \t\xE3\x80\x80\xC2\xA0")));
    EXPECT_FALSE(TkqMarkdownUtils::service_markdown_blank_line(QStringLiteral(" a")));
    // A newline is not blank, so a line has to come without its terminator to be recognised as
    // empty.
    EXPECT_FALSE(TkqMarkdownUtils::service_markdown_blank_line(QStringLiteral("\n")));
}

TEST(ServiceCode, Languages)
{
    // A name starts with an ASCII letter or digit and may go on with "+", "#", "-", "." or "_".
    // The two repeated-letter cases sit on either side of the limit of 64 characters.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {"c++", true},
        {"C#", true},
        {"objective-c", true},
        {"x.y_z", true},
        {"9p", true},
        {"_x", false},
        {"", false},
        {"a b", false},
        {"js::", false},
        {QString(64, 'a'), true},
        {QString(65, 'a'), false},
        {u8("\xC3\xA9"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TkqMarkdownUtils::is_service_code_language(c.name), c.valid) << c.name.toStdString();
}

TEST(ServiceCode, BlockLength)
{
    // length covers the header, the "`` " lines after it and their line breaks; text_length is the
    // header alone, without its break. The first case is 11 + 1 + 4 + 1 + 4 + 1 = 22, leaving
    // "plain" outside. "\r\n" counts as two, so the py case is 9 + 2 + 4 + 2 = 17. The offset must
    // be at a line start, and a header with no code line after it gives 0.
    const struct {
        QString content;
        int offset;
        int length;
        int text_length;
        const char *language;
    } cases[] = {
        {"%% ::text::\n`` a\n`` b\nplain", 0, 22, 11, "text"},
        {"%% ::text::\nplain\n`` a", 0, 0, 0, ""},
        {"%% ::py::\r\n`` x\r\nz", 0, 17, 9, "py"},
        {"%% ::py::\r`` x\r`` y", 0, 19, 9, "py"},
        {"intro\n%% ::js::\n`` a", 6, 14, 9, "js"},
        {"intro %% ::js::\n`` a", 6, 0, 0, ""},
        {"%% ::a::\n`` ", 0, 12, 8, "a"},
        {"%% ::::\n`` a", 0, 0, 0, ""},
        {"%% ::a b::\n`` a", 0, 0, 0, ""},
        {"%% ::js::", 0, 0, 0, ""},
        {"%% ::js::\n`` a", 99, 0, 0, ""},
        {"%% ::js::\n`` a", -1, 0, 0, ""},
    };
    for (const auto &c : cases) {
        // A failed call has to set both outputs, to 0 and an empty string, so each pass starts
        // from values that no case expects.
        int text_length = -9;
        QString language = QStringLiteral("junk");
        EXPECT_EQ(TkqMarkdownUtils::service_code_block_length(c.content, c.offset, text_length, language), c.length)
            << c.content.toStdString();
        EXPECT_EQ(text_length, c.text_length) << c.content.toStdString();
        EXPECT_EQ(language, u8(c.language)) << c.content.toStdString();
    }
}

} // namespace markdown_tokenizer_test
