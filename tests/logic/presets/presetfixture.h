/*
 * Gives each test a fresh repository of the built-in descriptions and one context, which
 * makePreset attaches to every preset it creates. A change to the context is thus seen by all
 * presets of that test. out and fir build the addresses used to reach items of an output.
 */
#pragma once

// Presets of the built-in descriptions under a context whose values a test sets.

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/inputtype.h"
#include "core/preset/presetcontext.h"
#include "core/preset/presetitemutils.h"
#include "core/preset/treeitem.h"
#include "logic/presets/dcruniversal.h"

#include <QHash>

#include <gtest/gtest.h>

#include <memory>

namespace OstTest {

// Answers straight from the hash: an address without an entry gives an invalid QVariant. Writing
// to the hash sends no valueChanged signal.
class MapContext : public Ost::PresetContext
{
public:
    QHash<Ost::TIAddr, QVariant> values;

    QVariant value(const Ost::TIAddr &address) const override { return values.value(address); }
    bool contains(const Ost::TIAddr &address) const override { return values.contains(address); }

    void setAvailableInputs(const QList<Ost::Inputtype> &types)
    {
        values.insert(Ost::TIAddr{"context", "available-inputs"}, QVariant::fromValue(types));
    }
    // The characteristic must outlive the context.
    void setCharacteristic(const Ost::AmplifierCharacteristic *c)
    {
        values.insert(Ost::TIAddr{"context", "amplifier-characteristic"}, QVariant::fromValue(c));
    }
};

class PresetFixture : public ::testing::Test
{
protected:
    PresetFixture()
        : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()),
          context(std::make_shared<MapContext>())
    {
    }

    // With outputs at 0 the preset keeps the number of outputs it was created with. The context is
    // attached before outputs are added.
    std::unique_ptr<Ost::DPreset> makePreset(int presetTypeId, int outputs = 0)
    {
        std::unique_ptr<Ost::DPreset> preset(repository.createPreset(presetTypeId));
        preset->setContext(context);
        if (outputs > 0)
            preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), outputs);
        return preset;
    }

    static bool sameTree(const Ost::DPreset &a, const Ost::DPreset &b)
    {
        return Ost::itemsEqual(a.rootItem(), b.rootItem());
    }

    Tav::DCRUniversal repository;
    std::shared_ptr<MapContext> context;
};

inline Ost::TIAddr out(int n, const char *tag, int index = 0)
{
    return Ost::TIAddr{"device", "output", n, tag, index};
}

inline Ost::TIAddr fir(int n, const char *tag, int index = 0)
{
    return Ost::TIAddr{"device", "output", n, "crossover-fir", tag, index};
}

} // namespace OstTest
