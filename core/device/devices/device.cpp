/*
 * Answers identity questions from the virtual deviceData() and builds commands in lambdas that
 * receive a command factory, so the callers need not know the protocol version. The recall and
 * erase requests are configured first and sent last; the firmware-update and live-command ones are
 * left for the caller to send. Submissions go through the subclass's create methods, and they rely
 * on the converter and preprocessor the subclass installed through the protected setters.
 */
#include "core/device/devices/device.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/device/transport/devicecommunicator.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include <QDebug>

namespace Ost {

Device::Device(QObject *parent) : QObject(parent) {}

Device::~Device() = default;

QString Device::name() const
{
    return deviceData().name();
}

int Device::deviceClassVersion() const
{
    return 1;
}

// Fallback for a subclass that has no id of its own to report.
quint32 Device::uniqueId() const
{
    return 0xFFFFFFFF;
}

void Device::handleAncillaryNotification(const AbstractHeaderPtr &) {}

bool Device::isOnline() const
{
    const QBitArray states = onlineStates();
    return states.count(true) == states.size();
}

DeviceTypeId Device::deviceTypeId() const
{
    return deviceData().deviceTypeId();
}

FirmwareVersionNumber Device::firmwareVersion() const
{
    return deviceData().firmwareVersion();
}

QString Device::toString() const
{
    return QStringLiteral("\"%1\" (uid=0x%2, dti=0x%3, fw=%4)")
        .arg(name())
        .arg(uniqueId(), 0, 16)
        .arg(quint32(deviceTypeId()), 0, 16)
        .arg(firmwareVersion().toString());
}

// The address is read at the time of the call, so a lock and its unlock name the same address only
// if the connection has not changed in between. Without a communicator both do nothing.
void Device::lockIp()
{
    if (DeviceCommunicator *comm = communicator())
        comm->lockIp(connectionInfo().address());
}

void Device::unlockIp()
{
    if (DeviceCommunicator *comm = communicator())
        comm->unlockIp(connectionInfo().address());
}

void Device::holdConnection()
{
    ++m_connectionHolds;
}

void Device::releaseConnection()
{
    // With two holds the first release goes from 2 to 1 silently and the second reaches 0 and
    // emits. A release without a hold leaves the count at 0 and emits nothing.
    if (m_connectionHolds > 0 && --m_connectionHolds == 0)
        Q_EMIT connectionReleased(this);
}

SimpleCommandRequest *Device::recallPresetRequest(const Index &index, int flags)
{
    auto *request = new SimpleCommandRequest(this, [index, flags](AbstractDeviceCommandFactory *f) {
        return QList<DeviceCommand>{f->recallPreset(index, quint8(flags))};
    });
    request->setTimeout(RecallTimeoutMs);
    request->send();
    return request;
}

SimpleCommandRequest *Device::eraseRequest(int flags)
{
    auto *request =
        new SimpleCommandRequest(this, [flags](AbstractDeviceCommandFactory *f) { return f->erase(flags); });
    request->setTimeout(EraseTimeoutMs);
    // The branches exclude each other and the first match wins: flags 6 announce a possible
    // controller list change but do not refresh the active preset. Bits 2 and 1 are followed up
    // after a failure too, whereas the resync in the last branch needs a successful erase. The
    // connections are made before send() so that no outcome is missed.
    if (flags & 4) {
        connect(request, &AbstractRequest::finished, this, &Device::cusConListChangePossible);
        connect(request, &AbstractRequest::failed, this, &Device::cusConListChangePossible);
    } else if (PresetListSyncer *syncer = m_syncer; syncer && (flags & 2)) {
        connect(request, &AbstractRequest::finished, syncer, &PresetListSyncer::refreshActivePreset);
        connect(request, &AbstractRequest::failed, syncer, &PresetListSyncer::refreshActivePreset);
    } else if (m_syncer) {
        connect(request, &AbstractRequest::finished, m_syncer, &PresetListSyncer::resync);
    }
    request->send();
    return request;
}

SimpleCommandRequest *Device::switchToFirmwareUpdateRequest(bool on)
{
    auto *request = new SimpleCommandRequest(this, [on](AbstractDeviceCommandFactory *f) {
        return QList<DeviceCommand>{f->switchToFirmwareUpdate(on)};
    });
    request->fixLocalIp();
    return request;
}

SubmitDeviceDataRequest *Device::submitDeviceDataRequest(const DeviceData &data, quint8 component)
{
    return createSubmitDeviceDataRequest(data, QByteArray(), false, component);
}

SubmitDeviceDataRequest *Device::submitDeviceInfoRequest(const QByteArray &bytes, quint8 component)
{
    // With raw set, DirectlyConnectedDevice sends just the bytes and ignores the device data
    // passed here.
    return createSubmitDeviceDataRequest(deviceData(), bytes, true, component);
}

SubmitPresetRequest *Device::submitPreset(const DPreset *preset, const Index &index)
{
    QVector<QByteArray> images;
    try {
        // Missing input is thrown so that it shares the path of an export failure: logged below,
        // then turned into a request with an empty image list. The caller therefore gets a request
        // object instead of an exception.
        if (!preset || !m_converter)
            throw PresetIncompatible(QString(), name(), QStringLiteral("no preset or no binary converter"));
        images = m_converter->exportPresetImages(*preset, m_preprocessor, deviceData());
    } catch (const std::exception &e) {
        // Not only an incompatible preset: any export failure is reported through the failing request.
        qWarning().noquote() << toString() << ":" << e.what();
        images.clear();
    }
    return createSubmitPresetRequest(images, index);
}

DeviceModelKey DeviceModelKey::fromDevice(const Device *device)
{
    if (!device)
        return {};
    return fromDeviceData(device->deviceData(), device->deviceDataExtensions());
}

// Accepts null as well, since fromDevice then yields a default key.
QString DeviceModelKey::describeDevice(const Device *device)
{
    return fromDevice(device).toString();
}

SimpleCommandRequest *Device::liveCmdsRequest(Device *device, const LiveCmdGroup &group)
{
    // The group is captured by value because the request is sent later, when the caller's group
    // may be gone.
    return new SimpleCommandRequest(device, [group](AbstractDeviceCommandFactory *f) {
        auto *v2 = dynamic_cast<V2DeviceCommandFactory *>(f);
        if (!v2)
            return QList<DeviceCommand>();
        BasicHeader header;
        header.setFlag(BasicHeader::EXP);
        header.setComponent(254);
        // An empty group leaves the header's default type. Type 1 is the number
        // DirectlyConnectedDevice reads as LiveCmdsMsg when a device sends live commands itself.
        if (!group.isEmpty())
            header.setType(1);
        header.appendBytes(group.toBytes());
        return QList<DeviceCommand>{v2->makeCommand(header)};
    });
}

} // namespace Ost
