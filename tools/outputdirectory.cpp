#include "tools/outputdirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace Zos {

bool makeOutputDirectory()
{
    QDir cwd;
    const QString out = QStringLiteral("out");
    if (QFileInfo::exists(out) || QFileInfo(out).isSymLink()) {
        int n = 1;
        while (QFileInfo::exists(out + QStringLiteral(" (%1)").arg(n)))
            ++n;
        if (!cwd.rename(out, out + QStringLiteral(" (%1)").arg(n)))
            return false;
    }
    if (!cwd.mkdir(out))
        return false;
    const QFileInfo made(out);
    return made.isDir() && !made.isSymLink() && QDir(out).isEmpty();
}

} // namespace Zos
