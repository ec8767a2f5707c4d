/*
 * Reads a device's presets into memory one request at a time and later writes them back with all
 * requests at once. Each answered read starts the next, the number of list presets already held
 * being the next position, while a restore only counts its answers. Both directions share one
 * countdown, m_remaining out of m_total, which drives the progress, marks the end at 0 and turns
 * to -1 once a restore has failed. A restore takes its total from the download, so the download
 * has to finish first.
 */
#include "core/device/firmware/presetbackup.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/presetrequests.h"
#include "core/preset/dpreset.h"

#include <QDebug>

namespace Ost {

namespace {

// Entries of the list the backup walks; -1 when the syncer holds no list.
int backupListSize(const PresetListSyncer *syncer, quint8 component)
{
    const PresetInfoList list = syncer->presetList();
    if (component == PresetListSyncer::WholeDevice)
        return list.componentCount() > 0 ? list.listSize(0) : -1;
    // Components count from 0, so with two lists component 2 already gives -1.
    return component < list.componentCount() ? list.listSize(component) : -1;
}

} // namespace

PresetBackup::PresetBackup(QObject *parent) : QObject(parent) {}

PresetBackup::~PresetBackup() = default;

bool PresetBackup::isEmpty() const
{
    // False from the start of a download on, since the countdown is at least 1 before the live
    // preset arrives.
    return !m_livePreset && m_remaining == 0;
}

// Requests done plus the fraction of the one reporting: with 4 in total, 3 remaining and the
// current one half through, (4 - 3 + 0.5) / 4 gives 0.375.
void PresetBackup::emitProgress(double requestProgress)
{
    // Nothing after a failed restore: the count no longer says how far it came.
    if (m_total > 0 && m_remaining >= 0)
        Q_EMIT operationProgressed((m_total - m_remaining + requestProgress) / m_total);
}

void PresetBackup::download(PresetListSyncer *syncer, quint8 component)
{
    // Without a list there is the live preset alone: no position of a list that does not exist is read.
    const int n = backupListSize(syncer, component);
    // The extra one is the live preset: a list of 3 makes 4 requests, an empty or missing list
    // makes 1.
    m_total = m_remaining = qMax(n, 0) + 1;
    watchDownload(syncer->retrieveLivePresetWithFlags(component), syncer, component, true);
}

void PresetBackup::downloadNext(PresetListSyncer *syncer, quint8 component)
{
    if (m_remaining == 0) {
        Q_EMIT downloadFinished();
        return;
    }
    watchDownload(syncer->retrievePresetAtPosition(m_presets.size(), component), syncer, component, false);
}

void PresetBackup::watchDownload(AbstractRequest *request, PresetListSyncer *syncer, quint8 component,
                                 bool live)
{
    auto *retrieve = qobject_cast<RetrievePresetRequest *>(request);
    // The syncer may be destroyed before the answer comes; the guard turns that into a failed
    // download.
    QPointer<PresetListSyncer> guardedSyncer(syncer);
    connect(request, &AbstractRequest::finished, this, [this, retrieve, guardedSyncer, component, live] {
        DPreset *preset = retrieve ? retrieve->takeJoinedPreset() : nullptr;
        if (!preset || !guardedSyncer) {
            qWarning() << "Preset backup: no preset received";
            Q_EMIT downloadFailed();
            return;
        }
        preset->setParent(this);
        if (live)
            m_livePreset = preset;
        else
            m_presets << preset;
        // Counted down before going on, because downloadNext ends the download at 0.
        --m_remaining;
        downloadNext(guardedSyncer, component);
    });
    connect(request, &AbstractRequest::failed, this, [this] { Q_EMIT downloadFailed(); });
    connect(request, &AbstractRequest::progressed, this, &PresetBackup::emitProgress);
}

void PresetBackup::restore(PresetListSyncer *syncer)
{
    m_remaining = m_total;
    watchRestore(syncer->submitLivePreset(m_livePreset, 0));
    const int positions = syncer->presetList().componentCount() > 0 ? syncer->presetList().listSize(0) : -1;
    qDebug() << "Before restore:" << positions << "Presets in device library.";
    for (int i = 0; i < m_presets.size(); ++i) {
        const DPreset *preset = m_presets.at(i);
        watchRestore(i < positions ? syncer->uploadPresetAtPosition(i, preset)
                                   : syncer->uploadPreset(preset, false, false));
    }
}

void PresetBackup::watchRestore(AbstractRequest *request)
{
    m_pendingRestores << request;
    connect(request, &AbstractRequest::finished, this, [this, request] {
        m_pendingRestores.removeAll(request);
        if (m_remaining < 0) {
            qDebug() << "One preset has been restored, but another operation had already failed.";
            return;
        }
        if (--m_remaining == 0)
            Q_EMIT restoreFinished();
    });
    connect(request, &AbstractRequest::failed, this, [this](AbstractRequest::FailureReason reason) {
        qDebug() << "Preset upload failed. Reason" << int(reason) << ", tasks left" << m_remaining;
        if (m_remaining < 0)
            return;
        // Set before the aborts, so that a failure they report returns at the check above and
        // restoreFailed goes out once.
        m_remaining = -1;
        // Walked as a copy, because handlers run by an abort may change the member list.
        const QList<QPointer<AbstractRequest>> pending = m_pendingRestores;
        m_pendingRestores.clear();
        for (const QPointer<AbstractRequest> &r : pending)
            if (r)
                r->abort();
        Q_EMIT restoreFailed();
    });
    connect(request, &AbstractRequest::progressed, this, &PresetBackup::emitProgress);
}

} // namespace Ost
