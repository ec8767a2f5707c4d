#include "app/settingsrepair.h"

#include "core/preset/outsidefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace OstGui {

namespace {

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString freeAsideName(const QString &path)
{
    const QString base = path + QStringLiteral(".broken");
    QString candidate = base;
    for (int n = 1; taken(candidate); ++n)
        candidate = base + QLatin1Char('.') + QString::number(n);
    return candidate;
}

bool formatBroken(const QString &path)
{
    const QSettings settings(path, QSettings::IniFormat);
    // Qt parses the sections only when their keys are asked for.
    settings.allKeys();
    return settings.status() == QSettings::FormatError;
}

bool isBroken(const QString &path)
{
    const QFileInfo info(path);
    if (!taken(path))
        return false;
    if (!info.isFile())
        return true;
    // Qt reads the file whole, whatever it is: a FIFO would hang every start, a device or a huge file fill
    // the memory.
    QByteArray content;
    if (!Ost::tryReadOutsideFile(path, Ost::maxSettingsFileBytes, &content))
        return true;
    // Qt keeps the parse of a path for every later QSettings of it, and reports a damaged section header only
    // to the object that parsed the file first: whoever read the settings before this check would hide the
    // damage. A copy under a fresh name beside it (readable by the user alone) is parsed afresh.
    QTemporaryFile copy(path + QStringLiteral(".check.XXXXXX"));
    if (!copy.open() || copy.write(content) < 0 || !copy.flush())
        return formatBroken(path);
    return formatBroken(copy.fileName());
}

} // namespace

SettingsRepair repairSettingsFile(const QString &path)
{
    SettingsRepair repair;
    if (!isBroken(path))
        return repair;
    repair.broken = true;
    const QString aside = freeAsideName(path);
    // QDir's rename moves a folder as well as a file, and never over an existing target.
    if (!QDir().rename(path, aside)) {
        repair.message = QObject::tr("The settings file \"%1\" cannot be read and cannot be moved aside: the "
                                     "settings of this session will not be saved.")
                             .arg(path);
        return repair;
    }
    repair.movedTo = aside;
    QFile fresh(path);
    const bool written = fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    fresh.close();
    repair.message = written
                         ? QObject::tr("The settings file \"%1\" could not be read; it was moved to \"%2\" "
                                       "and a fresh one was written.")
                               .arg(path, aside)
                         : QObject::tr("The settings file \"%1\" could not be read; it was moved to \"%2\", "
                                       "but no fresh one could be written.")
                               .arg(path, aside);
    return repair;
}

QStringList settingsFilePaths()
{
    // Where Qt puts the INI files of the user scope on this system, without the parse that a QSettings object
    // makes at once.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString organization = QCoreApplication::organizationName();
    return {QDir(folder).filePath(organization + QLatin1Char('/') + QCoreApplication::applicationName() +
                                  QStringLiteral(".ini")),
            QDir(folder).filePath(organization + QStringLiteral(".ini"))};
}

SettingsRepair repairSettingsFiles()
{
    SettingsRepair all;
    for (const QString &path : settingsFilePaths()) {
        const SettingsRepair repair = repairSettingsFile(path);
        if (!repair.broken)
            continue;
        if (!all.broken)
            all = repair;
        else
            all.message += QLatin1Char('\n') + repair.message;
    }
    return all;
}

void showSettingsRepair(const SettingsRepair &repair, QWidget *window)
{
    if (!repair.broken)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Settings File Replaced"), repair.message,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("settingsRepairBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace OstGui
