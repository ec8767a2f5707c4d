/*
 * Tests the table models that show EQs and filters of a preset tree as rows, and the delegate that
 * draws and edits their cells. The tests here mostly build a small preset from inline XML, attach
 * a model to a base address with setPreset, then change values through the preset or through the
 * model and compare roles, flags and signals. The preset is the shared state: a write from either
 * side comes back as a valueChanged signal, which the models turn into dataChanged, so the order
 * of recorded signals matters. Delegate tests that open editors or look at painting show a real
 * view first and wait until it is exposed.
 */
#include "tests/ui/editing/editingfixture.h"
#include "ui/editing/dynamiceqtablemodel.h"
#include "ui/editing/eqeditor.h"
#include "ui/editing/eqtabledelegate.h"
#include "ui/editing/eqtablemodel.h"
#include "ui/editing/filtertablemodel.h"
#include "ui/editing/kyrdeveloperfiltertablemodel.h"

#include "core/preset/treeitem.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Ost::TIAddr;

namespace {

// EQ lists at /device (0 to 3) and /device/bank (2 to 3), filters at /device (0 to 3); the EQ type and the
// characteristic as enumerations or, with intTypes, as plain 4-bit ints.
QByteArray tablesXml(bool intTypes)
{
    // The int form has no value list, so nothing limits it to the eleven known types: four bits
    // hold 0 to 15, and a test can store 12. Its default of 4 is the same number that "Bell" has
    // in the enumeration, so untouched rows behave alike in both forms.
    const QByteArray eqType = intTypes
                                  ? QByteArray("<type bits=\"4\">int</type><default-value>4</default-value>")
                                  : QByteArray("<type bits=\"4\">enum</type><value-list><value0>Low Pass 6</value0>"
                                               "<value1>Low Pass 12</value1><value2>High Pass 6</value2>"
                                               "<value3>High Pass 12</value3><value4>Bell</value4>"
                                               "<value5>Low Shelf 6</value5><value6>Low Shelf 12</value6>"
                                               "<value7>High Shelf 6</value7><value8>High Shelf 12</value8>"
                                               "<value9>Allpass 6</value9><value10>Allpass 12</value10>"
                                               "</value-list><default-value>Bell</default-value>");
    // Default 1 is "Bessel" in the enumeration, which keeps the starting characteristic the same
    // in both forms. As a plain int it can hold 7, past the four listed names.
    const QByteArray characteristic =
        intTypes ? QByteArray("<type bits=\"4\">int</type><default-value>1</default-value>")
                 : QByteArray("<type bits=\"4\">enum</type><value-list><value0>Critical</value0>"
                              "<value1>Bessel</value1><value2>Butterworth</value2><value3>Linkwitz-Riley</value3>"
                              "</value-list><default-value>Bessel</default-value>");
    // The list position is one less than the order it stands for: value0 is "1" and value11 is
    // "12". The default order 4 therefore has position 3, which is what the binary value is
    // checked against.
    QByteArray orders;
    for (int i = 1; i <= 12; ++i)
        orders += QByteArray("<value") + QByteArray::number(i - 1) + ">" + QByteArray::number(i) + "</value"
                  + QByteArray::number(i - 1) + ">";
    // The transform factors decide the resolutions the models report: frequency has factor 2 and
    // so steps of 1 / 2 = 0.5 Hz. Tests depend on the limits, defaults and child counts below, so
    // a change here shifts expected numbers further down, such as the clamping of a gain to 15.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="tables">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Bank</name><xml-tag>bank</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Group</name><xml-tag>group</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>EQ</name><xml-tag>eq</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Filter</name><xml-tag>filter</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Sample Rate</name><xml-tag>samplerate</xml-tag><type>double</type>
    <default-value>96000</default-value></tree-item-properties>
  <tree-item-properties><name>Label</name><xml-tag>label</xml-tag><type>QString</type>
    <default-value>Main</default-value></tree-item-properties>
  <tree-item-properties><name>Steps</name><xml-tag>steps</xml-tag><type bits="8">int</type><min>0</min><max>9</max>
    <default-value>3</default-value></tree-item-properties>
  <tree-item-properties><name>Active</name><xml-tag>active</xml-tag><type>bool</type>
    <default-value>false</default-value></tree-item-properties>
  <tree-item-properties><name>EQ-Type</name><xml-tag>eqtype</xml-tag>)"
           + eqType + R"(</tree-item-properties>
  <tree-item-properties><name>Frequency</name><xml-tag>frequency</xml-tag><type bits="16">double</type>
    <unit>Hz</unit><min>20</min><max>20000</max><default-value>1000</default-value>
    <transform-factor>2</transform-factor></tree-item-properties>
  <tree-item-properties><name>Gain</name><xml-tag>gain</xml-tag><type bits="16">double</type><unit>dB</unit>
    <min>-15</min><max>15</max><default-value>0</default-value><transform-factor>10</transform-factor>
  </tree-item-properties>
  <tree-item-properties><name>Quality</name><xml-tag>quality</xml-tag><type bits="32">double</type>
    <min>0.1</min><max>100</max><default-value>1</default-value><transform-factor>1000</transform-factor>
  </tree-item-properties>
  <tree-item-properties><name>Filter-Type</name><xml-tag>filtertype</xml-tag><type bits="4">enum</type>
    <value-list><value0>Low Pass</value0><value1>High Pass</value1></value-list>
    <default-value>Low Pass</default-value></tree-item-properties>
  <tree-item-properties><name>Characteristic</name><xml-tag>characteristic</xml-tag>)"
           + characteristic + R"(</tree-item-properties>
  <tree-item-properties><name>Order</name><xml-tag>order</xml-tag><type bits="8">int</type><value-list>)"
           + orders + R"(</value-list><default-value>4</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>samplerate</xml-tag></child>
    <child><xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>3</max-elements></child>
    <child><xml-tag>filter</xml-tag><min-elements>0</min-elements><max-elements>3</max-elements></child>
    <child><xml-tag>bank</xml-tag></child>
  </family>
  <family><parent>bank</parent>
    <child><xml-tag>eq</xml-tag><min-elements>2</min-elements><max-elements>3</max-elements></child></family>
  <family>
    <parent>eq</parent>
    <child><xml-tag>active</xml-tag></child><child><xml-tag>eqtype</xml-tag></child>
    <child><xml-tag>frequency</xml-tag></child><child><xml-tag>gain</xml-tag></child>
    <child><xml-tag>quality</xml-tag></child>
  </family>
  <family>
    <parent>filter</parent>
    <child><xml-tag>active</xml-tag></child><child><xml-tag>filtertype</xml-tag></child>
    <child><xml-tag>characteristic</xml-tag></child><child><xml-tag>frequency</xml-tag></child>
    <child><xml-tag>order</xml-tag></child><child><xml-tag>label</xml-tag></child>
    <child><xml-tag>steps</xml-tag></child><child><xml-tag>group</xml-tag></child>
  </family>
</configuration>
)";
}

// Its eq and filter lists start empty because their minimum is 0, so a test that needs rows has to
// create them with setChildCount.
const TIAddr kDevice{"device"};
// Lies below kDevice and has its own eq list with a minimum of 2, so two rows exist without any
// set-up and neither can be removed.
const TIAddr kBank{"device", "bank"};

// The number belongs to the tag before it, and a tag without a number means its first element:
// eqAddr(1, "active") reads as /device[0]/eq[1]/active[0].
TIAddr eqAddr(int row, const char *tag)
{
    return TIAddr{"device", "eq", row, tag};
}

// Same scheme as eqAddr, for the filter list; the row must exist in the preset before a value is
// written to it.
TIAddr filterAddr(int row, const char *tag)
{
    return TIAddr{"device", "filter", row, tag};
}

// Other values of the filter rows: to reach the cell kinds the EQ and filter tables lack.
class FilterExtrasModel : public AbstractTreeTableModel
{
public:
    // The base class gets the list tag "filter", so the rows are the same preset items the filter
    // table shows and only the columns differ.
    FilterExtrasModel() : AbstractTreeTableModel(QStringLiteral("filter")) {}
    // A valid parent gives 0 columns, as a flat table must answer; QAbstractItemModelTester checks
    // that cells have no children.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 4; }
    QString columnTitle(int column) const override { return columnTag(column); }
    QString columnTag(int column) const override
    {
        // Chosen by cell kind: a text, an int with limits but no value list, a void item with no
        // value, and an empty tag for a column that has no item behind it.
        static const char *const tags[] = {"label", "steps", "group", ""};
        return column >= 0 && column < 4 ? QLatin1String(tags[column]) : QString();
    }
    // Answers the pair of -1 for every tag, so no tag is mapped to a column range. The test that
    // uses this model only reads its cells and never waits for a refresh.
    QPair<int, int> columnsOfTag(const QString &) const override { return {-1, -1}; }
};

// Counts the warnings logged while it lives.
struct WarningCounter
{
    // Replaces the message handler of the whole process, so warnings from Qt itself count too. The
    // handler forwards nothing, so messages of every type stay unprinted while a counter lives.
    WarningCounter()
    {
        // The count is static and outlives the object, so it has to start again at 0 here or a
        // later test would carry on from an earlier one.
        count = 0;
        // Only a lambda without captures converts to the plain function pointer Qt expects, which
        // is why the count is a static member and not one of the object.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
            if (type == QtWarningMsg)
                ++count;
        });
    }
    // Puts the former handler back, also when a failed ASSERT leaves the test early, because the
    // counter is a local object.
    ~WarningCounter() { qInstallMessageHandler(previous); }
    static inline int count = 0;
    QtMessageHandler previous;
};

} // namespace

TEST(TreeTableModel, RolesOfEveryCellKind)
{
    // Row 1 gets values that differ from the defaults, switched on and type 8, so a model that
    // read row 0 or the defaults by mistake would fail below.
    OstTest::InlinePreset p(tablesXml(false));
    p.preset->setChildCount(kDevice, QStringLiteral("eq"), 2);
    p.preset->setChildCount(kDevice, QStringLiteral("filter"), 1);
    p.preset->setValue(eqAddr(1, "active"), true);
    p.preset->setValue(eqAddr(1, "eqtype"), 8);
    EqTableModel eqs;
    // The tester watches the model's signals and stops the run at the first inconsistency. It is
    // attached before setPreset so that the reset caused by attaching is checked as well.
    QAbstractItemModelTester eqTester(&eqs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    eqs.setPreset(p.preset.get(), kDevice);
    ASSERT_EQ(eqs.rowCount(), 2);
    ASSERT_EQ(eqs.columnCount(), 5);

    const QModelIndex active = eqs.index(1, 0);
    EXPECT_EQ(active.data(CellKindRole), QStringLiteral("button"));
    EXPECT_EQ(active.data(ButtonKindRole), QStringLiteral("checkbox"));
    // The display value is the bool itself and no text, so the kind of the variant is compared as
    // well as its content.
    EXPECT_EQ(active.data(Qt::DisplayRole).userType(), QMetaType::Bool);
    EXPECT_TRUE(active.data(Qt::DisplayRole).toBool());
    EXPECT_FALSE(active.data(BinaryValueRole).isValid());
    // A valid check state would make Qt's standard item drawing paint its own check box; this cell
    // is described by the button roles instead.
    EXPECT_FALSE(active.data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(active.data(ValueDataRole).isValid());

    const QModelIndex type = eqs.index(1, 1);
    EXPECT_EQ(type.data(CellKindRole), QStringLiteral("valuelist"));
    EXPECT_EQ(type.data(Qt::DisplayRole), QStringLiteral("High Shelf 12"));
    EXPECT_EQ(type.data(Qt::EditRole), QStringLiteral("High Shelf 12"));
    EXPECT_EQ(type.data(BinaryValueRole), 8);
    EXPECT_EQ(type.data(RawValueRole), 8);
    EXPECT_EQ(type.data(ValueTextsRole).toStringList().size(), 11);
    // For an enumeration the item data are the list positions, so with eleven entries the last
    // one, at 10, is the number 10.
    const QVariantList indices = type.data(ValueDataRole).toList();
    ASSERT_EQ(indices.size(), 11);
    EXPECT_EQ(indices.at(10), 10);

    const QModelIndex frequency = eqs.index(1, 2);
    EXPECT_EQ(frequency.data(CellKindRole), QStringLiteral("scalar"));
    EXPECT_EQ(frequency.data(MinimumRole), 20.0);
    EXPECT_EQ(frequency.data(MaximumRole), 20000.0);
    // Derived from the transform factor 2 in the description: 1 / 2 = 0.5.
    EXPECT_EQ(frequency.data(ResolutionRole), 0.5);
    EXPECT_EQ(frequency.data(SuffixRole), QStringLiteral(" Hz"));
    EXPECT_EQ(frequency.data(Qt::EditRole), 1000.0);
    EXPECT_EQ(eqs.index(1, 3).data(Qt::DisplayRole), QStringLiteral("0 dB"));
    EXPECT_EQ(eqs.index(1, 4).data(Qt::DisplayRole), QStringLiteral("1"));
    // Quality has no unit, so the suffix is just the space that would separate number and unit.
    // The display text above is still a plain "1" without a trailing space.
    EXPECT_EQ(eqs.index(1, 4).data(SuffixRole), QStringLiteral(" "));

    // The row roles, on any cell.
    EXPECT_EQ(eqs.index(1, 3).data(RowRole), 1);
    EXPECT_EQ(eqs.index(1, 3).data(SampleRateRole), 96000.0);
    EXPECT_FALSE(eqs.index(1, 3).data(HighlightedRole).toBool());
    QSignalSpy changed(&eqs, &QAbstractItemModel::dataChanged);
    eqs.setHighlightedRow(1);
    EXPECT_TRUE(eqs.index(1, 3).data(HighlightedRole).toBool());
    eqs.setHighlightedRow(0);
    // The first call has no earlier row to refresh and sends one signal; the second sends one for
    // the old row and one for the new, which makes three. Entry 1 is therefore the old row 1, from
    // column 0 to 4, so its highlight is removed across the full width.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex(), eqs.index(1, 0));
    EXPECT_EQ(changed.at(1).at(1).toModelIndex(), eqs.index(1, 4));

    EXPECT_EQ(eqs.headerData(1, Qt::Horizontal), QStringLiteral("EQ-Type"));
    // Rows are numbered from 1 for the reader, so row index 1 has the header 2.
    EXPECT_EQ(eqs.headerData(1, Qt::Vertical), 2);
    EXPECT_EQ(eqs.index(1, 2).data(Qt::TextAlignmentRole), int(Qt::AlignRight | Qt::AlignVCenter));
    // The delegate and the view take the cell size from the model, so this size is part of what
    // the model promises for the type column.
    EXPECT_EQ(eqs.index(1, 1).data(Qt::SizeHintRole), QSize(110, 20));

    // A value list of ints: the texts are the item data, the binary value the number.
    FilterTableModel filters;
    QAbstractItemModelTester filterTester(&filters, QAbstractItemModelTester::FailureReportingMode::Fatal);
    filters.setPreset(p.preset.get(), kDevice);
    const QModelIndex order = filters.index(0, 4);
    EXPECT_EQ(order.data(CellKindRole), QStringLiteral("valuelist"));
    // The binary form of an int with a value list is its position in the list.
    EXPECT_EQ(order.data(BinaryValueRole), 3);
    EXPECT_EQ(order.data(ValueDataRole).toStringList(), order.data(ValueTextsRole).toStringList());
    EXPECT_EQ(order.data(Qt::TextAlignmentRole), int(Qt::AlignRight | Qt::AlignVCenter));
    // Only number columns ask for right alignment; for a text column the invalid answer leaves the
    // view's default in force.
    EXPECT_FALSE(filters.index(0, 1).data(Qt::TextAlignmentRole).isValid());
    EXPECT_EQ(filters.headerData(2, Qt::Horizontal), QStringLiteral("Characteristic"));

    FilterExtrasModel extras;
    QAbstractItemModelTester extrasTester(&extras, QAbstractItemModelTester::FailureReportingMode::Fatal);
    extras.setPreset(p.preset.get(), kDevice);
    EXPECT_EQ(extras.index(0, 0).data(CellKindRole), QStringLiteral("string"));
    EXPECT_EQ(extras.index(0, 0).data(Qt::DisplayRole), QStringLiteral("Main"));
    EXPECT_EQ(extras.index(0, 1).data(CellKindRole), QStringLiteral("int"));
    EXPECT_EQ(extras.index(0, 1).data(Qt::DisplayRole), QStringLiteral("3"));
    // The limit comes back as a double even for an int cell, so one role type serves both int and
    // scalar cells.
    EXPECT_EQ(extras.index(0, 1).data(MaximumRole), 9.0);
    // "group" is a void item: it exists in the tree but has no value, so no editor kind fits it.
    EXPECT_EQ(extras.index(0, 2).data(CellKindRole), QStringLiteral("unknown"));
    // A column without a tag has no item: only the row roles answer.
    const QModelIndex none = extras.index(0, 3);
    EXPECT_FALSE(none.data(CellKindRole).isValid());
    EXPECT_FALSE(none.data(RawValueRole).isValid());
    EXPECT_FALSE(none.data(Qt::DisplayRole).isValid());
    // The button kind does not depend on an item, so it answers here too, while the cell kind
    // stays invalid.
    EXPECT_EQ(none.data(ButtonKindRole), QStringLiteral("checkbox"));
    EXPECT_EQ(none.data(RowRole), 0);
    EXPECT_EQ(none.data(SampleRateRole), 96000.0);
    // Without an item there is nothing to write to, so the write has to be refused and not
    // reported as done.
    EXPECT_FALSE(extras.setData(none, 1));
}

TEST(TreeTableModel, WithoutPresetOrBaseItemNothingIsListed)
{
    OstTest::InlinePreset p(tablesXml(false));
    // The dynamic model is used because it can add and remove rows, so those calls are tried
    // without a preset as well.
    DynamicEqTableModel eqs;
    QAbstractItemModelTester tester(&eqs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(eqs.rowCount(), 0);
    EXPECT_FALSE(eqs.canAddElement());
    // -1 means that no row was added; on success addElement returns the index of the new row.
    EXPECT_EQ(eqs.addElement(), -1);
    EXPECT_FALSE(eqs.removeRow(0));
    // Here the preset exists but the address leads to no item. The model must list nothing and
    // answer row queries with null or false, not with the rows of some nearer parent.
    eqs.setPreset(p.preset.get(), TIAddr{"device", "nothere"});
    EXPECT_EQ(eqs.rowCount(), 0);
    EXPECT_EQ(eqs.itemAtRow(0), nullptr);
    EXPECT_FALSE(eqs.isRowActive(0));
    EXPECT_EQ(eqs.addElement(), -1);

    eqs.setPreset(p.preset.get(), kBank);
    EXPECT_EQ(eqs.rowCount(), 2);
    eqs.clear();
    EXPECT_EQ(eqs.rowCount(), 0);
    // clear() empties the rows only. The preset stays attached, so a later setPreset with the same
    // preset must still fill the table, as the next step does.
    EXPECT_EQ(eqs.preset(), p.preset.get());

    // A preset that goes away leaves an empty model.
    eqs.setPreset(p.preset.get(), kBank);
    // The model does not own the preset, so it has to notice the deletion and let go of its items.
    // Two rows were listed just before, so a count of 0 shows that the rows were really dropped.
    p.preset.reset();
    EXPECT_EQ(eqs.rowCount(), 0);
}

TEST(TreeTableModel, ResetsForStructureChangesAtOrAboveTheBase)
{
    // Two tables share one preset at different depths, so each structure change can be checked
    // against a base at, above and below the place of the change.
    OstTest::InlinePreset p(tablesXml(false));
    EqTableModel bank;
    QAbstractItemModelTester bankTester(&bank, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bank.setPreset(p.preset.get(), kBank);
    EqTableModel device;
    QAbstractItemModelTester deviceTester(&device, QAbstractItemModelTester::FailureReportingMode::Fatal);
    device.setPreset(p.preset.get(), kDevice);
    QSignalSpy bankResets(&bank, &QAbstractItemModel::modelReset);
    QSignalSpy deviceResets(&device, &QAbstractItemModel::modelReset);

    // Children added at /device: at the base of one table, above the base of the other.
    p.preset->setChildCount(kDevice, QStringLiteral("eq"), 1);
    EXPECT_EQ(deviceResets.count(), 1);
    EXPECT_EQ(bankResets.count(), 1);
    EXPECT_EQ(device.rowCount(), 1);
    // Children added at /device/bank: below the device table's base.
    p.preset->setChildCount(kBank, QStringLiteral("eq"), 3);
    EXPECT_EQ(deviceResets.count(), 1);
    EXPECT_EQ(bankResets.count(), 2);
    EXPECT_EQ(bank.rowCount(), 3);

    // The model's own changes insert and remove rows instead.
    QSignalSpy inserted(&device, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&device, &QAbstractItemModel::rowsRemoved);
    // The preset reports these changes too, but the model must not answer them with a reset: that
    // would cost a view its selection and scroll position. The reset count therefore stays at 1
    // from the change made directly in the preset.
    EXPECT_EQ(device.addElement(), 1);
    EXPECT_TRUE(device.removeRow(0));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(deviceResets.count(), 1);
}

TEST(TreeTableModel, EqListOfABuiltInPreset)
{
    auto preset = OstTest::builtInPreset(6500, 1);
    const TIAddr output{"device", "output"};
    DynamicEqTableModel eqs;
    QAbstractItemModelTester tester(&eqs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    eqs.setPreset(preset.get(), output);
    // The number of EQs depends on the preset, so the test works relative to it. A new row goes to
    // the end, so its index equals the old count; a full list would return -1 and stop the test
    // here.
    const int before = eqs.rowCount();
    const int row = eqs.addElement();
    ASSERT_EQ(row, before);
    EXPECT_TRUE(eqs.isRowActive(row));
    EXPECT_EQ(eqs.index(row, 1).data(CellKindRole), QStringLiteral("valuelist"));
    EXPECT_EQ(eqs.index(row, 1).data(ValueTextsRole).toStringList().value(10), QStringLiteral("Allpass 12"));
    EXPECT_EQ(eqs.index(row, 2).data(SuffixRole), QStringLiteral(" Hz"));
    // Written by text and read back as a number: "Low Pass 12" is entry 1 of the list. A low pass
    // has no gain, which is why the gain cell in column 3 is disabled afterwards.
    EXPECT_TRUE(eqs.setData(eqs.index(row, 1), QStringLiteral("Low Pass 12")));
    EXPECT_EQ(eqs.index(row, 1).data(RawValueRole), 1);
    EXPECT_FALSE(eqs.index(row, 3).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(eqs.removeRow(row));
    EXPECT_EQ(eqs.rowCount(), before);
}

TEST(TreeTableModel, AddingTheFirstRow)
{
    OstTest::InlinePreset p(tablesXml(false));
    EqTableModel eqs;
    QAbstractItemModelTester tester(&eqs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    eqs.setPreset(p.preset.get(), kDevice);
    ASSERT_EQ(eqs.rowCount(), 0);
    QSignalSpy inserted(&eqs, &QAbstractItemModel::rowsInserted);
    // addElement also switches the new row on, although "active" has the default false. That makes
    // the new EQ count as an effective change, while an added row left off would not alter the
    // result.
    QSignalSpy effective(&eqs, &EqTableModel::eqEffectivelyChanged);
    QSignalSpy changed(&eqs, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(eqs.addElement(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last row. For an empty table both must
    // be 0, the case where an end computed from the old count could go wrong by one.
    EXPECT_EQ(inserted.first().at(1), 0);
    EXPECT_EQ(inserted.first().at(2), 0);
    EXPECT_EQ(effective.count(), 1);
    ASSERT_FALSE(changed.isEmpty());
    // The last refresh covers just the active cell of the new row. A view that read the cell when
    // the row was inserted gets the switched-on state this way.
    EXPECT_EQ(changed.last().at(0).toModelIndex(), eqs.index(0, 0));
    EXPECT_EQ(changed.last().at(1).toModelIndex(), eqs.index(0, 0));
    EXPECT_TRUE(eqs.isRowActive(0));
    EXPECT_TRUE(eqs.index(0, 0).data(RawValueRole).toBool());

    // Up to the family maximum of 3; a fourth changes nothing.
    EXPECT_EQ(eqs.addElement(), 1);
    EXPECT_EQ(eqs.addElement(), 2);
    EXPECT_FALSE(eqs.canAddElement());
    // Clears the three insertions made so far, so that the refused fourth call can be checked for
    // sending none at all.
    inserted.clear();
    EXPECT_EQ(eqs.addElement(), -1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(eqs.rowCount(), 3);
}

TEST(TreeTableModel, RemovingSwitchesOffFirstAndStopsAtTheMinimum)
{
    OstTest::InlinePreset p(tablesXml(false));
    p.preset->setChildCount(kDevice, QStringLiteral("eq"), 2);
    p.preset->setValue(eqAddr(1, "active"), true);
    DynamicEqTableModel eqs;
    QAbstractItemModelTester tester(&eqs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    eqs.setPreset(p.preset.get(), kDevice);
    // Column 5 exists only in the dynamic model and holds the remove button. It is enabled but
    // neither selectable nor editable, and it is disabled as soon as the row may not be removed.
    EXPECT_EQ(eqs.index(1, 5).flags(), Qt::ItemIsEnabled);
    EXPECT_EQ(eqs.index(1, 5).data(ButtonKindRole), QStringLiteral("remove"));
    // Rows are removed one at a time. Two at once are refused as a whole, even though the minimum
    // of 0 would allow it, and the table stays as it was.
    EXPECT_FALSE(eqs.removeRows(0, 2));
    EXPECT_EQ(eqs.rowCount(), 2);

    // Signals of the preset and of the model go into one list, which shows their order across both
    // objects; two separate spies could only show the counts.
    QStringList order;
    QObject::connect(p.preset.get(), &Ost::DPreset::valueChanged, [&](const TIAddr &a) { order << a.toString(); });
    QObject::connect(&eqs, &QAbstractItemModel::rowsRemoved, [&] { order << QStringLiteral("removed"); });
    EXPECT_TRUE(eqs.removeRow(1));
    // The row is still at its old index when it is switched off, so listeners see the EQ go
    // inactive at a valid address before the rows move up.
    EXPECT_EQ(order, (QStringList{QStringLiteral("/device[0]/eq[1]/active[0]"), QStringLiteral("removed")}));
    EXPECT_EQ(eqs.rowCount(), 1);

    // The bank holds its minimum of two: nothing is switched off or removed.
    p.preset->setValue(TIAddr{"device", "bank", "eq", 1, "active"}, true);
    DynamicEqTableModel bank;
    QAbstractItemModelTester bankTester(&bank, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bank.setPreset(p.preset.get(), kBank);
    EXPECT_EQ(bank.index(1, 5).flags(), Qt::NoItemFlags);
    // Drops the entry that the direct write to the bank's active value has just added, so the list
    // shows only what removeRow does.
    order.clear();
    EXPECT_FALSE(bank.removeRow(1));
    EXPECT_TRUE(order.isEmpty());
    // The minimum must be checked before switching off; otherwise a refused removal would still
    // leave the row silent.
    EXPECT_TRUE(bank.isRowActive(1));
    EXPECT_EQ(bank.rowCount(), 2);
}

TEST(TreeTableModel, ValueChangesRefreshTheirColumns)
{
    OstTest::InlinePreset p(tablesXml(false));
    p.preset->setChildCount(kDevice, QStringLiteral("eq"), 2);
    DynamicEqTableModel eqs;
    QAbstractItemModelTester tester(&eqs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    eqs.setPreset(p.preset.get(), kDevice);
    QSignalSpy changed(&eqs, &QAbstractItemModel::dataChanged);
    // Gives a refresh as top row, left column, bottom row, right column, so {1, 0, 1, 5} is the
    // whole of row 1 with the button column.
    const auto span = [&](int i) {
        const QModelIndex a = changed.at(i).at(0).toModelIndex();
        const QModelIndex b = changed.at(i).at(1).toModelIndex();
        return QList<int>{a.row(), a.column(), b.row(), b.column()};
    };
    p.preset->setValue(eqAddr(1, "gain"), 3.0);
    p.preset->setValue(eqAddr(1, "eqtype"), 1);
    p.preset->setValue(eqAddr(0, "active"), true);
    p.preset->setValue(TIAddr{"device", "samplerate"}, 44100.0);
    ASSERT_EQ(changed.count(), 4);
    // A gain affects its own cell only. The type and the active state refresh the whole row,
    // because the other cells depend on them. The sample rate lies outside the rows and refreshes
    // column 0 of both rows.
    EXPECT_EQ(span(0), (QList<int>{1, 3, 1, 3}));
    EXPECT_EQ(span(1), (QList<int>{1, 0, 1, 5}));
    EXPECT_EQ(span(2), (QList<int>{0, 0, 0, 5}));
    EXPECT_EQ(span(3), (QList<int>{0, 0, 1, 0}));
    EXPECT_EQ(eqs.index(1, 0).data(SampleRateRole), 44100.0);

    // "Low Pass 12": no gain, but a quality.
    EXPECT_FALSE(eqs.index(1, 3).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(eqs.index(1, 4).flags().testFlag(Qt::ItemIsEnabled));
    // Type 7 is "High Shelf 6", the opposite case: it has a gain but no quality. Together with
    // type 1 this shows that the two cells are enabled independently.
    p.preset->setValue(eqAddr(1, "eqtype"), 7);
    EXPECT_TRUE(eqs.index(1, 3).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(eqs.index(1, 4).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(eqs.index(1, 3).flags().testFlag(Qt::ItemIsEditable));
}

TEST(EqTableModel, FrequencyTextsAndEffectiveChanges)
{
    OstTest::InlinePreset p(tablesXml(false));
    p.preset->setChildCount(kDevice, QStringLiteral("eq"), 1);
    EqTableModel eqs;
    eqs.setPreset(p.preset.get(), kDevice);
    // The switch to kHz is at exactly 1000: 999.5 stays in Hz and 1000 becomes "1 kHz". Trailing
    // zeros are dropped, and the values are multiples of the 0.5 Hz resolution, so storing them
    // does not change them.
    const std::pair<double, const char *> texts[] = {
        {999.5, "999.5 Hz"}, {1000, "1 kHz"}, {12500, "12.5 kHz"}, {63.5, "63.5 Hz"}, {20000, "20 kHz"}};
    for (const auto &t : texts) {
        p.preset->setValue(eqAddr(0, "frequency"), t.first);
        EXPECT_EQ(eqs.index(0, 2).data(), QString::fromUtf8(t.second)) << t.first;
    }

    QSignalSpy effective(&eqs, &EqTableModel::eqEffectivelyChanged);
    // Inactive row: a gain is no effective change; switching on is.
    EXPECT_TRUE(eqs.setData(eqs.index(0, 3), 2.0));
    EXPECT_EQ(effective.count(), 0);
    EXPECT_TRUE(eqs.setData(eqs.index(0, 0), true));
    EXPECT_EQ(effective.count(), 1);
    // The raw role is accepted for writing like the edit role, and the row is active now, so the
    // change counts.
    EXPECT_TRUE(eqs.setData(eqs.index(0, 4), 2.5, RawValueRole));
    EXPECT_EQ(effective.count(), 2);
    EXPECT_EQ(p.preset->value(eqAddr(0, "quality")).toDouble(), 2.5);
    // The write's own answer: a role the model does not write is refused.
    EXPECT_FALSE(eqs.setData(eqs.index(0, 3), 4.0, Qt::DisplayRole));
    EXPECT_EQ(p.preset->value(eqAddr(0, "gain")).toDouble(), 2.0);
    // Written with clamping.
    eqs.setData(eqs.index(0, 3), 40.0);
    EXPECT_EQ(p.preset->value(eqAddr(0, "gain")).toDouble(), 15.0);
}

TEST(FilterTableModel, OrdersFollowTheCharacteristic)
{
    OstTest::InlinePreset p(tablesXml(false));
    p.preset->setChildCount(kDevice, QStringLiteral("filter"), 2);
    FilterTableModel filters;
    QAbstractItemModelTester tester(&filters, QAbstractItemModelTester::FailureReportingMode::Fatal);
    filters.setPreset(p.preset.get(), kDevice);
    const auto orders = [&](int row) { return filters.index(row, 4).data(ValueTextsRole).toStringList(); };
    // The list depends on the row's own characteristic, so two rows of one table can offer
    // different orders at the same time.
    EXPECT_EQ(orders(0).size(), 10); // Bessel, the default: up to 10
    EXPECT_EQ(orders(0).last(), QStringLiteral("10"));

    p.preset->setValue(filterAddr(0, "order"), 3);
    QStringList writes;
    // Notes the value at the moment of the signal, so the list shows both which item was written
    // first and what it held.
    QObject::connect(p.preset.get(), &Ost::DPreset::valueChanged,
                     [&](const TIAddr &a) { writes << a.last().tag + "=" + p.preset->value(a).toString(); });
    filters.setData(filters.index(0, 2), QStringLiteral("Linkwitz-Riley"));
    // The order is written before the characteristic, so a listener never sees the new
    // characteristic with an order it does not allow. Linkwitz-Riley has even orders only, and 3
    // goes up to 4.
    EXPECT_EQ(writes, (QStringList{QStringLiteral("order=4"), QStringLiteral("characteristic=3")}));
    EXPECT_EQ(orders(0), (QStringList{"2", "4", "6", "8", "10", "12"}));
    EXPECT_EQ(filters.index(0, 4).data(ValueDataRole).toStringList(), orders(0));

    // Butterworth allows the full range up to 12, so the order can be put above the Bessel limit.
    // Going back to Bessel then has to lower 12 to 10.
    p.preset->setValue(filterAddr(1, "characteristic"), 2);
    p.preset->setValue(filterAddr(1, "order"), 12);
    EXPECT_EQ(orders(1).size(), 12);
    writes.clear();
    filters.setData(filters.index(1, 2), QStringLiteral("Bessel"));
    EXPECT_EQ(writes, (QStringList{QStringLiteral("order=10"), QStringLiteral("characteristic=1")}));

    // The value-list editor writes the list index: the order follows as well.
    p.preset->setValue(filterAddr(1, "order"), 5);
    writes.clear();
    filters.setData(filters.index(1, 2), 3);
    // Same rule as with the text: 5 is odd, so it becomes 6 before entry 3, Linkwitz-Riley, is
    // stored.
    EXPECT_EQ(writes, (QStringList{QStringLiteral("order=6"), QStringLiteral("characteristic=3")}));
}

TEST(TreeTableModel, OutOfRangeTypesPaintAndAreNotEditable)
{
    OstTest::InlinePreset p(tablesXml(true));
    p.preset->setChildCount(kDevice, QStringLiteral("eq"), 2);
    p.preset->setChildCount(kDevice, QStringLiteral("filter"), 1);
    // Writes to the item directly. The two ASSERTs after it make sure that the numbers arrived
    // unchanged, because a clamped value would let the rest pass without testing the case.
    p.preset->item(eqAddr(1, "eqtype"))->setValue(12);
    p.preset->item(filterAddr(0, "characteristic"))->setValue(7);
    ASSERT_EQ(p.preset->value(eqAddr(1, "eqtype")).toInt(), 12);
    ASSERT_EQ(p.preset->value(filterAddr(0, "characteristic")).toInt(), 7);

    // Has to exist before the models, so that a warning given while a model is being attached is
    // counted too.
    const WarningCounter warnings;
    EqTableModel eqs;
    eqs.setPreset(p.preset.get(), kDevice);
    QTableView eqView;
    eqView.setItemDelegate(new EqTableDelegate(&eqView));
    eqView.setModel(&eqs);
    eqView.resize(500, 200);
    eqView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&eqView));
    EXPECT_FALSE(eqView.grab().isNull());
    // Painting a second time asks for the same roles again; the warning for the row must not be
    // repeated.
    eqView.grab();
    // For an unknown type the model cannot tell whether gain or quality applies, so both are
    // disabled. The frequency stays usable, and so does the gain of row 0, which holds the valid
    // default 4.
    EXPECT_FALSE(eqs.index(1, 3).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(eqs.index(1, 4).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(eqs.index(0, 3).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(eqs.index(1, 2).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(WarningCounter::count, 1) << "once per row";

    FilterTableModel filters;
    filters.setPreset(p.preset.get(), kDevice);
    QTableView filterView;
    filterView.setItemDelegate(new EqTableDelegate(&filterView));
    filterView.setModel(&filters);
    filterView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&filterView));
    filterView.grab();
    // The order editor asks for the texts: all of them, unfiltered.
    filterView.edit(filters.index(0, 4));
    auto *box = filterView.findChild<QComboBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 12);
    EXPECT_EQ(filters.index(0, 4).data(ValueTextsRole).toStringList().size(), 12);
    // The count runs on from the EQ table: one warning for its row plus one for the filter row,
    // however often the cells were painted or the editor asked.
    EXPECT_EQ(WarningCounter::count, 2);
}

// A developer filter row whose type lies outside the description's list (the type is int-typed here, and a
// row never set holds 0, no entry of the list) is no surplus and reads without a throw; the rows after it
// still compare with the others.
TEST(KyrDeveloperFilterTableModel, ATypeOutsideTheListIsNoSurplus)
{
    OstTest::InlinePreset p(R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="devfilters">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Filter</name><xml-tag>filter</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Active</name><xml-tag>active</xml-tag><type>bool</type>
    <default-value>true</default-value></tree-item-properties>
  <tree-item-properties><name>Special</name><xml-tag>is-special</xml-tag><type>bool</type>
    <default-value>true</default-value></tree-item-properties>
  <tree-item-properties><name>Filter-Type</name><xml-tag>filtertype</xml-tag><type bits="4">int</type>
    <value-list><value0>Low Pass</value0><value1>High Pass</value1></value-list></tree-item-properties>
  <tree-item-properties><name>Frequency</name><xml-tag>frequency</xml-tag><type bits="16">double</type>
    <min>20</min><max>20000</max><default-value>1000</default-value></tree-item-properties>
  <tree-item-properties><name>Order</name><xml-tag>order</xml-tag><type bits="8">int</type><min>1</min>
    <max>8</max><default-value>2</default-value></tree-item-properties>
  <tree-item-properties><name>Max-Order</name><xml-tag>max-order</xml-tag><type bits="8">int</type><min>1</min>
    <max>8</max><default-value>8</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent>
    <child><xml-tag>filter</xml-tag><min-elements>0</min-elements><max-elements>3</max-elements></child></family>
  <family><parent>filter</parent>
    <child><xml-tag>active</xml-tag></child><child><xml-tag>filtertype</xml-tag></child>
    <child><xml-tag>frequency</xml-tag></child><child><xml-tag>order</xml-tag></child>
    <child><xml-tag>max-order</xml-tag></child><child><xml-tag>is-special</xml-tag></child></family>
</configuration>
)");
    p.preset->setChildCount(kDevice, QStringLiteral("filter"), 3);
    ASSERT_EQ(p.preset->childCount(kDevice, QStringLiteral("filter")), 3);
    // Row 1 is left out on purpose, so the row with the unlisted type sits between two rows that
    // are equal to each other.
    for (int r : {0, 2})
        ASSERT_TRUE(p.preset->setValue(filterAddr(r, "filtertype"), QStringLiteral("High Pass")));
    const WarningCounter warnings;
    KyrDeveloperFilterTableModel filters;
    filters.setPreset(p.preset.get(), kDevice);
    ASSERT_EQ(filters.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < filters.columnCount(); ++column) {
            // Colour and tool tip are asked for every cell, since the surplus check behind them
            // compares rows and so meets the unlisted type from other rows as well.
            EXPECT_NO_THROW(filters.index(row, column).data(Qt::BackgroundRole)) << row << column;
            EXPECT_NO_THROW(filters.index(row, column).data(Qt::ToolTipRole)) << row << column;
        }
    }
    EXPECT_FALSE(filters.isSurplusRow(0));
    EXPECT_FALSE(filters.isSurplusRow(1));
    // Rows 0 and 2 have the same type, frequency and order. The later one is the surplus, and the
    // first is kept, which also proves that the comparison did not stop at row 1.
    EXPECT_TRUE(filters.isSurplusRow(2));
    EXPECT_EQ(filters.index(2, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(243, 243, 35, 217));
    EXPECT_EQ(WarningCounter::count, 1) << "once per row";
}

namespace {
// Counts the writes that reach the model.
class CountingEqModel : public EqTableModel
{
public:
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override
    {
        // Recorded before the call is passed on, so a write that the model refuses is counted as
        // well. The value is kept as it came from the editor, before any conversion.
        writes.append({index.column(), value});
        return EqTableModel::setData(index, value, role);
    }
    QList<QPair<int, QVariant>> writes;
};
} // namespace

TEST(EqTableDelegate, ValueListEditorWritesBackOnceAndCheckBoxesWrite)
{
    OstTest::InlinePreset p(tablesXml(false));
    p.preset->setChildCount(kDevice, QStringLiteral("eq"), 1);
    CountingEqModel eqs;
    eqs.setPreset(p.preset.get(), kDevice);
    QTableView view;
    view.setItemDelegate(new EqTableDelegate(&view));
    view.setModel(&eqs);
    view.resize(500, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // "Bell" is not the first entry: selecting it on opening writes the same value back, once.
    view.edit(eqs.index(0, 1));
    auto *box = view.findChild<QComboBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), QStringLiteral("Bell"));
    // The write may come after edit() has returned, so the test waits for it with a limit.
    // Handling the pending events afterwards gives a second write the chance to show up before the
    // count is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !eqs.writes.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(eqs.writes.size(), 1);
    // The editor hands over the list position, not the text: "Bell" is 4 in column 1.
    EXPECT_EQ(eqs.writes.first(), qMakePair(1, QVariant(4)));
    box->setCurrentIndex(6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.preset->value(eqAddr(0, "eqtype")).toInt() == 6; }, 5000));

    // The active cell carries a check box; clicking it writes the cell.
    view.grab();
    auto *check = qobject_cast<QCheckBox *>(view.indexWidget(eqs.index(0, 0)));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isChecked());
    // Removes the writes of the type editor, so that one entry afterwards means one write for one
    // click.
    eqs.writes.clear();
    check->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !eqs.writes.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(eqs.writes.size(), 1);
    EXPECT_EQ(eqs.writes.first(), qMakePair(0, QVariant(true)));
    EXPECT_TRUE(p.preset->value(eqAddr(0, "active")).toBool());
}

TEST(EqTableDelegate, ScalarEditorsByResolution)
{
    struct Case
    {
        double resolution;
        int decimals;
        double step;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Normal resolutions give a step of ten times their size: 0.1 gives 1.0 and 0.0025 gives
    // 0.025. Decimals are rounded down: 0.0025 needs about 2.6 digits by its logarithm and gets 2,
    // and 0.5 gets 0. Zero, NaN, negative and infinite values have no usable logarithm or step and
    // fall back to no decimals and a step of 1.
    const Case cases[] = {{0.5, 0, 5.0}, {0.1, 1, 1.0}, {0.0025, 2, 0.025}, {1.0, 0, 10.0},
                          {0.0, 0, 1.0}, {nan, 0, 1.0}, {-0.1, 0, 1.0},     {inf, 0, 1.0}};
    // A plain item model stores any role it is given, so resolutions can be tried that the
    // description of a preset would not produce.
    QStandardItemModel model(1, 1);
    QTableView view;
    view.setModel(&model);
    EqTableDelegate delegate(&view);
    for (const Case &c : cases) {
        // Adds the resolution to a failure message, since the same checks run for eight cases.
        SCOPED_TRACE(c.resolution);
        model.setData(model.index(0, 0), QStringLiteral("scalar"), CellKindRole);
        model.setData(model.index(0, 0), c.resolution, ResolutionRole);
        model.setData(model.index(0, 0), -20.0, MinimumRole);
        model.setData(model.index(0, 0), 20.0, MaximumRole);
        model.setData(model.index(0, 0), QStringLiteral(" dB"), SuffixRole);
        // Declared before the editor, so it is destroyed after it. The other way round the parent
        // would delete its child first and the unique_ptr would delete it again.
        QWidget parent;
        std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
        auto *box = qobject_cast<QDoubleSpinBox *>(editor.get());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->decimals(), c.decimals);
        EXPECT_DOUBLE_EQ(box->singleStep(), c.step);
        EXPECT_EQ(box->minimum(), -20.0);
        EXPECT_EQ(box->suffix(), QStringLiteral(" dB"));
    }
}

// In a column as narrow as the Designer's gain column (56 px beside the hover style's cell border), a value
// that would be cut is drawn smaller, down to three quarters of the table's font; one that fits keeps it.
TEST(EqTableDelegate, ANarrowColumnShrinksAValueBeforeCuttingIt)
{
    // Makes the protected initStyleOption callable, so the font can be read directly and need not
    // be judged from painted pixels.
    struct Probe : EqTableDelegate
    {
        using EqTableDelegate::EqTableDelegate;
        using EqTableDelegate::initStyleOption;
    };
    QStandardItemModel model(1, 3);
    model.setData(model.index(0, 0), QStringLiteral("0 dB"));
    model.setData(model.index(0, 1), QStringLiteral("-15.4 dB"));
    model.setData(model.index(0, 2), QStringLiteral("-15.4 dB and far too much beside it"));
    QTableView view;
    applyEqTableSettings(&view);
    QFont desktop = view.font();
    // A fixed size makes the limit a fixed number: three quarters of 9 points are 6.75. It is set
    // after the table settings, so it is the size in force.
    desktop.setPointSize(9);
    view.setFont(desktop);
    auto *probe = new Probe(&view);
    view.setItemDelegate(probe);
    view.setModel(&model);
    // With fixed sections the header cannot stretch or fit the columns, so the 56 pixels set below
    // stay.
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int column = 0; column < 3; ++column)
        view.setColumnWidth(column, 56);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Fills the option as the view would before painting, then lets the delegate adjust it. The
    // cell rectangle must come from the shown view, because the font is chosen by the width that
    // is really available.
    const auto fontOf = [&](int column) {
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.widget = &view;
        option.font = view.font();
        option.rect = view.visualRect(model.index(0, column));
        probe->initStyleOption(&option, model.index(0, column));
        return option.font;
    };
    EXPECT_EQ(fontOf(0).pointSizeF(), 9.0);
    const QFont shrunk = fontOf(1);
    EXPECT_LT(shrunk.pointSizeF(), 9.0);
    EXPECT_GE(shrunk.pointSizeF(), 6.75);
    // Room for the text: the cell less a pixel of border and at least two of margin on each side.
    EXPECT_LE(QFontMetrics(shrunk).horizontalAdvance(QStringLiteral("-15.4 dB")), 56 - 6);
    // This text does not fit at any allowed size, so the font stops at the lower limit and does
    // not shrink until it is unreadable.
    EXPECT_EQ(fontOf(2).pointSizeF(), 6.75);
}
