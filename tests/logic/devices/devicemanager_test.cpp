// The device manager finding the scripted UDP device on loopback (and devices on a pty pair) through its own
// exchangers; device-data answers are packed by Python's struct, independently of the program's readers.

#include "logic/devices/devicemanager.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/transport/ipdataexchanger.h"
#include "logic/devices/deviceresourcestate.h"
#include "logic/devices/syncmanageramp2.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace devicemanagertest {

const QHostAddress DmLoopback(QStringLiteral("127.0.0.1"));
constexpr int DmWaitMs = 10000;
constexpr quint8 DmDeviceDataMsg = 2;

struct DmFields
{
    int type = 176;
    quint32 firmware = 0x01000400;
    int components = 1;
    const char *name = "dev";
    QByteArray settings; // the settings block after the entry
};

// A V2 device-data answer: two header bytes (flags 0), the 68-byte entry, the settings block.
QByteArray dmDeviceDataAnswer(const DmFields &f)
{
    static const char *script =
        "import struct, sys\n"
        "t, fw, n, name, ext = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], "
        "sys.argv[5]\n"
        "entry = struct.pack('<HBBIHHHIIIBBB4x32sB2x', t, 0, 0, fw, 0, 0, 0, 0, 0, 0, 0, n, 0,\n"
        "                    name.encode(), 1)\n"
        "assert len(entry) == 68\n"
        "sys.stdout.buffer.write(struct.pack('<BB', 0, 0) + entry + bytes.fromhex(ext))\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(f.type),
                  QString::number(f.firmware), QString::number(f.components), QString::fromLatin1(f.name),
                  QString::fromLatin1(f.settings.toHex())});
    EXPECT_TRUE(python.waitForFinished(DmWaitMs));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    return python.readAllStandardOutput();
}

class DeviceManagerTest : public ::testing::Test
{
protected:
    DeviceManagerTest() : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()) {}
    ~DeviceManagerTest() override
    {
        if (manager)
            manager->stopConnectionPulses();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A manager polling the scripted device on its port, which answers device-data queries with the answer.
    void start(quint32 uniqueId, const QByteArray &answer)
    {
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, uniqueId, DmLoopback);
        udp->messages().answerPayloads[DmDeviceDataMsg] = answer;
        manager = std::make_unique<Tav::DeviceManager>(&repository, DmLoopback, udp->port(), 40);
        manager->setRetryInterval(50);
        manager->ipDataExchanger()->setWatchlist({udp->address()});
        manager->initIpPolling();
    }

    Ost::Device *waitForDevice()
    {
        QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
        if (!found.wait(DmWaitMs))
            return nullptr;
        return found.at(0).at(0).value<Ost::Device *>();
    }

    Tav::DCRUniversal repository;
    std::unique_ptr<OstTest::ScriptedUdpDevice> udp;
    std::unique_ptr<Tav::DeviceManager> manager;
};

} // namespace devicemanagertest

using namespace devicemanagertest;

TEST_F(DeviceManagerTest, ADeviceHeardOnLoopbackIsInitialisedAndFoundWithItsCompanions)
{
    DmFields f;
    f.name = "amp2";
    start(0x0176, dmDeviceDataAnswer(f));
    Ost::Device *device = waitForDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->uniqueId(), 0x0176u);
    EXPECT_EQ(int(device->deviceTypeId()), 176);
    EXPECT_EQ(device->deviceData().name(), QStringLiteral("amp2"));
    EXPECT_EQ(device->connectionInfo().address(), DmLoopback);
    EXPECT_EQ(device->componentCount(), 1);
    EXPECT_NE(qobject_cast<Ost::PresetListSyncerAmp2 *>(device->presetListSyncer()), nullptr);
    EXPECT_EQ(device->binaryConverter() != nullptr, true);

    auto *sync = qobject_cast<Tav::SyncManagerAmp2 *>(manager->syncManagerForDevice(device));
    ASSERT_NE(sync, nullptr);
    for (int category : {Tav::AbstractSyncManager::Connection, Tav::AbstractSyncManager::PresetList,
                         Tav::AbstractSyncManager::DeviceData})
        EXPECT_TRUE(sync->isCategoryWanted(category)) << category;
    EXPECT_NE(manager->resourceStateForDevice(device), nullptr);
    EXPECT_FALSE(manager->isConnectionBusy(Ost::ConnectionInfo()));
}
