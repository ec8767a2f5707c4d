#pragma once

// Sets a new four-digit PIN on one device's front panel, and may lock its screen at once. The device gets the
// screen-lock record with a digest of the PIN, never the digits.

#include "core/device/requests/abstractrequest.h"
#include "ui/kit/waitcursor.h"
#include "ui/manager/settings/devicewritedialog.h"

#include <QPointer>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace Ost {
class Device;
}

namespace Zos {

class SetPasswordDialog : public DeviceWriteDialog
{
    Q_OBJECT
public:
    // The device is not owned; deleted while the record is on its way, the dialog reports the request
    // aborted.
    explicit SetPasswordDialog(Ost::Device *device, QWidget *parent = nullptr);

public Q_SLOTS:
    // Sends the record; the dialog closes when the device has answered either way.
    void accept() override;

private:
    enum class Entry
    {
        Empty,
        Incomplete,
        Match,
        Mismatch
    };

    void setEcho(bool visible);
    void check();
    void onFailed(Ost::AbstractRequest::FailureReason reason);

    QPointer<Ost::Device> m_device;
    // For the failure text once the device is gone.
    QString m_deviceName;
    QLabel *m_explanationLabel = nullptr;
    QLineEdit *m_pwEdit1 = nullptr;
    QLineEdit *m_pwEdit2 = nullptr;
    QCheckBox *m_showPasswdBox = nullptr;
    QCheckBox *m_lockScreenBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    OstGui::WaitCursor m_waitCursor;
};

} // namespace Zos
