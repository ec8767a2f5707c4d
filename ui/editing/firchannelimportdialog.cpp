/*
 * Lets the user pick a preset on the left and one of its output channels on the right, and reports
 * the choice as a preset pointer and the address of a FIR. Selecting a preset hands it to the
 * channel model, whose reset empties the channel selection and so disables OK until a channel is
 * picked. The channel model reads the preset on each request and keeps no copy, so the preset must
 * stay alive while it is set. Nothing is copied here: the caller reads selectedPreset() and
 * selectedFirAddress().
 */
#include "ui/editing/firchannelimportdialog.h"

#include "core/preset/dpreset.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/abstractconfigurationwidget.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace {

// The algorithm id and the active flag lie under this item, while the taps are in the output's
// separate "fir" item.
const QString kChannelFirTag = QStringLiteral("crossover-fir");

} // namespace

PresetFirChannelModel::PresetFirChannelModel(QObject *parent) : QAbstractListModel(parent) {}

// The full reset makes attached views drop indexes and selections that belonged to the previous
// preset. Null is allowed and gives an empty list.
void PresetFirChannelModel::setPreset(const Ost::DPreset *preset)
{
    beginResetModel();
    m_preset = preset;
    endResetModel();
}

int PresetFirChannelModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_preset)
        return 0;
    return m_preset->childCount(Ost::TIAddr{"device"}, QStringLiteral("output"));
}

// Like the two getters below, this dereferences m_preset unchecked, so callers must test it first,
// as data() and flags() do. A missing item, or a value that does not convert to a float vector,
// counts as 0 taps.
int PresetFirChannelModel::tapCount(int row) const
{
    const Ost::TIAddr a = Tav::outputAddress(row).child(QStringLiteral("fir"));
    return m_preset->contains(a) ? m_preset->value(a).value<QVector<float>>().size() : 0;
}

int PresetFirChannelModel::algorithmId(int row) const
{
    const Ost::TIAddr a = Tav::outputAddress(row).child(kChannelFirTag).child(QStringLiteral("algorithm-id"));
    return m_preset->contains(a) ? m_preset->value(a).toInt() : 0;
}

bool PresetFirChannelModel::isActive(int row) const
{
    const Ost::TIAddr a = Tav::outputAddress(row).child(kChannelFirTag).child(QStringLiteral("active"));
    return m_preset->contains(a) && m_preset->value(a).toBool();
}

QVariant PresetFirChannelModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !m_preset || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int m = index.row();
    const QString caption = Tav::outputChannelCaption(*m_preset, m);
    if (!isActive(m))
        return QStringLiteral("%1\n(No FIR)").arg(caption);
    // An active FIR without taps still gets this text, with "(0 Taps)", but flags() keeps it from
    // being chosen.
    return QStringLiteral("%1\n%2 (%3 Taps)").arg(caption, firAlgorithmText(algorithmId(m))).arg(tapCount(m));
}

Qt::ItemFlags PresetFirChannelModel::flags(const QModelIndex &index) const
{
    if (!m_preset || !index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    const int m = index.row();
    // Leaving out ItemIsEnabled as well greys the row, so the user still sees the channel but
    // cannot select it.
    if (isActive(m) && tapCount(m) > 0 && algorithmId(m) != 0)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

FirChannelImportDialog::FirChannelImportDialog(Tav::PresetListSqlModel *presets, QWidget *parent)
    : QDialog(parent), m_presets(presets), m_channels(new PresetFirChannelModel(this))
{
    setObjectName(QStringLiteral("FirChannelImportDialog"));
    resize(400, 300);
    setWindowTitle(tr("Import FIR from Preset / Channel..."));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *presetLabel = new QLabel(tr("Preset"), this);
    presetLabel->setObjectName(QStringLiteral("label"));
    auto *channelLabel = new QLabel(tr("Channel"), this);
    channelLabel->setObjectName(QStringLiteral("label_2"));
    m_presetList = new QListView(this);
    m_presetList->setObjectName(QStringLiteral("presetList"));
    m_channelList = new QListView(this);
    m_channelList->setObjectName(QStringLiteral("channelList"));
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(presetLabel, 0, 0);
    grid->addWidget(channelLabel, 0, 1);
    grid->addWidget(m_presetList, 1, 0);
    grid->addWidget(m_channelList, 1, 1);
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The models must be set before the connections below, because setModel() gives a view a new
    // selection model. It also means the view's own reset handling is connected to modelReset
    // first and has cleared the selection when updateOkButton() runs.
    m_presetList->setModel(m_presets);
    m_presetList->setModelColumn(1);
    m_channelList->setModel(m_channels);
    connect(m_presetList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FirChannelImportDialog::onPresetSelectionChanged);
    connect(m_channelList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FirChannelImportDialog::updateOkButton);
    // A reset of the channel model clears its selection without a selectionChanged.
    connect(m_channels, &QAbstractItemModel::modelReset, this, &FirChannelImportDialog::updateOkButton);
    // Nothing is selected yet, so OK starts out disabled.
    updateOkButton();
}

const Ost::DPreset *FirChannelImportDialog::selectedPreset() const
{
    const QModelIndexList rows = m_presetList->selectionModel()->selectedIndexes();
    if (rows.isEmpty() || !m_presets)
        return nullptr;
    // The row of the view is used directly as the row of the preset list, which holds as long as
    // no proxy model sits between them.
    return m_presets->cachedPreset(rows.first().row());
}

Ost::TIAddr FirChannelImportDialog::selectedFirAddress() const
{
    const QModelIndexList rows = m_channelList->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return Ost::TIAddr();
    // Channel rows and output indexes are the same numbers, so row 2 gives /device/output[2]/fir.
    return Tav::outputAddress(rows.first().row()).child(QStringLiteral("fir"));
}

void FirChannelImportDialog::onPresetSelectionChanged()
{
    // A cleared selection passes null on and empties the channel list.
    m_channels->setPreset(selectedPreset());
}

void FirChannelImportDialog::updateOkButton()
{
    // Only the selection is tested, since flags() already bars channels without a usable FIR.
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_channelList->selectionModel()->selectedIndexes().isEmpty());
}
