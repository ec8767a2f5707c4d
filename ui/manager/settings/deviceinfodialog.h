#pragma once

// What a device reports about itself, and the settings a user may change: name, device type and hardware
// flags, vendor serial and network. "Upload Changes" writes the vendor extension record, the model-info
// record and the device data, in this order and each after the previous one finished, then closes. GUI
// thread.

#include "core/preset/devicedata.h"
#include "ui/manager/settings/devicewritedialog.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;

namespace Ost {
class Device;
}

namespace Tav {
class DCRUniversal;
class DeviceStringValidator;
struct VendorTable;
} // namespace Tav

namespace OstGui {
class NameValidator;
}

class DeviceInfoDialog : public DeviceWriteDialog
{
    Q_OBJECT
public:
    // Nothing is owned; vendors may be null (an empty directory); the repository is kept for later use. A
    // device deleted while the dialog is open fails the upload as aborted.
    DeviceInfoDialog(Ost::Device *device, const Tav::VendorTable *vendors,
                     const Tav::DCRUniversal *repository, QWidget *parent = nullptr);
    ~DeviceInfoDialog() override;

    // Uploads the changes; stays open with a validation text when the network settings cannot be sent.
    void accept() override;

    // Leading one bits of a dotted netmask when all one bits lead, else -1 (also for empty or unreadable
    // text).
    static int prefixLength(const QString &netmask);
    // The text of the feature components that make the input configuration, joined with " + ".
    static QString inputConfigurationText(const Ost::DeviceData &data);

private:
    void updateDeviceTypeText();
    void updateFlagWidgets();
    void loadNetworkSettings();
    bool networkSettingsChanged() const;
    void showUploadButton();
    void onNameEdited();
    void runNextStep();
    void showFailure(int reason);

    QPointer<Ost::Device> m_device;
    QString m_deviceName;
    const Tav::VendorTable *m_vendors;
    const Tav::DCRUniversal *m_repository;
    Tav::DeviceStringValidator *m_nameValidator;
    OstGui::NameValidator *m_vendorTextValidator;
    int m_vendorSerialKind = 0;
    bool m_networkShown = false;

    QGroupBox *m_deviceInfoGroup;
    QGroupBox *m_hwFlagsGroup;
    QGroupBox *m_networkGroup;
    QLineEdit *m_deviceNameLineEdit;
    QLineEdit *m_vendorLineEdit;
    QLineEdit *m_modelLineEdit;
    QLineEdit *m_modelIdLineEdit;
    QSpinBox *m_deviceIdBox;
    QLineEdit *m_deviceTypeLineEdit;
    QLineEdit *m_firmwareVersionLineEdit;
    QLabel *m_serialNoVendorLabel;
    QStackedWidget *m_serialNoVendorStack;
    QSpinBox *m_serialNoVendorNumBox;
    QLineEdit *m_serialNoVendorStringBox;
    QLineEdit *m_serialNoLineEdit;
    QLineEdit *m_inputConfigurationLineEdit;
    QLabel *m_presetLibraryVersionLabel;
    QLineEdit *m_presetLibraryVersionLineEdit;
    QCheckBox *m_ipBox;
    QLineEdit *m_ipEdit;
    QLineEdit *m_netmaskEdit;
    QLineEdit *m_gatewayEdit;
    QLabel *m_validationErrorLabel;
    QDialogButtonBox *m_buttonBox;
    QList<QCheckBox *> m_flagBoxes;
    QList<QLabel *> m_flagLabels;
    QList<bool> m_flagShown;

    // The upload under way: what each step writes, run one after the other.
    struct Upload
    {
        std::optional<QByteArray> vendorExtension;
        std::optional<QByteArray> modelInfo;
        // A number for a record that carries no numeric serial.
        bool modelInfoRefused = false;
        std::optional<Ost::DeviceData> deviceData;
        int step = 0;
    };
    Upload m_upload;
};
