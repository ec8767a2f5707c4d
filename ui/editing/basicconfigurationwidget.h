/*
 * Declares a configuration tab whose widgets come as single members for the preset as a whole and
 * as lists for those that exist per output. The protected overrides plug the tab into
 * AbstractConfigurationWidget, the private slots take the user's edits, and the public accessors
 * hand the widgets to other code. Bool members keep state between calls, among them a guard that
 * stops the distance boxes from answering each other's changes.
 */
#pragma once

// The designer's "Speakers" tab: per output the measurement, the pre-FIR delay, the channel metadata and the
// channel EQ; for the preset the microphone distance, the automatic pre-FIR delay, the sampling rate (type
// 4000 only) and the preset metadata. GUI thread.

#include "ui/editing/abstractconfigurationwidget.h"

#include <QList>
#include <QPointer>

// Forward declarations are enough because the header only names pointers to these types. Code that
// calls a method on a widget returned by an accessor needs that widget's own header.
class CautiousComboBox;
class CautiousDoubleSpinBox;
class DelayEditor;
class EqEditor;
class MeasurementInfoDisplay;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UiPresetConnector;

namespace Tav {
class DeviceStringValidator;
class MeasurementListModel;
class SystemIdValidator;
} // namespace Tav

class BasicConfigurationWidget : public AbstractConfigurationWidget
{
    Q_OBJECT

public:
    // c = 331.3 * sqrt(1 + 20 / 273.15), m/s.
    static const double speedOfSound;

    // Both functions return a reference, so the lists behind them must outlive the call; a
    // definition returning a local list would leave callers with a dangling reference.
    static const QList<Ost::TIAddr> &copyValuePatterns();
    static const QList<Ost::TIAddr> &copyItemPatterns();

    explicit BasicConfigurationWidget(AbstractPresetManager *manager, QWidget *parent = nullptr);
    ~BasicConfigurationWidget() override;

    QString tabTitle() const override;

    bool selectOutputMeasurement(int n);
    void updateMicrophoneDistanceCheck();
    void updateFullComponentId();
    void updateSamplingRateItems();
    void updateDelaySampleRates();
    void updateOddSamplesAllowed();

    // The accessors are const but yield non-const pointers, so a caller can change the widget
    // itself.
    CautiousDoubleSpinBox *distanceBoxM() const { return m_distanceM; }
    CautiousDoubleSpinBox *distanceBoxMs() const { return m_distanceMs; }
    CautiousDoubleSpinBox *distanceBoxFt() const { return m_distanceFt; }
    QPushButton *autoDelayButton() const { return m_autoDelay; }
    QLabel *samplingRateLabel() const { return m_samplingRateLabel; }
    QComboBox *samplingRateCombo() const { return m_samplingRate; }
    QLineEdit *fullComponentIdEdit() const { return m_fullComponentId; }
    DelayEditor *latencyEditor() const { return m_latency; }
    const QList<CautiousComboBox *> &measurementCombos() const { return m_measurementCombos; }
    const QList<QPushButton *> &newButtons() const { return m_newButtons; }
    const QList<QPushButton *> &cleanUpButtons() const { return m_cleanUpButtons; }
    const QList<QGroupBox *> &channelEqGroups() const { return m_channelEqGroups; }
    const QList<EqEditor *> &channelEqEditors() const { return m_channelEqEditors; }
    const QList<DelayEditor *> &preFirDelayEditors() const { return m_preFirDelays; }
    const QList<MeasurementInfoDisplay *> &infoDisplays() const { return m_infoDisplays; }

protected:
    void buildOutputPage(QWidget *page, int output) override;
    QWidget *buildGeneralSection() override;
    void updateOutputPage(int output) override;
    void reload() override;
    void invalidateFirs() override;
    int blockReason() override;
    QString copyActionText() const override;
    void copyToPreset(Ost::DPreset &target) override;

private Q_SLOTS:
    void importMeasurement();
    void cleanUpMeasurements();
    void onMeasurementPicked(int row);
    // One distance is shown in three units, with a slot for each box. At the 343.2 m/s that
    // speedOfSound comes to, 1 m is about 2.91 ms or 3.28 ft.
    void onMicrophoneDistanceChanged_m(double distance_m);
    void onMicrophoneDistanceChanged_ms(double distance_ms);
    void onMicrophoneDistanceChanged_ft(double distance_ft);
    void afterOutputWidgetsInitialized() override;

private:
    void onPresetValueChanged(const Ost::TIAddr &address);
    int senderOutput() const;
    void onChannelEqChanged(int output);
    void onMeasurementsAboutToBeReset();
    void afterMeasurementsReset();

    // A QPointer turns null by itself when the connector is destroyed, so test it wherever the
    // connector could already be gone.
    QPointer<UiPresetConnector> m_connector;
    // The raw pointers have no initialiser in the class, so the constructor must set each one
    // before a method reads it; the bool flags start as false.
    Tav::MeasurementListModel *m_measurements;
    CautiousDoubleSpinBox *m_distanceM;
    CautiousDoubleSpinBox *m_distanceMs;
    CautiousDoubleSpinBox *m_distanceFt;
    QPushButton *m_autoDelay;
    QLabel *m_samplingRateLabel;
    QComboBox *m_samplingRate;
    QLineEdit *m_fullComponentId;
    DelayEditor *m_latency;
    QList<CautiousComboBox *> m_measurementCombos;
    QList<QPushButton *> m_newButtons;
    QList<QPushButton *> m_cleanUpButtons;
    QList<QGroupBox *> m_channelEqGroups;
    QList<EqEditor *> m_channelEqEditors;
    QList<DelayEditor *> m_preFirDelays;
    QList<MeasurementInfoDisplay *> m_infoDisplays;
    Tav::SystemIdValidator *m_productLineIdValidator;
    Tav::SystemIdValidator *m_componentIdValidator;
    Tav::SystemIdValidator *m_presetIdValidator;
    Tav::DeviceStringValidator *m_stringValidator;
    bool m_reloading = false;
    bool m_measurementsResetting = false;
    bool m_reloadingBeforeReset = false;
    // Set while the m box's handler moves the ft and ms boxes, so that they do not move it back.
    bool m_distanceUpdating = false;
};
