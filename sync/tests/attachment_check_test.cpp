/*
 * Tests the check that a staged or downloaded attachment archive holds exactly the local file, and
 * the clean-up of the staging folders. The fixture writes a file of 100000 bytes and zips it under
 * a fixed key and password; each test then changes the archive, the local file or the way the
 * archive arrives. Arrival is covered in three steps: raw zip bytes, Base64 text collected in a
 * size-limited stream, and a download from a FakeCloud. Local trouble is reported apart from a bad
 * archive through local_error, so most archive tests preset that flag to the opposite of what they
 * expect.
 */
#include "sync/attachment_check.h"
#include "sync/tests/zip_fixture.h"

#include "core/packed_text.h"
#include "testing/fake_cloud.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

// Its own namespace: the tests of a folder share translation units.
namespace attachment_check_test {

namespace {

const QString key = QStringLiteral("0a1b2c3d4e5f.jpg");
const QString password = QStringLiteral("0123456789abcdef0123456789abcdef");

// Makes repeatable bytes. Adding i >> 8 keeps the 256-byte blocks from being identical: byte 0 is
// 0 and byte 256 is 1. The product is computed in int, which is wide enough here, since 99999 *
// 7919 is 791892081, but not for sizes much beyond 271000.
QByteArray picture(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + (i >> 8)) & 0xFF);
    return bytes;
}

// Creates missing parent folders first, so tests can name nested paths directly. A failed ASSERT
// leaves only this helper, not the calling test.
void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Holds the local file, its content and a matching archive. Tests derive their variants from
// copies, so good and content stay valid as the reference.
class AttachmentCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        local = folder.filePath(QStringLiteral("attachment.jpg"));
        content = picture(100000);
        write_file(local, content);
        good = make_zip({{key, content, password}});
    }

    QTemporaryDir folder;
    QString local;
    QByteArray content;
    QByteArray good;
};

} // namespace

// Each row differs from the valid archive in one respect. Letter case of the name, one changed bit
// or one missing byte is enough to fail, while the compression method does not matter.
TEST_F(AttachmentCheckTest, ArchiveMustHoldExactlyTheLocalFile)
{
    QByteArray longer = content + "tail";
    QByteArray tampered = good;
    tampered[500] = char(tampered[500] ^ 0x40);
    QByteArray changed = content;
    changed[5000] = char(changed[5000] ^ 1);
    const struct {
        const char *what;
        QByteArray archive;
        bool ok;
        const char *failure; // null: not checked
    } cases[] = {
        {"the staged archive", good, true, nullptr},
        {"stored without compression", make_zip({{key, content, password, ZIP_CM_STORE}}), true, nullptr},
        {"a second entry", make_zip({{key, content, password}, {QStringLiteral("x"), "x", password}}), false, nullptr},
        {"name in other letter case", make_zip({{key.toUpper(), content, password}}), false, nullptr},
        {"wrong password",
         make_zip({{key, content, QStringLiteral("ffffffffffffffffffffffffffffffff")}}),
         false,
         "Attachment password verification failed"},
        {"shorter data", make_zip({{key, content.left(99999), password}}), false, nullptr},
        {"longer data", make_zip({{key, longer, password}}), false, nullptr},
        {"one byte differs", make_zip({{key, changed, password}}), false, nullptr},
        {"enciphered data altered", tampered, false, "Attachment archive verification failed"},
        {"no archive", QByteArray("PK but not a zip at all"), false, "Attachment archive verification failed"},
        {"empty stream", QByteArray(), false, nullptr},
        // Longer data than the directory claims stops at the claimed size.
        {"directory claims the file's size",
         claim_size(make_zip({{key, longer, QString(), ZIP_CM_DEFLATE}}), quint32(content.size())),
         false,
         "Attachment verification stopped"},
    };
    for (const auto &c : cases) {
        // Preset to true because the local file is readable in all rows: the check must clear the
        // flag even when it rejects the archive.
        bool local_error = true;
        QString failure;
        EXPECT_EQ(verify_attachment_zip(c.archive, key, local, password, local_error, &failure), c.ok)
            << c.what << ": " << failure.toStdString();
        EXPECT_FALSE(local_error) << c.what;
        if (c.failure) {
            EXPECT_EQ(failure, QString::fromLatin1(c.failure)) << c.what;
        }
    }
}

// The stored name and the expected key are the same text here, so only the folder part can be the
// reason for the refusal.
TEST_F(AttachmentCheckTest, AStoredPathFailsEvenWhenTheNameMatches)
{
    const QString with_path = QStringLiteral("staging/") + key;
    bool local_error = true;
    EXPECT_FALSE(
        verify_attachment_zip(make_zip({{with_path, content, password}}), with_path, local, password, local_error));
    EXPECT_FALSE(local_error);
}

// A missing file and a folder in its place are both local errors, even though the archive is
// valid. The flag starts as false, so the check has to raise it.
TEST_F(AttachmentCheckTest, AnUnreadableLocalFileIsALocalError)
{
    const QString missing = folder.filePath(QStringLiteral("missing.jpg"));
    const QString directory = folder.filePath(QStringLiteral("a-folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(directory));
    for (const QString &path : {missing, directory}) {
        bool local_error = false;
        EXPECT_FALSE(verify_attachment_zip(good, key, path, password, local_error));
        EXPECT_TRUE(local_error) << path.toStdString();
    }
}

// The limit is inclusive: ten bytes fit into a stream of 10 and the eleventh throws. Negative
// sizes throw too, and set_size() reports its own message when asked to go beyond the limit.
TEST(AttachmentCheckStream, RefusesToGrowBeyondItsLimitOrWhenTold)
{
    TkqAttachmentCheckStream stream(10);
    stream.write("12345", 5);
    stream.write("67890", 5);
    EXPECT_EQ(stream.bytes(), QByteArray("1234567890"));
    try {
        stream.write("x", 1);
        ADD_FAILURE() << "no error";
    } catch (const TkqStreamError &error) {
        EXPECT_STREQ(error.what(), "Attachment verification stopped");
    }
    EXPECT_THROW(stream.write("x", -1), TkqStreamError);
    try {
        stream.set_size(11);
        ADD_FAILURE() << "no error";
    } catch (const TkqStreamError &error) {
        EXPECT_STREQ(error.what(), "Attachment verification size exceeded");
    }
    EXPECT_THROW(stream.set_size(-1), TkqStreamError);
    // Shrinking cuts the collected bytes and keeps the front, so 1234567890 becomes 1234.
    stream.set_size(4);
    EXPECT_EQ(stream.bytes(), QByteArray("1234"));

    int asked = 0;
    // The question is asked before the bytes are stored. The first write raises asked to 1 and
    // passes; the second raises it to 2, is refused and leaves the stream at its single byte.
    TkqAttachmentCheckStream stopping(100, [&asked] { return ++asked < 2; });
    stopping.write("a", 1);
    EXPECT_THROW(stopping.write("b", 1), TkqStreamError);
    EXPECT_EQ(stopping.bytes(), QByteArray("a"));
}

// The same collected text can be checked more than once, as the second call with a wrong password
// shows. Text that is not Base64 yields false rather than an exception.
TEST_F(AttachmentCheckTest, Base64StreamsAreDecodedFirst)
{
    TkqAttachmentCheckStream encoded(1 << 24);
    const QByteArray text = good.toBase64();
    encoded.write(text.constData(), text.size());
    EXPECT_TRUE(encoded.verify_base64_zip(key, local, password));
    EXPECT_FALSE(encoded.verify_base64_zip(key, local, QStringLiteral("wrong")));

    TkqAttachmentCheckStream garbage(1 << 24);
    garbage.write("not*base64!", 11);
    EXPECT_FALSE(garbage.verify_base64_zip(key, local, password));
}

// The download is a plain GET at the file base with a user agent and no-cache, but without
// Authorization or platform headers. Three calls leave three log entries, so neither bad content
// nor a missing file is tried again.
TEST_F(AttachmentCheckTest, RemoteCopyIsDownloadedWithoutTokenAndChecked)
{
    FakeCloud cloud;
    cloud.put_file(key.toStdString(), good.toBase64().toStdString());
    cloud.put_file("garbage", "this is not Base64 at all!");
    const QString base = cloud.attachment_base();
    const auto always = [] { return true; };

    EXPECT_TRUE(verify_remote_attachment(base + key, key, local, QStringLiteral("Nivra"), always, password));
    EXPECT_FALSE(verify_remote_attachment(
        base + QStringLiteral("garbage"), key, local, QStringLiteral("Nivra"), always, password));
    EXPECT_FALSE(verify_remote_attachment(
        base + QStringLiteral("missing"), key, local, QStringLiteral("Nivra"), always, password));
    const auto log = cloud.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/files/" + key.toStdString());
    EXPECT_EQ(log[0].header("User-Agent"), "Nivra");
    EXPECT_EQ(log[0].header("Cache-Control"), "no-cache");
    EXPECT_FALSE(log[0].has_header("Authorization"));
    EXPECT_FALSE(log[0].has_header("platform"));

    // A job that has already ended asks for nothing.
    cloud.clear_requests();
    EXPECT_FALSE(verify_remote_attachment(
        base + key, key, local, QStringLiteral("Nivra"), [] { return false; }, password));
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(AttachmentCheckTest, RemoteDownloadStopsAtItsLimitOrWhenTheJobEnds)
{
    FakeCloud cloud;
    // The limit grows with the local file: 2 * 100000 + 1048576 is 1248576 bytes. The scripted
    // answer of 512 MiB is far larger, so the download can end early only if the client breaks it
    // off.
    const qint64 limit = 2 * content.size() + 1048576;
    const long long huge = 512ll * 1024 * 1024;
    FakeCloud::Answer endless;
    endless.stream_bytes = huge;
    endless.content_type = "text/plain";
    cloud.script("GET", "/files/endless", endless);
    const QString url = cloud.attachment_base() + QStringLiteral("endless");

    EXPECT_FALSE(verify_remote_attachment(
        url, key, local, QStringLiteral("Nivra"), [] { return true; }, password));
    // What the sockets buffer aside, the transfer ended near the limit.
    EXPECT_GE(cloud.bytes_streamed(), limit);
    EXPECT_LT(cloud.bytes_streamed(), limit + 64ll * 1024 * 1024);

    // bytes_streamed() keeps counting over both downloads, so the second one is measured as a
    // difference.
    const long long before = cloud.bytes_streamed();
    std::atomic<int> asked{0};
    EXPECT_FALSE(verify_remote_attachment(
        url, key, local, QStringLiteral("Nivra"), [&asked] { return ++asked < 5; }, password));
    EXPECT_LT(cloud.bytes_streamed() - before, 64ll * 1024 * 1024);
    // The fifth question is the first to be answered with false. A count of exactly 5 shows that
    // nobody asks again after the refusal.
    EXPECT_EQ(asked.load(), 5);
}

// The needed list protects archives only in the given user's folder, so u1/a.zip stays and
// U2/a.zip goes. The staging list holds for every folder: C.tmp saves both u1/c.TMP and U2/c.tmp.
// Names, extensions and the user are compared without regard to case. A folder left empty, like
// u3, is removed, and files of other types stay.
TEST(PurgeStagedAttachments, KeepsWhatIsNeededAndLeavesLinksAlone)
{
    QTemporaryDir root_dir;
    QTemporaryDir outside_dir;
    const QString root = root_dir.path();
    const QString outside = outside_dir.path();
    const auto path = [&](const char *name) { return root + u'/' + QString::fromLatin1(name); };
    for (const char *name : {"u1/a.zip",
                             "u1/b.zip",
                             "u1/c.TMP",
                             "u1/notes.txt",
                             "U2/a.zip",
                             "U2/c.tmp",
                             "U2/d.ZIP",
                             "u3/x.zip",
                             "u3/y.tmp"})
        write_file(path(name), "z");
    write_file(outside + QStringLiteral("/far/y.zip"), "z");
    write_file(outside + QStringLiteral("/z.zip"), "z");
    // One link leads to a folder and one to a file, both outside the root. The purge must neither
    // follow the first nor remove either, so the targets are checked as well.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/far"), path("linked")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/z.zip"), path("u1/l.zip")));

    const TkqStringArray needed{QStringLiteral("A.ZIP")};
    const TkqStringArray staging{QStringLiteral("C.tmp")};
    purge_staged_attachments(root, QStringLiteral("U1"), &needed, &staging);

    const struct {
        const char *name;
        bool kept;
    } expected[] = {
        {"u1/a.zip", true},
        {"u1/b.zip", false},
        {"u1/c.TMP", true},
        {"u1/notes.txt", true},
        {"U2/a.zip", false},
        {"U2/c.tmp", true},
        {"U2/d.ZIP", false},
        {"u3/x.zip", false},
        {"u3/y.tmp", false},
        {"u3", false},
        {"u1/l.zip", true},
        {"linked", true},
    };
    // exists() follows a link to its target, so isSymLink() is asked too; a link whose target had
    // vanished would otherwise look deleted.
    for (const auto &e : expected)
        EXPECT_EQ(QFileInfo(path(e.name)).exists() || QFileInfo(path(e.name)).isSymLink(), e.kept) << e.name;
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/far/y.zip")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/z.zip")));

    // Without a user, every staged archive and temporary file goes.
    purge_staged_attachments(root, std::nullopt, nullptr, nullptr);
    // U2 has disappeared because its last file, c.tmp, is no longer protected. The System filter
    // makes the listing include links with missing targets too.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList({QStringLiteral("linked"), QStringLiteral("u1")}));
    EXPECT_EQ(QDir(path("u1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList({QStringLiteral("l.zip"), QStringLiteral("notes.txt")}));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/far/y.zip")));
}

} // namespace attachment_check_test
