#pragma once

#include <QObject>

class QDoubleSpinBox;
class QwtPlot;
class QwtScaleWidget;

// Editors of the visible range of one plot axis: a click on the axis shows a spin box for the upper limit at its
// top and one for the lower limit at its bottom; they stay at least one step apart. Moving the focus elsewhere
// hides them. The plot is the parent. GUI thread only.
class AxisAdjuster : public QObject
{
    Q_OBJECT

public:
    // minimum: the lowest lower limit; maximum: the highest upper limit.
    AxisAdjuster(int axisId, double minimum, double maximum, double step, QwtPlot *plot);

    QDoubleSpinBox *upperBox() const { return m_hiBox; }
    QDoubleSpinBox *lowerBox() const { return m_loBox; }
    bool editorsShown() const;
    void showEditors();
    void hideEditors();

signals:
    void limitsChanged(double loLimit, double hiLimit);
    void editedByUser();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void setLoLimit(double loLimit);
    void setHiLimit(double hiLimit);

private:
    void updateEditedFlag();

    QwtScaleWidget *m_scaleWidget;
    QwtPlot *m_plot;
    int m_axisId;
    double m_minimum;
    double m_maximum;
    double m_step;
    QDoubleSpinBox *m_hiBox;
    QDoubleSpinBox *m_loBox;
    bool m_hovered = false;
};
