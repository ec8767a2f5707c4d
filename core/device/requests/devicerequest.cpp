/*
 * Turns a device-bound request into the commands of each command factory the device has, and
 * counts them so that subclasses know how many answers to await. send() calls makeCommands() once
 * per factory, stamps the pinned local address on each command if one is set, and queues it. A
 * local address therefore has to be set before send() to have an effect.
 */
#include "core/device/requests/devicerequest.h"

#include "core/device/devices/device.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/transport/devicecommunicator.h"

#include <QDebug>
#include <QThread>

namespace Ost {

DeviceRequest::DeviceRequest(Device *device)
    : BasicRequest(device ? device->communicator() : nullptr), m_device(device)
{
    watchTarget(device);
}

Device *DeviceRequest::device() const
{
    return m_device;
}

void DeviceRequest::send()
{
    m_expectedAnswers = 0;
    if (failIfTargetGone())
        return;
    if (m_device)
        for (AbstractDeviceCommandFactory *factory : m_device->commandFactories()) {
            const QList<DeviceCommand> commands = makeCommands(factory);
            for (DeviceCommand cmd : commands) {
                if (!m_localAddress.isNull())
                    cmd.setLocalAddress(m_localAddress);
                queueCommand(cmd);
            }
            m_expectedAnswers += commands.size();
        }
    // Factories building 1 and 2 commands give 3 expected answers; with 0 no answer would ever
    // come to end the request.
    if (m_expectedAnswers == 0) {
        qWarning() << metaObject()->className() << "built no command";
        endLater([this] { fail(ProcessingError); });
    }
}

void DeviceRequest::fixLocalIp()
{
    const QHostAddress address = m_device ? m_device->connectionInfo().address() : QHostAddress();
    if (address.isNull()) {
        qDebug() << "No IP to retain.";
        return;
    }
    DeviceCommunicator *comm = m_device->communicator();
    QHostAddress local;
    if (comm) {
        // A blocking queued call into the current thread would deadlock, so that case calls
        // directly; from another thread the caller waits until local is filled.
        const auto type =
            comm->thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
        QMetaObject::invokeMethod(comm, "localIpForIpAddr", type, Q_RETURN_ARG(QHostAddress, local),
                                  Q_ARG(QHostAddress, address));
    }
    qDebug() << "Fixing local ip for DeviceRequest to" << local;
    m_localAddress = local;
}

} // namespace Ost
