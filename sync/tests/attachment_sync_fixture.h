#pragma once
// The attachment jobs against the fake cloud: the library sync fixture with
// the library jobs taken out, the real attachment store in the temporary
// data folder and a download folder the test can look into.

#include "core/file_utils.h"
#include "core/options.h"
#include "core/zip_utils.h"
#include "library/attachments.h"
#include "sync/attachment_sync_jobs.h"
#include "sync/tests/library_sync_fixture.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>

class AttachmentSyncFixture : public LibrarySyncFixture
{
public:
    void SetUp() override
    {
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        LibrarySyncFixture::SetUp();
        jobs.reset();
        init_option();
        ASSERT_TRUE(attachments().enabled());
        att = std::make_unique<TkqAttachmentSyncJobs>(*scheduler);
        att->set_download_temp_root(m_downloads.filePath(QStringLiteral("root")));
    }

    void TearDown() override
    {
        cloud.release_held();
        scheduler->wait_for_workers(20000);
        att.reset();
        LibrarySyncFixture::TearDown();
        finalize_attachments();
        free_option();
        if (m_saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_saved_runtime);
    }

    // A key of the store's form.
    static QString key_of(int n)
    {
        return QStringLiteral("%1aaaabbbbccccddddeeeeffff00001111.png").arg(n, 4, 10, QChar(u'0'));
    }

    // A picture file in the store under key.
    static QByteArray store_file(const QString &key,
                                 const QByteArray &bytes = test_images::jpeg_bytes(test_images::two_halves(8, 6)))
    {
        attachments().install_service_image(key, bytes);
        return bytes;
    }
    // A file waiting for upload.
    static QByteArray waiting_upload(const QString &key,
                                     const QByteArray &bytes = test_images::jpeg_bytes(test_images::two_halves(8, 6)))
    {
        store_file(key, bytes);
        db().add_attachment(key, key);
        return bytes;
    }

    static int state(const QString &key)
    {
        const QString v = value(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
        return v.isEmpty() ? -100 : v.toInt();
    }
    static int err_count(const QString &key)
    {
        return value(QStringLiteral("SELECT err_count FROM attachments WHERE key = ?"), {key}).toInt();
    }

    // What the server would hold for bytes under key: the Base64 text of
    // the account's archive.
    std::string server_body(const QString &key, const QByteArray &bytes)
    {
        QTemporaryDir work;
        const QString file = work.filePath(key);
        test_images::write_bytes(file, bytes);
        const QString zip = work.filePath(QStringLiteral("a.zip"));
        EXPECT_TRUE(zip_file_aes(file, zip, attachment_archive_password(account.user_id)));
        QFile in(zip);
        in.open(QIODevice::ReadOnly);
        return in.readAll().toBase64().toStdString();
    }

    // Every file under the user's staging folder, by name.
    QStringList staged_files() const
    {
        QStringList names;
        QDirIterator it(attachment_staging_folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(QFileInfo(it.next()).fileName());
        names.sort();
        return names;
    }
    // Everything left in the download folder.
    QStringList download_leftovers() const
    {
        QStringList names;
        QDirIterator it(m_downloads.filePath(QStringLiteral("root")),
                        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(it.next());
        return names;
    }

    // Requests of one kind since the log was last cleared.
    int count_requests(const std::string &method, const std::string &path_prefix) const
    {
        int n = 0;
        for (const FakeCloud::Request &r : cloud.requests())
            n += r.method == method && r.path.rfind(path_prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    QTemporaryDir m_runtime;
    QByteArray m_saved_runtime;
    QTemporaryDir m_downloads;
    std::unique_ptr<TkqAttachmentSyncJobs> att;
};
