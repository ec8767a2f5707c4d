/*
 * Turns the measurement entries of a package's JSON into futures of radiator measurements. Each
 * build function first reads and checks its members on the calling thread, where faults throw
 * straight out of the call. It then starts a task that opens the package and constructs the
 * measurement, and errors from there arrive through the future. The DAT path loads one zip entry
 * whole, while the balloon and 2D paths pass on a ZipSpkGetter that fetches one .spk entry per
 * pair of angles.
 */
#include "logic/speakerlib/measurementreaders.h"

#include "core/dsp/logbandaxis.h"
#include "core/dsp/radiatormeasurement2d.h"
#include "core/dsp/radiatormeasurementballoon.h"
#include "core/dsp/radiatormeasurementdat.h"
#include "core/preset/exception.h"
#include "logic/speakerlib/zipentry.h"
#include "core/preset/readyfutures.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <sstream>

namespace Tav {

namespace {

const QString measurementsSubject = QStringLiteral("measurements");

// Degrees of vertical angle that the stored data spans. It bounds the vertical step and, through
// expectedVerticalCount, fixes how many angles an entry has to declare.
int verticalRange(MeasurementSymmetry symmetry)
{
    switch (symmetry) {
    case MeasurementSymmetry::Quarter:
        return 90;
    case MeasurementSymmetry::RightHalf:
        return 180;
    case MeasurementSymmetry::Full:
        break;
    }
    return 360;
}

int expectedVerticalCount(MeasurementSymmetry symmetry, int vStep)
{
    const int range = verticalRange(symmetry);
    // On a full circle 360 degrees is the same direction as 0, so the end point is not counted.
    // With a step of 10 the counts are 36 for Full, 19 for RightHalf and 10 for Quarter.
    return symmetry == MeasurementSymmetry::Full ? range / vStep : range / vStep + 1;
}

// The value as written, for messages about values out of range.
QString writtenValue(const Ost::JpObject &entry, const QString &key)
{
    return QString::number(entry.object.value(key).toDouble(), 'g', 17);
}

// Every division by a step comes after this. The integer reader refuses what is not a whole number.
void checkAngleStep(const Ost::JpObject &entry, const QString &key, int limit, const QString &id)
{
    // Reads the member again instead of taking the value, so the key and the number in the message
    // belong together.
    const int step = Ost::jsonInt(entry, key);
    if (step < 1 || step > limit)
        throw Ost::ConfigurationError(measurementsSubject,
                                      QStringLiteral("angle step %1 out of range in %2").arg(step).arg(id));
}

float readVoltage(const Ost::JpObject &entry, const QString &id)
{
    const QString key = QStringLiteral("measurement_voltage");
    const double voltage = Ost::jsonDouble(entry, key);
    // The narrowed value is what gets tested, since that is what the measurement receives: 1e-50
    // is positive as a double but becomes 0 as a float and is refused.
    const float single = float(voltage);
    if (!std::isfinite(single) || !(single > 0.0f))
        throw Ost::ConfigurationError(measurementsSubject, QStringLiteral("measurement_voltage %1 out of range in %2")
                                                               .arg(writtenValue(entry, key), id));
    return single;
}

// Errors of the readers below are standard exceptions, whose text a task's future would lose.
template <typename Build> MeasurementPtr measurementTask(Build build)
{
    try {
        return build();
    } catch (const Ost::Exception &) {
        // Handled ahead of the general case so that the program's own exceptions pass on with
        // their exact type.
        throw;
    } catch (const std::exception &e) {
        throw Ost::Exception(QString::fromUtf8(e.what()));
    }
}

// The angle ranges are template arguments while the symmetry is known only at run time; this
// switch joins the two. RightHalf runs from -90 to 90, unlike the others, which start at 0. The
// arguments may be moved from, which works because only one branch uses them.
template <template <int, int> class Measurement, typename... Args>
MeasurementPtr makeForSymmetry(MeasurementSymmetry symmetry, Args &&...args)
{
    switch (symmetry) {
    case MeasurementSymmetry::Quarter:
        return std::make_shared<const Measurement<0, 90>>(std::forward<Args>(args)...);
    case MeasurementSymmetry::RightHalf:
        return std::make_shared<const Measurement<-90, 90>>(std::forward<Args>(args)...);
    case MeasurementSymmetry::Full:
        break;
    }
    return std::make_shared<const Measurement<0, 360>>(std::forward<Args>(args)...);
}

// Opened for reading in the task; a package that does not open shows as missing files.
std::shared_ptr<ZipPackage> openPackageZip(const QString &packagePath)
{
    return std::make_shared<ZipPackage>(packagePath);
}

// At least three characters, zeros after the sign (Qt's own padding puts them before it).
QString angleText(int deg)
{
    // Widened to 64 bits first, because the absolute value of the smallest int does not fit an
    // int.
    const QString digits = QString::number(qAbs(qint64(deg)));
    const QString sign = deg < 0 ? QStringLiteral("-") : QString();
    // The sign takes one of the three places: 5 gives "005", -5 gives "-05" and 180 stays "180".
    return sign + digits.rightJustified(3 - sign.size(), QLatin1Char('0'));
}

} // namespace

ZipSpkGetter::ZipSpkGetter(const QString &spkDir, std::shared_ptr<ZipPackage> zip)
    : m_spkDir(spkDir), m_zip(std::move(zip))
{
}

QString ZipSpkGetter::entryName(const QString &spkDir, int vDeg, int hDeg)
{
    // With the directory "spk", -10 vertical and 5 horizontal give "spk/V-10H005.spk". The names
    // in the package must match this exactly.
    return spkDir + QLatin1Char('/') + QStringLiteral("V%1H%2.spk").arg(angleText(vDeg), angleText(hDeg));
}

// A missing or unreadable entry gives an empty stream instead of an exception, leaving it to the
// measurement how to treat the gap. Only an entry above the size limit throws.
std::unique_ptr<std::istream> ZipSpkGetter::operator()(int vDeg, int hDeg) const
{
    const QString name = entryName(m_spkDir, vDeg, hDeg);
    std::string bytes;
    bool found = false;
    if (m_zip) {
        const ZipEntryStatus status =
            m_zip->read(name, maxMeasurementEntryBytes, [&bytes](const char *data, qint64 n) {
                // The data may arrive in several pieces, so each is appended to what came before.
                bytes.append(data, std::size_t(n));
                return true;
            });
        if (status == ZipEntryStatus::TooLarge)
            throwZipEntryTooLarge(name, maxMeasurementEntryBytes);
        found = status == ZipEntryStatus::Read;
    }
    if (!found) {
        qDebug() << "spk @ angles" << vDeg << hDeg << "is missing";
        // A read that failed midway may have delivered some bytes already; they are dropped so
        // that the stream holds a whole entry or nothing.
        bytes.clear();
    }
    return std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
}

// Unlike the other two builders this one has no test mode: an entry that passes the checks starts
// a task.
QFuture<MeasurementPtr> buildDatMeasurement(MeasurementSymmetry symmetry, const Ost::JpObject &entry,
                                            const QString &packagePath)
{
    const QString id = Ost::jsonString(entry, QStringLiteral("measurement_id"));
    const QString vStepKey = QStringLiteral("angle_step_v_deg");
    const QString hStepKey = QStringLiteral("angle_step_h_deg");
    const int vStep = Ost::jsonInt(entry, vStepKey);
    const int hStep = Ost::jsonInt(entry, hStepKey);
    const int nV = Ost::jsonInt(entry, QStringLiteral("n_v_angles"));
    const int nH = Ost::jsonInt(entry, QStringLiteral("n_h_angles"));
    // Both steps must be checked before the counts below are compared, since each comparison
    // divides by one of them and a step of 0 would crash there.
    checkAngleStep(entry, hStepKey, 180, id);
    checkAngleStep(entry, vStepKey, verticalRange(symmetry), id);
    if (nV != expectedVerticalCount(symmetry, vStep))
        throw Ost::ConfigurationError(measurementsSubject,
                                      QStringLiteral("n_v_angles unlike expected for symmetry in %1").arg(id));
    // The horizontal angles run from 0 to 180 with both ends counted, whatever the symmetry: a
    // step of 10 needs 19.
    if (nH != 180 / hStep + 1)
        throw Ost::ConfigurationError(measurementsSubject, QStringLiteral("n_h_angles unlike expected in %1").arg(id));

    const QString nFreqsKey = QStringLiteral("n_freqs");
    const QString perOctaveKey = QStringLiteral("freqs_per_oct");
    const int nFreqs = Ost::jsonInt(entry, nFreqsKey);
    const int start = Ost::jsonInt(entry, QStringLiteral("freq_index_start"));
    const int perOctave = Ost::jsonInt(entry, perOctaveKey);
    // The axis is allocated before anything is read.
    if (nFreqs < 2 || nFreqs > 10000)
        throw Ost::ConfigurationError(measurementsSubject,
                                      QStringLiteral("n_freqs %1 out of range in %2").arg(nFreqs).arg(id));
    if (perOctave < 1)
        throw Ost::ConfigurationError(measurementsSubject,
                                      QStringLiteral("freqs_per_oct %1 out of range in %2").arg(perOctave).arg(id));
    Ost::LogBandAxis axis(nFreqs, start, perOctave);

    // Rounded to single precision here and widened again for the constructor, so the measurement
    // sees the rounded value.
    const float delayOffset = float(Ost::jsonDouble(entry, QStringLiteral("delay_offset")));
    const float voltage = readVoltage(entry, id);
    const QString datFile = Ost::jsonString(entry, QStringLiteral("dat_file"));

    qDebug() << "building DAT meas" << packagePath << "::" << datFile << "," << perOctave << "freqs per octave";
    // Only a warning: the entry is still built with the resolution it declares.
    if (start != -133 || perOctave != 24 || nFreqs != 242)
        qWarning() << "Non-default resolution of" << packagePath << "is untested and may cause trouble.";

    // Captures copies of the locals and of the package path, because the caller's references may
    // be gone by the time the task runs. The inner lambda may capture by reference, as it runs
    // within this one.
    return QtConcurrent::run([=]() {
        return measurementTask([&]() -> MeasurementPtr {
            QByteArray bytes = readZipEntry(packagePath, datFile, maxMeasurementEntryBytes);
            auto stream = std::make_unique<std::istringstream>(bytes.toStdString(), std::ios::in | std::ios::binary);
            // The stream has its own copy by now, so this one is released before the measurement
            // is built.
            bytes.clear();
            return makeForSymmetry<Ost::RadiatorMeasurementDat>(symmetry, std::move(stream), vStep, hStep, voltage,
                                                                axis, double(delayOffset));
        });
    });
}

// The vertical angles are not declared as a count here; the steps and the symmetry alone describe
// the grid.
QFuture<MeasurementPtr> buildBalloonMeasurement(MeasurementSymmetry symmetry, const Ost::JpObject &entry,
                                                const QString &packagePath, bool testBuild)
{
    const QString id = Ost::jsonString(entry, QStringLiteral("measurement_id"));
    const QString hStepKey = QStringLiteral("angle_step_h_deg");
    const QString vStepKey = QStringLiteral("angle_step_v_deg");
    const int hStep = Ost::jsonInt(entry, hStepKey);
    const int vStep = Ost::jsonInt(entry, vStepKey);
    const float voltage = readVoltage(entry, id);
    const QString spkDir = Ost::jsonString(entry, QStringLiteral("spk_dir"));
    checkAngleStep(entry, hStepKey, 180, id);
    checkAngleStep(entry, vStepKey, verticalRange(symmetry), id);
    // A test build stops once the entry's members are checked and returns a finished future
    // holding a null pointer. The package is not opened, so missing .spk files go unnoticed, and
    // callers must expect the null.
    if (testBuild)
        return Ost::finishedFuture(MeasurementPtr());

    qDebug() << "building raw 3D meas" << packagePath << "::" << spkDir;
    return QtConcurrent::run([=]() {
        return measurementTask([&]() -> MeasurementPtr {
            // Created inside the task, so every task works with a package object of its own.
            // Copies of the getter share that object through its shared pointer.
            const ZipSpkGetter getter(spkDir, openPackageZip(packagePath));
            return makeForSymmetry<Ost::RadiatorMeasurementBalloon>(symmetry, Ost::SpkStreamGetter(getter), vStep,
                                                                    hStep, voltage);
        });
    });
}

// Covers a single vertical angle, so there is neither a symmetry nor a vertical step.
// "angle_v_deg" is passed on without a range check.
QFuture<MeasurementPtr> build2DMeasurement(const Ost::JpObject &entry, const QString &packagePath, bool testBuild)
{
    const QString id = Ost::jsonString(entry, QStringLiteral("measurement_id"));
    const QString hStepKey = QStringLiteral("angle_step_h_deg");
    const int hStep = Ost::jsonInt(entry, hStepKey);
    const int vAngle = Ost::jsonInt(entry, QStringLiteral("angle_v_deg"));
    const float voltage = readVoltage(entry, id);
    const QString spkDir = Ost::jsonString(entry, QStringLiteral("spk_dir"));
    checkAngleStep(entry, hStepKey, 180, id);
    // As with the balloon, the result is a null pointer and the package stays unopened.
    if (testBuild) {
        qDebug() << "json for 2D measurement" << packagePath << "::" << spkDir << "tested successfully";
        return Ost::finishedFuture(MeasurementPtr());
    }

    qDebug() << "building 2D measurement" << packagePath << "::" << spkDir;
    return QtConcurrent::run([=]() {
        return measurementTask([&]() -> MeasurementPtr {
            const ZipSpkGetter getter(spkDir, openPackageZip(packagePath));
            return std::make_shared<const Ost::RadiatorMeasurement2D>(Ost::SpkStreamGetter(getter), vAngle, hStep,
                                                                      voltage);
        });
    });
}

} // namespace Tav
