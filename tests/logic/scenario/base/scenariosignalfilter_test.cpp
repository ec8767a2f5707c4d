// Audio-relevant changes of the scenario as one signal: which device, routing and scenario changes count, and
// how changes inside a transition or a reload are held back and delivered together.

#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/scenario/base/scenariosignalfilter.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <functional>

using Tav::AudioChangeInfo;

namespace {

// One delivered signal, boiled down to plain values. The system is kept as its id and not as a
// pointer, so that a record stays readable whatever later happens to the object.
struct SeenChange
{
    bool excitation;
    bool air;
    bool reloaded;
    int systemId; // 0 for none
};

// Holds one device of each kind the filter has to tell apart: amplifier 2, speaker system 3 and
// group 4. Tests change them through the models and then compare what has gathered in seen.
class SignalFilterTest : public OstTest::ScenarioModelsTest
{
protected:
    void SetUp() override
    {
        // The base class must run first, since exec() and the manager come from it. The rows are
        // written past the models, hence the reload before the first lookup. The connection is
        // made last, so that loading the rows leaves no entry in seen.
        ScenarioModelsTest::SetUp();
        exec("INSERT INTO device(id, category, name) VALUES (2, 0, 'Amp'), (3, 1, 'Left'), (4, 3, 'Group');");
        exec("INSERT INTO device_loudspeaker_system(device_id, system_type, pos_x, pos_y, pos_z, dir_phi, gain) "
             "VALUES (3, 'acme.line.single', 0, 0, 0, 0, 0);");
        reloadModels();
        devices = manager->devicesModel();
        QObject::connect(manager->signalFilter(), &Tav::ScenarioSignalFilter::audioRelevantChange,
                         [this](const AudioChangeInfo &info) {
                             seen.push_back({info.excitationChanged, info.airChanged, info.reloaded,
                                             info.system ? info.system->id() : 0});
                         });
    }
    // Looks the row up again on each call, so no object pointer is kept across a reload.
    Tav::DeviceObject *device(int id) const { return devices->deviceAt(devices->rowOfId(id)); }

    Tav::DevicesModel *devices = nullptr;
    std::vector<SeenChange> seen;
};

// Turns the list into text so that two lists compare with one EXPECT_EQ and a failure prints
// readably. A move of system 3 gives "{000 3}", a full reload "{111 0}" and no signal an empty
// string, so the comparison covers number, order and content of the signals.
std::string describe(const std::vector<SeenChange> &changes)
{
    std::string text;
    for (const SeenChange &c : changes)
        text += "{" + std::to_string(c.excitation) + std::to_string(c.air) + std::to_string(c.reloaded) + " " +
                std::to_string(c.systemId) + "}";
    return text;
}

} // namespace

TEST_F(SignalFilterTest, OnlyAudioRelevantChangesAreSignalled)
{
    const SeenChange plain{false, false, false, 0};
    const SeenChange air{false, true, false, 0};
    const SeenChange excitation{true, false, false, 0};
    // The cases run from top to bottom on one scenario, so their order matters. Those that emit
    // somethingChanged() themselves change no value: they hand the filter a key and test its
    // choice by key and device alone. Row 17 has no device behind it and has to be passed over
    // quietly.
    const struct
    {
        const char *what;
        std::function<void()> change;
        std::vector<SeenChange> expected;
    } cases[] = {
        {"system renamed", [&] { device(3)->setValue("name", "Right"); }, {}},
        {"system moved", [&] { device(3)->setValue("ls.pos_x", 2.5); }, {{false, false, false, 3}}},
        {"amplifier preset written back", [&] { Q_EMIT device(2)->somethingChanged("dsp.user_preset"); }, {}},
        {"amplifier unique id", [&] { Q_EMIT device(2)->somethingChanged("dsp.unique_id"); }, {}},
        {"warnings", [&] { Q_EMIT device(3)->somethingChanged("calc.warnings"); }, {}},
        {"effective filter state", [&] { Q_EMIT device(3)->somethingChanged("calc.filter_state_eff"); }, {}},
        {"filter state", [&] { Q_EMIT device(2)->somethingChanged("dsp.filter_state"); }, {}},
        {"amplifier gain", [&] { Q_EMIT device(2)->somethingChanged("dsp.master_gain"); }, {plain}},
        {"speaker group", [&] { Q_EMIT device(4)->somethingChanged("m2m.devices"); }, {}},
        {"row without object", [&] { Q_EMIT devices->objectChanged(17, "ls.pos_x"); }, {}},
        {"route inserted",
         [&] {
             // The fixed id 50 lets the next case delete this very route.
             exec("INSERT INTO routing(id, out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
                  "VALUES (50, 1, 'vm.direct', 2, 'hwi.0', 0);");
             // The row went in by SQL, so the routing model learns of it only here; the one
             // expected signal belongs to this reload.
             manager->routingModel()->reload();
         },
         {plain}},
        {"route removed",
         [&] {
             // Needs the route of the case before; without it the reload would find nothing
             // changed.
             exec("DELETE FROM routing WHERE id = 50;");
             manager->routingModel()->reload();
         },
         {plain}},
        {"routing reset", [&] { manager->routingModel()->resetAndReload(); }, {plain}},
        {"humidity", [&] { manager->scenario()->setValue("humidity", 71.0); }, {air}},
        {"temperature", [&] { manager->scenario()->setValue("temperature", 24.0); }, {air}},
        {"air absorption", [&] { manager->scenario()->setValue("air_absorption", 1); }, {air}},
        {"excitation spectrum", [&] { manager->scenario()->setValue("excitation_spectrum", 2); }, {excitation}},
        {"input voltage", [&] { manager->scenario()->setValue("system_input_voltage", 1.0); }, {excitation}},
        {"coherent threshold", [&] { manager->scenario()->setValue("coherent_threshold", 40); }, {plain}},
        {"scenario name", [&] { manager->scenario()->setValue("name", "Hall"); }, {}},
        {"reload", [&] { manager->reloadAll(); }, {{true, true, true, 0}}},
    };
    for (const auto &c : cases) {
        // Drops what the previous case left behind, so each expectation covers one change only.
        seen.clear();
        c.change();
        EXPECT_EQ(describe(seen), describe(c.expected)) << c.what;
    }
}

TEST_F(SignalFilterTest, ChangesInsideATransitionComeTogetherWhenItFinishes)
{
    manager->beginTransition();
    // Transitions nest: with two begun, the first endTransition() leaves one open, and delivery
    // waits for the second.
    manager->beginTransition();
    manager->scenario()->setValue("humidity", 40.0);
    device(3)->setValue("ls.pos_y", 1.5);
    manager->endTransition();
    // Set between the two ends, so it is still held back and has to join the earlier changes.
    manager->scenario()->setValue("excitation_spectrum", 3);
    EXPECT_TRUE(seen.empty());
    // isPending() tells that something is waiting, which an empty seen alone could not show.
    EXPECT_TRUE(manager->signalFilter()->isPending());

    manager->endTransition();
    // The flags of all of them; the system was only one of the causes.
    EXPECT_EQ(describe(seen), describe({{true, true, false, 0}}));
    EXPECT_FALSE(manager->signalFilter()->isPending());

    // Nothing held back: the next transition finishes silently.
    seen.clear();
    manager->beginTransition();
    manager->endTransition();
    EXPECT_TRUE(seen.empty());
    // Outside a transition the signal comes at once and names its system again, so nothing of the
    // merged change has stuck.
    device(3)->setValue("ls.pos_y", 2.5);
    EXPECT_EQ(describe(seen), describe({{false, false, false, 3}}));
}

TEST_F(SignalFilterTest, AReloadInsideATransitionKeepsItsFlags)
{
    manager->beginTransition();
    // A reload is held back like any other change, and its three flags must survive the wait until
    // the end.
    manager->reloadAll();
    EXPECT_TRUE(seen.empty());
    manager->endTransition();
    EXPECT_EQ(describe(seen), describe({{true, true, true, 0}}));
}
