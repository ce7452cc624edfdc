/*
 * Checks that sheets go out to ".nivra" files and come back whole. Such a file is a zip archive
 * with NC in place of its first two bytes PK, holding a database, nivra_sheet.db, and pictures
 * under media/. Tests either export a sheet from the fixture's library and read it back, or build
 * a file by hand: sheet_folder() writes the database, pack() zips the folder and changes the
 * signature, and the result goes to TkqNivraFile. The imports answer through their return value
 * and a row of out parameters.
 */
#include "core/paths.h"
#include "core/sqlite/sql_open.h"
#include "core/zip_utils.h"
#include "library/external_sheet.h"
#include "library/groups.h"
#include "library/markdown_utils.h"
#include "library/nivra_file.h"
#include "library/tests/attachment_store_fixture.h"
#include "testing/db_fixtures.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <zip.h>

// Its own namespace: the tests of a folder share translation units.
namespace nivra_file_test {

namespace {

class NivraFileTest : public AttachmentStoreTest
{
protected:
    void TearDown() override
    {
        finalize_groups();
        AttachmentStoreTest::TearDown();
    }

    QString path(const QString &name) const { return m_files.path() + "/" + name; }

    // A PNG of the size, imported into the store; its key.
    QString stored_image(const QString &name, int w, int h)
    {
        const QString file = path(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns one. After a failure the helper goes on.
        EXPECT_TRUE(test_images::two_halves(w, h).save(file, "PNG"));
        const QString key = import(file, true);
        EXPECT_FALSE(key.isEmpty());
        return key;
    }

    // A ".nivra" file made from a folder holding what the file should hold.
    QString pack(const QString &folder, const QString &name)
    {
        const QString zip = path(name + ".zip");
        EXPECT_TRUE(zip_folder(folder, zip, QString(), nivra_file_password()));
        QByteArray bytes = file_bytes(zip);
        // Two bytes are exchanged for two, so the offsets stored in the archive stay right and
        // putting PK back gives an ordinary zip again.
        bytes[0] = 'N';
        bytes[1] = 'C';
        EXPECT_TRUE(write_file(path(name), bytes));
        return path(name);
    }

    // A folder with a sheet database made by the statements.
    QString sheet_folder(const QString &name, const QStringList &statements)
    {
        const QString folder = path(name) + "/";
        QDir().mkpath(folder);
        EXPECT_EQ(write_database(folder + "nivra_sheet.db", QByteArray(), 0, statements), "");
        return folder;
    }

    static QStringList sheet_row(const QString &values)
    {
        // The values fill the six columns of the INSERT in their order: ('t', 1, 1, 0, 'g', 0) is
        // content t, created 1, updated 1, rank 0, guid g, version 0. The other columns stay NULL,
        // apart from id, which SQLite assigns.
        return {"CREATE TABLE sheet (id INTEGER PRIMARY KEY ASC, content TEXT, folder, folder_name, create_time "
                "INTEGER, update_time INTEGER, rank INTEGER default 0, guid, version_content INTEGER, tags, notes, "
                "keywords, src)",
                "INSERT INTO sheet (content, create_time, update_time, rank, guid, version_content) VALUES " + values};
    }

    QTemporaryDir m_files;
};

TEST_F(NivraFileTest, ASheetWithTwoImagesComesBackIdentical)
{
    const QString a = stored_image("a.png", 40, 20);
    const QString b = stored_image("b.png", 10, 30);
    const QString content = "# Trip\nfirst ![img:" + a + "?a.png?40x20?small]\n![img:" + b + "?b.png?10x30?small] end";
    const QString guid = db().new_sheet_with_group("0", 3, content, false, 1000, 2000);
    ASSERT_FALSE(guid.isEmpty());

    const QString file = path("trip.nivra");
    ASSERT_TRUE(TkqNivraFile::export_single_sheet(guid, file));
    EXPECT_EQ(file_bytes(file).left(2), QByteArray("NC"));

    // The sheet is in the library already: the import offers to replace it.
    bool exists = false, same_version = false, full = false;
    QString read;
    int rank = 0;
    int64_t created = 0, updated = 0;
    EXPECT_FALSE(TkqNivraFile::import_sheet_from(file, true, exists, same_version, full, read, rank, created, updated));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(same_version);

    // With false as the second argument the sheet is read even though the library has it already.
    ASSERT_TRUE(TkqNivraFile::import_sheet_from(file, false, exists, same_version, full, read, rank, created, updated));
    EXPECT_FALSE(full);
    EXPECT_EQ(rank, 3);
    EXPECT_EQ(created, 1000);
    EXPECT_EQ(updated, 2000);
    TkqStringArray keys;
    TkqMarkdownUtils::get_all_images(read, keys);
    ASSERT_EQ(keys.size(), 2);
    EXPECT_NE(keys[0], a); // imported under new keys
    // The new keys make the two texts differ, so the old ones are put back first: the inner call
    // restores a, the outer one b. The rest of the text must then match to the letter.
    EXPECT_EQ(TkqMarkdownUtils::replace_image_keys(TkqMarkdownUtils::replace_image_keys(read, keys[0], a), keys[1], b),
              content);
    EXPECT_EQ(file_bytes(attachments().get_attachment_filename(keys[0], false)),
              file_bytes(attachments().get_attachment_filename(a, false)));
    EXPECT_EQ(file_bytes(attachments().get_attachment_filename(keys[1], false)),
              file_bytes(attachments().get_attachment_filename(b, false)));
}

TEST_F(NivraFileTest, WithPKRestoredAZipToolReadsTheEntries)
{
    const QString a = stored_image("a.png", 8, 8);
    const QString content = "pic ![img:" + a + "?a.png?8x8?small]";
    const QString guid = db().new_sheet_with_group("0", 0, content, false, 1, 1);
    ASSERT_TRUE(TkqNivraFile::export_single_sheet(guid, path("pic.nivra")));
    // A new file never replaces one of the same name.
    ASSERT_TRUE(TkqNivraFile::create_sheet_file("second", path("pic.nivra")));
    EXPECT_TRUE(QFileInfo::exists(path("pic (1).nivra")));

    QByteArray bytes = file_bytes(path("pic.nivra"));
    ASSERT_EQ(bytes.left(2), QByteArray("NC"));
    bytes[0] = 'P';
    bytes[1] = 'K';
    ASSERT_TRUE(write_file(path("plain.zip"), bytes));
    QProcess list;
    // -Z1 lists the bare names, one on each line. Names in such a zip are not encrypted, so no
    // password is needed here.
    list.start("unzip", {"-Z1", path("plain.zip")});
    ASSERT_TRUE(list.waitForFinished(30000));
    QStringList entries = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    entries.sort();
    EXPECT_EQ(entries, QStringList({"media/" + a, "nivra_sheet.db"}));

    // The entries are encrypted: with the password the inner database reads.
    QProcess extract;
    // -P gives the password and -o overwrites without asking, so unzip has no question to wait on.
    extract.start("unzip", {"-P", nivra_file_password(), "-o", path("plain.zip"), "-d", path("out")});
    ASSERT_TRUE(extract.waitForFinished(30000));
    EXPECT_EQ(extract.exitCode(), 0);
    QProcess refused;
    refused.start("unzip", {"-P", "wrong", "-o", path("plain.zip"), "-d", path("wrong")});
    ASSERT_TRUE(refused.waitForFinished(30000));
    EXPECT_NE(refused.exitCode(), 0);
    SqlConnection inner = open_untrusted_database(path("out/nivra_sheet.db"));
    const TkqResults rows = db_query(inner.get(), "SELECT content, version_content, length(guid) FROM sheet");
    ASSERT_EQ(rows.size(), 1);
    // 36 is the length of a UUID written with hyphens and without braces: 32 hex digits and 4
    // hyphens.
    EXPECT_EQ(rows[0], TkqStringArray({content, "0", "36"}));
    EXPECT_EQ(file_bytes(path("out/media/" + a)), file_bytes(attachments().get_attachment_filename(a, false)));
}

TEST_F(NivraFileTest, TheStreamGivesBackTheZipSignatureAndIsReadOnly)
{
    // A hex escape takes in all the hex digits that follow it; \x04 ends here because r is not
    // one. A text starting with a to f would have to be split off.
    ASSERT_TRUE(write_file(path("f.nivra"), "NC\x03\x04rest"));
    QFile file(path("f.nivra"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TkqNivraZipStream stream(&file);
    EXPECT_FALSE(stream.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    QByteArray read;
    for (char c = 0; stream.getChar(&c);)
        read.append(c);
    EXPECT_EQ(read, QByteArray("PK\x03\x04rest"));
    // Starts in the middle of the signature: position 1 has to give K, so the replacement must go
    // by the position in the file and not by the first read.
    ASSERT_TRUE(stream.seek(1));
    EXPECT_EQ(stream.read(3), QByteArray("K\x03\x04"));
    EXPECT_EQ(stream.write("xx"), -1);
    file.close();
    EXPECT_EQ(file_bytes(path("f.nivra")), QByteArray("NC\x03\x04rest"));
}

TEST_F(NivraFileTest, NamesFromAReceivedFileStayInsideTheirFolder)
{
    // A crafted archive: an entry that climbs out of the folder, and an image
    // key in the text that does too.
    const QString secret = path("secret.png");
    ASSERT_TRUE(test_images::two_halves(4, 4).save(secret, "PNG"));
    const QString db_folder =
        sheet_folder("crafted", sheet_row("('x ![img:../../secret.png?s?4x4?small]', 1, 1, 0, 'g', 0)"));
    // Built entry by entry, since a name with .. in it cannot come from zipping a folder.
    const QString zip_name = path("crafted.zip");
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(zip_name).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // libzip reads its sources at zip_close(), not when they are added, so the buffer has to live
    // until then; the last 0 given to zip_source_buffer() tells it not to free the buffer. sizeof
    // evil - 1 leaves out the closing zero, which makes 7 bytes.
    static const char evil[] = "escaped";
    zip_file_add(zip, "../evil", zip_source_buffer(zip, evil, sizeof evil - 1, 0), 0);
    // media/.. leads back to the unpacking folder and the second .. to the one above it, so this
    // name and the one before both point into the parent folder.
    zip_file_add(zip, "media/../../evil2", zip_source_buffer(zip, evil, sizeof evil - 1, 0), 0);
    zip_file_add(zip,
                 "nivra_sheet.db",
                 zip_source_file(zip, QFile::encodeName(db_folder + "nivra_sheet.db").constData(), 0, 0),
                 0);
    ASSERT_EQ(zip_close(zip), 0);
    QByteArray bytes = file_bytes(zip_name);
    bytes[0] = 'N';
    bytes[1] = 'C';
    ASSERT_TRUE(write_file(path("crafted.nivra"), bytes));

    const int stored_before = scalar("SELECT count(*) FROM attachments").toInt();
    bool exists = false, same_version = false, full = false;
    QString content;
    int rank = 0;
    int64_t created = 0, updated = 0;
    ASSERT_TRUE(TkqNivraFile::import_sheet_from(
        path("crafted.nivra"), false, exists, same_version, full, content, rank, created, updated));
    // The picture outside the file was not taken.
    EXPECT_EQ(content, "x ![img:../../secret.png?s?4x4?small]");
    EXPECT_EQ(scalar("SELECT count(*) FROM attachments").toInt(), stored_before);

    const QString work = path("work") + "/";
    TkqStringArray images;
    // Seen from the work folder, ../secret.png is the picture made above, so there is something to
    // find. It is left out, and that is no failure: the call returns true with an empty list.
    EXPECT_TRUE(TkqNivraFile::extract_sheet_attachments_from(
        path("crafted.nivra"), "![img:../secret.png?s?4x4?small]", work, images));
    EXPECT_TRUE(images.isEmpty());
    for (const QString &place : {temp_work_folder(), path(""), m_runtime.path() + "/"}) {
        EXPECT_FALSE(QFileInfo::exists(place + "evil")) << place.toStdString();
        EXPECT_FALSE(QFileInfo::exists(place + "evil2")) << place.toStdString();
    }
}

TEST_F(NivraFileTest, ReadsTimesInMillisecondsAndFilesWithoutASheetTable)
{
    // The creation time is in milliseconds and the update time in seconds, for the same moment:
    // 1700000000123 / 1000 gives 1700000000 with the 123 ms dropped, while the second value has to
    // stay as it is.
    const QString ms =
        pack(sheet_folder("ms", sheet_row("('text', 1700000000123, 1700000000, 7, 'g', 0)")), "ms.nivra");
    bool exists = false, same_version = false, full = false;
    QString content;
    int rank = 0;
    int64_t created = 0, updated = 0;
    ASSERT_TRUE(TkqNivraFile::import_sheet_from(ms, true, exists, same_version, full, content, rank, created, updated));
    EXPECT_EQ(created, 1700000000);
    EXPECT_EQ(updated, 1700000000);
    EXPECT_EQ(rank, 7);

    const QString bare = pack(sheet_folder("bare", {"CREATE TABLE other (x)"}), "bare.nivra");
    TDateTime create_time = 0, update_time = 0;
    const QString work = path("bare-work") + "/";
    ASSERT_TRUE(TkqNivraFile::extract_sheet_from(bare, work, content, create_time, update_time));
    // The variable still held "text" from the import above, so an empty string shows that it was
    // written and not just left alone.
    EXPECT_EQ(content, "");
    // TDateTime counts days, so 1.0 / 24 is one hour: the update time has to be about now, with
    // room for a slow run.
    EXPECT_NEAR(update_time, now_datetime(), 1.0 / 24);
    SqlConnection made = open_untrusted_database(work + "nivra_sheet.db");
    const TkqResults rows = db_query(made.get(), "SELECT length(guid), version_content FROM sheet");
    EXPECT_EQ(rows, TkqResults({{"36", "0"}}));
}

TEST_F(NivraFileTest, ASheetThatIsNoTableIsNotRead)
{
    // Views that never end: one that keeps giving rows, one that never
    // gives any.
    const QString columns = "'x' AS content, '' AS folder, '' AS folder_name, 1 AS create_time, 1 AS update_time, "
                            "0 AS rank, 'g' AS guid, 0 AS version_content, '' AS tags, '' AS notes, '' AS keywords, "
                            "'' AS src";
    // The recursion has no limit, so n counts 1, 2, 3 and on. With WHERE i < 0 added no row
    // passes, and SQLite would look for the first one without end. Stopping after one row would
    // therefore help in the first case but not in the second.
    const QString endless =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT " + columns + " FROM n";
    const struct {
        const char *name;
        QString view;
    } cases[] = {{"rows without end", "CREATE VIEW sheet AS " + endless},
                 {"no row ever", "CREATE VIEW sheet AS " + endless + " WHERE i < 0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = pack(sheet_folder(c.name, {c.view}), QString(c.name) + ".nivra");
        bool exists = false, same_version = false, full = false;
        QString content;
        int rank = 0;
        int64_t created = 0, updated = 0;
        EXPECT_FALSE(
            TkqNivraFile::import_sheet_from(file, false, exists, same_version, full, content, rank, created, updated));
        // Opened in a local folder it is a file without a sheet.
        TDateTime create_time = 0, update_time = 0;
        const QString work = path(QString(c.name) + "-work") + "/";
        ASSERT_TRUE(TkqNivraFile::extract_sheet_from(file, work, content, create_time, update_time));
        EXPECT_EQ(content, "");
        SqlConnection made = open_untrusted_database(work + "nivra_sheet.db");
        // Tables and views share one set of names in a SQLite schema, so a single row saying table
        // means the view is gone and a real table has its name.
        EXPECT_EQ(db_query(made.get(), "SELECT type FROM sqlite_master WHERE name = 'sheet'"), TkqResults({{"table"}}));
    }
}

TEST_F(NivraFileTest, FilesAreUnpackedOnDiskNotInTheRuntimeFolder)
{
    const QString key = "0123456789abcdef0123456789abcdef.png";
    const QString folder =
        sheet_folder("disk", sheet_row("('text ![img:" + key + "?pic.png?40x30?small]', 1, 1, 0, 'g', 0)"));
    QDir().mkpath(folder + "media");
    ASSERT_TRUE(test_images::two_halves(40, 30).save(folder + "media/" + key, "PNG"));
    const QString file = pack(folder, "with-image.nivra");
    QDir().mkpath(path("local"));
    // Copied into a folder of its own, so that listing the folder finds just this one file.
    ASSERT_TRUE(QFile::copy(file, path("local/s.nivra")));
    // The runtime folder, often memory, cannot take anything once the
    // attachment store runs.
    ASSERT_TRUE(attachments().enabled());
    // The order matters: the folder has to go before a plain file named nivra can be written, and
    // with that file in place the folder cannot be made again, so temp_work_folder() returns an
    // empty string.
    QDir(temp_work_folder()).removeRecursively();
    ASSERT_TRUE(write_file(m_runtime.path() + "/nivra", "in the way"));
    ASSERT_EQ(temp_work_folder(), QString());

    bool exists = false, same_version = false, full = false;
    QString content;
    int rank = 0;
    int64_t created = 0, updated = 0;
    EXPECT_TRUE(
        TkqNivraFile::import_sheet_from(file, false, exists, same_version, full, content, rank, created, updated));
    EXPECT_TRUE(content.startsWith("text ![img:")) << content.toStdString();
    EXPECT_FALSE(content.contains(key));
    EXPECT_FALSE(full);
    // A local folder's sheet file opens too, its pictures with it.
    TkqSheetList list;
    TkqExternalSheet::list_folder_sheets(path("local") + "/", list, {});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->content(), "text ![img:" + key + "?pic.png?40x30?small]");
    // A reference to the sheet held by the list, so the list may be cleared only after its last
    // use. The cast throws if the sheet is of another type.
    auto &sheet = dynamic_cast<TkqExternalSheet &>(*list[0]);
    sheet.make_attachments_ready();
    EXPECT_TRUE(QFileInfo(sheet.media_dir() + key).isFile());
    list.clear();
    QFile::remove(m_runtime.path() + "/nivra");
}

TEST_F(NivraFileTest, FilesThatAreNoSheetFilesAreRefused)
{
    QByteArray zip_bytes = file_bytes(pack(sheet_folder("ok", sheet_row("('t', 1, 1, 0, 'g', 0)")), "ok.nivra"));
    zip_bytes[0] = 'P';
    zip_bytes[1] = 'K';
    // Each case breaks at another point. The first is a good sheet file except for PK at its
    // start, so the signature alone must get it refused. The empty file has no signature, the
    // third ends right after it, and the last has NC with no archive behind it.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"plain zip", zip_bytes}, {"empty", QByteArray()}, {"signature only", "NC"}, {"junk", "NCjunkjunk"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(write_file(path("bad.nivra"), c.bytes));
        bool exists = false, same_version = false, full = false;
        QString content;
        int rank = 0;
        int64_t created = 0, updated = 0;
        TDateTime create_time = 0, update_time = 0;
        EXPECT_FALSE(TkqNivraFile::import_sheet_from(
            path("bad.nivra"), false, exists, same_version, full, content, rank, created, updated))
            << c.name;
        EXPECT_FALSE(
            TkqNivraFile::extract_sheet_from(path("bad.nivra"), path("bad-work"), content, create_time, update_time))
            << c.name;
    }
}

TEST_F(NivraFileTest, ExportsOfTwoSheetsWithOneTitleGetTwoFiles)
{
    const QString one = db().new_sheet_with_group("0", 0, "# Same\none", false, 1, 1);
    const QString two = db().new_sheet_with_group("0", 1, "# Same\ntwo", false, 1, 1);
    TkqStringArray failed;
    const QString out = path("export");
    QDir().mkpath(out);
    // The unknown guid makes the result false, yet the two sheets before it are written. It adds
    // one entry to failed, an empty string and not the guid.
    EXPECT_FALSE(TkqNivraFile::export_sheets({one, two, "no-such-sheet"}, out, failed));
    EXPECT_EQ(failed, TkqStringArray({""}));
    EXPECT_TRUE(QFileInfo::exists(out + "/Same.nivra"));
    // Both titles give the name Same, so the second file gets (1) before its suffix instead of
    // replacing the first.
    EXPECT_TRUE(QFileInfo::exists(out + "/Same (1).nivra"));
}

TEST_F(NivraFileTest, ASheetWhoseImageIsMissingIsNotExported)
{
    const QString guid =
        db().new_sheet_with_group("0", 0, "![img:0123456789abcdef0123456789abcdef.png?x?1x1?small]", false, 1, 1);
    EXPECT_FALSE(TkqNivraFile::export_single_sheet(guid, path("missing.nivra")));
    // A failed export leaves nothing behind, not even a file without the picture.
    EXPECT_FALSE(QFileInfo::exists(path("missing.nivra")));
}

} // namespace

} // namespace nivra_file_test
