#include "logic/speakerlib/wbxpresetlibfacade.h"

namespace Tav {

WbxPresetLibFacade::WbxPresetLibFacade(ProperSpeakerLibrary *library, const QString &presetLibraryId)
    : m_library(library), m_presetLibraryId(presetLibraryId)
{
}

WbxPresetLibFacade::~WbxPresetLibFacade() = default;

} // namespace Tav
