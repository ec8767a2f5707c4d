#pragma once

// Pastes chosen categories of a copied channel (EQs, limiter, filters, channel values) into a channel of a
// working copy of a live preset. It offers only what the target can take and never clamps a copied value.
// Neither preset is owned; both outlive the dialog. GUI thread.

#include "core/preset/tiaddr.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace Ost {
class DPreset;
}

namespace KyrCon {

class ChannelPasteDialog : public QDialog
{
    Q_OBJECT
public:
    ChannelPasteDialog(const Ost::DPreset *source, const Ost::TIAddr &sourceAddress, Ost::DPreset *target,
                       const Ost::TIAddr &targetAddress, QWidget *parent = nullptr);
    ~ChannelPasteDialog() override;

public Q_SLOTS:
    // Applies the checked rows to the target, then ends Accepted; a copy the target cannot take ends the
    // dialog Rejected with a warning, the target then half-applied and to be discarded.
    void accept() override;

private:
    QCheckBox *addRow(QVBoxLayout *layout, const QString &objectName, const QString &text, bool enabled);
    void buildEqRow(QVBoxLayout *layout);
    void buildLimiterRow(QVBoxLayout *layout);
    void buildFiltersRow(QVBoxLayout *layout);
    void buildChannelValuesRow(QVBoxLayout *layout);

    QCheckBox *m_eqCheckBox = nullptr;
    QCheckBox *m_filtersCheckBox = nullptr;
    QCheckBox *m_limiterCheckBox = nullptr;
    QCheckBox *m_channelValuesCheckBox = nullptr;
    QPushButton *m_okButton = nullptr;
    const Ost::DPreset *m_source;
    Ost::DPreset *m_target;
    Ost::TIAddr m_sourceAddress;
    Ost::TIAddr m_targetAddress;
};

} // namespace KyrCon
