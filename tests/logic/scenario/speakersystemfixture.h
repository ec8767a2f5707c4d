/*
 * Writes a speaker package to disk, loads it, extends the loaded tables in memory and opens a
 * scenario database on top, so that tests can add systems through the devices model and compare
 * the rows they leave. SetUp needs that order because the manager is given a pointer to the
 * library model, and TearDown releases the two the other way round. Two maker callbacks put a fake
 * simulation and a counting beam system into the manager. Tests change the library through
 * SpeakerLibraryTables and addSystem(), and reach the resulting objects with systemOf().
 */
#pragma once

// A scenario whose speaker library holds a small test library: the package "acme.line" (vendor 3) with the
// cabinets A (three inputs) and B (no inputs), built from real pistons, and, written into the library's
// tables, the frame F (two pin points) and the systems of every category. Connections: F to A without angles,
// A to A and to B, B to B, each allowing 0, 2 and 4 degrees.

#include "logic/scenario/systems/abstractbeamsystem.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"
#include "tests/logic/scenario/fakesimulation.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"
#include "tests/logic/speakerlib/libraryfixture.h"

#include <QDir>

namespace OstTest {

// Reaches the library's tables.
struct SpeakerLibraryTables : Tav::SpeakerLibrary
{
    // Naming the member through the derived struct satisfies protected access, while the resulting
    // pointer to member belongs to the base and so applies to any library object. No instance of
    // this struct is needed, and the reference returned is the library's own table, so changes
    // take effect there.
    static QMap<QString, Tav::SpeakerComponentDescription> &components(Tav::SpeakerLibrary &library)
    {
        return library.*(&SpeakerLibraryTables::m_components);
    }
    static QMap<QString, Tav::FrameDescription> &frames(Tav::SpeakerLibrary &library)
    {
        return library.*(&SpeakerLibraryTables::m_frames);
    }
    static QMap<QString, Tav::SpeakerSystemDescription> &systems(Tav::SpeakerLibrary &library)
    {
        return library.*(&SpeakerLibraryTables::m_systems);
    }
};

// A beam system that counts its filterset choices.
class FiltersetCountingBeam : public Tav::AbstractBeamSystem
{
    Q_OBJECT

public:
    using AbstractBeamSystem::AbstractBeamSystem;

    void recheckWbxCompatibility(const QStringList &) override {}
    void invalidateForArea(Tav::ListenerAreaObject *) override {}
    // Counts the call and keeps the latest flag without choosing anything, so a test can see how
    // often a filterset was asked for and whether falling back to the first was allowed.
    void selectFilterset(bool fallBackToFirst) override
    {
        ++selections;
        fellBack = fallBackToFirst;
    }

    // Null until a test sets it; the class does not delete the preset, so it stays the test's own.
    Ost::DPreset *dspPreset() override { return preset; }

    int selections = 0;
    bool fellBack = false;
    Ost::DPreset *preset = nullptr; // set by a test
};

// Full ids, made of the package id and the part's suffix. The package file writes them in the
// short form "~.a".
inline const QString partA = QStringLiteral("acme.line.a");
inline const QString partB = QStringLiteral("acme.line.b");
inline const QString frameF = QStringLiteral("acme.line.f");

class SpeakerSystemTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A failed assertion here leaves SetUp at once, so the later steps never run on a
        // half-built library.
        ASSERT_TRUE(QDir().mkpath(path("data/speaker_library")));
        // Two filter settings each.
        const QJsonObject piston{{"type", "single_radiator"},
                                 {"element", pistonElement({}, {"bypass", "bypass"})}};
        const QJsonArray settings{"main", "alt"};
        writePackage("data/speaker_library/acme.wbx",
                     {{"speaker_components", QJsonArray{componentObject("~.a", piston, settings),
                                                        componentObject("~.b", piston, settings)}}});
        // The package file has to be written before this, since the model is given the data
        // directory to load from.
        libraryModel = std::make_unique<Tav::SpeakerLibraryModel>(path("data"), &builtInRepository());
        speakers = libraryModel->speakerLibrary();
        // fillLibrary() indexes the component table with operator[], which would quietly create an
        // empty part if the package had not been loaded. Stopping here keeps that from passing as
        // a real cabinet.
        ASSERT_TRUE(speakers->hasComponent(partA));
        fillLibrary();
        manager = Tav::ScenarioDbManager::open(
            &builtInRepository(), nullptr, libraryModel.get(),
            [this](Tav::ScenarioDbManager *m) -> Tav::AbstractSimulation * {
                // The fixture keeps a plain pointer for the tests to look at and never deletes the
                // simulation itself.
                simulation = new FakeSimulation(m);
                return simulation;
            },
            [](Tav::DevicesModel *model, const QSqlRecord &row) -> Tav::AbstractBeamSystem * {
                return new FiltersetCountingBeam(model, row);
            });
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        db = manager->database();
        file = manager->databaseFilePath();
        devices = manager->devicesModel();
    }
    void TearDown() override
    {
        // The copy of the connection goes first, since Qt expects no copies to be left in use when
        // a connection is removed.
        db = QSqlDatabase();
        manager.reset();
        // Objects released with deleteLater wait for an event loop that does not run here, so
        // their deletion is delivered by hand while the library model still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dropDeferred();
        libraryModel.reset();
        LibraryTest::TearDown();
    }

    static void link(Tav::MechanicsDescription &from, const QString &to, const QVector<double> &angles)
    {
        Tav::MechanicsDescription::Connection connection;
        connection.to = to;
        connection.allowedAngles = angles;
        from.connections.insert({to, QString()}, connection);
    }
    // Returns the stored entry, not the local one, so callers can go on to fill in frames,
    // components and setups. An entry with the same id is replaced.
    Tav::SpeakerSystemDescription &addSystem(const QString &id, int category, const QString &name = "Sys")
    {
        Tav::SpeakerSystemDescription system;
        system.id = id;
        system.name = name;
        system.systemCategory = category;
        system.packageId = "acme.line";
        system.library = speakers;
        system.nDefaultComponents = 3;
        system.nMaxComponents = 12;
        return SpeakerLibraryTables::systems(*speakers)[id] = system;
    }
    static Tav::SetupDescription setupOf(const QString &id, const QStringList &components)
    {
        Tav::SetupDescription setup;
        setup.id = id;
        for (const QString &component : components) {
            Tav::SetupDescription::Element element;
            element.componentId = component;
            setup.elements.append(element);
        }
        return setup;
    }
    void fillLibrary()
    {
        auto &components = SpeakerLibraryTables::components(*speakers);
        Tav::SpeakerComponentDescription &a = components[partA];
        // Three inputs give the ports component.N.0 to component.N.2, while B, with none, gets the
        // single port component.N.
        a.inputs = {{0}, {0}, {0}};
        a.mechanics.weight = 10.0;
        // These angles are out of order on purpose of coverage: asking for 3.0 between two A
        // cabinets must still end at 2.
        link(a.mechanics, partA, {4.0, 0.0, 2.0});
        link(a.mechanics, partB, {0.0, 2.0, 4.0});
        Tav::SpeakerComponentDescription &b = components[partB];
        b.inputs.clear();
        b.mechanics.weight = 5.0;
        link(b.mechanics, partB, {0.0, 2.0, 4.0});
        Tav::FrameDescription f;
        f.frameCategory = 1;
        f.mechanics.partId = frameF;
        f.mechanics.name = "Frame F";
        // The default array weighs 20 for the frame and 3 times 10 for the A cabinets, 50
        // together.
        f.mechanics.weight = 20.0;
        f.pinPoints = {{0.0, 0.1, 0.0}, {0.0, 0.2, 0.0}};
        link(f.mechanics, partA, {});
        SpeakerLibraryTables::frames(*speakers)[frameF] = f;

        Tav::SpeakerSystemDescription &array = addSystem("acme.line.arr", 0, "Array");
        array.m_frameIds = QStringList{frameF};
        // A comes first, and the array's default components are then three of A; B serves the
        // tests that change a part.
        array.m_componentIds = QStringList{partA, partB};
        Tav::SpeakerSystemDescription &setups = addSystem("acme.line.setups", 1, "Setups");
        setups.m_componentIds = QStringList{partA, partB};
        setups.setups = {setupOf("s1", {"acme.line.zz", partA, partB}), setupOf("s2", {partB})};
        addSystem("acme.line.single", 2, "Single").m_componentIds = QStringList{partB};
        Tav::SpeakerSystemDescription &ownArray = addSystem("acme.line.arr3", 3, "Own array");
        ownArray.m_frameIds = QStringList{frameF};
        ownArray.m_componentIds = QStringList{partA, partB};
        // A DSP type makes the system bring its own DSP row and become a beam system.
        ownArray.dspTypeId = 257;
        Tav::SpeakerSystemDescription &own = addSystem("acme.line.own", 4, "Own setups");
        own.setups = {setupOf("s1", {partA, partB})};
        own.dspTypeId = 257;
    }

    // Values bind to the placeholders in order. A failed statement is reported but does not stop
    // the test, so the id returned is then of no use.
    int exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        EXPECT_TRUE(query.exec()) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return query.lastInsertId().toInt();
    }
    // Takes a device id, not a row number, and gives null when the device is of another kind.
    Tav::LoudspeakerSystemObject *systemOf(int deviceId) const
    {
        return qobject_cast<Tav::LoudspeakerSystemObject *>(devices->objectAt(devices->rowOfId(deviceId)));
    }
    QString rows(const QString &sql) const { return sqlite(file, sql); }

    std::unique_ptr<Tav::SpeakerLibraryModel> libraryModel;
    Tav::ProperSpeakerLibrary *speakers = nullptr;
    std::shared_ptr<Tav::ScenarioDbManager> manager;
    FakeSimulation *simulation = nullptr;
    QSqlDatabase db;
    QString file;
    Tav::DevicesModel *devices = nullptr;
};

} // namespace OstTest
