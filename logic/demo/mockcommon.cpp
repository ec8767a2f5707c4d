#include "logic/demo/mockcommon.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "core/preset/typelengthrecord.h"

#include <algorithm>
#include <cstring>

namespace Ost {

ExtensionReplaceFailed::ExtensionReplaceFailed(const QString &reason)
    : Exception(QStringLiteral("Failed to replace extension: %1.").arg(reason, 0, QLatin1Char(' ')))
{
}

} // namespace Ost

namespace Tav {

void replaceExtensionRecord(QByteArray &block, const QByteArray &record)
{
    if (record.size() < 2)
        throw Ost::ExtensionReplaceFailed(QStringLiteral("size mismatch"));
    const quint8 type = quint8(record[0]);
    int offset = 0;
    while (offset < block.size() - 2) {
        const quint8 t = quint8(block[offset]);
        const int length = quint8(block[offset + 1]);
        if (length == 0)
            break;
        if (t == type) {
            if (length != record.size())
                throw Ost::ExtensionReplaceFailed(QStringLiteral("size mismatch"));
            if (block.size() < offset + length)
                throw Ost::ExtensionReplaceFailed(QStringLiteral("current value incomplete"));
            block.replace(offset, length, record);
            return;
        }
        offset += length;
    }
    throw Ost::ExtensionReplaceFailed(QStringLiteral("not available"));
}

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

} // namespace Tav
