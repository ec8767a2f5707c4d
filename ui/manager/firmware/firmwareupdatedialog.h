#pragma once

// The modal dialog in which one identified firmware uploader sends its file to one device: a note before the
// start, the uploader's progress and messages during the transfer, Close at the end. While the uploader is
// busy, Escape and the window's close button do nothing, since breaking off may leave the device unusable,
// and a quit of the program waits for the upload's end.

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class UploadQuitNote;

namespace Ost {
class DirectlyConnectedDevice;
class FirmwareUploader;
struct FirmwareVersionNumber;
} // namespace Ost

class FirmwareUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    // Neither the uploader nor the device is owned; the uploader must outlive the dialog's run, and the
    // caller deletes it after the dialog has closed. A device deleted before the start ends the upload as
    // aborted.
    FirmwareUpdateDialog(Ost::FirmwareUploader *uploader, Ost::DirectlyConnectedDevice *device,
                         QWidget *parent = nullptr);
    ~FirmwareUpdateDialog() override;

    // Words the dialog as an update, a downgrade or a reinstall of the device's current firmware.
    void setTargetVersion(const Ost::FirmwareVersionNumber &version);

public Q_SLOTS:
    // Ignored while the uploader is busy.
    void reject() override;

private:
    void startUpload();

    Ost::FirmwareUploader *m_uploader;
    QPointer<Ost::DirectlyConnectedDevice> m_device;
    QLabel *m_label;
    QProgressBar *m_progress;
    QPushButton *m_startButton;
    QStackedLayout *m_pages;
    UploadQuitNote *m_quitNote;
};
