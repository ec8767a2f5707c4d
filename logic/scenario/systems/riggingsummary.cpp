/*
 * Compares rigging summaries and reads common facts from their parts, whichever of the two
 * descriptions a part holds. The comparison is also registered with Qt, so that QVariants holding
 * summaries compare by content, as the speaker group does with its members.
 */
#include "logic/scenario/systems/riggingsummary.h"

#include <mutex>

namespace Tav {

QString SystemPart::id() const
{
    return mechanics().partId;
}

MechanicsDescription SystemPart::mechanics() const
{
    return std::visit([](const auto &d) { return d.mechanics; }, description);
}

std::vector<double> RiggingSummary::partAngles() const
{
    std::vector<double> angles;
    angles.reserve(size_t(parts.size()));
    for (const SystemPart &part : parts)
        angles.push_back(part.mount_angle);
    return angles;
}

bool RiggingSummary::operator==(const RiggingSummary &other) const
{
    const QString &name = systemDescription.name;
    // A summary without a system name equals nothing, not even itself.
    if (name.isEmpty() || name != other.systemDescription.name ||
        isManualPinpoint != other.isManualPinpoint || pinpoint != other.pinpoint)
        return false;
    // Copies that share storage need no walk through the parts.
    if (parts.isSharedWith(other.parts))
        return true;
    if (parts.size() != other.parts.size())
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        const SystemPart &a = parts.at(i);
        const SystemPart &b = other.parts.at(i);
        const QString idA = a.id();
        // Angles and gains must match exactly, without tolerance.
        if (idA.isEmpty() || idA != b.id() || a.mount_angle != b.mount_angle || a.gain != b.gain ||
            a.filter_setting != b.filter_setting)
            return false;
    }
    return true;
}

void registerRiggingSummaryType()
{
    static std::once_flag once;
    // Qt refuses a second comparator for a type, which would end in qFatal.
    std::call_once(once, [] {
        qRegisterMetaType<RiggingSummary>("Tav::RiggingSummary");
        if (!QMetaType::registerEqualsComparator<RiggingSummary>())
            qFatal("Failed to register comparators for RiggingSummary");
    });
}

} // namespace Tav
