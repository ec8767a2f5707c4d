#pragma once

// Streams over a fuzzer's input: seekable like a file, or forward-only like a zip entry, which takes the readers'
// other path (sizes unknown in advance).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

namespace OstFuzz {

// std::streambuf refuses seeking by default; this one only exposes the bytes.
class ForwardOnlyBuf : public std::streambuf
{
public:
    ForwardOnlyBuf(const uint8_t *data, std::size_t size) : m_bytes(reinterpret_cast<const char *>(data), size)
    {
        char *p = m_bytes.data();
        setg(p, p, p + m_bytes.size());
    }

private:
    std::string m_bytes;
};

class ForwardOnlyStream : public std::istream
{
public:
    ForwardOnlyStream(const uint8_t *data, std::size_t size) : std::istream(nullptr), m_buf(data, size)
    {
        rdbuf(&m_buf);
    }

private:
    ForwardOnlyBuf m_buf;
};

inline std::unique_ptr<std::istream> makeStream(const uint8_t *data, std::size_t size, bool seekable)
{
    if (seekable)
        return std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char *>(data), size),
                                                    std::ios::in | std::ios::binary);
    return std::make_unique<ForwardOnlyStream>(data, size);
}

} // namespace OstFuzz
