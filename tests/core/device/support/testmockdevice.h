#pragma once

// A mock device whose packet handler the test sets; answers carry the command's header with "RES" set.

#include "core/device/devices/mockdevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/preset/devicedata.h"

#include <QtEndian>

#include <functional>
#include <memory>

namespace OstTest {

class TestMockDevice : public Ost::MockDevice
{
    Q_OBJECT
public:
    using Handler = std::function<Response(const Ost::DeviceCommand &)>;

    explicit TestMockDevice(const Ost::DeviceConfigRepo *repository, quint32 uid = 0x00C0FFEE)
        : MockDevice(repository, dataOf()), m_uid(uid)
    {
    }

    Handler handler;
    QList<Ost::DeviceCommand> received;
    // A second factory beside the mock's own, for requests over several factories or components.
    std::unique_ptr<Ost::V2DeviceCommandFactory> extraFactory;

    QList<Ost::AbstractDeviceCommandFactory *> commandFactories() const override
    {
        QList<Ost::AbstractDeviceCommandFactory *> list = MockDevice::commandFactories();
        if (extraFactory)
            list << extraFactory.get();
        return list;
    }

    Ost::DeviceData deviceData() const override { return dataOf(); }
    Ost::DdeList deviceDataExtensions() const override { return {}; }
    quint32 uniqueId() const override { return m_uid; }

    Response handlePacket(const Ost::DeviceCommand &cmd) override
    {
        received << cmd;
        return handler ? handler(cmd) : answer(cmd);
    }

    // The command's header as an answer, with the block.
    static Response answer(const Ost::DeviceCommand &cmd, const QByteArray &block = {})
    {
        auto h = QSharedPointer<Ost::BasicHeader>::create(cmd.header()->toByteArray());
        h->setFlag(Ost::BasicHeader::RES);
        h->setFlag(Ost::BasicHeader::REQ, false);
        return {h, block};
    }

    static Ost::DeviceData dataOf()
    {
        QByteArray e(Ost::DeviceData::EntrySize, '\0');
        qToLittleEndian<quint16>(0x0101, e.data());
        return Ost::DeviceData::fromEntries({e});
    }

private:
    quint32 m_uid;
};

} // namespace OstTest
