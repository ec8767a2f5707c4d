/*
 * Tests the helpers that compare, search, repair and resize trees of preset items. Schema defines
 * the item types with their child rules, ranges and factors, and the fixture builds trees under an
 * "output" item from it. Several helpers depend on these rules: values are compared and rounded by
 * their factor, and a child count below the allowed minimum is reached by switching children off.
 * The figures in the tests therefore follow from the numbers in Schema and change with them.
 */
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetitemutils.h"
#include "core/preset/treeitem.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace Ost;

namespace {

// output > gain, eq (0..20) > gain, band-rmslimiter (2) > active, crossover-fir (0..2) > active, taps;
// output also holds a "frequency" (factor 2) and a "samplerate" with a value list.
struct Schema
{
    ItemProperties output{"Output", "output", QMetaType::Void};
    ItemProperties gain{"Gain", "gain", QMetaType::Double};
    ItemProperties eq{"EQ", "eq", QMetaType::Void};
    // Has the same tag as gain above but its own range and factor; the parent decides which of the
    // two applies.
    ItemProperties eqGain{"EQ gain", "gain", QMetaType::Double};
    ItemProperties limiter{"RMS band", "band-rmslimiter", QMetaType::Void};
    ItemProperties active{"Active", "active", QMetaType::Bool};
    ItemProperties fir{"FIR", "crossover-fir", QMetaType::Void};
    ItemProperties taps{"Taps", "taps", QMetaType::Int};
    ItemProperties frequency{"Frequency", "frequency", QMetaType::Double};
    ItemProperties samplerate{"Sample rate", "samplerate", QMetaType::Int};
    ItemProperties group{"Group", "group", QMetaType::Void};
    ItemProperties trim{"Trim", "trim", QMetaType::Double};

    Schema()
    {
        // The numbers are the smallest and largest count of that child.
        output.addChildRule(&gain, 1, 1);
        output.addChildRule(&eq, 0, 20);
        output.addChildRule(&limiter, 2, 2);
        output.addChildRule(&fir, 0, 2);
        output.addChildRule(&frequency, 1, 1);
        output.addChildRule(&samplerate, 1, 1);
        output.addChildRule(&group, 2, 3);
        output.addChildRule(&trim, 1, 1);
        eq.addChildRule(&eqGain, 1, 1);
        limiter.addChildRule(&active, 1, 1);
        fir.addChildRule(&active, 1, 1);
        fir.addChildRule(&taps, 1, 1);
        gain.setMin(-80);
        gain.setMax(20);
        // A factor of 10 keeps values in steps of 0.1; the 2 for frequency gives steps of 0.5.
        gain.setFactor(10);
        eqGain.setFactor(10);
        eqGain.setMin(-30);
        eqGain.setMax(15);
        frequency.setFactor(2);
        samplerate.setValueList({"44100", "48000", "96000"});
        samplerate.setDefaultValue(QStringLiteral("48000"));
        // A default outside the range, as an old description might carry.
        trim.setMin(-10);
        trim.setMax(10);
        trim.setDefaultValue(50.0);
    }
};

class PresetItemUtilsTest : public ::testing::Test
{
protected:
    // The required children are there from the start: tests reach gain, trim and both limiters
    // without adding them. Only the number of eq items is set here.
    std::unique_ptr<TreeItem> makeOutput(int eqs)
    {
        std::unique_ptr<TreeItem> out(new TreeItem(&s.output, true));
        out->setChildCount(QStringLiteral("eq"), eqs);
        return out;
    }

    // The new item already has its "active" and "taps" children. The rules allow two such items
    // per output.
    TreeItem *addFir(TreeItem *output, bool on, int taps)
    {
        TreeItem *f = output->addChild(QStringLiteral("crossover-fir"));
        f->setChildValue(QStringLiteral("active"), on);
        f->setChildValue(QStringLiteral("taps"), taps);
        return f;
    }

    // No event loop runs here, so pending deferred deletions are carried out by hand, while the
    // Schema member still exists.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    Schema s;
};

} // namespace

TEST_F(PresetItemUtilsTest, ItemsEqualComparesByRulesAndBinaryForm)
{
    auto a = makeOutput(3), b = makeOutput(3);
    EXPECT_TRUE(itemsEqual(a.get(), b.get()));
    a->child(QStringLiteral("eq"), 2)->setChildValue(QStringLiteral("gain"), -3.0);
    b->child(QStringLiteral("eq"), 2)->setChildValue(QStringLiteral("gain"), -2.0);
    EXPECT_FALSE(itemsEqual(a.get(), b.get()));
    // With a factor of 10, -3.04 becomes -30.4 and rounds to -30, the same as -3.0, so the items
    // count as equal.
    b->child(QStringLiteral("eq"), 2)->setChildValue(QStringLiteral("gain"), -3.04);
    EXPECT_TRUE(itemsEqual(a.get(), b.get()));
    // The third eq has the same gain as in the first tree; the extra fourth one makes the
    // difference.
    auto c = makeOutput(4);
    c->child(QStringLiteral("eq"), 2)->setChildValue(QStringLiteral("gain"), -3.0);
    EXPECT_FALSE(itemsEqual(a.get(), c.get()));
}

TEST_F(PresetItemUtilsTest, CollectItemsInPreOrder)
{
    auto out = makeOutput(2);
    const QList<TreeItem *> gains =
        collectItems(out.get(), [](const TreeItem *i) { return i->xmlTag() == QLatin1String("gain"); });
    // One gain of the output itself and one for each of the two eq items, with a parent's matches
    // in the order of its children.
    ASSERT_EQ(gains.size(), 3);
    EXPECT_EQ(gains[0], out->child(QStringLiteral("gain")));
    EXPECT_EQ(gains[1], out->child(QStringLiteral("eq"), 0)->child(QStringLiteral("gain")));
    EXPECT_EQ(gains[2], out->child(QStringLiteral("eq"), 1)->child(QStringLiteral("gain")));
    // The item the search starts from is tested too, and comes first.
    EXPECT_EQ(collectItems(out.get(), [](const TreeItem *) { return true; }).first(), out.get());
    EXPECT_THROW(collectItems(out.get(), {}), std::bad_function_call);
}

TEST_F(PresetItemUtilsTest, RepairValuesSanitisesRefusedValues)
{
    auto out = makeOutput(1);
    out->setChildValue(QStringLiteral("gain"), -6.0);
    // The default of 50 lies outside -10 to 10, so the fresh item starts out invalid, which the
    // repair needs as its starting point.
    ASSERT_FALSE(out->child(QStringLiteral("trim"))->hasValidValue());
    repairValues(out.get());
    // The refused value moves to the nearest limit, not back to the default; the valid gain stays
    // as it was.
    EXPECT_EQ(out->childValue(QStringLiteral("trim")).toDouble(), 10.0);
    EXPECT_TRUE(out->child(QStringLiteral("trim"))->hasValidValue());
    EXPECT_EQ(out->childValue(QStringLiteral("gain")).toDouble(), -6.0);
}

TEST_F(PresetItemUtilsTest, ActiveChildrenAndFirTaps)
{
    auto out = makeOutput(0);
    EXPECT_TRUE(noneActive({}));
    addFir(out.get(), true, 512);
    TreeItem *off = addFir(out.get(), false, 1024);
    // The 1024 taps belong to the filter that is off and don't count.
    EXPECT_EQ(activeFirTaps(out.get()), 512);
    EXPECT_TRUE(noneActive({off}));
    EXPECT_FALSE(noneActive(out->children(QStringLiteral("crossover-fir"))));
    // An item without an "active" child is an error, not an inactive one.
    EXPECT_THROW(noneActive({out.get()}), ChildNotFoundError);
}

TEST_F(PresetItemUtilsTest, QuantizedValue)
{
    // 1000.3 times 2 is 2000.6, which rounds to 2001 and gives 1000.5.
    EXPECT_EQ(quantizedValue(1000.3, &s.frequency), 1000.5);
    EXPECT_EQ(quantizedValue(48000, &s.samplerate), 48000.0);
    EXPECT_EQ(quantizedValue(-3.04, &s.eqGain), -3.0);
    // A value far too large to store is refused instead of being cut to the maximum of 15.
    EXPECT_THROW(quantizedValue(1e300, &s.eqGain), IllegalItemData);
}

TEST_F(PresetItemUtilsTest, SetActiveChildCount)
{
    auto out = makeOutput(5);
    const QString limiter = QStringLiteral("band-rmslimiter");
    auto activeStates = [&] {
        QList<bool> states;
        for (TreeItem *band : out->children(limiter))
            states << band->childValue(QStringLiteral("active")).toBool();
        return states;
    };
    // The rules demand exactly two limiters, so neither can be removed; the surplus one at the end
    // is switched off instead.
    setActiveChildCount(out.get(), limiter, 1);
    EXPECT_EQ(activeStates(), (QList<bool>{true, false}));
    setActiveChildCount(out.get(), limiter, 0);
    EXPECT_EQ(activeStates(), (QList<bool>{false, false}));
    // Raising the count switches the existing children on again.
    setActiveChildCount(out.get(), limiter, 2);
    EXPECT_EQ(activeStates(), (QList<bool>{true, true}));
    EXPECT_THROW(setActiveChildCount(out.get(), limiter, 3), IllegalChildArraySizeError);

    setActiveChildCount(out.get(), QStringLiteral("eq"), 0);
    // The minimum for eq is 0, so here the children really go.
    EXPECT_EQ(out->childCount(QStringLiteral("eq")), 0);
    setActiveChildCount(out.get(), QStringLiteral("nothing"), 0); // no rule: nothing happens
    EXPECT_THROW(setActiveChildCount(out.get(), QStringLiteral("nothing"), 1), IllegalChildArraySizeError);
    // Below the minimum without an "active" child to switch off.
    EXPECT_THROW(setActiveChildCount(out.get(), QStringLiteral("group"), 1), IllegalChildArraySizeError);
    // The refused call left the count alone.
    EXPECT_EQ(out->childCount(QStringLiteral("group")), 2);
    EXPECT_THROW(setActiveChildCount(out.get(), QStringLiteral("eq"), -1), IllegalChildArraySizeError);
}

TEST_F(PresetItemUtilsTest, SumOfGroupMaxima)
{
    // Owns the trees; items only holds plain pointers to them and relies on this vector staying
    // alive.
    std::vector<std::unique_ptr<TreeItem>> outs;
    QList<TreeItem *> items;
    for (int taps : {512, 256, 1024}) {
        outs.push_back(makeOutput(0));
        addFir(outs.back().get(), true, taps);
        items << outs.back().get();
    }
    // The larger of 512 and 256, plus 1024, is 1536. With a group for each item nothing is hidden
    // by a larger neighbour: 512 + 256 + 1024 = 1792.
    EXPECT_EQ(sumOfGroupMaxima(items, {{0, 1}, {2}}, activeFirTaps), 1536);
    EXPECT_EQ(sumOfGroupMaxima(items, {{0}, {1}, {2}}, activeFirTaps), 1792);
    // An empty group adds 0, and a group whose values are negative adds no less than 0 either.
    EXPECT_EQ(sumOfGroupMaxima(items, {{}, {1}}, activeFirTaps), 256);
    EXPECT_EQ(sumOfGroupMaxima(items, {{0, 1}}, [](const TreeItem *) { return -5; }), 0);
    // Group entries are positions in items; with three items, 3 is just past the end.
    EXPECT_THROW(sumOfGroupMaxima(items, {{3}}, activeFirTaps), Exception);
}
