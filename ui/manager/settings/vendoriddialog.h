#pragma once

// Moves a device to another vendor: one vendor-extension record with the device's own flags, type id and
// serial number and the vendor chosen from the vendor table.

#include "ui/manager/settings/devicewritedialog.h"

#include <QPointer>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace Ost {
class Device;
}

namespace Tav {
struct VendorTable;
}

class VendorIdDialog : public DeviceWriteDialog
{
    Q_OBJECT
public:
    // Nothing is owned; a null vendor table counts as an empty one.
    VendorIdDialog(Ost::Device *device, const Tav::VendorTable *vendors, QWidget *parent = nullptr);

public Q_SLOTS:
    // Sends the record; the request watcher closes the dialog when it has ended.
    void accept() override;

private:
    void updateOkButton();
    // The selected item's vendor id; -1 when no item is selected.
    int selectedVendor() const;

    QPointer<Ost::Device> m_device;
    const Tav::VendorTable *m_vendors;
    QLabel *m_headerLabel = nullptr;
    QLineEdit *m_currentVendorDisplay = nullptr;
    QComboBox *m_vendorSelector = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
