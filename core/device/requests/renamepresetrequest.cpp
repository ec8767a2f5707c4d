/*
 * Chains the steps of a rename, with m_state naming the one under way: a raw read, the write of
 * the patched image and, if needed, a recall. Each finished step comes back through
 * onSubRequestFinished(), which picks the next by that state, so the state is set before the next
 * request is added. A failing sub-request bypasses this and ends the sequence in the base class,
 * leaving m_state at the step that failed.
 */
#include "core/device/requests/renamepresetrequest.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/exception.h"

#include <QDebug>
#include <QMetaEnum>

namespace Ost {

RenamePresetRequest::RenamePresetRequest(Device *device, const QString &newName,
                                         const PresetInfoList::Index &index)
    : m_index(index), m_newName(newName), m_device(device)
{
    auto *retrieve =
        new RetrievePresetRequest(device, index, RetrievePresetRequest::SingleComponentFlag | 0, true);
    addRequest(retrieve, 0.5);
    // Sent only after addRequest() has connected the signals, so no result can be missed.
    retrieve->send();
}

void RenamePresetRequest::onSubRequestFinished(AbstractRequest *sub)
{
    // The steps below dereference m_device, so a deleted device ends the sequence first. The two
    // end states are exempt because the sequence is already over.
    if (!m_device && m_state != Finished && m_state != Failed) {
        m_state = Failed;
        failSequence(Aborted);
        return;
    }
    switch (m_state) {
    case ReceivingPreset:
        sendPatched(sub);
        return;
    case SendingPreset:
        // The need for a recall was settled before the write; if the syncer has gone since, the
        // rename finishes without one.
        if (PresetListSyncer *syncer = m_device->presetListSyncer(); m_recallNeeded && syncer) {
            m_state = SilentRecalling;
            addRequest(
                syncer->recallPreset(m_index, syncer->isDirty() ? SilentDirtyRecallFlags : SilentRecallFlags),
                1.0);
            return;
        }
        m_state = Finished;
        finishSequence();
        return;
    case SilentRecalling:
        m_state = Finished;
        finishSequence();
        return;
    default:
        qWarning() << "Received unexpected response in state"
                   << QMetaEnum::fromType<State>().valueToKey(m_state);
    }
}

void RenamePresetRequest::sendPatched(AbstractRequest *sub)
{
    auto *retrieve = qobject_cast<RetrievePresetRequest *>(sub);
    BinaryConverter *converter = m_device->binaryConverter();
    QByteArray patched;
    try {
        // Throwing sends a missing image or converter down the same failure path as an error from
        // patchName().
        if (!retrieve || retrieve->images().isEmpty() || !converter)
            throw TreeImportFailure(QStringLiteral("no image or no converter"));
        patched = converter->patchName(retrieve->images().constFirst(), m_newName);
    } catch (const std::exception &e) {
        qWarning() << "Failed to patch the name of the received preset:" << e.what();
        m_state = Failed;
        failSequence(ProcessingError);
        return;
    }
    m_state = SendingPreset;
    const PresetListSyncer *syncer = m_device->presetListSyncer();
    // Compared before the write starts, so a later change of the active preset does not alter the
    // decision. Without a syncer or a known active index there is no recall.
    m_recallNeeded = syncer && syncer->activeIndex() && *syncer->activeIndex() == m_index;
    auto *submit = new SubmitPresetRequest(m_device, {patched}, m_index);
    addRequest(submit, m_recallNeeded ? 0.48 : 0.5);
    submit->send();
}

} // namespace Ost
