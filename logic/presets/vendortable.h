#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

class QSettings;

namespace Tav {

// The application's vendors by 8-bit vendor id: display names and the prefixes their identifiers carry.
// Filled from the configuration at start-up; it may be empty.
struct VendorTable
{
    QMap<quint8, QString> names;
    QMap<quint8, QString> prefixes;
};

// The vendors of the settings' array "vendors", each element with the keys "id" (0 to 254; 255 stands for no
// vendor), "name" and, optionally, "prefix". An element without a usable id or name is left out with a
// warning; a later element of an id replaces an earlier one.
VendorTable readVendorTable(QSettings &settings);

} // namespace Tav
