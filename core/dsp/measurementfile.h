#pragma once

// A measurement file of a binary format, read whole through the one bounded way of outside files and parsed
// from memory: the check and the read are one open, so that no FIFO or growing file can come between them.

#include "core/preset/outsidefile.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <string>

namespace Ost {

// The file's bytes; throws Error ("Could not open <path>." for a missing file, "Could not open <path>: it
// <why>." for one refused).
template<class Error> std::string readMeasurementFile(const QString &path)
{
    QByteArray bytes;
    QString why;
    if (!tryReadOutsideFile(path, maxMeasurementFileBytes, &bytes, &why)) {
        const bool there = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        throw Error(QStringLiteral("Could not open ") + path +
                    (there ? QStringLiteral(": it ") + why + QStringLiteral(".") : QStringLiteral(".")));
    }
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace Ost
