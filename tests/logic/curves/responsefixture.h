#pragma once

// Presets of the built-in descriptions under the context of a real project database in a temporary folder,
// measurements stored in it, and the scipy oracle for the filter products.

#include "core/dsp/biquadfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/treeitem.h"
#include "logic/curves/curvecalculatorbase.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/dsp/scipyoracle.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace OstTest {

using Values = std::vector<std::complex<double>>;

inline Ost::TIAddr output(int n)
{
    return Ost::TIAddr{"device", "output", n};
}

class ResponseFixture : public PersistenceTest
{
protected:
    ResponseFixture() : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()) {}

    void SetUp() override
    {
        PersistenceTest::SetUp();
        manager = Tav::DbManager::openWorkingProject(&repository, nullptr);
        model = manager->measurementModel();
        preset = makePreset(6500);
    }

    void TearDown() override
    {
        preset.reset();
        manager.reset();
        PersistenceTest::TearDown();
    }

    std::unique_ptr<Ost::DPreset> makePreset(int presetTypeId)
    {
        std::unique_ptr<Ost::DPreset> p(repository.createPreset(6500));
        p->setPresetTypeId(presetTypeId);
        p->setContext(manager->presetContext());
        return p;
    }

    // Stores the response as a measurement measured at volts; its id.
    int storeMeasurement(const Ost::SampledResponse &response, double volts)
    {
        if (model->addMeasurement(QStringLiteral("m"), response) < 0)
            ADD_FAILURE() << "measurement not stored";
        const int id = sqlite(manager->databaseName(), "SELECT max(id) FROM measurements;").toInt();
        sqlite(manager->databaseName(),
               QStringLiteral("UPDATE measurements SET measurement_voltage=%1 WHERE id=%2;").arg(volts).arg(id));
        return id;
    }

    void set(const Ost::TIAddr &base, std::initializer_list<std::pair<const char *, QVariant>> values)
    {
        for (const auto &v : values)
            preset->setValue(base.child(QLatin1String(v.first)), v.second);
    }

    // The taps, stored last tap first as the "fir" item keeps them.
    void storeFirTaps(const Ost::TIAddr &out, const std::vector<float> &taps)
    {
        Ost::FloatVector stored(taps.crbegin(), taps.crend());
        preset->item(out.child(QStringLiteral("fir")))->setValue(QVariant::fromValue(stored));
    }

    Tav::DCRUniversal repository;
    std::unique_ptr<Tav::DbManager> manager;
    Tav::DefaultFlatMeasurementListModel *model = nullptr;
    std::unique_ptr<Ost::DPreset> preset;
};

// Requests the calculator and waits for its announcement.
inline bool completes(Tav::CurveCalculator &c)
{
    QSignalSpy completed(&c, &Tav::CurveCalculator::resultCompleted);
    c.request();
    return completed.wait(20000);
}

// A response of distinct smooth values on the grid.
inline Ost::SampledResponse speakerLike(const Ost::FrequencyGrid &grid)
{
    Ost::SampledResponse r;
    r.grid = grid;
    r.values.resize(grid.binCount);
    for (std::size_t i = 0; i < r.values.size(); ++i) {
        const double x = double(i) / double(grid.binCount);
        r.values[i] = std::polar(float(0.2 + x), float(-40.0 * x));
    }
    return r;
}

// The response of every active item's second-order sections at the normalised frequencies w (rad/sample), by
// scipy's sosfreqz.
inline Values sectionsOracleAtW(const QList<Ost::TreeItem *> &items, double fs, const QJsonArray &w)
{
    std::vector<std::unique_ptr<Ost::Filter>> filters;
    std::vector<const Ost::BiquadFilter *> sections;
    for (const Ost::TreeItem *item : items) {
        if (!item->childValue(QStringLiteral("active")).toBool())
            continue;
        filters.push_back(Ost::makeFilterFromItem(item, fs));
        EXPECT_TRUE(filters.back()->appendSections(sections));
    }
    if (sections.empty())
        return Values(std::size_t(w.size()), 1.0);
    QJsonArray sos;
    for (const Ost::BiquadFilter *s : sections) {
        const Ost::BiquadCoefficients &c = s->coefficients();
        for (double v : {c.b0, c.b1, c.b2, 1.0, c.a1, c.a2})
            sos.append(v);
    }
    return runComplexOracle(QStringLiteral("sosfreqz"), QJsonObject{{"sos", sos}, {"w", w}});
}

// The same at the grid's bins.
inline Values sectionsOracle(const QList<Ost::TreeItem *> &items, double fs, const Ost::FrequencyGrid &grid,
                             std::size_t bins)
{
    QJsonArray w;
    for (std::size_t i = 0; i < bins; ++i)
        w.append(double(i) * grid.step / fs);
    return sectionsOracleAtW(items, fs, w);
}

// The same at frequencies in Hz.
inline Values sectionsOracleAt(const QList<Ost::TreeItem *> &items, double fs, const std::vector<double> &hz)
{
    QJsonArray w;
    for (double f : hz)
        w.append(boost::math::double_constants::two_pi * f / fs);
    return sectionsOracleAtW(items, fs, w);
}

// numpy's rfft of the taps zero-padded to the transform of the grid.
inline Values firOracle(const std::vector<float> &taps, const Ost::FrequencyGrid &grid)
{
    QJsonArray x;
    for (std::size_t i = 0; i < 2 * (grid.binCount - 1); ++i)
        x.append(i < taps.size() ? double(taps[i]) : 0.0);
    return runComplexOracle(QStringLiteral("rfft"), QJsonObject{{"x", x}});
}

// float32 results: 1e-5 of the value, and 1e-6 of the peak for bins deep in a stop band.
inline void expectClose(const Ost::CxFloatVector &ours, const Values &ref, const char *what)
{
    ASSERT_EQ(ours.size(), ref.size()) << what;
    double peak = 0.0;
    for (const auto &v : ref)
        peak = std::max(peak, std::abs(v));
    for (std::size_t i = 0; i < ref.size(); ++i)
        ASSERT_LE(std::abs(std::complex<double>(ours[i]) - ref[i]), 1e-5 * std::abs(ref[i]) + 1e-6 * peak)
            << what << ", bin " << i << ": " << ours[i] << " against " << ref[i];
}

} // namespace OstTest
