// The watcher of one device over controllers written to Kyr and Amp2 demo devices, found by the manager.

#include "logic/cuscon/devicewatcher.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/dsp/biquadfilter.h"
#include "core/dsp/serialfilter.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/manager.h"

#include "tests/logic/cuscon/cuscontestsupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <cmath>

using Ost::CusConCtlType;
using Ost::TIAddr;
using Tav::Cus::CusConGainKind;
using Tav::Cus::DeviceWatcher;

namespace {

constexpr quint32 kWUidA = 0x0A0A0011, kWUidB = 0x0B0B0012;
const TIAddr kIn0{"device", "input", 0}, kIn1{"device", "input", 1}, kOut0{"device", "output", 0};

Ost::CusConConnection at(const Ost::Device *d, const TIAddr &a)
{
    return {d->uniqueId(), a};
}

// Sends one control's value straight to the mock, with no syncer in between. The tests call it
// after submit, so the controller exists on the device, and before watch, so the first read finds
// the value.
void liveOnDevice(Ost::MockDevice &dev, const QByteArray &id, int index, const Ost::CusConValue &v)
{
    Ost::tV2CusConLiveCommandMsg head;
    head.id = id;
    head.ctlIndex = quint8(index);
    head.ctlType = quint8(v.type);
    const OstTest::MockAnswer a = OstTest::mockExchange(
        dev, OstTest::mockMessage(14, OstTest::kMockWrite,
                                  head.toBytes() + dev.binaryConverter()->cusConValueBytes(v)));
    ASSERT_TRUE(a.answered && !a.header->isError());
}

// Values written whole (Amp2: with bypass flags).
bool writeValues(Ost::Device *dev, const Ost::CusConDefinition &def, const Ost::CusConValues &values)
{
    // The lambda below holds copies of these two byte arrays, so it does not depend on def or
    // values when the request builds its command.
    const QByteArray record = def.listEntry();
    const QByteArray bytes = dev->binaryConverter()->cusConValuesToBytes(values);
    auto *r = new Ost::SimpleCommandRequest(dev, [=](Ost::AbstractDeviceCommandFactory *f) {
        return QList<Ost::DeviceCommand>{f->submitCusConValues(record, bytes)};
    });
    r->send();
    return OstTest::runRequest(r).finished;
}

// Adds a controller manager to the rig, and the watcher under test. The usual order is to write
// controllers to the devices, call watch and then query the watcher.
class Watcher : public CusTest::Rig
{
protected:
    void SetUp() override
    {
        CusTest::Rig::SetUp();
        cus = std::make_unique<Tav::Cus::Manager>(manager.get(), nullptr);
    }
    void endUsers() override
    {
        // The watcher was built on the controller manager and gives back its watches on the
        // syncers when it goes, so it must end before cus.
        watcher.reset();
        cus.reset();
    }
    // Registers the devices (their controllers written before) and watches the first one until every
    // controller's values are in.
    void watch(const QList<Ost::Device *> &devs, int controllers)
    {
        // Created before the devices are added, so that no list is missed. Waiting for the lists
        // of all devices lets a controller shared by two of them know both.
        QSignalSpy received(cus.get(), &Tav::Cus::Manager::receivedListFromDevice);
        for (Ost::Device *d : devs)
            manager->addDevice(d);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() >= devs.size(); }, CusTest::kWaitMs));
        watcher = std::make_unique<DeviceWatcher>(cus.get(), devs.first());
        ASSERT_EQ(watcher->watchedIds().size(), controllers);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The ids are fetched anew on each try. With no controllers the loop is empty and
                // the wait ends at once. A read that failed ends it as well, because isBusy()
                // speaks of open work and not of success.
                for (const QByteArray &id : cus->cusConIds(devs.first()))
                    if (cus->syncer(id)->isBusy())
                        return false;
                return true;
            },
            CusTest::kWaitMs));
    }

    std::unique_ptr<Tav::Cus::Manager> cus;
    std::unique_ptr<DeviceWatcher> watcher;
};

} // namespace

TEST_F(Watcher, ADeviceWithoutControllersAddsNothing)
{
    CusTest::TestKyr *a = kyr(kWUidA, CusTest::kyrData(), false);
    watch({a}, 0);
    EXPECT_EQ(watcher->cusConDelay(kOut0), 0);
    EXPECT_FALSE(watcher->cusConGain(kIn0).muted);
    EXPECT_EQ(watcher->cusConGain(kIn0).gainDb, 0.0);
    EXPECT_EQ(watcher->gainControlKind(kIn0), CusConGainKind::NoGainControl);
    EXPECT_FALSE(watcher->hasDelayControl(kOut0));
    // The caller owns the returned filter, hence the unique_ptr. Null stands for no equalizer
    // control on the channel, as opposed to a filter without members, which a bypassed equalizer
    // gives.
    EXPECT_EQ(std::unique_ptr<Ost::SerialFilter>(watcher->cusConEqFilter(kIn0)), nullptr);
    EXPECT_EQ(watcher->cusConEqBandCount(kIn0), 0);
    EXPECT_EQ(watcher->state(), DeviceWatcher::NoCusCons);
}

TEST_F(Watcher, ConnectionsMultiplyGainsAndDelaysNotMutes)
{
    CusTest::TestKyr *a = kyr(kWUidA, CusTest::kyrData(), false);
    const auto def = CusTest::definition(
        "front", 1,
        {CusTest::control("gain", CusConCtlType::Gain, {at(a, kIn0), at(a, kIn0), at(a, kIn1)}),
         CusTest::control("delay", CusConCtlType::Delay, {at(a, kOut0), at(a, kOut0)}),
         CusTest::control("mute", CusConCtlType::Mute, {at(a, kIn1), at(a, kIn1)})});
    ASSERT_TRUE(CusTest::submit(a, def));
    liveOnDevice(*a, "front", 0, {CusConCtlType::Gain, QVariant::fromValue(Ost::CusConGainValue(false, 3.0)), false});
    liveOnDevice(*a, "front", 1, {CusConCtlType::Delay, 96, false});
    liveOnDevice(*a, "front", 2, {CusConCtlType::Mute, QVariant::fromValue(Ost::CusConMuteValue::Muted), false});
    watch({a}, 1);
    EXPECT_EQ(watcher->state(), DeviceWatcher::InSync);
    // Each connection applies the value once more: two connections of 3.0 dB give 6.0 dB on input
    // 0, and one gives 3.0 dB on input 1.
    EXPECT_DOUBLE_EQ(watcher->cusConGain(kIn0).gainDb, 6.0);
    EXPECT_FALSE(watcher->cusConGain(kIn0).muted);
    EXPECT_DOUBLE_EQ(watcher->cusConGain(kIn1).gainDb, 3.0);
    // A mute has no amount to add up, and its two connections do not cancel each other.
    EXPECT_TRUE(watcher->cusConGain(kIn1).muted);
    EXPECT_EQ(watcher->cusConDelay(kOut0), 192);
    EXPECT_EQ(watcher->cusConDelay(kIn0), 0);
    EXPECT_EQ(watcher->gainControlKind(kIn1), CusConGainKind::GainControl);
    EXPECT_TRUE(watcher->hasDelayControl(kOut0));
    EXPECT_FALSE(watcher->hasDelayControl(kIn0));
    // Index -1 asks about the controller as a whole, so one matching control will do. A mute
    // counts as a gain control: index 2 affects input 1, but not input 0, to which it is not
    // connected. Index 7 does not exist and affects nothing.
    const struct
    {
        int index;
        TIAddr channel;
        bool delay, gain, eq;
    } affects[] = {{-1, kIn0, false, true, false}, {-1, kOut0, true, false, false}, {0, kIn1, false, true, false},
                   {2, kIn1, false, true, false},  {2, kIn0, false, false, false}, {1, kOut0, true, false, false},
                   {7, kOut0, false, false, false}};
    for (const auto &c : affects) {
        SCOPED_TRACE(c.index);
        const Ost::CusConValueAddress addr{"front", c.index};
        EXPECT_EQ(watcher->delayControlAffects(addr, c.channel), c.delay);
        EXPECT_EQ(watcher->gainControlAffects(addr, c.channel), c.gain);
        EXPECT_EQ(watcher->eqControlAffects(addr, c.channel), c.eq);
    }
    EXPECT_FALSE(watcher->gainControlAffects({"other", -1}, kIn0));
}

TEST_F(Watcher, GainBeatsMuteWhateverTheOrder)
{
    // In both passes the gain controller is submitted first and just the names swap places in the
    // alphabet, so a result that depended on the name order would differ between the passes.
    for (const QList<QByteArray> &names : {QList<QByteArray>{"a-gain", "z-mute"}, QList<QByteArray>{"z-gain", "a-mute"}}) {
        SCOPED_TRACE(names.first().constData());
        // The device of the first pass is not removed before the second, so each pass takes its
        // own id, picked by the first letter of the gain controller's name.
        CusTest::TestKyr *a = kyr(names.first().at(0) == 'a' ? kWUidA : kWUidB, CusTest::kyrData(), false);
        ASSERT_TRUE(CusTest::submit(a, CusTest::definition(names.at(0), 1,
                                                           {CusTest::control("g", CusConCtlType::Gain, {at(a, kIn0)})})));
        ASSERT_TRUE(CusTest::submit(a, CusTest::definition(names.at(1), 1,
                                                           {CusTest::control("m", CusConCtlType::Mute, {at(a, kIn0), at(a, kIn1)})})));
        watch({a}, 2);
        EXPECT_EQ(watcher->gainControlKind(kIn0), CusConGainKind::GainControl);
        EXPECT_EQ(watcher->gainControlKind(kIn1), CusConGainKind::MuteOnly);
        watcher.reset();
    }
}

TEST_F(Watcher, AnInconsistentControllerAddsNothingButStillReserves)
{
    CusTest::TestKyr *a = kyr(kWUidA, CusTest::kyrData(), false), *b = kyr(kWUidB, CusTest::kyrData(), false);
    const QVector<Ost::CusConEqBand> bands{{1000.0, 4, 1.0, 6.0, true}, {200.0, 4, 2.0, -3.0, true}};
    ASSERT_TRUE(CusTest::submit(a, CusTest::definition("front", 2,
                                                       {CusTest::control("gain", CusConCtlType::Gain, {at(a, kIn0)}),
                                                        CusTest::control("delay", CusConCtlType::Delay, {at(a, kOut0)}),
                                                        CusTest::control("eq", CusConCtlType::EqParametric, {at(a, kIn0)}, bands)})));
    ASSERT_TRUE(CusTest::submit(b, CusTest::definition("front", 2,
                                                       {CusTest::control("other", CusConCtlType::Mute, {at(b, kIn0)})})));
    // A real delay on the device gives the zero below its meaning: the 96 is held back because of
    // the inconsistency, not because nothing was set.
    liveOnDevice(*a, "front", 1, {CusConCtlType::Delay, 96, false});
    watch({a, b}, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->state() == DeviceWatcher::Broken; }, CusTest::kWaitMs));
    EXPECT_EQ(cus->syncer("front")->definitionState(), Tav::Cus::DefinitionState::Inconsistent);
    EXPECT_EQ(watcher->cusConDelay(kOut0), 0);
    EXPECT_EQ(watcher->cusConGain(kIn0).gainDb, 0.0);
    // The queries about control kinds, band counts and affected channels go by the definitions and
    // not by the values, so a broken controller still claims its channels. The count is 2 here:
    // one connection of two bands.
    EXPECT_EQ(watcher->gainControlKind(kIn0), CusConGainKind::GainControl);
    EXPECT_TRUE(watcher->hasDelayControl(kOut0));
    EXPECT_EQ(watcher->cusConEqBandCount(kIn0), 2);
    EXPECT_TRUE(watcher->eqControlAffects({"front", 2}, kIn0));
}

TEST_F(Watcher, EqFilterIsTheProductOfItsBands)
{
    CusTest::TestKyr *a = kyr(kWUidA, CusTest::kyrData(), false);
    const QVector<Ost::CusConEqBand> bands{{1000.0, 4, 1.0, 6.0, true}, {200.0, 6, 0.7, -3.0, true},
                                          {5000.0, 4, 2.0, 4.0, false}};
    ASSERT_TRUE(CusTest::submit(a, CusTest::definition("front", 1,
                                                       {CusTest::control("eq", CusConCtlType::EqParametric,
                                                                         {at(a, kIn0), at(a, kIn0)}, bands)})));
    watch({a}, 1);
    // Three bands on two connections make 6, the inactive ones included.
    EXPECT_EQ(watcher->cusConEqBandCount(kIn0), 6);
    const QVector<Ost::CusConEqBand> got = Tav::Cus::cusConEqBands(cus.get(), a, kIn0);
    ASSERT_EQ(got.size(), 6);
    const std::unique_ptr<Ost::SerialFilter> f(watcher->cusConEqFilter(kIn0));
    ASSERT_NE(f, nullptr);
    // Two active bands on two connections make 4 filters in series.
    EXPECT_EQ(f->members().size(), 4u);
    // The grid has 8193 bins, numbered 0 to 8192, so the loop below starts just above zero
    // frequency and ends on the last bin.
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::defaultGrid();
    EXPECT_EQ(grid.binCount, 8193u);
    for (quint64 i : {quint64(1), quint64(170), quint64(1000), quint64(8192)}) {
        const double w = double(i) * grid.step;
        // Filters in series multiply their complex responses. The expected value is the product
        // over the active bands, taken twice for the two connections.
        std::complex<double> expected = 1.0;
        for (int k = 0; k < 2; ++k)
            for (const Ost::CusConEqBand &b : bands)
                if (b.active)
                    expected *= Ost::BiquadFilter({b.frequency, b.eqType, b.quality, b.gain}, grid).response(w);
        const std::complex<double> r = f->response(w);
        EXPECT_NEAR(std::abs(r - expected), 0.0, 1e-12 * std::abs(expected)) << i;
    }
    EXPECT_EQ(std::unique_ptr<Ost::SerialFilter>(watcher->cusConEqFilter(kOut0)), nullptr);
}

TEST_F(Watcher, BypassedValuesAddNothingAndTurnBandsOff)
{
    Ost::MockDevice *amp = amp2();
    const QVector<Ost::CusConEqBand> bands{{1000.0, 4, 1.0, 6.0, true}};
    const auto def = CusTest::definition("front", 1,
                                         {CusTest::control("gain", CusConCtlType::Gain, {at(amp, kOut0)}),
                                          CusTest::control("delay", CusConCtlType::Delay, {at(amp, kOut0)}),
                                          CusTest::control("eq", CusConCtlType::EqParametric, {at(amp, kOut0)}, bands)});
    ASSERT_TRUE(CusTest::submit(amp, def));
    const struct
    {
        bool whole, control;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.whole * 2 + c.control);
        Ost::CusConValues v = def->defaultValues();
        v.bypass = c.whole;
        v.values[0].value = QVariant::fromValue(Ost::CusConGainValue(false, 2.0));
        v.values[1].value = 48;
        for (Ost::CusConValue &x : v.values)
            x.bypass = c.control;
        ASSERT_TRUE(writeValues(amp, *def, v));
        // watch is not used here, so the watcher is null in the first pass and is made once the
        // list is in. Later passes have written past the syncer and must ask it to read again.
        if (!watcher) {
            cus->requestCusConList(amp);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !cus->cusConIds(amp).isEmpty(); }, CusTest::kWaitMs));
            watcher = std::make_unique<DeviceWatcher>(cus.get(), amp);
        } else {
            cus->syncer("front")->triggerValueReload();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cus->syncer("front")->isBusy(); }, CusTest::kWaitMs));
        ASSERT_EQ(cus->syncer("front")->valueStateForDevice(amp), Tav::Cus::ValueState::InSync);
        // Shows that the flag written in this pass has come back, so that the checks below do not
        // run on the values of the pass before.
        ASSERT_EQ(cus->syncer("front")->deviceValues(amp).bypass, c.whole);
        const bool on = !c.whole && !c.control;
        EXPECT_EQ(watcher->cusConGain(kOut0).gainDb, on ? 2.0 : 0.0);
        EXPECT_EQ(watcher->cusConDelay(kOut0), on ? 48 : 0);
        EXPECT_EQ(watcher->cusConEqBandCount(kOut0), 1);
        const std::unique_ptr<Ost::SerialFilter> f(watcher->cusConEqFilter(kOut0));
        ASSERT_NE(f, nullptr);
        // A bypassed equalizer gives a filter with no members and not null: the control is there
        // but has nothing to apply.
        EXPECT_EQ(f->members().size(), on ? 1u : 0u);
    }
}

TEST_F(Watcher, OneControllerWithoutValuesEmptiesTheBands)
{
    CusTest::TestKyr *a = kyr(kWUidA, CusTest::kyrData(), false);
    const QVector<Ost::CusConEqBand> bands{{1000.0, 4, 1.0, 6.0, true}};
    for (const QByteArray &n : {QByteArray("a-eq"), QByteArray("b-eq")})
        ASSERT_TRUE(CusTest::submit(a, CusTest::definition(n, 1,
                                                           {CusTest::control("eq", CusConCtlType::EqParametric, {at(a, kIn0)}, bands)})));
    a->noValuesOf = "b-eq";
    watch({a}, 2);
    EXPECT_EQ(watcher->state(), DeviceWatcher::Broken);
    // The band known from a-eq is not returned either, since a partial list would describe a wrong
    // curve for the input.
    EXPECT_TRUE(Tav::Cus::cusConEqBands(cus.get(), a, kIn0).isEmpty());
    EXPECT_EQ(std::unique_ptr<Ost::SerialFilter>(watcher->cusConEqFilter(kIn0)), nullptr);
    EXPECT_EQ(watcher->cusConEqBandCount(kIn0), 2);
    a->noValuesOf.clear();
    cus->syncer("b-eq")->triggerValueReload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->state() == DeviceWatcher::InSync; }, CusTest::kWaitMs));
    EXPECT_EQ(Tav::Cus::cusConEqBands(cus.get(), a, kIn0).size(), 2);
}

TEST_F(Watcher, FollowsItsDeviceListsAndBalancesItsWatches)
{
    CusTest::TestKyr *a = kyr(kWUidA, CusTest::kyrData(), false), *b = kyr(kWUidB, CusTest::kyrData(), false);
    const auto gain = [](const QByteArray &n, Ost::Device *d) {
        return CusTest::definition(n, 1, {CusTest::control("g", CusConCtlType::Gain, {at(d, kIn0)})});
    };
    ASSERT_TRUE(CusTest::submit(a, gain("front", a)));
    ASSERT_TRUE(CusTest::submit(b, gain("side", b)));
    // The watcher's own signals during its device's list: counted between a slot before and one after it.
    QSignalSpy *defsSpy = nullptr;
    // Both are filled in when a's list arrives. Their difference is the number of definition
    // signals emitted between the two slots.
    int before = -1, after = -1;
    // Direct connections are called in the order they were made, and this one is made before the
    // watcher exists, thus ahead of the watcher's own slot. It does nothing during set-up, while
    // defsSpy is null.
    QObject::connect(cus.get(), &Tav::Cus::Manager::receivedListFromDevice, cus.get(), [&](Ost::Device *d) {
        if (d == a && defsSpy)
            before = defsSpy->count();
    });
    watch({a, b}, 1);
    // Connected after watch has created the watcher, so this slot runs when the watcher has dealt
    // with the list.
    QObject::connect(cus.get(), &Tav::Cus::Manager::receivedListFromDevice, cus.get(), [&](Ost::Device *d) {
        if (d == a && defsSpy)
            after = defsSpy->count();
    });
    Tav::Cus::DeviceSyncer *front = cus->syncer("front");
    EXPECT_EQ(front->watcherCount(), 1);
    {
        // A copy counts as a watch of its own: 1 from the watcher plus 2 here is 3. Assigning an
        // empty one gives one back, leaving 2, and the end of the block returns to 1.
        Tav::Cus::SyncerWatch copy(front), again = copy;
        EXPECT_EQ(front->watcherCount(), 3);
        again = Tav::Cus::SyncerWatch();
        EXPECT_EQ(front->watcherCount(), 2);
    }
    EXPECT_EQ(front->watcherCount(), 1);

    QSignalSpy defs(watcher.get(), &DeviceWatcher::cusConDefinitionsChanged);
    defsSpy = &defs;
    // Another device's list leaves the watched set alone.
    ASSERT_TRUE(CusTest::submit(b, gain("more", b)));
    QSignalSpy received(cus.get(), &Tav::Cus::Manager::receivedListFromDevice);
    cus->requestCusConList(b);
    ASSERT_TRUE(received.wait(CusTest::kWaitMs));
    EXPECT_EQ(watcher->watchedIds(), QList<QByteArray>{"front"});
    EXPECT_EQ(defs.count(), 0);
    EXPECT_EQ(cus->syncer("side")->watcherCount(), 0);

    // One controller in and one out in one list: one signal. "front" leaves its only device, so its syncer ends.
    ASSERT_TRUE(OstTest::runRequest(a->eraseRequest(0)).finished);
    // The erase above and this submit are done before the next list is requested, so the watcher
    // meets both changes in one list.
    ASSERT_TRUE(CusTest::submit(a, gain("rear", a)));
    // Taken before the list arrives, since the plain pointer front dangles once the syncer is
    // deleted.
    QPointer<Tav::Cus::DeviceSyncer> gone = front;
    cus->requestCusConList(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedIds() == QList<QByteArray>{"rear"}; }, CusTest::kWaitMs));
    // The ended syncer waits for a deferred delete, so the pending ones are delivered here before
    // the null check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // Separate signals for the removal and the addition would give 2.
    EXPECT_EQ(after - before, 1);
    Tav::Cus::DeviceSyncer *rear = cus->syncer("rear");
    EXPECT_EQ(rear->watcherCount(), 1);
    watcher.reset();
    EXPECT_EQ(rear->watcherCount(), 0);
}
