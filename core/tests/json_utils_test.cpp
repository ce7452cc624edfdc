/*
 * Converts between string dictionaries and JSON text in both directions and compares the results
 * with exact expected strings. Writing gives compact ASCII text with escapes. Reading flattens an
 * object, so that numbers, booleans and nested values become strings. Dictionary arrays hold
 * shared pointers, and the helpers build such arrays and compare them by content. The tests are
 * independent of each other, but one changes the process-wide number locale for its duration and
 * sets it again at the end.
 */
#include "core/json_utils.h"

#include "core/packed_text.h"

#include <QtCore/QLocale>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <clocale>

// Its own namespace: the tests of a folder share translation units.
namespace json_utils_test {

using nlohmann::ordered_json;

namespace {

// Copies each dictionary into a shared object of its own. An empty pair of braces in the list
// gives an empty dictionary, not a null entry.
TkqDictArray make_array(std::initializer_list<TkqDict> dicts)
{
    TkqDictArray array;
    for (const TkqDict &dict : dicts)
        array.append(std::make_shared<TkqDict>(dict));
    return array;
}

// Compares what the pointers lead to, since two arrays read separately never share addresses.
// Entries are dereferenced unchecked, so neither array may hold a null.
bool same_dicts(const TkqDictArray &a, const TkqDictArray &b)
{
    // Equal sizes also keep b[i] in range below.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (*a[i] != *b[i])
            return false;
    }
    return true;
}

} // namespace

TEST(JsonWriter, EscapesEveryUnitOutsidePrintableAscii)
{
    // Escapes use upper-case hex and work on UTF-16 units, so U+1F600 gives the two escapes D83D
    // and DE00, and half a pair is written as it stands. The slash is escaped too. The upper limit
    // lies between 0x7F, which passes through raw, and 0x80, which is escaped.
    const struct {
        QString text;
        const char *json;
    } cases[] = {
        {QStringLiteral("plain ~ text"), R"("plain ~ text")"},
        {QStringLiteral("a/b"), R"("a\/b")"},
        {QStringLiteral("say \"hi\" \\ there"), R"("say \"hi\" \\ there")"},
        {QStringLiteral("\b\t\n\f\r"), R"("\b\t\n\f\r")"},
        {QString(QChar(0)) + QChar(0x01) + QChar(0x1F), R"("\u0000\u0001\u001F")"},
        {QString(QChar(0x7F)) + QChar(0x80), "\"\x7F\\u0080\""},
        {QString::fromUtf8("caf\u00e9 \u4e2d"), R"("caf\u00E9 \u4E2D")"},
        {QString::fromUtf8("\U0001F600"), R"("\uD83D\uDE00")"},
        {QString(QChar(0xD800)) + QLatin1Char('x'), R"("\uD800x")"},
        {QString(QChar(0xFEFF)), R"("\uFEFF")"},
    };
    for (const auto &c : cases) {
        QString out;
        append_json_string(out, c.text);
        // Latin-1 is enough to read the expected text because the writer's output is pure ASCII.
        EXPECT_EQ(out, QString::fromLatin1(c.json)) << c.json;
    }
}

TEST(JsonWriter, DictTextsAreCompact)
{
    EXPECT_EQ(dict_to_json_text(TkqDict{{QStringLiteral("url"), QStringLiteral("https://x.invalid/a")}}),
              QStringLiteral(R"({"url":"https:\/\/x.invalid\/a"})"));
    // Keys go through the same escaping as values, and a null string is written as an empty one.
    EXPECT_EQ(dict_to_json_text(TkqDict{{QString::fromUtf8("k\u00e9y"), QString()}}),
              QStringLiteral(R"({"k\u00E9y":""})"));
    EXPECT_EQ(dict_to_json_text(TkqDict()), QStringLiteral("{}"));
    EXPECT_EQ(dict_array_to_json_text(TkqDictArray()), QStringLiteral("[]"));
    EXPECT_EQ(dict_array_to_json_text(make_array({{{QStringLiteral("a"), QStringLiteral("1")}}, {}})),
              QStringLiteral(R"([{"a":"1"},{}])"));
    // A null entry is written as an empty object, so the entries after it keep their positions.
    TkqDictArray with_null;
    with_null.append(nullptr);
    EXPECT_EQ(dict_array_to_json_text(with_null), QStringLiteral("[{}]"));
}

TEST(JsonWriter, WritesParsedValuesCompactly)
{
    ordered_json value;
    // The ordered JSON type keeps members as they came, so "b" stays ahead of "a". The number 2.0
    // keeps its fraction here, whereas flattening a member turns it into "2".
    ASSERT_TRUE(parse_json_text(
        QStringLiteral(R"( { "b" : [ 1.5 , 2.0 , -3 , true , null ] , "a" : { } , "s":"\u00e9/" } )"), value));
    EXPECT_EQ(json_to_text(value), QStringLiteral(R"({"b":[1.5,2.0,-3,true,null],"a":{},"s":"\u00E9\/"})"));
    EXPECT_EQ(json_to_text(ordered_json::array()), QStringLiteral("[]"));
    EXPECT_EQ(json_to_text(ordered_json("x")), QStringLiteral(R"("x")"));
    // The largest unsigned 64-bit number would change if it passed through a signed integer or a
    // double.
    EXPECT_EQ(json_to_text(ordered_json(18446744073709551615ull)), QStringLiteral("18446744073709551615"));
}

TEST(JsonFlattening, MembersBecomeTexts)
{
    TkqDict dict;
    ASSERT_TRUE(json_text_to_dict(
        QString::fromUtf8(
            R"({"t":true,"f":false,"n":null,"num":2.0,"obj":{"name":"é","list":[]},"arr":[1,"s"],"s":"a\"b\u00e9"})"),
        dict));
    // A string member is unescaped, but an object or array stays JSON text, written anew: the é
    // inside "obj" comes out as an escape while the one in "s" is a real character. True and false
    // become 1 and 0, and null becomes an empty text.
    const TkqDict expected{
        {QStringLiteral("t"), QStringLiteral("1")},
        {QStringLiteral("f"), QStringLiteral("0")},
        {QStringLiteral("n"), QString()},
        {QStringLiteral("num"), QStringLiteral("2")},
        {QStringLiteral("obj"), QStringLiteral(R"({"name":"\u00E9","list":[]})")},
        {QStringLiteral("arr"), QStringLiteral(R"([1,"s"])")},
        {QStringLiteral("s"), QString::fromUtf8("a\"b\u00e9")},
    };
    EXPECT_EQ(dict, expected);
}

TEST(JsonFlattening, NumbersAreLocaleFree)
{
    // Integers keep all their digits, even 12345678901234567, which is beyond the 2^53 up to which
    // a double is exact. Fractions are cut to 15 significant digits, whole values lose their ".0",
    // and negative zero loses its sign. Exponents differ by place: 1e20 as a member gives 1E20,
    // but inside an array, which stays JSON text, 1e+20.
    const struct {
        const char *json;
        const char *text;
    } cases[] = {
        {"12", "12"},
        {"-3", "-3"},
        {"1.0", "1"},
        {"1e2", "100"},
        {"-0.0", "0"},
        {"0.25", "0.25"},
        {"-1.5", "-1.5"},
        {"3.14159265358979323", "3.14159265358979"},
        {"0.1", "0.1"},
        {"1.5e-7", "1.5E-7"},
        {"1e20", "1E20"},
        {"12345678901234567", "12345678901234567"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"[0.25,-1e20]", "[0.25,-1e+20]"},
    };
    // A user whose locale writes decimal commas, in Qt and in the C library.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Returns null where this locale is not installed. The C library's locale then stays as it
    // was, and only the Qt half is put to the test.
    const char *c_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto &c : cases) {
        TkqDict dict;
        // The number is wrapped in a member because only objects add anything to the dictionary.
        ASSERT_TRUE(json_text_to_dict(QStringLiteral("{\"v\":%1}").arg(QLatin1String(c.json)), dict)) << c.json;
        EXPECT_EQ(dict.value(QStringLiteral("v")), QLatin1String(c.text)) << c.json;
    }
    if (c_locale)
        std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
}

TEST(JsonFlattening, AddsToTheDictionaryOnlyForObjects)
{
    TkqDict dict{{QStringLiteral("kept"), QStringLiteral("yes")}, {QStringLiteral("a"), QStringLiteral("old")}};
    // Of two members with the same name the later one wins, and it also replaces the entry that
    // was there before the call.
    EXPECT_TRUE(json_text_to_dict(QStringLiteral(R"({"a":"first","a":"second"})"), dict));
    EXPECT_EQ(dict.value(QStringLiteral("a")), QStringLiteral("second"));
    EXPECT_EQ(dict.value(QStringLiteral("kept")), QStringLiteral("yes"));

    const TkqDict before = dict;
    // Valid JSON that is no object counts as success and adds nothing.
    EXPECT_TRUE(json_text_to_dict(QStringLiteral("[1,2]"), dict));
    EXPECT_TRUE(json_text_to_dict(QStringLiteral("\"text\""), dict));
    // The last text starts with a complete object, so members may only be added once the whole
    // text has parsed; otherwise "a" would change to 1 before the failure.
    for (const char *bad : {"", "{", "{\"a\":}", "not json", "{'a':1}", "{\"a\":1} trailing"})
        EXPECT_FALSE(json_text_to_dict(QLatin1String(bad), dict)) << bad;
    EXPECT_EQ(dict, before);
}

TEST(JsonFlattening, LoneSurrogateEscapeDoesNotSpoilTheText)
{
    // A text cut inside a surrogate pair, written by our writer and read back.
    const TkqDict cut{{QStringLiteral("title"), QStringLiteral("ab") + QChar(0xD83D)},
                      {QStringLiteral("other"), QString::fromUtf8("\U0001F600 \\uD800")}};
    TkqDict read;
    // The second text holds a backslash followed by uD800 as plain characters. The writer doubles
    // that backslash, and the reader must not take the rest for a surrogate escape.
    ASSERT_TRUE(json_text_to_dict(dict_to_json_text(cut), read));
    // The half pair comes back as the replacement character, so this is the one place where a
    // round trip alters the text.
    EXPECT_EQ(read.value(QStringLiteral("title")), QStringLiteral("ab") + QChar(0xFFFD));
    EXPECT_EQ(read.value(QStringLiteral("other")), cut.value(QStringLiteral("other")));
    // Tolerating the lone surrogate must not make the reader accept other errors, here the
    // trailing x.
    EXPECT_FALSE(json_text_to_dict(QStringLiteral(R"({"a":"\uD800"} x)"), read));
}

TEST(JsonDictArrays, TextToDictArray)
{
    TkqDictArray array = make_array({{{QStringLiteral("stale"), QStringLiteral("1")}}});
    // An object instead of an array is no error, but the old entries are still dropped.
    EXPECT_TRUE(json_text_to_dict_array(QStringLiteral("{}"), array));
    EXPECT_TRUE(array.isEmpty());

    EXPECT_TRUE(json_text_to_dict_array(QStringLiteral(R"([5, {}, {"a":"x","b":[true]}])"), array));
    // The number 5 becomes an empty dictionary rather than being skipped, so indexes match those
    // in the JSON array.
    ASSERT_EQ(array.size(), 3);
    EXPECT_TRUE(array[0]->isEmpty());
    EXPECT_TRUE(array[1]->isEmpty());
    EXPECT_EQ(*array[2],
              (TkqDict{{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), QStringLiteral("[true]")}}));

    // The array holds three entries at this point; a parse error must clear them too.
    EXPECT_FALSE(json_text_to_dict_array(QStringLiteral("[{]"), array));
    EXPECT_TRUE(array.isEmpty());
}

TEST(JsonDictArrays, RoundTripThroughTextAndPackedText)
{
    // Covers what could be lost on the way: quotes, slashes, backslashes, line breaks, a control
    // character, a pair of surrogates and an empty dictionary between two filled ones.
    const TkqDictArray rows = make_array({
        {{QStringLiteral("guid"), QStringLiteral("0f1e")},
         {QStringLiteral("title"), QString::fromUtf8("\u00e9t\u00e9 \U0001F600 \"q\" a/b\\c\r\n\t")}},
        {},
        {{QString::fromUtf8("\u4e2d"), QString(QChar(1))}},
    });
    TkqDictArray read;
    EXPECT_TRUE(json_text_to_dict_array(dict_array_to_json_text(rows), read));
    EXPECT_TRUE(same_dicts(read, rows));

    const QString packed = dict_array_to_packed_json(rows);
    EXPECT_EQ(unpack_text(packed), dict_array_to_json_text(rows));
    EXPECT_TRUE(packed_json_to_dict_array(packed, read));
    EXPECT_TRUE(same_dicts(read, rows));

    // Fails at the unpacking step, while the "{oops" case below unpacks well and fails only as
    // JSON.
    EXPECT_FALSE(packed_json_to_dict_array(QStringLiteral("not packed"), read));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(packed_json_to_dict_array(pack_text(QStringLiteral("{oops")), read));
    EXPECT_TRUE(packed_json_to_dict_array(dict_array_to_packed_json(TkqDictArray()), read));
    EXPECT_TRUE(read.isEmpty());
}

TEST(JsonDictArrays, ToJsonValues)
{
    const TkqDictArray rows = make_array({{{QStringLiteral("a"), QStringLiteral("1")}}, {}});
    // Entries are appended, so what the array held before must stay in front.
    ordered_json array = ordered_json::array({"existing"});
    dict_array_to_json(rows, array);
    EXPECT_EQ(json_to_text(array), QStringLiteral(R"(["existing",{"a":"1"},{}])"));

    // A value that was never set is null and is turned into an array.
    ordered_json fresh;
    dict_array_to_json(rows, fresh);
    EXPECT_EQ(json_to_text(fresh), QStringLiteral(R"([{"a":"1"},{}])"));

    ordered_json object = {{"keep", 1}};
    dict_to_json_object(TkqDict{{QStringLiteral("b"), QString::fromUtf8("\u00e9")}}, object);
    EXPECT_EQ(json_to_text(object), QStringLiteral(R"({"keep":1,"b":"\u00E9"})"));

    // Neither function may replace a value of another kind: the number survives both calls.
    ordered_json number = 5;
    dict_array_to_json(rows, number);
    dict_to_json_object(*rows[0], number);
    EXPECT_EQ(number, ordered_json(5));
}

TEST(JsonDictArrays, TextToStringArray)
{
    TkqStringArray list{QStringLiteral("stale")};
    // Elements that are not strings are skipped, not converted, so five elements give two.
    EXPECT_TRUE(json_text_to_string_array(QStringLiteral(R"(["one", 2, "two", null, ["x"]])"), list));
    EXPECT_EQ(list, (TkqStringArray{QStringLiteral("one"), QStringLiteral("two")}));
    // Unlike the dictionary array reader, which accepts an object as an empty result, this one
    // reports failure.
    EXPECT_FALSE(json_text_to_string_array(QStringLiteral(R"({"a":"b"})"), list));
    EXPECT_TRUE(list.isEmpty());
    list = {QStringLiteral("stale")};
    EXPECT_FALSE(json_text_to_string_array(QStringLiteral("[\"open"), list));
    EXPECT_TRUE(list.isEmpty());
}

TEST(JsonDictArrays, CloneCopiesTheDictionaries)
{
    const TkqDictArray rows = make_array({{{QStringLiteral("a"), QStringLiteral("1")}}});
    TkqDictArray copy = clone_dict_array(rows);
    ASSERT_EQ(copy.size(), 1);
    // The clone needs dictionaries of its own; with shared ones the change below would show up in
    // the source rows.
    EXPECT_NE(copy[0].get(), rows[0].get());
    (*copy[0])[QStringLiteral("a")] = QStringLiteral("2");
    EXPECT_EQ(rows[0]->value(QStringLiteral("a")), QStringLiteral("1"));

    TkqDictArray with_null;
    with_null.append(nullptr);
    // Cloning replaces a null entry with an empty dictionary, so a clone can be dereferenced where
    // its source could not.
    EXPECT_TRUE(clone_dict_array(with_null)[0]->isEmpty());

    free_dict_array(copy);
    EXPECT_TRUE(copy.isEmpty());
}

TEST(JsonDictArrays, DeepNestingIsHandled)
{
    // Parsing or writing with one call per level could exhaust the stack at this depth. The nested
    // text has no spaces, so the compact form must equal it exactly.
    const int depth = 100000;
    const QString nested = QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
    TkqDict dict;
    ASSERT_TRUE(json_text_to_dict(QStringLiteral(R"({"deep":%1})").arg(nested), dict));
    EXPECT_EQ(dict.value(QStringLiteral("deep")), nested);
}

} // namespace json_utils_test
