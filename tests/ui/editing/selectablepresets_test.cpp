// The presets a device offers for choice, from preset lists its scripted device sends.

#include "ui/editing/selectablepresets.h"

#include "core/device/devices/presetlistsyncer.h"
#include "tests/core/device/support/testdevice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

using Ost::PresetInfoList;
using Index = Ost::PresetInfoList::Index;

namespace {

constexpr quint8 PresetListMsg = 3;

struct ListedSlot
{
    Index index;
    const char *name;
    int state;
};

// A preset-list answer of 32-byte entries (header word flags 0x10, no reported bank).
QByteArray presetListBlock(const QList<ListedSlot> &listed)
{
    // Entries take their order from the list given, which is what lets the tests check the order
    // of the result.
    PresetInfoList::ComponentList entries;
    for (const ListedSlot &s : listed) {
        PresetInfoList::Entry e;
        e.index = s.index;
        e.name = QString::fromLatin1(s.name);
        e.state = s.state;
        entries << e;
    }
    PresetInfoList list;
    list.addComponentList(entries, -1);
    return QByteArray::fromHex("100000ff") + list.toBinary32();
}

// A device of the type whose syncer holds the lists its components sent, one list per component. (The list
// request keeps only the last component's answer for now, so the cases use one component.)
struct SelectionBench
{
    SelectionBench(int type, const QList<QList<ListedSlot>> &lists) : device(lists.size())
    {
        // Only the first two bytes are set, to the type in little-endian order: type 273 is
        // 0x0111, stored as 11 01. Each component gets the same entry.
        QByteArray entry(Ost::DeviceData::EntrySize, '\0');
        qToLittleEndian<quint16>(quint16(type), entry.data());
        QVector<QByteArray> entries;
        for (int c = 0; c < lists.size(); ++c)
            entries << entry;
        device.data = Ost::DeviceData::fromEntries(entries);
        // The answers are queued before the request below goes out, one block per component, since
        // the scripted device can only reply with what is already in its queue.
        for (const QList<ListedSlot> &l : lists)
            device.comm.device.readQueue[PresetListMsg] << presetListBlock(l);
        qRegisterMetaType<Ost::Device *>();
        device.useSyncer(syncer);
        // The spy exists before the request, so a signal emitted during the call itself is counted
        // too. Waiting is then needed only if nothing has arrived; wait() after an early signal
        // would sit out its 3 s.
        QSignalSpy retrieved(syncer, &Ost::PresetListSyncer::retrievedPresetList);
        syncer->retrievePresetList();
        if (retrieved.isEmpty())
            retrieved.wait(3000);
        EXPECT_EQ(retrieved.count(), 1);
    }
    // Runs pending deleteLater() calls by hand, as a test has no event loop to return to. The
    // destructor body runs before the members go, so the device still exists at that point.
    ~SelectionBench() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    OstTest::TestDevice device;
    // Declared after device because its initializer takes the device's address.
    Ost::PresetListSyncerUserBase *syncer = new Ost::PresetListSyncerUserBase(&device);
};

QStringList namesOf(const QList<PresetInfoList::Entry> &entries)
{
    QStringList out;
    for (const PresetInfoList::Entry &e : entries)
        out << e.name;
    return out;
}

} // namespace

// The device without a syncer matters as much as the null one: it is a valid object that has no
// list to read from.
TEST(SelectablePresets, NullDeviceOrNoSyncerOffersNothing)
{
    EXPECT_TRUE(selectablePresetInfos(nullptr).isEmpty());
    EXPECT_TRUE(selectablePresetIndices(nullptr).isEmpty());
    EXPECT_TRUE(selectablePresetNames(nullptr).isEmpty());
    OstTest::TestDevice noSyncer;
    EXPECT_TRUE(selectablePresetNames(&noSyncer).isEmpty());
}

TEST(SelectablePresets, EntriesOfferedInListOrder)
{
    // The third number of an index is the bank, 0 for all four here; the entries named Bank1 and
    // Bank2 carry 1 and 2 there.
    const Index a{3, 1, 0}, b{1, 0, 0}, c{7, 1, 0}, d{2, 0, 0};
    const struct
    {
        const char *what;
        int type;
        QList<QList<ListedSlot>> lists;
        QStringList expected;
    } cases[] = {
        {"one component, state 2 left out",
         176,
         {{{a, "A", 0}, {b, "B", 2}, {c, "C", 1}, {d, "D", 0}}},
         {"A", "C", "D"}},
        {"an empty list", 176, {{}}, {}},
        {"type 273: bank 0 only",
         273,
         {{{a, "A", 0}, {Index{4, 0, 1}, "Bank1", 0}, {b, "B", 0}, {Index{5, 1, 2}, "Bank2", 1}}},
         {"A", "B"}},
        {"type 272: every bank",
         272,
         {{{a, "A", 0}, {Index{4, 0, 1}, "Bank1", 0}, {b, "B", 0}}},
         {"A", "Bank1", "B"}},
        {"type 274: every bank", 274, {{{Index{4, 0, 1}, "Bank1", 0}}}, {"Bank1"}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        // A new bench for each case, so that no list or queued answer carries over. The infos and
        // the names are both checked, as they have to agree entry by entry.
        SelectionBench bench(tc.type, tc.lists);
        EXPECT_EQ(namesOf(selectablePresetInfos(&bench.device)), tc.expected);
        EXPECT_EQ(selectablePresetNames(&bench.device), tc.expected);
    }
}

// Both filters act at once here: type 273 drops {9, 0, 1} for its bank, and state 2 drops B.
// Indices, names and infos must all skip the same entries, or a chosen name would lead to the
// wrong preset.
TEST(SelectablePresets, IndicesFollowTheNames)
{
    const Index a{3, 1, 0}, b{1, 0, 0}, c{7, 1, 0};
    SelectionBench bench(273, {{{a, "A", 0}, {Index{9, 0, 1}, "Other bank", 0}, {b, "B", 2}, {c, "C", 1}}});
    EXPECT_EQ(selectablePresetIndices(&bench.device), (QList<Index>{a, c}));
    EXPECT_EQ(selectablePresetNames(&bench.device), (QStringList{"A", "C"}));
    const QList<PresetInfoList::Entry> infos = selectablePresetInfos(&bench.device);
    ASSERT_EQ(infos.size(), 2);
    // Position 1 is C, the fourth entry sent. Its state 1 does not exclude it and is passed on
    // unchanged.
    EXPECT_EQ(infos.at(1).state, 1);
}
