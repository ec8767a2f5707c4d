/*
 * Simulates a device inside the program, so that requests run through the same communicator
 * signals as with a real one. Commands wait in the communicator's queue until its single-shot
 * timer fires; deliver then takes one, asks the subclass through handlePacket and emits either a
 * response or a timeout. Errors thrown by the handler become response headers carrying an error
 * code. The online flag decides between answer and timeout at the moment of delivery, not when the
 * command is queued.
 */
#include "core/device/devices/mockdevice.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/exception.h"

#include <QDebug>

namespace Ost {

namespace {

// Builds the header of an error answer: RES set, EXP cleared, with the device's own unique id so
// that it reads as coming from this device.
AbstractHeaderPtr mockErrorHeader(quint32 uniqueId, const DeviceErrorCode &code)
{
    auto header = QSharedPointer<BasicHeader>::create();
    header->setFlag(BasicHeader::RES);
    header->setFlag(BasicHeader::EXP, false);
    header->setUniqueId(uniqueId);
    header->setError(code.value());
    return header;
}

} // namespace

MockDeviceError::MockDeviceError(DeviceErrorCode code) : m_code(code), m_what(code.toString().toLatin1()) {}

MockDeviceError::MockDeviceError(int code, const QString &text) : m_code(code), m_what(text.toLatin1()) {}

MockCommunicator::MockCommunicator(MockDevice *device)
    : DeviceCommunicator(device), m_device(device), m_timer(this)
{
    // Single-shot, because each delivery decides itself whether another is due; a repeating timer
    // would keep firing on an empty queue.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &MockCommunicator::deliver);
}

void MockCommunicator::queueCmd(DeviceCommand cmd)
{
    m_queue << cmd;
    // A running timer is left alone, so that a burst of commands does not keep postponing the
    // first answer.
    if (!m_timer.isActive())
        m_timer.start();
}

void MockCommunicator::cancelCmd(DeviceCommand cmd)
{
    // The timer keeps running even if this empties the queue; deliver returns early in that case.
    const int i = m_queue.indexOf(cmd);
    if (i >= 0)
        m_queue.removeAt(i);
}

void MockCommunicator::deliver()
{
    if (m_queue.isEmpty())
        return;
    // Taken off the queue before it is handled, so a cancelCmd from the handler or a listener no
    // longer finds it and cannot remove a wrong entry.
    const DeviceCommand cmd = m_queue.takeFirst();
    // An offline device reports the timeout after the ordinary response delay, without waiting any
    // longer.
    if (!m_device->isOnline()) {
        Q_EMIT cmdTimedOut(cmd);
    } else {
        MockDevice::Response response;
        bool answered = false;
        try {
            response = m_device->handlePacket(cmd);
            answered = true;
        } catch (const MockDeviceError &e) {
            response.header = mockErrorHeader(m_device->uniqueId(), e.errorCode());
        } catch (const Ost::Exception &e) {
            qDebug() << "Mock device answers INTERNAL:" << e.what();
            response.header =
                mockErrorHeader(m_device->uniqueId(), DeviceErrorCode(DeviceErrorCode::Internal));
        } catch (const std::exception &e) {
            // A faulty demo device must not end the program.
            qWarning() << "Mock device packet handler threw" << e.what() << "- answered as INTERNAL";
            response.header =
                mockErrorHeader(m_device->uniqueId(), DeviceErrorCode(DeviceErrorCode::Internal));
        }
        if (!answered)
            response.blockData.clear();
        // Covers a handler that returned normally but left the header null, so listeners get a
        // header they can read. Its block is dropped, since an error answer carries none.
        if (!response.header) {
            qWarning() << "Mock device gave no header for" << cmd.toString() << "- answered as INTERNAL";
            response.header =
                mockErrorHeader(m_device->uniqueId(), DeviceErrorCode(DeviceErrorCode::Internal));
            response.blockData.clear();
        }
        Q_EMIT receivedResponse(cmd, response.header, response.blockData);
    }
    // Checked after the signals, so commands queued by a listener during the emission are
    // included.
    if (!m_queue.isEmpty())
        m_timer.start();
}

// The communicator becomes a child of the device, while factory and converter are held by unique
// pointers. Without a repository there is no converter and no preprocessor is set.
MockDevice::MockDevice(const DeviceConfigRepo *repository, const DeviceData &deviceData, QObject *parent)
    : Device(parent), m_communicator(new MockCommunicator(this)),
      m_commandFactory(std::make_unique<V2DeviceCommandFactory>(1, ConnectionInfo(), 1)),
      m_converter(repository ? std::make_unique<BinaryConverter>(repository) : nullptr)
{
    if (repository)
        setPresetPreprocessor(repository->preprocessor(deviceData.deviceTypeId()));
    setBinaryConverter(m_converter.get());
}

// Defaulted here because the header only forward-declares the factory and converter types, which
// the unique pointers need complete to delete them.
MockDevice::~MockDevice() = default;

ConnectionInfo MockDevice::connectionInfo() const
{
    return ConnectionInfo();
}

QBitArray MockDevice::onlineStates() const
{
    return QBitArray(1, m_online);
}

int MockDevice::componentCount() const
{
    return 1;
}

QList<AbstractDeviceCommandFactory *> MockDevice::commandFactories() const
{
    return {m_commandFactory.get()};
}

// The request is sent before it is returned. Since the communicator answers from a timer event,
// the caller still has time to connect to it.
ActivePresetIdRequest *MockDevice::createActivePresetIdRequest()
{
    auto *r = new ActivePresetIdRequest(this);
    r->send();
    return r;
}

SubmitPresetRequest *MockDevice::createSubmitPresetRequest(const QVector<QByteArray> &images,
                                                           const Index &index)
{
    auto *r = new SubmitPresetRequest(this, images, index);
    r->send();
    return r;
}

RetrievePresetRequest *MockDevice::createRetrievePresetRequest(const Index &index, int flags)
{
    auto *r = new RetrievePresetRequest(this, index, flags, false);
    r->send();
    return r;
}

SubmitDeviceDataRequest *MockDevice::createSubmitDeviceDataRequest(const DeviceData &data,
                                                                   const QByteArray &bytes, bool raw,
                                                                   quint8 component)
{
    // A raw submit passes the bytes alone; otherwise entry 0 of the data goes along, whichever
    // component is addressed, as the mock has a single one.
    auto *r = raw ? new SubmitDeviceDataRequest(this, bytes, component)
                  : new SubmitDeviceDataRequest(this, data.entry(0), bytes, component);
    r->send();
    return r;
}

DeviceCommunicator *MockDevice::communicator() const
{
    return m_communicator;
}

void MockDevice::handleAncillaryNotification(const AbstractHeaderPtr &) {}

QByteArray MockDevice::deviceDataEntryForSubmission(const QByteArray &entry, int) const
{
    return entry;
}

void MockDevice::setOnline(bool online)
{
    if (online == m_online)
        return;
    // Stored before the signals, so that listeners asking onlineStates see the new state.
    m_online = online;
    Q_EMIT onlineStateChanged(this);
    if (online)
        Q_EMIT receivedDeviceData(this);
}

void MockDevice::reportPresetRecall(const Index &idx, const Index &baseIdx, bool dirty)
{
    // Goes straight to the syncer instead of through a notification, so no packet is built or
    // parsed.
    if (PresetListSyncer *syncer = presetListSyncer())
        syncer->setActivePresetReference(idx, baseIdx, dirty);
}

void MockDevice::setResponseDelay(int ms)
{
    // QTimer restarts when the interval of a running timer changes, so a command already waiting
    // then waits the full new delay.
    m_communicator->setResponseDelay(ms);
}

} // namespace Ost
