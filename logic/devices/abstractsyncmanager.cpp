/*
 * Decides which preset categories need a resync and condenses their states and running requests
 * into single figures. The holders' interest counts select the categories, addInterest starts
 * whatever is missing for them, and setLinkState records the outcome that linkState then folds
 * into one value. The real work, from listing categories to sending requests, is left to the
 * virtual methods. Separately, requests and reserved slots share one progress list: updateProgress
 * turns it into a weighted fraction, and checkProgressDone empties it once nothing in it is
 * pending.
 */
#include "logic/devices/abstractsyncmanager.h"

#include "core/device/devices/device.h"
#include "core/device/requests/abstractrequest.h"
#include "core/device/requests/simplecommandrequest.h"

#include <QDebug>

namespace Tav {

AbstractSyncManager::AbstractSyncManager(QObject *parent) : QObject(parent) {}

AbstractSyncManager::~AbstractSyncManager() = default;

// Precedence is OutOfSync, then Syncing, then Unreadable, then InSync, whatever the order of the
// categories: Unreadable followed by Syncing gives Syncing, and so does the reverse. With no
// wanted category the result is InSync.
AbstractSyncManager::LinkState AbstractSyncManager::linkState() const
{
    LinkState result = InSync;
    for (int category : presetCategories()) {
        if (!isCategoryWanted(category))
            continue;
        switch (categoryLinkState(category)) {
        case OutOfSync:
            return OutOfSync;
        case Syncing:
            result = Syncing;
            break;
        case Unreadable:
            if (result != Syncing)
                result = Unreadable;
            break;
        case InSync:
            break;
        }
    }
    return result;
}

AbstractSyncManager::LinkState AbstractSyncManager::categoryLinkState(int category) const
{
    return m_linkStates.value(category, OutOfSync);
}

void AbstractSyncManager::setLinkState(int category, LinkState state)
{
    // A new entry compares as InSync, so that setting InSync first reports nothing.
    auto it = m_linkStates.find(category);
    if (it == m_linkStates.end())
        it = m_linkStates.insert(category, InSync);
    if (*it == state)
        return;
    *it = state;
    // During addInterest and removeInterest the single signal at their end stands for all the
    // changes made in between.
    if (!m_batchActive)
        Q_EMIT linkStateChanged();
}

bool AbstractSyncManager::isCategoryWanted(int category) const
{
    return m_interestCounts.value(category, 0) > 0;
}

// Interest is counted, so a category added by two holders stays wanted until both have removed it.
// The counts must be raised before resyncCategories, which skips unwanted categories.
void AbstractSyncManager::addInterest(const QSet<int> &categories)
{
    m_batchActive = true;
    for (int category : categories)
        ++m_interestCounts[category];
    interestChanged();
    resyncCategories(false);
    Q_EMIT linkStateChanged();
    m_batchActive = false;
}

void AbstractSyncManager::removeInterest(const QSet<int> &categories)
{
    m_batchActive = true;
    for (int category : categories) {
        int &count = m_interestCounts[category];
        // The count stays at 0 instead of going negative, as a later addInterest would otherwise
        // not make the category wanted again.
        if (count <= 0) {
            qWarning() << "removeInterest below zero for category" << category;
            continue;
        }
        --count;
    }
    interestChanged();
    Q_EMIT linkStateChanged();
    m_batchActive = false;
}

void AbstractSyncManager::resyncCategories(bool force)
{
    for (int category : presetCategories()) {
        if (!isCategoryWanted(category))
            continue;
        // Without force, a category is resynced when it has no entry yet or its entry is OutOfSync
        // or Unreadable. One that is Syncing is left alone, so that a second holder's interest
        // does not start the same work twice.
        if (!force && m_linkStates.contains(category)) {
            const LinkState s = m_linkStates.value(category);
            if (s == InSync || s == Syncing)
                continue;
        }
        qDebug().noquote() << "resyncCat" << category << "on"
                           << (device() ? device()->toString() : QString());
        resyncCategory(category);
    }
}

void AbstractSyncManager::markAllOutOfSync()
{
    for (int category : presetCategories())
        m_linkStates.insert(category, OutOfSync);
    Q_EMIT linkStateChanged();
}

bool AbstractSyncManager::isDeviceSupported() const
{
    const Ost::Device *dev = device();
    return dev && isSupportedPresetType(dev->deviceTypeId());
}

Ost::PresetListSyncer *AbstractSyncManager::presetListSyncer() const
{
    const Ost::Device *dev = device();
    return dev ? dev->presetListSyncer() : nullptr;
}

Ost::SimpleCommandRequest *AbstractSyncManager::recallPreset(const Index &index)
{
    qDebug() << "Recalling preset by idx" << index.index << index.up << index.bank << "...";
    return recallPresetAt(index);
}

void AbstractSyncManager::takeOverConnection()
{
    if (Ost::AbstractRequest *request = startConnectionPulses())
        connect(request, &Ost::AbstractRequest::finished, this, [this] { resyncCategories(true); });
}

void AbstractSyncManager::watch(Ost::AbstractRequest *request)
{
    if (!request)
        return;
    connect(request, &Ost::AbstractRequest::progressed, this, &AbstractSyncManager::updateProgress);
    connect(request, &Ost::AbstractRequest::finished, this, &AbstractSyncManager::checkProgressDone);
    // A failed request is deleted later and counts as done already, or the list would never clear.
    connect(request, &Ost::AbstractRequest::failed, this, [this, request] {
        // The pointer is cleared by hand because the failed request still exists at this moment
        // and the QPointer would not be null yet.
        for (ProgressEntry &e : m_progressEntries)
            if (e.request == request)
                e.request = nullptr;
        checkProgressDone();
    });
}

void AbstractSyncManager::trackRequest(Ost::AbstractRequest *request, double weight)
{
    m_progressEntries.append({request, -1, weight});
    watch(request);
    updateProgress();
}

int AbstractSyncManager::reserveProgressSlot(double weight)
{
    // The list only grows until it is cleared as a whole, and it is not cleared while a slot is
    // reserved, so no two pending slots share a token.
    const int token = m_progressEntries.size();
    m_progressEntries.append({nullptr, token, weight});
    updateProgress();
    return token;
}

void AbstractSyncManager::attachRequestToSlot(int token, Ost::AbstractRequest *request)
{
    for (ProgressEntry &e : m_progressEntries) {
        if (e.token == token) {
            e.token = -1;
            e.request = request;
            updateProgress();
            watch(request);
            return;
        }
    }
    qWarning() << "attachRequestToSlot: no reserved slot" << token;
}

// Gives up a slot whose request will not come; its weight then counts as done. Returns false when
// no entry carries the token, for instance after a request was attached to it.
bool AbstractSyncManager::releaseProgressSlot(int token)
{
    for (ProgressEntry &e : m_progressEntries) {
        if (e.token == token) {
            e.token = -1;
            e.request = nullptr;
            updateProgress();
            checkProgressDone();
            return true;
        }
    }
    return false;
}

void AbstractSyncManager::updateProgress()
{
    if (m_progressEntries.isEmpty())
        return;
    double total = 0.0;
    double sum = 0.0;
    for (const ProgressEntry &e : m_progressEntries) {
        total += e.weight;
        // A reserved slot adds to the total but not to the sum, which holds the progress back
        // until its request arrives. Example: a finished entry of weight 1, a request of weight 2
        // at 0.5 and a reserved slot of weight 1 give (1 + 1) / 4 = 0.5.
        if (e.token >= 0)
            continue;
        sum += e.weight * (e.request ? e.request->progress() : 1.0);
    }
    if (total <= 0.0)
        return;
    Q_EMIT syncProgressed(sum / total);
}

void AbstractSyncManager::checkProgressDone()
{
    for (const ProgressEntry &e : m_progressEntries) {
        if (e.token >= 0)
            return;
        if (e.request && !e.request->isFinished())
            return;
    }
    // Entries leave together, not one by one: removing a finished one early would take its weight
    // out of the fraction and make the progress jump back.
    m_progressEntries.clear();
}

} // namespace Tav
