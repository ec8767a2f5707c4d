#pragma once

// Edits the model id, model name and vendor serial of each component of one device and writes the changed
// model-info records back, one device-data write per edited component. Run modally for an online device.

#include "core/device/requests/abstractrequest.h"
#include "ui/kit/waitcursor.h"
#include "ui/manager/settings/devicewritedialog.h"

#include <QPointer>

class QDialogButtonBox;
class QTableView;
class ModelInfoTableModel;

namespace Ost {
class Device;
}

class ModelInfoDialog : public DeviceWriteDialog
{
    Q_OBJECT
public:
    // The device is not owned.
    explicit ModelInfoDialog(Ost::Device *device, QWidget *parent = nullptr);

    ModelInfoTableModel *model() const { return m_model; }

public Q_SLOTS:
    // Sends the edited records; the dialog closes when the last write has ended or at the first failure.
    void accept() override;
    void updateOkButton();
    void onRequestFinished();
    void onRequestFailed(Ost::AbstractRequest::FailureReason reason);

private:
    QTableView *m_table = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QPointer<Ost::Device> m_device;
    ModelInfoTableModel *m_model = nullptr;
    int m_runningRequests = 0;
    bool m_failed = false;
    OstGui::WaitCursor m_waitCursor;
};
