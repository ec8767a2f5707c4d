#pragma once

// Uploads one user preset to a free user-preset index of an amplifier, first reading its base preset from the
// device when the preset's context does not hold it yet. Ends with finished() or failed(reason) and deletes
// itself later, like every sequential request. GUI thread.

#include "core/device/requests/sequentialrequest.h"
#include "core/preset/presetinfolist.h"

#include <QPointer>

#include <memory>

namespace Ost {
class DPreset;
class PresetListSyncer;
class SubmitPresetRequest;
} // namespace Ost

namespace Tav {

class SubmitUserPresetRequest : public Ost::SequentialRequest
{
    Q_OBJECT

public:
    static constexpr int BasePresetTypeId = 6500;

    // Takes the preset over and starts the first sub-request at once: the upload (weight 1.0) when the
    // preset's context holds /context/base-preset, else the read of the base preset at
    // /device/base/preset-idx (weight 0.5) and then the upload (0.5). The syncer is not owned and must
    // outlive the request.
    SubmitUserPresetRequest(std::unique_ptr<Ost::DPreset> userPreset, Ost::PresetListSyncer *syncer);
    ~SubmitUserPresetRequest() override;

    // True once the upload was started: a failure then is the upload's, else the base preset's read.
    bool isUploading() const { return m_uploading; }
    // The index the upload writes to; read it when finished() is handled. Default before the upload.
    Ost::PresetInfoList::Index targetIndex() const;
    const Ost::DPreset *userPreset() const { return m_userPreset.get(); }

protected:
    void onSubRequestFinished(Ost::AbstractRequest *sub) override;

private:
    void startUpload(double weight);

    bool m_uploading = false;
    std::unique_ptr<Ost::DPreset> m_userPreset;
    Ost::PresetListSyncer *m_syncer;
    QPointer<Ost::SubmitPresetRequest> m_upload;
    Ost::PresetInfoList::Index m_targetIndex;
};

} // namespace Tav
