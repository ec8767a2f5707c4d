/*
 * Checks DPreset as a whole: its item tree, its routing matrix, an optional shared context, and
 * the signals that announce changes to them. The fixture gives each test a fresh description built
 * from XML and a preset that keeps a pointer to it. Tests attach a SignalLog before they act, then
 * read the number, order and arguments of the recorded emissions, so a count often sums up several
 * earlier steps. Two helper classes supply what the plain fixture lacks: a context whose content
 * the test controls, and a description that reports dependent addresses.
 */
#include "core/preset/dpreset.h"

#include "core/preset/exception.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetcontext.h"
#include "core/preset/presetdescription.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/treeitem.h"

#include "tests/core/preset/descriptionfixture.h"
#include "tests/core/preset/signallog.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace Ost;

namespace {

// Context backed by a hash, so a test decides which addresses exist. Reading an absent address
// gives an invalid QVariant. Inserting into the hash directly changes the data silently, while
// set() also announces it.
class MapContext : public PresetContext
{
public:
    QHash<TIAddr, QVariant> values;
    DeviceModelKey key;
    // While this is false the key comes from the base class, so one context object can first know
    // no device model and later be given one.
    bool keySet = false;

    QVariant value(const TIAddr &address) const override { return values.value(address); }
    bool contains(const TIAddr &address) const override { return values.contains(address); }
    DeviceModelKey deviceModelKey() const override { return keySet ? key : PresetContext::deviceModelKey(); }

    void set(const TIAddr &a, const QVariant &v)
    {
        // Stored before the signal goes out, so a slot that reads the address back already sees
        // the new value. The signal is sent even if the value is the same as before.
        values.insert(a, v);
        Q_EMIT valueChanged(a);
    }
};

// Announces the level of every output as depending on any gain.
class DependentDescription : public PresetDescription
{
public:
    QList<TIAddr> extraAddresses(const TIAddr &address) override
    {
        // The empty check has to come first, because last() needs at least one element.
        if (address.isEmpty() || address.last().tag != QLatin1String("gain"))
            return {};
        // The open index stands for every output, so one gain change leads to one range
        // announcement per existing output.
        return TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "level"});
    }
};

const TIAddr kContextType{"context", "devicetype"};

class DPresetTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so declaring the description first makes it outlive
    // the preset that points to it.
    std::unique_ptr<PresetDescription> description = descriptionFrom(presetTestXml());
    std::unique_ptr<DPreset> preset{new DPreset(description.get())};

    // Carries out pending deleteLater() calls without relying on a running event loop. TearDown()
    // runs before the fixture's members are destroyed, so the preset still exists at this point.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(DPresetTest, NewPresetHasTheDefaultTree)
{
    EXPECT_EQ(preset->presetTypeId(), -3);
    EXPECT_EQ(preset->context(), nullptr);
    EXPECT_EQ(preset->description(), description.get());
    EXPECT_EQ(preset->rootItem()->xmlTag(), "configuration");
    EXPECT_EQ(preset->deviceItem()->childCount("input"), 3);
    EXPECT_EQ(preset->childCount(TIAddr{"device"}, "output"), 2);
    EXPECT_EQ(preset->routingMatrix()->inputCount(), 3);
    EXPECT_EQ(preset->routingMatrix()->outputCount(), 2);
    // The empty address names the root for item(), yet contains() denies it. A false answer from
    // contains() therefore doesn't always mean that item() would throw.
    EXPECT_EQ(preset->item(TIAddr()), preset->rootItem());
    EXPECT_FALSE(preset->contains(TIAddr()));
    EXPECT_FALSE(preset->contains(kContextType));
    EXPECT_EQ(preset->value(TIAddr{"device", "output", 1, "eqtype"}), QVariant(0));
    EXPECT_EQ(DPreset::maxNameLength(), 22);
}

TEST_F(DPresetTest, ConstructionNeedsADeviceChild)
{
    // This description loads, but it defines nothing below the root. The constructor throws rather
    // than leave a preset without a device item.
    auto bare = descriptionFrom(R"(<configuration name="bare">
        <tree-item-properties><name>C</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
        </configuration>)");
    EXPECT_THROW(DPreset p(bare.get()), ChildNotFoundError);
}

TEST_F(DPresetTest, ContainsAndFind)
{
    struct Case
    {
        const char *addr;
        bool contained;
    };
    // Indices count from zero: with three inputs, input[2] is the last one and input[3] is absent.
    // Matrix addresses follow the same sizes, so input 2 with output 1 is contained and input 3
    // with output 1 is not.
    const Case cases[] = {
        {"/device[0]/input[2]/gain[0]", true},   {"/device[0]/input[3]/gain[0]", false},
        {"/device[0]/input[0]", true},           {"/device[1]", false},
        {"/device[0]/output[0]/mute[0]", false}, {"/matrix[0]/input[2]/output[1]/matrix[0]", true},
        {"/matrix[0]/input[3]/output[1]/matrix[0]", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(preset->contains(TIAddr::fromString(c.addr)), c.contained) << c.addr;
    // An address with an open index is a pattern and not a place, so it isn't contained although
    // three inputs would match it.
    EXPECT_FALSE(preset->contains(TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}}).first()));

    // A missing item is a null pointer from findItem() but an exception from item() and value(),
    // so the choice of call depends on whether absence is expected.
    EXPECT_EQ(preset->findItem(TIAddr{"device", "input", 5}), nullptr);
    EXPECT_THROW(preset->item(TIAddr{"device", "input", 5}), ChildNotFoundError);
    EXPECT_THROW(preset->value(TIAddr{"device", "input", 5, "gain"}), ChildNotFoundError);
    // The root can be fetched as an item, but asking for its value throws.
    EXPECT_THROW(preset->value(TIAddr()), ChildNotFoundError);
    // No context is set yet, so a context address is as unknown as a missing child.
    EXPECT_THROW(preset->value(kContextType), ChildNotFoundError);

    const QList<TreeItem *> gains = preset->findItems(TIAddr::patternsFromString("/device/input[*]/gain"));
    ASSERT_EQ(gains.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gains.at(i), preset->item(TIAddr{"device", "input", i, "gain"}));
    // The patterns are expanded one after the other and the results joined without removing
    // duplicates. Output 1 matches both the open index and the explicit one, so it appears twice.
    EXPECT_EQ(preset->addressesOf(TIAddr::patternsFromString("/device/output[*]/level, /device/output[1]/level")),
              (QList<TIAddr>{TIAddr{"device", "output", 0, "level"}, TIAddr{"device", "output", 1, "level"},
                             TIAddr{"device", "output", 1, "level"}}));
    // Matrix and context addresses lead to no tree items, so the search comes back empty and
    // doesn't throw.
    EXPECT_TRUE(preset->findItems(TIAddr::patternsFromString("/matrix[*]/input[0], /context/x")).isEmpty());
    EXPECT_EQ(preset->addressOf(preset->rootItem()), TIAddr());
}

TEST_F(DPresetTest, MatrixWithoutRoutingFlagIsNotContained)
{
    QByteArray xml = presetTestXml();
    // Entry (0, 0) lies within the sizes of the default tree, so only this flag can make it
    // absent. The replacement depends on the exact text of the fixture's XML: if that text
    // changed, the flag would stay true and the test would fail.
    xml.replace("<routing-matrix>true</routing-matrix>", "<routing-matrix>false</routing-matrix>");
    auto noMatrix = descriptionFrom(xml);
    DPreset p(noMatrix.get());
    EXPECT_FALSE(p.contains(RoutingMatrix::entryAddress(0, 0)));
}

TEST_F(DPresetTest, ValueChangesAreSignalled)
{
    SignalLog values(preset.get(), &DPreset::valueChanged);
    SignalLog ranges(preset.get(), &DPreset::recommendedRangeChanged);
    const TIAddr gain{"device", "input", 2, "gain"};
    EXPECT_TRUE(preset->setValue(gain, -6.0));
    // Setting the value that is already held returns false and emits nothing, which is why the log
    // below stays at one entry.
    EXPECT_FALSE(preset->setValue(gain, -6.0));
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(std::get<0>(values.at(0)), gain);
    EXPECT_EQ(ranges.size(), 0);
    EXPECT_EQ(preset->value(gain), QVariant(-6.0));

    // Refused values change nothing.
    EXPECT_THROW(preset->setValue(gain, 30.0), IllegalItemData);
    EXPECT_THROW(preset->setValue(TIAddr{"device", "output", 0, "eqtype"}, 5), IllegalItemData);
    EXPECT_EQ(preset->value(gain), QVariant(-6.0));
    EXPECT_EQ(values.size(), 1);

    // Matrix entries report through the same signal as tree items. The address carries the first
    // two arguments of setEntry() as its input and output indices.
    EXPECT_TRUE(preset->routingMatrix()->setEntry(2, 1, -3, 0, true, false));
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(std::get<0>(values.at(1)).toString(), "/matrix[0]/input[2]/output[1]/matrix[0]");
    EXPECT_EQ(preset->value(RoutingMatrix::entryAddress(2, 1)).value<RoutingItem>().gain, -3);

    // One call sets both outputs, which takes the log from 2 to 4 entries. The repeated call finds
    // both levels at 50 already, so it returns false and adds nothing.
    EXPECT_TRUE(preset->setValuesAt(TIAddr::patternsFromString("/device/output[*]/level"), 50));
    EXPECT_FALSE(preset->setValuesAt(TIAddr::patternsFromString("/device/output[*]/level"), 50));
    EXPECT_EQ(values.size(), 4);
}

TEST_F(DPresetTest, ValuesAtAndSetValueIfExists)
{
    const TIAddr gain{"device", "input", 1, "gain"};
    ASSERT_TRUE(preset->setValue(gain, -4.0));
    const QList<QVariant> gains = preset->valuesAt(TIAddr::patternsFromString("/device/input[*]/gain"));
    ASSERT_EQ(gains.size(), 3);
    EXPECT_EQ(gains.at(1), QVariant(-4.0));
    // A pattern without a match gives an empty list, unlike value(), which throws for a missing
    // item.
    EXPECT_TRUE(preset->valuesAt(TIAddr::patternsFromString("/device/input[7]/gain")).isEmpty());

    SignalLog values(preset.get(), &DPreset::valueChanged);
    // False means that the address has no item, not that the value stayed the same. The missing
    // item causes neither an exception nor a signal.
    EXPECT_FALSE(preset->setValueIfExists(TIAddr{"device", "input", 5, "gain"}, -2.0));
    EXPECT_EQ(values.size(), 0);
    EXPECT_TRUE(preset->setValueIfExists(gain, -4.0)); // unchanged, still true
    EXPECT_EQ(values.size(), 0);
    EXPECT_TRUE(preset->setValueIfExists(gain, -2.0));
    EXPECT_EQ(values.size(), 1);
    // No clamping: a refused value is still refused.
    EXPECT_THROW(preset->setValueIfExists(gain, 30.0), IllegalItemData);
}

TEST_F(DPresetTest, DependentRangesAreAnnounced)
{
    // Filled through a loader by hand, because the object has to be of the overriding class for
    // extraAddresses() to take effect. It is declared before the preset so that it outlives it.
    DependentDescription dependent;
    DescriptionLoader loader;
    readDescription(loader, presetTestXml(), &dependent);
    DPreset p(&dependent);
    SignalLog values(&p, &DPreset::valueChanged);
    SignalLog ranges(&p, &DPreset::recommendedRangeChanged);
    p.setValue(TIAddr{"device", "input", 1, "gain"}, 3.0);
    ASSERT_EQ(values.size(), 1);
    // The single pattern returned by extraAddresses() is expanded against the tree: two outputs
    // give two announcements, in index order, for one changed value.
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(std::get<0>(ranges.at(0)), (TIAddr{"device", "output", 0, "level"}));
    EXPECT_EQ(std::get<0>(ranges.at(1)), (TIAddr{"device", "output", 1, "level"}));
}

TEST_F(DPresetTest, SetChildCountKeepsTheMatrixInStep)
{
    SignalLog structure(preset.get(), &DPreset::structureChanged);
    // Set before the tree grows, so that the gain of -1 read back later shows that resizing the
    // matrix keeps its entries.
    preset->routingMatrix()->setEntry(0, 1, -1, 2, true, false);
    preset->setChildCount(TIAddr{"device"}, "output", 3);
    ASSERT_EQ(structure.size(), 1);
    EXPECT_EQ(std::get<0>(structure.at(0)), TIAddr{"device"});
    EXPECT_EQ(std::get<1>(structure.at(0)), ChangeType::Other);
    // A changed count is reported on the parent with an open index, printed as -1, because it
    // concerns the outputs as a group and no single one.
    EXPECT_EQ(std::get<2>(structure.at(0)).toString(), "/output[-1]");
    EXPECT_EQ(preset->routingMatrix()->outputCount(), 3);
    EXPECT_EQ(preset->routingMatrix()->entry(0, 1).gain, -1);

    preset->setChildCount(TIAddr{"device"}, "input", 4);
    EXPECT_EQ(preset->routingMatrix()->inputCount(), 4);
    // The refused count must leave the matrix alone as well. If it were resized before the
    // exception, the matrix would no longer fit the tree.
    EXPECT_THROW(preset->setChildCount(TIAddr{"device"}, "input", 9), IllegalChildArraySizeError);
    EXPECT_EQ(preset->routingMatrix()->inputCount(), 4);

    preset->deviceItem()->child("input", 0)->setChildCount("gain", 1); // nothing to do
    preset->deviceItem()->addChild("input");
    // The three emissions are the outputs going to 3, the inputs going to 4, and the added input.
    // The refused count of 9 and the unchanged gain count contribute none.
    ASSERT_EQ(structure.size(), 3);
    EXPECT_EQ(std::get<1>(structure.at(2)), ChangeType::Add);
    // Four inputs existed before, so the new one has index 4. The address is relative to the
    // parent and has no device part.
    EXPECT_EQ(std::get<2>(structure.at(2)), (TIAddr{"input", 4}));
}

TEST_F(DPresetTest, ClampingSetValue)
{
    const TIAddr level{"device", "output", 0, "level"};
    // The range of this item is 0 to 100, so 1e9 becomes 100 and -5 becomes 0. The return value
    // tells about the change actually made, not about whether the value was altered on the way.
    EXPECT_TRUE(preset->setValue(level, 1e9, true));
    EXPECT_EQ(preset->value(level), QVariant(100.0));
    preset->setValue(level, -5.0, true);
    EXPECT_EQ(preset->value(level), QVariant(0.0));
    // Moves the level away from 0 first, so that the 0 expected after the NaN comes from clamping
    // and isn't left over from the step before.
    preset->setValue(level, 50.0, true);
    preset->setValue(level, std::numeric_limits<double>::quiet_NaN(), true);
    EXPECT_EQ(preset->value(level), QVariant(0.0));
    // Without the third argument nothing is adjusted, and the same number that was cut to 100
    // above is refused.
    EXPECT_THROW(preset->setValue(level, 1e9), IllegalItemData);

    const TIAddr name{"device", "name"};
    const QString forty(40, QLatin1Char('n'));
    // Text is clamped by its length: of the 40 characters the first 22 are kept.
    EXPECT_TRUE(preset->setValue(name, forty, true));
    EXPECT_EQ(preset->value(name).toString(), forty.left(22));

    // Without a maximum the text is not cut (and no number is cast beyond int).
    const TIAddr label{"device", "label"};
    EXPECT_TRUE(preset->setValue(label, forty, true));
    EXPECT_EQ(preset->value(label).toString(), forty);

    // Int items are not clamped here; the item type refuses the value.
    EXPECT_THROW(preset->setValue(TIAddr{"device", "output", 0, "count"}, 50, true), IllegalItemData);
    // Enumerations pass unchanged.
    EXPECT_TRUE(preset->setValue(TIAddr{"device", "output", 0, "eqtype"}, 4, true));

    // Clamping needs a range, and none can be had for this item. Both calls therefore end in the
    // same error, which blames the description and not the value.
    EXPECT_THROW(preset->setValue(TIAddr{"device", "volume"}, 1, true), PresetDescriptionError);
    EXPECT_THROW(preset->recommendedRange(TIAddr{"device", "volume"}), PresetDescriptionError);
}

TEST_F(DPresetTest, RecommendedRangeWithoutLimits)
{
    EXPECT_EQ(preset->recommendedRange(TIAddr{"device", "output", 0, "level"}), qMakePair(0.0, 100.0));
    EXPECT_EQ(preset->valueLimits(TIAddr{"device", "input", 0, "gain"}), qMakePair(-80.0, 20.0));
    auto context = std::make_shared<MapContext>();
    preset->setContext(context);
    // A context that knows no device model leaves the range as it was.
    EXPECT_EQ(preset->recommendedRange(TIAddr{"device", "output", 0, "level"}), qMakePair(0.0, 100.0));
}

TEST_F(DPresetTest, ContextValuesAndForwarding)
{
    auto first = std::make_shared<MapContext>();
    auto second = std::make_shared<MapContext>();
    // Put straight into the hash, since nobody listens to the context before it is attached.
    first->values.insert(kContextType, 0x86);
    preset->setContext(first);
    EXPECT_TRUE(preset->contains(kContextType));
    EXPECT_FALSE(preset->contains(TIAddr{"context", "other"}));
    EXPECT_EQ(preset->value(kContextType), QVariant(0x86));

    SignalLog values(preset.get(), &DPreset::valueChanged);
    SignalLog ranges(preset.get(), &DPreset::recommendedRangeChanged);
    first->set(kContextType, 0x87);
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(std::get<0>(values.at(0)), kContextType);

    preset->setContext(second);
    // The first context must be disconnected by the switch. If it weren't, this change would raise
    // the count to 2 before the second context has said anything.
    first->set(kContextType, 0x88);
    EXPECT_EQ(values.size(), 1);
    second->set(kContextType, 1);
    EXPECT_EQ(values.size(), 2);
    EXPECT_EQ(std::get<0>(values.at(1)), kContextType);
    EXPECT_EQ(ranges.size(), 0);

    // Removing the context takes away its addresses and its forwarding together, so the later
    // change in the second one isn't counted.
    preset->setContext(nullptr);
    EXPECT_FALSE(preset->contains(kContextType));
    second->set(kContextType, 2);
    EXPECT_EQ(values.size(), 2);
}

TEST_F(DPresetTest, CloneIsIndependent)
{
    auto context = std::make_shared<MapContext>();
    preset->setContext(context);
    preset->setPresetTypeId(7);
    // Grown first, because index 3 has to exist for both the gain and the matrix entry set below.
    preset->setChildCount(TIAddr{"device"}, "output", 4);
    preset->setValue(TIAddr{"device", "output", 3, "gain"}, -12.5);
    preset->routingMatrix()->setEntry(1, 3, 2, 0, true, false);

    // The clone has no parent, so the caller owns it and has to delete it.
    std::unique_ptr<DPreset> copy(preset->clone());
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->presetTypeId(), 7);
    // The context is shared between the two presets, while the device tree is copied into items of
    // its own.
    EXPECT_EQ(copy->context(), context);
    EXPECT_EQ(copy->value(TIAddr{"device", "output", 3, "gain"}), QVariant(-12.5));
    EXPECT_EQ(copy->routingMatrix()->entry(1, 3), preset->routingMatrix()->entry(1, 3));
    EXPECT_NE(copy->deviceItem(), preset->deviceItem());

    SignalLog source(preset.get(), &DPreset::valueChanged);
    SignalLog cloned(copy.get(), &DPreset::valueChanged);
    copy->setValue(TIAddr{"device", "output", 3, "gain"}, 0.0);
    copy->routingMatrix()->setEntry(0, 0, 1, 1, true, false);
    // One change in the copied tree and one in the copied matrix reach only the clone. A signal at
    // the source would mean that the two still share a part.
    EXPECT_EQ(source.size(), 0);
    EXPECT_EQ(cloned.size(), 2);
    EXPECT_EQ(preset->value(TIAddr{"device", "output", 3, "gain"}), QVariant(-12.5));

    // The clone does not forward the shared context until told to.
    context->set(kContextType, 1);
    EXPECT_EQ(cloned.size(), 2);
    EXPECT_EQ(source.size(), 1);
    // Passing the context it already holds isn't a no-op: this call is what connects the clone, so
    // the next change takes its count from 2 to 3.
    copy->setContext(copy->context());
    context->set(kContextType, 2);
    EXPECT_EQ(cloned.size(), 3);
}

TEST_F(DPresetTest, CloneRepairsWhatTheSourceLacks)
{
    preset->deviceItem()->removeChildren("output");
    preset->item(TIAddr{"device", "input", 2})->removeChildren("gain");
    std::unique_ptr<DPreset> copy(preset->clone());
    // The repair works on the copy and leaves the source as incomplete as it was.
    EXPECT_EQ(preset->deviceItem()->childCount("output"), 0);
    EXPECT_EQ(copy->deviceItem()->childCount("output"), 2);
    // The outputs that come back have their own children too; they aren't bare items added to
    // reach the count.
    EXPECT_EQ(copy->item(TIAddr{"device", "output", 1})->childCount("eqtype"), 1);
    EXPECT_EQ(copy->item(TIAddr{"device", "input", 2})->childCount("gain"), 1);
    // The root still has a single child, so the repair didn't put a second device item beside the
    // copied one.
    EXPECT_EQ(copy->rootItem()->childItems().size(), 1);
    EXPECT_EQ(copy->routingMatrix()->outputCount(), preset->routingMatrix()->outputCount());
}

TEST_F(DPresetTest, AssignMakesPresetsEqual)
{
    DPreset other(description.get());
    auto otherContext = std::make_shared<MapContext>();
    other.setContext(otherContext);
    other.setPresetTypeId(12);
    other.setChildCount(TIAddr{"device"}, "input", 5);
    other.setValue(TIAddr{"device", "input", 4, "gain"}, 6.0);
    other.routingMatrix()->setEntry(4, 1, -9, 1, true, true);

    auto ownContext = std::make_shared<MapContext>();
    preset->setContext(ownContext);
    SignalLog about(preset.get(), &DPreset::presetAboutToChange);
    SignalLog changed(preset.get(), &DPreset::presetChanged);
    SignalLog values(preset.get(), &DPreset::valueChanged);
    // With true the preset takes over the tree, matrix and type id but keeps its own context; the
    // call with false further down takes the other's context as well.
    preset->assign(other, true);
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(preset->context(), ownContext);
    EXPECT_EQ(preset->presetTypeId(), 12);
    EXPECT_EQ(preset->value(TIAddr{"device", "input", 4, "gain"}), QVariant(6.0));
    EXPECT_EQ(preset->routingMatrix()->inputCount(), 5);
    EXPECT_EQ(preset->routingMatrix()->entry(4, 1).gain, -9);
    // The kept context must still be forwarded after the tree has been exchanged.
    ownContext->set(kContextType, 1);
    EXPECT_EQ(values.size(), 1);

    preset->assign(other, false);
    EXPECT_EQ(preset->context(), otherContext);
    // The context that was given up no longer counts; only the change in the new one takes the log
    // to 2.
    ownContext->set(kContextType, 2);
    EXPECT_EQ(values.size(), 1);
    otherContext->set(kContextType, 3);
    EXPECT_EQ(values.size(), 2);

    // Changing the tree of the assigned preset reaches its signals.
    preset->setValue(TIAddr{"device", "input", 0, "gain"}, 1.0);
    EXPECT_EQ(values.size(), 3);

    // Assigning a preset to itself must not discard the content before it has been read. The fifth
    // input and its gain have to survive.
    preset->assign(*preset);
    EXPECT_EQ(preset->value(TIAddr{"device", "input", 4, "gain"}), QVariant(6.0));
}

TEST_F(DPresetTest, AssignAcrossDescriptions)
{
    QByteArray xml = presetTestXml();
    // Lowering the minimum from 3 inputs to 1 gives a default tree of another size, which makes it
    // visible whose description the preset follows afterwards.
    xml.replace("<min-elements>3</min-elements>", "<min-elements>1</min-elements>");
    auto smaller = descriptionFrom(xml);
    DPreset other(smaller.get());
    SignalLog about(preset.get(), &DPreset::presetAboutToChange);
    SignalLog changed(preset.get(), &DPreset::presetChanged);
    preset->assign(other);
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(preset->description(), smaller.get());
    EXPECT_EQ(preset->deviceItem()->childCount("input"), 1);
    EXPECT_EQ(preset->routingMatrix()->inputCount(), 1);
    // Attached after the assignment, so the one entry shows that the items now in the tree are
    // connected to the preset.
    SignalLog values(preset.get(), &DPreset::valueChanged);
    preset->setValue(TIAddr{"device", "input", 0, "gain"}, 1.0);
    EXPECT_EQ(values.size(), 1);
}

TEST_F(DPresetTest, ReplacingTheDeviceItemRepairsIt)
{
    // Deliberately incomplete: the device gets one input and no output, less than the description
    // asks for.
    TreeItem *device = new TreeItem(description->itemProperties("device"), false);
    device->appendChild(new TreeItem(description->itemProperties("input"), true));
    SignalLog about(preset.get(), &DPreset::presetAboutToChange);
    SignalLog changed(preset.get(), &DPreset::presetChanged);
    SignalLog structure(preset.get(), &DPreset::structureChanged);
    preset->replaceDeviceItem(device);
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(changed.size(), 1);
    // Children added by the repair aren't announced one by one; the pair of signals for the whole
    // preset covers them.
    EXPECT_EQ(structure.size(), 0);
    // The very object passed in becomes part of the tree and is completed in place, so the preset
    // owns it from here on.
    EXPECT_EQ(preset->deviceItem(), device);
    EXPECT_EQ(device->childCount("input"), 3);
    EXPECT_EQ(device->childCount("output"), 2);
    EXPECT_EQ(preset->routingMatrix()->inputCount(), 3);
    EXPECT_EQ(preset->rootItem()->childCount("device"), 1);
}

TEST_F(DPresetTest, CheckReportsRefusedValues)
{
    EXPECT_TRUE(preset->collectFromDescription().isEmpty());
    // Set on the items directly, because DPreset::setValue() would refuse such values. The check
    // is meant to find what got in this way: 30 characters where 22 are kept, and a count of 11.
    preset->item(TIAddr{"device", "name"})->setValue(QString(30, QLatin1Char('x')));
    preset->item(TIAddr{"device", "output", 1, "count"})->setValue(11);
    const QList<PresetErrorReport> reports = preset->collectFromDescription();
    ASSERT_EQ(reports.size(), 2);
    // The reports follow the order of the tree, with the name ahead of the second output, and each
    // one lists the single address concerned.
    EXPECT_EQ(reports.at(0).kind, 0);
    EXPECT_EQ(reports.at(0).addresses, QList<TIAddr>{TIAddr({"device", "name"})});
    EXPECT_EQ(reports.at(1).addresses, QList<TIAddr>{TIAddr({"device", "output", 1, "count"})});
}

TEST(DPresetLimits, PerModelLimitsNarrowTheRange)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("hwparams.json");
    {
        // The enclosing block closes the file, which flushes the written text, before load() opens
        // the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"preset_limits": [
            {"pti": 5, "vid": 1, "limits": {"/device/output[*]/level": [10, 60]}},
            {"pti": 5, "vid": 1, "dti": 134, "mid": 3, "limits": {"/device/output[1]/level": [20, 30]}}],
            "hardware_params": []})");
    }
    // The description receives a pointer to this object, so it is declared first and destroyed
    // last.
    HwParamsRepo limits;
    limits.load(path);
    auto description = descriptionFrom(presetTestXml(), &limits);
    DPreset preset(description.get());
    preset.setPresetTypeId(5);
    const TIAddr out0{"device", "output", 0, "level"};
    const TIAddr out1{"device", "output", 1, "level"};

    // Without a context, or with one that knows no device model, the description's range holds.
    EXPECT_EQ(preset.recommendedRange(out1), qMakePair(0.0, 100.0));
    auto context = std::make_shared<MapContext>();
    preset.setContext(context);
    EXPECT_EQ(preset.recommendedRange(out1), qMakePair(0.0, 100.0));

    // Changed on the context that is already attached, and without a signal. The new range shows
    // that the limits are looked up at each call and not remembered from setContext().
    context->keySet = true;
    context->key = DeviceModelKey(VendorId(1), 134, {3});
    EXPECT_EQ(preset.recommendedRange(out1), qMakePair(20.0, 30.0));
    // The model's entry names only output 1, so output 0 falls back to the vendor's entry with its
    // open index.
    EXPECT_EQ(preset.recommendedRange(out0), qMakePair(10.0, 60.0));
    // The limits narrow the recommended range only; the bounds of the item type stay at 0 to 100.
    EXPECT_EQ(preset.valueLimits(out1), qMakePair(0.0, 100.0));

    // Clamping uses the narrowed range: 1e9 becomes 30 on output 1, and 1 is raised to 10 on
    // output 0.
    EXPECT_TRUE(preset.setValue(out1, 1e9, true));
    EXPECT_EQ(preset.value(out1), QVariant(30.0));
    preset.setValue(out0, 1.0, true);
    EXPECT_EQ(preset.value(out0), QVariant(10.0));
    // Unclamped values are checked against the item type only.
    EXPECT_TRUE(preset.setValue(out1, 90.0));

    // The file lists nothing for preset type 6, so the description's range applies again although
    // the device model is unchanged.
    preset.setPresetTypeId(6);
    EXPECT_EQ(preset.recommendedRange(out1), qMakePair(0.0, 100.0));
}
