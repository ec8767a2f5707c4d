/*
 * Replaces the tracker's position text with the frequency, gain and type of the active marker's
 * EQ, worded by a subclass through eqTrackerString().
 */
#include "ui/plots/eqguiplotpicker.h"

#include "ui/plots/eqgui.h"
#include "ui/plots/eqmarker.h"
#include "ui/plots/treetableroles.h"

#include <qwt_text.h>

#include <QAbstractItemModel>

EqGuiPlotPicker::EqGuiPlotPicker(EqGui *plot) : StylablePlotPicker(plot->canvas()), m_plot(plot)
{
    setTrackerMode(QwtPicker::AlwaysOn);
    plot->setPicker(this);
}

QwtText EqGuiPlotPicker::trackerTextF(const QPointF &position) const
{
    QwtText text = StylablePlotPicker::trackerTextF(position);
    const EqMarker *marker = m_plot->activeMarker();
    const QAbstractItemModel *model = m_plot->model();
    // Frequency and gain come from the model, so a drag without live writing shows the old values
    // until release.
    if (marker && model) {
        const double frequency = model->index(marker->eqRow(), 2).data(Qt::EditRole).toDouble();
        const double gain = model->index(marker->eqRow(), 3).data(Qt::EditRole).toDouble();
        text.setText(eqTrackerString(frequency, gain, marker->eqType()), QwtText::PlainText);
    }
    return text;
}
