#include "ui/designer/kyrdeveloperwindow.h"

#include "logic/persistence/dbmanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

KyrDeveloperWindow::KyrDeveloperWindow(const Ost::DeviceConfigRepo *repository,
                                       std::shared_ptr<Tav::DbManager> database, PresetManager *presetManager,
                                       QMainWindow *managerWindow)
    : QMainWindow(nullptr), m_repository(repository), m_database(std::move(database)),
      m_presetManager(presetManager), m_managerWindow(managerWindow)
{
    // The start has completed: no rescue offer for it at the next start.
    QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                      .filePath(QStringLiteral("STARTUPdev")));
}

KyrDeveloperWindow::~KyrDeveloperWindow() = default;

void KyrDeveloperWindow::openProjectFile(const QString &path)
{
    qInfo().noquote() << "Designer project to open:" << path;
}
