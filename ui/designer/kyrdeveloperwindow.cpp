#include "ui/designer/kyrdeveloperwindow.h"

#include "logic/persistence/dbmanager.h"

#include <QDebug>

KyrDeveloperWindow::KyrDeveloperWindow(const Ost::DeviceConfigRepo *repository,
                                       std::shared_ptr<Tav::DbManager> database, PresetManager *presetManager,
                                       QMainWindow *managerWindow)
    : QMainWindow(nullptr), m_repository(repository), m_database(std::move(database)),
      m_presetManager(presetManager), m_managerWindow(managerWindow)
{
}

KyrDeveloperWindow::~KyrDeveloperWindow() = default;

void KyrDeveloperWindow::openProjectFile(const QString &path)
{
    qInfo().noquote() << "Designer project to open:" << path;
}
