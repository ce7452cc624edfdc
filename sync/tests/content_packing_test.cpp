/*
 * Checks how sheet text is packed into an encrypted one-entry zip archive, carried as Base64, and
 * unpacked again. The tests go from the round trip and the password to archives that must be
 * refused, then let an outside tool read the result. The last one reaches the same packing through
 * api_caller, which takes the user from the registered user manager. Refused input gives an empty
 * string, not an error.
 */
#include "sync/api_caller.h"
#include "sync/content_packing.h"
#include "sync/tests/zip_fixture.h"

#include "core/packed_text.h"
#include "core/user_mgr.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace content_packing_test {

namespace {

const QString user = QStringLiteral("5f2b7c0e9a1d4e3f8b6a7c5d");

} // namespace

TEST(ContentPacking, SheetTextSurvivesTheRoundTrip)
{
    const QString texts[] = {
        QStringLiteral("Plain sheet"),
        QStringLiteral("中文的内容，带标点。"),
        QStringLiteral("Emoji 😀👍🏽 and text"),
        QStringLiteral("first\n\n\nafter empty lines\n"),
        QString(20000, QLatin1Char('x')),
    };
    for (const QString &text : texts) {
        // Text is packed in two layers: pack_text first, then the archive around its trimmed
        // result. Unpacking has to undo them in the opposite order.
        const QString zip_content = pack_content(pack_text(text).trimmed(), user);
        ASSERT_FALSE(zip_content.isEmpty());
        EXPECT_EQ(zip_content, zip_content.trimmed());
        // The Base64 text must be one unbroken line, with no line breaks inserted by the encoder.
        EXPECT_FALSE(zip_content.contains(u'\n'));
        EXPECT_EQ(unpack_text(unpack_content(zip_content, user)), text);
    }
    // The entry holds whatever text it is given, as UTF-8.
    const QString direct = QStringLiteral("直接 😀\n\nx");
    EXPECT_EQ(unpack_content(pack_content(direct, user), user), direct);
}

// The password is never stored with the content, so the same user id has to give the same 64 hex
// digits each time, or earlier content could not be opened.
TEST(ContentPacking, PasswordIsAFixedDerivationOfTheUserId)
{
    const QString password = content_password(user);
    EXPECT_EQ(password.size(), 64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(password).hasMatch());
    EXPECT_EQ(content_password(user), password);
    EXPECT_NE(content_password(QStringLiteral("other")), password);
}

TEST(ContentPacking, AnythingButOurOneEntryUnpacksToNothing)
{
    const QByteArray text("packed-text");
    const QString password = content_password(user);
    const auto b64 = [](const QByteArray &bytes) { return base64_encode_bytes(bytes); };
    // Each case departs from a good archive in one respect. "Content" differs from the proper
    // entry name by its capital letter alone, and the 40 characters left by the cut decode to 30
    // bytes, which loses the directory at the archive's end.
    const struct {
        const char *what;
        QString packed;
    } cases[] = {
        {"empty", QString()},
        {"not Base64", QStringLiteral("@@not base64@@")},
        {"Base64 of no archive", b64("just some bytes")},
        {"another user", pack_content(QString::fromLatin1(text), QStringLiteral("another-user"))},
        {"another entry name", b64(make_zip({{QStringLiteral("Content"), text, password}}))},
        {"two entries",
         b64(make_zip({{QStringLiteral("content"), text, password}, {QStringLiteral("x"), text, password}}))},
        {"cut short", pack_content(QString::fromLatin1(text), user).left(40)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unpack_content(c.packed, user), QString()) << c.what;
    // The same archive with the one entry "content" opens.
    EXPECT_EQ(unpack_content(b64(make_zip({{QStringLiteral("content"), text, password}})), user),
              QString::fromLatin1(text));
}

TEST(ContentPacking, AnEntryLargerThanAnyPackedSheetTextUnpacksToNothing)
{
    // A few hundred kilobytes that would inflate to 100 MiB, more than the
    // packed form of the largest text ever unpacked.
    const QByteArray bomb(100 * 1024 * 1024, 'A');
    const QString packed = base64_encode_bytes(make_zip({{QStringLiteral("content"), bomb, content_password(user)}}));
    // The packed text stays below 1 MiB, so a limit on the incoming text alone would not stop it;
    // the size of the entry has to be looked at.
    ASSERT_LT(packed.size(), 1024 * 1024);
    EXPECT_EQ(unpack_content(packed, user), QString());
    // The same claim without the data behind it.
    const QByteArray small("packed-text");
    // Here the entry claims almost 4 GiB while holding 11 bytes of text, so the claimed size alone
    // must be enough for refusal.
    EXPECT_EQ(unpack_content(base64_encode_bytes(claim_size(
                                 make_zip({{QStringLiteral("content"), small, content_password(user)}}), 0xFFFFFF00u)),
                             user),
              QString());
}

TEST(ContentPacking, AnOutsideToolSeesOneAesEntryNamedContent)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("sheet.zip"));
    {
        // The inner block closes the file, which writes out its buffer before 7z opens the
        // archive.
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(base64_decode_bytes(pack_content(pack_text(QStringLiteral("Outside")).trimmed(), user)));
    }
    QProcess lister;
    lister.start(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    // Without 7z on the machine the process never starts, this wait returns false and the test
    // stops here.
    ASSERT_TRUE(lister.waitForFinished(60000));
    const QString listing = QString::fromUtf8(lister.readAllStandardOutput());
    EXPECT_EQ(listing.count(QStringLiteral("\nPath = ")), 2) << listing.toStdString(); // the archive, one entry
    EXPECT_TRUE(listing.contains(QLatin1String("\nPath = content\n"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QLatin1String("Encrypted = +"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QLatin1String("AES-256"))) << listing.toStdString();

    QProcess tester;
    // Testing decrypts the entry and checks it, so exit code 0 also proves that content_password
    // is the archive's real password. The -p switch takes the password without a space.
    tester.start(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-p") + content_password(user), archive});
    ASSERT_TRUE(tester.waitForFinished(60000));
    EXPECT_EQ(tester.exitCode(), 0) << tester.readAllStandardOutput().toStdString();
}

namespace {

// A user manager that is always signed in as the fixed user above, so that api_caller packs with a
// password the test can derive itself.
class NamedUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return user; }
};

} // namespace

TEST(ContentPacking, TheClientPacksUnderTheSignedInUser)
{
    NamedUser signed_in;
    // The manager is a local object registered by pointer, so it has to be unregistered before the
    // test returns.
    set_user_mgr(&signed_in);
    const QString packed = api_caller().pack_content(QStringLiteral("abc"));
    EXPECT_EQ(unpack_content(packed, user), QStringLiteral("abc"));
    EXPECT_EQ(api_caller().unpack_content(packed), QStringLiteral("abc"));
    set_user_mgr(nullptr);
    // The packed text is still good, as the two checks above show; with no user manager there is
    // no user to derive the password from, and the result is empty.
    EXPECT_EQ(api_caller().unpack_content(packed), QString());
}

} // namespace content_packing_test
