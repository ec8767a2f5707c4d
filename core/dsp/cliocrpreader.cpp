/*
 * Turns an impulse response stored in a file into a spectrum. The constructor loads the whole file
 * into a memory stream, then decodes and checks size and sample rate; spectrumSize() derives the
 * bin grid from these. readData() loads the samples, applies the window and transforms the result.
 * The window fields are checked only there, so a reader that was constructed without error can
 * still throw later.
 */
#include "core/dsp/cliocrpreader.h"

#include "core/dsp/measurementfile.h"

#include "core/dsp/littleendianstream.h"

#include "core/dsp/fft.h"

#include <boost/math/constants/constants.hpp>

#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace Ost {

namespace {

using boost::math::double_constants::pi;
constexpr qint64 kBlockOffset = 824; // header fields 824 … 846, read at once
constexpr qint64 kDataOffset = 1110;
constexpr quint32 kMinRate = 32000;

} // namespace

ClioCrpReader::ClioCrpReader(const QString &path)
{
    m_file.str(readMeasurementFile<ClioCrpReadError>(path));
    m_file.seekg(0, std::ios::end);
    m_fileSize = qint64(m_file.tellg());
    m_file.seekg(kBlockOffset);

    // Positions in the block are file offsets minus 824, so the rate at 832 sits at 8. The zero
    // fill makes a file that ends before the rate show up as rate 0, which is refused below.
    std::array<char, 23> block{};
    m_file.read(block.data(), block.size());
    // Seeking past the end sets the fail bit, so a file shorter than the data offset is caught by
    // the good() check.
    m_file.seekg(kDataOffset);
    m_size = readLe<quint32>(block.data() + 4);
    m_sampleRate = readLe<quint32>(block.data() + 8);
    m_windowMode = quint8(block[12]);
    m_windowStart = readLe<quint32>(block.data() + 13);
    m_windowEnd = readLe<quint32>(block.data() + 17);

    const QString prefix = QStringLiteral("Failed to read CLIO CRP header: ");
    if (m_sampleRate < kMinRate)
        throw ClioCrpReadError(prefix + QString::number(m_sampleRate)
                               + QStringLiteral(" is not a valid sampling rate"));
    if (m_size < 16 || m_size % 2 != 0)
        throw ClioCrpReadError(prefix + QString::number(m_size) + QStringLiteral(" is not a valid size"));
    if (!m_file.good())
        throw ClioCrpReadError(prefix + QStringLiteral("file readstate = ") + QString::number(int(m_file.rdstate())));
}

FrequencyGrid ClioCrpReader::spectrumSize() const
{
    // For S = 4096 at 48000 Hz, half is 2048: 2049 bins, 73.63 rad/s (11.72 Hz) apart, the last
    // one at half the sample rate.
    const quint64 half = m_size / 2;
    return FrequencyGrid{double(m_sampleRate), half + 1, pi * double(m_sampleRate) / double(half), 0.0};
}

CxFloatVector ClioCrpReader::readData()
{
    const quint64 s = m_size;
    // s is 64 bits wide, so 4 · s cannot overflow for any 32-bit size in the header.
    if (m_fileSize < 0 || quint64(m_fileSize) < quint64(kDataOffset) + 4 * s)
        throw ClioCrpReadError("Failed to read CLIO CRP data.");
    std::vector<char> bytes(4 * s);
    m_file.seekg(kDataOffset);
    m_file.read(bytes.data(), std::streamsize(bytes.size()));
    if (!m_file.good())
        throw ClioCrpReadError("Failed to read CLIO CRP data.");
    std::vector<float> x(s);
    for (quint64 i = 0; i < s; ++i)
        x[i] = readLe<float>(&bytes[4 * i]);
    if (!allFinite(x))
        throw ClioCrpReadError("Failed to read CLIO CRP data.");

    const quint64 start = m_windowStart;
    const quint64 end = m_windowEnd;
    if (start > s)
        throw ClioCrpReadError(QStringLiteral("Failed to read CLIO CRP: window start %1 is beyond the size %2")
                                   .arg(start)
                                   .arg(s));
    // An end beyond S cuts nothing.
    std::vector<float> w(s, 1.0f);
    for (quint64 i = 0; i < start; ++i)
        w[i] = 0.0f;
    for (quint64 i = end; i < s; ++i)
        w[i] = 0.0f;

    if (m_windowMode == AutoHalfHann) {
        quint64 c = 0;
        // The strict comparison keeps the earliest of several equally large peaks.
        for (quint64 i = 1; i < s; ++i) {
            if (std::fabs(x[i]) > std::fabs(x[c]))
                c = i;
        }
        if (c > end || c < start)
            throw ClioCrpReadError("Auto HalfHann: Maximum outside window");
        // The taper below writes up to w[end − 1], so here an end beyond S must be refused.
        if (end > s)
            throw ClioCrpReadError(
                QStringLiteral("Auto HalfHann: window end %1 is beyond the size %2").arg(end).arg(s));
        // Falling half of a Hann window 2·(end − c) long that peaks at c and reaches 0 at end − 1.
        const double d = 2.0 * double(end - c);
        // With c = 100 and end = 200, d is 200: sample 101 gets sin²(π·101/199) ≈ 0.999 and sample
        // 199 gets sin²(π) ≈ 0. The peak and the samples from start up to it keep weight 1.
        for (quint64 i = c + 1; i < end; ++i) {
            const float arg = float(pi * double(i + end - 2 * c) / (d - 1.0));
            const float sine = std::sin(arg);
            w[i] = sine * sine;
        }
    } else if (m_windowMode != NoTaper) {
        throw ClioCrpReadError(QStringLiteral("Failed to read CLIO CRP: ") + QString::number(m_windowMode)
                               + QStringLiteral(" is not supported"));
    }

    for (quint64 i = 0; i < s; ++i)
        x[i] *= w[i];
    Fft fft(s / 2 + 1);
    return fft.forward(x);
}

} // namespace Ost
