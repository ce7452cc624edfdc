/*
 * Drives TkqDB against real database files and checks what it leaves on disk, in its tables and in
 * its errors. The usual path is to prepare a file or let TkqDB create one, open it, query through
 * its connection, close it by leaving a scope, then look at the file from outside or open it
 * again. The tests depend on two pieces of outside state, the data folder and the pass phrase
 * setting, so the objects that set them are declared before the TkqDB and outlive it. An open that
 * fails shows as working() being false rather than as an exception, which is why it is checked
 * before anything else is done with the database.
 */
#include "library/database.h"
#include "library/database_open_error.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "testing/db_fixtures.h"
#include "testing/db_shell_run.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRect>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace database_test {

namespace {

// Key of a library opened while no pass phrase is set. The array includes the closing zero byte,
// so code that hands it to sqlite3_key by length passes sizeof minus one; counting the zero would
// give a different key.
const char kPassPhrase[] = "7B41E5A0-2F98-4C17-B3D6-08E9F2A7C53B";

// Gives at most n bytes: fewer when the file is shorter, and none when it cannot be opened. A
// caller that checks for a difference should therefore check the size first, since an empty result
// differs from a header too.
QByteArray file_head(const QString &path, int n)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(n);
}

// Runs statements on an unkeyed (plain SQLite) file, as an older program
// version or another tool would have left it.
void make_plain_database(const QString &path, const QStringList &statements)
{
    // write_database answers with an error text, so an empty string means success; the empty key
    // and format 0 ask for a file without encryption. A failed ASSERT leaves this helper only, and
    // the calling test goes on.
    ASSERT_EQ(write_database(path, {}, 0, statements), QString());
}

// Hidden entries are listed as well, so a journal or half-finished copy left beside the library
// makes the comparison fail. Sorting by name keeps the result independent of the folder's own
// order.
QStringList data_folder_files(const TempDataDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList column_names(TkqDB &database, const QString &table)
{
    QStringList names;
    for (const TkqStringArray &row : db_query(database.connection(), "PRAGMA table_info(" + table + ")"))
        names << row.value(1);
    return names;
}

// First field of the first row. The value() calls fall back to an empty string when there is no
// row, and NULL reads as empty as well, so queries that must tell these cases apart use count(*)
// or COALESCE.
QString scalar(TkqDB &database, const QString &sql, const TkqStringArray &params = {})
{
    return db_query(database.connection(), sql, params).value(0).value(0);
}

// Names that a new library must have in sqlite_master. The check looks for each one separately, so
// order does not matter here and an additional object in the database does not fail it.
const QStringList kSchemaObjects = {"info",
                                    "groups",
                                    "sheets",
                                    "tags",
                                    "sheet_tags",
                                    "messages",
                                    "publishing_accounts",
                                    "attachments",
                                    "ai",
                                    "external_folders",
                                    "ai_chat",
                                    "sheets_history",
                                    "idx_folders_parent_folder",
                                    "idx_folders_parent_folder_rank",
                                    "idx_sheets_date",
                                    "idx_sheets_folder_rank_date",
                                    "idx_sheets_folder_rank_create_time",
                                    "idx_sheets_sync",
                                    "idx_sheets_sync_content",
                                    "idx_sheets_reset",
                                    "idx_tags_sync",
                                    "idx_tags_rank",
                                    "idx_sheet_tags_sync",
                                    "idx_sheet_tags_sheet",
                                    "idx_sheet_tags_tag",
                                    "idx_sheet_tags_active_sheet_tag",
                                    "idx_sheet_tags_active_tag_sheet",
                                    "idx_messages_time",
                                    "idx_publishing_accounts_type",
                                    "idx_attachments_sync",
                                    "idx_ai_requests_sync",
                                    "idx_ai_requests_ts",
                                    "idx_external_folders_key",
                                    "idx_ai_chat_need_sync",
                                    "idx_ai_chat_ai_key",
                                    "idx_sheets_history_sheet_guid",
                                    "idx_sheets_history_update_time",
                                    "service_group_generations",
                                    "service_writes",
                                    "service_events",
                                    "idx_service_events",
                                    "idx_service_events_time",
                                    "service_write_safety",
                                    "service_connection_usage",
                                    "service_activity",
                                    "idx_service_activity",
                                    "service_group_deleted",
                                    "service_group_inserted",
                                    "service_group_moved",
                                    "service_sheet_deleted",
                                    "service_search_text",
                                    "service_search_insert",
                                    "service_search_update",
                                    "service_search_delete",
                                    "service_search_folder_listing",
                                    "service_history_batches",
                                    "service_history_batch_insert",
                                    "service_history_batch_update",
                                    "service_history_batch_delete"};

// The "database/pass_phrase" setting while the object lives; the test main
// points the settings folder at a temporary one.
class PassPhraseSetting
{
public:
    // The QSettings object is a temporary that writes its changes out when it is destroyed at the
    // end of the statement, so the phrase is on disk before a TkqDB constructed afterwards looks
    // for it.
    explicit PassPhraseSetting(const QString &value) { settings().setValue("database/pass_phrase", value); }
    // Removes the key instead of putting an earlier value back, which returns later openings to
    // the built-in phrase. Two overlapping objects would therefore not nest: the end of the inner
    // one also ends the outer one's setting.
    ~PassPhraseSetting() { settings().remove("database/pass_phrase"); }

private:
    // QSettings cannot be copied or moved; returning it by value works because the object is
    // constructed directly in the caller's expression.
    static QSettings settings()
    {
        return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/nivra/nivra.conf",
                         QSettings::IniFormat);
    }
};

// Tells whether the key really decrypts the file. sqlite3_key accepts a wrong key without
// complaint, and the mistake shows at the first read, hence the count over sqlite_master. The file
// has to exist already: SQLite opens a missing path as a new empty database, on which the count
// succeeds with whatever key is given.
bool opens_with(const QString &path, const QByteArray &key)
{
    sqlite3 *db = nullptr;
    const bool opened = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                        sqlite3_key(db, key.constData(), static_cast<int>(key.size())) == SQLITE_OK &&
                        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Runs after a failed open too, because SQLite normally hands out a handle even then and it
    // has to be released.
    sqlite3_close_v2(db);
    return opened;
}

// Whether another thread could take the database lock right now.
bool lock_free_for_others(TkqDB &database)
{
    // The attempt needs a thread of its own. Asked from the thread that holds the lock, a
    // recursive mutex would grant it again and a plain one would be undefined behaviour. The
    // helper thread gives back what it took, and join() makes its write to the flag visible before
    // it is read.
    bool free = false;
    std::thread other([&] {
        free = database.lock().try_lock();
        if (free)
            database.lock().unlock();
    });
    other.join();
    return free;
}

} // namespace

// The first block has to close its database before the phrase is set, so that a file under the
// built-in key is what the next start finds. The two closing checks look at the file itself: the
// new phrase must open it and the old one must not, which rules out a start that merely fell back
// to the old key.
TEST(Database, AChangedPassPhraseReKeysALibraryMadeWithTheBuiltInOne)
{
    TempDataDir dir;
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        database.save_info("kept", "value");
    }
    ASSERT_TRUE(opens_with(dir.file("nivra.db"), kPassPhrase));
    PassPhraseSetting setting("a phrase of my own");
    // Start 0 meets a file still under the built-in key and has to re-key it; start 1 meets the
    // re-keyed file and has to open it directly. Reading the row both times shows that neither
    // path loses data.
    for (int start = 0; start < 2; ++start) {
        TkqDB database;
        ASSERT_TRUE(database.working()) << start;
        EXPECT_EQ(database.load_info("kept"), "value") << start;
    }
    EXPECT_TRUE(opens_with(dir.file("nivra.db"), "a phrase of my own"));
    EXPECT_FALSE(opens_with(dir.file("nivra.db"), kPassPhrase));
}

// Here one start has to change two things, the cipher format and the key. opens_with sets no
// cipher options, so its success at the end shows that the file is in the engine's default format
// as well as under the new phrase.
TEST(Database, AChangedPassPhraseReKeysALibraryOfTheEarlierCipherFormat)
{
    TempDataDir dir;
    ASSERT_EQ(write_database(dir.file("nivra.db"),
                             kPassPhrase,
                             3,
                             {"CREATE TABLE info (id INTEGER PRIMARY KEY ASC, key, value, UNIQUE(key))",
                              "INSERT INTO info (key, value) VALUES ('kept', 'value')"}),
              QString());
    PassPhraseSetting setting("a phrase of my own");
    for (int start = 0; start < 2; ++start) {
        TkqDB database;
        ASSERT_TRUE(database.working()) << start;
        EXPECT_EQ(database.load_info("kept"), "value") << start;
    }
    EXPECT_TRUE(opens_with(dir.file("nivra.db"), "a phrase of my own"));
    EXPECT_FALSE(opens_with(dir.file("nivra.db"), kPassPhrase));
    // Converting may need a second file while it runs; none may remain once the databases are
    // closed.
    EXPECT_EQ(data_folder_files(dir), QStringList{"nivra.db"});
}

// The built-in phrase is the one fallback a start may try. A library under a third phrase has to
// be refused whether the setting holds another phrase or is empty, and a refused start must not
// alter a byte of the file.
TEST(Database, ALibraryKeyedWithAnotherPhraseStaysClosedAndUntouched)
{
    TempDataDir dir;
    {
        PassPhraseSetting setting("first phrase");
        TkqDB database;
        ASSERT_TRUE(database.working());
        database.save_info("kept", "value");
    }
    QFile file(dir.file("nivra.db"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Closing here lets the same QFile be opened again later and read from its beginning for the
    // comparison.
    file.close();
    for (const char *phrase : {"second phrase", ""}) {
        // An empty setting means the built-in phrase.
        PassPhraseSetting setting(phrase);
        TkqDB database;
        EXPECT_FALSE(database.working()) << phrase;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_TRUE(opens_with(dir.file("nivra.db"), "first phrase"));
}

// The data folder does not exist yet, only the temporary root above it, so the first start has to
// create the folders as well as the library and give both private permissions. The path ends in a
// slash because file names are appended to it directly.
TEST(Database, TheDataFolderAndTheLibraryAreTheUsersAlone)
{
    QTemporaryDir root;
    const QString data = root.path() + "/share/NivraApp/";
    // This test sets the environment variable itself instead of using TempDataDir, so it keeps the
    // earlier value and puts it back at the end for the tests that follow.
    const QByteArray saved = qgetenv("NIVRA_DATA_DIR");
    qputenv("NIVRA_DATA_DIR", QFile::encodeName(data));
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        database.save_info("kept", "value");
    }
    EXPECT_EQ(entries_open_to_others(data), QStringList());
    // A folder and a library file that some other program opened up are
    // closed again at the next start.
    QFile::setPermissions(data, QFile::permissions(root.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QFile::setPermissions(data + "nivra.db", QFile::permissions(data + "nivra.db") | QFileDevice::ReadOther);
    // Proves that the permissions were really widened. Without this check the empty list after the
    // next start would also come out if setPermissions had done nothing.
    ASSERT_NE(entries_open_to_others(data), QStringList());
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
    }
    EXPECT_EQ(entries_open_to_others(data), QStringList());
    qputenv("NIVRA_DATA_DIR", saved);
}

// A re-key that is blocked has to fail the whole start, keep the file under its old key and give a
// reason through database_open_error(). The next start, with the same setting and no competitor,
// then completes it.
TEST(Database, AReKeyThatFailsIsReportedAndLeavesTheLibraryAsItWas)
{
    TempDataDir dir;
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        database.save_info("kept", "value");
    }
    PassPhraseSetting setting("a phrase of my own");
    {
        // Another writer holds the file: the re-key cannot write it now.
        sqlite3 *reader = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.file("nivra.db")).constData(), &reader), SQLITE_OK);
        sqlite3_key(reader, kPassPhrase, int(sizeof kPassPhrase - 1));
        // BEGIN IMMEDIATE takes the write lock at once but still lets others read. TkqDB can
        // therefore recognise the library with the built-in key and fails only when it comes to
        // write the re-keyed pages.
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN IMMEDIATE; SELECT count(*) FROM info;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        TkqDB database;
        EXPECT_FALSE(database.working());
        EXPECT_TRUE(database_open_error().contains("re-key")) << database_open_error().toStdString();
        // The lock has to be gone before the later start, which needs to write the file.
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(reader);
    }
    EXPECT_TRUE(opens_with(dir.file("nivra.db"), kPassPhrase));
    TkqDB database;
    ASSERT_TRUE(database.working());
    EXPECT_EQ(database.load_info("kept"), "value");
    EXPECT_TRUE(opens_with(dir.file("nivra.db"), "a phrase of my own"));
}

// Looks at a new library from three sides: through TkqDB, as raw bytes, and through a shell that
// is given the key or not.
TEST(Database, FirstOpenCreatesAnEncryptedFileWithTheWholeSchema)
{
    // The file as a user has it: keys derived at the engine's own strength.
    const EngineKeyStrength engine_strength;
    TempDataDir dir;
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        EXPECT_EQ(TkqDB::database_file_path(), dir.file("nivra.db"));
        // load_info_bool gives false for a key that is missing, so true here means that the first
        // open itself stored this setting.
        EXPECT_TRUE(database.load_info_bool("forget_folder_password"));
    }
    const QByteArray head = file_head(dir.file("nivra.db"), 16);
    // The size is checked first because an unreadable or short file would also differ from the
    // plain header. The header text is 15 characters and a zero byte, and the explicit length of
    // 16 keeps that zero in the comparison.
    ASSERT_EQ(head.size(), 16);
    EXPECT_NE(head, QByteArray("SQLite format 3\0", 16));

    const DbShellResult listing =
        run_db_shell(dir.file("nivra.db"),
                     QStringLiteral("PRAGMA key='%1';\nSELECT name FROM sqlite_master;\n").arg(kPassPhrase));
    ASSERT_EQ(listing.exit_code, 0) << listing.err.toStdString();
    const QStringList names = listing.lines();
    for (const QString &object : kSchemaObjects)
        EXPECT_TRUE(names.contains(object)) << object.toStdString();

    // Without the key the file reads as no database at all.
    const DbShellResult unkeyed = run_db_shell(dir.file("nivra.db"), "SELECT count(*) FROM sqlite_master;\n");
    // The refusal has to be complete: a failing exit code, the engine's own message, and no output
    // that could reveal something about the content.
    EXPECT_NE(unkeyed.exit_code, 0);
    EXPECT_TRUE(unkeyed.err.contains("file is not a database")) << unkeyed.err.toStdString();
    EXPECT_EQ(unkeyed.out, QString());
}

TEST(Database, LibraryOfTheEarlierCipherFormatIsMigratedKeepingItsRows)
{
    // The file as a user has it: keys derived at the engine's own strength.
    const EngineKeyStrength engine_strength;
    TempDataDir dir;
    ASSERT_EQ(write_database(dir.file("nivra.db"),
                             kPassPhrase,
                             3,
                             {"CREATE TABLE info (id INTEGER PRIMARY KEY ASC, key, value, UNIQUE(key))",
                              "INSERT INTO info (key, value) VALUES ('kept', 'ünïcode value')",
                              "CREATE TABLE sheets (id INTEGER PRIMARY KEY ASC, content TEXT, folder, original_folder, "
                              "create_time INTEGER, update_time INTEGER, rank INTEGER default 0, original_rank "
                              "INTEGER default 0, guid, version INTEGER, version_content INTEGER, pos INTEGER, fav "
                              "BOOLEAN, scroll_pos INTEGER, tags, notes, keywords, need_sync INTEGER, "
                              "need_sync_content INTEGER, summary TEXT, UNIQUE (guid))",
                              "INSERT INTO sheets (guid, content, need_sync) VALUES ('s1', 'old text', 0)"}),
              QString());
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        EXPECT_EQ(database.load_info("kept"), QString("ünïcode value"));
        EXPECT_EQ(scalar(database, "SELECT content FROM sheets WHERE guid = 's1'"), "old text");
        // The old table was written with 20 columns and the current one has 23, so the same start
        // that converts the cipher format also brings the schema up to date.
        EXPECT_EQ(column_names(database, "sheets").size(), 23);
    }
    EXPECT_EQ(data_folder_files(dir), QStringList{"nivra.db"});
    // Reads the file without TkqDB and with nothing but the key, so the converted library must
    // need no setting for the earlier format.
    const DbShellResult shell =
        run_db_shell(dir.file("nivra.db"),
                     QStringLiteral("PRAGMA key='%1';\nSELECT content FROM sheets;\n").arg(kPassPhrase));
    EXPECT_EQ(shell.exit_code, 0) << shell.err.toStdString();
    EXPECT_TRUE(shell.lines().contains("old text"));
    TkqDB reopened;
    ASSERT_TRUE(reopened.working());
    EXPECT_EQ(reopened.load_info("kept"), QString("ünïcode value"));
}

// The value of user_version is kept in the database header and not in a table, so encrypting by
// copying tables alone would lose it. Setting it to 7 beforehand and reading 7 afterwards covers
// that.
TEST(Database, PlainFileIsEncryptedInPlaceKeepingItsRows)
{
    TempDataDir dir;
    make_plain_database(dir.file("nivra.db"),
                        {"CREATE TABLE info (id INTEGER PRIMARY KEY ASC, key, value, UNIQUE(key))",
                         "INSERT INTO info (key, value) VALUES ('kept', 'ünïcode value')",
                         "PRAGMA user_version = 7"});
    // Confirms the starting point: if the helper had produced an encrypted file, the checks below
    // would pass without any encryption having taken place.
    ASSERT_EQ(file_head(dir.file("nivra.db"), 15), QByteArray("SQLite format 3"));
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        EXPECT_EQ(database.load_info("kept"), QString("ünïcode value"));
        EXPECT_EQ(scalar(database, "PRAGMA user_version"), "7");
    }
    EXPECT_NE(file_head(dir.file("nivra.db"), 15), QByteArray("SQLite format 3"));
    EXPECT_FALSE(QFile::exists(dir.file("nivra.db.encrypting")));
    TkqDB reopened;
    ASSERT_TRUE(reopened.working());
    EXPECT_EQ(reopened.load_info("kept"), QString("ünïcode value"));
}

// Builds one good encrypted file and one good plain file, and has unsound_database_files make the
// broken variants from their bytes. Each variant gets a folder of its own, so nothing left by one
// can influence the next, and its name appears in the failure message.
TEST(Database, FileThatIsNotASoundDatabaseStaysClosedAndUntouched)
{
    QByteArray keyed;
    {
        TempDataDir dir;
        // The unnamed object is destroyed at the semicolon, so the new library is complete and
        // closed when its bytes are read.
        TkqDB{};
        keyed = file_bytes(dir.file("nivra.db"));
    }
    QByteArray plain;
    {
        TempDataDir dir;
        make_plain_database(dir.file("nivra.db"),
                            {"CREATE TABLE info (id INTEGER PRIMARY KEY ASC, key, value)",
                             "INSERT INTO info (key, value) VALUES ('kept', 'x')"});
        plain = file_bytes(dir.file("nivra.db"));
    }
    for (const NamedBytes &c : unsound_database_files(plain, keyed)) {
        TempDataDir dir;
        ASSERT_TRUE(write_file(dir.file("nivra.db"), c.bytes));
        TkqDB database;
        EXPECT_FALSE(database.working()) << c.name;
        // The refused TkqDB still exists at this point, so both checks also cover files it might
        // hold open and not only what it leaves after closing.
        EXPECT_EQ(file_bytes(dir.file("nivra.db")), c.bytes) << c.name;
        EXPECT_EQ(data_folder_files(dir), QStringList{"nivra.db"}) << c.name;
    }
}

// After a failed open the info calls stay harmless: loading gives an empty string and saving
// returns without throwing. with_service_db throws instead, because its caller needs a connection
// to work with.
TEST(Database, ClosedDatabaseStoresNothingAndRefusesTheService)
{
    TempDataDir dir;
    ASSERT_TRUE(write_file(dir.file("nivra.db"), QByteArray(4096, 'x')));
    TkqDB database;
    ASSERT_FALSE(database.working());
    EXPECT_EQ(database.load_info("anything"), QString());
    database.save_info("anything", "ignored");

    bool called = false;
    try {
        database.with_service_db([&](sqlite3 *) { called = true; });
        FAIL() << "expected an error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Database unavailable");
    }
    // The exception has to come before the callback is entered; a callback that ran would have
    // been given the connection of a database that never opened.
    EXPECT_FALSE(called);
}

// The prepared file mixes old table layouts with rows in states that a start has to repair. Each
// row stands for one case, and the checks after the first open follow them one by one. The second
// open then has to find nothing left to change in the schema.
TEST(Database, OlderSchemaIsMigratedOnceAndRepairedAtEveryStart)
{
    TempDataDir dir;
    make_plain_database(
        dir.file("nivra.db"),
        {"CREATE TABLE groups (id INTEGER PRIMARY KEY ASC, parent_folder, original_parent, title, can_delete BOOLEAN, "
         "sort_type INTEGER default 0, rank INTEGER default 0, original_rank INTEGER default 0, create_time INTEGER, "
         "update_time INTEGER, expanded BOOLEAN, selected BOOLEAN, guid, icon, need_sync INTEGER, usn INTEGER, "
         "cur_sheet, UNIQUE (guid))",
         "INSERT INTO groups (guid, title, icon, need_sync) VALUES ('g1', 'Old', '', 0)",
         "INSERT INTO groups (guid, title, icon, need_sync) VALUES ('g2', 'New', NULL, 2)",
         "INSERT INTO groups (guid, title, icon, need_sync) VALUES ('1', 'Trash', NULL, 0)",
         "CREATE TABLE sheets (id INTEGER PRIMARY KEY ASC, content TEXT, folder, original_folder, create_time INTEGER, "
         "update_time INTEGER, rank INTEGER default 0, original_rank INTEGER default 0, guid, version INTEGER, "
         "version_content INTEGER, pos INTEGER, fav BOOLEAN, scroll_pos INTEGER, tags, notes, keywords, need_sync "
         "INTEGER, need_sync_content INTEGER, summary TEXT, UNIQUE (guid))",
         "INSERT INTO sheets (guid, content, need_sync) VALUES ('s1', 'uploading', 3)",
         "INSERT INTO sheets (guid, content, need_sync) VALUES ('s2', 'synced', 0)",
         // Dated 30 December 1899 by an earlier sync that had no creation time.
         "INSERT INTO sheets (guid, content, need_sync, create_time, update_time) VALUES ('s3', 'x', 0, "
         "-2209161600, 1700000000)",
         "INSERT INTO groups (guid, title, need_sync, create_time, update_time) VALUES ('g3', 'Old', 0, -2209161600, "
         "-2209161600)",
         "CREATE TABLE messages(id INTEGER PRIMARY KEY ASC, msg_id, timestamp INTEGER, build INTEGER, content, "
         "format, UNIQUE (msg_id))",
         "INSERT INTO messages (msg_id, content) VALUES ('m1', 'hello')",
         "CREATE TABLE attachments(id INTEGER PRIMARY KEY ASC, key, original_filename, need_sync INTEGER, err_count "
         "INTEGER default 0, UNIQUE(key))",
         "INSERT INTO attachments (key, need_sync) VALUES ('a', 3), ('b', -3), ('c', 0)",
         "CREATE TABLE sheets_history(id INTEGER PRIMARY KEY ASC, guid, sheet_guid, content TEXT, word_count "
         "INTEGER, update_time INTEGER, need_sync INTEGER, UNIQUE (guid))",
         "INSERT INTO sheets_history (guid, sheet_guid, content) VALUES ('h1', 's2', 'old text')"});

    QString schema_after_first_open;
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        // The old groups table has 17 columns; the one added is locked, which reads 0 for a folder
        // that existed before.
        EXPECT_EQ(column_names(database, "groups").size(), 18);
        EXPECT_EQ(scalar(database, "SELECT locked FROM groups WHERE guid = 'g1'"), "0");
        const QStringList sheet_columns = column_names(database, "sheets");
        EXPECT_EQ(sheet_columns.size(), 23);
        // The first 20 columns are the old ones, so mid(20) leaves just the added ones, in the
        // order in which they were appended.
        EXPECT_EQ(sheet_columns.mid(20), QStringList({"get_api_ver", "used_ai", "pin"}));
        EXPECT_EQ(
            db_query(database.connection(), "SELECT get_api_ver, used_ai, pin FROM sheets WHERE guid = 's2'").value(0),
            QStringList({"1", "0", "0"}));
        EXPECT_EQ(scalar(database, "SELECT once || ',' || shown FROM messages WHERE msg_id = 'm1'"), "1,0");
        // COALESCE lets the new column hold either NULL or 0 for old rows. The column still has to
        // exist, because otherwise the query itself fails.
        EXPECT_EQ(scalar(database, "SELECT COALESCE(service_protected, 0) FROM sheets_history WHERE guid = 'h1'"), "0");

        // Repairs: interrupted uploads retried, confirmed deletions gone,
        // icons given to ordinary folders only.
        EXPECT_EQ(scalar(database, "SELECT need_sync FROM sheets WHERE guid = 's1'"), "2");
        // Row a goes from 3 to 1, row b with -3 is deleted, and row c with 0 stays as it was.
        // Sheets differ here: their interrupted state 3 goes back to 2, as the check above shows.
        EXPECT_EQ(scalar(database, "SELECT group_concat(key || need_sync) FROM attachments ORDER BY key"), "a1,c0");
        // The text is the icon name followed by need_sync. g1 had an empty icon and need_sync 0,
        // so it gets icon-01 and is marked 1. g2 had a NULL icon and need_sync 2; it gets the same
        // icon but keeps its 2, so a mark that is already set is not lowered.
        EXPECT_EQ(scalar(database, "SELECT icon || need_sync FROM groups WHERE guid = 'g1'"), "icon-011");
        EXPECT_EQ(scalar(database, "SELECT icon || need_sync FROM groups WHERE guid = 'g2'"), "icon-012");
        EXPECT_EQ(scalar(database, "SELECT COALESCE(icon, 'none') FROM groups WHERE guid = '1'"), "none");
        // s3 has a usable update time, so its creation time is taken from there: -2209161600
        // becomes 1700000000.
        EXPECT_EQ(scalar(database, "SELECT create_time FROM sheets WHERE guid = 's3'"), "1700000000");
        // In g3 both times are the 1899 value, so neither can mend the other and both must be
        // replaced by something later. The two-argument min() picks the smaller, which makes one
        // comparison cover both. An empty result would convert to 0 and fail.
        EXPECT_GT(scalar(database, "SELECT min(create_time, update_time) FROM groups WHERE guid = 'g3'").toLongLong(),
                  1700000000);
        schema_after_first_open = scalar(database, "SELECT group_concat(sql, ';') FROM sqlite_master");
    }
    TkqDB reopened;
    ASSERT_TRUE(reopened.working());
    // The joined SQL text of the schema changes if a start adds a column or rewrites an object, so
    // equality means that the second start left the schema alone.
    EXPECT_EQ(scalar(reopened, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema_after_first_open);
    EXPECT_EQ(column_names(reopened, "sheets").size(), 23);
}

// The table already has get_api_ver and used_ai, giving 22 columns. SQLite refuses to add a column
// whose name exists, so the migration has to add just what is missing; pin then comes last because
// added columns are appended.
TEST(Database, SheetsTableWithTwentyTwoColumnsGainsOnlyPin)
{
    TempDataDir dir;
    make_plain_database(
        dir.file("nivra.db"),
        {"CREATE TABLE sheets (id INTEGER PRIMARY KEY ASC, content TEXT, folder, original_folder, create_time INTEGER, "
         "update_time INTEGER, rank INTEGER default 0, original_rank INTEGER default 0, guid, version INTEGER, "
         "version_content INTEGER, pos INTEGER, fav BOOLEAN, scroll_pos INTEGER, tags, notes, keywords, need_sync "
         "INTEGER, need_sync_content INTEGER, summary TEXT, get_api_ver INTEGER default 3, used_ai INTEGER default 5, "
         "UNIQUE (guid))"});
    TkqDB database;
    ASSERT_TRUE(database.working());
    const QStringList columns = column_names(database, "sheets");
    EXPECT_EQ(columns.size(), 23);
    EXPECT_EQ(columns.last(), "pin");
}

// Values of different types are stored and read back as text, so each typed load has to convert,
// and has to fall back to its default when the text does not fit.
TEST(Database, InfoStoreKeepsOneRowPerKeyAndConvertsTypes)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());

    database.save_info("k", "first");
    database.save_info("k", "second");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM info WHERE key = 'k'"), "1");
    EXPECT_EQ(database.load_info("k"), "second");

    database.save_info("flag", true);
    database.save_info("int", -42);
    // 2 to the power 40 does not fit into 32 bits, so this catches a path that narrows to int. The
    // 1 is widened before the shift because shifting a plain int that far is undefined.
    database.save_info("big", int64_t(1) << 40);
    database.save_info("rect", QRect(10, 20, 30, 40));
    database.save_info("bad", "x");
    EXPECT_EQ(database.load_info("flag"), "1");
    EXPECT_TRUE(database.load_info_bool("flag"));
    EXPECT_EQ(database.load_info_int("int"), -42);
    EXPECT_EQ(database.load_info_int64("big"), int64_t(1) << 40);
    // The text holds position and size. Written as edges, the same rectangle would read
    // 10,20,39,59, since Qt counts the right and bottom edge as the last pixel inside.
    EXPECT_EQ(database.load_info("rect"), "10,20,30,40");

    struct Case {
        const char *key;
        int int_no_def, int_def7;
        bool bool_no_def, bool_def_true;
    };
    // The key "bad" exists but holds "x", which is neither a number nor a truth value. It must
    // behave just like the missing key: 0 or false without a default, otherwise the default passed
    // in.
    for (const Case &c : {Case{"missing", 0, 7, false, true}, Case{"bad", 0, 7, false, true}}) {
        EXPECT_EQ(database.load_info_int(c.key), c.int_no_def) << c.key;
        EXPECT_EQ(database.load_info_int(c.key, 7), c.int_def7) << c.key;
        EXPECT_EQ(database.load_info_int64(c.key, 9), 9) << c.key;
        EXPECT_EQ(database.load_info_bool(c.key), c.bool_no_def) << c.key;
        EXPECT_EQ(database.load_info_bool(c.key, true), c.bool_def_true) << c.key;
    }
    EXPECT_EQ(database.load_info_def("missing", "dflt"), "dflt");
    // load_info_def treats a stored empty string like a missing key, so callers cannot use it to
    // tell the two apart.
    database.save_info("empty", "");
    EXPECT_EQ(database.load_info_def("empty", "dflt"), "dflt");
}

TEST(Database, DateTimeSettingsUseTheGeneralFloatText)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    // The pairs mark the limits of the format. At most 15 significant digits are kept, so a third
    // ends after fifteen 3s and a 15-digit whole number is still written out. Small values stay in
    // decimal form down to 0.00001, while 0.000001 turns into 1E-6; exponents carry neither a plus
    // sign nor padding zeros.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {45000.5, "45000.5"},
        {45000.25, "45000.25"},
        {0, "0"},
        {-1.5, "-1.5"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {1e20, "1E20"},
        {123456789012345.0, "123456789012345"},
        {1.0 / 3, "0.333333333333333"},
    };
    for (const auto &c : cases) {
        database.save_info("dt", c.value);
        EXPECT_EQ(database.load_info("dt"), c.text) << c.value;
    }
    database.save_info("dt", 45000.5);
    EXPECT_DOUBLE_EQ(database.load_info_datetime("dt"), 45000.5);
    // Text with a decimal comma has to load as well, here as 45000.25, although saving writes a
    // point.
    database.save_info("dt", "45000,25");
    EXPECT_DOUBLE_EQ(database.load_info_datetime("dt"), 45000.25);
    EXPECT_DOUBLE_EQ(database.load_info_datetime("missing"), 0);
}

// Expected values are built from local times, so reading the text as UTC would fail wherever the
// local offset is not zero. A text without a time means midnight at the start of that day.
TEST(Database, ServerDateTextsParseAsLocalDateTimes)
{
    TempDataDir dir;
    TkqDB database;
    const QDateTime noon(QDate(2024, 3, 5), QTime(12, 30, 15), Qt::LocalTime);
    EXPECT_DOUBLE_EQ(database.str_to_date("2024-03-05 12:30:15"), qdatetime_to_tdatetime(noon));
    EXPECT_DOUBLE_EQ(database.str_to_date("2024-03-05"),
                     qdatetime_to_tdatetime(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime)));
    EXPECT_EQ(tdatetime_to_qdatetime(database.str_to_date("2024-03-05 12:30:15")), noon);
    // 0.0 is the answer for text that cannot be read. 2024-02-30 has the right shape but names a
    // day that does not exist, since February 2024 has 29 days, so checking the pattern alone is
    // not enough.
    for (const char *bad : {"", "yesterday", "2024-02-30", "2024/03/05"})
        EXPECT_EQ(database.str_to_date(bad), 0.0) << bad;
}

TEST(Database, QueryFunctionsReportFailures)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    sqlite3 *c = database.connection();

    // The last argument decides whether changing no row counts as failure. The key "nothing" is
    // absent, so the same valid UPDATE fails with true and succeeds with false.
    EXPECT_FALSE(db_exec(c, "UPDATE info SET value = 'v' WHERE key = ?", {"nothing"}, true));
    EXPECT_TRUE(db_exec(c, "UPDATE info SET value = 'v' WHERE key = ?", {"nothing"}, false));
    EXPECT_FALSE(db_exec(c, "NOT SQL"));
    EXPECT_FALSE(db_exec(nullptr, "SELECT 1"));
    // db_query reports by exception where db_exec returns false, so its callers can tell an error
    // from an empty result.
    EXPECT_THROW(db_query(c, "NOT SQL"), EkqDatabaseError);
    // A write that fails while stepping is an error too, not an empty result.
    db_query(c, "INSERT INTO info (key, value) VALUES ('dup', '1')");
    // This statement prepares without trouble and breaks the unique key only when it runs, so the
    // result of stepping has to be checked too.
    EXPECT_THROW(db_query(c, "INSERT INTO info (key, value) VALUES ('dup', '2')"), EkqDatabaseError);
    // MIN over no rows still gives one row, holding NULL, and that arrives as an empty string.
    EXPECT_EQ(scalar(database, "SELECT MIN(rank) FROM sheets WHERE folder = 'none'"), "");
    // Parameters are bound, never pasted into the statement.
    const QString hostile = "x'); DROP TABLE info; --";
    database.save_info(hostile, hostile);
    EXPECT_EQ(database.load_info(hostile), hostile);
}

// Fills the tables with a row each and expects clear() to empty them while sparing two info keys.
// The similar name tag_order_usn is there to show that keys are kept by exact name, not by a
// common beginning.
TEST(Database, ClearKeepsOnlyTheInstallAndTagOrderKeys)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    sqlite3 *c = database.connection();
    database.save_info("last_installed_ver", "100");
    database.save_info("tag_order_sync_v2", "1");
    database.save_info("tag_order_usn", "5");
    database.save_info("theme", "dark");
    // The history row belongs to a sheet guid that is not in the table. Deleting a sheet removes
    // its own history by trigger, so a row for 's' could vanish that way; this one goes only if
    // clear() empties the history table itself.
    const QStringList fills = {
        "INSERT INTO groups (guid, need_sync) VALUES ('g', 0)",
        "INSERT INTO sheets (guid, content) VALUES ('s', 'text')",
        "INSERT INTO sheets_history (guid, sheet_guid) VALUES ('h', 'other')",
        "INSERT INTO tags (guid) VALUES ('t')",
        "INSERT INTO sheet_tags (sheet_guid, tag_guid) VALUES ('s', 't')",
        "INSERT INTO ai_chat (sheet_guid) VALUES ('s')",
        "INSERT INTO ai (key) VALUES ('k')",
        "INSERT INTO external_folders (folder_key) VALUES ('f')",
        "INSERT INTO publishing_accounts (uid) VALUES ('u')",
        "INSERT INTO attachments (key) VALUES ('a')",
        "INSERT INTO service_events (kind) VALUES ('request')",
        "INSERT INTO service_activity (operation) VALUES ('read')",
    };
    for (const QString &sql : fills)
        db_query(c, sql);
    // Counted after the folder was inserted, so its generation row is included. Clearing must
    // leave the number of these rows unchanged even though the folder goes.
    const QString generations_before = scalar(database, "SELECT count(*) FROM service_group_generations");

    database.clear();

    // The inner query sorts the keys before they are joined, which gives the text a fixed order to
    // compare with.
    EXPECT_EQ(scalar(database, "SELECT group_concat(key) FROM (SELECT key FROM info ORDER BY key)"),
              "last_installed_ver,tag_order_sync_v2");
    for (const char *table : {"groups",
                              "sheets",
                              "sheets_history",
                              "tags",
                              "sheet_tags",
                              "ai_chat",
                              "ai",
                              "external_folders",
                              "publishing_accounts",
                              "attachments",
                              "service_events",
                              "service_activity"})
        EXPECT_EQ(scalar(database, QStringLiteral("SELECT count(*) FROM %1").arg(table)), "0") << table;
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM service_group_generations"), generations_before);
}

// clear() empties service tables before the user's own tables and info, so a failure there must
// end it with the user's rows still in place. The error has to reach the caller, and the lock must
// be released on the way out.
TEST(Database, ClearStopsAtAFailingServiceTableAndReleasesTheLock)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    database.save_info("theme", "dark");
    for (const char *sql : {"INSERT INTO groups (guid) VALUES ('g')",
                            "INSERT INTO sheets (guid) VALUES ('s')",
                            "INSERT INTO tags (guid) VALUES ('t')",
                            "INSERT INTO attachments DEFAULT VALUES"})
        db_query(database.connection(), sql);
    // With the table gone, the statement that should empty it fails, which gives a failure at a
    // known step.
    db_query(database.connection(), "DROP TABLE service_activity");
    try {
        database.clear();
        FAIL() << "expected a service error";
    } catch (const EkqServiceError &e) {
        EXPECT_EQ(e.code(), "save_failed");
        EXPECT_EQ(e.http_status(), 500);
    }
    EXPECT_TRUE(lock_free_for_others(database));
    // The steps after the failing one did not run.
    EXPECT_EQ(database.load_info("theme"), "dark");
    for (const char *table : {"groups", "sheets", "tags", "attachments"})
        EXPECT_EQ(scalar(database, QString("SELECT count(*) FROM %1").arg(table)), "1") << table;
}

// Between begin_transaction and end_transaction the lock stays with the calling thread. save_info
// has to work inside that span without blocking on the lock and without releasing it early, for a
// new key as well as for one that exists.
TEST(Database, TransactionsHoldTheLockUntilCommitted)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    database.begin_transaction();
    database.save_info("a", "1");
    EXPECT_FALSE(lock_free_for_others(database));
    database.save_info("a", "3");
    EXPECT_FALSE(lock_free_for_others(database));
    database.end_transaction();
    EXPECT_TRUE(lock_free_for_others(database));
    EXPECT_EQ(database.load_info("a"), "3");
}

// Another program's connection to the library file, keyed as the program's.
class OutsideConnection
{
public:
    // Neither call reads the file's content, so a key that does not fit would show at the first
    // exec or scalar.
    explicit OutsideConnection(const QString &path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        sqlite3_key(m_db, kPassPhrase, int(sizeof(kPassPhrase) - 1));
    }
    ~OutsideConnection() { sqlite3_close_v2(m_db); }
    // Copies are ruled out because two objects would close the same handle.
    OutsideConnection(const OutsideConnection &) = delete;
    OutsideConnection &operator=(const OutsideConnection &) = delete;
    int exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // Starts from "(failed)", which remains when the statement fails or gives no row; a NULL
    // becomes an empty string instead. That keeps a failed query from passing for a real value.
    // With several rows, the last one stays.
    QString scalar(const char *sql)
    {
        QString value = QStringLiteral("(failed)");
        sqlite3_exec(
            m_db,
            sql,
            [](void *out, int, char **values, char **) {
                *static_cast<QString *>(out) = QString::fromUtf8(values[0] ? values[0] : "");
                // Zero tells SQLite to go on; another value would abort the statement with an
                // error.
                return 0;
            },
            &value,
            nullptr);
        return value;
    }

private:
    sqlite3 *m_db = nullptr;
};

// Covers two kinds of competition for the file: a reader with an open transaction must not block
// writes, and a short write lock must be waited out instead of failing the save. Afterwards the
// file has to be readable from outside while TkqDB is open, and stand alone once it is closed.
TEST(Database, AnotherProgramReadingOrBrieflyWritingTheFileFailsNoWriteOfTheProgram)
{
    TempDataDir dir;
    {
        TkqDB database;
        ASSERT_TRUE(database.working());
        {
            // A reader in the middle of its reading.
            OutsideConnection reader(dir.file("nivra.db"));
            ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
            // A plain BEGIN takes nothing yet; this first read fixes the state that the reader
            // sees. The count of 0 must therefore stay 0 after the new sheet is written, and turns
            // to 1 only once the transaction has ended.
            ASSERT_EQ(reader.scalar("SELECT count(*) FROM sheets"), "0");
            EXPECT_FALSE(database.new_sheet_with_group("0", false, 0, QString(), QString(), false).isEmpty());
            database.save_info("written", "while read");
            EXPECT_EQ(database.load_info("written"), "while read");
            EXPECT_EQ(reader.scalar("SELECT count(*) FROM sheets"), "0") << "the reader keeps what it began with";
            ASSERT_EQ(reader.exec("COMMIT"), SQLITE_OK);
            EXPECT_EQ(reader.scalar("SELECT count(*) FROM sheets"), "1");
        }
        {
            // A writer holding the write lock for a moment.
            OutsideConnection writer(dir.file("nivra.db"));
            ASSERT_EQ(writer.exec("BEGIN IMMEDIATE"), SQLITE_OK);
            // The lock is released about 300 milliseconds later from a second thread, because the
            // main thread is by then inside save_info, waiting for it.
            std::thread release([&writer] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                writer.exec("COMMIT");
            });
            database.save_info("written", "after the lock");
            // Joining comes before the connection leaves its scope, since the thread still uses
            // it, and destroying a thread that was not joined ends the process.
            release.join();
            EXPECT_EQ(database.load_info("written"), "after the lock");
        }
        // An outside program sees every write while the program runs.
        const DbShellResult shell = run_db_shell(
            dir.file("nivra.db"),
            QStringLiteral("PRAGMA key='%1';\nSELECT value FROM info WHERE key = 'written';\n").arg(kPassPhrase));
        EXPECT_EQ(shell.exit_code, 0) << shell.err.toStdString();
        EXPECT_TRUE(shell.lines().contains("after the lock")) << shell.out.toStdString();
    }
    // Closed, the library is one file again.
    EXPECT_EQ(data_folder_files(dir), QStringList{"nivra.db"});
    TkqDB reopened;
    ASSERT_TRUE(reopened.working());
    EXPECT_EQ(reopened.load_info("written"), "after the lock");
}

// Folders carry a generation, a 32-character text that must stay the same through renames and
// ordinary moves and change when the folder goes to the trash. The second half follows the rows
// that hang on a sheet. The statements go straight to the connection, so the triggers have to do
// the work, not TkqDB methods.
TEST(Database, ServiceTriggersFollowSheetsAndFolders)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    sqlite3 *c = database.connection();
    auto generation = [&](const QString &guid) {
        return scalar(database, "SELECT generation FROM service_group_generations WHERE guid = ?", {guid});
    };

    EXPECT_EQ(generation("0").size(), 32);
    db_query(c, "INSERT INTO groups (guid, parent_folder, need_sync) VALUES ('a', '', 0), ('b', 'a', 0)");
    // b lies inside a, which lets one move of a show whether the rule reaches folders whose own
    // rows are not touched.
    const QString a = generation("a"), b = generation("b");
    ASSERT_EQ(b.size(), 32);

    db_query(c, "UPDATE groups SET title = 'renamed' WHERE guid = 'b'");
    EXPECT_EQ(generation("b"), b);
    db_query(c, "INSERT INTO groups (guid, parent_folder, need_sync) VALUES ('c', '', 0)");
    db_query(c, "UPDATE groups SET parent_folder = 'c' WHERE guid = 'a'");
    // Moving a from the top level into the ordinary folder c leaves its generation alone, so a
    // changed parent by itself is no reason to renew it.
    EXPECT_EQ(generation("a"), a);

    // Into the trash: the folder and everything below it are renewed, and
    // restoring does not bring the old generation back.
    db_query(c, "UPDATE groups SET parent_folder = '1' WHERE guid = 'a'");
    EXPECT_NE(generation("a"), a);
    EXPECT_NE(generation("b"), b);
    const QString trashed_b = generation("b");
    db_query(c, "UPDATE groups SET parent_folder = 'c' WHERE guid = 'a'");
    // Restoring must neither bring back the first value of b nor make a third one: what it
    // received in the trash stays.
    EXPECT_EQ(generation("b"), trashed_b);

    // A sheet's history, cached search text and history batch go with it.
    db_query(c, "INSERT INTO sheets (guid, content) VALUES ('s', 'one')");
    db_query(c, "INSERT INTO sheets_history (guid, sheet_guid, content) VALUES ('h', 's', 'zero')");
    db_query(c, "INSERT INTO service_search_text (sheet_guid, title) VALUES ('s', 'one')");
    db_query(c,
             "INSERT INTO service_history_batches (sheet_guid, account_id, grant_id, history_id, started_at) "
             "VALUES ('s', 'acc', 'g', 'h', 1)");
    // A changed position does not concern the text, so the cached entry survives; the content
    // change after it drops both the cached text and the history batch.
    db_query(c, "UPDATE sheets SET pos = 5 WHERE guid = 's'");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM service_search_text"), "1");
    db_query(c, "UPDATE sheets SET content = 'two' WHERE guid = 's'");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM service_search_text"), "0");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM service_history_batches"), "0");
    db_query(c, "DELETE FROM sheets WHERE guid = 's'");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM sheets_history"), "0");
}

// service_query and service_execute raise EkqServiceError with a code and an HTTP status, where
// db_query raises EkqDatabaseError. An ASSERT or FAIL inside the callback leaves only the
// callback, not the test.
TEST(Database, ServiceQueryTurnsFailuresIntoStorageErrors)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    database.with_service_db([](sqlite3 *c) {
        const TkqResults rows = service_query(c, "SELECT ?, NULL", {"v"});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0], QStringList({"v", ""}));
        try {
            service_query(c, "SELECT * FROM no_such_table");
            FAIL();
        } catch (const EkqServiceError &e) {
            EXPECT_EQ(e.code(), "storage_failed");
            EXPECT_EQ(e.http_status(), 500);
        }
        EXPECT_THROW(service_execute(c, "INSERT INTO no_such_table VALUES (1)"), EkqServiceError);
    });
}

// Four threads call db() at about the same time, and they must all receive the same object even
// when the first call is still creating it. Each thread writes its own array element, so the array
// needs no lock; i is captured by value because the loop goes on changing it.
TEST(Database, AccessorCreatesOneInstance)
{
    TempDataDir dir;
    TkqDB *seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] { seen[i] = &db(); });
    for (auto &t : threads)
        t.join();
    for (TkqDB *p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_TRUE(db().working());
    // Closes the shared instance while the temporary folder still exists. Left alive, it would
    // keep pointing at this folder when a later test calls db().
    free_db();
}

// SQLite knows an application-defined function only on the connection where it was registered, so
// the test asks through TkqDB's own. Empty search text matches the sheet, "world" finds "World"
// despite the capital, and "moon" finds nothing.
TEST(Database, SearchFunctionIsRegistered)
{
    TempDataDir dir;
    TkqDB database;
    ASSERT_TRUE(database.working());
    db_query(database.connection(), "INSERT INTO sheets (guid, content) VALUES ('s', 'Hello World')");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM sheets WHERE nivra_search(content, ?)", {""}), "1");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM sheets WHERE nivra_search(content, ?)", {"world"}), "1");
    EXPECT_EQ(scalar(database, "SELECT count(*) FROM sheets WHERE nivra_search(content, ?)", {"moon"}), "0");
}

} // namespace database_test
