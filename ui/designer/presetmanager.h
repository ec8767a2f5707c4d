#pragma once

// The Designer's preset manager as far as the manager window uses it: the project's device type, its preset
// count and list, and the hook that waits for the working preset to be written. Editing comes with the
// Designer.

#include "ui/editing/abstractpresetmanager.h"

#include <functional>
#include <memory>

class QAbstractItemModel;

namespace Ost {
class DeviceConfigRepo;
}
namespace Tav {
class DbManager;
struct VendorTable;
} // namespace Tav

class PresetManager : public AbstractPresetManager
{
    Q_OBJECT

public:
    // The database must outlive the manager; the vendor table may be null.
    PresetManager(const Ost::DeviceConfigRepo *repository, std::shared_ptr<Tav::DbManager> database,
                  const Tav::VendorTable *vendors, int flashSizeMbit, QObject *parent = nullptr);
    ~PresetManager() override;

    // project_settings.device_type_id; 0 without a project.
    int deviceTypeId() const;
    int presetCount() const;
    QAbstractItemModel *presetListModel() const;
    int flashSizeMbit() const { return m_flashSizeMbit; }

    // No working preset or signal-flow simulation yet: those members give null.
    Ost::DPreset *workingPreset() const override { return nullptr; }
    Tav::PresetListSqlModel *presetList() const override;
    Kyr::PresetAddr workingPresetAddr() const override { return {}; }
    Tav::SignalFlowSim *signalFlowSim() const override { return nullptr; }
    Tav::MeasurementListModel *measurements() const override;
    Ost::AmplifierCharacteristic *projectComponent() const override { return nullptr; }

    // Nothing of the working preset is pending yet, so the callbacks run at once.
    void afterWorkingPresetSaved(const std::function<void()> &callback) override;
    void findUnusedMeasurements(const std::function<void(QList<int>)> &callback) override;

private:
    const Ost::DeviceConfigRepo *m_repository;
    std::shared_ptr<Tav::DbManager> m_database;
    const Tav::VendorTable *m_vendors;
    int m_flashSizeMbit;
};
