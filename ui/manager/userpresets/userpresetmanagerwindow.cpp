/*
 * Lays out the preset dialog in code and keeps it in step with the sync manager, its preset list
 * syncer and the list model. Link-state changes reach updateEnabled(), a newly retrieved list
 * reaches updateFreeSpace(), and the model's sending signals drive the busy animation and the
 * status line. The update methods read the current state afresh, so the constructor can call them
 * as well as a signal. A new preset and a rename both end in editAt(), which opens the name editor
 * in column 0.
 */
#include "ui/manager/userpresets/userpresetmanagerwindow.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "logic/devices/syncmanagerbase.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/userpresetnamevalidator.h"
#include "ui/editing/userpresettableview.h"
#include "ui/editing/validatingdelegate.h"
#include "ui/kit/extendedbusyanimation.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/tabledelegates.h"
#include "ui/manager/userpresets/userpresetlistmodel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The sync manager is dereferenced in the initialiser list and must not be null. The syncer it
// returns may be null, which is why later uses test m_syncer.
UserPresetManagerWindow::UserPresetManagerWindow(Tav::SyncManagerBase *syncManager,
                                                 Tav::UserPresetListModel *model, QWidget *parent)
    : QDialog(parent), m_syncManager(syncManager), m_syncer(syncManager->presetListSyncer()), m_model(model),
      m_validator(new Tav::UserPresetNameValidator(this)),
      m_busy(new ExtendedBusyAnimation(QStringLiteral("://styled-busy.gif"), this))
{
    setObjectName(QStringLiteral("UserPresetManagerWindow"));
    resize(465, 328);
    setWindowTitle(tr("Dialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    m_freeSpaceLabel = new QLabel(tr("<Free Space>"), this);
    m_freeSpaceLabel->setObjectName(QStringLiteral("freeSpaceLabel"));
    layout->addWidget(m_freeSpaceLabel);

    auto *tableLayout = new QVBoxLayout;
    tableLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    tableLayout->setSpacing(0);
    tableLayout->setContentsMargins(-1, -1, -1, 0);
    m_table = new UserPresetTableView(this);
    m_table->setObjectName(QStringLiteral("userPresetTable"));
    m_table->setAcceptDrops(true);
    // Qt's own triggers are off, so a click or a key opens no editor; this window starts edits
    // through editAt().
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setDragEnabled(true);
    // Without overwrite mode a drop goes in between rows instead of replacing the row under the
    // cursor.
    m_table->setDragDropOverwriteMode(false);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    m_table->setDefaultDropAction(Qt::MoveAction);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setShowGrid(false);
    m_table->setCornerButtonEnabled(false);
    m_table->setProperty("joinWithBelow", true);
    m_table->horizontalHeader()->setVisible(false);
    m_table->horizontalHeader()->setMinimumSectionSize(23);
    m_table->horizontalHeader()->setDefaultSectionSize(30);
    m_table->verticalHeader()->setVisible(false);
    tableLayout->addWidget(m_table);
    m_newPresetButton = new QPushButton(tr("Save Current Device State to New Preset"), this);
    m_newPresetButton->setObjectName(QStringLiteral("newPresetButton"));
    m_newPresetButton->setProperty("joinWithAbove", true);
    if (GlobalStyleParams *style = GlobalStyleParams::instance())
        m_newPresetButton->setIcon(style->icon(QStringLiteral("plus32"), 0, QString()));
    tableLayout->addWidget(m_newPresetButton);
    layout->addLayout(tableLayout);

    m_statusLabel = new QLabel(tr("<Status>"), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->hide();
    m_statusLabel->setProperty("isAlert", true);
    // Rich text turns the Repair anchor set in updateEnabled() into a link that emits
    // linkActivated.
    m_statusLabel->setTextFormat(Qt::RichText);
    layout->addWidget(m_statusLabel);

    m_validator->setPresetList(m_syncer);
    m_table->setModel(m_model);
    m_table->setCopyEnabled(m_model->canCopyPresets());
    m_table->setItemDelegate(new OstGui::FancyTableDelegate(m_table));
    m_nameDelegate = new ValidatingDelegate(m_validator, m_table);
    m_table->setItemDelegateForColumn(0, m_nameDelegate);
    // This call sets the mode for the whole header, so the stretch for column 0 has to follow it.
    // Both come after setModel(), because a section must exist before it can have a mode of its
    // own.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setColumnHidden(1, !m_syncer || Tav::userPresetVariant(m_syncer->deviceComponentInfo()) != 1);

    Ost::Device *device = m_syncManager->device();
    if (device)
        connect(device, &Ost::Device::deviceDataChanged, this, &UserPresetManagerWindow::updateTitle);
    connect(m_syncManager, &Tav::AbstractSyncManager::linkStateChanged, this,
            &UserPresetManagerWindow::updateEnabled);
    if (m_syncer)
        connect(m_syncer, &Ost::PresetListSyncer::retrievedPresetList, this,
                &UserPresetManagerWindow::updateFreeSpace);
    connect(m_model, &Tav::UserPresetListModel::startedSending, this, [this](const QString &what) {
        m_busy->setExplanation(what);
        m_busy->setBusy(true);
    });
    // Success also takes down the explanation that an earlier failure left.
    connect(m_model, &Tav::UserPresetListModel::finishedSending, this, [this] {
        m_statusLabel->hide();
        m_busy->setBusy(false);
    });
    connect(m_model, &Tav::UserPresetListModel::failedSending, this, [this](const QString &explanation) {
        m_statusLabel->setText(explanation);
        m_statusLabel->show();
        m_busy->setBusy(false);
    });
    connect(m_model, &Tav::UserPresetListModel::presetRenameRequested, this,
            [this](const Ost::PresetInfoList::Index &idx) { editAt(m_model->rowOf(idx)); });
    // The pending new row goes whether the name was taken or the edit cancelled.
    connect(m_nameDelegate, &QAbstractItemDelegate::closeEditor, m_model, [this] { m_model->revert(); });
    // An invalid index from the model has row -1, which editAt() turns into no action.
    connect(m_newPresetButton, &QPushButton::clicked, this,
            [this] { editAt(m_model->beginNewPreset().row()); });
    connect(m_statusLabel, &QLabel::linkActivated, this,
            [this] { Q_EMIT deviceDoctorRequested(m_syncManager->device()); });

    // The signals report later changes only, so the first state is fetched here. updateEnabled()
    // comes last because it sets m_inconsistencyShown and then works out the button again with
    // that flag.
    updateTitle();
    updateFreeSpace();
    updateEnabled();
}

UserPresetManagerWindow::~UserPresetManagerWindow() = default;

void UserPresetManagerWindow::editAt(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    if (!index.isValid())
        return;
    m_table->setCurrentIndex(index);
    // A direct edit() call opens the editor in spite of NoEditTriggers, provided the item is
    // editable.
    m_table->edit(index);
}

void UserPresetManagerWindow::updateTitle()
{
    setWindowTitle(tr("User Presets on \"%1\"").arg(m_syncer ? m_syncer->deviceName() : QString()));
}

void UserPresetManagerWindow::updateFreeSpace()
{
    const int free = freeSpace();
    // Done before the early return, so that the button is refreshed even when the free space is
    // unknown.
    updateNewPresetButton();
    if (free < 0) {
        m_freeSpaceLabel->hide();
        return;
    }
    m_freeSpaceLabel->setText(free == 0 ? tr("No space left on device")
                                        : tr("Space left for %n more preset(s)", nullptr, free));
    m_freeSpaceLabel->show();
}

void UserPresetManagerWindow::updateEnabled()
{
    switch (m_syncManager->categoryLinkState(Tav::AbstractSyncManager::PresetList)) {
    case Tav::AbstractSyncManager::InSync: {
        setEnabled(true);
        const Ost::PresetInfoList list = m_syncer ? m_syncer->presetList() : Ost::PresetInfoList();
        // A list with no components counts as inconsistent too. Only the table is disabled here,
        // not the window, since the Repair link must stay clickable.
        if (list.componentCount() == 0 || !list.isUniform()) {
            m_statusLabel->setText(
                tr("Preset list on device is inconsistent among components. <a href=\"#\">Repair</a>"));
            m_statusLabel->show();
            m_inconsistencyShown = true;
            m_table->setEnabled(false);
        } else {
            m_table->setEnabled(true);
            // The flag tells the inconsistency text from a failure message in the same label.
            // After a mismatch the next uniform list hides the label and clears the flag; a
            // further uniform list leaves the label alone.
            if (m_inconsistencyShown) {
                m_statusLabel->hide();
                m_inconsistencyShown = false;
            }
        }
        break;
    }
    case Tav::AbstractSyncManager::Syncing:
        setEnabled(true);
        m_table->setEnabled(false);
        break;
    case Tav::AbstractSyncManager::OutOfSync:
    case Tav::AbstractSyncManager::Unreadable:
        setEnabled(false);
        break;
    }
    // Has to follow the switch, because the button depends on the m_inconsistencyShown value set
    // there.
    updateNewPresetButton();
}

int UserPresetManagerWindow::freeSpace() const
{
    return m_syncer ? m_syncer->presetList().reportedMinimum() : -1;
}

void UserPresetManagerWindow::updateNewPresetButton()
{
    // A full device takes no new preset, and neither does a list that is being read or is inconsistent.
    const bool listUsable = m_syncManager->categoryLinkState(Tav::AbstractSyncManager::PresetList) ==
                                Tav::AbstractSyncManager::InSync &&
                            !m_inconsistencyShown;
    // Only a reported 0 blocks the button: with -1, space not known, a usable list still allows a
    // new preset.
    m_newPresetButton->setEnabled(listUsable && freeSpace() != 0);
}
