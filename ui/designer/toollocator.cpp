/*
 * Turns tool and loader names into absolute paths. candidates() lists the places for a tool in
 * order, and toolPath() picks the first one that holds an executable file.
 */
#include "ui/designer/toollocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    // A folder can count as executable too, hence the test for a file.
    return info.isFile() && info.isExecutable();
}

} // namespace

ToolLocator::ToolLocator() : ToolLocator(QCoreApplication::applicationDirPath(), defaultSystemTools()) {}

// A relative folder is resolved once, here, so later changes of the working folder don't matter.
ToolLocator::ToolLocator(const QString &folder, const QMap<QString, QString> &systemTools)
    : m_folder(QDir(folder).absolutePath()), m_systemTools(systemTools)
{
}

QMap<QString, QString> ToolLocator::defaultSystemTools()
{
#ifdef Q_OS_WIN
    return {};
#else
    return {{QStringLiteral("srec_cat"), QStringLiteral("/usr/bin/srec_cat")},
            {QStringLiteral("flashrom"), QStringLiteral("/usr/sbin/flashrom")}};
#endif
}

QStringList ToolLocator::candidates(const QString &name) const
{
#ifdef Q_OS_WIN
    const QString executable = name + QStringLiteral(".exe");
#else
    const QString &executable = name;
#endif
    QStringList paths{QDir(m_folder).absoluteFilePath(executable)};
    const QString system = m_systemTools.value(name);
    // A system entry that is not absolute is ignored.
    if (!system.isEmpty() && QFileInfo(system).isAbsolute())
        paths << system;
    return paths;
}

QString ToolLocator::toolPath(const QString &name) const
{
    const QStringList paths = candidates(name);
    for (const QString &path : paths) {
        if (isExecutableFile(path))
            return path;
    }
    // The list is never empty: candidates() puts the folder's path in first.
    return paths.first();
}

QString ToolLocator::loaderPath(const QString &fileName) const
{
    return fileName.isEmpty() ? QString() : QDir(m_folder).absoluteFilePath(fileName);
}
