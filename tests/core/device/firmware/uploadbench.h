#pragma once

// What the uploader tests share: a bootloader repository over files in a temporary directory, firmware files
// of each format, a version-2 device on the loopback communicator that goes away after the switch and comes
// back, and a recorder of the uploader's status titles and end.

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/firmware/abstractbootloaderrepository.h"
#include "core/device/firmware/firmwareuploader.h"
#include "tests/core/device/firmware/backupbench.h"
#include "tests/core/device/support/loopbackcommunicator.h"

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace uploadtest {

constexpr quint8 VersionMsg = 2;
constexpr quint8 FirmwareMsg = 11;
constexpr quint8 DeviceStateMsg = 12;

// The answer to the version request: bootloader versions that need no update.
inline QByteArray versionAnswer()
{
    return QByteArray::fromHex("0000aaaaaaaa0100000001000000");
}

// Answers from queues the test fills, one per call; when a queue is empty: false, and no file.
class FakeBootloaderRepository : public Ost::AbstractBootloaderRepository
{
public:
    QList<bool> matches;
    QStringList paths;
    QList<Ost::FirmwareVersionNumber> askedPaths;
    int matchCalls = 0;

    bool matchesBootloader(const Ost::DeviceData &, const Ost::FirmwareVersionNumber &,
                           const Ost::FirmwareVersionNumber &) override
    {
        ++matchCalls;
        return matches.isEmpty() ? false : matches.takeFirst();
    }
    QString bootloaderFilePath(const Ost::DeviceData &, const Ost::FirmwareVersionNumber &version) override
    {
        askedPaths << version;
        return paths.isEmpty() ? QString() : paths.takeFirst();
    }
    // Fwe files carry their image behind a 16-byte wrapper.
    QByteArray readBootloaderFile(const QByteArray &fileBytes) override { return fileBytes.mid(16); }
};

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// ")KYR)FWU" and a body of the given size.
inline QByteArray fwuFile(int body)
{
    QByteArray b(body, '\0');
    for (int i = 0; i < body; ++i)
        b[i] = char(i * 7 + 3);
    return QByteArray(")KYR)FWU") + b;
}

inline QByteArray v1ImageFile(int size)
{
    QByteArray b(size, 'v');
    b.replace(32, 4, QByteArray::fromHex("efbeadde"));
    return b;
}

// A loopback communicator that names its local address, as the network transport does.
class NamedLoopback : public OstTest::LoopbackCommunicator
{
    Q_OBJECT
public:
    using LoopbackCommunicator::LoopbackCommunicator;
    Q_INVOKABLE QHostAddress localIpForIpAddr(QHostAddress)
    {
        return QHostAddress(QStringLiteral("127.0.0.1"));
    }
};

// A free UDP port on 127.0.0.1 for the TFTP server.
inline quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

// How the device behaves after the switch into the update.
enum class Restart
{
    Returns,     // offline, then online again
    StaysOnline, // never goes away
    NeverReturns // offline for good
};

struct V2Bench
{
    explicit V2Bench(int components = 1, int protocolVersion = 1,
                     const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")),
                     const char *name = "Amp")
        : device(&comm, Ost::ConnectionInfo(address), comm.device.uniqueId(), protocolVersion),
          converter(Ost::makeBinaryConverter(&binaryTestRepo())),
          syncer(new Ost::PresetListSyncerUserBase(&device))
    {
        Ost::DeviceData data = backuptest::kyrDeviceData(name);
        device.init(data, converter.get(), binaryTestRepo().preprocessor(Ost::DeviceTypeId(6)), components,
                    {}, syncer);
        comm.device.answerPayloads[VersionMsg] = versionAnswer();
        uploader.setTimeout(2000);
        uploader.setTftpPort(freeUdpPort());
        QObject::connect(&uploader, &Ost::FirmwareUploader::logOutputAvailable, [this](const QString &text) {
            titles << uploader.statusTitle();
            texts << text;
            if (restart == Restart::StaysOnline)
                return;
            if (text.endsWith(QLatin1String("is initiating the update...")))
                QTimer::singleShot(10, &device, [this] { device.setOnline(false); });
            else if (text.endsWith(QLatin1String("waiting for it to come back online...")) &&
                     restart == Restart::Returns)
                QTimer::singleShot(10, &device, [this] {
                    device.setOnline(true);
                    Q_EMIT device.deviceDataChanged(&device);
                });
        });
        QObject::connect(&uploader, &Ost::FirmwareUploader::finished,
                         [this](Ost::FirmwareUploader::Status s) { ends << s; });
        QObject::connect(&uploader, &Ost::FirmwareUploader::transferProgressed,
                         [this](double p) { progress << p; });
    }
    // Follow-ups of the update (list re-reads after the restore) end before the device goes.
    ~V2Bench()
    {
        int last = -1, quiet = 0;
        OstTest::waitUntil([&] {
            const int n = comm.device.received.size();
            quiet = n == last ? quiet + 1 : 0;
            last = n;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return quiet >= 10;
        });
    }
    bool runToEnd(int guardMs = 15000)
    {
        return OstTest::waitUntil([this] { return !ends.isEmpty(); }, guardMs);
    }
    // Titles with runs of "Uploading..." as one.
    QStringList distinctTitles() const
    {
        QStringList out;
        for (const QString &t : titles)
            if (out.isEmpty() || !(t == QLatin1String("Uploading...") && out.last() == t))
                out << t;
        return out;
    }
    // The program's image transfers of the firmware type: "component:mode" in the order they began.
    QStringList imageTransfers() const
    {
        QStringList out;
        for (const QByteArray &m : comm.device.received) {
            const Ost::BasicHeader h(m);
            if (!h.flag(Ost::BasicHeader::RES) && h.messageType() == FirmwareMsg && h.isBlockStart())
                out << QStringLiteral("%1:%2").arg(h.component()).arg(quint8(h.payload().at(4)));
        }
        return out;
    }

    QTemporaryDir dir;
    NamedLoopback comm{200};
    Ost::DirectlyConnectedDevice device;
    std::unique_ptr<Ost::BinaryConverter> converter;
    Ost::PresetListSyncerUserBase *syncer;
    FakeBootloaderRepository repository;
    Ost::FirmwareUploader uploader{QStringLiteral("tftp_tmp"), &repository};
    Restart restart = Restart::Returns;
    QStringList titles;
    QStringList texts;
    QList<Ost::FirmwareUploader::Status> ends;
    QList<double> progress;
};

} // namespace uploadtest
