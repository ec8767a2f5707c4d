#include "core/preset/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Ost {

QString sanitizedFileName(const QString &text)
{
    static const QRegularExpression forbidden(QStringLiteral("[><:/\\\\|?*\"[:cntrl:]]"));
    return text.simplified().replace(forbidden, QStringLiteral("_"));
}

QString composeSafeFilePath(const QString &path, const QString &baseName, const QString &suffix)
{
    const QFileInfo info(path);
    const QDir dir = info.isDir() ? QDir(path) : info.dir();
    return dir.filePath(sanitizedFileName(baseName + QLatin1Char('.') + suffix));
}

std::string toStdString(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace Ost
