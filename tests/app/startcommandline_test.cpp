/*
 * Feeds argument lists to the command line parser of the start and checks what it derives from
 * them: headless or not, the message for a running instance, defaults and refusals. Each case
 * takes a fresh object and calls parse first; the other answers are read from that result. Errors
 * come in two stages. parse refuses unknown options and missing values and explains itself in
 * errorText, while valueError judges the values of a line that parse has accepted.
 */
#include "app/startcommandline.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The first entry stands for the program name, as in argv, and is not taken as a file to open. The
// rest is decoded as UTF-8, so the escaped bytes in the cases become real umlauts.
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
    // The message is "raise" without a file and "open:" plus the path with one; of two files only
    // the first is handed over. --recompute alone does not make a start headless, --scriptQem
    // beside it does. The literals with the umlaut are split after \xbc because the following "be"
    // would be read as further hex digits.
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
    // The expected path is built from the test's own working directory: started in /work, the
    // message would be "open:/work/sub/bühne.kyrp".
    EXPECT_EQ(relative.handOverMessage(),
              "open:" +
                  QDir::current().absoluteFilePath(QString::fromUtf8("sub/b\xc3\xbchne.kyrp")).toUtf8());
}

TEST(StartCommandLine, DefaultsAndValues)
{
    OstGui::StartCommandLine defaults;
    ASSERT_TRUE(defaults.parse(args({})));
    EXPECT_EQ(defaults.value(QStringLiteral("log")), QStringLiteral("circular"));
    // Without the option the size is 16, so a caller needs no fallback of its own.
    EXPECT_EQ(defaults.flashSizeMbit(), 16);
    EXPECT_EQ(defaults.value(QStringLiteral("redrawItv")), QStringLiteral("20"));
    EXPECT_TRUE(defaults.value(QStringLiteral("itf")).isEmpty());
    EXPECT_FALSE(defaults.isSet(QStringLiteral("d3v")));

    OstGui::StartCommandLine given;
    ASSERT_TRUE(
        given.parse(args({"--flash_mbit", "sixteen", "--log", "console", "--qstyle", "/s", "--d3v"})));
    // parse takes "sixteen", since it does not look at the meaning of a value; the conversion then
    // gives 0. As 0 lies outside the range from 1 to 1024, it cannot be mistaken for a real size.
    EXPECT_EQ(given.flashSizeMbit(), 0);
    EXPECT_EQ(given.value(QStringLiteral("log")), QStringLiteral("console"));
    EXPECT_EQ(given.value(QStringLiteral("qstyle")), QStringLiteral("/s"));
    EXPECT_TRUE(given.isSet(QStringLiteral("d3v")));
    EXPECT_FALSE(given.isSet(QStringLiteral("d3mo")));
}

TEST(StartCommandLine, UnknownOptionsAndMissingValuesAreErrors)
{
    // Three different mistakes: an option that does not exist, one that lacks its value at the end
    // of the line, and a plain switch that is given a value.
    for (const QStringList &arguments : {args({"--nonsense"}), args({"--itf"}), args({"--d3v=1"})}) {
        OstGui::StartCommandLine cmd;
        EXPECT_FALSE(cmd.parse(arguments)) << arguments.join(' ').toStdString();
        EXPECT_FALSE(cmd.errorText().isEmpty());
    }
}

TEST(StartCommandLine, ValuesOutsideTheirRangesAreRefusedWithTheirReason)
{
    // The accepted rows hold both ends of each range, 1 and 1024 MBit, 1 and 1000 ms, and the
    // refused ones lie just outside or are no whole number. The names for the log are case
    // sensitive, and an empty interface address counts as not given.
    const struct
    {
        QStringList arguments;
        const char *error; // empty: taken
    } cases[] = {
        {args({}), ""},
        {args({"--flash_mbit", "1", "--redrawItv", "1", "--log", "session", "--itf", "::1"}), ""},
        {args({"--flash_mbit", "1024", "--redrawItv", "1000", "--log", "console", "--itf", ""}), ""},
        {args({"--log", "circular", "--itf", "127.0.0.1"}), ""},
        {args({"--flash_mbit", "0"}),
         "Invalid value '0' for option 'flash_mbit': the flash size in MBit, a whole number from 1 to 1024."},
        {args({"--flash_mbit", "-3"}), "Invalid value '-3' for option 'flash_mbit'"},
        {args({"--flash_mbit", "1025"}), "Invalid value '1025' for option 'flash_mbit'"},
        {args({"--flash_mbit", "sixteen"}), "Invalid value 'sixteen' for option 'flash_mbit'"},
        {args({"--flash_mbit", "16.5"}), "Invalid value '16.5' for option 'flash_mbit'"},
        {args({"--redrawItv", "0"}),
         "Invalid value '0' for option 'redrawItv': the meter redraw interval in ms, a whole number from 1 "
         "to 1000."},
        {args({"--redrawItv", "1001"}), "Invalid value '1001' for option 'redrawItv'"},
        {args({"--redrawItv", "fast"}), "Invalid value 'fast' for option 'redrawItv'"},
        {args({"--log", "Console"}),
         "Invalid value 'Console' for option 'log': one of circular, session, console."},
        {args({"--itf", "no-address"}),
         "Invalid value 'no-address' for option 'itf': the address of a local network interface."},
        // The first refusal in the order of the options is told.
        {args({"--redrawItv", "0", "--flash_mbit", "0"}), "for option 'flash_mbit'"},
    };
    for (const auto &c : cases) {
        OstGui::StartCommandLine cmd;
        ASSERT_TRUE(cmd.parse(c.arguments)) << cmd.errorText().toStdString();
        // Asked only after parse has succeeded, as every row here is well formed and at most its
        // values are wrong.
        const QString error = cmd.valueError();
        const std::string what = c.arguments.join(' ').toStdString() + ": " + error.toStdString();
        if (*c.error == '\0') {
            EXPECT_TRUE(error.isEmpty()) << what;
        } else {
            // A part of the text is enough, so one row per option spells out the full reason and
            // the others only name the value and the option.
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << what;
            // One line means one refusal: with two bad values, as in the last row, the second is
            // not appended.
            EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << what;
        }
    }
}
