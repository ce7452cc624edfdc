#pragma once
// An editor for the clipboard tests on a host that records the files it is
// handed (drop_files), the pictures it stores (save_pasted_image) and the
// picture files it imports (import_image_file), and hands out a picture for
// every key it knows. Sheets are read and written with the marks of
// marked_text.h.

#include "editor_fixture.h"
#include "event_host.h"
#include "marked_text.h"
#include "objects_host.h"

#include "core/options.h"
#include "library/attachments.h"
#include "library/database.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QCoreApplication>

class ClipboardHost : public EditorHostStub
{
public:
    QList<QStringList> dropped;
    QList<QImage> saved;
    QStringList imported; // file names handed to import_image_file
    QString next_saved_key = QStringLiteral("fedcba9876543210fedcba9876543210.jpg");
    bool import_answer = true;
    QSize picture_size{40, 30};

    void drop_files(const QStringList &files) override { dropped << files; }
    void save_pasted_image(const QImage &picture, int &width, int &height, QString &key) override
    {
        saved << picture;
        width = picture.width();
        height = picture.height();
        key = next_saved_key;
    }
    bool import_image_file(const QString &file_name, QString &key, QString &original_name, int &w, int &h) override
    {
        imported << file_name;
        if (!import_answer)
            return false;
        key = QStringLiteral("%1").arg(imported.size(), 32, 10, QLatin1Char('0')) + QStringLiteral(".png");
        original_name = QStringLiteral("pic.png");
        w = 10;
        h = 8;
        return true;
    }
    bool load_image(const QString &, const QString &, const QString &size, QImage &picture, int &status,
                    int &progress) override
    {
        progress = 0;
        status = IMAGE_STATUS_READY;
        loaded_sizes << size;
        picture = test_picture(picture_size.width(), picture_size.height());
        return true;
    }
    bool get_image_size(const QString &, int &width, int &height) override
    {
        width = picture_size.width();
        height = picture_size.height();
        return true;
    }
    QStringList loaded_sizes;
};

class ClipboardEditorTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        editor = make_editor();
        host = std::make_shared<ClipboardHost>();
        editor->set_delegate(host);
        editor->show();
        editor->setFocus();
    }
    void TearDown() override
    {
        editor.reset();
        QCoreApplication::processEvents();
        // A paste looks into the attachment store, which opens the library
        // under this test's data folder.
        finalize_attachments();
        free_db();
        free_option();
    }

    static std::unique_ptr<TkqRVEditor> make_editor()
    {
        auto e = std::make_unique<TkqRVEditor>(nullptr);
        e->resize(800, 600);
        e->theme_changed();
        return e;
    }
    void load(const QString &marked)
    {
        marked_text::load(*editor, marked);
        editor->refresh_editor_ai();
    }
    QString now() { return marked_text::read(*editor); }

    TempDataDir data_dir;
    std::unique_ptr<TkqRVEditor> editor;
    std::shared_ptr<ClipboardHost> host;
};
