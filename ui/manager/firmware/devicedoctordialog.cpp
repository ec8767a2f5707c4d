/*
 * Finds out where the components of a device disagree and repairs presets, name and firmware in
 * one run. The constructor shows and fills a box for each disagreement found, and the radio
 * buttons in it choose the remedy. accept() starts the repair in a fixed order: firmware first, in
 * a dialog of its own, then the preset library, then the name. The last two are requests whose
 * finished signal leads to the next step and whose failed signal ends the repair. m_repairStarted
 * admits a single run, and endRepair() or a rejection closes the dialog.
 */
#include "ui/manager/firmware/devicedoctordialog.h"

#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/exception.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "ui/kit/rowwisehovertableview.h"
#include "ui/kit/tabledelegates.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/firmware/firmwareupdatedialog.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/firmware/inconsistentdeviceinfomodel.h"
#include "ui/manager/firmware/inconsistentfirmwaremodel.h"
#include "ui/manager/firmware/inconsistentpresetlistmodel.h"
#include "ui/manager/firmware/inconsistentpresetsbystatemodel.h"
#include "ui/manager/firmware/repairpresetlibrequest.h"

#include <QButtonGroup>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Reset the flash: every preset of every component goes.
constexpr int ResetFlashEraseFlags = 8;
constexpr quint8 AllDoctorComponents = 255;

// Tells whether two preset lists would show the same rows, component by component and in the same
// order. Used after a firmware update to decide whether the removals chosen earlier still fit. A
// list of 30 presets against one of 29 already differs by its size.
bool sameComponentLists(const Ost::PresetInfoList &a, const Ost::PresetInfoList &b)
{
    if (a.componentCount() != b.componentCount())
        return false;
    for (int c = 0; c < a.componentCount(); ++c) {
        const Ost::PresetInfoList::ComponentList x = a.componentList(c), y = b.componentList(c);
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i) {
            // The state counts as well as index and name, because it decides which of the two
            // tables a preset is listed in.
            if (!(x.at(i).index == y.at(i).index) || x.at(i).name != y.at(i).name ||
                x.at(i).state != y.at(i).state)
                return false;
        }
    }
    return true;
}

// Gives the doctor's tables their common look and returns the table passed in, so that it can be
// created within the call.
QTableView *doctorTable(QTableView *table, const char *name, bool selectable)
{
    table->setObjectName(QString::fromLatin1(name));
    table->setMinimumWidth(200);
    table->setMaximumWidth(500);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->setProperty("hasHeader", true);
    // A table that is there for reading takes neither a selection nor the keyboard focus, so the
    // Tab key passes it by.
    if (!selectable) {
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setFocusPolicy(Qt::NoFocus);
    }
    return table;
}

QGroupBox *doctorBox(const QString &title, const char *name)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(QString::fromLatin1(name));
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    box->setMaximumWidth(500);
    return box;
}

// The group, not the layout, makes the options exclude one another: a QButtonGroup is exclusive by
// default, so each section needs its own.
QRadioButton *doctorOption(const QString &text, const char *name, QButtonGroup *group, QLayout *layout)
{
    auto *button = new QRadioButton(text);
    button->setObjectName(QString::fromLatin1(name));
    group->addButton(button);
    layout->addWidget(button);
    return button;
}

QLabel *doctorLabel(const QString &text, const char *name, QLayout *layout)
{
    auto *label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    layout->addWidget(label);
    return label;
}

} // namespace

// Collects the flags independently, so a device can have all three problems at once. A null device
// has none, which also keeps the constructor from filling a section without a device.
DeviceDoctorDialog::Inconsistency DeviceDoctorDialog::inconsistencies(const Ost::Device *device)
{
    Inconsistency result;
    if (!device)
        return result;
    if (const Ost::PresetListSyncer *syncer = device->presetListSyncer()) {
        if (!syncer->presetList().isUniform())
            result |= PresetLibrary;
    }
    // The preset check above does not need the device data, so its flag is kept even when the data
    // turns out invalid here.
    const Ost::DeviceData data = device->deviceData();
    if (!data.isValid())
        return result;
    // Names compare as text up to the first zero byte, as the doctor's name table shows them.
    if (!data.componentConsistency().namesEqual)
        result |= DeviceName;
    // Demo devices and device groups report one firmware for all; only a real device can disagree.
    if (!data.firmwareConsistent() && qobject_cast<const Ost::DirectlyConnectedDevice *>(device))
        result |= Firmware;
    return result;
}

// A single flag is enough.
bool DeviceDoctorDialog::needsRepair(const Ost::Device *device)
{
    return device && inconsistencies(device) != Inconsistency();
}

// The boxes are built first, then shown according to the flags. The model key taken here records
// the device as it was when the dialog opened, and onDeviceDataChanged() compares against it.
DeviceDoctorDialog::DeviceDoctorDialog(Ost::Device *device, Tav::FirmwareRepositoryUniversal *repository,
                                       QWidget *parent)
    : QDialog(parent), m_device(device), m_repository(repository),
      m_modelKey(Ost::DeviceModelKey::fromDevice(device)), m_presetOptions(new QButtonGroup(this)),
      m_nameOptions(new QButtonGroup(this)), m_firmwareOptions(new QButtonGroup(this))
{
    buildForm();
    m_inconsistencies = inconsistencies(device);
    m_presetLibBox->setVisible(m_inconsistencies & PresetLibrary);
    m_deviceNameBox->setVisible(m_inconsistencies & DeviceName);
    m_firmwareBox->setVisible(m_inconsistencies & Firmware);
    // Only sections with a disagreement are filled, so the models of the others stay unset. The
    // later steps reach them through presetWork() and nameWork(), which are false for a hidden
    // box.
    if (m_inconsistencies & PresetLibrary)
        fillPresetSection();
    if (m_inconsistencies & DeviceName)
        fillNameSection();
    if (m_inconsistencies & Firmware)
        fillFirmwareSection();
    if (device) {
        // Other changes of the device data can arrive while the dialog is open; losing the
        // connection just disables the repair button.
        connect(device, &Ost::Device::deviceDataChanged, this, &DeviceDoctorDialog::onDeviceDataChanged);
        connect(device, &Ost::Device::onlineStateChanged, this, &DeviceDoctorDialog::updateRepairButton);
    }
}

DeviceDoctorDialog::~DeviceDoctorDialog() = default;

// Creates all three sections whatever the device needs, with the repairing option of each checked
// in advance. It uses nothing of the device, which is why texts that depend on it are set later by
// the fill methods.
void DeviceDoctorDialog::buildForm()
{
    setObjectName(QStringLiteral("DeviceDoctorDialog"));
    setWindowTitle(tr("Device Doctor"));
    resize(1176, 563);
    auto *layout = new QVBoxLayout(this);
    // Ties the dialog's size limits to its layout, so that it fits the boxes that are left once
    // the others are hidden.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto *boxes = new QHBoxLayout;
    layout->addLayout(boxes);

    m_presetLibBox = doctorBox(tr("Preset Library"), "presetLibBox");
    auto *presetLayout = new QVBoxLayout(m_presetLibBox);
    doctorLabel(tr("To be kept"), "label", presetLayout);
    m_presetsKeptTable = doctorTable(new QTableView, "presetsKeptTable", false);
    presetLayout->addWidget(m_presetsKeptTable);
    doctorLabel(tr("To be removed"), "label_2", presetLayout)->setProperty("isWarning", true);
    m_presetsRemovedTable = doctorTable(new QTableView, "presetsRemovedTable", false);
    presetLayout->addWidget(m_presetsRemovedTable);
    m_optPresetOnlyIncomplete =
        doctorOption(tr("Remove only incomplete"), "optPresetOnlyIncomplete", m_presetOptions, presetLayout);
    m_optPresetIncompleteAndIncompat =
        doctorOption(tr("Remove incomplete and incompatible presets"), "optPresetIncompleteAndIncompat",
                     m_presetOptions, presetLayout);
    m_optPresetResetFlash = doctorOption(tr("Reset flash (delete all presets)"), "optPresetResetFlash",
                                         m_presetOptions, presetLayout);
    m_optPresetDoNothing = doctorOption(tr("Do nothing (library remains unusable)"), "optPresetDoNothing",
                                        m_presetOptions, presetLayout);
    m_optPresetOnlyIncomplete->setChecked(true);

    m_deviceNameBox = doctorBox(tr("Device Name"), "deviceNameBox");
    auto *nameLayout = new QVBoxLayout(m_deviceNameBox);
    doctorLabel(tr("Device name / Component"), "label_3", nameLayout);
    m_deviceNameTable = new RowWiseHoverTableView;
    // Selectable, unlike the other tables, because the selected row supplies the name for the
    // whole device. Single selection keeps that choice unambiguous.
    doctorTable(m_deviceNameTable, "deviceNameTable", true);
    m_deviceNameTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_deviceNameTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_deviceNameTable->horizontalHeader()->setHighlightSections(false);
    nameLayout->addWidget(m_deviceNameTable);
    m_optInfoUseName =
        doctorOption(tr("Use selected name for system"), "optInfoUseName", m_nameOptions, nameLayout);
    m_optInfoDoNothing = doctorOption(tr("Do nothing"), "optInfoDoNothing", m_nameOptions, nameLayout);
    m_optInfoUseName->setChecked(true);

    m_firmwareBox = doctorBox(tr("Firmware"), "firmwareBox");
    auto *firmwareLayout = new QVBoxLayout(m_firmwareBox);
    doctorLabel(tr("Firmware Version / Component"), "label_4", firmwareLayout);
    m_firmwareTable = doctorTable(new QTableView, "firmwareTable", false);
    firmwareLayout->addWidget(m_firmwareTable);
    // The version in this text is a placeholder; fillFirmwareSection() replaces the text whenever
    // the box is shown.
    m_optFWUpdate = doctorOption(tr("Update Firmware to v XYZ on all components"), "optFWUpdate",
                                 m_firmwareOptions, firmwareLayout);
    m_optFWDoNothing = doctorOption(tr("Do nothing (may lead to unexpected behaviour)"), "optFWDoNothing",
                                    m_firmwareOptions, firmwareLayout);
    m_optFWUpdate->setChecked(true);

    boxes->addWidget(m_presetLibBox, 1);
    boxes->addWidget(m_deviceNameBox, 1);
    boxes->addWidget(m_firmwareBox, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_okayButton = new QPushButton(tr("Perform Repair Actions"));
    m_okayButton->setObjectName(QStringLiteral("okayButton"));
    m_okayButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_okayButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &DeviceDoctorDialog::reject);
    connect(m_okayButton, &QPushButton::clicked, this, &DeviceDoctorDialog::accept);
}

// Puts two filtered views on one model, one for the presets that stay and one for those that go.
// Called when inconsistencies() found a device with a preset list that is not uniform.
void DeviceDoctorDialog::fillPresetSection()
{
    const Ost::PresetListSyncer *syncer = m_device->presetListSyncer();
    // Keeps the list as the user sees it, so that runFirmwareStep() can tell whether an update has
    // changed it.
    m_presetSnapshot = syncer ? syncer->presetList() : Ost::PresetInfoList();
    m_presetModel = new InconsistentPresetListModel(m_presetSnapshot, this);
    m_keptModel = new InconsistentPresetsByStateModel(m_presetModel, this);
    m_removedModel = new InconsistentPresetsByStateModel(m_presetModel, this);
    m_presetsKeptTable->setModel(m_keptModel);
    m_presetsRemovedTable->setModel(m_removedModel);
    for (QTableView *table : {m_presetsKeptTable, m_presetsRemovedTable}) {
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        table->setItemDelegate(new OstGui::ReadOnlyDelegate(table));
    }
    // The signal comes for the button switched off as well as for the one switched on, so the
    // handler ignores its arguments and reads the state of the buttons.
    connect(m_presetOptions, qOverload<QAbstractButton *, bool>(&QButtonGroup::buttonToggled), this, [this] {
        updatePresetFilters();
        updateRepairButton();
    });
    // The option checked in buildForm() came before the connection, so the first split of the
    // tables is made by hand.
    updatePresetFilters();
}

// Lists the names the components carry, as candidates for the common name.
void DeviceDoctorDialog::fillNameSection()
{
    m_nameModel = new InconsistentDeviceInfoModel(m_device->deviceData(), this);
    m_deviceNameTable->setModel(m_nameModel);
    m_deviceNameTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_deviceNameTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_deviceNameTable->setItemDelegate(new OstGui::RowWiseHoverDelegateDecorator(
        new OstGui::ReadOnlyDelegate(m_deviceNameTable), m_deviceNameTable));
    // Using the selected name is the default option, so a row is selected from the start to give
    // it a name.
    m_deviceNameTable->selectRow(0);
    connect(m_nameOptions, qOverload<QAbstractButton *, bool>(&QButtonGroup::buttonToggled), this,
            &DeviceDoctorDialog::updateRepairButton);
}

// Shows the version of each component and words the update option after what the repository
// offers. Without a repository or a matching firmware, doing nothing is the one option left.
void DeviceDoctorDialog::fillFirmwareSection()
{
    const Ost::DeviceData data = m_device->deviceData();
    m_firmwareModel = new InconsistentFirmwareModel(data, this);
    m_firmwareTable->setModel(m_firmwareModel);
    m_firmwareTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_firmwareTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_firmwareTable->setItemDelegate(new OstGui::ReadOnlyDelegate(m_firmwareTable));

    // A missing repository is treated like one that has no firmware: both lead to negative version
    // parts.
    const Ost::FirmwareVersionNumber latest =
        m_repository ? m_repository->latestFirmwareVersion(data) : Ost::FirmwareVersionNumber(-1, -1, -1, -1);
    if (latest.major < 0 || latest.minor < 0 || latest.patch < 0 || latest.build < 0) {
        m_optFWUpdate->setText(tr("No firmware available"));
        // An exclusive group keeps one button checked: checking the other is what deselects it.
        m_optFWDoNothing->setChecked(true);
        m_optFWUpdate->setEnabled(false);
        m_optFWDoNothing->setText(
            tr("No automatic firmware update possible.\nPlease contact support for help."));
    } else {
        const QVector<Ost::FirmwareVersionNumber> versions = m_firmwareModel->versions();
        const bool allBelow = std::all_of(versions.cbegin(), versions.cend(),
                                          [&](const Ost::FirmwareVersionNumber &v) { return v <= latest; });
        const bool allAbove = std::all_of(versions.cbegin(), versions.cend(),
                                          [&](const Ost::FirmwareVersionNumber &v) { return v >= latest; });
        const QString shown = latest.toDisplayString();
        if (allBelow)
            m_optFWUpdate->setText(tr("Update firmware to v%1 on all DSPs").arg(shown));
        else if (allAbove)
            m_optFWUpdate->setText(tr("Downgrade firmware to v%1 on all DSPs").arg(shown));
        else
            m_optFWUpdate->setText(tr("Install firmware v%1 on all DSPs").arg(shown));
    }
    connect(m_firmwareOptions, qOverload<QAbstractButton *, bool>(&QButtonGroup::buttonToggled), this,
            &DeviceDoctorDialog::updateRepairButton);
}

// Divides the three preset states between the two tables so that each state is in exactly one of
// them. This is more than display: runPresetLibraryStep() takes its removals from the rows of
// m_removedModel, so a state moved here changes what is deleted.
void DeviceDoctorDialog::updatePresetFilters()
{
    // Without a preset section there are no models to filter.
    if (!m_keptModel)
        return;
    using S = InconsistentPresetListModel::ExtPresetState;
    const QList<S> all{S::Okay, S::Incompatible, S::Incomplete};
    // Incompatible presets are complete, so this mildest option keeps them and removes the
    // incomplete ones alone.
    if (m_optPresetOnlyIncomplete->isChecked()) {
        m_keptModel->setStates({S::Okay, S::Incompatible});
        m_removedModel->setStates({S::Incomplete});
    } else if (m_optPresetIncompleteAndIncompat->isChecked()) {
        m_keptModel->setStates({S::Okay});
        m_removedModel->setStates({S::Incomplete, S::Incompatible});
    } else if (m_optPresetResetFlash->isChecked()) {
        // An empty list of states leaves the table of kept presets empty.
        m_keptModel->setStates({});
        m_removedModel->setStates(all);
    } else {
        m_keptModel->setStates(all);
        m_removedModel->setStates({});
    }
}

// Asks isHidden() instead of isVisible(), because a child of a dialog that is not on screen yet is
// not visible even if it was never hidden. The answer is thus the same before and after the dialog
// opens.
bool DeviceDoctorDialog::firmwareWork() const
{
    return !m_firmwareBox->isHidden() && !m_optFWDoNothing->isChecked();
}

// When this is true the preset models exist, since the box is shown exactly when its section was
// filled.
bool DeviceDoctorDialog::presetWork() const
{
    return !m_presetLibBox->isHidden() && !m_optPresetDoNothing->isChecked();
}

bool DeviceDoctorDialog::nameWork() const
{
    return !m_deviceNameBox->isHidden() && !m_optInfoDoNothing->isChecked();
}

// Runs after each change of an option and of the online state. Repair is offered when at least one
// section has something to do and the device is online; choosing "do nothing" in every shown
// section disables the button.
void DeviceDoctorDialog::updateRepairButton()
{
    const bool work = firmwareWork() || presetWork() || nameWork();
    m_okayButton->setEnabled(work && m_device && m_device->isOnline());
}

// Closes the dialog when the device has become a different model while the user was still
// choosing, since the sections describe the old one.
void DeviceDoctorDialog::onDeviceDataChanged()
{
    // The repair itself changes device data and may restart the device, so changes are expected
    // from the moment it starts.
    if (m_repairStarted || !m_device)
        return;
    // Changes that leave the model key the same, such as other settings, do not disturb the
    // dialog.
    if (Ost::DeviceModelKey::fromDevice(m_device) == m_modelKey)
        return;
    OstGui::userDialogs().warning(this, tr("Unexpected Change of Device Configuration"),
                                  tr("An unexpected change of the device configuration occurred during the "
                                     "execution of Device Doctor."));
    reject();
}

void DeviceDoctorDialog::critical(const QString &title, const QString &text)
{
    OstGui::userDialogs().messageBox(QMessageBox::Critical, this, title, text, QMessageBox::Ok);
}

// Overrides the dialog's normal acceptance: pressing the button starts the repair and does not
// close the window. Closing is left to endRepair(), or to reject() when a step fails.
void DeviceDoctorDialog::accept()
{
    if (m_repairStarted || !m_device)
        return;
    // Set before the first step, because the firmware dialog runs its own event loop, in which a
    // second call or a change of device data could arrive.
    m_repairStarted = true;
    // A failed or broken-off update leaves the device in no state for the later steps.
    if (!runFirmwareStep()) {
        reject();
        return;
    }
    // Shown after the firmware step, whose dialog the user may still have to operate.
    m_waitCursor.show();
    runPresetLibraryStep();
}

// Returns true when the later steps may run, which includes the case that no firmware work was
// chosen. Before it returns false, the cases found here show their own message, so accept() just
// closes the dialog.
bool DeviceDoctorDialog::runFirmwareStep()
{
    if (!firmwareWork())
        return true;
    const QString path = m_repository ? m_repository->firmwareFilePath(m_device->deviceData()) : QString();
    // An empty path stands for "no file", both without a repository and when it has none for this
    // device.
    if (path.isEmpty()) {
        critical(tr("No Firmware Found"), tr("The software could not finde a firmware for the device."));
        return false;
    }
    if (!updateFirmware(path))
        return false;
    // The device restarted: removals chosen from the lists read before may now name other presets.
    const Ost::PresetListSyncer *syncer = m_device ? m_device->presetListSyncer() : nullptr;
    // Resetting the flash needs no comparison, as it does not depend on the list. For the other
    // options a missing syncer or a single differing entry stops the repair before anything is
    // removed.
    if (presetWork() && !m_optPresetResetFlash->isChecked() &&
        (!syncer || !sameComponentLists(syncer->presetList(), m_presetSnapshot))) {
        // Called directly and not through failStep(), which would reject the dialog here and again
        // in accept().
        showRepairFailure(Ost::AbstractRequest::ProcessingError, tr("Preset Library"));
        return false;
    }
    return true;
}

// Checks that the file suits the device, then lets the upload dialog run until it is closed. It
// returns true when the uploader reported success and the device still exists.
bool DeviceDoctorDialog::updateFirmware(const QString &path)
{
    auto *device = qobject_cast<Ost::DirectlyConnectedDevice *>(m_device.data());
    auto *uploader = new Ost::FirmwareUploader(QStringLiteral("tftp_tmp"), m_repository, this);
    // Deletes the uploader on every way out of this method; its parent would otherwise keep it
    // until the doctor itself is destroyed.
    const std::unique_ptr<Ost::FirmwareUploader> owned(uploader);
    uploader->setTimeout(m_uploadTimeoutMs);
    // Comes before the check below, which asks the uploader for the family of the file just
    // identified.
    uploader->identifyFirmware(path);
    const bool serial = m_device->connectionInfo().hasSerialPort();
    // The cast gives null for devices that are not directly connected, and these are refused with
    // the same message as a file of the wrong family.
    if (!device ||
        !firmwareFamilySuits(uploader->family(), expectedFirmwareFamily(m_device->deviceData(), serial))) {
        critical(tr("No Compatible Firmware Found"),
                 tr("The software could not finde a compatible firmware for the device."));
        return false;
    }
    // Only the uploader's own end tells whether the device took the firmware; the dialog's result does not.
    bool succeeded = false;
    connect(uploader, &Ost::FirmwareUploader::finished, this,
            [&succeeded](Ost::FirmwareUploader::Status status) {
                succeeded = status == Ost::FirmwareUploader::Succeeded;
            });
    // Declared after the owner of the uploader and therefore destroyed before it, so the dialog
    // does not outlive the uploader it was given.
    FirmwareUpdateDialog dialog(uploader, device, this);
    OstGui::userDialogs().exec(&dialog);
    // The handler writes to a local variable by reference, so it must be gone before this method
    // returns.
    disconnect(uploader, nullptr, this, nullptr);
    // A success without a device counts as failure, because the next steps use m_device.
    return succeeded && m_device;
}

// Builds the request for the chosen remedy and passes control on to the name step, at once if
// there is nothing to do and otherwise when the request has finished.
void DeviceDoctorDialog::runPresetLibraryStep()
{
    Ost::AbstractRequest *request = nullptr;
    if (presetWork()) {
        if (m_optPresetResetFlash->isChecked()) {
            // Erases by flag and ignores the removal list, although the table shows all presets as
            // going.
            request = m_device->eraseRequest(ResetFlashEraseFlags);
        } else {
            QList<PresetRemoval> removals;
            // The rows on display are the work list, so exactly what the user saw under "To be
            // removed" is collected. Rows that yield no removal are left out.
            for (int row = 0; row < m_removedModel->rowCount(); ++row) {
                if (const std::optional<PresetRemoval> removal = m_removedModel->removalAt(row))
                    removals << *removal;
            }
            request = new RepairPresetLibRequest(m_device->presetListSyncer(), removals);
        }
    }
    // Without a request there will be no finished signal, so the chain has to be continued by
    // hand.
    if (!request) {
        runDeviceNameStep();
        return;
    }
    // The name step waits for this signal, so accept() can return while the repair is still going
    // on. A failure skips the name step and closes the dialog.
    connect(request, &Ost::AbstractRequest::finished, this, &DeviceDoctorDialog::runDeviceNameStep);
    connect(request, &Ost::AbstractRequest::failed, this,
            [this](Ost::AbstractRequest::FailureReason reason) { failStep(reason, tr("Preset Library")); });
}

// Last step of the chain. If no name is to be set, or the device has gone in the meantime, the
// dialog closes as accepted.
void DeviceDoctorDialog::runDeviceNameStep()
{
    if (!m_device || !nameWork()) {
        endRepair();
        return;
    }
    const QModelIndexList selected = m_deviceNameTable->selectionModel()->selectedRows();
    // Logged as an error, yet the earlier steps are done by now, so the repair ends normally with
    // the name left alone.
    if (selected.isEmpty()) {
        qCritical().noquote() << "Unexpected empty selection for" << m_device->toString();
        endRepair();
        return;
    }
    // Works on a copy: the device learns of the new name through the request below and not from
    // setName().
    Ost::DeviceData data = m_device->deviceData();
    try {
        data.setName(m_nameModel->index(selected.first().row(), 0).data().toString());
    } catch (const Ost::IllegalDeviceName &) {
        // A name the device itself reports may still be one it cannot take back; never cut it silently.
        failStep(Ost::AbstractRequest::ProcessingError, tr("Device Info"));
        return;
    }
    // The whole device data is submitted with one name for all components, which removes the
    // disagreement the section was opened for.
    Ost::AbstractRequest *request = m_device->submitDeviceDataRequest(data, AllDoctorComponents);
    connect(request, &Ost::AbstractRequest::finished, this, &DeviceDoctorDialog::endRepair);
    connect(request, &Ost::AbstractRequest::failed, this,
            [this](Ost::AbstractRequest::FailureReason reason) { failStep(reason, tr("Device Info")); });
}

// The successful end of every path through the repair.
void DeviceDoctorDialog::endRepair()
{
    m_waitCursor.restore();
    // Names the base class on purpose. The override in this class would see m_repairStarted set
    // and return, leaving the dialog open.
    QDialog::accept();
}

// Common end for a request that failed and for a name that was refused.
void DeviceDoctorDialog::failStep(Ost::AbstractRequest::FailureReason reason, const QString &what)
{
    // Given back before the message opens, so that the user does not have to answer it under a
    // wait cursor.
    m_waitCursor.restore();
    showRepairFailure(reason, what);
    reject();
}

// Picks the sentence by reason. Reasons without a case of their own, among them the
// ProcessingError passed by this dialog, get the text about a system error. The device name is
// left empty if the device has gone.
void DeviceDoctorDialog::showRepairFailure(int reason, const QString &what)
{
    const QString name = m_device ? m_device->name() : QString();
    QString text;
    switch (reason) {
    case Ost::AbstractRequest::Aborted:
        // Here %1 is the part being repaired and %2 the device, whichever comes first in the
        // sentence. For "Device Info" on a device named Left, the timeout text begins: Request to
        // "Left" timed out.
        text = tr("Repairing %1 on \"%2\" failed:\nRequest was aborted.");
        break;
    case Ost::AbstractRequest::Rejected:
        text = tr("Request to \"%2\" was rejected by the device while repairing %1.");
        break;
    case Ost::AbstractRequest::TimedOut:
        text = tr("Request to \"%2\" timed out while repairing %1.");
        break;
    default:
        text = tr("Repairing %1 on \"%2\" failed due to a system error.");
        break;
    }
    // Passing both texts in one arg() call replaces them together, so a "%1" within a device name
    // is not taken for a placeholder.
    critical(tr("Failed Repairing %1").arg(what), text.arg(what, name));
}
