#pragma once

// Synthetic firmware files of the firmware dialog and helper tests: written by Python, compared by cmp.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace fwfiles {

// Writes the bytes of a Python expression (struct is imported) to path.
inline bool writeWithPython(const QString &path, const QString &expression)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import struct,sys; open(sys.argv[1],'wb').write(%1)").arg(expression), path});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

inline bool sameFiles(const QString &a, const QString &b)
{
    QProcess p;
    p.start(QStringLiteral("cmp"), {a, b});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace fwfiles
