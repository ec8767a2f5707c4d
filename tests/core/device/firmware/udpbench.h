#pragma once

// A firmware upload over real UDP: the scripted device of either protocol version behind an IP exchanger, a
// directly connected device over it, and for version 1 tftp-hpa's client fetching what the uploader's TFTP
// server offers.

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/device/transport/ipdataexchanger.h"

#include "tests/core/device/firmware/uploadbench.h"
#include "tests/core/device/support/scriptedudpdevice.h"

#include <QProcess>
#include <QtEndian>

#include <memory>

namespace udptest {

inline const QHostAddress udpLoopback(QStringLiteral("127.0.0.1"));

// tftp-hpa's client fetching firmware.bin from the strategy's server.
inline QProcess *fetchFirmware(QObject *parent, quint16 port, const QString &out)
{
    auto *p = new QProcess(parent);
    p->start(QStringLiteral("tftp"),
             {QStringLiteral("-m"), QStringLiteral("octet"), udpLoopback.toString(), QString::number(port),
              QStringLiteral("-c"), QStringLiteral("get"), QStringLiteral("firmware.bin"), out});
    return p;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The switch into the update: a V1 record of type 0 whose value is the update guard.
inline bool isSwitch(const QByteArray &datagram)
{
    if (datagram.size() != 12 && datagram.size() != 16)
        return false;
    const QByteArray r = datagram.right(12);
    return qFromLittleEndian<quint16>(r.constData()) == 0 &&
           qFromLittleEndian<quint16>(r.constData() + 8) == 0xA55A;
}

enum class Fetch
{
    WhileOnline, // fetches at once and stays reachable
    WhileAway,   // falls silent, fetches, comes back
    AwayForGood, // falls silent, fetches, never returns
    Never        // answers the switch and does nothing
};

// V2: the switch is a message of type 12 from the program.
inline bool isV2Switch(const QByteArray &datagram)
{
    if (!Ost::isBasicHeaderDatagram(datagram))
        return false;
    const Ost::BasicHeader h(datagram);
    return h.messageType() == uploadtest::DeviceStateMsg && !h.flag(Ost::BasicHeader::RES);
}

struct UdpBench
{
    // A version-2 device answers the switch, falls silent past the connection time-out and answers again.
    explicit UdpBench(Fetch fetch, int version = Ost::V1)
        : fetch(fetch), udp(version, 0xBEEF), exchanger(udpLoopback, version, nullptr, udp.port(), 40)
    {
        Ost::DeviceCommunicator::registerMetaTypes();
        // Long enough that a busy machine does not drop a live line, short enough for the silent V2 restart.
        exchanger.setEngineTimings({1500, 100});
        exchanger.setWatchlist({udp.address()});
        // As the device manager keeps the address of a device it knows.
        exchanger.setKeptAddresses({udp.address()});
        exchanger.init();
        OstTest::waitUntil([&] { return exchanger.engineFor(udpLoopback) != nullptr; });
        device = std::make_unique<Ost::DirectlyConnectedDevice>(&exchanger, Ost::ConnectionInfo(udpLoopback),
                                                                udp.uniqueId(), version);
        udp.messages().answerPayloads[uploadtest::VersionMsg] = uploadtest::versionAnswer();
        device->init(backuptest::kyrDeviceData(), nullptr, nullptr, 1, {}, nullptr);
        // What the device manager does: the transport's online state goes to the device, and a device back
        // online has its data read again.
        QObject::connect(&exchanger, &Ost::IpDataExchanger::onlineStateChanged,
                         [this](QHostAddress, uint, int, bool online) {
                             device->setOnline(online);
                             if (online)
                                 Q_EMIT device->deviceDataChanged(device.get());
                             else if (udp.version() == Ost::V2)
                                 QTimer::singleShot(150, &udp, [this] { udp.setSilent(false); });
                             // A device that never fetches keeps to it when a slow machine drops the line.
                             else if (this->fetch == Fetch::WhileAway || this->fetch == Fetch::AwayForGood)
                                 startFetch();
                         });
        udp.script = [this](const QByteArray &datagram) {
            if (udp.version() == Ost::V2) {
                if (isV2Switch(datagram)) {
                    ++switches;
                    QTimer::singleShot(0, &udp, [this] { udp.setSilent(true); });
                }
                return false;
            }
            if (!isSwitch(datagram))
                return false;
            ++switches;
            if (this->fetch == Fetch::WhileOnline)
                startFetch();
            else if (this->fetch != Fetch::Never)
                udp.setSilent(true);
            return false;
        };
        uploader.setTimeout(6000);
        uploader.setTftpPort(uploadtest::freeUdpPort());
        uploader.setTftpResendInterval(100);
        QObject::connect(&uploader, &Ost::FirmwareUploader::logOutputAvailable, [this](const QString &text) {
            titles << uploader.statusTitle();
            texts << text;
        });
        QObject::connect(&uploader, &Ost::FirmwareUploader::finished,
                         [this](Ost::FirmwareUploader::Status s) { ends << s; });
        QObject::connect(&uploader, &Ost::FirmwareUploader::transferProgressed,
                         [this](double p) { progress << p; });
    }
    ~UdpBench()
    {
        if (client)
            client->waitForFinished(5000);
        OstTest::waitUntil([] { return false; }, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startFetch()
    {
        if (client)
            return;
        client = fetchFirmware(&uploader, uploader.tftpPort(), out);
        QObject::connect(client, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), [this] {
            if (fetch == Fetch::WhileAway)
                QTimer::singleShot(100, &udp, [this] { udp.setSilent(false); });
        });
    }
    bool runToEnd(int guardMs = 20000)
    {
        return OstTest::waitUntil([this] { return !ends.isEmpty(); }, guardMs);
    }
    void start(const QByteArray &file)
    {
        uploader.identifyFirmware(uploadtest::writeFile(dir, QStringLiteral("fw.bin"), file));
        uploader.start(device.get(), nullptr, true);
    }

    Fetch fetch;
    QTemporaryDir dir;
    QString out = dir.filePath(QStringLiteral("fetched.bin"));
    OstTest::ScriptedUdpDevice udp;
    Ost::IpDataExchanger exchanger;
    std::unique_ptr<Ost::DirectlyConnectedDevice> device;
    uploadtest::FakeBootloaderRepository repository;
    Ost::FirmwareUploader uploader{QStringLiteral("tftp_tmp"), &repository};
    QProcess *client = nullptr;
    int switches = 0;
    QStringList titles, texts;
    QList<Ost::FirmwareUploader::Status> ends;
    QList<double> progress;
};

} // namespace udptest
