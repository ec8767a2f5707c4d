// Presets as images over the wire: retrieve and join, submit from a preset, rename.

#include "core/binary/binaryconverter.h"
#include "core/binary/gx/presetcontext.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/renamepresetrequest.h"
#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using Ost::AbstractRequest;
using Ost::DPreset;
using Ost::TIAddr;
using OstTest::runRequest;

namespace {

constexpr quint8 PresetMsgType = 6;

// Builds a one-entry device list: type as a little-endian word at byte 0, component count at byte
// 27, name from byte 33, zeros elsewhere. Type 257 is stored as 01 01, so both bytes of the word
// matter.
Ost::DeviceData transferDeviceOf(int type, int components)
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(quint16(type), e.data());
    e[27] = char(components);
    std::memcpy(e.data() + 33, "Amp", 3);
    return Ost::DeviceData::fromEntries({e});
}

// A device of the Gx family with two components, or a one-component Kyr device.
struct TransferBench
{
    explicit TransferBench(int components, int deviceType)
        : device(components), converter(Ost::makeBinaryConverter(&binaryTestRepo()))
    {
        device.data = transferDeviceOf(deviceType, components);
        device.useBinaries(converter.get(), binaryTestRepo().preprocessor(Ost::DeviceTypeId(deviceType)));
    }
    // Requests waiting for their deferred deletion go here, while the device and the converter
    // still exist. The members are destroyed after this body, the converter first.
    ~TransferBench() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    OstTest::TestDevice device;
    // Owned here; the device gets the bare pointer through useBinaries.
    std::unique_ptr<Ost::BinaryConverter> converter;
};

std::unique_ptr<DPreset> namedKyrPreset(const QString &name)
{
    auto p = binaryTestRepo().preset(6500);
    p->deviceItem()->child("name")->setValue(name);
    return p;
}

// A preset with three outputs whose delays, 1, 2 and 3 in binary units, tell them apart. The
// division {1, 2} gives the first component one output and the second two, and its sum has to
// match the three outputs.
std::unique_ptr<DPreset> dividedGxPreset()
{
    auto p = binaryTestRepo().preset(251);
    p->setChildCount(TIAddr{"device"}, "output", 3);
    for (int i = 0; i < 3; ++i)
        p->deviceItem()->child("output", i)->child("delay")->setBinaryValue(i + 1);
    auto context = std::make_shared<GxBin::PresetContext>(257);
    context->outDivision = {1, 2};
    p->setContext(context);
    return p;
}

// Turns each delay back into its binary value, the counterpart of setBinaryValue above, so the
// result compares directly with 1, 2, 3.
QVector<int> outputDelays(const DPreset &p)
{
    QVector<int> delays;
    for (const Ost::TreeItem *o : p.deviceItem()->children("output"))
        delays.append(o->child("delay")->itemProperties()->binaryValue(o->childValue("delay")));
    return delays;
}

// Components of the program's messages of one type.
QList<int> componentsOf(const QList<QByteArray> &received, quint8 type)
{
    QList<int> components;
    for (const QByteArray &m : received) {
        const Ost::BasicHeader h(m);
        if (!h.flag(Ost::BasicHeader::RES) && h.messageType() == type)
            components << h.component();
    }
    return components;
}

} // namespace

TEST(PresetTransfer, KyrPresetRoundTripAndTheJoinedPresetOutlivesTheRequest)
{
    TransferBench bench(1, 6);
    const auto preset = namedKyrPreset(QStringLiteral("Stage Left"));
    ASSERT_TRUE(runRequest(bench.device.submitPreset(preset.get(), {3, 1, 0})).finished);
    const QList<QByteArray> written = bench.device.comm.device.writes.value(PresetMsgType);
    ASSERT_EQ(written.size(), 1);
    // The image on the wire must be the converter's export byte for byte, which also makes it a
    // valid answer for the retrieve below.
    EXPECT_EQ(written.first(), bench.converter->exportPreset(*preset));

    bench.device.comm.device.readData[PresetMsgType] = written.first();
    std::unique_ptr<DPreset> taken;
    QPointer<DPreset> untaken;
    auto *request = bench.device.createRetrievePresetRequest({3, 1, 0}, 0);
    const auto outcome = runRequest<Ost::RetrievePresetRequest>(request, [&](Ost::RetrievePresetRequest *r) {
        EXPECT_EQ(r->images(), QVector<QByteArray>{written.first()});
        taken.reset(r->takeJoinedPreset());
        // Ownership passes to the caller once. A second take gives nullptr, and no part is left in
        // the request either.
        EXPECT_EQ(r->takeJoinedPreset(), nullptr);
        EXPECT_TRUE(r->parts().isEmpty());
    });
    ASSERT_TRUE(outcome.finished);
    // Deferred deletions are sent explicitly, as no event loop runs here to do it. This removes
    // the request, and the taken preset has to survive it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(taken);
    // A preset that still had a QObject parent would be deleted along with that parent.
    EXPECT_EQ(taken->parent(), nullptr);
    EXPECT_EQ(taken->presetTypeId(), 6500);
    EXPECT_EQ(taken->value(TIAddr{"device", "name"}).toString(), QStringLiteral("Stage Left"));

    // Untaken, the joined preset dies with the request.
    request = bench.device.createRetrievePresetRequest({3, 1, 0}, 0);
    // The QPointer does not own the preset and turns null when it is destroyed, which is how the
    // check below sees the deletion.
    runRequest<Ost::RetrievePresetRequest>(
        request, [&](Ost::RetrievePresetRequest *r) { untaken = r->joinedPreset(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(untaken.isNull());
}

TEST(PresetTransfer, TwoComponentsSplitOnSubmitAndJoinOnRetrieve)
{
    TransferBench bench(2, 257);
    const auto preset = dividedGxPreset();
    ASSERT_TRUE(runRequest(bench.device.submitPreset(preset.get(), {2, 1, 0})).finished);
    const QList<QByteArray> written = bench.device.comm.device.writes.value(PresetMsgType);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(componentsOf(bench.device.comm.device.received, PresetMsgType), (QList<int>{0, 1}));

    // The images are queued in the order they were written, component 0 first, so the reads get
    // them back in component order.
    bench.device.comm.device.readQueue[PresetMsgType] = written;
    // Drops the messages of the submit, so the component check further down sees those of the
    // retrieve alone.
    bench.device.comm.device.received.clear();
    std::unique_ptr<DPreset> joined;
    const auto outcome = runRequest<Ost::RetrievePresetRequest>(
        bench.device.createRetrievePresetRequest({2, 1, 0}, 0), [&](Ost::RetrievePresetRequest *r) {
            EXPECT_EQ(r->images().size(), 2);
            EXPECT_EQ(r->parts().size(), 2);
            joined.reset(r->takeJoinedPreset());
        });
    ASSERT_TRUE(outcome.finished);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(joined);
    // Output 1 comes from the first image, 2 and 3 from the second. Joining them in the wrong
    // order would give 2, 3, 1.
    EXPECT_EQ(outputDelays(*joined), (QVector<int>{1, 2, 3}));
    EXPECT_EQ(componentsOf(bench.device.comm.device.received, PresetMsgType), (QList<int>{0, 1}));
    // Two answers: progress (0 + x) / 2, then (1 + x) / 2.
    EXPECT_TRUE(outcome.progress.contains(0.5));
}

TEST(PresetTransfer, FailuresEndTheRequestWithProcessingError)
{
    TransferBench bench(1, 6);
    OstTest::LogCapture log;

    // An image the mapper cannot read.
    bench.device.comm.device.readData[PresetMsgType] = QByteArray(80, '\x07');
    EXPECT_EQ(runRequest(bench.device.createRetrievePresetRequest({1, 1, 0}, 0)).reason,
              AbstractRequest::ProcessingError);
    EXPECT_FALSE(log.matching(QStringLiteral("Failed to import the received preset:")).isEmpty());

    // Raw: nothing imported, nothing joined.
    auto *raw = new Ost::RetrievePresetRequest(&bench.device, {1, 1, 0}, 0, true);
    raw->send();
    EXPECT_TRUE(runRequest<Ost::RetrievePresetRequest>(raw, [](Ost::RetrievePresetRequest *r) {
                    EXPECT_EQ(r->images().size(), 1);
                    EXPECT_EQ(r->joinedPreset(), nullptr);
                }).finished);

    // Exports that fail: an unknown preset type and a preset the preprocessor refuses. Nothing is sent.
    bench.device.comm.device.received.clear();
    auto unknown = namedKyrPreset(QStringLiteral("x"));
    unknown->setPresetTypeId(7);
    EXPECT_EQ(runRequest(bench.device.submitPreset(unknown.get(), {1, 1, 0})).reason,
              AbstractRequest::ProcessingError);
    EXPECT_FALSE(log.matching(QStringLiteral("Unsupported PTI for binary export: 7")).isEmpty());
    TransferBench gx(2, 257);
    auto refused = dividedGxPreset();
    // {3, 1} accounts for four outputs while the preset has three, so the split is refused before
    // any component gets its image.
    auto wrongDivision = std::make_shared<GxBin::PresetContext>(257);
    wrongDivision->outDivision = {3, 1};
    refused->setContext(wrongDivision);
    EXPECT_EQ(runRequest(gx.device.submitPreset(refused.get(), {1, 1, 0})).reason,
              AbstractRequest::ProcessingError);
    EXPECT_EQ(runRequest(bench.device.submitPreset(nullptr, {1, 1, 0})).reason,
              AbstractRequest::ProcessingError);
    EXPECT_TRUE(bench.device.comm.device.received.isEmpty());
    EXPECT_TRUE(gx.device.comm.device.received.isEmpty());
}

TEST(RenamePresetRequest, ReadsComponentZeroRawPatchesAndWritesBack)
{
    TransferBench bench(1, 6);
    const auto preset = namedKyrPreset(QStringLiteral("Old"));
    bench.device.comm.device.readData[PresetMsgType] = bench.converter->exportPreset(*preset);
    auto *rename = new Ost::RenamePresetRequest(&bench.device, QStringLiteral("New Name"), {4, 1, 0});
    const auto outcome = runRequest(rename);
    ASSERT_TRUE(outcome.finished);
    const QList<QByteArray> written = bench.device.comm.device.writes.value(PresetMsgType);
    ASSERT_EQ(written.size(), 1);
    // Importing the written image again shows that the patched bytes are still a readable preset,
    // beyond holding the new name.
    std::unique_ptr<DPreset> back(bench.converter->importPreset(written.first()));
    EXPECT_EQ(back->value(TIAddr{"device", "name"}).toString(), QStringLiteral("New Name"));
    // The read names component 0 alone; without a syncer there is no recall. Weights 0.5 and 0.5.
    EXPECT_EQ(componentsOf(bench.device.comm.device.received, PresetMsgType), (QList<int>{0, 0}));
    EXPECT_TRUE(outcome.progress.contains(0.5));
    EXPECT_DOUBLE_EQ(outcome.progress.last(), 1.0);

    // An image whose name cannot be patched fails the rename.
    OstTest::LogCapture log;
    QByteArray seven = bench.converter->exportPreset(*preset);
    // Puts 7 into the little-endian word at byte 28 and leaves the rest of the image alone. The
    // read itself still succeeds, so the failure comes from the patch step.
    qToLittleEndian<quint32>(7, seven.data() + 28);
    bench.device.comm.device.readData[PresetMsgType] = seven;
    EXPECT_EQ(runRequest(new Ost::RenamePresetRequest(&bench.device, QStringLiteral("x"), {4, 1, 0})).reason,
              AbstractRequest::ProcessingError);
    EXPECT_FALSE(log.matching(QStringLiteral("Failed to patch the name of the received preset:")).isEmpty());
}

TEST(RenamePresetRequest, TheActivePresetIsRecalledSilently)
{
    TransferBench bench(1, 6);
    auto *syncer = new Ost::PresetListSyncerUserBase(&bench.device);
    bench.device.useSyncer(syncer);
    bench.device.comm.device.readData[PresetMsgType] =
        bench.converter->exportPreset(*namedKyrPreset(QStringLiteral("Old")));
    QList<QByteArray> recalls;
    // Collects the payloads of type 4 messages that are neither requests nor carry RES, as hex
    // text for the comparison at the end.
    const auto recallsOf = [&] {
        QList<QByteArray> out;
        for (const QByteArray &m : bench.device.comm.device.received) {
            const Ost::BasicHeader h(m);
            if (h.messageType() == 4 && !h.isRequest() && !h.flag(Ost::BasicHeader::RES))
                out << h.payload().toHex();
        }
        return out;
    };
    for (const bool dirty : {false, true}) {
        // The active preset is the one being renamed, {4, 1, 0}, which is what makes the rename
        // add a recall. The two rounds differ only in the dirty flag.
        syncer->setActivePresetReference({4, 1, 0}, {4, 1, 0}, dirty);
        bench.device.comm.device.received.clear();
        const auto outcome =
            runRequest(new Ost::RenamePresetRequest(&bench.device, QStringLiteral("N"), {4, 1, 0}));
        ASSERT_TRUE(outcome.finished);
        // Weights 0.5, 0.48 and 1.0.
        EXPECT_TRUE(outcome.progress.contains(0.5));
        EXPECT_TRUE(outcome.progress.contains(0.98));
        // The weights add up without being scaled to 1: 0.5, then 0.5 + 0.48 = 0.98, then 0.98 +
        // 1.0 = 1.98.
        EXPECT_DOUBLE_EQ(outcome.progress.last(), 1.98);
        recalls << recallsOf();
    }
    // One recall per round. The payloads differ in the first byte alone: 0x01 for the clean preset
    // and 0x01 + 0x08 = 0x09 for the dirty one.
    EXPECT_EQ(recalls, (QList<QByteArray>{"010a04000000", "090a04000000"}));
}
