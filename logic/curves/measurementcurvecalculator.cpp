/*
 * Looks up the measurement that a preset selects for an output and shifts its frequency grid by
 * the sound's travel time to the microphone. The id and distance items are resolved at
 * construction but their values are read afresh in compute(), which stores the shifted response
 * for curve() before it reports completion.
 */
#include "logic/curves/measurementcurvecalculator.h"

#include "core/dsp/spkfile.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/persistence/measurementlistmodel.h"

#include <cmath>

namespace Tav {

// 331.3 * sqrt(1 + 0.0732) comes to about 343.2 m/s.
double speedOfSoundAt20()
{
    return 331.3 * std::sqrt(1.0 + 20.0 / 273.15);
}

namespace {

// The address ends in the id item itself, so the output's index is taken from its parent.
FullCurveId measurementId(const Ost::TIAddr &measurementIdAddress)
{
    const Ost::TIAddr output = measurementIdAddress.parent();
    return FullCurveId{FullCurveId::Measurement, FullCurveId::Output, output.isEmpty() ? -1 : output.last().index};
}

// The items were looked up at construction; a preset replaced as a whole takes them along.
const Ost::TreeItem *liveItem(const QPointer<Ost::TreeItem> &item, const char *tag)
{
    if (!item)
        throw Ost::ChildNotFoundError(QStringLiteral("device"), QLatin1String(tag));
    return item.data();
}

} // namespace

MeasurementCurveCalculator::MeasurementCurveCalculator(MeasurementListModel *model, Ost::DPreset *preset,
                                                       const Ost::TIAddr &measurementIdAddress,
                                                       const Ost::TIAddr &micDistanceAddress)
    : CurveCalculatorBase(measurementId(measurementIdAddress), preset), m_model(model), m_preset(preset),
      m_idItem(preset->item(measurementIdAddress)), m_distanceItem(preset->item(micDistanceAddress))
{
    watchedAddresses << measurementIdAddress << micDistanceAddress;
}

QList<CurveCalculator::ResultType> MeasurementCurveCalculator::resultTypes() const
{
    return {CurveResult};
}

void MeasurementCurveCalculator::compute()
{
    const int measurement = liveItem(m_idItem, "measurement-id")->value().toInt();
    // Without a measurement list (a preset outside a project) every measurement is unknown: an empty response.
    Ost::SampledResponse r = m_model ? m_model->response(measurement) : Ost::SampledResponse();
    // Id 0 skips the shift, and the distance item is then not looked at, so its loss raises no
    // error.
    if (measurement != 0) {
        const double distance = liveItem(m_distanceItem, "measurement-mic-distance")->value().toDouble();
        // Metres over metres per second give seconds: 1 m is about 2.9 ms. Only the grid is
        // replaced; the values stay as delivered by the model.
        r.grid = Ost::offsetGrid(distance / speedOfSoundAt20(), r.grid);
    }
    m_result = std::move(r);
    notifyCompleted();
}

} // namespace Tav
