/*
 * Updates a device by copying an image onto the drive it shows after a switch command. run()
 * checks the file and the connection, sends the command, remembers the volumes already mounted and
 * starts a timer before it opens the dialog. Each tick of pollDrives() looks for a new matching
 * volume and either copies the image or counts down to a time-out. The copy's outcome is kept in a
 * member, because run() can return it only after the user has closed the dialog.
 */
#include "ui/manager/firmware/serialdrivefwudialog.h"

#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/transport/connectioninfo.h"
#include "core/device/transport/devicecommunicator.h"
#include "core/device/transport/slipdataexchanger.h"
#include "core/preset/outsidefile.h"
#include "logic/devices/devicemanager.h"
#include "ui/kit/userdialogs.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

namespace {

const QString driveLabel = QStringLiteral("KYR FWU");
const QString driveFirmware = QStringLiteral("firmware.bin");
const QString newFirmware = QStringLiteral("new firmware (PLEASE DON'T TOUCH THIS DRIVE)");

// The image header's checksum: its first eight little-endian words add up to zero.
bool hasImageHeader(QFile &file)
{
    const QByteArray head = file.read(32);
    if (head.size() < 32)
        return false;
    quint32 sum = 0;
    // The sum wraps at 32 bits, which the checksum relies on: the words 0xFFFFFFFF and 1 with six
    // zeros add up to 0.
    for (int i = 0; i < 8; ++i)
        sum += qFromLittleEndian<quint32>(head.constData() + 4 * i);
    return sum == 0;
}

} // namespace

SerialDriveFwuDialog::SerialDriveFwuDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SerialDriveFwuDialog"));
    resize(313, 116);
    setWindowTitle(tr("KYR Firmware Update"));
    auto *layout = new QVBoxLayout(this);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_label = new QLabel(tr("What is happening right now?"), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_timer = new QTimer(this);
    m_timer->setInterval(PollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &SerialDriveFwuDialog::pollDrives);
}

SerialDriveFwuDialog::~SerialDriveFwuDialog() = default;

void SerialDriveFwuDialog::setPollInterval(int ms)
{
    m_timer->setInterval(ms);
}

// Shows the error in the same dialog and blocks until it is closed. The constant false lets run()
// return the call directly.
bool SerialDriveFwuDialog::refuse(const QString &text)
{
    m_label->setText(text);
    OstGui::userDialogs().exec(this);
    return false;
}

bool SerialDriveFwuDialog::run(const QString &path, const QString &portLocation,
                               Ost::DeviceCommunicator *serial)
{
    // The dialog object can be run again, so an earlier success must not leak into this result.
    m_copied = false;
    QFile file(path);
    if (!Ost::openOutsideFile(file, Ost::maxFirmwareFileBytes))
        return refuse(tr("ERROR: I cannot open the firmware file."));
    if (!hasImageHeader(file))
        return refuse(tr("ERROR: I cannot identify this file as a valid KYR firmware."));
    // Only the header was needed here; the copy opens the image again by its path, so the file has
    // to stay in place until then.
    file.close();
    if (portLocation.isEmpty() || !serial)
        return refuse(tr("ERROR: I cannot connect to the device."));

    m_path = path;
    m_label->setText(
        tr("Device is now being updated. There may be OS dialogues popping up and asking you what "
           "to do with the newly connected device. Please ignore or close them. <b>Interference of "
           "the update process may break the device!</b>"));
    const Ost::ConnectionInfo port = Ost::ConnectionInfo::fromPortLocation(portLocation);
    qDebug() << "Triggering FWU on" << port.portName() << "file is" << path;
    // Addressed to all components; nothing waits for an answer, a device that does not react shows as the
    // time-out of the poll.
    Ost::V2DeviceCommandFactory factory(1, port, 0);
    serial->queueCmd(factory.switchToFirmwareUpdate(false));

    // Whatever is mounted now is ruled out as the device's drive, even if its label and size would
    // match.
    m_known = driveVolumes().mountedVolumes();
    // Keeps the Close button out of reach during the wait; each way in which polling ends enables
    // it again.
    m_buttonBox->setEnabled(false);
    // With the defaults of 200 ticks at 50 ms the wait lasts about ten seconds.
    m_countdown = m_pollTicks;
    m_timer->start();
    OstGui::userDialogs().exec(this);
    // Closed while waiting: the wait ends with the dialog.
    m_timer->stop();
    return m_copied;
}

bool SerialDriveFwuDialog::run(const QString &path, const QString &portLocation,
                               Tav::DeviceManager *deviceManager)
{
    // A null manager becomes a null communicator, which the other overload answers with its
    // connection error.
    return run(path, portLocation, deviceManager ? deviceManager->slipDataExchanger() : nullptr);
}

void SerialDriveFwuDialog::pollDrives()
{
    for (const DriveVolume &volume : driveVolumes().mountedVolumes()) {
        if (m_known.contains(volume))
            continue;
        // All three conditions must hold at the volume's first sighting. The size limit is
        // exclusive: 499999 bytes pass, 500000 do not.
        if (volume.name == driveLabel && volume.bytesTotal < DriveSizeLimit && volume.ready) {
            // Stopped before the copy so that no later tick can start a second one.
            m_timer->stop();
            copyFirmwareToDrive(volume.rootPath);
            // The copy is synchronous, so the button comes back only once it has succeeded or
            // failed.
            m_buttonBox->setEnabled(true);
            return;
        }
        // Another drive, or this one too large or not ready when first seen: never looked at again.
        m_known.append(volume);
    }
    // Counts only ticks that found no drive. A start value of 1 therefore gives up after a single
    // unsuccessful poll.
    if (--m_countdown <= 0) {
        m_timer->stop();
        m_label->setText(tr("ERROR: I could not detect any device being switched to firmware update mode."));
        m_buttonBox->setEnabled(true);
    }
}

void SerialDriveFwuDialog::copyFirmwareToDrive(const QString &rootPath)
{
    QDir root(rootPath);
    // QDir::remove() also fails when the file does not exist, so a drive without it is left
    // untouched and the update ends here with run() returning false.
    if (!root.remove(driveFirmware)) {
        m_label->setText(tr("ERROR: I failed removing the old firmware from the device."));
        return;
    }
    // QFile::copy() does not overwrite: a file already present under the target name makes it
    // fail.
    m_copied = QFile::copy(m_path, root.filePath(newFirmware));
    m_label->setText(m_copied
                         ? tr("The new firmware has successfully been copied to the device. To finish the "
                              "update process, please reboot the device.")
                         : tr("ERROR: I failed copying the new firmware to the device."));
}
