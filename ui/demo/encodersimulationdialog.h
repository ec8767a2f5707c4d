#pragma once

// Turns the two simulated rotary encoders of a Weq demo device: the current positions in two combo boxes, set
// on OK, the device then following them. GUI thread.

#include <QDialog>
#include <QPointer>

class QComboBox;
class QDialogButtonBox;

namespace Tav {
class WeqMockDevice;
}

class EncoderSimulationDialog : public QDialog
{
    Q_OBJECT
public:
    // The device is not owned; once it is deleted, OK sets nothing.
    explicit EncoderSimulationDialog(Tav::WeqMockDevice *device, QWidget *parent = nullptr);
    ~EncoderSimulationDialog() override;

    QComboBox *encoder1Box() const { return m_encoder1; }
    QComboBox *encoder2Box() const { return m_encoder2; }

public Q_SLOTS:
    void accept() override;

private:
    QPointer<Tav::WeqMockDevice> m_device;
    QComboBox *m_encoder1;
    QComboBox *m_encoder2;
    QDialogButtonBox *m_buttonBox;
};
