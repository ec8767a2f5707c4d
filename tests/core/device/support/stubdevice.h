/*
 * Gives back whatever a test has put into the public members, read afresh at each call, so a
 * change to a member shows at once without a setter. What would start traffic yields null or an
 * empty list, so code under test has to get by with the getters alone.
 */
#pragma once

// A device that is only its data, settings blocks, connection and online state: for code that reads a device
// and never talks to it.

#include "core/device/devices/device.h"

namespace OstTest {

class StubDevice : public Ost::Device
{
public:
    Ost::DeviceData data;
    Ost::DdeList blocks;
    Ost::ConnectionInfo connection;
    QBitArray online{1, true};

    Ost::ConnectionInfo connectionInfo() const override { return connection; }
    Ost::DeviceData deviceData() const override { return data; }
    Ost::DdeList deviceDataExtensions() const override { return blocks; }
    QBitArray onlineStates() const override { return online; }
    // At least one component even without data: no entries give 1, three entries give 3. The
    // online bits do not follow this count, so a test with several components sizes them itself.
    int componentCount() const override { return qMax(1, data.entryCount()); }
    QList<Ost::AbstractDeviceCommandFactory *> commandFactories() const override { return {}; }
    Ost::ActivePresetIdRequest *createActivePresetIdRequest() override { return nullptr; }
    Ost::SubmitPresetRequest *createSubmitPresetRequest(const QVector<QByteArray> &, const Index &) override
    {
        return nullptr;
    }
    Ost::RetrievePresetRequest *createRetrievePresetRequest(const Index &, int) override { return nullptr; }
    Ost::SubmitDeviceDataRequest *createSubmitDeviceDataRequest(const Ost::DeviceData &, const QByteArray &,
                                                                bool, quint8) override
    {
        return nullptr;
    }
    Ost::DeviceCommunicator *communicator() const override { return nullptr; }
    QByteArray deviceDataEntryForSubmission(const QByteArray &entry, int) const override { return entry; }
};

} // namespace OstTest
