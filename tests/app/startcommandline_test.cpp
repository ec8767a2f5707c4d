#include "app/startcommandline.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

QStringList args(std::initializer_list<const char *> list)
{
    QStringList result{QStringLiteral("ost")};
    for (const char *a : list)
        result << QString::fromUtf8(a);
    return result;
}

} // namespace

TEST(StartCommandLine, HeadlessModeAndHandOverMessage)
{
    const struct
    {
        QStringList arguments;
        bool headless;
        QByteArray message;
    } cases[] = {
        {args({}), false, "raise"},
        {args({"--suffixes"}), true, "raise"},
        {args({"--xovIdx", "lib"}), true, "raise"},
        {args({"--wbxgen=src"}), true, "raise"},
        {args({"--scriptQem", "s.json", "--recompute", "old"}), true, "raise"},
        {args({"--patchScenario", "x"}), true, "raise"},
        {args({"--recompute", "old"}), false, "raise"},
        {args({"--d3v", "--d3mo"}), false, "raise"},
        {args({"/tmp/\xc3\xbc"
               "ber.kyrp",
               "/tmp/second.kyrp"}),
         false,
         "open:/tmp/\xc3\xbc"
         "ber.kyrp"},
    };
    for (const auto &c : cases) {
        OstGui::StartCommandLine cmd;
        ASSERT_TRUE(cmd.parse(c.arguments)) << cmd.errorText().toStdString();
        EXPECT_EQ(cmd.isHeadless(), c.headless) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(cmd.handOverMessage(), c.message) << c.arguments.join(' ').toStdString();
    }

    // A relative path is handed over absolute: the running instance has another working directory.
    OstGui::StartCommandLine relative;
    ASSERT_TRUE(relative.parse(args({"sub/b\xc3\xbchne.kyrp"})));
    EXPECT_EQ(relative.handOverMessage(),
              "open:" +
                  QDir::current().absoluteFilePath(QString::fromUtf8("sub/b\xc3\xbchne.kyrp")).toUtf8());
}

TEST(StartCommandLine, DefaultsAndValues)
{
    OstGui::StartCommandLine defaults;
    ASSERT_TRUE(defaults.parse(args({})));
    EXPECT_EQ(defaults.value(QStringLiteral("log")), QStringLiteral("circular"));
    EXPECT_EQ(defaults.flashSizeMbit(), 16);
    EXPECT_EQ(defaults.value(QStringLiteral("redrawItv")), QStringLiteral("20"));
    EXPECT_TRUE(defaults.value(QStringLiteral("itf")).isEmpty());
    EXPECT_FALSE(defaults.isSet(QStringLiteral("d3v")));

    OstGui::StartCommandLine given;
    ASSERT_TRUE(
        given.parse(args({"--flash_mbit", "sixteen", "--log", "console", "--qstyle", "/s", "--d3v"})));
    EXPECT_EQ(given.flashSizeMbit(), 0);
    EXPECT_EQ(given.value(QStringLiteral("log")), QStringLiteral("console"));
    EXPECT_EQ(given.value(QStringLiteral("qstyle")), QStringLiteral("/s"));
    EXPECT_TRUE(given.isSet(QStringLiteral("d3v")));
    EXPECT_FALSE(given.isSet(QStringLiteral("d3mo")));
}

TEST(StartCommandLine, UnknownOptionsAndMissingValuesAreErrors)
{
    for (const QStringList &arguments : {args({"--nonsense"}), args({"--itf"}), args({"--d3v=1"})}) {
        OstGui::StartCommandLine cmd;
        EXPECT_FALSE(cmd.parse(arguments)) << arguments.join(' ').toStdString();
        EXPECT_FALSE(cmd.errorText().isEmpty());
    }
}
