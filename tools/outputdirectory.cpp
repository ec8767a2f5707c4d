#include "tools/outputdirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace Zos {

namespace {

// The part of the folder below "out" ("" for "out" itself, "/sub" for a folder in it); null when the folder
// lies elsewhere. Both are compared resolved, so "./out", "out/" and an absolute path name the same folder.
QString pathBelowOut(const QString &folder, const QString &out)
{
    const QString outPath = QFileInfo(out).canonicalFilePath();
    const QString path = QFileInfo(folder).canonicalFilePath();
    if (outPath.isEmpty() || path.isEmpty())
        return QString();
    if (path == outPath)
        return QStringLiteral("");
    if (path.startsWith(outPath + QLatin1Char('/')))
        return path.mid(outPath.size());
    return QString();
}

} // namespace

bool makeOutputDirectory(QString *recompute)
{
    QDir cwd;
    const QString out = QStringLiteral("out");
    if (QFileInfo::exists(out) || QFileInfo(out).isSymLink()) {
        int n = 1;
        while (QFileInfo::exists(out + QStringLiteral(" (%1)").arg(n)))
            ++n;
        const QString kept = out + QStringLiteral(" (%1)").arg(n);
        const QString below = recompute && !recompute->isEmpty() ? pathBelowOut(*recompute, out) : QString();
        if (!cwd.rename(out, kept))
            return false;
        if (!below.isNull())
            *recompute = cwd.absoluteFilePath(kept) + below;
    }
    if (!cwd.mkdir(out))
        return false;
    const QFileInfo made(out);
    return made.isDir() && !made.isSymLink() && QDir(out).isEmpty();
}

} // namespace Zos
