#pragma once

// Readers of the directivity measurements of a package: one binary .dat balloon, or a directory of per-angle
// .spk files. The entry's keys are checked at once and thrown to the caller; the zip is read by a task on the
// global thread pool, whose errors end its future canceled with the error stored (as Ost::Exception).

#include "core/dsp/radiatormeasurement.h"
#include "core/preset/jsonreaders.h"

#include <QFuture>
#include <QString>

#include <memory>

namespace Tav {

class ZipPackage;

using MeasurementPtr = std::shared_ptr<const Ost::RadiatorMeasurement>;

// The vertical ranges the data of a symmetry cover: "quarter" (0, 90), "right-half" (-90, 90), "full" (0, 360).
enum class MeasurementSymmetry
{
    Quarter,
    RightHalf,
    Full
};

// The per-angle files of one directory: "V%1H%2.spk" under spkDir; copies share the zip.
class ZipSpkGetter
{
public:
    ZipSpkGetter(const QString &spkDir, std::shared_ptr<ZipPackage> zip);

    static QString entryName(const QString &spkDir, int vDeg, int hDeg);
    // The whole entry, or a stream over no bytes when it is missing.
    std::unique_ptr<std::istream> operator()(int vDeg, int hDeg) const;

private:
    QString m_spkDir;
    std::shared_ptr<ZipPackage> m_zip;
};

QFuture<MeasurementPtr> buildDatMeasurement(MeasurementSymmetry symmetry, const Ost::JpObject &entry,
                                            const QString &packagePath);
// A test build yields a finished future with an empty pointer and reads nothing.
QFuture<MeasurementPtr> buildBalloonMeasurement(MeasurementSymmetry symmetry, const Ost::JpObject &entry,
                                                const QString &packagePath, bool testBuild);
QFuture<MeasurementPtr> build2DMeasurement(const Ost::JpObject &entry, const QString &packagePath, bool testBuild);

} // namespace Tav
