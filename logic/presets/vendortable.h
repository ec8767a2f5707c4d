#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

namespace Tav {

// The application's vendors by 8-bit vendor id: display names and the prefixes their identifiers carry.
// Filled from the configuration at start-up; it may be empty.
struct VendorTable
{
    QMap<quint8, QString> names;
    QMap<quint8, QString> prefixes;
};

} // namespace Tav
