/*
 * Declares an editor tree of three levels: LimiterEditor holds two peak and two RMS group editors,
 * and each group holds one threshold component. Impedance and maximum power have setters on the
 * groups and on the component, with matching setGroups methods at the top. Each group takes its
 * own preset and limiter address. As the address changes the group gets a new connector, and the
 * subclass attaches its widgets to it through bindWidgets, so a group has nothing to edit before
 * both are set.
 */
#pragma once

// The limiter settings of one output: speaker impedance, amplifier gain, maximum power, DAC level, limiter
// type, and four group editors bound to the output's band limiters or to its single peak and RMS limiter.
// Each group editor shows its threshold in watts with the matching voltage and dBu level at the speaker
// impedance. GUI thread.

#include "core/preset/tiaddr.h"
#include "ui/editing/abstractpresetvalueeditor.h"
#include "ui/editing/uipresetconnector.h"

#include <QGroupBox>
#include <QList>
#include <QPointer>

class CautiousComboBox;
class CautiousDoubleSpinBox;
class EqEditor;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;

namespace Ost {
class DPreset;
struct AmplifierCharacteristic;
} // namespace Ost

// To its users the component is an editor of a single number, although three boxes show it. The
// quantities are tied by U = sqrt(P * R): 100 W at 8 ohm is about 28.3 V, or about 31.2 dBu, with
// 0 dBu at 0.775 V.
class LimiterThresholdComponent : public AbstractPresetValueEditor
{
    Q_OBJECT

public:
    explicit LimiterThresholdComponent(QWidget *parent = nullptr);
    ~LimiterThresholdComponent() override;

    // Values come in as a QVariant but leave value() as a double, so what is passed in has to
    // convert to a number.
    void setValue(const QVariant &value) override;
    void setRange(double min, double max) override;
    double value() const override;

    // Ohm.
    void setImpedance(double impedance);
    // W.
    void setMaxPower(double maxPower);
    void setPeak(bool peak);

    double impedance() const { return m_impedance; }
    double maxPower() const { return m_maxPower; }
    bool isPeak() const { return m_peak; }
    CautiousDoubleSpinBox *wattBox() const { return m_wattBox; }
    CautiousDoubleSpinBox *voltBox() const { return m_voltBox; }
    CautiousDoubleSpinBox *dbuBox() const { return m_dbuBox; }

public Q_SLOTS:
    void onWattBoxChanged(double watts);

private:
    void updateDisplay();
    void checkMaxPower();

    // Stands in until setImpedance is called. It is not zero, so a division by it stays finite,
    // but at this impedance even 1 W matches about 1000 V.
    double m_impedance = 999999.0;
    // Zero until setMaxPower is called, so maxPower() alone cannot tell an unset maximum from one
    // of 0 W.
    double m_maxPower = 0.0;
    bool m_peak = false;
    // The three boxes have no default here, so the constructor must set them before a getter hands
    // them out.
    CautiousDoubleSpinBox *m_wattBox;
    CautiousDoubleSpinBox *m_voltBox;
    CautiousDoubleSpinBox *m_dbuBox;
};

// What the peak and RMS group editors share: the preset, the limiter address, the connector replaced with
// each address, the sidechain EQ editor and the threshold.
class LimiterGroupEditorBase : public QGroupBox
{
    Q_OBJECT

public:
    ~LimiterGroupEditorBase() override;

    void setPreset(Ost::DPreset *preset);
    // A pointer obtained from connector() earlier must not be kept across this call, because the
    // connector belongs to one address.
    void setAddress(const Ost::TIAddr &limiter);
    void setImpedance(double impedance);
    void setMaxPower(double maxPower);

    Ost::TIAddr address() const { return m_address; }
    // Null before the first connector exists and again once it is destroyed, so callers have to
    // check it.
    UiPresetConnector *connector() const { return m_connector; }
    LimiterThresholdComponent *thresholdBox() const { return m_threshold; }
    EqEditor *eqEditor() const { return m_eqEditor; }
    QLabel *inactiveLabel() const { return m_inactiveLabel; }

protected:
    // The class is abstract, so only subclasses use this. bindWidgets cannot reach a subclass from
    // inside this constructor; binding has to wait until the whole object is built.
    explicit LimiterGroupEditorBase(QWidget *parent);
    // The widgets of the editor's own table, bound through the new connector.
    virtual void bindWidgets(UiPresetConnector *connector) = 0;

    // The group's rules; T is the output's limiter type, B the limiter's index.
    UiPresetConnector::ElementState groupState(const UiPresetConnector::PresetProxy &proxy) const;
    // The state rules are const and get their preset access as a proxy, so asking for a state does
    // not alter the editor.
    UiPresetConnector::ElementState sidechainState(const UiPresetConnector::PresetProxy &proxy) const;
    UiPresetConnector::ElementState mainAreaState(const UiPresetConnector::PresetProxy &proxy) const;
    UiPresetConnector::ElementState inactiveLabelState(const UiPresetConnector::PresetProxy &proxy) const;
    UiPresetConnector::ElementState bandFilterState(const UiPresetConnector::PresetProxy &proxy) const;
    UiPresetConnector::ElementState presetTypeState(const UiPresetConnector::PresetProxy &proxy) const;
    UiPresetConnector::ElementState attackState(const UiPresetConnector::PresetProxy &proxy) const;
    int limiterType(const UiPresetConnector::PresetProxy &proxy) const;

    // A plain pointer that, unlike m_connector, does not turn null when its object is destroyed.
    Ost::DPreset *m_preset = nullptr;
    Ost::TIAddr m_address;
    QPointer<UiPresetConnector> m_connector;
    int m_presetTypeId = 0;
    QLabel *m_inactiveLabel;
    LimiterThresholdComponent *m_threshold;
    EqEditor *m_eqEditor;
};

// Adds lookahead, attack, release and hold time, and one frequency and quality pair, to the shared
// threshold and EQ editor.
class PeakLimiterEditor : public LimiterGroupEditorBase
{
    Q_OBJECT

public:
    explicit PeakLimiterEditor(QWidget *parent = nullptr);
    ~PeakLimiterEditor() override;

protected:
    // Runs for each new connector, not once per editor, so it must cope with widgets that were
    // bound before.
    void bindWidgets(UiPresetConnector *connector) override;

private:
    QWidget *m_mainEditor;
    QCheckBox *m_lookahead;
    CautiousDoubleSpinBox *m_attack;
    CautiousDoubleSpinBox *m_release;
    CautiousDoubleSpinBox *m_holdTime;
    CautiousDoubleSpinBox *m_eqFrequency;
    CautiousDoubleSpinBox *m_eqQuality;
    QLabel *m_lookaheadLabel;
    QLabel *m_attackLabel;
    QLabel *m_releaseLabel;
    QLabel *m_holdTimeLabel;
    QLabel *m_eqFrequencyLabel;
    QLabel *m_eqQualityLabel;
};

// Its timing differs from the peak editor: a time constant and a release rate take the place of
// attack, release and hold, and there is no lookahead.
class RmsLimiterEditor : public LimiterGroupEditorBase
{
    Q_OBJECT

public:
    explicit RmsLimiterEditor(QWidget *parent = nullptr);
    ~RmsLimiterEditor() override;

protected:
    void bindWidgets(UiPresetConnector *connector) override;

private:
    QWidget *m_widget;
    CautiousDoubleSpinBox *m_timeconstant;
    CautiousDoubleSpinBox *m_releaserate;
    CautiousDoubleSpinBox *m_eqFrequency;
    CautiousDoubleSpinBox *m_eqQuality;
    QLabel *m_releaserateLabel;
    QLabel *m_eqFrequencyLabel;
    QLabel *m_eqQualityLabel;
};

class LimiterEditor : public QWidget
{
    Q_OBJECT

public:
    // The characteristic (null: none known) and the preset are not owned.
    LimiterEditor(Ost::AmplifierCharacteristic *characteristic, Ost::DPreset *preset, int output,
                  QWidget *parent = nullptr);
    ~LimiterEditor() override;

    void bindLimiters();
    void refresh();

    Ost::TIAddr outputAddress() const { return m_output; }
    PeakLimiterEditor *peakLFGroup() const { return m_peakLF; }
    PeakLimiterEditor *peakHFGroup() const { return m_peakHF; }
    RmsLimiterEditor *rmsLFGroup() const { return m_rmsLF; }
    RmsLimiterEditor *rmsHFGroup() const { return m_rmsHF; }

private:
    // The handlers are ordinary private methods, not slots, so they have to be connected by member
    // pointer; SLOT() would not find them.
    void onImpedanceChanged(double impedance);
    void onGainChanged(double gain);
    void onTypeChanged(int index);
    void updateTypeTitles(int index);
    void onPowerChanged(double watts);
    // Takes dBu where onPowerChanged takes watts. The scales differ: doubling the power raises the
    // level by only about 3 dB.
    void onDacOutChanged(double levelDbu);
    void onPresetValueChanged(const Ost::TIAddr &address);
    void updateMaxPowerFromImpedance();
    void updateCompatNote();
    void updateControllerWarning();
    void updateTotalGain();
    void showDacOut();
    double maxLevelDbu() const;
    void setGroupsImpedance(double impedance);
    void setGroupsMaxPower(double watts);
    bool hasLoadTable() const;
    bool isUnknownCharacteristic() const;
    int physicalIndex() const;

    // May be null, so check it before each use.
    Ost::AmplifierCharacteristic *m_characteristic;
    Ost::DPreset *m_preset;
    Ost::TIAddr m_output;
    QPointer<UiPresetConnector> m_connector;
    // A flag and not a counter: if nested steps both set it, the inner one clears it for the outer
    // one too.
    bool m_updating = false;

    CautiousDoubleSpinBox *m_impedance;
    CautiousDoubleSpinBox *m_gain;
    CautiousDoubleSpinBox *m_power;
    QLabel *m_powerLabel;
    CautiousDoubleSpinBox *m_dacOut;
    QDoubleSpinBox *m_totalGain;
    CautiousComboBox *m_type;
    QLabel *m_compatNote;
    QCheckBox *m_userControllable;
    QLabel *m_controllerWarning;
    PeakLimiterEditor *m_peakLF;
    PeakLimiterEditor *m_peakHF;
    RmsLimiterEditor *m_rmsLF;
    RmsLimiterEditor *m_rmsHF;
};
