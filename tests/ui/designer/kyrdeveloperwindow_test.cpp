// The Designer window as the manager window starts it.

#include "ui/designer/kyrdeveloperwindow.h"

#include "tests/core/device/support/logcapture.h"

#include <gtest/gtest.h>

TEST(KyrDeveloperWindow, IsTopLevelAndLogsTheProjectToOpen)
{
    QMainWindow manager;
    KyrDeveloperWindow window(nullptr, nullptr, nullptr, &manager);
    EXPECT_FALSE(window.parent());
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.managerWindow(), &manager);

    OstTest::LogCapture log;
    window.openProjectFile(QStringLiteral("/tmp/some project.kyrp"));
    EXPECT_EQ(log.all().filter(QStringLiteral("/tmp/some project.kyrp")).size(), 1);
}
