/*
 * Builds the whole set of sub-requests in the constructor, then ends the sequence when the base
 * class reports them finished.
 */
#include "ui/manager/firmware/repairpresetlibrequest.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"

RepairPresetLibRequest::RepairPresetLibRequest(Ost::PresetListSyncer *syncer,
                                               const QList<PresetRemoval> &removals)
    : m_removals(removals)
{
    QList<Ost::AbstractRequest *> requests;
    for (const PresetRemoval &r : m_removals) {
        // Batch deletions: the syncer reads the list once, below, not after each.
        if (r.components.isEmpty()) {
            requests << syncer->deletePreset(r.index, true, Ost::PresetListSyncer::AllComponents);
            continue;
        }
        for (int c : r.components)
            requests << syncer->deletePreset(r.index, true, quint8(c));
    }
    // Always added, so the count is at least one and the division below is defined even without
    // removals. One removal for components 0 and 2 plus one for all gives 2 + 1 + 1 = 4
    // sub-requests of weight 0.25.
    requests << syncer->retrievePresetList();
    for (Ost::AbstractRequest *request : requests)
        addRequest(request, 1.0 / requests.size());
}

void RepairPresetLibRequest::onSubRequestFinished(Ost::AbstractRequest *)
{
    if (isFinished())
        finishSequence();
}
