/*
 * Presents the presets of a preset list syncer as a four-column table and turns edits, drops and
 * menu actions into device requests. The rows and their actions are rebuilt by reload() when the
 * syncer has retrieved a list, so a rename, move or delete becomes visible through a new list and
 * not through a change of the rows here. Single requests go through follow(), which ties their end
 * to finishOk() or reportFailure(), and start(), which announces them. A copy consists of many
 * requests: it tracks them in m_copyRequests and the names in use in m_copyNames, and ends with
 * the last write or the first failure. A pending row behind the entries stands for a new preset
 * that is still to be named.
 */
#include "ui/manager/userpresets/userpresetlistmodel.h"

#include "core/binary/binaryconverter.h"
#include "core/binary/presettreeutils.h"
#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/abstractrequest.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/renamepresetrequest.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "logic/devices/syncmanagerbase.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/userpresetmimedata.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"

#include <QBrush>
#include <QDebug>
#include <QMetaEnum>

#include <utility>

namespace Tav {

namespace {

// Without a global style instance this gives a null icon, so callers need no check of their own.
QIcon upmIcon(const QString &name)
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    return style ? style->icon(name, 1, QString()) : QIcon();
}

QBrush upmWeakBrush()
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    return style ? QBrush(style->tableFontColourWeak()) : QBrush();
}

// The title goes into the markup as it is: a caller that puts a preset name into it has to escape
// the name first, as recall() and remove() do.
QString upmFailedTitle(const QString &title)
{
    return UserPresetListModel::tr("<h3>Failed %1:</h3>").arg(title);
}

QString upmUnexpected()
{
    return UserPresetListModel::tr("<p>Unexpected Error</p>");
}

QString upmIndexText(const Ost::PresetInfoList::Index &i)
{
    return QStringLiteral("PIL::Index(%1, up=%2, bank=%3)").arg(i.index).arg(i.up).arg(i.bank);
}

} // namespace

// The sync manager must not be null, as its syncer is fetched at once. The syncer may be null; the
// table then has no entries.
UserPresetListModel::UserPresetListModel(SyncManagerBase *syncManager, Ost::DeviceConfigRepo *repository,
                                         QObject *parent)
    : QAbstractTableModel(parent), m_syncManager(syncManager), m_syncer(syncManager->presetListSyncer()),
      m_repository(repository)
{
    // data() hands out this list type inside a QVariant, so it is registered before a view can ask
    // for it.
    qRegisterMetaType<QList<QAction *>>();
    if (m_syncer) {
        connect(m_syncer, &Ost::PresetListSyncer::retrievedPresetList, this, [this] { reload(); });
        // The active preset affects the status text in column 2 and nothing else in a row, so that
        // column is refreshed without a reset and the actions stay alive. With no entries the last
        // row would be -1, hence the check.
        connect(m_syncer, &Ost::PresetListSyncer::activePresetReferenceChanged, this, [this] {
            if (!m_entries.isEmpty())
                Q_EMIT dataChanged(index(0, 2), index(m_entries.size() - 1, 2), {});
        });
    }
    reload();
}

UserPresetListModel::~UserPresetListModel() = default;

int UserPresetListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    if (parent.isValid())
        return 0;
    // The pending row comes last, so its number equals the number of entries: with 5 entries the
    // rows are 0 to 5, and row 5 is the pending one.
    return m_entries.size() + (m_pendingRow ? 1 : 0);
}

int UserPresetListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

bool UserPresetListModel::isPendingRow(int row) const
{
    return m_pendingRow && row == m_entries.size();
}

QVariant UserPresetListModel::data(const QModelIndex &idx, int role) const
{
    if (!idx.isValid() || idx.row() < 0 || idx.row() >= rowCount())
        return {};
    // Has to come before m_entries.at() below, because the pending row has no entry. It offers a
    // suggested name in column 0 and nothing else.
    if (isPendingRow(idx.row())) {
        if (idx.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            return m_syncManager->newUserPresetName();
        return {};
    }
    const PresetEntry &e = m_entries.at(idx.row());
    // The pointers are raw and the entry keeps the ownership. reload() drops the entries, so a
    // receiver must not hold on to this list across a model reset.
    auto actionList = [&e] {
        QList<QAction *> out;
        for (const auto &a : e.actions)
            out << a.get();
        return QVariant::fromValue(out);
    };
    if (role == RowActionsRole)
        return actionList();
    switch (idx.column()) {
    case 0:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return e.name;
        if (role == Qt::SizeHintRole)
            return OstGui::itemSizeForChars(e.name.size());
        if (role == CellKindRole)
            return QStringLiteral("validated");
        return {};
    case 1: {
        // The text is also empty when reload() left the base name out because of the device's
        // firmware.
        const QString text = e.baseName.isEmpty() ? QString() : tr("(%1)").arg(e.baseName);
        if (role == Qt::DisplayRole)
            return text;
        if (role == Qt::ToolTipRole)
            return e.baseName.isEmpty() ? QString() : tr("based on %1").arg(e.baseName);
        if (role == Qt::ForegroundRole)
            return upmWeakBrush();
        // Capped so that a long base name does not widen the column: a name of 20 characters makes
        // a text of 22 with its parentheses, but the hint is for 15.
        if (role == Qt::SizeHintRole)
            return OstGui::itemSizeForChars(qMin(text.size(), 15));
        return {};
    }
    case 2: {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            const bool display = role == Qt::DisplayRole;
            // State 2 marks an incompatible preset, here as in flags() and updateActions(). It is
            // tested first, so such a preset is shown as incompatible even if it is the active
            // one.
            if (e.state == 2)
                return display ? tr("incompatible")
                               : tr("The preset is incompatiblie to the current device configuration");
            const std::optional<Ost::PresetInfoList::Index> active =
                m_syncer ? m_syncer->activeIndex() : std::nullopt;
            // An active index can only have come from a syncer, so m_syncer needs no further check
            // inside this block.
            if (active && *active == e.index) {
                if (m_syncer->isDirty())
                    return display ? tr("active*")
                                   : tr("A modified version of the preset is currently active");
                return display ? tr("active") : tr("Preset is currently active");
            }
            return QString();
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole)
            return upmWeakBrush();
        if (role == Qt::SizeHintRole)
            return OstGui::itemSizeForChars(12);
        return {};
    }
    case 3:
        if (role == Qt::DecorationRole)
            return upmIcon(QStringLiteral("gear32"));
        if (role == Qt::SizeHintRole)
            return OstGui::itemSizeForChars(5);
        if (role == CellKindRole)
            return QStringLiteral("menu");
        if (role == MenuActionsRole)
            return actionList();
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags UserPresetListModel::flags(const QModelIndex &idx) const
{
    // The root only takes drops, as item views expect.
    if (!idx.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    const bool pending = idx.isValid() && isPendingRow(idx.row());
    const bool entry = idx.isValid() && idx.row() >= 0 && idx.row() < m_entries.size();
    // An incompatible preset is enabled in column 3 alone: its menu can still be opened, for
    // instance to delete it, while its other cells are disabled.
    if (pending || idx.column() == 3 || (entry && m_entries.at(idx.row()).state != 2))
        f |= Qt::ItemIsEnabled;
    if (!m_syncer || !isOldFirmware6500Device(m_syncer->deviceComponentInfo()))
        f |= Qt::ItemIsDragEnabled;
    // The name of the pending row is editable even where presets cannot be renamed, because
    // entering it is what submits the new preset.
    if (idx.column() == 0 && (pending || canRenamePresets()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool UserPresetListModel::setData(const QModelIndex &idx, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    // Edits are refused unless the preset list is in sync, since a rename addresses the preset by
    // the index stored in its entry.
    if (m_syncManager->categoryLinkState(AbstractSyncManager::PresetList) != AbstractSyncManager::InSync)
        return false;
    if (!idx.isValid() || idx.row() >= rowCount())
        return false;
    const QString name = value.toString();
    // The new preset is uploaded only with the Preset category in sync; otherwise a resync runs
    // first and its success callback does the upload. True means that the edit was accepted, while
    // the outcome follows through the signals.
    if (isPendingRow(idx.row())) {
        start(tr("Submitting New Preset..."));
        if (m_syncManager->categoryLinkState(AbstractSyncManager::Preset) != AbstractSyncManager::InSync) {
            // The callbacks are plain functions with no receiver object that would disconnect
            // them, so a guarded pointer covers the case that the model is destroyed before the
            // resync ends.
            QPointer<UserPresetListModel> self(this);
            m_syncManager->resyncPreset(
                [self, name] {
                    if (self)
                        self->submitNewPreset(name);
                },
                [self] {
                    if (self)
                        self->unexpectedFailure(tr("Syncing Device State"));
                });
        } else {
            submitNewPreset(name);
        }
        return true;
    }
    // This path needs a syncer, which flags() requires through canRenamePresets() before it makes
    // an entry's name editable.
    const PresetEntry &e = m_entries.at(idx.row());
    auto *request = new Ost::RenamePresetRequest(m_syncer->device(), name, e.index);
    // The entry keeps its old name for now. The new one arrives with the list that is requested
    // here, whose retrieval triggers reload().
    follow(request, tr("Renaming Preset"), [this] { m_syncer->retrievePresetList(); });
    start(tr("Renaming Preset..."));
    return true;
}

void UserPresetListModel::submitNewPreset(const QString &name)
{
    Ost::AbstractRequest *request = m_syncManager->uploadPreset(name);
    // With no request there is no later signal to end the operation that setData() has announced,
    // so the failure is reported at once.
    if (!request) {
        unexpectedFailure(tr("Submitting New Preset"));
        return;
    }
    follow(request, tr("Submitting New Preset"));
}

// Item views call this when an edit is cancelled, which here discards the pending row. The flag
// changes between the begin and end calls, so that rowCount() agrees with what the views are told.
void UserPresetListModel::revert()
{
    if (!m_pendingRow)
        return;
    beginRemoveRows(QModelIndex(), m_entries.size(), m_entries.size());
    m_pendingRow = false;
    endRemoveRows();
}

// Calling this again while a row is pending adds no second one and returns the same index, which
// the caller can open for editing.
QModelIndex UserPresetListModel::beginNewPreset()
{
    if (!m_pendingRow) {
        beginInsertRows(QModelIndex(), m_entries.size(), m_entries.size());
        m_pendingRow = true;
        endInsertRows();
    }
    return index(m_entries.size(), 0);
}

// A preset that is not listed gives the number of entries, not -1. That is also the number of the
// pending row, so callers must compare the result with the count; swapPresets() rejects it as out
// of range.
int UserPresetListModel::rowOf(const Ost::PresetInfoList::Index &idx) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).index == idx)
            return i;
    return m_entries.size();
}

// Without a syncer there is no firmware that rules copying out, so the answer is true. flags()
// applies the same condition to dragging.
bool UserPresetListModel::canCopyPresets() const
{
    return !m_syncer || !isOldFirmware6500Device(m_syncer->deviceComponentInfo());
}

// Renaming is offered only for a device with exactly one component, and needs both the syncer and
// the repository to find that out.
bool UserPresetListModel::canRenamePresets() const
{
    return m_syncer && m_repository && m_repository->componentCount(m_syncer->deviceComponentInfo()) == 1;
}

// Rebuilds the rows from nothing inside a model reset, which invalidates the indexes views hold
// and deletes the old actions. The pending flag is left alone, so a pending row stays behind the
// new entries.
void UserPresetListModel::reload()
{
    beginResetModel();
    m_entries.clear();
    const Ost::PresetInfoList list = m_syncer ? m_syncer->presetList() : Ost::PresetInfoList();
    const Ost::DeviceData deviceData = m_syncer ? m_syncer->deviceComponentInfo() : Ost::DeviceData();
    const int variant = userPresetVariant(deviceData);
    const bool showBase = fwGate_1_0_3_2(deviceData);
    // The size is asked of component 0, which an empty list does not have.
    const int positions = list.componentCount() > 0 ? list.listSize(0) : 0;
    for (int i = 0; i < positions; ++i) {
        const Ost::PresetInfoList::Index idx = list.indexAt(i);
        // Positions that do not fit the device's variant are skipped, so a row number is not a
        // position in the syncer's list. Later code therefore identifies a preset by its index.
        if (!testFlagByKind(idx, variant))
            continue;
        PresetEntry e;
        e.index = idx;
        e.name = list.nameAt(i);
        e.baseName = showBase ? list.baseNameAt(i) : QString();
        e.state = list.stateAt(i);
        // The actions get no QObject parent, because the shared pointer deletes them and a parent
        // would delete them a second time.
        auto make = [](const QString &text, const QString &icon) {
            auto a = std::make_shared<QAction>(upmIcon(icon), text);
            return a;
        };
        auto separator = [] {
            auto a = std::make_shared<QAction>(nullptr);
            a->setSeparator(true);
            return a;
        };
        // The places in this list are fixed: the connections below and updateActions() address the
        // actions by number, with separators at 1 and 5. Inserting an action means renumbering
        // both.
        e.actions << make(tr("Recall \"%1\"").arg(e.name), QStringLiteral("turnright32")) << separator()
                  << make(tr("Move Up in List"), QStringLiteral("arrowup"))
                  << make(tr("Move Down in List"), QStringLiteral("arrowdown"))
                  << make(tr("Rename Preset"), QStringLiteral("pencil32")) << separator()
                  << make(tr("Delete \"%1\"").arg(e.name), QStringLiteral("minus32"));
        const QString name = e.name;
        connect(e.actions.at(0).get(), &QAction::triggered, this, [this, idx, name] { recall(idx, name); });
        // The row is looked up when the action is triggered, from the captured index, and not
        // stored when the action is made. For the first row the target would be -1, which
        // swapPresets() ignores.
        connect(e.actions.at(2).get(), &QAction::triggered, this, [this, idx] {
            const int p = rowOf(idx);
            swapPresets(p, p - 1);
        });
        connect(e.actions.at(3).get(), &QAction::triggered, this, [this, idx] {
            const int p = rowOf(idx);
            swapPresets(p, p + 1);
        });
        connect(e.actions.at(4).get(), &QAction::triggered, this,
                [this, idx] { Q_EMIT presetRenameRequested(idx); });
        connect(e.actions.at(6).get(), &QAction::triggered, this, [this, idx, name] { remove(idx, name); });
        m_entries << e;
    }
    // Runs after the loop because Move Down depends on the final number of entries.
    updateActions();
    endResetModel();
}

void UserPresetListModel::updateActions()
{
    const Ost::DeviceData deviceData = m_syncer ? m_syncer->deviceComponentInfo() : Ost::DeviceData();
    const bool reorder = fwGate_1_0_3_4(deviceData);
    const bool rename = canRenamePresets();
    const int c = m_entries.size();
    for (int i = 0; i < c; ++i) {
        const PresetEntry &e = m_entries.at(i);
        e.actions.at(0)->setEnabled(e.state != 2);
        // The ends of the list cannot move outwards: of 3 entries, row 0 has Move Up disabled and
        // row 2 has Move Down disabled.
        e.actions.at(2)->setEnabled(i != 0);
        e.actions.at(3)->setEnabled(i + 1 != c);
        e.actions.at(2)->setVisible(reorder);
        e.actions.at(3)->setVisible(reorder);
        e.actions.at(4)->setVisible(rename && e.state != 2);
        // With neither renaming nor reordering the middle group is empty, and the first separator
        // is enough to divide Recall from Delete.
        e.actions.at(5)->setVisible(rename || reorder);
    }
}

// Sends the complete new order, not just the pair. The range check also covers a missing syncer,
// since there are no entries then, so m_syncer can be used after it.
void UserPresetListModel::swapPresets(int a, int b)
{
    const int c = m_entries.size();
    if (a < 0 || b < 0 || a >= c || b >= c) // a position the list no longer has
        return;
    const bool up = userPresetVariant(m_syncer->deviceComponentInfo()) != 0;
    QList<Ost::PresetInfoList::Index> order;
    // Reads row b where a stands and the other way round: entries A B C with a = 1 and b = 2 give
    // A C B. m_entries itself stays unchanged until the list is read again.
    for (int i = 0; i < c; ++i)
        order << m_entries.at(i == a ? b : (i == b ? a : i)).index;
    if (categoryMismatch(order, up, tr("Reordering Presets")))
        return;
    Ost::AbstractRequest *request = m_syncer->reorderPresets(order, up);
    follow(request, tr("Reordering Presets"));
    start(tr("Swapping Preset Positions %1 and %2...").arg(a).arg(b));
}

bool UserPresetListModel::categoryMismatch(const QList<Ost::PresetInfoList::Index> &order, bool up,
                                           const QString &what)
{
    // A reorder request carries one category flag for the whole order, so a single index of the
    // other category stops it before anything is sent.
    for (const Ost::PresetInfoList::Index &idx : order) {
        if ((idx.up != 0) != up) {
            qWarning().noquote() << "Unexpected preset category on" << m_syncer->toString() << ":"
                                 << upmIndexText(idx) << ". Ignoring swap request";
            unexpectedFailure(what);
            return true;
        }
    }
    return false;
}

// Collects one index for each dragged row. The pending row is left out because it has no preset
// index yet. The caller takes ownership of the returned object, as usual in Qt.
QMimeData *UserPresetListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<Ost::PresetInfoList::Index> dragged;
    int lastRow = -1;
    for (const QModelIndex &i : indexes) {
        // Several columns of one row come one after the other.
        if (!i.isValid() || i.row() == lastRow || i.row() >= m_entries.size())
            continue;
        lastRow = i.row();
        dragged << m_entries.at(i.row()).index;
    }
    return new DeviceUserPresetMimeData(m_syncer, dragged);
}

// Move serves reordering within this device, copy serves presets that come from elsewhere;
// canDropMimeData() decides which of them fits.
Qt::DropActions UserPresetListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool UserPresetListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                          const QModelIndex &) const
{
    const auto *presets = qobject_cast<const UserPresetMimeData *>(data);
    if (!presets || !m_syncer)
        return false;
    // Presets from another source can only be copied, and only between devices with the same model
    // key.
    if (presets->sourceSyncer() != m_syncer)
        return action == Qt::CopyAction &&
               presets->sourceModelKey() == Ost::DeviceModelKey::fromPresetListSyncer(m_syncer);
    // Within the device a drop is a reorder. It needs a row to insert before, and a drop directly
    // on an item or on empty space comes with row -1.
    return fwGate_1_0_3_4(m_syncer->deviceComponentInfo()) && action == Qt::MoveAction && row >= 0;
}

bool UserPresetListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                       const QModelIndex &parent)
{
    const auto *presets = qobject_cast<const UserPresetMimeData *>(data);
    if (!presets || !m_syncer)
        return false;
    qDebug() << "Dropping MimeData" << presets->presetIndices() << "via"
             << QMetaEnum::fromType<Qt::DropAction>().valueToKey(action) << "to" << row << column << parent;
    if (presets->sourceSyncer() == m_syncer)
        return movePresets(presets, row);
    return copyPresets(presets);
}

bool UserPresetListModel::movePresets(const UserPresetMimeData *data, int row)
{
    const bool up = userPresetVariant(m_syncer->deviceComponentInfo()) != 0;
    QList<Ost::PresetInfoList::Index> order;
    // Works on a copy of the order, so that leaving early changes nothing.
    for (const PresetEntry &e : qAsConst(m_entries))
        order << e.index;
    QList<Ost::PresetInfoList::Index> dragged;
    // Counts the dragged presets that stand before the drop row. Taking them out shifts the target
    // up by that many places.
    int above = 0;
    for (const Ost::PresetInfoList::Index &idx : data->presetIndices()) {
        if (dragged.contains(idx))
            continue;
        const int p = order.indexOf(idx);
        if (p < 0) {
            // The list was read again since the drag began.
            qWarning().noquote() << "Dragged preset" << upmIndexText(idx) << "is no longer on"
                                 << m_syncer->toString();
            unexpectedFailure(tr("Reordering Presets"));
            return false;
        }
        if (p < row)
            ++above;
        dragged << idx;
    }
    // Taken out and put back in drag order, so that a move down keeps their order as a move up does.
    for (const Ost::PresetInfoList::Index &idx : qAsConst(dragged))
        order.removeOne(idx);
    // Example: A B C D with A and B dropped at row 3 leaves C D, and 3 - 2 = 1 gives C A B D, so
    // both end up before D as intended. The bound keeps a row outside the list from inserting past
    // its ends.
    const int at = qBound(0, row - above, order.size());
    for (int i = 0; i < dragged.size(); ++i)
        order.insert(at + i, dragged.at(i));
    if (categoryMismatch(order, up, tr("Reordering Presets")))
        return false;
    Ost::AbstractRequest *request = m_syncer->reorderPresets(order, up);
    follow(request, tr("Reordering Presets"));
    start(tr("Reordering Presets..."));
    return true;
}

QString UserPresetListModel::uniquePresetName(const QString &base, const QSet<QString> &names, int maximum)
{
    // Two characters are reserved for the number: with the default maximum of 22 a base keeps at
    // most 20.
    const QString cut = base.size() > maximum - 2 ? base.left(maximum - 2) : base;
    for (int n = 1; n <= MaxCopyNumber; ++n) {
        // The number is padded with a space to two characters, so "Lead" becomes "Lead 1" and
        // later "Lead10".
        const QString candidate = QStringLiteral("%1%2").arg(cut).arg(n, 2, 10, QLatin1Char(' '));
        if (!names.contains(candidate))
            return candidate;
    }
    return QString();
}

// A name that is still free is kept unchanged. The chosen one is recorded at once, so a second
// preset of the same name in this copy gets a number.
QString UserPresetListModel::takeCopyName(const QString &name)
{
    const QString chosen = m_copyNames.contains(name) ? uniquePresetName(name, m_copyNames) : name;
    if (!chosen.isEmpty())
        m_copyNames.insert(chosen);
    return chosen;
}

bool UserPresetListModel::copyPresets(const UserPresetMimeData *data)
{
    qDebug().noquote() << "Copying UserPresets from" << data->sourceText() << "to" << m_syncer->toString()
                       << "...";
    // Local data holds the presets themselves, which can be written straight away. Otherwise there
    // are only indices, and the presets must first be read from the source device.
    const bool local = data->isLocal();
    if (local ? data->localPresets().isEmpty() : data->presetIndices().isEmpty())
        return false;
    // One set of taken names for the whole copy, so that two copies of one name differ as well.
    m_copyNames.clear();
    for (const PresetEntry &e : qAsConst(m_entries))
        m_copyNames.insert(e.name);
    // Started first: a copy can fail before this returns.
    start(tr("Copying Presets..."));
    if (!local) {
        copyFromDevice(data);
        return true;
    }
    const QList<Ost::DPreset *> presets = data->localPresets();
    for (const Ost::DPreset *preset : presets) {
        if (!preset)
            continue;
        const QString name = Ost::presetDeviceName(*preset);
        const QString chosen = takeCopyName(name);
        // The copy has been announced as started, so from here on failures are reported through
        // failedSending and the return value stays true.
        if (chosen.isEmpty()) {
            endCopyWithFailure(tr("Copying Presets"), Ost::AbstractRequest::ProcessingError, 0);
            return true;
        }
        // The name is changed on a clone, so that the preset in the drag data keeps its own.
        Ost::DPreset *copy = preset->clone();
        if (chosen != name)
            copy->setValue(Ost::TIAddr{QStringLiteral("device"), QStringLiteral("name")}, chosen, false);
        Ost::AbstractRequest *request = m_syncManager->submitUserPreset(copy);
        if (!request) {
            endCopyWithFailure(tr("Copying Presets (writing)"), Ost::AbstractRequest::ProcessingError, 0);
            return true;
        }
        trackCopySubmit(request);
    }
    return true;
}

// Requests each preset from the source and sends it on as soon as it arrives, so reads and writes
// of one copy can overlap.
void UserPresetListModel::copyFromDevice(const UserPresetMimeData *data)
{
    Ost::PresetListSyncer *source = data->sourceSyncer();
    if (!source) {
        endCopyWithFailure(tr("Copying Presets (reading)"), Ost::AbstractRequest::ProcessingError, 0);
        return;
    }
    const Ost::PresetInfoList sourceList = source->presetList();
    Ost::Device *sourceDevice = source->device();
    for (const Ost::PresetInfoList::Index &idx : data->presetIndices()) {
        const QString name = sourceList.nameOf(idx);
        // The category of the source index is kept for the copy on the target device.
        const bool up = idx.up != 0;
        Ost::RetrievePresetRequest *r = source->retrievePresetAt(idx);
        if (!r)
            continue;
        m_copyRequests << r;
        connect(r, &Ost::AbstractRequest::finished, this, [this, r, name, up] {
            // A request no longer in the list belongs to a copy that has already failed, so its
            // result is dropped. The list may be empty for a moment between this read and its
            // write, but only the end of a write can complete the copy.
            if (m_copyRequests.removeOne(r))
                patchAndSubmit(r->images().toList(), name, up);
        });
        connect(r, &Ost::AbstractRequest::failed, this,
                [this, r, sourceDevice](Ost::AbstractRequest::FailureReason reason) {
                    // Passes the source device, so that the message names the device that failed
                    // to answer and not the target.
                    copyRequestFailed(r, tr("Copying Presets (reading)"), int(reason), sourceDevice);
                });
    }
}

void UserPresetListModel::patchAndSubmit(const QList<QByteArray> &images, const QString &name, bool up)
{
    const QString chosen = takeCopyName(name);
    if (chosen.isEmpty()) {
        endCopyWithFailure(tr("Copying Presets"), Ost::AbstractRequest::ProcessingError, 0);
        return;
    }
    QList<QByteArray> out = images;
    // A preset that keeps its name is passed on byte for byte and needs no converter.
    if (chosen != name) {
        Ost::BinaryConverter *converter =
            m_syncer->device() ? m_syncer->device()->binaryConverter() : nullptr;
        // Without a converter the loop below changes nothing. Sending the images anyway would
        // store a second preset under the old name, so this counts as a failure.
        QString problem = converter ? QString() : QStringLiteral("no binary converter");
        try {
            for (QByteArray &image : out)
                if (converter)
                    image = converter->patchName(image, chosen);
        } catch (const Ost::Exception &e) {
            // Thrown inside a request's finished handler: it must not reach the event loop.
            problem = QString::fromUtf8(e.what());
        }
        if (!problem.isEmpty()) {
            qWarning().noquote() << "Copying presets to" << m_syncer->toString() << ":" << problem;
            endCopyWithFailure(tr("Copying Presets (writing)"), Ost::AbstractRequest::ProcessingError, 0);
            return;
        }
    }
    trackCopySubmit(m_syncer->submitToFreeIndex(out, up));
}

void UserPresetListModel::trackCopySubmit(Ost::AbstractRequest *request)
{
    if (!request)
        return;
    m_copyRequests << request;
    connect(request, &Ost::AbstractRequest::finished, this, [this, request] {
        // After a failure the list has been emptied, so a late end of another write is ignored and
        // cannot report success.
        if (!m_copyRequests.removeOne(request))
            return;
        // Remaining entries can be reads as well as writes, so success is reported only when
        // nothing of the copy is outstanding.
        if (m_copyRequests.isEmpty()) {
            m_copyNames.clear();
            finishOk();
        }
    });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, request](Ost::AbstractRequest::FailureReason reason) {
                copyRequestFailed(request, tr("Copying Presets (writing)"), int(reason));
            });
}

// Only the first failure gets past the check, because endCopyWithFailure() empties the list. One
// copy thus produces one message.
void UserPresetListModel::copyRequestFailed(Ost::AbstractRequest *request, const QString &title, int reason,
                                            Ost::Device *device)
{
    if (!m_copyRequests.removeOne(request))
        return;
    endCopyWithFailure(title, reason, int(request->deviceErrorCode().code()), device);
}

void UserPresetListModel::endCopyWithFailure(const QString &title, int reason, int errorCode,
                                             Ost::Device *device)
{
    // The list is emptied before the aborts: an abort can emit failed at once, and that handler
    // must not find its request here. It also keeps the loop off a list that handlers change.
    const QList<QPointer<Ost::AbstractRequest>> rest = std::exchange(m_copyRequests, {});
    m_copyNames.clear();
    for (const QPointer<Ost::AbstractRequest> &r : rest)
        if (r)
            r->abort();
    // Reported whatever the reason, so that whoever waits for the end hears of it.
    reportFailure(title, reason, errorCode, device);
}

void UserPresetListModel::recall(const Ost::PresetInfoList::Index &idx, const QString &name)
{
    Ost::AbstractRequest *request = m_syncManager->recallPreset(idx);
    // The title ends up in rich text, so the name is escaped here; the text for start() gets it
    // unchanged.
    follow(request, tr("Recalling Preset \"%1\"").arg(name.toHtmlEscaped()));
    start(tr("Recalling \"%1\"...").arg(name));
}

void UserPresetListModel::remove(const Ost::PresetInfoList::Index &idx, const QString &name)
{
    Ost::AbstractRequest *request = m_syncer->deletePreset(idx, false, Ost::PresetListSyncer::AllComponents);
    follow(request, tr("Deleting Preset \"%1\"").arg(name.toHtmlEscaped()));
    start(tr("Deleting \"%1\"...").arg(name));
}

// A null request is not followed, and no signal comes from here for it. Both connections have the
// model as their context, so they end with it.
void UserPresetListModel::follow(Ost::AbstractRequest *request, const QString &title,
                                 std::function<void()> onFinished)
{
    if (!request)
        return;
    connect(request, &Ost::AbstractRequest::finished, this, [this, onFinished] {
        // Runs before finishOk(), so a follow-up such as reading the list again has been requested
        // by the time finishedSending is emitted.
        if (onFinished)
            onFinished();
        finishOk();
    });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, request, title](Ost::AbstractRequest::FailureReason reason) {
                reportFailure(title, int(reason), int(request->deviceErrorCode().code()));
            });
}

// The text stays available through operationText() until the operation ends in finishOk(),
// unexpectedFailure() or reportFailure().
void UserPresetListModel::start(const QString &what)
{
    m_operation = what;
    Q_EMIT startedSending(what);
}

void UserPresetListModel::finishOk()
{
    m_operation.clear();
    Q_EMIT finishedSending();
}

// For failures that have no request behind them, and so neither a reason nor an error code to
// show.
void UserPresetListModel::unexpectedFailure(const QString &title)
{
    m_operation.clear();
    Q_EMIT failedSending(upmFailedTitle(title) + upmUnexpected());
}

// Builds the message from the title and a sentence for the reason. The error code appears only for
// a rejected request; callers without a request pass 0. A reason not handled below leaves the
// title alone as the message.
void UserPresetListModel::reportFailure(const QString &title, int reason, int errorCode, Ost::Device *device)
{
    Ost::Device *dev = device ? device : (m_syncer ? m_syncer->device() : nullptr);
    // Names come from the device and the user; the window shows the text as rich text.
    const QString deviceName = dev ? dev->name().toHtmlEscaped() : QString();
    QString explanation = upmFailedTitle(title);
    switch (reason) {
    case Ost::AbstractRequest::Aborted:
        explanation += tr("<p>Aborted</p>");
        break;
    case Ost::AbstractRequest::Rejected:
        explanation +=
            tr("<p>Our request was rejected by \"%1\" (error code %2)</p>").arg(deviceName).arg(errorCode);
        break;
    case Ost::AbstractRequest::TimedOut:
        explanation += tr("<p>Our request to \"%1\" timed out</p>").arg(deviceName);
        break;
    case Ost::AbstractRequest::ProcessingError:
        explanation += upmUnexpected();
        break;
    default:
        break;
    }
    // Cleared before the signal, so that a receiver asking for operationText() no longer finds the
    // failed operation.
    m_operation.clear();
    Q_EMIT failedSending(explanation);
}

} // namespace Tav
