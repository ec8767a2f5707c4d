#pragma once

#include <QByteArray>

namespace OstTest {

// Data whose bytes differ by position and by block, so that a block stored in the wrong place shows.
inline QByteArray blockData(int size, int blockSize)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 13 + i / blockSize);
    return bytes;
}

} // namespace OstTest
