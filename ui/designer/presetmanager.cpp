#include "ui/designer/presetmanager.h"

#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"

#include <QSet>

PresetManager::PresetManager(const Ost::DeviceConfigRepo *repository,
                             std::shared_ptr<Tav::DbManager> database, const Tav::VendorTable *vendors,
                             int flashSizeMbit, QObject *parent)
    : AbstractPresetManager(parent), m_repository(repository), m_database(std::move(database)), m_vendors(vendors),
      m_flashSizeMbit(flashSizeMbit)
{
}

PresetManager::~PresetManager() = default;

int PresetManager::deviceTypeId() const
{
    if (!m_database || !m_database->projectSettings())
        return 0;
    return m_database->projectSettings()->deviceTypeId();
}

int PresetManager::presetCount() const
{
    QAbstractItemModel *presets = presetListModel();
    return presets ? presets->rowCount() : 0;
}

QAbstractItemModel *PresetManager::presetListModel() const
{
    return m_database ? m_database->presetListModel() : nullptr;
}

void PresetManager::afterWorkingPresetSaved(const std::function<void()> &callback)
{
    if (callback)
        callback();
}

Tav::PresetListSqlModel *PresetManager::presetList() const
{
    return m_database ? m_database->presetListModel() : nullptr;
}

Tav::MeasurementListModel *PresetManager::measurements() const
{
    return m_database ? m_database->measurementModel() : nullptr;
}

void PresetManager::findUnusedMeasurements(const std::function<void(QList<int>)> &callback)
{
    if (!callback)
        return;
    QSet<int> used;
    if (Tav::PresetListSqlModel *presets = presetList()) {
        const QList<Ost::TIAddr> pattern = Ost::TIAddr::pattern(
            {"device", "output", Ost::TIAddr::AnyIndex{}, "measurement-id"});
        for (int row = 0; row < presets->rowCount(); ++row) {
            if (const Ost::DPreset *preset = presets->cachedPreset(row)) {
                for (const QVariant &id : preset->valuesAt(pattern))
                    used.insert(id.toInt());
            }
        }
    }
    QList<int> unused;
    if (Tav::MeasurementListModel *list = measurements()) {
        for (int row = 0; row < list->rowCount(); ++row) {
            const int id = list->index(row, 0).data().toInt();
            // The built-in flat row (id 0) is no project measurement.
            if (id > 0 && !used.contains(id))
                unused.append(id);
        }
    }
    callback(unused);
}
