/*
 * Keeps a device's "device" row and optional "dsp" row in step with the database, and answers
 * questions about them from the cached records. Each DSP getter goes through dspValue, so the
 * column constants must match the order dspColumns builds, and dspId decides whether the DSP row
 * is loaded, saved or deleted. Edits pass through aboutToSetValue, which maintains the
 * preset-modified flag that calcValue reports. The free functions at the end turn port ids into a
 * signal class and an output kind, which canFeed then combines.
 */
#include "logic/scenario/devices/deviceobject.h"

#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/tiaddr.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/abstractdevicesmodel.h"
#include "logic/scenario/devices/presetobject.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/speakerlib/properspeakerlibrary.h"

#include <QDebug>
#include <QSqlQuery>

namespace Tav {

namespace {

// DSP column positions.
constexpr int kDspDeviceType = 1;
// Positions 4 and up exist only in newer files. Reading an absent column gives an invalid
// QVariant, which toInt turns into 0, so the getters need no version check.
constexpr int kDspUniqueId = 3;
constexpr int kDspModel = 4;
constexpr int kDspVendor = 5;
constexpr int kDspUserInput = 8;
constexpr int kDspFilterState = 9;
constexpr int kDspLocalPreset = 10;

} // namespace

const QStringList &DeviceObject::deviceColumns()
{
    static const QStringList columns{"id", "category", "name", "dsp_id"};
    return columns;
}

// Later versions only append, so a column keeps its position in every version that has it. Version
// 5, for example, gives 9 columns: user_input is at 8, and position 9 (filter_state) does not
// exist. Inserting a column in the middle would shift the kDsp constants.
QStringList DeviceObject::dspColumns(int fileVersion)
{
    QStringList columns{"id", "device_type_id", "active_preset_id", "unique_id"};
    if (fileVersion > 1)
        columns << "model_id" << "vendor_id" << "user_preset";
    if (fileVersion > 3)
        columns << "master_gain" << "user_input";
    if (fileVersion > 6)
        columns << "filter_state";
    if (fileVersion > 11)
        columns << "local_preset_id";
    return columns;
}

DeviceObject::DeviceObject(AbstractDevicesModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_devicesModel(model)
{
    // Maps a stored key to the computed keys that depend on it; dependentKeys returns an empty
    // list for a key not entered here.
    m_dependentKeys.insert(QStringLiteral("dsp.device_type_id"), {QStringLiteral("calc.device_type")});
    m_dependentKeys.insert(QStringLiteral("dsp.filter_state"), {QStringLiteral("calc.filter_state_eff")});
    m_dependentKeys.insert(QStringLiteral("dsp.user_preset"), {QStringLiteral("calc.filter_state_eff")});
}

DeviceObject::~DeviceObject() = default;

void DeviceObject::deleteRows()
{
    const int deviceId = id();
    const int dsp = dspId();
    const QSqlDatabase db = model()->database();
    // Values are bound in the order of the question marks. A failing statement throws, so the
    // deletions after it do not run.
    const auto run = [&db](const QString &statement, const QVariantList &values) {
        QSqlQuery query(db);
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        execOrThrow(query);
    };
    // Incoming connections go first, so a connection from the device to itself is removed here
    // rather than redirected by the update below.
    run(QStringLiteral("DELETE FROM routing WHERE in_device_id=?;"), {deviceId});
    // Connections that started here start at the virtual matrix now.
    run(QStringLiteral("UPDATE routing\n\tSET out_device_id = ?, out_port_id = ?\n\tWHERE out_device_id=?;"),
        {1, QStringLiteral("vm.direct"), deviceId});
    run(QStringLiteral("DELETE FROM device_group_devices WHERE member_id=?;"), {deviceId});
    run(QStringLiteral("DELETE FROM device WHERE id=?;"), {deviceId});
    // The id was taken from the cached row at the start; -1 means there is no DSP row to delete.
    if (dsp >= 0)
        run(QStringLiteral("DELETE FROM dsp WHERE id=?;"), {dsp});
}

void DeviceObject::saveRows()
{
    const QSqlDatabase db = model()->database();
    updateRecord(db, record(QString()), model()->tableName());
    if (dspId() >= 0)
        updateRecord(db, record(QStringLiteral("dsp")), QStringLiteral("dsp"));
}

QSqlRecord DeviceObject::loadRecord(const QString &alias)
{
    const QSqlDatabase db = model()->database();
    // The row is looked up again by the id in the cached record, so that record must already hold
    // a valid id.
    if (alias.isEmpty())
        return selectRecord(db, model()->tableName(), deviceColumns(), record(QString()).value(0).toInt());
    if (alias == QLatin1String("dsp")) {
        const int dsp = dspId();
        if (dsp < 0)
            return QSqlRecord();
        return selectRecord(db, QStringLiteral("dsp"), dspColumns(model()->fileVersion()), dsp);
    }
    return QSqlRecord();
}

QStringList DeviceObject::dependentKeys(const QString &key)
{
    return m_dependentKeys.value(key);
}

void DeviceObject::aboutToSetValue(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("dsp.user_preset")) {
        // Without a live preset or a local preset there is nothing to compare with, so the device
        // counts as modified.
        bool modified = true;
        Ost::DPreset *dsp = dspPreset();
        PresetObject *local = localPreset();
        // The live preset object is compared, not the incoming value, so it must already contain
        // the edit when the key is set.
        if (dsp && local && local->preset())
            modified = !Ost::presetPartsEqual(*dsp, *local->preset(), {Ost::TIAddr::fromString("/device")});
        // Signals only when the flag flips, so a run of edits to an already modified preset causes
        // one notification.
        if (modified != m_presetModified) {
            m_presetModified = modified;
            Q_EMIT somethingChanged(QStringLiteral("calc.is_preset_modified"));
        }
    } else if (key == QLatin1String("dsp.local_preset_id")) {
        qDebug() << "Setting" << key << "to" << value;
        m_presetModified = false;
    }
}

// deleteRows changes the routing table directly in SQL, so the routing model has to reload to see
// the removed and redirected connections.
void DeviceObject::afterRemoved()
{
    if (RoutingModel *routing = m_devicesModel->routingModel())
        routing->resetAndReload();
}

QVariant DeviceObject::calcValue(const QString &name)
{
    if (name == QLatin1String("is_preset_modified"))
        return m_presetModified;
    // Goes through the virtual filterState, so a derived class can report an effective state that
    // differs from the stored one.
    if (name == QLatin1String("filter_state_eff"))
        return filterState();
    return AbstractPersistentObject::calcValue(name);
}

int DeviceObject::filterState()
{
    return dspFilterState();
}

DeviceSpec DeviceObject::deviceSpec()
{
    DeviceSpec result;
    result.category = category();
    // Without a DSP row only the category is filled in; the other fields keep their defaults.
    if (dspId() >= 0) {
        result.vendorId = dspValue(kDspVendor).toInt();
        result.deviceTypeId = dspValue(kDspDeviceType).toInt();
        result.modelId = dspValue(kDspModel).toInt();
    }
    return result;
}

DeviceWarnings DeviceObject::warnings()
{
    return {};
}

QStringList DeviceObject::outputPortIds()
{
    return {};
}

QStringList DeviceObject::inputPortIds()
{
    return {};
}

bool DeviceObject::isPhysicalDevice()
{
    return false;
}

bool DeviceObject::isPresetWbxCompatible()
{
    return true;
}

bool DeviceObject::hasVrndBoxSetup()
{
    return false;
}

// While a derived class does not override this, aboutToSetValue finds no live preset and treats
// each user preset edit as modified.
Ost::DPreset *DeviceObject::dspPreset()
{
    return nullptr;
}

QVector<quint16> DeviceObject::modelIds()
{
    return {};
}

QString DeviceObject::presetMismatch(Ost::DPreset *)
{
    return QString();
}

void DeviceObject::refreshPresetState() {}

QVariant DeviceObject::dspValue(int column)
{
    return record(QStringLiteral("dsp")).value(column);
}

int DeviceObject::dspDeviceTypeId()
{
    return dspValue(kDspDeviceType).toInt();
}

DeviceSpecMini DeviceObject::specMini()
{
    AbstractScenarioDb *db = model()->scenarioDb();
    return deviceSpecMini(deviceSpec(), db ? db->speakerLibrary() : nullptr);
}

int DeviceObject::category()
{
    return valueAt(1).toInt();
}

QString DeviceObject::name()
{
    return valueAt(2).toString();
}

int DeviceObject::dspId()
{
    const QVariant dsp = valueAt(3);
    // NULL is checked first because toInt would turn it into 0, which the callers' "dspId() >= 0"
    // tests would take for a real row.
    return dsp.isNull() ? -1 : dsp.toInt();
}

int DeviceObject::dspFilterState()
{
    return dspValue(kDspFilterState).toInt();
}

void DeviceObject::setFilterState(int state)
{
    setValue(QStringLiteral("dsp.filter_state"), state);
}

int DeviceObject::userInput()
{
    const int input = dspValue(kDspUserInput).toInt();
    if (input < 0 || input > 255) {
        qWarning() << "Ignoring illegal UserInput" << input << "in" << name();
        return 0;
    }
    return input;
}

std::optional<quint32> DeviceObject::uniqueId()
{
    const QVariant unique = dspValue(kDspUniqueId);
    // Also taken when there is no DSP row, since an invalid QVariant is null.
    if (unique.isNull())
        return std::nullopt;
    bool ok = false;
    const quint32 value = unique.toUInt(&ok);
    return ok ? value : 0u;
}

QString DeviceObject::dspKeyText()
{
    if (dspId() < 0)
        return QStringLiteral("0x??:????:????");
    // The casts keep only the low 8 bits of the vendor and the low 16 bits of the model: a stored
    // model of 65537 would appear as 1.
    return Ost::formatModelKey(Ost::VendorId(quint8(dspValue(kDspVendor).toInt())),
                               dspValue(kDspDeviceType).toInt(), quint16(dspValue(kDspModel).toInt()));
}

PresetObject *DeviceObject::localPreset()
{
    const QVariant presetId = dspValue(kDspLocalPreset);
    PresetsSystemModel *presets = m_devicesModel->presetsModel();
    if (presetId.isNull() || !presets)
        return nullptr;
    return qobject_cast<PresetObject *>(presets->objectAt(presets->rowOfId(presetId.toInt())));
}

void DeviceObject::forgetLocalPreset(PresetObject *preset)
{
    // The null check matters: localPreset() is also null when none is set, so a null argument
    // would otherwise match and cause a write. The typed null written here makes localPreset()
    // return null afterwards.
    if (preset && localPreset() == preset)
        writeField(QStringLiteral("dsp.local_preset_id"), QVariant(QVariant::Int));
}

// "hwi.7.1" splits into "hwi", "7" and "1", and type 7 gives class 2. "hwi.x" and a bare "hwi"
// have no numeric type and give 3.
int sourceClassOfPort(const QString &inputPortId)
{
    const QStringList sections = inputPortId.split(QLatin1Char('.'));
    if (sections.first() == QLatin1String("component"))
        return 1;
    if (inputPortId.startsWith(QLatin1String("hwi.")) && sections.size() > 1) {
        bool ok = false;
        const int inputType = sections.at(1).toInt(&ok);
        if (ok)
            return sourceClassOfInputType(inputType);
    }
    return 3;
}

// Both ends of each range are included: 6 gives 0, 7 gives 2, and 16 to 19 fall between the ranges
// and give 3. Class 1 is not produced here; it comes from component ports alone.
int sourceClassOfInputType(int inputType)
{
    if ((inputType >= 3 && inputType <= 6) || (inputType >= 20 && inputType <= 22))
        return 0;
    if ((inputType >= 7 && inputType <= 15) || (inputType >= 23 && inputType <= 25))
        return 2;
    return 3;
}

int portKindOf(const QString &outputPortId)
{
    if (outputPortId == QLatin1String("vm.direct"))
        return 1;
    // The whole first section is compared, so "amp.2" gives 0 but "amplifier.2" gives 2.
    const QString first = outputPortId.section(QLatin1Char('.'), 0, 0);
    if (first == QLatin1String("amp") || first == QLatin1String("hwo"))
        return 0;
    return 2;
}

// Expects the results of sourceClassOfPort and portKindOf, in that order. An "amp.1" output (kind
// 0) may feed "component.1" (class 1) but not "hwi.3" (class 0), while "vm.direct" (kind 1) may
// feed both.
bool canFeed(int inputSignalClass, int outputPortKind)
{
    if (outputPortKind == 1)
        return true;
    if (outputPortKind == 0)
        return inputSignalClass == 1;
    return false;
}

} // namespace Tav
