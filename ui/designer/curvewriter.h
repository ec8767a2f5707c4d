#pragma once

// Writes the computed curves of a signal-flow simulation into a new folder as ".spk" files, one file per
// curve kind and side with one channel per input or output. Curves not yet complete are requested and
// awaited, for at most timeoutMs; every failure reaches the failure callback, and finishedSavingCurves
// follows savingCurves in every case. GUI thread only; the simulation outlives the writer.

#include "logic/curves/fullcurveid.h"

#include <QMultiMap>
#include <QObject>
#include <QString>

#include <functional>
#include <iosfwd>
#include <memory>

class QTimer;

namespace Tav {
class SignalFlowSim;
}

class CurveWriter : public QObject
{
    Q_OBJECT

public:
    // Opens a file for writing; null when it cannot be opened.
    using StreamOpener = std::function<std::shared_ptr<std::ostream>(const QString &path)>;
    static constexpr int timeoutMs = 30000;

    explicit CurveWriter(Tav::SignalFlowSim *simulation, QObject *parent = nullptr);
    ~CurveWriter() override;

    void writeCurves(const QString &path, const std::function<void()> &onSuccess,
                     const std::function<void(QString)> &onFailure);

    // Group (0 to 7) → its curves.
    const QMultiMap<int, Tav::FullCurveId> &curveList() const { return m_curves; }
    void setStreamOpener(StreamOpener opener) { m_openStream = std::move(opener); }
    // The wait for incomplete curves; tests fire it early.
    QTimer *timeoutTimer() const { return m_timeout; }

Q_SIGNALS:
    void savingCurves(QString dirName);
    void finishedSavingCurves();

private:
    void rebuildCurveList();
    void onResultCompleted();
    void onTimeout();
    void writeFiles();
    void fail(const QString &message);

    Tav::SignalFlowSim *m_simulation;
    QMultiMap<int, Tav::FullCurveId> m_curves;
    bool m_pending = false;
    QString m_folder;
    std::function<void()> m_onSuccess;
    std::function<void(QString)> m_onFailure;
    StreamOpener m_openStream;
    QTimer *m_timeout;
};
