// The Designer window's menu bar and the enabling of its actions.

#include "core/preset/dpreset.h"
#include "core/preset/filenames.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetrepair.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/vendortable.h"
#include "ui/designer/chosehwversiondialog.h"
#include "ui/designer/curvewriter.h"
#include "ui/designer/demodeviceeditordialog.h"
#include "ui/designer/flashlogbox.h"
#include "ui/designer/guardedaction.h"
#include "ui/designer/kyrdeveloperwindow.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/projectmanagementui.h"
#include "ui/designer/restorerescuepointdialog.h"
#include "ui/designer/signalflowwindow.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/plotgroup.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>

namespace {

// exportCurves starts here until a spkExportPath setting has been stored.
QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// A bare file name after the working preset: the save dialog puts it into the documents folder.
QString presetFileName(const Ost::DPreset *preset, const QString &suffix)
{
    // A null preset and a name that sanitizes to nothing both end in the fallback, so with the
    // suffix ".bin" the dialog still proposes "preset.bin" rather than a bare ".bin".
    const QString name =
        preset ? Ost::sanitizedFileName(preset->value(Ost::TIAddr{"device", "name"}).toString()) : QString();
    return (name.isEmpty() ? QStringLiteral("preset") : name) + suffix;
}

QString designerManagerTitle()
{
    // The manager window's own title text, in its translation context.
    return QCoreApplication::translate("KyrManagerWindow", "%1 Manager")
        .arg(QCoreApplication::applicationName());
}

} // namespace

// Call it after the parts are built: the project management, project column, signal-flow window
// and the save, flash and export-binary actions are dereferenced or connected right here, and a
// connect to a null object is refused with only a warning. The tab widget, plot group and device
// dialog are reached later through the lambdas. The actions this method makes itself stay null
// until it has run, which is what the two update methods below test for.
void KyrDeveloperWindow::createMenus()
{
    QMenuBar *bar = menuBar();

    m_fileMenu = bar->addMenu(tr("&File"));
    QAction *newAction =
        m_fileMenu->addAction(QIcon(QStringLiteral("://resources/mono/paper32.png")), tr("New Project"));
    newAction->setShortcut(QKeySequence::New);
    // With the project management as context object, the connection ends when that object is
    // destroyed, so the lambda can't run on a dead pointer.
    connect(newAction, &QAction::triggered, m_projectManagement,
            [this] { runGuardedAction(this, [this] { m_projectManagement->newProject(); }); });
    QAction *openAction =
        m_fileMenu->addAction(QIcon(QStringLiteral("://resources/mono/folder32.png")), tr("Open Project..."));
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, m_projectManagement, &ProjectManagementUI::openProject);
    // The menu stays the property of the project management; addMenu with an existing QMenu
    // doesn't take ownership, so here it only gets its title and its place.
    QMenu *recent = m_projectManagement->recentMenu();
    recent->setTitle(tr("Recent Projects"));
    m_fileMenu->addMenu(recent);
    QAction *importAction = m_fileMenu->addAction(tr("Import Presets from Project..."));
    importAction->setShortcut(QKeySequence(tr("Ctrl+I")));
    connect(importAction, &QAction::triggered, this,
            [this] { runGuardedAction(this, [this] { m_projectManagement->importPresets(); }); });
    m_saveProjectAction->setShortcut(QKeySequence::Save);
    connect(m_saveProjectAction, &QAction::triggered, m_projectManagement, &ProjectManagementUI::saveProject);
    m_fileMenu->addAction(m_saveProjectAction);
    QAction *saveAsAction = m_fileMenu->addAction(tr("Save Project as..."));
    saveAsAction->setShortcut(QKeySequence::SaveAs);
    connect(saveAsAction, &QAction::triggered, m_projectManagement, &ProjectManagementUI::saveProjectAs);
    // Its enabled state and tooltip are kept by updateDddExportAction.
    m_exportDddAction = m_fileMenu->addAction(QIcon(QStringLiteral("://resources/mono/bag32.png")),
                                              tr("Export DDD for Dispatch..."));
    connect(m_exportDddAction, &QAction::triggered, m_projectManagement, &ProjectManagementUI::exportDdd);
    // The window has no status bar: a disabled export tells what it lacks as its tooltip.
    m_fileMenu->setToolTipsVisible(true);
    m_fileMenu->addSeparator();
    QAction *rescueAction = m_fileMenu->addAction(tr("Restore/Manage Rescue Points..."));
    connect(rescueAction, &QAction::triggered, this,
            [this] { openRescuePointsDialog(this, m_repository, m_projectManagement); });

    m_deviceMenu = bar->addMenu(tr("&Device"));
    QAction *parametersAction = m_deviceMenu->addAction(tr("Device Parameters..."));
    connect(parametersAction, &QAction::triggered, this, [this] {
        m_presetManager->resetCurrentDeviceSettings();
        m_demoDeviceDialog->open();
    });
    m_deviceMenu->addSeparator();
    connect(m_flashProjectAction, &QAction::triggered, this, &KyrDeveloperWindow::flashProjectToModule);
    m_deviceMenu->addAction(m_flashProjectAction);

    m_viewMenu = bar->addMenu(tr("&View"));
    // The check mark is set before the callers connect toggled, so the initial state runs no
    // handler: building the menu neither hides a view nor closes the signal-flow window.
    const auto addView = [this](const QString &text, const QString &keys, bool checked) {
        QAction *a = m_viewMenu->addAction(text);
        a->setCheckable(true);
        a->setChecked(checked);
        a->setShortcut(QKeySequence(keys));
        return a;
    };
    m_projectViewAction = addView(tr("Project View"), tr("Alt+0"), true);
    connect(m_projectViewAction, &QAction::toggled, m_projectColumn, &QWidget::setVisible);
    m_presetEditorViewAction = addView(tr("Preset Editor View"), tr("Alt+1"), true);
    // The visibility changes first, so that updateSizeConstraints is called with the new state
    // already in place. The plot view below keeps the same order.
    connect(m_presetEditorViewAction, &QAction::toggled, this, [this](bool on) {
        m_tabWidget->setVisible(on);
        updateSizeConstraints();
    });
    m_plotViewAction = addView(tr("Plot View"), tr("Alt+2"), true);
    connect(m_plotViewAction, &QAction::toggled, this, [this](bool on) {
        m_plotGroup->setVisible(on);
        updateSizeConstraints();
    });
    m_viewMenu->addSeparator();
    m_signalFlowAction = addView(tr("Signal Flow"), tr("Alt+4"), false);
    // Half of a two-way link: the action shows or closes the window, and the connection after it
    // carries the window's visibility back to the check mark.
    connect(m_signalFlowAction, &QAction::toggled, this, [this](bool on) {
        if (on)
            m_signalFlowWindow->showNormal();
        else
            m_signalFlowWindow->close();
    });
    // When the user closes the window directly, this clears the check mark, which in turn calls
    // close() on a window already gone from view. The round ends there, because setChecked emits
    // toggled only when the state really changes.
    connect(m_signalFlowWindow, &SignalFlowWindow::visibilityChanged, m_signalFlowAction,
            &QAction::setChecked);
    m_viewMenu->addSeparator();
    QAction *showManager = m_viewMenu->addAction(tr("Show %1").arg(designerManagerTitle()));
    // m_managerWindow is a QPointer and turns null when the manager window is destroyed; the entry
    // then does nothing.
    connect(showManager, &QAction::triggered, this, [this] {
        if (m_managerWindow)
            OstGui::showAndActivate(m_managerWindow);
    });

    m_presetMenu = bar->addMenu(tr("&Preset"));
    const QIcon plus(QStringLiteral("://resources/mono/plus32.png"));
    const QIcon remove(QStringLiteral(":/ost_icons/remove_icon"));
    // "Above" is the end of the preset's output list and "below" its start, hence append and
    // removeLast for the one, prepend and removeFirst for the other.
    m_addOutputAboveAction = m_presetMenu->addAction(plus, tr("Add virtual output above"));
    m_addOutputBelowAction = m_presetMenu->addAction(plus, tr("Add virtual output below"));
    m_removeOutputAboveAction = m_presetMenu->addAction(remove, tr("Remove virtual output above"));
    m_removeOutputBelowAction = m_presetMenu->addAction(remove, tr("Remove virtual output below"));
    connect(m_addOutputAboveAction, &QAction::triggered, this, [this] {
        qDebug() << "add"
                 << "virtual output"
                 << "above"
                 << "speaker.";
        // The working preset is dereferenced without a test. All four handlers rely on
        // updateVirtualOutputActions having disabled them while there is none, so that method has
        // to run whenever the working preset changes.
        Ost::DPreset &p = *m_presetManager->workingPreset();
        Tav::appendVirtualOutput(p);
        // The input type is refreshed after the list has changed, so it is worked out from the new
        // outputs; the two add handlers then also conform the preset to its context.
        Tav::refreshOutputInputType(p);
        Tav::conformPresetToContext(p);
    });
    connect(m_addOutputBelowAction, &QAction::triggered, this, [this] {
        qDebug() << "add"
                 << "virtual output"
                 << "below"
                 << "speaker.";
        Ost::DPreset &p = *m_presetManager->workingPreset();
        Tav::prependVirtualOutput(p);
        Tav::refreshOutputInputType(p);
        Tav::conformPresetToContext(p);
    });
    connect(m_removeOutputAboveAction, &QAction::triggered, this, [this] {
        qDebug() << "remove"
                 << "virtual output"
                 << "above"
                 << "speaker.";
        // Nothing here checks that the last output is a virtual one: the enabling rule in
        // updateVirtualOutputActions does, by counting the trailing virtual outputs.
        Ost::DPreset &p = *m_presetManager->workingPreset();
        Tav::removeLastOutput(p);
        Tav::refreshOutputInputType(p);
    });
    connect(m_removeOutputBelowAction, &QAction::triggered, this, [this] {
        qDebug() << "remove"
                 << "virtual output"
                 << "below"
                 << "speaker.";
        // As above, for the leading virtual outputs.
        Ost::DPreset &p = *m_presetManager->workingPreset();
        Tav::removeFirstOutput(p);
        Tav::refreshOutputInputType(p);
    });

    QMenu *developer = bar->addMenu(tr("&Developer"));
    connect(developer->addAction(tr("Export Curves as spks...")), &QAction::triggered, this,
            &KyrDeveloperWindow::exportCurves);
    developer->addSeparator();
    connect(m_exportBinaryAction, &QAction::triggered, this, &KyrDeveloperWindow::exportProjectBinary);
    developer->addAction(m_exportBinaryAction);
    connect(developer->addAction(tr("Export current Preset to binary...")), &QAction::triggered, this,
            [this] {
                const QString name = getSaveFileNameWithSuffix(
                    this, tr("Export preset as binary"),
                    presetFileName(m_presetManager->workingPreset(), QStringLiteral(".bin")),
                    tr("bin-Presets (*.bin)"));
                // An empty name means the dialog was cancelled; nothing is written and no box
                // appears.
                if (name.isEmpty())
                    return;
                if (!m_presetManager->exportBinary(name)) {
                    reportPresetExportFailure(name);
                    return;
                }
                // The C source goes beside the image without a dialog of its own: the user learns of it here.
                OstGui::reportExported(this, tr("Preset Exported"),
                                       tr("The preset was written to \"%1\" and, as C source, to \"%2\".")
                                           .arg(name, name + QStringLiteral(".c")));
            });
    connect(developer->addAction(tr("Export current Preset to xml...")), &QAction::triggered, this, [this] {
        const QString name = getSaveFileNameWithSuffix(
            this, tr("Export preset as xml"),
            presetFileName(m_presetManager->workingPreset(), QStringLiteral(".xml")),
            tr("xml-Presets (*.xml)"));
        if (name.isEmpty())
            return;
        if (m_presetManager->savePresetFile(name))
            OstGui::reportExported(this, tr("Preset Exported"),
                                   tr("The preset was written to \"%1\".").arg(name));
        else
            reportPresetExportFailure(name);
    });
}

// Shared by the binary and the xml export of the working preset; the project's flash image has its
// own box, which can give a reason.
void KyrDeveloperWindow::reportPresetExportFailure(const QString &path)
{
    OstGui::userDialogs().messageBox(
        QMessageBox::Critical, this, tr("Error saving preset"),
        tr("Sorry, but the selected file \"%1\" could not be written.").arg(path));
}

// Goes from the cheapest certainty to the question: a device type without hardware features gives
// {0, true}, a project that requires feature bit 0x100 gives {1, true}, and otherwise the user
// decides. Callers must test the second value first, since a cancelled dialog returns {0, false}
// and that 0 is no choice.
std::pair<int, bool> KyrDeveloperWindow::chooseHardwareVersion()
{
    if (!Tav::supportsHwFeatures(m_presetManager->deviceTypeId()))
        return {0, true};
    Tav::ProjectSettings *settings = m_database->projectSettings();
    // Only this one bit counts: 0x104 & 0x100 is 0x100 and settles on 1, while 0x0ff & 0x100 is 0
    // and leads to the dialog. A project without settings is asked about too.
    if (settings && (settings->requiredHwFeatures() & 0x100))
        return {1, true};
    ChoseHwVersionDialog dialog(this);
    if (OstGui::userDialogs().exec(&dialog) != QDialog::Accepted)
        return {0, false};
    return {dialog.isV4() ? 1 : 0, true};
}

// The version is settled before the box is created, so cancelling the question leaves without a
// flash dialog.
void KyrDeveloperWindow::flashProjectToModule()
{
    const std::pair<int, bool> choice = chooseHardwareVersion();
    if (!choice.second)
        return;
    FlashLogBox box(m_presetManager, choice.first, this);
    OstGui::userDialogs().exec(&box);
}

void KyrDeveloperWindow::exportProjectBinary()
{
    // The last image's folder with the project's name; a bare name goes where the save dialog puts one.
    const QString last = QSettings().value(QStringLiteral("binaryPath")).toString();
    const QString project = m_projectManagement ? m_projectManagement->projectName() : QString();
    // The fallback goes in before sanitizing and the suffix after it, so an unnamed project
    // proposes "project.flash".
    const QString fileName = Ost::sanitizedFileName(project.isEmpty() ? QStringLiteral("project") : project) +
                             QStringLiteral(".flash");
    // Only the folder of the last image is reused: with "/a/b/old.flash" stored and a project
    // named "Hall", the dialog starts at "/a/b/Hall.flash".
    const QString start = last.isEmpty() ? fileName : QDir(QFileInfo(last).path()).filePath(fileName);
    const QString name = getSaveFileNameWithSuffix(this, tr("Export Project to Binary"), start,
                                                   tr("Binary flash files (*.flash)"));
    if (name.isEmpty())
        return;
    // Asked after the file name, so someone who cancels the save dialog never sees the hardware
    // question. Cancelling here leaves no image and no stored path.
    const std::pair<int, bool> choice = chooseHardwareVersion();
    if (!choice.second)
        return;
    // Both callbacks hold their own copy of the name, so they don't depend on this method's locals
    // if they are called after it has returned.
    m_presetManager->exportFlashImage(
        name, choice.first,
        [this, name] {
            qDebug() << "Exported Project as" << name;
            // Stored on success alone, so a failed export doesn't move the folder the next one
            // starts in.
            OstGui::storeSetting(QStringLiteral("binaryPath"), name);
            OstGui::reportExported(this, tr("Project Exported"),
                                   tr("The project was written to \"%1\".").arg(name));
        },
        [this, name](const QString &reason) {
            qWarning() << "Failed to export project" << name;
            // The project itself is saved: the box is about the image, and says why (a missing loader says
            // what to install).
            QString text = tr("Sorry, but the flash image \"%1\" could not be written.").arg(name);
            if (!reason.isEmpty())
                text += QLatin1Char('\n') + reason;
            // Plain text keeps characters such as "<" in a path or reason from being read as
            // markup, and keeps the line break before the reason.
            OstGui::userDialogs().messageBox(QMessageBox::Critical, this, tr("Error Exporting Flash Image"),
                                             text, QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
        });
}

void KyrDeveloperWindow::exportCurves()
{
    const QString start = QSettings().value(QStringLiteral("spkExportPath"), documentsFolder()).toString();
    QFileDialog dialog(this, tr("Export Curves as spks"), start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const int result = OstGui::userDialogs().exec(&dialog);
    // Stored before the result is looked at, so the folder the user browsed to is remembered even
    // after a cancel, unlike binaryPath above.
    OstGui::storeSetting(QStringLiteral("spkExportPath"), dialog.directory().absolutePath());
    const QStringList selected = dialog.selectedFiles();
    if (result != QDialog::Accepted || selected.isEmpty())
        return;
    // The dialog stays in its default file mode, which yields a single path, so the first entry is
    // the whole selection.
    const QString path = selected.first();
    qDebug() << "Saving curves to" << path << "...";
    m_curveWriter->writeCurves(
        path,
        [this, path] {
            qDebug() << "Curve export successful.";
            OstGui::reportExported(this, tr("Curves Exported"),
                                   tr("The curves were written to \"%1\".").arg(path));
        },
        [this](const QString &message) {
            qDebug() << "Curve export failed:" << message;
            OstGui::userDialogs().messageBox(QMessageBox::Critical, this, tr("Curve Export Failed"), message);
        });
}

void KyrDeveloperWindow::updateVirtualOutputActions()
{
    // The four actions are made one after another in createMenus, so testing the first covers them
    // all; calls before the menus exist do nothing.
    if (!m_addOutputAboveAction)
        return;
    const Ost::DPreset *preset = m_presetManager->workingPreset();
    // Outputs can be changed only in a working preset whose address has no source set and whose
    // type id is 6500. The null test comes first and guards the rest, here and in each use of
    // allowed below.
    const bool allowed =
        preset && !m_presetManager->workingPresetAddr().source && preset->presetTypeId() == 6500;
    // With 5 outputs one more may still be added; with 6 both add actions are off.
    const bool room = allowed && Tav::outputCount(*preset) <= 5;
    m_addOutputAboveAction->setEnabled(room);
    m_addOutputBelowAction->setEnabled(room);
    // Removal is offered only while the outermost output on that side is virtual, which keeps the
    // unchecked remove handlers off the other outputs.
    m_removeOutputAboveAction->setEnabled(allowed && Tav::trailingVirtualOutputCount(*preset) > 0);
    m_removeOutputBelowAction->setEnabled(allowed && Tav::leadingVirtualOutputCount(*preset) > 0);
    m_plotGroup->currentInputCurves();
}

// Recomputes state and explanation from the current device type, model id and vendor. The action
// doesn't follow these by itself, so call this again after any of them changes.
void KyrDeveloperWindow::updateDddExportAction()
{
    if (!m_exportDddAction)
        return;
    const int t = m_presetManager->deviceTypeId();
    Tav::ProjectSettings *settings = m_database->projectSettings();
    const bool generic = settings && settings->modelId() == 0xffff;
    // The branches below must stay in step with this condition: the text is empty exactly when the
    // action is enabled. Type 134 is off whatever its model id; another type with model id 0xffff
    // is off until a different id is set.
    const bool enabled = t != 134 && t != 64 && !generic;
    m_exportDddAction->setEnabled(enabled);
    // While it is off it says what the project lacks; the model id follows the vendor (NOT SET and the own
    // brand have none), and the vendors come from the settings.
    QString missing;
    const quint8 vendor = Tav::projectVendorId(settings);
    const Tav::VendorTable *vendors = m_presetManager->vendors();
    // The device type is tested first because no vendor or model id would help such a project.
    if (t == 134 || t == 64) {
        missing = tr("Device definition data is not exported for %1 projects.").arg(Tav::deviceTypeName(t));
    } else if (!generic) {
        // Nothing lacks.
    } else if (!Tav::vendorsWithoutModelId.contains(vendor)) {
        // The vendor does have model ids, so the id is the one thing left to set.
        missing = tr("Needs a model id other than the generic 0xffff: set it under Model Id in the Project "
                     "panel.");
    } else if (vendors && !vendors->names.isEmpty()) {
        // The present vendor has no model ids but the table offers names, so the advice is to
        // change the vendor first.
        missing =
            tr("Needs a vendor with model ids: choose one other than %1 and %2 under Vendor in the Project "
               "panel, then set its Model Id.")
                .arg(Tav::vendorName(vendors, 255), Tav::vendorName(vendors, 1));
    } else {
        // No vendor table, or an empty one: the text names the settings file in use, with the
        // platform's own separators, so that the user can find it.
        missing =
            tr("Needs a vendor with model ids, and none is configured: add them to the array \"vendors\" "
               "(id, name, prefix) of %1, restart, choose one under Vendor in the Project panel, then "
               "set its Model Id.")
                .arg(QDir::toNativeSeparators(QSettings().fileName()));
    }
    // Set on every call, so an explanation from an earlier state is cleared once the export
    // becomes available.
    m_exportDddAction->setStatusTip(missing);
    // An empty tooltip shows none in the menu.
    m_exportDddAction->setToolTip(missing);
}
