// The Designer's preset manager on a real working project: its default presets, the write protocol of the
// working preset against a simulation whose FIRs finish when the test says so, the reactions to edits, and
// the project operations, read back with sqlite3.

#include "ui/designer/presetmanager.h"

#include "core/dsp/firfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/dsp/sampledresponse.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/curves/fullcurveid.h"
#include "logic/curves/signalflowsim.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/presetrepair.h"
#include "logic/presets/vendortable.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/xmllint.h"
#include "tests/ui/designer/fakesimulation.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "tests/ui/kit/refusedwrites.h"
#include "ui/plots/plotgroupplots.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using Ost::TIAddr;

namespace {

using OstTest::FakeSimulation;
using OstTest::firOf;

// Outputs are counted from zero, so managerOut(1, "fir") addresses the taps of the second output.
// The tag goes through fromLatin1, so it has to stay plain ASCII.
TIAddr managerOut(int i, const char *tag)
{
    return TIAddr{"device", "output", i}.child(QString::fromLatin1(tag));
}

// Spells out the path to the algorithm id of one output's crossover FIR. The write test reads it
// back through stored() to see which outputs received computed taps.
TIAddr algorithmOf(int i)
{
    return TIAddr{"device", "output", i, "crossover-fir", "algorithm-id"};
}

// A file that cannot be opened gives an empty array, the same as an empty file. A comparison of
// two results therefore only means something once the file is known to exist, which is why the
// callers assert the save that creates it first.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a PresetManager over the database that the base fixture opens and keeps. Each test calls
// makeManager() itself, because some need to prepare the project or a vendor table before the
// constructor runs. Tests then edit through working(), let the simulation finish when it suits
// them, and compare events, stored() and the sqlite output.
class DesignerPresetManager : public OstTest::ProjectTest
{
protected:
    // The manager goes first, then the shared handle, and only then the base fixture's database.
    // The handle does not keep the database alive, so a manager that outlived the base TearDown
    // would hold a dangling pointer.
    void TearDown() override
    {
        presets.reset();
        shared.reset();
        OstTest::ProjectTest::TearDown();
    }
    // Can be called again in one test after presets.reset(), which builds a second manager over
    // the same project. The events list is not cleared here, so a test that rebuilds has to clear
    // it itself.
    void makeManager(const Tav::VendorTable *vendors = nullptr)
    {
        // A type of 0 counts as not set yet. A type that the project already has is kept, so a
        // second call does not undo it.
        if (database->projectSettings()->deviceTypeId() == 0)
            database->setDeviceTypeId(141);
        // The deleter does nothing because the fixture still owns the database. An ordinary
        // shared_ptr would delete it a second time.
        shared = std::shared_ptr<Tav::DbManager>(database.get(), [](Tav::DbManager *) {});
        // The factory runs inside the PresetManager constructor, before make_unique has returned,
        // so presets is still null or old in there. The manager can only be reached through the
        // parent argument.
        presets = std::make_unique<PresetManager>(
            &OstTest::builtInRepository(), shared, vendors, 16, nullptr,
            [this](Ost::DPreset *preset, Tav::MeasurementListModel *list, QObject *parent) {
                // Tests steer this object through sim. The pointer is replaced on each build and
                // is not cleared when the manager goes away, so it must not be used between
                // presets.reset() and the next makeManager().
                sim = new FakeSimulation(preset, list, parent);
                // The manager is built far enough to connect to: its construction signals are seen.
                auto *manager = static_cast<PresetManager *>(parent);
                // These connections belong to the manager that is being built and end with it, so
                // a rebuilt manager does not log its signals twice. The short words appended here
                // are the vocabulary that the tests compare against, in the order of emission.
                QObject::connect(manager, &PresetManager::projectLoaded, [this] { events << "loaded"; });
                QObject::connect(manager, &PresetManager::projectStateChanged, [this] { events << "state"; });
                QObject::connect(manager, &PresetManager::projectSmudged, [this] { events << "smudged"; });
                QObject::connect(manager, &PresetManager::savingPreset,
                                 [this](const QString &name) { events << "saving " + name; });
                QObject::connect(manager, &PresetManager::finishedSavingPreset,
                                 [this] { events << "saved"; });
                // The number is part of the entry, so a switch to type 128 is logged as "type 128"
                // and a test can check the target along with the signal.
                QObject::connect(manager, &PresetManager::deviceTypeChanged,
                                 [this](Ost::DeviceTypeId t) { events << QStringLiteral("type %1").arg(t); });
                return sim;
            });
    }
    // Asks the manager again on each call instead of keeping a reference, so a test sees the
    // current working preset after a load or a reset. It needs a manager to exist.
    Ost::DPreset &working() { return *presets->workingPreset(); }
    // The stored value of a row, parsed again from the list.
    QVariant stored(int row, const TIAddr &address) const
    {
        // Comparing this with working() tells a pending edit from a written one: after an edit the
        // two differ until the write has gone through.
        return presets->presetList()->presetAt(row, false)->value(address);
    }
    // Row 0 as the working preset, clean, edited by a gain so that it waits for a write.
    void editRow(int row, double gain = 20.0)
    {
        // Callers pass any row, not just 0. The asserts below leave only this helper when they
        // fail, not the calling test, so a failure here can be followed by further ones.
        presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, row});
        ASSERT_EQ(presets->workingPresetAddr().row, row);
        ASSERT_FALSE(presets->isWorkingPresetDirty());
        // Has to come before the edit's write is requested: with the FIRs marked incomplete, the
        // write stays scheduled until the test calls sim->finish().
        sim->complete = false;
        // The gain must differ from the one already in the row, or the preset would not become
        // dirty and the next assert would fail. Tests that edit repeatedly pass a new number each
        // time, such as 20, 19 and 18.
        working().setValue(managerOut(0, "extgain"), gain);
        ASSERT_TRUE(presets->isWorkingPresetDirty());
    }
    void setSetting(const char *column, const QVariant &value)
    {
        // Goes through the settings object and not through the sqlite shell, so the manager gets
        // the change signals. Such a call can add "smudged" to events, so tests clear the list
        // after it.
        ASSERT_TRUE(database->projectSettings()->setValue(QString::fromLatin1(column), value));
    }
    // A statement on the project's own connection; "PRAGMA query_only = 1;" makes it refuse writes.
    void runOnConnection(const char *statement)
    {
        QSqlQuery query(database->database());
        ASSERT_TRUE(query.exec(QString::fromLatin1(statement))) << query.lastError().text().toStdString();
    }

    std::shared_ptr<Tav::DbManager> shared;
    std::unique_ptr<PresetManager> presets;
    FakeSimulation *sim = nullptr;
    QStringList events;
};

} // namespace

// A new project is expected to announce itself as loaded and then report its state, without
// becoming dirty although a preset was inserted.
TEST_F(DesignerPresetManager, StartsAnEmptyProjectWithOneRepairedTwoWayDefault)
{
    ASSERT_EQ(database->presetListModel()->rowCount(), 0);
    makeManager();
    EXPECT_EQ(events, (QStringList{"loaded", "state"}));
    EXPECT_FALSE(presets->isWorkingPresetDirty());
    ASSERT_EQ(sqlite("SELECT count(*), name FROM presets;"), QStringLiteral("1|<Unnamed Preset>"));
    // Rebuilds the expected preset by the same steps: the template for type 141 with two outputs,
    // cloned because the template is shared, then repaired. Comparing with the raw template would
    // miss the repair.
    std::unique_ptr<Ost::DPreset> expected(presets->defaultPresets().templateFor(141, 2)->clone());
    Tav::repairPresetErrors(*expected, expected->collectFromDescription());
    EXPECT_EQ(presets->presetList()->plainXmlAt(0), expected->toXml());
    EXPECT_EQ(working().toXml(), expected->toXml());
    // The working preset has the content of row 0 but no address yet. Until a row is chosen, edits
    // to it have no place in the project to go to.
    EXPECT_EQ(presets->workingPresetAddr(), Kyr::PresetAddr{});

    // A project that has presets keeps them.
    presets.reset();
    events.clear();
    // The project now has one preset, so neither "loaded" nor "state" is expected, and the count
    // stays at 1 instead of growing with a second default.
    makeManager();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(presets->presetCount(), 1);
}

// Checks the built-in templates twice: first the content of each slot against its resource, then
// which slot is picked for a device type and an output count.
TEST_F(DesignerPresetManager, DefaultPresetsAndTheirChoice)
{
    makeManager();
    const DefaultPresetTemplates &defaults = presets->defaultPresets();
    struct Row
    {
        DefaultPresetTemplates::Slot slot;
        int type;
        const char *name;
        int outputs;
        int inputs;
        // In this column and the next, -1 means that the count is not checked for that template.
        // It does not mean that there are no such items.
        int hardwareOutputs;
        int outputMaps;
    };
    const Row rows[] = {{DefaultPresetTemplates::OneWay, 6500, "Default1", 1, 1, -1, -1},
                        {DefaultPresetTemplates::TwoWay, 6500, "Default2", 2, 1, -1, -1},
                        {DefaultPresetTemplates::ThreeWay, 6500, "Default3", 3, 1, -1, -1},
                        {DefaultPresetTemplates::FourWay, 6500, "Default4", 4, 1, -1, -1},
                        {DefaultPresetTemplates::Kvorn, 6500, "NoName", 4, 1, 6, -1},
                        {DefaultPresetTemplates::Vt9, 2000, "NoName", 4, 1, -1, 4},
                        {DefaultPresetTemplates::Murn, 6401, "NoName", 6, 2, -1, -1},
                        {DefaultPresetTemplates::Xover, 4000, "_Unnamed Preset_", 3, 1, -1, -1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Ost::DPreset *p = defaults.preset(r.slot);
        ASSERT_TRUE(p);
        // The raw resource is checked as well as the parsed preset, because parsing could fill in
        // a value that the XML itself lacks.
        QFile resource(DefaultPresetTemplates::resourcePath(r.slot));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        const QByteArray xml = resource.readAll();
        EXPECT_TRUE(xmllintAccepts(xml));
        // The name is written out, never left to the reader.
        EXPECT_TRUE(xml.contains(QByteArray(r.name))) << r.name;
        EXPECT_EQ(p->presetTypeId(), r.type);
        EXPECT_EQ(p->value(TIAddr{"device", "name"}).toString(), QString::fromLatin1(r.name));
        EXPECT_EQ(p->childCount(TIAddr{"device"}, QStringLiteral("output")), r.outputs);
        EXPECT_EQ(p->childCount(TIAddr{"device"}, QStringLiteral("input")), r.inputs);
        if (r.hardwareOutputs >= 0) {
            EXPECT_EQ(p->childCount(TIAddr{"device"}, QStringLiteral("hardwareoutput")), r.hardwareOutputs);
        }
        if (r.outputMaps >= 0) {
            EXPECT_EQ(p->childCount(TIAddr{"device"}, QStringLiteral("output-map")), r.outputMaps);
        }
        // The templates have to share the context of the open project's database. The cast brings
        // both pointers to the same base type before they are compared.
        EXPECT_EQ(p->context().get(), static_cast<Ost::PresetContext *>(database->presetContext().get()));
    }
    const TIAddr meta{"device", "speaker-meta"};
    const Ost::DPreset *xover = defaults.preset(DefaultPresetTemplates::Xover);
    const std::pair<const char *, const char *> metaValues[] = {{"product-line-id", ".xyzline"},
                                                                {"product-line-name", "My Speaker Line"},
                                                                {"speaker-component-id", "3wayspeaker"},
                                                                {"speaker-component-name", "3 Way Speaker"},
                                                                {"preset-id", "default"},
                                                                {"preset-display-name", "Default"}};
    for (const auto &[tag, text] : metaValues)
        EXPECT_EQ(xover->value(meta.child(QString::fromLatin1(tag))).toString(), QString::fromLatin1(text))
            << tag;

    // For types 128 and 141 the output count decides, and counts outside 1 to 4 go to the nearest
    // template: 0 gives OneWay and 5 gives FourWay. The other four types have a template of their
    // own, so 134 with two outputs gives Vt9 and not TwoWay.
    const std::tuple<int, int, DefaultPresetTemplates::Slot> choices[] = {
        {128, 3, DefaultPresetTemplates::ThreeWay}, {128, 0, DefaultPresetTemplates::OneWay},
        {141, 1, DefaultPresetTemplates::OneWay},   {141, 2, DefaultPresetTemplates::TwoWay},
        {141, 4, DefaultPresetTemplates::FourWay},  {141, 5, DefaultPresetTemplates::FourWay},
        {64, 1, DefaultPresetTemplates::Murn},      {134, 2, DefaultPresetTemplates::Vt9},
        {154, 2, DefaultPresetTemplates::Kvorn},    {176, 4, DefaultPresetTemplates::Xover}};
    // Compares pointers, not content: templateFor() hands out the same object as preset(). A
    // caller that wants to change the result has to clone it first.
    for (const auto &[type, outputs, slot] : choices)
        EXPECT_EQ(defaults.templateFor(type, outputs), defaults.preset(slot)) << type << " " << outputs;
}

TEST_F(DesignerPresetManager, DefaultOfTheXoverTypeTakesTheVendorPrefix)
{
    // Entry 255 serves as the fallback for vendors that are not in the table. Vendor 7 turns
    // ".xyzline" into "sv.xyzline", while 300 has no entry and gives "none.xyzline".
    Tav::VendorTable vendors;
    vendors.prefixes.insert(7, QStringLiteral("sv"));
    vendors.prefixes.insert(255, QStringLiteral("none"));
    makeManager(&vendors);
    // Both settings are changed after the manager was built, so the test also shows that
    // makeDefaultPreset() reads them at the time of the call.
    setSetting("device_type_id", 176);
    setSetting("vendor_id", 7);
    const TIAddr line{"device", "speaker-meta", "product-line-id"};
    EXPECT_EQ(presets->makeDefaultPreset()->value(line).toString(), QStringLiteral("sv.xyzline"));
    setSetting("vendor_id", 300);
    EXPECT_EQ(presets->makeDefaultPreset()->value(line).toString(), QStringLiteral("none.xyzline"));
}

// Follows one write from the request to the stored row. The four outputs are set up differently,
// so that each shows another rule for whether the computed taps replace the old ones.
TEST_F(DesignerPresetManager, WritesTheWorkingPresetOnceItsFirsAreComputed)
{
    makeManager();
    // Clean, or without a working row: at once, nothing written.
    bool ran = false;
    presets->afterWorkingPresetSaved([&] { ran = true; });
    EXPECT_TRUE(ran);
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    // The stored row keeps its two outputs until the write runs, which gives the later check a
    // visible difference between pending and written.
    working().setChildCount(TIAddr{"device"}, QStringLiteral("output"), 4);
    // Gives the outputs the algorithm ids 0, 1, 0 and 0. Only output 1 starts with a nonzero id,
    // and it is expected to keep its own taps although the simulation has a FIR for it.
    for (int i = 0; i < 4; ++i)
        working().setValue(algorithmOf(i), i == 1 ? 1 : 0);
    // Output 2 differs from output 0 by this input type. It also has algorithm 0 and a computed
    // FIR, yet its algorithm id is expected to stay 0.
    working().setValue(managerOut(2, "inputtype"), 16);
    sim->firs[0] = firOf({0.5f, 0.25f});
    sim->firs[1] = firOf({0.125f});
    sim->firs[2] = firOf({0.75f});
    // Output 3 has no computed FIR (incomplete routing): it keeps its taps.
    const QVariant keptTaps1 = working().value(managerOut(1, "fir"));
    const QVariant keptTaps3 = working().value(managerOut(3, "fir"));
    sim->complete = false;

    OstTest::LogCapture log;
    events.clear();
    QStringList order;
    // Reads the stored row from inside the callback. The 3 it reports shows that waiting steps run
    // after the row was written, not just after the FIRs were done.
    presets->afterWorkingPresetSaved(
        [&] { order << QStringLiteral("first %1").arg(stored(0, algorithmOf(0)).toInt()); });
    // A second request while one is pending joins the same write: there is still one "saving"
    // event and one log line, and the steps run in the order in which they were queued.
    presets->afterWorkingPresetSaved([&] { order << "second"; });
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(events, QStringList{"saving <Unnamed Preset>"});
    EXPECT_EQ(log.count(QStringLiteral("Scheduling preset \"<Unnamed Preset>\" write to db.")), 1)
        << log.all().join("\n").toStdString();
    // The working preset has four outputs by now, the stored one still two, so nothing was written
    // ahead of the FIRs.
    EXPECT_EQ(
        presets->presetList()->presetAt(0, false)->childCount(TIAddr{"device"}, QStringLiteral("output")), 2);

    // Adds to the same list as the two callbacks, so the comparison also fixes that
    // finishedSavingPreset comes after the waiting steps.
    QObject::connect(presets.get(), &PresetManager::finishedSavingPreset, [&] { order << "saved"; });
    sim->finish();
    EXPECT_EQ(order, (QStringList{"first 3", "second", "saved"}));
    EXPECT_FALSE(presets->isWorkingPresetDirty());
    EXPECT_EQ(log.count(QStringLiteral("No computed FIR for output 3")), 1);

    // The stored taps are in the preset's own encoding, so the expected value is made by writing
    // the FIR into a clone and reading it back, instead of comparing floats.
    std::unique_ptr<Ost::DPreset> expected(working().clone());
    Ost::writeFirTapsToItem(sim->firs[0].get(), expected->item(managerOut(0, "fir")));
    EXPECT_EQ(stored(0, managerOut(0, "fir")), expected->value(managerOut(0, "fir")));
    // Guards the check above: had the new taps been equal to the default ones, an output that was
    // never written would pass as well.
    EXPECT_NE(stored(0, managerOut(0, "fir")), keptTaps1);
    EXPECT_EQ(stored(0, managerOut(1, "fir")), keptTaps1);
    EXPECT_EQ(stored(0, managerOut(3, "fir")), keptTaps3);
    // Output 0 goes from 0 to 3 because it received computed taps. Output 1 keeps its 1, output 2
    // keeps 0 because of its input type, and output 3 keeps 0 because it had no FIR.
    const int algorithms[] = {3, 1, 0, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stored(0, algorithmOf(i)).toInt(), algorithms[i]) << i;
}

// Queues several kinds of work behind one write that fails, then checks that each step is told or
// dropped, that the user sees a single box, and that the edit survives for a later write.
TEST_F(DesignerPresetManager, AFailedWriteIsShownAndEveryWaitingStepLearnsOfIt)
{
    makeManager();
    presets->addUnnamedPreset();
    OstTest::FakeDialogs dialogs;
    editRow(0, 9.0);
    // The trigger makes SQLite abort an UPDATE of a preset row, while reading and the edit in
    // memory still work. Its word "refused" is looked for in the message later.
    sqlite("CREATE TRIGGER refuse BEFORE UPDATE ON presets BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("p.kyrp"));
    QStringList steps;
    bool ran = false;
    // This form has no failure handler, so its step is simply dropped when the write fails. The
    // next form gets the text that the box shows.
    presets->afterWorkingPresetSaved([&] { ran = true; });
    presets->afterWorkingPresetSaved([&] { steps << "saved"; },
                                     [&](const QString &reason) { steps << reason; });
    presets->saveProjectAs(
        project, [&] { steps << "project saved"; }, [&] { steps << "project not saved"; });
    presets->exportProject(dir.filePath(QStringLiteral("p.ddd")),
                           [&](int code) { steps << QStringLiteral("export %1").arg(code); });
    QList<Kyr::PresetAddr> moves;
    // Connected after editRow(), which moves the working address itself. Otherwise that move would
    // be in the list too.
    QObject::connect(presets.get(), &PresetManager::workingPresetAddrChanged,
                     [&](Kyr::PresetAddr addr) { moves << addr; });
    // Leaving a dirty preset needs its write first, so this move waits in the queue like the steps
    // above and is dropped together with them.
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 1});
    sim->finish();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    const QString shown = dialogs.boxes[0].text;
    const QString start = QStringLiteral("The working preset could not be written to the folder \"%1\": ")
                              .arg(QFileInfo(file).absolutePath());
    EXPECT_TRUE(shown.startsWith(start)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("refused"))) << shown.toStdString();
    EXPECT_FALSE(ran);
    // The failures arrive in the order of the requests: the plain step, the save, then the export
    // with code 2. A successful export reports 0 instead.
    EXPECT_EQ(steps, (QStringList{shown, "project not saved", "export 2"}));
    EXPECT_FALSE(QFile::exists(project));
    // The working preset stays where it was, and the list that showed the other row is told so.
    EXPECT_EQ(presets->workingPresetAddr(), (Kyr::PresetAddr{nullptr, 0}));
    // The address did not change, but the signal is sent once with the old row 0, so that a view
    // that had already selected row 1 can go back.
    EXPECT_EQ(moves, QList<Kyr::PresetAddr>{(Kyr::PresetAddr{nullptr, 0})});
    EXPECT_TRUE(presets->isWorkingPresetDirty());
    EXPECT_DOUBLE_EQ(working().value(managerOut(0, "extgain")).toDouble(), 9.0);

    sqlite("DROP TRIGGER refuse;");
    // The FIRs are finished by now, so the write runs within the call and the kept gain of 9.0
    // reaches the row without another edit.
    presets->afterWorkingPresetSaved([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(presets->isWorkingPresetDirty());
    EXPECT_DOUBLE_EQ(stored(0, managerOut(0, "extgain")).toDouble(), 9.0);
    EXPECT_EQ(dialogs.boxes.size(), 1);
}

// A write of the working project that the file refuses (read-only, past the file-size limit, as on a full
// disk) is a box that names the folder and the cause; nothing is thrown, and the project stays as it was.
TEST_F(DesignerPresetManager, RefusedWritesOfTheProjectNameTheFolderAndTheCause)
{
    makeManager();
    presets->addUnnamedPreset();
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    OstTest::FakeDialogs dialogs;
    const QString folder = QFileInfo(file).absolutePath();
    // These counters go up on each run, so that each attempt is a real change. With two causes the
    // gain goes to 13 and then 14, quitGain to 1 and then 2, and the lower plot limit to 51 and
    // then 52.
    double gain = 12.0;
    double quitGain = 0.0;
    EqPlot plot(database->projectSettings());
    double low = 50.0;
    // One way to write to the project, with the title and the subject expected in its box. The
    // function returns true only if the write went through, so each run under a cause must return
    // false.
    struct Path
    {
        const char *title;
        const char *what;
        std::function<bool()> run;
    };
    const Path paths[] = {
        {"Changing the Device Type Failed", "The project's device type",
         [&] { return presets->switchDeviceTypeId(128); }},
        {"Changing the Device Configuration Failed", "The project's device configuration",
         [&] { return presets->setDeviceConfiguration(QJsonObject{{"bridging_mode", 1}}); }},
        {"Saving Failed", "The working preset",
         [&] {
             working().setValue(managerOut(0, "extgain"), gain += 1.0);
             // The flag is read right after the call, which works because sim->complete is set
             // below and the write does not have to wait for FIRs.
             bool saved = false;
             presets->afterWorkingPresetSaved([&] { saved = true; });
             return saved;
         }},
        {"Deleting Failed", "The deletion of the preset", [&] { return presets->removePreset(1); }},
        {"Moving Failed", "The new place of the preset",
         [&] {
             bool moved = false;
             presets->movePreset(0, 1, [&](bool m) { moved = m; });
             return moved;
         }},
        {"New Project Failed", "The new, empty project", [&] { return presets->clearProject(); }},
        {"New Project Failed", "The new, empty project", [&] { return presets->clearProject(128); }},
        {"Saving Failed", "The working preset",
         [&] {
             // Edits the second output, so that the final values of the quit path and the plain
             // save path can be told apart.
             working().setValue(managerOut(1, "extgain"), quitGain += 1.0);
             // Calls the signal by name so that the manager's reaction to quitting runs at once,
             // without ending the test program. The inner lambda is there because ASSERT_TRUE
             // returns without a value, which does not compile in a function returning bool.
             [&] { ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection)); }();
             return !presets->isWorkingPresetDirty();
         }},
        {"Saving Failed", "The plot range",
         [&] {
             plot.setRange(low += 1.0, 130.0);
             return plot.saveRange();
         }},
    };
    // The limit holds as long as this object exists. The second cause creates it before a path
    // runs and resets it right after.
    std::unique_ptr<OstTest::FileSizeLimit> limit;
    struct Cause
    {
        const char *text;
        std::function<void()> set, unset;
    };
    const Cause causes[] = {
        {"the file or its folder is read-only", [&] { runOnConnection("PRAGMA query_only = 1;"); },
         [&] { runOnConnection("PRAGMA query_only = 0;"); }},
        {OstTest::FileSizeLimit::cause, [&] { limit = std::make_unique<OstTest::FileSizeLimit>(); },
         [&] { limit.reset(); }},
    };
    // Writes run inside the calls from here on, so a path can return its result directly.
    sim->complete = true;
    for (const Cause &cause : causes) {
        for (const Path &path : paths) {
            SCOPED_TRACE(std::string(path.what) + ", " + cause.text);
            // A dump of the whole database before and after shows a half-done change in any table,
            // not just in the one the path is about.
            const QString before = sqlite(".dump");
            dialogs.boxes.clear();
            // The cause is active only while the path runs. The dump and the follow-up write need
            // a project that can be written.
            cause.set();
            const bool done = path.run();
            cause.unset();
            EXPECT_FALSE(done);
            EXPECT_EQ(sqlite(".dump"), before);
            ASSERT_EQ(dialogs.boxes.size(), 1);
            EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
            EXPECT_EQ(dialogs.boxes[0].title, QString::fromLatin1(path.title));
            const QString told = QStringLiteral("%1 could not be written to the folder \"%2\": %3.")
                                     .arg(QLatin1String(path.what), folder, QLatin1String(cause.text));
            EXPECT_EQ(dialogs.boxes[0].text, told);
            // The refused edit of the working preset stays, and goes in with the next write.
            presets->afterWorkingPresetSaved([] {});
            EXPECT_FALSE(presets->isWorkingPresetDirty());
        }
    }
    EXPECT_EQ(presets->deviceTypeId(), 141);
    EXPECT_EQ(presets->presetCount(), 2);
    // 12.0 plus one step per cause gives 14.0. Both edits were refused when they were made and
    // came in with the follow-up write.
    EXPECT_DOUBLE_EQ(stored(0, managerOut(0, "extgain")).toDouble(), 14.0);
    EXPECT_DOUBLE_EQ(stored(0, managerOut(1, "extgain")).toDouble(), quitGain);
    // The plot keeps the range it shows, and the next range stored takes it along.
    EXPECT_TRUE(plot.saveRange());
    // The lower limit was raised twice from 50.0 while writes were refused, so the range that is
    // finally stored starts at 52.0.
    EXPECT_EQ(sqlite("SELECT spl_range_lo, spl_range_hi FROM project_settings;"),
              QStringLiteral("52.0|130.0"));
}

TEST_F(DesignerPresetManager, IdentityEditsStoreAndCheckEveryRowOtherEditsTheirOwn)
{
    makeManager();
    // The default of type 176 is the one that carries speaker-meta, and clearing the project puts
    // it into row 0. The assert on the line address below checks that this worked.
    setSetting("device_type_id", 176);
    presets->clearProject();
    presets->addUnnamedPreset();
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    const TIAddr line{"device", "speaker-meta", "product-line-id"};
    ASSERT_TRUE(working().contains(line));
    events.clear();
    // No write is requested here and no FIR is finished: the change of the product line is stored
    // by the edit itself, unlike the gain below.
    working().setValue(line, QStringLiteral("com.other"));
    EXPECT_EQ(stored(0, line).toString(), QStringLiteral("com.other"));
    EXPECT_EQ(events, (QStringList{"smudged", "state"}));

    // A gain is only checked; it waits for the next write.
    const QVariant gain = stored(0, managerOut(0, "extgain"));
    events.clear();
    working().setValue(managerOut(0, "extgain"), 21.0);
    EXPECT_EQ(stored(0, managerOut(0, "extgain")), gain);
    EXPECT_FALSE(events.contains("smudged"));

    // Settings smudge the project; the vendor also announces itself.
    int vendorSignals = 0;
    // Two settings are changed but only one of them is the vendor, so two "smudged" entries go
    // with one vendor signal.
    QObject::connect(presets.get(), &PresetManager::currentVendoIdChanged, [&] { ++vendorSignals; });
    events.clear();
    setSetting("model_name", QStringLiteral("x"));
    setSetting("vendor_id", 3);
    EXPECT_EQ(events, (QStringList{"smudged", "smudged"}));
    EXPECT_EQ(vendorSignals, 1);

    // A refused identity write is told with the folder and the cause; the edit stays for the next write.
    OstTest::FakeDialogs dialogs;
    // The refusal covers just the edit, because the identity write happens inside setValue().
    // Switching it off directly afterwards leaves the file writable for the later write.
    runOnConnection("PRAGMA query_only = 1;");
    working().setValue(line, QStringLiteral("com.refused"));
    runOnConnection("PRAGMA query_only = 0;");
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Saving Failed"));
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("The working preset could not be written to the folder \"%1\": the file or its "
                             "folder is read-only.")
                  .arg(QFileInfo(file).absolutePath()));
    // As another reader of the file sees it.
    const auto onDisk = [this, &line] {
        const std::unique_ptr<Tav::DbManager> reader =
            Tav::DbManager::openReadOnly(&OstTest::builtInRepository(), file);
        return reader->presetListModel()->presetAt(0, false)->value(line).toString();
    };
    EXPECT_EQ(onDisk(), QStringLiteral("com.other"));
    EXPECT_TRUE(presets->isWorkingPresetDirty());
    // Requests the write, lets the FIRs finish and waits, so the check holds whether the write ran
    // at once or had to be scheduled.
    presets->afterWorkingPresetSaved([] {});
    sim->finish();
    presets->waitUntilWorkingPresetSaved();
    EXPECT_EQ(onDisk(), QStringLiteral("com.refused"));
}

// A repair changes the working preset and the stored row together, so it must not look like an
// edit by the user that still has to be saved.
TEST_F(DesignerPresetManager, RepairsLeaveTheWorkingPresetClean)
{
    makeManager();
    auto bad = presets->presetAt(0, false);
    // Sets the item directly and stores the preset through the list, so the out-of-range gain gets
    // into the project unrepaired. The assert after loading the row confirms that it is still
    // 100000.
    ASSERT_TRUE(bad->item(managerOut(0, "extgain"))->setValue(100000.0));
    ASSERT_TRUE(presets->presetList()->setPresetAt(0, *bad));
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    ASSERT_EQ(working().value(managerOut(0, "extgain")).toDouble(), 100000.0);
    events.clear();
    presets->repairAll();
    // Asks only that the value was brought down, so the test does not depend on the exact upper
    // limit of the gain.
    EXPECT_LT(working().value(managerOut(0, "extgain")).toDouble(), 100000.0);
    EXPECT_FALSE(presets->isWorkingPresetDirty());
    EXPECT_FALSE(events.contains("smudged"));
}

TEST_F(DesignerPresetManager, RowsMoveUnderTheWorkingAddress)
{
    makeManager();
    presets->addUnnamedPreset();
    presets->addUnnamedPreset();
    ASSERT_EQ(presets->presetCount(), 3);
    // Each case is the working row, the removed row and the working row afterwards. Removing a
    // later row changes nothing, removing an earlier one moves 1 down to 0, and removing the
    // working row itself leaves -1, no row.
    const std::tuple<int, int, int> cases[] = {{1, 2, 1}, {1, 0, 0}, {0, 0, -1}};
    for (const auto &[workingRow, removed, after] : cases) {
        presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, workingRow});
        presets->removePreset(removed);
        EXPECT_EQ(presets->workingPresetAddr().row, after) << workingRow << " " << removed;
        // Puts back the removed row, so that each case starts with three presets.
        presets->addUnnamedPreset();
    }
    // The same address again does nothing, not even a write.
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 1});
    // The edit is pending when the same address is set again. A real move would have to write it
    // first and log "saving", so an empty list shows that nothing was started.
    sim->complete = false;
    working().setValue(managerOut(0, "extgain"), 20.0);
    events.clear();
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 1});
    EXPECT_TRUE(events.isEmpty());
}

// A swap queued behind the working preset's write answers when it ran: moved, refused, or dropped with the
// refused write.
TEST_F(DesignerPresetManager, AQueuedMoveReportsItsOutcomeWhenItRuns)
{
    makeManager();
    presets->addUnnamedPreset();
    ASSERT_TRUE(presets->presetList()->setNameAt(0, "a") && presets->presetList()->setNameAt(1, "b"));
    OstTest::FakeDialogs dialogs;
    // One row describes whether an edit is pending, which statement SQLite refuses, and what is
    // expected: the outcome passed to the callback and the title of the box, or null for no box.
    struct Case
    {
        const char *what;
        bool edited;        // the working preset waits for a write
        const char *refuse; // a trigger's timing, or none
        bool moved;
        const char *title;
    };
    // Also makes the gains differ: the edited cases use 11.0 and 12.0, so editRow() finds a real
    // change each time.
    int outcomesSeen = 0;
    const Case cases[] = {
        {"clean, at once", false, nullptr, true, nullptr},
        {"queued behind the write", true, nullptr, true, nullptr},
        {"the write refused", true, "BEFORE UPDATE OF xml", false, "Saving Failed"},
        {"the swap refused", false, "BEFORE UPDATE OF pos", false, "Moving Failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = sqlite("SELECT name FROM presets ORDER BY pos;");
        if (c.edited)
            editRow(0, 10.0 + outcomesSeen);
        if (c.refuse)
            sqlite(QStringLiteral("CREATE TRIGGER refuse %1 ON presets BEGIN SELECT RAISE(ABORT, 'refused'); "
                                  "END;")
                       .arg(QLatin1String(c.refuse)));
        dialogs.boxes.clear();
        QList<bool> outcomes;
        presets->movePreset(0, 1, [&](bool moved) { outcomes << moved; });
        ++outcomesSeen;
        // With an edit pending the callback must stay silent until the FIRs are done. Without one
        // it has already run when movePreset() returns.
        if (c.edited) {
            EXPECT_TRUE(outcomes.isEmpty());
            sim->finish();
        }
        // Comparing the whole list checks the number of calls too: one answer in each case, even
        // when the move was dropped.
        EXPECT_EQ(outcomes, QList<bool>{c.moved});
        const QString after = sqlite("SELECT name FROM presets ORDER BY pos;");
        if (c.moved)
            EXPECT_NE(after, before);
        else
            EXPECT_EQ(after, before);
        ASSERT_EQ(dialogs.boxes.size(), c.title ? 1 : 0);
        if (c.title)
            EXPECT_EQ(dialogs.boxes[0].title, QString::fromLatin1(c.title));
        // Two of the cases create no trigger, hence IF EXISTS. It has to go before the next line,
        // which writes an edit that was refused, so that the next case starts clean.
        sqlite("DROP TRIGGER IF EXISTS refuse;");
        presets->afterWorkingPresetSaved([] {});
    }
}

TEST_F(DesignerPresetManager, RemovalAndClearWaitForTheScheduledWrite)
{
    makeManager();
    presets->addUnnamedPreset();
    editRow(1);
    int rowsSeen = 0;
    // Records how many rows exist at the moment the write is done. The 2 shows that the write came
    // before the removal; a removal that went first would give 1.
    presets->afterWorkingPresetSaved([&] { rowsSeen = presets->presetCount(); });
    // The timer fires only while events are processed. removePreset() therefore has to keep the
    // event loop going while it waits, or the write would never finish.
    QTimer::singleShot(0, sim, [this] { sim->finish(); });
    presets->removePreset(0);
    EXPECT_EQ(rowsSeen, 2);
    ASSERT_EQ(presets->presetCount(), 1);
    // The edited preset was in row 1 and moves to row 0 when the row before it is removed. Its
    // gain of 20.0 must be found there.
    EXPECT_EQ(presets->workingPresetAddr().row, 0);
    EXPECT_EQ(stored(0, managerOut(0, "extgain")).toDouble(), 20.0);

    presets->addUnnamedPreset();
    editRow(1, 19.0);
    rowsSeen = 0;
    presets->afterWorkingPresetSaved([&] { rowsSeen = presets->presetCount(); });
    QTimer::singleShot(0, sim, [this] { sim->finish(); });
    // Clearing would discard the edited row anyway, but the steps waiting for its write must still
    // run, and on the old two rows.
    presets->clearProject();
    EXPECT_EQ(rowsSeen, 2);
    EXPECT_EQ(presets->presetCount(), 1);

    // Also once the program was told to quit (a termination signal), when a nested event loop returns at once.
    presets->addUnnamedPreset();
    editRow(1, 18.0);
    rowsSeen = 0;
    presets->afterWorkingPresetSaved([&] { rowsSeen = presets->presetCount(); });
    // Runs inside exec(), so quit() takes effect while removePreset() is still waiting. The finish
    // timer is started after quit(), so it fires only if the wait goes on processing events.
    QTimer::singleShot(0, qApp, [&] {
        QCoreApplication::quit();
        QTimer::singleShot(0, sim, [this] { sim->finish(); });
        presets->removePreset(0);
    });
    QCoreApplication::exec();
    EXPECT_EQ(rowsSeen, 2);
    ASSERT_EQ(presets->presetCount(), 1);
    EXPECT_EQ(stored(0, managerOut(0, "extgain")).toDouble(), 18.0);
}

TEST_F(DesignerPresetManager, QueuedSaveWritesTheProjectItWasQueuedFor)
{
    makeManager();
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.kyrp"));
    const QString b = dir.filePath(QStringLiteral("b.kyrp"));
    presets->addUnnamedPreset();
    // Both files get the same two presets before the edit, so the gain of 20.0 can later tell
    // which of them was written.
    ASSERT_TRUE(database->saveAs(b));
    ASSERT_TRUE(database->saveAs(a));
    const QByteArray before = fileBytes(b);
    editRow(0);
    bool saved = false;
    presets->saveProjectAs(
        a, [&] { saved = true; }, [] { ADD_FAILURE() << "save failed"; });
    // Lets the FIRs finish while loadProject() waits. The load has to let the queued write and the
    // save go first; otherwise the edit could end up in the newly opened project.
    QTimer::singleShot(0, sim, [this] { sim->finish(); });
    EXPECT_TRUE(presets->loadProject(b));
    EXPECT_TRUE(saved);
    // Compares the bytes of the file, which also catches a write that happens to leave the gain as
    // it was.
    EXPECT_EQ(fileBytes(b), before);
    auto written = Tav::DbManager::openReadOnly(&OstTest::builtInRepository(), a);
    EXPECT_EQ(written->presetListModel()->presetAt(0, false)->value(managerOut(0, "extgain")).toDouble(),
              20.0);

    // The loaded project's first row becomes the clean working preset.
    QList<Kyr::PresetAddr> moves;
    QObject::connect(presets.get(), &PresetManager::workingPresetAddrChanged,
                     [&](Kyr::PresetAddr addr) { moves << addr; });
    events.clear();
    presets->afterProjectLoaded();
    // Only the last two entries are fixed, so other events may come before them.
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"loaded", "state"}));
    // The working row was 0 before and is 0 again, so no address change is announced. Further down
    // the same call is made from row 1, and the move back to 0 is announced.
    EXPECT_TRUE(moves.isEmpty());
    EXPECT_FALSE(presets->isWorkingPresetDirty());
    EXPECT_EQ(working().value(managerOut(0, "extgain")), stored(0, managerOut(0, "extgain")));
    // Together with the line above: the working preset was read anew from the loaded project and
    // does not still hold the edit made in the other one.
    EXPECT_NE(working().value(managerOut(0, "extgain")).toDouble(), 20.0);
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 1});
    presets->afterProjectLoaded();
    EXPECT_EQ(moves, (QList<Kyr::PresetAddr>{{nullptr, 1}, {nullptr, 0}}));
}

TEST_F(DesignerPresetManager, APresetOfAnotherListIsNeverWrittenIntoTheProject)
{
    makeManager();
    const QByteArray xml = presets->presetList()->plainXmlAt(0);
    // A plain QObject is enough, because it serves only to make the address differ from one in the
    // project's own list, which has a null pointer there.
    QObject otherList;
    presets->setWorkingPresetAddr(Kyr::PresetAddr{&otherList, 0}, true);
    sim->complete = false;
    // Row 0 exists in the project too, so a manager that looked only at the row number would
    // overwrite the wrong preset with this gain.
    working().setValue(managerOut(0, "extgain"), 20.0);
    events.clear();
    bool ran = false;
    presets->afterWorkingPresetSaved([&] { ran = true; });
    // The step runs at once although the FIRs are incomplete: there is no row of this project to
    // write, hence nothing to wait for.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(events.contains("saving <Unnamed Preset>"));
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(presets->presetList()->plainXmlAt(0), xml);
    // Reads the rows again from the database, so the second comparison checks the table and not
    // just the list's copy.
    presets->presetList()->select();
    EXPECT_EQ(presets->presetList()->plainXmlAt(0), xml);
}

TEST_F(DesignerPresetManager, ClearingAnXoverProjectResetsItsSettings)
{
    makeManager();
    // Changes the tables past the settings object, whose cached values would be out of date;
    // clearCache() makes it read them again.
    sqlite("UPDATE project_settings SET is_standalone = 1; UPDATE demo_devices SET name = 'demo';");
    database->projectSettings()->clearCache();
    // The project has type 141 here, and clearing leaves the settings alone. The same call with
    // type 176 sets is_standalone to 0 and the device name to "-".
    presets->clearProject();
    EXPECT_EQ(sqlite("SELECT is_standalone FROM project_settings;"), QStringLiteral("1"));
    EXPECT_NE(sqlite("SELECT name FROM demo_devices;"), QStringLiteral("-"));
    setSetting("device_type_id", 176);
    events.clear();
    presets->clearProject();
    EXPECT_EQ(sqlite("SELECT is_standalone FROM project_settings; SELECT name FROM demo_devices;"),
              QStringLiteral("0\n-"));
    // The settings' own writes smudge the project first.
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"loaded", "state"}));
    EXPECT_EQ(presets->presetCount(), 1);
    EXPECT_EQ(presets->presetList()->presetAt(0, false)->presetTypeId(), 4000);
}

TEST_F(DesignerPresetManager, SwitchingTheDeviceTypeKeepsOnlyTheSupportedHardwareFeature)
{
    makeManager();
    ASSERT_TRUE(database->projectSettings()->hasRequiredHwFeatures());
    // Starts from 0x1ff, the lowest nine bits, 511 in decimal. Switching to 128 keeps only bit 8,
    // which is 256, and switching to 134 keeps none.
    const std::pair<int, const char *> cases[] = {{128, "256"}, {134, "0"}};
    for (const auto &[type, features] : cases) {
        setSetting("required_hw_features", 0x1ff);
        events.clear();
        presets->switchDeviceTypeId(type);
        EXPECT_EQ(sqlite("SELECT device_type_id, required_hw_features FROM project_settings;"),
                  QStringLiteral("%1|%2").arg(type).arg(QLatin1String(features)));
        EXPECT_EQ(events.last(), QStringLiteral("type %1").arg(type));
    }
    // The type is already 134, so the switch must do nothing: no event, no log line, and the
    // features stay at 511 instead of being cut to 0 again.
    setSetting("required_hw_features", 0x1ff);
    OstTest::LogCapture log;
    events.clear();
    presets->switchDeviceTypeId(134);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Switching")), 0);
    EXPECT_EQ(sqlite("SELECT required_hw_features FROM project_settings;"), QStringLiteral("511"));
}

TEST_F(DesignerPresetManager, ImportsPresetsWithTheirMeasurements)
{
    makeManager();
    Ost::SampledResponse flat;
    flat.grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    // A response of 1 + 0i in each bin of the 48 kHz grid. The three measurements differ only by
    // name, which is what the import is checked by.
    flat.values.assign(flat.grid.binCount, std::complex<float>(1.0f, 0.0f));
    QList<int> ids;
    for (const char *name : {"a", "b", "c"}) {
        const int row = database->measurementModel()->addMeasurement(QString::fromLatin1(name), flat);
        ASSERT_GE(row, 0);
        ids << database->measurementModel()->index(row, 0).data().toInt();
    }
    auto user = presets->presetAt(0, false);
    // The preset uses only measurement a, so b and c are left as unused.
    user->setValue(managerOut(1, "measurement-id"), ids.at(0));
    presets->presetList()->appendEmptyRow();
    presets->presetList()->insertPreset(QStringLiteral("user"), *user);
    // No preset uses b or c, and never the flat first row.
    QList<int> unused{-1};
    presets->findUnusedMeasurements([&](QList<int> list) { unused = list; });
    EXPECT_EQ(unused, (QList<int>{ids.at(1), ids.at(2)}));

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.kyrp"));
    ASSERT_TRUE(database->saveAs(source));
    // The source is a copy of this project, so its measurement ids exist here as well. A preset
    // that kept its old id would look valid, which is why the new id is checked below.
    auto sourceDb = Tav::DbManager::openReadOnly(&OstTest::builtInRepository(), source);
    const int userId = sourceDb->presetListModel()->idAt(1);
    EXPECT_EQ(PresetManager::measurementIdsOfPreset(*user), QSet<int>{ids.at(0)});

    // The measurement cannot be inserted: the preset comes without it.
    sqlite("CREATE TRIGGER refuse BEFORE INSERT ON measurements BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    OstTest::LogCapture log;
    int finished = 0;
    QObject::connect(presets.get(), &PresetManager::finishedImportingPresets, [&] { ++finished; });
    presets->importPresets(sourceDb.get(), {userId});
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(log.count(QStringLiteral("Measurement id %1 could not be imported.").arg(ids.at(0))), 1);
    ASSERT_EQ(presets->presetCount(), 3);
    EXPECT_EQ(presets->presetList()->nameAt(2), QStringLiteral("user"));
    // The reference is set to 0 rather than left with the id from the source, which could belong
    // to another measurement in this project.
    EXPECT_EQ(stored(2, managerOut(1, "measurement-id")).toInt(), 0);

    // Without the trigger it arrives under a new id.
    sqlite("DROP TRIGGER refuse;");
    presets->importPresets(sourceDb.get(), {userId});
    ASSERT_EQ(presets->presetCount(), 4);
    const int newId = stored(3, managerOut(1, "measurement-id")).toInt();
    // Larger than the id of c, the last one added, so the measurement was inserted as a new row
    // and not matched with the existing a by its name.
    EXPECT_GT(newId, ids.at(2));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT name FROM measurements WHERE id = %1;").arg(newId)),
              QStringLiteral("a"));

    // After a save, an import of a preset that brings no measurement marks the project changed; one of none
    // does not.
    const int plainId = sourceDb->presetListModel()->idAt(0);
    const auto plain = sourceDb->presetListModel()->presetOfId(plainId, false);
    ASSERT_TRUE(PresetManager::measurementIdsOfPreset(*plain).isEmpty());
    // An empty set must leave the project unmarked. The set with the plain preset marks it
    // although only a preset row is added, and takes the count from 4 to 5.
    const std::pair<QSet<int>, bool> imports[] = {{{}, false}, {{plainId}, true}};
    for (const auto &[ids, smudged] : imports) {
        events.clear();
        presets->importPresets(sourceDb.get(), ids);
        EXPECT_EQ(events.contains("smudged"), smudged) << ids.size();
    }
    EXPECT_EQ(presets->presetCount(), 5);

    // An import the project's file refuses is shown, changes nothing and does not mark the project changed.
    OstTest::FakeDialogs dialogs;
    sqlite("CREATE TRIGGER refuse BEFORE INSERT ON presets BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    events.clear();
    // Two presets are asked for and neither may stay. The list and the table are counted
    // separately, so a row left over in just one of them would show.
    presets->importPresets(sourceDb.get(), {plainId, userId});
    EXPECT_FALSE(events.contains("smudged"));
    EXPECT_EQ(presets->presetCount(), 5);
    EXPECT_EQ(sqlite("SELECT count(*) FROM presets;"), QStringLiteral("5"));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Importing Failed"));
    EXPECT_TRUE(dialogs.boxes[0].text.contains(QStringLiteral("refused"))) << dialogs.boxes[0].text.toStdString();
    sqlite("DROP TRIGGER refuse;");
}

TEST_F(DesignerPresetManager, WalksOverTheStoredRowsOnlyWhileANewRowIsPending)
{
    makeManager();
    // The new row counts in presetCount() but has no stored preset behind it. Code that goes
    // through the rows up to that count has to leave it out, or it would try to read a preset that
    // is not there.
    ASSERT_TRUE(presets->presetList()->appendEmptyRow());
    ASSERT_EQ(presets->presetCount(), 2);
    QList<int> unused{-1};
    EXPECT_NO_THROW(presets->findUnusedMeasurements([&](QList<int> list) { unused = list; }));
    EXPECT_TRUE(unused.isEmpty());
    EXPECT_NO_THROW(presets->repairAll());
}

TEST_F(DesignerPresetManager, ExportsTheProjectAndTheWorkingPreset)
{
    makeManager();
    setSetting("device_type_id", 176);
    presets->clearProject();
    QTemporaryDir dir;
    const QString ddd = dir.filePath(QStringLiteral("x.ddd"));
    // -1 is not a code that this export is expected to give. Nothing is pending, so the callback
    // has run by the time exportProject() returns.
    int result = -1;
    presets->exportProject(ddd, [&](int r) { result = r; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(OstTest::sqliteShell(ddd,
                                   "SELECT count(*) FROM presets; SELECT count(*) FROM sqlite_master WHERE "
                                   "name = 'binary_presets';"),
              QStringLiteral("1\n0"));

    // A binary image of the two-way default, and its C source.
    setSetting("device_type_id", 141);
    // Changing the type setting does not change the preset being edited. The reset puts the
    // two-way default in its place, which the converter accepts.
    presets->resetWorkingPresetToDefault();
    const QString image = dir.filePath(QStringLiteral("p.bin"));
    EXPECT_TRUE(presets->exportBinary(image));
    EXPECT_GT(QFileInfo(image).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(image + ".c"));
    const QString presetFile = dir.filePath(QStringLiteral("p.xml"));
    EXPECT_TRUE(presets->savePresetFile(presetFile));
    EXPECT_TRUE(xmllintAcceptsFile(presetFile));

    // Below a regular file nothing can be written; a type without converter is refused.
    const QString below = image + QStringLiteral("/q.bin");
    EXPECT_FALSE(presets->exportBinary(below));
    EXPECT_FALSE(presets->savePresetFile(image + QStringLiteral("/q.xml")));
    setSetting("device_type_id", 134);
    presets->resetWorkingPresetToDefault();
    // Makes sure that the refusal is about this preset type, 2000, and not about a working preset
    // left over from the earlier type.
    ASSERT_EQ(working().presetTypeId(), 2000);
    const QString refused = dir.filePath(QStringLiteral("vt9.bin"));
    EXPECT_FALSE(presets->exportBinary(refused));
    // A refusal must leave nothing behind, neither the image nor the C source that goes with it.
    EXPECT_FALSE(QFileInfo::exists(refused));
    EXPECT_FALSE(QFileInfo::exists(refused + ".c"));
}
