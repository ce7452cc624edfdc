/*
 * Checks what the program learns about itself and its machine: its version, the computer name,
 * whether a named mutex is already held, and the API address. The last two depend on environment
 * variables, so those tests save the variable, set their own value and put the old one back.
 */
#include "core/system_info.h"

#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace system_info_test {

TEST(SystemInfo, BuildNumberIsTheLastPartOfTheProgramVersion)
{
    const QString version = file_product_version("/proc/self/exe");
    ASSERT_EQ(version.split('.').size(), 4) << version.toStdString();
    EXPECT_EQ(exe_build_number(), version.section('.', 3));
    EXPECT_EQ(file_product_version("/no/such/program"), QString());
}

TEST(SystemInfo, ComputerNameFitsFifteenCharacters)
{
    const QString name = computer_name();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 15);
    EXPECT_TRUE(QSysInfo::machineHostName().startsWith(name));
}

TEST(SystemInfo, MutexExistsOnTheSecondAsk)
{
    // A fresh directory means no earlier run can have left the name behind, so the first ask must
    // find nothing. That ask also claims the name, which the second one sees.
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_FALSE(mutex_exists("nivra"));
    EXPECT_TRUE(mutex_exists("nivra"));
    if (saved.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SystemInfo, ApiOrigin)
{
    const QByteArray saved = qgetenv("NIVRA_API_ORIGIN");
    qunsetenv("NIVRA_API_ORIGIN");
    EXPECT_EQ(api_base_url(), QString("https://api.nivra.invalid"));
    // The trailing slash is dropped.
    qputenv("NIVRA_API_ORIGIN", "http://127.0.0.1:8080/");
    EXPECT_EQ(api_base_url(), QString("http://127.0.0.1:8080"));
    if (saved.isEmpty())
        qunsetenv("NIVRA_API_ORIGIN");
    else
        qputenv("NIVRA_API_ORIGIN", saved);
}

} // namespace system_info_test
