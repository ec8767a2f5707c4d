// The settings file checked at start: a damaged file or a folder in its place goes aside under a free name
// and an empty file takes its place; a sound file is left as it is. The user at the window is told once.

#include "app/settingsrepair.h"

#include "core/preset/outsidefile.h"
#include "tests/hostilefiles.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The assertion returns from this helper alone: a failed open marks the test as failed, but the
// caller runs on. The file is closed when f goes out of scope, so the bytes are on disk before the
// next check looks at them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A missing file, a folder and an empty file give the same empty array. Comparing with non-empty
// bytes therefore also proves that the file exists and opens.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SettingsRepair, SoundOrMissingFilesAreLeftAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("System.ini"));
    // A missing file counts as sound, and the check must not create one in passing.
    EXPECT_FALSE(OstGui::repairSettingsFile(path).broken);
    EXPECT_FALSE(QFile::exists(path));

    // The comment line matters here: QSettings drops comments when it writes an INI file, so equal
    // bytes afterwards show that the file was not rewritten through it.
    const QByteArray sound = "[General]\nrecent=a.kyrp\n; a comment\n";
    writeFile(path, sound);
    const OstGui::SettingsRepair repair = OstGui::repairSettingsFile(path);
    EXPECT_FALSE(repair.broken);
    EXPECT_TRUE(repair.message.isEmpty());
    EXPECT_EQ(readFile(path), sound);
    // The folder listing would reveal a copy set aside or a temporary file left behind, which the
    // result alone does not tell.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("System.ini")});
}

// The cases build on each other. Each one leaves its moved file in the folder, so the next must
// find the following free name: .broken, then .broken.1, up to .broken.5. Reordering the rows or
// adding one in the middle means renumbering the names expected after it.
TEST(SettingsRepair, BrokenFilesAndFoldersGoAsideUnderAFreeName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const QString path = folder.filePath(QStringLiteral("System.ini"));
    // A sound neighbour in the same folder; the last line of the test checks that six repairs left
    // it as it was.
    writeFile(folder.filePath(QStringLiteral("other.ini")), "[General]\nx=1\n");

    const struct
    {
        const char *what;
        QByteArray garbage; // empty: a folder of that name
        const char *aside;
    } cases[] = {
        {"text without keys", "this is not a settings file\n", "System.ini.broken"},
        {"open section header", "[General\nx=1\n", "System.ini.broken.1"},
        {"a folder", QByteArray(), "System.ini.broken.2"},
        // Read by Qt whole, a FIFO would hang every start, a device or a huge file fill the memory.
        {"a FIFO", "fifo", "System.ini.broken.3"},
        {"a link to /dev/zero", "zero", "System.ini.broken.4"},
        {"one byte over the bound", "over", "System.ini.broken.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // For three rows the garbage is a marker word that selects how the entry is made, not its
        // content. These markers have to be tested before the last branch, which would write the
        // word into a plain file.
        const auto made = [&c](const char *kind) { return c.garbage == kind; };
        if (made("fifo")) {
            ASSERT_TRUE(OstTest::makeFifo(path));
        } else if (made("zero")) {
            ASSERT_TRUE(OstTest::makeLinkToDevZero(path));
        } else if (made("over")) {
            // The file begins as valid settings, so the case turns on its size, one byte past the
            // limit.
            ASSERT_TRUE(OstTest::makeSparseFile(path, Ost::maxSettingsFileBytes + 1, "[General]\nx=1\n"));
        } else if (c.garbage.isEmpty()) {
            ASSERT_TRUE(folder.mkdir(QStringLiteral("System.ini")));
            // The file inside shows later that the folder was moved with its content, not replaced
            // by an empty one.
            writeFile(folder.filePath(QStringLiteral("System.ini/inside")), "kept");
        } else {
            // Not opened here: Qt keeps a parsed file for later QSettings of the same path.
            writeFile(path, c.garbage);
        }
        const OstGui::SettingsRepair repair = OstGui::repairSettingsFile(path);
        const QString aside = folder.filePath(QString::fromLatin1(c.aside));
        EXPECT_TRUE(repair.broken);
        EXPECT_EQ(repair.movedTo, aside);
        EXPECT_TRUE(repair.message.contains(path)) << repair.message.toStdString();
        EXPECT_TRUE(repair.message.contains(aside)) << repair.message.toStdString();
        // What was moved is checked by its kind without reading it: opening a FIFO for reading
        // waits for a writer, and /dev/zero has no end. The link must still be a link under its
        // new name.
        if (made("fifo"))
            EXPECT_TRUE(QFileInfo(aside).isFile() == false && QFileInfo(aside).exists());
        else if (made("zero"))
            EXPECT_EQ(QFileInfo(aside).symLinkTarget(), QStringLiteral("/dev/zero"));
        else if (made("over"))
            EXPECT_EQ(QFileInfo(aside).size(), Ost::maxSettingsFileBytes + 1);
        else if (c.garbage.isEmpty())
            EXPECT_EQ(readFile(aside + QStringLiteral("/inside")), QByteArray("kept"));
        else
            EXPECT_EQ(readFile(aside), c.garbage);

        // The fresh file takes settings and keeps them.
        EXPECT_TRUE(QFileInfo(path).isFile());
        {
            // The inner scope matters: the destructor of QSettings writes the pending value to the
            // file before the next object asks for it.
            QSettings settings(path, QSettings::IniFormat);
            EXPECT_EQ(settings.status(), QSettings::NoError);
            settings.setValue(QStringLiteral("recent"), QStringLiteral("b.kyrp"));
        }
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("recent")).toString(),
                  QStringLiteral("b.kyrp"));
        // Frees the name for the next row, whose mkdir or FIFO could not be made over an existing
        // file. The files set aside stay, since the numbering depends on them.
        ASSERT_TRUE(QFile::remove(path));
    }
    EXPECT_EQ(readFile(folder.filePath(QStringLiteral("other.ini"))), QByteArray("[General]\nx=1\n"));
}

// Qt keeps the parse of a path for later QSettings of it: a file the program read before the check is still
// found broken, and the session's settings then go to the fresh file.
TEST(SettingsRepair, AFileReadBeforeTheCheckIsStillFoundBroken)
{
    // Two kinds of damage: a section header left open with control bytes after it, and plain text
    // without a key. Each gets a folder of its own, so the name set aside is .broken without a
    // number both times.
    const QByteArray cases[] = {"[General\n\x01\x02 garbage = = \n[[[\n", "garbage, no settings\n"};
    for (const QByteArray &garbage : cases) {
        SCOPED_TRACE(garbage.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("System.ini"));
        writeFile(path, garbage);
        // Asking for the keys makes Qt parse the file now. The object is gone at the end of the
        // statement, but Qt may keep the parse.
        QSettings(path, QSettings::IniFormat).allKeys();
        const OstGui::SettingsRepair repair = OstGui::repairSettingsFile(path);
        EXPECT_TRUE(repair.broken);
        EXPECT_EQ(readFile(path + QStringLiteral(".broken")), garbage);
        // The temporary writes its value out when it is destroyed at the end of this statement.
        // The next line reads the raw file, since another QSettings could answer from memory and
        // hide a value that did not reach the disk.
        QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("recent"), QStringLiteral("c.kyrp"));
        EXPECT_TRUE(readFile(path).contains("recent=c.kyrp")) << readFile(path).toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                  (QStringList{QStringLiteral("System.ini"), QStringLiteral("System.ini.broken")}));
    }
}

// The paths come without a QSettings object, which would parse the files before they are checked.
TEST(SettingsRepair, ThePathsAreThoseQtReads)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The variable, the two names and the default format belong to the whole process, so they are
    // set back at the end for the tests that run after this one.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Qt may have looked up its settings folders already in an earlier test, and then the changed
    // variable alone would not move them.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QStringLiteral("Org"));
    QCoreApplication::setApplicationName(QStringLiteral("App"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    const QStringList paths = OstGui::settingsFilePaths();
    // The order is part of the contract: the application's own file first, then the one shared by
    // the organization.
    EXPECT_EQ(paths, (QStringList{config.filePath(QStringLiteral("Org/App.ini")),
                                  config.filePath(QStringLiteral("Org.ini"))}));
    // Qt's own answer is asked for only after the paths were computed without it. value() gives an
    // empty string for a list that is too short, so the comparison fails instead of reading past
    // the end.
    EXPECT_EQ(paths.value(0), QSettings().fileName());
    EXPECT_EQ(
        paths.value(1),
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Org"), QString()).fileName());
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(SettingsRepair, TheMessageIsShownOverTheWindowWithoutHoldingItUp)
{
    QWidget window;
    window.show();
    // A result that reports nothing broken must not open a box.
    OstGui::showSettingsRepair(OstGui::SettingsRepair{}, &window);
    EXPECT_EQ(window.findChild<QMessageBox *>(), nullptr);

    OstGui::SettingsRepair repair;
    repair.broken = true;
    repair.message = QStringLiteral("The settings file \"a\" could not be read; it was moved to \"b\".");
    // This call has to return while the box is still open. With a modal event loop inside, the
    // test would hang here, as the click comes only further down.
    OstGui::showSettingsRepair(repair, &window);
    auto *box = window.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), repair.message);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->button(QMessageBox::Ok)->click();
    // No event loop runs in this test, so the deferred deletion of the closed box is delivered by
    // hand. Without it the box would still be found as a child of the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<QMessageBox *>(), nullptr);
}
