#pragma once

// Stand-in: the library descriptions that rigging summaries carry. Only the fields the scenario compares are
// here; the speaker library fills them in full when it loads packages.

#include <QString>
#include <QVector>

#include <memory>

namespace Ost {
class BiquadFilter;
}

namespace Tav {

class ProperSpeakerLibrary;

struct MechanicsDescription
{
    QString id; // the part id
};

struct SpeakerComponentDescription
{
    // A limiter definition of a package, held by the DSP channels that name it.
    struct Limiter
    {
        struct PeakBand
        {
            double powerThreshold = 0.0;
            QVector<std::shared_ptr<Ost::BiquadFilter>> filters; // the band EQs
        };
        struct RmsBand
        {
            double powerThreshold = 0.0;
            double timeconstant = 0.0;
            double releaseRate = 0.0;
            QVector<std::shared_ptr<Ost::BiquadFilter>> filters;
        };

        double ampMaxPower = 0.0;
        double speakerImpedance = 0.0;
        QVector<PeakBand> bands;
        QVector<RmsBand> rmsBands;
    };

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
