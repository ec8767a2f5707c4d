#pragma once

// Deletes chosen presets from the components of one device and then reads its preset list once, as one
// request: one progress, one finished() or failed(reason). All sub-requests start at construction and run
// side by side; the request deletes itself later once it ended. GUI thread.

#include "core/device/requests/sequentialrequest.h"
#include "ui/manager/firmware/inconsistentpresetlistmodel.h"

#include <QList>

namespace Ost {
class PresetListSyncer;
}

class RepairPresetLibRequest : public Ost::SequentialRequest
{
    Q_OBJECT

public:
    // For each removal: a deletion per listed component, or one for all components (255) when the list is
    // empty; then the list read. Each of the n sub-requests weighs 1/n. The syncer is not owned.
    RepairPresetLibRequest(Ost::PresetListSyncer *syncer, const QList<PresetRemoval> &removals);

    QList<PresetRemoval> removals() const { return m_removals; }

protected:
    void onSubRequestFinished(Ost::AbstractRequest *sub) override;

private:
    QList<PresetRemoval> m_removals;
};
