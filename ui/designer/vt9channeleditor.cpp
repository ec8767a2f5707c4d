/*
 * Edits the output map of a VT9 preset and exports the working preset's FIR data. Vt9ChannelEditor
 * ties one combo box per channel to device/output-map through a UiPresetConnector and refills the
 * boxes when the preset or the device's structure changes. ExportVt9GroupBox embeds that editor
 * and, on a click, asks for a file, has the working preset saved and then exports the stored copy,
 * so the file matches what the project holds.
 */
#include "ui/designer/vt9channeleditor.h"

#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "ui/designer/vt9firwriter.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/userdialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

constexpr int channelCount = 4;

QString trVt9(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

Vt9ChannelEditor::Vt9ChannelEditor(Ost::DPreset *preset, QWidget *parent)
    : QWidget(parent), m_preset(preset), m_connector(new UiPresetConnector(preset))
{
    m_connector->setParent(this);
    setWindowTitle(trVt9("Vt9ChannelEditor", "Form"));
    resize(221, 116);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // The addresses bound below are relative to this one: output-map[n] means
    // device/output-map[n].
    m_connector->setBaseAddress(Ost::TIAddr{"device"});
    for (int n = 0; n < channelCount; ++n) {
        auto *box = new QComboBox(this);
        box->setObjectName(QStringLiteral("ch%1Box").arg(n + 1));
        auto *label = new QLabel(trVt9("Vt9ChannelEditor", "→ VT9 Channel %1").arg(n + 1), this);
        grid->addWidget(box, n, 1);
        grid->addWidget(label, n, 2);
        m_boxes.append(box);
        m_connector->bind(box, Ost::TIAddr{"output-map", n});
        // The box has "Default" at index 0, the preset stores -1 for it, so the two differ by one:
        // "Out 3" is index 3 and stored as 2. qMax keeps the index -1 of a box without selection
        // at -1 instead of -2.
        m_connector->setValueConverters(
            box, [](const QVariant &index) { return QVariant(qMax(index.toInt() - 1, -1)); },
            [](const QVariant &value) { return QVariant(value.toInt() + 1); });
    }
    connect(preset, &Ost::DPreset::presetChanged, this, &Vt9ChannelEditor::refill);
    connect(
        preset, &Ost::DPreset::structureChanged, this,
        [this](const Ost::TIAddr &parentAddr) {
            // Only children added to or removed from the device itself can change the number of
            // outputs. The direct connection refills the boxes before the emitting code goes on.
            if (parentAddr == Ost::TIAddr{"device"})
                refill();
        },
        Qt::DirectConnection);
}

Vt9ChannelEditor::~Vt9ChannelEditor() = default;

void Vt9ChannelEditor::refill()
{
    const int outputs = m_preset->childCount(Ost::TIAddr{"device"}, QStringLiteral("output"));
    for (QComboBox *box : qAsConst(m_boxes)) {
        // Clearing and filling changes the current index; unblocked, those changes would be
        // signalled as if the user had made a choice.
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(trVt9("Vt9ChannelEditor", "Default"));
        for (int i = 0; i < outputs; ++i)
            box->addItem(trVt9("Vt9ChannelEditor", "Out %1").arg(i + 1));
    }
    // Clearing lost the selection, so it is read back from the preset once all boxes have their
    // entries again.
    m_connector->reload();
}

ExportVt9GroupBox::ExportVt9GroupBox(AbstractPresetManager *presetManager, QWidget *parent)
    : QGroupBox(trVt9("ExportVt9GroupBox", "VT9"), parent), m_presetManager(presetManager),
      m_writer(std::make_unique<Vt9FirWriter>())
{
    auto *layout = new QVBoxLayout(this);
    m_editor = new Vt9ChannelEditor(presetManager->workingPreset(), this);
    m_export = new QPushButton(trVt9("ExportVt9GroupBox", "Export VT9 FIR"), this);
    m_plainExport = new QPushButton(trVt9("ExportVt9GroupBox", "Export VT9 FIR (plain text)"), this);
    layout->addWidget(m_editor);
    layout->addWidget(m_export);
    layout->addWidget(m_plainExport);
    connect(m_export, &QPushButton::clicked, this, [this] { exportFir(true); });
    connect(m_plainExport, &QPushButton::clicked, this, [this] { exportFir(false); });
}

ExportVt9GroupBox::~ExportVt9GroupBox() = default;

// Everything after the file dialog runs in a callback once the working preset is saved. Both
// buttons end here and differ only in encipher.
void ExportVt9GroupBox::exportFir(bool encipher)
{
    const QString start =
        QSettings()
            .value(QLatin1String(exportPathKey),
                   QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .toString();
    const QString path = getSaveFileNameWithSuffix(this, trVt9("ExportVt9GroupBox", "Export vt9 XML..."), start,
                                                   trVt9("ExportVt9GroupBox", "VT9 FIR XML (*.xml)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // Stored before the export is tried, so the next dialog starts here even if this one fails.
    OstGui::storeSetting(QLatin1String(exportPathKey), path);
    // The box may be deleted before the callback runs; the pointer is then null and the callback
    // does nothing.
    QPointer<ExportVt9GroupBox> self(this);
    m_presetManager->afterWorkingPresetSaved([self, path, encipher] {
        if (!self)
            return;
        AbstractPresetManager *manager = self->m_presetManager;
        const Kyr::PresetAddr addr = manager->workingPresetAddr();
        // A working preset from another list has no row of its own in the project.
        if (addr.source != nullptr || addr.row < 0)
            return;
        const std::unique_ptr<Ost::DPreset> copy = manager->presetList()->presetAt(addr.row, true);
        QString reason;
        // A missing copy and a failed export both fall through to the message box with their
        // reason; success returns before it.
        if (!copy)
            reason = trVt9("ExportVt9GroupBox", "The stored preset could not be read.");
        else if (self->m_writer->exportFile(*copy, path, manager->signalFlowSim(), encipher, &reason)) {
            OstGui::reportExported(
                self, trVt9("ExportVt9GroupBox", "VT9 FIR Exported"),
                trVt9("ExportVt9GroupBox", "The VT9 FIR data was written to \"%1\".").arg(path));
            return;
        }
        OstGui::userDialogs().messageBox(QMessageBox::Critical, self,
                                         trVt9("ExportVt9GroupBox", "VT9 Export Failed"), reason);
    });
}
