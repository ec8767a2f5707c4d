#pragma once

// Builders of little-endian measurement files for the reader tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

namespace OstTest {

class Bytes
{
public:
    explicit Bytes(int size = 0) : m_data(size, '\0') {}

    template <typename T> Bytes &put(int offset, T value)
    {
        if (m_data.size() < offset + int(sizeof(T)))
            m_data.resize(offset + int(sizeof(T)));
        qToLittleEndian<T>(value, reinterpret_cast<uchar *>(m_data.data()) + offset);
        return *this;
    }
    Bytes &putFloat(int offset, float value)
    {
        quint32 bits;
        std::memcpy(&bits, &value, 4);
        return put<quint32>(offset, bits);
    }
    Bytes &resize(int size)
    {
        m_data.resize(size);
        return *this;
    }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

// Writes bytes to a file of the temporary directory and returns its path.
inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace OstTest
