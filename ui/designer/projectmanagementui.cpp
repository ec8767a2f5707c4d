/*
 * Asks the user about project files, checks and loads or saves them through PresetManager, and
 * keeps the file name, dirty flag and recent-projects menu that go with the open project. Loads
 * from the file dialog, the menu or an internal file meet in tryOpenProject, whose result decides
 * what happens to the menu. Saves report through callbacks that may come after the call has
 * returned, so the name and the dirty flag change there. Whatever replaces the project first asks
 * about unsaved changes, then lets PresetManager act, and drops the old name only after that
 * succeeded.
 */
#include "ui/designer/projectmanagementui.h"

#include "logic/persistence/dbmanager.h"
#include "ui/designer/presetimportdialog.h"
#include "ui/designer/presetmanager.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

namespace {

const char *const projectSuffix = "kyrp";
const char *const dddSuffix = "ddd";
constexpr int maxRecentProjects = 10;

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Names the class for tr because a free function has no translation context of its own. The result
// ends in "(*.kyrp)".
QString projectFilter()
{
    return ProjectManagementUI::tr("Designer Project Files (*.%1)").arg(QLatin1String(projectSuffix));
}

void criticalBox(QWidget *parent, const QString &title, const QString &text)
{
    OstGui::userDialogs().messageBox(QMessageBox::Critical, parent, title, text);
}

} // namespace

// The menu is a child of the parent widget, which deletes it. Both folders start at the documents
// folder until loadSettings puts the stored ones in their place.
ProjectManagementUI::ProjectManagementUI(PresetManager *presetManager, QWidget *parentWidget)
    : QObject(parentWidget), m_presetManager(presetManager), m_parentWidget(parentWidget),
      m_recentMenu(new QMenu(tr("Recent Projects"), parentWidget)), m_recentPath(documentsFolder()),
      m_dddFolder(documentsFolder())
{
    connect(m_presetManager, &PresetManager::projectSmudged, this, &ProjectManagementUI::smudgeProject);
}

ProjectManagementUI::~ProjectManagementUI() = default;

// Derived from the file name at each call, so it is empty exactly when the project is unnamed.
QString ProjectManagementUI::projectName() const
{
    if (m_projectFileName.isEmpty())
        return {};
    QString name = QFileInfo(m_projectFileName).fileName();
    // Case-sensitive on purpose: "Foo.KYRP" keeps its suffix in the title.
    if (name.endsWith(QLatin1String(projectSuffix)))
        name.chop(5);
    return name;
}

// Reached for each projectSmudged of the preset manager. Only the step from clean to dirty is
// signalled, so a run of edits does not send the same state again.
void ProjectManagementUI::smudgeProject()
{
    if (m_dirty)
        return;
    m_dirty = true;
    Q_EMIT projectStateChanged();
}

// Signals even if the project was clean already, because callers also use it to announce a file
// name they have just changed. Set the name first, then call this.
void ProjectManagementUI::setClean()
{
    m_dirty = false;
    Q_EMIT projectStateChanged();
}

bool ProjectManagementUI::askSaveCurrentProject()
{
    const QString text =
        m_projectFileName.isEmpty()
            ? tr("What would you like to do with the current unnamed project?")
            : tr("What would you like to do with the current project \"%1\"?").arg(projectName());
    const QMessageBox::StandardButton answer = OstGui::userDialogs().messageBox(
        QMessageBox::Question, m_parentWidget, tr("Save current project?"), text,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;

    // The pending action may only drop the project once it is on disk.
    enum Outcome
    {
        Pending,
        Saved,
        NotSaved
    };
    // Shared with the callback, which may run after this function has returned if the save is
    // still waiting. A local variable would be gone by then.
    auto outcome = std::make_shared<Outcome>(Pending);
    const auto record = [outcome](bool ok) { *outcome = ok ? Saved : NotSaved; };
    // Unnamed projects need a file name first. If the user cancels that dialog, the callback gets
    // false at once and the pending action stops.
    if (m_projectFileName.isEmpty())
        saveAsAsked(record);
    else
        saveToProjectFile(record);
    // Still pending means that the save is waiting for the working preset. The wait gives it the
    // chance to finish; if no result has come by then, the outcome counts as not saved.
    if (*outcome == Pending)
        m_presetManager->waitUntilWorkingPresetSaved();
    return *outcome == Saved;
}

bool ProjectManagementUI::newProject(const QJsonObject &deviceConfiguration)
{
    // Short-circuits: a clean project is replaced without a question, and Cancel or a failed save
    // ends here with nothing changed.
    if (m_dirty && !askSaveCurrentProject())
        return false;
    // A project that could not be emptied stays the open one, under its name.
    if (!m_presetManager->clearProject(-1, deviceConfiguration))
        return false;
    // The name goes before setClean so that listeners to its signal see an unnamed, clean project.
    m_projectFileName.clear();
    setClean();
    return true;
}

void ProjectManagementUI::openProject()
{
    if (m_dirty && !askSaveCurrentProject())
        return;
    const QString name = OstGui::userDialogs().openFileName(m_parentWidget, tr("Load Project"),
                                                            m_recentPath.absolutePath(), projectFilter());
    if (name.isEmpty())
        return;
    // Uses the stored member and not the dialog's name, as tryOpenProject has made it absolute.
    if (tryOpenProject(name) == Opened)
        addRecentProject(QFileInfo(m_projectFileName), false);
}

void ProjectManagementUI::openProjectFile(const QString &fnam, bool isInternalFile)
{
    if (m_dirty && !askSaveCurrentProject())
        return;
    if (tryOpenProject(fnam) != Opened)
        return;
    if (isInternalFile) {
        // tryOpenProject has just set the internal path as the project's name. Without clearing
        // it, a later save would write over the internal file instead of asking for a name. The
        // dirty flag stays as the load left it.
        m_projectFileName.clear();
        Q_EMIT projectStateChanged();
    } else {
        addRecentProject(QFileInfo(m_projectFileName), false);
    }
}

// Checks the file's identity before it touches the open project: first the file state, then vendor
// and model, and then the load itself. Declined means the user backed out and Failed that the file
// could not be used; openRecent removes the menu entry only for Failed. Asking about unsaved
// changes is the caller's job.
int ProjectManagementUI::tryOpenProject(const QString &path)
{
    // Holds the path of the file itself, not of its folder, and moves even if opening fails.
    // importPresets therefore steps up to the folder before it uses the path.
    m_recentPath = QDir(path);
    const Tav::DbManager::ProjectIdentity identity =
        Tav::DbManager::readProjectIdentity(m_presetManager->repository(), path);
    const QString errorTitle = tr("Error Opening Project");
    switch (identity.fileState) {
    case Tav::DbManager::OldVersion: {
        const QMessageBox::StandardButton answer =
            OstGui::userDialogs().messageBox(QMessageBox::Warning, m_parentWidget, tr("Importing Demo File"),
                                             tr("It seems that this project was created with a demo version "
                                                "of this software. Importing it may "
                                                "cause unexpected behaviour. Shall I go on?"),
                                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
        // Not a failure: the file may still be opened later, so its entry in the recent menu has
        // to survive.
        if (answer != QMessageBox::Ok)
            return Declined;
        break;
    }
    case Tav::DbManager::Okay:
        break;
    case Tav::DbManager::InvalidPresets:
        criticalBox(m_parentWidget, errorTitle,
                    tr("Sorry, but I cannot fully understand the format of the selected project file \"%1\".")
                        .arg(path));
        return Failed;
    case Tav::DbManager::CannotOpen:
        // The refusal is escaped because the message may be shown as rich text, where a "<" in it
        // would start a tag.
        criticalBox(m_parentWidget, errorTitle,
                    identity.refusal.isEmpty()
                        ? tr("Sorry, but the selected project file \"%1\" could not be read.").arg(path)
                        : tr("Sorry, but the selected project file \"%1\" could not be read: it %2.")
                              .arg(path, identity.refusal.toHtmlEscaped()));
        return Failed;
    case Tav::DbManager::NewerVersion:
        criticalBox(
            m_parentWidget, errorTitle,
            tr("The selected project file \"%1\" stems from a newer version of this software and cannot "
               "be opened by this version.<ul><li>File version of \"%1\": %2</li><li>File version "
               "supported by this software: %3</li></ul>")
                .arg(path)
                .arg(identity.fileVersion)
                .arg(Tav::DbManager::currentFileVersion));
        return Failed;
    default:
        criticalBox(
            m_parentWidget, errorTitle,
            identity.refusal.isEmpty()
                ? tr("Sorry, but the selected project file \"%1\" is not in a format that I can understand.")
                      .arg(path)
                : tr("Sorry, but the selected project file \"%1\" is not in a format that I can understand: "
                     "%2.")
                      .arg(path, identity.refusal.toHtmlEscaped()));
        return Failed;
    }

    // Both parts must hold. Vendor 1 with model 5 is refused, vendor 1 with model 0xffff passes,
    // and vendor 7 passes with whatever model.
    if ((identity.vendorId == 255 || identity.vendorId == 1) && identity.modelId != 0xffff) {
        criticalBox(m_parentWidget, tr("Model Not Supported"),
                    tr("This software version does not support the vendor/model assigned to this project. "
                       "However, you may choose to <i>import presets</i> instead."));
        return Failed;
    }

    if (!m_presetManager->loadProject(path)) {
        criticalBox(m_parentWidget, tr("Error opening project"),
                    tr("Sorry, but the selected project file \"%1\" could not be opened.").arg(path));
        return Failed;
    }
    // Set only once the load has succeeded, so that the early returns above keep the previous
    // name.
    m_projectFileName = QFileInfo(path).absoluteFilePath();
    qDebug() << "Opened Project. projectPath:" << m_projectFileName;
    // True when presets were adapted while loading, so the project in memory no longer matches its
    // file.
    if (m_presetManager->afterProjectLoaded()) {
        OstGui::userDialogs().warning(
            m_parentWidget, tr("Presets are Auto-Repaired"),
            tr("Some of the Presets in this Project were adapted to the current format. They were probably "
               "generated by an older software version. Please verify that all of the settings are as "
               "desired!"));
        setClean();
        // Marked dirty after setClean, which would otherwise wipe the mark. The user is then asked
        // to save the adapted presets before they are dropped.
        m_dirty = true;
        Q_EMIT projectStateChanged();
    } else {
        setClean();
    }
    return Opened;
}

void ProjectManagementUI::saveProject()
{
    saveToProjectFile({});
}

// Expects a named project; askSaveCurrentProject sends unnamed ones to saveAsAsked. Exactly one of
// the two callbacks is meant to report the end of the save, and `done` may be empty, as it is for
// saveProject.
void ProjectManagementUI::saveToProjectFile(const std::function<void(bool)> &done)
{
    // Copied because the member may change before a callback runs, and the messages must name the
    // file this save was started for.
    const QString name = m_projectFileName;
    m_presetManager->saveProjectAs(
        name,
        [this, name, done] {
            setClean();
            qDebug() << "Saved Project" << name;
            if (done)
                done(true);
        },
        [this, name, done] {
            qWarning() << "Failed to save project to" << name;
            criticalBox(m_parentWidget, tr("Error saving project"),
                        tr("Sorry, but the project \"%1\" could not be saved.").arg(name));
            // Only "Save Project as..." stays available.
            m_projectFileName.clear();
            // The dirty flag is left alone here, since the changes are not on disk. The signal is
            // for the lost name.
            Q_EMIT projectStateChanged();
            if (done)
                done(false);
        });
}

void ProjectManagementUI::saveProjectAs()
{
    saveAsAsked({});
}

// Differs from saveToProjectFile on failure: the project keeps the name it had, as only the newly
// chosen file could not be written.
void ProjectManagementUI::saveAsAsked(const std::function<void(bool)> &done)
{
    const QString name = getSaveFileNameWithSuffix(m_parentWidget, tr("Save Project"),
                                                   m_recentPath.absolutePath(), projectFilter());
    // A cancelled dialog has to be reported too, or askSaveCurrentProject would take the save for
    // one still pending and wait for it.
    if (name.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    m_recentPath = QDir(name);
    m_presetManager->saveProjectAs(
        name,
        [this, name, done] {
            qDebug() << "Saved Project as" << name;
            // The recent path may have moved (an import) while the save waited for the FIRs.
            m_projectFileName = QFileInfo(name).absoluteFilePath();
            // Comes after the new name, so that its signal shows name and clean state together.
            setClean();
            addRecentProject(QFileInfo(name), false);
            if (done)
                done(true);
        },
        [this, name, done] {
            qWarning() << "Failed to save project" << name;
            criticalBox(m_parentWidget, tr("Error saving project"),
                        tr("Sorry, but the selected project file \"%1\" could not be written.").arg(name));
            if (done)
                done(false);
        });
}

// Adds a file or moves its existing entry, so no file is listed twice. The entry carries the
// canonical path in its "file" property, which is what is compared, opened and stored; the visible
// text is for the user only.
void ProjectManagementUI::addRecentProject(const QFileInfo &file, bool atEnd)
{
    // A missing file has an empty canonical path and could not be told apart from other missing
    // ones.
    if (!file.exists())
        return;
    const QString canonical = file.canonicalFilePath();
    QAction *action = nullptr;
    const QList<QAction *> actions = m_recentMenu->actions();
    for (QAction *a : actions) {
        if (a->property("file").toString() == canonical) {
            action = a;
            break;
        }
    }
    if (action) {
        // Taken out but not deleted: the same action, with its connection, is put back below at
        // its new place.
        m_recentMenu->removeAction(action);
    } else {
        action =
            new QAction(QStringLiteral("%1 [%2]").arg(file.fileName(), QFileInfo(canonical).absolutePath()),
                        m_recentMenu);
        action->setProperty("file", canonical);
        connect(action, &QAction::triggered, this, [this, action] { openRecent(action); });
    }
    const QList<QAction *> rest = m_recentMenu->actions();
    // The end is for loadSettings, which adds in stored order. Projects just opened or saved go to
    // the top.
    if (atEnd || rest.isEmpty())
        m_recentMenu->addAction(action);
    else
        m_recentMenu->insertAction(rest.first(), action);
    // The last entry goes, which in a full menu is the new one itself when it was added at the
    // end: of 12 stored files, the 11th and 12th are dropped again.
    while (m_recentMenu->actions().size() > maxRecentProjects) {
        QAction *last = m_recentMenu->actions().last();
        m_recentMenu->removeAction(last);
        last->deleteLater();
    }
}

void ProjectManagementUI::openRecent(QAction *action)
{
    if (m_dirty && !askSaveCurrentProject())
        return;
    const QString file = action->property("file").toString();
    switch (tryOpenProject(file)) {
    case Opened:
        // The entry exists already, so this moves it to the top.
        addRecentProject(QFileInfo(file), false);
        break;
    case Failed:
        m_recentMenu->removeAction(action);
        // Deleted later because this runs inside the action's own triggered signal; deleting it
        // here would destroy the sender while it is still emitting.
        action->deleteLater();
        break;
    default:
        break;
    }
}

// Restores only the name, the dirty flag, the folders and the menu; no project is loaded here. If
// the stored file no longer exists, name and flag stay as stored and no signal is sent.
void ProjectManagementUI::loadSettings()
{
    QSettings settings;
    const bool storedDirty = settings.value(QStringLiteral("isProjectDirty"), false).toBool();
    const QString stored = settings.value(QStringLiteral("projectFnam"), QString()).toString();
    m_dirty = storedDirty;
    m_projectFileName = stored;
    const QFileInfo file(stored);
    if (!stored.isEmpty() && file.exists()) {
        m_projectFileName = file.canonicalFilePath();
        setClean();
        if (storedDirty) {
            // setClean has reset the flag, so the stored one is put back and signalled again.
            m_dirty = true;
            Q_EMIT projectStateChanged();
        }
    }
    m_recentPath = QDir(settings.value(QStringLiteral("recentlyUsedPath"), documentsFolder()).toString());
    m_dddFolder = QDir(settings.value(QStringLiteral("dddExportPath"), documentsFolder()).toString());
    const int count = settings.beginReadArray(QStringLiteral("recentProjects"));
    QStringList files;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        files << settings.value(QStringLiteral("file")).toString();
    }
    settings.endArray();
    // Added at the end one by one, which keeps the stored order with the newest first. Files that
    // have gone since are skipped by addRecentProject.
    for (const QString &f : qAsConst(files))
        addRecentProject(QFileInfo(f), true);
}

void ProjectManagementUI::saveSettings() const
{
    OstGui::writeSettings([this](QSettings &settings) {
        settings.setValue(QStringLiteral("isProjectDirty"), m_dirty);
        settings.setValue(QStringLiteral("projectFnam"), m_projectFileName);
        settings.setValue(QStringLiteral("recentlyUsedPath"), m_recentPath.absolutePath());
        settings.setValue(QStringLiteral("dddExportPath"), m_dddFolder.absolutePath());
        const QList<QAction *> actions = m_recentMenu->actions();
        // The size is written explicitly, also when it is 0. If the list shrinks from 10 entries
        // to 3, loadSettings reads 3 and ignores leftovers of the longer one.
        settings.beginWriteArray(QStringLiteral("recentProjects"), actions.size());
        for (int i = 0; i < actions.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("file"), actions.at(i)->property("file").toString());
        }
        settings.endArray();
    });
}

void ProjectManagementUI::exportDdd()
{
    const QString filter = tr("Device Definition Data v%1 (*.%2)")
                               .arg(Tav::DbManager::currentFileVersion)
                               .arg(QLatin1String(dddSuffix));
    const QString start = m_dddFolder.absoluteFilePath(projectName());
    const QString name = getSaveFileNameWithSuffix(m_parentWidget, tr("Export DDD"), start, filter);
    if (name.isEmpty())
        return;
    // A real folder, unlike the recent path, so that the next export can append a project name to
    // it. It is kept whether or not the export succeeds.
    m_dddFolder = QFileInfo(name).absoluteDir();
    m_presetManager->exportProject(name, [this, name](int code) { reportDddExportResult(name, code); });
}

// Code 0 is success and 1 a target that could not be written, for which the user gets a hint about
// a file in use. Other codes share the general message.
void ProjectManagementUI::reportDddExportResult(const QString &path, int code)
{
    const QString kind = QString::fromLatin1(dddSuffix).toUpper();
    if (code == 0) {
        qDebug() << "Exported project to" << path;
        OstGui::reportExported(m_parentWidget, tr("%1 Exported").arg(kind),
                               tr("The device definition data was written to \"%1\".").arg(path));
    } else if (code == 1) {
        qDebug().noquote() << QStringLiteral("Failed to overwrite %1").arg(kind) << path;
        criticalBox(m_parentWidget, tr("Error Overwriting %1").arg(kind),
                    tr("Failed to write to the given filename. Are you trying to overwrite a file which is "
                       "currently in use?"));
    } else {
        qWarning().noquote() << QStringLiteral("Failed to export %1").arg(kind) << path;
        criticalBox(m_parentWidget, tr("Error Exporting %1").arg(kind),
                    tr("Something went wrong when trying to write the %1.").arg(kind));
    }
}

void ProjectManagementUI::importPresets()
{
    // After a project was opened or saved, the recent path names that file. "/work/a.kyrp" is not
    // a folder, so the dialog starts in "/work".
    if (!QFileInfo(m_recentPath.absolutePath()).isDir())
        m_recentPath = QDir(QFileInfo(m_recentPath.absolutePath()).absolutePath());
    PresetImportDialog dialog(m_presetManager->repository(), m_presetManager->deviceTypeId(),
                              m_recentPath.absolutePath(), m_parentWidget);
    if (OstGui::userDialogs().exec(&dialog) != QDialog::Accepted || dialog.selectedFile().isEmpty())
        return;
    m_recentPath = QDir(dialog.selectedFile());
    const QSet<int> ids = dialog.selectedPresetIds();
    qDebug() << "Importing from" << dialog.selectedFile() << ": Presets" << ids;
    // The source database comes from the dialog, so it is used while the dialog still exists.
    // Without one, nothing is imported.
    if (dialog.sourceDatabase())
        m_presetManager->importPresets(dialog.sourceDatabase(), ids);
}

// True only when the project now has the new type, by conversion or by starting anew. Cancel, a
// refused save question and a failed change return false.
bool ProjectManagementUI::changeDeviceType(int deviceTypeId)
{
    QMessageBox box(m_parentWidget);
    box.setWindowTitle(tr("Changing Device Type"));
    // Both buttons have the accept role, so the dialog's result cannot tell them apart. The
    // clicked button is compared instead.
    QPushButton *convert = box.addButton(tr("Convert to new device type"), QMessageBox::AcceptRole);
    QPushButton *startNew = box.addButton(tr("Start a new Project"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    if (m_presetManager->isSameFamily(deviceTypeId)) {
        box.setText(tr("Should I convert the Presets in the current Project to the new device type?"));
    } else {
        box.setText(tr("The current Project cannot be converted to this device type."));
        convert->hide();
    }
    OstGui::userDialogs().exec(&box);
    QAbstractButton *clicked = box.clickedButton();
    // isVisibleTo asks whether the button would show if the box did. isVisible would be false
    // here, as the box has closed by now.
    if (clicked == convert && convert->isVisibleTo(&box)) {
        qDebug() << "Picked convert to" << QStringLiteral("0x%1").arg(deviceTypeId, 0, 16);
        return m_presetManager->switchDeviceTypeId(deviceTypeId);
    }
    if (clicked == startNew && (!m_dirty || askSaveCurrentProject())) {
        // The type goes in with the clear: a project that could not be emptied stays as it was.
        if (!m_presetManager->clearProject(deviceTypeId))
            return false;
        // Last: the clear writes settings, which smudge the project.
        m_projectFileName.clear();
        setClean();
        return true;
    }
    return false;
}
