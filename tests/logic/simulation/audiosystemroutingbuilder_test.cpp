// The routed audio system of a scenario: its settings, the refusal of systems that share an amplifier input
// across subsystems, one connection per routing row and channel (none for an index outside its owner), the
// own DSP of beam systems, and the input level of each subsystem with the headrooms relative to it. The
// scenario objects are real; the DSP models are small ones of the test's, so that numpy can give the levels.

#include "logic/simulation/audiosystemroutingbuilder.h"

#include "core/dsp/bypassfilter.h"
#include "core/dsp/excitationspectrum.h"
#include "core/dsp/pistonradiator.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/treeitem.h"
#include "logic/presets/userpresets.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "tests/logic/scenario/amplifierfixture.h"

#include <QProcess>

#include <cmath>

using Builder = Tav::AudioSystemRoutingBuilder;
using OstTest::LogCapture;
using OstTest::partA;

namespace {

// A copy of partA with two inputs instead of one, added to the component table by
// RoutingScenario::SetUp(), so that a single component can take an analog and a digital feed at
// once.
const QString routingPairPart = QStringLiteral("acme.line.pair2");

// Address of the item tagged tag in the n-th channel (counted from 0) of the given kind, below the
// preset's "device" node.
Ost::TIAddr routingAmpItem(const char *channel, int n, const char *tag)
{
    return Ost::TIAddr{"device", Ost::TIAddr::Part(channel), n, tag};
}

// Inputs Aes1, Analog1, Analog2; output 1 takes AnalogSum and plays on hardware output 2, output 2 takes Aes1
// and plays on hardware output 3.
void routingShapeBase(Ost::DPreset &base, int)
{
    // The channels must exist before their items are addressed below, hence the child counts come
    // first.
    base.setChildCount(Ost::TIAddr{"device"}, "input", 3);
    base.setChildCount(Ost::TIAddr{"device"}, "output", 4);
    base.setChildCount(Ost::TIAddr{"device"}, "hardwareoutput", 6);
    // Input i gets type inputTypes[i]. The ports that feedAmp() uses carry these types and not the
    // indices: hwi.7 is input 0, hwi.3 input 1, hwi.4 input 2.
    const int inputTypes[] = {7, 3, 4};
    for (int i = 0; i < 3; ++i)
        base.item(routingAmpItem("input", i, "inputtype"))->setValue(inputTypes[i]);
    // Type 5 is the sum of both analog inputs, which is why a system on hwo.2 later shows up with
    // two amplifier inputs, 1 and 2.
    base.item(routingAmpItem("output", 1, "inputtype"))->setValue(5);
    base.item(routingAmpItem("output", 2, "inputtype"))->setValue(7);
    // Hardware output 2 plays output 1 and hardware output 3 plays output 2; -1 leaves the other
    // four without an output. A port "hwo.2" therefore counts hardware outputs, not outputs.
    for (int h = 0; h < 6; ++h)
        base.item(routingAmpItem("hardwareoutput", h, "output-map"))->setValue(h == 2 ? 1 : h == 3 ? 2 : -1);
}

// numpy's value of a Python expression.
double routingNumpy(const QString &expression)
{
    // The expected values come from a separate process, so they share no arithmetic with the code
    // under test. repr() prints enough digits for the double to be read back unchanged.
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import numpy as np; print(repr(float(" + expression + ")))"});
    EXPECT_TRUE(python.waitForFinished(30000));
    // A failing expression prints nothing on standard output, so the conversion clears ok and the
    // check reports the expression; the caller then goes on with 0.
    bool ok = false;
    const double value = python.readAllStandardOutput().trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << expression.toStdString();
    return value;
}

// The const_cast is needed because name() isn't a const method, while the builder's results hand
// out pointers to const systems.
QString routingName(const Tav::LoudspeakerSystemObject *system)
{
    return const_cast<Tav::LoudspeakerSystemObject *>(system)->name();
}

// The gain is a linear factor, not decibels: 1.0 is 0 dB.
std::shared_ptr<Ost::GainDelayPhaseFilter> routingGain(double gain)
{
    auto f = std::make_shared<Ost::GainDelayPhaseFilter>();
    f->gain = gain;
    return f;
}

// One piston per channel, each with its power limit.
Ost::AudioSystem::Speaker routingSpeaker(const std::vector<std::optional<double>> &powerLimits)
{
    // The position in powerLimits becomes the channel index of the speaker. An empty list gives a
    // speaker without channels, and a nullopt entry gives a channel without a power rating.
    std::vector<std::shared_ptr<Ost::Radiator>> radiators;
    for (const std::optional<double> &limit : powerLimits) {
        auto piston = std::make_shared<Ost::PistonRadiator>(0.1);
        piston->powerLimit = limit;
        radiators.push_back(piston);
    }
    return Ost::AudioSystem::Speaker(std::move(radiators));
}

// Analog stages of n subsystems, then their digital stages, each output one stage.
Tav::VirtualMatrixDsp routingMatrix(int n)
{
    // With n subsystems, subsystem k has its analog stage on output k and its digital one on
    // output n + k. For n = 2, "vm.1" is thus the analog path of subsystem 1 and "vm.3" its
    // digital path.
    Tav::VirtualMatrixDsp matrix;
    // Zero subsystems leave dsp null, which models() takes as a scenario without a matrix model.
    if (n == 0)
        return matrix;
    // A single input feeds every stage through routing {0}, so the stages differ by nothing but
    // their gain.
    matrix.dsp = std::make_shared<Tav::DspModel>();
    matrix.dsp->inputFilters = {std::make_shared<Ost::BypassFilter>()};
    for (int k = 0; k < 2 * n; ++k) {
        // The same filter object goes into the stage list and into the model's outputs. A gain
        // that the builder sets on the stage therefore acts in the model at once, which the check
        // of the normalised system relies on.
        auto stage = routingGain(1.0);
        (k < n ? matrix.analogStages : matrix.digitalStages).append(stage);
        matrix.dsp->outputFilters.push_back(stage);
        matrix.dsp->routing.push_back({0});
    }
    // One limiter slot per output, to match the 2n output filters.
    matrix.dsp->limiters.resize(std::size_t(2 * n));
    return matrix;
}

// Shaped like the amplifier's own model: output 2 sums inputs 1 and 2, output 3 plays input 0.
std::shared_ptr<Tav::DspModel> routingAmpModel(double analogGain, double digitalGain,
                                               std::vector<double> clips)
{
    // Its outputs are the six hardware outputs of routingShapeBase(), its inputs the three input
    // channels in the same order. analogGain acts on output 2, digitalGain on output 3, and the
    // other four have no source.
    auto dsp = std::make_shared<Tav::DspModel>();
    dsp->inputFilters.assign(3, std::make_shared<Ost::BypassFilter>());
    for (int j = 0; j < 6; ++j) {
        dsp->outputFilters.push_back(j == 2   ? routingGain(analogGain)
                                     : j == 3 ? routingGain(digitalGain)
                                              : Ost::FilterPtr(std::make_shared<Ost::BypassFilter>()));
        dsp->routing.push_back(j == 2   ? std::vector<std::size_t>{1, 2}
                               : j == 3 ? std::vector<std::size_t>{0}
                                        : std::vector<std::size_t>{});
    }
    dsp->limiters.resize(6);
    // Clip levels in dB by input index; an empty list sets none.
    dsp->inputClips = std::move(clips);
    return dsp;
}

// The same value 1 in each of the 8193 bins. Its power counts as 1 in the levels below, so a
// speaker's power limit divided by the squared path gain is directly its headroom.
std::shared_ptr<const Ost::ExcitationSpectrum> routingFlatExcitation()
{
    return std::make_shared<Ost::ExcitationSpectrum>(Ost::CxFloatVector(8193, {1.0f, 0.0f}),
                                                     Ost::FrequencyGrid());
}

// The helpers that add or change rows write to the database behind the models' back, so a test
// calls manager->reloadAll() after them and before it fetches objects or builds. models() and
// speakersOf() fill the names that connections() prints, so they have to run first.
class RoutingScenario : public OstTest::AmplifierScenarioTest
{
protected:
    // The ids 3, 154 and 5 return as vendor, device type and model in addAmp(); the two places
    // have to agree for an added amplifier to find this definition.
    void writeDefinitions() override { installDefinition(3, 154, 5, 6500, {"Base A"}, routingShapeBase); }

    void SetUp() override
    {
        // An ASSERT that fails in the base's SetUp() leaves only that function, so the failure has
        // to be asked for before its members are used.
        AmplifierScenarioTest::SetUp();
        if (HasFatalFailure())
            return;
        // The library tables are edited in place and before the scenario is reopened, so the
        // systems made later find the parts with these inputs.
        auto &components = OstTest::SpeakerLibraryTables::components(*speakers);
        components[partA].inputs = {{0}};
        Tav::SpeakerComponentDescription pair = components[partA];
        // Two entries give the part a second input, which a system reaches as port
        // "component.0.1".
        pair.inputs = {{0}, {0}};
        // The copy still bears partA's id; it has to match the key it is stored under.
        pair.mechanics.partId = routingPairPart;
        components[routingPairPart] = pair;
        addSystem("acme.line.one", 2, "One").m_componentIds = QStringList{partA};
        addSystem("acme.line.pair", 2, "Pair").m_componentIds = QStringList{routingPairPart};
        reopenWith(Tav::BeamLoudspeakerSystemObject::maker());
    }
    // A new scenario whose systems with own DSP the maker makes.
    void reopenWith(const Tav::BeamSystemMaker &beams)
    {
        // The handle is dropped before the manager goes, because Qt complains about a connection
        // that is removed while a QSqlDatabase still refers to it.
        db = QSqlDatabase();
        manager.reset();
        // No event loop runs here, so objects left to deleteLater() would otherwise outlive their
        // manager.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager = Tav::ScenarioDbManager::open(&OstTest::builtInRepository(), dspLibrary.get(),
                                               libraryModel.get(), Tav::SimulationMaker(), beams);
        // This leaves reopenWith() only; the lines below need an open manager.
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        // The members taken over from the base fixture still point into the old manager and are
        // set anew.
        db = manager->database();
        file = manager->databaseFilePath();
        devices = manager->devicesModel();
        // Inserted after the auto-EQ with the lowest id, so mainEq() stands for subsystem 0 and
        // secondEq for subsystem 1.
        secondEq = addAutoEq("Second");
        manager->reloadAll();
    }

    int addAmp(const QString &name)
    {
        // exec() gives back the id of the inserted row, which ties the device to its DSP row. The
        // function returns the device's id, the one that routing rows name.
        const int dsp = exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_input, user_preset) "
                             "VALUES (154, 3, 5, 1, ?);",
                             {OstTest::builtInRepository().defaultPresetXml(6501)});
        return exec("INSERT INTO device(category, name, dsp_id) VALUES (0, ?, ?);", {name, dsp});
    }
    // Returns the id of the new auto-EQ; there is no subsystem for it in the models until they are
    // reloaded.
    int addAutoEq(const QString &name)
    {
        QSqlQuery query(db);
        return Tav::AutoEqsModel::insertAutoEq(query, name, QVariant(), Qt::red);
    }
    // A system of the kind ("one", "pair") in the auto-EQ's subsystem; 0 for none.
    int addSystem2(const QString &kind, const QString &name, int autoEqId)
    {
        // Adding the system also creates its routing rows, which start at the matrix. That is why
        // feed() updates a row where addRow() inserts one.
        const int id = devices->addSpeakerSystem("acme.line." + kind, name);
        EXPECT_GT(id, 0);
        setAutoEq(id, autoEqId);
        return id;
    }
    // An id of 0 or less is written as SQL NULL, not as 0, which puts the system outside every
    // subsystem (index -1 in the builder's warnings).
    void setAutoEq(int systemId, int autoEqId)
    {
        exec("UPDATE device_loudspeaker_system SET auto_eq_id = ? WHERE device_id = ?;",
             {autoEqId > 0 ? QVariant(autoEqId) : QVariant(QVariant::Int), systemId});
    }
    // The lowest id belongs to the auto-EQ that was there before secondEq was added.
    int mainEq() { return rows("SELECT min(id) FROM auto_eq;").toInt(); }
    // The system's port takes the amplifier's output instead of the matrix's.
    void feed(int systemId, const QString &port, int ampId, const QString &ampPort)
    {
        // An UPDATE that matches no row still succeeds in SQL, so a misspelt port would pass
        // unnoticed and the test would run with the old routing. The query after it makes sure
        // that the row now names the amplifier.
        exec("UPDATE routing SET out_device_id = ?, out_port_id = ? WHERE in_device_id = ? AND in_port_id = "
             "?;",
             {ampId, ampPort, systemId, port});
        ASSERT_EQ(
            rows(QString("SELECT out_device_id FROM routing WHERE in_device_id = %1 AND in_port_id = '%2';")
                     .arg(systemId)
                     .arg(port)),
            QString::number(ampId));
    }
    // Inserts without looking for a row to the same destination, so it can also produce the
    // duplicate rows and the unknown ports that some tests need.
    void addRow(int outId, const QString &outPort, int inId, const QString &inPort)
    {
        exec("INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
             "VALUES (?, ?, ?, ?, 0);",
             {outId, outPort, inId, inPort});
    }
    // Matrix to the amplifier's analog and digital inputs.
    void feedAmp(int ampId)
    {
        // The numbers are the input types set in routingShapeBase(): 3 and 4 the analog inputs, 7
        // the digital one. Device 1 is the virtual matrix.
        for (const char *port : {"hwi.3", "hwi.4", "hwi.7"})
            addRow(1, "vm.direct", ampId, port);
    }
    // Null if the device of that id is no amplifier. The pointer holds only until the next reload
    // that removes the device.
    Tav::AmplifierObject *amp(int id) const
    {
        return qobject_cast<Tav::AmplifierObject *>(devices->deviceAt(devices->rowOfId(id)));
    }

    // The amplifiers' presets with the given models, the matrix's model; names for every owner.
    Builder::DspHash models(const QMap<int, std::shared_ptr<Tav::DspModel>> &ampModels,
                            const Tav::VirtualMatrixDsp &matrix)
    {
        // An amplifier that isn't named in ampModels gets no entry at all, which is how a test
        // describes an amplifier without a model.
        Builder::DspHash dsps;
        // The stored user presets take the base's shape.
        for (Tav::AmplifierObject *a : devices->amplifierObjects()) {
            if (a->dspPreset() && a->basePreset()) {
                Tav::Rux::adaptUserPreset(*a->dspPreset(), *a->basePreset());
                Tav::Rux::restoreDefaultValues(*a->dspPreset(), *a->basePreset());
            }
        }
        // The real DSPs are built just for their presets, which go into the result next to the
        // test's own small models.
        const auto real = Tav::buildAmplifierDsps(devices->amplifierObjects(), true);
        for (auto it = ampModels.cbegin(); it != ampModels.cend(); ++it) {
            Tav::AmplifierObject *a = amp(it.key());
            EXPECT_TRUE(a && real.contains(a)) << it.key();
            dsps.insert(a, Tav::DeviceDsp{it.value(), real.value(a).preset});
            // Keyed by the model's address, since the connections of an audio system know their
            // source DSP by pointer and not by name.
            names.insert(it.value().get(), a->name());
        }
        if (matrix.dsp) {
            dsps.insert(devices->virtualMatrix(), Tav::DeviceDsp{matrix.dsp, nullptr});
            names.insert(matrix.dsp.get(), "vm");
        }
        return dsps;
    }
    Builder::SpeakerHash speakersOf(const QMap<int, Ost::AudioSystem::Speaker> &bySystem)
    {
        // The speakers' channels are known to the system by their internal pointer, so the names
        // are stored under it.
        Builder::SpeakerHash hash;
        for (auto it = bySystem.cbegin(); it != bySystem.cend(); ++it) {
            hash.insert(systemOf(it.key()), it.value());
            names.insert(it.value().internal.get(), systemOf(it.key())->name());
        }
        return hash;
    }
    // "source > destination" per connection, sorted: "vm.1 > amp:1", "amp.2 > One:0".
    QStringList connections(const Ost::AudioSystem &system) const
    {
        // A connection maps a destination input to its source output: first is the destination,
        // second the source. An input can therefore have one source at most, while an output may
        // feed several inputs.
        QStringList list;
        for (const auto &c : system.connections)
            list << QString("%1.%2 > %3:%4")
                        .arg(names.value(c.second.dsp, "?"))
                        .arg(c.second.index)
                        .arg(names.value(c.first.owner, "?"))
                        .arg(c.first.index);
        // The keys hold pointers, whose order can change from run to run; sorting the texts makes
        // them comparable to a fixed list.
        list.sort();
        return list;
    }
    Builder::ExtendedSystem finished(const QFuture<Builder::ExtendedSystem> &future)
    {
        // For builds that must deliver exactly one result. The checks don't stop the test, so a
        // future without a result yields an empty system instead of a call to result() that has
        // nothing to return.
        EXPECT_TRUE(OstTest::waitFinished(future));
        EXPECT_FALSE(future.isCanceled());
        EXPECT_EQ(future.resultCount(), 1);
        return future.resultCount() == 1 ? future.result() : Builder::ExtendedSystem();
    }

    // Maps DSP models and speaker internals to readable names. Tests that build several cases
    // clear it, so that entries of models already freed can't name a newer object at the same
    // address.
    QHash<const void *, QString> names;
    int secondEq = 0;
};

} // namespace

TEST_F(RoutingScenario, TheScenariosAirAndCoherenceReachTheSystem)
{
    const int one = addSystem2("one", "One", mainEq());
    manager->reloadAll();
    const double temperature = rows("SELECT temperature FROM scenario;").toDouble();
    {
        // No speakers, DSPs or excitation: the settings alone still have to arrive, and without an
        // excitation there is no task to wait for, so the future is finished on return.
        const auto future = Builder::build(manager.get(), {}, {}, {}, nullptr);
        ASSERT_TRUE(future.isFinished());
        const Builder::ExtendedSystem extended = finished(future);
        // 2π · 50: the threshold is stored as a frequency and handed over as an angular one. The
        // 100 written below gives 628.3 accordingly.
        EXPECT_DOUBLE_EQ(extended.system.coherenceLimit, 314.1592653589793);
        EXPECT_EQ(extended.system.environment->humidity(), 60.0);
        EXPECT_FALSE(extended.system.environment->airAbsorption);
        EXPECT_EQ(extended.system.environment->temperature(), temperature);
    }
    exec("UPDATE scenario SET coherent_threshold = 100, humidity = 35, air_absorption = 1, temperature = "
         "12.5;");
    // The scenario object keeps the values it has read, so the direct UPDATE shows only after a
    // reload.
    manager->scenario()->reload();
    const Ost::AudioSystem::Speaker speaker = routingSpeaker({1.0});
    const Builder::ExtendedSystem extended =
        finished(Builder::build(manager.get(), speakersOf({{one, speaker}}), {}, {}, nullptr));
    EXPECT_DOUBLE_EQ(extended.system.coherenceLimit, 628.3185307179586);
    EXPECT_EQ(extended.system.environment->humidity(), 35.0);
    EXPECT_TRUE(extended.system.environment->airAbsorption);
    EXPECT_EQ(extended.system.environment->temperature(), 12.5);
    ASSERT_EQ(extended.system.speakers.size(), 1u);
    // The system holds the speaker that was passed in, not a rebuilt one; the same internals show
    // it.
    EXPECT_EQ(extended.system.speakers[0].internal, speaker.internal);
    // The radiators are shared with the copy in the hash, so the environment set by the builder is
    // visible on the test's own speaker. It has to be the system's object, not an equal one.
    EXPECT_EQ(speaker.radiators[0]->environment(), extended.system.environment);
    // Headrooms need an excitation, and this build was given none.
    EXPECT_TRUE(extended.headroom.isEmpty());
}

TEST_F(RoutingScenario, SystemsSharingAnAmplifierInputAcrossSubsystemsAreRefused)
{
    const int a1 = addAmp("amp");
    feedAmp(a1);
    const int a = addSystem2("one", "A", mainEq());
    const int b = addSystem2("one", "B", mainEq());
    // A always plays from hwo.2, which sums amplifier inputs 1 and 2. B joins it there in the
    // cases with bFromAmp, and both inputs can carry the signal of one subsystem only.
    feed(a, "component.0.0", a1, "hwo.2");
    manager->reloadAll();
    // In each refused case the system reported is the one with the higher subsystem index: B with
    // 1 against 0, A with 1 against 0, and B with 1 against the -1 of a system without auto-EQ.
    const struct
    {
        const char *name;
        bool mainA, mainB; // else the second auto-EQ; null: none
        bool nullA, nullB;
        bool bFromAmp;
        const char *refused;
        // Amplifier input 0 is missing from the lists although the matrix has a row to it: no
        // system plays on hwo.3, so no subsystem claims that input. In the last case B takes the
        // analog stage of subsystem 1 straight from the matrix, "vm.1".
        QStringList routed;
    } cases[] = {
        {"same subsystem",
         true,
         true,
         false,
         false,
         true,
         "",
         {"amp.2 > A:0", "amp.2 > B:0", "vm.0 > amp:1", "vm.0 > amp:2"}},
        {"different subsystems", true, false, false, false, true, "B", {}},
        {"higher id reported", false, true, false, false, true, "A", {}},
        {"without auto-EQ", true, false, true, false, true, "B", {}},
        {"input that no amplifier drives",
         true,
         false,
         false,
         false,
         false,
         "",
         {"amp.2 > A:0", "vm.0 > amp:1", "vm.0 > amp:2", "vm.1 > B:0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setAutoEq(a, c.nullA ? 0 : c.mainA ? mainEq() : secondEq);
        setAutoEq(b, c.nullB ? 0 : c.mainB ? mainEq() : secondEq);
        // Moves B between the amplifier's output and the matrix. The rows are set anew in each
        // case, because the previous case's routing is still in the database.
        exec("UPDATE routing SET out_device_id = ?, out_port_id = ? WHERE in_device_id = ?;",
             {c.bFromAmp ? a1 : 1, c.bFromAmp ? "hwo.2" : "vm.direct", b});
        manager->reloadAll();
        names.clear();
        const auto matrix = routingMatrix(2);
        const auto dsps = models({{a1, routingAmpModel(1.0, 1.0, {})}}, matrix);
        // Capturing starts once the models are made, so messages from preparing the presets aren't
        // counted.
        LogCapture log;
        const Builder::ExtendedSystem extended = finished(Builder::build(
            manager.get(), speakersOf({{a, routingSpeaker({1.0})}, {b, routingSpeaker({1.0})}}), dsps, matrix,
            nullptr));
        if (QString(c.refused).isEmpty()) {
            EXPECT_TRUE(extended.conflictingSpeakers.empty());
            EXPECT_EQ(connections(extended.system), c.routed) << log.lines().join('|').toStdString();
            EXPECT_EQ(extended.system.speakers.size(), 2u);
            EXPECT_EQ(log.count(QtDebugMsg, "Refusing to build AudioSystem due to conflicting speakers"), 0);
        } else {
            ASSERT_EQ(extended.conflictingSpeakers.size(), 1u);
            EXPECT_EQ(routingName(extended.conflictingSpeakers[0]), c.refused);
            EXPECT_TRUE(extended.system.speakers.empty());
            EXPECT_TRUE(extended.system.dsps.empty());
            EXPECT_TRUE(extended.system.connections.empty());
            EXPECT_TRUE(extended.speakers.isEmpty());
            // A refused build returns an untouched system: this limit belongs to a threshold of
            // 250, not to the scenario's 50.
            EXPECT_DOUBLE_EQ(extended.system.coherenceLimit, 2 * M_PI * 250);
            EXPECT_EQ(log.count(QtDebugMsg, "Refusing to build AudioSystem due to conflicting speakers"), 1);
        }
    }
}

TEST_F(RoutingScenario, RowsBecomeConnectionsByPortAndSubsystem)
{
    const int a1 = addAmp("amp");
    feedAmp(a1);
    // A number that is the type of none of the amplifier's inputs, a text in place of the number,
    // and an id with a part too many.
    for (const char *port : {"hwi.26", "hwi.x", "hwi.3.1"})
        addRow(1, "vm.direct", a1, port);
    const int one = addSystem2("one", "One", secondEq);
    const int dig = addSystem2("one", "Dig", secondEq);
    feed(one, "component.0.0", a1, "hwo.2");
    feed(dig, "component.0.0", a1, "hwo.3");
    // A later row to the same channel: the first one stays.
    addRow(1, "vm.direct", one, "component.0.0");
    // Without the reload, neither the systems nor the extra rows would be known to the objects
    // that the builder reads.
    manager->reloadAll();
    const auto matrix = routingMatrix(2);
    const auto dsps = models({{a1, routingAmpModel(1.0, 1.0, {})}}, matrix);
    LogCapture log;
    const auto future = Builder::build(
        manager.get(), speakersOf({{one, routingSpeaker({1.0})}, {dig, routingSpeaker({1.0})}}), dsps, matrix,
        nullptr);
    // No excitation was passed, so the result is there without a run of the event loop.
    ASSERT_TRUE(future.isFinished());
    const Builder::ExtendedSystem extended = finished(future);
    // Both systems are in subsystem 1 of 2. One's output sums amplifier inputs 1 and 2, which get
    // analog stage 1; Dig's takes input 0, which gets digital stage 2 + 1 = 3. The second row to
    // One:0 has left no trace.
    EXPECT_EQ(connections(extended.system), (QStringList{"amp.2 > One:0", "amp.3 > Dig:0", "vm.1 > amp:1",
                                                         "vm.1 > amp:2", "vm.3 > amp:0"}));
    // Each bad port is reported once and skipped, without harm to the amplifier's other rows.
    for (const char *port : {"hwi.26", "hwi.x", "hwi.3.1"})
        EXPECT_EQ(log.count(QtDebugMsg, QString("Unsupported port id: \"%1\"").arg(port)), 1) << port;
    // Dropping a duplicate row is not worth a warning; the first row has already claimed the
    // channel.
    EXPECT_EQ(log.count(QtWarningMsg, "Connection"), 0) << log.lines().join('|').toStdString();
    EXPECT_TRUE(extended.headroom.isEmpty());
    EXPECT_TRUE(extended.analogInputLevels.empty());
}

TEST_F(RoutingScenario, IndicesOutsideTheirOwnerGiveNoConnection)
{
    const int a1 = addAmp("amp");
    feedAmp(a1);
    const int one = addSystem2("one", "One", mainEq());
    feed(one, "component.0.0", a1, "hwo.2");
    // From the matrix without a subsystem: source -1.
    const int loose = addSystem2("one", "Loose", 0);
    // From an amplifier port that the amplifier lacks.
    const int far = addSystem2("one", "Far", mainEq());
    // The amplifier has hardware outputs 0 to 5, so 9 lies beyond the model's outputs.
    exec("UPDATE routing SET out_device_id = ?, out_port_id = 'hwo.9' WHERE in_device_id = ?;", {a1, far});
    // To a port the system lacks, and to a channel its speaker lacks.
    addRow(1, "vm.direct", one, "component.7.0");
    // Its row is in order; it is the speaker passed to the build that has no channel for it.
    const int mute = addSystem2("one", "Mute", mainEq());
    // A subsystem the matrix has no stages for: its analog path would be subsystem 0's digital one.
    const int beyond = addSystem2("one", "Beyond", secondEq);
    manager->reloadAll();
    names.clear();
    // One subsystem gives the matrix outputs 0 (analog) and 1 (digital). For Beyond, in subsystem
    // 1, the analog index would be 1: in range for the model, yet the wrong signal. A check
    // against the number of outputs alone would let it through.
    const auto matrix = routingMatrix(1);
    const auto dsps = models({{a1, routingAmpModel(1.0, 1.0, {})}}, matrix);
    LogCapture log;
    const Builder::ExtendedSystem extended =
        finished(Builder::build(manager.get(),
                                speakersOf({{one, routingSpeaker({4.0})},
                                            {loose, routingSpeaker({1.0})},
                                            {far, routingSpeaker({1e6})},
                                            {mute, routingSpeaker({})},
                                            {beyond, routingSpeaker({1.0})}}),
                                dsps, matrix, routingFlatExcitation()));
    // Loose, Mute and Beyond, Far, One's second row.
    const QMap<QString, int> outOfRange{
        {"vm.direct component.0.0", 3}, {"hwo.9 component.0.0", 1}, {"vm.direct component.7.0", 1}};
    for (auto it = outOfRange.cbegin(); it != outOfRange.cend(); ++it)
        EXPECT_EQ(log.count(QtWarningMsg, "Connection index out of range: " + it.key()), it.value())
            << it.key().toStdString() << " " << log.lines().join('|').toStdString();
    // The total of 3 + 1 + 1 shows that no other row was turned down.
    EXPECT_EQ(log.count(QtWarningMsg, "Connection index out of range:"), 5)
        << log.lines().join('|').toStdString();
    // The rest is routed and its headroom computed: One's speaker takes (1 + 1)² of the excitation's power.
    EXPECT_EQ(connections(extended.system), (QStringList{"amp.2 > One:0", "vm.0 > amp:1", "vm.0 > amp:2"}));
    // Rows that fail must not keep the headroom task from running for the systems that are wired.
    ASSERT_TRUE(extended.headroom.contains(systemOf(one)));
    // A headroom is given relative to the input level, so the two are added to get the absolute
    // value. The limit of 4 is met by a power of 4, which leaves 0 dB.
    EXPECT_NEAR(extended.headroom.value(systemOf(one)).headroomDb + *extended.analogInputLevels.at(0),
                routingNumpy("10 * np.log10(4.0 / 4.0)"), 1e-5);
    EXPECT_EQ(extended.headroom.value(systemOf(one)).limitedBy, Builder::HeadroomInfo::SpeakerPower);
    // Unconnected, Far is limited by its speaker at the excitation alone: 60 dB, above One's 0 dB.
    EXPECT_NEAR(*extended.analogInputLevels.at(0), 0.0, 1e-5);
    EXPECT_NEAR(extended.headroom.value(systemOf(far)).headroomDb, 60.0, 1e-5);
    // Loose is in no subsystem, Mute has no channel to compute a headroom for, and Beyond's
    // subsystem has no stages.
    EXPECT_FALSE(extended.headroom.contains(systemOf(loose)));
    EXPECT_FALSE(extended.headroom.contains(systemOf(mute)));
    EXPECT_EQ(log.count(QtWarningMsg, "Unexpected subsystem id -1"), 1);
    EXPECT_EQ(log.count(QtWarningMsg, "Unexpected subsystem id 1"), 1);
    EXPECT_FALSE(extended.headroom.contains(systemOf(beyond)));
}

TEST_F(RoutingScenario, TheOwnDspOfABeamSystemFeedsItsRadiators)
{
    auto &components = OstTest::SpeakerLibraryTables::components(*speakers);
    // Set before the system is added, so that its cabinets are made with two radiators each.
    components[partA].radiatorCount = 2;
    const int beam = devices->addSpeakerSystem("acme.line.arr3", "Beam");
    ASSERT_GT(beam, 0);
    manager->reloadAll();
    auto *object = qobject_cast<Tav::BeamLoudspeakerSystemObject *>(systemOf(beam));
    // The cast succeeds because SetUp() opened the scenario with the maker of this class.
    ASSERT_NE(object, nullptr);
    // The frame and three cabinets of two radiators each.
    ASSERT_EQ(object->componentCount(), 4);
    // A route is the radiator within its own cabinet that a DSP channel plays on. The channels of
    // the cabinets follow one another: cabinet c (from 0) has outputs 2c and 2c + 1 and the
    // speaker channels of the same numbers. The frame has neither.
    const struct
    {
        QVector<int> routes;
        QStringList connected;
        int outOfRange;
    } cases[] = {
        {{0, 1},
         {"own.0 > Beam:0", "own.1 > Beam:1", "own.2 > Beam:2", "own.3 > Beam:3", "own.4 > Beam:4",
          "own.5 > Beam:5", "vm.0 > own:0"},
         0},
        // A route beyond the cabinet's radiators would reach the next cabinet's first one.
        {{0, 2}, {"own.0 > Beam:0", "own.2 > Beam:2", "own.4 > Beam:4", "vm.0 > own:0"}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.routes.size() > 1 ? c.routes[1] : 0);
        Tav::SpeakerComponentDescription::Dsp entry;
        for (int r : c.routes) {
            Tav::SpeakerComponentDescription::DspChannel channel;
            channel.route = r;
            entry.channels.append(channel);
        }
        // Changed without a reload: the build looks up the DSP channels in the library each time.
        components[partA].dsps = {entry};
        names.clear();
        // Six outputs for three cabinets of two channels. The single input takes the matrix's
        // signal.
        auto own = std::make_shared<Tav::DspModel>();
        own->inputFilters = {std::make_shared<Ost::BypassFilter>()};
        own->outputFilters.assign(6, std::make_shared<Ost::BypassFilter>());
        own->routing.assign(6, {0});
        own->limiters.resize(6);
        names.insert(own.get(), "own");
        const auto matrix = routingMatrix(1);
        Builder::DspHash dsps = models({}, matrix);
        // models() covers just the amplifiers and the matrix, so the system's own DSP is added by
        // hand.
        dsps.insert(object, Tav::DeviceDsp{own, nullptr});
        LogCapture log;
        const Builder::ExtendedSystem extended = finished(Builder::build(
            manager.get(), speakersOf({{beam, routingSpeaker(std::vector<std::optional<double>>(6, 1.0))}}),
            dsps, matrix, nullptr));
        // With routes {0, 2}, output 1 would land on 0 + 2 = channel 2, which output 2 of the next
        // cabinet must have. It is dropped, as are outputs 3 and 5, and channels 1, 3 and 5 stay
        // silent.
        EXPECT_EQ(connections(extended.system), c.connected);
        // The message names the system and the route, so the three cabinets give the same text
        // three times.
        EXPECT_EQ(log.count(QtWarningMsg, "Connection index out of range: Beam 2"), c.outOfRange)
            << log.lines().join('|').toStdString();
    }
}

TEST_F(RoutingScenario, AnOwnDspSystemOfAnotherKindStaysUnwired)
{
    // Replaces the maker of SetUp(): the systems have a DSP of their own but are no
    // BeamLoudspeakerSystemObject, from which the builder would learn how to wire the outputs.
    reopenWith([](Tav::DevicesModel *model, const QSqlRecord &row) -> Tav::AbstractBeamSystem * {
        return new OstTest::FiltersetCountingBeam(model, row);
    });
    const int beam = devices->addSpeakerSystem("acme.line.arr3", "Fake");
    ASSERT_GT(beam, 0);
    manager->reloadAll();
    // Makes sure that the case under test is really there, as a system without own DSP would be
    // wired by its rows.
    ASSERT_TRUE(systemOf(beam) && systemOf(beam)->hasOwnDsp());
    auto own = std::make_shared<Tav::DspModel>();
    own->inputFilters = {std::make_shared<Ost::BypassFilter>()};
    own->outputFilters.assign(4, std::make_shared<Ost::BypassFilter>());
    own->routing.assign(4, {0});
    own->limiters.resize(4);
    names.insert(own.get(), "own");
    const auto matrix = routingMatrix(1);
    Builder::DspHash dsps = models({}, matrix);
    dsps.insert(systemOf(beam), Tav::DeviceDsp{own, nullptr});
    LogCapture log;
    const Builder::ExtendedSystem extended = finished(Builder::build(
        manager.get(), speakersOf({{beam, routingSpeaker({1.0, 1.0})}}), dsps, matrix, nullptr));
    // The input side needs no knowledge of the system's kind and is still connected; only the way
    // from the DSP to the radiators is left out.
    EXPECT_EQ(connections(extended.system), QStringList{"vm.0 > own:0"});
    EXPECT_EQ(log.count(QtWarningMsg, "System with own DSP is no beam-steered system, left unwired: Fake"), 1)
        << log.lines().join('|').toStdString();
}

// Calls connectOwnDsp() directly, since it needs no scenario: a system, a DSP, a speaker and the
// component descriptions are enough.
TEST(AudioSystemRoutingOwnDsp, ABottomRoutedSystemCountsFromItsLastComponent)
{
    Tav::SpeakerComponentDescription upper;
    upper.radiatorCount = 2;
    Tav::SpeakerComponentDescription lower;
    lower.radiatorCount = 1;
    for (auto *component : {&upper, &lower}) {
        Tav::SpeakerComponentDescription::Dsp entry;
        for (int r = 0; r < component->radiatorCount; ++r) {
            Tav::SpeakerComponentDescription::DspChannel channel;
            // The routes run against the channel order, so that a mix-up of channel and route
            // shows. The upper part's channel 0 plays radiator 1 and its channel 1 radiator 0; the
            // lower part has a single channel.
            channel.route = component->radiatorCount - 1 - r;
            entry.channels.append(channel);
        }
        component->dsps = {entry};
    }
    auto own = std::make_shared<Tav::DspModel>();
    own->outputFilters.assign(3, std::make_shared<Ost::BypassFilter>());
    const struct
    {
        bool fromBottom;
        // Speaker channels 0 and 1 are the upper part's radiators, 2 is the lower one's. From the
        // top, outputs 0, 1, 2 go to channels 1, 0, 2. From the bottom, output 0 starts at the
        // lower part, so they go to channels 2, 1, 0. The radiators keep their numbers either way;
        // just the outputs are counted from the other end.
        std::vector<quint64> sourceOfChannel;
    } cases[] = {{false, {1, 0, 2}}, {true, {2, 1, 0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fromBottom);
        Ost::AudioSystem system;
        const Ost::AudioSystem::Speaker speaker = routingSpeaker({1.0, 1.0, 1.0});
        system.addSpeaker(speaker);
        Builder::connectOwnDsp(system, Tav::DeviceDsp{own, nullptr}, speaker, {upper, lower}, c.fromBottom,
                               "Sys");
        // Guards the lookups below, as at() throws for an input without a connection.
        ASSERT_EQ(system.connections.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(system.connections.at(speaker.input(i)).index, c.sourceOfChannel[i]) << i;
            EXPECT_EQ(system.connections.at(speaker.input(i)).dsp, own.get());
        }
        // An earlier source stays.
        Builder::connectOwnDsp(system, Tav::DeviceDsp{own, nullptr}, speaker, {lower, upper}, c.fromBottom,
                               "Sys");
        // Counted from the top, the swapped parts would give {0, 2, 1} in place of {1, 0, 2}, so
        // an overwritten connection would be noticed.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(system.connections.at(speaker.input(i)).index, c.sourceOfChannel[i]) << i;
    }
}

namespace {

// Two amplifiers in the second of two subsystems: One and Clip analog from the first and the second, Dig
// digital from the first; Pair takes both paths of the first.
class RoutingLevels : public RoutingScenario
{
protected:
    void SetUp() override
    {
        RoutingScenario::SetUp();
        // A fatal failure in the parent's SetUp() doesn't end this one by itself.
        if (HasFatalFailure())
            return;
        a1 = addAmp("amp");
        a2 = addAmp("amp2");
        feedAmp(a1);
        feedAmp(a2);
        // The four systems are in subsystem 1, so subsystem 0 stays empty and shows what happens
        // to a subsystem without systems.
        one = addSystem2("one", "One", secondEq);
        clip = addSystem2("one", "Clip", secondEq);
        dig = addSystem2("one", "Dig", secondEq);
        pair = addSystem2("pair", "Pair", secondEq);
        feed(one, "component.0.0", a1, "hwo.2");
        feed(clip, "component.0.0", a2, "hwo.2");
        feed(dig, "component.0.0", a1, "hwo.3");
        feed(pair, "component.0.0", a1, "hwo.2");
        feed(pair, "component.0.1", a1, "hwo.3");
        manager->reloadAll();
    }

    int a1 = 0, a2 = 0, one = 0, clip = 0, dig = 0, pair = 0;
};

} // namespace

TEST_F(RoutingLevels, EachSubsystemPlaysWhereItsWeakestSystemLimits)
{
    // The mix decides which levels a system has a say in: 0 is analog, 2 digital, 3 both. Each
    // value is checked first because the expected levels rest on it.
    ASSERT_EQ(Tav::sourceMix(systemOf(one)), 0);
    ASSERT_EQ(Tav::sourceMix(systemOf(dig)), 2);
    ASSERT_EQ(Tav::sourceMix(systemOf(pair)), 3);
    // Paths (flat excitation of power 1): One 2·0.5 into its speaker, Clip through an input clipping at 9 dB,
    // Dig 0.25, Pair's analog channel like One's and its digital one like Dig's.
    const double gA = 0.5, gD = 0.25;
    // The limits are chosen backwards from the wanted headroom. One gets (2 · 0.5)² = 1 of the
    // excitation's power, so a limit of 10^1.2 lies 12 dB above it.
    const double pOne = routingNumpy("10 ** 1.2 * (2 * 0.5) ** 2"); // 12 dB
    const double pDig = routingNumpy("10 ** 0.6 * 0.25 ** 2");      // 6 dB
    const double pPairD = routingNumpy("10 ** 0.4 * 0.25 ** 2");    // 4 dB
    // A level is the smallest absolute headroom of the systems that depend on it, and each
    // headroom is then given relative to it. Case one: analog min(12, 9) = 9, digital 6, so One
    // keeps 3. Mixed: Pair ties both levels together, so both become min(12, 9, 6, 4) = 4 and One
    // keeps 8.
    const struct
    {
        const char *name;
        // The analog level, then the digital one. With 0 dB fixed and no digital level, the
        // headrooms of the last case stay at their absolute values 12, 9, 6 and 4.
        Builder::FixedLevels fixed;
        std::optional<double> analog, digital;
        bool withPair;
        // Headroom in dB and its limit by system name: 1 is the speaker's power, 2 the clipping
        // input.
        QMap<QString, QPair<double, int>> headroom;
        int digitalWarnings;
    } cases[] = {
        {"analog and digital",
         {},
         9.0,
         6.0,
         false,
         {{"One", {3.0, 1}}, {"Clip", {0.0, 2}}, {"Dig", {0.0, 1}}},
         0},
        {"mixed",
         {},
         4.0,
         4.0,
         true,
         {{"One", {8.0, 1}}, {"Clip", {5.0, 2}}, {"Dig", {2.0, 1}}, {"Pair", {0.0, 1}}},
         0},
        {"fixed analog only",
         {0.0, std::nullopt},
         0.0,
         std::nullopt,
         true,
         {{"One", {12.0, 1}}, {"Clip", {9.0, 2}}, {"Dig", {6.0, 1}}, {"Pair", {4.0, 1}}},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        names.clear();
        const auto matrix = routingMatrix(2);
        // Clips of 40 dB lie above every other limit and never decide. The 9 dB on input 1 of the
        // second amplifier do, since Clip's output sums inputs 1 and 2.
        const auto dsps = models({{a1, routingAmpModel(gA, gD, {40.0, 40.0, 40.0})},
                                  {a2, routingAmpModel(gA, gD, {40.0, 9.0, 40.0})}},
                                 matrix);
        // Clip's speaker limit of 1e9 is far out of reach, so that its input is what limits it.
        QMap<int, Ost::AudioSystem::Speaker> bySystem{
            {one, routingSpeaker({pOne})}, {clip, routingSpeaker({1e9})}, {dig, routingSpeaker({pDig})}};
        // Pair is in the scenario in each case but takes part only when it has a speaker. Its
        // analog channel has power to spare, so its digital one decides.
        if (c.withPair)
            bySystem.insert(pair, routingSpeaker({1e9, pPairD}));
        LogCapture log;
        const auto future = Builder::build(manager.get(), speakersOf(bySystem), dsps, matrix,
                                           routingFlatExcitation(), c.fixed);
        // With an excitation, the headrooms are left to a task, and the build returns before it is
        // done.
        EXPECT_FALSE(future.isFinished());
        const Builder::ExtendedSystem extended = finished(future);
        // The levels are indexed below, so the sizes are checked with ASSERT. There is one entry
        // per subsystem of the matrix.
        ASSERT_EQ(extended.analogInputLevels.size(), 2u);
        ASSERT_EQ(extended.digitalInputLevels.size(), 2u);
        // Fixed levels stand for every subsystem, the empty one too.
        EXPECT_EQ(extended.analogInputLevels[0], c.fixed.analog);
        EXPECT_EQ(extended.digitalInputLevels[0], c.fixed.digital);
        // Both have a value or neither has; the dereferences below depend on it.
        ASSERT_EQ(bool(extended.analogInputLevels[1]), bool(c.analog));
        ASSERT_EQ(bool(extended.digitalInputLevels[1]), bool(c.digital));
        if (c.analog)
            EXPECT_NEAR(*extended.analogInputLevels[1], *c.analog, 1e-5);
        if (c.digital)
            EXPECT_NEAR(*extended.digitalInputLevels[1], *c.digital, 1e-5);
        // Subsystem 0 has no systems (or the fixed 0 dB): its stages stay at 0 dB, as does an absent level's.
        EXPECT_EQ(matrix.analogStages[0]->gain, 1.0);
        EXPECT_EQ(matrix.digitalStages[0]->gain, 1.0);
        const double analogDb = extended.analogInputLevels[1].value_or(0.0);
        const double digitalDb = extended.digitalInputLevels[1].value_or(0.0);
        // The level in dB becomes a linear amplitude factor, 9 dB about 2.818. The 17 digits carry
        // the double over to Python unchanged, which allows so tight a tolerance.
        EXPECT_NEAR(matrix.analogStages[1]->gain,
                    routingNumpy(QString("10 ** (%1 / 20)").arg(analogDb, 0, 'g', 17)), 1e-14);
        EXPECT_NEAR(matrix.digitalStages[1]->gain,
                    routingNumpy(QString("10 ** (%1 / 20)").arg(digitalDb, 0, 'g', 17)), 1e-14);
        if (!c.digital)
            EXPECT_EQ(matrix.digitalStages[1]->gain, 1.0);
        // Equal sizes, and each key looked up below, mean that no system is missing and none is
        // extra.
        ASSERT_EQ(extended.headroom.size(), c.headroom.size());
        for (auto it = extended.headroom.cbegin(); it != extended.headroom.cend(); ++it) {
            SCOPED_TRACE(routingName(it.key()).toStdString());
            ASSERT_TRUE(c.headroom.contains(routingName(it.key())));
            EXPECT_NEAR(it.value().headroomDb, c.headroom.value(routingName(it.key())).first, 1e-5);
            EXPECT_EQ(it.value().limitedBy, c.headroom.value(routingName(it.key())).second);
        }
        EXPECT_EQ(log.count(QtWarningMsg, "digital input level couldn't be determined"), c.digitalWarnings);
        EXPECT_EQ(log.count(QtWarningMsg, "analog input level couldn't be determined"), 0);
        // The normalised system plays each system at its rebased headroom.
        for (const Ost::AudioSystem::Speaker &speaker : extended.system.speakers) {
            const QString name = names.value(speaker.internal.get());
            // A system is as loud as its weakest channel allows, so the smallest value over its
            // channels is compared. The stage gains are already in the shared matrix model, so
            // this recomputes the headroom from the finished system rather than reading the
            // reported one.
            double h = std::numeric_limits<double>::max();
            for (std::size_t i = 0; i < speaker.radiators.size(); ++i)
                h = std::min(h, extended.system.minimumOverPaths(speaker.input(i)).value);
            EXPECT_NEAR(h, c.headroom.value(name).first, 1e-5) << name.toStdString();
        }
    }
}

TEST_F(RoutingLevels, SystemsOutsideTheSubsystemsTakeNoPart)
{
    // Takes Dig out of its subsystem; its index becomes -1, although the amplifier still feeds it.
    setAutoEq(dig, 0);
    manager->reloadAll();
    // With 0 the matrix has no model and no stages, so One's subsystem 1 is unknown too. With 2 it
    // is known, and only Dig is left out.
    for (int n : {0, 2}) {
        SCOPED_TRACE(n);
        names.clear();
        const auto matrix = routingMatrix(n);
        const auto dsps = models({{a1, routingAmpModel(1.0, 1.0, {})}}, matrix);
        LogCapture log;
        const Builder::ExtendedSystem extended = finished(Builder::build(
            manager.get(), speakersOf({{one, routingSpeaker({1.0})}, {dig, routingSpeaker({1.0})}}), dsps,
            matrix, routingFlatExcitation()));
        EXPECT_EQ(log.count(QtWarningMsg, "Unexpected subsystem id -1"), 1);
        // A system outside the subsystems adds no entry: the lists are as long as the matrix has
        // subsystems.
        EXPECT_EQ(extended.analogInputLevels.size(), std::size_t(n));
        EXPECT_EQ(extended.digitalInputLevels.size(), std::size_t(n));
        EXPECT_EQ(extended.headroom.contains(systemOf(one)), n > 0);
        EXPECT_FALSE(extended.headroom.contains(systemOf(dig)));
        EXPECT_EQ(log.count(QtWarningMsg, "Unexpected subsystem id 1"), n > 0 ? 0 : 1);
        // Without a matrix model its rows have no source.
        EXPECT_EQ(log.count(QtWarningMsg, "Connection refers to non-existing output device Virtual Matrix"),
                  n > 0 ? 0 : 3);
    }
}

TEST_F(RoutingLevels, AmplifiersWithoutModelsClaimNothing)
{
    // One and Clip in different subsystems, each behind its own amplifier: no model, no shared input.
    setAutoEq(one, mainEq());
    // One is now in subsystem 0 and Clip in subsystem 1, both on an output "hwo.2". If amplifiers
    // without a model were taken for one and the same source, the two would look like a conflict.
    manager->reloadAll();
    const auto matrix = routingMatrix(2);
    const Builder::ExtendedSystem extended = finished(Builder::build(
        manager.get(), speakersOf({{one, routingSpeaker({1.0})}, {clip, routingSpeaker({1.0})}}),
        models({}, matrix), matrix, nullptr));
    EXPECT_TRUE(extended.conflictingSpeakers.empty());
    EXPECT_EQ(extended.system.speakers.size(), 2u);
}

TEST_F(RoutingLevels, ADestroyedObjectOrAFailingTaskLeavesNoSystem)
{
    {
        const auto matrix = routingMatrix(2);
        const auto future = Builder::build(
            manager.get(), speakersOf({{one, routingSpeaker({1.0})}}),
            models({{a1, routingAmpModel(1.0, 1.0, {})}, {a2, routingAmpModel(1.0, 1.0, {})}}, matrix),
            matrix, routingFlatExcitation());
        // The second amplifier goes while the task runs.
        exec("DELETE FROM routing WHERE out_device_id = ? OR in_device_id = ?;", {a2, a2});
        // Its routing rows went first, so that none is left naming a device that no longer exists.
        exec("DELETE FROM device WHERE id = ?;", {a2});
        devices->reload();
        ASSERT_EQ(devices->amplifierObjects().size(), 1);
        // The reload may leave the amplifier object to deleteLater(); after this it is really gone
        // while the future is still pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The build still ends with a result, but an empty one. One plays through the first
        // amplifier, yet the loss of any object that the build was given discards the whole
        // system.
        const Builder::ExtendedSystem extended = finished(future);
        EXPECT_TRUE(extended.speakers.isEmpty());
        EXPECT_TRUE(extended.system.speakers.empty());
        EXPECT_TRUE(extended.headroom.isEmpty());
        // The stages are shared with the caller, so an abandoned build must not leave its level in
        // them.
        EXPECT_EQ(matrix.analogStages[1]->gain, 1.0);
    }
    // A speaker without a power rating stops the headroom task.
    const auto matrix = routingMatrix(2);
    const auto future = Builder::build(manager.get(), speakersOf({{one, routingSpeaker({std::nullopt})}}),
                                       models({{a1, routingAmpModel(1.0, 1.0, {})}}, matrix), matrix,
                                       routingFlatExcitation());
    // finished() can't be used here, as it expects a result; a task that fails cancels the future
    // and delivers none.
    ASSERT_TRUE(OstTest::waitFinished(future));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(future.resultCount(), 0);
    EXPECT_EQ(matrix.analogStages[1]->gain, 1.0);
}
