// The device doctor's tables over snapshots of a three-DSP device: names, firmware and the merged preset
// lists.

#include "ui/manager/firmware/inconsistentdeviceinfomodel.h"
#include "ui/manager/firmware/inconsistentfirmwaremodel.h"
#include "ui/manager/firmware/inconsistentpresetlistmodel.h"
#include "ui/manager/firmware/inconsistentpresetsbystatemodel.h"

#include "core/preset/devicedata.h"
#include "ui/kit/globalstyleparams.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using Index = Ost::PresetInfoList::Index;
using State = InconsistentPresetListModel::ExtPresetState;

namespace {

QByteArray doctorEntry(const char *name, quint32 firmware)
{
    // The zero fill also ends the name: memcpy below copies strlen bytes without the final zero
    // and checks no length, so a name has to be shorter than the space from offset 33 to the end.
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(140, e.data());
    qToLittleEndian<quint32>(firmware, e.data() + 4);
    std::memcpy(e.data() + 33, name, std::strlen(name));
    return e;
}

Ost::PresetInfoList::Entry doctorPreset(const char *name, quint8 index, int state = 0, quint8 up = 1)
{
    Ost::PresetInfoList::Entry e;
    e.name = QString::fromLatin1(name);
    e.index = {index, up, 0};
    e.state = state;
    return e;
}

// A component's number is its place in the vector, counted from 0, so the order of the lists
// matters to the expected rows.
Ost::PresetInfoList doctorLists(const QVector<Ost::PresetInfoList::ComponentList> &components)
{
    Ost::PresetInfoList lists;
    for (const auto &c : components)
        lists.addComponentList(c, -1);
    return lists;
}

QStringList doctorColumn(const QAbstractItemModel &m, int col, int role = Qt::DisplayRole)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r, col), role).toString();
    return out;
}

} // namespace

TEST(DeviceDoctorTables, NamesGroupedAndFirmwarePerComponent)
{
    const Ost::DeviceData data = Ost::DeviceData::fromEntries(
        {doctorEntry("A", 0x01000203), doctorEntry("A", 0x01000300), doctorEntry("B", 0x01000203)});
    InconsistentDeviceInfoModel names(data);
    QAbstractItemModelTester namesTester(&names, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(doctorColumn(names, 0), (QStringList{"A", "B"}));
    EXPECT_EQ(doctorColumn(names, 1), (QStringList{"#1, #2", "#3"}));
    EXPECT_EQ(doctorColumn(names, 1, Qt::ToolTipRole), (QStringList{"#1, #2", "#3"}));
    EXPECT_EQ(names.headerData(1, Qt::Horizontal).toString(), "Components");
    EXPECT_TRUE(names.headerData(1, Qt::Horizontal, Qt::SizeHintRole).toSize().isValid());
    EXPECT_FALSE(names.headerData(0, Qt::Horizontal, Qt::SizeHintRole).isValid());
    EXPECT_FALSE(names.headerData(0, Qt::Vertical).isValid());

    InconsistentFirmwareModel firmware(data);
    QAbstractItemModelTester firmwareTester(&firmware, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(doctorColumn(firmware, 0), (QStringList{"#1", "#2", "#3"}));
    EXPECT_EQ(doctorColumn(firmware, 1), (QStringList{"1.0.2.3", "1.0.3.0", "1.0.2.3"}));
    EXPECT_EQ(firmware.data(firmware.index(0, 0), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(firmware.data(firmware.index(2, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(firmware.versions().size(), 3);
    EXPECT_EQ(firmware.headerData(0, Qt::Horizontal).toString(), "DSP");
    EXPECT_FALSE(firmware.data(firmware.index(0, 0), Qt::ForegroundRole).isValid());
}

// A row stands for one pair of name and index, in order of first appearance. Component 0 yields X,
// Y, Z and W, component 1 adds Q and a W with up 0, and component 2 adds the Z at position 4,
// which makes seven rows.
TEST(DeviceDoctorTables, PresetRowsMergedByPositionNameAndIndex)
{
    // Component 1 lacks X; a second "Z" sits at position 4; "W" differs in its up flag on component 1.
    const Ost::PresetInfoList lists = doctorLists({
        {doctorPreset("X", 0), doctorPreset("Y", 1, 1), doctorPreset("Z", 2), doctorPreset("W", 3, 0, 1)},
        {doctorPreset("Q", 0), doctorPreset("Y", 1, 2), doctorPreset("Z", 2), doctorPreset("W", 3, 0, 0)},
        {doctorPreset("X", 0), doctorPreset("Y", 1, 1), doctorPreset("Z", 2, 1), doctorPreset("W", 3, 0, 1),
         doctorPreset("Z", 4)},
    });
    InconsistentPresetListModel model(lists);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(doctorColumn(model, 0), (QStringList{"X", "Y", "Z", "W", "Q", "W", "Z"}));
    // Absence from a component outranks the state: the second W has state 0 where it exists, yet
    // is incomplete because just component 1 has it.
    EXPECT_EQ(doctorColumn(model, 1), (QStringList{"incomplete", "incompatible", "usable", "incomplete",
                                                   "incomplete", "incomplete", "incomplete"}));
    // The tooltip counts DSPs from 1 and ComponentsRole below counts from 0, so "#1, #3" and {0,
    // 2} are the same set.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ToolTipRole).toString(), "only on DSPs #1, #3");
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), "incompatible");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), "X");
    EXPECT_EQ(model.data(model.index(0, 0), InconsistentPresetListModel::IndexRole).value<Index>(),
              (Index{0, 1, 0}));
    EXPECT_EQ(
        model.data(model.index(0, 1), InconsistentPresetListModel::ComponentsRole).value<QVector<int>>(),
        (QVector<int>{0, 2}));
    // Merged states: 1 and 2 make 2; 0 and 1 make 0 (usable).
    EXPECT_EQ(model.stateAt(1), State::Incompatible);
    EXPECT_EQ(model.stateAt(2), State::Okay);
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsEnabled);

    GlobalStyleParams *style = GlobalStyleParams::instance();
    // Incomplete rows use the alert colour and incompatible ones the weak colour; a usable row
    // returns no colour and leaves the choice to the view.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole).value<QBrush>().color(),
              style->alertFontColor());
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ForegroundRole).value<QBrush>().color(),
              style->tableFontColourWeak());
    EXPECT_FALSE(model.data(model.index(2, 0), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());

    struct Case
    {
        QVector<int> components;
        bool all;
    };
    // The list has to be exactly 0, 1, 2 in ascending order: {1, 0, 2} names the same components
    // and is still refused.
    for (const Case &c : {Case{{0, 1, 2}, true}, Case{{0, 2}, false}, Case{{1, 0, 2}, false},
                          Case{{0, 1, 2, 3}, false}, Case{{}, false}})
        EXPECT_EQ(model.isOnAllComponents(c.components), c.all);
}

// Y merges the states 2, 0 and 0 into incompatible and Z is usable. X is missing on component 1,
// where Q takes its position with an equal index.
TEST(DeviceDoctorTables, FilterByStateAndRemovalRecords)
{
    const Ost::PresetInfoList lists = doctorLists({
        {doctorPreset("X", 0), doctorPreset("Y", 1, 2), doctorPreset("Z", 2)},
        {doctorPreset("Q", 0), doctorPreset("Y", 1), doctorPreset("Z", 2)},
        {doctorPreset("X", 0), doctorPreset("Y", 1), doctorPreset("Z", 2)},
    });
    InconsistentPresetListModel model(lists);
    InconsistentPresetsByStateModel filter(&model);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(filter.rowCount(), 0);

    struct Case
    {
        QList<State> states;
        QStringList names;
    };
    const Case cases[] = {
        {{State::Okay, State::Incompatible, State::Incomplete}, {"X", "Y", "Z", "Q"}},
        {{State::Incomplete}, {"X", "Q"}},
        {{State::Incompatible, State::Okay}, {"Y", "Z"}},
        {{}, {}},
    };
    // One filter passes through the cases under the same tester, so the row changes between them
    // are checked too. The order of the states has no effect: {Incompatible, Okay} still gives Y
    // before Z, as in the source model.
    for (const Case &c : cases) {
        filter.setStates(c.states);
        EXPECT_EQ(doctorColumn(filter, 0), c.names);
    }

    filter.setStates({State::Incomplete, State::Incompatible});
    ASSERT_EQ(filter.rowCount(), 3);
    // Rows are counted in the filter, here X, Y and Q. An empty component list marks a preset
    // present on all components, like Y. X and Q share the index {0, 1, 0}, so the lists {0, 2}
    // and {1} are what keeps their removals apart.
    EXPECT_EQ(filter.removalAt(0), (PresetRemoval{{0, 1, 0}, {0, 2}}));
    EXPECT_EQ(filter.removalAt(1), (PresetRemoval{{1, 1, 0}, {}}));
    EXPECT_EQ(filter.removalAt(2), (PresetRemoval{{0, 1, 0}, {1}}));
    EXPECT_EQ(filter.removalAt(3), std::nullopt);
}
