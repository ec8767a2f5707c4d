#pragma once

// A device that exists only inside the program: its commands go to a mock communicator, which hands each one,
// after the response delay, to the packet handler of the subclass and reports the answer as a transport
// would. GUI thread.

#include "core/device/devices/device.h"
#include "core/device/protocol/deviceerrorcode.h"
#include "core/device/transport/devicecommunicator.h"

#include <QList>
#include <QTimer>

#include <exception>
#include <memory>

namespace Ost {

class BinaryConverter;
class DeviceConfigRepo;
class MockDevice;
class V2DeviceCommandFactory;

// Thrown by a packet handler to answer a command with a device error. Copyable.
class MockDeviceError : public std::exception
{
public:
    // what() is the code's name (DeviceErrorCode::toString, Latin-1).
    explicit MockDeviceError(DeviceErrorCode code);
    explicit MockDeviceError(DeviceErrorCode::Code code) : MockDeviceError(DeviceErrorCode(code)) {}
    MockDeviceError(int code, const QString &text);
    const char *what() const noexcept override { return m_what.constData(); }
    DeviceErrorCode errorCode() const { return m_code; }
    QString text() const { return QString::fromLatin1(m_what); }

private:
    DeviceErrorCode m_code;
    QByteArray m_what;
};

// Answers the queued commands one at a time, in queue order, each a response delay after the previous one,
// always from the event loop.
class MockCommunicator : public DeviceCommunicator
{
    Q_OBJECT
public:
    explicit MockCommunicator(MockDevice *device);

    void setResponseDelay(int ms) { m_timer.setInterval(ms); }
    int responseDelay() const { return m_timer.interval(); }

public Q_SLOTS:
    void queueCmd(Ost::DeviceCommand cmd) override;
    // Removes the first queued command equal to cmd; others are ignored.
    void cancelCmd(Ost::DeviceCommand cmd) override;

private:
    void deliver();

    MockDevice *m_device;
    QTimer m_timer;
    QList<DeviceCommand> m_queue;
};

class MockDevice : public Device
{
    Q_OBJECT
public:
    struct Response
    {
        AbstractHeaderPtr header;
        QByteArray blockData; // empty when the answer has no block
    };

    // The repository is not owned and must outlive the device; the preprocessor is the repository's for the
    // device type of the data.
    MockDevice(const DeviceConfigRepo *repository, const DeviceData &deviceData, QObject *parent = nullptr);
    ~MockDevice() override;

    ConnectionInfo connectionInfo() const override;
    QBitArray onlineStates() const override;
    int componentCount() const override;
    QList<AbstractDeviceCommandFactory *> commandFactories() const override;
    ActivePresetIdRequest *createActivePresetIdRequest() override;
    SubmitPresetRequest *createSubmitPresetRequest(const QVector<QByteArray> &images,
                                                   const Index &index) override;
    RetrievePresetRequest *createRetrievePresetRequest(const Index &index, int flags) override;
    SubmitDeviceDataRequest *createSubmitDeviceDataRequest(const DeviceData &data, const QByteArray &bytes,
                                                           bool raw, quint8 component) override;
    DeviceCommunicator *communicator() const override;
    void handleAncillaryNotification(const AbstractHeaderPtr &header) override;
    QByteArray deviceDataEntryForSubmission(const QByteArray &entry, int componentIndex) const override;

    // The subclass's answer to one command; MockDeviceError answers with its error code, any other exception
    // with INTERNAL.
    virtual Response handlePacket(const DeviceCommand &cmd) = 0;

    // Emits onlineStateChanged on a change, and receivedDeviceData when the device came online.
    void setOnline(bool online);
    // A simulated recall, reported to the device's preset list syncer (none: nothing happens).
    void reportPresetRecall(const Index &idx, const Index &baseIdx, bool dirty);
    // Time between a command's arrival (or the previous answer) and its answer.
    void setResponseDelay(int ms);

private:
    MockCommunicator *m_communicator;
    std::unique_ptr<V2DeviceCommandFactory> m_commandFactory;
    std::unique_ptr<BinaryConverter> m_converter;
    bool m_online = true;
};

} // namespace Ost
