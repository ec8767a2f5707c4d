/*
 * Opens a working project, changes its settings or its measurement rows, and checks what the
 * preset context then answers for addresses under /context. Values set through the settings object
 * show up in the context directly and are announced by valueChanged. Rows written by the sqlite
 * helper bypass the manager, so the measurement model has to be refreshed before the context knows
 * them. One test supplies a vendor table and the other passes none, which decides whether the
 * vendor prefix exists at all.
 */
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/inputtype.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/vendortable.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QSignalSpy>

using OstTest::sqlite;
using Tav::DbManager;

namespace {

Ost::TIAddr addr(const char *text)
{
    return Ost::TIAddr::fromString(QString::fromLatin1(text));
}

class PresetContextDbManTest : public OstTest::PersistenceTest
{
protected:
    // Vendor 3 has a name in the first list and the prefix THR in the second. Any other id has no
    // prefix, which the vendor change at the end of the first test relies on.
    Tav::VendorTable vendors{{{3, "Three"}}, {{3, "THR"}}};
};

} // namespace

TEST_F(PresetContextDbManTest, AnswersFromTheProject)
{
    const auto manager = DbManager::openWorkingProject(&m_repo, &vendors);
    const QString file = manager->databaseName();
    Tav::ProjectSettings *settings = manager->projectSettings();
    settings->setValue("device_type_id", 134);
    settings->setValue("required_hw_features", 0x100);
    settings->setValue("vendor_id", 3);
    manager->setDeviceTypeId(134);
    const std::shared_ptr<Tav::PresetContextDbMan> context = manager->presetContext();

    EXPECT_EQ(context->value(addr("/context/device-type-id")).toInt(), 134);
    EXPECT_TRUE(context->contains(addr("/context/device-type-id")));
    EXPECT_EQ(context->value(addr("/context/required-hw-features")).value<quint32>(), 0x100u);
    EXPECT_EQ(context->value(addr("/context/vendor-prefix")).toString(), "THR");
    const Ost::AmplifierCharacteristic *characteristic =
        context->value(addr("/context/amplifier-characteristic"))
            .value<const Ost::AmplifierCharacteristic *>();
    // Pointers are compared, so the context has to hand out the manager's own object and not an
    // equal copy.
    EXPECT_EQ(characteristic, manager->amplifierCharacteristic());
    EXPECT_EQ(context->value(addr("/context/adc-in-dbu")).toDouble(), characteristic->defaultGainDb());
    const QList<Ost::Inputtype> inputs =
        context->value(addr("/context/available-inputs")).value<QList<Ost::Inputtype>>();
    EXPECT_EQ(inputs.size(), characteristic->availableInputTypes().size());
    EXPECT_FALSE(inputs.isEmpty());
    EXPECT_TRUE(context->deviceModelKey() ==
                Ost::DeviceModelKey(Ost::VendorId(3), 134, {quint16(settings->modelId())}));

    // Index 0 of measurement-delay answers although no measurement has been inserted yet.
    for (const char *a :
         {"/context/adc-in-dbu", "/context/available-inputs", "/context/amplifier-characteristic",
          "/context/measurement-delay[0]", "/context/vendor-prefix"})
        EXPECT_TRUE(context->contains(addr(a))) << a;
    // One address for each way to miss: a wrong root, a part too many, an id without a measurement
    // and an unknown name.
    for (const char *a :
         {"/x/adc-in-dbu", "/context/adc-in-dbu/more", "/context/measurement-delay[7]", "/context/nonesuch"})
        EXPECT_FALSE(context->contains(addr(a))) << a;
    EXPECT_EQ(context->value(addr("/context/measurement-delay[0]")).toDouble(), 0.0);

    // The index in the address is the measurement's id, not its row. Id 7 on the only inserted
    // measurement keeps the two apart.
    sqlite(file, "INSERT INTO measurements (id, name, spk, offset_ms, measurement_voltage) "
                 "VALUES (7, 'm', x'00', 1.5, 4.0);");
    manager->measurementModel()->refresh();
    EXPECT_TRUE(context->contains(addr("/context/measurement-delay[7]")));
    EXPECT_EQ(context->value(addr("/context/measurement-delay[7]")).toDouble(), 1.5);
    EXPECT_EQ(context->value(addr("/context/measurement-voltage[7]")).toDouble(), 4.0);
    sqlite(file, "DELETE FROM measurements WHERE id=7;");
    manager->measurementModel()->refresh();
    EXPECT_FALSE(context->contains(addr("/context/measurement-delay[7]")));
    EXPECT_TRUE(context->contains(addr("/context/measurement-delay[0]")));

    // Vendor ids above a byte, and a vendor without a prefix.
    QSignalSpy changed(context.get(), &Ost::PresetContext::valueChanged);
    settings->setValue("vendor_id", 300);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<Ost::TIAddr>(), addr("/context/vendor-prefix"));
    // 300 does not fit in a byte and is answered as 255. Cutting it to its low byte would give 300
    // - 256 = 44, the id of some other vendor.
    EXPECT_EQ(Tav::projectVendorId(settings), 255);
    EXPECT_EQ(context->value(addr("/context/vendor-prefix")).toString(), "");
    // With a vendor table, a missing prefix is an empty but valid string. Without a table the
    // value is invalid and contains() says no, as the next test checks.
    EXPECT_TRUE(context->value(addr("/context/vendor-prefix")).isValid());
    EXPECT_EQ(context->deviceModelKey().vendorId, Ost::VendorId(255));
}

TEST_F(PresetContextDbManTest, WithoutAVendorTable)
{
    const auto manager = DbManager::openWorkingProject(&m_repo, nullptr);
    const std::shared_ptr<Tav::PresetContextDbMan> context = manager->presetContext();
    EXPECT_FALSE(context->value(addr("/context/vendor-prefix")).isValid());
    EXPECT_FALSE(context->contains(addr("/context/vendor-prefix")));
    QSignalSpy changed(context.get(), &Ost::PresetContext::valueChanged);
    manager->projectSettings()->setValue("required_hw_features", 4);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<Ost::TIAddr>(), addr("/context/required-hw-features"));
    // Null settings are accepted and give the same 255 as an id that is out of range, and a
    // default model key.
    EXPECT_EQ(Tav::projectVendorId(nullptr), 255);
    EXPECT_TRUE(Tav::modelKeyFromProject(nullptr) == Ost::DeviceModelKey());
}
