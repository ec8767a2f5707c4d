/*
 * Builds a small form that shows the device's present vendor beside a list of the vendors in the
 * table, and sends the one picked. The constructor fills the list and preselects the device's own
 * vendor. From then on a changed selection or online state runs updateOkButton(), which decides
 * whether Ok can be pressed, and accept() asks that same button before it builds the record. The
 * device is held through a QPointer, so a device deleted while the dialog is open reads as null.
 */
#include "ui/manager/settings/vendoriddialog.h"

#include "core/device/devices/device.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/preset/ddelist.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/vendortable.h"
#include "ui/editing/watchrequest.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The main unit's identity is written to every component.
constexpr quint8 VendorIdComponents = 255;
} // namespace

VendorIdDialog::VendorIdDialog(Ost::Device *device, const Tav::VendorTable *vendors, QWidget *parent)
    : DeviceWriteDialog(parent), m_device(device), m_vendors(vendors)
{
    resize(332, 122);
    setWindowTitle(tr("Change Vendor Id..."));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // The dialog keeps the layout's size hint: it follows the length of the heading, and the user
    // can't resize it.
    verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_headerLabel = new QLabel(tr("<h2>Change VID of XYZ:</h2>"), this);
    m_headerLabel->setObjectName(QStringLiteral("headerLabel"));
    verticalLayout->addWidget(m_headerLabel);
    auto *form = new QFormLayout();
    form->setObjectName(QStringLiteral("formLayout"));
    auto *currentLabel = new QLabel(tr("Device currently belongs to"), this);
    currentLabel->setObjectName(QStringLiteral("deviceCurrentlyBelongsToLabel"));
    m_currentVendorDisplay = new QLineEdit(this);
    m_currentVendorDisplay->setObjectName(QStringLiteral("currentVendorDisplay"));
    m_currentVendorDisplay->setReadOnly(true);
    form->addRow(currentLabel, m_currentVendorDisplay);
    auto *assignedLabel = new QLabel(tr("Device will be assigned to"), this);
    assignedLabel->setObjectName(QStringLiteral("deviceWillBeAssignedToLabel"));
    m_vendorSelector = new QComboBox(this);
    m_vendorSelector->setObjectName(QStringLiteral("vendorSelector"));
    form->addRow(assignedLabel, m_vendorSelector);
    verticalLayout->addLayout(form);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &VendorIdDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &VendorIdDialog::reject);

    // The name comes from the device and goes into rich text.
    const QString name = device ? device->name() : QString();
    m_headerLabel->setText(tr("<h2>Change Vendor Id for \"%1\":</h2>").arg(name.toHtmlEscaped()));
    // -1 stands for no device. It lies outside the byte range of vendor ids, so the search below
    // is meant to find nothing.
    const int own = device ? device->deviceData().vendorId().value() : -1;
    if (device)
        m_currentVendorDisplay->setText(Tav::vendorName(vendors, quint8(own)));
    if (vendors) {
        // The id is stored as an int because findData() below compares with an int.
        for (auto it = vendors->names.cbegin(); it != vendors->names.cend(); ++it)
            m_vendorSelector->addItem(Tav::vendorName(vendors, it.key()), int(it.key()));
    }
    // Nothing is chosen for the user when the table lacks the device's own vendor.
    m_vendorSelector->setCurrentIndex(m_vendorSelector->findData(own));

    // Connected after filling and preselection, so those steps don't run the slot; the direct call
    // below sets the first state.
    connect(m_vendorSelector, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VendorIdDialog::updateOkButton);
    if (device)
        connect(device, &Ost::Device::onlineStateChanged, this, &VendorIdDialog::updateOkButton);
    updateOkButton();
}

int VendorIdDialog::selectedVendor() const
{
    const int index = m_vendorSelector->currentIndex();
    // The cast keeps the result between 0 and 255, so a negative answer can only mean that nothing
    // is selected.
    return index < 0 ? -1 : quint8(m_vendorSelector->itemData(index).toInt());
}

void VendorIdDialog::updateOkButton()
{
    const int vendor = selectedVendor();
    // m_device is tested first, so the calls after it are skipped for a deleted device. If the
    // device belongs to vendor 5, the preselected 5 leaves Ok off, 7 turns it on for an online
    // device, and -1 turns it off again.
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(m_device && m_device->isOnline() && vendor >= 0 &&
                     vendor != m_device->deviceData().vendorId().value());
}

void VendorIdDialog::accept()
{
    const int vendor = selectedVendor();
    // Covers calls that don't come from a click. Once the button box is disabled below, its
    // buttons count as disabled too, so another call ends here.
    if (!m_device || vendor < 0 || !m_buttonBox->button(QDialogButtonBox::Ok)->isEnabled())
        return;
    // One copy of the data feeds the record, so the flags, type id and serial number written back
    // belong to the same state.
    const Ost::DeviceData data = m_device->deviceData();
    const QByteArray record = Ost::VendorExtensionRecord::build(data.featureFlags(), data.deviceTypeId(),
                                                                data.serialNumber(), quint8(vendor));
    // A second Ok would send the record again.
    m_buttonBox->setEnabled(false);
    watchRequest(this, holdUntilEnd(m_device->submitDeviceInfoRequest(record, VendorIdComponents)), m_device,
                 tr("Setting Vendor ID"), tr("Setting vendor ID"));
}
