// Main of the widget tests: a QApplication on the offscreen platform. Listing the tests (as test discovery
// does, without the test environment) needs no application object.

#include <QApplication>

#include <gtest/gtest.h>

// Qt's process-lifetime caches, also when the runner does not hand over the suppressions file (test
// discovery).
extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\nleak:libQt5Gui.so\nleak:libQt5Widgets.so\nleak:libQt5XcbQpa.so\n"
           "leak:libfontconfig.so\nleak:libqoffscreen.so\nleak:libdbus-1.so\n";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
