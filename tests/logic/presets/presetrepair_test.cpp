/*
 * Hands error reports, a kind number with a list of addresses, to the repair and looks at two
 * results: which reports come back as handled and what became of the preset tree. Kind and
 * addresses together select the repair. The fixture's context supplies the offered inputs and the
 * amplifier characteristic, so a test sets these before it asks for a repair that reads them. Most
 * checks put single items into a wrong state and then send one report at a time.
 */
#include "logic/presets/presetrepair.h"

#include "core/preset/itemproperties.h"
#include "logic/presets/developerpresetchecks.h"
#include "logic/presets/devicetypechecks.h"
#include "logic/presets/outputlayout.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/presets/presetfixture.h"

using Ost::PresetErrorReport;
using Ost::TIAddr;
using OstTest::fir;
using OstTest::out;

namespace {

const TIAddr kRepairAC{"context", "amplifier-characteristic"};
const TIAddr kRepairAvailable{"context", "available-inputs"};
const TIAddr kRepairXoverType{"device", "xover-type"};

class PresetRepair : public OstTest::PresetFixture
{
protected:
    // Handled reports of one report, and whether the tree changed.
    std::pair<bool, bool> repairOne(Ost::DPreset &preset, const PresetErrorReport &report)
    {
        // The repair works on the preset in place, so the copy has to be taken first. The two
        // results are independent: a report can be unhandled and still leave the tree changed, as
        // the odd post-fir-delay shows.
        const std::unique_ptr<Ost::DPreset> before(preset.clone());
        const bool handled = Tav::repairPresetErrors(preset, {report}).size() == 1;
        return {handled, !sameTree(*before, preset)};
    }
};

} // namespace

TEST_F(PresetRepair, ValueRanges)
{
    const auto preset = makePreset(6500, 2);
    const TIAddr gain = out(1, "gain");
    // The repository is the fixture's own: its item type may be narrowed below the stored values.
    Ost::ItemProperties *properties = repository.description(6500)->itemProperties("gain");
    // The limits are kept for the last part of the test: with the minimum still at 3, the 0.0
    // stored there would be raised instead of passing as in range.
    const double min = properties->min();
    const double max = properties->max();
    // 10 is stored first and the maximum lowered to 5 afterwards, which leaves a value outside its
    // range; the repair takes it to the nearer limit.
    preset->item(gain)->setValue(10.0);
    properties->setMax(5.0);
    OstTest::LogCapture log;
    EXPECT_EQ(repairOne(*preset, {0, {gain}}), std::make_pair(true, true));
    EXPECT_EQ(preset->value(gain).toDouble(), 5.0);
    EXPECT_EQ(log.all(),
              QStringList{"Value \"/device[0]/output[1]/gain[0]\" to high: 10 , max = 5 . Repairing."});
    preset->item(gain)->setValue(1.0);
    properties->setMin(3.0);
    log.clear();
    EXPECT_EQ(repairOne(*preset, {0, {gain}}), std::make_pair(true, true));
    EXPECT_EQ(preset->value(gain).toDouble(), 3.0);
    EXPECT_EQ(log.count("to low: 1 , min = 3 . Repairing."), 1);
    properties->setMin(min);
    properties->setMax(max);

    // In range: only the line, and still handled.
    preset->item(gain)->setValue(0.0);
    log.clear();
    EXPECT_EQ(repairOne(*preset, {0, {gain}}), std::make_pair(true, false));
    EXPECT_EQ(log.all(),
              QStringList{"Despite error report, \"/device[0]/output[1]/gain[0]\" = 0 is in proper range"});
    // Nothing to repair: no address, or one the preset does not have.
    EXPECT_EQ(repairOne(*preset, {0, {}}), std::make_pair(false, false));
    EXPECT_EQ(repairOne(*preset, {0, {out(5, "gain")}}), std::make_pair(false, false));
}

TEST_F(PresetRepair, InconsistenciesHandledAndNot)
{
    const auto preset = makePreset(6500, 2);
    context->setAvailableInputs({Ost::Inputtype::Analog1, Ost::Inputtype::Analog2});

    // The crossover type anywhere in the list goes back to its default.
    preset->item(kRepairXoverType)->setValue(3);
    // In kind 1 the gain address brings no repair of its own, as the last check of this test
    // shows, so the crossover address behind it gets the report handled.
    EXPECT_EQ(repairOne(*preset, {1, {out(0, "gain"), kRepairXoverType}}), std::make_pair(true, true));
    EXPECT_EQ(preset->value(kRepairXoverType), preset->itemProperties("xover-type")->defaultValue());

    // An offered input type is a false positive; another becomes the first offered.
    preset->item(out(1, "inputtype"))->setValue(3);
    OstTest::LogCapture log;
    EXPECT_EQ(repairOne(*preset, {1, {kRepairAvailable, out(1, "inputtype")}}), std::make_pair(false, false));
    EXPECT_EQ(log.count("Seemingly false positive for"), 1);
    context->setAvailableInputs({Ost::Inputtype::Aes1, Ost::Inputtype::Aes2});
    // The same report is a real error once other inputs are offered: 3 is not among them and
    // becomes 7, so the order of the offered list decides the replacement.
    EXPECT_TRUE(repairOne(*preset, {1, {kRepairAvailable, out(1, "inputtype")}}).first);
    EXPECT_EQ(preset->value(out(1, "inputtype")).toInt(), 7);

    // An output's delay goes to pre-fir-delay when its FIR is active, else to post-fir-delay.
    preset->item(fir(0, "active"))->setValue(true);
    preset->item(out(0, "delay"))->setValue(40);
    EXPECT_TRUE(repairOne(*preset, {1, {out(0, "delay")}}).first);
    EXPECT_EQ(preset->value(out(0, "pre-fir-delay")).toInt(), 40);
    EXPECT_EQ(preset->value(out(0, "post-fir-delay")).toInt(), 0);
    preset->item(out(1, "delay"))->setValue(30);
    EXPECT_TRUE(repairOne(*preset, {1, {out(1, "delay")}}).first);
    EXPECT_EQ(preset->value(out(1, "pre-fir-delay")).toInt(), 0);
    EXPECT_EQ(preset->value(out(1, "post-fir-delay")).toInt(), 30);

    // An odd post-fir-delay is rounded up and the delay refreshed, but the report is not handled.
    preset->item(out(1, "post-fir-delay"))->setValue(7);
    // The tree changes although the report is unhandled: 7 becomes 8, and the delay becomes 0 + 8.
    // A caller must not take an unhandled report for an untouched preset.
    EXPECT_EQ(repairOne(*preset, {1, {out(1, "post-fir-delay")}}), std::make_pair(false, true));
    EXPECT_EQ(preset->value(out(1, "post-fir-delay")).toInt(), 8);
    EXPECT_EQ(preset->value(out(1, "delay")).toInt(), preset->value(out(1, "pre-fir-delay")).toInt() + 8);

    // A report that also names a lock flag releases the lock.
    const TIAddr delayLocked{"device", "delay-locked"};
    preset->item(delayLocked)->setValue(true);
    EXPECT_TRUE(repairOne(*preset, {1, {delayLocked}}).first);
    EXPECT_FALSE(preset->value(delayLocked).toBool());

    // Kind 3 is never handled.
    EXPECT_EQ(repairOne(*preset, {3, {fir(0, "target-delay")}}), std::make_pair(false, false));
    EXPECT_EQ(repairOne(*preset, {1, {out(0, "gain")}}), std::make_pair(false, false));
}

TEST_F(PresetRepair, OutputsFromTheCharacteristic)
{
    const Ost::AmplifierCharacteristic c{128, 0};
    ASSERT_EQ(c.dacOutCount(), 2);
    ASSERT_FALSE(c.hasNoLoadTable());
    context->setCharacteristic(&c);
    // Three outputs meet two DAC outputs, so the repair also has to bring the count down to 2.
    const auto preset = makePreset(6500, 3);
    EXPECT_TRUE(repairOne(*preset, {2, {kRepairAC, TIAddr{"device", "output"}}}).first);
    ASSERT_EQ(Tav::physicalOutputCount(*preset), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The impedance is read first because maxw depends on it: the power is taken from the load
        // table at the impedance the output now has, which may lie above the minimum.
        const double z = preset->value(out(i, "impedance")).toDouble();
        EXPECT_GE(z, c.dacOutValue(i));
        EXPECT_DOUBLE_EQ(preset->value(out(i, "maxw")).toDouble(), c.interpolateLoadTable(i, z));
        EXPECT_DOUBLE_EQ(preset->value(out(i, "extgain")).toDouble(), c.dacOutSecondValue(i));
        EXPECT_NEAR(preset->value(out(i, "maxv")).toDouble(), c.dacOutVoltage(i), 0.005); // kept to 0.01 V
    }

    // Single values: a too low impedance is raised; one that is fine is not handled.
    preset->item(out(1, "impedance"))->setValue(c.dacOutValue(1) / 2);
    EXPECT_TRUE(repairOne(*preset, {1, {kRepairAC, out(1, "impedance")}}).first);
    EXPECT_DOUBLE_EQ(preset->value(out(1, "impedance")).toDouble(), c.dacOutValue(1));
    OstTest::LogCapture log;
    EXPECT_EQ(repairOne(*preset, {1, {kRepairAC, out(1, "impedance")}}), std::make_pair(false, false));
    EXPECT_EQ(log.count("but it seems to be fine:"), 1);
    preset->item(out(0, "extgain"))->setValue(c.dacOutSecondValue(0) + 3);
    EXPECT_TRUE(repairOne(*preset, {1, {kRepairAC, out(0, "extgain")}}).first);
    EXPECT_DOUBLE_EQ(preset->value(out(0, "extgain")).toDouble(), c.dacOutSecondValue(0));

    // A preset type that does not fit the device is not handled.
    EXPECT_EQ(repairOne(*preset, {2, {kRepairAC, TIAddr{"device"}}}), std::make_pair(false, false));
}

TEST_F(PresetRepair, MissingMeasurementsGoFlat)
{
    const auto preset = makePreset(6500, 2);
    preset->item(out(1, "measurement-id"))->setValue(5);
    OstTest::LogCapture log;
    EXPECT_TRUE(repairOne(*preset, {4, {out(1, "measurement-id")}}).first);
    EXPECT_EQ(preset->value(out(1, "measurement-id")).toInt(), 0);
    EXPECT_EQ(log.count("Preset pointed to non-existing measurement. Setting to Flat."), 1);
    EXPECT_EQ(repairOne(*preset, {4, {TIAddr{"device", "output-map", 0}}}), std::make_pair(false, false));
}

// A global context answers the characteristic and the available inputs with a double.
TEST_F(PresetRepair, NothingIsReadPastWhatTheContextAndPresetHold)
{
    context->values.insert(kRepairAC, 22.88);
    context->values.insert(kRepairAvailable, 22.88);
    const auto preset = makePreset(6500, 2);
    EXPECT_TRUE(Tav::checkPresetForDeviceType(*preset).isEmpty());
    preset->item(out(0, "inputtype"))->setValue(3);

    const QList<PresetErrorReport> inputs = Tav::checkInputsAvailable(*preset);
    // With an empty list the repair would have nothing to refuse, and the checks after it would
    // pass without testing anything.
    ASSERT_FALSE(inputs.isEmpty());
    const std::unique_ptr<Ost::DPreset> before(preset->clone());
    EXPECT_TRUE(Tav::repairPresetErrors(*preset, inputs).isEmpty());
    EXPECT_TRUE(sameTree(*before, *preset));

    // These reports lack the second address, name output 7 of a preset with two outputs, or have
    // no address at all. The repair has to check the length of the list before it takes an entry
    // from it.
    const PresetErrorReport unreadable[] = {
        {1, {kRepairAvailable}},
        {1, {kRepairAC}},
        {2, {kRepairAC}},
        {1, {kRepairAvailable, out(7, "inputtype")}},
        {1, {}},
        {2, {}},
        {4, {}},
    };
    for (const PresetErrorReport &r : unreadable)
        EXPECT_EQ(repairOne(*preset, r), std::make_pair(false, false)) << r.kind << " " << r.addresses.size();

    // With offered inputs, a report naming an output the preset lost still changes nothing.
    context->setAvailableInputs({Ost::Inputtype::Aes1});
    // The inputs can be read this time, so it is the missing output that stops the repair and not
    // the double.
    EXPECT_EQ(repairOne(*preset, {1, {kRepairAvailable, out(7, "inputtype")}}), std::make_pair(false, false));
}

TEST_F(PresetRepair, LeadingVirtualOutputsHaveNoDacOutput)
{
    const Ost::AmplifierCharacteristic c{128, 0};
    ASSERT_EQ(c.dacOutCount(), 2);
    const auto preset = makePreset(6500, 3);
    // A virtual output at the front takes no DAC output, so the DAC index is the output index
    // minus the leading virtual outputs: output 0 has none, output 2 gives 2 - 1 = 1.
    preset->item(out(0, "virtual"))->setValue(true);
    context->setCharacteristic(&c);
    ASSERT_EQ(Tav::leadingVirtualOutputCount(*preset), 1);
    for (const char *tag : {"impedance", "maxw", "extgain", "maxv"})
        EXPECT_EQ(repairOne(*preset, {1, {kRepairAC, out(0, tag)}}), std::make_pair(false, false)) << tag;
    EXPECT_TRUE(repairOne(*preset, {1, {kRepairAC, out(2, "extgain")}}).first); // DAC output 1
    // Past the DAC outputs.
    preset->item(out(0, "virtual"))->setValue(false);
    ASSERT_EQ(Tav::leadingVirtualOutputCount(*preset), 0);
    // Nothing is subtracted now, so output 2 gives index 2, one past the last DAC output.
    EXPECT_EQ(repairOne(*preset, {1, {kRepairAC, out(2, "extgain")}}), std::make_pair(false, false));
}

TEST_F(PresetRepair, ConformToAChangedContext)
{
    context->setAvailableInputs({Ost::Inputtype::Analog1, Ost::Inputtype::Analog2});
    const auto preset = makePreset(6500, 2);
    preset->setValue(out(0, "inputtype"), 3);
    preset->setValue(out(1, "inputtype"), 4);
    context->setAvailableInputs({Ost::Inputtype::Aes1, Ost::Inputtype::Analog2});
    // No report is passed in; the call itself compares the preset with the context. Type 3 is no
    // longer offered and becomes 7, the first entry, whereas 4 is still in the list and stays.
    Tav::conformPresetToContext(*preset);
    EXPECT_EQ(preset->value(out(0, "inputtype")).toInt(), 7);
    EXPECT_EQ(preset->value(out(1, "inputtype")).toInt(), 4);
}
