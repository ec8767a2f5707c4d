#pragma once

// Packages with measurements, cabinets and components for the library tests: .spk files from the program's own
// writer, .dat balloons from python's struct module, a wait for futures that processes events meanwhile.

#include "core/dsp/spkfile.h"
#include "core/preset/exception.h"
#include "logic/speakerlib/speakerlibrary.h"

#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

namespace OstTest {

// Processes events until the future is finished (or a minute has passed); true when it is.
template <typename T> bool waitFinished(const QFuture<T> &future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    return future.isFinished();
}

// What still holds a finished build's result goes now: the pool's task objects, and watchers ended with
// deleteLater.
inline void dropDeferred()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The text of the error a failed future holds, "" when it holds none.
template <typename T> QString futureError(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// An .spk file of one or more channels on a grid of 65 bins, bin k of channel c holding level·(c + 1 + i·k/64).
inline QByteArray spkFileBytes(int channels = 1, float level = 1.0f, int bins = 65)
{
    const Ost::FrequencyGrid grid{48000.0, quint64(bins), 3.141592653589793 * 48000.0 / double(bins - 1), 0.0};
    auto out = std::make_shared<std::ostringstream>();
    {
        Ost::SpkWriter writer(out, grid, unsigned(channels));
        for (int c = 0; c < channels; ++c) {
            Ost::CxFloatVector data(static_cast<std::size_t>(bins));
            for (int k = 0; k < bins; ++k)
                data[std::size_t(k)] = {level * float(c + 1), level * float(k) / float(bins - 1)};
            writer.writeData(data);
        }
    }
    const std::string s = out->str();
    return QByteArray(s.data(), int(s.size()));
}

// A headerless .dat file of count magnitudes (1 + i/1000 at value i) followed by count phases (i/10000).
inline QByteArray datFileBytes(int count)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import struct, sys\n"
                            "n = int(sys.argv[1])\n"
                            "values = [1 + i / 1000 for i in range(n)] + [i / 10000 for i in range(n)]\n"
                            "sys.stdout.buffer.write(struct.pack('<%df' % (2 * n), *values))\n"),
             QString::number(count)});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// A .dat measurement entry whose angle counts fit its steps; the axis is the default one.
inline QJsonObject datMeasurement(const QString &id, const QString &symmetry, int vStep, int hStep,
                                  const QString &file)
{
    const int range = symmetry == "quarter" ? 90 : symmetry == "right-half" ? 180 : 360;
    const int nV = symmetry == "full" ? range / vStep : range / vStep + 1;
    return QJsonObject{{"measurement_id", id},         {"symmetry", symmetry},     {"dat_file", file},
                       {"angle_step_v_deg", vStep},    {"angle_step_h_deg", hStep}, {"n_v_angles", nV},
                       {"n_h_angles", 180 / hStep + 1}, {"n_freqs", 242},          {"freq_index_start", -133},
                       {"freqs_per_oct", 24},          {"delay_offset", 0.0},      {"measurement_voltage", 2.0}};
}

// The bytes of the .dat file an entry of datMeasurement needs (the full range stores no slice at 360°).
inline QByteArray datFileFor(const QString &symmetry, int vStep, int hStep)
{
    const int range = symmetry == "quarter" ? 90 : symmetry == "right-half" ? 180 : 360;
    const int slices = symmetry == "full" ? range / vStep : range / vStep + 1;
    return datFileBytes(242 * (180 / hStep + 1) * slices);
}

// A cabinet file with one edge.
inline QByteArray cabinetBytes()
{
    return QByteArrayLiteral(R"({"format_version": 1, "edges": [[[0, 0, 0], [0.5, 0.25, 1]]]})");
}

inline QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The mechanics keys every part needs; the cabinet "cab.json".
inline QJsonObject partObject(const QString &id)
{
    return QJsonObject{{"component_id", id}, {"name", id}, {"weight", 12.5}, {"cabinet", "cab.json"},
                       {"next_pivot", QJsonArray{0.0, 0.0, -0.3}}};
}

// A component of the given radiator keys with one filter setting and no DSPs.
inline QJsonObject componentObject(const QString &id, const QJsonObject &radiator,
                                   const QJsonArray &filterSettings = QJsonArray{"main"})
{
    QJsonObject c = partObject(id);
    c["reference_point"] = QJsonArray{0.0, 0.0, 0.0};
    c["filter_settings"] = filterSettings;
    c["is_sub"] = false;
    for (auto it = radiator.begin(); it != radiator.end(); ++it)
        c[it.key()] = it.value();
    return c;
}

// An element of one filter name per setting.
inline QJsonObject elementObject(const QString &type, const QJsonObject &keys, const QJsonArray &filters = {"bypass"})
{
    QJsonObject e{{"type", type}, {"max_power_aes", 100.0}, {"impedance", 8.0}, {"filter", filters}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
        e[it.key()] = it.value();
    return e;
}

inline QJsonObject pistonElement(const QJsonObject &keys = {}, const QJsonArray &filters = {"bypass"})
{
    QJsonObject k{{"freq_resp_spk", "resp.spk"}, {"radius", 0.05}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
        k[it.key()] = it.value();
    return elementObject("piston", k, filters);
}

// A temporary folder with packages written into it, and the library that loads them.
class LibraryTest : public PersistenceTest
{
protected:
    // The package "acme.line" of the definition's keys over the minimal one, with cab.json and resp.spk.
    QString writePackage(const QString &name, const QJsonObject &keys, const ZipEntries &extra = {})
    {
        QJsonObject definition = minimalDefinition();
        for (auto it = keys.begin(); it != keys.end(); ++it)
            definition[it.key()] = it.value();
        const QString file = path(name);
        ZipEntries entries{{"speaker_library", encipheredDefinition(definition)},
                           {"cab.json", cabinetBytes()},
                           {"resp.spk", spkFileBytes(2)}};
        entries += extra;
        writeZip(file, entries);
        return file;
    }

    // The load's message, "" when it loads.
    QString load(const QString &file)
    {
        try {
            library.addWbx(file);
            return QString();
        } catch (const Ost::Exception &e) {
            return QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    Tav::SpeakerLibrary library{nullptr};
};

} // namespace OstTest
