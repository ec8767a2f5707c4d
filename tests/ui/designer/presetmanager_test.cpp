// The manager window's preset manager through the editors' seam: the project's lists, and the measurements no
// preset of the project uses.

#include "ui/designer/presetmanager.h"

#include "core/dsp/sampledresponse.h"
#include "core/preset/dpreset.h"
#include "tests/ui/editing/projectfixture.h"

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

class PresetManagerSeam : public OstTest::ProjectTest
{
};

} // namespace

TEST_F(PresetManagerSeam, ServesTheProjectListsAndFindsUnusedMeasurements)
{
    std::shared_ptr<Tav::DbManager> shared(database.get(), [](Tav::DbManager *) {});
    PresetManager presets(&OstTest::builtInRepository(), shared, nullptr, 64);
    AbstractPresetManager *seam = &presets;
    EXPECT_EQ(seam->presetList(), database->presetListModel());
    EXPECT_EQ(seam->measurements(), database->measurementModel());
    EXPECT_EQ(seam->workingPreset(), nullptr);
    EXPECT_EQ(seam->workingPresetAddr(), Kyr::PresetAddr{});

    Ost::SampledResponse flat;
    flat.grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    flat.values.assign(flat.grid.binCount, std::complex<float>(1.0f, 0.0f));
    QList<int> ids;
    for (const char *name : {"a", "b", "c"}) {
        const int row = database->measurementModel()->addMeasurement(QString::fromLatin1(name), flat);
        ASSERT_GE(row, 0);
        ids << database->measurementModel()->index(row, 0).data().toInt();
    }
    // Output 1 of the first preset and output 0 of the second use a and c.
    auto first = OstTest::builtInPreset(6500, 2);
    first->setValue(TIAddr{"device", "output", 1, "measurement-id"}, ids.at(0));
    auto second = OstTest::builtInPreset(6500, 1);
    second->setValue(TIAddr{"device", "output", 0, "measurement-id"}, ids.at(2));
    for (const Ost::DPreset *p : {first.get(), second.get()}) {
        ASSERT_TRUE(database->presetListModel()->appendEmptyRow());
        ASSERT_TRUE(database->presetListModel()->insertPreset(QStringLiteral("p"), *p));
    }

    QList<int> answer{-1};
    seam->findUnusedMeasurements([&](QList<int> unused) { answer = unused; });
    EXPECT_EQ(answer, QList<int>{ids.at(1)});

    bool ran = false;
    seam->afterWorkingPresetSaved([&] { ran = true; });
    EXPECT_TRUE(ran);
    QVariant address = QVariant::fromValue(Kyr::PresetAddr{&presets, 3});
    EXPECT_EQ(address.value<Kyr::PresetAddr>().row, 3);
}
