/*
 * Small helpers that the demo devices use on raw bytes and presets. Records are handled as a type
 * byte, a length byte and content, names are cut out of fixed-width entries, and preset values
 * come out as plain floats. The functions do not depend on each other, and only mockLevel keeps
 * state: one random generator for the whole process.
 */
#include "logic/demo/mockcommon.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "core/preset/typelengthrecord.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <random>

namespace Tav {

QByteArray writtenExtensionRecord(const QByteArray &written, const QByteArray &stored)
{
    if (stored.size() < 2)
        return {};
    Ost::TypeLengthRecord found = Ost::scanTypeLengthRecord(written, quint8(stored[0]), stored.size());
    if (!found.found)
        return {};
    found.bytes[0] = stored[0];
    found.bytes[1] = stored[1];
    return found.bytes;
}

QByteArray readMockName(const char *entry)
{
    const char *name = entry + 7;
    // At most 23 bytes are examined, so a result of 23 means that no NUL was met, and an accepted
    // name has 0 to 22 bytes.
    const size_t length = qstrnlen(name, 23);
    if (length == 23)
        throw Ost::TreeImportFailure(QStringLiteral("Name misses 0 termination"));
    return QByteArray(name, int(length));
}

QVector<float> mockFloatValues(const Ost::DPreset &preset, const QList<Ost::TIAddr> &patterns)
{
    QVector<float> out;
    for (const Ost::TreeItem *item : preset.findItems(patterns)) {
        bool ok = false;
        const float v = item->value().toFloat(&ok);
        // A failed conversion still takes a place, so that the results stay aligned with the items
        // found.
        out.append(ok ? v : 0.0f);
    }
    return out;
}

void sortPresetIndices(QList<Ost::PresetInfoList::Index> &indices)
{
    std::stable_sort(indices.begin(), indices.end(),
                     [](const Ost::PresetInfoList::Index &a, const Ost::PresetInfoList::Index &b) {
                         const bool ua = a.up != 0, ub = b.up != 0;
                         if (ua != ub)
                             return !ua;
                         return a.index < b.index;
                     });
}

float mockLevel()
{
    static std::mt19937 generator;
    static std::exponential_distribution<float> distribution(4.0f);
    return distribution(generator) * 0.9f;
}

QByteArray mockIdentityRecord(const QByteArray &name, quint16 modelId)
{
    // Written into a sized buffer, so that the compiler sees the bounds of every write.
    char identity[50] = {4, 50};
    // A name of 24 bytes or more fills bytes 2-25 without a closing NUL; a shorter one leaves
    // zeros behind it.
    std::memcpy(identity + 2, name.constData(), std::min<std::size_t>(std::size_t(name.size()), 24));
    qToLittleEndian<quint16>(modelId, identity + 26);
    return QByteArray(identity, sizeof identity);
}

} // namespace Tav
