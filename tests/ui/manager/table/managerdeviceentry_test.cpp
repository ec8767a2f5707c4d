// The actions of a device-table row: their states for the devices the real device manager finds on loopback,
// the menu and its reset sub-menu, and the requests they emit.

#include "logic/demo/weqmockdevice.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/presetutils.h"
#include "tests/logic/presets/devicefixture.h"
#include "tests/ui/manager/table/devicetablefixture.h"

#include <QMenu>

#include <stdexcept>

using namespace devtabletest;

// Each row brings up one device with find() and then reads the actions of its table entry. The
// three lists are partial: an action named in none of them is not checked for that row, so an
// empty list says nothing about the rest. A new rule needs its action added to a list before this
// test guards it.
TEST_F(DeviceTableTest, ActionStatesFollowTheDevice)
{
    struct Case
    {
        const char *what;
        // Filled by position: device type, firmware, then two flag values. The third carries the
        // emergency bit 0x20 and the fourth the PIN and lock bits. Values left out keep the
        // defaults of DtFields.
        DtFields fields;
        // Goes to find() as its second argument. The two rows of type 273 have the same fields and
        // differ only here: Model Info, Erase Flash and Vendor Id turn from enabled to disabled
        // when held, yet stay visible.
        bool held;
        QList<int> enabled;  // shown and enabled
        QList<int> disabled; // shown but disabled
        QList<int> hidden;
    };
    // Any non-zero version new enough for the rows that use it. Firmware 0 is a case of its own:
    // it hides most actions, and together with the emergency flag it leaves Reboot visible but
    // disabled.
    const quint32 known = dtFw(1, 0, 4, 0);
    const Case cases[] = {
        {"type 134 without a sync manager",
         {134, known},
         false,
         {E::ModelInfoAction, E::EraseFlashAction, E::DeviceSettingsAction},
         {E::VendorIdAction, E::UpdateFirmwareAction, E::FirmwareUpdateModeAction},
         {E::UploadDddAction, E::UploadProjectAction, E::UserPresetsAction, E::MonitorAction,
          E::ControllerAction, E::RebootAction}},
        {"firmware 0.0.0.0",
         {176, 0},
         false,
         {E::ModelInfoAction},
         {E::UploadProjectAction},
         {E::UpdateFirmwareAction, E::CustomFirmwareAction, E::UploadDddAction, E::ControllerAction,
          E::ResetFlashAction, E::ResetAudioAction, E::EraseCusConsAction, E::UserPresetsAction,
          E::MonitorAction, E::ReturnToEncoderAction, E::DeviceDoctorAction}},
        {"emergency",
         {176, known, 0x20},
         false,
         {E::RebootAction, E::ModelInfoAction, E::EraseFlashAction},
         {E::VendorIdAction, E::UploadDddAction},
         {}},
        {"emergency without firmware", {176, 0, 0x20}, false, {}, {E::RebootAction}, {}},
        {"type 176 below the PIN firmware",
         {176, dtFw(0, 104, 3, 4), 0, 0x6},
         false,
         {E::ResetAudioAction, E::EraseCusConsAction, E::ResetFlashAction},
         {},
         {E::SetPinAction, E::RemovePinAction, E::LockUiAction}},
        {"type 176 with PIN firmware, no flags",
         {176, dtFw(0, 104, 3, 5)},
         false,
         {E::SetPinAction, E::LockUiAction},
         {},
         {E::RemovePinAction}},
        {"type 176 with PIN set and UI locked",
         {176, dtFw(0, 104, 3, 5), 0, 0x6},
         false,
         {E::SetPinAction, E::RemovePinAction, E::LockUiAction},
         {},
         {}},
        {"type 176 below the audio-reset firmware",
         {176, dtFw(0, 103, 0, 255)},
         false,
         {E::ResetFlashAction},
         {},
         {E::ResetAudioAction, E::EraseCusConsAction}},
        {"type 273 held by another unit",
         {273, known},
         true,
         {E::IdentifyAction, E::MonitorAction},
         {E::ModelInfoAction, E::EraseFlashAction, E::VendorIdAction, E::ResetFlashAction,
          E::CustomFirmwareAction},
         {E::RebootAction}},
        {"type 273 in reach",
         {273, known},
         false,
         {E::IdentifyAction, E::MonitorAction, E::ModelInfoAction, E::EraseFlashAction, E::VendorIdAction},
         {},
         {}},
        {"type 130",
         {130, known},
         false,
         {E::ResetGenericAction, E::UploadDddAction},
         {E::FirmwareUpdateModeAction},
         {E::IdentifyAction, E::ResetFlashAction, E::MonitorAction}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The checks below read the entry that find() brought up, so a failed lookup ends the
        // whole test here and the later rows do not run.
        ASSERT_NE(find(c.fields, c.held), nullptr);
        // Qt reports a hidden action disabled too, so enabled states are read on shown actions only.
        for (int i : c.enabled) {
            // The index is printed because one row checks several actions in a loop; the trace
            // names only the row.
            EXPECT_TRUE(action(i)->isVisible()) << i;
            EXPECT_TRUE(action(i)->isEnabled()) << i;
        }
        for (int i : c.disabled) {
            EXPECT_TRUE(action(i)->isVisible()) << i;
            EXPECT_FALSE(action(i)->isEnabled()) << i;
        }
        for (int i : c.hidden)
            EXPECT_FALSE(action(i)->isVisible()) << i;
        // The preset-library actions exist but are never offered.
        EXPECT_FALSE(action(E::UpdatePresetLibAction)->isVisible());
        EXPECT_FALSE(action(E::CustomPresetLibAction)->isVisible());
        // This text is the same for each row, whether the action is enabled, disabled or hidden.
        // The project upload differs: its text changes with the reason for being blocked.
        EXPECT_EQ(action(E::UploadDddAction)->text(), QStringLiteral("Upload DDD..."));
    }
}

// Two independent bits of the fourth field drive these texts: 0x2 means a PIN is set, 0x4 means
// the UI is locked. Each text names what a click would do, not the present state, so a locked
// device offers "Unlock".
TEST_F(DeviceTableTest, PinAndLockTextsAndIcons)
{
    // 0x6 is 0x2 plus 0x4: PIN set and UI locked at once. The firmware is the lowest one in these
    // tests at which the PIN actions are shown.
    ASSERT_NE(find({176, dtFw(0, 104, 3, 5), 0, 0x6}), nullptr);
    EXPECT_EQ(action(E::SetPinAction)->text(), QStringLiteral("Change Device PIN..."));
    EXPECT_EQ(action(E::LockUiAction)->text(), QStringLiteral("Unlock Device UI"));
    // The icon has to change along with the text, so its colour is compared with that of the style
    // icon expected for this state.
    EXPECT_EQ(iconColour(action(E::LockUiAction)->icon()), styleIconColour("unlock32"));

    // Only the lock bit is gone. The PIN text must stay at "Change" while the lock text and icon
    // flip, which shows that neither bit leaks into the other action.
    ASSERT_NE(find({176, dtFw(0, 104, 3, 5), 0, 0x2}), nullptr);
    EXPECT_EQ(action(E::SetPinAction)->text(), QStringLiteral("Change Device PIN..."));
    EXPECT_TRUE(action(E::RemovePinAction)->isVisible());
    EXPECT_EQ(action(E::LockUiAction)->text(), QStringLiteral("Lock Device UI"));
    EXPECT_EQ(iconColour(action(E::LockUiAction)->icon()), styleIconColour("lock32"));

    // A locked UI without a PIN is a valid state: the PIN action falls back to "Set", and there is
    // nothing to remove.
    ASSERT_NE(find({176, dtFw(0, 104, 3, 5), 0, 0x4}), nullptr);
    EXPECT_EQ(action(E::SetPinAction)->text(), QStringLiteral("Set Device PIN..."));
    EXPECT_FALSE(action(E::RemovePinAction)->isVisible());
    EXPECT_EQ(action(E::LockUiAction)->text(), QStringLiteral("Unlock Device UI"));
}

// The upload action explains itself through its text and status tip. A firmware of 0 is reported
// first, then a missing project, then a type mismatch; only when none of them applies is the
// action enabled with an empty tip.
TEST_F(DeviceTableTest, ProjectUploadFollowsTheProjectType)
{
    struct Case
    {
        int deviceType;
        quint32 firmware;
        int projectType;
        const char *text;
        bool enabled;
    };
    const char *const blocked = "Upload Project Blocked (type incompatible)";
    // Types 130 and 135 accept each other's projects in both directions, but 135 refuses a project
    // of type 134, so it is no wildcard. The rows with firmware 0 report the hardware even when
    // the types match (176 and 176) or no project is there.
    const Case cases[] = {
        {176, dtFw(1, 0, 4, 0), 176, "Upload Designer Project", true},
        {176, dtFw(1, 0, 4, 0), 130, blocked, false},
        {135, dtFw(1, 0, 4, 0), 130, "Upload Designer Project", true},
        {130, dtFw(1, 0, 4, 0), 135, "Upload Designer Project", true},
        {135, dtFw(1, 0, 4, 0), 134, blocked, false},
        {176, 0, 176, "Upload Project Blocked (HW incompatible)", false},
        // No project yet: nothing to upload, and nothing incompatible.
        {140, dtFw(1, 0, 4, 0), 0, "Upload Project Blocked (no project)", false},
        {176, 0, 0, "Upload Project Blocked (HW incompatible)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.deviceType << " / " << c.projectType);
        // A fixture member that keeps its value from row to row, so each row sets it before find()
        // brings up the entry.
        projectType = c.projectType;
        ASSERT_NE(find({c.deviceType, c.firmware}), nullptr);
        QAction *upload = action(E::UploadProjectAction);
        EXPECT_TRUE(upload->isVisible());
        EXPECT_EQ(upload->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(upload->isEnabled(), c.enabled);
        // Compared as strings, since == on the two char pointers would compare addresses. Of the
        // branches after it, firmware 0 must come before project type 0: the row {176, 0, 0} fits
        // both and expects the hardware tip.
        if (QLatin1String(c.text) == QLatin1String(blocked))
            EXPECT_EQ(upload->statusTip(),
                      QStringLiteral("device: %1, project: %2")
                          .arg(Tav::deviceTypeName(c.deviceType), Tav::deviceTypeName(c.projectType)));
        else if (c.firmware == 0)
            EXPECT_EQ(upload->statusTip(),
                      QStringLiteral("Device hardware is incompatible with this software version."));
        else if (c.projectType == 0)
            EXPECT_EQ(upload->statusTip(), QStringLiteral("No %1 Designer project is opened so far.")
                                               .arg(QCoreApplication::applicationName()));
        else
            EXPECT_TRUE(upload->statusTip().isEmpty());
    }
    // A new project type updates the listed entry at once.
    projectType = 130;
    ASSERT_NE(find({176, dtFw(1, 0, 4, 0)}), nullptr);
    EXPECT_EQ(action(E::UploadProjectAction)->text(), QString::fromLatin1(blocked));
    // Goes straight to the model with no further find(), so the entry already in the table has to
    // change: from blocked for a project of type 130 to enabled for 176.
    model->setProjectDeviceType(176);
    EXPECT_EQ(action(E::UploadProjectAction)->text(), QStringLiteral("Upload Designer Project"));
    EXPECT_TRUE(action(E::UploadProjectAction)->isEnabled());
}

// Bold marks an available update. It needs a repository and a version in it that is strictly newer
// than the one on the device.
TEST_F(DeviceTableTest, FirmwareUpdateIsBoldOnlyWhenTheRepositoryHasANewerOne)
{
    QTemporaryDir files;
    // Vendor 1, type 176 of variant 0 reads firmware variant 200.
    for (const char *name : {"fw-01-200-v1.0.5.0.sfwu"}) {
        QFile f(QDir(files.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case
    {
        bool withRepository;
        quint32 firmware;
        bool bold;
    };
    const Case cases[] = {
        {false, dtFw(1, 0, 4, 0), false},
        {true, dtFw(1, 0, 4, 0), true},
        {true, dtFw(1, 0, 5, 0), false},
        {true, dtFw(1, 0, 5, 1), false},
    };
    for (const Case &c : cases) {
        // Each row starts over before the repository is exchanged, because the assignment below
        // destroys the repository of the row before.
        reset();
        firmware = c.withRepository
                       ? std::make_unique<Tav::FirmwareRepositoryUniversal>(files.path(), files.path())
                       : nullptr;
        ASSERT_NE(find({176, c.firmware}), nullptr);
        // The weight is compared rather than a flag, and the firmware is printed because this loop
        // has no trace to name the row.
        EXPECT_EQ(action(E::UpdateFirmwareAction)->font().weight(), c.bold ? QFont::Bold : QFont::Normal)
            << c.firmware;
    }
    // A device the repository holds nothing for: the "none" version (-1 everywhere) is no update.
    reset();
    firmware = std::make_unique<Tav::FirmwareRepositoryUniversal>(files.path(), files.path());
    ASSERT_NE(find({130, dtFw(0, 0, 0, 1)}), nullptr);
    EXPECT_EQ(action(E::UpdateFirmwareAction)->font().weight(), QFont::Normal);
}

// Return to Encoder needs three things at once: vendor 29, model 1 or 3, and a firmware other than
// 0. The input action is checked alongside and depends on none of them.
TEST_F(DeviceTableTest, EncoderAndInputActionsOfType273)
{
    struct Case
    {
        int vendor;
        int modelId;
        quint32 firmware;
        bool encoder;
    };
    const Case cases[] = {
        {29, 1, dtFw(1, 0, 4, 0), true},   {29, 3, dtFw(1, 0, 4, 0), true}, {29, 4, dtFw(1, 0, 4, 0), false},
        {29, 0, dtFw(1, 0, 4, 0), false},  {1, 1, dtFw(1, 0, 4, 0), false}, {29, 1, 0, false},
        {29, -1, dtFw(1, 0, 4, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " / " << c.modelId << " / " << c.firmware);
        // Type and firmware go in by position; vendor and model are set by name, which leaves the
        // fields between them at their defaults.
        DtFields fields{273, c.firmware};
        fields.vendor = c.vendor;
        fields.modelId = c.modelId;
        Ost::Device *device = find(fields);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(action(E::ReturnToEncoderAction)->isVisible(), c.encoder);
        if (c.encoder)
            EXPECT_TRUE(action(E::ReturnToEncoderAction)->isEnabled());
        // Not a demo device.
        EXPECT_FALSE(action(E::EncoderDemoAction)->isVisible());
        // Type 273 picks its input in a dialog named after the device's input.
        EXPECT_EQ(action(E::InputConfigAction)->text(), Tav::deviceInputCaption(device));
        // Expected for each row, including firmware 0 and model -1.
        EXPECT_TRUE(action(E::InputConfigAction)->isEnabled());
    }
}

// The demo setting belongs to one row, not to the table: the two devices share a model, and only
// the mock device shows it.
TEST_F(DeviceTableTest, EncoderDemoDeviceOffersItsEncoderSetting)
{
    // Puts an ordinary device in row 0, so that the mock device added below has a neighbour to be
    // compared with.
    ASSERT_NE(find({134, dtFw(1, 0, 4, 0)}), nullptr);
    OstTest::DeviceFields fields;
    fields.type = 273;
    fields.firmware = dtFw(1, 0, 4, 0);
    auto *demo = new Tav::WeqMockDevice(OstTest::device(fields), &repository, 0x99, manager.get());
    manager->addDevice(demo);
    // The demo device must be the second row. action() goes on reading the first device, while
    // actionFor() is asked for the demo device by pointer.
    ASSERT_EQ(model->rowOf(demo), 1);
    EXPECT_TRUE(model->actionFor(demo, E::EncoderDemoAction)->isVisible());
    EXPECT_FALSE(action(E::EncoderDemoAction)->isVisible());
}

// The menu holds its actions in a fixed order whatever the device supports; what the user sees is
// decided by visibility alone.
TEST_F(DeviceTableTest, MenuOrderAndResetSubMenu)
{
    // Matches the device type, so the upload entry has its plain text in the list below. With no
    // project it would read "Upload Project Blocked (no project)".
    projectType = 176;
    ASSERT_NE(find({176, dtFw(1, 0, 4, 0)}), nullptr);
    const ManagerDeviceEntry *entry = model->entryAt(0);
    QStringList texts;
    // Hidden actions are in this list too. "Remove PIN Protection" appears although no PIN is set,
    // and so do both preset-library actions, which are never shown. Separators are written as "--"
    // because their position counts as well.
    for (QAction *a : entry->menuActions())
        texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
    EXPECT_EQ(texts, (QStringList{"Device/Network Settings...",
                                  "Identify Device",
                                  "Manage User Presets...",
                                  "Monitor Device...",
                                  "Force Resync",
                                  "Return to Encoder Setting",
                                  "Encoder Setting (DEMO)",
                                  "--",
                                  "Set Device PIN...",
                                  "Remove PIN Protection",
                                  "Lock Device UI",
                                  "Update Preset Library...",
                                  "Upload Custom Preset Lib...",
                                  "Upload DDD...",
                                  "Upload Designer Project",
                                  "--",
                                  "Update Firmware...",
                                  "Upload Custom Firmware...",
                                  "Switch to Firmware Update Mode",
                                  "Restore Device Consistency...",
                                  "Reset",
                                  "Reboot Device",
                                  "Change Vendor Id...",
                                  "Send Vendor Data...",
                                  "Edit Model Info..."}));
    // The table cell hands its editor the same action pointers in the same order, not copies, so a
    // state change on the entry reaches the open menu.
    EXPECT_EQ(
        cell(DeviceOverviewModel::MenuColumn, DeviceOverviewModel::EditorItemsRole).value<QList<QAction *>>(),
        entry->menuActions());

    // Checked first because the lines below go through this pointer.
    ASSERT_NE(entry->resetMenu(), nullptr);
    EXPECT_EQ(entry->action(E::ResetMenuAction)->menu(), entry->resetMenu());
    // This local list hides the reset() that other tests here call; inside this test the name
    // means the list from here on.
    QStringList reset;
    for (QAction *a : entry->resetMenu()->actions())
        reset << a->text();
    EXPECT_EQ(reset, (QStringList{"Reset Audio State", "Erase All Custom Controllers", "Reset Flash",
                                  "Erase Flash", "Reset Device to Generic"}));

    // These two have no QObject parent, so no parent deletes them, while the identify action is
    // deleted along with the model at the latest.
    EXPECT_EQ(entry->action(E::EncoderDemoAction)->parent(), nullptr);
    EXPECT_EQ(entry->action(E::InputConfigAction)->parent(), nullptr);
    EXPECT_EQ(entry->action(E::IdentifyAction)->parent(), model.get());
    // ActionCount is one past the last valid index. Bad indexes throw instead of returning null,
    // and a null device passed to actionFor() throws as well, so callers need no null check on the
    // result.
    EXPECT_THROW(entry->action(E::ActionCount), std::out_of_range);
    EXPECT_THROW(entry->action(-1), std::out_of_range);
    EXPECT_THROW(model->actionFor(nullptr, 3), std::out_of_range);
    EXPECT_THROW(model->actionFor(entry->device(), 32), std::out_of_range);
}

// One device of type 176 serves all the actions, including those its type does not offer. Each
// must emit its own signal once and pass the entry it belongs to.
TEST_F(DeviceTableTest, ActionsEmitTheirRequestsWithTheEntry)
{
    ASSERT_NE(find({176, dtFw(1, 0, 4, 0)}), nullptr);
    const ManagerDeviceEntry *entry = model->entryAt(0);
    // SIGNAL() turns a signature into a string, which the compiler cannot check against the model.
    // A misspelt or renamed signal shows up only at run time, in the isValid() check of the loop.
    const std::pair<int, const char *> plain[] = {
        {E::DeviceSettingsAction, SIGNAL(showDeviceInfoRequested(const ManagerDeviceEntry *))},
        {E::UpdateFirmwareAction, SIGNAL(guidedFirmwareUpdateRequested(const ManagerDeviceEntry *))},
        {E::CustomFirmwareAction, SIGNAL(guidedFirmwareUploadRequested(const ManagerDeviceEntry *))},
        {E::FirmwareUpdateModeAction, SIGNAL(switchToFirmwareUploadRequested(const ManagerDeviceEntry *))},
        {E::UpdatePresetLibAction, SIGNAL(updatePresetLibRequested(const ManagerDeviceEntry *))},
        {E::CustomPresetLibAction, SIGNAL(uploadPresetLibRequested(const ManagerDeviceEntry *))},
        {E::UploadDddAction, SIGNAL(uploadDddRequested(const ManagerDeviceEntry *))},
        {E::UploadProjectAction, SIGNAL(uploadDeveloperProjectRequested(const ManagerDeviceEntry *))},
        {E::ForceResyncAction, SIGNAL(refreshDeviceRequested(const ManagerDeviceEntry *))},
        {E::VendorIdAction, SIGNAL(openVendorIdDialogRequested(const ManagerDeviceEntry *))},
        {E::VendorDataAction, SIGNAL(openVendorDataDialogRequested(const ManagerDeviceEntry *))},
        {E::ModelInfoAction, SIGNAL(openModelInfoDialogRequested(const ManagerDeviceEntry *))},
        {E::ResetAudioAction, SIGNAL(resetLivePresetRequested(const ManagerDeviceEntry *))},
        {E::EraseCusConsAction, SIGNAL(eraseCusConsRequested(const ManagerDeviceEntry *))},
        {E::ResetGenericAction, SIGNAL(resetDeviceRequested(const ManagerDeviceEntry *))},
        {E::RebootAction, SIGNAL(rebootRequested(const ManagerDeviceEntry *))},
        {E::UserPresetsAction, SIGNAL(showUserPresetManagerRequested(const ManagerDeviceEntry *))},
        {E::IdentifyAction, SIGNAL(sendIdentifyRequested(const ManagerDeviceEntry *))},
        {E::MonitorAction, SIGNAL(monitorRequested(const ManagerDeviceEntry *))},
        {E::ReturnToEncoderAction, SIGNAL(returnToEncoderSettingRequested(const ManagerDeviceEntry *))},
        {E::EncoderDemoAction, SIGNAL(encoderSimulationRequested(const ManagerDeviceEntry *))},
        {E::InputConfigAction, SIGNAL(openInputConfigurationRequested(const ManagerDeviceEntry *))},
        {E::DeviceDoctorAction, SIGNAL(deviceDoctorRequested(const ManagerDeviceEntry *))},
        {E::SetPinAction, SIGNAL(setPasswordRequested(const ManagerDeviceEntry *))},
        {E::RemovePinAction, SIGNAL(removePasswordRequested(const ManagerDeviceEntry *))},
        {E::LockUiAction, SIGNAL(toggleLockingStateRequested(const ManagerDeviceEntry *))},
    };
    // Set up before the loop so that it also proves a negative: none of the plain actions may ask
    // for the flash to be erased. The two actions that do are tested separately, as their signal
    // has a second argument.
    QSignalSpy all(model.get(), SIGNAL(eraseFlashRequested(const ManagerDeviceEntry *, bool)));
    for (const auto &[index, signal] : plain) {
        // A new spy for each action starts at zero, so a count of 1 means exactly one emission
        // from this trigger.
        QSignalSpy spy(model.get(), signal);
        ASSERT_TRUE(spy.isValid()) << signal;
        // Triggered directly: hidden or disabled actions still carry their connection.
        entry->action(index)->setEnabled(true);
        entry->action(index)->setVisible(true);
        entry->action(index)->trigger();
        // Must stop the test on failure, since at(0) on an empty spy is out of range.
        ASSERT_EQ(spy.count(), 1) << index;
        EXPECT_EQ(spy.at(0).at(0).value<const ManagerDeviceEntry *>(), entry);
    }
    EXPECT_EQ(all.count(), 0);

    // Both actions share one signal, and the bool alone tells them apart: Erase Flash sends false,
    // Reset Flash sends true. Swapping the two would send the wrong kind of erase to the device.
    for (const auto &[index, keep] :
         {std::pair<int, bool>{E::EraseFlashAction, false}, {E::ResetFlashAction, true}}) {
        entry->action(index)->setVisible(true);
        entry->action(index)->setEnabled(true);
        entry->action(index)->trigger();
        ASSERT_EQ(all.count(), 1);
        EXPECT_EQ(all.at(0).at(0).value<const ManagerDeviceEntry *>(), entry);
        // takeFirst() also empties the spy, so the count is 1 again on the second pass.
        EXPECT_EQ(all.takeFirst().at(1).toBool(), keep);
    }

    // The controller toggle passes its checked state, also when code unchecks it.
    QSignalSpy toggled(model.get(), &DeviceOverviewModel::toggleControllerRequested);
    QAction *toggle = entry->action(E::ControllerAction);
    EXPECT_TRUE(toggle->isCheckable());
    toggle->setVisible(true);
    toggle->setEnabled(true);
    // Triggering a checkable action flips it, here from unchecked to checked, which gives the
    // first emission with true. setChecked() then changes the state without a trigger, so the
    // second emission with false arrives only if the connection follows the checked state.
    toggle->trigger();
    toggle->setChecked(false);
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(0).at(1).toBool());
    EXPECT_FALSE(toggled.at(1).at(1).toBool());
    EXPECT_EQ(toggled.at(1).at(0).value<const ManagerDeviceEntry *>(), entry);
}
