#pragma once

// Writes the identity of a device's main unit: device type id, serial number, vendor id and the 18 lowest
// feature flags, as one vendor-extension record to all components. The higher flags go back unchanged.

#include "ui/manager/settings/devicewritedialog.h"

#include <QPointer>
#include <QVector>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace Ost {
class Device;
class DeviceConfigRepo;
} // namespace Ost

namespace Tav {
struct VendorTable;
}

class VendorDataDialog : public DeviceWriteDialog
{
    Q_OBJECT
public:
    static constexpr int FlagCount = 18;

    // Nothing is owned; a null vendor table counts as an empty one.
    VendorDataDialog(Ost::Device *device, const Ost::DeviceConfigRepo *repository,
                     const Tav::VendorTable *vendors, QWidget *parent = nullptr);

public Q_SLOTS:
    // Sends the record; the request watcher closes the dialog when it has ended.
    void accept() override;

private:
    void loadFromDevice();
    void updateDeviceTypeDisplay(int deviceTypeId);
    void updateFlagLabels(int deviceTypeId);

    QVector<QCheckBox *> m_flagBoxes;
    QVector<QLabel *> m_flagLabels;
    QPointer<Ost::Device> m_device;
    const Ost::DeviceConfigRepo *m_repository;
    const Tav::VendorTable *m_vendors;
    QLabel *m_connLabel = nullptr;
    QSpinBox *m_deviceIdBox = nullptr;
    QLineEdit *m_deviceIdDisplay = nullptr;
    QSpinBox *m_serialNumberSpinBox = nullptr;
    QSpinBox *m_vidBox = nullptr;
    QLineEdit *m_vidDisplay = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
