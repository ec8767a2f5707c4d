#pragma once

// The designer's "Crossover" tab over the working preset: the crossover type, the device-wide target latency
// and SPL with their locks, the crossover controls on the pages of the inputs they serve, each input's target
// responses, and per output its FIR settings, its IIR filter list, "User Controllable Crossover" and the phase
// inversion. GUI thread only.

#include "core/preset/tiaddr.h"
#include "ui/editing/abstractconfigurationwidget.h"
#include "ui/editing/targetfreqeditor.h"

#include <QList>

class AccordeonWidget;
class CautiousComboBox;
class CautiousDoubleSpinBox;
class CrossoverControl;
class CrossoverFirEditor;
class EqEditor;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class TargetFrEqEditor;
class UiPresetConnector;
class XoverTypeListModel;

namespace Tav {
class SignalFlowSim;
}

class CrossoverConfigurationWidget : public AbstractConfigurationWidget
{
    Q_OBJECT

public:
    explicit CrossoverConfigurationWidget(AbstractPresetManager *manager, QWidget *parent = nullptr);
    ~CrossoverConfigurationWidget() override;

    QString tabTitle() const override;
    // The input tab shown; −1 without one.
    int currentInput() const;

    // What "Copy Crossover to ..." copies: values at these patterns, then whole items at these.
    static QList<Ost::TIAddr> copyValuePatterns();
    static QList<Ost::TIAddr> copyItemPatterns();
    static bool affectsCrossoverTargets(const Ost::TIAddr &address);

    XoverTypeListModel *typeModel() const { return m_typeModel; }
    CautiousComboBox *typeSelector() const { return m_typeSelector; }
    QTabWidget *inputTabs() const { return m_inputTabs; }
    const QList<QWidget *> &inputPages() const { return m_inputPages; }
    const QList<TargetFrEqEditor *> &targetEditors() const { return m_targetEditors; }
    const QList<CrossoverControl *> &crossoverControls() const { return m_controls; }
    const QList<CrossoverFirEditor *> &firEditors() const { return m_firEditors; }
    const QList<QGroupBox *> &iirBoxes() const { return m_iirBoxes; }
    const QList<EqEditor *> &iirEditors() const { return m_iirEditors; }
    const QList<QCheckBox *> &userControllableBoxes() const { return m_userControllable; }
    const QList<QPushButton *> &phaseButtons() const { return m_phaseButtons; }
    QLabel *warningLabel() const { return m_warning; }
    QLabel *latencyLabel() const { return m_latencyLabel; }
    QLabel *splLabel() const { return m_splLabel; }
    CautiousDoubleSpinBox *splBox() const { return m_splBox; }
    QPushButton *splLock() const { return m_splLock; }
    CautiousDoubleSpinBox *latencyBox() const { return m_latencyBox; }
    QPushButton *latencyLock() const { return m_latencyLock; }
    const CrossoverTargetSet &crossoverTargets() const { return m_targets; }

    void updateTargetResponses();

Q_SIGNALS:
    void currentInputChanged();

protected:
    void buildOutputPage(QWidget *page, int output) override;
    QWidget *buildGeneralSection() override;
    void updateOutputPage(int output) override;
    void reload() override;
    void afterOutputWidgetsInitialized() override;
    void invalidateFirs() override;
    void afterOutputTabsUpdated() override;
    int blockReason() override;
    QString copyActionText() const override;
    void copyToPreset(Ost::DPreset &target) override;

private:
    void onPresetValueChanged(const Ost::TIAddr &address);
    void applyDescriptionVariant();
    void updateMeasurementWarning();
    void updateLatencyAndSplTexts();
    void rebuildInputTabs();
    void updateTargetOutputStates();

    Tav::SignalFlowSim *m_signalFlow;
    UiPresetConnector *m_connector;
    XoverTypeListModel *m_typeModel;
    CautiousComboBox *m_typeSelector;
    QTabWidget *m_inputTabs;
    QList<QWidget *> m_inputPages;
    QList<QVBoxLayout *> m_inputLayouts;
    QList<AccordeonWidget *> m_accordions;
    QList<TargetFrEqEditor *> m_targetEditors;
    QList<CrossoverFirEditor *> m_firEditors;
    QList<QGroupBox *> m_iirBoxes;
    QList<EqEditor *> m_iirEditors;
    QList<QCheckBox *> m_userControllable;
    QList<QPushButton *> m_phaseButtons;
    QLabel *m_warning;
    QLabel *m_latencyLabel;
    QLabel *m_splLabel;
    CautiousDoubleSpinBox *m_splBox;
    QPushButton *m_splLock;
    CautiousDoubleSpinBox *m_latencyBox;
    QPushButton *m_latencyLock;
    QList<CrossoverControl *> m_controls;
    // The inner layout each control sits in; −1 for none.
    QList<int> m_controlPlaces;
    // A hidden child of the tab holding the controls that fit no input: its rules may show them, but they
    // are never seen.
    QWidget *m_unplacedControls = nullptr;
    CrossoverTargetSet m_targets;
};
