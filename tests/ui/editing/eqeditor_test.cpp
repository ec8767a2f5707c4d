// The EQ editor: adding items under an output or a FIR item, the room filter, the copy to sibling channels
// and the column widths of filter tables.

#include "ui/editing/eqeditor.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "ui/editing/filtertablemodel.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/eqgui.h"
#include "tests/ui/editing/editingfixture.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// Exercises EqEditor, its sibling copy dialog and the free function copyEqsToChannel on presets
// held in memory. The helpers write an EQ list as pairs of special flag and frequency and read it
// back as short strings, so that order, kind and content can be compared at once. Modes select the
// EQs concerned: 0 takes all, 1 the special ones, 2 the others. Dialog tests install an
// ExecDialogs whose callback plays the user while the editor waits for the result.
const QString kEq = QStringLiteral("eq");

// Two zones whose EQ lists hold exactly 4.
const QByteArray kZonesXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="zones">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Zone</name><xml-tag>zone</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>EQ</name><xml-tag>eq</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Frequency</name><xml-tag>frequency</xml-tag><type>double</type>
    <default-value>1000</default-value></tree-item-properties>
  <tree-item-properties><name>Special</name><xml-tag>is-special</xml-tag><type>bool</type>
    <default-value>false</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent>
    <child><xml-tag>zone</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child></family>
  <family><parent>zone</parent>
    <child><xml-tag>eq</xml-tag><min-elements>4</min-elements><max-elements>4</max-elements></child></family>
  <family><parent>eq</parent><child><xml-tag>frequency</xml-tag></child><child><xml-tag>is-special</xml-tag></child></family>
</configuration>
)";
// The flag that the modes sort by: mode 1 works on EQs where it is true, mode 2 on those where it
// is false.
const QString kSpecial = QStringLiteral("is-special");

// Lets a test act on a dialog at the moment it would be running modally, without an event loop of
// its own.
class ExecDialogs : public OstTest::FakeDialogs
{
public:
    // The base class handles the dialog first and its return value is dropped. The result is read
    // after the callback, so an accept() inside onExec is what the caller of exec gets back.
    int exec(QDialog *dialog) override
    {
        FakeDialogs::exec(dialog);
        if (onExec)
            onExec(dialog);
        return dialog->result();
    }
    std::function<void(QDialog *)> onExec;
};

// The EQ items' special flags and frequencies, in order, as "s:1000" or "n:1000".
QStringList eqList(const Ost::DPreset &preset, const TIAddr &channel)
{
    // An EQ without an is-special child reads as "n", and its presence is tested before its value
    // is asked for. The pair {true, 1000} comes back as "s:1000".
    QStringList out;
    for (const Ost::TreeItem *eq : preset.item(channel)->children(kEq))
        out << QStringLiteral("%1:%2")
                   .arg(eq->findChild(kSpecial) && eq->childValue(kSpecial).toBool() ? "s" : "n")
                   .arg(eq->childValue(QStringLiteral("frequency")).toDouble());
    return out;
}

// A 6500 preset with two inputs whose outputs do not make their EQs user controllable.
std::unique_ptr<Ost::DPreset> plainPreset(int outputs)
{
    // Setting the flag on every output gives the tests a known start that does not depend on the
    // description's default. A test that needs it on sets it afterwards.
    auto preset = OstTest::builtInPreset(6500, outputs);
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
    for (int n = 0; n < outputs; ++n)
        preset->setValue(OstTest::outAddr(n, "iirs-configurable"), false);
    return preset;
}

// Cuts the two-character prefix, so "n:111" becomes "111". Use it where the special flag is not
// part of what is being checked.
QStringList frequencies(const Ost::DPreset &preset, const TIAddr &channel)
{
    QStringList out;
    for (const QString &e : eqList(preset, channel))
        out << e.mid(2);
    return out;
}

// Resizes the list first and then overwrites flag and frequency of each item. Other parameters of
// items that were already there keep their values, so a test that depends on them must set them
// itself.
void setEqList(Ost::DPreset &preset, const TIAddr &channel, const QList<QPair<bool, double>> &eqs)
{
    Ost::TreeItem *item = preset.item(channel);
    item->setChildCount(kEq, eqs.size());
    for (int i = 0; i < eqs.size(); ++i) {
        item->child(kEq, i)->setChildValue(kSpecial, eqs.at(i).first);
        item->child(kEq, i)->setChildValue(QStringLiteral("frequency"), eqs.at(i).second);
    }
}

// A filter table with the seven columns of the designer's crossover tab.
class SevenColumnFilterModel : public FilterTableModel
{
public:
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 7; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Columns 5 and 6 have no data for any role, and the base model is not asked about them.
        // They exist for the column width and visibility checks.
        return index.column() < 5 ? FilterTableModel::data(index, role) : QVariant();
    }
};

} // namespace

// With mode 0 the flag of a new EQ follows the output's iirs-configurable, but not for the FIR
// item below that same output. With modes 1 and 2 the mode itself decides, so the new EQ belongs
// to the kind the editor lists.
TEST(EqEditor, AddedItemsTakeTheOutputsUserControllableSettingOrTheRoomFlag)
{
    auto preset = plainPreset(2);
    preset->setValue(OstTest::outAddr(0, "iirs-configurable"), true);
    const TIAddr output = TIAddr{"device", "output", 0};
    const TIAddr fir = output.child(QStringLiteral("crossover-fir"));
    struct Case
    {
        const char *name;
        TIAddr base;
        int mode;
        bool special;
    } cases[] = {
        {"output inherits iirs-configurable", output, 0, true},
        {"FIR item keeps the default", fir, 0, false},
        {"room editor", TIAddr{"device", "input", 0}, 1, true},
        {"master editor", TIAddr{"device", "input", 0}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The model is declared before the editor and so is destroyed after it, while the editor
        // may still refer to it.
        DeveloperEqTableModel model;
        EqEditor editor;
        editor.initialize(preset.get(), &model, QStringLiteral("EQ"), c.base, true);
        editor.setRoomEqFilter(c.mode);
        // The count is compared relatively because the last two cases both add to input 0.
        const int before = preset->item(c.base)->childCount(kEq);
        editor.addEqButton()->click();
        // Stops before last() is called on a list that did not grow as expected.
        ASSERT_EQ(preset->item(c.base)->childCount(kEq), before + 1);
        EXPECT_EQ(preset->item(c.base)->children(kEq).last()->childValue(kSpecial).toBool(), c.special);
        EXPECT_EQ(editor.addEqButton()->text(), QStringLiteral("Add EQ"));
    }
}

TEST(EqEditor, RoomFilterListsOnlyItsKind)
{
    auto preset = plainPreset(2);
    const TIAddr input{"device", "input", 0};
    // One special EQ among two others gives the room editor 1 row and the master editor 2.
    setEqList(*preset, input, {{false, 100}, {true, 200}, {false, 300}});
    DeveloperEqTableModel model;
    EqEditor room, master;
    room.initialize(preset.get(), &model, QStringLiteral("Room EQ"), input, true);
    room.setRoomEqFilter(1);
    EXPECT_EQ(room.eqTableView()->model()->rowCount(), 1);
    // Each editor needs its own model, since the two show different rows of the same input at the
    // same time.
    DeveloperEqTableModel masterModel;
    master.initialize(preset.get(), &masterModel, QStringLiteral("Master EQ"), input, true);
    master.setRoomEqFilter(2);
    EXPECT_EQ(master.eqTableView()->model()->rowCount(), 2);
    room.addEqButton()->click();
    EXPECT_EQ(room.eqTableView()->model()->rowCount(), 2);
    // The added EQ is special, so it shows up in the room editor only. Without a filter the master
    // editor then lists all four, the three from the start and the new one.
    EXPECT_EQ(master.eqTableView()->model()->rowCount(), 2);
    master.setRoomEqFilter(0);
    EXPECT_EQ(master.eqTableView()->model()->rowCount(), 4);
}

TEST(EqEditor, CopyToSiblingsReplacesTheEqsOfTheMode)
{
    auto preset = plainPreset(2);
    const TIAddr in0{"device", "input", 0}, in1{"device", "input", 1};
    setEqList(*preset, in0, {{true, 1000}, {false, 2000}, {true, 3000}});
    setEqList(*preset, in1, {{true, 50}, {false, 60}, {false, 70}});
    // Mode 1 removes s:50 from the destination, keeps n:60 and n:70 in their order, and appends
    // s:1000 and s:3000. The source's n:2000 is not of this kind and stays behind.
    ASSERT_TRUE(copyEqsToChannel(preset.get(), in0, in1, 1));
    EXPECT_EQ(eqList(*preset, in1), (QStringList{"n:60", "n:70", "s:1000", "s:3000"}));

    const TIAddr out0{"device", "output", 0}, out1{"device", "output", 1};
    setEqList(*preset, out0, {{false, 111}, {true, 222}});
    setEqList(*preset, out1, {{false, 5}, {false, 6}, {false, 7}});
    preset->setValue(out0.child(QStringLiteral("iirs-configurable")), true);
    preset->setValue(out1.child(QStringLiteral("iirs-configurable")), false);
    // Mode 0 replaces the whole list, so three EQs shrink to two. The two outputs differ in
    // iirs-configurable beforehand to show that the copy leaves the destination's setting alone.
    ASSERT_TRUE(copyEqsToChannel(preset.get(), out0, out1, 0));
    EXPECT_EQ(frequencies(*preset, out1), (QStringList{"111", "222"}));
    EXPECT_FALSE(preset->value(out1.child(QStringLiteral("iirs-configurable"))).toBool());
    EXPECT_EQ(frequencies(*preset, out0), (QStringList{"111", "222"}));
}

// A copy must leave the destination with a count its description allows. The new count is the old
// one, less the destination's EQs of the mode, plus the source's EQs of the mode. If that falls
// outside the limits, the function returns false and the list stays as it was.
TEST(EqEditor, CopyIntoFixedSizeListsKeepsTheirCountAndRefusesOthers)
{
    // The gx outputs hold exactly 8 EQs, none of them special: copies of all or of the others replace them.
    auto gx = OstTest::builtInPreset(250, 2);
    const TIAddr out0{"device", "output", 0}, out1{"device", "output", 1};
    // Makes the two outputs differ, so that the comparison after the copy cannot succeed by
    // default.
    gx->item(out0)->child(kEq, 3)->setChildValue(QStringLiteral("frequency"), 4321.0);
    ASSERT_TRUE(copyEqsToChannel(gx.get(), out0, out1, 0));
    EXPECT_EQ(eqList(*gx, out1), eqList(*gx, out0));
    ASSERT_TRUE(copyEqsToChannel(gx.get(), out0, out1, 2));
    EXPECT_EQ(gx->item(out1)->childCount(kEq), 8);

    // Zones holding exactly 4 EQs: one more room EQ on the source than on the destination would leave the
    // fixed count, so nothing changes.
    OstTest::InlinePreset zones(kZonesXml);
    const TIAddr z0{"device", "zone", 0}, z1{"device", "zone", 1};
    ASSERT_EQ(zones.preset->item(z1)->childCount(kEq), 4);
    // One fewer: the destination's room EQ would go without a replacement.
    zones.preset->item(z1)->child(kEq, 1)->setChildValue(kSpecial, true);
    // The source has no special EQ and the destination has one: 4 - 1 + 0 = 3, below the fixed 4.
    EXPECT_FALSE(copyEqsToChannel(zones.preset.get(), z0, z1, 1));
    EXPECT_EQ(zones.preset->item(z1)->childCount(kEq), 4);
    zones.preset->item(z1)->child(kEq, 1)->setChildValue(kSpecial, false);
    zones.preset->item(z0)->child(kEq, 0)->setChildValue(kSpecial, true);
    const QStringList before = eqList(*zones.preset, z1);
    // Now the source has one special EQ and the destination none: 4 - 0 + 1 = 5, above the fixed
    // 4. The whole list is compared, since a partial change could keep the count.
    EXPECT_FALSE(copyEqsToChannel(zones.preset.get(), z0, z1, 1));
    EXPECT_EQ(eqList(*zones.preset, z1), before);
    zones.preset->item(z1)->child(kEq, 2)->setChildValue(kSpecial, true);
    // One special EQ on each side gives 4 - 1 + 1 = 4, so the copy goes through. The copied EQ is
    // appended, which is why the last item is checked for the flag.
    EXPECT_TRUE(copyEqsToChannel(zones.preset.get(), z0, z1, 1));
    EXPECT_EQ(zones.preset->item(z1)->childCount(kEq), 4);
    EXPECT_TRUE(zones.preset->item(z1)->children(kEq).last()->childValue(kSpecial).toBool());
    EXPECT_TRUE(copyEqsToChannel(zones.preset.get(), z0, z1, 0));

    // Above the maximum of 20: 15 special EQs cannot join 10 others, but can join 5.
    auto preset = plainPreset(2);
    QList<QPair<bool, double>> special, plain;
    for (int i = 0; i < 15; ++i)
        special.append({true, 100.0 + i});
    for (int i = 0; i < 10; ++i)
        plain.append({false, 1.0 + i});
    setEqList(*preset, out0, special);
    setEqList(*preset, out1, plain);
    // 10 + 15 = 25 exceeds 20. With only five others the sum below is exactly 20, which shows that
    // the maximum itself is allowed.
    EXPECT_FALSE(copyEqsToChannel(preset.get(), out0, out1, 1));
    EXPECT_EQ(eqList(*preset, out1).size(), 10);
    setEqList(*preset, out1, plain.mid(0, 5));
    EXPECT_TRUE(copyEqsToChannel(preset.get(), out0, out1, 1));
    EXPECT_EQ(eqList(*preset, out1).size(), 20);
}

TEST(EqEditor, CopyDialogCopiesToTheSelectedSiblingsAndNamesTheRefusedOnes)
{
    // Three outputs leave two siblings for output 0, enough to deselect one and keep the other.
    auto preset = plainPreset(3);
    const TIAddr out0{"device", "output", 0};
    setEqList(*preset, out0, {{false, 77}});
    setEqList(*preset, TIAddr{"device", "output", 1}, {{false, 1}, {false, 2}});
    setEqList(*preset, TIAddr{"device", "output", 2}, {{false, 3}});
    DeveloperEqTableModel model;
    EqEditor editor;
    editor.initialize(preset.get(), &model, QStringLiteral("EQ"), out0, true);
    EXPECT_EQ(editor.copyButton()->text(), QStringLiteral("Copy EQ to..."));
    ASSERT_TRUE(editor.copyButton()->isEnabled());

    ExecDialogs dialogs;
    // An ASSERT in the callback returns from the callback only, and accept() is then not reached.
    // The check on the number of executed dialogs after the click shows that a dialog was opened
    // at all.
    dialogs.onExec = [](QDialog *dialog) {
        auto *copy = qobject_cast<CopyEqsToSiblingsDialog *>(dialog);
        ASSERT_TRUE(copy);
        QListView *list = copy->listView();
        ASSERT_EQ(list->model()->rowCount(), 2);
        // Both siblings start out selected, so the test removes one instead of picking one.
        EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 2);
        // Only output 2 stays selected.
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Deselect);
        copy->accept();
    };
    editor.copyButton()->click();
    ASSERT_EQ(dialogs.executed.size(), 1);
    // The deselected sibling keeps its list, while output 2 has its single EQ at 3 replaced by the
    // one at 77.
    EXPECT_EQ(eqList(*preset, TIAddr{"device", "output", 1}), (QStringList{"n:1", "n:2"}));
    EXPECT_EQ(eqList(*preset, TIAddr{"device", "output", 2}), (QStringList{"n:77"}));
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Room EQs: output 1 has room for one more when the dialog opens, but the source gains a second meanwhile.
    QList<QPair<bool, double>> nineteen;
    // With 19 others and one special EQ on the source, output 1 would reach 20 and is still
    // offered. Once the source has two, it would reach 21.
    for (int i = 0; i < 19; ++i)
        nineteen.append({false, 10.0 + i});
    setEqList(*preset, TIAddr{"device", "output", 1}, nineteen);
    setEqList(*preset, out0, {{true, 5}});
    QString refusedCaption;
    dialogs.onExec = [&](QDialog *dialog) {
        auto *copy = qobject_cast<CopyEqsToSiblingsDialog *>(dialog);
        EXPECT_EQ(copy->listView()->selectionModel()->selectedIndexes().size(), 2);
        // The caption is taken from the dialog's own list while it is open, because the message
        // after the copy must name the channel in the same words.
        refusedCaption = copy->listView()->model()->index(0, 0).data().toString();
        // Changing the source after the dialog has opened means that the limit has to be checked
        // again during the copy itself.
        setEqList(*preset, out0, {{true, 5}, {true, 6}});
        copy->accept();
    };
    editor.setRoomEqFilter(1);
    editor.copyButton()->click();
    EXPECT_EQ(preset->item(TIAddr{"device", "output", 1})->childCount(kEq), 19);
    // A refusal for one sibling does not stop the others: output 2 keeps its n:77 and gains both
    // special EQs.
    EXPECT_EQ(eqList(*preset, TIAddr{"device", "output", 2}), (QStringList{"n:77", "s:5", "s:6"}));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("Copy EQs"));
    EXPECT_EQ(dialogs.boxes.at(0).text,
              QStringLiteral("These channels could not take the EQs:\n") + refusedCaption);
}

// With nothing to copy to, only the copy button is disabled. Adding EQs does not depend on
// siblings.
TEST(EqEditor, SingleOutputHasNoSiblingToCopyTo)
{
    auto preset = OstTest::builtInPreset(6500, 1);
    DeveloperEqTableModel model;
    EqEditor editor;
    editor.initialize(preset.get(), &model, QStringLiteral("EQ"), TIAddr{"device", "output", 0}, true);
    EXPECT_FALSE(editor.copyButton()->isEnabled());
    EXPECT_TRUE(editor.addEqButton()->isEnabled());
}

TEST(EqEditor, FilterTableColumnsFollowTheOutputsSpecialFlag)
{
    auto preset = OstTest::builtInPreset(6500, 2);
    const TIAddr output{"device", "output", 0};
    SevenColumnFilterModel model;
    EqEditor editor;
    // The last argument is false here and true in the other tests. With false the copy button and
    // the plot are hidden and only the table is left.
    editor.initialize(preset.get(), &model, QStringLiteral("IIR Filter"), output, false);
    EXPECT_TRUE(editor.copyButton()->isHidden());
    EXPECT_TRUE(editor.eqGui()->isHidden());
    QTableView *table = editor.eqTableView();
    // Without a vertical scroll bar, and with the frame added to the fixed width, the viewport is
    // exactly 500 pixels wide. The expected column widths are computed from that number.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFixedWidth(500 + 2 * table->frameWidth());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_EQ(table->viewport()->width(), 500);

    auto widths = [&] {
        QList<int> w;
        for (int c = 0; c < 7; ++c)
            w << editor.eqTableView()->columnWidth(c);
        return w;
    };
    // Column 5 is hidden and has ratio 0 until the output's is-special is set. The change in the
    // preset alone must bring it back, with no call to the editor.
    EXPECT_TRUE(editor.eqTableView()->isColumnHidden(5));
    EXPECT_EQ(editor.columnWidthRatios().value(5), 0.0);
    preset->setValue(output.child(kSpecial), true);
    EXPECT_FALSE(editor.eqTableView()->isColumnHidden(5));
    // The seven widths add up to the 500 pixels of the viewport, for example 115 for a share of
    // 0.23 and 40 for 0.08.
    EXPECT_EQ(widths(), (QList<int>{40, 115, 115, 80, 55, 55, 40}));

    // A shorter list leaves the further columns as they are.
    editor.setColumnWidthRatios({0.5, 0.1});
    // 0.5 and 0.1 of 500 give 250 and 50 for the first two columns.
    EXPECT_EQ(widths(), (QList<int>{250, 50, 115, 80, 55, 55, 40}));
    table->setFixedWidth(300 + 2 * table->frameWidth());
    // The new size may reach the viewport only after events are processed, so the test waits for
    // it before reading widths. The two ratios then give 150 and 30 of 300, and the columns
    // without a ratio keep their pixels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->viewport()->width() == 300; }));
    EXPECT_EQ(widths(), (QList<int>{150, 30, 115, 80, 55, 55, 40}));
}

TEST(EqEditor, DeveloperModelGreysInactiveRows)
{
    auto preset = OstTest::builtInPreset(6500, 1);
    const TIAddr output{"device", "output", 0};
    setEqList(*preset, output, {{false, 100}, {false, 200}});
    // Both rows get an explicit active value, so the result does not rest on the default. Row 0
    // must return no background at all, which leaves the view's own colour in place, and only row
    // 1 returns the grey.
    preset->item(output)->child(kEq, 1)->setChildValue(QStringLiteral("active"), false);
    preset->item(output)->child(kEq, 0)->setChildValue(QStringLiteral("active"), true);
    DeveloperEqTableModel model;
    model.setPreset(preset.get(), output);
    EXPECT_FALSE(model.index(0, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(model.index(1, 1).data(Qt::BackgroundRole).value<QColor>(), QColor::fromHsv(37, 5, 235, 255));
    EXPECT_EQ(model.index(0, 1).data(Qt::SizeHintRole).toSize(), QSize(98, 20));
}
