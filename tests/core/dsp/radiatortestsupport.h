#pragma once

// Helpers of the radiator and measurement tests: Debian's python3 with numpy/scipy as an independent oracle and
// as the maker of hostile fixtures.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace RadiatorTest {

// Runs a script with /usr/bin/python3 (not the first python3 on PATH, which may lack numpy/scipy).
inline QByteArray python(const QString &script, const QStringList &args = {})
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    const bool finished = p.waitForFinished(120000);
    EXPECT_TRUE(finished) << "python3 did not finish";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Whitespace-separated numbers printed by a script.
inline std::vector<double> numbers(const QByteArray &text)
{
    std::vector<double> out;
    std::istringstream in(text.toStdString());
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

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
