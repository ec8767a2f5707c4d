#pragma once

// The FIR settings of one output: off, generated from the crossover and target parameters below (under the
// crossover locks of the pairs the output belongs to), or imported from a text file or from a channel of
// another preset of the project. Writes through its connector, except the strategy selector and the imports,
// which write the preset directly. GUI thread only.

#include "core/preset/tiaddr.h"

#include <QWidget>

#include <optional>

class AbstractPresetManager;
class CautiousComboBox;
class CautiousDoubleSpinBox;
class CautiousSpinBox;
class EqEditor;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class UiPresetConnector;

namespace Ost {
class DPreset;
}

class CrossoverFirEditor : public QWidget
{
    Q_OBJECT

public:
    // Neither the manager nor the preset is owned; both must outlive the editor's use of them.
    CrossoverFirEditor(AbstractPresetManager *manager, Ost::DPreset *preset, int output,
                       QWidget *parent = nullptr);
    ~CrossoverFirEditor() override;

    // Strategy, latency texts, taps range, values, imported-FIR text.
    void refresh();
    // Index 0 without an active FIR, 2 for an imported one, else 1; no write.
    void updateStrategySelector();
    void updateTapsRange();
    // Both latency boxes; none shows "not computed".
    void setNominalLatency(std::optional<int> samples);
    void updateLatencyTexts();
    void updateImportedFirInfo();

    int output() const { return m_output; }
    UiPresetConnector *connector() const { return m_connector; }
    CautiousComboBox *strategySelector() const { return m_strategy; }
    QStackedWidget *optionsStack() const { return m_stack; }
    QCheckBox *lowCutOffCheckBox() const { return m_lowCutOff; }
    CautiousDoubleSpinBox *lowFrequencyBox() const { return m_lowFrequency; }
    CautiousComboBox *lowCharacteristicBox() const { return m_lowCharacteristic; }
    CautiousComboBox *lowOrderBox() const { return m_lowOrder; }
    CautiousDoubleSpinBox *highFrequencyBox() const { return m_highFrequency; }
    CautiousComboBox *highCharacteristicBox() const { return m_highCharacteristic; }
    CautiousComboBox *highOrderBox() const { return m_highOrder; }
    QLabel *allowLatencyLabel() const { return m_allowLatencyLabel; }
    CautiousDoubleSpinBox *allowLatencyBox() const { return m_allowLatency; }
    QCheckBox *equalizeMeasurementBox() const { return m_equalize; }
    CautiousComboBox *irWindowingBox() const { return m_irWindowing; }
    CautiousDoubleSpinBox *irWindowLeftParam() const { return m_leftParam; }
    CautiousComboBox *irWindowLeftType() const { return m_leftType; }
    CautiousSpinBox *smoothingBox() const { return m_smoothing; }
    CautiousSpinBox *tapsBox() const { return m_taps; }
    QLabel *targetSplLabel() const { return m_targetSplLabel; }
    CautiousDoubleSpinBox *targetSplBox() const { return m_targetSpl; }
    EqEditor *eqEditor() const { return m_eqEditor; }
    QSpinBox *latencyBox() const { return m_latency; }
    QSpinBox *latencyBox2() const { return m_latency2; }
    QLabel *importedInfoLabel() const { return m_importedInfo; }
    QPushButton *importFileButton() const { return m_importFile; }
    QPushButton *importChannelButton() const { return m_importChannel; }

private:
    void setupBindings();
    void onStrategyChanged(int index);
    void importFromFile();
    void importFromChannel();
    void finishChannelImport();
    // False, after the error box, when the FIR is longer than the device takes.
    bool acceptsTapCount(int taps);
    Ost::TIAddr firAddress() const;

    AbstractPresetManager *m_manager;
    Ost::DPreset *m_preset;
    int m_output;
    Ost::TIAddr m_base;
    UiPresetConnector *m_connector;

    CautiousComboBox *m_strategy;
    QStackedWidget *m_stack;
    QCheckBox *m_lowCutOff;
    CautiousDoubleSpinBox *m_lowFrequency;
    CautiousComboBox *m_lowCharacteristic;
    CautiousComboBox *m_lowOrder;
    CautiousDoubleSpinBox *m_highFrequency;
    CautiousComboBox *m_highCharacteristic;
    CautiousComboBox *m_highOrder;
    QLabel *m_allowLatencyLabel;
    CautiousDoubleSpinBox *m_allowLatency;
    QLabel *m_equalizeLabel;
    QCheckBox *m_equalize;
    QLabel *m_irWindowingLabel;
    CautiousComboBox *m_irWindowing;
    QLabel *m_leftTypeLabel;
    CautiousComboBox *m_leftType;
    QLabel *m_leftWidthLabel;
    CautiousDoubleSpinBox *m_leftParam;
    QLabel *m_rightTypeLabel;
    CautiousComboBox *m_rightType;
    QLabel *m_rightWidthLabel;
    CautiousDoubleSpinBox *m_rightParam;
    QCheckBox *m_useOptimizer;
    QLabel *m_smoothingLabel;
    CautiousSpinBox *m_smoothing;
    CautiousSpinBox *m_taps;
    QLabel *m_targetSplLabel;
    CautiousDoubleSpinBox *m_targetSpl;
    EqEditor *m_eqEditor;
    QSpinBox *m_latency;
    QSpinBox *m_latency2;
    QLabel *m_importedInfo;
    QPushButton *m_importFile;
    QPushButton *m_importChannel;
};
