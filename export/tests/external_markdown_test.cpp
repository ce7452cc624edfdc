#include "export/external_markdown_export.h"
#include "library/external_sheet.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/db_fixtures.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

// Its own namespace: the tests of a folder share translation units.
namespace external_markdown_test {

namespace {

class LocalMarkdownSheet : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_external_markdown_writer();
    }
    void TearDown() override
    {
        LocalFolderModel::TearDown();
        set_external_markdown_writer(nullptr);
    }

    // The one sheet of the folder, read afresh.
    TkqSheetPtr read_sheet(const QString &root)
    {
        TkqSheetList list;
        TkqExternalSheet::list_folder_sheets(root, list, {});
        EXPECT_EQ(list.size(), 1);
        return list.value(0);
    }

    static QString text_of(const QString &file) { return QString::fromUtf8(file_bytes(file)); }
};

TEST_F(LocalMarkdownSheet, ReferencesAndEmptyLinesSurviveASave)
{
    const QString root = folder("notes");
    folder("notes/my pics");
    ASSERT_TRUE(test_images::two_halves(6, 4).save(root + "my pics/x.png", "PNG"));
    write_text("notes/a.md", "# Title\n\n![](<my pics/x.png>)\n\n![](missing.png)\n\n\n\nend\n");
    TkqSheetPtr sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    const QString edited = sheet->content() + "\nmore";
    sheet->real_edited(edited, 0);
    ASSERT_TRUE(sheet->save_for_close(false));

    const QString written = text_of(root + "a.md");
    EXPECT_TRUE(written.contains("![](<my pics/x.png>)")) << written.toStdString();
    EXPECT_TRUE(written.contains("![](missing.png)")) << written.toStdString();
    EXPECT_TRUE(written.contains("more"));
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList({"a.md"})); // no temporary file left

    // Read again, the file gives the text that was saved.
    sheet.reset();
    const TkqSheetPtr again = read_sheet(root);
    ASSERT_TRUE(again);
    const QRegularExpression keys("[0-9a-f]{32}\\.png");
    EXPECT_EQ(QString(again->content()).replace(keys, "K"), QString(edited).replace(keys, "K"));
}

TEST_F(LocalMarkdownSheet, APastedPictureIsWrittenBesideTheFile)
{
    const QString root = folder("notes");
    write_text("notes/a.md", "text\n");
    write_text("notes/my_photo.png", "taken");
    QTemporaryDir sources;
    const QString photo = sources.path() + "/my photo.png";
    ASSERT_TRUE(test_images::two_halves(8, 8).save(photo, "PNG"));
    QString key, original;
    int w = 0, h = 0;
    ASSERT_TRUE(attachments().add_image(photo, false, true, key, original, w, h));

    TkqSheetPtr sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    sheet->real_edited("text\n![img:" + key + "?my photo.png?8x8?small]", 0);
    ASSERT_TRUE(sheet->save_for_close(false));
    EXPECT_TRUE(text_of(root + "a.md").contains("![](my_photo_1.png)")) << text_of(root + "a.md").toStdString();
    EXPECT_EQ(file_bytes(root + "my_photo_1.png"), file_bytes(photo));
    EXPECT_EQ(text_of(root + "my_photo.png"), "taken");
}

TEST_F(LocalMarkdownSheet, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    const QString root = folder("notes");
    write_text("notes/a.md", "old text\n");
    TkqSheetPtr sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    {
        ReadOnlyFolder read_only(root);
        sheet->real_edited("new text", 0);
        EXPECT_FALSE(sheet->save_for_close(false));
        EXPECT_TRUE(run_events_until([&] { return m_pane.count(MSG_EXTERNAL_SHEET_SAVE_FAILED) == 1; }));
        EXPECT_EQ(text_of(root + "a.md"), "old text\n");
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList({"a.md"}));
    }
    // Once the folder takes writes again, the next try saves.
    EXPECT_TRUE(sheet->save_for_close(false));
    EXPECT_EQ(text_of(root + "a.md").trimmed(), "new text");
}

} // namespace

} // namespace external_markdown_test
