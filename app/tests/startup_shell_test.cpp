// The shell's own parts that need no second process: removing the work
// folder without following links, the instance lock's retry rule and the
// failure texts.
#include "app/startup_front.h"
#include "app/startup_shell.h"

#include "platform/instance_lock.h"
#include "platform/ipc.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace startup_shell_test {

// True only when the file opened and took every byte. The parent folder must already exist, and an
// existing file is overwritten.
bool write_file(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each test gets a temporary root with an "outside" folder beside the place of the work folder.
// Links in the tests point there, so a removal that follows one would delete the keep files.
class WorkFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        // What must survive: a folder and a file outside the tree.
        ASSERT_TRUE(QDir().mkpath(root + "outside/inner"));
        ASSERT_TRUE(write_file(root + "outside/inner/keep.txt"));
        ASSERT_TRUE(write_file(root + "outside/keep.txt"));
    }
    void expect_outside_intact()
    {
        EXPECT_TRUE(QFileInfo(root + "outside/inner/keep.txt").isFile());
        EXPECT_TRUE(QFileInfo(root + "outside/keep.txt").isFile());
    }
    QTemporaryDir dir;
    QString root;
};

TEST_F(WorkFolder, RemovesTheTreeButNothingBehindItsLinks)
{
    const QString work = root + "work/";
    ASSERT_TRUE(QDir().mkpath(work + "cache/deep"));
    ASSERT_TRUE(write_file(work + "cache/deep/f"));
    ASSERT_TRUE(QDir().mkpath(work + "locked"));
    ASSERT_TRUE(write_file(work + "locked/f"));
    // Without the write right on the folder, an ordinary user can't delete the file in it, so the
    // removal has to restore that right first.
    ASSERT_TRUE(QFile::setPermissions(work + "locked", QFile::ReadOwner | QFile::ExeOwner));
    // One link to a folder at the top and one to a file further down, so both kinds are met, at
    // different depths.
    ASSERT_TRUE(QFile::link(root + "outside", work + "to_folder"));
    ASSERT_TRUE(QFile::link(root + "outside/keep.txt", work + "cache/to_file"));

    EXPECT_TRUE(remove_tree_without_links(work));
    EXPECT_FALSE(QFileInfo::exists(root + "work"));
    expect_outside_intact();
}

TEST_F(WorkFolder, ALinkInTheFoldersPlaceIsRemovedItself)
{
    ASSERT_TRUE(QFile::link(root + "outside", root + "work"));
    // The trailing slash matters: the system resolves "work/" through the link to the outside
    // folder, while "work" names the link itself.
    EXPECT_TRUE(remove_tree_without_links(root + "work/"));
    EXPECT_FALSE(QFileInfo(root + "work").isSymLink());
    expect_outside_intact();
    // A folder that doesn't exist counts as removed.
    EXPECT_TRUE(remove_tree_without_links(root + "never_there"));
}

TEST_F(WorkFolder, ResetLeavesAFreshPrivateFolder)
{
    // A crashed run's left-overs, and a link someone put in the folder's
    // place: both go, and the new folder is ours alone.
    ASSERT_TRUE(QDir().mkpath(root + "work/cache"));
    ASSERT_TRUE(write_file(root + "work/cache/old"));
    QString made = reset_work_folder(root + "work/");
    EXPECT_EQ(made, root + "work/");
    // Hidden is included so that left-over dot files would count as well.
    EXPECT_TRUE(QDir(made).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // The new folder has to go first, since a link can't be made under a name that is taken.
    ASSERT_TRUE(remove_tree_without_links(made));
    ASSERT_TRUE(QFile::link(root + "outside", root + "work"));
    // This time the path is given without its slash, and the answer must still end with one.
    made = reset_work_folder(root + "work");
    ASSERT_EQ(made, root + "work/");
    struct stat st {};
    // lstat looks at the entry itself. With stat, a link left in place would be reported as the
    // outside folder and pass the directory check.
    ASSERT_EQ(::lstat(QFile::encodeName(root + "work").constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask leaves just the permission bits, and 0700 gives the owner all rights and everyone
    // else none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    expect_outside_intact();
    EXPECT_EQ(reset_work_folder(QString()), QString());
}

// The lock file held by "another process": a descriptor of its own, which
// flock treats as a separate holder.
class LockRetry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        old_runtime = qgetenv("XDG_RUNTIME_DIR");
        // Kept apart from the value because qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        had_runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Set before the lock folder is asked for below, so that the test works in its own folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        ASSERT_TRUE(QDir().mkpath(instance_lock_folder()));
        ASSERT_TRUE(
            QFile::setPermissions(instance_lock_folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile, as an inherited copy
        // would keep the lock held after this one is closed.
        holder = ::open(QFile::encodeName(instance_lock_folder() + "/nivra.lock").constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC,
                        0600);
        ASSERT_GE(holder, 0);
        // LOCK_NB makes a lock that is already held fail the test at once instead of blocking it.
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    void TearDown() override
    {
        // Closing also drops the lock if a test left it held. The descriptor is still -1 when
        // SetUp stopped before opening the file.
        if (holder >= 0)
            ::close(holder);
        if (had_runtime)
            qputenv("XDG_RUNTIME_DIR", old_runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    QTemporaryDir dir{QStringLiteral("/tmp/nvl-XXXXXX")};
    QByteArray old_runtime;
    bool had_runtime = false;
    int holder = -1;
};

TEST_F(LockRetry, TakenWhenTheHolderLetsGoWithinTheRetry)
{
    // Lets go after 150 ms, well within the 5000 ms allowed, so the first try fails and a later
    // one succeeds.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ::flock(holder, LOCK_UN);
    });
    const bool taken = take_program_lock(5000);
    // Joined before the check, because destroying a thread that is still joinable ends the
    // program.
    release.join();
    EXPECT_TRUE(taken);
}

TEST_F(LockRetry, NotTakenWhileTheHolderKeepsIt)
{
    // The holder keeps its lock until TearDown, so the short limit only bounds how long the test
    // waits.
    EXPECT_FALSE(take_program_lock(100));
}

TEST_F(LockRetry, NoRetryWhenAnInstanceListens)
{
    // Must stay alive until take_program_lock has returned, as it is the listening instance that
    // the call has to find.
    TkqIPC running;
    running.SetIPCName(QStringLiteral("NIVRAPROWINIPC"));
    // The holder lets go soon after, but a listening instance means the
    // lock is its own: no waiting for it.
    std::thread release([this] {
        // 300 ms is far below the 5000 ms limit, so a call that waited would get the lock and
        // return true. The false result shows that it gave up early.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::flock(holder, LOCK_UN);
    });
    const bool taken = take_program_lock(5000);
    release.join();
    EXPECT_FALSE(taken);
}

// The phrase is UTF-8 and must occur in both the database text and the web engine text of that
// language.
struct FailureTextCase {
    const char *language;
    const char *must_contain;
};

class FailureTexts : public ::testing::TestWithParam<FailureTextCase>
{};

TEST_P(FailureTexts, NameTheFolderAndTheReason)
{
    const QString lang = QString::fromLatin1(GetParam().language);
    const QString text = database_failure_text(lang, "/home/u/.local/share/NivraApp/", "file is not a database");
    EXPECT_TRUE(text.contains("/home/u/.local/share/NivraApp/")) << text.toStdString();
    EXPECT_TRUE(text.contains("file is not a database")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().must_contain))) << text.toStdString();
    // No placeholder may be left over once the folder and the reason are filled in.
    EXPECT_FALSE(text.contains("%s"));
    // A reason holding "%s" is not filled again.
    EXPECT_TRUE(database_failure_text(lang, "/d/", "odd %s reason").contains("odd %s reason"));
    const QString engine = web_engine_failure_text(lang);
    EXPECT_TRUE(engine.contains("QtWebEngineProcess"));
    EXPECT_TRUE(engine.contains(QString::fromUtf8(GetParam().must_contain))) << engine.toStdString();
}

// A further language needs a case here whose phrase appears only in that language's texts, or a
// fall back to another language would go unnoticed.
INSTANTIATE_TEST_SUITE_P(Languages, FailureTexts,
                         ::testing::Values(FailureTextCase{"en", "Nivra cannot"}, FailureTextCase{"zh", "Nivra 无法"}));

} // namespace startup_shell_test
