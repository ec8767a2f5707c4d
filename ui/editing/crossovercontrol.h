#pragma once

// The editor of one crossover pair of a preset: the frequency, characteristic and order where the pair's
// lower-band output hands over to its upper-band output, each editable only while its lock is closed, and the
// overlap compensation. The pair is /device/xover-lock[k]; the edited edge is the lower-band output's upper edge
// (its "crossover-fir" index 1). GUI thread only.

#include "core/preset/tiaddr.h"

#include <QGroupBox>
#include <QList>

class CautiousComboBox;
class CautiousDoubleSpinBox;
class FilterOrderModel;
class QPushButton;
class UiPresetConnector;

namespace Ost {
class DPreset;
}

class CrossoverControl : public QGroupBox
{
    Q_OBJECT

public:
    // The preset is not owned and must outlive the control.
    CrossoverControl(Ost::DPreset *preset, int k, QWidget *parent = nullptr);
    ~CrossoverControl() override;

    // Follows a changed output map: order list, bound addresses, reload, title.
    void rebind();
    // "Crossover lo↔hi" from the short captions of the mapped outputs.
    void updateTitle();
    // The input type of the lower-band output; 0 when it has none.
    int inputType() const;
    // The output index at output-map[which]; 0 when missing or not a number.
    int outputMap(int which) const;

    UiPresetConnector *connector() const { return m_connector; }
    FilterOrderModel *orderModel() const { return m_orderModel; }
    CautiousDoubleSpinBox *frequencyBox() const { return m_frequency; }
    CautiousComboBox *characteristicBox() const { return m_characteristic; }
    CautiousComboBox *orderBox() const { return m_order; }
    CautiousDoubleSpinBox *overlapRatioBox() const { return m_overlapRatio; }
    QPushButton *frequencyLockButton() const { return m_frequencyLock; }
    QPushButton *characteristicLockButton() const { return m_characteristicLock; }
    QPushButton *orderLockButton() const { return m_orderLock; }
    QPushButton *overlapActiveButton() const { return m_overlapActive; }

private:
    bool namesOutput(int n) const;
    Ost::TIAddr edgeAddress() const;
    QList<Ost::TIAddr> orderPatterns() const;
    void onPresetValueChanged(const Ost::TIAddr &address);

    Ost::DPreset *m_preset;
    UiPresetConnector *m_connector;
    FilterOrderModel *m_orderModel = nullptr;
    Ost::TIAddr m_lockAddress;

    CautiousDoubleSpinBox *m_frequency;
    CautiousComboBox *m_characteristic;
    CautiousComboBox *m_order;
    CautiousDoubleSpinBox *m_overlapRatio;
    QPushButton *m_frequencyLock;
    QPushButton *m_characteristicLock;
    QPushButton *m_orderLock;
    QPushButton *m_overlapActive;
};
