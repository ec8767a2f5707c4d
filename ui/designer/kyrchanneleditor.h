#pragma once

// Routing of a Kyr amplifier preset's outputs to its up to six hardware outputs, each with phase inversion
// (device/hardwareoutput[i]/output-map and phase-inversion). Hardware outputs the preset lacks are hidden.

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;
class UiPresetConnector;

namespace Ost {
class DPreset;
}

class KyrChannelEditor : public QWidget
{
    Q_OBJECT

public:
    static constexpr int hardwareOutputCount = 6;

    explicit KyrChannelEditor(QWidget *parent = nullptr);
    ~KyrChannelEditor() override;

    void setPreset(Ost::DPreset *preset);
    void refill();

    const QList<QComboBox *> &routingBoxes() const { return m_boxes; }
    const QList<QToolButton *> &phaseButtons() const { return m_phaseButtons; }
    const QList<QLabel *> &labels() const { return m_labels; }

private:
    QList<QComboBox *> m_boxes;
    QList<QToolButton *> m_phaseButtons;
    QList<QLabel *> m_labels;
    UiPresetConnector *m_connector = nullptr;
    Ost::DPreset *m_preset = nullptr;
};
