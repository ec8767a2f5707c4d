#pragma once

// What the sync-manager tests share: a directly connected V2 device on a real UDP exchanger, the scripted
// device its peer on loopback, the built-in repository and its converter, and readers of what the device got.

#include "core/binary/binaryconverter.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/preset/presetinfolist.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/scriptedudpdevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace OstTest {

class SyncManagerFixture : public ::testing::Test
{
protected:
    SyncManagerFixture() : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()) {}

    // A message the device leaves unanswered stays pending responseTimeoutMs, by default for the whole test.
    void openDevice(quint32 uid, int responseTimeoutMs = 60000)
    {
        const QHostAddress loopback(QStringLiteral("127.0.0.1"));
        udp = std::make_unique<ScriptedUdpDevice>(Ost::V2, uid, loopback);
        exchanger = std::make_unique<Ost::IpDataExchanger>(loopback, Ost::V2, nullptr, udp->port(), 40);
        exchanger->setEngineTimings({Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, responseTimeoutMs});
        exchanger->setWatchlist({udp->address()});
        QSignalSpy started(exchanger.get(), &Ost::IpDataExchanger::newProtocolStarted);
        exchanger->init();
        ASSERT_TRUE(started.wait(DiscoveryWaitMs));
        device = std::make_unique<Ost::DirectlyConnectedDevice>(exchanger.get(),
                                                                Ost::ConnectionInfo(loopback), uid, Ost::V2);
        converter = Ost::makeBinaryConverter(&repository);
    }
    // A fixture ends its manager first; the device's deferred deletes run here.
    void TearDown() override
    {
        device.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A preset-list answer of user presets at the indices.
    static QByteArray userPresetList(std::initializer_list<int> indices)
    {
        Ost::PresetInfoList::ComponentList entries;
        for (int i : indices) {
            Ost::PresetInfoList::Entry e;
            e.index = Ost::PresetInfoList::Index{quint8(i), 1, 0};
            e.name = QStringLiteral("P%1").arg(i);
            entries << e;
        }
        Ost::PresetInfoList list;
        list.addComponentList(entries, -1);
        return QByteArray::fromHex("100000ff") + list.toBinary32();
    }
    // The program's messages of the type (without answers of its own), "?" marking reads.
    QStringList sent(quint8 type) const
    {
        QStringList out;
        for (const QByteArray &m : udp->received()) {
            const Ost::BasicHeader h(m);
            if (Ost::isBasicHeaderDatagram(m) && h.messageType() == type && !h.flag(Ost::BasicHeader::RES))
                out << (h.isRequest() ? QStringLiteral("?") : QStringLiteral("!"));
        }
        return out;
    }
    // Everything the program wrote with messages of the type: plain messages and block transfers.
    QList<QByteArray> payloads(quint8 type) const
    {
        QList<QByteArray> out = udp->messages().writes.value(type);
        for (const QByteArray &m : udp->received()) {
            const Ost::BasicHeader h(m);
            if (Ost::isBasicHeaderDatagram(m) && h.messageType() == type && !h.isRequest() &&
                !h.flag(Ost::BasicHeader::RES) && !h.isBlockStart())
                out << h.payload();
        }
        return out;
    }
    // Payloads of the recalls the device got: flags, up and bank bits, index.
    QStringList recalls() const
    {
        QStringList out;
        for (const QByteArray &m : udp->received()) {
            const Ost::BasicHeader h(m);
            if (Ost::isBasicHeaderDatagram(m) && h.messageType() == RecallMsg && !h.isRequest() &&
                !h.flag(Ost::BasicHeader::RES))
                out << QString::fromLatin1(h.payload().toHex());
        }
        return out;
    }

    Tav::DCRUniversal repository;
    std::unique_ptr<ScriptedUdpDevice> udp;
    std::unique_ptr<Ost::IpDataExchanger> exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
    std::unique_ptr<Ost::BinaryConverter> converter;

private:
    static constexpr int DiscoveryWaitMs = 10000;
    static constexpr quint8 RecallMsg = 4;
};

} // namespace OstTest
