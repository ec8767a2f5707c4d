/*
 * Makes the settings file refuse writes in two ways and checks what the writer returns, what the
 * user is told and which bytes end up on disk. The settings are first pointed at a temporary
 * folder, where a few writes must succeed to give the later ones something to lose. Each cause
 * then runs the same course: refuse, write twice, allow, and write once more. The guards that
 * refuse the writes undo their work when destroyed, and the process-wide settings are put back at
 * the end.
 */
#include "ui/kit/settingswriter.h"

#include "tests/ui/kit/fakedialogs.h"
#include "tests/ui/kit/refusedwrites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Reads the file itself, since a QSettings object could answer from memory with values that never
// reached the disk. A file that cannot be opened gives an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A setting the file refuses is told once, with the folder and the cause, until a write succeeds again; the
// session keeps the values, and the next write that succeeds stores them too.
TEST(SettingsWriter, ARefusedWriteIsToldOnceAndItsValuesGoInWithTheNextWrite)
{
    // Declared before the two guards, so it is destroyed after them and the folder still exists
    // when they undo their work.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // QSettings derives its path from these names: the organisation is the folder and the
    // application the base name of the .ini file, as in the two paths below.
    QCoreApplication::setOrganizationName(QStringLiteral("Morvane"));
    QCoreApplication::setApplicationName(QStringLiteral("System"));
    const QString folder = QDir(config).filePath(QStringLiteral("Morvane"));
    const QString file = QDir(folder).filePath(QStringLiteral("System.ini"));
    OstTest::FakeDialogs dialogs;
    ASSERT_TRUE(OstGui::storeSetting(QStringLiteral("first"), 1));
    ASSERT_TRUE(OstGui::storeSetting(QStringLiteral("kept"), 1));
    ASSERT_TRUE(bytesOf(file).contains("first=1"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Held by pointers so that the lambdas below can start and end a guard in mid-test; reset()
    // runs the destructor that lets writes through again.
    std::unique_ptr<OstTest::FileSizeLimit> limit;
    std::unique_ptr<OstTest::BlockedSettingsFolder> blocked;
    struct Cause
    {
        const char *name;
        std::function<void()> refuse, allow;
        const char *text;
        bool kept; // the values refused go in with the next write
    };
    const Cause causes[] = {
        {"sizeLimit", [&] { limit = std::make_unique<OstTest::FileSizeLimit>(); }, [&] { limit.reset(); },
         OstTest::FileSizeLimit::cause, true},
        {"blocked", [&] { blocked = std::make_unique<OstTest::BlockedSettingsFolder>(); },
         [&] { blocked.reset(); }, OstTest::BlockedSettingsFolder::cause, false},
    };
    for (const Cause &cause : causes) {
        SCOPED_TRACE(cause.name);
        const QString a = QLatin1String(cause.name) + QLatin1Char('A');
        const QString b = QLatin1String(cause.name) + QLatin1Char('B');
        dialogs.boxes.clear();
        cause.refuse();
        if (cause.kept) {
            // What the settings hold already is no write, and no news.
            EXPECT_TRUE(OstGui::storeSetting(QStringLiteral("kept"), 1));
            EXPECT_TRUE(dialogs.boxes.isEmpty());
        }
        EXPECT_FALSE(OstGui::storeSetting(a, 1));
        // A second refusal, through the other writing function and with another key; the single
        // box expected below shows that it is not told again.
        EXPECT_FALSE(OstGui::writeSettings([&](QSettings &settings) { settings.setValue(b, 2); }));
        if (cause.kept)
            EXPECT_EQ(QSettings().value(b).toInt(), 2);
        cause.allow();
        // Asserted, not just expected, because the next lines index the first box.
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(dialogs.boxes[0].title, QLatin1String(OstTest::kSettingsRefusalTitle));
        EXPECT_EQ(dialogs.boxes[0].text, OstTest::settingsRefusalText(folder, cause.text));
        // The first write after the refusal ends. Removing a key that is on disk proves that the
        // file was really rewritten, and this write must also carry the values refused before.
        EXPECT_TRUE(OstGui::removeSettings({QStringLiteral("first")}));
        const QByteArray stored = bytesOf(file);
        EXPECT_FALSE(stored.contains("first=")) << stored.constData();
        EXPECT_TRUE(stored.contains("kept=1")) << stored.constData();
        if (cause.kept) {
            // For the size limit this looks for sizeLimitA=1 and, below, sizeLimitB=2; the line
            // end keeps a longer number such as 10 from matching.
            EXPECT_TRUE(stored.contains((a + QStringLiteral("=1\n")).toUtf8())) << stored.constData();
            EXPECT_TRUE(stored.contains((b + QStringLiteral("=2\n")).toUtf8())) << stored.constData();
        }
        EXPECT_EQ(dialogs.boxes.size(), 1);
        // Puts back the key removed above, so that the next cause again has it to remove.
        ASSERT_TRUE(OstGui::storeSetting(QStringLiteral("first"), 1));
    }
    // Names, format and environment belong to the whole process, and later tests would otherwise
    // go on using the temporary folder.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}
