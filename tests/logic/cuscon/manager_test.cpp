// The custom-control manager over Kyr demo devices registered with the device manager.

#include "logic/cuscon/manager.h"

#include "logic/cuscon/devicesyncer.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/logic/cuscon/cuscontestsupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <algorithm>

using Ost::CusConCtlType;
using Ost::TIAddr;
using Tav::Cus::Manager;

namespace {

// Runs the controller manager against demo Kyr devices whose list answers, refusals and online
// state the tests script, and checks what it reads, retries and keeps. A device comes in through
// the device manager or by a direct request; its list is read, and each listed id leads to a
// syncer that devices share. Reads finish in the event loop, so the tests wait for a signal or a
// counter before they compare. The fixture puts the manager under test on top of the rig's device
// manager, and therefore has to take it down first.
constexpr quint32 kMgrUidA = 0x0A0A0001, kMgrUidB = 0x0B0B0002;

class CusManager : public CusTest::Rig
{
protected:
    // The base set-up comes first because the manager under test is built on the rig's device
    // manager.
    void SetUp() override
    {
        CusTest::Rig::SetUp();
        cus = std::make_unique<Manager>(manager.get(), nullptr);
    }
    // The manager under test was given a raw pointer to the device manager and must not outlive
    // it.
    void endUsers() override { cus.reset(); }

    // One Gain control, connected to input 0 of each device in the list. With two devices the same
    // definition can be written to both, as the shared-syncer test does.
    Ost::CusConDefinitionPtr gainOn(const QByteArray &name, const QList<Ost::Device *> &on)
    {
        QVector<Ost::CusConConnection> c;
        for (Ost::Device *d : on)
            c << Ost::CusConConnection{d->uniqueId(), TIAddr{"device", "input", 0}};
        return CusTest::definition(name, on.size(), {CusTest::control("gain", CusConCtlType::Gain, c)});
    }
    // A device with the controllers already written, registered afterwards.
    CusTest::TestKyr *holding(quint32 uid, const QList<QByteArray> &names,
                              const Ost::DeviceData &data = CusTest::kyrData())
    {
        CusTest::TestKyr *d = kyr(uid, data, false);
        for (const QByteArray &n : names)
            EXPECT_TRUE(CusTest::submit(d, gainOn(n, {d})));
        return d;
    }
    // Accepts more reads than asked for, so a test that needs an exact number compares listReads
    // afterwards. The cast holds only for devices made by this rig.
    bool listed(Ost::Device *d, int reads)
    {
        return QTest::qWaitFor([&] { return static_cast<CusTest::TestKyr *>(d)->listReads >= reads; },
                               CusTest::kWaitMs);
    }

    std::unique_ptr<Manager> cus;
};

} // namespace

// Both devices hold the same controller and go through the same steps. Registration, a change
// signal and a return from offline bring the gated one to 1, 2 and 3 reads, while the older
// firmware stays at 0.
TEST_F(CusManager, OnlyDevicesPastTheFirmwareGateAreRead)
{
    EXPECT_EQ(cus->retryInterval(), 5000);
    CusTest::TestKyr *old = holding(kMgrUidB, {"front"}, CusTest::kyrData(Ost::FirmwareVersionNumber(0, 102, 0, 99)));
    CusTest::TestKyr *gated = holding(kMgrUidA, {"front"});
    QSignalSpy received(cus.get(), &Manager::receivedListFromDevice);
    manager->addDevice(old);
    manager->addDevice(gated);
    ASSERT_TRUE(received.wait(CusTest::kWaitMs));
    EXPECT_EQ(gated->listReads, 1);
    EXPECT_EQ(cus->cusConIds(gated), QList<QByteArray>{"front"});
    emit gated->cusConListChangePossible();
    emit old->cusConListChangePossible();
    ASSERT_TRUE(listed(gated, 2));
    gated->setOnline(false);
    old->setOnline(false);
    gated->setOnline(true);
    old->setOnline(true);
    ASSERT_TRUE(listed(gated, 3));
    // The spy has counted since before registration, so 3 means that the last list has been
    // handled too before the other device's zero is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 3; }, CusTest::kWaitMs));
    EXPECT_EQ(old->listReads, 0);
    EXPECT_TRUE(cus->cusConIds(old).isEmpty());
    // Asked for by name, it is read.
    cus->requestCusConLists({old});
    EXPECT_TRUE(listed(old, 1));
}

// A device the manager does not follow, read on request and waiting for a retry, is forgotten when it goes.
TEST_F(CusManager, ADeviceReadOnRequestIsForgottenWhenItGoes)
{
    CusTest::TestKyr *d = holding(kMgrUidB, {"front"}, CusTest::kyrData(Ost::FirmwareVersionNumber(1, 0, 6, 0), 140));
    d->listRefusals = {3}; // BUSY
    cus->requestCusConLists({d});
    // A count of one means the refusal has been handled and the device waits for a retry, which is
    // the state it has to be destroyed in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cus->retryCount(d) == 1; }, CusTest::kWaitMs));
    EXPECT_FALSE(cus->follows(d));
    const auto owned = std::find_if(devices.begin(), devices.end(), [d](const auto &p) { return p.get() == d; });
    ASSERT_NE(owned, devices.end());
    devices.erase(owned);
    // The pointer no longer refers to a device, so the manager may use it here only as a key to
    // look up.
    EXPECT_EQ(cus->retryCount(d), 0);
    // Nothing is asked of the device that is gone.
    cus->retryLists();
}

TEST_F(CusManager, BusyAndTimedOutReadsAreRetriedUpToTenFailures)
{
    CusTest::TestKyr *d = holding(kMgrUidA, {"front"});
    // Each list read uses up one entry, so ten entries refuse exactly the first ten reads.
    d->listRefusals.assign(10, 3); // BUSY
    manager->addDevice(d);
    // Registration makes read 1 and count 1. Each pass then starts the next read by hand instead
    // of waiting for the retry interval, so the ninth pass starts read 10.
    for (int n = 1; n <= 9; ++n) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return cus->retryCount(d) == n; }, CusTest::kWaitMs)) << n;
        cus->retryLists();
    }
    ASSERT_TRUE(listed(d, 10));
    // The tenth failure takes the count from 9 to 0 instead of 10: the manager gives up, and the
    // device no longer waits for a retry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cus->retryCount(d) == 0 && d->listRefusals.empty(); },
                                CusTest::kWaitMs));
    cus->retryLists();
    EXPECT_EQ(d->listReads, 10);
    EXPECT_EQ(cus->syncer("front"), nullptr);

    // A success clears the count; the next failure counts from one again.
    d->listRefusals = {3};
    // Giving up is not final: a change signal starts a new read.
    emit d->cusConListChangePossible();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cus->retryCount(d) == 1; }, CusTest::kWaitMs));
    QSignalSpy received(cus.get(), &Manager::receivedListFromDevice);
    cus->retryLists();
    ASSERT_TRUE(received.wait(CusTest::kWaitMs));
    EXPECT_EQ(cus->retryCount(d), 0);
    EXPECT_NE(cus->syncer("front"), nullptr);
    // Had the success not cleared the count, this failure would bring it to 2.
    d->listRefusals = {3};
    emit d->cusConListChangePossible();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cus->retryCount(d) == 1; }, CusTest::kWaitMs));
}

// Each case brings the count to 1 with a BUSY refusal and then lets one more read fail in its own
// way. A failure that is retried raises the count to 2, any other puts it back to 0.
TEST_F(CusManager, WhichFailuresAreRetried)
{
    const struct
    {
        int refusal; // 0: the read times out
        int count;
    } cases[] = {{3, 1}, {0, 1}, {1, 0}, {2, 0}, {5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        // The refusal codes differ, so adding them gives each case its own uid beside the devices
        // of earlier cases.
        CusTest::TestKyr *d = holding(kMgrUidA + c.refusal, {"front"});
        manager->addDevice(d);
        // The first list has to be in before a refusal is scripted, or the registration read would
        // use it up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cus->cusConIds(d).isEmpty(); }, CusTest::kWaitMs));
        // A count of one to show that another failure clears it.
        d->listRefusals = {3};
        emit d->cusConListChangePossible();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cus->retryCount(d) == 1; }, CusTest::kWaitMs));
        const int reads = d->listReads;
        // For code 0 nothing is scripted; the device goes offline and leaves the request
        // unanswered.
        if (c.refusal)
            d->listRefusals = {c.refusal};
        else
            d->setOnline(false);
        cus->requestCusConList(d);
        // Capturing starts after the BUSY failure, so just the failure of this last read is
        // counted.
        OstTest::LogCapture log;
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("CusConListRequest to")) == 1; },
                                    CusTest::kWaitMs));
        EXPECT_EQ(cus->retryCount(d), c.count + (c.count ? 1 : 0));
        // An offline device never gets the request, so its own counter stays where it was.
        EXPECT_EQ(d->listReads, reads + (c.refusal ? 1 : 0));
        d->setOnline(true);
    }
}

TEST_F(CusManager, DevicesListingOneIdShareItsSyncer)
{
    CusTest::TestKyr *a = kyr(kMgrUidA, CusTest::kyrData(), false), *b = kyr(kMgrUidB, CusTest::kyrData(), false);
    const auto def = gainOn("front", {a, b});
    ASSERT_TRUE(CusTest::submit(a, def));
    ASSERT_TRUE(CusTest::submit(b, def));
    QSignalSpy found(cus.get(), &Manager::cusConFound);
    QSignalSpy received(cus.get(), &Manager::receivedListFromDevice);
    manager->addDevice(a);
    manager->addDevice(b);
    // Both lists must be in before a single cusConFound proves that the second device added none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, CusTest::kWaitMs));
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).toByteArray(), QByteArray("front"));
    Tav::Cus::DeviceSyncer *s = cus->syncer("front");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->devices(), (QSet<Ost::Device *>{a, b}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->definitionState() == Tav::Cus::DefinitionState::Complete; },
                                CusTest::kWaitMs));
    // As its QObject parent, the manager deletes the syncer at the latest when it is destroyed
    // itself.
    EXPECT_EQ(s->parent(), cus.get());
}

// A list may name one controller any number of times, and a refresh may come while a read runs: each
// distinct controller's part is read once per list, and never twice at the same time.
TEST_F(CusManager, EachListedControllerIsReadOncePerDevice)
{
    CusTest::TestKyr *a = holding(kMgrUidA, {"front", "rear"});
    const QByteArray front = CusTest::listEntry(*gainOn("front", {a}));
    const QByteArray rear = CusTest::listEntry(*gainOn("rear", {a}));
    // The length is given because the head contains NUL bytes. With the entries below the answer
    // names 202 controllers, of which two are distinct.
    QByteArray list("\x02\0\0\0", 4);
    for (int i = 0; i < 200; ++i)
        list += front;
    list += rear + front;
    a->listAnswer = list;
    QSignalSpy received(cus.get(), &Manager::receivedListFromDevice);
    manager->addDevice(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, CusTest::kWaitMs));
    Tav::Cus::DeviceSyncer *s = cus->syncer("front");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(cus->syncer("rear"), nullptr);
    const auto idle = [&] { return !s->isBusy() && !cus->syncer("rear")->isBusy(); };
    ASSERT_TRUE(QTest::qWaitFor(idle, CusTest::kWaitMs));
    EXPECT_EQ(a->definitionReads, 2);
    EXPECT_EQ(s->definitionState(), Tav::Cus::DefinitionState::Complete);

    // Refreshes while the read of the part is pending add none.
    s->addDevice(a);
    s->addDevice(a);
    s->addDevice(a);
    ASSERT_TRUE(QTest::qWaitFor(idle, CusTest::kWaitMs));
    // The 2 reads from before plus one: the first call starts it, the other two find it pending.
    EXPECT_EQ(a->definitionReads, 3);
}

TEST_F(CusManager, AnIdDroppedEndsItsSyncerAndMayComeBackAtOnce)
{
    CusTest::TestKyr *a = holding(kMgrUidA, {"front", "back"});
    QSignalSpy received(cus.get(), &Manager::receivedListFromDevice);
    manager->addDevice(a);
    ASSERT_TRUE(received.wait(CusTest::kWaitMs));
    EXPECT_EQ(cus->cusConIds(a), (QList<QByteArray>{"back", "front"})); // the mock lists by id
    // QPointer becomes null on destruction, which tells a syncer that is only unlisted from one
    // that is deleted.
    QPointer<Tav::Cus::DeviceSyncer> old = cus->syncer("front");
    ASSERT_FALSE(old.isNull());

    // Erasing every controller, then writing back only "back": "front" leaves.
    QSignalSpy removed(cus.get(), &Manager::cusConRemoved);
    bool absentWhenRemoved = false;
    // At the time of the signal the id must no longer lead to the syncer, yet the object must
    // still exist for listeners that hold a pointer.
    QObject::connect(cus.get(), &Manager::cusConRemoved, cus.get(), [&](const QByteArray &id) {
        if (id == "front")
            absentWhenRemoved = !old.isNull() && cus->syncer("front") == nullptr;
    });
    // The Kyr takes no erase flags: it always erases everything.
    ASSERT_TRUE(OstTest::runRequest(a->eraseRequest(0)).finished);
    ASSERT_TRUE(CusTest::submit(a, gainOn("back", {a})));
    emit a->cusConListChangePossible();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cus->cusConIds(a) == QList<QByteArray>{"back"}; }, CusTest::kWaitMs));
    // One removal, not two: "back" was erased and written again without being reported.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toByteArray(), QByteArray("front"));
    EXPECT_TRUE(absentWhenRemoved);

    // Listed again: a new syncer, found again; the old one's end does not touch it.
    QSignalSpy found(cus.get(), &Manager::cusConFound);
    ASSERT_TRUE(CusTest::submit(a, gainOn("front", {a})));
    cus->requestCusConList(a);
    ASSERT_TRUE(found.wait(CusTest::kWaitMs));
    EXPECT_EQ(found.at(0).at(0).toByteArray(), QByteArray("front"));
    // Deferred deletion waits for the event loop; forcing it here puts the old syncer's end after
    // the new one's start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(cus->syncer("front"), nullptr);
    EXPECT_EQ(cus->cusConIds(a), (QList<QByteArray>{"back", "front"}));
    int frontRemoved = 0;
    for (const QList<QVariant> &r : removed)
        frontRemoved += r.at(0).toByteArray() == "front" ? 1 : 0;
    EXPECT_EQ(frontRemoved, 1);
}

TEST_F(CusManager, ComponentsThatDisagreeChangeNothing)
{
    CusTest::TestKyr *d = holding(kMgrUidA, {"front", "back"});
    d->setTwoComponents();
    // One refusal spoils the first round and leaves a count of 1, which the disagreement in the
    // second round must clear.
    d->listRefusals = {3};
    cus->requestCusConList(d);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cus->retryCount(d) == 1; }, CusTest::kWaitMs));
    OstTest::LogCapture log;
    cus->retryLists();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("Got inconsistent CusCon from")) == 1; },
                                CusTest::kWaitMs));
    EXPECT_EQ(d->listReads, 4); // one per component, each time
    EXPECT_EQ(cus->retryCount(d), 0);
    EXPECT_TRUE(cus->cusConIds(d).isEmpty());
    EXPECT_EQ(cus->syncer("front"), nullptr);
}

// Registering again reads the list again but must not connect the change signal twice, or the
// signal below would cause two reads and the total would be 4.
TEST_F(CusManager, ADeviceReportedTwiceIsFollowedOnce)
{
    CusTest::TestKyr *d = holding(kMgrUidA, {"front"});
    QSignalSpy received(cus.get(), &Manager::receivedListFromDevice);
    manager->addDevice(d);
    ASSERT_TRUE(received.wait(CusTest::kWaitMs));
    manager->addDevice(d); // a demo device coming back
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, CusTest::kWaitMs));
    EXPECT_EQ(d->listReads, 2);
    emit d->cusConListChangePossible();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 3; }, CusTest::kWaitMs));
    // One more read through the syncer's definition read, which always comes after the list: the list count
    // has settled once the syncer is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cus->syncer("front")->isBusy(); }, CusTest::kWaitMs));
    EXPECT_EQ(d->listReads, 3);
}
