#pragma once

// All presets of a device held in memory across a firmware update: downloaded through the device's
// preset-list syncer before, written back afterwards. GUI thread.

#include <QList>
#include <QObject>
#include <QPointer>

namespace Ost {

class AbstractRequest;
class DPreset;
class PresetListSyncer;

class PresetBackup : public QObject
{
    Q_OBJECT
public:
    explicit PresetBackup(QObject *parent = nullptr);
    ~PresetBackup() override;

    // The live preset first, then every preset of the component's list, one request at a time; component
    // 254 takes the first list and reads all components. Without a list only the live preset is read.
    void download(PresetListSyncer *syncer, quint8 component);
    // The live preset back to the live index, each preset to its former position while the device's first
    // list still has it, the rest to free indices. All requests go at once; the first failure aborts the
    // others.
    void restore(PresetListSyncer *syncer);
    bool isEmpty() const;

    // The downloaded presets in device order, and the live preset (null until read); owned by the backup.
    QList<DPreset *> presets() const { return m_presets; }
    DPreset *livePreset() const { return m_livePreset; }

Q_SIGNALS:
    void downloadFinished();
    void downloadFailed();
    void restoreFinished();
    void restoreFailed();
    // 0 to 1 over the current download or restore.
    void operationProgressed(double progress);

private:
    void downloadNext(PresetListSyncer *syncer, quint8 component);
    void watchDownload(AbstractRequest *request, PresetListSyncer *syncer, quint8 component, bool live);
    void watchRestore(AbstractRequest *request);
    void emitProgress(double requestProgress);

    int m_remaining = 0;
    int m_total = 0;
    QList<DPreset *> m_presets;
    DPreset *m_livePreset = nullptr;
    QList<QPointer<AbstractRequest>> m_pendingRestores;
};

} // namespace Ost
