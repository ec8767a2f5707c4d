#include "tools/outputdirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace Zos {

void makeOutputDirectory()
{
    QDir cwd;
    const QString out = QStringLiteral("out");
    if (QFileInfo::exists(out)) {
        int n = 1;
        while (QFileInfo::exists(out + QStringLiteral(" (%1)").arg(n)))
            ++n;
        cwd.rename(out, out + QStringLiteral(" (%1)").arg(n));
    }
    cwd.mkdir(out);
}

} // namespace Zos
