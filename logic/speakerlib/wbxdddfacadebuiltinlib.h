#pragma once

// Stand-in: the facade over the packages of the speaker library model.

#include "logic/speakerlib/wbxdddfacade.h"

namespace Tav {

class SpeakerLibraryModel;

class WbxDddFacadeBuiltInLib : public WbxDddFacade
{
public:
    // The model must outlive the facade.
    explicit WbxDddFacadeBuiltInLib(SpeakerLibraryModel *model);
    ~WbxDddFacadeBuiltInLib() override;

    SpeakerLibraryModel *model() const { return m_model; }

private:
    SpeakerLibraryModel *m_model;
};

} // namespace Tav
