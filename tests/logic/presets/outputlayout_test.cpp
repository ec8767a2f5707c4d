/*
 * Exercises the functions that read and change the row of outputs of a preset, and the limits and
 * input types that go with it. The layout tests write a row as text, v for virtual and p for
 * physical: layout turns the text into a preset, a Tav function changes it, and marksOf turns the
 * result back into text for one comparison. The level, input type and tap tests build plain
 * presets instead. Several functions also read the context that the fixture attaches to its
 * presets, so a test sets the context values before the call that depends on them.
 */
#include "logic/presets/outputlayout.h"

#include "core/preset/exception.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/dspresources.h"
#include "logic/presets/presetrepair.h"
#include "tests/logic/presets/presetfixture.h"

#include <cmath>
#include <limits>

using Ost::Inputtype;
using OstTest::out;

namespace {

class OutputLayout : public OstTest::PresetFixture
{
protected:
    // Outputs of a 6500 preset marked virtual (v) or physical (p) as the text says.
    std::unique_ptr<Ost::DPreset> layout(const char *marks)
    {
        // The text length is the output count. An empty text would pass 0, which makePreset takes
        // as "keep the count the preset starts with", not as no outputs.
        auto preset = makePreset(6500, int(strlen(marks)));
        for (int i = 0; marks[i]; ++i)
            preset->item(out(i, "virtual"))->setValue(marks[i] == 'v');
        return preset;
    }

    static QString marksOf(const Ost::DPreset &preset)
    {
        QString marks;
        // Goes through isPhysicalOutput instead of reading the "virtual" item, so an output
        // without that item can be shown as well.
        for (int i = 0; i < Tav::outputCount(preset); ++i)
            marks += Tav::isPhysicalOutput(preset, i) ? 'p' : 'v';
        return marks;
    }
};

} // namespace

TEST_F(OutputLayout, CountsAndCaptions)
{
    // The expected numbers follow from the counts. A leading output at position i is LF leading -
    // i, a physical one is Out i - leading + 1, and a trailing one is HF i - leading - physical +
    // 1. In "vvppv" position 4 gives 4 - 2 - 2 + 1 = 1; in "pvp" position 1 gives 1 - 0 - 2 + 1 =
    // 0, which is where "Virtual HF 0" comes from.
    const struct
    {
        const char *marks;
        int leading, physical, trailing;
        QStringList captions, shortCaptions;
    } cases[] = {
        {"vvppv",
         2,
         2,
         1,
         {"Virtual LF 2", "Virtual LF 1", "Out 1", "Out 2", "Virtual HF 1"},
         {"Virt LF 2", "Virt LF 1", "1", "2", "Virt HF 1"}},
        // A virtual output between physical ones counts as trailing; the numbers follow the positions.
        {"pvp", 0, 2, 1, {"Out 1", "Virtual HF 0", "Out 3"}, {"1", "Virt HF 0", "3"}},
        {"ppp", 0, 3, 0, {"Out 1", "Out 2", "Out 3"}, {"1", "2", "3"}},
        {"vv", 2, 0, 0, {"Virtual LF 2", "Virtual LF 1"}, {"Virt LF 2", "Virt LF 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.marks);
        const auto preset = layout(c.marks);
        EXPECT_EQ(Tav::leadingVirtualOutputCount(*preset), c.leading);
        EXPECT_EQ(Tav::physicalOutputCount(*preset), c.physical);
        EXPECT_EQ(Tav::trailingVirtualOutputCount(*preset), c.trailing);
        QStringList captions, shortCaptions;
        for (int i = 0; i < Tav::outputCount(*preset); ++i) {
            captions << Tav::outputChannelCaption(*preset, i);
            shortCaptions << Tav::shortOutputCaption(*preset, i);
            EXPECT_EQ(Tav::channelCaption(*preset, Tav::outputAddress(i)), captions.last());
        }
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(shortCaptions, c.shortCaptions);
        const int n = Tav::outputCount(*preset);
        EXPECT_EQ(Tav::outputChannelCaption(*preset, n), QString());
        EXPECT_EQ(Tav::shortOutputCaption(*preset, n), QStringLiteral("???"));
        EXPECT_EQ(Tav::shortOutputCaption(*preset, -1), QStringLiteral("-?-"));
    }
    // Position 3 of "vvppv" is the second physical output, hence index 1 counted from zero.
    EXPECT_EQ(Tav::physicalOutputIndex(*layout("vvppv"), out(3, "virtual").parent()), 1);

    // Outputs without a "virtual" item are all physical; inputs without a type are numbered.
    const auto plain = makePreset(2000, 3);
    EXPECT_EQ(Tav::physicalOutputCount(*plain), 3);
    EXPECT_EQ(Tav::outputChannelCaption(*plain, 2), QStringLiteral("Out 3"));
    EXPECT_EQ(Tav::inputChannelCaption(*plain, 0), QStringLiteral("In 1"));
    const auto typed = makePreset(6500);
    // One output of type 14 is enough for two inputs, because 14 is made up of types 10 and 11.
    typed->setValue(out(0, "inputtype"), 14);
    EXPECT_EQ(Tav::inputChannelCaption(*typed, 0), QStringLiteral("Dante 1"));
    EXPECT_EQ(Tav::inputChannelCaption(*typed, 1), QStringLiteral("Dante 2"));
    EXPECT_EQ(Tav::channelCaption(*typed, Ost::TIAddr{"device", "input", 1}), QStringLiteral("Dante 2"));
}

TEST_F(OutputLayout, PhysicalOutputCount)
{
    // Must be set before the count changes, since setPhysicalOutputCount fits input types to what
    // the context offers.
    context->setAvailableInputs({Inputtype::Analog1, Inputtype::Analog2});
    // Growing turns virtual outputs physical before it adds new ones, and leading ones go before
    // trailing ones: "vppv" with 3 becomes "pppv". "vpv" with 5 uses up its three outputs and then
    // gains two. Shrinking keeps the number of outputs and makes the surplus virtual from the end:
    // "ppp" with 1 becomes "pvv".
    const struct
    {
        const char *before;
        int count;
        const char *after;
    } cases[] = {
        {"vppv", 4, "pppp"}, {"ppp", 1, "pvv"},   {"vppv", 3, "pppv"}, {"vpv", 2, "ppv"},
        {"p", 3, "ppp"},     {"vpv", 5, "ppppp"}, {"pv", 0, "vv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        SCOPED_TRACE(c.count);
        const auto preset = layout(c.before);
        Tav::setPhysicalOutputCount(*preset, c.count);
        EXPECT_EQ(marksOf(*preset), QString::fromLatin1(c.after));
    }
    // Inserted outputs are conformed to the context: an input type it does not offer becomes its first.
    const auto preset = layout("vp");
    preset->setValue(out(0, "inputtype"), 4);
    preset->setValue(out(1, "inputtype"), 7);
    // Type 4 is offered and stays. Type 7 is not, so output 1 falls back to 3, the first offered
    // type, and so do the two added outputs.
    Tav::setPhysicalOutputCount(*preset, 4);
    ASSERT_EQ(marksOf(*preset), QStringLiteral("pppp"));
    EXPECT_EQ(
        preset->valuesAt(Ost::TIAddr::pattern({"device", "output", Ost::TIAddr::AnyIndex{}, "inputtype"})),
        (QList<QVariant>{4, 3, 3, 3}));
    // The inputs follow the outputs: one input for each type in use, without repeats and in
    // ascending order, and none left for the replaced type 7.
    EXPECT_EQ(
        preset->valuesAt(Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex{}, "inputtype"})),
        (QList<QVariant>{3, 4}));

    // Without offered inputs the input types stay.
    context->setAvailableInputs({});
    const auto kept = layout("p");
    kept->setValue(out(0, "inputtype"), 7);
    Tav::setPhysicalOutputCount(*kept, 2);
    EXPECT_EQ(kept->value(out(0, "inputtype")).toInt(), 7);
    EXPECT_EQ(Tav::physicalOutputCount(*kept), 2);
}

TEST_F(OutputLayout, AddingAndRemovingOutputs)
{
    // One preset goes through all the steps, so each expected row is the starting point of the
    // next call. The row grows to six outputs, where a further insert throws and leaves it as it
    // was.
    const auto preset = layout("vpv");
    Tav::insertPhysicalOutput(*preset);
    EXPECT_EQ(marksOf(*preset), QStringLiteral("vppv"));
    Tav::appendVirtualOutput(*preset);
    EXPECT_EQ(marksOf(*preset), QStringLiteral("vppvv"));
    Tav::prependVirtualOutput(*preset);
    EXPECT_EQ(marksOf(*preset), QStringLiteral("vvppvv"));
    EXPECT_THROW(Tav::insertPhysicalOutput(*preset), Ost::IllegalChildArraySizeError);
    // Takes out one of the two physical outputs here; the four virtual ones stay.
    Tav::removeVirtualOutputs(*preset);
    EXPECT_EQ(marksOf(*preset), QStringLiteral("vvpvv"));
    Tav::removeLastOutput(*preset);
    Tav::removeFirstOutput(*preset);
    EXPECT_EQ(marksOf(*preset), QStringLiteral("vpv"));

    // Made without a count, so it has the number of outputs the preset starts with, and that
    // number cannot be lowered.
    const auto single = makePreset(6500);
    EXPECT_THROW(Tav::removeLastOutput(*single), Ost::IllegalChildArraySizeError);
}

TEST_F(OutputLayout, ResetOutputMap)
{
    // The map has four places and the outputs fill it from the end, with -1 in the places left
    // over in front. Place i holds i - (4 - outputs): with 2 outputs, places 2 and 3 hold 0 and 1.
    const struct
    {
        int outputs;
        QList<QVariant> map;
    } cases[] = {{3, {-1, 0, 1, 2}}, {2, {-1, -1, 0, 1}}, {4, {0, 1, 2, 3}}};
    for (const auto &c : cases) {
        const auto preset = makePreset(2000, c.outputs);
        Tav::resetOutputMap(*preset);
        EXPECT_EQ(preset->valuesAt(Ost::TIAddr::pattern({"device", "output-map", Ost::TIAddr::AnyIndex{}})),
                  c.map)
            << c.outputs;
    }
}

TEST_F(OutputLayout, MaximumLevels)
{
    const Ost::AmplifierCharacteristic plainLevel{64, 0};
    const Ost::AmplifierCharacteristic scaled{130, 0};
    // The expected voltages below are divided by this factor, so the test first makes sure that
    // one characteristic leaves levels alone and the other scales them.
    ASSERT_EQ(plainLevel.levelFactor(), 1.0);
    ASSERT_EQ(scaled.levelFactor(), 1.1817);
    const auto preset = makePreset(6500);
    const Ost::TIAddr o = Tav::outputAddress(0);
    for (const Ost::AmplifierCharacteristic *c : {&plainLevel, &scaled}) {
        context->setCharacteristic(c);
        // 0 dBu is 0.7746 V. With the factor 1.1817 that asks for about 0.655 V, so the check
        // allows half a step of rounding.
        Tav::setOutputMaxLevelDbu(*preset, o, 0.0);
        // maxv is stored at the item's step (0.01 V).
        EXPECT_NEAR(preset->value(out(0, "maxv")).toDouble(), 0.7746 / c->levelFactor(), 0.005);
        Tav::setOutputMaxLevelDbu(*preset, o, 6.0);
        const double maxv = preset->value(out(0, "maxv")).toDouble();
        // Reading back must be the exact inverse for the stored voltage, hence the tiny tolerance.
        // Against the requested 6.0 only the rounding of maxv counts: 1.5455 V is kept as 1.55 V,
        // which reads as about 6.03 dBu.
        EXPECT_NEAR(Tav::outputMaxLevelDbu(*preset, o), 20 * std::log10(maxv * c->levelFactor() / 0.7746),
                    1e-12);
        EXPECT_NEAR(Tav::outputMaxLevelDbu(*preset, o), 6.0, 0.06);
        // Only the distance of extgain from the default gain enters the level, so 2 dB above the
        // default must give 2 dB more, whichever characteristic is set.
        preset->setValue(out(0, "extgain"), c->defaultGainDb() + 2.0);
        EXPECT_NEAR(Tav::outputMaxLevelDbuWithExtGain(*preset, o) - Tav::outputMaxLevelDbu(*preset, o), 2.0,
                    0.02);
    }
    // The logarithm of zero volts is minus infinity, and the function passes it on instead of
    // clamping it.
    preset->setValue(out(0, "maxv"), 0.0);
    EXPECT_EQ(Tav::outputMaxLevelDbu(*preset, o), -std::numeric_limits<double>::infinity());

    // A context without a characteristic reads as the unknown one (k = 1, default gain of type 0).
    context->values.remove(Ost::TIAddr{"context", "amplifier-characteristic"});
    EXPECT_EQ(Tav::amplifierCharacteristic(*preset), nullptr);
    // Stored as 0.77 V, this reads as about -0.05 dBu, just inside the tolerance of 0.06.
    preset->setValue(out(0, "maxv"), 0.7746);
    EXPECT_NEAR(Tav::outputMaxLevelDbu(*preset, o), 0.0, 0.06);
    // A number at this address is not a characteristic pointer and has to read as none; it must
    // not be mistaken for one.
    context->values.insert(Ost::TIAddr{"context", "amplifier-characteristic"}, 22.5);
    EXPECT_EQ(Tav::amplifierCharacteristic(*preset), nullptr);
    EXPECT_EQ(Tav::maxOutputCount(*preset), 6);
    const Ost::AmplifierCharacteristic limited{154, 0};
    context->setCharacteristic(&limited);
    EXPECT_EQ(Tav::maxOutputCount(*preset), 4);
}

TEST_F(OutputLayout, InputTypesOfItems)
{
    // The result holds the type itself and the combined type it is a part of, if there is one: 4
    // is also served by 5, while 17 stands alone.
    EXPECT_EQ(Tav::compatibleInputTypes(0), (QSet<int>{0, 2}));
    EXPECT_EQ(Tav::compatibleInputTypes(4), (QSet<int>{4, 5}));
    EXPECT_EQ(Tav::compatibleInputTypes(13), (QSet<int>{13, 15}));
    EXPECT_EQ(Tav::compatibleInputTypes(17), (QSet<int>{17}));
    EXPECT_EQ(Tav::componentInputTypeSet(14), (QSet<int>{10, 11}));

    const auto preset = makePreset(6500, 2);
    // Type 5 needs inputs 3 and 4, so output 0 refers to two inputs and output 1 to the third.
    preset->setValue(out(0, "inputtype"), 5);
    preset->setValue(out(1, "inputtype"), 7);
    // Inputs 3, 4, 7.
    EXPECT_EQ(Tav::referencedInputs(*preset, Tav::outputAddress(0)),
              (QList<Ost::TIAddr>{Ost::TIAddr{"device", "input", 0}, Ost::TIAddr{"device", "input", 1}}));
    EXPECT_EQ(Tav::checkItemInputs(*preset, Tav::outputAddress(1)),
              (QList<Ost::TIAddr>{{"device", "input", 2}}));
    EXPECT_TRUE(Tav::inputTypesCompatible(*preset, Ost::TIAddr{"device", "input", 0}, Tav::outputAddress(0)));
    EXPECT_FALSE(
        Tav::inputTypesCompatible(*preset, Ost::TIAddr{"device", "input", 2}, Tav::outputAddress(0)));
    // An input that does not exist is simply not compatible; the call does not throw.
    EXPECT_FALSE(
        Tav::inputTypesCompatible(*preset, Ost::TIAddr{"device", "input", 9}, Tav::outputAddress(0)));
    EXPECT_EQ(Tav::referencedInputs(*makePreset(2000), Tav::outputAddress(0)),
              (QList<Ost::TIAddr>{{"device", "input"}}));
    EXPECT_TRUE(Tav::referencedInputs(*makePreset(252), Tav::outputAddress(0)).isEmpty());
}

TEST_F(OutputLayout, FirTapLimits)
{
    // A budget of the largest int means that no budget applies. For device type 130 the bit 0x100
    // decides: with it the limits are 4096 and 5632, while 0xff, all the bits below it, leaves
    // 2048 for both. Device type 154 stays at 2048 even with the bit.
    const struct
    {
        int presetType;
        double sampleRate;
        int deviceType;
        quint64 features;
        int maxTaps, budget;
    } cases[] = {
        {2100, 48000, 72, 0, 513, std::numeric_limits<int>::max()},
        {2100, 96000, 72, 0, 1025, std::numeric_limits<int>::max()},
        {4000, 48000, 176, 0, 4096, std::numeric_limits<int>::max()},
        {6500, 48000, 65, 0, 4096, 5632},
        {6500, 48000, 130, 0x100, 4096, 5632},
        {6500, 48000, 130, 0xff, 2048, 2048},
        {6500, 48000, 154, 0x100, 2048, 2048},
        {2000, 48000, 134, 0, 5200, 5200},
        {6500, 48000, 300, 0, 2048, 2048},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.presetType);
        SCOPED_TRACE(c.deviceType);
        // 2100 has no description of its own: a 6500 tree under that type id.
        const auto preset = makePreset(c.presetType == 2100 ? 6500 : c.presetType);
        preset->setPresetTypeId(c.presetType);
        // The rows at 48000 leave the item alone and so rely on the rate a new preset starts with.
        if (c.sampleRate != 48000)
            preset->item(Ost::TIAddr{"device", "samplerate"})->setValue(c.sampleRate);
        // All cases share one context, so both values are written on each pass; otherwise a case
        // would inherit the device type or features of the one before.
        context->values.insert(Ost::TIAddr{"context", "device-type-id"}, c.deviceType);
        context->values.insert(Ost::TIAddr{"context", "required-hw-features"},
                               QVariant::fromValue(c.features));
        EXPECT_EQ(Tav::maxFirTaps(*preset), c.maxTaps);
        EXPECT_EQ(Tav::firTapBudget(*preset), c.budget);
    }
}
