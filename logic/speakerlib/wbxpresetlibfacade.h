#pragma once

// Stand-in: the facade over one preset library of the speaker library.

#include <QString>

namespace Tav {

class ProperSpeakerLibrary;

class WbxPresetLibFacade
{
public:
    // The library must outlive the facade.
    WbxPresetLibFacade(ProperSpeakerLibrary *library, const QString &presetLibraryId);
    ~WbxPresetLibFacade();

    ProperSpeakerLibrary *library() const { return m_library; }
    const QString &presetLibraryId() const { return m_presetLibraryId; }

private:
    ProperSpeakerLibrary *m_library;
    QString m_presetLibraryId;
};

} // namespace Tav
