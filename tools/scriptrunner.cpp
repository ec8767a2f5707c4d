#include "tools/scriptrunner.h"

#include "logic/presets/dcruniversal.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace Zos {

ScriptRunner::ScriptRunner(Tav::DCRUniversal &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

ScriptRunner::~ScriptRunner() = default;

// The speaker library, the package forge and the design runs are not part of this build yet; their jobs fail
// with their own failure codes so that scripts notice.
void ScriptRunner::dumpSpeakerLibraryIndex(const QString &speakerLibDir)
{
    fail(1, QStringLiteral("Speaker-library index dump is not available in this build; cannot index \"%1\"")
                .arg(speakerLibDir));
}

void ScriptRunner::runWbxForge(const QString &sourceDir)
{
    fail(2, QStringLiteral("Speaker-definition package building is not available in this build; cannot build "
                           "\"%1\"")
                .arg(sourceDir));
}

void ScriptRunner::runScriptedQem(const QString &scriptPath, const QString &recompute)
{
    fail(1, QStringLiteral("Scripted design runs are not available in this build; cannot run \"%1\" recompute "
                           "\"%2\"")
                .arg(scriptPath, recompute));
}

void ScriptRunner::printFileSuffixes()
{
    const QJsonObject suffixes{
        {QStringLiteral("speaker-definition"), QStringLiteral("wbx")},
        {QStringLiteral("user-preset"), QStringLiteral("rux")},
        {QStringLiteral("device-definition"), QStringLiteral("ddd")},
        {QStringLiteral("cuscon-definition"), QStringLiteral("cuscon")},
    };
    const QByteArray json = QJsonDocument(suffixes).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    Q_EMIT finished(0);
}

void ScriptRunner::fail(int errCode, const QString &reason)
{
    qCritical().noquote() << reason;
    Q_EMIT failed(reason);
    Q_EMIT finished(errCode);
}

} // namespace Zos
