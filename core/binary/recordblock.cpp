/*
 * Converts coefficients between float lists and the scrambled little-endian words of an image.
 * Both directions resolve the pointer for the whole array first and call the same scrambleWords,
 * which therefore has to be its own inverse.
 */
#include "core/binary/recordblock.h"

#include "core/preset/presetcipher.h"
#include "core/preset/treeitem.h"
#include "core/preset/wordscrambler.h"

#include <cstring>

namespace Ost {

FloatVector firValues(const TreeItem *item)
{
    const QVariant v = item->value();
    return v.canConvert<FloatVector>() ? v.value<FloatVector>() : FloatVector();
}

FloatVector readScrambledFir(const ImageSpan &span, quint32 pointer, int count)
{
    const qint64 pos = resolveArrayPointer<float>(span, pointer, count);
    QVector<quint32> words(count);
    for (int i = 0; i < count; ++i)
        words[i] = qFromLittleEndian<quint32>(span.data + pos + 4 * i);
    scrambleWords(words);
    FloatVector values(count);
    // Copies the bit pattern; an assignment would convert the word's integer value to a float
    // instead.
    for (int i = 0; i < count; ++i)
        std::memcpy(&values[i], &words[i], 4);
    return values;
}

quint16 writeScrambledFir(const ImageSpan &span, quint32 pointer, const FloatVector &values)
{
    const qint64 pos = resolveArrayPointer<float>(span, pointer, values.size());
    QVector<quint32> words(values.size());
    for (int i = 0; i < values.size(); ++i)
        std::memcpy(&words[i], &values[i], 4);
    scrambleWords(words);
    for (int i = 0; i < words.size(); ++i)
        qToLittleEndian<quint32>(words.at(i), span.data + pos + 4 * i);
    // The CRC is taken from the image, so it has to follow the loop that stores the words.
    return crc16Ccitt(reinterpret_cast<const char *>(span.data + pos), 4 * words.size());
}

} // namespace Ost
