#pragma once

#include "logic/curves/curvecalculatorbase.h"

#include <QPointer>

namespace Ost {
class TreeItem;
}

namespace Tav {

class MeasurementListModel;

// The measured response of the loudspeaker on one output ({Measurement, Output, n}), from the project's
// measurement list, with the microphone's time of flight recorded in the grid's offset.
class MeasurementCurveCalculator : public CurveCalculatorBase
{
    Q_OBJECT

public:
    // Both items must exist (ChildNotFoundError otherwise); n is the index of measurementIdAddress's parent.
    // The model and the preset are not owned and outlive the calculator.
    MeasurementCurveCalculator(MeasurementListModel *model, Ost::DPreset *preset,
                               const Ost::TIAddr &measurementIdAddress, const Ost::TIAddr &micDistanceAddress);

    QList<ResultType> resultTypes() const override;
    Ost::SampledResponse curve() const override { return m_result; }

protected:
    void compute() override;
    void resetResult() override { m_result = Ost::SampledResponse(); }

private:
    MeasurementListModel *m_model;
    Ost::DPreset *m_preset;
    QPointer<Ost::TreeItem> m_idItem;
    QPointer<Ost::TreeItem> m_distanceItem;
    Ost::SampledResponse m_result;
};

// Speed of sound at 20 °C, m/s.
double speedOfSoundAt20();

} // namespace Tav
