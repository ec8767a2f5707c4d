#pragma once

// A one-component device of the Kyr family on the loopback communicator, with a preset-list syncer whose
// list the test sets, and presets the device hands out by name.

#include "core/binary/binaryconverter.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/basicheader.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/eventwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace backuptest {

constexpr quint8 ListMsg = 3;
constexpr quint8 PresetMsg = 6;
constexpr int KyrDeviceType = 6;

using Index = Ost::PresetInfoList::Index;

inline Ost::DeviceData kyrDeviceData(const char *name = "Amp")
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(quint16(KyrDeviceType), e.data());
    e[27] = 1;
    std::memcpy(e.data() + 33, name, std::strlen(name));
    return Ost::DeviceData::fromEntries({e});
}

// The user presets 0 … count-1, as the device lists them.
inline QByteArray listBlock(int count)
{
    Ost::PresetInfoList::ComponentList entries;
    for (int n = 0; n < count; ++n) {
        Ost::PresetInfoList::Entry e;
        e.index = Index{quint8(n), 1, 0};
        e.name = QStringLiteral("P%1").arg(n);
        entries << e;
    }
    Ost::PresetInfoList list;
    list.addComponentList(entries, -1);
    return QByteArray::fromHex("100000ff") + list.toBinary32();
}

struct BackupBench
{
    BackupBench() : converter(Ost::makeBinaryConverter(&binaryTestRepo()))
    {
        device.data = kyrDeviceData();
        device.useBinaries(converter.get(), binaryTestRepo().preprocessor(Ost::DeviceTypeId(KyrDeviceType)));
        device.useSyncer(syncer);
    }
    // Follow-ups of the test's requests (list re-reads after writes) end before the device goes.
    ~BackupBench()
    {
        int last = -1, quiet = 0;
        OstTest::waitUntil([&] {
            const int n = device.comm.device.received.size();
            quiet = n == last ? quiet + 1 : 0;
            last = n;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return quiet >= 10;
        });
    }

    // The device's list now holds count user presets; -1: the syncer never read a list.
    void setList(int count)
    {
        if (count < 0)
            return;
        device.comm.device.readData[ListMsg] = listBlock(count);
        bool done = false;
        QObject::connect(syncer->retrievePresetList(), &Ost::AbstractRequest::finished, [&] { done = true; });
        OstTest::waitUntil([&] { return done; });
        device.comm.device.received.clear();
        device.comm.queued.clear();
    }
    QByteArray image(const QString &name) const
    {
        auto p = binaryTestRepo().preset(6500);
        p->deviceItem()->child("name")->setValue(name);
        return converter->exportPreset(*p);
    }
    // The images the device hands out next: the live preset, then the named ones.
    void serve(const QStringList &names)
    {
        QList<QByteArray> images;
        for (const QString &n : names)
            images << image(n);
        device.comm.device.readQueue[PresetMsg] = images;
    }
    // The indices of the program's preset reads ("r") and writes ("w"), as "r255.0" or "w3.1".
    QStringList presetTraffic() const
    {
        QStringList out;
        for (const QByteArray &m : device.comm.device.received) {
            const Ost::BasicHeader h(m);
            if (h.flag(Ost::BasicHeader::RES) || h.messageType() != PresetMsg)
                continue;
            const QByteArray p = h.payload();
            if (h.isRequest())
                out << QStringLiteral("r%1.%2").arg(quint8(p.at(2))).arg(quint8(p.at(0)));
            else
                out << QStringLiteral("w%1.%2").arg(quint8(p.at(6))).arg(quint8(p.at(4)));
        }
        return out;
    }

    OstTest::TestDevice device{1};
    std::unique_ptr<Ost::BinaryConverter> converter;
    Ost::PresetListSyncerUserBase *syncer = new Ost::PresetListSyncerUserBase(&device);
};

inline QString presetName(const Ost::DPreset *p)
{
    return p ? p->deviceItem()->childValue("name").toString() : QString();
}

inline QString imageName(Ost::BinaryConverter &converter, const QByteArray &image)
{
    std::unique_ptr<Ost::DPreset> p(converter.importPreset(image));
    return presetName(p.get());
}

} // namespace backuptest
