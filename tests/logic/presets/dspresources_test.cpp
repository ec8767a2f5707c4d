/*
 * Builds small presets in memory and checks what a DspResourceSet counts as used and available:
 * biquads, FIR taps, inputs and delay memory, plus crossover presets that occur twice in a
 * project. Usage comes from the preset, the offer from the device type and features in its
 * context, and duplicates from a row source together with the preset's own row. Tests that need no
 * project pass null and -1. A new set is built after each change, so no test relies on an existing
 * set following later edits.
 */
#include "core/preset/floatvector.h"
#include "core/preset/hwparamsrepo.h"
#include "logic/presets/dspresources.h"
#include "logic/presets/globalpresetcontext.h"
#include "logic/presets/presetrowsource.h"
#include "tests/logic/presets/presetfixture.h"

#include <array>
#include <limits>

using Ost::TIAddr;
using OstTest::out;

namespace {

TIAddr addr(const QString &text)
{
    return TIAddr::fromString(text);
}

// A project's rows; a null entry is a row whose preset did not parse.
class Rows : public Tav::PresetRowSource
{
public:
    // The rows do not own their presets; the test's unique_ptrs must outlive any use of them. The
    // position in the vector is the row number.
    std::vector<Ost::DPreset *> presets;

    int presetRowCount() const override { return int(presets.size()); }
    QString nameAt(int row) const override { return QString::number(row); }
    // A null entry is passed on as it is, while a row out of range throws instead of reading past
    // the end.
    const Ost::DPreset *cachedPreset(int row) const override { return presets.at(size_t(row)); }
};

class DspResourcesTest : public OstTest::PresetFixture
{
protected:
    // A 6500 preset of n outputs, each fed from input type 0, without active EQs, filters or FIRs.
    std::unique_ptr<Ost::DPreset> plain(int outputs)
    {
        // What costs resources is switched off or zeroed explicitly, so the numbers a test expects
        // come from what it adds and not from defaults in the description.
        std::unique_ptr<Ost::DPreset> preset = makePreset(6500, outputs);
        for (int o = 0; o < outputs; ++o) {
            set(*preset, out(o, "inputtype"), 0);
            set(*preset, out(o, "virtual"), false);
            set(*preset, out(o, "delay"), 0);
            set(*preset, TIAddr{"device", "output", o, "crossover-fir", "active"}, false);
            // Removing the bands altogether lets setBands choose their number later.
            preset->setChildCount(TIAddr{"device", "output", o}, "eq", 0);
            preset->setChildCount(TIAddr{"device", "output", o}, "filter", 0);
        }
        return preset;
    }
    static void set(Ost::DPreset &preset, const TIAddr &address, const QVariant &value)
    {
        // A false from setValue is accepted if the item already holds the value. A failed
        // assertion leaves just this helper, so the calling test goes on.
        ASSERT_TRUE(preset.item(address)->setValue(value) || preset.item(address)->isValueEqual(value))
            << address.toString().toStdString();
    }
    // Output o with eqs (active, special) and filters (special, max-order, order, active).
    void setBands(Ost::DPreset &preset, int o, const std::vector<std::pair<bool, bool>> &eqs,
                  const std::vector<std::array<int, 4>> &filters)
    {
        const TIAddr output{"device", "output", o};
        // The count comes first, because the children addressed in the loop have to exist.
        preset.setChildCount(output, "eq", int(eqs.size()));
        for (size_t i = 0; i < eqs.size(); ++i) {
            set(preset, output.child("eq", int(i)).child("active"), eqs[i].first);
            set(preset, output.child("eq", int(i)).child("is-special"), eqs[i].second);
        }
        preset.setChildCount(output, "filter", int(filters.size()));
        for (size_t i = 0; i < filters.size(); ++i) {
            const TIAddr f = output.child("filter", int(i));
            set(preset, f.child("is-special"), bool(filters[i][0]));
            set(preset, f.child("max-order"), filters[i][1]);
            set(preset, f.child("order"), filters[i][2]);
            set(preset, f.child("active"), bool(filters[i][3]));
        }
    }
    void setContextType(int deviceTypeId, quint32 features)
    {
        // The resource set takes its limits from these two context values, so call this before
        // building the set.
        context->values.insert(TIAddr{"context", "device-type-id"}, deviceTypeId);
        context->values.insert(TIAddr{"context", "required-hw-features"}, features);
    }
    // A crossover preset with its three identity texts.
    std::unique_ptr<Ost::DPreset> xover(const QString &line, const QString &component, const QString &id,
                                        int type = 4000)
    {
        std::unique_ptr<Ost::DPreset> preset = makePreset(type);
        // Other types, such as the 4001 preset used as a global one, are returned without identity
        // texts and ignore the three arguments.
        if (type == 4000) {
            set(*preset, addr("/device/speaker-meta/product-line-id"), line);
            set(*preset, addr("/device/speaker-meta/speaker-component-id"), component);
            set(*preset, addr("/device/speaker-meta/preset-id"), id);
        }
        return preset;
    }
};

} // namespace

TEST_F(DspResourcesTest, BiquadsOfTheWorstChannel)
{
    std::unique_ptr<Ost::DPreset> preset = plain(3);
    // 4 active EQs, an inactive special one, an inactive one; a special filter of max-order 4 and order 2; an
    // active filter of order 3: 5 + 2 + 2.
    setBands(*preset, 0,
             {{true, false}, {true, false}, {true, false}, {true, false}, {false, true}, {false, false}},
             {{1, 4, 2, 0}, {0, 2, 3, 1}});
    Tav::DspResourceSet nine(preset.get(), nullptr, -1);
    // The special EQ costs a biquad though it is inactive. The special filter costs half its
    // max-order, 4 / 2 = 2, whatever its order; the ordinary filter costs half its order rounded
    // up, so 3 gives 2.
    EXPECT_EQ(nine.biquads().used(), 9);

    std::vector<std::pair<bool, bool>> eqs(20, {true, false});
    // The ordinary filter's max-order of 2 plays no part: order 5 gives 3.
    setBands(*preset, 1, eqs, {{1, 8, 2, 0}, {1, 8, 2, 0}, {0, 2, 5, 1}}); // 20 + 4 + 4 + 3
    Tav::DspResourceSet full(preset.get(), nullptr, -1);
    // Output 0 still uses 9, so the result is the highest output, 31, and not the sum of 40.
    EXPECT_EQ(full.biquads().used(), 31);
    EXPECT_EQ(full.biquads().available(), 32);
    EXPECT_TRUE(full.fits());

    // Raising the order from 5 to 9 costs two more biquads, 5 instead of 3, which goes from one
    // below the limit of 32 to one above it.
    setBands(*preset, 1, eqs, {{1, 8, 2, 0}, {1, 8, 2, 0}, {0, 2, 9, 1}}); // 20 + 4 + 4 + 5
    Tav::DspResourceSet over(preset.get(), nullptr, -1);
    EXPECT_EQ(over.biquads().used(), 33);
    EXPECT_FALSE(over.fits());
    EXPECT_GT(Tav::usageRatio(over.biquads()), 1.0);

    // An output fed from nothing is not counted.
    set(*preset, out(1, "inputtype"), 16);
    // With output 1 out of the count, output 0 is the worst channel again.
    EXPECT_EQ(Tav::DspResourceSet(preset.get(), nullptr, -1).biquads().used(), 9);
}

TEST_F(DspResourcesTest, FirTapsAndInputs)
{
    std::unique_ptr<Ost::DPreset> preset = plain(2);
    // With algorithm 254 the length of the stored coefficients counts, 1024, and the taps value of
    // 64 is ignored. Output 1 stores no coefficients here and counts by its taps value.
    const TIAddr fir0{"device", "output", 0, "crossover-fir"};
    set(*preset, fir0.child("active"), true);
    set(*preset, fir0.child("algorithm-id"), 254);
    set(*preset, fir0.child("taps"), 64);
    set(*preset, out(0, "fir"), QVariant::fromValue(Ost::FloatVector(1024, 0.5f)));
    const TIAddr fir1{"device", "output", 1, "crossover-fir"};
    set(*preset, fir1.child("active"), true);
    set(*preset, fir1.child("taps"), 512);
    setContextType(134, 0);
    Tav::DspResourceSet set134(preset.get(), nullptr, -1);
    // FIR taps are added up over the outputs, unlike biquads, where the worst channel decides.
    EXPECT_EQ(set134.firTaps().used(), 1024 + 512);
    EXPECT_EQ(set134.firTaps().available(), 5200);

    preset->setChildCount(TIAddr{"device"}, "input", 4);
    EXPECT_TRUE(Tav::DspResourceSet(preset.get(), nullptr, -1).fits());
    // Four inputs are the limit and still fit. The fifth gives 5 / 4 = 1.25, and that alone makes
    // the set not fit.
    preset->setChildCount(TIAddr{"device"}, "input", 5);
    Tav::DspResourceSet five(preset.get(), nullptr, -1);
    EXPECT_EQ(Tav::usageRatio(five.inputs()), 1.25);
    EXPECT_FALSE(five.fits());
}

TEST_F(DspResourcesTest, WhatTheDeviceOffers)
{
    std::unique_ptr<Ost::DPreset> preset = plain(1);
    struct Case
    {
        int deviceTypeId;
        // Feature 0x100 raises both limits for type 140, but types 134 and 10 do not gain the
        // larger delay memory from it.
        quint32 features;
        // The highest int stands for no limit on taps, as for type 72.
        int taps, delay;
    } cases[] = {{140, 0x100, 5632, 32304},
                 {140, 0, 2048, 9548},
                 {134, 0x100, 5200, 9548},
                 {65, 0, 5632, 9548},
                 {72, 0, std::numeric_limits<int>::max(), 9548},
                 {10, 0x100, 2048, 9548}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceTypeId);
        setContextType(c.deviceTypeId, c.features);
        Tav::DspResourceSet offered(preset.get(), nullptr, -1);
        EXPECT_EQ(offered.firTaps().available(), c.taps);
        EXPECT_EQ(offered.delayMemory().available(), c.delay);
        EXPECT_EQ(offered.inputs().available(), 4);
    }
    // The context still names type 10, which gives a 6500 preset 2048 taps; for a 4000 preset
    // there is no limit.
    std::unique_ptr<Ost::DPreset> xo = makePreset(4000);
    EXPECT_EQ(Tav::DspResourceSet(xo.get(), nullptr, -1).firTaps().available(),
              std::numeric_limits<int>::max());
}

TEST_F(DspResourcesTest, DelayMemoryByInputGroups)
{
    std::unique_ptr<Ost::DPreset> preset = plain(3);
    set(*preset, out(0, "inputtype"), 3);
    set(*preset, out(1, "inputtype"), 3);
    set(*preset, out(2, "inputtype"), 5); // the sum of 3 and 4
    set(*preset, out(0, "delay"), 100);
    set(*preset, out(1, "delay"), 300);
    set(*preset, out(2, "delay"), 50);
    preset->setChildCount(TIAddr{"device"}, "input", 2);
    set(*preset, TIAddr{"device", "input", 0, "delay"}, 10);
    set(*preset, TIAddr{"device", "input", 1, "delay"}, 20);
    // There is one group per single input. Output 2 takes the sum of 3 and 4 and so belongs to
    // both groups, while outputs 0 and 1 are in the group of input 3 alone.
    EXPECT_EQ(Tav::delayGroupsOf(*preset), (QList<QSet<int>>{{0, 1, 2}, {2}}));
    // Each group costs its longest output delay, 300 and 50, and the input delays are added on
    // top: 380.
    EXPECT_EQ(Tav::DspResourceSet(preset.get(), nullptr, -1).delayMemory().used(), 300 + 50 + 10 + 20);

    // Active crossover FIRs take delay memory of their group too.
    set(*preset, TIAddr{"device", "output", 2, "crossover-fir", "active"}, true);
    set(*preset, TIAddr{"device", "output", 2, "crossover-fir", "taps"}, 1000);
    // The FIR adds its 1000 taps to each group that output 2 belongs to, hence 2000. They come on
    // top of the group's longest delay and do not compete with it.
    EXPECT_EQ(Tav::DspResourceSet(preset.get(), nullptr, -1).delayMemory().used(), 380 + 2000);
}

TEST_F(DspResourcesTest, DuplicateCrossoverPresets)
{
    std::unique_ptr<Ost::DPreset> a = xover("L1", "C1", "P1");
    std::unique_ptr<Ost::DPreset> b = xover("L1", "C1", "P1");
    std::unique_ptr<Ost::DPreset> other = xover("L1", "C1", "P2");
    std::unique_ptr<Ost::DPreset> global = xover("", "", "", 4001);
    Rows rows;
    // The twins sit in the first and last row, so the search has to pass the null row and also
    // look backwards when it starts from b.
    rows.presets = {a.get(), global.get(), nullptr, other.get(), b.get()};
    // Past a global preset and a row that did not parse.
    Tav::DspResourceSet first(a.get(), &rows, 0);
    EXPECT_TRUE(first.hasDuplicateXoverPreset());
    // A duplicate alone makes the set not fit, although the preset is within its other limits.
    EXPECT_FALSE(first.fits());
    EXPECT_TRUE(Tav::DspResourceSet(b.get(), &rows, 4).hasDuplicateXoverPreset());
    // One differing identity text, here the preset id, is enough to make two presets distinct.
    EXPECT_FALSE(Tav::DspResourceSet(other.get(), &rows, 3).hasDuplicateXoverPreset());
    EXPECT_FALSE(Tav::DspResourceSet(global.get(), &rows, 1).hasDuplicateXoverPreset());
    // Its own row is no duplicate.
    rows.presets = {a.get(), nullptr};
    EXPECT_FALSE(Tav::DspResourceSet(a.get(), &rows, 0).hasDuplicateXoverPreset());
}

TEST_F(DspResourcesTest, UnderAGlobalContext)
{
    // The context is given this table's address, so the table is declared first and destroyed
    // last.
    Ost::HwParamsRepo table;
    auto global = std::make_shared<Tav::GlobalPresetContext>(&table);
    global->setModelKey(Ost::DeviceModelKey(Ost::VendorId(1), 140, {}));
    std::unique_ptr<Ost::DPreset> preset = plain(2);
    preset->setContext(global);
    Tav::DspResourceSet resources(preset.get(), nullptr, -1);
    // Type 140 without features gets the small limit, the same as with the fixture's context.
    EXPECT_EQ(resources.firTaps().available(), 2048);
    EXPECT_TRUE(resources.fits());
    // The checks read no available inputs here either.
    EXPECT_NO_THROW(preset->collectFromDescription());
}
