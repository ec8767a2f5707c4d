/*
 * Chains an optional base preset read and an upload as sub-requests of one sequence. The
 * constructor starts one of them; onSubRequestFinished tells them apart by m_uploading, turning a
 * finished read into the preset's context and then the upload, and a finished upload into the end
 * of the sequence.
 */
#include "logic/devices/submituserpresetrequest.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/presetrequests.h"
#include "core/preset/dpreset.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/presets/userpresets.h"

#include <QDebug>

namespace Tav {

namespace {
const Ost::TIAddr kBasePresetAddress{"context", "base-preset"};
} // namespace

SubmitUserPresetRequest::SubmitUserPresetRequest(std::unique_ptr<Ost::DPreset> userPreset,
                                                 Ost::PresetListSyncer *syncer)
    : m_userPreset(std::move(userPreset)), m_syncer(syncer)
{
    if (m_userPreset->contains(kBasePresetAddress)) {
        startUpload(1.0);
        return;
    }
    addRequest(m_syncer->retrievePreset(basePresetIndex(*m_userPreset), Ost::PresetListSyncer::WholeDevice),
               0.5);
}

SubmitUserPresetRequest::~SubmitUserPresetRequest() = default;

Ost::PresetInfoList::Index SubmitUserPresetRequest::targetIndex() const
{
    // The upload pointer turns null once that request is deleted, so the copy taken at the start
    // answers from then on.
    return m_upload ? m_upload->targetIndex() : m_targetIndex;
}

void SubmitUserPresetRequest::startUpload(double weight)
{
    // Set before the request is added, so that a sub-request ending at once is already taken for
    // the upload.
    m_uploading = true;
    m_upload = m_syncer->uploadPreset(m_userPreset.get(), true, false);
    m_targetIndex = m_upload->targetIndex();
    addRequest(m_upload, weight);
}

void SubmitUserPresetRequest::onSubRequestFinished(Ost::AbstractRequest *sub)
{
    if (isDone())
        return;
    if (m_uploading) {
        finishSequence();
        return;
    }
    auto *retrieval = qobject_cast<Ost::RetrievePresetRequest *>(sub);
    std::unique_ptr<Ost::DPreset> base(retrieval ? retrieval->takeJoinedPreset() : nullptr);
    if (!base) {
        // Never upload a user preset over no base.
        qWarning() << "Base preset read ended without a preset";
        failSequence(ProcessingError);
        return;
    }
    if (base->presetTypeId() != BasePresetTypeId) {
        qWarning() << "Base Preset has unrecognised PTI" << base->presetTypeId();
        failSequence(ProcessingError);
        return;
    }
    // The context must be in place before startUpload, which hands the preset to the syncer.
    auto context = std::make_shared<UserPresetContext>();
    context->setBasePreset(std::move(base));
    m_userPreset->setContext(context);
    startUpload(0.5);
}

} // namespace Tav
