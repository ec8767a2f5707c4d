#pragma once

// The facts of one loudspeaker measurement of the project under an output's measurement selector: sampling
// rate, samples, impulse start and centre, its editable voltage, and whether it is fit for FIR design.

#include <QFrame>

class QDoubleSpinBox;
class QLabel;

namespace Ost {
class DPreset;
}
namespace Tav {
class MeasurementListModel;
}

class MeasurementInfoDisplay : public QFrame
{
    Q_OBJECT

public:
    MeasurementInfoDisplay(Tav::MeasurementListModel *measurements, Ost::DPreset *preset, QWidget *parent = nullptr);

    QLabel *statusIcon() const { return m_statusIcon; }
    QLabel *samplingRateLabel() const { return m_samplingRateLabel; }
    QLabel *samplesLabel() const { return m_samplesLabel; }
    QLabel *impulseStartLabel() const { return m_impulseStartLabel; }
    QLabel *offsetLabel() const { return m_offsetLabel; }
    QDoubleSpinBox *voltageBox() const { return m_voltageBox; }
    // The resource the status icon shows.
    const QString &statusPicture() const { return m_statusPicture; }

public Q_SLOTS:
    void setMeasurementRow(int row);
    void setMeasurementDistance(double distanceMs);

private:
    void updateDisplay();
    void setStatus(const QString &picture);
    void onVoltageEdited(double volts);
    void onVoltageChanged(int id, double volts);

    Tav::MeasurementListModel *m_measurements;
    Ost::DPreset *m_preset;
    double m_distanceMs = 0.0;
    int m_id = 0;
    double m_sampleRate = 48000.0;
    quint64 m_samples = 8193;
    double m_offsetMs = 0.0;
    double m_impulseStartMs = 0.0;
    bool m_loading = false;
    QString m_statusPicture;

    QLabel *m_statusIcon;
    QLabel *m_samplingRateLabel;
    QLabel *m_samplesLabel;
    QLabel *m_impulseStartLabel;
    QLabel *m_offsetLabel;
    QDoubleSpinBox *m_voltageBox;
};
