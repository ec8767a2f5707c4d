// The sibling channels a channel's EQs can be copied to, and the plus and minus buttons of the tabs.

#include "ui/editing/plusminuswidget.h"
#include "ui/editing/siblinglistmodel.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "resources/appresources.h"
#include "tests/ui/editing/editingfixture.h"

#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// Outputs whose EQ lists hold 0 to 10 EQs, zones whose lists hold exactly 4, and aux channels without EQs.
const QByteArray kChannelsXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="channels">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Zone</name><xml-tag>zone</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Aux</name><xml-tag>aux</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>EQ</name><xml-tag>eq</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Special</name><xml-tag>is-special</xml-tag><type>bool</type>
    <default-value>false</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>output</xml-tag><min-elements>2</min-elements><max-elements>6</max-elements></child>
    <child><xml-tag>zone</xml-tag><min-elements>1</min-elements><max-elements>4</max-elements></child>
    <child><xml-tag>aux</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child>
  </family>
  <family>
    <parent>output</parent>
    <child><xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>10</max-elements></child>
  </family>
  <family>
    <parent>zone</parent>
    <child><xml-tag>eq</xml-tag><min-elements>4</min-elements><max-elements>4</max-elements></child>
  </family>
  <family><parent>eq</parent><child><xml-tag>is-special</xml-tag></child></family>
</configuration>
)";

// Gives the channel `special` special EQs followed by `plain` others (when its family allows the count).
void setEqs(Ost::DPreset &preset, const TIAddr &channel, int special, int plain)
{
    // Needs a channel whose family has a rule for EQs; the callers skip the call when both counts
    // are zero, which also covers the aux channels.
    Ost::TreeItem *item = preset.item(channel);
    // A list that already has the right size is left alone, so the zones with their fixed 4 EQs
    // never see a count change.
    if (item->childCount(QStringLiteral("eq")) != special + plain)
        item->setChildCount(QStringLiteral("eq"), special + plain);
    // Writes the flag on every EQ, false included, so earlier values do not matter. With special 1
    // and plain 3, EQ 0 is special and EQs 1 to 3 are not.
    for (int i = 0; i < special + plain; ++i)
        item->child(QStringLiteral("eq"), i)->setChildValue(QStringLiteral("is-special"), i < special);
}

// What a view would see of one row, gathered so that a case can compare the model's own answer
// with the flags and the tooltip.
struct RowView
{
    bool canTake;
    bool enabled;
    bool selectable;
    QString toolTip;
};

RowView rowOf(const SiblingListModel &model, int row)
{
    const QModelIndex i = model.index(row);
    // A flag test yields a flags object, so it is turned into a bool explicitly; a missing tooltip
    // becomes an empty string.
    return {model.hasEnoughFreeEqs(i), bool(model.flags(i) & Qt::ItemIsEnabled),
            bool(model.flags(i) & Qt::ItemIsSelectable), i.data(Qt::ToolTipRole).toString()};
}

} // namespace

// With five outputs and channel 2 as the source, four rows remain. Row and channel number differ
// from the gap on: row 2 stands for channel 3.
TEST(SiblingListModel, RowsAreTheOtherChannelsInIndexOrder)
{
    auto preset = OstTest::builtInPreset(6500, 5);
    SiblingListModel model(preset.get(), TIAddr{"device", "output", 2}, SiblingListModel::AllEqs);
    ASSERT_EQ(model.rowCount(), 4);
    QList<int> indices;
    QStringList captions;
    for (int r = 0; r < model.rowCount(); ++r) {
        // UserRole gives the channel's index from 0, the display text counts from 1. Code that
        // copies EQs has to use the former.
        indices << model.index(r).data(Qt::UserRole).toInt();
        captions << model.index(r).data().toString();
    }
    EXPECT_EQ(indices, (QList<int>{0, 1, 3, 4}));
    EXPECT_EQ(captions, (QStringList{"Out 1", "Out 2", "Out 4", "Out 5"}));
    // The display text is not offered for editing.
    EXPECT_FALSE(model.index(0).data(Qt::EditRole).isValid());

    // A channel without siblings gives an empty list rather than a row for itself.
    auto single = OstTest::builtInPreset(6500, 1);
    SiblingListModel alone(single.get(), TIAddr{"device", "output", 0}, SiblingListModel::AllEqs);
    EXPECT_EQ(alone.rowCount(), 0);
}

// The count after the copy is what the sibling keeps plus what the source brings, and it must lie
// between the family's minimum and maximum. A special copy keeps the sibling's plain EQs, a plain
// copy keeps its special ones, and a copy of all keeps none.
TEST(SiblingListModel, ASiblingTakesTheEqsWhenItsCountStaysWithinItsFamily)
{
    const QString noRoom = QStringLiteral("Channel doesn't have enough free EQs");
    struct Sibling
    {
        // The split matters, not just the total: in the first case a sibling with 4 special and 6
        // plain EQs is full at 10, yet it takes 3 special ones, since its own 4 are replaced and 6
        // + 3 = 9.
        int special;
        int plain;
        bool canTake;
    };
    const struct
    {
        const char *what;
        const char *tag;
        int mode;
        int sourceSpecial;
        int sourcePlain;
        // How many EQs the source brings in this mode: its special ones, its plain ones or both.
        // For a mode that is none of the three it is 0, so even a sibling holding 10 can take the
        // copy.
        int needed;
        // In the zones both limits are 4, so too few fails like too many. With 2 special EQs
        // brought, a sibling with 3 plain ones would reach 5 and one with a single plain EQ would
        // only reach 3; only 2 + 2 fits.
        QList<Sibling> siblings;
    } cases[] = {
        // At most 10: 8 kept + 3 is too many, 7 + 3 fits.
        {"special EQs onto plain ones",
         "output",
         SiblingListModel::SpecialEqs,
         3,
         1,
         3,
         {{0, 8, false}, {0, 7, true}, {4, 6, true}}},
        {"plain EQs onto special ones",
         "output",
         SiblingListModel::NonSpecialEqs,
         1,
         4,
         4,
         {{7, 0, false}, {6, 2, true}}},
        {"all EQs replace all of the sibling's",
         "output",
         SiblingListModel::AllEqs,
         5,
         5,
         10,
         {{10, 0, true}, {0, 0, true}}},
        // Exactly 4: only a copy that keeps the count fits.
        {"fixed-size list, special EQs",
         "zone",
         SiblingListModel::SpecialEqs,
         2,
         2,
         2,
         {{2, 2, true}, {1, 3, false}, {3, 1, false}}},
        {"fixed-size list, plain EQs",
         "zone",
         SiblingListModel::NonSpecialEqs,
         1,
         3,
         3,
         {{1, 3, true}, {0, 4, false}, {2, 2, false}}},
        {"fixed-size list, all EQs", "zone", SiblingListModel::AllEqs, 4, 0, 4, {{0, 4, true}, {3, 1, true}}},
        // No rule for EQs: only when none are kept or brought.
        {"no EQ rule", "aux", SiblingListModel::SpecialEqs, 0, 0, 0, {{0, 0, true}}},
        {"another mode", "output", 7, 2, 0, 0, {{0, 10, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OstTest::InlinePreset p(kChannelsXml);
        const QString tag = QString::fromLatin1(c.tag);
        // One more than the siblings, because channel 0 is the source. The totals stay within the
        // family's limits: the zone cases with 3 siblings need 4 zones, the maximum.
        p.preset->setChildCount(TIAddr{"device"}, tag, c.siblings.size() + 1);
        const TIAddr source = TIAddr{"device", tag, 0};
        if (c.sourceSpecial + c.sourcePlain > 0)
            setEqs(*p.preset, source, c.sourceSpecial, c.sourcePlain);
        for (int s = 0; s < c.siblings.size(); ++s) {
            // Sibling s is channel s + 1, and since the source is channel 0 it is also row s of
            // the model.
            if (c.siblings.at(s).special + c.siblings.at(s).plain > 0)
                setEqs(*p.preset, source.withIndex(s + 1), c.siblings.at(s).special, c.siblings.at(s).plain);
        }
        // Built after all counts are set, so the test does not depend on the model following later
        // changes.
        SiblingListModel model(p.preset.get(), source, c.mode);
        EXPECT_EQ(model.neededCount(), c.needed);
        ASSERT_EQ(model.rowCount(), c.siblings.size());
        for (int s = 0; s < c.siblings.size(); ++s) {
            SCOPED_TRACE(s);
            const RowView v = rowOf(model, s);
            // One answer drives all four: a row that cannot take the copy is disabled, not
            // selectable and says why, while a row that can has no tooltip.
            const bool can = c.siblings.at(s).canTake;
            EXPECT_EQ(v.canTake, can);
            EXPECT_EQ(v.enabled, can);
            EXPECT_EQ(v.selectable, can);
            EXPECT_EQ(v.toolTip, can ? QString() : noRoom);
        }
    }
}

// A limit of exactly 8 leaves no free slot, yet every mode works between equal channels: all EQs
// give 0 + 8, special ones 8 + 0 and plain ones 0 + 8.
TEST(SiblingListModel, FixedSizeBuiltInListsTakeCopiesThatKeepTheirCount)
{
    // The built-in gx outputs hold exactly 8 EQs, none of them special.
    auto preset = OstTest::builtInPreset(250, 3);
    ASSERT_EQ(preset->childCount(TIAddr{"device", "output", 1}, QStringLiteral("eq")), 8);
    for (int mode :
         {SiblingListModel::AllEqs, SiblingListModel::SpecialEqs, SiblingListModel::NonSpecialEqs}) {
        SCOPED_TRACE(mode);
        SiblingListModel model(preset.get(), TIAddr{"device", "output", 1}, mode);
        ASSERT_EQ(model.rowCount(), 2);
        // The source has no special EQs, so a special copy brings nothing and the sibling keeps
        // its 8 plain ones.
        EXPECT_EQ(model.neededCount(), mode == SiblingListModel::SpecialEqs ? 0 : 8);
        EXPECT_TRUE(model.hasEnoughFreeEqs(model.index(0)));
        EXPECT_TRUE(model.hasEnoughFreeEqs(model.index(1)));
    }
}

TEST(PlusMinusWidget, ForwardsClicksAndEnablesEachButton)
{
    // Comes before the widget is built, since the icons checked below are read from the
    // application's resources.
    ostInitAppResources();
    PlusMinusWidget widget;
    auto *plus = widget.findChild<QPushButton *>(QStringLiteral("plusButton"));
    auto *minus = widget.findChild<QPushButton *>(QStringLiteral("minusButton"));
    // findChild gives null when no child has that name, and a fatal check stops the test before
    // the pointers are used.
    ASSERT_TRUE(plus && minus);
    EXPECT_TRUE(plus->isFlat());
    EXPECT_TRUE(plus->text().isEmpty());
    // The remove glyph under its role name, and the plus glyph.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/ost_icons/remove_icon")));
    EXPECT_FALSE(minus->icon().pixmap(16).isNull());
    EXPECT_FALSE(plus->icon().pixmap(16).isNull());

    // Both signals are watched through both clicks, so a button wired to the wrong signal shows up
    // as a wrong count.
    QSignalSpy plusClicked(&widget, &PlusMinusWidget::plusClicked);
    QSignalSpy minusClicked(&widget, &PlusMinusWidget::minusClicked);
    plus->click();
    EXPECT_EQ(plusClicked.count(), 1);
    EXPECT_EQ(minusClicked.count(), 0);
    minus->click();
    EXPECT_EQ(minusClicked.count(), 1);
    // After each change the other button is checked as well, as the two states are independent.
    widget.setMinusEnabled(false);
    EXPECT_FALSE(minus->isEnabled());
    EXPECT_TRUE(plus->isEnabled());
    widget.setPlusEnabled(false);
    // Enabling minus afterwards must work while plus stays disabled.
    EXPECT_FALSE(plus->isEnabled());
    widget.setMinusEnabled(true);
    EXPECT_TRUE(minus->isEnabled());
}
