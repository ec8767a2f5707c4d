#pragma once

// Picking a preset of the designer project and one of its output channels whose FIR is to be copied: the
// channel list shows each output's FIR origin and tap count and lets only channels with a usable FIR be chosen.
// GUI thread only.

#include "core/preset/tiaddr.h"

#include <QAbstractListModel>
#include <QDialog>

class QDialogButtonBox;
class QListView;

namespace Ost {
class DPreset;
}
namespace Tav {
class PresetListSqlModel;
}

// One row per output of a preset (not owned; none at first).
class PresetFirChannelModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit PresetFirChannelModel(QObject *parent = nullptr);

    void setPreset(const Ost::DPreset *preset);
    const Ost::DPreset *preset() const { return m_preset; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The caption, then "<origin> (<n> Taps)" or "(No FIR)".
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Selectable only with an active FIR of at least one tap and an algorithm id other than 0.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int tapCount(int row) const;
    int algorithmId(int row) const;
    bool isActive(int row) const;

    const Ost::DPreset *m_preset = nullptr;
};

class FirChannelImportDialog : public QDialog
{
    Q_OBJECT

public:
    // The list is not owned and must outlive the dialog.
    explicit FirChannelImportDialog(Tav::PresetListSqlModel *presets, QWidget *parent = nullptr);

    // The parsed preset of the selected row, or null.
    const Ost::DPreset *selectedPreset() const;
    // /device/output[r]/fir of the selected channel row r; empty without a selection.
    Ost::TIAddr selectedFirAddress() const;

    QListView *presetList() const { return m_presetList; }
    QListView *channelList() const { return m_channelList; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }
    PresetFirChannelModel *channelModel() const { return m_channels; }

private:
    void onPresetSelectionChanged();
    void updateOkButton();

    Tav::PresetListSqlModel *m_presets;
    PresetFirChannelModel *m_channels;
    QListView *m_presetList;
    QListView *m_channelList;
    QDialogButtonBox *m_buttonBox;
};
