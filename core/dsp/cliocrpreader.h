#pragma once

#include "core/dsp/frequencygrid.h"

#include <QString>

#include <sstream>
#include <stdexcept>

namespace Ost {

// Errors of CLIO Pocket .crp files; what() is the message alone.
class ClioCrpReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit ClioCrpReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Reader of CLIO Pocket .crp impulse responses (little-endian): S samples at 828, sample rate at 832, window mode
// at 836 (0 none, 1 "Auto HalfHann"), window start and end at 837 and 841, S float32 samples from byte 1110.
// The windowed impulse is transformed to S/2 + 1 bins. A reader belongs to one thread at a time.
class ClioCrpReader
{
public:
    enum WindowMode { NoTaper = 0, AutoHalfHann = 1 };

    // Opens the file and checks the header; throws ClioCrpReadError with the reason.
    explicit ClioCrpReader(const QString &path);

    // fs, N = S/2 + 1 bins, step π·fs/(S/2) rad/s.
    FrequencyGrid spectrumSize() const;

    // The unscaled FFT of the windowed impulse. Throws ClioCrpReadError for a file too short for its S samples
    // (checked before anything is allocated), a window start beyond S, an unsupported mode, and in mode 1 for a
    // maximum outside the window or a window end beyond S.
    CxFloatVector readData();

private:
    std::istringstream m_file;
    qint64 m_fileSize = 0;
    quint32 m_size = 0; // S
    quint32 m_sampleRate = 0;
    quint8 m_windowMode = 0;
    quint32 m_windowStart = 0;
    quint32 m_windowEnd = 0;
};

} // namespace Ost
