#pragma once

// Runs one headless job of the program and reports its exit code through finished(). Every job emits finished
// exactly once; a job that fails first emits failed() with its reason in one line, which the log also gets.
// A job that writes files and ends with 0 first emits succeeded() with what it wrote and where, in one line,
// which the log also gets.
// A job during which a termination signal N came (Ost::stopSignal) reports 128 + N and says where it stopped,
// also when the signal came after its last safe point; the files it finished stay.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

namespace Tav {
class DCRUniversal;
}

namespace Zos {

class ScriptRunner : public QObject
{
    Q_OBJECT

public:
    explicit ScriptRunner(Tav::DCRUniversal &repository, QObject *parent = nullptr);
    ~ScriptRunner() override;

    // Index of the crossover presets of the speaker library in a folder of packages: 0, or 1 on failure; a
    // stop request is asked before each package.
    void dumpSpeakerLibraryIndex(const QString &speakerLibDir);
    // Builds and validates a speaker-definition package: 0, 2 when building failed, 3 when validation failed.
    void runWbxForge(const QString &sourceDir);
    // Scripted design runs: 0, or 1 when the script failed. recompute may be empty.
    void runScriptedQem(const QString &scriptPath, const QString &recompute);
    // Prints the file kinds and their suffixes as indented JSON to the standard output; always 0.
    void printFileSuffixes();
    // Asked by every job at its safe points and at its end: true stops it there (128 + Ost::stopSignal(), the
    // files written stay).
    void setStopCheck(std::function<bool()> check) { m_stopRequested = std::move(check); }
    // Whether a job reported a stop, with its line.
    bool stopReported() const { return m_stopReported; }

Q_SIGNALS:
    void failed(QString reason);
    void succeeded(QString summary);
    void finished(int errCode);

private:
    // Names the job for its lines; false after a stop, which it reports instead of running the job.
    bool startJob(const QString &job);
    // The reason as a failure, then the code as finish gives it.
    void fail(int errCode, const QString &reason);
    void succeed(const QString &summary);
    bool stopRequested() const;
    // 128 + Ost::stopSignal(), with the line that says where the job stopped.
    void reportStop(const QString &reason);
    // Emits finished with the job's code, or reports a stop that came meanwhile.
    void finish(int errCode);
    // Indented, one line end, flushed.
    static void writeJson(const QJsonObject &object);

    Tav::DCRUniversal &m_repository;
    std::function<bool()> m_stopRequested;
    QString m_job;
    bool m_stopReported = false;
};

} // namespace Zos
