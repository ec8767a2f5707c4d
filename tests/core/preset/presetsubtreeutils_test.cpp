/*
 * Exercises copying, comparing and setting parts of preset trees that are chosen by address
 * patterns. A small XML text becomes a description, presets of a chosen shape are built on it, and
 * the calls under test then run between a source and a target preset. The presets keep using the
 * description they were made from, so it has to outlive them. Removed tree items are deleted by a
 * deferred event, which is delivered by hand because no event loop runs here.
 */
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"

#include "tests/core/preset/descriptionfixture.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace Ost;

namespace {

// configuration > device > name, samplerate, output (1..4) > gain, label, eq (0..3) > gain, mute (bool).
QByteArray subtreeXml(bool withSamplerate = true, int eqMax = 3, bool withLabel = true)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="subtree">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>EQ</name><xml-tag>eq</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Gain</name><xml-tag>gain</xml-tag><type>double</type>
    <min>-80</min><max>20</max><transform-factor>10</transform-factor></tree-item-properties>
  <tree-item-properties><name>Mute</name><xml-tag>mute</xml-tag><type>bool</type></tree-item-properties>
  <tree-item-properties><name>Label</name><xml-tag>label</xml-tag><type>QString</type></tree-item-properties>
  <tree-item-properties><name>Name</name><xml-tag>name</xml-tag><type>QString</type><max>22</max></tree-item-properties>
  <tree-item-properties><name>Samplerate</name><xml-tag>samplerate</xml-tag><type>int</type>
    <value-list><value0>44100</value0><value1>48000</value1><value2>96000</value2></value-list>
    <default-value>96000</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>name</xml-tag></child>
    SAMPLERATE
    <child><xml-tag>output</xml-tag><min-elements>1</min-elements><max-elements>4</max-elements></child>
  </family>
  <family>
    <parent>output</parent>
    <child><xml-tag>gain</xml-tag></child><child><xml-tag>label</xml-tag></child>
    <child><xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>3</max-elements></child>
  </family>
  <family><parent>eq</parent><child><xml-tag>gain</xml-tag></child><child><xml-tag>mute</xml-tag></child></family>
</configuration>
)";
    // SAMPLERATE is a placeholder in the device family. Without the child the samplerate type
    // stays declared, but a device has no such item.
    xml.replace("SAMPLERATE", withSamplerate ? "<child><xml-tag>samplerate</xml-tag></child>" : "");
    // Only the eq rule has a maximum of 3, since output allows 4, so this changes the eq limit
    // alone. Another rule with 3 would be changed along with it.
    xml.replace("<max-elements>3</max-elements>",
                QByteArray("<max-elements>") + QByteArray::number(eqMax) + "</max-elements>");
    // Takes the label out of the output family only; its type stays declared, so the description
    // still knows the tag.
    if (!withLabel)
        xml.replace("<child><xml-tag>label</xml-tag></child>", "");
    return xml;
}

// Matches the gain directly below each output and not the gains of the eqs, which sit one level
// deeper.
const QList<TIAddr> kGains = TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "gain"});

QList<TIAddr> patterns(const char *text)
{
    return TIAddr::patternsFromString(QString::fromLatin1(text));
}

// gtest builds a new fixture object for each test, so each starts with its own description.
// Presets are locals of the test body and are gone before the description is.
class SubtreeTest : public ::testing::Test
{
protected:
    // Outputs count from 0, so output 1 is the second one, and eqsOfOutput1 has an effect only
    // with at least two outputs. makePreset(2, 3) gives two outputs, the second with three eqs;
    // makePreset(1, 3) would drop the 3.
    std::unique_ptr<DPreset> makePreset(int outputs, int eqsOfOutput1 = 0)
    {
        std::unique_ptr<DPreset> p(new DPreset(description.get()));
        p->setChildCount(TIAddr{"device"}, QStringLiteral("output"), outputs);
        if (outputs > 1)
            p->setChildCount(TIAddr{"device", "output", 1}, QStringLiteral("eq"), eqsOfOutput1);
        return p;
    }

    // Returns the gains as a list, so that one comparison checks the number of eqs, their order
    // and their values.
    static QList<double> eqGains(const DPreset &p, int output)
    {
        QList<double> gains;
        for (const TIAddr &v :
             p.addressesOf(TIAddr::pattern({"device", "output", output, "eq", TIAddr::AnyIndex{}, "gain"})))
            gains << p.value(v).toDouble();
        return gains;
    }

    // Delivers the deletions still waiting for removed items while the description still exists.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<PresetDescription> description = descriptionFrom(subtreeXml());
};

} // namespace

TEST_F(SubtreeTest, CopyValuesStopsAtTheFirstMissingAddress)
{
    auto source = makePreset(4), four = makePreset(4), three = makePreset(3);
    // The outputs get -1, -2, -3 and -4, so a value also tells which output it came from.
    for (int i = 0; i < 4; ++i)
        source->setValue(TIAddr{"device", "output", i, "gain"}, -1.0 - i);
    copyPresetValues(*source, *four, kGains);
    EXPECT_EQ(four->value(TIAddr{"device", "output", 3, "gain"}).toDouble(), -4.0);
    // Output 3 is missing in this target. The outputs before it are already written when the
    // exception comes, so the copy is not all or nothing, as the -3 in output 2 shows.
    EXPECT_THROW(copyPresetValues(*source, *three, kGains), ChildNotFoundError);
    EXPECT_EQ(three->value(TIAddr{"device", "output", 2, "gain"}).toDouble(), -3.0);
}

TEST_F(SubtreeTest, CopyItemsReplacesTheNamedItems)
{
    auto source = makePreset(2, 3), target = makePreset(2, 1);
    // The target has one eq and the source three, with gains 1, 2 and 3, so the result shows both
    // the new count and the source's order.
    for (int i = 0; i < 3; ++i)
        source->setValue(TIAddr{"device", "output", 1, "eq", i, "gain"}, double(i + 1));
    TreeItem *oldEq = target->item(TIAddr{"device", "output", 1, "eq", 0});
    QPointer<TreeItem> watch(oldEq);
    QList<std::tuple<TIAddr, ChangeType, TIAddr>> changes;
    QObject::connect(target.get(), &DPreset::structureChanged,
                     [&](const TIAddr &parent, ChangeType type, const TIAddr &rel) {
                         changes.append({parent, type, rel});
                     });

    copyPresetItems(*source, *target, patterns("/device/output[1]/eq[*]"));

    EXPECT_EQ(eqGains(*target, 1), (QList<double>{1, 2, 3}));
    // The copies must land behind the gain, so that the children stay in the order of the family.
    const TreeItem *output1 = target->item(TIAddr{"device", "output", 1});
    EXPECT_EQ(output1->childItems().last()->xmlTag(), QStringLiteral("eq"));
    EXPECT_EQ(output1->childItems().first()->xmlTag(), QStringLiteral("gain"));
    // One removal and three additions. The signal gives the parent's address and, apart from it,
    // the item's address relative to that parent, here eq 0 below output 1.
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(std::get<1>(changes[0]), ChangeType::Remove);
    EXPECT_EQ(std::get<0>(changes[0]), (TIAddr{"device", "output", 1}));
    EXPECT_EQ(std::get<2>(changes[0]), (TIAddr{"eq", 0}));
    EXPECT_EQ(std::get<1>(changes[3]), ChangeType::Add);
    // The removed item lives until the event loop runs.
    EXPECT_FALSE(watch.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(SubtreeTest, CopyItemsWithOverlappingAndNestedPatterns)
{
    auto source = makePreset(2, 2), target = makePreset(2, 2);
    source->setValue(TIAddr{"device", "output", 1, "eq", 1, "gain"}, 7.0);
    // The same eqs twice, and an eq gain below them: each is removed and copied once.
    copyPresetItems(
        *source, *target,
        patterns("/device/output[1]/eq[*], /device/output[1]/eq[*], /device/output[1]/eq[1]/gain"));
    // Copying the eqs once for each pattern would give four of them, more than the three the
    // family allows.
    EXPECT_EQ(eqGains(*target, 1), (QList<double>{0, 7}));
    // A whole output and its own eqs.
    copyPresetItems(*source, *target, patterns("/device/output[1]/eq[*], /device/output[1]"));
    // Output 1 brings its eqs along, so the narrower pattern must add nothing more, even though it
    // comes first.
    EXPECT_EQ(target->childCount(TIAddr{"device"}, QStringLiteral("output")), 2);
    EXPECT_EQ(eqGains(*target, 1), (QList<double>{0, 7}));
}

TEST_F(SubtreeTest, CopyItemsChecksFamilyMaximaBeforeAnyChange)
{
    // The target's description allows two eqs per output and no label.
    auto narrow = descriptionFrom(subtreeXml(true, 2, false));
    auto source = makePreset(2, 3);
    // narrow is declared before target and is therefore destroyed after it.
    DPreset target(narrow.get());
    target.setChildCount(TIAddr{"device"}, QStringLiteral("output"), 2);
    target.setChildCount(TIAddr{"device", "output", 1}, QStringLiteral("eq"), 2);
    target.setValue(TIAddr{"device", "output", 1, "eq", 0, "gain"}, -9.0);
    // The gain of output 0 could be copied, but three eqs do not fit the limit of two. The whole
    // request is checked first, so the two eqs and the -9 are still there afterwards.
    EXPECT_THROW(
        copyPresetItems(*source, target, patterns("/device/output[0]/gain, /device/output[1]/eq[*]")),
        IllegalChildArraySizeError);
    EXPECT_EQ(target.childCount(TIAddr{"device", "output", 1}, QStringLiteral("eq")), 2);
    EXPECT_EQ(target.value(TIAddr{"device", "output", 1, "eq", 0, "gain"}).toDouble(), -9.0);
    // A child the target's family does not name is refused with the same exception as one too
    // many.
    EXPECT_THROW(copyPresetItems(*source, target, patterns("/device/output[0]/label")),
                 IllegalChildArraySizeError);
    EXPECT_THROW(copyChildrenWithTag(*source, target, patterns("/device/output[*]"), QStringLiteral("eq")),
                 IllegalChildArraySizeError);
    EXPECT_EQ(target.childCount(TIAddr{"device", "output", 1}, QStringLiteral("eq")), 2);
    // A parent the target lacks.
    auto wide = makePreset(4);
    // Output 3 exists in the source only, so there is no parent to put the gain under.
    EXPECT_THROW(copyPresetItems(*wide, target, patterns("/device/output[3]/gain")), ChildNotFoundError);
}

TEST_F(SubtreeTest, CopyItemsWithinOnePreset)
{
    auto preset = makePreset(2, 2);
    preset->setValue(TIAddr{"device", "output", 1, "eq", 0, "gain"}, 3.0);
    // Source and target are the same tree, so the items to copy are also the ones being replaced;
    // the 3 survives only if it is taken before the old eq goes.
    copyPresetItems(*preset, *preset, patterns("/device/output[1]/eq[*]"));
    EXPECT_EQ(eqGains(*preset, 1), (QList<double>{3, 0}));
}

TEST_F(SubtreeTest, CopyChildrenWithTag)
{
    auto source = makePreset(2, 2), target = makePreset(3, 1);
    source->setChildCount(TIAddr{"device", "output", 0}, QStringLiteral("eq"), 1);
    source->setValue(TIAddr{"device", "output", 1, "eq", 1, "gain"}, 5.0);
    target->setChildCount(TIAddr{"device", "output", 2}, QStringLiteral("eq"), 3);
    const QList<TIAddr> outputs = patterns("/device/output[*]");
    // Outputs are paired by position: 0 with 0 and 1 with 1, while the target's third has no
    // partner. In the calls here the result is 1 when the source list is the shorter, 2 when the
    // target list is, and 0 when both are equally long.
    EXPECT_EQ(copyChildrenWithTag(*source, *target, outputs, QStringLiteral("eq")), 1);
    EXPECT_EQ(eqGains(*target, 0), (QList<double>{0}));
    EXPECT_EQ(eqGains(*target, 1), (QList<double>{0, 5}));
    EXPECT_EQ(target->childCount(TIAddr{"device", "output", 2}, QStringLiteral("eq")),
              3); // beyond the shorter list
    EXPECT_EQ(copyChildrenWithTag(*target, *source, outputs, QStringLiteral("eq")), 2);
    EXPECT_EQ(copyChildrenWithTag(*target, *target, outputs, QStringLiteral("eq")), 0);
    EXPECT_EQ(eqGains(*target, 1), (QList<double>{0, 5}));

    // A later target inside a replaced child of an earlier one is refused before any change.
    EXPECT_THROW(copyChildrenWithTag(*source, *target, patterns("/device/output[1], /device/output[1]/eq[0]"),
                                     QStringLiteral("eq")),
                 Exception);
    EXPECT_EQ(eqGains(*target, 1), (QList<double>{0, 5}));
}

TEST_F(SubtreeTest, PartsEqualAndQueries)
{
    auto a = makePreset(2, 2), b = makePreset(2, 2), c = makePreset(3, 2);
    EXPECT_TRUE(presetPartsEqual(*a, *a, kGains));
    EXPECT_TRUE(presetPartsEqual(*a, *b, patterns("/device/output[*]")));
    EXPECT_FALSE(presetPartsEqual(*a, *c, kGains)); // different number of items
    b->setValue(TIAddr{"device", "output", 1, "eq", 1, "gain"}, 2.0);
    // The changed gain belongs to an eq. Comparing whole outputs takes in what lies below them,
    // while kGains looks at the outputs' own gains and still finds them equal.
    EXPECT_FALSE(presetPartsEqual(*a, *b, patterns("/device/output[*]")));
    EXPECT_TRUE(presetPartsEqual(*a, *b, kGains));
    // A pattern without a match on either side leaves nothing that could differ, so the parts
    // count as equal.
    EXPECT_TRUE(presetPartsEqual(*a, *b, patterns("/device/nothing[*]")));

    int calls = 0;
    b->setValue(TIAddr{"device", "output", 0, "gain"}, -3.0);
    // Output 0 holds -3 and already matches, so the search must end after a single call.
    EXPECT_TRUE(anyValueMatches(*b, kGains, [&](const QVariant &v) {
        ++calls;
        return v.toDouble() < 0;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(anyValueMatches(*a, kGains, [](const QVariant &v) { return v.toDouble() < 0; }));
    EXPECT_FALSE(anyValueMatches(*a, patterns("/device/nothing"), {}));

    // A null preset, an empty address and an index past the end give null and no exception.
    EXPECT_EQ(itemIfPresent(nullptr, TIAddr{"device"}), nullptr);
    EXPECT_EQ(itemIfPresent(a.get(), TIAddr()), nullptr);
    EXPECT_EQ(itemIfPresent(a.get(), TIAddr{"device", "output", 5}), nullptr);
    EXPECT_EQ(itemIfPresent(a.get(), TIAddr{"device", "output", 1}), a->item(TIAddr{"device", "output", 1}));

    setValueAtAll(*a, kGains, 4.0);
    EXPECT_EQ(a->value(TIAddr{"device", "output", 1, "gain"}).toDouble(), 4.0);
    // gain allows -80 to 20, so 99 is refused.
    EXPECT_THROW(setValueAtAll(*a, kGains, 99.0), IllegalItemData);
}

TEST_F(SubtreeTest, SampleRateCode)
{
    auto preset = makePreset(1);
    // The code is the place of the current text in the value list: the default 96000 is entry 2
    // and 48000 is entry 1. A device without a samplerate gives 0, which is also the place of the
    // first entry.
    EXPECT_EQ(presetSampleRateCode(*preset), 2);
    preset->setValue(TIAddr{"device", "samplerate"}, QStringLiteral("48000"));
    EXPECT_EQ(presetSampleRateCode(*preset), 1);
    auto bare = descriptionFrom(subtreeXml(false));
    DPreset without(bare.get());
    EXPECT_EQ(presetSampleRateCode(without), 0);
}
