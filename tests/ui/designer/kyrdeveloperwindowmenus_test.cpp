// The Designer window's menus on a real working project: the hardware question, the virtual-output and DDD
// enabling rules, the view switches, and what the exports report when they cannot write.

#include "ui/designer/kyrdeveloperwindow.h"

#include "core/device/transport/slipdataexchanger.h"
#include "core/preset/dpreset.h"
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/vendortable.h"
#include "resources/appresources.h"
#include "tests/ui/designer/designerfixture.h"
#include "tests/ui/kit/refusedwrites.h"
#include "ui/designer/chosehwversiondialog.h"
#include "ui/designer/curvewriter.h"
#include "ui/designer/demodeviceeditordialog.h"
#include "ui/designer/devtools.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/projectmanagementui.h"
#include "ui/designer/signalflowwindow.h"
#include "ui/designer/toollocator.h"
#include "ui/designer/vt9channeleditor.h"
#include "ui/editing/crossoverfireditor.h"
#include "ui/kit/settingswriter.h"
#include "ui/plots/measurementimport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class DesignerMenus : public OstTest::DesignerTest
{
protected:
    void SetUp() override
    {
        DesignerTest::SetUp();
        ostInitAppResources();
    }
    void TearDown() override
    {
        window.reset();
        DesignerTest::TearDown();
    }
    // The folder the flash image's tools look in, holding the V4 boot loader unless told otherwise.
    QString useLoaders(bool withLoader = true)
    {
        const QString loaders = files.filePath(QStringLiteral("loaders"));
        EXPECT_TRUE(QDir().mkpath(loaders));
        presets->setToolLocator(ToolLocator(loaders, ToolLocator::defaultSystemTools()));
        if (withLoader)
            addLoader(loaders);
        return loaders;
    }
    static void addLoader(const QString &loaders)
    {
        EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/srec_cat"),
                                    {"-generate", "0", "0x10", "-constant", "0", "-o",
                                     QDir(loaders).filePath(QStringLiteral("kyr_v4.0.ldr")), "-intel"}),
                  0);
    }
    void makeWindow(int deviceTypeId, int modelId = 0xffff, int hwFeatures = -1)
    {
        window.reset();
        presets.reset();
        database->setDeviceTypeId(deviceTypeId);
        ASSERT_TRUE(database->projectSettings()->setValue("model_id", modelId));
        if (hwFeatures >= 0)
            ASSERT_TRUE(database->projectSettings()->setValue("required_hw_features", hwFeatures));
        makeManager(deviceTypeId);
        window = std::make_unique<KyrDeveloperWindow>(&OstTest::builtInRepository(), shared, presets.get(),
                                                      &manager);
    }
    QAction *action(const QString &text) const
    {
        for (QAction *a : window->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    QString regularFile()
    {
        const QString path = files.filePath(QStringLiteral("plain"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    QMainWindow manager;
    std::unique_ptr<KyrDeveloperWindow> window;
};

TEST_F(DesignerMenus, HardwareVersionAskedOnlyWhenTheProjectFixesNone)
{
    struct Case
    {
        int type;
        int features;
        int answer; // -1: no dialog expected; else the dialog's result
        bool v4;
        int version;
        bool confirmed;
    };
    const Case cases[] = {
        {176, 0, -1, false, 0, true},
        {128, 0x100, -1, false, 1, true},
        {128, 0, QDialog::Accepted, true, 1, true},
        {128, 0, QDialog::Accepted, false, 0, true},
        {128, 0, QDialog::Rejected, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.answer);
        makeWindow(c.type, 0xffff, c.features);
        int asked = 0;
        dialogs.onExec = [&](QDialog *d) {
            auto *hw = qobject_cast<ChoseHwVersionDialog *>(d);
            if (!hw)
                return int(QDialog::Rejected);
            ++asked;
            hw->findChild<QRadioButton *>("v4Button")->setChecked(c.v4);
            return c.answer;
        };
        const std::pair<int, bool> choice = window->chooseHardwareVersion();
        EXPECT_EQ(asked, c.answer < 0 ? 0 : 1);
        EXPECT_EQ(choice.second, c.confirmed);
        if (c.confirmed)
            EXPECT_EQ(choice.first, c.version);
    }
}

TEST_F(DesignerMenus, VirtualOutputActionsFollowTheWorkingPreset)
{
    makeWindow(141);
    Ost::DPreset &preset = *presets->workingPreset();
    ASSERT_EQ(preset.presetTypeId(), 6500);
    const int start = Tav::outputCount(preset);
    QAction *addAbove = action("Add virtual output above");
    QAction *addBelow = action("Add virtual output below");
    QAction *removeAbove = action("Remove virtual output above");
    QAction *removeBelow = action("Remove virtual output below");
    ASSERT_TRUE(addAbove && addBelow && removeAbove && removeBelow);
    EXPECT_TRUE(addAbove->isEnabled());
    EXPECT_TRUE(addBelow->isEnabled());
    EXPECT_FALSE(removeAbove->isEnabled());
    EXPECT_FALSE(removeBelow->isEnabled());

    addBelow->trigger();
    EXPECT_EQ(Tav::leadingVirtualOutputCount(preset), 1);
    EXPECT_TRUE(removeBelow->isEnabled());
    EXPECT_FALSE(removeAbove->isEnabled());
    while (Tav::outputCount(preset) < 6 && addAbove->isEnabled())
        addAbove->trigger();
    EXPECT_EQ(Tav::outputCount(preset), 6);
    EXPECT_EQ(Tav::trailingVirtualOutputCount(preset), 5 - start);
    EXPECT_FALSE(addAbove->isEnabled());
    EXPECT_FALSE(addBelow->isEnabled());
    EXPECT_TRUE(removeAbove->isEnabled());
    removeBelow->trigger();
    EXPECT_EQ(Tav::leadingVirtualOutputCount(preset), 0);
    EXPECT_FALSE(removeBelow->isEnabled());
    EXPECT_TRUE(addAbove->isEnabled());

    // A preset of another list is not the project's to change.
    QObject otherList;
    presets->setWorkingPresetAddr(Kyr::PresetAddr{&otherList, 0}, true);
    Q_EMIT presets->workingPreset()->presetChanged();
    for (QAction *a : {addAbove, addBelow, removeAbove, removeBelow})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

// The whole way to a definition export as a user takes it: a vendor from the settings, chosen in the Project
// panel, unlocks the model id; a model id of its own enables the export, which writes a signed file and says
// where. Until then the action says what is missing.
TEST_F(DesignerMenus, DddExportIsReachableThroughTheVendorAndTheModelId)
{
    const QString noVendors =
        QStringLiteral(
            "Needs a vendor with model ids, and none is configured: add them to the array \"vendors\" (id, "
            "name, prefix) of %1, restart, choose one under Vendor in the Project panel, then set its Model "
            "Id.")
            .arg(QSettings().fileName());
    makeWindow(141);
    QAction *ddd = window->exportDddAction();
    EXPECT_FALSE(ddd->isEnabled());
    EXPECT_EQ(ddd->statusTip(), noVendors);
    EXPECT_EQ(ddd->toolTip(), noVendors);

    {
        QSettings settings;
        settings.beginWriteArray(QStringLiteral("vendors"));
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("id"), 5);
        settings.setValue(QStringLiteral("name"), QStringLiteral("Acme"));
        settings.setValue(QStringLiteral("prefix"), QStringLiteral("acme"));
        settings.endArray();
    }
    QSettings settings;
    vendors = Tav::readVendorTable(settings);
    makeWindow(141);
    ddd = window->exportDddAction();
    EXPECT_FALSE(ddd->isEnabled());
    EXPECT_EQ(ddd->statusTip(),
              QStringLiteral("Needs a vendor with model ids: choose one other than NOT SET and "
                             "Quendal under Vendor in the Project panel, then set its Model Id."));
    auto *vendorBox = window->findChild<QComboBox *>(QStringLiteral("vendorComboBox"));
    auto *modelIdBox = window->findChild<QSpinBox *>(QStringLiteral("modelIdSpinBox"));
    ASSERT_TRUE(vendorBox && modelIdBox);
    ASSERT_EQ(vendorBox->count(), 2);
    EXPECT_EQ(vendorBox->itemText(1), QStringLiteral("Acme"));
    EXPECT_FALSE(modelIdBox->isEnabled());

    vendorBox->setCurrentIndex(1);
    EXPECT_EQ(database->projectSettings()->vendorId(), 5);
    EXPECT_TRUE(modelIdBox->isEnabled());
    EXPECT_FALSE(ddd->isEnabled());
    EXPECT_EQ(ddd->statusTip(),
              QStringLiteral("Needs a model id other than the generic 0xffff: set it under Model "
                             "Id in the Project panel."));
    modelIdBox->setValue(0x12);
    QTRY_COMPARE(database->projectSettings()->modelId(), 0x12);
    EXPECT_TRUE(ddd->isEnabled());
    EXPECT_TRUE(ddd->statusTip().isEmpty());
    EXPECT_FALSE(ddd->toolTip().contains(QStringLiteral("Needs")));

    const QString target = files.filePath(QStringLiteral("dispatch.ddd"));
    dialogs.saveAnswers = {{target, QStringLiteral("Device Definition Data v8 (*.ddd)")}};
    dialogs.boxes.clear();
    ddd->trigger();
    QTRY_COMPARE(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("The device definition data was written to \"%1\".").arg(target));
    const std::unique_ptr<Tav::DbManager> exported =
        Tav::DbManager::openReadOnly(&OstTest::builtInRepository(), target);
    ASSERT_EQ(exported->fileState(), 0);
    EXPECT_TRUE(exported->isSignatureValid());
    EXPECT_EQ(OstTest::sqliteShell(target, "SELECT vendor_id, model_id FROM project_settings;"),
              QStringLiteral("5|18"));

    // Saved and opened again, the project keeps its vendor and model: no "Model Not Supported".
    const QString saved = projectFile(QStringLiteral("acme.kyrp"));
    dialogs.boxes.clear();
    EXPECT_EQ(window->projectManagement()->tryOpenProject(saved), ProjectManagementUI::Opened);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_TRUE(window->exportDddAction()->isEnabled());
}

TEST_F(DesignerMenus, DddExportAndSignalFlowSwitch)
{
    struct Case
    {
        int type;
        int modelId;
        bool enabled;
    };
    for (const Case &c :
         {Case{134, 7, false}, Case{64, 7, false}, Case{141, 0xffff, false}, Case{141, 7, true}}) {
        makeWindow(c.type, c.modelId);
        EXPECT_EQ(window->exportDddAction()->isEnabled(), c.enabled) << c.type << " " << c.modelId;
    }
    // The model id changes the rule at once.
    ASSERT_TRUE(database->projectSettings()->setValue("model_id", 0xffff));
    EXPECT_FALSE(window->exportDddAction()->isEnabled());
    makeWindow(134, 7);
    EXPECT_EQ(window->exportDddAction()->statusTip(),
              QStringLiteral("Device definition data is not exported for %1 projects.")
                  .arg(Tav::deviceTypeName(134)));

    QAction *flow = window->signalFlowAction();
    EXPECT_FALSE(flow->isChecked());
    flow->setChecked(true);
    EXPECT_TRUE(window->signalFlowWindow()->isVisible());
    window->signalFlowWindow()->close();
    EXPECT_FALSE(flow->isChecked());
}

TEST_F(DesignerMenus, CancelledCurveDialogKeepsItsFolderAndWritesNothing)
{
    makeWindow(141);
    QSignalSpy saving(window->curveWriter(), &CurveWriter::savingCurves);
    dialogs.onExec = [this](QDialog *d) {
        if (auto *fd = qobject_cast<QFileDialog *>(d))
            fd->setDirectory(files.path());
        return int(QDialog::Rejected);
    };
    action("Export Curves as spks...")->trigger();
    EXPECT_EQ(QSettings().value("spkExportPath").toString(), QDir(files.path()).absolutePath());
    EXPECT_EQ(saving.size(), 0);
}

TEST_F(DesignerMenus, ExportsThatCannotWriteSaySo)
{
    makeWindow(141, 0xffff, 0x100);
    const QString below = regularFile() + QStringLiteral("/x");
    // Without the installation's loader the image is not tried: the box names the file and its folder.
    const QString loaders = useLoaders(false);
    dialogs.saveAnswers = {{files.filePath(QStringLiteral("project.flash")), ""}};
    action("Export Project to Binary...")->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Error Exporting Flash Image"));
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral(
                  "Sorry, but the flash image \"%1\" could not be written.\nThe boot loader file "
                  "\"kyr_v4.0.ldr\" was not found in \"%2\". Flash images need the loader files that come "
                  "with an installation of the program.")
                  .arg(files.filePath(QStringLiteral("project.flash")), loaders));
    EXPECT_FALSE(QFile::exists(files.filePath(QStringLiteral("project.flash"))));
    addLoader(loaders);
    struct Case
    {
        const char *action;
        const char *title;
        const char *text;
    };
    const Case cases[] = {
        {"Export Project to Binary...", "Error Exporting Flash Image",
         "Sorry, but the flash image \"%1\" could not be written.\nsrec_cat failed: "},
        {"Export current Preset to binary...", "Error saving preset",
         "Sorry, but the selected file \"%1\" could not be written."},
        {"Export current Preset to xml...", "Error saving preset",
         "Sorry, but the selected file \"%1\" could not be written."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        dialogs.boxes.clear();
        const QString target = below + QStringLiteral(".out");
        dialogs.saveAnswers = {{target, ""}};
        action(QString::fromLatin1(c.action))->trigger();
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes[0].title, QString::fromLatin1(c.title));
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QString::fromLatin1(c.text).arg(target)))
            << dialogs.boxes[0].text.toStdString();
    }
    EXPECT_FALSE(QSettings().contains("binaryPath"));
    // A cancelled file dialog ends the action silently.
    dialogs.boxes.clear();
    action("Export current Preset to xml...")->trigger();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// A finished export says where it went, the preset image's C source beside it too.
TEST_F(DesignerMenus, ExportsThatWriteSayWhere)
{
    makeWindow(141, 0xffff, 0x100);
    useLoaders();
    const QString bin = files.filePath(QStringLiteral("p.bin"));
    const QString xml = files.filePath(QStringLiteral("p.xml"));
    const QString flash = files.filePath(QStringLiteral("project.flash"));
    const struct
    {
        const char *action;
        QString target;
        const char *title;
        QString text;
        QStringList written;
    } cases[] = {
        {"Export current Preset to binary...", bin, "Preset Exported",
         QStringLiteral("The preset was written to \"%1\" and, as C source, to \"%1.c\".").arg(bin),
         {bin, bin + QStringLiteral(".c")}},
        {"Export current Preset to xml...", xml, "Preset Exported",
         QStringLiteral("The preset was written to \"%1\".").arg(xml), {xml}},
        {"Export Project to Binary...", flash, "Project Exported",
         QStringLiteral("The project was written to \"%1\".").arg(flash), {flash}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        dialogs.boxes.clear();
        dialogs.saveAnswers = {{c.target, ""}};
        action(QString::fromLatin1(c.action))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.boxes.isEmpty(), 60000);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
        EXPECT_EQ(dialogs.boxes[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
        for (const QString &path : c.written)
            EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    }
    QSettings().remove(QStringLiteral("binaryPath"));
}

TEST_F(DesignerMenus, ExportsProposeANameInAFolderOfTheUser)
{
    makeWindow(141, 0xffff, 0x100);
    ASSERT_TRUE(
        presets->workingPreset()->setValue(Ost::TIAddr{"device", "name"}, QStringLiteral("Main L/R")));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    for (const char *text : {"Export current Preset to binary...", "Export current Preset to xml..."})
        action(QString::fromLatin1(text))->trigger();
    ASSERT_EQ(dialogs.saveRequests.size(), 2);
    EXPECT_EQ(dialogs.saveRequests[0][1], QDir(folder).filePath(QStringLiteral("Main L_R.bin")));
    EXPECT_EQ(dialogs.saveRequests[1][1], QDir(folder).filePath(QStringLiteral("Main L_R.xml")));

    // The project image: beside the last one, named after the project.
    QSettings().setValue(QStringLiteral("binaryPath"), files.filePath(QStringLiteral("old.flash")));
    action("Export Project to Binary...")->trigger();
    ASSERT_EQ(dialogs.saveRequests.size(), 3);
    EXPECT_EQ(QFileInfo(dialogs.saveRequests[2][1]).path(), QDir(files.path()).path());
    EXPECT_TRUE(dialogs.saveRequests[2][1].endsWith(QStringLiteral(".flash")))
        << dialogs.saveRequests[2][1].toStdString();
    QSettings().remove(QStringLiteral("binaryPath"));
}

TEST_F(DesignerMenus, DeviceParametersStartFromTheResetDemoDevice)
{
    makeWindow(176);
    ASSERT_TRUE(database->demoDeviceTable()->setDevice(QStringLiteral("Stage"), true, true, true));
    action("Device Parameters...")->trigger();
    EXPECT_TRUE(window->demoDeviceDialog()->isVisible());
    EXPECT_EQ(window->demoDeviceDialog()->findChild<QLineEdit *>("nameEdit")->text(), QStringLiteral("-"));
    window->demoDeviceDialog()->reject();
}

} // namespace

// Every setting that the Designer and its parts remember is refused by a settings folder that cannot be
// written: the user is told once, with the folder and the cause, and the next write stores it.
TEST_F(DesignerMenus, RefusedSettingsAreToldWithTheFolderAndTheCause)
{
    makeWindow(141, 0xffff, 0x100);
    useLoaders();
    ASSERT_EQ(
        QProcess::execute(
            QStringLiteral("/usr/bin/python3"),
            {QString::fromLocal8Bit(qgetenv("OST_TEST_DATA")) + "/plots/import_fixtures.py", files.path()}),
        0);
    const QString taps = files.filePath(QStringLiteral("four.txt"));
    {
        QFile f(taps);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0.1\n0.2\n0.3\n0.4\n");
    }
    const std::unique_ptr<Ost::DPreset> firPreset = OstTest::builtInPreset(6500, 3);
    CrossoverFirEditor firEditor(&(this->ProjectTest::manager), firPreset.get(), 1);
    ExportVt9GroupBox vt9Box(presets.get());
    Ost::SlipDataExchanger exchanger;
    QStandardItemModel devices;
    DevTools tools(&exchanger, presets.get(), &devices);
    const QString vt9Key = QLatin1String(ExportVt9GroupBox::exportPathKey);
    // The VT9 exports of a working preset from another list write no file.
    QObject elsewhere;
    const auto exportForeign = [&](QPushButton *button, const QString &target) {
        const Kyr::PresetAddr own = presets->workingPresetAddr();
        presets->setWorkingPresetAddr(Kyr::PresetAddr{&elsewhere, 0}, true);
        dialogs.saveAnswers = {{target, ""}};
        button->click();
        presets->waitUntilWorkingPresetSaved();
        presets->setWorkingPresetAddr(own, true);
    };
    const OstTest::SettingPath paths[] = {
        {"the measurement folder", true, "measurementPath", files.filePath("speaker.mls"),
         [&] {
             dialogs.saveAnswers = {{files.filePath("speaker.mls"), ""}};
             importMeasurementFile("Import Measurement", database->measurementModel(), nullptr,
                                   "measurementPath");
         }},
        {"the FIR import folder", false, "firImportPath", taps,
         [&] {
             dialogs.saveAnswers = {{taps, ""}};
             dialogs.execResult = QDialog::Accepted;
             firEditor.importFileButton()->click();
             dialogs.execResult = QDialog::Rejected;
         }},
        {"the project state at quit", false, "isProjectDirty", "false",
         [&] { ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection)); }},
        {"the VT9 export", false, vt9Key, files.filePath("box.xml"),
         [&] { exportForeign(vt9Box.plainExportButton(), files.filePath("box.xml")); }},
        {"the developer tools' VT9 export", false, vt9Key, files.filePath("tools.xml"),
         [&] { exportForeign(tools.exportButton(), files.filePath("tools.xml")); }},
        {"the flash image", true, "binaryPath", files.filePath("project.flash"),
         [&] {
             dialogs.saveAnswers = {{files.filePath("project.flash"), ""}};
             action("Export Project to Binary...")->trigger();
             QTRY_VERIFY_WITH_TIMEOUT(!dialogs.boxes.isEmpty(), 60000);
         }},
        {"the curve folder", false, "spkExportPath", QDir(files.path()).absolutePath(),
         [&] {
             dialogs.onExec = [this](QDialog *d) {
                 if (auto *fd = qobject_cast<QFileDialog *>(d))
                     fd->setDirectory(files.path());
                 return int(QDialog::Rejected);
             };
             action("Export Curves as spks...")->trigger();
             dialogs.onExec = nullptr;
         }},
    };
    OstTest::expectRefusedOnceThenStored(dialogs, paths);
}
