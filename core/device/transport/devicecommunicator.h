#pragma once

#include "core/device/protocol/abstractheader.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/devicecommand.h"
#include "core/device/transport/connectioninfo.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>

namespace Ost {

// The transport that carries device commands and reports what became of them. Requests reach it only through
// queued calls of "queueCmd" and "cancelCmd" by name, so that the call lands in the transport's thread.
// BasicHeader is no registered meta type: connect receivedNonResponse and actionGlitch directly.
class DeviceCommunicator : public QObject
{
    Q_OBJECT
public:
    // What became of one command, as a routed receiver gets it.
    struct CommandReport
    {
        enum Kind
        {
            Sent,
            TimedOut,
            Progressed,
            Response,
            Refused
        };
        Kind kind = Sent;
        DeviceCommand cmd;
        double progress = 0.0;
        AbstractHeaderPtr header;
        QByteArray blockData;
    };
    using ReportHandler = std::function<void(const CommandReport &)>;

    explicit DeviceCommunicator(QObject *parent = nullptr);
    ~DeviceCommunicator() override;

    // Registers the meta types that travel through queued calls and signals of the device code; idempotent.
    static void registerMetaTypes();

    // Hands the reports of commands equal to cmd to the handler, in the receiver's thread: queued, except a
    // Sent report in the communicator's own thread, which comes at once. A queued report runs in the sender's
    // log scope it was made in (see SenderLogScope), so that what its handler logs about the answer counts
    // against that sender. A report costs one look-up and reaches only the receivers of its command, however
    // many commands are out. Until unrouted or the receiver is destroyed; a second route of the same command
    // and receiver is ignored. Any thread.
    void routeCommand(const DeviceCommand &cmd, QObject *receiver, ReportHandler handler);
    void unrouteCommand(const DeviceCommand &cmd, QObject *receiver);
    int routedCommandCount() const;

    // Where the datagram came from that receivedNonResponse or actionGlitch reports: set by the transports
    // while they emit either, empty otherwise (a communicator inside the program says nothing).
    ConnectionInfo reportedConnection() const { return m_reportedConnection; }

Q_SIGNALS:
    void cmdSent(Ost::DeviceCommand cmd);
    void cmdTimedOut(Ost::DeviceCommand cmd);
    // The device's answer could not be taken; the command is over (see AbstractDataExchanger).
    void cmdRefused(Ost::DeviceCommand cmd);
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

protected:
    // Emit receivedNonResponse and actionGlitch with the connection the datagram came from.
    void reportNonResponse(const BasicHeader &header, const ConnectionInfo &from);
    void reportActionGlitch(const BasicHeader &header, const ConnectionInfo &from);

private:
    void deliver(const CommandReport &report);

    ConnectionInfo m_reportedConnection;

    struct Routes;
    std::unique_ptr<Routes> m_routes;
};

} // namespace Ost
