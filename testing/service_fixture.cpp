/*
 * Builds the library that service tests run against and records its guids, image keys and grants
 * in a Fixture under short names. build starts from the sample library, looks up the folders and
 * sheets it reuses, adds the locked folder and the special sheets, then stores the gallery. The
 * grants come last, since make_grant reads the generations of folders that must exist by then.
 * add_generated_library works separately: it adds numbered sheets and computes their expected
 * listing order itself.
 */
#include "testing/service_fixture.h"

#include "library/attachments.h"
#include "library/database.h"
#include "library/sheet.h"
#include "library/sheet_text.h"
#include "service/service_scope.h"
#include "testing/sample_library_builder.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <algorithm>
#include <vector>

namespace service_fixture {
namespace {

QString first_guid(const QString &sql, const TkqStringArray &params = {})
{
    return db_query(db().connection(), sql, params).value(0).value(0);
}

void run_sql(const QString &sql, const TkqStringArray &params = {})
{
    db_query(db().connection(), sql, params);
}

// Encodes a plain picture in memory: the buffer writes straight into bytes. The 6 by 4 pixels
// match the size that the gallery's markup states.
QByteArray picture_bytes(const char *format, QColor colour)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TkqJson make_grant(const QString &id, const QString &account, const TkqJson &options)
{
    // The id and the account go in after normalize_connection, so they replace whatever the
    // options held under those keys.
    TkqJson record = normalize_connection(options);
    record["id"] = id.toStdString();
    record["account_id"] = account.toStdString();
    db().with_service_db(
        [&](sqlite3 *conn) { record["group_generations"] = folder_generations(conn, record["groups"]); });
    return record;
}

QString build(Fixture &fixture)
{
    if (const QString problem = sample_library::build(); !problem.isEmpty())
        return problem;
    TkqDB &database = db();
    // Keyed by title: of two folders with the same title, the one read last stays. Inbox and Trash
    // are set afterwards, so their fixed guids win.
    for (const TkqStringArray &row :
         db_query(database.connection(), "SELECT title, guid FROM groups WHERE need_sync>=0", {}))
        fixture.folders.insert(row.value(0), row.value(1));
    fixture.folders.insert("Inbox", "0");
    fixture.folders.insert("Trash", "1");

    const QString vault = database.new_group("Vault", "icon-01", QString(), 10, 0);
    run_sql("UPDATE groups SET locked=1 WHERE guid=?", {vault});
    fixture.folders.insert("Vault", vault);

    const QString projects = fixture.folders.value("Projects");
    const QString journal = fixture.folders.value("Journal");
    // These four sheets are found by how their text begins. If the sample library's opening words
    // change, the guid comes back empty and the check at the end of build reports it.
    fixture.sheets.insert("showcase",
                          first_guid("SELECT guid FROM sheets WHERE content LIKE '# The lighthouse keeper%'"));
    fixture.sheets.insert("chapter", first_guid("SELECT guid FROM sheets WHERE content LIKE '# Chapter 1:%'"));
    fixture.sheets.insert("inbox", first_guid("SELECT guid FROM sheets WHERE content LIKE 'Buy lamp oil%'"));
    fixture.sheets.insert("trashed", first_guid("SELECT guid FROM sheets WHERE content LIKE '# Discarded opening%'"));

    const int64_t created = 1772323200; // 2026-03-01 00:00 UTC
    const auto add = [&](const QString &name, const QString &folder, const QString &content) {
        const QString guid = database.new_sheet_with_group(folder, 1, content, false, created, created + 3600);
        fixture.sheets.insert(name, guid);
        return guid;
    };
    add("locked", vault, "# Private\nBehind the lock.");
    add("downloading", journal, "");
    run_sql("UPDATE sheets SET need_sync_content=2 WHERE guid=?", {fixture.sheets.value("downloading")});
    // One character more than 2097152, which is 2 * 1024 * 1024. The text is ASCII, so it has as
    // many UTF-8 bytes as characters.
    add("too_big", journal, QString(2097153, QLatin1Char('x')));
    run_sql("UPDATE sheets SET need_sync_content=4 WHERE guid=?", {fixture.sheets.value("too_big")});
    add("limit", journal, QString(2097152, QLatin1Char('y')));
    add("empty", journal, QString());
    // Mixes CRLF, a lone CR and a lone LF, with an empty line after "third". The accented letter
    // is one character but two UTF-8 bytes, so byte and character offsets differ from there on.
    add("lines", journal, "# Line ends\r\nfirst\rsecond\nthird\r\n\r\nCaf\u00e9 au lait\nlast");

    // Guide sheets: one of the fixed ids and one of the prefix, both in the Inbox.
    for (const auto &[name, guid] : {std::pair{"guide", QString::fromLatin1(GUIDE_SHEET_GUIDS[0])},
                                     std::pair{"introduction", QStringLiteral("introduction-welcome")}}) {
        // Written as plain rows because these sheets need chosen guids, while add takes the guid
        // that new_sheet_with_group returns.
        run_sql(
            "INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
            "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES (?, '0', "
            "'0', 0, 0, 0, 0, 0, '# Welcome\nThe guide.', 100, 200, 0, 0, 0, 0, 0)",
            {guid});
        fixture.sheets.insert(name, guid);
    }

    // The gallery, each image on a line of its own: stored PNG and JPEG files, a registered image whose file
    // never arrived, a stored ".bmp" and a key that names a path.
    // Keys as the store makes them: 32 characters before the extension.
    const QString png = "5e41ce0a000000000000000000000001.png", jpeg = "5e41ce0a000000000000000000000002.jpg",
                  missing = "5e41ce0a000000000000000000000003.png", bmp = "5e41ce0a000000000000000000000004.bmp",
                  escape = "../../5e41ce0a000000000000000000000005.png";
    try {
        // Three of the five keys are installed; "missing" and "escape" appear in the gallery text
        // without a picture being stored for them.
        attachments().install_service_image(png, picture_bytes("PNG", QColor(10, 120, 200)));
        attachments().install_service_image(jpeg, picture_bytes("JPEG", QColor(200, 120, 10)));
        attachments().install_service_image(bmp, picture_bytes("BMP", QColor(20, 20, 20)));
    } catch (const std::exception &error) {
        return QString("the gallery images were not stored: ") + error.what();
    }
    fixture.images = {{"png", png}, {"jpeg", jpeg}, {"missing", missing}, {"bmp", bmp}, {"escape", escape}};
    QStringList gallery = {"# Gallery"};
    // A fixed list keeps the images in this order, which walking the hash would not.
    for (const char *name : {"png", "jpeg", "missing", "bmp", "escape"})
        gallery << QString("Image %1:").arg(name)
                << image_markup(fixture.images.value(name), QString(name) + ".file", 6, 4, "medium");
    add("gallery", journal, gallery.join('\n'));

    // A protected recovery point beside the ordinary history of the chapter.
    run_sql(
        "INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync, service_protected) "
        "VALUES ('fixture-recovery-1', ?, '# Chapter 1: Arrival', 4, ?, 0, 1)",
        {fixture.sheets.value("chapter"), QString::number(created)});

    try {
        // These options give neither scope_kind nor include_subfolders, so both depend on what
        // normalize_connection makes of that.
        fixture.grants.insert(
            "read",
            make_grant("grant-read",
                       fixture.account,
                       {{"name", "Reader"}, {"access", "read"}, {"groups", {projects.toStdString()}}}));
        fixture.grants.insert(
            "read_write",
            make_grant(
                "grant-write",
                fixture.account,
                {{"name", "Writer"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}}));
        fixture.grants.insert("organizer",
                              make_grant("grant-organizer",
                                         fixture.account,
                                         {{"name", "Organizer"},
                                          {"access", "read_write"},
                                          {"scope_kind", "all"},
                                          {"groups", TkqJson::array()},
                                          {"allow_create_folders", true},
                                          {"allow_move_folders", true}}));
        fixture.grants.insert("journal",
                              make_grant("grant-journal",
                                         fixture.account,
                                         {{"name", "Journal"},
                                          {"access", "read_write"},
                                          {"groups", {journal.toStdString()}},
                                          {"include_subfolders", false}}));
    } catch (const std::exception &error) {
        return QString("a grant was not made: ") + error.what();
    }
    // Reports an empty guid by its name here, before a test can trip over it.
    for (const QString &name : fixture.sheets.keys())
        if (fixture.sheets.value(name).isEmpty())
            return "the fixture sheet " + name + " is missing";
    return QString();
}

GeneratedLibrary add_generated_library(int count)
{
    GeneratedLibrary made;
    made.root = db().new_group("Generated", "icon-01", QString(), 1, 0);
    QStringList folders;
    for (int f = 0; f < 5; ++f)
        folders << db().new_group(QString("Part %1").arg(f), "icon-01", made.root, f, 0);
    // What the expected order is computed from, so that it does not rest on a query. The time is
    // -1 for a sheet stored without an update time.
    struct Made {
        QString guid;
        int64_t time;
        bool word;
    };
    std::vector<Made> all;
    // One transaction for all rows; otherwise SQLite would commit each insert by itself, which is
    // slow for a large count.
    run_sql("BEGIN");
    // 7919 is prime, so the ids differ as long as count is not a multiple of it, and i * 7919 must
    // fit in an int. With count 100, sheets 1, 2 and 3 get gen-00019, gen-00038 and gen-00057.
    for (int i = 0; i < count; ++i) {
        // Ids out of step with the times, so the order is the search's work.
        const QString guid = QString("gen-%1").arg((i * 7919) % count, 5, 10, QChar('0'));
        const bool word = i % 3 == 0;
        // Sheet 9 has Amber in its title and slate in its body, sheet 3 a Grey title and amber in
        // its body, sheet 1 neither.
        const bool in_title = i % 9 == 0;
        const QString content = QString("# %1 note %2\nSome body text %3 and more.")
                                    .arg(in_title ? "Amber" : "Grey")
                                    .arg(i)
                                    .arg(word && !in_title ? "amber" : "slate");
        // Integer division makes the runs: sheets 4 to 7 all get 1700000060. Sheets 0, 50, 100 and
        // so on pass an empty string, which NULLIF turns into NULL.
        const QString update = i % 50 == 0 ? QString() : QString::number(1700000000 + (i / 4) * 60);
        run_sql("INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
                "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES (?, ?, "
                "?, 0, 0, 0, 0, 0, ?, 1600000000, NULLIF(?, ''), 0, 0, 0, 0, 0)",
                {guid, folders[i % 5], folders[i % 5], content, update});
        all.push_back({guid, update.isEmpty() ? -1 : update.toLongLong(), word});
    }
    run_sql("COMMIT");
    // Dated sheets come before undated ones, then later times first, then the smaller guid.
    // Undated sheets all hold -1, so only the guid orders them.
    std::sort(all.begin(), all.end(), [](const Made &a, const Made &b) {
        if ((a.time < 0) != (b.time < 0))
            return b.time < 0;
        if (a.time != b.time)
            return a.time > b.time;
        return a.guid < b.guid;
    });
    for (const Made &m : all) {
        made.newest_first << m.guid;
        if (m.word)
            made.amber_newest_first << m.guid;
    }
    return made;
}

} // namespace service_fixture
