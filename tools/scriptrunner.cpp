/*
 * Wraps each job in one protocol: a public method opens with startJob, does its work and ends
 * through finish, fail or reportStop, which lead to a single finished signal. fail passes through
 * finish, and startJob and finish hand over to reportStop when the stop check answers true. Once
 * one of these has ended the job, the method must return at once, or finished would be emitted
 * twice. JSON goes to the standard output, while summaries and reasons go to Qt's log and the
 * signals.
 */
#include "tools/scriptrunner.h"

#include "core/preset/exception.h"
#include "core/preset/outsidefile.h"
#include "core/process/stoprequest.h"
#include "logic/presets/dcruniversal.h"
#include "logic/speakerlib/speakerlibrary.h"
#include "logic/speakerlib/wbxid.h"
#include "tools/scriptedqem.h"
#include "tools/speakerlibraryindex.h"
#include "tools/wbxforge.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace Zos {

// The repository is kept by reference, so it must outlive the runner.
ScriptRunner::ScriptRunner(Tav::DCRUniversal &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::dumpSpeakerLibraryIndex(const QString &speakerLibDir)
{
    if (!startJob(QStringLiteral("the index dump")))
        return;
    // The ":/" prefix is Qt's resource system: an empty argument reads packages built into the
    // program, not a folder on disk.
    const QString folder = speakerLibDir.isEmpty() ? QStringLiteral(":/vendor/speaker_library") : speakerLibDir;
    try {
        const QDir dir(folder);
        // Scripts may rely on the two empty arrays of a missing folder.
        if (!dir.exists())
            qWarning().noquote() << "Speaker library folder" << folder << "does not exist";
        // No name filter is set, so every file listed is taken for a package, and the first
        // unreadable one ends the job without any JSON.
        const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
        Tav::SpeakerLibrary library(&m_repository);
        QList<WbxId> loaded;
        for (const QFileInfo &file : files) {
            const QString path = file.absoluteFilePath();
            if (stopRequested()) {
                reportStop(QStringLiteral("Stopped before reading WBX %1").arg(path));
                return;
            }
            // The inner catch adds the package's path to the reason; exceptions of other types
            // fall to the outer one, which has only their text.
            try {
                loaded.append(WbxId(library.addWbx(path).first));
            } catch (const Ost::Exception &e) {
                fail(1, QStringLiteral("WBX %1 cannot be read: %2").arg(path, QString::fromUtf8(e.what())));
                return;
            }
        }
        // Sorted for the log line alone; the index takes its order from the library.
        std::sort(loaded.begin(), loaded.end());
        qDebug() << "Parsed WBXs:" << loaded;
        writeJson(speakerLibraryIndex(library));
    } catch (const std::exception &e) {
        fail(1, QStringLiteral("Caught exception: ") + QString::fromUtf8(e.what()));
        return;
    }
    finish(0);
}

void ScriptRunner::runWbxForge(const QString &sourceDir)
{
    if (!startJob(QStringLiteral("the package forge")))
        return;
    QString failure;
    const int result = forgeWbx(sourceDir, m_repository, &failure);
    if (result == 0)
        succeed(QStringLiteral("Wrote the speaker-definition package %1").arg(forgedPackagePath(sourceDir)));
    else if (!failure.isEmpty())
        Q_EMIT failed(failure);
    // The forge's code goes on unchanged; finish recognises 128 + N as a stop that was already
    // told.
    finish(result);
}

void ScriptRunner::runScriptedQem(const QString &scriptPath, const QString &recompute)
{
    if (!startJob(QStringLiteral("the design run")))
        return;
    QString outputDirectory;
    try {
        const Ost::JpObject script = Ost::readJsonFile(scriptPath, Ost::maxJsonFileBytes);
        ScriptedQem qem(m_repository, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                        QCoreApplication::applicationDirPath());
        qem.setStopCheck(m_stopRequested);
        // Copied before the run because qem no longer exists when the files are counted.
        outputDirectory = qem.outputDirectory();
        if (!recompute.isEmpty())
            qem.recompute(script, recompute);
        else
            qem.run(script);
    } catch (const Ost::StopRequested &e) {
        // The steps done stay on disk.
        reportStop(QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception &e) {
        // Ost::SpkWriteError and the section names' range error end the run like the others; files stay.
        fail(1, QStringLiteral("Caught exception: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The folder is the run's own, made fresh for it.
    const QDir out(outputDirectory);
    const int results = out.entryList({QStringLiteral("result-*.json")}, QDir::Files).size();
    const int eqs = out.entryList({QStringLiteral("eq-*.spk")}, QDir::Files).size();
    succeed(QStringLiteral("Wrote %1 result file%2 and %3 EQ file%4 to %5")
                .arg(results)
                .arg(results == 1 ? QString() : QStringLiteral("s"))
                .arg(eqs)
                .arg(eqs == 1 ? QString() : QStringLiteral("s"))
                .arg(out.absolutePath()));
    finish(0);
}

void ScriptRunner::printFileSuffixes()
{
    if (!startJob(QStringLiteral("the suffix listing")))
        return;
    // QJsonObject keeps its keys sorted, so the output begins with "cuscon-definition", whatever
    // the order here.
    const QJsonObject suffixes{
        {QStringLiteral("speaker-definition"), QStringLiteral("wbx")},
        {QStringLiteral("user-preset"), QStringLiteral("rux")},
        {QStringLiteral("device-definition"), QStringLiteral("ddd")},
        {QStringLiteral("cuscon-definition"), QStringLiteral("cuscon")},
    };
    writeJson(suffixes);
    finish(0);
}

void ScriptRunner::writeJson(const QJsonObject &object)
{
    // The indented form already ends with its line end.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    std::fflush(stdout);
}

void ScriptRunner::succeed(const QString &summary)
{
    qInfo().noquote() << summary;
    Q_EMIT succeeded(summary);
}

// Ending through finish lets a pending stop override the code: failed is then emitted twice, first
// with this reason, then with the "Stopped after" line, and finished carries 128 + N.
void ScriptRunner::fail(int errCode, const QString &reason)
{
    qCritical().noquote() << reason;
    Q_EMIT failed(reason);
    finish(errCode);
}

bool ScriptRunner::stopRequested() const
{
    // An empty std::function would throw when called, so without a check no stop is ever seen.
    return m_stopRequested && m_stopRequested();
}

bool ScriptRunner::startJob(const QString &job)
{
    m_job = job;
    if (!stopRequested())
        return true;
    reportStop(QStringLiteral("Stopped before %1").arg(job));
    return false;
}

void ScriptRunner::reportStop(const QString &reason)
{
    // Set before the signals go out, so a slot that asks stopReported() already gets true.
    m_stopReported = true;
    qCritical().noquote() << reason;
    Q_EMIT failed(reason);
    Q_EMIT finished(128 + Ost::stopSignal());
}

void ScriptRunner::finish(int errCode)
{
    // With signal 15, a job that returns 143 has printed its own line, so only the flag is set and
    // 143 is emitted below; a job that returns 0 goes to reportStop instead.
    if (errCode == 128 + Ost::stopSignal()) {
        // The job said where it stopped.
        m_stopReported = true;
    } else if (stopRequested()) {
        // The signal came after the job's last safe point: it is still reported, whatever the job's code.
        reportStop(QStringLiteral("Stopped after %1").arg(m_job));
        return;
    }
    Q_EMIT finished(errCode);
}

} // namespace Zos
