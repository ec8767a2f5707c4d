#pragma once

#include "core/device/protocol/abstractheader.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/devicecommand.h"

#include <QHostAddress>
#include <QObject>

namespace Ost {

// The transport that carries device commands and reports what became of them. Requests reach it only through
// queued calls of "queueCmd" and "cancelCmd" by name, so that the call lands in the transport's thread.
// BasicHeader is no registered meta type: connect receivedNonResponse and actionGlitch directly.
class DeviceCommunicator : public QObject
{
    Q_OBJECT
public:
    explicit DeviceCommunicator(QObject *parent = nullptr);
    ~DeviceCommunicator() override;

    // Registers the meta types that travel through queued calls and signals of the device code; idempotent.
    static void registerMetaTypes();

Q_SIGNALS:
    void cmdSent(Ost::DeviceCommand cmd);
    void cmdTimedOut(Ost::DeviceCommand cmd);
    // Block-transfer progress, 0 to 1.
    void cmdProgressed(Ost::DeviceCommand cmd, double progress);
    void receivedResponse(Ost::DeviceCommand cmd, Ost::AbstractHeaderPtr header, QByteArray blockData);
    void receivedNonResponse(Ost::BasicHeader header);
    void actionGlitch(Ost::BasicHeader header);

public Q_SLOTS:
    virtual void queueCmd(Ost::DeviceCommand cmd) = 0;
    virtual void cancelCmd(Ost::DeviceCommand cmd) = 0;
    // Pins the route to a device while live-mode pulsing runs; nothing by default.
    virtual void lockIp(QHostAddress address);
    virtual void unlockIp(QHostAddress address);
};

} // namespace Ost
