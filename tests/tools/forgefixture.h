#pragma once

// Source layouts of the package forge in a temporary folder: "lib" (SPEAKERLIBDIR) with definitions and
// content folders, "balloons" (BALLOONDIR), "data/wbx_forge" for working folders and "cwd" as the current
// folder; crossover preset databases as the definition export writes them.

#include "core/dsp/spkfile.h"
#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/dcruniversal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>

namespace OstTest {

inline const Tav::DCRUniversal &toolsRepository()
{
    static const Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")),
                                              Tav::DCRUniversal::builtInFiles());
    return repository;
}

// (product-line id, speaker-component id, preset id)
using XoverPreset = std::array<QString, 3>;

// Device type 176, vendor 3: what a package's preset database must be. Needs XDG_DATA_HOME set to a temporary
// folder (the working project lies there).
inline void writePresetDb(const QString &target, const QVector<XoverPreset> &presets)
{
    std::unique_ptr<Tav::DbManager> working = Tav::DbManager::openWorkingProject(&toolsRepository(), nullptr);
    ASSERT_TRUE(working);
    ASSERT_TRUE(working->projectSettings()->setValues({{"device_type_id", 176},
                                                       {"vendor_id", 3},
                                                       {"model_id", 5},
                                                       {"model_name", "Lib"},
                                                       {"revision", 1}}));
    QSqlQuery clear(working->database());
    ASSERT_TRUE(clear.exec(QStringLiteral("DELETE FROM presets;")));
    working->refreshModels();
    Tav::PresetListSqlModel *list = working->presetListModel();
    for (const XoverPreset &p : presets) {
        std::unique_ptr<Ost::DPreset> preset(toolsRepository().createPreset(4000));
        ASSERT_TRUE(preset);
        preset->setValue(Ost::TIAddr{"device", "speaker-meta", "product-line-id"}, p[0]);
        preset->setValue(Ost::TIAddr{"device", "speaker-meta", "speaker-component-id"}, p[1]);
        preset->setValue(Ost::TIAddr{"device", "speaker-meta", "preset-id"}, p[2]);
        ASSERT_TRUE(list->appendEmptyRow());
        ASSERT_TRUE(list->insertPreset(p[2], *preset));
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    ASSERT_EQ(working->exportDdd(target, false, true), 0);
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A one-channel .spk response of 65 bins written with our writer.
inline QByteArray responseSpkBytes()
{
    const Ost::FrequencyGrid grid{48000.0, 65, 3.141592653589793 * 48000.0 / 64.0, 0.0};
    auto out = std::make_shared<std::ostringstream>();
    {
        Ost::SpkWriter writer(out, grid, 1);
        Ost::CxFloatVector data(65);
        for (int k = 0; k < 65; ++k)
            data[std::size_t(k)] = {1.0f, float(k) / 64.0f};
        writer.writeData(data);
    }
    const std::string bytes = out->str();
    return QByteArray(bytes.data(), int(bytes.size()));
}

// A definition that loads; measurements name their files with "dat_file" or a balloon folder with "spk_dir".
inline QJsonObject forgeDefinition(const QString &wbxId, const QJsonArray &measurements = QJsonArray())
{
    return QJsonObject{{"speaker_components", QJsonArray()},
                       {"speaker_systems", QJsonArray()},
                       {"wbx_id", wbxId},
                       {"version", 1},
                       {"vendor_id", 3},
                       {"filters", QJsonArray()},
                       {"measurements", measurements}};
}

inline QJsonObject datMeasurement(const QString &id, const QString &file)
{
    return QJsonObject{{"measurement_id", id}, {"dat_file", file}};
}

inline QJsonObject balloonMeasurement(const QString &id, const QString &folder)
{
    return QJsonObject{{"measurement_id", id}, {"spk_dir", folder}};
}

// Python's own listing of a zip file, in archive order; empty when it is none.
inline QStringList zipListing(const QString &path)
{
    QProcess p;
    p.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)"),
         path});
    EXPECT_TRUE(p.waitForFinished(60000));
    if (p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One entry's bytes read by Python's zipfile.
inline QByteArray zipEntry(const QString &path, const QString &name)
{
    QProcess p;
    p.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, zipfile\nsys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"),
         path, name});
    EXPECT_TRUE(p.waitForFinished(60000));
    return p.readAllStandardOutput();
}

// A piston radiator whose measured response is "resp.spk".
inline QJsonObject pistonElement()
{
    return QJsonObject{{"type", "piston"},
                       {"max_power_aes", 100.0},
                       {"impedance", 8.0},
                       {"filter", QJsonArray{"bypass"}},
                       {"freq_resp_spk", "resp.spk"},
                       {"radius", 0.05}};
}

// A flown line array: the frame "~.f" above cabinets "~.a" of one piston whose joints allow 4, 0 and 2
// degrees.
inline QJsonObject lineArrayDefinition()
{
    const auto vec = [](double x, double y, double z) { return QJsonArray{x, y, z}; };
    const QJsonObject piston = pistonElement();
    const QJsonObject cabinet{
        {"component_id", "~.a"},
        {"name", "A"},
        {"weight", 10.0},
        {"cabinet", "cab.json"},
        {"next_pivot", vec(0.0, 0.0, -0.35)},
        {"reference_point", vec(0.1, 0.0, -0.17)},
        {"filter_settings", QJsonArray{"main"}},
        {"is_sub", false},
        {"type", "single_radiator"},
        {"element", piston},
        {"connections",
         QJsonArray{QJsonObject{{"to", "~.a"}, {"allowed_angles", QJsonArray{4.0, 0.0, 2.0}}}}}};
    const QJsonObject frame{
        {"component_id", "~.f"},
        {"name", "F"},
        {"weight", 20.0},
        {"cabinet", "cab.json"},
        {"next_pivot", vec(0.0, 0.0, -0.1)},
        {"frame_category", 0},
        {"pin_points", QJsonArray{vec(0.0, 0.1, 0.0), vec(0.0, 0.2, 0.0)}},
        {"connections", QJsonArray{QJsonObject{{"to", "~.a"}, {"allowed_angles", QJsonArray()}}}}};
    const QJsonObject system{{"speaker_system_id", "~.arr"},
                             {"name", "Array"},
                             {"manufacturer", "Acme"},
                             {"system_category", 0},
                             {"n_max_components", 12},
                             {"n_default_components", 3},
                             {"component_ids", QJsonArray{"~.a"}},
                             {"frame_ids", QJsonArray{"~.f"}}};
    QJsonObject definition = forgeDefinition("acme.line");
    definition["speaker_components"] = QJsonArray{cabinet};
    definition["frames"] = QJsonArray{frame};
    definition["speaker_systems"] = QJsonArray{system};
    return definition;
}

} // namespace OstTest
