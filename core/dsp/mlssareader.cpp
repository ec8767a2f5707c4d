/*
 * Loads the whole file into memory, checks its 12-byte header and derives the frequency grid, then
 * decodes the bins on request. readData relies on the bin count the constructor has checked, and
 * seeks to the first pair itself, so it can be called repeatedly.
 */
#include "core/dsp/mlssareader.h"

#include "core/dsp/measurementfile.h"

#include "core/dsp/littleendianstream.h"

#include <boost/math/constants/constants.hpp>

#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace Ost {

namespace {

using boost::math::double_constants::pi;
constexpr quint32 kTag = 0xFFFFBCDEu;
constexpr qint64 kHeaderSize = 12;

} // namespace

MlssaReader::MlssaReader(const QString &path)
{
    m_file.str(readMeasurementFile<MlssaReadError>(path));
    m_file.seekg(0, std::ios::end);
    m_fileSize = qint64(m_file.tellg());
    m_file.seekg(0);

    // A field the file does not hold counts as 0.
    std::array<char, kHeaderSize> head{};
    m_file.read(head.data(), head.size());
    const qint64 got = m_file.gcount();
    // An empty file thus fails as a wrong tag, while one cut off after the tag fails as a bad
    // header.
    const quint32 tag = got >= 4 ? readLe<quint32>(head.data()) : 0;
    const float a = got >= 8 ? readLe<float>(head.data() + 4) : 0.0f;
    const qint32 n = got >= 12 ? readLe<qint32>(head.data() + 8) : 0;

    if (tag != kTag)
        throw MlssaReadError("Wrong IdentificationTag.");
    const MlssaReadError headerError("Failed to read MLSSA FRQ header.");
    // One bin gives fs = 0 and a 0/0 step; 2000·n overflows 32 bits above n = 1073741.
    if (!std::isfinite(a) || a <= 0.0f || n < 2)
        throw headerError;
    // With n = 1001 and a = 0.01 kHz, fs is 20000 Hz and the step π·20000/1000 = 62.8 rad/s, which
    // is 10 Hz again.
    const float fs = float(2000 * qint64(n) - 2000) * a;
    if (!std::isfinite(fs) || fs <= 0.0f)
        throw headerError;
    m_grid.sampleRate = fs;
    m_grid.binCount = quint64(n);
    m_grid.step = pi * double(fs) / double(n - 1);
    m_grid.offsetMs = 0.0;
}

CxFloatVector MlssaReader::readData()
{
    const MlssaReadError dataError("Failed to read MLSSA FRQ data.");
    const quint64 n = m_grid.binCount;
    // Dividing the bytes present avoids multiplying an unchecked count: 8012 bytes hold 1000
    // pairs, so n = 1001 throws before any allocation.
    if (m_fileSize < kHeaderSize || quint64(m_fileSize - kHeaderSize) / 8 < n)
        throw dataError;
    std::vector<char> bytes(8 * n);
    m_file.clear();
    m_file.seekg(kHeaderSize);
    m_file.read(bytes.data(), std::streamsize(bytes.size()));
    if (quint64(m_file.gcount()) != bytes.size())
        throw dataError;
    CxFloatVector values(n);
    for (quint64 k = 0; k < n; ++k)
        values[k] = {readLe<float>(&bytes[8 * k]) * 0.001f, readLe<float>(&bytes[8 * k + 4]) * 0.001f};
    if (!allFinite(values))
        throw dataError;
    return values;
}

} // namespace Ost
