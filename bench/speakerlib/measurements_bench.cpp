// Reading the measurements of a package: a full 5° .dat balloon (242 × 72 × 37 magnitudes and phases, about
// 5 MB deflated) and a right-half 10° balloon of 361 .spk files of 8193 bins, each beside the floor of inflating
// the same entries (in process, and with unzip -p); and the load of a package of ten components with such .dat
// measurements, whose test builds read each measurement once.

#include "core/dsp/spkfile.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/speakerlib/measurementreaders.h"
#include "logic/speakerlib/speakerlibrary.h"
#include "logic/speakerlib/zipentry.h"

#include <benchmark/benchmark.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <random>
#include <sstream>

namespace {

// Writes three synthetic packages into a temporary directory and times reading them through the
// library's readers. Each reader has floor benchmarks beside it that inflate the same entries
// without parsing, so the difference is the cost of the parsing and building. The packages live in
// one static object that main creates before the benchmarks start. The JSON descriptions and the
// generated bytes are made separately and have to agree in entry names and dimensions. This count
// sets both the components written to the third package and the entries its floor reads back.
constexpr int componentCount = 10;

QByteArray datBytes()
{
    // 242 × 37 × 72 is 644,688 values per half, so the two halves of four-byte floats take
    // 5,157,504 bytes.
    const std::size_t count = std::size_t(242) * 37 * 72;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    QByteArray bytes(int(2 * count * 4), Qt::Uninitialized);
    for (std::size_t i = 0; i < 2 * count; ++i) {
        // The first half holds magnitudes from 0.5 to 1.5, the second phases from -3 to 3. Random
        // values hardly compress, so the deflated entry stays near its full size.
        const float v = i < count ? 0.5f + uniform(random) : 6.0f * uniform(random) - 3.0f;
        std::memcpy(bytes.data() + 4 * i, &v, 4);
    }
    return bytes;
}

QByteArray spkBytes(int seed)
{
    const Ost::FrequencyGrid grid;
    // Seeds may be negative, as the balloon's start at -90000; the conversion to unsigned wraps
    // them to values that are still distinct.
    std::mt19937 random{unsigned(seed)};
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Ost::CxFloatVector s(grid.binCount);
    for (auto &v : s)
        v = {uniform(random), uniform(random)};
    auto out = std::make_shared<std::ostringstream>();
    {
        // The inner block destroys the writer before the stream's text is taken, so nothing it
        // might hold until then can be missing.
        Ost::SpkWriter writer(out, grid, 1);
        writer.writeData(s);
    }
    const std::string text = out->str();
    return QByteArray(text.data(), int(text.size()));
}

// The dimensions must match datBytes: 72 vertical steps of 5° make the full circle, 37 horizontal
// ones reach from 0° to 180°, and 242 frequencies starting at index -133 end at 108.
QJsonObject datEntry(const QString &id, const QString &file)
{
    return {{"measurement_id", id},    {"symmetry", "full"},      {"dat_file", file},
            {"angle_step_v_deg", 5},   {"angle_step_h_deg", 5},   {"n_v_angles", 72},
            {"n_h_angles", 37},        {"n_freqs", 242},          {"freq_index_start", -133},
            {"freqs_per_oct", 24},     {"delay_offset", 0.0},     {"measurement_voltage", 2.83}};
}

QJsonObject component(int i)
{
    // The measurement name has to equal the id that datEntry gets for the same i. The filter list
    // has two entries, as many as filter_settings below.
    const QJsonObject element{{"type", "measured"},   {"measurement", QStringLiteral("m%1").arg(i)},
                              {"max_power_aes", 500}, {"impedance", 8},
                              {"filter", QJsonArray{"bypass", "bypass"}}};
    return {{"component_id", QStringLiteral("~.c%1").arg(i)},
            {"name", QStringLiteral("c%1").arg(i)},
            {"weight", 30},
            {"cabinet", "cab.json"},
            {"next_pivot", QJsonArray{0, 0, -0.3}},
            {"reference_point", QJsonArray{0, 0, 0}},
            {"filter_settings", QJsonArray{"main", "alt"}},
            {"is_sub", false},
            {"type", "single_radiator"},
            {"element", element}};
}

struct Packages
{
    Packages()
    {
        const QByteArray dat = datBytes();
        datPath = dir.filePath("dat.wbx");
        write(datPath, {{"m.dat", dat}});

        QList<QPair<QString, QByteArray>> spk;
        // 19 vertical by 19 horizontal angles give the 361 files. The seed v * 1000 + h differs
        // for each pair, so no two files have the same content; V = -90 is stored under 270.
        for (int v = -90; v <= 90; v += 10)
            for (int h = 0; h <= 180; h += 10)
                // The balloon asks for the angles below 0 as V + 360.
                spk.append({Tav::ZipSpkGetter::entryName("bal", v < 0 ? v + 360 : v, h), spkBytes(v * 1000 + h)});
        balloonPath = dir.filePath("balloon.wbx");
        write(balloonPath, spk);

        QJsonArray measurements;
        QJsonArray components;
        QList<QPair<QString, QByteArray>> entries{
            {"cab.json", R"({"format_version": 1, "edges": [[[0, 0, 0], [1, 1, 1]]]})"}};
        // The ten .dat entries carry the same bytes under different names, so each measurement
        // refers to an entry of its own. The cabinet file is shared by the ten components.
        for (int i = 0; i < componentCount; ++i) {
            measurements.append(datEntry(QStringLiteral("m%1").arg(i), QStringLiteral("m%1.dat").arg(i)));
            components.append(component(i));
            entries.append({QStringLiteral("m%1.dat").arg(i), dat});
        }
        const QJsonObject definition{{"speaker_components", components}, {"speaker_systems", QJsonArray()},
                                     {"wbx_id", "acme.line"},           {"version", 1},
                                     {"vendor_id", 3},                  {"filters", QJsonArray()},
                                     {"measurements", measurements}};
        // The definition can be encrypted once its lists are complete; prepending makes it the
        // first entry of the archive.
        entries.prepend({"speaker_library", Ost::encryptPreset(QJsonDocument(definition).toJson(), Ost::presetKeyText())});
        packagePath = dir.filePath("ten.wbx");
        write(packagePath, entries);
    }

    // Aborts on any failed open or short write, since timings over a broken archive would mean
    // nothing. An archive takes one open entry at a time, so each file is closed before the next,
    // and closing the archive writes the directory that readers need.
    static void write(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            std::abort();
        for (const auto &entry : entries) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))
                || file.write(entry.second) != entry.second.size())
                std::abort();
            file.close();
        }
        zip.close();
    }

    // Removes the packages when the static object is destroyed at exit, so the paths below hold
    // for as long as benchmarks run.
    QTemporaryDir dir;
    QString datPath;
    QString balloonPath;
    QString packagePath;
};

// The first call writes the packages, and later calls return the same object.
Packages &packages()
{
    static Packages p;
    return p;
}

Ost::JpObject entryObject(const QJsonObject &o)
{
    return {o, Ost::JsonPath("speaker_library")};
}

void unzipToNull(benchmark::State &state, const QString &path, const QString &pattern)
{
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("unzip", {"-p", path, pattern});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            state.SkipWithError("unzip failed");
    }
}

void BM_DatMeasurement(benchmark::State &state)
{
    const Ost::JpObject entry = entryObject(datEntry("m", "m.dat"));
    for (auto _ : state) {
        QFuture<Tav::MeasurementPtr> f =
            Tav::buildDatMeasurement(Tav::MeasurementSymmetry::Full, entry, packages().datPath);
        // result() blocks until the measurement is there, so the iteration covers the whole build
        // and not just its start. Wall time is used because work on other threads would not show
        // in this thread's CPU time.
        benchmark::DoNotOptimize(f.result());
    }
}
BENCHMARK(BM_DatMeasurement)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatInflateFloor(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Tav::readZipEntry(packages().datPath, "m.dat", Tav::maxMeasurementEntryBytes).size());
}
BENCHMARK(BM_DatInflateFloor)->Unit(benchmark::kMillisecond);

void BM_DatUnzipFloor(benchmark::State &state)
{
    unzipToNull(state, packages().datPath, "m.dat");
}
BENCHMARK(BM_DatUnzipFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BalloonMeasurement(benchmark::State &state)
{
    // The directory and the 10° steps must match the names that the Packages constructor gave the
    // files.
    const Ost::JpObject entry = entryObject({{"measurement_id", "b"},
                                             {"spk_dir", "bal"},
                                             {"angle_step_v_deg", 10},
                                             {"angle_step_h_deg", 10},
                                             {"measurement_voltage", 2.83}});
    for (auto _ : state) {
        QFuture<Tav::MeasurementPtr> f = Tav::buildBalloonMeasurement(Tav::MeasurementSymmetry::RightHalf, entry,
                                                                      packages().balloonPath, false);
        benchmark::DoNotOptimize(f.result());
    }
}
BENCHMARK(BM_BalloonMeasurement)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BalloonInflateFloor(benchmark::State &state)
{
    for (auto _ : state) {
        QuaZip zip(packages().balloonPath);
        zip.open(QuaZip::mdUnzip);
        qint64 total = 0;
        // Walks the entries in archive order, which spares a search by name for each of the 361.
        // The file object closes its entry at the end of each pass, before the archive moves on.
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFile file(&zip);
            file.open(QIODevice::ReadOnly);
            total += file.readAll().size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_BalloonInflateFloor)->Unit(benchmark::kMillisecond);

void BM_BalloonUnzipFloor(benchmark::State &state)
{
    unzipToNull(state, packages().balloonPath, "bal/*");
}
BENCHMARK(BM_BalloonUnzipFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTenComponents(benchmark::State &state)
{
    for (auto _ : state) {
        // A new library for each iteration, so addWbx starts from an empty one; destroying it
        // counts in the time too.
        Tav::SpeakerLibrary library(nullptr);
        benchmark::DoNotOptimize(library.addWbx(packages().packagePath));
    }
}
BENCHMARK(BM_LoadTenComponents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadInflateFloor(benchmark::State &state)
{
    for (auto _ : state)
        for (int i = 0; i < componentCount; ++i)
            benchmark::DoNotOptimize(Tav::readZipEntry(packages().packagePath,
                                                       QStringLiteral("m%1.dat").arg(i),
                                                       Tav::maxMeasurementEntryBytes)
                                         .size());
}
BENCHMARK(BM_LoadInflateFloor)->Unit(benchmark::kMillisecond);

} // namespace

// Builds continue through the application's event loop.
int main(int argc, char **argv)
{
    // The platform plugin is chosen when the application object is constructed, so this has to
    // come first. With offscreen the benchmark runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    packages(); // written once, outside the timings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
