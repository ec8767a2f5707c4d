// Main of the scenario tests: a QGuiApplication on the offscreen platform, for the icons and markers the
// listener objects draw. Listing the tests (as test discovery does) needs no application object.

#include <QGuiApplication>

#include <gtest/gtest.h>

// Qt's process-lifetime caches, also when the runner does not hand over the suppressions file.
extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\nleak:libQt5Gui.so\nleak:libqoffscreen.so\nleak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
