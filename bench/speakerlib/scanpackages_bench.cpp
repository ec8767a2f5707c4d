// The start-up scan of the installed packages: ten packages in the user's folder, each with ten measurement
// definitions and a balloon file of about 1 MB per measurement (incompressible bytes, as measured data are).
// The goal is at most 1 s per scan. Components that name the measurements join the packages once the
// package reader loads components; until then the figure is the scan without the measurements' test builds.

#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/speakerlib/properspeakerlibrary.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

constexpr int packageCount = 10;
constexpr int measurementsPerPackage = 10;
constexpr int scanDatSize = 1 << 20;

void writeEntry(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
}

QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

void writePackage(const QString &path, int index)
{
    const QString id = QStringLiteral("acme.p%1").arg(index);
    QJsonArray measurements;
    for (int m = 0; m < measurementsPerPackage; ++m)
        measurements.append(QJsonObject{{"measurement_id", QStringLiteral("m%1").arg(m)},
                                        {"dat_file", QStringLiteral("meas/m%1.dat").arg(m)},
                                        {"symmetry", "quarter"}});
    const QJsonObject definition{{"speaker_components", QJsonArray()}, {"speaker_systems", QJsonArray()},
                                 {"wbx_id", id},        {"version", 1},
                                 {"vendor_id", 3},      {"filters", QJsonArray()},
                                 {"measurements", measurements}};
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        std::abort();
    writeEntry(zip, QStringLiteral("speaker_library"),
               Ost::encryptPreset(QJsonDocument(definition).toJson(QJsonDocument::Compact), Ost::presetKeyText()));
    for (int m = 0; m < measurementsPerPackage; ++m)
        writeEntry(zip, QStringLiteral("meas/m%1.dat").arg(m), randomBytes(scanDatSize, unsigned(index * 100 + m)));
    zip.close();
}

void BM_ScanTenPackages(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    QDir data(dir.path());
    data.mkpath(QStringLiteral("speaker_library"));
    for (int p = 0; p < packageCount; ++p)
        writePackage(data.filePath(QStringLiteral("speaker_library/p%1.wbx").arg(p)), p);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Tav::ProperSpeakerLibrary library(data, nullptr);
    for (auto _ : state) {
        library.scanPackages();
        if (!library.packageInfo(QStringLiteral("acme.p9")).loaded)
            std::abort();
    }
    qInstallMessageHandler(nullptr);
    state.SetItemsProcessed(state.iterations() * packageCount);
}
BENCHMARK(BM_ScanTenPackages)->Unit(benchmark::kMillisecond);

} // namespace
