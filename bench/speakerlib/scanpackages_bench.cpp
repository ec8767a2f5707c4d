// The start-up scan of the installed packages: ten packages in the user's folder, each with ten loudspeaker
// components, every one measured by a .dat balloon of its own (a quarter 5° balloon of 242 frequencies, about
// 1.4 MB of values as incompressible as measured data). The goal is at most 1 s per scan. The same packages
// without their components give the scan without the components' test builds, which read each .dat once.

#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/zipentry.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr int packageCount = 10;
constexpr int componentsPerPackage = 10;
// A quarter balloon in 5° steps: 19 vertical by 37 horizontal angles.
constexpr int datValueCount = 242 * 19 * 37;

void writeEntry(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
}

// Magnitudes, then phases in radians.
QByteArray scanDatBytes(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    QByteArray bytes(2 * datValueCount * 4, Qt::Uninitialized);
    for (int i = 0; i < 2 * datValueCount; ++i) {
        const float v = i < datValueCount ? 0.5f + uniform(random) : 6.0f * uniform(random) - 3.0f;
        std::memcpy(bytes.data() + 4 * i, &v, 4);
    }
    return bytes;
}

QJsonObject scanMeasurement(int m)
{
    return {{"measurement_id", QStringLiteral("m%1").arg(m)},
            {"dat_file", QStringLiteral("meas/m%1.dat").arg(m)},
            {"symmetry", "quarter"},
            {"angle_step_v_deg", 5},
            {"angle_step_h_deg", 5},
            {"n_v_angles", 19},
            {"n_h_angles", 37},
            {"n_freqs", 242},
            {"freq_index_start", -133},
            {"freqs_per_oct", 24},
            {"delay_offset", 0.0},
            {"measurement_voltage", 2.83}};
}

QJsonObject scanComponent(int m)
{
    const QJsonObject element{{"type", "measured"},   {"measurement", QStringLiteral("m%1").arg(m)},
                              {"max_power_aes", 500}, {"impedance", 8},
                              {"filter", QJsonArray{"bypass"}}};
    return {{"component_id", QStringLiteral("~.c%1").arg(m)},
            {"name", QStringLiteral("c%1").arg(m)},
            {"weight", 30},
            {"cabinet", "cab.json"},
            {"next_pivot", QJsonArray{0, 0, -0.3}},
            {"reference_point", QJsonArray{0, 0, 0}},
            {"filter_settings", QJsonArray{"main"}},
            {"is_sub", false},
            {"type", "single_radiator"},
            {"element", element}};
}

void writePackage(const QString &path, int index, bool withComponents)
{
    const QString id = QStringLiteral("acme.p%1").arg(index);
    QJsonArray measurements;
    QJsonArray components;
    for (int m = 0; m < componentsPerPackage; ++m) {
        measurements.append(scanMeasurement(m));
        if (withComponents)
            components.append(scanComponent(m));
    }
    const QJsonObject definition{{"speaker_components", components}, {"speaker_systems", QJsonArray()},
                                 {"wbx_id", id},                    {"version", 1},
                                 {"vendor_id", 3},                  {"filters", QJsonArray()},
                                 {"measurements", measurements}};
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        std::abort();
    writeEntry(zip, QStringLiteral("speaker_library"),
               Ost::encryptPreset(QJsonDocument(definition).toJson(QJsonDocument::Compact), Ost::presetKeyText()));
    writeEntry(zip, QStringLiteral("cab.json"), R"({"format_version": 1, "edges": [[[0, 0, 0], [1, 1, 1]]]})");
    for (int m = 0; m < componentsPerPackage; ++m)
        writeEntry(zip, QStringLiteral("meas/m%1.dat").arg(m), scanDatBytes(unsigned(index * 100 + m)));
    zip.close();
}

// Argument 1: with the components, 0: the same packages without them.
void BM_ScanTenPackages(benchmark::State &state)
{
    const bool withComponents = state.range(0) != 0;
    QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    QDir data(dir.path());
    data.mkpath(QStringLiteral("speaker_library"));
    for (int p = 0; p < packageCount; ++p)
        writePackage(data.filePath(QStringLiteral("speaker_library/p%1.wbx").arg(p)), p, withComponents);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Tav::ProperSpeakerLibrary library(data, nullptr);
    const QString last = QStringLiteral("acme.p%1.c%2").arg(packageCount - 1).arg(componentsPerPackage - 1);
    for (auto _ : state) {
        library.scanPackages();
        if (!library.packageInfo(QStringLiteral("acme.p9")).loaded || library.hasComponent(last) != withComponents)
            std::abort();
    }
    qInstallMessageHandler(nullptr);
    state.SetItemsProcessed(state.iterations() * packageCount);
}
BENCHMARK(BM_ScanTenPackages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A package whose directory names 100,000 tiny entries before the 100 that are read, each read as the readers
// do (the package opened anew): argument 1 through the package reader, 0 by QuaZip's search by name, which
// walks the directory for every entry.
void BM_EntriesAfterManyTiny(benchmark::State &state)
{
    constexpr int tiny = 100000;
    constexpr int read = 100;
    QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString path = dir.filePath(QStringLiteral("many.wbx"));
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            std::abort();
        for (int i = 0; i < tiny; ++i)
            writeEntry(zip, QStringLiteral("pad/%1").arg(i), QByteArray());
        for (int i = 0; i < read; ++i)
            writeEntry(zip, QStringLiteral("meas/%1.spk").arg(i), QByteArray(64, char(i)));
        zip.close();
    }
    const bool indexed = state.range(0) != 0;
    for (auto _ : state) {
        for (int i = 0; i < read; ++i) {
            const QString name = QStringLiteral("meas/%1.spk").arg(i);
            qint64 size = 0;
            if (indexed) {
                size = Tav::readZipEntry(path, name, 1000).size();
            } else {
                QuaZip zip(path);
                QuaZipFile file(&zip);
                if (zip.open(QuaZip::mdUnzip) && zip.setCurrentFile(name) && file.open(QIODevice::ReadOnly))
                    size = file.readAll().size();
            }
            if (size != 64)
                std::abort();
        }
    }
    state.SetItemsProcessed(state.iterations() * read);
}
BENCHMARK(BM_EntriesAfterManyTiny)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
