/*
 * Lets the user edit a device's type id, serial number, vendor id and feature flags, and writes
 * them back as one record. The constructor builds the widgets, fills them through loadFromDevice()
 * and only then connects the number boxes to the texts that depend on them: a new type id renames
 * the flags, a new vendor id changes the vendor name. accept() merges the checkboxes into the
 * device's current flag word, submits the record and hands the request to watchRequest().
 */
#include "ui/manager/settings/vendordatadialog.h"

#include "core/device/devices/device.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/preset/ddelist.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/presetutils.h"
#include "ui/editing/watchrequest.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The main unit's identity is written to every component.
constexpr quint8 VendorDataComponents = 255;
// The flags stand in two columns of nine rows, below the three rows of number boxes. That gives
// room for 18; a flag 18 would land in the same cell as flag 9.
constexpr int FlagRows = 9;
constexpr int FirstFlagRow = 3;

QLabel *plainLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Texts set later contain device and component names, whose characters must not be read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

VendorDataDialog::VendorDataDialog(Ost::Device *device, const Ost::DeviceConfigRepo *repository,
                                   const Tav::VendorTable *vendors, QWidget *parent)
    : DeviceWriteDialog(parent), m_device(device), m_repository(repository), m_vendors(vendors)
{
    resize(340, 362);
    setWindowTitle(tr("System Vendor Data"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // The dialog follows its size hint, so it adapts when updateFlagLabels() sets longer or
    // shorter texts.
    verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_connLabel = plainLabel(tr("Sending Vendor Data to ..."), "connLabel", this);
    verticalLayout->addWidget(m_connLabel);

    auto *grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    const int minimumWidths[] = {100, 30, 100, 30};
    for (int c = 0; c < 4; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, minimumWidths[c]);
    }
    grid->addWidget(plainLabel(tr("Device Type Id"), "deviceIdLabel", this), 0, 0);
    m_deviceIdBox = new QSpinBox(this);
    m_deviceIdBox->setObjectName(QStringLiteral("deviceIdBox"));
    m_deviceIdBox->setRange(0, 65535);
    m_deviceIdBox->setMinimumWidth(55);
    grid->addWidget(m_deviceIdBox, 0, 1);
    m_deviceIdDisplay = new QLineEdit(this);
    m_deviceIdDisplay->setObjectName(QStringLiteral("deviceIdDisplay"));
    m_deviceIdDisplay->setReadOnly(true);
    grid->addWidget(m_deviceIdDisplay, 0, 2, 1, 2);
    grid->addWidget(plainLabel(tr("Serial Number"), "serialNumberLabel", this), 1, 0);
    m_serialNumberSpinBox = new QSpinBox(this);
    m_serialNumberSpinBox->setObjectName(QStringLiteral("serialNumberSpinBox"));
    m_serialNumberSpinBox->setRange(0, 65535);
    grid->addWidget(m_serialNumberSpinBox, 1, 1, 1, 3);
    grid->addWidget(plainLabel(tr("Vendor Id"), "vendorIdLabel", this), 2, 0);
    m_vidBox = new QSpinBox(this);
    m_vidBox->setObjectName(QStringLiteral("vidBox"));
    m_vidBox->setRange(0, 255);
    m_vidBox->setMinimumWidth(55);
    grid->addWidget(m_vidBox, 2, 1);
    m_vidDisplay = new QLineEdit(this);
    m_vidDisplay->setObjectName(QStringLiteral("vidDisplay"));
    grid->addWidget(m_vidDisplay, 2, 2, 1, 2);
    for (int i = 0; i < FlagCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The joined name is a temporary that lives until the end of this statement. That is
        // enough, because plainLabel() turns it into a QString of its own.
        m_flagLabels << plainLabel(tr("Flag %1").arg(i), ("flagLabel" + n).constData(), this);
        auto *box = new QCheckBox(this);
        box->setObjectName(QLatin1String("flagBox" + n));
        m_flagBoxes << box;
        // Flag 4 goes to row 3 + 4 = 7 in column 0, and flag 12 to row 3 + 12 % 9 = 6 in column 2.
        // The checkbox takes the column to the right of its label.
        const int row = FirstFlagRow + i % FlagRows;
        const int column = i < FlagRows ? 0 : 2;
        grid->addWidget(m_flagLabels.last(), row, column);
        grid->addWidget(box, row, column + 1);
    }
    // One label per column is enough, since a grid column is at least as wide as its widest
    // minimum. at(FlagRows) needs more than nine flags to exist.
    for (QLabel *first : {m_flagLabels.at(0), m_flagLabels.at(FlagRows)}) {
        first->setSizePolicy(QSizePolicy::Minimum, first->sizePolicy().verticalPolicy());
        first->setMinimumWidth(100);
    }
    verticalLayout->addLayout(grid);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &VendorDataDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &VendorDataDialog::reject);
    // Each setTabOrder() call puts one widget behind another, so the chain has to be built from
    // front to back.
    QWidget *previous = m_deviceIdBox;
    QList<QWidget *> order{m_deviceIdDisplay, m_serialNumberSpinBox, m_vidBox, m_vidDisplay};
    for (QCheckBox *box : qAsConst(m_flagBoxes))
        order << box;
    for (QWidget *next : qAsConst(order)) {
        setTabOrder(previous, next);
        previous = next;
    }

    m_connLabel->setText(tr("Enter Vendor Data for \"%1\" (%2):")
                             .arg(device ? device->name() : QString(),
                                  device ? device->connectionInfo().toString() : QString()));
    // Runs before the connections are made, because it sets the type name and flag labels itself.
    // The vendor name is not among them, so the constructor sets it in its last line.
    loadFromDevice();
    connect(m_deviceIdBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int type) {
        updateDeviceTypeDisplay(type);
        updateFlagLabels(type);
    });
    connect(m_vidBox, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int vendor) { m_vidDisplay->setText(Tav::vendorName(m_vendors, quint8(vendor))); });
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(device && device->isOnline());
    m_vidDisplay->setText(Tav::vendorName(m_vendors, quint8(m_vidBox->value())));
}

void VendorDataDialog::loadFromDevice()
{
    if (!m_device)
        return;
    const Ost::DeviceData data = m_device->deviceData();
    const int type = data.deviceTypeId();
    updateFlagLabels(type);
    updateDeviceTypeDisplay(type);
    const quint32 flags = data.featureFlags();
    // Bit i belongs to checkbox i: a flag word of 0x5 checks boxes 0 and 2.
    for (int i = 0; i < FlagCount; ++i)
        m_flagBoxes.at(i)->setChecked((flags >> i) & 1u);
    m_deviceIdBox->setValue(type);
    m_serialNumberSpinBox->setValue(data.serialNumber());
    m_vidBox->setValue(data.vendorId().value());
}

void VendorDataDialog::updateDeviceTypeDisplay(int deviceTypeId)
{
    const QString name = Tav::deviceTypeName(deviceTypeId);
    // An empty name means that the type is not known; the number itself can still be sent.
    m_deviceIdDisplay->setText(name.isEmpty() ? tr("-- unknown --") : name);
}

void VendorDataDialog::updateFlagLabels(int deviceTypeId)
{
    for (int i = 0; i < FlagCount; ++i) {
        QString text = tr("Flag %1").arg(i);
        // The flag number serves as the component index within the device type, so the same flag
        // can have another name after the type id changes.
        const QString component = Tav::componentName(deviceTypeId, i).name;
        if (!component.isEmpty())
            text += QStringLiteral(" (%1)").arg(component);
        m_flagLabels.at(i)->setText(text);
    }
}

void VendorDataDialog::accept()
{
    // Ok is enabled in the constructor only for an online device, and it counts as disabled once a
    // record has been sent, because its button box is disabled then.
    if (!m_device || !m_buttonBox->button(QDialogButtonBox::Ok)->isEnabled())
        return;
    // Starts from the word the device holds now, so that bits without a checkbox keep their value.
    quint32 flags = m_device->deviceData().featureFlags();
    for (int i = 0; i < FlagCount; ++i) {
        const quint32 bit = quint32(1) << i;
        // Each box changes its own bit only. From 0x5, with box 0 unchecked and boxes 1 and 2
        // checked, the word goes to 0x4, then 0x6, and stays 0x6.
        flags = m_flagBoxes.at(i)->isChecked() ? (flags | bit) : (flags & ~bit);
    }
    // The casts lose nothing, because the spin boxes are limited to 65535 and 255, the largest
    // values of the two types.
    const QByteArray record =
        Ost::VendorExtensionRecord::build(flags, quint16(m_deviceIdBox->value()),
                                          quint16(m_serialNumberSpinBox->value()), quint8(m_vidBox->value()));
    // A second Ok would send the record again.
    m_buttonBox->setEnabled(false);
    watchRequest(this, holdUntilEnd(m_device->submitDeviceInfoRequest(record, VendorDataComponents)),
                 m_device, tr("Sending Vendor Data"), tr("Sending vendor data"));
}
