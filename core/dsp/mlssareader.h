#pragma once

#include "core/dsp/frequencygrid.h"

#include <QString>

#include <sstream>
#include <stdexcept>

namespace Ost {

// Errors of MLSSA .frq files; what() is the message alone.
class MlssaReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit MlssaReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Reader of MLSSA .frq frequency responses: tag 0xFFFFBCDE, bin spacing a (kHz, float32), bin count n (int32),
// then n float32 pairs (real, imaginary), all little-endian. Values come back times 0.001.
// A reader belongs to one thread at a time.
class MlssaReader
{
public:
    // Opens the file and checks the header. Throws MlssaReadError: "Could not open <path>.",
    // "Wrong IdentificationTag.", or "Failed to read MLSSA FRQ header." for a spacing that is not a positive
    // finite number, fewer than two bins, or a sample rate that is not positive and finite.
    explicit MlssaReader(const QString &path);

    // fs = (2000·n − 2000)·a Hz, n bins, step π·fs/(n − 1) rad/s.
    const FrequencyGrid &grid() const { return m_grid; }

    // The n bins. Throws MlssaReadError("Failed to read MLSSA FRQ data.") when the file holds fewer pairs than
    // announced; nothing is allocated for bins the file does not hold.
    CxFloatVector readData();

private:
    std::istringstream m_file;
    qint64 m_fileSize = 0;
    FrequencyGrid m_grid;
};

} // namespace Ost
