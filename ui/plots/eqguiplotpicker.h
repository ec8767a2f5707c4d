#pragma once

#include "ui/plots/stylableplotpicker.h"

class EqGui;

// The picker of an EqGui: over a marker it shows that marker's EQ instead of the position.
class EqGuiPlotPicker : public StylablePlotPicker
{
    Q_OBJECT

public:
    explicit EqGuiPlotPicker(EqGui *plot);

    QwtText trackerTextF(const QPointF &position) const override;
    virtual QString eqTrackerString(double frequency, double gain, int eqType) const = 0;
    // Redraws the tracker text.
    void refresh() { updateDisplay(); }

private:
    EqGui *m_plot;
};
