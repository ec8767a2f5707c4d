#pragma once

// Pastes chosen categories of a copied channel (EQs, limiter, filters, channel values) into a channel of a
// working copy of a live preset. It offers only what the target can take and never clamps a copied value.
// Neither preset is owned; both outlive the dialog. GUI thread.

#include "core/preset/tiaddr.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QString;
class QVBoxLayout;
class QWidget;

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

// The channel of the preset on the application clipboard, with the text other programs see.
void copyChannelToClipboard(const Ost::DPreset &preset, const Ost::TIAddr &channel, const QString &text);
// The clipboard holds a copied channel.
bool clipboardHoldsChannel();
// Pastes what the user picks of the clipboard's channel into the channel of the live preset, through a working
// copy; true when the live preset took it (the caller submits it).
bool pasteChannelFromClipboard(Ost::DPreset *livePreset, const Ost::TIAddr &channel, QWidget *parent);

} // namespace KyrCon
