#include "ui/designer/presetmanager.h"

#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"

PresetManager::PresetManager(const Ost::DeviceConfigRepo *repository,
                             std::shared_ptr<Tav::DbManager> database, const Tav::VendorTable *vendors,
                             int flashSizeMbit, QObject *parent)
    : QObject(parent), m_repository(repository), m_database(std::move(database)), m_vendors(vendors),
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
