#include "core/preset/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Ost {

QString sanitizedFileName(const QString &text)
{
    // Character by character: a regular expression matches nothing in a text that is no valid UTF-16 (a lone
    // surrogate, which JSON escapes may make), and would let every "/" of it through.
    static const QString forbidden = QStringLiteral("><:/\\|?*\"");
    QString name = text.simplified();
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control || forbidden.contains(c))
            name[i] = QLatin1Char('_');
    }
    return name;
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
