/*
 * Builds the response a FIR is designed against from a measurement in two steps: the active EQ
 * items are multiplied in, then a level gain is applied unless the preset type rules it out.
 * compute() runs the steps on the measurement's own grid and keeps the result, while curveOn()
 * runs them anew on a resampled copy and stores nothing. A changed measurement voltage arrives
 * through the model's signal, and isAffectedBy() sifts the preset edits.
 */
#include "logic/curves/firsourcecurvecalculator.h"

#include "core/dsp/itemfilters.h"
#include "core/dsp/resamplenearest.h"
#include "core/preset/dpreset.h"
#include "logic/curves/curveresponse.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/presets/outputlayout.h"

#include <QDebug>

#include <cmath>

namespace Tav {

bool isOutsideOutputResponse(const Ost::TIAddr &addr)
{
    // These tags count anywhere in the path, so everything below such a branch matches;
    // "description" must be the last element.
    for (const char *tag : {"speaker-channel-meta", "band-peaklimiter", "band-rmslimiter", "speaker-protection"}) {
        if (addr.containsTag(QLatin1String(tag)))
            return true;
    }
    return !addr.isEmpty() && addr.last().tag == QLatin1String("description");
}

FirSourceCurveCalculator::FirSourceCurveCalculator(std::shared_ptr<CurveCalculator> measurement,
                                                   Ost::DPreset *preset, const Ost::TIAddr &outputAddress,
                                                   MeasurementListModel *model)
    : CurveCalculatorBase(FullCurveId{FullCurveId::PreFir, FullCurveId::Output,
                                      outputAddress.isEmpty() ? -1 : outputAddress.last().index},
                          preset),
      m_source(measurement), m_preset(preset), m_output(outputAddress),
      m_applyLevel(!preset || preset->presetTypeId() != 2100)
{
    addDependency(std::move(measurement));
    watchedAddresses << outputAddress;
    // The model may be null. With this as the context object, the connection ends when the
    // calculator is destroyed.
    if (model)
        connect(model, &MeasurementListModel::measurementVoltageChanged, this,
                [this](int rowId, double) { onMeasurementVoltageChanged(rowId); });
}

QList<CurveCalculator::ResultType> FirSourceCurveCalculator::resultTypes() const
{
    return {CurveResult, CurveOnGridResult};
}

int FirSourceCurveCalculator::measurementIdOfOutput() const
{
    const Ost::TIAddr address = m_output.child(QStringLiteral("measurement-id"));
    // 0 means no measurement, and applyOutputLevel() then skips the voltage scaling.
    return m_preset && m_preset->contains(address) ? m_preset->value(address).toInt() : 0;
}

void FirSourceCurveCalculator::onMeasurementVoltageChanged(int rowId)
{
    // The id is read from the preset at the time of the signal, so an output given another
    // measurement follows the new one.
    if (rowId == measurementIdOfOutput())
        invalidate();
}

void FirSourceCurveCalculator::compute()
{
    Ost::SampledResponse r = m_source->curve();
    applyPreFirEq(r);
    if (m_applyLevel)
        applyOutputLevel(r);
    // m_result is replaced only after both steps are done, and before dependants are told.
    m_result = std::move(r);
    notifyCompleted();
}

Ost::SampledResponse FirSourceCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    const Ost::SampledResponse source = m_source->curve();
    // Resampling comes first, so the EQs are evaluated at the target grid's own bins and only the
    // measurement is approximated by its nearest ones.
    const std::vector<std::complex<double>> resampled = Ost::resampleNearest(source.values, source.grid, grid);
    Ost::SampledResponse r;
    r.grid = grid;
    r.values.assign(resampled.begin(), resampled.end());
    applyPreFirEq(r);
    if (m_applyLevel)
        applyOutputLevel(r);
    return r;
}

void FirSourceCurveCalculator::applyPreFirEq(Ost::SampledResponse &r) const
{
    if (m_preset && !m_output.isEmpty()) {
        const Ost::TIAddr flag = m_output.child(QStringLiteral("is-eq-pre-fir"));
        // A missing flag counts as true: the EQs are left out only when the flag exists and reads
        // false.
        if (m_preset->contains(flag) && !m_preset->value(flag).toBool())
            return;
    }
    const QList<Ost::TreeItem *> eqs =
        m_preset->findItems(Ost::TIAddr::pattern({m_output, "eq", Ost::TIAddr::AnyIndex()}));
    applyItemFiltersToCurve(r.values, r.grid, r.grid.binCount, eqs, Ost::presetSampleRate(m_preset));
}

void FirSourceCurveCalculator::applyOutputLevel(Ost::SampledResponse &r) const
{
    const double levelDbu = outputMaxLevelDbuWithExtGain(*m_preset, m_output);
    // The factor is ln(10)/20, which turns decibels into an exponent of e: 6 dBu gives exp(0.691),
    // about 1.995.
    float gain = float(std::exp(levelDbu * 0.1151292546497023));
    const int measurement = measurementIdOfOutput();
    if (measurement != 0) {
        // Measured at v volts: scaled to the 0 dBu the level refers to. A measurement without a row answers
        // 0 V from the context; dividing by it would spoil every value.
        const Ost::TIAddr voltage{"context", "measurement-voltage", measurement};
        const double v = m_preset->contains(voltage) ? m_preset->value(voltage).toDouble() : 0.0;
        // At 1.5492 V the gain is halved. An infinite, NaN, zero or negative voltage leaves the
        // level gain as it is and logs a warning.
        if (std::isfinite(v) && v > 0.0)
            gain = float((0.7746 / v) * gain);
        else
            qWarning() << "Measurement voltage not usable for measurement" << measurement;
    }
    for (std::complex<float> &value : r.values)
        value *= gain;
}

bool FirSourceCurveCalculator::isAffectedBy(const Ost::TIAddr &addr)
{
    if (isOutsideOutputResponse(addr))
        return false;
    // Without the level step these two values do not enter the result.
    if (!m_applyLevel && !addr.isEmpty() &&
        (addr.last().tag == QLatin1String("extgain") || addr.last().tag == QLatin1String("maxv")))
        return false;
    // Whatever is not ruled out counts as a change: a needless computation costs time, a missed
    // one would leave a stale curve.
    return true;
}

} // namespace Tav
