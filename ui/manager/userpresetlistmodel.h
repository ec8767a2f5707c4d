#pragma once

#include "core/preset/presetinfolist.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QList>
#include <QPointer>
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

    SyncManagerBase *m_syncManager;
    Ost::PresetListSyncer *m_syncer;
    Ost::DeviceConfigRepo *m_repository;
    QList<PresetEntry> m_entries;
    QList<QPointer<Ost::AbstractRequest>> m_copyRequests;
    QString m_operation;
    bool m_pendingRow = false;
};

} // namespace Tav

Q_DECLARE_METATYPE(QList<QAction *>)
