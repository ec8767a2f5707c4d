/*
 * Reads a device's data, submits an entry or raw bytes, and asks for the active preset. The read
 * request builds its commands in the constructor and only queues them in send, while the
 * submission builds them in send from all of the device's factories. Both take the number of
 * commands as the number of answers to wait for, and without any command they fail with
 * ProcessingError on the next turn of the event loop. Answers are decoded by separate reader
 * functions, and the handlers act on the error or result these report.
 */
#include "core/device/requests/devicedatarequests.h"

#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/protocol/deviceanswers.h"

#include <QDebug>

namespace Ost {

namespace {

// The digits are not padded: 255 gives 0xff.
QString prefixedHex(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

} // namespace

RetrieveDeviceDataRequest::RetrieveDeviceDataRequest(AbstractDeviceCommandFactory *factory,
                                                     DeviceCommunicator *communicator)
    : BasicRequest(communicator)
{
    setMaxAnswerSize(MaxAnswerSize);
    // The factory may be another connection's by the time the request is sent, or gone.
    if (factory) {
        m_commands = factory->retrieveDeviceData();
        m_targetAddress = factory->connectionInfo().address();
    }
}

// A null device yields no factory and so no commands; as there is then no target to watch either,
// send ends in ProcessingError rather than Aborted.
RetrieveDeviceDataRequest::RetrieveDeviceDataRequest(DirectlyConnectedDevice *device)
    : RetrieveDeviceDataRequest(device ? device->commandFactory() : nullptr,
                                device ? device->communicator() : nullptr)
{
    m_uniqueId = device ? device->uniqueId() : 0;
    watchTarget(device);
}

void RetrieveDeviceDataRequest::send()
{
    if (failIfTargetGone())
        return;
    // Reports arrive through the event loop, so no answer is counted before the loop below has
    // queued every command.
    m_expectedAnswers = m_commands.size();
    for (const DeviceCommand &cmd : qAsConst(m_commands))
        queueCommand(cmd);
    if (m_commands.isEmpty())
        endLater([this] { fail(ProcessingError); });
}

void RetrieveDeviceDataRequest::handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData)
{
    // An answer that came without a block transfer has its data in the header's payload.
    const QByteArray data = blockData.isEmpty() ? header->payload() : blockData;
    const DeviceDataAnswer answer = readDeviceDataAnswer(data, header->protocolVersion());
    switch (answer.error) {
    case DeviceDataAnswer::TooSmall:
        qWarning() << "Size of received data is too small:" << answer.size;
        fail(ProcessingError);
        return;
    case DeviceDataAnswer::UnsupportedFlags:
        // With no supported bits, nonzero flags make checkFlags fail the request itself, so no
        // fail follows here.
        checkFlags(answer.flags, {});
        return;
    default:
        break;
    }
    // Version 0 answers add no extension, so extensions and entries share an index only if no such
    // answer is among them.
    if (header->protocolVersion() != 0)
        m_extensions.append(answer.extension);
    // An id of 0 means the device is not known yet: the first answer sets it and later ones must
    // match. After an answer from 0x1a, one from 0x2b fails the request.
    if (m_uniqueId == 0) {
        m_uniqueId = header->uniqueId();
    } else if (header->uniqueId() != m_uniqueId) {
        qWarning().noquote() << "The request sent to" << prefixedHex(m_uniqueId) << "was answered by"
                             << prefixedHex(header->uniqueId()) << ". Is there an IP conflict?";
        fail(ProcessingError);
        return;
    }
    // Looked at only after the unique id, so an answer from another device is logged as such even
    // if its name is invalid too.
    if (answer.error == DeviceDataAnswer::InvalidName) {
        qWarning() << "Received invalid data.";
        fail(ProcessingError);
        return;
    }
    m_entries.appendEntry(answer.entry);
    // Equality is enough, because BasicRequest passes on only answers to commands still pending,
    // each of them once.
    if (++m_receivedAnswers == m_expectedAnswers)
        finish();
}

SubmitDeviceDataRequest::SubmitDeviceDataRequest(Device *device, const QByteArray &entry,
                                                 const QByteArray &bytes, quint8 component)
    : BasicRequest(device ? device->communicator() : nullptr), m_device(device), m_entry(entry),
      m_bytes(bytes), m_raw(false), m_component(component)
{
    watchTarget(device);
}

// The raw form still needs an entry of full size, because send passes one to the device and the
// factory in both forms; m_raw tells the factory which form it gets.
SubmitDeviceDataRequest::SubmitDeviceDataRequest(Device *device, const QByteArray &bytes, quint8 component)
    : BasicRequest(device ? device->communicator() : nullptr), m_device(device),
      m_entry(DeviceData::EntrySize, '\0'), m_bytes(bytes), m_raw(true), m_component(component)
{
    watchTarget(device);
}

Device *SubmitDeviceDataRequest::device() const
{
    return m_device;
}

void SubmitDeviceDataRequest::send()
{
    m_expectedAnswers = 0;
    if (failIfTargetGone())
        return;
    // A null device gives an empty list, which leads to the deferred failure at the end.
    const QList<AbstractDeviceCommandFactory *> factories =
        m_device ? m_device->commandFactories() : QList<AbstractDeviceCommandFactory *>();
    for (int i = 0; i < factories.size(); ++i) {
        // The index belongs to factories.at(i), so the device can supply a different entry for
        // each factory.
        const QByteArray entry = m_device->deviceDataEntryForSubmission(m_entry, i);
        const QList<DeviceCommand> commands =
            factories.at(i)->submitDeviceData(entry, m_bytes, m_raw, m_component);
        for (const DeviceCommand &cmd : commands)
            queueCommand(cmd);
        // Summed over the factories: two factories with two commands each make the request wait
        // for four answers.
        m_expectedAnswers += commands.size();
    }
    if (m_expectedAnswers == 0)
        endLater([this] { fail(ProcessingError); });
}

void SubmitDeviceDataRequest::handleResponse(const AbstractHeaderPtr &, const QByteArray &)
{
    if (++m_receivedAnswers == m_expectedAnswers)
        finish();
}

ActivePresetIdRequest::ActivePresetIdRequest(Device *device) : DeviceRequest(device) {}

QList<DeviceCommand> ActivePresetIdRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    return {factory->activePresetId()};
}

void ActivePresetIdRequest::handleResponse(const AbstractHeaderPtr &header, const QByteArray &)
{
    // Reads the header's payload and ignores block data; the protocol version is passed along for
    // the reader to interpret it.
    const ActivePresetAnswer answer = readActivePresetAnswer(header->payload(), header->protocolVersion());
    if (!answer.ok) {
        qWarning() << "Size of received msg too small" << answer.size;
        fail(ProcessingError);
        return;
    }
    // All three results are set before finish, so a receiver of finished sees them together.
    m_active = answer.active;
    m_base = answer.base;
    m_dirty = answer.dirty;
    finish();
}

} // namespace Ost
