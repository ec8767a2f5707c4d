/*
 * Builds a window from a device command box and an export button, and carries out that export. The
 * export asks for a path, waits until the working preset has been saved, and then writes from a
 * copy read back from the project's list. A copy that cannot be read, a wrong preset type and a
 * failing writer all end as one reason text, which is logged and shown in a single box.
 */
#include "ui/designer/devtools.h"

#include "core/device/transport/slipdataexchanger.h"
#include "core/preset/dpreset.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/devicetypes.h"
#include "ui/designer/devicecommbox.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/vt9channeleditor.h"
#include "ui/designer/vt9firwriter.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"

#include <QDebug>
#include <QFrame>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

// The Qt::Window flag keeps this a window of its own even when a parent is given.
DevTools::DevTools(Ost::SlipDataExchanger *serialCommunicator, PresetManager *presetManager,
                   QAbstractItemModel *deviceModel, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_presetManager(presetManager), m_writer(std::make_unique<Vt9FirWriter>())
{
    setObjectName(QStringLiteral("DevTools"));
    setWindowTitle(tr("Devtools"));
    auto *frame = new QFrame(this);
    auto *layout = new QVBoxLayout(frame);
    m_commBox = new DeviceCommBox(serialCommunicator, presetManager, deviceModel, frame);
    m_export = new QPushButton(tr("Export VT9 plain text..."), frame);
    layout->addWidget(m_commBox);
    layout->addWidget(m_export);
    setCentralWidget(frame);
    connect(m_export, &QPushButton::clicked, this, &DevTools::exportVt9FirXmlPlainText);
}

// Defined here because destroying m_writer needs the complete Vt9FirWriter, which the header only
// declares.
DevTools::~DevTools() = default;

void DevTools::exportVt9FirXmlPlainText()
{
    const QLatin1String key(ExportVt9GroupBox::exportPathKey);
    // The path is kept under the key of ExportVt9GroupBox, with the documents folder as the start
    // when nothing is stored yet.
    const QString start =
        QSettings().value(key, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toString();
    const QString path = getSaveFileNameWithSuffix(this, ExportVt9GroupBox::tr("Export vt9 XML..."), start,
                                                   ExportVt9GroupBox::tr("VT9 FIR XML (*.xml)"));
    if (path.isEmpty())
        return;
    // Stored before the export runs, so the choice is remembered even if the export fails.
    OstGui::storeSetting(key, path);
    // The callback may run after the window is gone; the QPointer is null by then and the export
    // is dropped.
    QPointer<DevTools> self(this);
    m_presetManager->afterWorkingPresetSaved([self, path] {
        if (!self)
            return;
        PresetManager *manager = self->m_presetManager;
        const Kyr::PresetAddr addr = manager->workingPresetAddr();
        // Only a stored preset of the project: none is chosen yet, or it belongs to another list.
        if (addr.source != nullptr || addr.row < 0 || addr.row >= manager->presetList()->presetRowCount())
            return;
        const std::unique_ptr<Ost::DPreset> copy = manager->presetAt(addr.row, true);
        QString reason;
        if (!copy) {
            // The null test has to come first, since the type test after it dereferences the copy.
            reason = tr("The stored preset could not be read.");
        } else if (copy->presetTypeId() != Tav::presetTypeIdForDeviceType(134)) {
            reason = tr("The working preset is not a VT9 preset.");
        } else {
            // The writer can fail in two ways, by returning false with a reason or by throwing;
            // both arrive at the box below.
            try {
                if (self->m_writer->exportFile(*copy, path, manager->signalFlowSim(), false, &reason)) {
                    OstGui::reportExported(
                        self, ExportVt9GroupBox::tr("VT9 FIR Exported"),
                        ExportVt9GroupBox::tr("The VT9 FIR data was written to \"%1\".").arg(path));
                    // Success leaves here, so the code after the branches handles failures only.
                    return;
                }
            } catch (const std::exception &e) {
                reason = QString::fromUtf8(e.what());
            }
        }
        qWarning().noquote() << "VT9 plain-text export to" << path << "failed:" << reason;
        OstGui::userDialogs().messageBox(QMessageBox::Critical, self, tr("VT9 Export Failed"), reason);
    });
}
