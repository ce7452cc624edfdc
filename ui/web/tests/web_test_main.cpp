// Test main of the executables that show pages: as the shared test main,
// and before the application object the bridge scheme is registered and the
// browser engine's sandbox turned off for root (it refuses to start
// otherwise).
#include "ui/web/web_page.h"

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
    register_web_schemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return RUN_ALL_TESTS();
}
