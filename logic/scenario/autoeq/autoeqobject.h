#pragma once

// autoeq/: the auto-EQ objects, their model and settings. Includes base/, listeners/, devices/ and systems/.

// One auto-EQ of the scenario: its "auto_eq" row with its "auto_eq_biquad" bands (read on first use, written
// whole when changed), its listener and the loudspeaker systems that name it. While some view demands it, the
// object keeps its model curve current: 10 ms after the last change it either asks the simulation for new
// curves (the scenario changed) or re-derives the model curve from the kept system response (only its settings
// changed). Only the computation started last delivers. Owned by its model, the Qt parent. GUI thread only.

#include "core/dsp/frequencygrid.h"
#include "logic/scenario/autoeq/autoeqparameters.h"
#include "logic/scenario/base/abstractpersistentobject.h"
#include "logic/scenario/base/autoeqcurves.h"

#include <QFutureWatcher>
#include <QList>
#include <QMetaObject>
#include <QTimer>
#include <QVector>

namespace Tav {

class AutoEqsModel;
class ListenerObject;
class LoudspeakerSystemObject;

class AutoEqObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    static constexpr int recomputeDelayMs = 10;

    enum BandState
    {
        BandsNotLoaded = 0,
        BandsLoaded = 1,
        BandsChanged = 2
    };

    AutoEqObject(AutoEqsModel *model, const QSqlRecord &row);
    ~AutoEqObject() override;

    // At least two auto-EQs and no system names this one.
    bool isRemovable() const override;
    void deleteRows() override;
    void saveRows() override;
    void writeRolledBack() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void afterValueSet(const QString &key, const QVariant &value) override;

    // Loads the bands first when needed: Ost::DbTransactionFailed, or Tav::ScenarioDataInconsistency for the
    // first band row with a freq or q of 0 or less or a type outside 0 to 10 (the bands stay unloaded then).
    AutoEqParameters parameters();
    // Writes the nine settings, replaces the bands (written at the next save) and announces "calc.biquads".
    void setParameters(const AutoEqParameters &parameters);

    // The loudspeaker systems whose "ls.auto_eq_id" names this auto-EQ, in the devices model's order.
    QList<LoudspeakerSystemObject *> linkedSystems() const;
    // Null without listener_object_id or when the listener-objects model has no such row.
    ListenerObject *listener();

    // A view that shows the model curve raises the demand while it does; the curve is kept current only while
    // the demand is above 0.
    void addModelCurveDemand();
    void removeModelCurveDemand();
    int modelCurveDemand() const { return m_modelCurveDemand; }

    // Empty until a computation delivered.
    const QVector<double> &systemResponse() const { return m_systemResponse; }
    const QVector<double> &modelCurve() const { return m_modelCurve; }
    const Ost::FrequencyGrid &grid() const { return m_grid; }
    int bandState() const { return m_bandState; }
    bool needsSystemCurves() const { return m_needsSystemCurves; }
    // The 10 ms debounce, for tests to watch.
    QTimer *recomputeTimer() const { return m_recomputeTimer; }

Q_SIGNALS:
    // Once per burst of changes that restart the model curve.
    void modelCurveComputationStarted();

private:
    void loadBands();
    void reconnectListener();
    // A parameter restart re-derives from the kept system response; a system restart asks the simulation.
    void restartModelCurve(bool systemChanged);
    void speakersChanged();
    void computeModelCurve();
    void takeComputedCurves();
    void askSimulation();
    void onDeviceChanged(int row, const QString &field);
    bool hasSystemIn(int first, int last) const;

    AutoEqsModel *m_autoEqs;
    int m_id;
    QMetaObject::Connection m_listenerConnection;
    QTimer *m_recomputeTimer;
    QFutureWatcher<Qem::AutoEqCurves> m_watcher;
    QVector<double> m_systemResponse;
    QVector<double> m_modelCurve;
    Ost::FrequencyGrid m_grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    QVector<AutoEqBand> m_bands;
    int m_bandState = BandsNotLoaded;
    // The bands went into the transaction of the last save, which may still roll back.
    bool m_bandsWritten = false;
    int m_modelCurveDemand = 0;
    bool m_needsSystemCurves = false;
    bool m_systemRemovalPending = false;
};

} // namespace Tav
