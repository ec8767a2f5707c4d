#pragma once

// The scenario database as its objects and models see it: the connection and file version, transitions,
// reloads and failed writes, the libraries and the simulation the scenario draws on, the scenario row, and
// the models of its tables by table name. The schema and its migration are its statics. The manager on top
// implements it and hands itself to every model it makes, as their Qt parent. GUI thread only.

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace Ost {
class DeviceConfigRepo;
class SqlSingeltonTable;
} // namespace Ost

namespace Tav {

class AbstractPersistentObjectsModel;
class AbstractSimulation;
class DspLibrary;
class ProperSpeakerLibrary;
class Scenario;
class SpeakerLibraryModel;

class AbstractScenarioDb : public QObject
{
    Q_OBJECT

public:
    static constexpr int currentFileVersion = 19;
    static const QStringList &basicScenarioColumns();
    // Each statement on its own; then the scenario row's check (Tav::ScenarioDataInconsistency) and its
    // default row (Ost::DbTransactionFailed).
    static void createSchema(QSqlDatabase &db);
    // Raises the file version of scenarioRow's database to the current one. A failing strict step rolls the
    // migration back and throws Ost::DbTransactionFailed.
    static void migrate(QSqlDatabase &db, Ost::SqlSingeltonTable &scenarioRow);

    explicit AbstractScenarioDb(QObject *parent = nullptr);
    ~AbstractScenarioDb() override;

    virtual QSqlDatabase database() const = 0;
    // The scenario row's file_version; -1 when it cannot be read.
    virtual int fileVersion() = 0;
    // The models are being reloaded.
    virtual bool isReloading() const = 0;
    // Transitions nest; transitionFinished comes when the outermost one ends.
    virtual void beginTransition() = 0;
    virtual void endTransition() = 0;
    virtual int transitionDepth() const = 0;
    // Some object's save did not reach the file.
    virtual void noteWriteFailure() = 0;

    virtual const Ost::DeviceConfigRepo *repository() const = 0;
    virtual DspLibrary *dspLibrary() const = 0;
    virtual SpeakerLibraryModel *speakerLibraryModel() const = 0;
    // The library of the speaker-library model; null without one.
    ProperSpeakerLibrary *speakerLibrary() const;
    // Null without a simulation.
    virtual AbstractSimulation *simulation() const = 0;
    virtual Scenario *scenario() const = 0;
    // The model of the table of that name ("device", "auto_eq", ...); null when there is none.
    virtual AbstractPersistentObjectsModel *table(const QString &name) const = 0;

Q_SIGNALS:
    void transitionFinished();
    void modelsReloaded();
};

} // namespace Tav
