// The preset-library repair of a three-DSP device through its real syncer and the loopback scripted device.

#include "ui/manager/firmware/repairpresetlibrequest.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/basicheader.h"
#include "tests/core/device/support/testdevice.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using Index = Ost::PresetInfoList::Index;
using Reason = Ost::AbstractRequest::FailureReason;

namespace {

// Type numbers used twice: as keys into the scripted device's canned answers and rejections, and
// to pick requests out of its received messages in wire().
constexpr quint8 RepairListMsg = 3;
constexpr quint8 RepairDeleteMsg = 5;

struct RepairBench
{
    // The answer to list reads has to be in place before run(), because the repair reads the list
    // even when it has nothing to delete.
    RepairBench()
    {
        device.comm.device.readData[RepairListMsg] = QByteArray::fromHex("100000ff");
        device.useSyncer(syncer);
    }
    // A destructor body runs before the members are destroyed, so objects queued with
    // deleteLater() go while the device still exists.
    ~RepairBench() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    struct Outcome
    {
        bool finished = false;
        std::optional<Reason> failure;
        QList<double> progress;
    };
    // Nothing here starts the request explicitly. The wait ends when the request object is
    // destroyed, not on a signal, so a success and a failure both end it; guard turns null at that
    // moment.
    Outcome run(const QList<PresetRemoval> &removals)
    {
        Outcome out;
        auto *request = new RepairPresetLibRequest(syncer, removals);
        QPointer<RepairPresetLibRequest> guard(request);
        QObject::connect(request, &Ost::AbstractRequest::progressed, [&](double p) { out.progress << p; });
        QObject::connect(request, &Ost::AbstractRequest::finished, [&] { out.finished = true; });
        QObject::connect(request, &Ost::AbstractRequest::failed, [&](Reason r) { out.failure = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        // Late answers of aborted sub-requests.
        QTest::qWait(50);
        return out;
    }
    // The program's deletions as (component, index byte) and the number of list reads, in sending order.
    QStringList wire() const
    {
        QStringList out;
        for (const QByteArray &m : device.comm.device.received) {
            const Ost::BasicHeader h(m);
            // Messages with the RES flag are skipped, so only requests are listed.
            if (h.flag(Ost::BasicHeader::RES))
                continue;
            // The deleted preset's index byte is at offset 2 of the payload, while the target
            // component comes from the header.
            if (h.messageType() == RepairDeleteMsg)
                out << QStringLiteral("delete %1 on %2").arg(quint8(h.payload().at(2))).arg(h.component());
            else if (h.messageType() == RepairListMsg)
                out << QStringLiteral("list");
        }
        return out;
    }

    // Declared before syncer, whose initializer takes its address.
    OstTest::TestDevice device{3};
    Ost::PresetListSyncerUserBase *syncer = new Ost::PresetListSyncerUserBase(&device);
};

bool onQuarters(const QList<double> &progress)
{
    for (double p : progress)
        if (std::fabs(p * 4 - std::round(p * 4)) > 1e-9)
            return false;
    return true;
}

} // namespace

TEST(RepairPresetLibRequest, DeletesPerComponentThenReadsTheListOnce)
{
    {
        RepairBench bench;
        const auto out = bench.run({});
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(bench.wire(), (QStringList{"list", "list", "list"})); // one read of the three components
        ASSERT_FALSE(out.progress.isEmpty());
        EXPECT_DOUBLE_EQ(out.progress.last(), 1.0);
    }
    RepairBench bench;
    // Preset 7 names components 0 and 2 and gives two deletions; preset 9 names none and gives
    // one, sent to component 255. Three deletions and one list read make four steps, hence
    // progress in quarters.
    const auto out = bench.run({{{7, 1, 0}, {0, 2}}, {{9, 1, 0}, {}}});
    EXPECT_TRUE(out.finished);
    QStringList wire = bench.wire();
    EXPECT_EQ(wire.mid(0, 3), (QStringList{"delete 7 on 0", "delete 7 on 2", "delete 9 on 255"}));
    EXPECT_EQ(wire.mid(3).count(QStringLiteral("list")), 3);
    EXPECT_EQ(wire.size(), 6) << "no list read after a single deletion";
    EXPECT_TRUE(onQuarters(out.progress));
    EXPECT_DOUBLE_EQ(out.progress.last(), 1.0);
    // Equal neighbours are accepted; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(out.progress.cbegin(), out.progress.cend()));
}

TEST(RepairPresetLibRequest, ARejectedDeletionFailsTheWhole)
{
    RepairBench bench;
    // Only the deletion is rejected; list reads would still be answered.
    bench.device.comm.device.rejections[RepairDeleteMsg] = 4;
    const auto out = bench.run({{{7, 1, 0}, {1}}});
    EXPECT_FALSE(out.finished);
    EXPECT_EQ(out.failure, std::optional<Reason>(Ost::AbstractRequest::Rejected));
}
