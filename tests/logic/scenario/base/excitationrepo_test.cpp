/*
 * Checks the store of excitation spectra, which serves built-in files under ids 0 to 4 and user
 * rows under 1000 plus the row id. Spectra come back as shared pointers, so comparing pointers
 * shows whether one was read again or came from the cache. User spectra are inserted as .spk bytes
 * through the scenario's model, changed in the file and looked up before and after the cache is
 * cleared.
 */
#include "logic/speakerlib/excitationrepo.h"

#include "core/dsp/excitationspectrum.h"
#include "core/dsp/spkfile.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/scenario/base/scenario.h"
#include "tests/logic/scenario/scenariofixture.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <sstream>
#include <stdexcept>

using OstTest::sqlite;

namespace {

class ExcitationRepoTest : public OstTest::ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        Tav::ScenarioDbManager::createSchema(db);
        manager->createScenarioRow();
        scenario = manager->scenario();
        scenario->reload();
        repo = scenario->excitationRepo();
    }

    Tav::Scenario *scenario = nullptr;
    Tav::ExcitationRepo *repo = nullptr;
};

// Four bins from 0 to half the sample rate. The step is an angular frequency: pi * 48000 / 3 rad/s
// is 8000 Hz, so the bins lie at 0, 8000, 16000 and 24000 Hz.
const Ost::FrequencyGrid excitationUserGrid{48000.0, 4, M_PI * 48000.0 / 3.0, 0.0};

QByteArray excitationSpkBytes(const Ost::CxFloatVector &values)
{
    auto stream = std::make_shared<std::ostringstream>();
    // The writer is a temporary and gone after this statement, so its output is complete before
    // str() is read.
    Ost::SpkWriter(stream, excitationUserGrid, 1).writeData(values);
    const std::string bytes = stream->str();
    return QByteArray(bytes.data(), int(bytes.size()));
}

// |X|² at the bin nearest to f.
double excitationPowerAt(const Ost::ExcitationSpectrum &s, double hz)
{
    // The frequency is turned into rad/s to fit the step. With a step of 8000 Hz, 10000 Hz gives
    // 1.25 and so bin 1.
    const auto bin = std::size_t(std::lround(2.0 * M_PI * hz / s.grid.step));
    return std::norm(std::complex<double>(s.spectrum.at(bin)));
}

} // namespace

TEST_F(ExcitationRepoTest, BuiltInSpectra)
{
    EXPECT_EQ(repo->names(), (QStringList{"EIA 426b", "IEC 268-1 progr", "IEC 268-16 female",
                                          "IEC 268-16 male", "Pink Noise"}));
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::defaultGrid();
    for (int id = 0; id < 5; ++id) {
        SCOPED_TRACE(id);
        const auto s = repo->spectrum(id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s, repo->spectrum(id));
        ASSERT_EQ(s->spectrum.size(), grid.binCount);
        EXPECT_EQ(s->grid.sampleRate, grid.sampleRate);
        EXPECT_NEAR(s->grid.step, grid.step, 1e-9);
        EXPECT_EQ(s->energy, Ost::ExcitationSpectrum::energyOf(s->spectrum));
        EXPECT_GT(s->energy, 0.0);
        if (id > 0)
            EXPECT_NE(s->spectrum, repo->spectrum(id - 1)->spectrum);
    }
    // Pink noise: 3 dB less power per octave inside its band, little below 20 Hz.
    const Ost::ExcitationSpectrum &pink = *repo->spectrum(4);
    // Power falls as 1/f: 3 dB is a factor of about 2, so an octave up halves it and an octave
    // down doubles it.
    EXPECT_NEAR(excitationPowerAt(pink, 2000.0) / excitationPowerAt(pink, 1000.0), 0.5, 0.01);
    EXPECT_NEAR(excitationPowerAt(pink, 500.0) / excitationPowerAt(pink, 1000.0), 2.0, 0.02);
    // By 1/f alone, 6 Hz would have 10 times the power of 60 Hz.
    EXPECT_LT(excitationPowerAt(pink, 6.0) / excitationPowerAt(pink, 60.0), 0.01);
    // 5 follows the last built-in id, and 999 is the last id before the user range.
    for (int id : {5, 999, -1})
        EXPECT_THROW(repo->spectrum(id), std::out_of_range) << id;
}

TEST_F(ExcitationRepoTest, UserSpectraAreReadOnceUntilTheCacheIsCleared)
{
    const Ost::CxFloatVector first{{0.0f, 0.0f}, {1.0f, 2.0f}, {-0.5f, 0.25f}, {3.0f, 0.0f}};
    const int id =
        scenario->excitationModel()->insertMeasurement("user", excitationSpkBytes(first), 0.0, 2.83);
    ASSERT_GT(id, 0);
    const auto s = repo->spectrum(1000 + id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->spectrum, first);
    EXPECT_EQ(s->grid.binCount, 4u);
    EXPECT_DOUBLE_EQ(s->grid.step, excitationUserGrid.step);
    // The sum of |X|² over the bins: 0 + (1 + 4) + (0.25 + 0.0625) + 9 = 14.3125.
    EXPECT_DOUBLE_EQ(s->energy, 1.0 + 4.0 + 0.25 + 0.0625 + 9.0);

    // A changed row is not read again until the cache is cleared.
    const Ost::CxFloatVector second{{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}};
    sqlite(file, QString("UPDATE excitation_spectra SET spk = x'%1' WHERE id = %2;")
                     .arg(QString::fromLatin1(excitationSpkBytes(second).toHex()))
                     .arg(id));
    EXPECT_EQ(repo->spectrum(1000 + id), s);
    repo->clearCache();
    const auto again = repo->spectrum(1000 + id);
    // s still holds the old object, so a new one cannot reuse its address.
    ASSERT_NE(again, s);
    EXPECT_EQ(again->spectrum, second);

    // A missing row gives the empty response's spectrum, cached as well.
    const auto missing = repo->spectrum(1000 + id + 1);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->spectrum.empty());
    EXPECT_EQ(missing->grid.sampleRate, 48000.0);
    EXPECT_EQ(repo->cachedCount(), 2);
    EXPECT_EQ(repo->spectrum(1000 + id + 1), missing);
}

TEST_F(ExcitationRepoTest, ABuiltInFileThatDoesNotReadEndsTheProgram)
{
    // The first file present but not .spk, the others absent.
    ASSERT_TRUE(QDir().mkpath(path("spectra")));
    QFile broken(path("spectra/eia-426b-6s-48khz.spk"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no spk");
    broken.close();
    // This style starts the test program afresh for the child instead of only forking, which
    // matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The constructor alone ends the process; no spectrum has to be asked for.
    EXPECT_DEATH({ Tav::ExcitationRepo unreadable(path("spectra"), scenario->excitationModel()); },
                 "Failed reading SPK for Excitation Spectrum");
}
