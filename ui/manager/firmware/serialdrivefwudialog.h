#pragma once

// Firmware update of an older serial device through the USB drive it presents in update mode: checks the
// image, switches the device over its serial port, watches the mounted volumes for the drive and replaces
// the firmware on it, telling each step in the dialog's label.

#include "ui/manager/firmware/drivevolumes.h"

#include <QDialog>
#include <QList>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QTimer;

namespace Ost {
class DeviceCommunicator;
}

namespace Tav {
class DeviceManager;
}

class SerialDriveFwuDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 50;
    static constexpr int PollTicks = 200;
    // The drive the device presents: its label, and a total size below this many bytes.
    static constexpr qint64 DriveSizeLimit = 500000;

    explicit SerialDriveFwuDialog(QWidget *parent = nullptr);
    ~SerialDriveFwuDialog() override;

    void setPollInterval(int ms);
    void setPollTicks(int ticks) { m_pollTicks = ticks; }

    // Runs the procedure and the dialog modally for the image at path, the device on the serial port at
    // portLocation (empty: none) reached through the serial communicator. True only when the image was
    // copied onto the drive.
    bool run(const QString &path, const QString &portLocation, Ost::DeviceCommunicator *serial);
    // The same through the device manager's serial communicator.
    bool run(const QString &path, const QString &portLocation, Tav::DeviceManager *deviceManager);

public Q_SLOTS:
    void pollDrives();
    void copyFirmwareToDrive(const QString &rootPath);

private:
    bool refuse(const QString &text);

    QLabel *m_label;
    QDialogButtonBox *m_buttonBox;
    QTimer *m_timer;
    QString m_path;
    int m_countdown = -1;
    int m_pollTicks = PollTicks;
    QList<DriveVolume> m_known;
    bool m_copied = false;
};
