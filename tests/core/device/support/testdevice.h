/*
 * Joins a device to a communicator and a factory that it holds as members, so a test can run real
 * request objects against it. The create methods build a request on this device and send it before
 * they return. communicator() hands out the loopback member until a test sets the override. Data,
 * factory list and collected ancillary headers are public, so a test can change or read them
 * between calls.
 */
#pragma once

// An Ost::Device with one V2 factory on a loopback communicator, its data set by the test.

#include "core/device/devices/device.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "tests/core/device/support/loopbackcommunicator.h"

#include <memory>

namespace OstTest {

class TestDevice : public Ost::Device
{
    Q_OBJECT
public:
    explicit TestDevice(int components = 1, int waitMs = 200)
        : comm(waitMs),
          factory(components, Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), 0),
          m_components(components)
    {
    }

    LoopbackCommunicator comm;
    Ost::V2DeviceCommandFactory factory;
    Ost::DeviceData data;
    // Starts with the address of the member above. The list owns nothing: a factory that a test
    // adds must be kept alive and deleted by the test.
    QList<Ost::AbstractDeviceCommandFactory *> factories{&factory};
    QList<Ost::AbstractHeaderPtr> ancillary;
    // Another communicator in place of the loopback one.
    Ost::DeviceCommunicator *commOverride = nullptr;

    Ost::ConnectionInfo connectionInfo() const override { return factory.connectionInfo(); }
    Ost::DeviceData deviceData() const override { return data; }
    Ost::DdeList deviceDataExtensions() const override { return {}; }
    // One set bit whatever the component count: with three components the array still has size 1.
    QBitArray onlineStates() const override { return QBitArray(1, true); }
    int componentCount() const override { return m_components; }
    QList<Ost::AbstractDeviceCommandFactory *> commandFactories() const override { return factories; }
    // Taken from the loopback's device at each call, so the two sides cannot disagree about the
    // id.
    quint32 uniqueId() const override { return comm.device.uniqueId(); }
    Ost::ActivePresetIdRequest *createActivePresetIdRequest() override
    {
        // A signal that send() emits directly is gone before the caller has the pointer to connect
        // to; only later ones can be caught.
        auto *r = new Ost::ActivePresetIdRequest(this);
        r->send();
        return r;
    }
    Ost::SubmitPresetRequest *createSubmitPresetRequest(const QVector<QByteArray> &images,
                                                        const Index &index) override
    {
        auto *r = new Ost::SubmitPresetRequest(this, images, index);
        r->send();
        return r;
    }
    Ost::RetrievePresetRequest *createRetrievePresetRequest(const Index &index, int flags) override
    {
        auto *r = new Ost::RetrievePresetRequest(this, index, flags, false);
        r->send();
        return r;
    }
    Ost::SubmitDeviceDataRequest *createSubmitDeviceDataRequest(const Ost::DeviceData &d,
                                                                const QByteArray &bytes, bool raw,
                                                                quint8 component) override
    {
        // A raw submission passes the bytes and the component and ignores d. Otherwise entry 0 of
        // d goes along, even when component is not 0.
        auto *r = raw ? new Ost::SubmitDeviceDataRequest(this, bytes, component)
                      : new Ost::SubmitDeviceDataRequest(this, d.entry(0), bytes, component);
        r->send();
        return r;
    }
    Ost::DeviceCommunicator *communicator() const override
    {
        // The cast is needed because comm is const inside a const method. It is well defined as
        // long as the TestDevice itself was not created const.
        return commOverride ? commOverride : const_cast<LoopbackCommunicator *>(&comm);
    }
    void useBinaries(Ost::BinaryConverter *converter, Ost::AbstractPresetPreprocessor *preprocessor)
    {
        setBinaryConverter(converter);
        setPresetPreprocessor(preprocessor);
    }
    void useSyncer(Ost::PresetListSyncer *syncer) { setPresetListSyncer(syncer); }
    void handleAncillaryNotification(const Ost::AbstractHeaderPtr &header) override { ancillary << header; }
    QByteArray deviceDataEntryForSubmission(const QByteArray &entry, int) const override { return entry; }

private:
    int m_components;
};

} // namespace OstTest
