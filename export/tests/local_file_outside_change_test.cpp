#include "core/messages.h"
#include "export/external_markdown_export.h"
#include "library/external_file_watch.h"
#include "library/external_sheet.h"
#include "library/nivra_file.h"
#include "library/tests/encoded_text.h"
#include "library/tests/local_folder_fixture.h"
#include "library/tests/sheet_text_fixtures.h"
#include "testing/db_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <sys/stat.h>

// Its own namespace: the tests of a folder share translation units.
namespace local_file_outside_change_test {

namespace {

struct stat stat_of(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// How another program changes a file.
enum class OutsideWrite {
    append,  // writes into the file itself
    replace, // writes a new file and renames it over the old one
};

void write_outside(const QString &path, const QByteArray &bytes, OutsideWrite how)
{
    if (how == OutsideWrite::append) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        return;
    }
    const QString swap = path + ".swp";
    QFile file(swap);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(swap).constData(), QFile::encodeName(path).constData()), 0);
}

class LocalFileOutsideChange : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_external_markdown_writer();
    }
    void TearDown() override
    {
        watch_external_sheet_file(nullptr);
        LocalFolderModel::TearDown();
        set_external_markdown_writer(nullptr);
    }

    // The one sheet of the folder, read afresh.
    std::shared_ptr<TkqExternalSheet> read_sheet(const QString &root)
    {
        TkqSheetList list;
        TkqExternalSheet::list_folder_sheets(root, list, {});
        EXPECT_EQ(list.size(), 1);
        return std::dynamic_pointer_cast<TkqExternalSheet>(list.value(0));
    }

    static QStringList copies_in(const QString &root)
    {
        return QDir(root).entryList({"* (edited in Nivra *"}, QDir::Files);
    }

    static QString text_of(const QString &file) { return QString::fromUtf8(file_bytes(file)); }
};

} // namespace

// A file changed by another program while nobody edits it is read into the
// sheet, and is never written back by the program.
TEST_F(LocalFileOutsideChange, AnUneditedSheetTakesTheOutsideChange)
{
    for (const OutsideWrite how : {OutsideWrite::append, OutsideWrite::replace}) {
        SCOPED_TRACE(how == OutsideWrite::append ? "written in place" : "replaced by a rename");
        const QString root = folder(how == OutsideWrite::append ? "in-place" : "renamed");
        write_text(QString(how == OutsideWrite::append ? "in-place" : "renamed") + "/a.md", "first line\n");
        const auto sheet = read_sheet(root);
        ASSERT_TRUE(sheet);
        write_outside(root + "a.md", "first line\n\nsecond line\n", how);
        const struct stat outside = stat_of(root + "a.md");

        EXPECT_EQ(sheet->check_outside_change(true), TkqOutsideChange::reloaded);
        EXPECT_EQ(sheet->content(), "first line\nsecond line");
        ASSERT_FALSE(m_pane.payloads(MSG_SHEET_REFRESH).isEmpty());
        EXPECT_EQ(m_pane.payloads(MSG_SHEET_REFRESH).last().value("guid"), sheet->guid());
        EXPECT_EQ(sheet->check_outside_change(true), TkqOutsideChange::none);

        ASSERT_TRUE(sheet->save_for_close(false));
        const struct stat after = stat_of(root + "a.md");
        EXPECT_EQ(after.st_ino, outside.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, outside.st_mtim.tv_nsec);
        EXPECT_EQ(text_of(root + "a.md"), "first line\n\nsecond line\n");
    }
}

// The writer types after another program changed the file: the file keeps
// that program's text, the writer's text is in a copy beside it, the sheet
// shows the file's text again and the writer is told both names, whether the
// save or showing the sheet finds the change.
TEST_F(LocalFileOutsideChange, AnEditNeverOverwritesAnOutsideChange)
{
    struct Case {
        const char *what;
        OutsideWrite how;
        bool found_by_save;
    };
    const Case cases[] = {
        {"in place, found by the save", OutsideWrite::append, true},
        {"by a rename, found by the save", OutsideWrite::replace, true},
        {"in place, found when shown", OutsideWrite::append, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = "case" + QString::number(n++);
        const QString root = folder(name);
        write_text(name + "/a.md", "first line\n");
        const auto sheet = read_sheet(root);
        ASSERT_TRUE(sheet);
        const QByteArray theirs = "first line\n\noutside line\n";
        write_outside(root + "a.md", theirs, c.how);
        sheet->real_edited(sheet->content() + "\nmy line", 0);

        if (c.found_by_save) {
            ASSERT_TRUE(sheet->save_for_close(false));
        } else {
            EXPECT_EQ(sheet->check_outside_change(false), TkqOutsideChange::kept_beside);
        }

        EXPECT_EQ(file_bytes(root + "a.md"), theirs);
        const QStringList copies = copies_in(root);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(copies.first().startsWith("a (edited in Nivra ")) << copies.first().toStdString();
        EXPECT_TRUE(copies.first().endsWith(").md"));
        const QString copy = text_of(root + copies.first());
        EXPECT_TRUE(copy.contains("first line") && copy.contains("my line")) << copy.toStdString();
        EXPECT_FALSE(copy.contains("outside line"));
        EXPECT_EQ(sheet->content(), "first line\noutside line");
        EXPECT_FALSE(sheet->modified());
        const QList<TkqDict> notices = m_pane.payloads(MSG_EXTERNAL_SHEET_KEPT_BESIDE);
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.last().value("file"), root + "a.md");
        EXPECT_EQ(notices.last().value("copy"), root + copies.first());

        // Nothing more is written until the writer edits again.
        ASSERT_TRUE(sheet->save_for_close(false));
        EXPECT_EQ(file_bytes(root + "a.md"), theirs);
        EXPECT_EQ(copies_in(root).size(), 1);
    }
}

// The list that shows the folder shows the writer's copy as soon as it is
// written, with the writer's sheet still the one open.
TEST_F(LocalFileOutsideChange, TheCopyBesideShowsInTheFoldersListAtOnce)
{
    const QString root = folder("listed");
    write_text("listed/a.md", "first line\n");
    ASSERT_TRUE(db().new_external_folder(root, false, false, true));
    open_local(root);
    const QString guid = "ext:" + root + "a.md";
    ASSERT_TRUE(sheets().set_cur_selected_sheets({guid}, true));
    ASSERT_TRUE(settle());
    TkqSheet *sheet = sheets().editing_external_sheet();
    ASSERT_TRUE(sheet);
    write_outside(root + "a.md", "first line\n\noutside line\n", OutsideWrite::append);
    sheet->real_edited(sheet->content() + "\nmy line", 0);
    ASSERT_TRUE(sheets().save_editing_sheet());
    const QStringList copies = copies_in(root);
    ASSERT_EQ(copies.size(), 1);

    const QString copy_guid = "ext:" + root + copies.first();
    const auto listed = [&] {
        TkqStringArray guids;
        for (const TkqSheetPtr &s : sheets().get_sheet_list())
            guids.append(s->guid());
        return guids;
    };
    EXPECT_TRUE(run_events_until([&] { return listed().contains(copy_guid); }, 5000))
        << listed().join(' ').toStdString();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(sheets().editing_sheet());
    EXPECT_EQ(sheets().editing_sheet()->guid(), guid);
}

// A file another program deleted holds nobody's text: the edit writes it
// anew, without a copy.
TEST_F(LocalFileOutsideChange, AnEditedFileDeletedMeanwhileIsWrittenAnew)
{
    const QString root = folder("deleted");
    write_text("deleted/a.md", "first line\n");
    const auto sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QFile::remove(root + "a.md"));
    EXPECT_EQ(sheet->check_outside_change(true), TkqOutsideChange::none);
    sheet->real_edited(sheet->content() + "\nmy line", 0);
    ASSERT_TRUE(sheet->save_for_close(false));
    EXPECT_TRUE(text_of(root + "a.md").contains("my line")) << text_of(root + "a.md").toStdString();
    EXPECT_TRUE(copies_in(root).isEmpty());
}

TEST_F(LocalFileOutsideChange, NivraFilesAreKeptTheSameWay)
{
    const QString root = folder("sheets");
    ASSERT_TRUE(TkqNivraFile::create_sheet_file("first", root + "s.nivra"));
    QTemporaryDir elsewhere;
    const auto outside_version = [&](const QString &text) {
        const QString made = elsewhere.path() + "/made.nivra";
        QFile::remove(made);
        EXPECT_TRUE(TkqNivraFile::create_sheet_file(text, made));
        write_outside(root + "s.nivra", file_bytes(made), OutsideWrite::replace);
        return file_bytes(root + "s.nivra");
    };
    const auto text_in = [&](const QString &file) {
        QTemporaryDir work;
        QString content;
        TDateTime created = 0, updated = 0;
        EXPECT_TRUE(TkqNivraFile::extract_sheet_from(file, work.path(), content, created, updated));
        return content;
    };
    const auto sheet = read_sheet(root);
    ASSERT_TRUE(sheet);

    // Not edited: the sheet takes the other program's text.
    outside_version("second");
    EXPECT_EQ(sheet->check_outside_change(true), TkqOutsideChange::reloaded);
    EXPECT_EQ(sheet->content(), "second");

    // Edited: the file keeps it, the writer's text goes beside.
    const QByteArray theirs = outside_version("third");
    sheet->real_edited("mine", 0);
    ASSERT_TRUE(sheet->save_for_close(false));
    EXPECT_EQ(file_bytes(root + "s.nivra"), theirs);
    const QStringList copies = copies_in(root);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies.first().endsWith(").nivra"));
    EXPECT_EQ(text_in(root + copies.first()), "mine");
    EXPECT_EQ(sheet->content(), "third");

    // The sheet goes on from the file's text, written as usual.
    sheet->real_edited("third and mine", 0);
    ASSERT_TRUE(sheet->save_for_close(false));
    EXPECT_EQ(text_in(root + "s.nivra"), "third and mine");
    EXPECT_EQ(copies_in(root).size(), 1);
}

// The watch shows another program's change without being asked, also after
// that program replaced the file by a rename and then wrote into the new
// file.
TEST_F(LocalFileOutsideChange, TheWatchedSheetShowsChangesAsTheyHappen)
{
    const QString root = folder("watched");
    write_text("watched/a.md", "one\n");
    const auto sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    watch_external_sheet_file(sheet.get());

    const struct {
        const char *text;
        OutsideWrite how;
    } steps[] = {
        {"one\n\ntwo\n", OutsideWrite::append},
        {"one\n\ntwo\n\nthree\n", OutsideWrite::replace},
        {"one\n\ntwo\n\nthree\n\nfour\n", OutsideWrite::append},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        write_outside(root + "a.md", step.text, step.how);
        const QString expected = QString(step.text).trimmed().replace("\n\n", "\n");
        EXPECT_TRUE(run_events_until([&] { return sheet->content() == expected; }, 5000))
            << sheet->content().toStdString();
    }
    // A sheet going away takes its watch with it.
    watch_external_sheet_file(nullptr);
    EXPECT_EQ(watched_external_sheet(), nullptr);
}

// A Markdown file written back after an edit stays in its encoding, with
// its mark when it had one; a letter the encoding cannot hold makes it
// UTF-8 rather than be lost.
TEST_F(LocalFileOutsideChange, AFileIsWrittenBackInItsOwnEncoding)
{
    struct Case {
        const char *what;
        const char *text;
        const char *added;
        const char *encoding;
        bool bom;
        const char *written; // the encoding of the written file
    };
    const Case cases[] = {
        {"Windows-1252",
         "Le café crème et la crème brûlée de Noël, à l’hôtel où la naïve Zoé mangeait.",
         "Déjà 5 € — « voilà ».",
         "windows-1252",
         false,
         "windows-1252"},
        {"Windows-1251",
         "Съешь же ещё этих мягких французских булок, да выпей чаю.",
         "Ещё раз: щёлк.",
         "windows-1251",
         false,
         "windows-1251"},
        {"ISO-8859-2",
         "Příliš žluťoučký kůň úpěl ďábelské ódy, hleď, toť přízračný kůň.",
         "Ještě řádek.",
         "ISO-8859-2",
         false,
         "ISO-8859-2"},
        {"UTF-16 LE with its mark", "Grüße aus München, Привет.", "Noch eine Zeile.", "UTF-16LE", true, "UTF-16LE"},
        {"UTF-16 BE without a mark", "Grüße aus München, Привет.", "Noch eine Zeile.", "UTF-16BE", false, "UTF-16BE"},
        {"a letter Windows-1251 lacks",
         "Съешь же ещё этих мягких французских булок, да выпей чаю.",
         "И кофе в café.",
         "windows-1251",
         false,
         "UTF-8"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = "enc" + QString::number(n++);
        const QString root = folder(name);
        QFile file(root + "a.md");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encoded_text(u8(c.text) + "\n", c.encoding, c.bom));
        file.close();
        const auto sheet = read_sheet(root);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->content(), u8(c.text));

        sheet->real_edited(sheet->content() + "\n" + u8(c.added), 0);
        ASSERT_TRUE(sheet->save_for_close(false));

        const QByteArray bytes = file_bytes(root + "a.md");
        const bool bom = c.bom && QByteArray(c.written) == c.encoding;
        QStringDecoder decoder(c.written, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bom ? bytes.mid(2) : bytes);
        EXPECT_FALSE(decoder.hasError());
        EXPECT_EQ(bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"), bom);
        EXPECT_EQ(bytes, encoded_text(text, c.written, bom));
        EXPECT_TRUE(text.contains(u8(c.text))) << text.toStdString();
        EXPECT_TRUE(text.contains(u8(c.added))) << text.toStdString();

        // Read again, the file gives the same text.
        const auto again = read_sheet(root);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->content(), u8(c.text) + "\n" + u8(c.added));
    }
}

TEST(EditedCopyName, FindsAFreeNameBesideTheFile)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    const QDateTime when(QDate(2026, 12, 17), QTime(10, 42, 30));
    EXPECT_EQ(edited_copy_name(folder + "notes.md", when), folder + "notes (edited in Nivra 2026-12-17 10.42).md");
    for (const QString taken :
         {"notes (edited in Nivra 2026-12-17 10.42).md", "notes (edited in Nivra 2026-12-17 10.42) (2).md"}) {
        QFile file(folder + taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(edited_copy_name(folder + "notes.md", when), folder + "notes (edited in Nivra 2026-12-17 10.42) (3).md");
    EXPECT_EQ(edited_copy_name(folder + "my.notes.nivra", when),
              folder + "my.notes (edited in Nivra 2026-12-17 10.42).nivra");
}

} // namespace local_file_outside_change_test
