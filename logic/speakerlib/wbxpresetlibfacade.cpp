/*
 * Answers for one package by asking whichever library library() picks, the owned one first.
 * Nothing is cached, so each call reflects the library's present state.
 */
#include "logic/speakerlib/wbxpresetlibfacade.h"

#include "logic/speakerlib/speakerlibrary.h"

namespace Tav {

WbxPresetLibFacade::WbxPresetLibFacade(SpeakerLibrary *library, const QString &presetLibraryId,
                                       std::unique_ptr<SpeakerLibrary> ownLibrary, QObject *parent)
    : QObject(parent), m_ownLibrary(std::move(ownLibrary)), m_presetLibraryId(presetLibraryId), m_library(library)
{
}

WbxPresetLibFacade::~WbxPresetLibFacade() = default;

std::optional<int> WbxPresetLibFacade::packageVersion() const
{
    const SpeakerLibrary *asked = library();
    if (!asked)
        return std::nullopt;
    const WbxDescription info = asked->packageInfo(m_presetLibraryId);
    // An empty id marks the record of an unknown package, whose version of -1 must not pass for a
    // real one.
    if (info.wbxId.isEmpty())
        return std::nullopt;
    return info.version;
}

} // namespace Tav
