/*
 * Joins a file browser and a preset list through one state value. Highlighting a file replaces the
 * opened source, then updateState derives the state from it and sets the list, its preselection,
 * the message and the browser's button to match. Accepting or rejecting in the browser closes the
 * whole dialog. The source and its list live no longer than the dialog, so a caller reads the
 * chosen ids and uses the source before destroying it.
 */
#include "ui/designer/presetimportdialog.h"

#include "core/preset/dpreset.h"
#include "logic/designer/designerprojectfile.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "ui/designer/presetmanager.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

QSet<int> collectMeasurementIds(const QSet<int> &presetIds, const QSet<int> &initial,
                                const Tav::PresetListSqlModel *model)
{
    QSet<int> ids = initial;
    if (!model)
        return ids;
    for (int presetId : presetIds) {
        const int row = model->rowOfId(presetId);
        // An id the model does not know, or a row without a cached preset, adds nothing. With
        // initial ids {3} and presets that use 3 and 7, the result is {3, 7}.
        if (row < 0)
            continue;
        if (const Ost::DPreset *preset = model->cachedPreset(row))
            ids.unite(PresetManager::measurementIdsOfPreset(*preset));
    }
    return ids;
}

PresetImportDialog::PresetImportDialog(const Ost::DeviceConfigRepo *repository, int currentDeviceTypeId,
                                       const QString &startFolder, QWidget *parent)
    : QDialog(parent), m_repository(repository), m_currentDeviceTypeId(currentDeviceTypeId)
{
    setWindowTitle(tr("Import Presets from Project..."));
    qDebug() << "Starting in directory" << startFolder;

    m_browser = new QFileDialog(this, QString(), startFolder);
    // A native file dialog is a window of the platform and could not be placed in this layout, nor
    // would its button box be found by updateState.
    m_browser->setOption(QFileDialog::DontUseNativeDialog, true);
    // QString::arg fills the lowest numbered marker present, here %2, which gives *.kyrp.
    m_browser->setNameFilter(tr("Designer Project File (*.%2)").arg(QStringLiteral("kyrp")));
    m_browser->setLabelText(QFileDialog::Accept, tr("Import Presets"));
    // Without the dialog window flag the browser is laid out as a plain child instead of opening
    // as a window of its own.
    m_browser->setWindowFlags(Qt::Widget);

    m_info = new QLabel(this);
    m_info->setWordWrap(true);
    m_info->setFixedWidth(150);
    m_presetList = new QListView(this);
    m_presetList->setSelectionMode(QAbstractItemView::MultiSelection);
    m_presetList->setFixedWidth(150);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(9, 9, 9, 9);
    right->setSizeConstraint(QLayout::SetFixedSize);
    right->addWidget(m_info);
    right->addWidget(m_presetList);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    layout->addWidget(line);
    layout->addLayout(right);

    connect(m_browser, &QDialog::accepted, this, &QDialog::accept);
    connect(m_browser, &QDialog::rejected, this, &QDialog::reject);
    connect(m_browser, &QFileDialog::currentChanged, this, &PresetImportDialog::onCurrentFileChanged);

    // No source is open yet, so this first call shows the request to select a file and hides the
    // list.
    updateState();
    setMinimumSize(640, 480);
}

PresetImportDialog::~PresetImportDialog()
{
    // The list view must let go of the source's model before the source goes.
    m_presetList->setModel(nullptr);
}

void PresetImportDialog::onCurrentFileChanged(const QString &path)
{
    // The order matters as in the destructor: the view drops the old source's model before the
    // reset destroys that source.
    m_presetList->setModel(nullptr);
    m_source.reset();
    // A folder can carry a project file's name, and the browser reports highlighted folders too,
    // so those are kept from being opened.
    if (Tav::isDesignerProjectFileName(path) && !QFileInfo(path).isDir())
        m_source = Tav::DbManager::openReadOnly(m_repository, path);
    updateState();
}

PresetImportDialog::ImportState PresetImportDialog::computeState() const
{
    // The tests build on each other: the settings are read only from a source that exists and
    // whose file state is Okay.
    if (!m_source)
        return NoProjectFile;
    const int fileState = m_source->fileState();
    if (fileState == Tav::DbManager::CannotOpen)
        return CannotOpen;
    if (fileState != Tav::DbManager::Okay)
        return NotReadable;
    const int sourceType = Tav::projectDeviceTypeId(m_source->projectSettings());
    // Equality comes before the family test, so a project of the same type gets the plain import
    // message and not the one about conversion.
    if (sourceType == m_currentDeviceTypeId)
        return SameType;
    if (Tav::sameDeviceFamily(sourceType, m_currentDeviceTypeId))
        return SameFamily;
    return OtherFamily;
}

void PresetImportDialog::updateState()
{
    m_state = computeState();
    const bool importable = m_state == SameFamily || m_state == SameType;
    // Relies on the order of the enum values: OtherFamily and those above it show the list. For
    // OtherFamily it is shown disabled and without a model.
    const bool listShown = m_state >= OtherFamily;
    const bool headings = m_state == OtherFamily || m_state == SameFamily;

    // The view gets its selection model together with the model, so the preselection below has to
    // come after this line.
    m_presetList->setModel(importable ? m_source->presetListModel() : nullptr);
    if (importable) {
        // Only the shown column: a click toggles that column alone, so it alone says what is chosen.
        m_presetList->setModelColumn(Tav::PresetListSqlModel::nameColumn);
        QAbstractItemModel *model = m_presetList->model();
        const int rows = model->rowCount();
        // An empty list would give the range a last row of -1. With four rows, rows 0 to 3 start
        // out selected.
        if (rows > 0)
            m_presetList->selectionModel()->select(
                QItemSelection(model->index(0, Tav::PresetListSqlModel::nameColumn),
                               model->index(rows - 1, Tav::PresetListSqlModel::nameColumn)),
                QItemSelectionModel::Select);
    }
    m_presetList->setVisible(listShown);
    m_presetList->setEnabled(importable);

    // Indexed by the ImportState value, so the entries must keep the order of the enum: state 4,
    // SameFamily, picks the fifth text. The macro only marks the texts for translation; tr looks
    // them up below.
    static const char *const messages[] = {
        QT_TR_NOOP("Please select a Designer Project File to the left."),
        QT_TR_NOOP("I cannot open this file."),
        QT_TR_NOOP("This file is not in a format that I can read."),
        QT_TR_NOOP(
            "Presets cannot be imported from this project, as it belongs to an incompatible device type"),
        QT_TR_NOOP("Selected presets will on import be converted."),
        QT_TR_NOOP("The presets selected below will be imported:")};
    QString text;
    if (headings) {
        // Headings are shown for two states that computeState returns only with a source, so the
        // pointer is not null here.
        Tav::ProjectSettings *settings = m_source->projectSettings();
        const QString sourceName =
            settings ? Tav::deviceTypeName(settings->deviceTypeId()) : QStringLiteral("-");
        text += tr("<h3>Current Project Type</h3>%1").arg(Tav::deviceTypeName(m_currentDeviceTypeId));
        text += tr("<h3>Selected Project Type</h3>%1").arg(sourceName);
    }
    text += QStringLiteral("<p>%1</p>").arg(tr(messages[m_state]));
    m_info->setText(text);

    // After the browser's own update of its Open button.
    QPointer<QFileDialog> browser = m_browser;
    // The zero timer runs once control is back in the event loop. The browser may be gone by then,
    // which the guarded pointer shows.
    QTimer::singleShot(0, this, [browser, importable] {
        if (!browser)
            return;
        if (auto *box = browser->findChild<QDialogButtonBox *>())
            if (QPushButton *open = box->button(QDialogButtonBox::Open))
                open->setEnabled(importable);
    });
}

QString PresetImportDialog::selectedFile() const
{
    const QStringList files = m_browser->selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QSet<int> PresetImportDialog::selectedPresetIds() const
{
    QSet<int> ids;
    // In the states that do not allow an import the view has no model, the cast gives null and the
    // result is empty.
    const auto *list = qobject_cast<const Tav::PresetListSqlModel *>(m_presetList->model());
    if (!list || !m_presetList->selectionModel())
        return ids;
    const QItemSelectionModel *selection = m_presetList->selectionModel();
    // Tests the one column that the preselection and the clicks act on. The ids go into a set, so
    // the order of the rows is not kept.
    for (int row = 0; row < list->rowCount(); ++row)
        if (selection->isSelected(list->index(row, m_presetList->modelColumn())))
            ids.insert(list->idAt(row));
    return ids;
}
