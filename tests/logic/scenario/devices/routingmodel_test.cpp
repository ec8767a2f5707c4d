/*
 * Exercises the routing table and its row objects against a project database, from port
 * classification and cell contents to editing, lookup, row removal and the effect of deleting a
 * device. The fixture supplies devices whose port ids come from fixed maps, so the expected values
 * follow from the tables in SetUp. Most tests write routing rows by SQL, which the model shows
 * only after reload(). Results are then checked twice where it matters, in the model and by
 * reading the database file.
 */
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/devices/routingobject.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QSignalSpy>

using OstTest::sqlite;

namespace {

// Devices whose ports the test gives by id.
class PortedDevicesModel : public Tav::DevicesModel
{
public:
    using DevicesModel::DevicesModel;

    ObjectPtr createObject(const QSqlRecord &record) override;

    // Both maps are keyed by device id. An id without an entry yields an empty list, so such a
    // device simply has no ports on that side.
    QMap<int, QStringList> outputs;
    QMap<int, QStringList> inputs;
};

class PortedDevice : public Tav::DeviceObject
{
public:
    PortedDevice(PortedDevicesModel *model, const QSqlRecord &row) : DeviceObject(model, row), m_ports(model)
    {
    }
    // Looked up on each call and not stored in the device, so a change to the maps takes effect
    // without creating the device again.
    QStringList outputPortIds() override { return m_ports->outputs.value(id()); }
    QStringList inputPortIds() override { return m_ports->inputs.value(id()); }
    QIcon icon() override { return QIcon(); }

private:
    PortedDevicesModel *m_ports;
};

// Defined after PortedDevice because it constructs one and needs the complete type.
Tav::AbstractPersistentObjectsModel::ObjectPtr PortedDevicesModel::createObject(const QSqlRecord &record)
{
    return ObjectPtr(new PortedDevice(this, record));
}

class RoutingModelTest : public OstTest::ScenarioModelsTest
{
protected:
    void SetUp() override
    {
        ScenarioModelsTest::SetUp();
        // Numbering starts at 2 because the database already holds device 1, the "Virtual Matrix"
        // that offers vm.direct.
        exec(
            "INSERT INTO device(id, category, name) VALUES (2, 0, 'Amp A'), (3, 1, 'Left'), (4, 0, 'Amp B'), "
            "(5, 1, 'Right'), (6, 0, 'Amp C');");
        devices = new PortedDevicesModel(manager.get());
        // Devices 3 and 5 have no outputs here, and 4 and 6 have no inputs below. Only device 2
        // has both, which lets it stand at either end of a routing.
        devices->outputs = {{1, {"vm.direct"}},
                            {2, {"amp.0", "amp.1", "hwo.0", "other.0"}},
                            {4, {"other.1", "amp.1"}},
                            {6, {"other.2"}}};
        devices->inputs = {{2, {"hwi.3", "hwi.7"}}, {3, {"component.0", "component.1.0"}}, {5, {"hwi.20"}}};
        devices->resetAndReload();
        routing = new Tav::RoutingModel(devices, manager.get());
        // Makes the routing model known to the devices model. The tests in which losing a device
        // refreshes the routing rely on this link.
        devices->setPeerModels(routing, nullptr);
    }
    // A routing row; its id.
    int route(int outDevice, const QString &outPort, int inDevice, const QString &inPort)
    {
        // Goes past the model, so the new row stays invisible there until reload().
        return exec(
            "INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
            "VALUES (?, ?, ?, ?, 'hilevel');",
            {outDevice, outPort, inDevice, inPort});
    }
    QString rows()
    {
        return sqlite(
            file,
            "SELECT id, out_device_id, out_port_id, in_device_id, in_port_id FROM routing ORDER BY id;");
    }

    PortedDevicesModel *devices = nullptr;
    Tav::RoutingModel *routing = nullptr;
};

} // namespace

TEST(RoutingPorts, KindsAndClasses)
{
    // Output kinds: 1 for vm.direct, 0 for the amp. and hwo. prefixes, 2 for the rest; "ampx.0"
    // shows that the dot belongs to the prefix. Input classes: 1 for components, 0 for hwi 3 to 6
    // and 20 to 22, 2 for hwi 7 to 15 and 23 to 25, 3 for the rest, including a hwi without a
    // number. The cases sit on the ends of these ranges.
    const struct
    {
        const char *port;
        int kind;  // as an output
        int klass; // as an input
    } cases[] = {
        {"vm.direct", 1, 3}, {"amp.3", 0, 3},  {"hwo.0", 0, 3},  {"ampx.0", 2, 3}, {"component.2.1", 2, 1},
        {"component", 2, 1}, {"hwi.x", 2, 3},  {"hwi.2", 2, 3},  {"hwi.3", 2, 0},  {"hwi.6", 2, 0},
        {"hwi.7", 2, 2},     {"hwi.15", 2, 2}, {"hwi.16", 2, 3}, {"hwi.20", 2, 0}, {"hwi.22", 2, 0},
        {"hwi.23", 2, 2},    {"hwi.25", 2, 2}, {"hwi.26", 2, 3}, {"system", 2, 3}, {"", 2, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(Tav::portKindOf(c.port), c.kind);
        EXPECT_EQ(Tav::sourceClassOfPort(c.port), c.klass);
    }
}

TEST_F(RoutingModelTest, InsertsAndDeletesComponentRoutingsExactly)
{
    {
        // The inserts run inside a transaction that the caller opens and commits.
        QSqlDatabase(db).transaction();
        EXPECT_GT(routing->insertHilevelRouting(1, "vm.direct", 3, "component.1"), 0);
        // Only component.1.2 belongs to component 1. The others would be caught by a careless
        // match: a bare prefix takes component.10 and component.1x, SQLite's LIKE ignores the case
        // of Component.1, and a regular expression's dot matches the underscore.
        for (const char *port : {"component.1.2", "component.10", "component.10.1", "Component.1",
                                 "component_1", "component.1x", "component.11"})
            routing->insertRouting(1, "vm.direct", 3, port, "hilevel");
        // The same port on another device, which has to survive the deletions for device 3.
        routing->insertHilevelRouting(1, "vm.direct", 5, "component.1");
        QSqlDatabase(db).commit();
    }
    EXPECT_EQ(routing->rowCount(), 0); // no reload of its own
    // A single distinct value shows that insertHilevelRouting() writes the same type as the
    // explicit argument above.
    EXPECT_EQ(sqlite(file, "SELECT DISTINCT connection_type FROM routing;"), "hilevel");

    // Nine rows went in. Component.1 and component.1.2 of device 3 go, seven stay.
    routing->deleteComponentRoutings(3, 1);
    EXPECT_EQ(
        sqlite(file, "SELECT in_device_id, in_port_id FROM routing ORDER BY id;"),
        "3|component.10\n3|component.10.1\n3|Component.1\n3|component_1\n3|component.1x\n3|component.11\n"
        "5|component.1");
    // Takes component.10 and its child component.10.1, but not component.11.
    routing->deleteComponentRoutings(3, 10);
    EXPECT_EQ(sqlite(file, "SELECT in_port_id FROM routing WHERE in_device_id=3 ORDER BY id;"),
              "Component.1\ncomponent_1\ncomponent.1x\ncomponent.11");
    routing->deleteInputRoutings(3);
    EXPECT_EQ(sqlite(file, "SELECT in_device_id, in_port_id FROM routing;"), "5|component.1");

    // The trigger fires per deleted row, so the checks below need the remaining row of device 5.
    // The refused first deletion leaves it in place for the second.
    sqlite(file, "CREATE TRIGGER refuse BEFORE DELETE ON routing BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(routing->deleteComponentRoutings(5, 1), Ost::DbTransactionFailed);
    EXPECT_THROW(routing->deleteInputRoutings(5), Ost::DbTransactionFailed);
    EXPECT_THROW(routing->insertRouting(99, "x", 98, "y", "hilevel"),
                 Ost::DbTransactionFailed); // foreign keys
}

TEST_F(RoutingModelTest, TableCells)
{
    route(2, "amp.0", 3, "component.0");
    // Devices 7 and 9 do not exist, so the next two rows can be written only while foreign keys
    // are off.
    exec("PRAGMA foreign_keys=OFF;");
    route(4, "amp.1", 7, "hwi.1"); // the in-device is not in the model
    route(9, "amp.0", 3, "component.1.0");
    exec("PRAGMA foreign_keys=ON;");
    routing->reload();
    ASSERT_EQ(routing->rowCount(), 3);
    const auto at = [this](int row, int column, int role) {
        return routing->data(routing->index(row, column), role);
    };
    EXPECT_EQ(at(0, 1, Qt::DisplayRole).toString(), "Amp A");
    EXPECT_EQ(at(0, 3, Qt::DisplayRole).toString(), "Left");
    EXPECT_EQ(at(0, 2, Qt::DisplayRole).toString(), "amp.0");
    // The device column shows a name, while its user role carries the id of the routing row.
    EXPECT_EQ(at(0, 1, Qt::UserRole).toInt(), routing->idAt(0));
    for (int column : {2, 4})
        EXPECT_EQ(at(0, column, 258).toString(), "valuelist");
    // Both roles give the full port list of the row's own device: outputs in column 2, inputs in
    // column 4.
    for (int role : {259, 260}) {
        EXPECT_EQ(at(0, 2, role).toStringList(), QStringList({"amp.0", "amp.1", "hwo.0", "other.0"}));
        EXPECT_EQ(at(0, 4, role).toStringList(), QStringList({"component.0", "component.1.0"}));
    }
    EXPECT_EQ(at(0, 6, 258).toString(), "button");
    EXPECT_FALSE(at(0, 6, Qt::DisplayRole).isValid());
    EXPECT_FALSE(at(0, 1, 258).isValid());
    // Devices the model does not hold.
    EXPECT_EQ(routing->routingAt(1)->inDevice(), nullptr);
    EXPECT_EQ(at(1, 3, Qt::DisplayRole).toString(), "");
    EXPECT_TRUE(at(1, 4, 259).toStringList().isEmpty());
    EXPECT_EQ(routing->routingAt(1)->inPortIndex(), -1);
    EXPECT_EQ(at(2, 1, Qt::DisplayRole).toString(), "");
    EXPECT_TRUE(at(2, 2, 260).toStringList().isEmpty());
    EXPECT_EQ(routing->routingAt(2)->outPortIndex(), -1);
    // The index is the position in the device's port list: component.1.0 comes second among the
    // inputs of device 3. The out-device is missing, yet the input side still resolves.
    EXPECT_EQ(routing->routingAt(2)->inPortIndex(), 1);
    EXPECT_EQ(routing->routingAt(0)->outPortIndex(), 0);

    EXPECT_EQ(routing->headerData(1, Qt::Horizontal).toString(), "Device");
    EXPECT_EQ(routing->headerData(2, Qt::Horizontal).toString(), "Output");
    EXPECT_EQ(routing->headerData(3, Qt::Horizontal).toString(), "Device");
    EXPECT_EQ(routing->headerData(4, Qt::Horizontal).toString(), "Input");
    EXPECT_EQ(routing->headerData(6, Qt::Horizontal).toString(), "");
    EXPECT_EQ(routing->columnCount(), 7);
    for (int column = 0; column < 7; ++column) {
        // Only the two port columns can be edited, and no cell is selectable.
        const bool editable = column == 2 || column == 4;
        EXPECT_EQ(routing->flags(routing->index(0, column)),
                  editable ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemFlags(Qt::ItemIsEnabled));
    }

    EXPECT_TRUE(routing->setData(routing->index(0, 2), "amp.1"));
    EXPECT_TRUE(routing->setData(routing->index(0, 4), "component.1.0"));
    // Refused: a column that is not editable, then a role other than the default edit role, then
    // an invalid index.
    EXPECT_FALSE(routing->setData(routing->index(0, 1), 4));
    EXPECT_FALSE(routing->setData(routing->index(0, 2), "hwo.0", Qt::DisplayRole));
    EXPECT_FALSE(routing->setData(QModelIndex(), "x"));
    // The test never calls save(), so the event loop gets time to run before the file is read.
    OstTest::processFor(250);
    EXPECT_EQ(sqlite(file, QString("SELECT out_device_id, out_port_id, in_port_id FROM routing WHERE id=%1;")
                               .arg(routing->idAt(0))),
              "2|amp.1|component.1.0");
}

TEST_F(RoutingModelTest, OutDeviceChangeKeepsOrFitsThePort)
{
    route(2, "amp.1", 3, "component.0");
    route(2, "amp.0", 5, "hwi.20");
    routing->reload();
    Tav::RoutingObject *toComponent = routing->routingAt(0);
    Tav::RoutingObject *toHwi = routing->routingAt(1);
    // A component input takes amp and hwo outputs but not other.0. The hwi.20 input takes none of
    // these, only vm.direct.
    EXPECT_EQ(toComponent->compatibleOutputPorts(devices->deviceAt(devices->rowOfId(2))),
              QStringList({"amp.0", "amp.1", "hwo.0"}));
    EXPECT_EQ(toHwi->compatibleOutputPorts(devices->deviceAt(devices->rowOfId(2))), QStringList());
    EXPECT_EQ(toHwi->compatibleOutputPorts(devices->deviceAt(devices->rowOfId(1))),
              QStringList({"vm.direct"}));
    EXPECT_EQ(toHwi->compatibleOutputPorts(nullptr), QStringList());

    QSignalSpy changed(toComponent, &Tav::AbstractPersistentObject::somethingChanged);
    toComponent->setValue("out_device_id", 4); // offers amp.1
    // The port is kept because device 4 offers it too, even though other.1 comes first in its
    // list. Only the device change is announced.
    EXPECT_EQ(toComponent->valueAt(2).toString(), "amp.1");
    EXPECT_EQ(changed.count(), 1);
    toComponent->setValue("out_device_id", 1); // offers only vm.direct
    EXPECT_EQ(toComponent->valueAt(2).toString(), "vm.direct");
    // Two more signals, as the port had to change as well. The device is announced before the
    // port.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(1).at(0).toString(), "out_device_id");
    EXPECT_EQ(changed.at(2).at(0).toString(), "out_port_id");
    // No compatible port at all, or no such device: the port stays.
    toComponent->setValue("out_device_id", 6);
    EXPECT_EQ(toComponent->valueAt(2).toString(), "vm.direct");
    toComponent->setValue("out_device_id", 42);
    EXPECT_EQ(toComponent->valueAt(2).toString(), "vm.direct");
    // The unknown id is stored all the same; it just resolves to no device.
    EXPECT_EQ(toComponent->outDevice(), nullptr);
}

TEST_F(RoutingModelTest, FindRoutingTakesTheFirstInRowOrder)
{
    route(2, "amp.0", 3, "component.0");
    // This row and the next feed the same input, and the lookup must return the earlier one.
    const int second = route(4, "amp.1", 3, "component.1.0");
    route(6, "other.2", 3, "component.1.0");
    routing->reload();
    Tav::DeviceObject *left = devices->deviceAt(devices->rowOfId(3));
    EXPECT_EQ(routing->findRouting(left, "component.1.0"), routing->routingAt(routing->rowOfId(second)));
    EXPECT_EQ(routing->findRouting(left, "component.9"), nullptr);
    // Component.0 is routed on device 3, so the port name alone is not enough for a match.
    EXPECT_EQ(routing->findRouting(devices->deviceAt(devices->rowOfId(5)), "component.0"), nullptr);
}

TEST_F(RoutingModelTest, RemoveRowsWithinBoundsOnly)
{
    QVector<int> ids;
    for (int i = 0; i < 6; ++i)
        ids << route(1, "vm.direct", 3, QString("component.%1").arg(i));
    routing->reload();
    // In turn: negative start, negative count, one row too many at the end, start past the end,
    // more rows than exist. A bad range removes nothing, not even its valid part.
    for (auto range : {std::pair<int, int>{-1, 1}, {0, -1}, {5, 2}, {6, 1}, {0, 7}}) {
        SCOPED_TRACE(range.first);
        EXPECT_FALSE(routing->removeRows(range.first, range.second));
    }
    EXPECT_EQ(routing->rowCount(), 6);
    // Start 6 with count 0 still lies within six rows, so it succeeds without doing anything.
    EXPECT_TRUE(routing->removeRows(6, 0));

    // Rows 3 and 4 go, which leaves the ids at 0, 1, 2 and 5.
    EXPECT_TRUE(routing->removeRows(3, 2));
    EXPECT_EQ(sqlite(file, "SELECT group_concat(id) FROM (SELECT id FROM routing ORDER BY id);"),
              QString("%1,%2,%3,%4").arg(ids[0]).arg(ids[1]).arg(ids[2]).arg(ids[5]));
    EXPECT_EQ(routing->rowCount(), 4);

    // A removal that fails stops the loop.
    sqlite(file, QString("CREATE TRIGGER refuse BEFORE DELETE ON routing WHEN old.id = %1 BEGIN "
                         "SELECT RAISE(ABORT, 'refused'); END;")
                     .arg(ids[1]));
    // Row 0 is removed before the refused one is reached, and it is not restored. Four rows become
    // three, with the refused one now first.
    EXPECT_FALSE(routing->removeRows(0, 3));
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM routing;"), "3");
    EXPECT_EQ(routing->rowCount(), 3);
    EXPECT_EQ(routing->idAt(0), ids[1]);
}

TEST_F(RoutingModelTest, DeletingADeviceReloadsTheRouting)
{
    route(2, "amp.0", 3, "component.0");
    route(2, "amp.1", 5, "hwi.20");
    route(4, "amp.1", 2, "hwi.3");
    exec("INSERT INTO device_group_devices VALUES (6, 2);");
    routing->reload();
    ASSERT_EQ(routing->rowCount(), 3);
    // Device 2 feeds two rows and receives one. The two it fed are fed by vm.direct of device 1
    // afterwards, and the row into it disappears.
    devices->deviceAt(devices->rowOfId(2))->remove();
    EXPECT_EQ(devices->rowOfId(2), -1);
    EXPECT_EQ(routing->rowCount(), 2);
    EXPECT_EQ(sqlite(file, "SELECT out_device_id, out_port_id, in_device_id FROM routing ORDER BY id;"),
              "1|vm.direct|3\n1|vm.direct|5");
    EXPECT_EQ(routing->routingAt(0)->outDevice(), devices->deviceAt(devices->rowOfId(1)));
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM device_group_devices;"), "0");

    // Rows the devices model loses, however they went, take the routing view with them.
    sqlite(file, "DELETE FROM routing WHERE in_device_id=5; DELETE FROM device WHERE id=5;");
    QSignalSpy removed(routing, &QAbstractItemModel::rowsRemoved);
    devices->reload();
    // Only the devices model was reloaded, so this signal shows that the reload was passed on to
    // the routing model.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(routing->rowCount(), 1);
}

TEST_F(RoutingModelTest, UnknownDeviceCategoryIsRefused)
{
    exec("INSERT INTO device(id, category, name) VALUES (9, 7, 'Odd');");
    // A plain model, because the ported one overrides createObject() and would not check the
    // category.
    Tav::DevicesModel plain(manager.get());
    try {
        plain.resetAndReload();
        // Reached only when nothing was thrown. The try block is used so that the message can be
        // compared too.
        ADD_FAILURE() << "no exception";
    } catch (const Tav::ScenarioDataInconsistency &e) {
        EXPECT_EQ(QString(e.what()), "Found inconsistent project data: Unknown device category 7");
    }
    exec("DELETE FROM device WHERE id=9;");
    // The same model loads normally once the bad row is gone, so the failed load left it usable.
    plain.resetAndReload();
    EXPECT_EQ(plain.deviceAt(0)->outputPortIds(), QStringList({"vm.direct"}));
    EXPECT_EQ(plain.deviceAt(0)->name(), "Virtual Matrix");
    EXPECT_EQ(plain.deviceAt(1)->outputPortIds(), QStringList());
    EXPECT_EQ(plain.deviceAt(1)->dspId(), -1);
    EXPECT_EQ(plain.deviceAt(99), nullptr);
}
