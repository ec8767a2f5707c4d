#pragma once

#include "core/dsp/frequencygrid.h"

#include <QByteArray>
#include <QString>

#include <iosfwd>
#include <memory>
#include <stdexcept>

namespace Ost {

// Errors of .spk files; what() is the message alone.
class SpkReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit SpkReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class SpkWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit SpkWriteError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Reader of .spk files: a 256-byte little-endian header, then per channel N float32 real parts followed by N
// float32 imaginary parts. Bin k lies at k·π·fs/(N − 1) rad/s. The stream may be a file, a zip entry (not
// seekable) or a memory buffer; nothing is allocated beyond what the stream really holds.
// A reader belongs to one thread at a time.
class SpkReader
{
public:
    static constexpr quint32 maxBinCount = 10000000;

    // Takes the stream (positioned at the start of the file) and reads the header; an empty pointer counts as an
    // unreadable header. Throws SpkReadError("Could not read spk header.").
    explicit SpkReader(std::unique_ptr<std::istream> stream);
    ~SpkReader();

    // The header's grid; a header with fewer than two bins gets step 0.
    const FrequencyGrid &grid() const { return m_grid; }
    quint8 channelCount() const { return m_channelCount; }

    // The next channel in file order. Throws SpkReadError("Could not read channel.") when the stream ends early;
    // the stream position is undefined afterwards.
    CxFloatVector readChannel();

private:
    std::unique_ptr<std::istream> m_stream;
    FrequencyGrid m_grid;
    quint8 m_channelCount = 0;
};

// Writer of .spk files. The caller writes the channels one writeData call each; more than channelCount calls are
// refused, fewer leave a file whose header promises more channels than it holds.
class SpkWriter
{
public:
    static constexpr unsigned maxChannelCount = 255;

    // Opens path for binary writing (created or truncated) and writes the header.
    // Throws SpkWriteError("Could not open <path>."), or when channelCount > 255 or the grid has more bins than
    // a reader accepts.
    SpkWriter(const QString &path, const FrequencyGrid &grid, unsigned channelCount);
    // Writes the header to an already open stream (shared with the caller).
    SpkWriter(std::shared_ptr<std::ostream> stream, const FrequencyGrid &grid, unsigned channelCount);
    ~SpkWriter();

    // Appends one channel: the real parts of the first binCount values, then their imaginary parts.
    // A shorter spectrum throws std::out_of_range before anything is written; a write failure SpkWriteError.
    void writeData(const CxFloatVector &spectrum);

    const FrequencyGrid &grid() const { return m_grid; }

private:
    static void checkHeader(const FrequencyGrid &grid, unsigned channelCount);
    void writeHeader();

    std::shared_ptr<std::ostream> m_stream;
    FrequencyGrid m_grid;
    unsigned m_channelCount = 0;
    unsigned m_channelsWritten = 0;
};

// A one-channel .spk file in memory. Throws like SpkWriter.
QByteArray spkBytes(const FrequencyGrid &grid, const CxFloatVector &values);

// The grid of a measured spectrum carrying a time offset: step recomputed as π·fs/(N − 1) (0 for fewer than two
// bins), offsetMs = offsetSeconds·1000.
FrequencyGrid offsetGrid(double offsetSeconds, const FrequencyGrid &grid);

} // namespace Ost
