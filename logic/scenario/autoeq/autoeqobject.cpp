/*
 * Ties one auto-EQ row to its bands, its listener and the loudspeaker systems, and keeps its model
 * curve current. Changes of any of these reach restartModelCurve, which cancels the running
 * computation and starts the delay timer anew. The timeout runs computeModelCurve, which derives
 * the curve from the kept system response or asks the simulation, whose result takeComputedCurves
 * stores. m_needsSystemCurves remembers a scenario change until such a result arrives. m_bandState
 * tells saveRows whether the bands need writing, and m_bandsWritten lets writeRolledBack undo that
 * mark.
 */
#include "logic/scenario/autoeq/autoeqobject.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/scenario/autoeq/autoeqsmodel.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/abstractsimulation.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QDebug>
#include <QSqlQuery>

#include <exception>
#include <iterator>
#include <utility>

namespace Tav {

namespace {

const QString kAutoEqListenerColumn = QStringLiteral("listener_object_id");

// The nine stored settings, in row order from position 3.
const char *const kAutoEqSettingColumns[] = {"low_cut_off_filter_char",  "low_cut_off_freq",
                                             "low_cut_off_order",        "high_cut_off_filter_char",
                                             "high_cut_off_freq",        "high_cut_off_order",
                                             "slope_db_octave",          "log_smooth_bw_oct_fraction",
                                             "max_boost_db"};

} // namespace

AutoEqObject::AutoEqObject(AutoEqsModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_autoEqs(model), m_id(row.value(0).toInt()),
      m_recomputeTimer(new QTimer(this))
{
    // Starting a running timer begins its interval again, so a burst of changes ends in one
    // timeout after the last of them.
    m_recomputeTimer->setSingleShot(true);
    m_recomputeTimer->setInterval(recomputeDelayMs);
    connect(m_recomputeTimer, &QTimer::timeout, this, &AutoEqObject::computeModelCurve);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &AutoEqObject::takeComputedCurves);
    if (DevicesModel *devices = model->devicesModel()) {
        connect(devices, &QAbstractItemModel::modelReset, this, &AutoEqObject::speakersChanged);
        connect(devices, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            if (hasSystemIn(first, last))
                speakersChanged();
        });
        // The category of a device can be asked only while its row still exists, so the finding is
        // kept in a flag until rowsRemoved, when the model no longer lists the system.
        connect(devices, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    if (hasSystemIn(first, last))
                        m_systemRemovalPending = true;
                });
        connect(devices, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (!m_systemRemovalPending)
                return;
            m_systemRemovalPending = false;
            speakersChanged();
        });
        connect(devices, &AbstractPersistentObjectsModel::objectChanged, this, &AutoEqObject::onDeviceChanged);
    }
    if (SpeakerLibraryModel *library = model->speakerLibraryModel())
        connect(library, &QAbstractItemModel::modelReset, this, [this] { restartModelCurve(true); });
    reconnectListener();
}

AutoEqObject::~AutoEqObject()
{
    m_watcher.cancel();
    // The QObject base would drop this connection only after the members that the connected lambda
    // uses are gone.
    disconnect(m_listenerConnection);
}

bool AutoEqObject::isRemovable() const
{
    return m_autoEqs->rowCount() >= 2 && linkedSystems().isEmpty();
}

void AutoEqObject::deleteRows()
{
    // This row also picks the matrix output to remove below: the auto-EQ in row 2 takes output 2
    // with it.
    const int row = m_autoEqs->rowOfId(m_id);
    QSqlDatabase db = model()->database();
    // The bands name the auto-EQ by its id, so they go first and at no point refer to a deleted
    // row.
    for (const char *statement :
         {"DELETE FROM auto_eq_biquad WHERE auto_eq_id=?;", "DELETE FROM auto_eq WHERE id=?;"}) {
        QSqlQuery query(db);
        query.prepare(QLatin1String(statement));
        query.addBindValue(m_id);
        execOrThrow(query);
    }
    // The virtual matrix has one output per auto-EQ, in the model's row order.
    AbstractScenarioDb *scenario = scenarioDb();
    auto *presets =
        scenario ? qobject_cast<PresetsSystemModel *>(scenario->table(QStringLiteral("preset"))) : nullptr;
    if (!presets)
        return;
    presets->modifyVirtualMatrixPreset([row](Ost::DPreset *preset) {
        // An Ost::Exception from the preset tree ends here as a warning, so it does not break off
        // the deletion of the database rows.
        try {
            Ost::TreeItem *device = preset->item(Ost::TIAddr{"device"});
            device->removeChild(device->child(QStringLiteral("output"), row));
        } catch (const Ost::Exception &e) {
            qWarning() << "Virtual matrix output" << row << "not removed:" << e.what();
        }
    });
}

void AutoEqObject::saveRows()
{
    QSqlDatabase db = model()->database();
    // Whatever an earlier transaction wrote was committed or rolled back by now.
    m_bandsWritten = false;
    updateRecord(db, record(QString()), model()->tableName());
    // This also covers bands that were never read: m_bands is empty then, and going on would
    // delete the stored ones.
    if (m_bandState != BandsChanged)
        return;
    QSqlQuery clear(db);
    clear.prepare(QStringLiteral("DELETE FROM auto_eq_biquad WHERE auto_eq_id=?;"));
    clear.addBindValue(m_id);
    execOrThrow(clear);
    // Written in list order, because loadBands reads the bands back in the order of their ids.
    for (const AutoEqBand &band : qAsConst(m_bands)) {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO auto_eq_biquad(auto_eq_id, freq, type, q, gain, is_active)\n"
                                      "VALUES(?, ?, ?, ?, ?, ?);"));
        insert.addBindValue(m_id);
        insert.addBindValue(band.freq);
        insert.addBindValue(band.type);
        insert.addBindValue(band.q);
        insert.addBindValue(band.gain);
        insert.addBindValue(band.isActive);
        execOrThrow(insert);
    }
    // Reached only when every insert succeeded. After an exception the state stays BandsChanged,
    // and the next save writes the whole list again.
    m_bandState = BandsLoaded;
    m_bandsWritten = true;
}

// A rollback brings the old band rows back, so the list in memory is unsaved once more. If the
// last save wrote no bands, their state stays as it is.
void AutoEqObject::writeRolledBack()
{
    if (m_bandsWritten)
        m_bandState = BandsChanged;
    m_bandsWritten = false;
}

QSqlRecord AutoEqObject::loadRecord(const QString &alias)
{
    // Only the object's own row is loaded here; an alias gets an empty record.
    if (!alias.isEmpty())
        return QSqlRecord();
    QStringList columns = model()->selectColumns();
    // Older files have no colour.
    if (model()->fileVersion() >= 3)
        columns << QStringLiteral("colour");
    return selectRecord(model()->database(), model()->tableName(), columns, m_id);
}

QStringList AutoEqObject::dependentKeys(const QString &)
{
    return {};
}

// Sorts a changed key by its effect on the curve: name and colour have none, the listener calls
// for new curves from the simulation, and the rest need only a new derivation from the kept
// response.
void AutoEqObject::afterValueSet(const QString &key, const QVariant &)
{
    if (key == QLatin1String("name") || key == QLatin1String("colour"))
        return;
    if (key == kAutoEqListenerColumn) {
        reconnectListener();
        restartModelCurve(true);
        return;
    }
    restartModelCurve(false);
}

void AutoEqObject::loadBands()
{
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("SELECT freq, type, q, gain, is_active\n"
                                 "FROM auto_eq_biquad\n"
                                 "WHERE auto_eq_id=?\n"
                                 "ORDER BY id;"));
    query.addBindValue(m_id);
    execOrThrow(query);
    // Nothing is kept from a list that does not read whole.
    QVector<AutoEqBand> bands;
    while (query.next()) {
        AutoEqBand band;
        band.freq = query.value(0).toDouble();
        band.type = query.value(1).toInt();
        band.q = query.value(2).toDouble();
        band.gain = query.value(3).toDouble();
        band.isActive = query.value(4).toBool();
        // A NULL column converts to 0 and is refused here as well, as it is for q.
        if (band.freq <= 0.0)
            throw ScenarioDataInconsistency(QStringLiteral("Illegal EQ freq %1").arg(band.freq, 0, 'g', 6));
        if (band.q <= 0.0)
            throw ScenarioDataInconsistency(QStringLiteral("Illegal EQ quality %1").arg(band.q, 0, 'g', 6));
        if (band.type < 0 || band.type > 10)
            throw ScenarioDataInconsistency(QStringLiteral("Unexpected EQ type %1").arg(band.type));
        bands << band;
    }
    m_bands = bands;
    m_bandState = BandsLoaded;
}

AutoEqParameters AutoEqObject::parameters()
{
    // Bands in state BandsChanged must not be read again, since that would replace unsaved edits
    // with the stored list.
    if (m_bandState == BandsNotLoaded)
        loadBands();
    AutoEqParameters p;
    // Position 3 is the first entry of kAutoEqSettingColumns, so entry i is read from position i +
    // 3: slope_db_octave is entry 6 and comes from 9.
    p.lowCutOffFilterChar = valueAt(3).toInt();
    p.lowCutOffFreq = valueAt(4).toDouble();
    p.lowCutOffOrder = valueAt(5).toInt();
    p.highCutOffFilterChar = valueAt(6).toInt();
    p.highCutOffFreq = valueAt(7).toDouble();
    p.highCutOffOrder = valueAt(8).toInt();
    p.slopeDbOctave = valueAt(9).toDouble();
    p.logSmoothBwOctFraction = valueAt(10).toDouble();
    p.maxBoostDb = valueAt(11).toDouble();
    p.count = AutoEqParameters::tapCount;
    p.bands = m_bands;
    return p;
}

void AutoEqObject::setParameters(const AutoEqParameters &p)
{
    // The loop below pairs values and columns by index, so this order must match
    // kAutoEqSettingColumns.
    const QVariant settings[] = {p.lowCutOffFilterChar,  p.lowCutOffFreq,  p.lowCutOffOrder,
                                 p.highCutOffFilterChar, p.highCutOffFreq, p.highCutOffOrder,
                                 p.slopeDbOctave,        p.logSmoothBwOctFraction, p.maxBoostDb};
    for (size_t i = 0; i < std::size(settings); ++i)
        setValue(QLatin1String(kAutoEqSettingColumns[i]), settings[i]);
    // The list is replaced whole, so bands not yet read need no loading first; the new state also
    // keeps parameters() from reading the old rows over it.
    m_bands = p.bands;
    m_bandState = BandsChanged;
    // Bands do not pass through setValue, so a call that alters only them needs its own restart.
    // One already pending merely has its delay begun again.
    restartModelCurve(false);
    // The bands are no stored key: nothing else starts the save.
    startSaveTimer();
    Q_EMIT somethingChanged(QStringLiteral("calc.biquads"));
}

// Searched afresh on each call, so the result follows the devices model; without that model it is
// empty.
QList<LoudspeakerSystemObject *> AutoEqObject::linkedSystems() const
{
    QList<LoudspeakerSystemObject *> linked;
    DevicesModel *devices = m_autoEqs->devicesModel();
    if (!devices)
        return linked;
    for (LoudspeakerSystemObject *system : devices->loudspeakerSystems()) {
        if (system->autoEqId() == m_id)
            linked << system;
    }
    return linked;
}

ListenerObject *AutoEqObject::listener()
{
    const QVariant named = value(kAutoEqListenerColumn);
    ListenerObjectsModel *listeners = m_autoEqs->listenerObjectsModel();
    if (named.isNull() || !listeners)
        return nullptr;
    return listeners->listenerAt(listeners->rowOfId(named.toInt()));
}

// The count rises before restartModelCurve runs, which does nothing at 0. Further views share the
// curve that is already kept.
void AutoEqObject::addModelCurveDemand()
{
    // Nothing was tracked while no view asked: the first demand starts from the scenario.
    if (m_modelCurveDemand++ == 0)
        restartModelCurve(true);
}

void AutoEqObject::removeModelCurveDemand()
{
    // A timer or computation already under way is left to finish; only later changes are ignored
    // once the count is 0.
    if (m_modelCurveDemand > 0)
        --m_modelCurveDemand;
}

void AutoEqObject::reconnectListener()
{
    // Otherwise a former listener would go on restarting the curve.
    disconnect(m_listenerConnection);
    m_listenerConnection = QMetaObject::Connection();
    if (ListenerObject *current = listener())
        m_listenerConnection = connect(current, &AbstractPersistentObject::somethingChanged, this,
                                       [this] { restartModelCurve(true); });
}

void AutoEqObject::restartModelCurve(bool systemChanged)
{
    // A scenario change is not even noted here; addModelCurveDemand makes up for it by starting
    // with a system restart.
    if (m_modelCurveDemand == 0)
        return;
    // Has to be asked before the lines below stop the computation and start the timer, as it tells
    // the first change of a burst from the later ones.
    if (!m_recomputeTimer->isActive() && !m_watcher.isRunning())
        Q_EMIT modelCurveComputationStarted();
    m_watcher.cancel();
    m_recomputeTimer->start();
    // Set but never cleared here, so a later settings change cannot hide an earlier scenario
    // change. A new listener at 0 ms and a new slope at 4 ms give one timeout at about 14 ms,
    // which asks the simulation.
    if (systemChanged)
        m_needsSystemCurves = true;
}

// The signal goes out even without demand for the curve, because the set of linked systems matters
// apart from it.
void AutoEqObject::speakersChanged()
{
    restartModelCurve(true);
    Q_EMIT somethingChanged(QStringLiteral("calc.speakers"));
}

// Called only from the devices model's own signals, so that model exists; the row last belongs to
// the range.
bool AutoEqObject::hasSystemIn(int first, int last) const
{
    DevicesModel *devices = m_autoEqs->devicesModel();
    for (int row = first; row <= last; ++row) {
        DeviceObject *device = devices->deviceAt(row);
        if (device && device->category() == int(Qem::DeviceCategory::SpeakerSystem))
            return true;
    }
    return false;
}

void AutoEqObject::onDeviceChanged(int row, const QString &field)
{
    if (field == QLatin1String("name"))
        return;
    DeviceObject *device = m_autoEqs->devicesModel()->deviceAt(row);
    if (!device)
        return;
    // Must come before the comparison with m_id: a system that has just left this auto-EQ already
    // names another one and would be passed over there.
    if (field == QLatin1String("ls.auto_eq_id")) {
        speakersChanged();
        return;
    }
    auto *system = qobject_cast<LoudspeakerSystemObject *>(device);
    // A device that is no loudspeaker system restarts the curve whichever auto-EQ is concerned; a
    // system does so only while it names this one.
    if (!system || system->autoEqId() == m_id)
        restartModelCurve(true);
}

void AutoEqObject::computeModelCurve()
{
    AutoEqParameters p;
    try {
        p = parameters();
    } catch (const Ost::Exception &e) {
        // In a timer's slot: an exception would end the program.
        qWarning() << "Auto-EQ" << m_id << "computes no model curve:" << e.what();
        return;
    }
    // The previous curve stays, and so does m_needsSystemCurves, for the timeout after the next
    // change.
    if (!p.hasValidCutOffs())
        return;
    // Without a system response there is nothing to re-derive from.
    if (m_needsSystemCurves || m_systemResponse.isEmpty()) {
        askSimulation();
        return;
    }
    // Wider than the catch above, because the derivation can also throw standard exceptions such
    // as std::out_of_range.
    try {
        m_modelCurve = autoEqModelCurve(p, m_systemResponse, m_grid);
    } catch (const std::exception &e) {
        qWarning() << "Auto-EQ" << m_id << "keeps its model curve:" << e.what();
        return;
    }
    Q_EMIT somethingChanged(QStringLiteral("calc.model_curve"));
}

void AutoEqObject::askSimulation()
{
    AbstractSimulation *simulation = m_autoEqs->simulation();
    if (!simulation)
        return;
    const QFuture<Qem::AutoEqCurves> future = simulation->computeAutoEqCurves(this);
    // The watcher follows one future at a time, so a new one cuts off whatever the former would
    // still deliver.
    if (future != m_watcher.future())
        m_watcher.setFuture(future);
}

void AutoEqObject::takeComputedCurves()
{
    const QFuture<Qem::AutoEqCurves> future = m_watcher.future();
    // A cancelled future reports finished too. The flag then stays set, so the next timeout asks
    // the simulation again.
    if (future.isCanceled() || future.resultCount() < 1)
        return;
    m_needsSystemCurves = false;
    const Qem::AutoEqCurves curves = future.resultAt(0);
    m_systemResponse = curves.modelCurve;
    m_modelCurve = curves.correctionCurve;
    // Kept together with the response, since a later derivation passes both to autoEqModelCurve
    // and needs one value per grid point.
    m_grid = curves.grid;
    Q_EMIT somethingChanged(QStringLiteral("calc.model_curve"));
}

} // namespace Tav
