// The splay search's inner step for a frame and twelve boxes: the angles of an option with the tilt of the frame
// hung from a pin point (placements and centre of gravity included), and the placements of that rig alone; the
// part placements of such an array from its calculation context (library look-ups included), and the GUI-thread
// time of building its speaker while its measurements are held.

#include "core/dsp/spkfile.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/speakerlib/riggeometry.h"
#include "logic/speakerlib/speakerassembly.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <benchmark/benchmark.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sstream>

namespace {

// Times rig calculations on two models of the same kind of array, a frame with twelve boxes below
// it. The first is a splay table built in memory from mechanics descriptions, which exercises the
// geometry alone. The second is a package written to a temporary directory and loaded into a
// library, from which a calculation context finds its parts by name. Both are set up before the
// timed loops, the library once per process and the table per benchmark call. The benchmarks on
// the library first check that the rig has the expected size.
Tav::MechanicsDescription rigPart(const QString &id, const QString &next, double weight)
{
    Tav::MechanicsDescription m;
    m.partId = id;
    m.weight = weight;
    m.nextPivot = {0.05, 0.0, -0.35};
    m.gravityCentre = {0.2, 0.0, -0.17};
    m.groundPosition = {0.1, 0.0, -0.35};
    m.rotate = {0.0, -1.0, 0.0};
    // A part without a successor gets no connection; the last box of the array is made this way.
    if (!next.isEmpty()) {
        Tav::MechanicsDescription::Connection c;
        c.to = next;
        c.allowedAngles = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0};
        m.connections.insert({next, QString()}, c);
    }
    return m;
}

Tav::SplayAngleTable twelveBoxes()
{
    Tav::SplayAngleTable table;
    table.usePinPoints = true;
    table.geometry.topFrame.mechanics = rigPart("acme.frame", "acme.box", 20.0);
    table.geometry.topFrame.pinPoints = {{0.0, 0.0, 0.1}, {0.2, 0.0, 0.1}, {0.4, 0.0, 0.1}, {0.6, 0.0, 0.1}};
    // The frame is both the top frame and the first part, so the list has 13 parts, and 12 joints
    // lie between them. The box with i = 11 ends the chain.
    table.geometry.parts.append({table.geometry.topFrame.mechanics, 0.0});
    for (int i = 0; i < 12; ++i)
        table.geometry.parts.append({rigPart("acme.box", i < 11 ? "acme.box" : QString(), 35.0), 0.0});
    // Seven choosable joints besides the pin point, the others fixed.
    for (int j = 0; j < 12; ++j)
        table.choices.append(j < 7 ? QVector<double>{0.0, 2.0, 4.0, 6.0} : QVector<double>{3.0});
    // Four pin points and seven joints with four angles each span 4 × 4^7 = 65,536 options.
    return table;
}

void BM_AnglesForOptionWithPinPoint(benchmark::State &state)
{
    Tav::SplayAngleTable table = twelveBoxes();
    // Eight indices, for the pin point and the seven choosable joints. Each has four choices, so
    // valid indices are 0 to 3.
    SplayingOption option{2, 0, 1, 2, 3, 0, 1, 2};
    for (auto _ : state) {
        // Cycles through 1, 2, 3, 0, so successive calls get different options and a result kept
        // from the previous call would not fit.
        option[1] = quint8((option[1] + 1) % 4);
        benchmark::DoNotOptimize(table.anglesForOption(option));
    }
}
BENCHMARK(BM_AnglesForOptionWithPinPoint)->Unit(benchmark::kMicrosecond);

void BM_RigPlacements(benchmark::State &state)
{
    const Tav::SplayAngleTable table = twelveBoxes();
    for (auto _ : state)
        benchmark::DoNotOptimize(table.geometry.placements());
}
BENCHMARK(BM_RigPlacements)->Unit(benchmark::kMicrosecond);

// Two channels of 65 bins.
QByteArray rigSpkBytes()
{
    // The third value is the bin spacing in radians per second: π × 48000 / 64 is 375 Hz, which
    // puts bin 64 at 24 kHz, half the sample rate.
    const Ost::FrequencyGrid grid{48000.0, 65, 3.141592653589793 * 48000.0 / 64.0, 0.0};
    auto out = std::make_shared<std::ostringstream>();
    {
        // The channel count given here matches the two writeData calls below. The real part is 1
        // or 2 by channel, and the imaginary part rises from 0 to 1 over the bins.
        Ost::SpkWriter writer(out, grid, 2);
        for (int c = 0; c < 2; ++c) {
            Ost::CxFloatVector data(65);
            for (int k = 0; k < 65; ++k)
                data[std::size_t(k)] = {float(c + 1), float(k) / 64.0f};
            writer.writeData(data);
        }
    }
    const std::string text = out->str();
    return QByteArray(text.data(), int(text.size()));
}

// The fields that frame and box have in common. Both connect to the box, so the frame can carry a
// box and a box the next one. The allowed angles include the 0 and 2 that the array uses.
QJsonObject rigPartJson(const QString &id)
{
    return {{"component_id", id},
            {"name", id},
            {"weight", 35.0},
            {"cabinet", "cab.json"},
            {"next_pivot", QJsonArray{0.05, 0.0, -0.35}},
            {"gravity_centre", QJsonArray{0.2, 0.0, -0.17}},
            {"ground_position", QJsonArray{0.1, 0.0, -0.35}},
            {"connections", QJsonArray{QJsonObject{{"to", "~.box"},
                                                   {"allowed_angles", QJsonArray{0.0, 1.0, 2.0, 4.0, 6.0, 8.0}}}}}};
}

// A library holding one hung array of a frame and twelve piston boxes.
struct RigLibrary
{
    RigLibrary()
    {
        // The shared fields are extended to a full component here and to a frame further down. The
        // box takes its response from resp.spk in the same archive, so the package needs no
        // measurements list.
        QJsonObject box = rigPartJson("~.box");
        box["reference_point"] = QJsonArray{0.0, 0.0, 0.0};
        box["filter_settings"] = QJsonArray{"main"};
        box["is_sub"] = false;
        box["type"] = "single_radiator";
        box["element"] = QJsonObject{{"type", "piston"},           {"max_power_aes", 100.0},
                                     {"impedance", 8.0},           {"filter", QJsonArray{"bypass"}},
                                     {"freq_resp_spk", "resp.spk"}, {"radius", 0.05}};
        QJsonObject frame = rigPartJson("~.fly");
        frame["frame_category"] = 0;
        frame["pin_points"] = QJsonArray{QJsonArray{0.0, 0.0, 0.1}, QJsonArray{0.4, 0.0, 0.1}};
        const QJsonObject system{{"speaker_system_id", "~.arr"}, {"name", "Arr"},
                                 {"manufacturer", "Acme"},       {"system_category", 0},
                                 {"component_ids", QJsonArray{"~.box"}}, {"frame_ids", QJsonArray{"~.fly"}}};
        const QJsonObject definition{{"speaker_components", QJsonArray{box}},
                                     {"frames", QJsonArray{frame}},
                                     {"speaker_systems", QJsonArray{system}},
                                     {"wbx_id", "acme.line"},
                                     {"version", 2},
                                     {"vendor_id", 3},
                                     {"filters", QJsonArray()},
                                     {"measurements", QJsonArray()}};
        const QString path = dir.filePath("rig.wbx");
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            std::abort();
        const QList<QPair<QString, QByteArray>> entries{
            {"speaker_library", Ost::encryptPreset(QJsonDocument(definition).toJson(), Ost::presetKeyText())},
            {"cab.json", R"({"format_version": 1, "edges": [[[0, 0, 0], [1, 1, 1]]]})"},
            {"resp.spk", rigSpkBytes()}};
        for (const auto &entry : entries) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))
                || file.write(entry.second) != entry.second.size())
                std::abort();
            file.close();
        }
        // Closing writes the archive's directory, so it has to happen before the library opens the
        // file.
        zip.close();
        library.addWbx(path);
        // The package's ids start with ~ and are looked up here under its wbx_id: ~.box becomes
        // acme.line.box. The frame comes first, then the twelve boxes; the top box hangs at 0 and
        // the other eleven at 2 each, which adds up to 22 at the bottom.
        Tav::SystemCalcContext::Identity identity;
        identity.systemType = "acme.line.arr";
        identity.components.append({"acme.line.fly", 0.0});
        for (int i = 0; i < 12; ++i)
            identity.components.append({"acme.line.box", i == 0 ? 0.0 : 2.0});
        // The context is given the address of the library member, so this object must stay where
        // it is while the context is in use.
        context = Tav::SystemCalcContext(&library, nullptr, identity);
    }

    // Members are destroyed in reverse order: the context goes before the library it points to,
    // and the directory with the package file goes last.
    QTemporaryDir dir;
    Tav::SpeakerLibrary library{nullptr};
    Tav::SystemCalcContext context;
};

RigLibrary &rigLibrary()
{
    static RigLibrary rig;
    return rig;
}

void BM_PartPlacementsOfContext(benchmark::State &state)
{
    const Tav::SystemCalcContext &context = rigLibrary().context;
    // One frame and twelve boxes. A package that failed to load, or a name that was not found,
    // would otherwise be timed as a smaller rig.
    if (Tav::partPlacements(context).size() != 13)
        state.SkipWithError("the rig did not load");
    for (auto _ : state)
        benchmark::DoNotOptimize(Tav::partPlacements(context));
}
BENCHMARK(BM_PartPlacementsOfContext)->Unit(benchmark::kMicrosecond);

// Runs a build to its end on the calling thread. Parts of the build are delivered through this
// thread's event loop, so just blocking on the future could wait forever; processEvents keeps them
// moving. It returns when nothing is pending, so the loop spins until the future is finished.
QFuture<Ost::AudioSystem::Speaker> speakerBuilt(const Tav::SystemCalcContext &context)
{
    QFuture<Ost::AudioSystem::Speaker> future = Tav::buildSpeaker(context);
    while (!future.isFinished())
        QCoreApplication::processEvents();
    return future;
}

void BM_BuildSpeakerOfArray(benchmark::State &state)
{
    const Tav::SystemCalcContext &context = rigLibrary().context;
    // Held while the loop runs, so the measurements stay loaded.
    const QFuture<Ost::AudioSystem::Speaker> held = speakerBuilt(context);
    // A future can finish without a result, so the count is tested before result() is called. The
    // frame adds no radiator, hence twelve and not thirteen.
    if (held.resultCount() != 1 || held.result().radiators.size() != 12)
        state.SkipWithError("no speaker of twelve radiators");
    for (auto _ : state)
        benchmark::DoNotOptimize(speakerBuilt(context).resultCount());
}
// Without UseRealTime the CPU time of this thread sets the iteration count, in line with measuring
// what the build costs the thread that runs the event loop.
BENCHMARK(BM_BuildSpeakerOfArray)->Unit(benchmark::kMillisecond);

} // namespace
