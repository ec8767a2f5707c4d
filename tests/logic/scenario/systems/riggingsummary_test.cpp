/*
 * Checks when two Tav::RiggingSummary values count as equal, both through operator== and wrapped
 * in QVariant. A builder makes summaries from a system name and part ids, and a table compares a
 * common base with variants that differ in one property. The remaining checks cover summaries
 * without a name or ids, the default state and the part accessors.
 */
#include "logic/scenario/systems/riggingsummary.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <functional>

namespace {

// Angle, gain and filter are the same for all parts, so two results differ just in name, ids and
// kind of description. The table expects parts built as frames to equal the same ids built as
// components: the kind is not compared.
Tav::RiggingSummary rig(const QString &name, std::initializer_list<const char *> ids, bool frames = false)
{
    Tav::RiggingSummary summary;
    summary.systemDescription.name = name;
    for (const char *id : ids) {
        Tav::SystemPart part;
        if (frames) {
            Tav::FrameDescription frame;
            frame.mechanics.partId = id;
            part.description = frame;
        } else {
            Tav::SpeakerComponentDescription component;
            component.mechanics.partId = id;
            part.description = component;
        }
        part.mount_angle = 2.5;
        part.gain = -1.0;
        part.filter_setting = 3;
        summary.parts << part;
    }
    return summary;
}

} // namespace

TEST(RiggingSummary, Equality)
{
    Tav::registerRiggingSummaryType();
    const Tav::RiggingSummary base = rig("Line", {"top", "mid"});
    auto changed = [&base](const std::function<void(Tav::RiggingSummary &)> &change) {
        Tav::RiggingSummary other = base;
        // The copy shares its part list with base. Detaching makes the comparison go through the
        // parts even where the change leaves the list alone, as for the pin point.
        other.parts.detach();
        change(other);
        return other;
    };
    const struct
    {
        const char *what;
        Tav::RiggingSummary other;
        bool equal;
    } cases[] = {
        {"copy", base, true},
        {"same parts as frames", rig("Line", {"top", "mid"}, true), true},
        {"rebuilt", rig("Line", {"top", "mid"}), true},
        {"other name", rig("Other", {"top", "mid"}), false},
        {"fewer parts", rig("Line", {"top"}), false},
        {"other id", rig("Line", {"top", "low"}), false},
        {"pin point", changed([](Tav::RiggingSummary &s) { s.pinpoint = 0; }), false},
        {"manual", changed([](Tav::RiggingSummary &s) { s.isManualPinpoint = true; }), false},
        {"angle", changed([](Tav::RiggingSummary &s) { s.parts[1].mount_angle = 3.0; }), false},
        {"gain", changed([](Tav::RiggingSummary &s) { s.parts[0].gain = 0.0; }), false},
        {"filter", changed([](Tav::RiggingSummary &s) { s.parts[0].filter_setting = -1; }), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QVariant::fromValue(base) == QVariant::fromValue(c.other), c.equal);
        EXPECT_EQ(base == c.other, c.equal);
    }
    // Unnamed systems and parts without ids are never equal, not even to themselves.
    const Tav::RiggingSummary unnamed = rig("", {"top"});
    EXPECT_FALSE(unnamed == unnamed);
    const Tav::RiggingSummary noIds = rig("Line", {""});
    // Two separately built lists, so the parts themselves are compared and the missing ids decide.
    EXPECT_FALSE(noIds == rig("Line", {""}));
    EXPECT_TRUE(noIds == noIds); // the same list
    const Tav::RiggingSummary empty;
    EXPECT_EQ(empty.pinpoint, -1);
    EXPECT_FALSE(empty.isManualPinpoint);
    EXPECT_TRUE(empty.parts.isEmpty());
    EXPECT_EQ(base.partAngles(), std::vector<double>({2.5, 2.5}));
    EXPECT_TRUE(base.parts[0].isComponent());
    EXPECT_FALSE(rig("Line", {"f"}, true).parts[0].isComponent());
    EXPECT_EQ(base.parts[1].id(), "mid");
}
