#pragma once

// Stand-in: the library descriptions that rigging summaries carry. Only the fields the scenario compares are
// here; the speaker library fills them in full when it loads packages.

#include <QString>

namespace Tav {

class ProperSpeakerLibrary;

struct MechanicsDescription
{
    QString id; // the part id
};

struct SpeakerComponentDescription
{
    const ProperSpeakerLibrary *library = nullptr;
    MechanicsDescription mechanics;
};

struct FrameDescription
{
    const ProperSpeakerLibrary *library = nullptr;
    MechanicsDescription mechanics;
};

struct SpeakerSystemDescription
{
    QString name;
};

} // namespace Tav
