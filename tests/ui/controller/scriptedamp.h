#pragma once

// An amplifier's sync manager whose link state and take-over answer the test sets: its one category is never
// resynchronised by itself; resyncs and take-overs are counted instead of sent.

#include "logic/devices/syncinterest.h"
#include "logic/devices/syncmanageramp.h"

#include "tests/core/binary/binarytestrepo.h"

#include <memory>

namespace CtlTest {

// Made before the manager and gone after it.
struct OwnPreset
{
    std::unique_ptr<Ost::DPreset> ownedPreset = binaryTestRepo().preset(6501);
};

class ScriptedAmp : private OwnPreset, public Tav::SyncManagerAmp
{
public:
    static constexpr int Scripted = 9;

    explicit ScriptedAmp(Ost::Device *device) : SyncManagerAmp(ownedPreset.get(), device) {}
    ~ScriptedAmp() override { stopConnectionPulses(); }

    QList<int> presetCategories() const override { return {Scripted}; }
    void resyncCategory(int category) override { resyncs << category; }
    bool canTakeOver() const override { return takeOver; }
    Ost::AbstractRequest *startConnectionPulses() override
    {
        ++takeOvers;
        return nullptr;
    }
    void set(LinkState state) { setLinkState(Scripted, state); }

    bool takeOver = false;
    QList<int> resyncs;
    int takeOvers = 0;
    // Makes the scripted category count in the overall state.
    Tav::SyncInterest wanted{QSet<int>{Scripted}, this};
};

} // namespace CtlTest
