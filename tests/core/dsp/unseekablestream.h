#pragma once

// Free of GoogleTest, so that the fuzz targets take the same stream.

#include <istream>
#include <streambuf>
#include <string>

namespace RadiatorTest {

// An input stream over bytes that cannot seek or tell, like a stream over a zip entry.
class UnseekableBuffer : public std::streambuf
{
public:
    explicit UnseekableBuffer(std::string bytes) : m_bytes(std::move(bytes))
    {
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size());
    }

protected:
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }

private:
    std::string m_bytes;
};

class UnseekableStream : public std::istream
{
public:
    explicit UnseekableStream(std::string bytes) : std::istream(nullptr), m_buffer(std::move(bytes))
    {
        rdbuf(&m_buffer);
    }

private:
    UnseekableBuffer m_buffer;
};

} // namespace RadiatorTest
