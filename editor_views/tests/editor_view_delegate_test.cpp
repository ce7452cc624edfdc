// The editor view as the editor's host: pictures from a real attachment
// store in a temporary data folder (status, progress, broken files,
// orientation, preview sizes), drops and pastes into library and
// local-folder sheets, and which attachments may be opened.

#include "editor_view_fixture.h"

#include "core/image_utils.h"
#include "core/tests/event_loop_wait.h"
#include "editor_views/editor_view_delegate.h"
#include "library/attachments.h"
#include "library/external_sheet.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

namespace editor_view_delegate_test {

// Asks the view's delegate and the view itself for pictures, drops and dialogs, and compares the
// answers with the files on disk and the text in the editor. Pictures reach the store from a file
// through add_image, or as bytes under a key chosen by the test through install_service_image.
// Tests fill the library and select a sheet before they fetch the delegate. Urls the view wants
// opened are caught by a hook and collected in a list, so no outside program starts. The hooks,
// the dialog flag and the environment outlive a single test, so each has to be put back.
class EditorViewDelegateTest : public EditorViewTest
{
protected:
    void SetUp() override
    {
        saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        // Set before the base SetUp, so that whatever it starts already sees the private runtime
        // folder.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        EditorViewTest::SetUp();
        option().set_add_image_type(1);
        // Only the first hook is filled: it notes the url and reports success. It captures this
        // object, so TearDown has to remove it before the fixture is destroyed.
        set_editor_view_desktop({[this](const QUrl &url) {
                                     opened << url.toString();
                                     return true;
                                 },
                                 nullptr,
                                 nullptr});
    }
    void TearDown() override
    {
        // The dialog flag outlives its dialog a little.
        EXPECT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 3000));
        set_editor_view_desktop({});
        EditorViewTest::TearDown();
        // The store is shut down only after the base TearDown has run, and before the temporary
        // folders are deleted along with the members.
        finalize_attachments();
        // qgetenv gives an empty array for an unset variable too, so an empty value is restored by
        // unsetting it.
        if (saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved_runtime);
    }

    // Null when the editor's delegate is of another type. The pointer is borrowed and is not to be
    // deleted by the caller.
    TkqEditorViewDelegate *host_delegate() const
    {
        return dynamic_cast<TkqEditorViewDelegate *>(view->editor()->delegate().get());
    }

    // Writes a PNG with two differently coloured halves. A second call with the same name writes
    // to the same path, so tests that need several files at once pass different names.
    QString picture_file(const QString &name, int w = 40, int h = 20)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(test_images::write_png(path, test_images::two_halves(w, h)));
        return path;
    }

    // A stored picture, already uploaded.
    QString stored_picture(const QString &name = QStringLiteral("p.png"))
    {
        QString key, original;
        int w = 0, h = 0;
        EXPECT_TRUE(attachments().add_image(picture_file(name), false, false, key, original, w, h));
        // Marks the upload as finished. Without it, load_image could answer with an upload status
        // where callers count on a ready picture.
        attachments().uploaded_file(key);
        return key;
    }

    // The image keys in the editor's text, in order.
    QStringList image_keys() const
    {
        QStringList keys;
        // The key ends at the first "]", "?" or "|": from "![img:abc.png|small]" the capture is
        // "abc.png".
        const QRegularExpression image(QStringLiteral("!\\[img:([^\\]?|]+)"));
        auto it = image.globalMatch(view->editor()->get_content());
        while (it.hasNext())
            keys << it.next().captured(1);
        return keys;
    }

    // A local-folder sheet shown in the main window's view.
    std::unique_ptr<TkqExternalSheet> local_sheet()
    {
        // The caller owns the sheet and the view gets only a raw pointer, so the view must be
        // given another sheet, or none, before the returned object goes.
        auto local = std::make_unique<TkqExternalSheet>(
            files.filePath("local.md"), work.path() + "/", 0, 0, 0, 0.0, 0.0, false, false, false);
        local->set_content(QStringLiteral("Local"));
        // No local.md is written to disk. The content is set by hand and marked ready before the
        // view is given the sheet.
        local->set_content_ready(true);
        view->set_sheet(local.get());
        return local;
    }

    // The folders are removed when the fixture is destroyed, which is after TearDown, so the store
    // can still reach them while it shuts down.
    QTemporaryDir runtime;
    QTemporaryDir files;
    QTemporaryDir work;
    QByteArray saved_runtime;
    QStringList opened;
};

TEST_F(EditorViewDelegateTest, LoadImageAnswers)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    TkqEditorViewDelegate *d = host_delegate();
    ASSERT_NE(d, nullptr);

    struct Case {
        const char *name;
        // A function and not a finished key, so that the store is changed only when the case has
        // its turn and not while the table is built.
        std::function<QString()> key; // prepares the store, answers the key
        QString size;
        bool local;
        bool result;
        int status;
        int progress;
    };
    // The result and the status are separate answers. A picture that is not there gives false in
    // all three missing cases, but the status is DOWNLOADING only where the key could be queued; a
    // refused key or a local-folder sheet gives MISSING. The two plain missing keys differ, so the
    // download queued for the first cannot affect the second.
    const Case cases[] = {
        {"ready", [&] { return stored_picture(); }, "small", false, true, IMAGE_STATUS_READY, 0},
        {"uploading",
         [&] {
             QString key, original;
             int w = 0, h = 0;
             attachments().add_image(picture_file("u.png"), false, false, key, original, w, h);
             attachments().uploading_file(key, 40);
             return key;
         },
         "small",
         false,
         true,
         IMAGE_STATUS_UPLOADING,
         40},
        {"uploading in a local-folder sheet shows ready",
         [&] {
             QString key, original;
             int w = 0, h = 0;
             attachments().add_image(picture_file("v.png"), false, false, key, original, w, h);
             return key;
         },
         "small",
         true,
         true,
         IMAGE_STATUS_READY,
         0},
        {"missing: queued for download",
         [] { return QStringLiteral("abcdef0123.png"); },
         "small",
         false,
         false,
         IMAGE_STATUS_DOWNLOADING,
         0},
        {"registration refused",
         [] { return QStringLiteral("../x.png"); },
         "small",
         false,
         false,
         IMAGE_STATUS_MISSING,
         0},
        {"missing in a local-folder sheet",
         [] { return QStringLiteral("abcdef0124.png"); },
         "small",
         true,
         false,
         IMAGE_STATUS_MISSING,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = c.key();
        // Only the delegate's flag is switched; no local-folder sheet is shown. The key is made
        // before that, so the store is prepared the same way for both kinds of sheet.
        d->set_local_folder_sheet(c.local);
        QImage picture;
        // No case expects a progress of 99, so a value that load_image leaves unset shows up as a
        // failure.
        int status = 99, progress = 99;
        EXPECT_EQ(d->load_image(key, QStringLiteral("p.png"), c.size, picture, status, progress), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(progress, c.progress);
        // A picture is handed over exactly when the call answers true; a status alone must not
        // come with a stale image.
        EXPECT_EQ(picture.isNull(), !c.result);
    }
    d->set_local_folder_sheet(false);
}

TEST_F(EditorViewDelegateTest, BrokenPreviewIsMadeAgainButABrokenOriginalIsKept)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    TkqEditorViewDelegate *d = host_delegate();
    const QString key = stored_picture();
    const QString preview = attachments().get_preview_filename(key, QStringLiteral("small"));
    ASSERT_TRUE(QFileInfo::exists(preview));
    ASSERT_TRUE(test_images::write_bytes(preview, "not a picture"));

    QImage picture;
    int status = 0, progress = 0;
    // The first call fails on the unreadable preview and deletes it. The second finds none, makes
    // it again from the original and succeeds, so one repeated request is enough to recover.
    EXPECT_FALSE(d->load_image(key, QStringLiteral("p.png"), QStringLiteral("small"), picture, status, progress));
    EXPECT_FALSE(QFileInfo::exists(preview));
    EXPECT_TRUE(d->load_image(key, QStringLiteral("p.png"), QStringLiteral("small"), picture, status, progress));
    EXPECT_EQ(status, IMAGE_STATUS_READY);

    // The original is the only copy: never deleted, reported missing.
    const QString original = attachments().get_attachment_filename(key, true);
    ASSERT_TRUE(test_images::write_bytes(original, "broken original"));
    // Still holds the preview loaded above, so it is cleared before the next request.
    picture = QImage();
    EXPECT_FALSE(d->load_image(key, QStringLiteral("p.png"), QStringLiteral("original"), picture, status, progress));
    EXPECT_EQ(status, IMAGE_STATUS_MISSING);
    EXPECT_TRUE(QFileInfo::exists(original));
}

TEST_F(EditorViewDelegateTest, OriginalWithExifOrientationSixIsDeliveredTurnedWithoutTemporaryFiles)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    const QString jpeg = files.filePath("turned.jpg");
    // The pixels are stored as 60 by 20 with orientation 6, so the upright picture must be 20 by
    // 60.
    ASSERT_TRUE(test_images::write_jpeg(jpeg, test_images::two_halves(60, 20), 6));
    QFile in(jpeg);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef.jpg");
    attachments().install_service_image(key, in.readAll());

    QTemporaryDir temp;
    const QByteArray saved_tmp = qgetenv("TMPDIR");
    // Points temporary files at an empty folder just for the load, so whatever is found there
    // afterwards was left by load_image.
    qputenv("TMPDIR", temp.path().toUtf8());
    QImage picture;
    int status = 0, progress = 0;
    const bool loaded = host_delegate()->load_image(
        key, QStringLiteral("turned.jpg"), QStringLiteral("original"), picture, status, progress);
    const QStringList left = QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // Restored before the first ASSERT on the result: a failing ASSERT leaves the function at once
    // and would pass the changed variable on to later tests.
    if (saved_tmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved_tmp);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(picture.size(), QSize(20, 60));
    // Turned 90 degrees clockwise: the red left half is on top.
    EXPECT_GT(QColor(picture.pixel(10, 5)).red(), 200);
    // Rows 5 and 55 lie well away from the border between the colours at row 30, and the limit of
    // 200 leaves room for JPEG losses.
    EXPECT_GT(QColor(picture.pixel(10, 55)).blue(), 200);
    EXPECT_TRUE(left.isEmpty()) << left.join(',').toStdString();
}

TEST_F(EditorViewDelegateTest, PreviewSizesAreReadOnce)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    TkqEditorViewDelegate *d = host_delegate();
    const QString key = stored_picture();
    int w = 0, h = 0;
    ASSERT_TRUE(d->get_preview_size(key, QStringLiteral("small"), w, h));
    EXPECT_GT(w, 0);
    const int first_w = w;
    // Gone from disk, still answered from the cache.
    QFile::remove(attachments().get_preview_filename(key, QStringLiteral("small")));
    // Cleared so that the width compared below can only come from the second call.
    w = h = 0;
    EXPECT_TRUE(d->get_preview_size(key, QStringLiteral("small"), w, h));
    EXPECT_EQ(w, first_w);
    // The repeated request for the same key and size adds no second entry.
    EXPECT_EQ(d->preview_cache_count(), 1);
    // An unknown key has no preview.
    EXPECT_FALSE(d->get_preview_size(QStringLiteral("abcdef9999.png"), QStringLiteral("small"), w, h));
}

TEST_F(EditorViewDelegateTest, PreviewSizeCacheIsEmptiedPastAThousand)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    TkqEditorViewDelegate *d = host_delegate();
    QFile png(picture_file("tiny.png", 2, 2));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // The same bytes serve every key. Entries go by key, so identical pictures still count
    // separately.
    const QByteArray bytes = png.readAll();
    int w = 0, h = 0;
    // The loop runs 1002 times, from cache00000.png to cache01001.png. After i = 1000 the cache
    // holds 1001 entries; at i = 1001 it is found to be past 1000, is emptied and takes only the
    // new entry, so the count is 1.
    for (int i = 0; i <= 1001; ++i) {
        const QString key = QStringLiteral("cache%1.png").arg(i, 5, 10, QLatin1Char('0'));
        attachments().install_service_image(key, bytes);
        ASSERT_TRUE(d->get_preview_size(key, QStringLiteral("small"), w, h)) << i;
    }
    // 1001 entries held; the next addition started over.
    EXPECT_EQ(d->preview_cache_count(), 1);
}

TEST_F(EditorViewDelegateTest, DropsKeepPictureFiles)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    const QString text = files.filePath("notes.txt");
    ASSERT_TRUE(test_images::write_bytes(text, "plain"));
    const QString upper = picture_file("UPPER.PNG");

    struct Case {
        const char *name;
        QStringList files;
        bool kept;
        int inserted;
    };
    // A drop counts as kept as soon as one of its files is a usable picture. In the second case
    // both names end in a picture extension, yet only the real file is inserted.
    const Case cases[] = {
        {"only text", {text}, false, 0},
        {"steam link skipped", {QStringLiteral("steam://a.png"), upper}, true, 1},
        {"upper-case extension", {upper}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sheet and its text keeps growing, so only the difference is checked.
        const qsizetype before = image_keys().size();
        EXPECT_EQ(view->drop_files(c.files), c.kept);
        EXPECT_EQ(image_keys().size() - before, c.inserted);
    }
}

TEST_F(EditorViewDelegateTest, LocalFolderSheetGetsMediaFilesNamedByGuid)
{
    library_with({{"a", "Sheet A"}});
    auto local = local_sheet();
    ASSERT_TRUE(view->editing_local_folder_sheet());
    ASSERT_TRUE(host_delegate()->local_folder_sheet());

    EXPECT_TRUE(view->drop_files({picture_file("Photo.PNG")}));
    // The dropped name does not survive: Photo.PNG becomes 32 lower-case hex digits, and its
    // extension turns into ".png".
    const QRegularExpression png(QStringLiteral("^[0-9a-f]{32}\\.png$"));
    ASSERT_EQ(image_keys().size(), 1);
    EXPECT_TRUE(png.match(image_keys().first()).hasMatch()) << image_keys().first().toStdString();
    // The picture lands in the sheet's own media folder, under the very name that the text refers
    // to.
    EXPECT_TRUE(QFileInfo::exists(local->media_dir() + image_keys().first()));

    int w = 0, h = 0;
    QString key;
    // A pasted picture has no file name to take an extension from and is saved as .jpg. The width,
    // height and key come back through the last three arguments.
    view->save_pasted_image(test_images::two_halves(30, 10), w, h, key);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-fA-F]{32}\\.jpg$")).match(key).hasMatch())
        << key.toStdString();
    EXPECT_TRUE(QFileInfo::exists(local->media_dir() + key));
    EXPECT_EQ(QSize(w, h), QSize(30, 10));
    // The sheet is destroyed at the end of this test, before TearDown runs, so the view must let
    // go of it here.
    view->set_sheet(nullptr);
}

TEST_F(EditorViewDelegateTest, OpenAttachmentOpensOnlyPictures)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    const QString picture = stored_picture();
    // Keys from synced sheets may name anything: a script, a launcher.
    const QString script = QStringLiteral("abcdef0001.sh");
    attachments().install_service_image(script, "#!/bin/sh\necho hi\n");
    const QString launcher = QStringLiteral("abcdef0002.desktop");
    QFile png(picture_file("l.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // A launcher with picture bytes is still not opened: its name decides
    // how the desktop treats it.
    attachments().install_service_image(launcher, png.readAll());

    view->open_attachment(script);
    view->open_attachment(launcher);
    EXPECT_TRUE(opened.isEmpty()) << opened.join(',').toStdString();
    // Shows that the hook does receive urls, so the empty list above means a refusal and not a
    // hook that was never reached.
    view->open_attachment(picture);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(QLatin1String("file://")));

    // Not while a dialog shows.
    TkqBaseView::begin_showing_dlg();
    view->open_attachment(picture);
    // The flag is shared by all views and has to be lowered here; otherwise TearDown would wait
    // its full three seconds and fail.
    TkqBaseView::end_showing_dlg();
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(EditorViewDelegateTest, DialogsRefuseWhileOneShowsAndReportTheAnswer)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    int tables = 0;
    // Only the table dialog is registered. It packs its arguments into the result, so one
    // comparison shows that the text, row and column arrived and that the answer came back.
    set_editor_view_dialogs({nullptr,
                             [&](const QString &text, int row, int col, QString &result, QWidget *) {
                                 ++tables;
                                 // The view raises the flag itself before it calls the dialog,
                                 // which is what makes a second request refuse.
                                 EXPECT_TRUE(TkqBaseView::is_showing_dlg());
                                 result = QStringLiteral("%1|%2|%3").arg(text).arg(row).arg(col);
                                 return true;
                             },
                             nullptr});
    QString result;
    EXPECT_TRUE(view->edit_table(QStringLiteral("a|b"), 1, 0, result));
    EXPECT_EQ(result, "a|b|1|0");

    TkqBaseView::begin_showing_dlg();
    // Filled beforehand to show that a refused call empties the result and does not leave an old
    // answer in it.
    result = QStringLiteral("old");
    EXPECT_FALSE(view->edit_table(QStringLiteral("a|b"), 1, 0, result));
    EXPECT_TRUE(result.isEmpty());
    TkqBaseView::end_showing_dlg();
    EXPECT_EQ(tables, 1);
    // The dialog captures a local variable by reference, so it is removed before the test returns.
    set_editor_view_dialogs({});
}

TEST_F(EditorViewDelegateTest, AIConsentGatesTheOutlineRequests)
{
    library_with({{"a", "- topic"}});
    select({"a"});
    // Without an assistant nobody consents.
    EXPECT_FALSE(view->ai_ext_node(QStringLiteral("p"), 0, QString(), 0));
    // The two requests refuse in different ways: the one above answers false, this one -1.
    EXPECT_EQ(view->ai_gen_article(QStringLiteral("p"), 0), -1);
}

} // namespace editor_view_delegate_test
