/*
 * Checks the path helpers against both plain strings and a real file system. The string tests are
 * tables of input and expected output and touch no files. The others build their files in
 * temporary folders, and some point environment variables at such a folder and put the old value
 * back at the end. Folder results end in a slash, so callers can append a name directly, and an
 * empty string stands for no usable result.
 */
#include "core/paths.h"

#include "testing/temp_data_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace paths_test {

namespace {

// The file is closed when f leaves scope, so its bytes are written out before the caller goes on.
void write_file(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

struct PathCase {
    const char *input;
    const char *expected;
};

} // namespace

TEST(Paths, IncludeTrailingBackslash)
{
    // An empty path stays empty; adding a slash would turn it into the root folder.
    const PathCase cases[] = {{"", ""}, {"/a", "/a/"}, {"/a/", "/a/"}, {"a", "a/"}};
    for (const auto &c : cases)
        EXPECT_EQ(include_trailing_backslash(c.input), QString(c.expected)) << c.input;
}

TEST(Paths, NameAfterSeparator)
{
    // The cut is made after the last slash, backslash or colon, so "c:d" gives "d" and a path that
    // ends in a separator gives an empty name.
    const PathCase cases[] = {{"", ""},
                              {"abc", "abc"},
                              {"/a/b.txt", "b.txt"},
                              {"C:\\a\\b", "b"},
                              {"http://x/y", "y"},
                              {"c:d", "d"},
                              {"/a/", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(name_after_separator(c.input), QString(c.expected)) << c.input;
}

TEST(Paths, LastFolderName)
{
    // One trailing separator is skipped before the name is taken, and the root has no name to
    // give.
    const PathCase cases[] = {
        {"", ""}, {"/a/b/", "b"}, {"/a/b", "b"}, {"abc", "abc"}, {"/", ""}, {"/a\\b\\c", "c"}, {"rel/x/y/", "y"}};
    for (const auto &c : cases)
        EXPECT_EQ(last_folder_name(c.input), QString(c.expected)) << c.input;
}

TEST(Paths, ParentFolder)
{
    // The result keeps the separator it was cut at, slash or backslash. Two inputs do not get
    // shorter: "/" is its own parent, and "abc" comes back as "abc/", so code that climbs upwards
    // needs its own stop.
    const PathCase cases[] = {
        {"/a/b", "/a/"}, {"/a/b/", "/a/"}, {"abc", "abc/"}, {"/a", "/"}, {"/", "/"}, {"", ""}, {"x\\y\\z", "x\\y\\"}};
    for (const auto &c : cases)
        EXPECT_EQ(parent_folder(c.input), QString(c.expected)) << c.input;
}

TEST(Paths, SanitizeFileName)
{
    EXPECT_EQ(sanitize_file_name("a:b*c?d\"e<f>g|h\\i/j"), QString("abcdefghij"));
    // One and two dots would name a folder and not a file, so nothing is left of them; three dots
    // are an ordinary name.
    EXPECT_EQ(sanitize_file_name(".."), QString());
    EXPECT_EQ(sanitize_file_name("."), QString());
    EXPECT_EQ(sanitize_file_name("..."), QString("..."));

    // 100 characters holding a colon and a question mark: both go, then the
    // first 80 of the rest stay.
    QString long_name;
    for (int i = 0; i < 98; ++i)
        long_name += QChar(u'a' + i % 26);
    long_name.insert(10, u':');
    long_name.insert(50, u'?');
    ASSERT_EQ(long_name.size(), 100);
    QString expected = long_name;
    expected.remove(u':');
    expected.remove(u'?');
    // Shows the order of the steps: cutting to 80 first and then removing the two signs would
    // leave 78 characters.
    EXPECT_EQ(sanitize_file_name(long_name), expected.left(80));

    // A cut through a surrogate pair drops the lone half.
    QString emoji_name = QString(79, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(sanitize_file_name(emoji_name), QString(79, u'x'));
}

TEST(Paths, UniqueFileName)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    const QString report = folder + "report.txt";
    // A free name comes back unchanged; the number appears only when the name is taken, and counts
    // up from 1.
    EXPECT_EQ(unique_file_name(report, " (", ")"), report);
    write_file(report);
    EXPECT_EQ(unique_file_name(report, " (", ")"), folder + "report (1).txt");
    write_file(folder + "report (1).txt");
    EXPECT_EQ(unique_file_name(report, " (", ")"), folder + "report (2).txt");

    // The extension is taken from the name only, never from a folder.
    ASSERT_TRUE(QDir().mkpath(folder + "v1.0"));
    write_file(folder + "v1.0/notes");
    // Searching the whole path for the last dot would find the one in "v1.0" and give
    // "v1_1.0/notes", a path in another folder.
    EXPECT_EQ(unique_file_name(folder + "v1.0/notes", "_", ""), folder + "v1.0/notes_1");
    // A folder or a dangling link holds the name as well as a file.
    ASSERT_TRUE(QDir().mkpath(folder + "taken.md"));
    EXPECT_EQ(unique_file_name(folder + "taken.md", " (", ")"), folder + "taken (1).md");
    // The target does not exist, so a check that follows links would report this name as free.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folder + "link.md").constData()), 0);
    EXPECT_EQ(unique_file_name(folder + "link.md", " (", ")"), folder + "link (1).md");
}

TEST(Paths, UniqueFolderName)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    EXPECT_EQ(unique_folder_name(folder + "new/", " (", ")"), folder + "new/");
    ASSERT_TRUE(QDir().mkpath(folder + "notes"));
    EXPECT_EQ(unique_folder_name(folder + "notes/", " (", ")"), folder + "notes (1)/");
    // With or without a trailing slash, the input gives the same result, and the number goes
    // before the slash.
    EXPECT_EQ(unique_folder_name(folder + "notes", " (", ")"), folder + "notes (1)/");
    ASSERT_TRUE(QDir().mkpath(folder + "notes (1)"));
    EXPECT_EQ(unique_folder_name(folder + "notes/", " (", ")"), folder + "notes (2)/");
}

TEST(Paths, FileSize)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/f.bin";
    write_file(file, QByteArray(1234, 'z'));
    EXPECT_EQ(file_size(file), 1234u);
    EXPECT_EQ(file_size(dir.path() + "/missing"), 0u);
    // A folder counts as 0, the same as a missing file, so 0 does not prove that an empty file is
    // there.
    EXPECT_EQ(file_size(dir.path()), 0u);
    const QString fifo = dir.path() + "/fifo";
    // Opening a pipe for reading waits for a writer, so a size taken by opening the path would
    // hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(file_size(fifo), 0u);
}

TEST(Paths, AppDataFolderFollowsTheOverride)
{
    {
        TempDataDir data;
        EXPECT_EQ(app_data_folder(), data.path());
        // Set without a trailing slash to show that one is added, and changed between two calls to
        // show that the value is read again each time.
        qputenv("NIVRA_DATA_DIR", (data.path() + "sub").toUtf8());
        EXPECT_EQ(app_data_folder(), data.path() + "sub/");
    }
    const QByteArray old_home = qgetenv("XDG_DATA_HOME");
    QTemporaryDir home;
    // The override comes before XDG_DATA_HOME, so it has to go for the second rule to show.
    qunsetenv("NIVRA_DATA_DIR");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    EXPECT_EQ(app_data_folder(), home.path() + "/NivraApp/");
    EXPECT_EQ(user_fonts_folder(), home.path() + "/fonts/");
    // Asking for the folder does not create it; whoever writes there has to.
    EXPECT_FALSE(QFileInfo::exists(app_data_folder()));
    // qgetenv gives an empty result for an unset variable, so that case is restored by unsetting
    // it.
    if (old_home.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", old_home);
}

TEST(Paths, TestsNeverSeeTheUsersOwnSettings)
{
    // Fails if the test run has not moved the configuration folder under the temporary one, in
    // which case other tests could read or change real settings.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(config.startsWith(QDir::tempPath() + "/")) << config.toStdString();
    EXPECT_FALSE(config.startsWith(QDir::homePath() + "/")) << config.toStdString();
}

TEST(Paths, Folders)
{
    EXPECT_TRUE(exe_folder().endsWith('/'));
    // Ties the folder to the running program: the test executable has to be found there under this
    // name.
    EXPECT_TRUE(QFileInfo(exe_folder() + "core_tests").isFile());
    EXPECT_EQ(temp_folder(), QDir::tempPath() + "/");
    const QString temp_name = new_temp_file_name();
    // 36 characters is the length of a GUID with its dashes, 32 digits and 4 dashes, which leaves
    // no room for an extension.
    EXPECT_EQ(temp_name.size(), temp_folder().size() + 36);
    EXPECT_TRUE(temp_name.startsWith(temp_folder()));
    EXPECT_FALSE(QFileInfo::exists(temp_name));
    // A number that stands for no known folder gives an empty string.
    EXPECT_EQ(special_folder(12345), QString());
    EXPECT_TRUE(documents_folder().endsWith('/'));
}

TEST(Paths, TheDocumentsFolderIsOneThatExists)
{
    // Dialogs open in it: a name the system gives for a folder never made
    // must not leave them in the working folder.
    QTemporaryDir home;
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // The new home has no Documents folder yet, so the home folder itself is the answer until one
    // is made.
    EXPECT_EQ(documents_folder(), home.path() + "/");
    ASSERT_TRUE(QDir(home.path()).mkdir("Documents"));
    EXPECT_EQ(documents_folder(), home.path() + "/Documents/");
    qputenv("HOME", old_home);
}

TEST(Paths, EnsureDirectory)
{
    QTemporaryDir dir;
    const QString deep = dir.path() + "/a/b/c/";
    EXPECT_TRUE(ensure_directory(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // A folder that is already there counts as success, so callers need not check first.
    EXPECT_TRUE(ensure_directory(deep));
    EXPECT_FALSE(ensure_directory(QString()));
    write_file(dir.path() + "/file");
    // A plain file in the way is a failure, both as the folder itself and as a parent of it.
    EXPECT_FALSE(ensure_directory(dir.path() + "/file"));
    EXPECT_FALSE(ensure_directory(dir.path() + "/file/below"));
}

namespace {

TEST(Paths, TempWorkFolderIsPrivate)
{
    // The work folder is made below XDG_RUNTIME_DIR, so pointing that at an empty folder shows its
    // creation from nothing.
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString folder = temp_work_folder();
    EXPECT_EQ(folder, runtime.path() + "/nivra/");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: the owner has full access and
    // nobody else has any.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opened up by somebody: closed again.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(temp_work_folder(), folder);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted in its place is never used.
    QDir(folder).removeRecursively();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/nivra"));
    // The link leads to a usable folder, yet the result is empty, so callers have to handle
    // getting no work folder.
    EXPECT_EQ(temp_work_folder(), "");
    if (saved.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace

} // namespace paths_test
