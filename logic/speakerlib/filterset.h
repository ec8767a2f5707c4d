#pragma once

// Stand-in: a filterset as the library keeps it; its reader comes with the filterset definitions.

#include <QMap>
#include <QString>

namespace Tav {

struct Filterset
{
    QString id;
    QString name;
    // Alias name (without "$") to filter name.
    QMap<QString, QString> filtermap;
};

} // namespace Tav
