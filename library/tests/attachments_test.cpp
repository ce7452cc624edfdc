#include "library/attachments.h"

#include "core/api_scheduler.h"
#include "core/image_utils.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/user_mgr.h"
#include "core/tests/event_loop_wait.h"
#include "library/tests/attachment_store_fixture.h"
#include "testing/db_fixtures.h"
#include "testing/hub_recorder.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>

#include <atomic>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace attachments_test {

namespace {

using namespace test_images;

// A user with a known cloud quota, registered for the test's lifetime.
class QuotaUser final : public IkqUserMgr
{
public:
    // Registers itself for its own lifetime, so a block around it bounds the quota and what
    // follows sees no user again.
    QuotaUser(int64_t space, int64_t used) : m_space(space), m_used(used) { set_user_mgr(this); }
    ~QuotaUser() override { set_user_mgr(nullptr); }
    bool signed_in() const override { return true; }
    int64_t space() const override { return m_space; }
    int64_t used_space() const override { return m_used; }

private:
    int64_t m_space;
    int64_t m_used;
};

// A scheduler that reports the cloud as full and ignores all sync requests, registered for its
// lifetime. It makes the space check fail without any user or quota.
class FullScheduler final : public IkqAPIScheduler
{
public:
    FullScheduler() { set_api_scheduler(this); }
    ~FullScheduler() override { set_api_scheduler(nullptr); }
    void set_need_sync_single_sheet() override {}
    void set_need_sync_groups_and_sheets() override {}
    void set_need_sync_empty_trash() override {}
    void set_need_sync_tags() override {}
    void set_need_sync_settings() override {}
    void set_need_sync_username() override {}
    bool space_full() const override { return true; }
};

class Attachments : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        // The recorder listens only after the base set-up has finished, so whatever that announces
        // is not counted.
        messages().add_observer(&m_hub);
    }
    void TearDown() override
    {
        // Recorder and message box handler are detached before the base class takes the store
        // down. The handler may hold references to a test's local variables, which are gone by
        // now.
        messages().remove_observer(&m_hub);
        set_msg_box_handler({});
        AttachmentStoreTest::TearDown();
    }

    QString source(const QString &name) const { return m_sources.filePath(name); }

    // Decodes the file instead of trusting its header, with the orientation stored in the picture
    // applied. A file that cannot be decoded gives 0x0.
    static QSize stored_size(const QString &file)
    {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        return reader.read().size();
    }

    static QString state_of(const QString &key)
    {
        return scalar("SELECT need_sync FROM attachments WHERE key = ?", {key});
    }

    // Separate from the store's own folders, so a source can be compared with its stored copy.
    QTemporaryDir m_sources;
    HubRecorder m_hub;
};

TEST_F(Attachments, ImportedImageIsFoundAgainByKey)
{
    // The square brackets are there on purpose: the name recorded for the picture has round ones
    // in their place.
    ASSERT_TRUE(write_png(source("Pic [1].png"), half_transparent(30, 20)));
    QString key, original;
    int w = 0, h = 0;
    ASSERT_TRUE(attachments().add_image(source("Pic [1].png"), false, false, key, original, w, h));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\.png$").match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(original, "Pic (1).png");
    EXPECT_EQ(QSize(w, h), QSize(30, 20));

    const QString stored = attachments().get_attachment_filename(key, false);
    // The first four characters of the key name four nested folders: a key starting with 3fa9 lies
    // in 3/f/a/9/. That is why a key needs at least four characters.
    EXPECT_EQ(stored,
              attachments().root_path() + key.left(1) + "/" + key.mid(1, 1) + "/" + key.mid(2, 1) + "/" +
                  key.mid(3, 1) + "/" + key);
    // A small picture is stored byte for byte, not encoded again.
    QFile a(stored), b(source("Pic [1].png"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // State 2 is waiting for upload, which is also what makes is_uploading answer true, at
    // progress 0, before any byte is sent.
    EXPECT_EQ(state_of(key), "2");
    EXPECT_EQ(scalar("SELECT original_filename FROM attachments WHERE key = ?", {key}), "Pic (1).png");
    int progress = -1;
    EXPECT_TRUE(attachments().is_uploading(key, progress));
    EXPECT_EQ(progress, 0);
    // A fresh manager reads the waiting uploads from the database.
    finalize_attachments();
    EXPECT_TRUE(attachments().is_uploading(key, progress));
}

TEST_F(Attachments, StoredPicturesAndPreviewsAreTheUsersAlone)
{
    ASSERT_TRUE(write_png(source("shared.png"), two_halves(300, 200)));
    // The source is readable by group and others, so a copy that simply took over its permissions
    // would be caught below.
    QFile::setPermissions(source("shared.png"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
    // One picture is imported with the original forced and one the ordinary way, and a preview is
    // made of both, so files from each of these routes are checked.
    const QString kept = import(source("shared.png"), true);
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_FALSE(attachments().get_preview_filename(kept, "small").isEmpty());
    ASSERT_TRUE(write_jpeg(source("photo.jpg"), two_halves(300, 200)));
    QFile::setPermissions(source("photo.jpg"), QFile::permissions(source("shared.png")));
    const QString copied = import(source("photo.jpg"));
    ASSERT_FALSE(copied.isEmpty());
    ASSERT_FALSE(attachments().get_preview_filename(copied, "medium").isEmpty());
    // Lists whatever in the folder others could open; an empty list is expected for the store and
    // for the preview cache.
    EXPECT_EQ(entries_open_to_others(attachments().root_path()), QStringList());
    EXPECT_EQ(entries_open_to_others(attachments().cache_path()), QStringList());
}

TEST_F(Attachments, ExtensionFollowsTheContent)
{
    ASSERT_TRUE(write_png(source("really_png.jpg"), half_transparent(8, 8)));
    ASSERT_TRUE(write_jpeg(source("photo.jpeg"), two_halves(8, 8)));
    ASSERT_TRUE(write_jpeg(source("photo.bin"), two_halves(8, 8)));
    ASSERT_TRUE(write_webp(source("clip.WEBP"), two_halves(8, 8)));
    // The content decides: a PNG named .jpg becomes .png and a JPEG named .bin becomes .jpg. A
    // fitting extension is kept, as .jpeg is, but in lower case.
    EXPECT_TRUE(import(source("really_png.jpg")).endsWith(".png"));
    EXPECT_TRUE(import(source("photo.jpeg")).endsWith(".jpeg"));
    EXPECT_TRUE(import(source("photo.bin")).endsWith(".jpg"));
    EXPECT_TRUE(import(source("clip.WEBP")).endsWith(".webp"));
}

TEST_F(Attachments, BrokenAndMissingFilesAreRefusedQuietly)
{
    // Only the first 20 bytes of a JPEG: it begins like a picture but cannot be decoded.
    ASSERT_TRUE(write_truncated(source("cut.jpg"), jpeg_bytes(two_halves(64, 64)), 20));
    ASSERT_TRUE(write_bytes(source("text.png"), "not a picture"));
    EXPECT_EQ(import(source("cut.jpg")), "");
    EXPECT_EQ(import(source("text.png")), "");
    EXPECT_EQ(import(source("missing.png")), "");
    EXPECT_EQ(import(""), "");
    EXPECT_EQ(scalar("SELECT count(*) FROM attachments"), "0");
    // A message would be queued, not sent at once, so events run for a moment before the recorder
    // is found empty.
    run_events_for(20);
    EXPECT_TRUE(m_hub.received().isEmpty());
}

TEST_F(Attachments, KeysThatAreNotPlainNamesNameNoFile)
{
    // A file outside the store that a crafted key would reach.
    ASSERT_TRUE(write_bytes(m_dir.file("secret.txt"), "secret"));
    ASSERT_TRUE(QDir().mkpath(attachments().root_path() + "./.././"));
    // Besides paths that climb out of the store, the list holds keys that are merely malformed:
    // "abc" is too short for the four folder levels, "abcd." has an empty extension, and "ab cd"
    // contains a space.
    const QStringList bad = {"../../x",
                             "../../secret.txt",
                             "..",
                             "abc",
                             "",
                             "a/b/c/d",
                             "abcd/../../../secret.txt",
                             "ab\\cd",
                             "/etc/passwd",
                             "abcd.",
                             "abcd.jp/g",
                             "ab cd"};
    for (const QString &key : bad) {
        EXPECT_FALSE(is_valid_attachment_key(key)) << key.toStdString();
        EXPECT_EQ(attachments().get_attachment_filename(key, true), "") << key.toStdString();
        EXPECT_EQ(attachments().get_preview_filename(key, "small"), "") << key.toStdString();
        EXPECT_EQ(attachments().get_temp_filename(key), "") << key.toStdString();
        EXPECT_FALSE(attachments().add_remote_image(key, "x")) << key.toStdString();
        // The file handed over does exist, so a refusal can only come from the key.
        EXPECT_FALSE(attachments().downloaded_file(key, m_dir.file("secret.txt"))) << key.toStdString();
        // This call gives no answer; that it did nothing is seen from the outside file, which must
        // still exist after the loop.
        attachments().delete_file(key);
        // Here a bad key raises, while the calls above answer with an empty text or false.
        EXPECT_THROW(attachments().install_service_image(key, "bytes"), EkqAttachmentError) << key.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(m_dir.file("secret.txt")));
    EXPECT_EQ(scalar("SELECT count(*) FROM attachments"), "0");
    // Four characters are enough and an extension is optional; upper case, "-" and "_" are
    // allowed.
    for (const char *key : {"abcd", "0123456789abcdef0123456789abcdef.png", "abcd-ef_gh.JPG"})
        EXPECT_TRUE(is_valid_attachment_key(key)) << key;
    // A size name is part of a preview's file name too.
    ASSERT_TRUE(write_png(source("p.png"), half_transparent(8, 8)));
    const QString key = import(source("p.png"));
    EXPECT_EQ(attachments().get_preview_filename(key, "../../small"), "");
}

TEST_F(Attachments, ServiceImages)
{
    // The bytes are stored as given, without a check that they are a picture, and without a row in
    // the table, so nothing is queued for upload.
    const QString file = attachments().install_service_image("feedbeef.png", "png bytes");
    EXPECT_EQ(file, attachments().root_path() + "f/e/e/d/feedbeef.png");
    EXPECT_EQ(attachments().get_attachment_filename("feedbeef.png", false), file);
    EXPECT_EQ(scalar("SELECT count(*) FROM attachments"), "0");
    try {
        // A key that already has a file is refused with an error, and the first content is not
        // replaced.
        attachments().install_service_image("feedbeef.png", "again");
        FAIL() << "an existing file was written over";
    } catch (const EkqAttachmentError &e) {
        EXPECT_STREQ(e.what(), "Cannot create attachment");
    }
    try {
        // Two characters cannot name the four folder levels, which is reported with a different
        // text from that for an existing file.
        attachments().install_service_image("ab", "x");
        FAIL();
    } catch (const EkqAttachmentError &e) {
        EXPECT_STREQ(e.what(), "Attachment storage unavailable");
    }
}

TEST_F(Attachments, SizeGate)
{
    const QString exact = source("exact.bin");
    {
        QFile f(exact);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The limit is 20 MiB, 20 * 1024 * 1024 = 20971520 bytes, and a file of exactly that size
        // still passes. Resizing sets the length without the test having to write the data.
        ASSERT_TRUE(f.resize(20971520));
    }
    // Starts as true to show that the check resets it.
    bool space_full = true;
    EXPECT_TRUE(TkqAttachmentsMgr::check_filesize(exact, space_full));
    EXPECT_FALSE(space_full);
    {
        QFile f(exact);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(20971521));
    }
    // One byte over the limit. The refusal is about the size, so space_full has to stay false; the
    // flag is what tells the two reasons apart.
    EXPECT_FALSE(TkqAttachmentsMgr::check_filesize(exact, space_full));
    EXPECT_FALSE(space_full);
    // Beyond 4 GiB the low 32 bits would read as a small file.
    {
        QFile f(exact);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The low 32 bits of this length are just 10, so a size cut to 32 bits would pass.
        ASSERT_TRUE(f.resize((int64_t(1) << 32) + 10));
    }
    EXPECT_FALSE(TkqAttachmentsMgr::check_filesize(exact, space_full));
    QFile::remove(exact);

    // The refused import posts its message from the main thread's queue.
    option().set_add_image_type(-1);
    const QString big = source("big.png");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The eight signature bytes make the file begin as a PNG; the length explicitly given
        // keeps all eight. The resize below then takes it one byte over the limit.
        f.write(QByteArray("\x89PNG\r\n\x1A\n", 8));
        ASSERT_TRUE(f.resize(20971521));
    }
    EXPECT_EQ(import(big), "");
    ASSERT_TRUE(run_events_until([&] { return m_hub.count(MSG_IMAGE_TOO_BIG) == 1; }));
    // The two refusals have separate messages, and only the one about size may appear.
    EXPECT_EQ(m_hub.count(MSG_SPACE_FULL), 0);
}

TEST_F(Attachments, CloudSpace)
{
    EXPECT_TRUE(TkqAttachmentsMgr::check_available_space(1LL << 40)); // nothing known
    {
        QuotaUser user(1000, 1000);
        // With the quota used up even zero bytes are refused.
        EXPECT_FALSE(TkqAttachmentsMgr::check_available_space(0));
    }
    {
        QuotaUser user(1000, 400);
        // 1000 - 400 leaves 600 bytes, and a file has to be smaller than that: 599 fits, 600 does
        // not.
        EXPECT_TRUE(TkqAttachmentsMgr::check_available_space(599));
        EXPECT_FALSE(TkqAttachmentsMgr::check_available_space(600));
        // A waiting upload takes its share of the remaining space.
        ASSERT_TRUE(write_bytes(source("w.png"), QByteArray(100, 'x')));
        ASSERT_TRUE(write_png(source("p.png"), half_transparent(8, 8)));
        const QString key = import(source("p.png"));
        ASSERT_FALSE(key.isEmpty());
        // Measured on the stored file, because that is what will be uploaded. With a stored size
        // of 100, for example, 499 bytes would still fit and 500 would not.
        const int64_t stored = QFileInfo(attachments().get_attachment_filename(key, false)).size();
        EXPECT_TRUE(TkqAttachmentsMgr::check_available_space(599 - stored));
        EXPECT_FALSE(TkqAttachmentsMgr::check_available_space(600 - stored));
    }
    {
        FullScheduler full;
        EXPECT_FALSE(TkqAttachmentsMgr::check_available_space(1));
        ASSERT_TRUE(write_png(source("q.png"), half_transparent(8, 8)));
        EXPECT_EQ(import(source("q.png")), "");
        // The import itself only answers with a refusal; the reason follows as a queued message.
        ASSERT_TRUE(run_events_until([&] { return m_hub.count(MSG_SPACE_FULL) == 1; }));
    }
}

TEST_F(Attachments, AnImportWhoseRowCannotBeWrittenLeavesNothingBehind)
{
    ASSERT_TRUE(write_png(source("p.png"), half_transparent(8, 8)));
    // The trigger lets the import get as far as its row and then refuses the insert, so there is a
    // file to clean up.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON attachments BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    QString key, original;
    int w = 0, h = 0;
    EXPECT_FALSE(attachments().add_image(source("p.png"), false, false, key, original, w, h));
    exec("DROP TRIGGER refuse");

    EXPECT_EQ(original, "");
    // Whatever the failed import left in key, it must lead to no file.
    EXPECT_EQ(attachments().get_attachment_filename(key, true), "");
    // Looks for any file at all, since one left behind under another name would not be found
    // through the key.
    bool any_file = false;
    for (QDirIterator it(attachments().root_path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        any_file = true;
    EXPECT_FALSE(any_file);
    EXPECT_EQ(scalar("SELECT count(*) FROM attachments"), "0");
    int progress = 0;
    EXPECT_FALSE(attachments().is_uploading(key, progress));
    // The database error is reported through the queue, exactly once for the failed import.
    ASSERT_TRUE(run_queued_calls());
    ASSERT_EQ(m_hub.payloads(MSG_DATABASE_ERROR).size(), 1);
    EXPECT_TRUE(m_hub.payloads(MSG_DATABASE_ERROR).first().value("error").contains("disk is full"));
    // A failing database must not be shown to the user as a full cloud or an oversized picture.
    EXPECT_EQ(m_hub.count(MSG_SPACE_FULL) + m_hub.count(MSG_IMAGE_TOO_BIG), 0);

    // The pending-upload read of the space check fails the same way, and is
    // not mistaken for a full cloud.
    QuotaUser user(1000, 0);
    m_hub.clear();
    // With the table renamed reads fail as well, not only inserts.
    exec("ALTER TABLE attachments RENAME TO attachments_away");
    EXPECT_FALSE(attachments().add_image(source("p.png"), false, false, key, original, w, h));
    EXPECT_FALSE(attachments().add_remote_image("abcd.png", "x.png"));
    exec("ALTER TABLE attachments_away RENAME TO attachments");
    ASSERT_TRUE(run_queued_calls());
    // One report for each of the two refused calls, the import and the remote picture.
    EXPECT_EQ(m_hub.payloads(MSG_DATABASE_ERROR).size(), 2);
    EXPECT_EQ(m_hub.count(MSG_SPACE_FULL) + m_hub.count(MSG_IMAGE_TOO_BIG), 0);

    // Once the database works again the same import goes through.
    EXPECT_NE(import(source("p.png")), "");
}

TEST_F(Attachments, LargePicturesAreReencodedWhenThatSavesBytes)
{
    // A grainy picture compresses badly as PNG, so the JPEG is smaller. Only
    // its long side has to pass the 2160 pixels that call for re-encoding: a
    // short one keeps the test's decoding and scaling cheap.
    QImage noisy(2400, 300, QImage::Format_RGB32);
    // A fixed seed gives the same grain in every run, so the compressed sizes, on which the
    // outcome depends, do not vary.
    uint32_t seed = 1;
    for (int y = 0; y < noisy.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(noisy.scanLine(y));
        for (int x = 0; x < noisy.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // A smooth gradient plus two random bits, 0 to 3, per channel. The largest value is
            // 2399 / 10 + 3 = 242, so no channel passes 255.
            row[x] = qRgb(x / 10 + ((seed >> 10) & 3), y / 8 + ((seed >> 14) & 3), 128 + ((seed >> 18) & 3));
        }
    }
    ASSERT_TRUE(write_png(source("big.png"), noisy));

    QString key, original;
    int w = 0, h = 0;
    ASSERT_TRUE(attachments().add_image(source("big.png"), false, false, key, original, w, h));
    EXPECT_TRUE(key.endsWith(".jpg"));
    // The long side is brought to 2160, a factor of 0.9, so 300 rows become 270. The size reported
    // by the import has to match the stored file, which is decoded next.
    EXPECT_EQ(QSize(w, h), QSize(2160, 270));
    EXPECT_EQ(stored_size(attachments().get_attachment_filename(key, false)), QSize(2160, 270));
    EXPECT_EQ(original, "big.png");

    // Kept unchanged when asked to, or when the setting says so.
    ASSERT_TRUE(attachments().add_image(source("big.png"), false, true, key, original, w, h));
    EXPECT_TRUE(key.endsWith(".png"));
    EXPECT_EQ(QSize(w, h), QSize(2400, 300));

    // Asking: the user's choice, and "do not ask again" becomes the setting.
    option().set_add_image_type(0);
    // Counts the questions, since the picture should lead to exactly one.
    int asked = 0;
    QString prompt;
    // Stands in for the user: ticks the box and answers MR_NO, which keeps the picture as it is.
    set_msg_box_handler([&](const TkqMsgBoxRequest &request, bool &checked) {
        ++asked;
        prompt = request.prompt;
        EXPECT_EQ(request.button_captions.size(), 2);
        checked = true;
        return int(MR_NO);
    });
    ASSERT_TRUE(attachments().add_image(source("big.png"), true, false, key, original, w, h));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(prompt.contains(source("big.png")));
    // The file name has been filled in, so no placeholder is left in the text.
    EXPECT_FALSE(prompt.contains("%s"));
    EXPECT_TRUE(key.endsWith(".png"));
    // The ticked box turned this answer into the setting, so 0, which asks, has become -1, which
    // keeps pictures unchanged.
    EXPECT_EQ(option().add_image_type(), -1);

    // The setting has to be put back to 0, or the import would follow the stored answer and not
    // ask at all.
    option().set_add_image_type(0);
    set_msg_box_handler({}); // closed without a choice
    // Without a choice the import is abandoned instead of falling back to either variant.
    EXPECT_FALSE(attachments().add_image(source("big.png"), true, false, key, original, w, h));
}

TEST_F(Attachments, TallPicturesKeepAUsefulWidth)
{
    ASSERT_TRUE(write_jpeg(source("tall.jpg"), two_halves(1000, 5000), 0, 100));
    QString key, original;
    int w = 0, h = 0;
    ASSERT_TRUE(attachments().add_image(source("tall.jpg"), false, false, key, original, w, h));
    // Bringing the long side to 2160 would leave a width of only 432. The width is held at 540
    // instead, and the height follows: 5000 * 0.54 = 2700.
    EXPECT_EQ(QSize(w, h), QSize(540, 2700));
    EXPECT_EQ(stored_size(attachments().get_attachment_filename(key, false)), QSize(540, 2700));
}

// Previews are always .jpg files in the cache, named by key and size. Small ones are square, the
// others keep the proportions, and none is larger than the picture. An unreadable stored picture
// is answered with "#", an unknown key with an empty text.
TEST_F(Attachments, Previews)
{
    struct Case {
        QSize picture;
        const char *size;
        QSize preview;
    };
    // Small takes the short side up to 200, so 150x80 gives 80x80. Medium limits the long side to
    // 540, and medium+ and large to 1080; 1000x1500 becomes 720x1080. With 2k a very tall picture
    // keeps a width of 100, and 5000 * 100 / 120 is cut to 4166. An unknown name falls back to
    // 1080: 900 * 1080 / 1300 is cut to 747.
    const Case cases[] = {
        {{150, 80}, "small", {80, 80}},
        {{300, 200}, "small", {200, 200}},
        {{1000, 600}, "medium", {540, 324}},
        {{600, 1000}, "medium", {324, 540}},
        {{600, 1000}, "medium+", {600, 1000}},
        {{1000, 1500}, "medium+", {720, 1080}},
        {{2000, 1000}, "large", {1080, 540}},
        {{120, 5000}, "2k", {100, 4166}},
        {{90, 300}, "2k", {90, 300}},
        {{1300, 900}, "odd-name", {1080, 747}},
    };
    for (const Case &c : cases) {
        // The size is part of the name, so a failure message can be matched to its source.
        const QString file = source(QString("p%1x%2.png").arg(c.picture.width()).arg(c.picture.height()));
        ASSERT_TRUE(write_png(file, two_halves(c.picture.width(), c.picture.height())));
        const QString key = import(file);
        ASSERT_FALSE(key.isEmpty());
        const QString preview = attachments().get_preview_filename(key, c.size);
        ASSERT_FALSE(preview.isEmpty()) << c.size;
        EXPECT_TRUE(preview.startsWith(attachments().cache_path()));
        // The extension of the key stays in the name and .jpg is added, so the preview of x.png in
        // small is x.png_small.jpg.
        EXPECT_TRUE(preview.endsWith(key + "_" + c.size + ".jpg"));
        EXPECT_EQ(stored_size(preview), c.preview)
            << c.size << " of " << c.picture.width() << "x" << c.picture.height();
        // Made once, then served as it is.
        const QDateTime made = QFileInfo(preview).lastModified();
        // An unchanged modification time shows that the second call found the preview and did not
        // write it again.
        EXPECT_EQ(attachments().get_preview_filename(key, c.size), preview);
        EXPECT_EQ(QFileInfo(preview).lastModified(), made);
    }

    // A JPEG that needs no scaling is copied as it is; the setting names the
    // size when none is given.
    ASSERT_TRUE(write_jpeg(source("small.jpg"), two_halves(300, 200)));
    const QString key = import(source("small.jpg"));
    // The call below names no size, so medium comes from this setting. At 300x200 the picture is
    // under the limit of 540 and needs no scaling.
    option().set_show_image_size("medium");
    const QString medium = attachments().get_preview_filename(key);
    ASSERT_TRUE(medium.endsWith("_medium.jpg"));
    QFile a(medium), b(source("small.jpg"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // A well-formed key without a stored file, as opposed to the damaged file below, which does
    // exist.
    EXPECT_EQ(attachments().get_preview_filename("0123456789abcdef0123456789abcdef.png", "small"), "");
    // A stored file whose picture cannot be read.
    attachments().install_service_image("badc0ffee.jpg", jpeg_bytes(two_halves(64, 64)).left(20));
    EXPECT_EQ(attachments().get_preview_filename("badc0ffee.jpg", "small"), "#");
}

TEST_F(Attachments, DeleteRemovesPreviewsAndTheFile)
{
    ASSERT_TRUE(write_png(source("p.png"), two_halves(40, 30)));
    const QString key = import(source("p.png"));
    // Two sizes are made to show that deletion removes more than one preview.
    const QString small = attachments().get_preview_filename(key, "small");
    const QString large = attachments().get_preview_filename(key, "large");
    ASSERT_TRUE(QFileInfo::exists(small) && QFileInfo::exists(large));
    attachments().delete_file(key);
    EXPECT_FALSE(QFileInfo::exists(small));
    EXPECT_FALSE(QFileInfo::exists(large));
    EXPECT_EQ(attachments().get_attachment_filename(key, true), "");
}

TEST_F(Attachments, LocalFolderImages)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("shot.png");
    ASSERT_TRUE(write_png(file, two_halves(40, 30)));
    // Names match without regard to case; the path keeps its case, which
    // names the file on this system.
    attachments().add_external_image(file);
    // Registering the same file twice must not leave a second entry: a single removal at the end
    // is enough to forget it.
    attachments().add_external_image(file);
    EXPECT_EQ(attachments().get_attachment_filename("shot.png", true), file);
    EXPECT_EQ(attachments().get_attachment_filename("SHOT.png", true), ""); // keys are exact
    // Local pictures are found only when the second argument is true, which lets a caller ask for
    // stored attachments alone.
    EXPECT_EQ(attachments().get_attachment_filename("shot.png", false), "");
    const QString preview = attachments().get_preview_filename("shot.png", "small");
    // Previews of local pictures lie in a cache of their own, without the four nested folders.
    EXPECT_EQ(preview, attachments().external_cache_path() + "shot.png_small.jpg");
    const QString temp = attachments().get_temp_filename("shot.png");
    // The copy keeps the plain name of the picture, in the manager's temporary folder.
    EXPECT_EQ(temp, attachments().temp_path() + "shot.png");
    EXPECT_TRUE(QFileInfo::exists(temp));
    // The private work folder is the user's alone.
    EXPECT_EQ(QFileInfo(m_runtime.path() + "/nivra").permissions() & 0x0077, 0);

    // For a local picture this removes the preview only. The file belongs to the user's folder and
    // must survive, as the check after next confirms.
    attachments().delete_file("shot.png");
    EXPECT_FALSE(QFileInfo::exists(preview));
    EXPECT_TRUE(QFileInfo::exists(file));

    // The upper-case path still finds the entry, because paths are matched without regard to case
    // here, unlike keys.
    attachments().remove_external_image(file.toUpper());
    EXPECT_EQ(attachments().get_attachment_filename("shot.png", true), "");
    // The copies for other programs go with the manager.
    finalize_attachments();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(Attachments, DownloadsAndUploadsReportOnTheMainThread)
{
    ASSERT_TRUE(write_png(source("d.png"), two_halves(40, 30)));
    const QString key = "00112233445566778899aabbccddeeff.png";
    EXPECT_TRUE(attachments().add_remote_image(key, "a [b].png"));
    // State 1 waits for download; a picture known from the server starts there and not at 2.
    EXPECT_EQ(state_of(key), "1");
    EXPECT_EQ(scalar("SELECT original_filename FROM attachments WHERE key = ?", {key}), "a (b).png");

    // Atomic because the worker thread writes it; the main thread reads it after the join.
    std::atomic<bool> ok{false};
    // These calls come from a thread other than the main one, while their observers must be called
    // on the main thread. The messages therefore wait in the queue until the loop below runs it.
    std::thread worker([&] {
        ok = attachments().downloaded_file(key, source("d.png"));
        attachments().uploading_file(key, 42);
        attachments().uploaded_file(key);
        attachments().disappeared_file(key);
    });
    worker.join();
    EXPECT_TRUE(ok);
    ASSERT_TRUE(run_events_until([&] { return m_hub.received().size() >= 4; }, 30000)) << m_hub.received().size();
    EXPECT_TRUE(m_hub.all_on_main());
    // The messages arrive in the order in which the worker made its calls.
    EXPECT_EQ(
        m_hub.numbers(),
        (QList<int>{MSG_ATTACHMENT_READY, MSG_ATTACHMENT_UPLOADING, MSG_ATTACHMENT_UPLOADED, MSG_ATTACHMENT_MISSING}));
    EXPECT_EQ(m_hub.payloads(MSG_ATTACHMENT_UPLOADING)[0].value("progress"), "42");
    EXPECT_EQ(m_hub.payloads(MSG_ATTACHMENT_READY)[0].value("key"), key);
    // The download made the four previews before it was reported.
    for (const char *size : {"small", "medium+", "medium", "large"}) {
        // The key begins with 0011, hence the folders 0/0/1/1. The medium+ size is part of the
        // file name as it stands.
        const QString preview = attachments().cache_path() + "0/0/1/1/" + key + "_" + size + ".jpg";
        EXPECT_TRUE(QFileInfo(preview).size() > 0) << size;
    }
    // Present now: registering again needs no download.
    EXPECT_TRUE(attachments().add_remote_image(key, "x"));

    // A failed upload forgets the file.
    m_hub.clear();
    // Called on the main thread this time, so the message is delivered within the call and nothing
    // has to be waited for.
    attachments().upload_failed_file(key);
    EXPECT_EQ(m_hub.count(MSG_ATTACHMENT_MISSING), 1); // at once on the main thread
    EXPECT_EQ(attachments().get_attachment_filename(key, true), "");
    // A temporary failure has a message of its own, so observers can tell it from a lost file.
    attachments().upload_temp_failed_file(key);
    EXPECT_EQ(m_hub.count(MSG_ATTACHMENT_UPLOAD_TEMP_FAILED), 1);
}

TEST_F(Attachments, ClearEmptiesTheStore)
{
    ASSERT_TRUE(write_png(source("p.png"), two_halves(40, 30)));
    const QString key = import(source("p.png"));
    // Made only so that the cache folder holds something before it is cleared.
    attachments().get_preview_filename(key, "small");
    attachments().clear();
    EXPECT_FALSE(QFileInfo::exists(attachments().root_path()));
    EXPECT_FALSE(QFileInfo::exists(attachments().cache_path()));
    int progress = 0;
    // The waiting upload is forgotten along with the file.
    EXPECT_FALSE(attachments().is_uploading(key, progress));
    // Imports still work afterwards.
    EXPECT_FALSE(import(source("p.png")).isEmpty());
}

// ---- the attachments table ----

using AttachmentRows = LibraryTest;

// Walks one row through the values of need_sync: 2 waits for upload, 1 for download, 3 is a
// running download, 0 is done, -1 waits for deletion and -3 is given up.
TEST_F(AttachmentRows, States)
{
    TkqDB &d = db();
    EXPECT_TRUE(d.add_attachment("k1.png", "a.png"));
    EXPECT_EQ(scalar("SELECT need_sync || '/' || original_filename FROM attachments WHERE key = 'k1.png'"), "2/a.png");
    EXPECT_EQ(d.get_need_upload_attachment(), "k1.png");
    d.uploaded_attachment("k1.png");
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = 'k1.png'"), "0");
    // A row that is already done goes back to waiting for download when it is registered as
    // remote.
    EXPECT_TRUE(d.add_remote_attchment("k1.png", "ignored"));
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = 'k1.png'"), "1");
    // Asking for the next download also claims it: the row moves from 1 to 3, so a second call
    // finds nothing and the same file is not handed out twice.
    EXPECT_EQ(d.get_need_download_attachment(), "k1.png");
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = 'k1.png'"), "3");
    EXPECT_EQ(d.get_need_download_attachment(), "");
    EXPECT_TRUE(d.add_remote_attchment("k1.png", "x")); // a running download stays
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = 'k1.png'"), "3");

    // Given up: add_attachment leaves it, add_remote_attchment refuses.
    d.error_attachment("k1.png");
    EXPECT_TRUE(d.add_attachment("k1.png", "a.png"));
    EXPECT_FALSE(d.add_remote_attchment("k1.png", "a.png"));
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = 'k1.png'"), "-3");
    EXPECT_TRUE(d.query_attachment_invalid("k1.png"));
    EXPECT_FALSE(d.query_attachment_invalid("nothing"));

    // Written directly to get a row that waits for deletion. Registering the key as remote below
    // calls that off and puts it back to 1.
    exec("INSERT INTO attachments(key, need_sync) VALUES ('gone', -1)");
    EXPECT_EQ(d.get_need_delete_attachment(), "gone");
    EXPECT_TRUE(d.add_remote_attchment("gone", ""));
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = 'gone'"), "1");
    d.real_delete_attachment("gone");
    EXPECT_EQ(scalar("SELECT count(*) FROM attachments WHERE key = 'gone'"), "0");

    // The stale entry shows that the list is emptied first. k1.png is at -3 and so does not appear
    // among the waiting uploads.
    TkqStringArray keys{"stale"};
    d.add_attachment("k2", "");
    d.add_attachment("k3", "");
    EXPECT_EQ(d.get_all_need_upload_attachments(keys), 2);
    EXPECT_EQ(keys, (TkqStringArray{"k2", "k3"}));
}

TEST_F(AttachmentRows, FailedDownloadsAndMissingUploads)
{
    TkqDB &d = db();
    d.add_remote_attchment("dl", "");
    // Three failures are counted and leave the row at 1, to be tried again; the fourth answers
    // false and gives up with -3.
    EXPECT_TRUE(d.download_attachment_failed("dl"));
    EXPECT_TRUE(d.download_attachment_failed("dl"));
    EXPECT_TRUE(d.download_attachment_failed("dl"));
    EXPECT_EQ(scalar("SELECT need_sync || '/' || err_count FROM attachments WHERE key = 'dl'"), "1/3");
    EXPECT_FALSE(d.download_attachment_failed("dl"));
    EXPECT_EQ(scalar("SELECT need_sync FROM attachments WHERE key = 'dl'"), "-3");

    d.add_attachment("up", "");
    // Earlier errors are put in by hand to show that recovery starts the count again at 0.
    exec("UPDATE attachments SET err_count = 2 WHERE key = 'up'");
    // A waiting upload without its file turns into a download, from 2 to 1. The second call is
    // refused, because the row no longer waits for upload.
    EXPECT_TRUE(d.recover_missing_attachment("up"));
    EXPECT_EQ(scalar("SELECT need_sync || '/' || err_count FROM attachments WHERE key = 'up'"), "1/0");
    EXPECT_FALSE(d.recover_missing_attachment("up"));
    EXPECT_FALSE(d.recover_missing_attachment("nothing"));
}

} // namespace

} // namespace attachments_test
