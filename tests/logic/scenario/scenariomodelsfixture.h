#pragma once

// A scenario database manager opened with the built-in descriptions on a new temporary file; rows are added
// with bound statements and read back with sqlite3.

#include "core/preset/dpreset.h"
#include "logic/presets/dcruniversal.h"
#include "logic/scenario/autoeq/autoeqsmodel.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/devices/devicespecmodel.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "tests/logic/scenario/scenariofixture.h"

#include <QColor>
#include <QDir>
#include <QSqlError>

namespace OstTest {

inline const Tav::DCRUniversal &builtInRepository()
{
    static const Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    return repository;
}

class ScenarioModelsTest : public PersistenceTest
{
protected:
    void SetUp() override
    {
        PersistenceTest::SetUp();
        manager = Tav::ScenarioDbManager::open(&builtInRepository(), nullptr, nullptr);
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        db = manager->database();
        file = manager->databaseFilePath();
    }
    void TearDown() override
    {
        db = QSqlDatabase();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PersistenceTest::TearDown();
    }

    void reloadModels() { manager->reloadAll(); }
    // Runs a statement with its values bound; the last insert id.
    int exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        EXPECT_TRUE(query.exec()) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return query.lastInsertId().toInt();
    }
    // A device row ("preset_device_spec") of the given category and identity; its id.
    int insertDeviceRow(int category, int vendorId, int deviceTypeId, int modelId, int components = 0)
    {
        const int deviceRow = exec("INSERT INTO preset_device_spec(category, vendor_id, device_type_id, model_id) "
                              "VALUES (?, ?, ?, ?);",
                              {category, vendorId, deviceTypeId, modelId});
        for (int i = 0; i < components; ++i)
            exec("INSERT INTO preset_device_spec_component(device_spec_id, component_type, mount_angle) "
                 "VALUES (?, ?, ?);",
                 {deviceRow, QString("part%1").arg(i), double(i)});
        return deviceRow;
    }
    // A preset row holding the stored bytes; its id.
    int insertPreset(const QString &name, const QByteArray &stored, const QVariant &deviceRowId = QVariant())
    {
        return exec("INSERT INTO preset(name, xml, device_spec_id) VALUES (?, ?, ?);",
                    {name, stored, deviceRowId.isValid() ? deviceRowId : QVariant(QVariant::Int)});
    }
    static QByteArray defaultXml(int presetTypeId)
    {
        return builtInRepository().defaultPresetXml(presetTypeId);
    }

    std::shared_ptr<Tav::ScenarioDbManager> manager;
    QSqlDatabase db;
    QString file;
};

} // namespace OstTest
