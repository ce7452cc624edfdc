/*
 * Checks the text operations of TkqMarkdownUtils against expected strings: escaping, object
 * extraction, image key edits, link conversion, plain-text output, counting, and then the building
 * and reading of AI objects. Escaping is also checked by a round trip, in which the escaped string
 * is tokenized, the marker items are dropped and the rest must equal the source. Outputs often
 * hold a wrong or earlier value before a call, so one left untouched shows up. The placeholder
 * test switches the shared UI language and has to switch it back.
 */
#include "library/tests/sheet_text_fixtures.h"

#include "library/ai_objects.h"

#include "core/lang_res.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace markdown_text_ops_test {

namespace {

// The text a reader sees: every item but the markers.
QString read_back(const QString &line)
{
    // Marker formats end in "flag", so `a\_b` arrives as "a", a backslash flag and "_b", and joins
    // to "a_b".
    QString out;
    for (const TkqMarkdownTextItem &item : tokenize(line))
        if (!item.format.endsWith(QLatin1String("flag")))
            out += item.text;
    return out;
}

struct Counts {
    quint32 chars;
    quint32 words;
};

Counts count(const QString &content, quint32 stop_chars = 0, quint32 stop_words = 0)
{
    // No case expects 99, so statistics has to write both counts even for empty content, where 0
    // is expected. A limit of 0 means no limit.
    Counts c{99, 99};
    TkqMarkdownUtils::statistics(content, stop_chars, stop_words, c.chars, c.words);
    return c;
}

} // namespace

// With skip_markdown set, `*`, `_` and `~~` stay as typed, but `++` and `::` are still escaped.
// Doubled marks take one backslash per pair, so "++++" gets two, while the single ":" in 12:30
// gets none. In "```" the first two backticks form a closed empty span, so only the third is
// escaped.
TEST(EscapeText, EscapesMarksButNotUrlsOrCode)
{
    const struct {
        const char *text;
        bool skip_markdown;
        const char *expected;
    } cases[] = {
        {"a_b*c", false, "a\\_b\\*c"},
        {"a_b*c", true, "a_b*c"},
        {"x++y::z", false, "x\\++y\\::z"},
        {"x++y::z", true, "x\\++y\\::z"},
        {"see http://x.com/a_b_c ok_", false, "see http://x.com/a_b_c ok\\_"},
        {"`a_b` c_d", false, "`a_b` c\\_d"},
        {"`a b` `c`", false, "`a b` `c`"},
        // A backtick that opens no closed span is plain text.
        {"it`s a_b", false, "it\\`s a\\_b"},
        {"```", false, "``\\`"},
        {"`a_``b_` c_", false, "`a_``b_` c\\_"},
        {"path\\file", false, "path\\\\file"},
        {"~~gone~~", false, "\\~~gone\\~~"},
        {"~~gone~~", true, "~~gone~~"},
        {"2*3 = 6", false, "2\\*3 = 6"},
        {"12:30 a:b", false, "12:30 a:b"},
        // A run of three would read back as one plain character and a mark.
        {":::note", true, "\\::\\:note"},
        {"a~~~b", false, "a\\~~\\~b"},
        {"++++", false, "\\++\\++"},
        {"", false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TkqMarkdownUtils::escape_text(u8(c.text), c.skip_markdown), u8(c.expected)) << c.text;
}

// Compares what is read back, not the exact backslashes. The source `a\_b` matters because its own
// backslash must be escaped too; otherwise it would read back as `a_b`.
TEST(EscapeText, EscapedTextReadsBackAsWritten)
{
    const char *texts[] = {
        "a_b*c",
        "2*3 = 6 and a_b",
        "x++y::z",
        "~~not deleted~~",
        "C:\\path\\file",
        "`tick",
        "**bold**",
        "::::",
        "~~~",
        "+++ ok",
        "__init__",
        "a\\_b",
        "mixed *a* _b_ ++d++",
        "it`s",
    };
    for (const char *text : texts) {
        const QString escaped = TkqMarkdownUtils::escape_text(u8(text), false);
        EXPECT_EQ(read_back(escaped), u8(text)) << text << " -> " << escaped.toStdString();
    }
}

TEST(EscapeText, ObjectsBecomeLiteralOnRequest)
{
    // A backslash before "[" breaks the `![img:` prefix and so makes the object literal; the plain
    // "[x]" gets one too, and "]" needs none.
    const QString line = QStringLiteral("see ") + image(KEY1, "?n.png") + QStringLiteral(" [x]");
    const QString escaped = TkqMarkdownUtils::escape_text(line, false, true);
    EXPECT_EQ(escaped, QStringLiteral("see !\\[img:") + KEY1 + QStringLiteral("?n.png] \\[x]"));
    const TkqMarkdownTextItems items = tokenize(escaped);
    for (const TkqMarkdownTextItem &item : items)
        EXPECT_NE(item.format, QStringLiteral("image"));
    EXPECT_EQ(read_back(escaped), line);

    // The stand-in character never collides with the text's own.
    const QString with_private = QString(QChar(0xE000)) + QStringLiteral("img: ") + image(KEY1);
    EXPECT_EQ(TkqMarkdownUtils::escape_text(with_private, false, true),
              QString(QChar(0xE000)) + QStringLiteral("img: !\\[img:") + KEY1 + QStringLiteral("]"));

    // Without the flag an object's item text is escaped like any text.
    EXPECT_EQ(TkqMarkdownUtils::escape_text(image(KEY1, "?a_b.png"), false, false),
              KEY1 + QStringLiteral("?a\\_b.png?"));
}

TEST(ObjectHelpers, ExtractLinkFootnoteAndTable)
{
    QString text, url, title;
    // The object must stand at the very start: trailing text such as "tail" is allowed, but a
    // leading "x", tried below, makes the call fail.
    EXPECT_TRUE(
        TkqMarkdownUtils::extract_link(link_markup("Nivra", "https://n.io", "Home") + "tail", text, url, title));
    EXPECT_EQ(text, QStringLiteral("Nivra"));
    EXPECT_EQ(url, QStringLiteral("https://n.io"));
    EXPECT_EQ(title, QStringLiteral("Home"));
    // A link without a label is refused, yet its URL is still filled in, so a false result does
    // not mean empty outputs.
    EXPECT_FALSE(TkqMarkdownUtils::extract_link(link_markup("", "https://n.io", ""), text, url, title));
    EXPECT_EQ(url, QStringLiteral("https://n.io"));
    EXPECT_FALSE(TkqMarkdownUtils::extract_link(QStringLiteral("![lnk:%%?%%?]"), text, url, title));
    EXPECT_FALSE(TkqMarkdownUtils::extract_link(QStringLiteral("![lnk:") + base64_encode_utf8("t"), text, url, title));
    EXPECT_TRUE(text.isEmpty() && url.isEmpty() && title.isEmpty());
    EXPECT_FALSE(TkqMarkdownUtils::extract_link(QStringLiteral("x") + link_markup("t", "", ""), text, url, title));

    QString footnote;
    EXPECT_TRUE(TkqMarkdownUtils::extract_footnote(footnote_markup("note"), footnote));
    EXPECT_EQ(footnote, FOOTNOTE_TAG + QStringLiteral("note"));
    EXPECT_TRUE(TkqMarkdownUtils::extract_footnote(QStringLiteral("![fnt:%%]"), footnote));
    EXPECT_TRUE(footnote.isEmpty());
    EXPECT_FALSE(TkqMarkdownUtils::extract_footnote(QStringLiteral("![fnt:abc"), footnote));

    std::unique_ptr<TkqTable> table;
    EXPECT_TRUE(TkqMarkdownUtils::extract_table(table_object({{"a", "bb"}, {"c", "d"}}), table));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->get_cell(0, 1), QStringLiteral("bb"));
    // The strings fail at different stages: undecodable payload, not packed, not JSON, JSON that
    // is no table, empty payload, missing bracket, and a table built from no rows.
    const QString broken[] = {
        QStringLiteral("![tbl:!!!]"),
        QStringLiteral("![tbl:") + base64_encode_utf8("not packed") + "]",
        QStringLiteral("![tbl:") + base64_encode_utf8(pack_text("not json")) + "]",
        QStringLiteral("![tbl:") + TkqTable::get_table_text("{\"type\":\"doc\",\"content\":[]}") + "]",
        QStringLiteral("![tbl:]"),
        QStringLiteral("![tbl:abc"),
        table_object({}),
    };
    for (const QString &object : broken) {
        EXPECT_FALSE(TkqMarkdownUtils::extract_table(object, table)) << object.toStdString();
        // On the first pass the pointer still owns the table read above, so this shows that a
        // failed call releases it.
        EXPECT_FALSE(table);
        int enter_count = -1;
        EXPECT_EQ(TkqMarkdownUtils::extract_table_text_list(object, enter_count), QString());
        EXPECT_EQ(enter_count, 0);
    }

    int enter_count = -1;
    // Four cells are joined by three newlines, which is what enter_count reports; the newline
    // inside "b\nc" is not counted. The text ends in "\n" because the last cell is empty.
    EXPECT_EQ(TkqMarkdownUtils::extract_table_text_list(table_object({{"a", "b\nc"}, {"d", ""}}), enter_count),
              QStringLiteral("a\nb\nc\nd\n"));
    EXPECT_EQ(enter_count, 3);
}

TEST(ObjectHelpers, ImageKeysInBodyAndFootnotes)
{
    // KEY1 is in the body and in this footnote, KEY3 in the footnote alone, so the calls below
    // have to open the footnote to reach them.
    const QString note =
        footnote_markup(QStringLiteral("see ") + image(KEY1) + QStringLiteral("\n") + image(KEY3, "?n"));
    const QString content = QStringLiteral("# T ") + image(KEY1) + note + QStringLiteral("\r\n") +
                            image(KEY2, "?x.jpg?1x1?small") + QStringLiteral("\n`` ") + image(KEY2);

    TkqStringArray keys{QStringLiteral("stale")};
    // The stale entry goes, repeats count once, and keys keep the order of first appearance: KEY1
    // in the body, KEY3 in the note, then KEY2.
    EXPECT_EQ(TkqMarkdownUtils::get_all_images(content, keys), 3);
    EXPECT_EQ(keys, (TkqStringArray{KEY1, KEY3, KEY2}));

    const QString replaced = TkqMarkdownUtils::replace_image_keys(content, KEY1, KEY2);
    EXPECT_FALSE(replaced.contains(KEY1));
    EXPECT_EQ(TkqMarkdownUtils::get_all_images(replaced, keys), 2);
    EXPECT_EQ(keys, (TkqStringArray{KEY2, KEY3}));
    const QString new_note =
        footnote_markup(QStringLiteral("see ") + image(KEY2) + QStringLiteral("\n") + image(KEY3, "?n"));
    EXPECT_TRUE(replaced.contains(new_note));
    EXPECT_EQ(TkqMarkdownUtils::replace_image_keys(content, QString(), KEY2), content);

    const QString removed = TkqMarkdownUtils::remove_image_keys(content, KEY1);
    EXPECT_EQ(TkqMarkdownUtils::get_all_images(removed, keys), 2);
    EXPECT_EQ(keys, (TkqStringArray{KEY3, KEY2}));
    // Only the object goes: the space before it and the newline after it stay, giving "see \n".
    EXPECT_TRUE(
        removed.startsWith(QStringLiteral("# T ") + footnote_markup(QStringLiteral("see \n") + image(KEY3, "?n"))));
    EXPECT_EQ(TkqMarkdownUtils::remove_image_keys(content, QString()), content);
    EXPECT_EQ(TkqMarkdownUtils::remove_image_keys(QString(), KEY1), QString());

    // Besides replacing each image, the call turns "\r\n" into "\n" and ends the last line with
    // one. Empty input, checked next, gains no newline.
    EXPECT_EQ(TkqMarkdownUtils::remove_images(
                  QStringLiteral("a ") + image(KEY1) + QStringLiteral(" b\r\n") + image(KEY2), QStringLiteral("#")),
              QStringLiteral("a # b\n#\n"));
    EXPECT_EQ(TkqMarkdownUtils::remove_images(QString(), QStringLiteral("#")), QString());
}

TEST(ObjectHelpers, StandardLinksBecomeLinkObjects)
{
    // Conversion needs a non-empty label, "(" right after "]", and a non-empty target without
    // spaces, with a quoted title only directly before ")". In `[a [b](c)` the label starts at the
    // first "[", giving "a [b".
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"[Nivra](https://n.io \"Home page\")", link_markup("Nivra", "https://n.io", "Home page")},
        {"go [a](u) and [b](v)!", "go " + link_markup("a", "u", "") + " and " + link_markup("b", "v", "") + "!"},
        {"[a](b c)", "[a](b c)"},
        {"[](u)", "[](u)"},
        {"[a]()", "[a]()"},
        {"[a] (u)", "[a] (u)"},
        {"[a](u \"t\" )", "[a](u \"t\" )"},
        {"[a [b](c)", link_markup("a [b", "c", "")},
        {"[[[[x", "[[[[x"},
        {"[x](y", "[x](y"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TkqMarkdownUtils::proc_link(c.text), c.expected) << c.text.toStdString();
}

TEST(PlainText, TextWithoutMarkup)
{
    const QString link = link_markup("site", "https://n.io", "");
    // A heading prefix takes one space, so "##   A" keeps two unless trim_headings is set. A list
    // number stays in the text, while "- " and "## " need heading_flags. Comments appear on
    // request, deleted text without asking, hence "item  d" with both spaces that stood around the
    // comment. A link with an empty label leaves nothing.
    const struct {
        QString line;
        bool trim_headings, comments, heading_flags;
        QString expected;
    } cases[] = {
        {"## A **b**", true, false, false, "A b"},
        {"##   A", false, false, false, "  A"},
        {"## A **b**", true, false, true, "## A b"},
        {"> q *i*", false, false, false, "q i"},
        {"`` **x**", false, false, false, "**x**"},
        {"%% note", false, false, false, ""},
        {"%% note", false, true, false, "note"},
        {"- item ++c++ ~~d~~", false, false, false, "item  d"},
        {"- item ++c++", false, true, false, "item c"},
        {"- item", false, false, true, "- item"},
        {"1. x \\*", false, false, false, "1. x *"},
        {image(KEY1) + image(KEY2), false, false, false, "[IMG] [IMG] "},
        {"a" + image(KEY1) + "b", false, false, false, "a [IMG] b"},
        {"t " + table_object({{"x"}}) + image(KEY1), false, false, false, "t  [TABLE]  [IMG] "},
        {"![ait:k?c] x ![aic:k?c]", false, false, false, "[AI]  x "},
        {"see " + link, false, false, false, "see [site]"},
        {"see " + link_markup("", "u", ""), false, false, false, "see "},
        {"n" + footnote_markup("hidden") + ".", false, false, false, "n."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TkqMarkdownUtils::text_without_markup(c.line, c.trim_headings, c.comments, c.heading_flags, false),
                  c.expected)
            << c.line.toStdString();
}

TEST(PlainText, PlaceholdersFollowTheUiTexts)
{
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    EXPECT_EQ(TkqMarkdownUtils::text_without_markup(image(KEY1), false, false, false, false),
              u8("[\xE5\x9B\xBE\xE7\x89\x87] "));
    // Restores the default; otherwise tests that expect "[IMG]" would depend on the order in which
    // they run.
    set_language_reader({});
    lang_res().apply_lang();
    EXPECT_EQ(TkqMarkdownUtils::text_without_markup(image(KEY1), false, false, false, false), QStringLiteral("[IMG] "));
}

TEST(PlainText, MarkupItems)
{
    TkqMarkdownTextItems items;
    EXPECT_EQ(TkqMarkdownUtils::text_markup_items(QStringLiteral("#   **h**"), false, false, items), 3);
    EXPECT_EQ(describe(items), u8("boldflag«**» bold«h» boldflag«**»"));
    items.clear();
    EXPECT_EQ(TkqMarkdownUtils::text_markup_items(QStringLiteral("- a ~~d~~ ++c++"), false, false, items), 6);
    EXPECT_EQ(describe(items),
              u8("normal«a » deleteflag«~~» deleteflag«~~» normal« » commentflag«++» "
                 "commentflag«++»"));
    items.clear();
    // With the third argument true, "d" is kept: "a ", "~~", "d" and "~~" make four.
    EXPECT_EQ(TkqMarkdownUtils::text_markup_items(QStringLiteral("- a ~~d~~"), false, true, items), 4);
    items.clear();
    EXPECT_EQ(TkqMarkdownUtils::text_markup_items(QStringLiteral("``  **x**"), false, false, items), 1);
    EXPECT_EQ(describe(items), u8("normal«**x**»"));
    items.clear();
    EXPECT_EQ(TkqMarkdownUtils::text_markup_items(QStringLiteral(">  *q*"), false, false, items), 3);
    items.clear();
    // `*n*` alone gives three items; the fourth is the list number, which stays as text.
    EXPECT_EQ(TkqMarkdownUtils::text_markup_items(QStringLiteral("1. *n*"), false, false, items), 4);
}

TEST(Statistics, CharactersAndWords)
{
    // Counts cover what is left after prefixes, markers, comments and deleted text: "++hidden++
    // shown ~~gone~~" leaves " shown ", 7 characters and one word. Spaces and punctuation are
    // characters, line breaks are not. A control character is not counted and does not split a
    // word. Characters are UTF-16 units, so each four-byte sequence in the last case takes two: 2
    // + 1 + 2 = 5.
    const struct {
        QString content;
        quint32 chars, words;
    } cases[] = {
        {"Hello, world", 12, 2},
        {"don't", 5, 1},
        {u8("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96"), 3, 3},
        {u8("\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82"), 3, 2},
        {"**bold**", 4, 1},
        {"%% note", 0, 0},
        {"---", 0, 0},
        {"", 0, 0},
        {"# Title here", 10, 2},
        {u8("Nivra \xE6\x98\xAF\xE4\xB8\x80\xE4\xB8\xAA\xE5\x86\x99\xE4\xBD\x9C\xE5\xB7\xA5\xE5\x85\xB7, great!"),
         21,
         9},
        {u8("\xE2\x80\x9Cquoted\xE2\x80\x9D well-known \xE2\x80\x94 x"), 23, 3},
        {u8("caf\xC3\xA9 \xCE\xB1\xCE\xB2"), 7, 3},
        {"see https://a.com/x_y z", 23, 3},
        {"mail a@b.com", 12, 2},
        {"++hidden++ shown ~~gone~~", 7, 1},
        {"`` x = 1", 5, 2},
        {"a\r\nb", 2, 2},
        {"\t- item\n\t\t2. next", 8, 2},
        {"pic " + image(KEY1) + " ![ait:k?c]![aic:k?c]", 5, 1},
        {"see " + link_markup("two words", "u", "") + link_markup("", "u", ""), 13, 3},
        {"a" + footnote_markup("b c"), 4, 3},
        {table_object({{"a", "bb"}, {"c", u8("\xE4\xB8\xAD")}}), 5, 4},
        {"x" + QString(QChar(1)) + "y", 2, 1},
        {u8("\xF0\xA0\x80\x80 \xF0\x9F\x98\x80"), 5, 1},
    };
    for (const auto &c : cases) {
        const Counts counts = count(c.content);
        EXPECT_EQ(counts.chars, c.chars) << c.content.toStdString();
        EXPECT_EQ(counts.words, c.words) << c.content.toStdString();
    }
}

TEST(Statistics, StopsOnceALimitIsReached)
{
    Counts c = count(QStringLiteral("one\ntwo\nthree"), 0, 1);
    EXPECT_EQ(c.chars, 3u);
    EXPECT_EQ(c.words, 1u);
    c = count(QStringLiteral("abc\ndefg\nhi"), 5, 0);
    // "abc" gives 3, below the limit of 5; "defg" brings 7 and ends the count, so a result can
    // exceed the limit and "hi" is left out.
    EXPECT_EQ(c.chars, 7u);
    EXPECT_EQ(c.words, 2u);
    c = count(QStringLiteral("one two three four"), 0, 1);
    EXPECT_EQ(c.words, 4u); // one item reaches the limit at once
    // A footnote is counted under the same limits and then added.
    c = count(QStringLiteral("x") + footnote_markup("a\nb\nc") + QStringLiteral("\nmore"), 0, 2);
    // "x" is one word, and the note stops at "b" with two more, so the sum is 3 and neither "c"
    // nor "more" is counted.
    EXPECT_EQ(c.chars, 3u);
    EXPECT_EQ(c.words, 3u);
}

TEST(AiObjects, KeyAndMessagesRoundTrip)
{
    TkqDictArray messages;
    // The content holds "?" and "]", which separate fields and end an object, so the messages
    // survive only if the markup encodes them.
    messages.append(std::make_shared<TkqDict>(TkqDict{{"role", "user"}, {"content", u8("\xE5\x86\x99 a]?")}}));
    messages.append(std::make_shared<TkqDict>(TkqDict{{"role", "assistant"}, {"content", "ok"}}));

    const QString confirm = ai_object_markup(OBJECT_AI_CONFIRM, QStringLiteral("req-1"), messages);
    ASSERT_TRUE(confirm.startsWith(AI_CONFIRM_PREFIX));
    const TkqMarkdownTextItems items = tokenize(QStringLiteral("x ") + confirm + QStringLiteral(" y"));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].format, QStringLiteral("ai_confirm"));
    EXPECT_EQ(items[1].att_full_flag_text, confirm);
    TkqDictArray read;
    ASSERT_TRUE(ai_object_messages(items[1].text, read));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0]->value("content"), u8("\xE5\x86\x99 a]?"));
    EXPECT_EQ(read[1]->value("role"), QStringLiteral("assistant"));

    const QString thinking = ai_object_markup(OBJECT_AI_THINKING, QStringLiteral("req-2"), messages);
    // A thinking object's item text is its whole markup, so the context is read from the scanned
    // range, where original_name holds it.
    const QList<TkqStyleRange> ranges = scan_line(thinking, 0, true);
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].att->key, QStringLiteral("req-2"));
    EXPECT_TRUE(ai_object_messages(ranges[0].att->original_name, read));
    EXPECT_EQ(read.size(), 2);

    EXPECT_EQ(ai_object_markup(OBJECT_IMAGE, QStringLiteral("k"), messages), QString());
    // A broken context is still an object; it just holds no messages.
    const TkqMarkdownTextItems broken = tokenize(QStringLiteral("![aic:k?@@@]"));
    ASSERT_EQ(broken.size(), 1);
    EXPECT_EQ(broken[0].format, QStringLiteral("ai_confirm"));
    EXPECT_FALSE(ai_object_messages(broken[0].text, read));
    // The array held two messages, so this shows that a failed read clears it.
    EXPECT_TRUE(read.isEmpty());
}

} // namespace markdown_text_ops_test
