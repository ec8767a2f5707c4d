/*
 * Exercises a preset description as a catalogue of item types, keyed by tag, with rules about
 * which type may hold how many of another. The fixture builds a small base and an empty derived
 * description; the tests let one inherit from the other, add rules, and check addresses against
 * these rules. Rejected calls are compared by their full message, which names the description
 * concerned.
 */
#include "core/preset/presetdescription.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;

namespace {

// Returns a marker when nothing is thrown, so a missing error shows up as a readable mismatch.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

class PresetDescriptionTest : public ::testing::Test
{
protected:
    PresetDescription base;
    PresetDescription derived;

    void SetUp() override
    {
        base.setName("system-base");
        base.setRootItem("configuration");
        // Differs from the default of true, so the derived description shows whether it took the
        // setting over.
        base.setHasRoutingMatrix(false);
        base.addItemProperties("Configuration", "configuration", QMetaType::Void);
        base.addItemProperties("Gain", "gain", QMetaType::Double)->setMax(20);
        base.addItemProperties("Input", "input", QMetaType::Void);
        derived.setName("amp");
    }
};

} // namespace

TEST_F(PresetDescriptionTest, InheritSharesTheItemTypes)
{
    EXPECT_TRUE(derived.hasRoutingMatrix());
    // Set before inheriting on purpose: the root item of the base must replace it.
    derived.setRootItem("ignored");
    // Has to come before the first addItemProperties of the derived description; afterwards it
    // throws, as checked below.
    derived.inheritFrom(base);
    derived.addItemProperties("Device", "device", QMetaType::Void);
    // Pointers are compared: both descriptions refer to the same object, not to equal copies.
    EXPECT_EQ(derived.itemProperties("gain"), base.itemProperties("gain"));
    EXPECT_NE(derived.itemProperties("device"), nullptr);
    EXPECT_EQ(base.itemProperties("device"), nullptr);
    EXPECT_EQ(derived.rootItem(), "configuration");
    EXPECT_FALSE(derived.hasRoutingMatrix());
    // Lookup goes by the tag "gain", not by the display name "Gain".
    EXPECT_EQ(derived.itemProperties("Gain"), nullptr);
    EXPECT_EQ(derived.valueRange("gain").second, 20);
    EXPECT_EQ(derived.allItemProperties().keys(), (QList<QString>{"configuration", "device", "gain", "input"}));

    EXPECT_EQ(errorOf([&] { derived.addItemProperties("Gain", "gain", QMetaType::Double); }),
              "PresetDescriptionError in amp: Duplicate definition of gain");
    EXPECT_EQ(errorOf([&] { derived.inheritFrom(base); }),
              "PresetDescriptionError in amp: inheritFrom can't be called after descriptions are assigned");
    // The two rejected calls added nothing.
    EXPECT_EQ(derived.allItemProperties().size(), 4);

    EXPECT_THROW(base.inheritFrom(base), PresetDescriptionError);
    EXPECT_EQ(base.allItemProperties().size(), 3);
}

TEST_F(PresetDescriptionTest, FamilyRules)
{
    base.addItemProperties("EQ", "eq", QMetaType::Void);
    EXPECT_EQ(errorOf([&] { base.addFamilyRule("eq", "eq", 0, 1); }),
              "PresetDescriptionError in system-base: Can't connect eq to itself");
    // "band" has no properties here and "output" below has none either; a rule needs both ends
    // defined.
    EXPECT_EQ(errorOf([&] { base.addFamilyRule("input", "band", 0, 1); }),
              "PresetDescriptionError in system-base: Can't add <child> band to <parent> input.");
    EXPECT_EQ(errorOf([&] { base.addFamilyRule("output", "eq", 0, 1); }),
              "PresetDescriptionError in system-base: Can't add <child> eq to <parent> output.");
    base.addFamilyRule("input", "eq", 0, 10);
    EXPECT_EQ(base.maxChildren("input", "eq"), 10);
    EXPECT_EQ(base.maxChildren("input", "gain"), 0);
    // Unknown tags simply allow 0 children, whereas valueRange throws for them.
    EXPECT_EQ(base.maxChildren("nothing", "eq"), 0);
    EXPECT_THROW(base.valueRange("nothing"), PresetDescriptionError);
}

TEST_F(PresetDescriptionTest, IsValidAddress)
{
    base.addItemProperties("Device", "device", QMetaType::Void);
    // Together the rules form the chain configuration, device, input, gain. Addresses start below
    // the root item.
    base.addFamilyRule("configuration", "device", 1, 1);
    base.addFamilyRule("device", "input", 1, 8);
    base.addFamilyRule("input", "gain", 1, 1);
    struct Case
    {
        const char *addr;
        bool valid;
    };
    // Indexes count from 0, so at most 8 inputs means that input[7] is valid and input[8] is not.
    // The last case skips a level: gain is allowed under input, not directly under device.
    const Case cases[] = {
        {"/device[0]/input[7]/gain[0]", true},  {"/device[0]/input[8]/gain[0]", false},
        {"/device[0]/input[0]/gain[1]", false}, {"/device[0]/input[0]/volume[0]", false},
        {"/device[1]", false},                  {"/device[0]/gain[0]", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base.isValidAddress(TIAddr::fromString(c.addr)), c.valid) << c.addr;
    EXPECT_TRUE(base.isValidAddress(TIAddr()));
    EXPECT_TRUE(base.isValidAddress(TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, "gain"}).first()));

    // Without a root item there is no parent to check the first step against.
    PresetDescription rootless;
    EXPECT_FALSE(rootless.isValidAddress(TIAddr{"device"}));
}
