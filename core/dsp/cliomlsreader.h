#pragma once

#include "core/dsp/frequencygrid.h"

#include <QString>

#include <sstream>
#include <stdexcept>

namespace Ost {

// Errors of CLIO .mls files; what() is the message alone.
class ClioMlsReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit ClioMlsReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Reader of CLIO .mls spectra (little-endian): version at 28, transform size S at 808, sample rate at 812 (16 bits,
// versions below 627) or 816 (32 bits, version 627); from byte 956 four blocks of S float32, of which the first
// N = S/2 + 1 values of the third are the real and of the fourth the imaginary parts.
// A reader belongs to one thread at a time.
class ClioMlsReader
{
public:
    static constexpr quint32 supportedVersion = 627;

    // Opens the file and checks the header; throws ClioMlsReadError with the reason.
    explicit ClioMlsReader(const QString &path);

    // fs, N = S/2 + 1 bins, step π·fs/(S/2) rad/s.
    const FrequencyGrid &grid() const { return m_grid; }

    // The N bins. Throws ClioMlsReadError("Failed to read CLIO MLS data.") when the file is too short; the size is
    // checked before anything is allocated.
    CxFloatVector readData();

private:
    std::istringstream m_file;
    qint64 m_fileSize = 0;
    quint32 m_size = 0; // S
    FrequencyGrid m_grid;
};

} // namespace Ost
