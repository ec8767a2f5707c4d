/*
 * Lets the user edit an axis range in two spin boxes laid over its scale widget. An event filter
 * on the scale and both boxes places, shows and hides them. A value change moves the other box's
 * bound and emits limitsChanged; the plot's scale is not set here, so a listener must do that.
 * showEditors first loads the interval the plot currently shows.
 */
#include "ui/plots/axisadjuster.h"

#include "ui/kit/guihelpers.h"

#include <qwt_interval.h>
#include <qwt_plot.h>
#include <qwt_scale_widget.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

AxisAdjuster::AxisAdjuster(int axisId, double minimum, double maximum, double step, QwtPlot *plot)
    : QObject(plot), m_scaleWidget(plot->axisWidget(axisId)), m_plot(plot), m_axisId(axisId), m_minimum(minimum),
      m_maximum(maximum), m_step(step), m_hiBox(new QDoubleSpinBox(m_scaleWidget)),
      m_loBox(new QDoubleSpinBox(m_scaleWidget))
{
    m_scaleWidget->installEventFilter(this);
    m_hiBox->installEventFilter(this);
    m_loBox->installEventFilter(this);
    // Decimals follow the step: 0.01 gives 2, 0.5 gives 1, 10 gives 0. A step of zero yields
    // infinity and falls back to 0.
    const double digits = std::ceil(-std::log10(step));
    const int decimals = std::isfinite(digits) ? std::max(0, int(std::lround(digits))) : 0;
    for (QDoubleSpinBox *box : {m_hiBox, m_loBox}) {
        box->setDecimals(decimals);
        box->setSingleStep(step);
    }
    // Each bound builds on the other box's value. With limits -20 to 20 and step 1, the upper box
    // stays at 0, the lower is pushed to -1, and the upper's minimum becomes 0.
    m_hiBox->setMaximum(maximum);
    m_loBox->setMaximum(m_hiBox->value() - step);
    m_hiBox->setMinimum(m_loBox->value() + step);
    m_loBox->setMinimum(minimum);
    m_hiBox->hide();
    m_loBox->hide();
    m_scaleWidget->setFocusPolicy(Qt::ClickFocus);
    // Connected last, so the setup above emits no limitsChanged.
    connect(m_hiBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AxisAdjuster::setHiLimit);
    connect(m_loBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AxisAdjuster::setLoLimit);
    connect(m_hiBox, &QDoubleSpinBox::editingFinished, this, &AxisAdjuster::editedByUser);
    connect(m_loBox, &QDoubleSpinBox::editingFinished, this, &AxisAdjuster::editedByUser);
}

bool AxisAdjuster::editorsShown() const
{
    // isHidden reflects the explicit hide, so the answer holds even while the plot is off screen.
    return !m_loBox->isHidden();
}

void AxisAdjuster::setHiLimit(double hiLimit)
{
    m_loBox->setMaximum(hiLimit - m_step);
    emit limitsChanged(m_loBox->value(), hiLimit);
}

void AxisAdjuster::setLoLimit(double loLimit)
{
    m_hiBox->setMinimum(loLimit + m_step);
    emit limitsChanged(loLimit, m_hiBox->value());
}

void AxisAdjuster::showEditors()
{
    const QwtInterval interval = m_plot->axisInterval(m_axisId);
    // The boxes round, so an interval finer than their decimals counts as changed on each opening.
    if (interval.minValue() != m_loBox->value() || interval.maxValue() != m_hiBox->value()) {
        {
            // The boxes too: their slots would put the other box's bound a step away from a value not yet
            // set, and clamp a range narrower than one step.
            const QSignalBlocker quiet(this), quietHi(m_hiBox), quietLo(m_loBox);
            // Bounds first: the old ones would clamp the new values (a reload below the old range).
            m_loBox->setMaximum(std::max(interval.maxValue() - m_step, interval.minValue()));
            // For a range narrower than a step the interval's own ends win: 2 to 2.4 with step 0.5
            // gives bounds 2 and 2.4.
            m_hiBox->setMinimum(std::min(interval.minValue() + m_step, interval.maxValue()));
            m_hiBox->setValue(interval.maxValue());
            m_loBox->setValue(interval.minValue());
        }
        // Sent once, after the blockers have gone out of scope.
        emit limitsChanged(interval.minValue(), interval.maxValue());
    }
    m_hiBox->show();
    m_loBox->show();
    updateEditedFlag();
}

void AxisAdjuster::hideEditors()
{
    m_hiBox->hide();
    m_loBox->hide();
    updateEditedFlag();
}

void AxisAdjuster::updateEditedFlag()
{
    // Reads the box state, so it must run after show or hide.
    OstGui::setBoolFlagProperty(m_scaleWidget, "isEdited", m_hovered || !m_loBox->isHidden());
}

bool AxisAdjuster::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == m_scaleWidget) {
            m_hiBox->setFixedWidth(m_scaleWidget->width());
            m_loBox->setFixedWidth(m_scaleWidget->width());
        }
        m_hiBox->move(0, 0);
        m_loBox->move(0, m_scaleWidget->height() - m_loBox->height());
        break;
    case QEvent::FocusOut: {
        // Moving between the boxes and the scale keeps them open; no focus widget at all hides
        // them.
        const QWidget *now = QApplication::focusWidget();
        if (now != m_hiBox && now != m_loBox && now != m_scaleWidget)
            hideEditors();
        break;
    }
    case QEvent::MouseButtonPress:
        if (watched == m_scaleWidget && m_plot->isEnabled()) {
            const QPoint at = static_cast<QMouseEvent *>(event)->pos();
            // The boxes' areas are excluded even while they are hidden.
            if (m_scaleWidget->rect().contains(at) && !m_hiBox->geometry().contains(at)
                && !m_loBox->geometry().contains(at)) {
                if (m_loBox->isHidden())
                    showEditors();
                else
                    hideEditors();
            }
        }
        break;
    case QEvent::Enter:
        if (watched == m_scaleWidget && m_plot->isEnabled()) {
            m_hovered = true;
            OstGui::setBoolFlagProperty(m_scaleWidget, "isEdited", true);
        }
        break;
    case QEvent::Leave:
        // Works on a disabled plot too, so the hover flag cannot stick.
        if (watched == m_scaleWidget) {
            m_hovered = false;
            OstGui::setBoolFlagProperty(m_scaleWidget, "isEdited", !m_loBox->isHidden());
        }
        break;
    default:
        break;
    }
    // Events are only observed and still reach their widgets.
    return false;
}
