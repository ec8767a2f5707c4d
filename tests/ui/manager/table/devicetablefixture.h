#pragma once

// The device table over the real device manager: it finds the scripted UDP device on loopback (or several, on
// addresses of their own), whose device-data answer Python's struct packs field by field, so that every fact
// of a row can be set.

#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/transport/enginetimings.h"
#include "core/device/transport/ipdataexchanger.h"
#include "core/device/transport/slipdataexchanger.h"
#include "logic/devices/abstractsyncmanager.h"
#include "logic/devices/devicemanager.h"
#include "logic/persistence/abstractpresetdb.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/dcruniversal.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/preset/pybytes.h"
#include "tests/logic/presets/devicefixture.h"
#include "tests/ui/manager/window/solidiconprovider.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/manager/table/deviceoverviewmodel.h"
#include "ui/manager/table/managerdeviceentry.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QPixmap>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace devtabletest {

using E = ManagerDeviceEntry;
using M = DeviceOverviewModel;
using DtIndex = Ost::PresetInfoList::Index;

const QHostAddress DtLoopback(QStringLiteral("127.0.0.1"));
constexpr int DtWaitMs = 10000;
constexpr quint8 DtDeviceDataMsg = 2;
constexpr quint8 DtPulseMsg = 9;
// Busy, with detail bit 0: another control unit holds the device and may be displaced.
constexpr quint32 DtBusyMayTakeOver = 0x00010003;

struct DtFields
{
    int type = 176;
    quint32 firmware = 0x01000400;
    int diagnostic = 0;
    int protection = 0;
    int vendor = 1;
    const char *name = "dev";
    int modelId = -1; // >= 0: a settings block with a model-info record of this id
    int components = 1;
    quint32 features = 0;
};

inline quint32 dtFw(int a, int b, int c, int d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// A V2 device-data answer: two header bytes, the 68-byte entry of one component and its settings block
// (the 50-byte model-info record: tag 4, length 50, name, model id at 26).
inline QByteArray dtDeviceDataAnswer(const DtFields &f)
{
    const QString settings =
        f.modelId < 0 ? QStringLiteral("b''")
                      : QStringLiteral("struct.pack('<BB24sH22x', 4, 50, b'model', %1)").arg(f.modelId);
    return OstTest::pyBytes(
        QStringLiteral(
            "struct.pack('<BB', 0, 0) + struct.pack('<HBBIHHHIIIBBB4x32sB2x', %1, 0, %2, %3, 0, %4, "
            "0, 0, 0, %9, 0, %8, 0, b'%5', %6) + %7")
            .arg(f.type)
            .arg(f.diagnostic)
            .arg(f.firmware)
            .arg(f.protection)
            .arg(QString::fromLatin1(f.name))
            .arg(f.vendor)
            .arg(settings)
            .arg(f.components)
            .arg(f.features));
}

class DeviceTableTest : public ::testing::Test
{
protected:
    DeviceTableTest()
        : repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()),
          configuration(&repository, dir.path(), dir.path())
    {
        configuration.setBeamSystemMaker(Tav::BeamLoudspeakerSystemObject::maker());
        static bool installed = false;
        if (!installed) {
            GlobalStyleParams::instance()->install(QString(), QString(), new OstTest::SolidIconProvider);
            installed = true;
        }
    }
    ~DeviceTableTest() override { reset(); }
    void reset()
    {
        tester.reset();
        if (manager)
            manager->stopConnectionPulses();
        model.reset();
        manager.reset();
        udp.reset();
        moreUdps.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A manager polling one scripted device; the table lists what it finds. Held: the device refuses the
    // connection pulses as held by another control unit.
    Ost::Device *find(const DtFields &fields, bool held = false, quint32 uniqueId = 0x4242)
    {
        reset();
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, uniqueId, DtLoopback);
        udp->messages().answerPayloads[DtDeviceDataMsg] = dtDeviceDataAnswer(fields);
        if (prepare)
            prepare(*udp);
        if (held)
            udp->messages().rejections[DtPulseMsg] = DtBusyMayTakeOver;
        makeManager({udp->address()});
        QSignalSpy found(model.get(), &DeviceOverviewModel::deviceOnlineStateChanged);
        manager->initIpPolling();
        if (!found.wait(DtWaitMs) || model->rowCount() != 1)
            return nullptr;
        Ost::Device *device = model->deviceAt(0);
        if (held && !QTest::qWaitFor(
                        [&] {
                            return model->syncAvailable(device) ==
                                   DeviceOverviewModel::SyncAvailable::MayTakeOver;
                        },
                        DtWaitMs))
            return nullptr;
        return device;
    }
    // A manager polling one scripted device per fields on 127.0.0.1, 127.0.0.2, ... sharing one port, unique
    // ids 0x4242 up; their devices in the order of the fields, none when not every one came online.
    QList<Ost::Device *> findSeveral(const QList<DtFields> &fields)
    {
        reset();
        QList<OstTest::ScriptedUdpDevice *> peers;
        for (int i = 0; i < fields.size(); ++i) {
            auto peer = std::make_unique<OstTest::ScriptedUdpDevice>(
                Ost::V2, 0x4242 + i, QHostAddress(DtLoopback.toIPv4Address() + i), udp ? udp->port() : 0);
            peer->messages().answerPayloads[DtDeviceDataMsg] = dtDeviceDataAnswer(fields.at(i));
            if (prepare)
                prepare(*peer);
            peers << peer.get();
            if (udp)
                moreUdps.push_back(std::move(peer));
            else
                udp = std::move(peer);
        }
        QList<QHostAddress> watchlist;
        for (const OstTest::ScriptedUdpDevice *peer : qAsConst(peers))
            watchlist << peer->address();
        makeManager(watchlist);
        manager->initIpPolling();
        QList<Ost::Device *> devices;
        const bool online = QTest::qWaitFor(
            [&] {
                devices.clear();
                for (const OstTest::ScriptedUdpDevice *peer : qAsConst(peers))
                    for (int r = 0; r < model->rowCount(); ++r)
                        if (model->deviceAt(r)->uniqueId() == peer->uniqueId() &&
                            model->deviceAt(r)->isOnline())
                            devices << model->deviceAt(r);
                return devices.size() == peers.size() && model->rowCount() == peers.size();
            },
            DtWaitMs);
        return online ? devices : QList<Ost::Device *>();
    }
    // A directly connected device of the type on the serial port, added to the manager, which owns it.
    Ost::DirectlyConnectedDevice *addSerialDevice(const QString &location, int type, quint32 firmware)
    {
        OstTest::DeviceFields fields;
        fields.type = type;
        fields.firmware = firmware;
        auto *serial = new Ost::DirectlyConnectedDevice(manager->slipDataExchanger(),
                                                        Ost::ConnectionInfo::fromPortLocation(location), 0x77,
                                                        Ost::V2, manager.get());
        serial->init(OstTest::device(fields), nullptr, nullptr, 1, {},
                     new Ost::PresetListSyncerUserBase(serial));
        manager->addDevice(serial);
        return serial;
    }
    // The scripted device of each device findSeveral found, in the same order.
    OstTest::ScriptedUdpDevice &udpOf(int i) { return i == 0 ? *udp : *moreUdps.at(size_t(i - 1)); }
    QAction *action(int index) const { return model->actionFor(model->deviceAt(0), index); }
    QVariant cell(int column, int role = Qt::DisplayRole) const { return model->index(0, column).data(role); }
    void makeManager(const QList<QHostAddress> &watchlist)
    {
        manager = std::make_unique<Tav::DeviceManager>(&repository, DtLoopback, udp->port(), 40);
        if (engineTimings)
            manager->ipDataExchanger()->setEngineTimings(*engineTimings);
        manager->ipDataExchanger()->setWatchlist(watchlist);
        model = std::make_unique<DeviceOverviewModel>(manager.get(), &configuration, firmware.get());
        model->setDeviceTypeExpert(std::make_shared<Tav::Qem::DeviceTypeExpert>());
        model->setProjectDeviceType(projectType);
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    static QColor iconColour(const QIcon &icon) { return icon.pixmap(2, 2).toImage().pixelColor(0, 0); }
    static QColor styleIconColour(const char *name)
    {
        return iconColour(GlobalStyleParams::instance()->icon(QString::fromLatin1(name), 1));
    }

    Tav::DCRUniversal repository;
    QTemporaryDir dir;
    Tav::ScenarioConfiguration configuration;
    std::unique_ptr<Tav::FirmwareRepositoryUniversal> firmware;
    int projectType = 0;
    // Runs on the scripted device before the manager polls it.
    std::function<void(OstTest::ScriptedUdpDevice &)> prepare;
    // Set before a find: what the exchanger's engines take (short time-outs for devices that go away).
    std::optional<Ost::EngineTimings> engineTimings;
    std::unique_ptr<OstTest::ScriptedUdpDevice> udp;
    // Those of findSeveral past the first (udp).
    std::vector<std::unique_ptr<OstTest::ScriptedUdpDevice>> moreUdps;
    std::unique_ptr<Tav::DeviceManager> manager;
    std::unique_ptr<DeviceOverviewModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// A preset database that has only its project settings: a real SQLite file naming the device type.
class DtSettingsDb : public Tav::AbstractPresetDb
{
public:
    DtSettingsDb(const QString &file, int deviceTypeId)
        : m_connection(QStringLiteral("dt-settings-%1").arg(quintptr(this)))
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE project_settings (device_type_id INTEGER, model_name TEXT)"));
            q.exec(QStringLiteral("INSERT INTO project_settings VALUES (%1, 'Box')").arg(deviceTypeId));
            m_settings = std::make_unique<Tav::ProjectSettings>(db);
        }
    }
    ~DtSettingsDb() override
    {
        m_settings.reset();
        QSqlDatabase::database(m_connection).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    Tav::DemoDeviceSingletonTable *demoDeviceTable() const override { return nullptr; }
    Tav::ProjectSettings *projectSettings() const override { return m_settings.get(); }
    Tav::PresetListSqlModel *presetListModel() const override { return nullptr; }
    bool hasBinaryPresets() const override { return false; }
    Tav::BinaryPresetListSqlModel *binaryPresetModel() const override { return nullptr; }
    QString databaseName() const override { return QString(); }

private:
    QString m_connection;
    std::unique_ptr<Tav::ProjectSettings> m_settings;
};

// A preset-list answer holding the entries (index, name).
inline QByteArray dtPresetList(const QList<std::pair<int, const char *>> &entries)
{
    QString expression = QStringLiteral("bytes([0, 0, 0, 0])");
    for (const auto &[index, name] : entries)
        expression += QStringLiteral(" + struct.pack('<BBB23s', %1, 0, 0, b'%2')")
                          .arg(index)
                          .arg(QString::fromLatin1(name));
    return OstTest::pyBytes(expression);
}

} // namespace devtabletest
