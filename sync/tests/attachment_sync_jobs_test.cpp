// The attachment transfer job against the fake cloud: uploads in parts with
// their confirmation, the archive checks, back-offs, a full storage and a
// rate limit, deletions, downloads and what a downloaded archive may hold.

#include "sync/tests/attachment_sync_fixture.h"
#include "sync/tests/zip_fixture.h"

#include "core/zip_utils.h"
#include "sync/cloud_urls.h"

#include <QtCore/QRandomGenerator>

#include <sys/stat.h>

namespace attachment_sync_jobs_test {

using Transfer = AttachmentSyncFixture;

// The delay method is called directly and the clock is never advanced, so each wait is measured
// from the same moment. The wait doubles from 30 up to 960; a seventh doubling step would give
// 1920, which is cut to 1800.
TEST_F(Transfer, BackOffDoublesFromThirtySecondsToHalfAnHour)
{
    const QString key = key_of(1);
    const std::vector<int> expected{30, 60, 120, 240, 480, 960, 1800, 1800};
    for (int wait : expected) {
        att->delay_attachment_upload(key, scheduler->get_sync_session_id(), account.user_id);
        const TDateTime after = scheduler->m_attachment_upload_retry_after.value(key);
        EXPECT_EQ(seconds_between(clock->now(), after), wait);
    }
    // Eight calls leave a count of 7: the counter stops growing once the wait has reached its
    // ceiling, so the last two calls both give 1800.
    EXPECT_EQ(scheduler->m_attachment_upload_retry_count.value(key), 7);

    // Of another session: nothing.
    scheduler->m_attachment_upload_retry_count.clear();
    // A session id one higher than the current one plays the part of a late call from another
    // session. The counts were cleared just before, so a missing key proves that the call recorded
    // nothing.
    att->delay_attachment_upload(key, scheduler->get_sync_session_id() + 1, account.user_id);
    EXPECT_FALSE(scheduler->m_attachment_upload_retry_count.contains(key));
}

// Follows one picture through the whole round: cut into parts, checked with HEAD, confirmed, then
// fetched again by a store that knows just the key. The request log supplies both the part
// positions and the order of the three kinds of request.
TEST_F(Transfer, LargeArchiveGoesUpInFourPartsThenHeadThenDoneAndComesBackOnAnotherComputer)
{
    const QString key = key_of(2);
    // Random bytes do not compress: the archive's Base64 text is about
    // 14 million characters.
    QByteArray bytes(10485760, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run. 10485760 divides evenly by 4, so the fill
    // leaves no uninitialized byte at the end.
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    waiting_upload(key, bytes);

    tick();
    std::vector<long long> positions;
    std::vector<std::string> order;
    for (const FakeCloud::Request &r : cloud.requests()) {
        if (r.path == "/latest/upload") {
            const auto chunk = nlohmann::json::parse(r.body);
            positions.push_back(chunk["position"].get<long long>());
            // The size sent with each part is that of the plain file, 10485760, not the length of
            // the Base64 text being cut up.
            EXPECT_EQ(chunk["size"].get<long long>(), bytes.size());
            EXPECT_EQ(r.header("Authorization"), "Bearer " + account.clients[0].token.toStdString());
            order.push_back("part");
        } else if (r.method == "HEAD") {
            EXPECT_EQ(r.path, "/files/" + key.toStdString());
            EXPECT_EQ(r.header("User-Agent"), "Nivra");
            // The parts carry the account's token, but the HEAD request for the stored object must
            // go without it.
            EXPECT_FALSE(r.has_header("Authorization"));
            order.push_back("head");
        } else if (r.path == "/api/v1/file") {
            EXPECT_EQ(r.form.at("url"), key.toStdString());
            order.push_back("done");
        }
    }
    // Parts start at multiples of 4194304 characters. The Base64 text is a little over 10485760 *
    // 4 / 3, about 13.98 million, so three full parts end at 12582912 and the fourth carries the
    // remaining 1.4 million or so.
    EXPECT_EQ(positions, (std::vector<long long>{0, 4194304, 8388608, 12582912}));
    EXPECT_EQ(order, (std::vector<std::string>{"part", "part", "part", "part", "head", "done"}));
    EXPECT_EQ(state(key), 0);
    EXPECT_TRUE(staged_files().isEmpty());
    EXPECT_TRUE(scheduler->cur_uploading_attachment_key().isEmpty());
    EXPECT_EQ(hub.count(MSG_ATTACHMENT_UPLOADED), 1);
    // The picture's indicator follows the whole upload, part after part.
    QList<int> progress;
    for (const TkqDict &payload : hub.payloads(MSG_ATTACHMENT_UPLOADING)) {
        EXPECT_EQ(payload.value("key"), key);
        progress << payload.value("progress").toInt();
    }
    ASSERT_GE(progress.size(), 4);
    // Equal neighbours pass this check; what must not happen is progress falling back when a new
    // part starts.
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    // The first part ends at 4194304 of about 13.98 million characters, which is 30 percent.
    EXPECT_LT(progress.first(), 35); // the end of the first part at most
    EXPECT_EQ(progress.last(), 100);

    // Another computer of the account has only the key.
    attachments().delete_file(key);
    // File and row both go, but the object uploaded above stays in the fake cloud. The download
    // below therefore has to open an archive made by the upload job itself, not one made by the
    // fixture.
    db().real_delete_attachment(key);
    ASSERT_TRUE(db().add_remote_attchment(key, key));
    cloud.clear_requests();
    tick();
    EXPECT_EQ(count_requests("GET", "/files/"), 1);
    EXPECT_EQ(state(key), 0);
    QFile got(attachments().get_attachment_filename(key, false));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll() == bytes);
    EXPECT_TRUE(download_leftovers().isEmpty());
}

// When the server answers a part with "exists", the job fetches the stored object and compares it
// with the local file. A match goes straight to the confirmation; a mismatch must never be
// confirmed, or the row would be marked done while the server holds something else.
TEST_F(Transfer, ExistingMatchingObjectCompletesWithoutFurtherPartsOrHead)
{
    const QString key = key_of(3);
    const QByteArray bytes = waiting_upload(key);
    // This archive is built separately from the one the job stages, and AES encryption in a zip
    // uses a random salt. The two archives differ in their bytes, so the match has to be made on
    // the file inside.
    cloud.put_file(key.toStdString(), server_body(key, bytes));
    // This reply also serves the second key below, where nothing new is scripted.
    cloud.script("POST", "/latest/upload", FakeCloud::envelope(500, "exists"));
    cloud.script("POST", "/api/v1/file", FakeCloud::envelope(200, "success", {{"size", 100}, {"use_size", 10}}));

    tick();
    EXPECT_EQ(count_requests("POST", "/latest/upload"), 1);
    EXPECT_EQ(count_requests("GET", "/files/"), 1);
    EXPECT_EQ(count_requests("HEAD", "/files/"), 0);
    EXPECT_EQ(count_requests("POST", "/api/v1/file"), 1);
    EXPECT_EQ(state(key), 0);

    // An object that is not this file ends the attempt with a back-off.
    const QString other = key_of(4);
    waiting_upload(other);
    cloud.put_file(other.toStdString(), server_body(other, "something else"));
    cloud.clear_requests();
    tick();
    EXPECT_EQ(count_requests("POST", "/api/v1/file"), 0);
    // State 2 is a waiting upload, so the row stays in line and the retry count of 1 holds it back
    // for the first 30 seconds.
    EXPECT_EQ(state(other), 2);
    EXPECT_EQ(scheduler->m_attachment_upload_retry_count.value(other), 1);
}

// An archive already in the staging folder is checked before use. If it fails, it is built again;
// if a newly built one fails, building it once more would not help, so the row is given up with
// -3.
TEST_F(Transfer, StaleStagingArchiveIsRebuiltOnceAndAFreshOneFailingItsCheckGivesUp)
{
    const QString key = key_of(5);
    waiting_upload(key);
    const QString staging = TkqAttachmentSyncJobs::attachment_staging_path(key, account.user_id);
    // The folder for the user's archives has to exist before the leftover can be written, since no
    // upload has run yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(staging).path()));
    ASSERT_TRUE(test_images::write_bytes(staging, "left from an earlier attempt"));
    int built = 0;
    // The hook runs after an archive has been built, so the leftover file is not counted and 1
    // means exactly one rebuild.
    att->set_staged_hook([&built](const QString &) { ++built; });
    tick();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(state(key), 0);

    // A freshly built archive that does not hold the file.
    const QString bad = key_of(6);
    waiting_upload(bad);
    // Replaces the counting hook and overwrites the new archive between its building and its
    // check.
    att->set_staged_hook([](const QString &path) { test_images::write_bytes(path, "damaged"); });
    cloud.clear_requests();
    tick();
    EXPECT_EQ(state(bad), -3);
    EXPECT_EQ(hub.count(MSG_ATTACHMENT_UPLOAD_TEMP_FAILED), 1);
    // The damage is noticed before the first part is sent, so the server never sees the broken
    // archive.
    EXPECT_EQ(count_requests("POST", "/latest/upload"), 0);
    EXPECT_TRUE(staged_files().isEmpty());
}

// A full storage holds back uploads alone. The three keys show the three outcomes: an upload that
// keeps waiting, an upload without its file that turns into a download, and an ordinary download
// that completes.
TEST_F(Transfer, FullStorageStopsUploadsWhileMissingFilesBecomeDownloadsAndDownloadsRun)
{
    cloud.set_user_field(account.user_id, "size", 10);
    const QString key = key_of(7);
    waiting_upload(key);
    tick();
    EXPECT_TRUE(scheduler->space_full());
    EXPECT_EQ(hub.count(MSG_SPACE_FULL), 1);
    EXPECT_EQ(state(key), 2);
    // The checked archive waits for the next attempt.
    EXPECT_EQ(staged_files().size(), 1);

    // A waiting upload whose file went, and a download.
    const QString gone = key_of(8);
    // The row is added without storing a file, unlike waiting_upload, so there is nothing to build
    // an archive from.
    db().add_attachment(gone, gone);
    const QString remote = key_of(9);
    const QByteArray remote_bytes = test_images::jpeg_bytes(test_images::two_halves(4, 4));
    cloud.put_file(remote.toStdString(), server_body(remote, remote_bytes));
    db().add_remote_attchment(remote, remote);
    cloud.clear_requests();
    tick(2);
    EXPECT_EQ(count_requests("POST", "/latest/upload"), 0);
    EXPECT_EQ(state(remote), 0);
    // Turned into a download, which the fake cannot serve.
    EXPECT_EQ(count_requests("GET", "/files/" + gone.toStdString()), 1);
    // The object was never put into the cloud either, so the download is answered as missing and
    // given up rather than tried again.
    EXPECT_EQ(state(gone), -3);
    EXPECT_EQ(state(key), 2);

    // Once the storage has room again the upload goes.
    scheduler->reset_space_full();
    cloud.set_user_field(account.user_id, "size", 1000000);
    tick();
    EXPECT_EQ(state(key), 0);
    EXPECT_TRUE(staged_files().isEmpty());
}

TEST_F(Transfer, RateLimitStopsUploadsForHalfAnHour)
{
    const QString key = key_of(10);
    waiting_upload(key);
    cloud.script_once("POST", "/latest/upload", FakeCloud::envelope(429, "slow down"));
    tick();
    EXPECT_EQ(hub.count(MSG_UPLOAD_LIMITED), 1);
    // The moment of the limit is held in the scheduler and also saved in the database; a
    // difference of 0 seconds shows that both hold the same time.
    EXPECT_EQ(seconds_between(db().load_info_datetime(QStringLiteral("upload_limited")),
                              scheduler->m_upload_limited.load()),
              0);
    cloud.clear_requests();
    // 1798 seconds and the two ticks that follow make up the 1800 of half an hour: the first tick
    // still falls short and sends nothing, the second lets the upload go.
    clock->advance_s(1798);
    tick();
    EXPECT_EQ(count_requests("POST", "/latest/upload"), 0);
    tick();
    EXPECT_EQ(state(key), 0);
}

// A run starts at most four downloads, so five waiting rows need two runs: four requests in the
// first, one in the second.
TEST_F(Transfer, FourDownloadsStartInOneRunAndAFifthLater)
{
    for (int i = 0; i < 5; ++i) {
        const QString key = key_of(20 + i);
        cloud.put_file(key.toStdString(), server_body(key, test_images::jpeg_bytes(test_images::two_halves(4, 4))));
        db().add_remote_attchment(key, key);
    }
    tick();
    EXPECT_EQ(count_requests("GET", "/files/"), 4);
    cloud.clear_requests();
    tick();
    EXPECT_EQ(count_requests("GET", "/files/"), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(state(key_of(20 + i)), 0);
    // The count of running downloads must return to zero, which shows that each of the five gave
    // its place back when it ended.
    EXPECT_EQ(scheduler->m_downloading_attachments_count.load(), 0);
}

// Two failures with different consequences: a missing object concerns one key and ends it at -3,
// while a refused connection concerns the server, so the row stays at 1 for another try and all
// downloads pause.
TEST_F(Transfer, MissingDownloadIsGivenUpAndARefusedConnectionPausesThirtySeconds)
{
    const QString key = key_of(30);
    db().add_remote_attchment(key, key);
    tick(3);
    // A single request over three ticks shows that the missing object is not asked for again.
    EXPECT_EQ(count_requests("GET", "/files/"), 1);
    EXPECT_EQ(state(key), -3);
    EXPECT_EQ(hub.count(MSG_ATTACHMENT_MISSING), 1);

    const QString other = key_of(31);
    db().add_remote_attchment(other, other);
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused. The proper address is put back right after the tick, since the last download below
    // has to reach the fake.
    qputenv("NIVRA_ATTACHMENT_URL", "http://127.0.0.1:1/files/");
    tick();
    qputenv("NIVRA_ATTACHMENT_URL", cloud.attachment_base().toUtf8());
    EXPECT_TRUE(scheduler->m_delay_download_attachment.load());
    const TDateTime paused_at = scheduler->m_last_sync_attachments;
    EXPECT_EQ(state(other), 1);
    EXPECT_EQ(err_count(other), 1);
    tick(28);
    // The time of the last run has not moved, so no run started during these 28 ticks. The two
    // ticks after them bring the pause to its thirty seconds.
    EXPECT_EQ(scheduler->m_last_sync_attachments, paused_at);
    tick(2);
    EXPECT_EQ(state(other), -3); // now answered 404 by the fake
}

TEST_F(Transfer, DownloadAfterTheSessionEndedStoresNothing)
{
    const QString key = key_of(32);
    cloud.put_file(key.toStdString(), server_body(key, "picture"));
    db().add_remote_attchment(key, key);
    FakeCloud::Answer held;
    held.hold = true;
    cloud.script_once("GET", "/files/" + key.toStdString(), held);
    // The timer is fired directly because the reply is held back: the run cannot finish until
    // release_held, and the session has to end in between.
    scheduler->on_timer();
    ASSERT_TRUE(run_events_until([&] { return cloud.held_count() == 1; }, 10000));
    // Ends the session while the request is still open, so the reply arrives for a session that is
    // no longer the current one.
    scheduler->reset();
    cloud.release_held();
    settle();
    EXPECT_TRUE(attachments().get_attachment_filename(key, false).isEmpty());
    // The row is neither marked done with 0 nor put back to 1 as a failed download would be: the
    // late reply leaves it alone.
    EXPECT_EQ(state(key), 3);
}

// A downloaded archive is opened only for the one entry named as the key.
TEST_F(Transfer, ForeignArchivesWriteNothingAndCountAsFailedDownloads)
{
    const QString key = key_of(40);
    const QString password = attachment_archive_password(account.user_id);
    const QByteArray data("picture bytes");
    struct Case {
        const char *name;
        QByteArray archive;
        bool link = false;
    };
    // Apart from the last two, each case is a readable archive with one thing wrong. The 5000
    // equal bytes compress to a small archive, so the body passes and the limit on the entry has
    // to catch it; the 6000-character body is over both limits set below.
    std::vector<Case> cases{
        {"parent", make_zip({{QStringLiteral("../x"), data, password}})},
        {"absolute", make_zip({{QStringLiteral("/x"), data, password}})},
        {"backslash", make_zip({{QStringLiteral("a\\b"), data, password}})},
        {"second entry", make_zip({{key, data, password}, {QStringLiteral("extra.png"), data, password}})},
        {"other case", make_zip({{key.toUpper(), data, password}})},
        {"wrong password", make_zip({{key, data, QStringLiteral("0123")}})},
        {"entry over cap", make_zip({{key, QByteArray(5000, 'a'), password}})},
        {"body over cap", QByteArray(6000, 'b')},
        {"link", QByteArray(), true},
    };
    att->set_download_limits(4096, 4000);
    QTemporaryDir outside;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Taken by reference, since the link case fills in its archive here.
        Case &c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.link) {
            // A symbolic link entry named as the key.
            zip_error_t error;
            zip_error_init(&error);
            zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
            // zip_close gives up the archive's own reference to this source. The extra one keeps
            // the finished bytes readable afterwards and is dropped by zip_source_free at the end.
            zip_source_keep(target);
            zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
            // The buffer source does not copy this array, so it has to live until zip_close has
            // written the entry. For a symbolic link the entry's content is the path it points to.
            const QByteArray link_target = outside.filePath(QStringLiteral("x")).toUtf8();
            zip_source_t *source = zip_source_buffer(archive, link_target.constData(), link_target.size(), 0);
            const zip_int64_t index = zip_file_add(archive, key.toUtf8().constData(), source, 0);
            // On Unix the file mode sits in the upper 16 bits of the external attributes, and
            // S_IFLNK there is what makes the entry a link.
            zip_file_set_external_attributes(
                archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
            // Name and password are both right, so the refusal can rest on nothing but the link.
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, password.toLatin1().constData());
            zip_close(archive);
            zip_stat_t st;
            zip_stat_init(&st);
            zip_source_stat(target, &st);
            c.archive.resize(qsizetype(st.size));
            zip_source_open(target);
            zip_source_read(target, c.archive.data(), st.size);
            zip_source_close(target);
            zip_source_free(target);
        }
        // A zip archive starts with "PK", so this test picks out the oversized body alone and
        // sends it as it is; the others go as Base64 text.
        const std::string body =
            c.archive.startsWith("bbbb") ? c.archive.toStdString() : c.archive.toBase64().toStdString();
        cloud.put_file(key.toStdString(), body);
        // A new row for each case starts the error count at zero, so the 1 expected below belongs
        // to this case alone.
        db().real_delete_attachment(key);
        db().add_remote_attchment(key, key);
        tick();
        EXPECT_TRUE(attachments().get_attachment_filename(key, false).isEmpty());
        EXPECT_EQ(state(key), 1);
        EXPECT_EQ(err_count(key), 1);
        EXPECT_TRUE(download_leftovers().isEmpty()) << download_leftovers().join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("x"))));
        EXPECT_FALSE(QFileInfo::exists(m_downloads.filePath(QStringLiteral("x"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/x")));
    }

    // The same archive in its proper form is taken.
    cloud.put_file(key.toStdString(), make_zip({{key, data, password}}).toBase64().toStdString());
    db().real_delete_attachment(key);
    db().add_remote_attchment(key, key);
    tick();
    EXPECT_EQ(state(key), 0);
}

// The rows are written with plain SQL, because they need keys that key_of would never produce.
// They cover a download (1), an upload (2) and a deletion (-1).
TEST_F(Transfer, KeysOfAnotherFormNeverReachTheServer)
{
    for (const char *key : {"../../user/cancellation", "a/b.png", "x"}) {
        SCOPED_TRACE(key);
        query(QStringLiteral("INSERT INTO attachments(key, original_filename, need_sync) values(?, ?, 1)"),
              {QString::fromLatin1(key), QString()});
    }
    query(QStringLiteral("INSERT INTO attachments(key, original_filename, need_sync) values(?, ?, 2)"),
          {QStringLiteral("../up.png"), QString()});
    query(QStringLiteral("INSERT INTO attachments(key, original_filename, need_sync) values(?, ?, -1)"),
          {QStringLiteral("../del.png"), QString()});
    tick(3);
    for (const FakeCloud::Request &r : cloud.requests())
        EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
    // The deletion row is gone although no request carried its key; left in place, it would come
    // up again in every run.
    EXPECT_EQ(state(QStringLiteral("../del.png")), -100);
    EXPECT_TRUE(staged_files().isEmpty());
}

TEST_F(Transfer, DeletionOnTheServerThenTheRow)
{
    const QString key = key_of(50);
    waiting_upload(key);
    tick();
    ASSERT_EQ(state(key), 0);
    query(QStringLiteral("UPDATE attachments SET need_sync = -1 WHERE key = ?"), {key});
    // The confirmation of the upload went to the same path as the deletion, so the log has to be
    // emptied before counting.
    cloud.clear_requests();
    tick();
    EXPECT_EQ(count_requests("POST", "/api/v1/file"), 1);
    EXPECT_EQ(state(key), -100);
    EXPECT_TRUE(cloud.library(account.user_id)["files"].empty());
}

// An archive is kept as long as its upload may be tried again, which spares building it anew. Once
// its row is no longer waiting, a periodic clean-up removes it.
TEST_F(Transfer, StagingCleanUpKeepsOnlyArchivesOfWaitingUploads)
{
    const QString key = key_of(60);
    waiting_upload(key);
    // With this reply the upload fails but stays waiting, so its archive remains in the staging
    // folder.
    cloud.script("POST", "/latest/upload", FakeCloud::envelope(502, "busy"));
    tick();
    EXPECT_EQ(staged_files().size(), 1);
    // No longer waiting: its archive goes at the next clean-up, a minute on.
    query(QStringLiteral("UPDATE attachments SET need_sync = -3 WHERE key = ?"), {key});
    tick(30);
    EXPECT_EQ(staged_files().size(), 1);
    // Together with the 30 ticks before, this makes 61, just past the minute between clean-ups.
    tick(31);
    EXPECT_TRUE(staged_files().isEmpty());

    // Signing out empties the staging folder of every user.
    const QString foreign = attachment_staging_folder() + QStringLiteral("/other/x.zip");
    QDir().mkpath(QFileInfo(foreign).path());
    test_images::write_bytes(foreign, "x");
    // The call names no user, and staged_files looks into subfolders, so an archive left under
    // "other" would show up here.
    scheduler->clear_attachment_upload_cache();
    EXPECT_TRUE(staged_files().isEmpty());
}

} // namespace attachment_sync_jobs_test
