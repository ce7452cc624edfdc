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
// stands for that copy from then on (further keys go there) and the writer
// is told both names, whether the save or showing the sheet finds the
// change.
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
        EXPECT_EQ(text_of(root + copies.first()), "first line\n\nmy line\n");
        EXPECT_EQ(sheet->content(), "first line\nmy line");
        EXPECT_EQ(sheet->original_filename(), root + copies.first());
        EXPECT_EQ(sheet->guid(), "ext:" + root + copies.first());
        EXPECT_FALSE(sheet->modified());
        const QList<TkqDict> notices = m_pane.payloads(MSG_EXTERNAL_SHEET_KEPT_BESIDE);
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.last().value("file"), root + "a.md");
        EXPECT_EQ(notices.last().value("copy"), root + copies.first());
        const QList<TkqDict> moves = m_pane.payloads(MSG_SHEET_GUID_CHANGED);
        ASSERT_FALSE(moves.isEmpty());
        EXPECT_EQ(moves.last().value("old_guid"), "ext:" + root + "a.md");
        EXPECT_EQ(moves.last().value("new_guid"), sheet->guid());

        // The writer types on: into the copy, never into the other
        // program's file.
        sheet->real_edited(sheet->content() + " and more", 0);
        ASSERT_TRUE(sheet->save_for_close(false));
        EXPECT_EQ(file_bytes(root + "a.md"), theirs);
        EXPECT_EQ(copies_in(root).size(), 1);
        EXPECT_EQ(text_of(root + copies.first()), "first line\n\nmy line and more\n");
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
    // The writer's sheet is the copy now; the other program's file is a
    // sheet of its own, its text as that program left it.
    EXPECT_TRUE(run_events_until([&] { return listed().contains(copy_guid) && listed().contains(guid); }, 5000))
        << listed().join(' ').toStdString();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(sheets().editing_sheet());
    EXPECT_EQ(sheets().editing_sheet(), sheet);
    EXPECT_EQ(sheets().editing_sheet()->guid(), copy_guid);
    const TkqSheetPtr theirs = sheets().sheet_by_guid(guid);
    ASSERT_TRUE(theirs);
    EXPECT_NE(theirs.get(), sheet);
    EXPECT_EQ(theirs->content(), "first line\noutside line");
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

    // Edited: the file keeps it, the writer's text goes beside, and the
    // writer goes on there.
    const QByteArray theirs = outside_version("third");
    sheet->real_edited("mine", 0);
    ASSERT_TRUE(sheet->save_for_close(false));
    EXPECT_EQ(file_bytes(root + "s.nivra"), theirs);
    const QStringList copies = copies_in(root);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies.first().endsWith(").nivra"));
    EXPECT_EQ(text_in(root + copies.first()), "mine");
    EXPECT_EQ(sheet->content(), "mine");

    sheet->real_edited("mine and more", 0);
    ASSERT_TRUE(sheet->save_for_close(false));
    EXPECT_EQ(text_in(root + copies.first()), "mine and more");
    EXPECT_EQ(file_bytes(root + "s.nivra"), theirs);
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

namespace {

// What a shell does to the open file.
enum class Shell {
    append,       // echo ... >> a.md
    sed,          // sed -i: a new file renamed over a.md
    moved_over,   // mv other.md a.md
    renamed_away, // mv a.md b.md
    deleted,      // rm a.md
};

// When it does it, against the writer's burst of keys.
enum class When {
    before,      // the sheet saw the change before the first key
    during,      // amid the keys; the watch finds it
    during_save, // amid the keys; the write-back finds it
    after,       // once every key was written
};

// Where the writer's sentence must be, whole, afterwards.
enum class Lands {
    copy,    // the copy beside the file
    file,    // a.md
    renamed, // b.md
};

const QByteArray kRaceFile = "# Notes\n\nFirst paragraph here.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                             "Middle paragraph after the table.\n";
const QByteArray kAnchor = "First paragraph here.";
const QByteArray kSentence = " TYPEDB one two three four five six";

QByteArray with_sentence(QByteArray bytes)
{
    const qsizetype at = bytes.indexOf(kAnchor);
    return at < 0 ? QByteArray() : bytes.insert(at + kAnchor.size(), kSentence);
}

// The shell's change; the bytes it leaves (where it leaves them).
QByteArray run_shell(const QString &root, Shell how)
{
    const QString file = root + "a.md";
    const QByteArray path = QFile::encodeName(file);
    switch (how) {
    case Shell::append: {
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Append));
        out.write("\nAppended by the shell.\n");
        out.close();
        return file_bytes(file);
    }
    case Shell::sed:
    case Shell::moved_over: {
        const QByteArray bytes = how == Shell::sed ? file_bytes(file).replace("| 1 | 2 |", "| 1 | 22 |")
                                                   : QByteArray("# Other\n\nAnother file moved here.\n");
        const QString made = root + (how == Shell::sed ? "sedAb12x" : "other.txt");
        QFile out(made);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        EXPECT_EQ(::rename(QFile::encodeName(made).constData(), path.constData()), 0);
        return bytes;
    }
    case Shell::renamed_away:
        EXPECT_EQ(::rename(path.constData(), QFile::encodeName(root + "b.md").constData()), 0);
        return file_bytes(root + "b.md");
    case Shell::deleted:
        EXPECT_TRUE(QFile::remove(file));
        return QByteArray();
    }
    return QByteArray();
}

} // namespace

// Another program changes the open file before, amid or after a burst of
// keys: every key lands in one file, in order, and the other program's file
// holds exactly its own bytes unless the writer typed into it after its
// change was shown.
TEST_F(LocalFileOutsideChange, KeysNeverMoveBetweenFiles)
{
    struct Case {
        Shell shell;
        When when;
        Lands lands;
        TkqOutsideChange found;
    };
    using O = TkqOutsideChange;
    const Case cases[] = {
        {Shell::append, When::before, Lands::file, O::reloaded},
        {Shell::sed, When::before, Lands::file, O::reloaded},
        {Shell::renamed_away, When::before, Lands::renamed, O::followed},
        {Shell::deleted, When::before, Lands::file, O::deleted},
        {Shell::append, When::during, Lands::copy, O::kept_beside},
        {Shell::sed, When::during, Lands::copy, O::kept_beside},
        {Shell::moved_over, When::during, Lands::copy, O::kept_beside},
        {Shell::renamed_away, When::during, Lands::renamed, O::followed},
        {Shell::deleted, When::during, Lands::file, O::deleted},
        {Shell::append, When::during_save, Lands::copy, O::none},
        {Shell::sed, When::during_save, Lands::copy, O::none},
        {Shell::renamed_away, When::during_save, Lands::renamed, O::none},
        {Shell::deleted, When::during_save, Lands::file, O::none},
        {Shell::append, When::after, Lands::file, O::reloaded},
        {Shell::sed, When::after, Lands::file, O::reloaded},
        {Shell::moved_over, When::after, Lands::file, O::reloaded},
        {Shell::renamed_away, When::after, Lands::renamed, O::followed},
        {Shell::deleted, When::after, Lands::file, O::deleted},
    };
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    int n = 0;
    for (const Case &c : cases) {
        const QString name = "race" + QString::number(n++);
        SCOPED_TRACE(name.toStdString() + " shell " + std::to_string(int(c.shell)) + " when " +
                     std::to_string(int(c.when)));
        const QString root = folder(name);
        {
            QFile file(root + "a.md");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kRaceFile);
        }
        const auto sheet = read_sheet(root);
        ASSERT_TRUE(sheet);
        m_pane.clear();

        QByteArray theirs;
        // A key as the editor gives it: typed behind the words typed so far.
        int typed = 0;
        const auto type = [&](int upto) {
            for (; typed < upto; ++typed) {
                const QString text = sheet->content();
                const QString behind = QString::fromUtf8(kAnchor + kSentence.left(typed));
                const qsizetype at = text.indexOf(behind);
                ASSERT_GE(at, 0) << text.toStdString();
                const qsizetype caret = at + behind.size();
                sheet->real_edited(text.left(caret) + QChar(kSentence.at(typed)) + text.mid(caret), int(caret) + 1);
            }
        };
        const int keys = int(kSentence.size());
        switch (c.when) {
        case When::before:
            theirs = run_shell(root, c.shell);
            EXPECT_EQ(sheet->check_outside_change(true), c.found);
            type(keys);
            break;
        case When::during:
        case When::during_save:
            type(6);
            ASSERT_TRUE(sheet->save_for_close(false)); // a pause: the first words are written
            type(14);
            theirs = run_shell(root, c.shell);
            type(20);
            if (c.when == When::during)
                EXPECT_EQ(sheet->check_outside_change(true), c.found);
            else
                EXPECT_TRUE(sheet->save_for_close(false));
            type(keys);
            break;
        case When::after:
            type(keys);
            ASSERT_TRUE(sheet->save_for_close(false));
            theirs = run_shell(root, c.shell);
            EXPECT_EQ(sheet->check_outside_change(true), c.found);
            break;
        }
        ASSERT_TRUE(sheet->save_for_close(false));

        const QStringList copies = copies_in(root);
        EXPECT_EQ(copies.size(), c.lands == Lands::copy ? 1 : 0) << copies.join(", ").toStdString();
        QString place = root + "a.md";
        if (c.lands == Lands::copy && !copies.isEmpty())
            place = root + copies.first();
        else if (c.lands == Lands::renamed)
            place = root + "b.md";
        // The sheet stands for the file the keys went to.
        EXPECT_EQ(sheet->original_filename(), place);
        EXPECT_EQ(sheet->guid(), "ext:" + place);

        // Every key, in order, in that one file; no piece of the sentence
        // anywhere else.
        const bool deleted_after = c.shell == Shell::deleted && c.when == When::after;
        QByteArray expected = with_sentence(kRaceFile);
        if ((c.lands == Lands::file || c.lands == Lands::renamed) && c.when == When::before &&
            c.shell != Shell::deleted)
            expected = with_sentence(theirs); // typed into the change, shown
        if (c.when == When::after)
            expected = c.shell == Shell::renamed_away ? with_sentence(kRaceFile) : theirs;
        if (!deleted_after)
            EXPECT_EQ(file_bytes(place), expected);
        for (const QString &entry : QDir(root).entryList(QDir::Files)) {
            if (root + entry != place)
                EXPECT_FALSE(file_bytes(root + entry).contains("TYPEDB")) << entry.toStdString();
        }
        // The other program's file holds its own bytes.
        if (c.lands == Lands::copy)
            EXPECT_EQ(file_bytes(root + "a.md"), theirs);
        if (c.shell == Shell::renamed_away)
            EXPECT_FALSE(QFileInfo::exists(root + "a.md"));

        // The writer is told what happened, naming it.
        if (c.lands == Lands::copy) {
            ASSERT_EQ(m_pane.payloads(MSG_EXTERNAL_SHEET_KEPT_BESIDE).size(), 1);
        } else {
            EXPECT_TRUE(m_pane.payloads(MSG_EXTERNAL_SHEET_KEPT_BESIDE).isEmpty());
        }
        const QList<TkqDict> moved = m_pane.payloads(MSG_EXTERNAL_SHEET_MOVED_AWAY);
        if (c.shell == Shell::renamed_away) {
            ASSERT_EQ(moved.size(), 1);
            EXPECT_EQ(moved.first().value("file"), root + "a.md");
            EXPECT_EQ(moved.first().value("to"), root + "b.md");
        } else if (c.shell == Shell::deleted) {
            ASSERT_EQ(moved.size(), 1);
            EXPECT_EQ(moved.first().value("to"), "");
            // Written again at once only when the sheet held unwritten keys.
            EXPECT_EQ(moved.first().value("written"), c.when == When::during || c.when == When::during_save ? "1" : "");
        } else {
            EXPECT_TRUE(moved.isEmpty());
        }
        if (deleted_after) {
            // Nothing was pending: the text stays in the sheet, no file is
            // made behind the writer's back.
            EXPECT_FALSE(QFileInfo::exists(root + "a.md"));
            EXPECT_TRUE(sheet->content().contains("TYPEDB one two three four five six"));
        } else if (c.shell == Shell::deleted) {
            // Made anew like any new file of the user's, not private.
            EXPECT_EQ(stat_of(root + "a.md").st_mode & 0777, 0666 & ~umask_now);
        }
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
