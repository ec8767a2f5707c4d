#pragma once

// Little-endian fields of the measurement files, and bounded reads for streams whose sizes come from the file itself.

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <istream>
#include <vector>

namespace Ost {

// T is an integer, float or double stored little-endian at p.
template <typename T> T readLe(const char *p)
{
    return qFromLittleEndian<T>(reinterpret_cast<const uchar *>(p));
}

template <typename T> void writeLe(char *p, T value)
{
    qToLittleEndian<T>(value, reinterpret_cast<uchar *>(p));
}

// Bytes left from the current position, or -1 when the stream cannot tell (not seekable).
inline std::streamoff remainingBytes(std::istream &in)
{
    const std::streampos pos = in.tellg();
    if (pos == std::streampos(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.clear();
    in.seekg(pos);
    if (end == std::streampos(-1) || !in.good()) {
        in.clear();
        in.seekg(pos);
        return -1;
    }
    return end - pos;
}

// Reads n little-endian float32 values in chunks, so a lying count never allocates more than the stream delivers.
// False when the stream ends early.
inline bool readFloatsLe(std::istream &in, std::size_t n, std::vector<float> &out)
{
    constexpr std::size_t chunk = std::size_t(1) << 16;
    std::vector<char> bytes;
    out.clear();
    while (out.size() < n) {
        const std::size_t count = std::min(chunk, n - out.size());
        bytes.resize(count * 4);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        if (!in.good() || in.gcount() != std::streamsize(bytes.size()))
            return false;
        const std::size_t base = out.size();
        out.resize(base + count);
        for (std::size_t i = 0; i < count; ++i)
            out[base + i] = readLe<float>(bytes.data() + 4 * i);
    }
    return true;
}

// A NaN or infinity in a measurement would run through every later sum unnoticed.
inline bool allFinite(const std::vector<float> &values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

inline bool allFinite(const std::vector<std::complex<float>> &values)
{
    return std::all_of(values.begin(), values.end(), [](const std::complex<float> &v) {
        return std::isfinite(v.real()) && std::isfinite(v.imag());
    });
}

} // namespace Ost
