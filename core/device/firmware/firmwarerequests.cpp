/*
 * Builds the commands for reading bootloader versions and for sending an image, and counts the
 * answers to decide when each request is done. Both requests finish when the count reaches
 * expectedAnswers. The version request also cuts a fixed-size record out of each answer, from
 * which the version getters decode on demand.
 */
#include "core/device/firmware/firmwarerequests.h"

#include "core/device/devices/device.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/preset/outsidefile.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

namespace Ost {

namespace {

constexpr quint8 FirmwareVersionMsg = 2;
constexpr int VersionPayloadBuffer = 70;
constexpr int VersionRecordOffset = 2;
constexpr int VersionRecordSize = 12;

// The offset counts from the start of the payload, while a record starts at payload byte 2. Offset
// 6 therefore reads record bytes 4 to 7 and offset 10 reads bytes 8 to 11, the last four of the
// 12. An index without a record gives a default-constructed version.
FirmwareVersionNumber versionAt(const QList<QByteArray> &records, int i, int offset)
{
    if (i < 0 || i >= records.size())
        return FirmwareVersionNumber();
    return FirmwareVersionNumber(
        qFromLittleEndian<quint32>(records.at(i).constData() + offset - VersionRecordOffset));
}

} // namespace

FirmwareUploadRequest::FirmwareUploadRequest(Device *device, int mode, const QByteArray &image, int component)
    : DeviceRequest(device), m_mode(mode), m_component(component), m_image(image)
{
}

FirmwareUploadRequest *FirmwareUploadRequest::fromFile(Device *device, const QString &path, int mode,
                                                       int component)
{
    QByteArray image;
    QString why;
    // A read failure is only logged here; the request is still created, and the caller learns of
    // the failure when it is sent.
    if (!tryReadOutsideFile(path, maxFirmwareFileBytes, &image, &why))
        qWarning().noquote() << "Firmware image" << path << "could not be read:" << why;
    return new FirmwareUploadRequest(device, mode, image, component);
}

QList<DeviceCommand> FirmwareUploadRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    // An empty image would erase a component for nothing: no command, the request fails once sent.
    if (m_image.isEmpty()) {
        qWarning() << "FirmwareUploadRequest: refusing to send an empty image";
        return {};
    }
    // Any mode other than BootloaderMode is sent as firmware.
    return factory->sendFirmware(m_image, m_mode == BootloaderMode, quint8(m_component));
}

void FirmwareUploadRequest::handleResponse(const AbstractHeaderPtr &, const QByteArray &)
{
    if (++m_answers == expectedAnswers())
        finish();
}

double FirmwareUploadRequest::mapProgress(double commandProgress)
{
    // Answered commands count as whole and the current one as a fraction: with 4 answers expected,
    // 1 received and the current command at 0.5, the result is 1.5 / 4 = 0.375. The check avoids a
    // division by zero when no answers are expected.
    const int expected = expectedAnswers();
    return expected > 0 ? (m_answers + commandProgress) / expected : 0.0;
}

FirmwareVersionRequest::FirmwareVersionRequest(Device *device) : DeviceRequest(device) {}

QList<DeviceCommand> FirmwareVersionRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    // makeForEachComponent is called on the version-2 factory type, so the general factory has to
    // be cast first.
    auto *v2 = dynamic_cast<V2DeviceCommandFactory *>(factory);
    if (!v2) {
        qWarning() << "FirmwareVersionRequest needs a version-2 device";
        return {};
    }
    BasicHeader h;
    h.setType(FirmwareVersionMsg);
    h.setFlag(BasicHeader::EXP);
    h.setFlag(BasicHeader::REQ);
    h.appendBytes(QByteArray::fromHex("01000000"));
    // One header serves as the pattern for the commands to all components, and each answer adds
    // one record.
    return v2->makeForEachComponent(h);
}

void FirmwareVersionRequest::handleResponse(const AbstractHeaderPtr &header, const QByteArray &)
{
    if (header->protocolVersion() != 1) {
        qCritical() << "Received answer in unsupported protocol version" << header->protocolVersion();
        // Its command is gone from the pending list, so the answers could never add up.
        fail(ProcessingError);
        return;
    }
    // Cutting and zero-padding to 70 bytes makes every record exactly 12 bytes long, which
    // versionAt relies on because it does not check the record's length. A payload of only 6
    // bytes, for example, gives zeros for both versions instead of a read past the end.
    QByteArray buffer = header->payload().left(VersionPayloadBuffer);
    buffer.append(QByteArray(VersionPayloadBuffer - buffer.size(), '\0'));
    m_records << buffer.mid(VersionRecordOffset, VersionRecordSize);
    // The record is stored before the count is checked, so the last one is available to whoever
    // reacts to the finish.
    if (++m_answers == expectedAnswers())
        finish();
}

FirmwareVersionNumber FirmwareVersionRequest::currentBootloaderVersion(int i) const
{
    return versionAt(m_records, i, 6);
}

FirmwareVersionNumber FirmwareVersionRequest::requiredBootloaderVersion(int i) const
{
    return versionAt(m_records, i, 10);
}

} // namespace Ost
