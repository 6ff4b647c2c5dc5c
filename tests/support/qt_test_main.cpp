// Test entry point: a throwaway HOME (and config/runtime folders) so no test reads or writes the
// user's settings, then the application object on the offscreen platform, then the tests.
// Built with KORVALIS_TEST_MAIN_CORE it makes a QCoreApplication instead, for tests of the layers
// below the windows that are linked without Qt's GUI modules.
#ifdef KORVALIS_TEST_MAIN_CORE
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + "/korvalis-test-home-XXXXXX");
    if (!home.isValid())
        return 2;
    const QByteArray homePath = home.path().toLocal8Bit();
    ::setenv("HOME", homePath.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (homePath + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (homePath + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (homePath + "/.cache").constData(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    TestApplication app(argc, argv);
    TestApplication::setApplicationName("put_KORVALIS");
    return RUN_ALL_TESTS();
}
