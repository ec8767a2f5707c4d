/*
 * Keeps one working preset for editing and stores it in the project's preset list. Edits arrive as
 * signals of that preset, mark it dirty and validate its row. Operations that need the stored
 * state go through afterWorkingPresetSaved, which runs them at once, writes first, or queues them
 * until the simulation reports its FIRs complete. Clearing, loading and removing instead wait for
 * a scheduled write before they start. While m_repairing is set, changes of the working preset are
 * not taken as edits. Failed database writes are reported to the user in one common way.
 */
#include "ui/designer/presetmanager.h"

#include "core/binary/binaryconverter.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"
#include "core/preset/tiaddr.h"
#include "core/preset/treeitem.h"
#include "core/process/stoprequest.h"
#include "logic/curves/fullcurveid.h"
#include "logic/curves/signalflowsim.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/persistence/writefailure.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetrepair.h"
#include "resources/presets/presetresources.h"
#include "ui/designer/presetimportdialog.h"
#include "ui/kit/userdialogs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QSqlError>
#include <QTemporaryDir>
#include <QVariantMap>

using Ost::TIAddr;

namespace {

// Shared by typeSettings, which leaves the key out when the project has no such value, and
// switchDeviceTypeId, which looks it up in that result.
const QString kRequiredHwFeatures = QStringLiteral("required_hw_features");

const QString &unnamedPresetName()
{
    // Translated at the first call and kept, so a later change of language does not alter it.
    static const QString name = QCoreApplication::translate("PresetManager", "<Unnamed Preset>");
    return name;
}

// A change of a preset's identity changes the duplicate checks of every row.
bool isIdentityTag(const QString &tag)
{
    return tag == QLatin1String("speaker-component-id") || tag == QLatin1String("product-line-id") ||
           tag == QLatin1String("preset-id");
}

int outputCountOf(const Ost::DPreset &preset)
{
    // The loops over outputs use this as their upper bound and address the outputs by index, from
    // 0 to the count minus 1.
    return preset.childCount(TIAddr{"device"}, QStringLiteral("output"));
}

QString presetDeviceName(const Ost::DPreset &preset)
{
    const Ost::TreeItem *name = preset.findItem(TIAddr{"device", "name"});
    return name ? name->value().toString() : QString();
}

} // namespace

DefaultPresetTemplates::DefaultPresetTemplates(std::shared_ptr<Ost::PresetContext> context,
                                               const Ost::DeviceConfigRepo *repository)
    : m_context(std::move(context)), m_repository(repository)
{
    // Comes before the first fromFile because the templates are read from resource paths.
    ostInitPresetResources();
    for (int slot = 0; slot < SlotCount; ++slot) {
        m_presets[slot] = Ost::DPreset::fromFile(resourcePath(Slot(slot)), m_repository);
        // An unreadable template leaves its slot null and the others usable. Both users of
        // templateFor then create a plain preset from the repository.
        if (!m_presets[slot]) {
            qCritical() << "Default preset" << resourcePath(Slot(slot)) << "could not be read.";
            continue;
        }
        m_presets[slot]->setContext(m_context);
    }
}

DefaultPresetTemplates::~DefaultPresetTemplates() = default;

QString DefaultPresetTemplates::resourcePath(Slot slot)
{
    // Indexed by the slot number, so the order of the names has to follow the Slot enum. Index 1
    // gives default-kyr-2way.
    static const char *const names[SlotCount] = {"default-kyr-1way", "default-kyr-2way", "default-kyr-3way",
                                                 "default-kyr-4way", "default-kvorn",    "default-vt9",
                                                 "default-murn",     "default-xover"};
    return QStringLiteral("://resources/presets/%1.xml").arg(QLatin1String(names[slot]));
}

const Ost::DPreset *DefaultPresetTemplates::templateFor(int deviceTypeId, int outputCount) const
{
    // These four device types have a template of their own whatever the output count. Other types
    // go by the count: 0 or 1 gives OneWay, 2 TwoWay, 3 ThreeWay, and 4 or more FourWay.
    switch (deviceTypeId) {
    case 64:
        return preset(Murn);
    case 134:
        return preset(Vt9);
    case 154:
        return preset(Kvorn);
    case 176:
        return preset(Xover);
    default:
        break;
    }
    if (outputCount <= 1)
        return preset(OneWay);
    if (outputCount == 2)
        return preset(TwoWay);
    if (outputCount == 3)
        return preset(ThreeWay);
    return preset(FourWay);
}

PresetManager::PresetManager(const Ost::DeviceConfigRepo *repository,
                             std::shared_ptr<Tav::DbManager> database, const Tav::VendorTable *vendors,
                             int flashSizeMbit, QObject *parent, const SimulationFactory &makeSimulation)
    : AbstractPresetManager(parent), m_repository(repository), m_database(std::move(database)),
      m_vendors(vendors), m_flashSizeMbit(flashSizeMbit)
{
    m_presets = m_database->presetListModel();
    m_defaultPresets = std::make_unique<DefaultPresetTemplates>(m_database->presetContext(), m_repository);
    // Type 141 has no case of its own in templateFor, so the count of 2 selects the TwoWay
    // template. It is cloned, since the template has to stay unedited for later default presets.
    if (const Ost::DPreset *start = m_defaultPresets->templateFor(141, 2))
        m_workingPreset.reset(start->clone());
    else
        m_workingPreset.reset(m_repository->createPreset(6500));
    m_workingPreset->setContext(m_database->presetContext());
    qDebug() << "Flash size" << m_flashSizeMbit << "MBit";

    // These connections, like the simulation below, are tied to this one object. Later presets are
    // therefore assigned into it; replacing the pointer would cut them off.
    connect(m_workingPreset.get(), &Ost::DPreset::valueChanged, this,
            &PresetManager::onWorkingPresetValueChanged);
    connect(m_workingPreset.get(), &Ost::DPreset::structureChanged, this,
            &PresetManager::onWorkingPresetStructureChanged);
    Tav::MeasurementListModel *measurementList = measurements();
    m_signalFlowSim = makeSimulation ? makeSimulation(m_workingPreset.get(), measurementList, this)
                                     : new Tav::SignalFlowSim(m_workingPreset.get(), measurementList, this);
    if (measurementList)
        connect(measurementList, &QAbstractItemModel::dataChanged, this, &PresetManager::projectSmudged);
    if (Tav::ProjectSettings *settings = m_database->projectSettings())
        connect(settings, &Ost::SqlSingeltonTable::somethingChanged, this, &PresetManager::onSettingChanged);
    if (Tav::DemoDeviceSingletonTable *demo = m_database->demoDeviceTable())
        connect(demo, &Ost::SqlSingeltonTable::somethingChanged, this, &PresetManager::projectSmudged);
    connect(m_signalFlowSim, &Tav::SignalFlowSim::allFirsCompleted, this, &PresetManager::onAllFirsCompleted);
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &PresetManager::onAboutToQuit);

    // A project without any preset gets its first one here, so that there is a row to edit. A
    // project that has presets is left as it is.
    if (m_presets && m_presets->rowCount() == 0) {
        m_repairing = true;
        // The manager's own start-up changes neither smudge the project nor wait for a write.
        Tav::repairPresetErrors(*m_workingPreset, m_workingPreset->collectFromDescription());
        // Refused (a full disk): the list stays empty, and the next start tries again. A working file that
        // could not be set up was told of already.
        const bool stored =
            m_presets->appendEmptyRow() && m_presets->insertPreset(unnamedPresetName(), *m_workingPreset);
        if (!stored && !m_database->setupError().isValid())
            reportWriteFailure(tr("Saving Failed"), tr("The first preset of the project"),
                               m_presets->lastError());
        m_database->refreshModels();
        m_repairing = false;
        // Cleared last, so that nothing done to the working preset above counts as an unsaved
        // edit.
        m_workingPresetDirty = false;
        Q_EMIT projectLoaded();
        Q_EMIT projectStateChanged();
    }
}

PresetManager::~PresetManager()
{
    // The simulation works on the working preset: it goes first, not with the children after the members.
    delete m_signalFlowSim;
    m_signalFlowSim = nullptr;
    dropFlashProcess();
}

int PresetManager::deviceTypeId() const
{
    // Without project settings the type is 0. loadProject compares the values from before and
    // after, so gaining or losing the settings counts as a change of type.
    if (!m_database || !m_database->projectSettings())
        return 0;
    return m_database->projectSettings()->deviceTypeId();
}

int PresetManager::presetTypeId() const
{
    return Tav::presetTypeIdForDeviceType(deviceTypeId());
}

int PresetManager::presetCount() const
{
    return m_presets ? m_presets->rowCount() : 0;
}

QAbstractItemModel *PresetManager::presetListModel() const
{
    return m_presets;
}

std::unique_ptr<Ost::DPreset> PresetManager::presetAt(int row, bool withName) const
{
    return m_presets ? m_presets->presetAt(row, withName) : nullptr;
}

QString PresetManager::workingPresetName() const
{
    const int row = ownWorkingRow();
    return row >= 0 ? m_presets->nameAt(row) : QString();
}

Tav::MeasurementListModel *PresetManager::measurements() const
{
    return m_database ? m_database->measurementModel() : nullptr;
}

Ost::AmplifierCharacteristic *PresetManager::projectComponent() const
{
    // The database keeps it; the editors only read it.
    return const_cast<Ost::AmplifierCharacteristic *>(m_database->amplifierCharacteristic());
}

int PresetManager::ownWorkingRow() const
{
    // Returns the working preset's row in the project's own list, or -1 if the address names
    // another source, there is no list, or the row is out of range. With three rows, row 3 gives
    // -1. Callers take -1 to mean that there is nothing to store.
    if (m_workingPresetAddr.source || !m_presets)
        return -1;
    const int row = m_workingPresetAddr.row;
    return row >= 0 && row < m_presets->rowCount() ? row : -1;
}

void PresetManager::afterWorkingPresetSaved(const std::function<void()> &callback)
{
    // With no failure handler, a refused write drops the callback without a call; the user still
    // sees the failure message.
    afterWorkingPresetSaved(callback, {});
}

// Runs onSaved once the project holds the working preset, or onFailed if the write is refused.
// Either may run before this method returns or later from the event loop, so what the lambdas
// capture must outlive the call.
void PresetManager::afterWorkingPresetSaved(const std::function<void()> &onSaved,
                                            const std::function<void(const QString &reason)> &onFailed)
{
    Q_ASSERT(onSaved);
    // A preset of another list is not the project's to store.
    if (ownWorkingRow() < 0 || !m_workingPresetDirty) {
        onSaved();
        return;
    }
    // The list has edits not yet submitted and the working row is its last one, as row 4 of 5: the
    // step runs without a write.
    if (m_presets->isModified() && m_workingPresetAddr.row == m_presets->rowCount() - 1) {
        onSaved();
        return;
    }
    // Queued before any write starts, because performWrite takes the steps it runs from this list.
    m_pendingCallbacks.append(PendingStep{onSaved, onFailed});
    // A write already under way serves this step too. However many callers come meanwhile, there
    // is one write and one savingPreset signal.
    if (m_writeScheduled)
        return;
    // In this case the write takes place within this call; otherwise it waits for
    // allFirsCompleted.
    if (m_signalFlowSim->namesForKey()) {
        writeWorkingPreset();
        return;
    }
    const QString name = workingPresetName();
    qDebug() << "Scheduling preset" << name << "write to db.";
    // Set before the signal, so that a slot which asks for a save in turn joins the queue instead
    // of scheduling again.
    m_writeScheduled = true;
    Q_EMIT savingPreset(name);
}

// Returns at once if no write is scheduled. Otherwise other events of this thread are delivered
// too, so slots can run inside this call and change state that the caller read before it.
void PresetManager::waitUntilWorkingPresetSaved()
{
    // The scheduled write comes with the simulation's signal, an event of this thread.
    Ost::waitDeliveringEventsUntil([this] { return !m_writeScheduled; });
}

void PresetManager::writeWorkingPreset()
{
    performWrite();
}

void PresetManager::performWrite()
{
    // Without a row of its own the working preset is not written, but the queued steps still run
    // as if it had been saved.
    const int row = ownWorkingRow();
    if (row >= 0) {
        // The computed taps go into the working preset first, so that the stored row contains
        // them. Changes this makes to the preset can mark it dirty again, which is why the flag is
        // cleared only after the write.
        commitComputedFirs();
        qDebug() << "Writing working preset changes to db...";
        if (!m_presets->setPresetAt(row, *m_workingPreset)) {
            // Nothing is lost: the working preset stays changed and the next write tries again. What waited
            // for the stored state does not run on a stale one; it learns that it will not run.
            const QList<PendingStep> steps = m_pendingCallbacks;
            m_pendingCallbacks.clear();
            const QString reason =
                reportWriteFailure(tr("Saving Failed"), tr("The working preset"), m_presets->lastError());
            // A step without a failure handler is dropped here. The dirty flag stays set on this
            // path.
            for (const PendingStep &step : steps)
                if (step.onFailed)
                    step.onFailed(reason);
            Q_EMIT finishedSavingPreset();
            return;
        }
    }
    // Cleared before the steps run: a step that asks for a saved preset again then finds it clean
    // and goes on at once, without a second write.
    m_workingPresetDirty = false;
    // The steps are copied and the queue emptied before the first one runs. A step may queue
    // another, which must neither disturb this loop nor be lost when the queue is cleared.
    const QList<PendingStep> steps = m_pendingCallbacks;
    m_pendingCallbacks.clear();
    for (const PendingStep &step : steps)
        step.onSaved();
    // Comes after the steps, on success as on failure. A direct write emits it too, although no
    // savingPreset came before it.
    Q_EMIT finishedSavingPreset();
}

void PresetManager::onAllFirsCompleted()
{
    // The simulation can complete its FIRs when nobody waits for a write; then nothing is stored.
    if (!m_writeScheduled)
        return;
    // Reset before the write, so that a step run by performWrite can schedule the next one.
    m_writeScheduled = false;
    performWrite();
}

// Copies the simulation's computed FIR of each output into the working preset. It applies to
// outputs whose crossover-fir has algorithm-id 0 and sets that id to 3 afterwards, so a second
// call passes over them unless the id has gone back to 0.
void PresetManager::commitComputedFirs()
{
    const int outputs = outputCountOf(*m_workingPreset);
    for (int i = 0; i < outputs; ++i) {
        const TIAddr output{"device", "output", i};
        // An output without an inputtype item is not left out; it goes on to the algorithm test.
        if (const Ost::TreeItem *type =
                m_workingPreset->findItem(output.child(QStringLiteral("inputtype")))) {
            const int inputType = type->value().toInt();
            if (inputType > 25) {
                qWarning() << "Output" << i << "has input type" << inputType
                           << "outside the table; its FIR is not committed.";
                continue;
            }
            // Outputs with this input type keep their taps and algorithm id, without a warning.
            if (inputType == 16)
                continue;
        }
        const TIAddr algorithm =
            output.child(QStringLiteral("crossover-fir")).child(QStringLiteral("algorithm-id"));
        const Ost::TreeItem *algorithmItem = m_workingPreset->findItem(algorithm);
        if (!algorithmItem || algorithmItem->value().toInt() != 0)
            continue;
        Tav::FullCurveId id;
        id.kind = Tav::FullCurveId::Fir;
        id.direction = Tav::FullCurveId::Output;
        id.index = i;
        const auto *fir = dynamic_cast<const Ost::FirFilter *>(m_signalFlowSim->filterOf(id));
        Ost::TreeItem *taps = m_workingPreset->findItem(output.child(QStringLiteral("fir")));
        // The cast gives null both when there is no filter and when it is of another kind. The
        // output keeps algorithm-id 0, so the next commit tries it again.
        if (!fir || !taps) {
            qWarning() << "No computed FIR for output" << i << "; its taps stay.";
            continue;
        }
        // The taps go in before the id changes, so that an output marked with 3 here already has
        // them.
        Ost::writeFirTapsToItem(fir, taps);
        m_workingPreset->setValue(algorithm, 3);
    }
}

void PresetManager::markWorkingPresetChanged()
{
    // projectSmudged goes out only when the preset turns from clean to dirty, while the validation
    // below runs for each edit.
    if (!m_workingPresetDirty) {
        m_workingPresetDirty = true;
        Q_EMIT projectSmudged();
    }
    const int row = ownWorkingRow();
    if (row >= 0 && m_presets->validatePresetAt(m_workingPreset.get(), row))
        Q_EMIT projectStateChanged();
}

void PresetManager::onWorkingPresetValueChanged(const Ost::TIAddr &addr)
{
    if (m_repairing)
        return;
    // A change of, say, device/speaker-meta/product-line-id takes this path. The row is written at
    // once, without waiting for FIRs, because validateAllPresets works on the list and not on the
    // working preset. The dirty flag stays set, so the regular write with the computed taps still
    // follows.
    if (!addr.isEmpty() && isIdentityTag(addr.last().tag)) {
        if (!m_workingPresetDirty) {
            m_workingPresetDirty = true;
            Q_EMIT projectSmudged();
        }
        // Refused: the working preset stays changed, and the next write tries again.
        const int row = ownWorkingRow();
        if (row >= 0 && !m_presets->setPresetAt(row, *m_workingPreset))
            reportWriteFailure(tr("Saving Failed"), tr("The working preset"), m_presets->lastError());
        m_presets->validateAllPresets();
        Q_EMIT projectStateChanged();
        return;
    }
    markWorkingPresetChanged();
}

void PresetManager::onWorkingPresetStructureChanged()
{
    if (m_repairing)
        return;
    markWorkingPresetChanged();
}

void PresetManager::onSettingChanged(const QString &column)
{
    // Each changed column marks the project as changed; the vendor id is also announced on its
    // own.
    Q_EMIT projectSmudged();
    if (column == QLatin1String("vendor_id"))
        Q_EMIT currentVendoIdChanged();
}

// Moves the working preset to another address. The old content is stored first, since loading the
// new row overwrites it; the address may therefore still be the old one when this method returns.
void PresetManager::setWorkingPresetAddr(const Kyr::PresetAddr &addr, bool omitLoading)
{
    qDebug() << "setWorkingPresetAddr(" << addr << "): dirty" << m_workingPresetDirty << ", omit loading"
             << omitLoading << ", old addr:" << m_workingPresetAddr;
    // The same address does not load again. afterProjectLoaded, which needs a fresh load even
    // then, does not come through here.
    if (addr == m_workingPresetAddr)
        return;
    afterWorkingPresetSaved(
        [this, addr, omitLoading] {
            // Set before the signal and the load, since loadWorkingPreset reads the address from
            // the member. Receivers of the signal still find the previous content in the working
            // preset.
            m_workingPresetAddr = addr;
            Q_EMIT workingPresetAddrChanged(addr);
            // With omitLoading the present content stays and from now on belongs to the new row,
            // where the next write puts it.
            if (!omitLoading) {
                // loadWorkingPreset puts back the flag it finds, so it has to be cleared before
                // that call.
                m_workingPresetDirty = false;
                loadWorkingPreset();
            }
        },
        // The unsaved preset stays where it is; a list that moved on to the new address goes back.
        [this](const QString &) { Q_EMIT workingPresetAddrChanged(m_workingPresetAddr); });
}

// Copies the content into the existing object, because the signal connections and the simulation
// hold on to that object. The assignment can raise change signals that look like edits, so callers
// for which it is none set the dirty flag back themselves.
void PresetManager::takePreset(const Ost::DPreset &other)
{
    m_workingPreset->assign(other);
}

void PresetManager::loadWorkingPreset()
{
    qDebug() << "Loading working preset from" << m_workingPresetAddr;
    const int row = ownWorkingRow();
    const Ost::DPreset *cached = row >= 0 ? m_presets->cachedPreset(row) : nullptr;
    // Covers an address in another list as well as a row without a cached preset. The working
    // preset keeps its previous content.
    if (!cached) {
        qWarning() << "No preset to load at" << m_workingPresetAddr;
        return;
    }
    // The assignment below may set the flag through the edit slots, but loading is not an edit.
    const bool wasDirty = m_workingPresetDirty;
    takePreset(*cached);
    m_workingPresetDirty = wasDirty;
}

bool PresetManager::addUnnamedPreset()
{
    QSqlError error;
    // The new row receives a copy of the working preset's present content, not of a default one.
    if (appendPreset(unnamedPresetName(), *m_workingPreset, &error))
        return true;
    reportWriteFailure(tr("Saving Failed"), tr("The new preset"), error);
    return false;
}

// Adds a row and fills it; if either step fails the row is taken back. The error pointer must not
// be null and is written only on failure, before the revert can replace the list's last error.
// Nothing is shown to the user here: addUnnamedPreset reports the error, copyPresets passes it on.
bool PresetManager::appendPreset(const QString &name, const Ost::DPreset &preset, QSqlError *error)
{
    if (m_presets->appendEmptyRow() && m_presets->insertPreset(name, preset))
        return true;
    *error = m_presets->lastError();
    // The refused row goes from the list's edit buffer.
    m_presets->revertAll();
    return false;
}

void PresetManager::notePresetListEdited()
{
    Q_EMIT projectSmudged();
}

bool PresetManager::removePreset(int row)
{
    // Writes queued for the rows as they are now run before the rows shift.
    waitUntilWorkingPresetSaved();
    if (!m_presets->removeRow(row)) {
        // Copied before the select below, which can replace the list's last error.
        const QSqlError error = m_presets->lastError();
        // Drops the refused delete from the list's edit buffer: the row shows again as stored.
        m_presets->select();
        reportWriteFailure(tr("Deleting Failed"), tr("The deletion of the preset"), error);
        return false;
    }
    // Reads the table again, so that the deleted row is gone from the list before others hear of
    // the edit.
    m_presets->select();
    notePresetListEdited();
    // A working preset that belongs to another list is not affected by rows shifting in this one.
    if (m_workingPresetAddr.source)
        return true;
    // Keeps the address on the same preset. With working row 4, deleting row 1 makes it 3,
    // deleting row 6 leaves it, and deleting row 4 resets the address. No workingPresetAddrChanged
    // goes out for this.
    if (row == m_workingPresetAddr.row)
        m_workingPresetAddr = Kyr::PresetAddr{};
    else if (row < m_workingPresetAddr.row)
        --m_workingPresetAddr.row;
    return true;
}

// Moves a row once the working preset is stored. The optional done is called one time on either
// path, with false if the write or the move was refused, and possibly only after this method has
// returned. Unlike removePreset, this does not adjust the working address.
void PresetManager::movePreset(int from, int to, const std::function<void(bool moved)> &done)
{
    afterWorkingPresetSaved(
        [this, from, to, done] {
            const bool moved = m_presets->movePreset(from, to);
            if (!moved)
                reportWriteFailure(tr("Moving Failed"), tr("The new place of the preset"),
                                   m_presets->lastError());
            // After a refused move too, the list is read again and shows the rows as they are
            // stored. The error was reported before this line, since the select can replace it.
            m_presets->select();
            if (moved)
                notePresetListEdited();
            if (done)
                done(moved);
        },
        // The write that the move waited for was refused, and said so: the rows stay as they are.
        [done](const QString &) {
            if (done)
                done(false);
        });
}

std::unique_ptr<Ost::DPreset> PresetManager::makeDefaultPreset() const
{
    // Both inputs come from the project, so its type and component must be in place before this is
    // called; clearProject calls it after the database has been cleared.
    const Ost::DPreset *templ =
        m_defaultPresets->templateFor(deviceTypeId(), projectComponent()->dacOutCount());
    std::unique_ptr<Ost::DPreset> result(templ ? templ->clone() : m_repository->createPreset(presetTypeId()));
    const TIAddr productLine{"device", "speaker-meta", "product-line-id"};
    if (const Ost::TreeItem *item = result->findItem(productLine)) {
        const QString text = item->value().toString();
        // A leading dot marks a product line id that still lacks its vendor part; other texts stay
        // as the template has them.
        if (text.startsWith(QLatin1Char('.'))) {
            // Used when the project has no vendor id or one that does not fit into 8 bits. An id
            // of 300 gives 255; the cast below alone would turn it into 44.
            int vendor = 255;
            Tav::ProjectSettings *settings = m_database->projectSettings();
            if (settings && settings->hasVendorId() && settings->vendorId() < 256)
                vendor = settings->vendorId();
            // Cut to the item's length rather than refused: a long prefix must not stop a new project.
            result->setValue(productLine, Tav::vendorText(m_vendors, quint8(vendor)) + text, true);
        }
    }
    // Runs last, so that the repair also covers the product line id put together above.
    Tav::repairPresetErrors(*result, result->collectFromDescription());
    return result;
}

void PresetManager::resetWorkingPresetToDefault()
{
    const std::unique_ptr<Ost::DPreset> preset = makeDefaultPreset();
    takePreset(*preset);
}

std::unique_ptr<Ost::DPreset> PresetManager::presetForExport()
{
    // This changes the working preset itself and not just the exported copy, so an export can
    // leave it with new taps.
    commitComputedFirs();
    std::unique_ptr<Ost::DPreset> copy(m_workingPreset->clone());
    const int row = ownWorkingRow();
    // The name comes from the project's list. A working preset without a row there keeps the name
    // in its own content.
    if (row >= 0)
        copy->setValue(TIAddr{"device", "name"}, m_presets->nameAt(row), true);
    return copy;
}

void PresetManager::onAboutToQuit()
{
    qDebug() << "Prepare for quitting application... workingPresetDirty:" << m_workingPresetDirty;
    const int row = ownWorkingRow();
    if (row < 0 || !m_workingPresetDirty)
        return;
    // There is no waiting for the simulation at this point. If its results cannot be taken at
    // once, the preset is stored with the taps it has; queued steps are not run.
    if (m_signalFlowSim->namesForKey())
        commitComputedFirs();
    // The last edit is lost with the program: the user learns where and why.
    if (!m_presets->setPresetAt(row, *m_workingPreset))
        reportWriteFailure(tr("Saving Failed"), tr("The working preset"), m_presets->lastError());
}

// Project operations.

bool PresetManager::clearProject(int deviceTypeId, const QJsonObject &deviceConfiguration)
{
    // A write still scheduled would otherwise come after the clearing and put the old preset into
    // the new project.
    waitUntilWorkingPresetSaved();
    qDebug() << "Clearing project...";
    const int before = this->deviceTypeId();
    // A negative type means that the project keeps the one it has.
    const bool typeChanges = deviceTypeId >= 0 && deviceTypeId != before;
    // Built before the clearing, because typeSettings reads the feature bits of the project as it
    // is now.
    QVariantMap settings = typeChanges ? typeSettings(deviceTypeId) : QVariantMap();
    if (!deviceConfiguration.isEmpty())
        settings.insert(QStringLiteral("device_configuration"),
                        Tav::ProjectSettings::encodedDeviceConfiguration(deviceConfiguration));
    // The new settings are passed along with the clearing instead of being written afterwards, so
    // one result covers both.
    if (!m_database->clear(settings)) {
        // Nothing was deleted, nor the type changed: the project and the working preset stay as they are.
        m_database->refreshModels();
        reportWriteFailure(tr("New Project Failed"), tr("The new, empty project"), m_database->lastError());
        return false;
    }
    // What follows the type sees it before the new project's preset comes, as after a project is opened.
    if (typeChanges)
        Q_EMIT deviceTypeChanged(Ost::DeviceTypeId(deviceTypeId));
    // Made only now, since the template depends on the new project's device type.
    const std::unique_ptr<Ost::DPreset> preset = makeDefaultPreset();
    takePreset(*preset);
    resetDeviceSettings(m_database->projectSettings(), m_database->demoDeviceTable(), this->deviceTypeId());
    // Stores the default preset just taken as the first row. A failure is reported inside the
    // call.
    addUnnamedPreset();
    m_database->refreshModels();
    m_workingPresetDirty = false;
    Q_EMIT projectLoaded();
    Q_EMIT projectStateChanged();
    return true;
}

bool PresetManager::loadProject(const QString &path)
{
    // A queued save-as must write the project it was queued for.
    waitUntilWorkingPresetSaved();
    const int before = deviceTypeId();
    const bool loaded = m_database->load(path);
    // Done after a failed load too, so that the type read below is that of the project the
    // database now holds.
    m_database->refreshModels();
    const int after = deviceTypeId();
    if (after != before)
        Q_EMIT deviceTypeChanged(Ost::DeviceTypeId(after));
    return loaded;
}

bool PresetManager::afterProjectLoaded()
{
    // The stored rows are repaired first, so that loadWorkingPreset below takes over a repaired
    // preset.
    const bool repaired = repairPresets();
    // The working preset still holds the previous project's content. Were it dirty, a slot of the
    // signals below that asks for a save could write it into the new project.
    m_workingPresetDirty = false;
    Q_EMIT projectLoaded();
    Q_EMIT projectStateChanged();
    const Kyr::PresetAddr first{nullptr, 0};
    // The address is set directly: setWorkingPresetAddr would not load anything if row 0 was
    // current before, although that row now holds another preset.
    if (m_workingPresetAddr != first) {
        m_workingPresetAddr = first;
        Q_EMIT workingPresetAddrChanged(first);
    }
    loadWorkingPreset();
    // The load puts back the flag it found, which slots of the signals above may have set.
    m_workingPresetDirty = false;
    return repaired;
}

void PresetManager::saveProjectAs(const QString &path, const std::function<void()> &onSuccess,
                                  const std::function<void()> &onFailure)
{
    qDebug() << "Saving project as" << path << "...";
    // The file is copied from the database, so edits that exist only in the working preset must be
    // stored first. A refused write ends in onFailure, just like a failed copy.
    afterWorkingPresetSaved(
        [this, path, onSuccess, onFailure] {
            if (m_database->saveAs(path)) {
                if (onSuccess)
                    onSuccess();
            } else if (onFailure) {
                onFailure();
            }
        },
        [onFailure](const QString &) {
            if (onFailure)
                onFailure();
        });
}

void PresetManager::exportProject(const QString &path, const std::function<void(int)> &done)
{
    qDebug() << "Exporting project to" << path << "...";
    afterWorkingPresetSaved(
        [this, path, done] {
            const int type = deviceTypeId();
            Tav::ProjectSettings *settings = m_database->projectSettings();
            const bool standalone = settings && settings->isStandalone();
            // The last two arguments depend on the type. Type 176 gives false and true whatever
            // the settings say; type 141 in a project that is not standalone gives true and false.
            const int result = m_database->exportDdd(path, type != 176, standalone || type == 176);
            if (done)
                done(result);
        },
        [done](const QString &) {
            // As a failed export: nothing was written.
            if (done)
                done(2);
        });
}

// Copies the chosen presets and the measurements they use from another project, which must not be
// null. Measurements come first, because storing them yields the new ids that the presets have to
// refer to. finishedImportingPresets is emitted even if some or all presets were refused.
void PresetManager::importPresets(Tav::DbManager *source, const QSet<int> &presetIds)
{
    Tav::PresetListSqlModel *sourceList = source->presetListModel();
    const QSet<int> measurementIds = collectMeasurementIds(presetIds, {}, sourceList);
    qDebug() << "Pulling in measurements" << measurementIds;
    const int version = source->fileVersion();
    const QMap<int, int> idMap =
        importMeasurements(source->database(), measurements(), measurementIds, version);
    QSqlError refused;
    const int stored = copyPresets(sourceList, presetIds, idMap, &refused);
    // The models are read again before the repair, so that it covers the rows just added.
    m_database->refreshModels();
    repairPresets();
    if (stored > 0)
        notePresetListEdited();
    // Presets stored before the refusal stay. With five chosen and three stored the message speaks
    // of two, which includes presets that could not be read.
    if (refused.isValid())
        reportWriteFailure(tr("Importing Failed"),
                           tr("The import of %n preset(s)", nullptr, presetIds.size() - stored), refused);
    Q_EMIT finishedImportingPresets();
}

QMap<int, int> PresetManager::importMeasurements(const QSqlDatabase &source,
                                                 Tav::MeasurementListModel *target, const QSet<int> &ids,
                                                 int sourceFileVersion)
{
    QMap<int, int> idMap;
    // With an empty map, remapMeasurementIds sets the measurement ids of the copied presets to 0.
    if (!target)
        return idMap;
    for (int id : ids) {
        // Gives the row in the target list, negative on failure. A failed id stays out of the map,
        // and the import goes on with the next one.
        const int row = target->measurement(source, id, sourceFileVersion);
        if (row < 0) {
            qCritical() << "Measurement id" << id << "could not be imported.";
            continue;
        }
        // Column 0 of the target list holds the id under which this project knows the measurement.
        idMap.insert(id, target->index(row, 0).data().toInt());
    }
    return idMap;
}

int PresetManager::copyPresets(Tav::PresetListSqlModel *source, const QSet<int> &presetIds,
                               const QMap<int, int> &idMap, QSqlError *refused)
{
    int stored = 0;
    // A set has no fixed order, so the new rows need not follow the order of the source list.
    for (int id : presetIds) {
        std::unique_ptr<Ost::DPreset> preset = source->presetOfId(id, false);
        // An unreadable preset is skipped and the rest still tried, while a refused write below
        // ends the loop.
        if (!preset) {
            qWarning() << "Preset id" << id << "does not read; not imported.";
            continue;
        }
        remapMeasurementIds(*preset, idMap);
        QSqlError error;
        if (!appendPreset(source->nameAt(source->rowOfId(id)), *preset, &error)) {
            // The next would be refused alike (a full disk, a read-only folder).
            if (refused)
                *refused = error;
            break;
        }
        ++stored;
    }
    return stored;
}

// Rewrites the outputs' measurement ids from the source project's numbers to this project's. With
// the map {7: 12}, outputs with 7, 9 and 0 become 12, 0 and 0. An id without an entry must not
// stay, since here it could belong to a different measurement.
void PresetManager::remapMeasurementIds(Ost::DPreset &preset, const QMap<int, int> &idMap)
{
    const int outputs = outputCountOf(preset);
    for (int i = 0; i < outputs; ++i) {
        const TIAddr address{"device", "output", i, "measurement-id"};
        const Ost::TreeItem *item = preset.findItem(address);
        if (!item)
            continue;
        const int id = item->value().toInt();
        if (id != 0)
            preset.setValue(address, idMap.value(id, 0));
    }
}

QSet<int> PresetManager::measurementIdsOfPreset(const Ost::DPreset &preset)
{
    QSet<int> ids;
    const int outputs = outputCountOf(preset);
    for (int i = 0; i < outputs; ++i) {
        const Ost::TreeItem *item = preset.findItem(TIAddr{"device", "output", i, "measurement-id"});
        // An id of 0 means no measurement and is left out. Outputs with 0, 4 and 4 give {4}.
        if (item && item->value().toInt() != 0)
            ids.insert(item->value().toInt());
    }
    return ids;
}

void PresetManager::findUnusedMeasurements(const std::function<void(QList<int>)> &callback)
{
    // The rows read below must include the latest edits of the working preset, so it is stored
    // first. If that write is refused the callback is not called.
    afterWorkingPresetSaved([this, callback] {
        QSet<int> used;
        // Stored rows only: a pending new row has no preset yet.
        for (int row = 0; row < m_presets->presetRowCount(); ++row) {
            const std::unique_ptr<Ost::DPreset> preset = m_presets->presetAt(row, false);
            if (!preset)
                continue;
            const int outputs = outputCountOf(*preset);
            for (int i = 0; i < outputs; ++i)
                if (const Ost::TreeItem *item =
                        preset->findItem(TIAddr{"device", "output", i, "measurement-id"}))
                    used.insert(item->value().toInt());
        }
        QList<int> unused;
        if (Tav::MeasurementListModel *list = measurements()) {
            // The first row is the built-in flat response.
            for (int row = 1; row < list->rowCount(); ++row) {
                const int id = list->index(row, 0).data().toInt();
                if (!used.contains(id))
                    unused.append(id);
            }
        }
        if (callback)
            callback(unused);
    });
}

bool PresetManager::switchDeviceTypeId(int deviceTypeId)
{
    // Choosing the type the project already has counts as success, without a repair or a signal.
    if (deviceTypeId == this->deviceTypeId())
        return true;
    qDebug() << "Switching device type id to" << deviceTypeId;
    Tav::ProjectSettings *settings = m_database->projectSettings();
    // Nothing is repaired for a type the project does not hold; who asked shows the project's type again.
    if (!m_database->setDeviceTypeId(deviceTypeId)) {
        reportWriteFailure(tr("Changing the Device Type Failed"), tr("The project's device type"),
                           settings ? settings->lastError() : QSqlError());
        return false;
    }
    // Comes after the new type is stored, because the repair compares the presets with the preset
    // type of the project's current device type.
    repairAll();
    const QVariantMap values = typeSettings(deviceTypeId);
    // The entry is missing if the project has no feature bits; then there is nothing to adapt.
    const auto features = values.constFind(kRequiredHwFeatures);
    // The type is changed; the old feature bits stay with it, which a later write can still correct.
    if (settings && features != values.constEnd() && !settings->setValue(kRequiredHwFeatures, *features))
        reportWriteFailure(tr("Changing the Device Type Failed"),
                           tr("The project's required hardware features"), settings->lastError());
    // During repairAll the edit slots ignore changes of the working preset, so it is marked as
    // changed once here.
    if (!m_repairing)
        markWorkingPresetChanged();
    Q_EMIT deviceTypeChanged(Ost::DeviceTypeId(deviceTypeId));
    return true;
}

// The settings that go with a device type: the type itself and, if the project has feature bits,
// their value for that type. A type that supports them keeps just bit 0x100, so 0x103 becomes
// 0x100 and 0x003 becomes 0; for any other type the value is 0.
QVariantMap PresetManager::typeSettings(int deviceTypeId) const
{
    QVariantMap values{{QStringLiteral("device_type_id"), deviceTypeId}};
    Tav::ProjectSettings *settings = m_database->projectSettings();
    if (settings && settings->hasRequiredHwFeatures())
        values.insert(kRequiredHwFeatures, Tav::supportsHwFeatures(deviceTypeId)
                                               ? qulonglong(settings->requiredHwFeatures()) & 0x100u
                                               : 0u);
    return values;
}

bool PresetManager::setDeviceConfiguration(const QJsonObject &configuration)
{
    if (!m_database->setDeviceConfiguration(configuration)) {
        Tav::ProjectSettings *settings = m_database->projectSettings();
        reportWriteFailure(tr("Changing the Device Configuration Failed"),
                           tr("The project's device configuration"),
                           settings ? settings->lastError() : QSqlError());
        return false;
    }
    // Reached only when the configuration has been stored; after a refusal the presets stay
    // untouched.
    repairAll();
    return true;
}

QString PresetManager::writeFailureText(const QString &what, const QSqlError &error) const
{
    return Tav::writeFailureText(what, m_database->databaseName(), error);
}

// Logs the failure, shows it to the user and returns the same text, which performWrite hands to
// the steps that waited. Pass the error as a copy taken before any further call on the model,
// since that call can replace it.
QString PresetManager::reportWriteFailure(const QString &title, const QString &what, const QSqlError &error)
{
    const QString text = writeFailureText(what, error);
    qCritical().noquote() << text;
    OstGui::userDialogs().messageBox(QMessageBox::Critical, nullptr, title, text);
    return text;
}

bool PresetManager::isSameFamily(int deviceTypeId) const
{
    return Tav::sameDeviceFamily(this->deviceTypeId(), deviceTypeId);
}

// Repairs the working preset and the stored ones for the project's current type. The flag keeps
// the changes this makes from being taken as user edits, which would mark the project and write
// rows in the middle of the repair.
void PresetManager::repairAll()
{
    m_repairing = true;
    repairWorkingPreset();
    const int expected = presetTypeId();
    bool matching = true;
    // One stored preset of another preset type is enough to leave the whole list alone: with rows
    // of the expected type at 0 and 2 and another type at 1, none is validated or repaired. Rows
    // without a cached preset do not count as a mismatch.
    for (int row = 0; row < m_presets->presetRowCount() && matching; ++row) {
        const Ost::DPreset *preset = m_presets->cachedPreset(row);
        if (preset && preset->presetTypeId() != expected) {
            qDebug() << "Current DTI" << QStringLiteral("0x%1").arg(deviceTypeId(), 0, 16)
                     << "doesn't match PTI" << preset->presetTypeId() << "of preset"
                     << presetDeviceName(*preset) << ": omitting repair";
            matching = false;
        }
    }
    if (matching) {
        m_presets->validateAllPresets();
        repairPresets();
    }
    m_repairing = false;
}

void PresetManager::repairWorkingPreset()
{
    // The working preset is judged separately from the list, so it can be repaired while the list
    // is left out, or the other way round.
    if (m_workingPreset->presetTypeId() != presetTypeId()) {
        qDebug() << "Current DTI" << QStringLiteral("0x%1").arg(deviceTypeId(), 0, 16) << "doesn't match PTI"
                 << m_workingPreset->presetTypeId() << "of preset" << presetDeviceName(*m_workingPreset)
                 << ": omitting repair";
        return;
    }
    Tav::repairPresetErrors(*m_workingPreset, m_workingPreset->collectFromDescription());
}

bool PresetManager::repairPresets()
{
    const QMultiMap<int, Ost::PresetErrorReport> reports = m_presets->repairAllPresets();
    // A preset can have several reports under its id; going through the unique keys gives one log
    // line for each preset, with all its addresses.
    for (int id : reports.uniqueKeys()) {
        const QList<Ost::PresetErrorReport> handled = reports.values(id);
        QStringList addresses;
        for (const Ost::PresetErrorReport &report : handled)
            for (const TIAddr &address : report.addresses)
                addresses << address.toString();
        // Writing a repaired row may select the table again; the log line must not fail on its name.
        const int row = m_presets->rowOfId(id);
        // The row is looked up and checked again after the repair. Without a preset there, the log
        // shows the id in place of the name.
        const Ost::DPreset *preset =
            row >= 0 && row < m_presets->presetRowCount() ? m_presets->cachedPreset(row) : nullptr;
        qDebug().noquote() << "Fixing:" << (preset ? presetDeviceName(*preset) : QString::number(id)) << ": "
                           << addresses.join(QLatin1Char(' ')) << QStringLiteral("(%1)").arg(handled.size());
    }
    // True means that at least one preset had something reported, which afterProjectLoaded passes
    // on to its caller.
    return !reports.isEmpty();
}

void PresetManager::resetDeviceSettings(Tav::ProjectSettings *settings,
                                        Tav::DemoDeviceSingletonTable *demoDevices, int deviceTypeId)
{
    // Other device types keep their settings. Either pointer may be null, and the other is then
    // still handled.
    if (deviceTypeId != 176)
        return;
    if (settings) {
        QVariantMap values;
        // The revision is written back with its present value, in the same call that turns
        // standalone off.
        values.insert(QStringLiteral("revision"), settings->revision());
        values.insert(QStringLiteral("is_standalone"), false);
        settings->setValues(values);
    }
    if (demoDevices)
        demoDevices->setDevice(QStringLiteral("-"), false, false, false);
}

void PresetManager::resetCurrentDeviceSettings()
{
    resetDeviceSettings(m_database->projectSettings(), m_database->demoDeviceTable(), deviceTypeId());
}

// Writes two files: for the path x.bin, the binary x.bin and the C array x.bin.c. False can also
// mean that the binary was written and the C array was not, since the second step runs only after
// the first has succeeded.
bool PresetManager::exportBinary(const QString &path)
{
    try {
        const std::unique_ptr<Ost::DPreset> preset = presetForExport();
        const std::unique_ptr<Ost::BinaryConverter> converter = Ost::makeBinaryConverter(m_repository);
        if (!converter->exportPresetToFile(*preset, path))
            return false;
        return converter->exportPresetAsCArray(*preset, path + QStringLiteral(".c"), true);
    } catch (const Ost::Exception &e) {
        qWarning() << "Binary export to" << path << "failed:" << e.what();
        return false;
    }
}

bool PresetManager::savePresetFile(const QString &path)
{
    try {
        // The file gets the exported copy with its committed FIR taps and list name. A failure is
        // logged and returned as false, so telling the user is up to the caller.
        presetForExport()->saveToFile(path);
        return true;
    } catch (const Ost::Exception &e) {
        qWarning() << "Saving preset to" << path << "failed:" << e.what();
        return false;
    }
}
