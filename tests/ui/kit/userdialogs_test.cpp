#include "ui/kit/userdialogs.h"

#include "tests/ui/kit/fakedialogs.h"

#include <gtest/gtest.h>

TEST(GetSaveFileNameWithSuffix, AppendsTheSelectedFiltersSuffixToANameWithoutDot)
{
    const struct
    {
        const char *chosen;
        const char *selectedFilter;
        const char *expected;
    } cases[] = {
        {"/home/u/logs", "zip-Archives (*.zip)", "/home/u/logs.zip"},
        {"/home/u/up", "User Presets (*.rux)", "/home/u/up.rux"},
        {"/home/u/logs.tar", "zip-Archives (*.zip)", "/home/u/logs.tar"},
        {"/home/u/.logs", "zip-Archives (*.zip)", "/home/u/.logs"},
        // Only a dot in the file name counts, not one in a folder.
        {"/home/u.v/logs", "zip-Archives (*.zip)", "/home/u.v/logs.zip"},
        {"/home/u/logs", "All files (*)", "/home/u/logs"},
        // Of several patterns, the first one's suffix.
        {"/home/u/shot", "Images (*.png *.jpg)", "/home/u/shot.png"},
        {"/home/u/backup", "Archives (*.tar.gz)", "/home/u/backup.tar.gz"},
        {"/home/u/logs", "", "/home/u/logs"},
        {"", "zip-Archives (*.zip)", ""},
    };
    OstTest::FakeDialogs fake;
    for (const auto &c : cases) {
        fake.saveAnswers = {{QString::fromUtf8(c.chosen), QString::fromUtf8(c.selectedFilter)}};
        EXPECT_EQ(getSaveFileNameWithSuffix(nullptr, QStringLiteral("Export"),
                                            QStringLiteral("/home/u/x.zip"),
                                            QStringLiteral("zip-Archives (*.zip)")),
                  QString::fromUtf8(c.expected))
            << c.chosen << " " << c.selectedFilter;
    }
    ASSERT_EQ(fake.saveRequests.size(), int(std::size(cases)));
    EXPECT_EQ(fake.saveRequests.first(),
              (QStringList{QStringLiteral("Export"), QStringLiteral("/home/u/x.zip"),
                           QStringLiteral("zip-Archives (*.zip)")}));
}

TEST(UserDialogs, AnInstalledSeamAnswersUntilItIsRemoved)
{
    OstGui::UserDialogs *standard = &OstGui::userDialogs();
    {
        OstTest::FakeDialogs fake;
        EXPECT_EQ(&OstGui::userDialogs(), &fake);
        fake.buttons = {QMessageBox::Ok};
        EXPECT_EQ(OstGui::userDialogs().warning(nullptr, QStringLiteral("T"), QStringLiteral("x")),
                  QMessageBox::Ok);
        ASSERT_EQ(fake.boxes.size(), 1);
        EXPECT_EQ(fake.boxes.first().icon, QMessageBox::Warning);
        EXPECT_EQ(fake.boxes.first().title, QStringLiteral("T"));
        EXPECT_EQ(fake.boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    EXPECT_EQ(&OstGui::userDialogs(), standard);
}
