// Main of the speaker-library and scenario tests: a QGuiApplication on the offscreen platform, since parts decode
// their pictures into pixmaps and the scenario's objects draw their icons. Listing the tests needs no application
// object.

#include <QGuiApplication>

#include <gtest/gtest.h>

extern "C" __attribute__((used)) const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\nleak:libQt5Gui.so\nleak:libfontconfig.so\nleak:libqoffscreen.so\nleak:libdbus-1.so\n";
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
