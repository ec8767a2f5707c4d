#pragma once

// User presets of "dsp_user.zox" and a base preset of "dsp.zox" with special EQs, filters and limiters.

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "tests/logic/presets/presetfixture.h"

namespace OstTest {

using Ost::TIAddr;

inline TIAddr in(int i, const char *tag = nullptr, int index = 0)
{
    TIAddr a{"device", "input", i};
    return tag ? a.child(QString::fromLatin1(tag), index) : a;
}

inline TIAddr outAt(int i, const char *tag = nullptr, int index = 0)
{
    TIAddr a{"device", "output", i};
    return tag ? a.child(QString::fromLatin1(tag), index) : a;
}

inline const TIAddr kDevice{"device"};

class UserPreset : public OstTest::PresetFixture
{
protected:
    std::unique_ptr<Ost::DPreset> makeUser(int inputs)
    {
        auto u = makePreset(6501);
        u->setChildCount(kDevice, QStringLiteral("input"), inputs);
        u->setChildCount(kDevice, QStringLiteral("stereo-link"), inputs - 1);
        return u;
    }

    // Two inputs with 1 and 0 special EQs; four outputs: 1 not the user's and without limiters, 2 with three
    // EQs of which the first and third are special, 3 with two special filters of max-order 4 and 3.
    std::unique_ptr<Ost::DPreset> makeBase()
    {
        auto b = makePreset(6500, 4);
        b->setChildCount(kDevice, QStringLiteral("input"), 2);
        b->setChildCount(kDevice, QStringLiteral("stereo-link"), 1);
        b->setChildCount(in(0), QStringLiteral("eq"), 2);
        b->item(in(0, "eq", 1).child("is-special"))->setValue(true);
        for (int i = 0; i < 4; ++i) {
            b->item(outAt(i, "is-special"))->setValue(i != 1);
            b->item(outAt(i, "limiter-configurable"))->setValue(i != 1);
        }
        b->setChildCount(outAt(2), QStringLiteral("eq"), 3);
        b->item(outAt(2, "eq", 0).child("is-special"))->setValue(true);
        b->item(outAt(2, "eq", 2).child("is-special"))->setValue(true);
        b->setChildCount(outAt(3), QStringLiteral("filter"), 3);
        b->item(outAt(3, "filter", 0).child("is-special"))->setValue(true);
        b->item(outAt(3, "filter", 0).child("max-order"))->setValue(4);
        b->item(outAt(3, "filter", 2).child("is-special"))->setValue(true);
        b->item(outAt(3, "filter", 2).child("max-order"))->setValue(6);
        return b;
    }
};

} // namespace OstTest
