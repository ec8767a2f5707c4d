#pragma once

// The presets of a scenario ("preset"), one object per row; the row with id 1 is the virtual matrix's
// preset. Device objects find their presets here. GUI thread only.

#include "logic/scenario/base/abstractpersistentobjectsmodel.h"

#include <functional>

namespace Ost {
class DeviceConfigRepo;
class DPreset;
} // namespace Ost

namespace Tav {

class PresetObject;
class VirtualMatrixPresetObject;

class PresetsSystemModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    // The repository parses the presets and must outlive the model.
    PresetsSystemModel(const Ost::DeviceConfigRepo *repository, AbstractScenarioDb *db);
    ~PresetsSystemModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    PresetObject *presetAt(int row) const;
    // Null while the model holds no row with id 1.
    VirtualMatrixPresetObject *virtualMatrixPreset() const;
    // Runs fn on the virtual matrix's preset and writes the change at once; Ost::DbTransactionFailed when the
    // row does not write.
    void modifyVirtualMatrixPreset(const std::function<void(Ost::DPreset *)> &fn);
    // One virtual-matrix output per auto-EQ, no EQ on input 0; written at once.
    void fitVirtualMatrixPreset();

Q_SIGNALS:
    // The preset's rows went; its object is still there.
    void presetRemoved(Tav::PresetObject *preset);

private:
    const Ost::DeviceConfigRepo *m_repository;
};

} // namespace Tav
