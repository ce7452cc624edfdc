// Test main shared by every test executable. Test discovery and direct runs
// start the binary without CTest's environment, so the settings that make a
// widget-free, reproducible run are put in place here when missing. The
// settings folder is always a private temporary one: a test never reads or
// writes the user's own settings.
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QTemporaryDir config_home;
    if (!config_home.isValid())
        return 1;
    setenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()).constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
