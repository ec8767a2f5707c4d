/*
 * Checks the virtual matrix device: its warning about subsystems fed by both analog and digital
 * sources, and its role as a permanent signal source. The fixture defines an amplifier with one
 * analog and one digital hardware output, stores it by SQL, and fetches the matrix after a reload.
 * Each warning case then adds loudspeaker systems, points their routes at those outputs and
 * compares the complete warning list.
 */
#include "core/preset/treeitem.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/presetobject.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "tests/logic/scenario/amplifierfixture.h"

#include <QSignalSpy>

namespace {

// Inputs Aes1 and Analog1; hardware output 0 plays output 0 (Analog1), 1 plays output 1 (Aes1).
void shapeMatrixTestBase(Ost::DPreset &base, int)
{
    using Ost::TIAddr;
    // The counts come first because the lines below address entries 0 and 1 of each list.
    base.setChildCount(TIAddr{"device"}, "input", 2);
    base.setChildCount(TIAddr{"device"}, "output", 2);
    base.setChildCount(TIAddr{"device"}, "hardwareoutput", 2);
    base.item(TIAddr{"device", "input", 0, "inputtype"})->setValue(7);
    base.item(TIAddr{"device", "input", 1, "inputtype"})->setValue(3);
    for (int n = 0; n < 2; ++n) {
        // The outputs take the two types in the opposite order to the inputs, so confusing an
        // output number with an input number would swap analog and digital.
        base.item(TIAddr{"device", TIAddr::Part("output"), n, "inputtype"})->setValue(n == 0 ? 3 : 7);
        base.item(TIAddr{"device", TIAddr::Part("hardwareoutput"), n, "output-map"})->setValue(n);
    }
}

class VirtualMatrixTest : public OstTest::AmplifierScenarioTest
{
protected:
    // Type 154, vendor 3 and model 5 must match the dsp row inserted in SetUp(), which names the
    // same three numbers.
    void writeDefinitions() override { installDefinition(3, 154, 5, 6500, {"Base"}, shapeMatrixTestBase); }
    void SetUp() override
    {
        AmplifierScenarioTest::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so it has to be
        // checked before its members are used.
        if (HasFatalFailure())
            return;
        OstTest::SpeakerLibraryTables::components(*speakers)[OstTest::partB].inputs = {{0}};
        const int dsp = exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_preset) "
                             "VALUES (154, 3, 5, ?);",
                             {OstTest::builtInRepository().defaultPresetXml(6501)});
        amp = exec("INSERT INTO device(category, name, dsp_id) VALUES (0, 'amp', ?);", {dsp});
        // The amplifier was inserted by SQL, past the objects. The matrix pointer is taken after
        // the reload, so that it belongs to the objects in use.
        manager->reloadAll();
        matrix = devices->virtualMatrix();
        ASSERT_TRUE(matrix);
    }
    // Systems fed by the hardware outputs ("hwo.0" analog, "hwo.1" digital, null unrouted), all of the main
    // subsystem.
    void addSystems(const QList<const char *> &sources)
    {
        for (const char *source : sources) {
            const int id = devices->addSpeakerSystem("acme.line.single", "Single");
            // A new system starts with routes of its own. They are pointed at the amplifier here,
            // or deleted for a null source.
            if (source)
                exec("UPDATE routing SET out_device_id = ?, out_port_id = ? WHERE in_device_id = ?;",
                     {amp, source, id});
            else
                exec("DELETE FROM routing WHERE in_device_id = ?;", {id});
        }
        // The routes were changed by SQL, so the model has to read them again before the matrix
        // looks at its sources.
        manager->routingModel()->resetAndReload();
    }

    int amp = -1;
    Tav::VirtualMatrixObject *matrix = nullptr;
};

Tav::DeviceWarning mixWarning(const QString &names)
{
    return {1,
            QString("Subsystem(s) %1<br/>contain both analog and digital sources.<br/>Some functions won't "
                    "work properly.")
                .arg(names)};
}

} // namespace

TEST_F(VirtualMatrixTest, SubsystemsMixingAnalogAndDigitalSources)
{
    const struct
    {
        QList<const char *> sources;
        Tav::DeviceWarnings warnings;
    } cases[] = {{{"hwo.0", "hwo.0"}, {}},
                 {{"hwo.0", "hwo.1"}, {mixWarning("\"Main System\"")}},
                 // Unrouted counts as analog only.
                 {{nullptr, "hwo.1", "hwo.1"}, {mixWarning("\"Main System\", \"Main System\"")}},
                 {{"hwo.1", "hwo.1"}, {}},
                 {{nullptr, "hwo.0"}, {}}};
    for (const auto &c : cases) {
        // Clears the routes and systems of the case before, which would otherwise count as sources
        // in this one.
        exec("DELETE FROM routing;");
        for (Tav::LoudspeakerSystemObject *system : devices->loudspeakerSystems())
            system->remove();
        addSystems(c.sources);
        EXPECT_EQ(matrix->warnings(), c.warnings) << c.sources.size();
    }
}

TEST_F(VirtualMatrixTest, PermanentSourceOfEveryInput)
{
    EXPECT_TRUE(matrix->isPermanent());
    EXPECT_FALSE(matrix->isRemovable());
    EXPECT_FALSE(matrix->isPhysicalDevice());
    EXPECT_TRUE(matrix->inputPortIds().isEmpty());
    EXPECT_EQ(matrix->outputPortIds(), QStringList({"vm.direct"}));
    // The matrix output counts as a port that a hardware input may feed, so an input can be
    // patched to it.
    EXPECT_TRUE(
        Tav::canFeed(Tav::sourceClassOfPort("hwi.3"), Tav::portKindOf(matrix->outputPortIds().first())));

    Tav::VirtualMatrixPresetObject *preset = manager->presetsModel()->virtualMatrixPreset();
    ASSERT_TRUE(preset);
    EXPECT_EQ(matrix->dspPreset(), preset->preset());
    // Connected before the rename, so that the preset's change is seen arriving through the
    // matrix's own signal.
    QSignalSpy relayed(matrix, &Tav::VirtualMatrixObject::somethingChangedOnPreset);
    preset->setValue("name", "Matrix");
    QStringList columns;
    for (const QList<QVariant> &args : relayed)
        columns << args.at(0).toString();
    EXPECT_TRUE(columns.contains("name")) << columns.join(",").toStdString();

    preset->save();
    // Saved first, so the row holds the new name. Deleting must then leave row 1 in place, as the
    // preset is as permanent as its device.
    preset->deleteRows();
    EXPECT_EQ(rows("SELECT name FROM preset WHERE id = 1;"), "Matrix");
}
