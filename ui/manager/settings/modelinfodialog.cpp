/*
 * Shows the table model in a view and turns its edits into device writes. accept() submits one
 * request per edited component and counts them; onRequestFinished() counts them down and closes
 * the dialog at zero, while the first failure ends it with a message. Ok depends on the device
 * being online and the model holding edits, which updateOkButton() checks again after each change
 * of either.
 */
#include "ui/manager/settings/modelinfodialog.h"

#include "core/device/devices/device.h"
#include "core/device/requests/devicedatarequests.h"
#include "ui/kit/userdialogs.h"
#include "ui/manager/settings/modelinfodelegates.h"
#include "ui/manager/settings/modelinfotablemodel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

ModelInfoDialog::ModelInfoDialog(Ost::Device *device, QWidget *parent)
    : DeviceWriteDialog(parent), m_device(device)
{
    setObjectName(QStringLiteral("ModelInfoDialog"));
    resize(400, 300);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("modelInfoTable"));
    m_table->horizontalHeader()->setStretchLastSection(true);
    verticalLayout->addWidget(m_table);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &ModelInfoDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &ModelInfoDialog::reject);

    m_model = new ModelInfoTableModel(device, this);
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(ModelInfoTableModel::ModelIdColumn, new ModelIdDelegate(this));
    m_table->setItemDelegateForColumn(ModelInfoTableModel::VendorSerialColumn,
                                      new VendorSerialDelegate(this));

    setWindowTitle(tr("Model Info for \"%1\"").arg(device ? device->name() : QString()));
    if (device)
        connect(device, &Ost::Device::onlineStateChanged, this, &ModelInfoDialog::updateOkButton);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ModelInfoDialog::updateOkButton);
    // Must come after the model and the button box are set, since it reads both. There are no
    // edits yet, so Ok starts disabled.
    updateOkButton();
}

void ModelInfoDialog::updateOkButton()
{
    // The QPointer turns null when the device is deleted, and Ok is then disabled at the next
    // check.
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(m_device && m_device->isOnline() && m_model->hasChanges());
}

void ModelInfoDialog::accept()
{
    const QMap<int, Ost::ModelInfoRecord> edited = m_model->editedRecords();
    if (!m_device || edited.isEmpty() || m_runningRequests > 0)
        return;
    m_waitCursor.show();
    // A second Ok would send every record again.
    m_buttonBox->setEnabled(false);
    for (auto it = edited.cbegin(); it != edited.cend(); ++it) {
        // The map key is the table row, which is also the component number the write is addressed
        // to.
        Ost::AbstractRequest *request =
            holdUntilEnd(m_device->submitDeviceInfoRequest(it->toByteArray(), quint8(it.key())));
        ++m_runningRequests;
        connect(request, &Ost::AbstractRequest::failed, this, &ModelInfoDialog::onRequestFailed);
        connect(request, &Ost::AbstractRequest::finished, this, &ModelInfoDialog::onRequestFinished);
    }
}

void ModelInfoDialog::onRequestFinished()
{
    if (m_failed)
        return;
    // With three writes the counter goes from 3 to 2 to 1 to 0, and only the last end gets past
    // this line.
    if (--m_runningRequests > 0)
        return;
    m_waitCursor.restore();
    close();
}

void ModelInfoDialog::onRequestFailed(Ost::AbstractRequest::FailureReason reason)
{
    m_waitCursor.restore();
    if (m_failed)
        return;
    // Set before the message is shown: results of other writes that arrive meanwhile then neither
    // close the dialog nor open a second message.
    m_failed = true;
    OstGui::userDialogs().messageBox(
        QMessageBox::Critical, this, tr("Error Setting Model Info"),
        tr("Something went wrong while trying to assign new model data to \"%1\":\n%2")
            .arg(m_device ? m_device->name() : QString(), Ost::AbstractRequest::failureReasonText(reason)),
        QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    // Ends at the first failure even while other writes still run.
    done(QDialog::Rejected);
}
