// A live-sync tick sends the Kyr demo device one group of live commands; the device answers in the GUI
// thread, so a group of ten records with two custom controllers should take 5 ms or less (LiveGroup/10). The
// device exports once per group; PerRecordExports is the alternative of one export (and overflow record) per
// record. Export, Clone and Overflow give the shares of one group.

#include "core/binary/binaryconverter.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/mockdevice.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/transport/connectioninfo.h"
#include "core/preset/dpreset.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/presets/dcruniversal.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const Tav::DCRUniversal &benchRepo()
{
    static int argc = 1;
    static char name[] = "ost_demo_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    return repository;
}

struct BenchKyr
{
    BenchKyr()
    {
        QByteArray e(Ost::DeviceData::EntrySize, '\0');
        qToLittleEndian<quint16>(154, e.data());
        dev =
            std::make_unique<Tav::KyrMockDevice>(Ost::DeviceData::fromEntries({e}), &benchRepo(), 0x0154D3A0);
        preset.reset(benchRepo().createPreset(6500));
        dev->setLivePreset(*preset);
        // Two controllers with a gain on input 0 each.
        for (const QByteArray &id : {QByteArray("c1"), QByteArray("c2")}) {
            Ost::CusConDefinition d;
            d.name = id;
            d.displayNameBytes = id;
            d.displayBlockSize = Ost::CusConDefinition::WrittenDisplayBlockSize;
            Ost::CusConCtlDefinition gain;
            gain.name = "gain";
            gain.type = Ost::CusConCtlType::Gain;
            gain.connections = {{0x0154D3A0, Ost::TIAddr{"device", "input", 0}}};
            d.controls = {gain};
            QByteArray msg = QByteArray(4, '\0') + QByteArray(2, '\0') + d.listEntry();
            Ost::BasicHeader h;
            h.setType(13);
            h.setFlag(Ost::BasicHeader::BLS);
            h.appendBytes(msg);
            dev->handlePacket(Ost::DeviceCommand(Ost::ConnectionInfo(),
                                                 QSharedPointer<Ost::BasicHeader>::create(h),
                                                 d.serialize(0x0154D3A0, dev->binaryConverter())));
        }
    }

    Ost::DeviceCommand group(int records) const
    {
        Ost::LiveCmdGroup g;
        for (int i = 0; i < records; ++i)
            g << Ost::LiveCmd::fromTreeItem(Ost::TIAddr{"device", "input", 0, "gain"}, preset.get(), false);
        Ost::BasicHeader h;
        h.setType(1);
        h.appendBytes(g.toBytes());
        return Ost::DeviceCommand(Ost::ConnectionInfo(), QSharedPointer<Ost::BasicHeader>::create(h));
    }

    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<Tav::KyrMockDevice> dev;
};

void LiveGroup(benchmark::State &state)
{
    BenchKyr k;
    const Ost::DeviceCommand cmd = k.group(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(k.dev->handlePacket(cmd));
}
BENCHMARK(LiveGroup)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// One group per record: the export and overflow record once per record.
void PerRecordExports(benchmark::State &state)
{
    BenchKyr k;
    const Ost::DeviceCommand cmd = k.group(1);
    for (auto _ : state)
        for (int i = 0; i < 10; ++i)
            benchmark::DoNotOptimize(k.dev->handlePacket(cmd));
}
BENCHMARK(PerRecordExports)->Unit(benchmark::kMillisecond);

void Export(benchmark::State &state)
{
    BenchKyr k;
    for (auto _ : state)
        benchmark::DoNotOptimize(k.dev->binaryConverter()->exportPreset(*k.dev->livePreset()));
}
BENCHMARK(Export)->Unit(benchmark::kMillisecond);

void Clone(benchmark::State &state)
{
    BenchKyr k;
    for (auto _ : state)
        std::unique_ptr<Ost::DPreset>(k.dev->livePreset()->clone());
}
BENCHMARK(Clone)->Unit(benchmark::kMillisecond);

// The overflow record alone: clone, both controllers applied, the bit words.
void Overflow(benchmark::State &state)
{
    BenchKyr k;
    for (auto _ : state) {
        std::unique_ptr<Ost::DPreset> c(k.dev->livePreset()->clone());
        for (const Tav::MockCusConEntry &e : k.dev->cusCons())
            Tav::applyKyrCusCon(e, *c);
        benchmark::DoNotOptimize(
            c->findItems(Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex{}, "gain"})));
    }
}
BENCHMARK(Overflow)->Unit(benchmark::kMillisecond);

} // namespace
