#pragma once

// The rigging of a loudspeaker system: its system description, the pin point and one part per component
// row, each a speaker component or a rigging frame with the values of its row. Values, copied freely.

#include "logic/speakerlib/speakerdescriptions.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <variant>
#include <vector>

namespace Tav {

struct SystemPart
{
    std::variant<SpeakerComponentDescription, FrameDescription> description;
    double mount_angle = 0.0; // degrees
    double gain = 0.0;        // dB; 0 for a frame
    int filter_setting = -1;  // -1 for a frame

    QString id() const;
    MechanicsDescription mechanics() const;
    bool isComponent() const { return description.index() == 0; }
};

struct RiggingSummary
{
    SpeakerSystemDescription systemDescription;
    bool isManualPinpoint = false;
    int pinpoint = -1;
    QVector<SystemPart> parts;

    // The mount angle of every part, in part order.
    std::vector<double> partAngles() const;
    // Named systems of equal names, equal pin points, and the same parts: equal non-empty ids and values.
    bool operator==(const RiggingSummary &other) const;
    bool operator!=(const RiggingSummary &other) const { return !(*this == other); }
};

// Registers the type and its equality with the meta-type system, once per process; a registration that
// fails stops the program.
void registerRiggingSummaryType();

} // namespace Tav

Q_DECLARE_METATYPE(Tav::RiggingSummary)
