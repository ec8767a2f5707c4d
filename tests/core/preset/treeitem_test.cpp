/*
 * Tests a tree of typed items whose shape follows a schema of ItemProperties, which give a tag, a
 * value type and rules for the number of children. Creating the root with true builds the smallest
 * tree that obeys these rules. The tests then change children and values and watch
 * structureChanged and itemChanged on the top item, where changes from deeper levels arrive.
 * Removed items live on until deferred deletes are delivered, which the fixture does by hand since
 * no event loop runs.
 */
#include "core/preset/treeitem.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"

#include <QColor>
#include <QCoreApplication>
#include <QPointer>

#include "tests/core/preset/signallog.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Ost;

namespace {

// A small schema: configuration > device > output (1..4) > gain, mute, eq (3..4) > eqtype.
struct Schema
{
    // The rules link these objects by address, so a schema has to stay in place as long as a tree
    // built from it exists.
    ItemProperties configuration{"Configuration", "configuration", QMetaType::Void};
    ItemProperties device{"Device", "device", QMetaType::Void};
    ItemProperties output{"Output", "output", QMetaType::Void};
    ItemProperties gain{"Gain", "gain", QMetaType::Double};
    ItemProperties mute{"Mute", "mute", QMetaType::Bool};
    ItemProperties eq{"EQ", "eq", QMetaType::Void};
    ItemProperties eqtype{"EQ type", "eqtype", ItemProperties::EnumType};
    ItemProperties name{"Name", "name", QMetaType::QString};
    ItemProperties colour{"Colour", "colour", QMetaType::QColor};
    ItemProperties taps{"Taps", "taps", floatVectorTypeId()};
    ItemProperties spare{"Spare", "spare", QMetaType::Void};

    Schema()
    {
        // The minimum decides what a new item is filled with. Colour and taps may be added later,
        // while spare with 0..0 is a known tag that cannot be added.
        configuration.addChildRule(&device, 1, 1);
        device.addChildRule(&output, 1, 4);
        device.addChildRule(&name, 1, 1);
        device.addChildRule(&colour, 0, 1);
        device.addChildRule(&taps, 0, 1);
        output.addChildRule(&gain, 1, 1);
        output.addChildRule(&mute, 1, 1);
        output.addChildRule(&eq, 3, 4);
        output.addChildRule(&spare, 0, 0);
        eq.addChildRule(&eqtype, 1, 1);
        // The binary form of a gain is value * 10 + 800, so -80..20 maps to 0..1000 and one step
        // is 0.1. For example, -3.5 is stored as 765.
        gain.setFactor(10);
        gain.setOffset(800);
        gain.setMin(-80);
        gain.setMax(20);
        eqtype.setValueList({"Low Pass 6", "High Pass 6", "Low Shelf", "High Shelf", "Bell"});
        // For a text the maximum limits the length, here to 22 characters.
        name.setMax(22);
    }
};

class TreeItemTest : public ::testing::Test
{
protected:
    // The schema is declared before root so that it is destroyed after the tree that uses it.
    Schema s;
    std::unique_ptr<TreeItem> root{new TreeItem(&s.configuration, true)};

    TreeItem *device() const { return root->child("device"); }
    TreeItem *output(int n = 0) const { return device()->child("output", n); }

    // A null receiver delivers the pending deletions of all objects in this thread.
    static void flushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Catches the common base class, so one helper serves the different error types. The marker makes
// a missing exception visible as a text mismatch.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST_F(TreeItemTest, NewItemsGetTheirMinimumOfChildren)
{
    ASSERT_EQ(device()->childCount("output"), 1);
    EXPECT_EQ(output()->childCount("eq"), 3);
    EXPECT_EQ(output()->child("eq", 2)->childCount("eqtype"), 1);
    EXPECT_FALSE(device()->hasChild("colour"));
    // A new gain starts at 0 and not at its minimum of -80; a new eqtype starts at list position
    // 0.
    EXPECT_EQ(output()->childValue("gain"), QVariant(0.0));
    EXPECT_EQ(output()->child("eq", 1)->childValue("eqtype"), QVariant(0));
    EXPECT_FALSE(device()->value().isValid());
    EXPECT_EQ(output()->parentItem(), device());
    EXPECT_EQ(output()->parent(), nullptr); // ownership runs through the child list

    // With false the item stays without children even where its rules demand some. Later tests use
    // this to build incomplete trees.
    TreeItem bare(&s.output, false);
    EXPECT_TRUE(bare.childItems().isEmpty());
}

TEST_F(TreeItemTest, FindingChildrenAndIndices)
{
    TreeItem *out = output();
    // child throws when the index is past the end or negative, while findChild returns null for
    // the same indices.
    EXPECT_THROW(out->child("eq", 3), ChildNotFoundError);
    EXPECT_THROW(out->child("eq", -1), ChildNotFoundError);
    EXPECT_EQ(out->findChild("eq", 3), nullptr);
    EXPECT_EQ(out->findChild("eq", -1), nullptr);
    EXPECT_EQ(out->children("eq").size(), 3);
    EXPECT_EQ(errorOf([&] { out->childValue("EQ"); }), "ChildNotFoundError: Output has not enough children named EQ");

    // children eq, gain, eq: the second eq has index 1, the gain index 0
    TreeItem holder(&s.output, false);
    TreeItem *eq0 = new TreeItem(&s.eq, false);
    TreeItem *g = new TreeItem(&s.gain, false);
    TreeItem *eq1 = new TreeItem(&s.eq, false);
    // appendChild hands ownership to holder, so these items need no delete of their own.
    holder.appendChild(eq0);
    holder.appendChild(g);
    holder.appendChild(eq1);
    EXPECT_EQ(eq1->indexAmongSiblings(), 1);
    EXPECT_EQ(g->indexAmongSiblings(), 0);
    // An item without a parent has no siblings to count, which gives -1.
    EXPECT_EQ(holder.indexAmongSiblings(), -1);
}

TEST_F(TreeItemTest, AddingChildrenKeepsTheRules)
{
    SignalLog structure(root.get(), &TreeItem::structureChanged);
    // The output starts with three eq items, so the new one gets index 3 and reaches the maximum
    // of 4. It is itself filled with its one eqtype.
    TreeItem *added = output()->addChild("eq");
    EXPECT_EQ(added->childCount("eqtype"), 1);
    ASSERT_EQ(structure.size(), 1);
    EXPECT_EQ(std::get<0>(structure.at(0)), output());
    EXPECT_EQ(std::get<1>(structure.at(0)), ChangeType::Add);
    EXPECT_EQ(std::get<2>(structure.at(0)), "eq");
    EXPECT_EQ(std::get<3>(structure.at(0)), 3);

    // Three grounds for refusal: the maximum is reached, the tag has no rule, or the rule allows
    // 0..0.
    EXPECT_FALSE(output()->canAddChild("eq"));
    EXPECT_FALSE(output()->canAddChild("nothing"));
    EXPECT_FALSE(output()->canAddChild(&s.spare));
    EXPECT_EQ(errorOf([&] { output()->addChild("eq"); }),
              "FailedChildCreationError: Output could not create eq: Add not allowed.");
    EXPECT_EQ(errorOf([&] { output()->addChild("colour"); }),
              "FailedChildCreationError: Output could not create colour: Child xml-tag not known.");
    // Given a properties pointer, a type without a rule is reported as "Add not allowed", while
    // the same case by tag says that the tag is not known.
    EXPECT_EQ(errorOf([&] { output()->addChild(&s.configuration); }),
              "FailedChildCreationError: Output could not create configuration: Add not allowed.");
    EXPECT_EQ(output()->childCount("eq"), 4);
    EXPECT_EQ(structure.size(), 1);
}

TEST_F(TreeItemTest, RemovingChildren)
{
    // With the minimum at 3, a fourth eq is needed before one can be removed.
    output()->addChild("eq");
    TreeItem *third = output()->child("eq", 2);
    // QPointer turns null when the object is destroyed, which tells a detached item from a deleted
    // one.
    QPointer<TreeItem> watch(third);
    SignalLog structure(root.get(), &TreeItem::structureChanged);
    output()->removeChild(third);
    EXPECT_EQ(third->parentItem(), nullptr);
    EXPECT_EQ(output()->childCount("eq"), 3);
    ASSERT_EQ(structure.size(), 1);
    EXPECT_EQ(std::get<1>(structure.at(0)), ChangeType::Remove);
    // The signal carries the index that the item had before its removal.
    EXPECT_EQ(std::get<3>(structure.at(0)), 2);
    EXPECT_FALSE(watch.isNull()); // deleted only when control returns to the event loop
    flushDeferredDeletes();
    EXPECT_TRUE(watch.isNull());

    // The message names the size that would result, 3 - 1 = 2. The check comes before the removal,
    // so the count is still 3.
    EXPECT_EQ(errorOf([&] { output()->removeChild(output()->child("eq", 0)); }),
              "Size 2 forbidden output > eq, allowed range is 3..4");
    EXPECT_EQ(output()->childCount("eq"), 3);
    EXPECT_FALSE(output()->canRemoveChild("eq"));
    EXPECT_FALSE(output()->canRemoveChild("nothing"));

    device()->addChild("colour");
    device()->removeChildren("colour");
    EXPECT_FALSE(device()->hasChild("colour"));
    flushDeferredDeletes();
}

TEST_F(TreeItemTest, SetChildCount)
{
    SignalLog structure(root.get(), &TreeItem::structureChanged);
    // Asking for the present count does nothing and emits nothing.
    output()->setChildCount("eq", 3);
    EXPECT_EQ(structure.size(), 0);

    EXPECT_EQ(errorOf([&] { output()->setChildCount("eq", 5); }), "Size 5 forbidden output > eq, allowed range is 3..4");
    // The range is checked before a child is added or removed, so a refused size leaves the tree
    // and the log as they were.
    EXPECT_THROW(output()->setChildCount("eq", 2), IllegalChildArraySizeError);
    EXPECT_EQ(output()->childCount("eq"), 3);
    EXPECT_EQ(structure.size(), 0);

    // A change of count emits one signal however many children it affects, with type Other and
    // index -1. Growing by two and shrinking by one thus give two log entries.
    device()->setChildCount("output", 3);
    EXPECT_EQ(device()->childCount("output"), 3);
    EXPECT_EQ(output(2)->childCount("eq"), 3);
    TreeItem *first = output(0);
    device()->setChildCount("output", 2);
    EXPECT_EQ(device()->childCount("output"), 2);
    EXPECT_EQ(output(0), first); // the last ones go
    ASSERT_EQ(structure.size(), 2);
    for (const auto &args : structure.calls())
        EXPECT_EQ(args, std::make_tuple(device(), ChangeType::Other, QString("output"), -1));
    // A tag without a rule behaves like a range of 0..0: zero is accepted and one is refused.
    device()->setChildCount("unknown", 0);
    EXPECT_THROW(device()->setChildCount("unknown", 1), IllegalChildArraySizeError);
    flushDeferredDeletes();
}

TEST_F(TreeItemTest, AdoptInsertAndAppend)
{
    SignalLog structure(root.get(), &TreeItem::structureChanged);
    TreeItem *a = new TreeItem(&s.output, true);
    // adoptChild takes ownership and emits Add with the index among items of the same tag, here 1
    // behind the existing output.
    device()->adoptChild(a);
    EXPECT_EQ(a->parentItem(), device());
    ASSERT_EQ(structure.size(), 1);
    EXPECT_EQ(std::get<1>(structure.at(0)), ChangeType::Add);
    EXPECT_EQ(std::get<3>(structure.at(0)), 1);

    TreeItem *b = new TreeItem(&s.output, true);
    // Inserting before a sibling shifts the indices of the outputs behind it and is reported as
    // Other, with the new item's index.
    device()->insertChild(b, output(0));
    EXPECT_EQ(output(0), b);
    EXPECT_EQ(device()->childItems().first(), b);
    EXPECT_EQ(std::get<1>(structure.at(1)), ChangeType::Other);
    EXPECT_EQ(std::get<3>(structure.at(1)), 0);

    // A reference item that is not a child of the device puts the new item first; a null reference
    // puts it last.
    TreeItem stranger(&s.name, false);
    TreeItem *c = new TreeItem(&s.output, true);
    device()->insertChild(c, &stranger);
    EXPECT_EQ(device()->childItems().first(), c);
    TreeItem *d = new TreeItem(&s.output, true);
    device()->insertChild(d, nullptr);
    EXPECT_EQ(device()->childItems().last(), d);

    TreeItem *e = new TreeItem(&s.colour, false);
    const int before = structure.size();
    // Unlike adoptChild, appendChild emits no signal, so whoever uses it must tell listeners in
    // some other way.
    device()->appendChild(e);
    EXPECT_EQ(structure.size(), before);
    EXPECT_EQ(device()->childCount("output"), 5); // adopting does not check the maximum

    // Moving an item to another parent leaves the first one.
    output(1)->appendChild(e);
    // The output has no rule for colour, yet appendChild takes the item: it moves children without
    // consulting the rules.
    EXPECT_FALSE(device()->hasChild("colour"));
    EXPECT_EQ(e->parentItem(), output(1));

    // Detaching ends the parent's ownership, so the item has to be deleted by hand.
    e->detachFromParent();
    EXPECT_EQ(e->parentItem(), nullptr);
    EXPECT_FALSE(output(1)->hasChild("colour"));
    delete e;
}

TEST_F(TreeItemTest, ValueChangesAreReportedByTheRoot)
{
    // Just the top item emits, and the signal carries the path from the changed item up to the
    // root. The log on the device therefore stays empty.
    SignalLog changed(root.get(), &TreeItem::itemChanged);
    SignalLog fromDevice(device(), &TreeItem::itemChanged);
    TreeItem *gain = output()->child("gain");
    EXPECT_TRUE(gain->setValue(0.7));
    ASSERT_EQ(changed.size(), 1);
    const auto line = std::get<0>(changed.at(0));
    EXPECT_EQ(line, (QList<TreeItem *>{gain, output(), device(), root.get()}));
    EXPECT_EQ(fromDevice.size(), 0);

    // Stored as the value that its binary form stands for; equal binary forms count as equal.
    EXPECT_EQ(gain->value(), QVariant(0.7));
    // 0.7 has the binary form 0.7 * 10 + 800 = 807. Both 0.72 (807.2) and 0.68 (806.8) round to
    // it, while 0.8 gives 808.
    EXPECT_FALSE(gain->setValue(0.72));
    EXPECT_TRUE(gain->isValueEqual(0.68));
    EXPECT_FALSE(gain->isValueEqual(0.8));
    EXPECT_EQ(changed.size(), 1);
    // -3.54 gives 764.6, which rounds to 765 and reads back as -3.5.
    EXPECT_TRUE(gain->setValue(-3.54));
    EXPECT_EQ(gain->value(), QVariant(-3.5));
    EXPECT_EQ(gain->valueText(), "-3.5");

    // A number far out of range and a text that is no usable number both throw, and the former
    // value stays.
    EXPECT_THROW(gain->setValue(1e300), IllegalItemData);
    EXPECT_THROW(gain->setValue("nan"), IllegalItemData);
    EXPECT_EQ(gain->value(), QVariant(-3.5));

    // Detached subtrees report to their own top item.
    TreeItem *loose = output()->child("mute")->clone();
    SignalLog looseSpy(loose, &TreeItem::itemChanged);
    EXPECT_TRUE(loose->setValue(true));
    // The clone has no parent and so is its own top item. The root's log stays at 2, for the two
    // gain changes above.
    EXPECT_EQ(looseSpy.size(), 1);
    EXPECT_EQ(changed.size(), 2);
    // No parent owns the clone, so the test deletes it.
    delete loose;
}

TEST_F(TreeItemTest, BinaryValues)
{
    TreeItem *eqtype = output()->child("eq")->child("eqtype");
    // The value list has five texts at positions 0 to 4, so 5 is the first one refused. For this
    // enum type the value is the position itself, and the text comes from the list.
    EXPECT_EQ(errorOf([&] { eqtype->setBinaryValue(5); }), "Illegal data 5 (int) for item of tag eqtype.");
    EXPECT_THROW(eqtype->setBinaryValue(-1), IllegalItemData);
    EXPECT_TRUE(eqtype->setBinaryValue(4));
    EXPECT_EQ(eqtype->value(), QVariant(4));
    EXPECT_EQ(eqtype->valueText(), "Bell");
    EXPECT_FALSE(eqtype->setBinaryValue(4));

    TreeItem *gain = output()->child("gain");
    output()->setChildBinaryValue("gain", 765);
    // Read back through factor and offset: (765 - 800) / 10 = -3.5.
    EXPECT_EQ(gain->value(), QVariant(-3.5));
    output()->setChildValue("mute", true);
    EXPECT_EQ(output()->childValue("mute"), QVariant(true));
    EXPECT_THROW(output()->setChildValue("volume", 1), ChildNotFoundError);
}

// A position outside a text list would leave the item with no value at all.
TEST_F(TreeItemTest, BinaryValueOutsideATextListIsRefused)
{
    ItemProperties rate("Rate", "samplerate", QMetaType::Int);
    rate.setValueList({"44100", "48000"});
    TreeItem item(&rate, false);
    // For an Int type with a value list the value is the text at the position, not the position as
    // with eqtype. Position 1 thus reads "48000".
    EXPECT_TRUE(item.setBinaryValue(1));
    EXPECT_EQ(item.value(), QVariant("48000"));
    EXPECT_THROW(item.setBinaryValue(2), IllegalItemData);
    EXPECT_EQ(item.value(), QVariant("48000"));
    // A number is accepted if it corresponds to one of the texts, and is stored as that text.
    EXPECT_TRUE(item.setValue(44100));
    EXPECT_EQ(item.value(), QVariant("44100"));
}

TEST_F(TreeItemTest, ValuesWithoutBinaryForm)
{
    TreeItem *name = device()->child("name");
    EXPECT_FALSE(name->hasBinaryForm());
    SignalLog changed(root.get(), &TreeItem::itemChanged);
    // A control character is replaced by a question mark on storing. Setting "Stage?" afterwards
    // is therefore no change.
    EXPECT_TRUE(name->setValue(QString("Stage") + QChar(0x0001)));
    EXPECT_EQ(name->value(), QVariant("Stage?"));
    EXPECT_FALSE(name->setValue("Stage?"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(name->hasValidValue());
    // A text of 23 characters is stored in full, and it is hasValidValue that reports the breach
    // of the limit of 22. Callers that need a valid text must ask for it.
    EXPECT_TRUE(name->setValue(QString(23, 'x'))); // not cut here
    EXPECT_FALSE(name->hasValidValue());
}

TEST_F(TreeItemTest, ValueTexts)
{
    device()->addChild("taps")->setValue(QVariant::fromValue(FloatVector{1.f, 0.5f}));
    // Each number is followed by a blank, the last one included.
    EXPECT_EQ(device()->child("taps")->valueText(), "1.000000000e+00 5.000000000e-01 ");
    EXPECT_EQ(output()->child("mute")->valueText(), "false");
    output()->child("gain")->setValue(12);
    // Gain texts drop needless decimals, giving 12 and not 12.0.
    EXPECT_EQ(output()->child("gain")->valueText(), "12");
    output()->child("gain")->setValue(0.1);
    EXPECT_EQ(output()->child("gain")->valueText(), "0.1");
    TreeItem *colour = device()->addChild("colour");
    EXPECT_EQ(colour->valueText(), "#000000"); // an invalid colour, as its binary form says
    colour->setValue(QColor(0x12, 0xab, 0x34));
    EXPECT_EQ(colour->valueText(), "#12ab34");
    EXPECT_TRUE(device()->valueText().isEmpty());

    // Only a default can hold alpha; the text keeps it.
    ItemProperties alpha("A", "a", QMetaType::QColor);
    alpha.setDefaultValue(QColor(1, 2, 3, 4));
    // The alpha value comes first in this form: 4, then red 1, green 2 and blue 3.
    EXPECT_EQ(TreeItem(&alpha, false).valueText(), "#04010203");

    TreeItem *eqtype = output()->child("eq")->child("eqtype");
    EXPECT_EQ(eqtype->valueText(), "Low Pass 6");
}

TEST_F(TreeItemTest, CloneIsDeepAndSilent)
{
    output()->child("gain")->setValue(-6);
    device()->setChildCount("output", 2);
    // Connected after the setup changes, so the log counts just what happens from the clone
    // onwards.
    SignalLog changed(root.get(), &TreeItem::itemChanged);
    // The copy has no parent to own it, so a unique_ptr holds it.
    std::unique_ptr<TreeItem> copy(device()->clone());
    EXPECT_EQ(copy->parentItem(), nullptr);
    EXPECT_EQ(copy->childCount("output"), 2);
    EXPECT_EQ(copy->child("output")->childValue("gain"), QVariant(-6.0));
    EXPECT_NE(copy->child("output"), output());
    // The copy has its own children, so this change neither reaches the original gain nor its
    // root's signal.
    copy->child("output")->setChildValue("gain", 3);
    EXPECT_EQ(output()->childValue("gain"), QVariant(-6.0));
    EXPECT_EQ(changed.size(), 0);
}

TEST_F(TreeItemTest, DeletingAnItemLeavesItsParent)
{
    TreeItem *first = output()->child("eq", 0);
    // Deleting an item directly takes it out of its parent's list but does not check the rules: 2
    // eq items remain although the minimum is 3.
    delete first;
    EXPECT_EQ(output()->childCount("eq"), 2);
}

TEST_F(TreeItemTest, RepairAddsMissingChildrenAndKeepsSurplus)
{
    // The item breaks its rules in several ways: one gain too many, no mute, and one eq of three,
    // which itself lacks its eqtype.
    TreeItem out(&s.output, false);
    out.appendChild(new TreeItem(&s.gain, false));
    out.appendChild(new TreeItem(&s.gain, false));
    TreeItem *eq = new TreeItem(&s.eq, false);
    out.appendChild(eq);
    SignalLog structure(&out, &TreeItem::structureChanged);
    // Repair fills gaps down through the levels, in old and new children alike. The surplus gain
    // stays, so the result can still exceed a maximum, and no signal is emitted.
    out.repairChildCounts();
    EXPECT_EQ(out.childCount("gain"), 2);
    EXPECT_EQ(out.childCount("mute"), 1);
    EXPECT_EQ(out.childCount("eq"), 3);
    EXPECT_EQ(eq->childCount("eqtype"), 1);
    EXPECT_EQ(out.child("eq", 2)->childCount("eqtype"), 1);
    EXPECT_EQ(structure.size(), 0);
}

TEST(TreeItemMetaTypes, AreRegisteredByName)
{
    // The lookup returns 0 for an unknown name, so each name must be registered exactly as spelled
    // here, with its namespace.
    EXPECT_NE(QMetaType::type("Ost::TreeItem*"), 0);
    EXPECT_NE(QMetaType::type("QList<Ost::TreeItem*>"), 0);
    EXPECT_NE(QMetaType::type("Ost::ChangeType"), 0);
}
