#pragma once

#include <QString>

namespace Tav {

class BinaryPresetListSqlModel;
class DemoDeviceSingletonTable;
class PresetListSqlModel;
class ProjectSettings;

// A preset database as the preset side sees it, whatever its kind.
class AbstractPresetDb
{
public:
    virtual ~AbstractPresetDb() = default;

    // Null where the database has no such table or the models were not built.
    virtual DemoDeviceSingletonTable *demoDeviceTable() const = 0;
    virtual ProjectSettings *projectSettings() const = 0;
    virtual PresetListSqlModel *presetListModel() const = 0;
    // The tables include "binary_presets" (exact name).
    virtual bool hasBinaryPresets() const = 0;
    // A new model over this connection, owned by the caller; null without binary presets.
    virtual BinaryPresetListSqlModel *binaryPresetModel() const = 0;
    // The database file's name, for messages.
    virtual QString databaseName() const = 0;
};

} // namespace Tav
