/*
 * Walks the settings' vendor array once and fills two maps that share the vendor id as key. An
 * element that fails its check leaves both maps untouched.
 */
#include "logic/presets/vendortable.h"

#include <QDebug>
#include <QSettings>

namespace Tav {

VendorTable readVendorTable(QSettings &settings)
{
    VendorTable table;
    const int count = settings.beginReadArray(QStringLiteral("vendors"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        bool ok = false;
        // Base 0 follows the C notations: "0x1F" gives 31 and "010" gives 8. A missing key reads
        // as an empty string, which fails the conversion.
        const int id = settings.value(QStringLiteral("id")).toString().trimmed().toInt(&ok, 0);
        const QString name = settings.value(QStringLiteral("name")).toString().trimmed();
        if (!ok || id < 0 || id > 254 || name.isEmpty()) {
            qWarning().noquote() << "Ignoring vendor" << i + 1 << "of the settings: it needs an id from 0 to 254"
                                 << "and a name, it has" << settings.value(QStringLiteral("id")).toString()
                                 << "and" << name;
            continue;
        }
        table.names.insert(quint8(id), name);
        const QString prefix = settings.value(QStringLiteral("prefix")).toString().trimmed();
        // An element that repeats an id without a prefix also clears the prefix of the earlier
        // one, or name and prefix would stem from different elements.
        if (prefix.isEmpty())
            table.prefixes.remove(quint8(id));
        else
            table.prefixes.insert(quint8(id), prefix);
    }
    settings.endArray();
    return table;
}

} // namespace Tav
