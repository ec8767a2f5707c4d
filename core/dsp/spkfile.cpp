/*
 * Reads and writes spectra as a fixed header followed by planar float data. Both classes do the
 * header in the constructor, so an object that exists has a usable grid, and its bin count then
 * sets the size of each channel read or written. Channels pass strictly in sequence: the reader
 * continues from the stream position, and the writer counts its calls against the promised number.
 * Little-endian helpers convert each value, so the files do not depend on the host's byte order.
 */
#include "core/dsp/spkfile.h"

#include "core/dsp/littleendianstream.h"

#include <boost/math/constants/constants.hpp>

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

namespace Ost {

namespace {

using boost::math::double_constants::pi;
constexpr std::size_t kHeaderSize = 256;

// The N bins run from 0 to π·fs, half the sampling rate in rad/s, with N − 1 gaps between them. At
// 48000 Hz and 3 bins the step is π·24000, which puts bin 2 at π·48000. Fewer than two bins have
// no gap, and the subtraction would give a zero or wrapped divisor.
double stepFor(double sampleRate, quint64 binCount)
{
    return binCount >= 2 ? pi * sampleRate / double(binCount - 1) : 0.0;
}

} // namespace

SpkReader::SpkReader(std::unique_ptr<std::istream> stream) : m_stream(std::move(stream))
{
    const SpkReadError headerError("Could not read spk header.");
    if (!m_stream)
        throw headerError;
    std::istream &in = *m_stream;
    // Only the first 15 bytes matter here: the bin count at 0, the sampling rate at 4 and the
    // channel count at 14.
    std::array<char, 15> head{};
    in.read(head.data(), std::streamsize(head.size()));
    // Skip to byte 256 by reading, which works on streams that cannot seek.
    in.ignore(std::streamsize(kHeaderSize - head.size()));
    if (!in.good())
        throw headerError;
    const qint32 n = readLe<qint32>(head.data());
    const double sampleRate = readLe<double>(head.data() + 4);
    m_channelCount = quint8(head[14]);
    // The unsigned comparison also refuses negative counts: −1 becomes 4294967295, far above the
    // limit. A count of 0 passes.
    if (quint32(n) > maxBinCount)
        throw headerError;
    // The grid's step and every frequency derive from the rate.
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0))
        throw headerError;
    m_grid.sampleRate = sampleRate;
    m_grid.binCount = quint32(n);
    m_grid.step = stepFor(sampleRate, m_grid.binCount);
    m_grid.offsetMs = 0.0;
}

SpkReader::~SpkReader() = default;

CxFloatVector SpkReader::readChannel()
{
    const SpkReadError channelError("Could not read channel.");
    std::istream &in = *m_stream;
    const quint64 n = m_grid.binCount;
    const std::streamoff left = remainingBytes(in);
    // Each bin takes 8 bytes, a float for each part, so 1024 bins need 8192. Checking first keeps
    // a header with a huge count from causing a large read on a short stream. A negative remainder
    // skips the check and leaves short data to readFloatsLe.
    if (left >= 0 && quint64(left) < 8 * n)
        throw channelError;
    std::vector<float> re, im;
    // The real parts of the whole channel come before the imaginary ones, so the order of the two
    // reads matters. A NaN or infinite value fails the channel just as missing data does.
    if (!readFloatsLe(in, std::size_t(n), re) || !readFloatsLe(in, std::size_t(n), im) || !allFinite(re) ||
        !allFinite(im))
        throw channelError;
    CxFloatVector values(n);
    for (quint64 k = 0; k < n; ++k)
        values[k] = {re[k], im[k]};
    return values;
}

SpkWriter::SpkWriter(const QString &path, const FrequencyGrid &grid, unsigned channelCount)
    : m_grid(grid), m_channelCount(channelCount)
{
    // Must come before the file is opened, because opening truncates: a refused grid or channel
    // count then leaves an existing file untouched.
    checkHeader(grid, channelCount);
    auto file = std::make_shared<std::ofstream>(QFile::encodeName(path).toStdString(),
                                                std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file->is_open())
        throw SpkWriteError(QStringLiteral("Could not open ") + path + QStringLiteral("."));
    m_stream = std::move(file);
    writeHeader();
}

SpkWriter::SpkWriter(std::shared_ptr<std::ostream> stream, const FrequencyGrid &grid, unsigned channelCount)
    : m_stream(std::move(stream)), m_grid(grid), m_channelCount(channelCount)
{
    checkHeader(grid, channelCount);
    if (!m_stream)
        throw SpkWriteError("Failed writing default SPK header.");
    writeHeader();
}

SpkWriter::~SpkWriter() = default;

void SpkWriter::checkHeader(const FrequencyGrid &grid, unsigned channelCount)
{
    // The header keeps the count in one byte; 256 would be written as 0 and contradict the data.
    if (channelCount > maxChannelCount)
        throw SpkWriteError(QStringLiteral("An SPK file holds at most %1 channels, not %2.")
                                .arg(maxChannelCount)
                                .arg(channelCount));
    if (grid.binCount > SpkReader::maxBinCount)
        throw SpkWriteError(QStringLiteral("An SPK file holds at most %1 bins per channel, not %2.")
                                .arg(SpkReader::maxBinCount)
                                .arg(grid.binCount));
}

void SpkWriter::writeHeader()
{
    std::array<char, kHeaderSize> h{};
    qToLittleEndian(qint32(m_grid.binCount), reinterpret_cast<uchar *>(h.data()));
    writeLe<double>(h.data() + 4, m_grid.sampleRate);
    h[14] = char(quint8(m_channelCount));
    // These entries are the same for every file, and SpkReader skips them. Bytes not set here stay
    // zero from the initialiser.
    h[16] = 1;
    h[27] = 1;
    h[28] = 1;
    writeLe<double>(h.data() + 31, 1.0);
    writeLe<double>(h.data() + 135, 100.0);
    writeLe<double>(h.data() + 143, 100.0);
    writeLe<double>(h.data() + 151, 1.0);
    m_stream->write(h.data(), std::streamsize(h.size()));
    if (!m_stream->good())
        throw SpkWriteError("Failed writing default SPK header.");
}

void SpkWriter::writeData(const CxFloatVector &spectrum)
{
    if (m_channelsWritten >= m_channelCount)
        throw SpkWriteError(QStringLiteral("SPK file already holds its %1 channels.").arg(m_channelCount));
    const quint64 n = m_grid.binCount;
    if (spectrum.size() < n)
        throw std::out_of_range("SPK spectrum shorter than the bin count of the header.");
    // Holds one half of the channel and is used twice, first for the real and then for the
    // imaginary parts. Three bins give two writes of 12 bytes each.
    std::vector<char> bytes(std::size_t(n) * 4);
    auto put = [&](auto part) {
        for (quint64 k = 0; k < n; ++k) {
            writeLe<float>(bytes.data() + 4 * k, part(spectrum[k]));
        }
        m_stream->write(bytes.data(), std::streamsize(bytes.size()));
    };
    put([](const std::complex<float> &c) { return c.real(); });
    put([](const std::complex<float> &c) { return c.imag(); });
    if (!m_stream->good())
        throw SpkWriteError("Failed writing SPK data.");
    // Reached only when the stream reported no failure, so a call that throws does not use up a
    // channel.
    ++m_channelsWritten;
}

QByteArray spkBytes(const FrequencyGrid &grid, const CxFloatVector &values)
{
    auto stream = std::make_shared<std::ostringstream>(std::ios::out | std::ios::binary);
    // The temporary writer puts out the header on construction, then the channel. The stream is
    // shared, so it outlives the writer and can be read below. The result has 256 + 8·N bytes,
    // 8456 for 1025 bins.
    SpkWriter(stream, grid, 1).writeData(values);
    const std::string bytes = stream->str();
    return QByteArray(bytes.data(), int(bytes.size()));
}

FrequencyGrid offsetGrid(double offsetSeconds, const FrequencyGrid &grid)
{
    FrequencyGrid g;
    g.sampleRate = grid.sampleRate;
    g.binCount = grid.binCount;
    // Derived afresh rather than copied, so the step fits the rate and bin count whatever step the
    // source grid carried.
    g.step = stepFor(grid.sampleRate, grid.binCount);
    g.offsetMs = offsetSeconds * 1000.0;
    return g;
}

} // namespace Ost
