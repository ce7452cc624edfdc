#pragma once
// The local folders, their sheets and the sheet list over real folders in a
// temporary directory, with the program's work folder in a temporary runtime
// folder and the attachment store running.

#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "library/attachments.h"
#include "library/external_folders.h"
#include "library/tests/sheet_list_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <string>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Makes a folder read-only for the calling thread while it lives: its mode
// loses every write bit and, for root, the thread drops the capabilities
// that would let it write anyway.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder) : m_path(QFile::encodeName(folder))
    {
        struct stat st {};
        ::stat(m_path.constData(), &st);
        m_mode = st.st_mode & 07777;
        ::chmod(m_path.constData(), m_mode & ~0222);
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) == 0) {
            __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
            lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
            m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
        ::chmod(m_path.constData(), m_mode);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

private:
    QByteArray m_path;
    mode_t m_mode = 0755;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

class LocalFolderModel : public SheetListTest
{
protected:
    void SetUp() override
    {
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        SheetListTest::SetUp();
        init_option();
        init_external_folders();
    }
    void TearDown() override
    {
        EXPECT_TRUE(settle_folders());
        SheetListTest::TearDown();
        finalize_external_folders();
        finalize_attachments();
        if (m_saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_saved_runtime);
    }

    // A folder below the test's own, made with its parents; its key.
    QString folder(const QString &relative)
    {
        const QString path = m_disk.path() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return external_folder_key(path);
    }

    void write_text(const QString &relative, const QString &text)
    {
        QFile file(m_disk.path() + "/" + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Runs the loop until no load or scan of the local folders is under way.
    static bool settle_folders()
    {
        for (int round = 0; round < 20; ++round) {
            if (!run_events_until([] { return !external_folders().busy(); }))
                return false;
            QCoreApplication::sendPostedEvents();
            run_events_for(5);
            if (!external_folders().busy())
                return true;
        }
        return false;
    }

    static QStringList folder_keys()
    {
        QStringList keys;
        for (const auto &folder : external_folders().folders())
            keys << folder->key();
        return keys;
    }

    // The file's inode, modification time to the nanosecond and bytes: a
    // write of any kind changes one of them.
    static std::string file_identity(const QString &path)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return "missing";
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + " " + bytes.toStdString();
    }

    // The user clicks the local folder in the tree.
    static void open_local(const QString &key)
    {
        sheets().open_groups({"ext:" + key}, true);
        ASSERT_TRUE(settle());
    }

    QTemporaryDir m_runtime;
    QByteArray m_saved_runtime;
    QTemporaryDir m_disk;
};
