#pragma once

// The Designer window, opened from the manager window.
//
// For now an empty top-level window that removes the Designer's start-up marker once made: the project
// management, the editors and the plots come later, and opening a project file only logs its path.

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

class PresetManager;

namespace Ost {
class DeviceConfigRepo;
}
namespace Tav {
class DbManager;
}

class KyrDeveloperWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Nothing is owned; the window has no parent.
    KyrDeveloperWindow(const Ost::DeviceConfigRepo *repository, std::shared_ptr<Tav::DbManager> database,
                       PresetManager *presetManager, QMainWindow *managerWindow);
    ~KyrDeveloperWindow() override;

    QMainWindow *managerWindow() const { return m_managerWindow; }

public Q_SLOTS:
    void openProjectFile(const QString &path);

private:
    const Ost::DeviceConfigRepo *m_repository;
    std::shared_ptr<Tav::DbManager> m_database;
    PresetManager *m_presetManager;
    QPointer<QMainWindow> m_managerWindow;
};
