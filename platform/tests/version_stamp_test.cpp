/*
 * Reads version stamps from this program, from a program with a known version, from the probe and
 * from files that have none. Damaged inputs are made from the bytes of a real program and written
 * to a temporary folder, and each must give an empty text.
 */
#include "platform/version_stamp.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>

// Its own namespace: the tests of a folder share translation units.
namespace version_stamp_test {

namespace {

// An unreadable file gives empty bytes, which the size check on the stamped program's bytes then
// catches.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace

TEST(VersionStamp, OwnProgramCarriesTheBuildVersion)
{
    EXPECT_EQ(own_version_stamp(), QString(NIVRA_EXPECTED_VERSION));
    // /proc/self/exe is this running program, so the file reader must agree with the text in
    // memory.
    EXPECT_EQ(read_version_stamp("/proc/self/exe"), QString(NIVRA_EXPECTED_VERSION));
}

TEST(VersionStamp, AnotherProgramIsReadFromItsFile)
{
    EXPECT_EQ(read_version_stamp(NIVRA_STAMPED_PROGRAM), QString("1.2.3.456"));
    EXPECT_EQ(file_build_number(NIVRA_STAMPED_PROGRAM), QString("456"));
}

TEST(VersionStamp, EveryProgramLinkingTheLibraryIsStamped)
{
    // The probe never asks for its version; the stamp comes along anyway.
    EXPECT_EQ(read_version_stamp(NIVRA_PLATFORM_PROBE), QString(NIVRA_EXPECTED_VERSION));
}

TEST(VersionStamp, FilesWithoutAStampGiveEmptyTexts)
{
    const QString system_program = QStandardPaths::findExecutable("true");
    ASSERT_FALSE(system_program.isEmpty());
    EXPECT_EQ(read_version_stamp(system_program), QString());
    // An empty stamp splits into one part instead of four, so there is no build number.
    EXPECT_EQ(file_build_number(system_program), QString());

    QTemporaryDir dir;
    const QByteArray probe = read_file(NIVRA_STAMPED_PROGRAM);
    ASSERT_GT(probe.size(), 4096);

    // Section headers pointing far past the end of the file.
    QByteArray bad_offsets = probe;
    Elf64_Ehdr header;
    std::memcpy(&header, bad_offsets.constData(), sizeof header);
    // 2^64 - 9 is above the largest signed 64-bit offset, so it must be refused before a seek.
    header.e_shoff = ~0ull - 8;
    std::memcpy(bad_offsets.data(), &header, sizeof header);

    // The first 64 bytes are a whole 64-bit ELF header whose section table is cut off.
    const QByteArray inputs[] = {
        QByteArray(), QByteArray("plain text, no program"), probe.left(64), probe.left(probe.size() / 2), bad_offsets};
    int n = 0;
    for (const QByteArray &bytes : inputs) {
        const QString path = write_file(dir, QString::number(n++), bytes);
        EXPECT_EQ(read_version_stamp(path), QString()) << n;
    }
    EXPECT_EQ(read_version_stamp(dir.path() + "/missing"), QString());
    EXPECT_EQ(read_version_stamp(dir.path()), QString());
}

} // namespace version_stamp_test
