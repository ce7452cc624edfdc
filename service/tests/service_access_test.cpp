/*
 * Checks the helper functions that stand between a connection's JSON and the service: tolerant
 * field readers, canonical JSON, tokens and hashes, normalizing a connection record, working out
 * which folders a grant opens, folder names and document links. The tests call free functions and
 * share no state, so they can run in any order. Two value-parameterized suites carry tables of
 * cases; each case parses a JSON literal, calls one function and compares its result as a single
 * text. Refusals arrive as EkqServiceError, read either as the bare code or through error_of as
 * the code with its HTTP status.
 */
#include "service/service_access.h"

#include "library/service_error.h"
#include "service/tests/service_error_text.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace service_access_test {

namespace {

// Parsing throws on malformed text, so a typing error in a test literal ends that test with an
// exception instead of passing as an empty value.
TkqJson json(const char *text)
{
    return TkqJson::parse(text);
}

TEST(ServiceAccess, JsonAccessors)
{
    // The member "big" is 2^64-1: a valid unsigned JSON number, but beyond int64, so the reader
    // must give the default instead of wrapping to -1 by a cast. Since the default below is also
    // -1, "f" and "s" are the clearer examples of falling back.
    const TkqJson object = json(R"({"s":"text","n":42,"f":5.0,"big":18446744073709551615,"b":true,"a":[1],"o":{}})");
    EXPECT_EQ(json_string(&object, "s"), QStringLiteral("text"));
    // A number is accepted where text is asked for and comes back as its digits, while the boolean
    // on the next line is not converted and yields the default.
    EXPECT_EQ(json_string(&object, "n"), QStringLiteral("42"));
    EXPECT_EQ(json_string(&object, "b", QStringLiteral("d")), QStringLiteral("d"));
    // A null object pointer is allowed and counts as a missing member.
    EXPECT_EQ(json_string(nullptr, "s", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(json_int64(&object, "n", -1), 42);
    EXPECT_EQ(json_int64(&object, "f", -1), -1); // a fraction, even zero, is not a whole number
    EXPECT_EQ(json_int64(&object, "big", -1), -1);
    EXPECT_EQ(json_int64(&object, "s", -1), -1);
    EXPECT_TRUE(json_bool(&object, "b", false));
    EXPECT_TRUE(json_bool(&object, "n", true));
    EXPECT_NE(json_array(&object, "a"), nullptr);
    // A member of the wrong kind gives a null pointer, not an exception, so callers test one
    // pointer for both "missing" and "wrong type".
    EXPECT_EQ(json_array(&object, "o"), nullptr);
    EXPECT_NE(json_object(&object, "o"), nullptr);
    const TkqJson scalar = 5;
    EXPECT_EQ(json_object(&scalar, "o"), nullptr);

    TkqJson record = json(R"({"a":1,"b":2})");
    // Replacing moves the member to the end: "a" was first and is dumped after "b". Code that
    // compares dumped text depends on this order.
    json_replace(record, "a", 3);
    EXPECT_EQ(record.dump(), R"({"b":2,"a":3})");
    const TkqJson words = json(R"([1,"read","x"])");
    // The list mixes a number with strings; the number must be passed over without an error, and
    // the match is case-sensitive.
    EXPECT_TRUE(enum_contains(&words, QStringLiteral("read")));
    EXPECT_FALSE(enum_contains(&words, QStringLiteral("Read")));
    EXPECT_EQ(clone_object(nullptr), TkqJson::object());
}

TEST(ServiceAccess, CanonicalJsonIsOrderFreeAndStable)
{
    // Both texts hold the same values with the members shuffled at the outer level and in the
    // nested object, so the sorting has to reach objects inside arrays too.
    const TkqJson a = json(R"({"b":[1,{"y":true,"x":null}],"a":"é\n","B":1.5,"é":0})");
    const TkqJson b = json(R"({"é":0,"B":1.5,"a":"é\n","b":[1,{"x":null,"y":true}]})");
    EXPECT_EQ(canonical_json(a), canonical_json(b));
    // Upper case before lower case, then non-ASCII: UTF-16 unit order.
    EXPECT_EQ(canonical_json(a), QStringLiteral(R"({"B":1.5,"a":"\u00E9\n","b":[1,{"x":null,"y":true}],"\u00E9":0})"));
    // Sorting stops at object members: the order of array elements carries meaning and must
    // survive, and so must the difference between the number 1 and the string "1".
    EXPECT_NE(canonical_json(json(R"([1,2])")), canonical_json(json(R"([2,1])")));
    EXPECT_NE(canonical_json(json(R"({"a":1})")), canonical_json(json(R"({"a":"1"})")));
}

TEST(ServiceAccess, TokensAndHashes)
{
    // A widely known SHA-256 example, which fixes both the algorithm and the lower-case hex form
    // that token and link checks compare against.
    EXPECT_EQ(sha256_hex(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    const QString token = new_access_token();
    EXPECT_TRUE(is_access_token(token));
    EXPECT_NE(token, new_access_token());
    const QString hash = sha256_hex(token);
    EXPECT_TRUE(token_matches(token, hash));
    EXPECT_FALSE(token_matches(new_access_token(), hash));
    EXPECT_FALSE(token_matches(token.toUpper(), hash));
    // The stored hash is compared exactly: upper-case digits do not match, and 63 of the 64 digits
    // are not accepted as a prefix.
    EXPECT_FALSE(token_matches(token, hash.toUpper()));
    EXPECT_FALSE(token_matches(token, hash.left(63)));
    EXPECT_FALSE(token_matches(hash, hash)); // the hash itself opens nothing

    EXPECT_TRUE(is_service_id(QStringLiteral("a-Z_09")));
    // The id length limit is 128, tested on both sides of the boundary; the dot and the accented
    // letter below show that ids stay within ASCII letters, digits, "-" and "_".
    EXPECT_TRUE(is_service_id(QString(128, QLatin1Char('x'))));
    EXPECT_FALSE(is_service_id(QString(129, QLatin1Char('x'))));
    EXPECT_FALSE(is_service_id(QString()));
    EXPECT_FALSE(is_service_id(QStringLiteral("a.b")));
    EXPECT_FALSE(is_service_id(QStringLiteral("é")));
}

struct NormalizeCase {
    const char *options;
    // One field can hold either kind of result because a dumped record starts with a brace and an
    // error code does not.
    const char *result; // the record, or the error code
};

class ServiceNormalize : public testing::TestWithParam<NormalizeCase>
{};

// Success and refusal are folded into one string, so a case that should fail but returns a record
// shows that record in the message. Another exception type is not caught and fails the test. The
// HTTP status is not compared here.
TEST_P(ServiceNormalize, Case)
{
    const NormalizeCase &c = GetParam();
    QString outcome;
    try {
        outcome = QString::fromStdString(normalize_connection(json(c.options)).dump());
    } catch (const EkqServiceError &error) {
        outcome = error.code();
    }
    EXPECT_EQ(outcome, QString::fromUtf8(c.result)) << c.options;
}

#define NAME80 "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
// Adjacent literals are joined at compile time, so the arguments must be string literals. The
// member order matters, because the record is compared as dumped text; a field added to the
// normalized record has to be added here at the same place.
#define REC(name, access, scope, client, groups, sub, locked, create, move)                                            \
    "{\"schema\":4,\"name\":\"" name "\",\"access\":\"" access "\",\"scope_kind\":\"" scope "\",\"client\":\"" client  \
    "\",\"groups\":" groups ",\"sheets\":[],\"include_subfolders\":" sub ",\"include_locked\":" locked                 \
    ",\"allow_create_folders\":" create ",\"allow_move_folders\":" move "}"

// The name is trimmed before it is measured: 80 characters inside four spaces pass, 81 do not.
// Unknown members are dropped and repeated groups are kept. Flags that make no sense together are
// reset without an error: "include_locked" falls to false for chosen folders, "include_subfolders"
// rises to true for "all", and both folder permissions fall to false under "read" access or
// without subfolders. Groups given with "all", or none given with "folders", are refused as
// invalid_scope.
INSTANTIATE_TEST_SUITE_P(
    Options, ServiceNormalize,
    testing::Values(
        NormalizeCase{R"({"name":"  N  ","groups":["5"],"extra":1})",
                      REC("N", "read", "folders", "other", "[\"5\"]", "true", "false", "false", "false")},
        NormalizeCase{R"({"name":"  )" NAME80 R"(  ","groups":["5"]})",
                      REC(NAME80, "read", "folders", "other", "[\"5\"]", "true", "false", "false", "false")},
        NormalizeCase{R"({"name":")" NAME80 R"(1","groups":["5"]})", "invalid_connection"},
        NormalizeCase{R"({"name":"   ","groups":["5"]})", "invalid_connection"},
        NormalizeCase{R"({"groups":["5"]})", "invalid_connection"},
        NormalizeCase{R"({"name":"N","access":"write","groups":["5"]})", "invalid_connection"},
        NormalizeCase{R"({"name":"N","scope_kind":"All","groups":[]})", "invalid_connection"},
        NormalizeCase{R"({"name":"N","client":"Cursor","groups":["5"]})", "invalid_connection"},
        NormalizeCase{R"({"name":"N","client":"trae","groups":["5","5"]})",
                      REC("N", "read", "folders", "trae", "[\"5\",\"5\"]", "true", "false", "false", "false")},
        NormalizeCase{R"({"name":"N","scope_kind":"all","groups":["5"]})", "invalid_scope"},
        NormalizeCase{R"({"name":"N","groups":[]})", "invalid_scope"},
        NormalizeCase{R"({"name":"N"})", "invalid_scope"},
        NormalizeCase{R"({"name":"N","groups":["a.b"]})", "invalid_scope"},
        NormalizeCase{R"({"name":"N","groups":[5]})", "invalid_scope"},
        NormalizeCase{R"({"name":"N","groups":["5"],"include_locked":1})", "invalid_connection"},
        NormalizeCase{R"({"name":"N","groups":["5"],"include_locked":true})",
                      REC("N", "read", "folders", "other", "[\"5\"]", "true", "false", "false", "false")},
        NormalizeCase{R"({"name":"N","scope_kind":"all","groups":[],"include_locked":true,"include_subfolders":false})",
                      REC("N", "read", "all", "other", "[]", "true", "true", "false", "false")},
        NormalizeCase{R"({"name":"N","groups":["5"],"allow_create_folders":true,"allow_move_folders":true})",
                      REC("N", "read", "folders", "other", "[\"5\"]", "true", "false", "false", "false")},
        NormalizeCase{
            R"({"name":"N","access":"read_write","groups":["5"],"include_subfolders":false,"allow_create_folders":true})",
            REC("N", "read_write", "folders", "other", "[\"5\"]", "false", "false", "false", "false")},
        NormalizeCase{
            R"({"name":"N","access":"read_write","groups":["5"],"allow_create_folders":true,"allow_move_folders":false})",
            REC("N", "read_write", "folders", "other", "[\"5\"]", "true", "false", "true", "false")}));

TEST(ServiceAccess, NameLengthCountsUtf16Units)
{
    // 40 characters outside the basic plane are 80 UTF-16 units.
    QString name;
    // Each of these characters is stored as a surrogate pair, so 40 turns give a length of 80,
    // exactly the limit; the "x" added further down makes 81.
    for (int i = 0; i < 40; ++i)
        name += QString::fromUcs4(U"\U0001F600", 1);
    TkqJson options = {{"name", name.toStdString()}, {"groups", {"5"}}};
    EXPECT_NO_THROW(normalize_connection(options));
    options["name"] = (name + QLatin1Char('x')).toStdString();
    EXPECT_EQ(error_of([&] { normalize_connection(options); }), QStringLiteral("invalid_connection 400"));
    TkqJson many = {{"name", "N"}, {"groups", TkqJson::array()}};
    // The ids "0" to "100" make 101 groups, one over the limit. Erasing index 100 leaves 100,
    // which is accepted.
    for (int i = 0; i < 101; ++i)
        many["groups"].push_back(std::to_string(i));
    EXPECT_EQ(error_of([&] { normalize_connection(many); }), QStringLiteral("invalid_scope 400"));
    many["groups"].erase(100);
    EXPECT_NO_THROW(normalize_connection(many));
}

// The folder list: 0 Inbox; 10 > 11 > 12 with 11 locked; 20 locked > 21;
// 30 <-> 31 a loop; 40 under the Trash; 50 under a missing parent; 60 a root.
const char *kFolders = R"([
  {"id":"0","parent":"","locked":false},
  {"id":"10","parent":"","locked":false},{"id":"11","parent":"10","locked":true},{"id":"12","parent":"11","locked":false},
  {"id":"20","parent":"","locked":true},{"id":"21","parent":"20","locked":false},
  {"id":"30","parent":"31","locked":false},{"id":"31","parent":"30","locked":false},
  {"id":"1","parent":"","locked":false},{"id":"40","parent":"1","locked":false},
  {"id":"50","parent":"missing","locked":false},{"id":"60","parent":"","locked":false},
  {"id":"bad.id","parent":"","locked":false}])";

struct FoldersCase {
    const char *grant;
    // Sorting is by text, not by number, so ids of different lengths must be listed in text order.
    const char *folders; // sorted, comma-separated
};

class ServiceAuthorizedFolders : public testing::TestWithParam<FoldersCase>
{};

TEST_P(ServiceAuthorizedFolders, Case)
{
    const FoldersCase &c = GetParam();
    // The folders come back as a set with no fixed order; sorting them makes the joined text
    // comparable.
    QStringList ids = authorized_folders(json(kFolders), json(c.grant)).values();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.join(QLatin1Char(',')), QString::fromLatin1(c.folders)) << c.grant;
}

// Naming folder 10 with subfolders opens 11 and 12 although 11 is locked: a choice by hand reaches
// through locks. Under "all" without locked folders, a lock cuts off its whole branch, so 11 takes
// 12 with it and 20 takes 21, leaving 0, 10 and 60. The loop, the Trash and its child, the folder
// with a missing parent and the unknown id 2 open nothing even when named. "bad.id" is absent from
// the "all" results too, since its dot makes it no valid id.
INSTANTIATE_TEST_SUITE_P(
    Grants, ServiceAuthorizedFolders,
    testing::Values(
        FoldersCase{R"({"schema":4,"scope_kind":"folders","groups":["10"],"include_subfolders":true})", "10,11,12"},
        FoldersCase{R"({"schema":4,"scope_kind":"folders","groups":["10"],"include_subfolders":false})", "10"},
        FoldersCase{R"({"schema":4,"scope_kind":"folders","groups":["11"],"include_subfolders":false})", "11"},
        FoldersCase{R"({"schema":4,"scope_kind":"folders","groups":["20","0"],"include_subfolders":true})", "0,20,21"},
        FoldersCase{
            R"({"schema":4,"scope_kind":"folders","groups":["30","40","50","1","2"],"include_subfolders":true})", ""},
        FoldersCase{R"({"schema":4,"scope_kind":"all","groups":[],"include_subfolders":true,"include_locked":false})",
                    "0,10,60"},
        FoldersCase{R"({"schema":4,"scope_kind":"all","groups":[],"include_subfolders":true,"include_locked":true})",
                    "0,10,11,12,20,21,60"},
        // another schema is not "all"
        FoldersCase{R"({"schema":3,"scope_kind":"all","groups":[],"include_subfolders":true,"include_locked":true})",
                    ""}));

TEST(ServiceAccess, ValidateFolderName)
{
    EXPECT_EQ(validate_folder_name(QStringLiteral("  Notes  ")), QStringLiteral("Notes"));
    // "e" + combining acute becomes the one composed character.
    EXPECT_EQ(validate_folder_name(QStringLiteral("Caf") + QChar(u'e') + QChar(0x301)),
              QStringLiteral("Caf") + QChar(0xE9));
    EXPECT_EQ(validate_folder_name(QString(128, QLatin1Char('a'))).size(), 128);
    // The space-padded dot shows that the reserved names are checked after trimming. Besides both
    // slashes, the list covers a tab, DEL (127) and the Unicode line and paragraph separators.
    for (const QString &bad : {QString(129, QLatin1Char('a')),
                               QString(),
                               QStringLiteral("   "),
                               QStringLiteral(" . "),
                               QStringLiteral(".."),
                               QStringLiteral("a/b"),
                               QStringLiteral("a\\b"),
                               QStringLiteral("a\tb"),
                               QStringLiteral("a") + QChar(127),
                               QStringLiteral("a") + QChar(0x2028),
                               QStringLiteral("a") + QChar(0x2029)})
        EXPECT_EQ(error_of([&] { validate_folder_name(bad); }), QStringLiteral("invalid_name 400"))
            << bad.toStdString();
}

TEST(ServiceAccess, ParseDocumentUrl)
{
    const QString account = QStringLiteral("user-7");
    // A link carries the hash of the account id, so it resolves only for the account it was made
    // for.
    const QString hash = sha256_hex(account);
    EXPECT_EQ(parse_document_url(QStringLiteral("nivra://document/abc_1?account=") + hash, account),
              QStringLiteral("abc_1"));
    // Scheme and host are matched without regard to case, as is usual for URLs, while the first
    // link below shows that the hash must be lower case.
    EXPECT_EQ(parse_document_url(QStringLiteral("NIVRA://Document/abc?account=") + hash, account),
              QStringLiteral("abc"));
    // Each link differs from the valid form in one respect, and the answer is an empty id, not an
    // exception. The sixth adds one character after the hash, so a match on its beginning is not
    // enough.
    for (const QString &link : {QStringLiteral("nivra://document/abc?account=") + hash.toUpper(),
                                QStringLiteral("nivra://document/abc?account=") + sha256_hex(QStringLiteral("other")),
                                QStringLiteral("nivra://document/?account=") + hash,
                                QStringLiteral("nivra://document/a.b?account=") + hash,
                                QStringLiteral("nivra://documents/abc?account=") + hash,
                                QStringLiteral("nivra://document/abc?account=") + hash + QLatin1Char('x'),
                                QStringLiteral("nivra://document/abc")})
        EXPECT_TRUE(parse_document_url(link, account).isEmpty()) << link.toStdString();
    // Without an account no link resolves, even one whose hash was computed from the same missing
    // account.
    EXPECT_TRUE(parse_document_url(QStringLiteral("nivra://document/abc?account=") + sha256_hex(QString()), QString())
                    .isEmpty());
}

} // namespace

} // namespace service_access_test
