// User-preset files of the controller toolbar on a Kyr demo device whose base preset "Stage left" carries the
// stored user preset "Alpha": what the export writes (checked with xmllint and the binary converter), the
// setting it keeps (read with Python's configparser), and what the import sends to the device.

#include "ui/controller/toolbar.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/dpreset.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/userpresets.h"

#include "tests/ui/controller/controllerrig.h"
#include "tests/ui/kit/fakedialogs.h"
#include "tests/ui/kit/refusedwrites.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

using Ost::TIAddr;
using S = Tav::AbstractSyncManager;
using KyrCon::Toolbar;

namespace {

constexpr quint32 kFileUid = 0x0D0D0091;
const TIAddr kFileIn0Gain{"device", "input", 0, "gain"};
const TIAddr kDeviceName{"device", "name"};

// Converts nothing: every binary export fails.
class NoMapperRepo : public BinaryTestRepo
{
public:
    // A null mapper is the sole change to the inherited repository, so a Toolbar built on it still
    // reads presets normally but cannot turn one into an image. This lets an export fail although
    // its target folder is writable.
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int) const override { return nullptr; }
};

// Runs xmllint as a separate process, so the file is judged by a parser independent of the code
// that wrote it. Malformed XML or an expression without a result gives a non-zero exit code and
// fails the test. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value. Trimming removes the newline that xmllint adds.
QString xpath(const QString &file, const QString &expression)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, file});
    EXPECT_TRUE(lint.waitForFinished(CusTest::kWaitMs));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().constData();
    return QString::fromUtf8(lint.readAllStandardOutput()).trimmed();
}

// A file that cannot be opened gives an empty array, just like an empty file. A caller comparing
// contents must therefore first make sure that the bytes it expects are not empty.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Drives the toolbar through queued dialog answers, with home folder, settings file and exports
// all inside one temporary directory. SetUp redirects the environment, startFiles builds device
// and toolbar, and exportAs and importFrom then play the user's part. The tests compare the
// recorded dialogs, the files on disk and the stored setting.
class PresetFiles : public CtlTest::ControllerRig
{
protected:
    void SetUp() override
    {
        ControllerRig::SetUp();
        // Kept so that TearDown can give later tests in the same process their real home folder
        // back.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
        // Concerns QSettings objects built from here on, so it has to come before the toolbar is
        // created and before setting() is called.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QDir(home.path()).filePath(QStringLiteral("config")));
        // QSettings objects built without arguments follow this default. They then write a plain
        // INI file, which Python can read back in iniSetting().
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // These two names become the folder and the file name of the INI file below the config
        // path. An argument-less QSettings in a test therefore opens the same file as one in the
        // toolbar.
        QCoreApplication::setOrganizationName(QStringLiteral("Morvane"));
        QCoreApplication::setApplicationName(QStringLiteral("System"));
        QDir().mkpath(documents());
        // Deliberately not the documents folder: a suggested path then shows whether it came from
        // the default or from the last export.
        folder = QDir(home.path()).filePath(QStringLiteral("exports"));
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        ControllerRig::TearDown();
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(QString());
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        qputenv("HOME", m_oldHome);
    }
    // Releases the toolbar, which was built on the rig's sync manager and watcher. A test may also
    // call it directly to replace the toolbar while the device keeps running.
    void endTab() override { bar.reset(); }

    // The device runs its base preset; "Alpha" (user, on the base) is stored too.
    void startFiles(bool developer, const Ost::DeviceConfigRepo *repository = &binaryTestRepo())
    {
        k = baseKyr(kFileUid);
        // Stored before the device is started, so that "Alpha" is already part of the first list
        // retrieved below.
        k->addPreset(*userPreset(QStringLiteral("Alpha"), QStringLiteral("Stage left"), 0), true);
        start({k});
        bar = std::make_unique<Toolbar>(sync, repository, watcher.get(), nullptr, developer);
        // The spy has to exist before the request is sent, or an early answer would be missed.
        // Waiting for the list matters because the toolbar takes preset names from it.
        QSignalSpy listed(k->presetListSyncer(), &Ost::PresetListSyncer::retrievedPresetList);
        sync->retrievePresetList();
        ASSERT_TRUE(listed.wait(CusTest::kWaitMs));
    }
    // Builds a user preset (type 6501) fitted to a base preset (type 6500) with 4 inputs and 6
    // outputs. The name and index of the base are passed separately, so a test can make a
    // reference that is wrong in just one of them, such as "Stage left" with index 7. The gain of
    // -9.0 is a marker: the import test looks for it in the live preset.
    static std::unique_ptr<Ost::DPreset> userPreset(const QString &name, const QString &baseName, int baseIndex)
    {
        std::unique_ptr<Ost::DPreset> base = binaryTestRepo().preset(6500);
        // The channel counts must be in place before the base is passed to adaptUserPreset, which
        // fits the user preset to it.
        base->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 4);
        base->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 6);
        std::unique_ptr<Ost::DPreset> user = binaryTestRepo().preset(6501);
        Tav::Rux::adaptUserPreset(*user, *base);
        user->setValue(kDeviceName, name);
        Tav::Rux::setBasePresetName(*user, baseName, quint8(baseIndex));
        user->setValue(kFileIn0Gain, -9.0);
        return user;
    }
    QString documents() const { return QDir(home.path()).filePath(QStringLiteral("Documents")); }
    QString path(const QString &name) const { return QDir(folder).filePath(name); }
    // Opens a new QSettings for every call, using the names and format from SetUp. A missing key
    // gives an empty string, which the import test takes as proof that nothing was stored.
    QString setting() const { return QSettings().value(QStringLiteral("userPresetPath")).toString(); }
    // The setting as Python reads the INI file.
    QString iniSetting() const
    {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser,sys\n"
                                 "c = configparser.ConfigParser(interpolation=None)\n"
                                 "c.read(sys.argv[1])\n"
                                 "print(c.get('General', 'userPresetPath', fallback='<none>'))\n"),
                  QSettings().fileName()});
        EXPECT_TRUE(py.waitForFinished(CusTest::kWaitMs));
        return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    }
    // The answer is queued before the action is triggered, because the dialog is asked while the
    // trigger runs. The answer may lack a suffix: "first" ends up as "first.rux".
    void exportAs(const QString &answer, const QString &filter = QStringLiteral("User Presets (*.rux)"))
    {
        dialogs.saveAnswers << qMakePair(answer, filter);
        bar->presetAction(Toolbar::Export)->trigger();
    }
    void importFrom(const QString &answer)
    {
        // The open dialog takes its answer from the same queue as the save dialog; the requests,
        // however, are recorded separately in openRequests.
        dialogs.saveAnswers << qMakePair(answer, QString());
        bar->presetAction(Toolbar::Import)->trigger();
    }
    bool inStep() const
    {
        // Keeps the event loop running while it waits and returns false on timeout, so the caller
        // has to assert the result.
        return QTest::qWaitFor([&] { return sync->linkState() == S::InSync; }, CusTest::kWaitMs);
    }

    QTemporaryDir home;
    QString folder;
    OstTest::FakeDialogs dialogs;
    // Null until startFiles has run.
    CusTest::TestKyr *k = nullptr;
    std::unique_ptr<Toolbar> bar;

private:
    QByteArray m_oldHome;
};

} // namespace

TEST_F(PresetFiles, ExportNamesTheFileAfterThePresetOrTheDeviceAndKeepsTheFolder)
{
    startFiles(false);
    // Remembered to show further down that exporting under another name leaves the name of the
    // live preset alone.
    const QString liveName = live()->value(kDeviceName).toString();
    // Clean: the selected preset's name, in the documents folder.
    exportAs(path(QStringLiteral("first")));
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_EQ(dialogs.saveRequests[0],
              (QStringList{"Export User Preset...", QDir(documents()).filePath("Stage left.rux"),
                           "User Presets (*.rux)"}));
    // The device runs its base preset, yet the file holds a user preset, hence type 6501 and not
    // 6500.
    EXPECT_EQ(xpath(path("first.rux"), "string(/configuration/@preset-type-id)"), QStringLiteral("6501"));
    EXPECT_EQ(xpath(path("first.rux"), "string(/configuration/device/name)"), QStringLiteral("Stage left"));
    EXPECT_EQ(setting(), path("first.rux"));
    EXPECT_EQ(iniSetting(), path("first.rux"));
    // The user is told where it went.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Preset Exported"));
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("The preset was written to \"%1\".").arg(path("first.rux")));

    // With unsaved changes: "Export from" and the device's name, in the folder of the last export; the same
    // suffix in capitals is XML too.
    ASSERT_TRUE(live()->setValue(kFileIn0Gain, live()->value(kFileIn0Gain).toDouble() + 1.0));
    // The dirty state arrives asynchronously and decides which name is suggested. Exporting
    // without this wait could still offer "Stage left".
    ASSERT_TRUE(QTest::qWaitFor([&] { return k->presetListSyncer()->isDirty(); }, CusTest::kWaitMs));
    // Passed through the same clean-up as the toolbar's own suggestion, so the comparison holds
    // whatever characters the device name contains.
    const QString exportName = Tav::sanitizedPresetName(QStringLiteral("Export from %1").arg(k->name()));
    exportAs(path(QStringLiteral("second.RUX")));
    ASSERT_EQ(dialogs.saveRequests.size(), 2);
    EXPECT_EQ(dialogs.saveRequests[1][1], path(exportName + QStringLiteral(".rux")));
    EXPECT_EQ(xpath(path("second.RUX"), "string(/configuration/device/name)"), exportName);
    // Reading the file back through the preset loader shows that the export took the unsaved gain
    // and not the stored one.
    const std::unique_ptr<Ost::DPreset> read = Ost::DPreset::fromFile(path("second.RUX"), &binaryTestRepo());
    ASSERT_NE(read, nullptr);
    EXPECT_DOUBLE_EQ(read->value(kFileIn0Gain).toDouble(), live()->value(kFileIn0Gain).toDouble());
    EXPECT_EQ(live()->value(kDeviceName).toString(), liveName);
    EXPECT_EQ(iniSetting(), path("second.RUX"));

    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[1].text,
              QStringLiteral("The preset was written to \"%1\".").arg(path("second.RUX")));

    // Cancelled: nothing written, the setting stays, nothing said.
    bar->exportUserPreset();
    // No answer was queued, which the fake dialog treats as a cancel. The request itself is still
    // counted, so the dialog did open.
    EXPECT_EQ(dialogs.saveRequests.size(), 3);
    EXPECT_EQ(setting(), path("second.RUX"));
    EXPECT_EQ(dialogs.boxes.size(), 2);
}

TEST_F(PresetFiles, TheDebugBinaryOnlyInDeveloperModeWithTheConvertersBytes)
{
    startFiles(false);
    exportAs(path(QStringLiteral("plain")));
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_EQ(dialogs.saveRequests[0][2], QStringLiteral("User Presets (*.rux)"));
    // Developer mode is a constructor argument, so the toolbar is dropped and built anew on the
    // same sync manager.
    endTab();

    bar = std::make_unique<Toolbar>(sync, &binaryTestRepo(), watcher.get(), nullptr, true);
    const QString binary = QStringLiteral("Binary for Debugging (*.bin)");
    // The typed name has no suffix, so the chosen filter decides: "image" becomes "image.bin".
    exportAs(path(QStringLiteral("image")), binary);
    ASSERT_EQ(dialogs.saveRequests.size(), 2);
    EXPECT_EQ(dialogs.saveRequests[1][2], QStringLiteral("User Presets (*.rux);;Binary for Debugging (*.bin)"));
    // Rebuilds what the toolbar should have converted: the live preset under the name of the
    // selected preset. The clone keeps this renaming away from the live preset.
    const std::unique_ptr<Ost::DPreset> copy(live()->clone());
    copy->setValue(kDeviceName, QStringLiteral("Stage left"));
    const QByteArray expected = Ost::makeBinaryConverter(&binaryTestRepo())->exportPreset(*copy);
    // bytesOf returns an empty array for a missing file, so an empty expectation would let a
    // failed export pass.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(bytesOf(path("image.bin")), expected);
    EXPECT_EQ(setting(), path("image.bin"));
    // A name with a dot stays as it is and is XML unless it ends with ".bin".
    exportAs(path(QStringLiteral("take.2")), binary);
    EXPECT_EQ(xpath(path("take.2"), "string(/configuration/device/name)"), QStringLiteral("Stage left"));
    EXPECT_EQ(setting(), path("take.2"));
    ASSERT_EQ(dialogs.boxes.size(), 3);
    EXPECT_EQ(dialogs.boxes[1].text,
              QStringLiteral("The preset was written to \"%1\".").arg(path("image.bin")));
}

TEST_F(PresetFiles, FailedExportsAreReportedAndKeepTheSetting)
{
    startFiles(true);
    // A successful export first gives the setting a known value; without it, "unchanged" could not
    // be told from "never written".
    exportAs(path(QStringLiteral("kept.rux")));
    ASSERT_EQ(setting(), path("kept.rux"));
    NoMapperRepo noMapper;
    // Declared after noMapper and therefore destroyed before it, so the repository outlives the
    // toolbar that points to it.
    Toolbar unconverting(sync, &noMapper, watcher.get(), nullptr, true);
    const QString binary = QStringLiteral("Binary for Debugging (*.bin)");
    // The first two cases fail because the folder "missing" does not exist, once as XML and once
    // as binary. The third has a writable folder and fails in the conversion, so it also shows
    // that no empty file is left behind.
    const struct
    {
        Toolbar *toolbar;
        QString answer, filter;
    } cases[] = {
        {bar.get(), path("missing/folder.rux"), "User Presets (*.rux)"},
        {bar.get(), path("missing/folder.bin"), binary},
        {&unconverting, path("unconvertible.bin"), binary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        dialogs.boxes.clear();
        dialogs.saveAnswers << qMakePair(c.answer, c.filter);
        // Called directly because the toolbar differs between cases, while exportAs works on bar.
        c.toolbar->exportUserPreset();
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Error Exporting Preset"));
        EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("The preset could not be exported to %1.").arg(c.answer));
        EXPECT_FALSE(QFile::exists(c.answer));
        EXPECT_EQ(setting(), path("kept.rux"));
        EXPECT_EQ(iniSetting(), path("kept.rux"));
    }

    // Written, but its folder refused by the settings file: the user learns where and why.
    dialogs.boxes.clear();
    // Hides the fixture's member of the same name inside this test. path() still uses the member,
    // so the export below goes to the usual folder.
    QString folder;
    {
        // The settings folder stays blocked until the end of this scope, so the checks after it
        // and the next export run with writable settings again.
        OstTest::BlockedSettingsFolder blocked;
        folder = blocked.folder();
        exportAs(path(QStringLiteral("refused.rux")));
    }
    EXPECT_TRUE(QFile::exists(path("refused.rux")));
    EXPECT_EQ(OstTest::settingsRefusalsTold(dialogs),
              QStringList{OstTest::settingsRefusalText(folder, OstTest::BlockedSettingsFolder::cause)});
    EXPECT_EQ(iniSetting(), path("kept.rux"));
    exportAs(path(QStringLiteral("again.rux")));
    EXPECT_EQ(iniSetting(), path("again.rux"));
    // Still one refusal: the export to "again.rux" stored its path and added no further message.
    EXPECT_EQ(OstTest::settingsRefusalsTold(dialogs).size(), 1);
}

TEST_F(PresetFiles, ImportRefusesWhatDoesNotFitAndNothingIsSent)
{
    startFiles(false);
    QFile garbage(path("garbage.rux"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The type id is right but the elements are not closed, so the file fails as XML and not
    // because of its type.
    garbage.write("<configuration preset-type-id=\"6501\"><device><name>broken");
    garbage.close();
    std::unique_ptr<Ost::DPreset> base = binaryTestRepo().preset(6500);
    base->setValue(kDeviceName, QStringLiteral("Whole"));
    base->saveToFile(path("base.rux"));
    // "Moved" has a valid index but an unknown base name, and "Lost" has the right name but index
    // 7. Both being refused shows that name and index must match together.
    userPreset(QStringLiteral("Moved"), QStringLiteral("Elsewhere"), 0)->saveToFile(path("moved.rux"));
    userPreset(QStringLiteral("Lost"), QStringLiteral("Stage left"), 7)->saveToFile(path("lost.rux"));

    const QString refers =
        QStringLiteral("The preset \"%1\" refers to a base preset that is not found on the device \"%2\".");
    const struct
    {
        QString file, text;
    } cases[] = {
        {path("garbage.rux"), QStringLiteral("The preset file %1 could not be read.").arg(path("garbage.rux"))},
        {path("absent.rux"), QStringLiteral("The preset file %1 could not be read.").arg(path("absent.rux"))},
        {path("base.rux"), QStringLiteral("The preset \"Whole\" is not of a supported type.")},
        {path("moved.rux"), refers.arg(QStringLiteral("Moved"), k->name())},
        {path("lost.rux"), refers.arg(QStringLiteral("Lost"), k->name())},
    };
    const int stored = k->presets().size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        dialogs.boxes.clear();
        importFrom(c.file);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Error Importing Preset"));
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
    }
    // Gives a request sent by mistake time to reach the device before the preset count is
    // compared.
    QTest::qWait(50);
    EXPECT_EQ(k->presets().size(), stored);
    EXPECT_EQ(sync->categoryLinkState(S::PresetList), S::InSync);
    ASSERT_FALSE(dialogs.openRequests.isEmpty());
    // No export has stored a path in this test, so the import starts in the documents folder.
    EXPECT_EQ(dialogs.openRequests[0],
              (QStringList{"Import User Preset...", documents(), "User Presets (*.rux)"}));
    // An import writes no setting.
    EXPECT_TRUE(setting().isEmpty());
}

TEST_F(PresetFiles, AMatchingFileBecomesTheActiveUserPreset)
{
    startFiles(false);
    userPreset(QStringLiteral("Imported"), QStringLiteral("Stage left"), 0)->saveToFile(path("imported.rux"));
    const int stored = k->presets().size();
    importFrom(path("imported.rux"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // Storing and activating happen asynchronously, so both are polled: first the list grows by
    // one, then the new entry becomes active. Comparing straight after the trigger would see the
    // old state.
    QTRY_COMPARE_WITH_TIMEOUT(k->presets().size(), stored + 1, CusTest::kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(k->presetList().nameOf(k->activeIndex()) == QStringLiteral("Imported"),
                             CusTest::kWaitMs);
    EXPECT_NE(k->activeIndex().up, 0);
    ASSERT_TRUE(inStep());
    // The marker gain from userPreset: the file's values, and not just its name, have arrived in
    // the live preset.
    QTRY_COMPARE_WITH_TIMEOUT(live()->value(kFileIn0Gain).toDouble(), -9.0, CusTest::kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->findChild<QComboBox *>(QStringLiteral("presetSelector"))->currentText(),
                              QStringLiteral("Imported"), CusTest::kWaitMs);
}
