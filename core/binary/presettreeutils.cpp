#include "core/binary/presettreeutils.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"

namespace Ost {

TIAddr inputPath(int n)
{
    return TIAddr{"device", "input", n};
}

QByteArray childValueBytes(const DPreset &preset, const TIAddr &pattern)
{
    QByteArray bytes;
    for (const TreeItem *item : preset.findItems({pattern})) {
        const QVariant &v = item->value();
        bytes.append(char(v.canConvert<bool>() && v.toBool() ? 1 : 0));
    }
    return bytes;
}

QVector<int> childValueInts(const DPreset &preset, const TIAddr &pattern)
{
    QVector<int> values;
    // QVariant::toInt gives an int as it is, converts other values and gives 0 for what does not convert.
    for (const TreeItem *item : preset.findItems({pattern}))
        values.append(item->value().toInt());
    return values;
}

QString presetDeviceName(const DPreset &preset)
{
    const TreeItem *name = preset.findItem(TIAddr{"device", "name"});
    return name && name->value().isValid() ? name->value().toString() : QString();
}

} // namespace Ost
