#include "platform/instance_lock.h"

#include "platform/runtime_folder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace instance_lock_test {

namespace {

// Points XDG_RUNTIME_DIR (or, without it, TMPDIR) at a private folder while
// the test runs, so that lock names cannot meet those of a running program.
class LockFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_saved_tmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("TMPDIR", m_tmp.path().toUtf8());
    }
    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", m_saved_runtime);
        restore("TMPDIR", m_saved_tmp);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Starts the probe taking the lock; returns its first line.
    static QString start_probe(QProcess &probe, const QString &name)
    {
        probe.start(NIVRA_PLATFORM_PROBE, {"lock", name});
        if (!probe.waitForStarted(30000))
            return "not started";
        while (!probe.canReadLine()) {
            if (!probe.waitForReadyRead(30000))
                return "no answer";
        }
        return QString::fromUtf8(probe.readLine()).trimmed();
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_tmp;
    QByteArray m_saved_runtime;
    QByteArray m_saved_tmp;
};

} // namespace

TEST_F(LockFolder, SecondTakeInOneProcessFails)
{
    EXPECT_TRUE(take_instance_lock("nivra"));
    EXPECT_FALSE(take_instance_lock("nivra"));
    EXPECT_TRUE(take_instance_lock("Local\\nivra/other"));
    EXPECT_EQ(instance_lock_folder(), m_runtime.path() + "/nivra-locks");
}

TEST_F(LockFolder, AnotherProcessSeesTheLockUntilItEnds)
{
    QProcess probe;
    ASSERT_EQ(start_probe(probe, "held-by-probe"), QString("locked"));
    EXPECT_FALSE(take_instance_lock("held-by-probe"));
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0);
    // The kernel released the lock with the process.
    EXPECT_TRUE(take_instance_lock("held-by-probe"));
}

TEST_F(LockFolder, AnotherProcessFindsOurLock)
{
    ASSERT_TRUE(take_instance_lock("held-by-test"));
    QProcess probe;
    EXPECT_EQ(start_probe(probe, "held-by-test"), QString("busy"));
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 3);
}

TEST_F(LockFolder, WithoutRuntimeFolderAPrivateTemporaryFolderIsUsed)
{
    qunsetenv("XDG_RUNTIME_DIR");
    if (!user_runtime_folder().isEmpty())
        GTEST_SKIP() << "this user has a runtime folder under /run/user";
    const QString folder = m_tmp.path() + "/nivra-locks-" + QString::number(::geteuid());
    EXPECT_EQ(instance_lock_folder(), folder);
    EXPECT_TRUE(take_instance_lock("fallback"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    QProcess probe;
    EXPECT_EQ(start_probe(probe, "fallback"), QString("busy"));
    probe.waitForFinished(30000);
}

TEST_F(LockFolder, FolderOfAnotherUserIsNotTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    const QString folder = instance_lock_folder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    EXPECT_FALSE(take_instance_lock("planted"));
    // Looking treats it as held: better to hand over than to start twice.
    EXPECT_TRUE(instance_lock_exists("planted"));
}

TEST_F(LockFolder, ALockIsSeenWithoutBeingTaken)
{
    EXPECT_FALSE(instance_lock_exists("seen"));
    QProcess probe;
    ASSERT_EQ(start_probe(probe, "seen"), QString("locked"));
    EXPECT_TRUE(instance_lock_exists("seen"));
    EXPECT_TRUE(instance_lock_exists("seen"));
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_FALSE(instance_lock_exists("seen"));
    // Looking never held it.
    EXPECT_TRUE(take_instance_lock("seen"));
}

TEST(RuntimeFolder, FallsBackToTheUsersRunFolderWhenItIsOurs)
{
    QTemporaryDir root;
    const uid_t uid = ::geteuid();
    const QString ours = root.path() + "/" + QString::number(uid);
    EXPECT_EQ(user_runtime_folder("/no/such/folder", root.path(), uid), QString());
    ASSERT_TRUE(QDir().mkpath(ours));
    EXPECT_EQ(user_runtime_folder(QString(), root.path(), uid), ours);
    EXPECT_EQ(user_runtime_folder(root.path(), root.path(), uid), root.path());
    // A link, or a folder of another user, is not taken.
    ASSERT_TRUE(QFile::link(ours, root.path() + "/4242"));
    EXPECT_EQ(user_runtime_folder(QString(), root.path(), 4242), QString());
    EXPECT_EQ(user_runtime_folder(QString(), root.path(), uid + 1), QString());
}

TEST_F(LockFolder, AFolderPlantedAsALinkIsNotTrusted)
{
    qunsetenv("XDG_RUNTIME_DIR");
    // Someone else's link in the shared temporary folder, to a folder they
    // choose (here even one of ours).
    QTemporaryDir elsewhere;
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                        QFile::encodeName(instance_lock_folder()).constData()),
              0);
    EXPECT_FALSE(take_instance_lock("through-link"));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

} // namespace instance_lock_test
