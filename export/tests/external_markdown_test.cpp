/*
 * Edits Markdown files through external sheets and checks what ends up on disk. The usual path is
 * to write a file, load it with read_sheet(), hand the whole new text to real_edited(), call
 * save_for_close() and compare. Where the exact bytes are known they are compared directly;
 * elsewhere pandoc reads the written file and a hand-edited copy, and the readings must agree. The
 * corpus tests use the block offsets in markdown_source() to find where an edit belongs in the
 * source. A folder must hold one Markdown file while read_sheet() runs, so copies for pandoc are
 * removed first, made later or kept elsewhere.
 */
#include "export/external_markdown_export.h"
#include "library/external_sheet.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/db_fixtures.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace external_markdown_test {

namespace {

class LocalMarkdownSheet : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        // The writer is kept outside the fixture, so it is set for each test here and taken away
        // again in TearDown(), once the base class is done.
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
        // A wrong count fails the test but still returns: value(0) gives a null pointer for an
        // empty list, which is why callers assert the sheet before use.
        EXPECT_EQ(list.size(), 1);
        return list.value(0);
    }

    static QString text_of(const QString &file) { return QString::fromUtf8(file_bytes(file)); }
};

// One picture exists and one does not. Both references must come back as the file had them, the
// first with its angle brackets, which the blank in its path calls for.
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
    // The sheet names pictures by keys of 32 hex digits, and a second load may give other keys.
    // Masking them on both sides leaves the rest of the text to compare.
    const QRegularExpression keys("[0-9a-f]{32}\\.png");
    EXPECT_EQ(QString(again->content()).replace(keys, "K"), QString(edited).replace(keys, "K"));
}

// The blank in my photo.png becomes an underscore, and my_photo.png is already there, so the
// picture goes to my_photo_1.png and the older file keeps its content.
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

struct stat stat_of(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// A group other than the file's own that this user may give it; -1 when
// there is none.
gid_t other_group()
{
    // Root may give a file to any group, member or not, so a fixed number will do: 4, or 5 when 4
    // is the process's own.
    if (::geteuid() == 0)
        return ::getegid() == 4 ? 5 : 4;
    gid_t groups[64];
    // With more than 64 groups getgroups returns -1, the loop does not run and the result is -1,
    // the same as having no other group.
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i) {
        // An ordinary owner may pass a file only to a group they belong to, so the choice is made
        // from the process's own list.
        if (groups[i] != ::getegid())
            return groups[i];
    }
    return gid_t(-1);
}

// A save writes the user's file anew: it must stay the user's file, with
// its mode, group, attributes and other names, and a picture added beside
// it is no easier to read than the file.
TEST_F(LocalMarkdownSheet, ASaveKeepsTheFilesModeGroupAttributesAndLinks)
{
    struct Case {
        const char *name;
        mode_t mode;
        bool other_group;
        bool hard_link;
    };
    const Case cases[] = {
        {"private", 0600, false, false},
        {"group-writable", 0664, true, false},
        {"hard-linked", 0640, false, true},
    };
    QString key, original;
    int w = 0, h = 0;
    QTemporaryDir sources;
    const QString photo = sources.path() + "/photo.png";
    ASSERT_TRUE(test_images::two_halves(8, 8).save(photo, "PNG"));
    ASSERT_TRUE(attachments().add_image(photo, false, true, key, original, w, h));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = folder(c.name);
        const QString file = root + "a.md";
        write_text(QString(c.name) + "/a.md", "old text\n");
        const QByteArray path = QFile::encodeName(file);
        // chmod sets the bits exactly, where the mode given at creation is cut by the umask.
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        // Starts as the group the file was made with. It changes only if the chown below works, so
        // the check further down also holds where no other group is to be had.
        gid_t group = stat_of(file).st_gid;
        if (c.other_group && other_group() != gid_t(-1) && ::chown(path.constData(), uid_t(-1), other_group()) == 0)
            group = other_group();
        // Not every file system takes user attributes. Where this one refuses, the attribute check
        // is left out and the rest still runs.
        const bool has_xattr = ::setxattr(path.constData(), "user.nivra.test", "kept", 4, 0) == 0;
        // The second name lies in another folder, since a second Markdown file in root would make
        // read_sheet() find two sheets.
        const QString link = folder(QString(c.name) + "-elsewhere") + "link.md";
        if (c.hard_link) {
            ASSERT_EQ(::link(path.constData(), QFile::encodeName(link).constData()), 0);
        }
        const ino_t inode = stat_of(file).st_ino;

        TkqSheetPtr sheet = read_sheet(root);
        ASSERT_TRUE(sheet);
        sheet->real_edited("new text\n![img:" + key + "?photo.png?8x8?small]", 0);
        ASSERT_TRUE(sheet->save_for_close(false));

        EXPECT_TRUE(text_of(file).startsWith("new text")) << text_of(file).toStdString();
        const struct stat after = stat_of(file);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_gid, group);
        if (has_xattr) {
            char value[16] = {};
            EXPECT_EQ(::getxattr(path.constData(), "user.nivra.test", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
        if (c.hard_link) {
            // A new file renamed over a.md would have another inode and leave link.md with the old
            // text, so a file with several names has to be written in place.
            EXPECT_EQ(after.st_ino, inode);
            EXPECT_EQ(text_of(link), text_of(file));
        }
        // The picture takes the file's read and write bits and no execute bits: a file with 0640
        // gives a picture with 0640.
        EXPECT_EQ(stat_of(root + "photo.png").st_mode & 0777, c.mode & 0666);
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList({"a.md", "photo.png"}));
    }
}

// What an outside reader makes of a Markdown file: pandoc's reading with
// args.
QString pandoc(const QString &file, const QStringList &args)
{
    const QString exe = QStandardPaths::findExecutable("pandoc");
    if (exe.isEmpty()) {
        ADD_FAILURE() << "pandoc is missing: run scripts/install-deps.sh";
        return QString();
    }
    QProcess p;
    p.start(exe, args + QStringList{file});
    if (!p.waitForFinished(60000)) {
        // After the kill the process is waited for again, so that it has ended before QProcess is
        // destroyed.
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "pandoc did not finish";
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pandoc_html(const QString &file)
{
    return pandoc(file, {"-f", "markdown", "-t", "html", "--wrap=none"});
}

// The user's own Markdown, edited once in the program: every construct the
// editor offers must mean to a Markdown reader what it meant before, and
// read back into the same sheet text.
TEST_F(LocalMarkdownSheet, EveryConstructSurvivesAnEditedWriteBack)
{
    struct Case {
        const char *name;
        const char *markdown;
    };
    const Case cases[] = {
        {"link at a sentence's end", "Read [link](http://example.com)."},
        {"link with a title", "A [link](http://example.com/a_b \"The title\") here"},
        {"bare address", "see http://example.com/a_b now"},
        {"picture with alt text and a path up", "![pic](../img/pic.png)"},
        {"picture missing", "![gone](../img/missing.png)"},
        {"emphasis", "Some **bold**, *italic* and ~~gone~~ words"},
        {"code span", "Run `a_b*c` now"},
        {"bullets", "- one\n    - two\n- three"},
        {"numbers", "1. first\n2. second"},
        {"quote", "> quoted words"},
        {"heading", "## Title"},
        {"table", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
        {"footnote", "Text with a note[^1].\n\n[^1]: The note."},
        {"underscores inside words", "snake_case and a_b stay words"},
        {"plain marks", "2 < 3 and x|y and 3 > 2 and ~tilde, but \\<b\\> and \\> not a quote"},
    };
    const QString root = folder("notes");
    folder("notes/img");
    ASSERT_TRUE(test_images::two_halves(6, 4).save(root + "img/pic.png", "PNG"));
    // The folder above the cases is added, because ../img/pic.png leaves a case's own folder and
    // must still lie inside an added one.
    ASSERT_TRUE(db().new_external_folder(root, false, false, true));
    const QRegularExpression keys("[0-9a-f]{32}\\.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sub = QString("notes/") + QString(c.name).replace(' ', '_');
        const QString dir = folder(sub);
        const QString original = QString::fromUtf8(c.markdown) + "\n";
        write_text(sub + "/a.md", original);
        write_text(sub + "/was.md", original + "\nmore\n");
        const QString meant = pandoc_html(dir + "was.md");
        QFile::remove(dir + "was.md");

        TkqSheetPtr sheet = read_sheet(dir);
        ASSERT_TRUE(sheet);
        // ?0x0?tag in the sheet text marks a picture that did not load. The missing.png case may
        // have it; the path up case may not.
        EXPECT_FALSE(sheet->content().contains("?0x0?tag") && QString(c.name).contains("path up"))
            << "the picture inside the added folder did not load: " << sheet->content().toStdString();
        const QString edited = sheet->content() + "\nmore";
        sheet->real_edited(edited, 0);
        ASSERT_TRUE(sheet->save_for_close(false));
        const QString written = text_of(dir + "a.md");
        EXPECT_EQ(pandoc_html(dir + "a.md"), meant) << written.toStdString();

        sheet.reset();
        const TkqSheetPtr again = read_sheet(dir);
        ASSERT_TRUE(again);
        EXPECT_EQ(QString(again->content()).replace(keys, "K"), QString(edited).replace(keys, "K"))
            << written.toStdString();
    }
}

// Text typed in the program: the Markdown it holds is written so that a
// reader sees what was typed.
TEST_F(LocalMarkdownSheet, TypedAddressesAreWrittenAsTyped)
{
    const QString root = folder("typed");
    write_text("typed/a.md", "x\n");
    TkqSheetPtr sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    sheet->real_edited("Read [link](http://example.com). See http://example.com/a too.", 0);
    ASSERT_TRUE(sheet->save_for_close(false));
    const QString written = text_of(root + "a.md");
    EXPECT_EQ(written, "Read [link](http://example.com). See http://example.com/a too.\n");
    const QString html = pandoc_html(root + "a.md");
    EXPECT_TRUE(html.contains("<a href=\"http://example.com\">link</a>.")) << html.toStdString();
    // pandoc's own Markdown leaves bare addresses as plain text, so the words run on with no tag
    // between.
    EXPECT_TRUE(html.contains("http://example.com/a too")) << html.toStdString();
}

// What the sheet shows of a file people wrote, and the bytes an edit
// writes: every block the writer left alone keeps its bytes, line ends and
// blank lines included.
TEST_F(LocalMarkdownSheet, AnEditRewritesOnlyTheChangedBlocks)
{
    struct Case {
        const char *name;
        const char *file;
        const char *sheet; // what the sheet shows
        const char *from;  // the sheet line edited; '' adds a line at the end
        const char *to;    // its new text ('' at the end: "New line."); null deletes it
        const char *written;
    };
    // Wrapped source lines are joined into one sheet line, underlined headings are shown with #,
    // nested items are indented by tabs and 3) is shown as 3. with a full stop. An untouched block
    // goes back byte for byte, so the paragraph broken after One keeps its break. An edited
    // paragraph is written on a single line: Text and here, on two lines, become Text there, still
    // directly under the underlined heading.
    const Case cases[] = {
        {"wrapped paragraph and underlined heading",
         "Title\n=====\n\nOne\nparagraph.\n\nTwo\n",
         "# Title\nOne paragraph.\nTwo",
         "Two",
         "Two more",
         "Title\n=====\n\nOne\nparagraph.\n\nTwo more\n"},
        {"line ends kept",
         "# A\r\n\r\nx\r\ny\r\n\r\n\r\nz\r\n",
         "# A\nx y\n\nz",
         "z",
         "zz",
         "# A\r\n\r\nx\r\ny\r\n\r\n\r\nzz\r\n"},
        {"fenced code keeps its fence and language",
         "Intro\n\n~~~python\nprint(1)\n~~~\n",
         "Intro\n%% python\n`` print(1)",
         "`` print(1)",
         "`` print(2)",
         "Intro\n\n```python\nprint(2)\n```\n"},
        {"raw HTML, comment and front matter stay",
         "---\ntitle: x\n---\n<!-- c_d -->\n<div a=\"1\">\n\n</div>\n\nText\n",
         "---\ntitle: x\n---\n<!-- c\\_d -->\n<div a=\"1\">\n</div>\nText",
         "Text",
         "More text",
         "---\ntitle: x\n---\n<!-- c_d -->\n<div a=\"1\">\n\n</div>\n\nMore text\n"},
        {"a code line added to the last code block",
         "Text\n\n```sh\nmake\n```\n",
         "Text\n%% sh\n`` make",
         "",
         "`` make install",
         "Text\n\n```sh\nmake\nmake install\n```\n"},
        {"a paragraph deleted", "A\n\nB\n\nC\n", "A\nB\nC", "B", nullptr, "A\n\nC\n"},
        {"a line added after a file without a last line end", "A\n  - b", "A\n- b", "", "", "A\n  - b\n\nNew line.\n"},
        {"an item deep in a nested list",
         "1. First\n   - sub a\n   - sub b\n       1. deep one\n   * star sub\n\n     More of star\n     sub.\n"
         "2. Second\n",
         "1. First\n\t- sub a\n\t- sub b\n\t\t1. deep one\n\t* star sub\nMore of star sub.\n2. Second",
         "\t- sub b",
         "\t- sub b ZQXB",
         "1. First\n   - sub a\n   - sub b ZQXB\n       1. deep one\n   * star sub\n\n     More of star\n     sub.\n"
         "2. Second\n"},
        {"a paragraph inside an item",
         "- a\n\n  Wrapped\n  words.\n- b\n",
         "- a\nWrapped words.\n- b",
         "Wrapped words.",
         "Wrapped words, more.",
         "- a\n\n  Wrapped words, more.\n- b\n"},
        {"an item with lazy lines, its marker and number kept",
         "3) three\nstill three\n4) four\n",
         "3. three still three\n4. four",
         "3. three still three",
         "3. three more",
         "3) three more\n4) four\n"},
        {"closing hashes stay syntax",
         "### Version 3.0.2 ###\n\nText\n",
         "### Version 3.0.2\nText",
         "### Version 3.0.2",
         "### Version 3.0.2 EDH",
         "### Version 3.0.2 EDH ###\n\nText\n"},
        {"no blank line added under an underlined heading",
         "Title\n-----\nText\nhere\n",
         "## Title\nText here",
         "Text here",
         "Text there",
         "Title\n-----\nText there\n"},
        {"an underlined heading edited",
         "Title\n=====\n\nText\n",
         "# Title\nText",
         "# Title",
         "# Title EDH",
         "Title EDH\n=====\n\nText\n"},
        {"no blank line added before a list",
         "Intro:\n* a\n* b\n",
         "Intro:\n* a\n* b",
         "Intro:",
         "Intro, more:",
         "Intro, more:\n* a\n* b\n"},
        {"a new item takes its sibling's marker and indent",
         "1. one\n   + a\n2. two\n",
         "1. one\n\t+ a\n2. two",
         "\t+ a",
         "\t+ a\n\t+ b",
         "1. one\n   + a\n   + b\n2. two\n"},
        {"a new item nests under its parent",
         "1)  one\n2)  two\n",
         "1. one\n2. two",
         "1. one",
         "1. one\n\t- a",
         "1)  one\n    - a\n2)  two\n"},
        {"a new item of a loose list", "* a\n\n* b\n", "* a\n* b", "* b", "* b\n* c", "* a\n\n* b\n\n* c\n"},
        {"an item's line ends kept", "- a\r\n  - b\r\n", "- a\n\t- b", "\t- b", "\t- b c", "- a\r\n  - b c\r\n"},
        {"a blank line before a list at the start kept", "\n- a\n- b\n", "- a\n- b", "- a", "- a c", "\n- a c\n- b\n"},
        {"an empty item ends at a blank line",
         "-\n\n    code\n- b\n",
         "- \n`` code\n- b",
         "- b",
         "- b c",
         "-\n\n    code\n- b c\n"},
        {"unpaired marks and inline HTML in an edited paragraph",
         "It's sh*t: <kbd>Ctrl</kbd> and <me@x.org>, `a\nb` [![b](https://x/b.svg)](https://x/c+d_(e)) [the `main` "
         "branch](u)\n",
         nullptr,
         nullptr,
         nullptr,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sub = QString(c.name).replace(' ', '_');
        const QString dir = folder(sub);
        write_text(sub + "/a.md", QString::fromUtf8(c.file));
        TkqSheetPtr sheet = read_sheet(dir);
        ASSERT_TRUE(sheet);
        if (c.sheet)
            EXPECT_EQ(sheet->content(), QString::fromUtf8(c.sheet));
        QStringList lines = sheet->content().split('\n');
        QString expected;
        if (!c.from) {
            // The one paragraph: a word added at its end.
            lines[0] += " Added.";
        } else if (QString(c.from).isEmpty()) {
            lines.append(QString(c.to).isEmpty() ? QString("New line.") : QString::fromUtf8(c.to));
        } else {
            // indexOf compares whole lines and gives the first match, so from must be the full
            // sheet line with its tabs and marks.
            const qsizetype at = lines.indexOf(QString::fromUtf8(c.from));
            ASSERT_GE(at, 0);
            // A replacement with a line break in it puts two lines in place of one, since the
            // lines are joined again below: * b turns into * b and a new item * c.
            if (c.to)
                lines[at] = QString::fromUtf8(c.to);
            else
                lines.removeAt(at);
        }
        sheet->real_edited(lines.join('\n'), 0);
        ASSERT_TRUE(sheet->save_for_close(false));
        const QByteArray written = file_bytes(dir + "a.md");
        if (c.written) {
            EXPECT_EQ(written, QByteArray(c.written));
        } else {
            // Judged by a Markdown reader: the paragraph means what it did,
            // with the word added.
            QString meant = QString::fromUtf8(c.file);
            // The file ends in a line end, so size() - 1 puts the word before it, at the end of
            // the paragraph.
            meant.insert(meant.size() - 1, " Added.");
            write_text(sub + "/meant.md", meant);
            EXPECT_EQ(pandoc_html(dir + "a.md"), pandoc_html(dir + "meant.md")) << written.toStdString();
        }
    }
}

// Blank lines at the top of a file belong to its first block: an edit of
// that block keeps them and the block's own marker, indent and hashes.
TEST_F(LocalMarkdownSheet, BlankLinesAtTheTopStayWithAnEditedFirstBlock)
{
    struct Kind {
        const char *name;
        const char *file; // after the blank lines
        const char *from; // the sheet line edited
        const char *written;
    };
    // In each row the edited line belongs to the first block or list, and the last field shows
    // what must survive around it: the blank before a star and the two after it, 3) with its
    // double blank, the closing hashes, the line of equals signs.
    const Kind kinds[] = {
        {"list", " *  a\n *  b\n\nText\n", "* a", " *  a EDIT\n *  b\n\nText\n"},
        {"numbered list", "3)  a\n4)  b\n", "3. a", "3)  a EDIT\n4)  b\n"},
        {"nested list", "- a\n    - b\n", "\t- b", "- a\n    - b EDIT\n"},
        {"heading", "  ### H ###\n\nText\n", "### H", "  ### H EDIT ###\n\nText\n"},
        {"underlined heading", "H\n===\nText\n", "# H", "H EDIT\n===\nText\n"},
        {"fenced code", "```sh\nmake\n```\n\nText\n", "`` make", "```sh\nmake EDIT\n```\n\nText\n"},
    };
    for (const Kind &k : kinds) {
        for (const QString &line_end : {QString("\n"), QString("\r\n")}) {
            // Six kinds, two line ends and zero to three blank lines make 48 files, zero being the
            // plain case to compare with.
            for (int blanks = 0; blanks <= 3; ++blanks) {
                SCOPED_TRACE(std::string(k.name) + (line_end.size() > 1 ? " CRLF, " : ", ") + std::to_string(blanks) +
                             " blank lines");
                const QString sub =
                    QString(k.name).replace(' ', '_') + QString::number(blanks) + QString::number(line_end.size());
                const QString dir = folder(sub);
                const QString top = line_end.repeated(blanks);
                // The table is written with plain line ends. Both the file and the expected text
                // are turned to the line end under test, so a single one of the wrong kind shows.
                write_text(sub + "/a.md", top + QString::fromUtf8(k.file).replace("\n", line_end));
                TkqSheetPtr sheet = read_sheet(dir);
                ASSERT_TRUE(sheet);
                QStringList lines = sheet->content().split('\n');
                const qsizetype at = lines.indexOf(QString::fromUtf8(k.from));
                ASSERT_GE(at, 0) << sheet->content().toStdString();
                lines[at] += " EDIT";
                sheet->real_edited(lines.join('\n'), 0);
                ASSERT_TRUE(sheet->save_for_close(false));
                EXPECT_EQ(text_of(dir + "a.md"), top + QString::fromUtf8(k.written).replace("\n", line_end));
            }
        }
    }
}

// Opening a file, and saving a text that is again what the file says,
// leaves the file alone.
TEST_F(LocalMarkdownSheet, AFileOnlyOpenedOrEditedBackIsNotRewritten)
{
    const QString root = folder("notes");
    const QByteArray file = "Title\n=====\n\n* a\n* b\n\n<br>\n";
    write_text("notes/a.md", QString::fromUtf8(file));
    // Equal bytes alone would not show a rewrite that happens to give the same text. A file
    // replaced by a new one has another inode, so this number tells the two apart.
    const ino_t inode = stat_of(root + "a.md").st_ino;
    TkqSheetPtr sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    const QString loaded = sheet->content();
    EXPECT_TRUE(sheet->save_for_close(false));
    // Two edits that cancel out: the sheet has been changed, yet its text is the loaded text again
    // and the save has nothing to write.
    sheet->real_edited(loaded + "\nmore", 0);
    sheet->real_edited(loaded, 0);
    EXPECT_TRUE(sheet->save_for_close(false));
    sheet.reset();
    EXPECT_EQ(file_bytes(root + "a.md"), file);
    EXPECT_EQ(stat_of(root + "a.md").st_ino, inode);
}

// GitHub-flavoured Markdown as pandoc reads it. An edited paragraph is
// written on one line: where its source lines broke, readers show a blank
// all the same.
QString pandoc_gfm(const QString &file)
{
    // pandoc writes SoftBreak where a paragraph's source line ended and Space for a blank. Both
    // readings pass through the same replacement, so even the word SoftBreak in a document's text
    // cannot make them differ.
    return pandoc(file, {"-f", "gfm", "-t", "native"}).replace("SoftBreak", "Space");
}

// Tells whether source text opens as a plain paragraph, by a few marks at its start. It would
// rather say no: a paragraph that starts with emphasis or a code span is refused, because the same
// characters can open a list or a fence.
bool starts_paragraph(QStringView text)
{
    const QStringView line = text.trimmed();
    if (line.isEmpty() || QStringLiteral("#>-*+|<`~=_ \t").contains(line[0]))
        return false;
    // A number opens a list when a full stop or a bracket follows the digits: 12. x and 3) x are
    // refused, 2024 was and 3 apples pass.
    if (line[0].isDigit()) {
        qsizetype i = 0;
        while (i < line.size() && line[i].isDigit())
            ++i;
        if (i < line.size() && (line[i] == u'.' || line[i] == u')'))
            return false;
    }
    // Text that begins with [ and has ]: somewhere is taken for a link or footnote definition,
    // which shows no text where it stands.
    return !(line.startsWith(u'[') && line.contains(u"]:"));
}

// The sheet line of the source paragraph nearest the middle that is one
// sheet line, and where its text ends in the source; -1 when there is none.
int middle_paragraph(const TkqMarkdownSource &source, qsizetype &source_end)
{
    int best = -1;
    const int middle = int(source.sheet_lines.size()) / 2;
    for (const TkqMarkdownSourceBlock &block : source.blocks) {
        if (block.line_count != 1)
            continue;
        const QStringView text = QStringView(source.text).sliced(block.start, block.content_end - block.start);
        const QString line = source.sheet_lines.value(block.first_line);
        // The sheet line shows what the start of the source text hides: an underlined heading
        // opens like a paragraph, yet its sheet line starts with #. Code starts with two backticks
        // and a blank, its language line with %%.
        if (line.isEmpty() || line.startsWith(QLatin1String("`` ")) || line.startsWith(QLatin1String("%% ")) ||
            line.startsWith(u'#') || !starts_paragraph(text))
            continue;
        // The paragraph's last line must not underline it.
        const QStringView last = text.trimmed().sliced(text.trimmed().lastIndexOf(u'\n') + 1).trimmed();
        if (!last.isEmpty() && (last.count(u'=') == last.size() || last.count(u'-') == last.size()))
            continue;
        if (best < 0 || std::abs(block.first_line - middle) < std::abs(best - middle)) {
            best = block.first_line;
            qsizetype end = block.content_end;
            // content_end may lie past the line ends; going back over them puts the added words
            // behind the last character of the paragraph, not on a line of their own.
            while (end > block.start && (source.text[end - 1] == u'\n' || source.text[end - 1] == u'\r'))
                --end;
            source_end = end;
        }
    }
    return best;
}

// Files written by other people and tools: one paragraph in the middle
// edited and a line added at the end, the written file must read as the
// original with just those edits.
TEST_F(LocalMarkdownSheet, AnEditedFileReadsAsTheOriginalWithTheEdits)
{
    const QDir corpus(MARKDOWN_CORPUS_DIR);
    QStringList names = corpus.entryList({"*.md"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    names.removeAll("LICENSES.md");
    int round_trips = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = file_bytes(corpus.filePath(name));
        const QString sub = QString(name).replace('.', '_');
        const QString dir = folder(sub);
        ASSERT_TRUE(test_images::write_bytes(dir + "a.md", bytes));

        TkqSheetList list;
        TkqExternalSheet::list_folder_sheets(dir, list, {});
        ASSERT_EQ(list.size(), 1);
        auto *sheet = dynamic_cast<TkqExternalSheet *>(list[0].get());
        ASSERT_TRUE(sheet);
        const TkqMarkdownSource &source = sheet->markdown_source();
        ASSERT_TRUE(source.valid);

        QString expected = QString::fromUtf8(bytes);
        QStringList lines = sheet->content().split('\n');
        qsizetype source_end = 0;
        // Found before real_edited() is called, while source still describes the file as loaded.
        // With -1 no paragraph is edited, and the file is tested with the added line alone.
        const int edited = middle_paragraph(source, source_end);
        if (edited >= 0) {
            lines[edited] += " Edited words.";
            expected.insert(source_end, " Edited words.");
        }
        lines.append("Added at the end.");
        // A last line without an end gets one first, and the line end in front of the added text
        // then makes a blank line, so the new text is a paragraph by itself.
        if (!expected.endsWith('\n'))
            expected += '\n';
        expected += "\nAdded at the end.\n";

        list[0]->real_edited(lines.join('\n'), 0);
        ASSERT_TRUE(list[0]->save_for_close(false));
        const QString written = dir + "a.md";
        write_text(sub + "/expected.md", expected);
        const QString got = pandoc_gfm(written);
        const QString want = pandoc_gfm(dir + "expected.md");
        EXPECT_EQ(got, want) << "written:\n" << QString::fromUtf8(file_bytes(written)).toStdString();
        if (got == want)
            ++round_trips;
    }
    std::printf("%d of %d files read as the original with the edits\n", round_trips, int(names.size()));
}

// pandoc's readings of several Markdown documents at once, in order: one
// run for all of them, the documents kept apart by a comment block.
QStringList pandoc_readings(const QStringList &documents)
{
    static const QString separator = QStringLiteral("<!-- nivra test: next document -->");
    QTemporaryDir dir;
    const QString file = dir.filePath("all.md");
    // A separator stands before the first document and after each one: two documents take three
    // separators, which cut the output into four pieces, the first and last being the JSON around
    // the readings.
    QString all = separator + QStringLiteral("\n\n");
    for (const QString &document : documents)
        all += document + QStringLiteral("\n\n") + separator + QStringLiteral("\n\n");
    EXPECT_TRUE(test_images::write_bytes(file, all.toUtf8()));
    // JSON is read three times as fast as the native form.
    QString json = pandoc(file, {"-f", "gfm", "-t", "json"});
    // An edited paragraph is written on one line: readers show a blank where
    // its source lines broke all the same.
    json.replace(QLatin1String("{\"t\":\"SoftBreak\"}"), QLatin1String("{\"t\":\"Space\"}"));
    // Heading identifiers are made unique over all the documents at once.
    static const QRegularExpression heading_id(QStringLiteral("(\"t\":\"Header\",\"c\":\\[[0-9],\\[)\"[^\"]*\""));
    // A second heading Title in the joined file would get the identifier title-1 where a file of
    // its own gives title; emptying the identifiers lets equal headings compare equal.
    json.replace(heading_id, QStringLiteral("\\1\"\""));
    // How pandoc writes the separator in JSON: a raw HTML block whose text ends in a line end,
    // which JSON spells as a backslash and n.
    const QString marker =
        QStringLiteral("{\"t\":\"RawBlock\",\"c\":[\"html\",\"") + separator + QStringLiteral("\\n\"]}");
    const QStringList readings = json.split(marker);
    // An unclosed fence or HTML block in a document takes the separator in as text, so a piece is
    // lacking and the readings after it no longer line up.
    EXPECT_EQ(readings.size(), documents.size() + 2) << "a document swallowed the separator";
    return readings.mid(1, documents.size());
}

bool is_item_or_heading(const QString &line)
{
    // Matches the sheet's form of a line, not the file's: an indent of tabs or blanks, then a
    // bullet or digits with a full stop, or up to six hashes at the line start. Source items such
    // as 3) have a full stop by then. The blank after the mark is required, which leaves out #tag
    // and -5.
    static const QRegularExpression kind(QStringLiteral("^([\t ]*([-+*]|[0-9]+\\.) |#{1,6} )"));
    return kind.match(line).hasMatch();
}

// Change logs and lists other people wrote: each list item at every depth
// and each heading edited alone, in the sheet as the editor edits it. The
// file keeps every byte but the item's own lines, and reads as the original
// with the words added at the item's end.
TEST_F(LocalMarkdownSheet, AnEditToAnItemOrHeadingChangesOnlyItsLines)
{
    const QDir corpus(MARKDOWN_CORPUS_DIR);
    const QStringList names =
        corpus.entryList({"*-CHANGELOG.md", "*-HISTORY.md", "*-lists.md"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    const QString words = QStringLiteral(" ZQXB");
    int edits = 0, held = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = file_bytes(corpus.filePath(name));
        const QString original = QString::fromUtf8(bytes);
        const QString sub = QString(name).replace('.', '_');
        const QString dir = folder(sub);
        const QString file = dir + "a.md";

        // Each edit's own lines as written, spliced into one document with
        // all the others, and the original with the words at every end: one
        // pandoc reading for all of a file's edits.
        struct Splice {
            qsizetype from;
            qsizetype to;
            QString by;
        };
        QList<Splice> written, expected;
        QStringList edited_lines;
        // Puts the original bytes back before reading, so an edit starts from the unchanged file
        // and not from the result of the one before.
        auto load = [&] {
            EXPECT_TRUE(test_images::write_bytes(file, bytes));
            TkqSheetList list;
            TkqExternalSheet::list_folder_sheets(dir, list, {});
            EXPECT_EQ(list.size(), 1);
            return list.value(0);
        };
        const QStringList loaded = load()->content().split('\n');
        for (int at = 0; at < loaded.size(); ++at) {
            if (!is_item_or_heading(loaded[at]))
                continue;
            SCOPED_TRACE(loaded[at].toStdString());
            // Holds the sheet for as long as the plain pointer and source, which refers into it,
            // are used.
            const TkqSheetPtr held_sheet = load();
            auto *sheet = dynamic_cast<TkqExternalSheet *>(held_sheet.get());
            ASSERT_TRUE(sheet);
            QStringList lines = sheet->content().split('\n');
            ASSERT_EQ(lines, loaded);
            const TkqMarkdownSource &source = sheet->markdown_source();
            const auto block = std::find_if(source.blocks.begin(),
                                            source.blocks.end(),
                                            [&](const TkqMarkdownSourceBlock &b) { return b.first_line == at; });
            ASSERT_NE(block, source.blocks.end()) << "no block of its own";
            // The block's lines: without the blank lines before the first.
            qsizetype from = block->start;
            while (from < block->text_end && (original[from] == '\n' || original[from] == '\r'))
                ++from;
            // content_end bounds the lines the save may replace, and text_end is where the words
            // are expected. The offsets are copied before the edit, since source refers to the
            // sheet's own data.
            const qsizetype to = block->content_end;
            const qsizetype text_end = block->text_end;

            lines[at] += words;
            sheet->real_edited(lines.join('\n'), 0);
            ASSERT_TRUE(sheet->save_for_close(false));
            const QString now = QString::fromUtf8(file_bytes(file));
            ++edits;
            const qsizetype kept_end = original.size() - to;
            // The size is checked first: in a file that became too short the kept head and tail
            // could overlap and still both match.
            const bool others_kept = now.size() >= from + kept_end && now.startsWith(original.left(from)) &&
                                     now.endsWith(original.right(kept_end));
            EXPECT_TRUE(others_kept) << "written:\n" << now.toStdString();
            if (!others_kept)
                continue;
            // What stands between the kept head and tail is the block as written. With 100
            // characters before, from 30, to 40 and 105 characters now, kept_end is 60, and 105 -
            // 30 - 60 gives 15 characters for the old 10.
            written.append({from, to, now.mid(from, now.size() - from - kept_end)});
            expected.append({text_end, text_end, words});
            edited_lines.append(lines[at]);
        }
        auto spliced = [&](const QList<Splice> &splices) {
            QString text = original;
            // Replaces from the last splice to the first, so a change in length does not move the
            // offsets still to come. That needs the splices in ascending order, which the walk
            // down the sheet lines gives.
            for (qsizetype k = splices.size() - 1; k >= 0; --k)
                text.replace(splices[k].from, splices[k].to - splices[k].from, splices[k].by);
            return text;
        };
        const QStringList readings = pandoc_readings({spliced(written), spliced(expected)});
        if (readings.value(0) == readings.value(1)) {
            held += int(written.size());
            continue;
        }
        // Which edits read otherwise: each alone.
        QStringList one_by_one;
        // Each edit gives two documents, so edit k has the readings 2k and 2k + 1.
        for (qsizetype k = 0; k < written.size(); ++k) {
            one_by_one.append(spliced({written[k]}));
            one_by_one.append(spliced({expected[k]}));
        }
        const QStringList alone = pandoc_readings(one_by_one);
        for (qsizetype k = 0; k < written.size(); ++k) {
            const bool same = alone.value(2 * k) == alone.value(2 * k + 1);
            EXPECT_TRUE(same) << "reads otherwise after editing " << edited_lines[k].toStdString() << ": "
                              << written[k].by.toStdString();
            held += same ? 1 : 0;
        }
    }
    std::printf("%d of %d edits of items and headings held\n", held, edits);
}

// A paragraph the writer edited is written anew: its links, and what only
// looks like one, must read back as the file had them.
TEST_F(LocalMarkdownSheet, AnEditedParagraphKeepsItsLinksAsTheFileHadThem)
{
    // The first three hold escapes that must not get lost when the paragraph is written anew: a
    // closing angle bracket inside an address, double quotes inside a title, an apostrophe in a
    // single-quoted one. The last has look-alikes, such as an address with a bare blank, e f,
    // which is no link and must stay text.
    const char *const cases[] = {
        "[a](<b c.md>) and [d](<e\\>f>)",
        "[t](/u \"say \\\"hi\\\" \\\\ &quot;\")",
        "[a](C:\\dir\\x) and [b](<x> 'it\\'s')",
        "[a](<b>c) [d](e f) [g](<h)i",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        // The same folder serves every case, and a.md is overwritten each time. expected.md goes
        // one level up, where read_sheet() does not look.
        const QString dir = folder("links");
        write_text("links/a.md", QString::fromUtf8(c) + "\n");
        write_text("expected.md", QString::fromUtf8(c) + " Edited.\n");
        TkqSheetPtr sheet = read_sheet(dir);
        ASSERT_TRUE(sheet);
        sheet->real_edited(sheet->content() + " Edited.", 0);
        ASSERT_TRUE(sheet->save_for_close(false));
        sheet.reset();
        EXPECT_EQ(pandoc_gfm(dir + "a.md"), pandoc_gfm(folder("") + "expected.md"))
            << text_of(dir + "a.md").toStdString();
    }
}

TEST_F(LocalMarkdownSheet, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    const QString root = folder("notes");
    write_text("notes/a.md", "old text\n");
    TkqSheetPtr sheet = read_sheet(root);
    ASSERT_TRUE(sheet);
    {
        // The folder is read-only until the end of this block; the save must fail inside it and
        // work after it.
        ReadOnlyFolder read_only(root);
        sheet->real_edited("new text", 0);
        EXPECT_FALSE(sheet->save_for_close(false));
        // The message reaches the pane through the event loop, so events are run until it has come
        // once.
        EXPECT_TRUE(run_events_until([&] { return m_pane.count(MSG_EXTERNAL_SHEET_SAVE_FAILED) == 1; }));
        EXPECT_EQ(text_of(root + "a.md"), "old text\n");
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList({"a.md"}));
    }
    // Once the folder takes writes again, the next try saves.
    EXPECT_TRUE(sheet->save_for_close(false));
    // No new real_edited() was needed: the failed save left the edit in the sheet, so the second
    // try had it to write.
    EXPECT_EQ(text_of(root + "a.md").trimmed(), "new text");
}

} // namespace

} // namespace external_markdown_test
