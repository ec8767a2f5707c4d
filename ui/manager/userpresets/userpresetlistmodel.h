#pragma once

#include "core/preset/presetinfolist.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

namespace Ost {
class AbstractRequest;
class Device;
class DeviceConfigRepo;
class PresetListSyncer;
} // namespace Ost

namespace Tav {

class SyncManagerBase;
class UserPresetMimeData;

// The user presets stored on one device, mirrored from its preset list syncer; what the user does with them
// becomes device requests, reported through startedSending, finishedSending and failedSending. GUI thread.
class UserPresetListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Cell kind and menu actions, as the fancy table delegate reads them; all actions of a row.
    static constexpr int CellKindRole = 512;
    static constexpr int MenuActionsRole = 513;
    static constexpr int RowActionsRole = 517;
    static constexpr int MaxPresetNameLength = 22;
    // Copies are numbered 1 to this.
    static constexpr int MaxCopyNumber = 99;

    struct PresetEntry
    {
        Ost::PresetInfoList::Index index;
        QString name;
        QString baseName;
        // Recall, separator, Move Up, Move Down, Rename, separator, Delete.
        QList<std::shared_ptr<QAction>> actions;
        int state = 0;
    };

    UserPresetListModel(SyncManagerBase *syncManager, Ost::DeviceConfigRepo *repository,
                        QObject *parent = nullptr);
    ~UserPresetListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void revert() override;

    // Drags carry the rows' preset indices; drops are recognised by the data's class
    // (Tav::UserPresetMimeData), not by a format.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    // The dragged presets of this device go before the entry at row, in drag order. False, sending
    // nothing, after a category mismatch or when a dragged preset is no longer listed.
    bool movePresets(const UserPresetMimeData *data, int row);
    // Copies the presets onto this device under names free on it; false when there is nothing to copy.
    bool copyPresets(const UserPresetMimeData *data);
    // base (cut to maximum - 2 characters) followed by the first number 1 to 99, right-aligned in two
    // characters, that gives a name not in names; empty when all are taken.
    static QString uniquePresetName(const QString &base, const QSet<QString> &names,
                                    int maximum = MaxPresetNameLength);

    QModelIndex beginNewPreset();
    int rowOf(const Ost::PresetInfoList::Index &index) const;
    bool canCopyPresets() const;
    bool canRenamePresets() const;
    void swapPresets(int a, int b);
    void reload();
    void updateActions();
    // The title is HTML (names in it escaped); device null: the syncer's device.
    void reportFailure(const QString &title, int reason, int errorCode, Ost::Device *device = nullptr);

    const QList<PresetEntry> &entries() const { return m_entries; }
    QString operationText() const { return m_operation; }
    // The requests of the copy under way.
    QList<QPointer<Ost::AbstractRequest>> copyRequests() const { return m_copyRequests; }

Q_SIGNALS:
    void startedSending(QString what);
    void finishedSending();
    void failedSending(QString explanation);
    void presetRenameRequested(Ost::PresetInfoList::Index idx);

private:
    bool isPendingRow(int row) const;
    void start(const QString &what);
    void finishOk();
    void unexpectedFailure(const QString &title);
    // The request's end: finished clears the text and emits finishedSending (after onFinished), failed
    // reports with the title.
    void follow(Ost::AbstractRequest *request, const QString &title, std::function<void()> onFinished = {});
    void recall(const Ost::PresetInfoList::Index &index, const QString &name);
    void remove(const Ost::PresetInfoList::Index &index, const QString &name);
    void submitNewPreset(const QString &name);
    bool categoryMismatch(const QList<Ost::PresetInfoList::Index> &order, bool up, const QString &what);
    // The name a copy is stored under, taken for the rest of the copy; empty when none is left.
    QString takeCopyName(const QString &name);
    void copyFromDevice(const UserPresetMimeData *data);
    void patchAndSubmit(const QList<QByteArray> &images, const QString &name, bool up);
    void trackCopySubmit(Ost::AbstractRequest *request);
    // A failure of a request of the copy under way; the aborts it causes find their request gone and say
    // nothing.
    void copyRequestFailed(Ost::AbstractRequest *request, const QString &title, int reason,
                           Ost::Device *device = nullptr);
    void endCopyWithFailure(const QString &title, int reason, int errorCode, Ost::Device *device = nullptr);

    SyncManagerBase *m_syncManager;
    Ost::PresetListSyncer *m_syncer;
    Ost::DeviceConfigRepo *m_repository;
    QList<PresetEntry> m_entries;
    QList<QPointer<Ost::AbstractRequest>> m_copyRequests;
    QSet<QString> m_copyNames;
    QString m_operation;
    bool m_pendingRow = false;
};

} // namespace Tav
