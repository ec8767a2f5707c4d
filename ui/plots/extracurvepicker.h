#pragma once

// The "Extra Curve" panel: one measurement of the project laid over the computed curves, shifted by a gain
// and optionally multiplied by the master and room EQ bands of the shown input. GUI thread only.

#include "core/dsp/sampledresponse.h"
#include "logic/curves/fullcurveid.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;

namespace Ost {
class TIAddr;
}

namespace Tav {
class MeasurementListModel;
class SignalFlowSim;
} // namespace Tav

class ExtraCurvePicker : public QGroupBox
{
    Q_OBJECT

public:
    ExtraCurvePicker(Tav::MeasurementListModel *model, Tav::SignalFlowSim *sim, QWidget *parent = nullptr);

    // Empty while the curve is switched off, or when an EQ is to apply and the input is missing.
    Ost::SampledResponse extraCurve() const;
    void setInput(int input);
    int input() const { return m_input; }
    bool isChecked() const;
    Tav::FullCurveId curveId() const { return Tav::FullCurveId{Tav::FullCurveId::ExtraCurve, Tav::FullCurveId::Input, 0}; }

    QCheckBox *checkBox() const { return m_checkBox; }
    QComboBox *curveSelector() const { return m_curveSelector; }
    QPushButton *newButton() const { return m_newButton; }
    QDoubleSpinBox *offsetGainBox() const { return m_offsetGainBox; }
    QCheckBox *applyMasterEqBox() const { return m_applyMasterEqBox; }
    QCheckBox *applyRoomEqBox() const { return m_applyRoomEqBox; }

Q_SIGNALS:
    void curveChanged();

private:
    void importFile();
    void onSelectionChanged(int row);
    void onPresetValueChanged(const Ost::TIAddr &addr);
    void onModelAboutToBeReset();
    void afterModelReset();

    Tav::MeasurementListModel *m_model;
    Tav::SignalFlowSim *m_sim;
    int m_input = 0;
    bool m_resetting = false;
    int m_rowBeforeReset = -1;
    int m_idBeforeReset = -1;
    QCheckBox *m_checkBox;
    QComboBox *m_curveSelector;
    QPushButton *m_newButton;
    QDoubleSpinBox *m_offsetGainBox;
    QCheckBox *m_applyMasterEqBox;
    QCheckBox *m_applyRoomEqBox;
};
