#pragma once

// The stored result of a beam-steering optimisation and the fingerprint of the optimiser inputs it was made
// for. A blob is a cereal portable binary archive, compressed the way qCompress does it (4-byte big-endian
// length, zlib stream) and stored as Base64 text in /device[0]/beam-blob[0]. This program only reads blobs.
// Plain values; any thread.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector3D>
#include <QVector>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace Ost {
class DPreset;
}

namespace Tav {
namespace Mom {

enum class AreaType : std::int32_t
{
    Sound = 0,
    Silence = 1,
    Ignore = 2
};

// The members' meanings belong to the optimiser; they are kept positional.
struct OptimizerParams
{
    std::int32_t i0 = 1;
    std::int32_t i1 = 4;
    double d0 = 0.7;
    double d1 = 0.4;
    double d2 = 0.15;
    double d3 = 15.0;
    double d4 = 0.05;
    bool b0 = true;
    bool b1 = false;
    bool b2 = false;
    bool b3 = true;
    std::int32_t i2 = 15;
    double d5 = 100.0;
    bool b4 = true;
    std::int32_t i3 = 0;
    std::int32_t i4 = 300;
    bool b5 = false;
    double d6 = 0.8;
    double d7 = 0.125;
    std::int32_t i5 = 0;
    bool b6 = false;

    // Reads the stored form of the version; members a version lacks keep their defaults.
    template<class Archive> void serialize(Archive &archive, std::uint32_t version);
};

struct VirtualAreas
{
    bool flag0 = false;
    bool flag1 = false;
    bool flag2 = false;

    template<class Archive> void serialize(Archive &archive, std::uint32_t version);
};

struct BeamBlob
{
    // Listener-area id -> AreaType value.
    QMap<std::int32_t, std::int32_t> areaTypes;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    OptimizerParams optimizerParams;
    VirtualAreas virtualAreas;
    QByteArray inputFingerprint;
    std::int32_t value3 = -1;

    template<class Archive> void serialize(Archive &archive, std::uint32_t version);
};

// Base64 text -> qUncompress form -> archive. Throws std::exception on malformed data, also for a declared
// length above 16 MiB and for counts larger than the bytes that are left.
BeamBlob decodeBeamBlob(const QString &text);

// The blob of a beam preset: only algorithm ids 2, 3 and 5 up to version 6 carry one (a missing id or version
// reads -1); none without a "beam-blob" item. A blob that does not decode is logged as a warning and gives none.
std::optional<BeamBlob> beamBlobOfPreset(const Ost::DPreset &preset);

// What the fingerprint needs of a listener area.
struct FingerprintArea
{
    int objectType = 0;
    QVector3D position;
    QVector<QVector3D> vertices;
};

// The optimiser inputs: the system's position and direction (degrees), its parts as (mount angle, id), and the
// areas of the blob's map that are not ignored, looked up by id (none: the area is gone or no area). Returns
// the Base64 text of their MD5 digest (24 characters).
QByteArray optimizerInputFingerprint(const QVector3D &position, float dirPhi,
                                     const QVector<std::pair<double, QString>> &parts, const BeamBlob &blob,
                                     const std::function<std::optional<FingerprintArea>(int id)> &areaOf);

} // namespace Mom
} // namespace Tav
