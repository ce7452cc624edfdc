/*
 * Checks zipping and unzipping by round trips, with the command-line tools unzip and 7z as outside
 * judges, and by unpacking archives built straight through libzip with names, damage or sizes
 * chosen for one test. Extracted folders are compared as maps from relative path to bytes, so a
 * missing, extra or changed file fails the same check. Tests on the fixture share its source tree,
 * built anew for each of them; the others build what they need in their own temporary folders.
 * Both tools must be installed, or the checks that expect exit code 0 fail.
 */
#include "core/zip_utils.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace zip_utils_test {

namespace {

void make_file(const QString &path, const QByteArray &bytes)
{
    // Missing parent folders are made first, so a test can name a nested path directly. The
    // assertion below returns from this helper only: the test is marked as failed but runs on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one, so checks that a file is absent
    // use QFileInfo::exists instead.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below the folder, by relative path, with its bytes.
QMap<QString, QByteArray> tree_of(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    // Hidden is needed for names with a leading dot, such as the fixture's .rels. Folders
    // themselves are not listed, so an empty one leaves no trace in the map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(folder).relativeFilePath(path), read_file(path));
    }
    // A QMap keeps its keys sorted, which lets tests compare keys() with a literal list written in
    // sorted order.
    return tree;
}

struct ToolResult {
    // Stays -1 when the tool did not start, ran out of time or crashed.
    int exit_code = -1;
    QString output;
};

// Standard error is merged into the output, so a failed check can print all the tool said. A check
// for a non-zero code also passes on -1, so it proves something only beside a check that the same
// tool returns 0.
ToolResult run_tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolResult r;
    if (!p.waitForFinished(60000))
        return r;
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

bool unzip_file_to_folder(const QString &zip, const QString &folder, const QString &password,
                          const QString &mask = QString())
{
    QFile f(zip);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The device must stay open during the call; the local file closes itself afterwards.
    return unzip_to_folder(&f, folder, password, mask);
}

// An archive with exactly the given entry names, as an attacker would make it.
QByteArray archive_with_entries(const QList<QPair<QByteArray, QByteArray>> &entries,
                                zip_int32_t method = ZIP_CM_DEFLATE)
{
    // The archive is written to a temporary file and read back as bytes before this folder is
    // removed with it.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path() + "/crafted.zip");
    int error = 0;
    zip_t *za = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (za == nullptr)
        return {};
    for (const auto &[name, data] : entries) {
        // The last argument 0 leaves the bytes with the caller: libzip does not free them.
        zip_source_t *src = zip_source_buffer(za, data.constData(), data.size(), 0);
        const zip_int64_t idx = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_RAW);
        if (idx >= 0)
            zip_set_file_compression(za, idx, method, 0);
    }
    // Buffers must live until the archive is written.
    if (zip_close(za) != 0) {
        // A failed zip_close leaves the handle open, so it has to be discarded here. The caller
        // gets empty bytes.
        zip_discard(za);
        return {};
    }
    return read_file(QFile::decodeName(path));
}

// Gives each test a new source tree in src, one level below dir, so that archives and output
// folders can be put beside the tree without becoming part of it.
class ZipTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        src = dir.path() + "/src";
        QByteArray binary;
        // The bytes are computed so that each run gets the same content. The largest product,
        // 199999 * 7919 = 1583792081, still fits an int; a loop beyond about 271000 rounds would
        // overflow.
        for (int i = 0; i < 200000; ++i)
            binary.append(char((i * 7919) >> 3));
        make_file(src + "/nivra_sheet.db", "database bytes");
        make_file(src + "/images/a.png", binary);
        make_file(src + "/images/deep/b.png", QByteArray(5000, 'b'));
        make_file(src + "/_rels/.rels", "<Relationships/>");
        make_file(src + QString::fromUtf8("/\xC3\xA9\xE6\x96\x87.txt"), "unicode name");
        // An entry without content must come out as a file too, not be passed over.
        make_file(src + "/empty.txt", QByteArray());
    }
    QTemporaryDir dir;
    QString src;
};

} // namespace

// The third argument names a file of the tree with a backslash. Both name lists are sorted before
// they are compared, so the test shows that this file is neither lost nor doubled, but not at
// which place it is stored.
TEST_F(ZipTree, FolderRoundTripAndOutsideListing)
{
    const QString zip = dir.path() + "/out.zip";
    ASSERT_TRUE(zip_folder(src, zip, "_rels\\.rels", QString()));

    const ToolResult listed = run_tool("unzip", {"-Z1", zip});
    ASSERT_EQ(listed.exit_code, 0) << listed.output.toStdString();
    QStringList names = listed.output.split('\n', Qt::SkipEmptyParts);
    names.sort();
    // Only files are expected: an entry for a folder itself would be one name too many.
    QStringList expected = tree_of(src).keys();
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(run_tool("unzip", {"-tq", zip}).exit_code, 0);

    const QString out = dir.path() + "/out";
    ASSERT_TRUE(unzip_file_to_folder(zip, out, QString()));
    // The sources hold over 205000 bytes, so an archive that only stored them could not stay below
    // the limit that follows.
    EXPECT_EQ(tree_of(out), tree_of(src));
    // Deflate at work: the repetitive file shrinks.
    EXPECT_LT(QFileInfo(zip).size(), 150000);
}

TEST_F(ZipTree, ArchiveInsideTheZippedFolderLeavesItselfOut)
{
    const QString zip = src + "/self.zip";
    // The older archive lies in the folder before zipping starts, so a scan of the folder can come
    // across it.
    make_file(zip, "an older archive");
    ASSERT_TRUE(zip_folder(src, zip, QString(), QString()));
    const ToolResult listed = run_tool("unzip", {"-Z1", zip});
    ASSERT_EQ(listed.exit_code, 0);
    EXPECT_FALSE(listed.output.contains("self.zip"));
}

TEST_F(ZipTree, MasksPickFilesInOrder)
{
    const QString zip = dir.path() + "/masks.zip";
    ASSERT_TRUE(zip_masks(src, {"*.db", "images/*.png"}, zip, QString()));
    const ToolResult listed = run_tool("unzip", {"-Z1", zip});
    // The list is left unsorted because order is the point: entries follow the order of the masks.
    // The second mask also reaches into subfolders, and the deeper file comes before the one in
    // images itself.
    EXPECT_EQ(listed.output.split('\n', Qt::SkipEmptyParts),
              QStringList({"nivra_sheet.db", "images/deep/b.png", "images/a.png"}));
}

TEST_F(ZipTree, PasswordProtectedFolder)
{
    const QString zip = dir.path() + "/locked.zip";
    ASSERT_TRUE(zip_folder(src, zip, QString(), "5E07D2F8"));
    EXPECT_EQ(run_tool("unzip", {"-tq", "-P", "5E07D2F8", zip}).exit_code, 0);
    EXPECT_NE(run_tool("unzip", {"-tq", "-P", "wrong", zip}).exit_code, 0);

    const QString out = dir.path() + "/out";
    ASSERT_TRUE(unzip_file_to_folder(zip, out, "5E07D2F8"));
    EXPECT_EQ(tree_of(out), tree_of(src));

    // A wrong password skips the entries; the operation itself goes on.
    // The old encryption's check byte lets one wrong password in 256 open
    // an entry, and the checksum then refuses any entry with content: at
    // most the empty file can come out.
    const QString wrong = dir.path() + "/wrong";
    EXPECT_TRUE(unzip_file_to_folder(zip, wrong, "not it"));
    // If no entry came out, the map is empty and the loop has nothing to check, which is a pass.
    const QMap<QString, QByteArray> extracted = tree_of(wrong);
    for (auto it = extracted.cbegin(); it != extracted.cend(); ++it)
        EXPECT_TRUE(it.value().isEmpty()) << it.key().toStdString();
}

TEST_F(ZipTree, AesArchiveOfOneFile)
{
    const QString zip = dir.path() + "/one.zip";
    ASSERT_TRUE(zip_file_aes(src + "/images/a.png", zip, "secret"));

    const ToolResult listed = run_tool("7z", {"l", "-slt", zip});
    ASSERT_EQ(listed.exit_code, 0) << listed.output.toStdString();
    // The entry carries the bare file name, without the images folder it was read from.
    EXPECT_TRUE(listed.output.contains("Path = a.png"));
    EXPECT_TRUE(listed.output.contains("AES-256"));
    EXPECT_EQ(run_tool("7z", {"t", "-psecret", zip}).exit_code, 0);
    EXPECT_NE(run_tool("7z", {"t", "-pwrong", zip}).exit_code, 0);

    const QString out = dir.path() + "/out";
    ASSERT_TRUE(unzip_file_to_folder(zip, out, "secret"));
    EXPECT_EQ(read_file(out + "/a.png"), read_file(src + "/images/a.png"));

    // An empty password is refused rather than giving an archive without encryption. A missing
    // source fails as well and must leave no archive behind.
    EXPECT_FALSE(zip_file_aes(src + "/images/a.png", dir.path() + "/nopw.zip", QString()));
    EXPECT_FALSE(zip_file_aes(src + "/missing.png", dir.path() + "/missing.zip", "secret"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing.zip"));
}

TEST_F(ZipTree, ExclusionMaskAndSingleEntry)
{
    const QString zip = dir.path() + "/sheet.zip";
    ASSERT_TRUE(zip_folder(src, zip, QString(), "pw"));

    const QString out = dir.path() + "/out";
    // The last argument is a mask of files to leave out, so everything but the database is
    // extracted.
    ASSERT_TRUE(unzip_file_to_folder(zip, out, "pw", "nivra_sheet.db"));
    EXPECT_FALSE(QFileInfo::exists(out + "/nivra_sheet.db"));
    EXPECT_TRUE(QFileInfo::exists(out + "/images/deep/b.png"));

    // One open device serves all the calls below without being rewound, so each must find the
    // archive wherever the one before left the position.
    QFile in(zip);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString db = dir.path() + "/copy.db";
    EXPECT_TRUE(unzip_entry_to_file(&in, "nivra_sheet.db", db, "pw"));
    EXPECT_EQ(read_file(db), QByteArray("database bytes"));
    // Backslashes in the wanted name match an entry stored with slashes. The 5000 bytes replace
    // the 14 written to the same file before.
    EXPECT_TRUE(unzip_entry_to_file(&in, "images\\deep\\b.png", db, "pw"));
    EXPECT_EQ(read_file(db), QByteArray(5000, 'b'));

    // A failure leaves the user's file as it was, and no file where none was.
    const QString missing = dir.path() + "/missing.db";
    EXPECT_FALSE(unzip_entry_to_file(&in, "no_such_entry", missing, "pw"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(unzip_entry_to_file(&in, "nivra_sheet.db", db, "nope"));
    EXPECT_FALSE(unzip_entry_to_file(&in, "no_such_entry", db, "pw"));
    EXPECT_EQ(read_file(db), QByteArray(5000, 'b'));
    // The pattern would also show a working file left beside the target under a longer name.
    EXPECT_EQ(QDir(dir.path()).entryList({"copy.db*"}, QDir::Files | QDir::Hidden), QStringList({"copy.db"}));
}

TEST(Zip, EntriesNeverLandOutsideTheTarget)
{
    QTemporaryDir dir;
    // The target lies one level below dir, so an entry that climbs out by one step lands where
    // tree_of(dir.path()) sees it.
    const QString target = dir.path() + "/target";
    const QByteArray bytes = archive_with_entries({
        {"../evil1.txt", "x"},
        {"/tmp/nivra-zip-slip-absolute.txt", "x"},
        {"a/../../evil2.txt", "x"},
        {"..\\evil3.txt", "x"},
        {"C:\\evil4.txt", "x"},
        {"ok/fine.txt", "fine"},
        {"./dot/./kept.txt", "kept"},
    });
    ASSERT_FALSE(bytes.isEmpty());
    QBuffer buffer;
    buffer.setData(bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Entries that would leave the target are skipped without failing the whole call, and single
    // dots in a path are simply dropped.
    EXPECT_TRUE(unzip_to_folder(&buffer, target, QString(), QString()));

    EXPECT_EQ(tree_of(dir.path()).keys(), QStringList({"target/dot/kept.txt", "target/ok/fine.txt"}));
    // This path is outside the temporary folder, so a file left there by an earlier failed run
    // keeps the test failing until it is deleted.
    EXPECT_FALSE(QFileInfo::exists("/tmp/nivra-zip-slip-absolute.txt"));
}

TEST(Zip, NeverWritesThroughALinkInTheTarget)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = dir.path() + "/target";
    ASSERT_TRUE(QDir().mkpath(target));
    // Two kinds of link are tried: a folder link on the way to a new file, and below it a link in
    // place of the file itself. Both lead to a second temporary folder, where a write would show.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(target + "/images").constData()), 0);
    make_file(outside.path() + "/victim.txt", "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path() + "/victim.txt").constData(),
                        QFile::encodeName(target + "/victim.txt").constData()),
              0);

    QBuffer buffer;
    buffer.setData(archive_with_entries({{"images/new.png", "x"}, {"victim.txt", "overwritten"}, {"plain.txt", "ok"}}));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unzip_to_folder(&buffer, target, QString(), QString()));
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files) == QStringList({"victim.txt"}));
    EXPECT_EQ(read_file(outside.path() + "/victim.txt"), QByteArray("keep"));
    EXPECT_EQ(read_file(target + "/plain.txt"), QByteArray("ok"));
}

TEST(Zip, BrokenArchivesGiveFalse)
{
    QTemporaryDir dir;
    const QByteArray good = archive_with_entries({{"a.txt", QByteArray(3000, 'a')}});
    ASSERT_GT(good.size(), 60);
    // The halves and cuts remove the end record, 22 bytes at least, in whole or in part; without
    // it a reader cannot find the list of entries.
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("this is not an archive at all"),
        good.left(good.size() / 2),
        good.left(good.size() - 10),
        QByteArray(4096, '\xff'),
    };
    int n = 0;
    for (const QByteArray &input : inputs) {
        QBuffer buffer;
        buffer.setData(input);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const QString out = dir.path() + "/out" + QString::number(n++);
        // The counter has already moved on, so a failure on the first input, unpacked to out0, is
        // reported as 1.
        EXPECT_FALSE(unzip_to_folder(&buffer, out, QString(), QString())) << n;
        buffer.seek(0);
        EXPECT_FALSE(unzip_entry_to_file(&buffer, "a.txt", out + ".file", QString())) << n;
    }
    EXPECT_FALSE(unzip_to_folder(nullptr, dir.path() + "/null", QString(), QString()));
    QBuffer closed;
    closed.setData(good);
    // The data is a good archive, so the unopened device is the only reason to fail.
    EXPECT_FALSE(unzip_to_folder(&closed, dir.path() + "/closed", QString(), QString()));
}

TEST(Zip, DamagedEntryIsSkippedAndTheRestExtracted)
{
    const QByteArray pattern = "DAMAGE-ME-" + QByteArray(100, 'q');
    // Storing without compression keeps the pattern readable in the archive, so it can be found
    // and changed there.
    QByteArray bytes = archive_with_entries({{"bad.txt", pattern}, {"good.txt", "good"}}, ZIP_CM_STORE);
    const qsizetype at = bytes.indexOf(pattern);
    ASSERT_GE(at, 0);
    // Offset 20 lies past the 10-letter prefix, among the q's. The length stays the same, so only
    // the checksum can reveal the change.
    bytes[at + 20] = 'Z';

    QTemporaryDir dir;
    QBuffer buffer;
    buffer.setData(bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unzip_to_folder(&buffer, dir.path(), QString(), QString()));
    EXPECT_EQ(tree_of(dir.path()).keys(), QStringList({"good.txt"}));
}

TEST(Zip, ExtractionStopsAtItsLimits)
{
    // 4 MB of one letter deflate to a few kilobytes.
    const QByteArray big(4 * 1024 * 1024, 'z');
    QBuffer buffer;
    buffer.setData(archive_with_entries({{"a.txt", "small"}, {"big.txt", big}, {"c.txt", "c"}}));
    ASSERT_LT(buffer.data().size(), 64 * 1024);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QTemporaryDir dir;

    // Both limits are met exactly and still allowed: 3 entries, and 5 + 4194304 + 1 bytes, which
    // is big.size() + 6.
    EXPECT_TRUE(unzip_to_folder(&buffer, dir.path() + "/fits", QString(), QString(), {3, big.size() + 6}));
    EXPECT_EQ(tree_of(dir.path() + "/fits").keys(), QStringList({"a.txt", "big.txt", "c.txt"}));

    struct Case {
        const char *what;
        TkqUnzipLimits limits;
    };
    // Each case breaks a limit in its own way: one entry too many with ample bytes, a total 6
    // bytes short, and a total smaller than even the packed archive.
    const Case cases[] = {
        {"too many entries", {2, big.size() * 2}},
        {"inflates past the total", {3, big.size()}},
        {"archive larger than the total", {3, 100}},
    };
    for (const Case &test : cases) {
        const QString out = dir.path() + "/" + test.what;
        EXPECT_FALSE(unzip_to_folder(&buffer, out, QString(), QString(), test.limits)) << test.what;
        EXPECT_FALSE(QFileInfo::exists(out + "/big.txt")) << test.what;
    }

    const QString file = dir.path() + "/one.txt";
    EXPECT_TRUE(unzip_entry_to_file(&buffer, "big.txt", file, QString(), big.size()));
    EXPECT_EQ(QFileInfo(file).size(), big.size());
    // One byte below the entry's size is refused, and the file from the call before keeps its full
    // length.
    EXPECT_FALSE(unzip_entry_to_file(&buffer, "big.txt", file, QString(), big.size() - 1));
    EXPECT_EQ(QFileInfo(file).size(), big.size());
}

TEST(Zip, SequentialStreamIsReadUpToTheLimit)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + "/s.zip";
    make_file(zip, archive_with_entries({{"x/y.txt", "through a pipe"}}));
    // The content is only 14 bytes, so with a limit of 20 it is the archive read from the stream
    // that is too large. The default limit lets it through.
    for (const qint64 limit : {qint64(20), TkqUnzipLimits().max_total_bytes}) {
        QProcess cat;
        cat.start("cat", {zip});
        ASSERT_TRUE(cat.waitForFinished(30000));
        // Guards the point of the test: the device cannot seek, so the archive has to be collected
        // before it can be read.
        ASSERT_TRUE(cat.isSequential());
        EXPECT_EQ(unzip_to_folder(&cat, dir.path() + "/out", QString(), QString(), {10, limit}), limit > 20) << limit;
    }
    EXPECT_EQ(read_file(dir.path() + "/out/x/y.txt"), QByteArray("through a pipe"));
}

TEST(Zip, SpecialFilesAreLeftOutAndEmptyFoldersGiveEmptyArchives)
{
    QTemporaryDir dir;
    const QString src = dir.path() + "/src";
    ASSERT_TRUE(QDir().mkpath(src));
    const QString empty_zip = dir.path() + "/empty.zip";
    // A folder without files still gives an archive that exists and unpacks successfully to
    // nothing.
    ASSERT_TRUE(zip_folder(src, empty_zip, QString(), QString()));
    QFile empty(empty_zip);
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unzip_to_folder(&empty, dir.path() + "/out", QString(), QString()));

    make_file(src + "/real.txt", "real");
    // A plain open of a pipe for reading waits for a writer, so zipping has to pass it over or the
    // test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src + "/fifo").constData(), 0600), 0);
    const QString zip = dir.path() + "/special.zip";
    ASSERT_TRUE(zip_folder(src, zip, QString(), QString()));
    EXPECT_EQ(run_tool("unzip", {"-Z1", zip}).output.trimmed(), QString("real.txt"));

    EXPECT_FALSE(zip_folder(dir.path() + "/missing", dir.path() + "/m.zip", QString(), QString()));
    // The folder for the archive is not created on demand.
    EXPECT_FALSE(zip_folder(src, dir.path() + "/no/such/folder/x.zip", QString(), QString()));
}

} // namespace zip_utils_test
