// The demo-device factory: kinds, unique ids, the Amp2 demo content, and Kyr demo devices from real project
// files (written by the project database, shaped with the sqlite3 tool).

#include "logic/demo/mockfactory.h"

#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/demo/amp2mockdevice.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/demo/weqmockdevice.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using Ost::DPreset;
using Ost::TIAddr;
using Tav::MockDescription;
using Index = Ost::PresetInfoList::Index;

namespace {

// Feeds the statements to the sqlite3 tool through its standard input. Closing the write channel
// signals the end of input; without it the tool would wait for more and the 60 s limit would run
// out. The checks do not abort, so the trimmed output is returned even after a failure.
QString factorySqlite(const QString &path, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A project file of device type 154 with two 6500 presets, written by the working project and shaped with
// sqlite3 afterwards. XDG_DATA_HOME points into the folder while it lives.
class FactoryProjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The old value has to be saved before the next line overwrites it, because TearDown
        // writes it back.
        m_oldHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
        // The counter is shared by the whole process, so ids used up by earlier tests must not
        // carry over.
        Tav::resetMockUniqueIdCounter();
    }
    void TearDown() override
    {
        // The databases are closed here, while the temporary folder that holds their files still
        // exists.
        m_projects.clear();
        qputenv("XDG_DATA_HOME", m_oldHome);
    }
    // Writes a project through the working project, saves it under the given name and then changes
    // the file with SQL. The last argument sets the number of presets; 0 gives a project without
    // any.
    QString makeProject(const QString &name, const QString &sql, int presets = 2)
    {
        const QString file = m_dir.filePath(name);
        {
            // The inner block ends the working project before sqlite3 opens the saved file.
            std::unique_ptr<Tav::DbManager> working =
                Tav::DbManager::openWorkingProject(&binaryTestRepo(), nullptr);
            // A test may build several projects in the same folder, so settings and rows left by
            // an earlier call are removed first.
            working->clear();
            working->setDeviceTypeId(154);
            working->projectSettings()->setValues(
                {{"model_name", "Box A"}, {"model_id", 0x0107}, {"vendor_id", 3}});
            Tav::PresetListSqlModel *model = working->presetListModel();
            // The commas keep all three calls in the loop body. The removal is submitted and the
            // model selected again, so that rowCount() reflects the table in the next round.
            while (model->rowCount() > 0)
                model->removeRow(0), model->submitAll(), model->select();
            for (int i = 0; i < presets; ++i) {
                std::unique_ptr<DPreset> p = binaryTestRepo().preset(6500);
                // Row 0 gets -1.0 and row 1 gets -2.0, so a gain found in the live preset tells
                // which row was recalled.
                p->setValue(TIAddr{"device", "input", 0, "gain"}, -1.0 - i);
                EXPECT_TRUE(model->appendEmptyRow());
                EXPECT_TRUE(model->insertPreset(QStringLiteral("Row %1").arg(i), *p));
            }
            EXPECT_TRUE(working->saveAs(file));
        }
        // The shared update runs before the caller's statements, which can therefore override it,
        // as the cases with a different name do.
        factorySqlite(file, "UPDATE demo_devices SET name = 'Stage Left', has_analog2 = 1, has_aes = 0, "
                            "has_dante = 1;" +
                                sql);
        return file;
    }
    // The fixture keeps ownership and hands out a plain pointer. It stays valid when the vector
    // grows, since only the unique_ptr objects move, and it ends with TearDown.
    Tav::DbManager *open(const QString &file)
    {
        m_projects.push_back(Tav::DbManager::openReadOnly(&binaryTestRepo(), file));
        return m_projects.back().get();
    }

    // Declared first and so destroyed last: the folder outlives the projects opened from it.
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    std::vector<std::unique_ptr<Tav::DbManager>> m_projects;
};

// Reads a little-endian 32-bit word from the first entry; the tests use it at offset 4 for the
// firmware, where the bytes 00 0a 09 00 stand for 0x00090A00.
quint32 entryWord(const Ost::DeviceData &d, int offset)
{
    return qFromLittleEndian<quint32>(d.entry(0).constData() + offset);
}

} // namespace

TEST(MockFactory, DefaultsNamesAndUniqueIdsAcrossKinds)
{
    const MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
    const QByteArray e = d.deviceData.entry(0);
    // struct.pack('<HHIHHH', 132, 0, 0x00090A00, 12345, 0, 0)
    EXPECT_EQ(e.left(14).toHex(), QByteArray("84000000000a0900393000000000"));
    EXPECT_EQ(e.mid(26, 2).toHex(), QByteArray("ff01"));
    // The explicit size of 12 includes the zero after the 11 characters, so the terminator is
    // compared as well.
    EXPECT_EQ(e.mid(33, 12), QByteArray("Mock Device\0", 12));
    EXPECT_EQ(quint8(e[65]), 1);

    MockDescription named = d;
    // Three ways to be refused: 32 characters, one more than the longest accepted name, an empty
    // name, and a character outside Latin-1. The entry has to be unchanged after each throw.
    for (const QString &bad : {QString(32, 'n'), QString(), QStringLiteral("Caf\u20ac")}) {
        EXPECT_THROW(named.setName(bad), Ost::IllegalDeviceName);
        EXPECT_EQ(named.deviceData, d.deviceData);
    }
    named.setName(QString(31, 'n'));
    EXPECT_EQ(named.deviceData.name(), QString(31, 'n'));
    // The renamed description is a copy, so the original keeps its name.
    EXPECT_EQ(d.deviceData.name(), QStringLiteral("Mock Device"));

    // This test does not use the fixture, so it resets the counter itself; the ids expected below
    // start from that point.
    Tav::resetMockUniqueIdCounter();
    MockDescription amp2 = d;
    amp2.setDeviceTypeId(176);
    amp2.setFeatureFlags(0x4);
    // The default description has 0 in this word at offset 12, as the last two bytes of the hex
    // string above show.
    EXPECT_EQ(qFromLittleEndian<quint16>(amp2.deviceData.entry(0).constData() + 12), 1);
    std::unique_ptr<Ost::MockDevice> first(Tav::createMockDevice(amp2, false));
    std::unique_ptr<Ost::MockDevice> second(Tav::createMockDevice(d, false));
    std::unique_ptr<Ost::MockDevice> third(Tav::createMockDevice(amp2, true));
    // One counter serves the different kinds of device, with or without demo content: the ids rise
    // by one in the order of creation.
    EXPECT_EQ(first->uniqueId(), 0xFFFF0000u);
    EXPECT_EQ(second->uniqueId(), 0xFFFF0001u);
    EXPECT_EQ(third->uniqueId(), 0xFFFF0002u);
    MockDescription weq = d;
    weq.setDeviceTypeId(273);
    std::unique_ptr<Ost::MockDevice> fourth(Tav::createMockDevice(weq, true));
    EXPECT_EQ(fourth->uniqueId(), 0xFFFF0003u);
    ASSERT_NE(qobject_cast<Tav::WeqMockDevice *>(fourth.get()), nullptr);
    // The cast needs no check of its own because the ASSERT before it has already confirmed the
    // type. The same holds for the Kyr device at the end.
    EXPECT_EQ(static_cast<Tav::WeqMockDevice *>(fourth.get())->livePreset()->presetTypeId(), 252);
    EXPECT_EQ(fourth->deviceData(), weq.deviceData);
    ASSERT_NE(qobject_cast<Tav::Amp2MockDevice *>(first.get()), nullptr);
    ASSERT_NE(qobject_cast<Tav::KyrMockDevice *>(second.get()), nullptr);
    // The device's copy has bit 0, the description keeps its own flags.
    EXPECT_EQ(first->deviceData().featureFlags(), 0x5u);
    EXPECT_EQ(amp2.deviceData.featureFlags(), 0x4u);
    // Without a communicator the expression yields 0, so the test fails on the comparison and does
    // not crash.
    EXPECT_EQ(first->communicator()
                  ? static_cast<Ost::MockCommunicator *>(first->communicator())->responseDelay()
                  : 0,
              500);
    EXPECT_EQ(static_cast<Tav::KyrMockDevice *>(second.get())->livePreset()->presetTypeId(), 6500);
}

TEST(MockFactory, Amp2DemoContentAfterTheBinaryRoundTrip)
{
    MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
    d.setDeviceTypeId(176);
    std::unique_ptr<Ost::MockDevice> dev(Tav::createMockDevice(d, true));
    const DPreset *live = static_cast<Tav::Amp2MockDevice *>(dev.get())->livePreset();
    ASSERT_NE(live, nullptr);
    const TIAddr input{"device", "input", 0};
    // An ASSERT, because the loop below reads seven bands and makes no sense with fewer.
    ASSERT_EQ(live->childCount(input, QStringLiteral("eq")), 7);
    // math.cos(k) * 10 and 25 * 3 ** k, within the resolution of the image's items.
    const double gains[7] = {10.0,
                             5.403023058681398,
                             -4.161468365471424,
                             -9.899924966004454,
                             -6.536436208636119,
                             2.836621854632263,
                             9.601702866503661};
    // The frequencies run 25, 75, 225 and so on up to 25 * 729 = 18225. Their tolerance is
    // relative, 0.1 %, so it grows from 0.025 to about 18, while gain and quality use fixed
    // tolerances.
    for (int k = 0; k < 7; ++k) {
        const TIAddr eq = input.child(QStringLiteral("eq"), k);
        EXPECT_NEAR(live->value(eq.child(QStringLiteral("frequency"))).toDouble(), 25.0 * std::pow(3.0, k),
                    25.0 * std::pow(3.0, k) * 1e-3)
            << k;
        EXPECT_NEAR(live->value(eq.child(QStringLiteral("gain"))).toDouble(), gains[k], 0.05) << k;
        EXPECT_NEAR(live->value(eq.child(QStringLiteral("quality"))).toDouble(), 1.4, 0.01) << k;
        EXPECT_TRUE(live->value(eq.child(QStringLiteral("active"))).toBool()) << k;
    }
    EXPECT_EQ(live->value(input.child(QStringLiteral("name"))).toString(), QStringLiteral("Example Channel"));
    EXPECT_EQ(live->value(input.child("speaker-preset-ref").child("speaker-component-id")).toString(),
              QStringLiteral("2way"));
    EXPECT_EQ(live->value(TIAddr{"device", "output", 1, "speaker-component-channel-id"}).toInt(), 1);
    // Without demo content the mapping stays plain.
    std::unique_ptr<Ost::MockDevice> plain(Tav::createMockDevice(d, false));
    // The same description with the flag false has no EQ bands, so the seven above come from the
    // demo content.
    EXPECT_EQ(static_cast<Tav::Amp2MockDevice *>(plain.get())->livePreset()->childCount(input, "eq"), 0);
}

TEST_F(FactoryProjects, IdentityFromProjectFiles)
{
    struct Case
    {
        const char *name;
        QString sql;
        int type;
        quint32 firmware;
        int vendor;
        const char *deviceName;
    };
    // The firmware depends on the device type alone here. Vendor 300 does not fit into the single
    // byte at offset 65 and becomes 255. A name of 32 characters or with a character outside
    // Latin-1 leaves the default name, while 31 characters are taken over.
    const Case cases[] = {
        {"type 154", "", 154, 0x00670000, 3, "Stage Left"},
        {"type 140", "UPDATE project_settings SET device_type_id = 140;", 140, 0x01000600, 3, "Stage Left"},
        {"type 65", "UPDATE project_settings SET device_type_id = 65;", 65, 0x01000000, 3, "Stage Left"},
        {"vendor 300", "UPDATE project_settings SET vendor_id = 300;", 154, 0x00670000, 255, "Stage Left"},
        {"name of 32", "UPDATE demo_devices SET name = '" + QString(32, 'x') + "';", 154, 0x00670000, 3,
         "Mock Device"},
        {"name outside Latin-1", QStringLiteral("UPDATE demo_devices SET name = 'Caf\u20ac';"), 154,
         0x00670000, 3, "Mock Device"},
        {"name of 31", "UPDATE demo_devices SET name = '" + QString(31, 'y') + "';", 154, 0x00670000, 3,
         "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
    };
    int n = 0;
    for (const Case &c : cases) {
        MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
        // The running number gives each case a file of its own, so a project that is still open is
        // not overwritten.
        Tav::DbManager *project = open(makeProject(QStringLiteral("p%1.kyrp").arg(n++), c.sql));
        // The description is also an output: the call writes type, firmware, vendor, name and
        // flags into d, and the checks below read them from there.
        std::unique_ptr<Tav::KyrMockDevice> dev(Tav::createDemoDeviceFromProject(d, project));
        EXPECT_EQ(int(d.deviceData.deviceTypeId()), c.type) << c.name;
        EXPECT_EQ(entryWord(d.deviceData, 4), c.firmware) << c.name;
        EXPECT_EQ(quint8(d.deviceData.entry(0)[65]), c.vendor) << c.name;
        EXPECT_EQ(d.deviceData.name(), QString::fromLatin1(c.deviceName)) << c.name;
        // Analog 2 and Dante from the row, bit 3 for a project device.
        EXPECT_EQ(d.deviceData.featureFlags(), 0x0Du) << c.name;
        EXPECT_EQ(dev->deviceData(), d.deviceData) << c.name;
        QTest::qWait(1);
    }
}

TEST_F(FactoryProjects, PresetsRecallAndRecordsFromAProject)
{
    MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
    std::unique_ptr<Tav::KyrMockDevice> dev(
        Tav::createDemoDeviceFromProject(d, open(makeProject("full.kyrp", ""))));
    ASSERT_EQ(dev->presets().size(), 3); // two rows and the live slot
    // Kept to recognize the moment when the records arrive, since they change this block later.
    const QByteArray before = dev->deviceDataExtensions().first();
    // Records 1 and 4 and the recall of index 0 arrive after the answer delay.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return dev->deviceDataExtensions().first() != before && dev->activeIndex() == Index{0, 0, 0};
        },
        5000));
    // Waits longer than the 500 ms response delay, so that a record still under way is also in the
    // block before it is read.
    QTest::qWait(600);
    const QByteArray block = dev->deviceDataExtensions().first();
    // Type 1 with length 4, where the length counts the two head bytes as well.
    EXPECT_EQ(block.left(4).toHex(), QByteArray("01040100"));
    // struct.pack('<BB24sH', 4, 50, b'Box A', 0x0107) after the input and gain records
    EXPECT_EQ(block.mid(10, 28).toHex(),
              QByteArray("0432426f782041000000000000000000000000000000000000000701"));
    // -1.0 is the gain of row 0, so the live preset came from the project and not from the default
    // one.
    EXPECT_DOUBLE_EQ(dev->livePreset()->value(TIAddr{"device", "input", 0, "gain"}).toDouble(), -1.0);
    EXPECT_EQ(dev->presetList().nameAt(1), QStringLiteral("Row 1"));
}

TEST_F(FactoryProjects, ProjectsWithoutPresetsSettingsOrReadablePresets)
{
    {
        // No presets: the recall is refused and the live preset stays.
        MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
        std::unique_ptr<Tav::KyrMockDevice> dev(
            Tav::createDemoDeviceFromProject(d, open(makeProject("empty.kyrp", "", 0))));
        const QByteArray live = dev->presets().value(Tav::mockLiveSlot());
        // More than twice the response delay, so that a wrongly sent recall or record would have
        // had time to take effect.
        QTest::qWait(1200);
        EXPECT_EQ(dev->presets().size(), 1);
        EXPECT_EQ(dev->presets().value(Tav::mockLiveSlot()), live);
        // Index 255 is still active, since the refused recall did not select a preset.
        EXPECT_EQ(dev->activeIndex(), (Index{255, 0, 0}));
    }
    {
        // A damaged row: no presets, no recall, no records.
        OstTest::LogCapture log;
        MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
        // One of the two rows is damaged, and that discards the readable one too: below, only the
        // live slot is left.
        std::unique_ptr<Tav::KyrMockDevice> dev(Tav::createDemoDeviceFromProject(
            d, open(makeProject("broken.kyrp", "UPDATE presets SET xml = 'garbage' WHERE rowid = 2;"))));
        EXPECT_EQ(log.count("contains broken presets. Ignoring."), 1);
        const QByteArray block = dev->deviceDataExtensions().first();
        QTest::qWait(1200);
        EXPECT_EQ(dev->presets().size(), 1);
        EXPECT_EQ(dev->deviceDataExtensions().first(), block);
    }
    {
        // Without model columns only record 1 arrives.
        MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
        const QString file =
            makeProject("nomodel.kyrp", "ALTER TABLE project_settings DROP COLUMN model_id;"
                                        "ALTER TABLE project_settings DROP COLUMN model_name;"
                                        "ALTER TABLE project_settings DROP COLUMN vendor_id;");
        std::unique_ptr<Tav::KyrMockDevice> dev(Tav::createDemoDeviceFromProject(d, open(file)));
        EXPECT_EQ(quint8(d.deviceData.entry(0)[65]), 255);
        // The complete identity record, 50 bytes from offset 10, is saved before the answers
        // arrive so that it can be compared afterwards.
        const QByteArray identity = dev->deviceDataExtensions().first().mid(10, 50);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dev->deviceDataExtensions().first().left(4).toHex() == "01040100"; }, 5000));
        // Record 1 is already there. The extra time would let an unwanted identity record arrive
        // before the comparison.
        QTest::qWait(600);
        EXPECT_EQ(dev->deviceDataExtensions().first().mid(10, 50), identity);
    }
    {
        // Without settings table: type 0, firmware 1.0.0.0, vendor 255; a 6500 live preset.
        MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
        const QString file = makeProject("nosettings.kyrp", "DROP TABLE project_settings;");
        std::unique_ptr<Tav::KyrMockDevice> dev(Tav::createDemoDeviceFromProject(d, open(file)));
        EXPECT_EQ(int(d.deviceData.deviceTypeId()), 0);
        // The same firmware word that type 65 gets in the identity test.
        EXPECT_EQ(entryWord(d.deviceData, 4), 0x01000000u);
        EXPECT_EQ(quint8(d.deviceData.entry(0)[65]), 255);
        EXPECT_EQ(dev->livePreset()->presetTypeId(), 6500);
        QTest::qWait(1);
    }
}
