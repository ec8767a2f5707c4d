/*
 * Builds the side panel that shows and edits the open project's device type, hardware requirement,
 * vendor, model, bridging mode and list of presets. User edits go through the settings object or
 * the preset manager, and their change signals lead back to refresh methods that fill the widgets
 * under signal blockers, so that showing a value does not store it again. A new preset begins as
 * an unsaved last row of the list model and becomes a stored one only when its name editor
 * commits. While that row is being set up or stored, m_adding tells the selection handler that a
 * change of current row is not a cancelled name. When a write fails, the panel goes back to the
 * stored state and shows a message box afterwards.
 */
#include "ui/designer/presetoverviewwidget.h"

#include "core/preset/dpreset.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/vendortable.h"
#include "ui/designer/devicetypeselector.h"
#include "ui/designer/guardedaction.h"
#include "ui/designer/kyrpresetlistview.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/projectmanagementui.h"
#include "ui/kit/uiconstants.h"
#include "ui/kit/userdialogs.h"

#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlError>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString vendorColumn = QStringLiteral("vendor_id");
const QString modelIdColumn = QStringLiteral("model_id");

// Types in this list get no bridging box at all. Any type not listed, even one fillBridgingModeBox
// has no case for, gets at least the two default entries.
bool hasBridgingChoice(int type)
{
    static const QList<int> without{140, 146, 141, 147, 142, 148, 130, 131, 134, 64, 138, 176, 65, 135, 154};
    return !without.contains(type);
}

bool hasModelFields(int type)
{
    return type != 134 && type != 64;
}

// 255 is the value behind the "NOT SET" entry. Both ids lock the model id field, and choosing
// either resets the model id to the vendor's default.
bool isGenericVendor(int vendor)
{
    return vendor == 255 || vendor == 1;
}

// The panel stores a committed name itself (a new row needs the working preset with it), so the view's own
// write into the model, which would stay pending in the row's edit buffer, is left out.
class PresetNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Left empty on purpose: the delegate's commitData signal still fires, and onEditingFinished
    // reads the text straight from the editor.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
};

} // namespace

PresetOverviewWidget::PresetOverviewWidget(PresetManager *presetManager, Tav::ProjectSettings *settings,
                                           const Tav::VendorTable *vendors,
                                           ProjectManagementUI *projectManagement, QWidget *parent)
    : QWidget(parent), m_presetManager(presetManager), m_settings(settings),
      m_presets(presetManager->presetList()), m_vendors(vendors), m_projectManagement(projectManagement),
      m_modelIdTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("PresetOverviewWidget"));
    resize(250, 498);
    setMinimumSize(250, 220);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *vbox = new QVBoxLayout(this);
    vbox->setObjectName(QStringLiteral("vboxLayout"));
    const QMargins m = vbox->contentsMargins();
    vbox->setContentsMargins(6, m.top(), 6, m.bottom());

    m_deviceTypeSelector = new DeviceTypeSelector(this);
    m_deviceTypeSelector->setObjectName(QStringLiteral("deviceTypeSelector"));
    m_deviceTypeSelector->setToolTip(tr("Device Type"));
    vbox->addWidget(m_deviceTypeSelector);

    m_hardwareVersionBox = new QComboBox(this);
    m_hardwareVersionBox->setObjectName(QStringLiteral("hardwareVersionBox"));
    m_hardwareVersionBox->addItems({tr("Any DSP Version"), tr("Requires DSP v4")});
    m_hardwareVersionBox->setToolTip(tr("Required Hardware Version"));
    vbox->addWidget(m_hardwareVersionBox);

    // Vendor, model id and model name share this container, so that one setVisible call hides them
    // together for types without model fields.
    m_modelUi = new QWidget(this);
    m_modelUi->setObjectName(QStringLiteral("modelUi"));
    auto *form = new QFormLayout(m_modelUi);
    form->setObjectName(QStringLiteral("formLayout_2"));
    form->setContentsMargins(0, 0, 0, 0);
    m_vendorLabel = new QLabel(tr("Vendor"), m_modelUi);
    m_vendorLabel->setObjectName(QStringLiteral("vendorLabel"));
    m_vendorBox = new QComboBox(m_modelUi);
    m_vendorBox->setObjectName(QStringLiteral("vendorComboBox"));
    form->addRow(m_vendorLabel, m_vendorBox);
    m_idLabel = new QLabel(tr("Model Id"), m_modelUi);
    m_idLabel->setObjectName(QStringLiteral("idLabel"));
    m_modelIdBox = new QSpinBox(m_modelUi);
    m_modelIdBox->setObjectName(QStringLiteral("modelIdSpinBox"));
    // A stored id of 0 would be shown as 1, because the spin box clamps to its range.
    m_modelIdBox->setRange(1, 0xffff);
    m_modelIdBox->setDisplayIntegerBase(16);
    m_modelIdBox->setPrefix(QStringLiteral("0x"));
    m_modelIdBox->setToolTip(tr("Vendor Id : Type Id : Product Id"));
    form->addRow(m_idLabel, m_modelIdBox);
    m_modelLabel = new QLabel(tr("Model Name"), m_modelUi);
    m_modelLabel->setObjectName(QStringLiteral("modelLabel"));
    m_modelNameEdit = new QLineEdit(m_modelUi);
    m_modelNameEdit->setObjectName(QStringLiteral("modelNameEdit"));
    m_modelNameEdit->setMaxLength(23);
    m_modelNameEdit->setToolTip(tr("Name of the product"));
    m_modelNameEdit->setPlaceholderText(tr("Enter a name here"));
    form->addRow(m_modelLabel, m_modelNameEdit);
    vbox->addWidget(m_modelUi);

    m_bridgingModeBox = new QComboBox(this);
    m_bridgingModeBox->setObjectName(QStringLiteral("bridgingModeBox"));
    m_bridgingModeBox->setToolTip(tr("Bridging Mode"));
    vbox->addWidget(m_bridgingModeBox);

    m_presetList = new KyrPresetListView(this);
    m_presetList->setObjectName(QStringLiteral("presetList"));
    vbox->addWidget(m_presetList);

    m_newButton = new QPushButton(QIcon(QStringLiteral(":/resources/mono/plus32.png")), tr("New"), this);
    m_newButton->setObjectName(QStringLiteral("newButton"));
    vbox->addWidget(m_newButton);

    m_deviceTypeSelector->setup(m_presetManager, m_projectManagement);
    // Must come before the commitData connection below, which is made to whichever delegate the
    // list holds at that moment.
    m_presetList->setItemDelegate(new PresetNameDelegate(m_presetList));
    m_presetList->setModel(m_presets);
    m_presetList->setModelColumn(Tav::PresetListSqlModel::nameColumn);

    auto *newMenu = new QMenu(m_newButton);
    QAction *defaultAction =
        newMenu->addAction(QIcon(QStringLiteral("://resources/mono/paperplus32.png")), tr("Default Preset"));
    connect(defaultAction, &QAction::triggered, this, &PresetOverviewWidget::onDefaultPreset);
    m_cloneAction = newMenu->addAction(QIcon(QStringLiteral("://resources/mono/linedpaperplus32.png")),
                                       tr("Clone Current Preset"));
    connect(m_cloneAction, &QAction::triggered, this, &PresetOverviewWidget::onCloneCurrentPreset);
    m_newButton->setMenu(newMenu);

    m_modelIdTimer->setSingleShot(true);
    // Each change of the model id restarts this timer, so stepping quickly through values leads to
    // one write, 90 ms after the last change.
    m_modelIdTimer->setInterval(90);

    connect(m_modelIdBox, QOverload<int>::of(&QSpinBox::valueChanged), m_modelIdTimer,
            QOverload<>::of(&QTimer::start));
    connect(m_modelIdTimer, &QTimer::timeout, this, &PresetOverviewWidget::onModelIdTimeout);
    connect(m_modelNameEdit, &QLineEdit::editingFinished, this, &PresetOverviewWidget::onModelNameEdited);
    connect(m_vendorBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PresetOverviewWidget::onVendorChanged);
    connect(m_presetList, &KyrPresetListView::sigCurrentChanged, this,
            [this](const QModelIndex &current) { onCurrentPresetChanged(current); });
    connect(m_presetList->itemDelegate(), &QAbstractItemDelegate::commitData, this,
            &PresetOverviewWidget::onEditingFinished);
    connect(m_presetList, &KyrPresetListView::deleteRequested, this,
            &PresetOverviewWidget::onDeleteRequested);
    connect(m_presetList, &KyrPresetListView::presetSwapRequested, this,
            &PresetOverviewWidget::onPresetSwapRequested);
    connect(m_bridgingModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PresetOverviewWidget::onBridgingModeChanged);
    connect(m_hardwareVersionBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PresetOverviewWidget::onHardwareVersionChanged);
    connect(m_presetManager, &PresetManager::projectLoaded, this, &PresetOverviewWidget::onProjectLoaded);
    connect(m_presetManager, &PresetManager::workingPresetAddrChanged, this,
            &PresetOverviewWidget::onWorkingPresetAddrChanged);
    connect(m_presetManager, &PresetManager::finishedImportingPresets, this,
            &PresetOverviewWidget::onImportFinished);
    connect(m_presetManager, &PresetManager::deviceTypeChanged, this,
            &PresetOverviewWidget::onDeviceTypeChanged);
    connect(m_settings, &Tav::ProjectSettings::somethingChanged, this,
            &PresetOverviewWidget::onSettingChanged);

    // The connections already exist here, so the first selection can reach the handlers. Filling
    // the boxes is silent because those methods block signals themselves.
    m_presetList->selectRow(0);
    fillVendorBox();
    checkSelection();
    fillBridgingModeBox();
    updateHardwareVersionBox();
    // Runs before refreshModelFields because it may reset the stored vendor to 255, which the
    // fields then have to show.
    updateModelFieldVisibility();
    refreshModelFields();
}

PresetOverviewWidget::~PresetOverviewWidget()
{
    // The children die after this part of the object: their last signals must not reach it.
    const QList<QObject *> children = findChildren<QObject *>();
    // findChildren searches recursively, so the fields nested in m_modelUi and the delegate owned
    // by the list are covered too.
    for (QObject *child : children)
        disconnect(child, nullptr, this, nullptr);
}

// Returns -1 when the list has no current row, which is the case while the working preset comes
// from another source.
int PresetOverviewWidget::currentRow() const
{
    const QModelIndex current = m_presetList->currentIndex();
    return current.isValid() ? current.row() : -1;
}

int PresetOverviewWidget::deviceType() const
{
    return m_presetManager->deviceTypeId();
}

// Adding presets.

void PresetOverviewWidget::onDefaultPreset()
{
    // The current working preset is saved first, because the new row takes over as the working
    // one. The reset comes after addPendingRow, so it is not applied while the earlier preset is
    // still the working one.
    m_presetManager->afterWorkingPresetSaved([this] {
        m_adding = true;
        addPendingRow();
        m_presetManager->resetWorkingPresetToDefault();
        m_adding = false;
    });
}

void PresetOverviewWidget::onCloneCurrentPreset()
{
    // The working preset stays as it is and becomes the new row's content.
    m_presetManager->afterWorkingPresetSaved([this] {
        m_adding = true;
        addPendingRow();
        m_adding = false;
    });
}

// Appends the unsaved row, makes it current and opens its name editor. Committing the name leads
// to onEditingFinished, which stores the row; leaving it without a commit is handled in
// onCurrentPresetChanged. Callers set m_adding around this call.
void PresetOverviewWidget::addPendingRow()
{
    // Has to be read before the current index moves, since that changes the working address. Both
    // ways of giving up the new row return to this address.
    m_addrBeforeAdding = m_presetManager->workingPresetAddr();
    m_presets->appendEmptyRow();
    const QModelIndex last = m_presets->index(m_presets->rowCount() - 1, Tav::PresetListSqlModel::nameColumn);
    m_presetList->setCurrentIndex(last);
    m_presetList->edit(last);
}

// Handles two cases with one signal. If the model has an unsaved row and the last row is current,
// the text names a new preset, which is inserted with the working preset as its content; otherwise
// the text renames the current row. With four stored presets, the unsaved row is row 4 of 5.
void PresetOverviewWidget::onEditingFinished(QWidget *editor)
{
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    const QString text = lineEdit ? lineEdit->text() : QString();
    const int row = currentRow();
    if (m_presets->isModified() && row == m_presets->rowCount() - 1) {
        // Inserting and reading the list again can move the current row, which must not be taken
        // for a cancelled name while the preset is being stored.
        m_adding = true;
        QString name = text.trimmed();
        // Only new presets are trimmed and given a substitute name. A rename passes the text on
        // exactly as typed.
        if (name.isEmpty())
            name = tr("<Unnamed Preset>");
        if (!m_presets->insertPreset(name, *m_presetManager->workingPreset())) {
            const QSqlError error = m_presets->lastError();
            qCritical() << "onEditingFinished: setRecord failed:" << error.text();
            // Cleared before the row is dropped, so that the selection changes in dropPendingRow
            // are handled as ordinary ones.
            m_adding = false;
            dropPendingRow();
            reportFailure(tr("Adding Failed"),
                          m_presetManager->writeFailureText(tr("The new preset \"%1\"").arg(name), error));
            return;
        }
        // A failure here is reported but does not undo anything: the preset is already stored, so
        // the method goes on and still notes the list as edited.
        if (!m_presets->select()) {
            const QString error = m_presets->lastError().text();
            qCritical() << "onEditingFinished: select failed:" << error;
            reportFailure(tr("Reading Failed"),
                          tr("The new preset \"%1\" was stored, but the list of presets could not be read "
                             "again: %2")
                              .arg(name, error));
        }
        // Selected again because reading the list anew can lose the current row. m_adding stays
        // set until this is done.
        m_presetList->selectRow(row);
        m_adding = false;
        m_presetManager->notePresetListEdited();
        return;
    }
    // Compared before the write, since nameAt could return the new name afterwards. Committing an
    // unchanged name therefore does not count as an edit of the list.
    const bool renamed = text != m_presets->nameAt(row);
    if (!m_presets->setNameAt(row, text)) {
        const QSqlError error = m_presets->lastError();
        qCritical() << "Setting name in database failed:" << error.text();
        reportFailure(tr("Renaming Failed"), m_presetManager->writeFailureText(
                                                 tr("The new name \"%1\" of the preset").arg(text), error));
    } else if (renamed) {
        m_presetManager->notePresetListEdited();
    }
}

void PresetOverviewWidget::dropPendingRow()
{
    // What was working before the row was added is working again; it was stored before the row came.
    const Kyr::PresetAddr previous = m_addrBeforeAdding;
    // The address goes back before the row is removed, so the working preset does not point at a
    // row that no longer exists.
    m_presetManager->setWorkingPresetAddr(previous);
    m_presets->revertAll();
    m_presets->clearModified();
    // An address with a source does not belong to this list, and a negative row means there was
    // none, so in both cases nothing is selected.
    if (!previous.source && previous.row >= 0)
        m_presetList->selectRow(previous.row);
    checkSelection();
}

// The texts are captured by value because the caller has returned by the time the box opens.
// Passing this as the context drops the message if the panel is destroyed first.
void PresetOverviewWidget::reportFailure(const QString &title, const QString &text)
{
    // Shown once the committing editor has closed: a box that takes its focus would make it commit again.
    QTimer::singleShot(0, this, [this, title, text] {
        OstGui::userDialogs().messageBox(QMessageBox::Critical, this, title, text);
    });
}

// Selection and list requests.

void PresetOverviewWidget::onCurrentPresetChanged(const QModelIndex &current)
{
    const int pendingRow = m_presets->rowCount() - 1;
    // Worked out before the working address is changed below, because the test depends on the old
    // address.
    const bool pending = m_presets->isModified() && m_presetManager->workingPresetAddr().row == pendingRow;
    if (pending && !m_adding && current.row() != pendingRow) {
        // The new row's name was cancelled and the row goes: what was working before stays working.
        const Kyr::PresetAddr previous = m_addrBeforeAdding;
        m_presetManager->setWorkingPresetAddr(previous);
        m_presets->clearModified();
        if (!previous.source && previous.row >= 0 && previous.row != current.row())
            m_presetList->selectRow(previous.row);
        checkSelection();
        return;
    }
    // A null source marks the address as a row of this project's list.
    m_presetManager->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, current.row()}, m_adding);
    if (pending)
        m_presets->clearModified();
    checkSelection();
}

// Keeps the same preset selected after a deletion. With row 3 current, deleting row 1 selects row
// 2, where that preset has moved, and deleting row 4 leaves row 3. Deleting the current row
// selects the one above it, or row 0 at the top.
void PresetOverviewWidget::onDeleteRequested(int row)
{
    // Taken before the removal, which may itself change the current row.
    int c = currentRow();
    if (!m_presetManager->removePreset(row)) {
        // The list was read again: the row that was current is current again.
        m_presetList->selectRow(c);
        checkSelection();
        return;
    }
    if (row <= c)
        c = std::max(c - 1, 0);
    m_presetList->selectRow(c);
    checkSelection();
}

void PresetOverviewWidget::onPresetSwapRequested(int a, int b)
{
    const int c = currentRow();
    // The swap may wait for the working preset's write; the selection follows once it ran.
    const QPointer<PresetOverviewWidget> self(this);
    m_presetManager->movePreset(a, b, [self, a, b, c](bool moved) {
        // The callback may run after the panel is gone, so the guarded pointer is checked before
        // any member is used.
        if (!self)
            return;
        // The selection follows the preset, not the position. Swapping rows 2 and 3 with row 2
        // current selects row 3, and the reverse; any other current row stays, as it does when the
        // move failed.
        self->m_presetList->selectRow(!moved ? c : c == a ? b : c == b ? a : c);
        self->checkSelection();
    });
}

void PresetOverviewWidget::checkSelection()
{
    if (!m_presetList->currentIndex().isValid())
        qCritical() << "No reference preset selected. The UI state may be inconsistent.";
}

void PresetOverviewWidget::onWorkingPresetAddrChanged(const Kyr::PresetAddr &addr)
{
    // Cloning is offered only while the working preset is a row of this list.
    m_cloneAction->setEnabled(addr.source == nullptr);
    if (addr.source)
        m_presetList->setCurrentIndex(QModelIndex());
    else if (addr.row != currentRow())
        m_presetList->selectRow(addr.row);
}

void PresetOverviewWidget::onImportFinished()
{
    const Kyr::PresetAddr addr = m_presetManager->workingPresetAddr();
    if (!addr.source)
        m_presetList->setCurrentIndex(m_presets->index(addr.row, Tav::PresetListSqlModel::nameColumn));
}

// Project and device type.

void PresetOverviewWidget::onProjectLoaded()
{
    m_presetList->selectRow(0);
    fillBridgingModeBox();
    refreshModelFields();
    updateHardwareVersionBox();
}

// The type digits in the model id prefix are not renewed here but by refreshModelFields, which
// onSettingChanged calls for the device_type_id column.
void PresetOverviewWidget::onDeviceTypeChanged()
{
    fillBridgingModeBox();
    updateHardwareVersionBox();
    updateModelFieldVisibility();
}

void PresetOverviewWidget::onSettingChanged(const QString &column)
{
    if (column == vendorColumn || column == QLatin1String("device_type_id") || column == modelIdColumn)
        refreshModelFields();
}

void PresetOverviewWidget::updateHardwareVersionBox()
{
    const bool shown = Tav::supportsHwFeatures(deviceType());
    m_hardwareVersionBox->setVisible(shown);
    if (!shown)
        return;
    const QSignalBlocker blocker(m_hardwareVersionBox);
    // Index 1 stands for bit 0x100 being set. The blocker keeps this from being stored as a user's
    // choice.
    m_hardwareVersionBox->setCurrentIndex((m_settings->requiredHwFeatures() & 0x100) ? 1 : 0);
}

void PresetOverviewWidget::onHardwareVersionChanged(int index)
{
    // Going through unsigned keeps the value to 32 bits, so a negative number does not fill the
    // upper half of the 64-bit value with ones. Only bit 0x100 changes below: 0x005 becomes 0x105
    // for index 1, and 0x105 becomes 0x005 for index 0.
    qulonglong features = qulonglong(unsigned(m_settings->requiredHwFeatures()));
    if (index == 1)
        features |= 0x100u;
    else
        features &= ~qulonglong(0x100u);
    if (!storeSetting(QStringLiteral("required_hw_features"), features))
        return;
    // Reached only once the dropped requirement has been stored. Adding the requirement does not
    // start a repair.
    if (index == 0)
        m_presetManager->repairAll();
}

// Vendor and model.

void PresetOverviewWidget::fillVendorBox()
{
    // Clearing and filling move the current index, which would otherwise run onVendorChanged and
    // overwrite the stored vendor.
    const QSignalBlocker blocker(m_vendorBox);
    m_vendorBox->clear();
    // Stays the only entry when there is no vendor table. Each entry carries its vendor id as
    // data, and lookups go by that id rather than by position.
    m_vendorBox->addItem(tr("NOT SET"), 255);
    m_vendorBox->setItemData(0, OstGui::modelIdWarningColour(), Qt::ForegroundRole);
    if (m_vendors) {
        for (auto it = m_vendors->names.cbegin(); it != m_vendors->names.cend(); ++it)
            m_vendorBox->addItem(Tav::vendorName(m_vendors, it.key()), int(it.key()));
    }
    m_vendorBox->setCurrentIndex(m_vendorBox->findData(m_settings->vendorId()));
}

void PresetOverviewWidget::onVendorChanged()
{
    // Read before anything is stored: a change of model_id can lead to refreshModelFields, which
    // sets the box back to the vendor still in the settings.
    const quint8 v = quint8(m_vendorBox->currentData().toUInt());
    const bool packet = m_presetManager->presetTypeId() == 4000;
    // The model id is written first, so if that fails the vendor is left as it was. For preset
    // type 4000 the id follows every vendor change; otherwise only a generic vendor resets it.
    if ((isGenericVendor(v) || packet) && !storeSetting(modelIdColumn, int(Tav::defaultModelIdForVendor(v))))
        return;
    if (!storeSetting(vendorColumn, int(v)))
        return;
    if (packet)
        m_presetManager->repairAll();
}

void PresetOverviewWidget::onModelIdTimeout()
{
    storeSetting(modelIdColumn, m_modelIdBox->value());
}

void PresetOverviewWidget::onModelNameEdited()
{
    storeSetting(QStringLiteral("model_name"), m_modelNameEdit->text());
}

// Common path for the edits made in the fields. It returns false after a failed write, having put
// the stored values back into the widgets and queued a message, so callers need only stop.
bool PresetOverviewWidget::storeSetting(const QString &column, const QVariant &value)
{
    if (m_settings->setValue(column, value))
        return true;
    // The fields show what is stored again.
    refreshModelFields();
    updateHardwareVersionBox();
    reportFailure(tr("Saving Failed"),
                  m_presetManager->writeFailureText(tr("The project setting"), m_settings->lastError()));
    return false;
}

void PresetOverviewWidget::updateModelFieldVisibility()
{
    const int type = deviceType();
    const bool fields = hasModelFields(type);
    m_modelUi->setVisible(fields);
    // A type without model fields must not keep a vendor that the user can no longer see or
    // change, so the stored one is set to 255.
    if (!fields && m_settings->hasVendorId())
        m_settings->setValue(vendorColumn, 255);
    const bool packet = m_presetManager->presetTypeId() == 4000;
    // With preset type 4000 the id cannot be edited by hand; onVendorChanged sets it along with
    // the vendor.
    m_modelIdBox->setVisible(!packet);
    m_idLabel->setVisible(!packet);
    m_modelLabel->setText(packet ? tr("Packet Name") : tr("Model Name"));
}

void PresetOverviewWidget::refreshModelFields()
{
    // Drops a model id write that is still waiting, so the timer does not store a value after the
    // box has been reloaded from the settings.
    m_modelIdTimer->stop();
    {
        const QSignalBlocker blocker(m_modelIdBox);
        m_modelIdBox->setValue(m_settings->modelId());
        // Needs the value set just above, because the zeros in the prefix depend on how many
        // digits the box shows.
        updateModelIdPresentation();
    }
    {
        const QSignalBlocker blocker(m_modelNameEdit);
        m_modelNameEdit->setText(m_settings->modelName());
    }
    const int vendor = m_settings->vendorId();
    {
        const QSignalBlocker blocker(m_vendorBox);
        m_vendorBox->setCurrentIndex(m_vendorBox->findData(vendor));
    }
    // The warning style stays until a vendor below 255 is stored.
    m_vendorBox->setStyleSheet(
        m_settings->hasVendorId() && vendor < 255 ? QString() : OstGui::modelIdWarningStyleSheet());
}

// Puts vendor, type and leading zeros in the prefix, so the box reads as one full id while only
// the product part can be edited. Vendor 0x12, type 132 and model 0x2a give the prefix
// "0x12:0084:00", followed by the box's own "2a".
void PresetOverviewWidget::updateModelIdPresentation()
{
    const int vendorId = m_settings->vendorId();
    // A missing or too large vendor id counts as 255, which disables the model id field below.
    const int vendor = m_settings->hasVendorId() && vendorId < 256 ? vendorId : 255;
    const QString digits = QString::number(m_modelIdBox->value(), 16);
    m_modelIdBox->setPrefix(QStringLiteral("0x%1:%2:%3")
                                .arg(vendorId & 0xff, 2, 16, QLatin1Char('0'))
                                .arg(deviceType(), 4, 16, QLatin1Char('0'))
                                .arg(QString(std::max(0, 4 - digits.size()), QLatin1Char('0'))));
    m_modelIdBox->setEnabled(!isGenericVendor(vendor));
    // Judged by the stored id, not by the number in the box, so the warning goes once another id
    // has been stored and the fields are refreshed.
    if (m_settings->modelId() == 0xffff) {
        m_modelIdBox->setStyleSheet(OstGui::modelIdWarningStyleSheet());
        m_modelIdBox->setToolTip(tr("Generic Model ID for device type,\nchange for DDD export."));
    } else {
        m_modelIdBox->setStyleSheet(QString());
        m_modelIdBox->setToolTip(tr("Vendor Id : Type Id : Product Id"));
    }
}

// Bridging mode.

void PresetOverviewWidget::fillBridgingModeBox()
{
    const int type = deviceType();
    if (!hasBridgingChoice(type)) {
        m_bridgingModeBox->hide();
        return;
    }
    m_bridgingModeBox->show();
    // Stays in force until the stored mode is selected at the end, so rebuilding the entries does
    // not open the conversion dialog.
    const QSignalBlocker blocker(m_bridgingModeBox);
    m_bridgingModeBox->clear();
    // The mode is kept as the entry's data because position and mode can differ: type 137 lists
    // mode 2 first, so its mode 0 sits at index 1.
    const auto add = [this](const QString &text, int mode) { m_bridgingModeBox->addItem(text, mode); };
    switch (type) {
    case 132:
        add(tr("Single Ended"), 0);
        add(tr("Bridge Tied Load 2(+)+3(-)"), 1);
        break;
    case 136:
    case 145:
    case 152:
    case 153:
    case 157:
        // Here the mode works as two bits: 1 bridges outputs 1 and 2, 2 bridges outputs 3 and 4,
        // and 3 bridges both pairs.
        add(tr("All Outputs SE"), 0);
        add(tr("1(+)+2(-) BTL, 3+4 SE"), 1);
        add(tr("1+2 SE, 3(+)+4(-) BTL"), 2);
        add(tr("1(+)+2(-) BTL, 3(+)+4(-) BTL"), 3);
        break;
    case 137:
        add(tr("%1 Routing").arg(Tav::deviceTypeName(type)), 2);
        add(tr("Single Ended"), 0);
        add(tr("Bridge Tied Load 2(+)+3(-)"), 1);
        break;
    case 143:
    case 149:
        add(tr("Single Ended"), 0);
        add(tr("Bridge Tied Load 3(+)+4(-)"), 1);
        break;
    default:
        add(tr("Single Ended"), 0);
        add(tr("Bridge Tied Load 1(+)+2(-)"), 1);
        break;
    }
    selectStoredBridgingMode();
}

void PresetOverviewWidget::selectStoredBridgingMode()
{
    // A configuration without this key counts as mode 0.
    const int mode = m_settings->deviceConfiguration().value(QStringLiteral("bridging_mode")).toInt(0);
    const int index = m_bridgingModeBox->findData(mode);
    // A stored mode that this type does not offer, such as 3 on type 132, shows the first entry.
    // The settings are left unchanged.
    m_bridgingModeBox->setCurrentIndex(index >= 0 ? index : 0);
}

void PresetOverviewWidget::onBridgingModeChanged()
{
    // If the guarded action reports failure, the box returns to the stored mode; the blocker stops
    // that from starting the same change again.
    if (!runGuardedAction(this, [this] { changeBridgingMode(); })) {
        const QSignalBlocker blocker(m_bridgingModeBox);
        selectStoredBridgingMode();
    }
}

// Asks whether to convert the presets or start a new project with the chosen mode. The box keeps
// the new mode only if the chosen step succeeds; every other way out ends at the bottom, where the
// stored mode is selected again.
void PresetOverviewWidget::changeBridgingMode()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("Changing Device Configuration"));
    box.setText(tr("Should I convert the presets in the current project to the new bridging mode?"));
    // Both buttons have the accept role, so the answer is told apart by clickedButton, not by the
    // dialog's result.
    QPushButton *convert = box.addButton(tr("Convert to New Configuration"), QMessageBox::AcceptRole);
    QPushButton *startNew = box.addButton(tr("Start a New Project"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    QJsonObject configuration;
    // Taken before the dialog runs, so the choice holds even if the box is refilled while the
    // dialog is open.
    configuration.insert(QStringLiteral("bridging_mode"), m_bridgingModeBox->currentData().toInt());
    OstGui::userDialogs().exec(&box);
    if (box.clickedButton() == convert && m_presetManager->setDeviceConfiguration(configuration))
        return;
    // The configuration goes in with the clear: a project that could not be emptied keeps its presets, mode
    // and name.
    if (box.clickedButton() == startNew && m_projectManagement->newProject(configuration))
        return;
    // Cancelled, the open project was kept, or the configuration could not be written: the box shows the
    // stored mode again.
    const QSignalBlocker blocker(m_bridgingModeBox);
    selectStoredBridgingMode();
}
