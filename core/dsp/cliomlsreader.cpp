/*
 * Extracts a spectrum that the file already holds in complex form, so no transform is run. The
 * constructor loads the file into a memory stream, checks the header and fills the bin grid;
 * readData() then fetches real and imaginary parts from two separate blocks and joins them bin by
 * bin. The file version decides where the sample rate lies and how wide it is.
 */
#include "core/dsp/cliomlsreader.h"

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
constexpr qint64 kMlsVersionOffset = 28;
constexpr qint64 kMlsBlockOffset = 797; // header fields 797 … 833, read at once
constexpr qint64 kMlsSizeOffset = 808;
constexpr qint64 kMlsRate16Offset = 812;
constexpr qint64 kMlsRate32Offset = 816;
constexpr qint64 kMlsDataOffset = 956;
constexpr quint32 kMlsMinRate = 32000;

} // namespace

ClioMlsReader::ClioMlsReader(const QString &path)
{
    m_file.str(readMeasurementFile<ClioMlsReadError>(path));
    m_file.seekg(0, std::ios::end);
    m_fileSize = qint64(m_file.tellg());
    m_file.seekg(0);

    std::array<char, 4> version{};
    std::array<char, 37> block{};
    m_file.seekg(kMlsVersionOffset);
    m_file.read(version.data(), version.size());
    m_file.seekg(kMlsBlockOffset);
    m_file.read(block.data(), block.size());
    // Nothing is read here: the seek fails if the file ends before the data, and the good() check
    // below reports it.
    m_file.seekg(kMlsDataOffset);

    const quint32 relBackComp = readLe<quint32>(version.data());
    // Subtracting the block's start turns a file offset into a position in the block, here 808 −
    // 797 = 11.
    m_size = readLe<quint32>(block.data() + (kMlsSizeOffset - kMlsBlockOffset));
    const QString prefix = QStringLiteral("Failed to read CLIO MLS header: ");
    // Runs before the stream check, so a file that ends before the size field is reported as
    // having size 0.
    if (m_size < 16 || m_size % 2 != 0)
        throw ClioMlsReadError(prefix + QString::number(m_size) + QStringLiteral(" is not a valid size"));
    if (!m_file.good())
        throw ClioMlsReadError(prefix + QStringLiteral("file readstate = ") + QString::number(int(m_file.rdstate())));

    quint32 fs = 0;
    // The older layout has a 16-bit rate, which can hold at most 65535 Hz.
    if (relBackComp < supportedVersion) {
        fs = readLe<quint16>(block.data() + (kMlsRate16Offset - kMlsBlockOffset));
        if (fs < kMlsMinRate)
            throw ClioMlsReadError(prefix + QString::number(fs)
                                   + QStringLiteral(" is not a valid sampling rate. Version RelBackComp=")
                                   + QString::number(relBackComp));
    } else if (relBackComp == supportedVersion) {
        fs = readLe<quint32>(block.data() + (kMlsRate32Offset - kMlsBlockOffset));
        if (fs < kMlsMinRate)
            throw ClioMlsReadError(prefix + QString::number(fs) + QStringLiteral(" is not a valid sampling rate"));
    } else {
        throw ClioMlsReadError(QStringLiteral("Unsupported file version. RelBackComp= ")
                               + QString::number(relBackComp));
    }

    // S = 16384 at 48000 Hz gives half = 8192, 8193 bins and a step of 18.41 rad/s.
    const quint64 half = m_size / 2;
    m_grid.sampleRate = fs;
    m_grid.binCount = half + 1;
    m_grid.step = pi * double(fs) / double(half);
    m_grid.offsetMs = 0.0;
}

CxFloatVector ClioMlsReader::readData()
{
    const ClioMlsReadError dataError("Failed to read CLIO MLS data.");
    const quint64 s = m_size;
    const quint64 n = m_grid.binCount;
    const quint64 realOffset = quint64(kMlsDataOffset) + 8 * s;
    const quint64 imagOffset = quint64(kMlsDataOffset) + 12 * s;
    // Only the first N values of the last block are needed. For S = 16, N is 9, the parts start at
    // 1084 and 1148, and 1184 bytes are enough.
    if (m_fileSize < 0 || quint64(m_fileSize) < imagOffset + 4 * n)
        throw dataError;

    std::vector<char> re(4 * n), im(4 * n);
    m_file.seekg(std::streamoff(realOffset));
    m_file.read(re.data(), std::streamsize(re.size()));
    m_file.seekg(std::streamoff(imagOffset));
    m_file.read(im.data(), std::streamsize(im.size()));
    if (!m_file.good())
        throw dataError;
    CxFloatVector values(n);
    for (quint64 k = 0; k < n; ++k)
        values[k] = {readLe<float>(&re[4 * k]), readLe<float>(&im[4 * k])};
    // A single NaN or infinite value rejects the whole spectrum, with the same error as a short
    // file.
    if (!allFinite(values))
        throw dataError;
    return values;
}

} // namespace Ost
