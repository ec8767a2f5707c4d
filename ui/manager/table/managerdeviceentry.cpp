/*
 * Builds the actions of one device row and turns their triggers into signals of the overview
 * model. A static table gives text, icon and signal by action index, so one loop creates all
 * actions; the separators, the checkable toggle, the two flash actions and the reset submenu are
 * then finished by hand. The lambdas pass the entry itself along, so a receiver learns from it
 * which device is meant. The destructor deletes the actions, and their connections go with them.
 */
#include "ui/manager/table/managerdeviceentry.h"

#include "core/device/devices/device.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/manager/table/deviceoverviewmodel.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <stdexcept>

namespace {

// An empty name and a missing style object both give a null icon. The name itself must not be
// null, as its first character is read at once.
QIcon entryIcon(const char *name)
{
    if (!*name)
        return QIcon();
    GlobalStyleParams *style = GlobalStyleParams::instance();
    return style ? style->icon(QString::fromLatin1(name), 1) : QIcon();
}

// The table holds source texts marked under this same context name, and the lookup happens here,
// when an entry is built. With differing context names the lookup would miss and the source text
// would show.
QString entryText(const char *text)
{
    return QCoreApplication::translate("ManagerDeviceEntry", text);
}

} // namespace

// The loop appends the actions in index order and the steps after it pick them out by number, so
// they have to follow the loop. The reset submenu comes last because it is filled from the
// finished list.
ManagerDeviceEntry::ManagerDeviceEntry(Ost::Device *device, DeviceOverviewModel *model)
    : m_model(model), m_device(device)
{
    using Model = DeviceOverviewModel;
    using Signal = void (Model::*)(const ManagerDeviceEntry *);
    // One table row. A null signal makes the loop leave the action unconnected: it is a separator,
    // opens the submenu, or is connected further down.
    struct Plain
    {
        const char *text;
        const char *icon;
        // One pointer type serves all rows because these signals take the entry alone; a signal
        // with a further parameter cannot go into the table.
        Signal signal;
    };
    // Index order; actions 0, 1 and 2 are not plain, 15 is the checkable controller toggle and 16, 17 pass an
    // argument.
    static const Plain plain[ActionCount] = {
        {"", "", nullptr},
        {"", "", nullptr},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Reset"), "", nullptr},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Device/Network Settings..."), "linedpaper32",
         &Model::showDeviceInfoRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Update Firmware..."), "wrench32",
         &Model::guidedFirmwareUpdateRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Upload Custom Firmware..."), "wrench32",
         &Model::guidedFirmwareUploadRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Switch to Firmware Update Mode"), "wrench32",
         &Model::switchToFirmwareUploadRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Update Preset Library..."), "upload32",
         &Model::updatePresetLibRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Upload Custom Preset Lib..."), "upload32",
         &Model::uploadPresetLibRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Upload %1..."), "upload32", &Model::uploadDddRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Upload Designer Project"), "boxupload32",
         &Model::uploadDeveloperProjectRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Force Resync"), "exchange32",
         &Model::refreshDeviceRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Change Vendor Id..."), "",
         &Model::openVendorIdDialogRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Send Vendor Data..."), "",
         &Model::openVendorDataDialogRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Edit Model Info..."), "",
         &Model::openModelInfoDialogRequested},
        {"", "bargraph32", nullptr},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Erase Flash"), "", nullptr},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Reset Flash"), "", nullptr},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Reset Audio State"), "", &Model::resetLivePresetRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Erase All Custom Controllers"), "",
         &Model::eraseCusConsRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Reset Device to Generic"), "",
         &Model::resetDeviceRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Reboot Device"), "", &Model::rebootRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Manage User Presets..."), "smile32",
         &Model::showUserPresetManagerRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Identify Device"), "lightbulb32",
         &Model::sendIdentifyRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Monitor Device..."), "monitor32", &Model::monitorRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Return to Encoder Setting"), "leftturnarrow32",
         &Model::returnToEncoderSettingRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Encoder Setting (DEMO)"), "wrench32",
         &Model::encoderSimulationRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Configure"), "", &Model::openInputConfigurationRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Restore Device Consistency..."), "wrench32",
         &Model::deviceDoctorRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Set Device PIN..."), "lock32",
         &Model::setPasswordRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Remove PIN Protection"), "unlock32",
         &Model::removePasswordRequested},
        {QT_TRANSLATE_NOOP("ManagerDeviceEntry", "Lock Device Screen"), "lock32",
         &Model::toggleLockingStateRequested},
    };

    m_actions.reserve(ActionCount);
    // A table with too few rows would still compile: the rest would be zero-filled and entryIcon
    // would read through a null name. A new action needs its row at the position of its enum
    // value.
    for (int i = 0; i < ActionCount; ++i) {
        // The two window-less actions are owned by the entry alone.
        const bool parentless = i == EncoderDemoAction || i == InputConfigAction;
        // An action with the model as parent is also in the model's child list. Deleting it from
        // the entry takes it out of there, so the entry has to be destroyed before the model
        // deletes its children.
        auto *action =
            new QAction(entryIcon(plain[i].icon), entryText(plain[i].text), parentless ? nullptr : model);
        // Index 9 has the one text with a placeholder: "Upload %1..." becomes "Upload DDD...".
        if (i == UploadDddAction)
            action->setText(action->text().arg(QStringLiteral("ddd").toUpper()));
        if (plain[i].signal) {
            const Signal signal = plain[i].signal;
            // With the model as context the connection ends when either the action or the model is
            // destroyed. The captured entry outlasts its actions, since its destructor deletes
            // them.
            QObject::connect(action, &QAction::triggered, model,
                             [model, signal, this] { (model->*signal)(this); });
        }
        m_actions << action;
    }
    m_actions[SeparatorAction1]->setSeparator(true);
    m_actions[SeparatorAction2]->setSeparator(true);
    QAction *toggle = m_actions[ControllerAction];
    toggle->setCheckable(true);
    // The toggled signal also fires when code changes the state with setChecked, so code that
    // mirrors the device state into this action causes a request too unless it blocks the signals.
    // The triggered signal would not react to setChecked.
    QObject::connect(toggle, &QAction::toggled, model,
                     [model, this](bool checked) { Q_EMIT model->toggleControllerRequested(this, checked); });
    // Erasing and resetting share one signal; the flag tells them apart, false for index 16 and
    // true for index 17.
    QObject::connect(m_actions[EraseFlashAction], &QAction::triggered, model,
                     [model, this] { Q_EMIT model->eraseFlashRequested(this, false); });
    QObject::connect(m_actions[ResetFlashAction], &QAction::triggered, model,
                     [model, this] { Q_EMIT model->eraseFlashRequested(this, true); });

    // Without a window to own it the entry keeps the menu itself.
    QWidget *menuParent = model ? model->parentWidget() : nullptr;
    // A parent widget deletes its menu, while a menu without one has no owner. The flag records
    // which case holds, so that the destructor deletes the menu in the second case alone.
    m_resetMenu = new QMenu(menuParent);
    m_ownsResetMenu = !menuParent;
    for (int i :
         {ResetAudioAction, EraseCusConsAction, ResetFlashAction, EraseFlashAction, ResetGenericAction})
        m_resetMenu->addAction(m_actions[i]);
    // Neither side owns the other: setMenu leaves the menu with its owner, and the menu just
    // refers to the five actions added to it.
    m_actions[ResetMenuAction]->setMenu(m_resetMenu);
}

ManagerDeviceEntry::~ManagerDeviceEntry()
{
    // A deleted action removes itself from the menus that show it, so the menu may go afterwards
    // or live on with its parent widget.
    qDeleteAll(m_actions);
    if (m_ownsResetMenu)
        delete m_resetMenu;
}

QAction *ManagerDeviceEntry::action(int index) const
{
    if (index < 0 || index >= m_actions.size())
        throw std::out_of_range("ManagerDeviceEntry: action index outside the list");
    return m_actions.at(index);
}

QString ManagerDeviceEntry::serialPortInfo() const
{
    return m_device->connectionInfo().portLocation();
}

Ost::PresetListSyncer *ManagerDeviceEntry::presetListSyncer() const
{
    return m_device->presetListSyncer();
}

Tav::AbstractSyncManager *ManagerDeviceEntry::syncManager() const
{
    // Without a model there is no manager to look up, and the result is null.
    return m_model ? m_model->syncManagerFor(m_device) : nullptr;
}

const std::array<int, 25> &ManagerDeviceEntry::menuOrder()
{
    // Seven of the 32 actions are not listed: 16 to 20 are reached through the reset submenu at
    // index 2, and 15 and 27 have no place in this menu. Too few values would compile and be
    // filled up with 0, which is SeparatorAction1, so the size and the list must change together.
    static const std::array<int, 25> order{DeviceSettingsAction,
                                           IdentifyAction,
                                           UserPresetsAction,
                                           MonitorAction,
                                           ForceResyncAction,
                                           ReturnToEncoderAction,
                                           EncoderDemoAction,
                                           SeparatorAction1,
                                           SetPinAction,
                                           RemovePinAction,
                                           LockUiAction,
                                           UpdatePresetLibAction,
                                           CustomPresetLibAction,
                                           UploadDddAction,
                                           UploadProjectAction,
                                           SeparatorAction2,
                                           UpdateFirmwareAction,
                                           CustomFirmwareAction,
                                           FirmwareUpdateModeAction,
                                           DeviceDoctorAction,
                                           ResetMenuAction,
                                           RebootAction,
                                           VendorIdAction,
                                           VendorDataAction,
                                           ModelInfoAction};
    return order;
}

QList<QAction *> ManagerDeviceEntry::menuActions() const
{
    QList<QAction *> out;
    // The result holds borrowed pointers, which dangle once the entry is gone.
    for (int i : menuOrder())
        out << m_actions.at(i);
    return out;
}
