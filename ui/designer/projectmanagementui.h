#pragma once

// The user's side of the Designer's project files: new, open, save, save as, the recent-projects menu, the
// dirty state with its save question, DDD export, preset import and the change of the device type. The open
// project itself lives in the preset manager; this class asks, checks the file first and reports results.

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class PresetManager;
class QAction;
class QMenu;
class QWidget;

class ProjectManagementUI : public QObject
{
    Q_OBJECT

public:
    enum OpenResult
    {
        Opened = 0,
        Declined = 1,
        Failed = 2
    };

    ProjectManagementUI(PresetManager *presetManager, QWidget *parentWidget);
    ~ProjectManagementUI() override;

    QMenu *recentMenu() const { return m_recentMenu; }
    QString projectName() const;
    QString projectFileName() const { return m_projectFileName; }
    bool isDirty() const { return m_dirty; }
    QDir recentPath() const { return m_recentPath; }
    QDir dddFolder() const { return m_dddFolder; }

    void loadSettings();
    void saveSettings() const;
    // True when the pending action may go on: the project was saved, or the user discarded it.
    bool askSaveCurrentProject();
    int tryOpenProject(const QString &path);
    void addRecentProject(const QFileInfo &file, bool atEnd);
    bool changeDeviceType(int deviceTypeId);
    // Not changed since now; for a caller that has just set up a new project itself.
    void setClean();
    void reportDddExportResult(const QString &path, int code);

public Q_SLOTS:
    void smudgeProject();
    // A device configuration given is the new project's.
    bool newProject(const QJsonObject &deviceConfiguration = QJsonObject());
    void openProject();
    void openProjectFile(const QString &fnam, bool isInternalFile = false);
    void saveProject();
    void saveProjectAs();
    void exportDdd();
    void importPresets();

Q_SIGNALS:
    void projectStateChanged();

private:
    // The save of saveProject; the outcome goes to `done` when given.
    void saveToProjectFile(const std::function<void(bool)> &done);
    void saveAsAsked(const std::function<void(bool)> &done);
    void openRecent(QAction *action);

    PresetManager *m_presetManager;
    QWidget *m_parentWidget;
    QMenu *m_recentMenu;
    QDir m_recentPath;
    QDir m_dddFolder;
    QString m_projectFileName;
    bool m_dirty = false;
};
