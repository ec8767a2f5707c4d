/*
 * Fetches a JSON list of versions and works out what is newer than the running one.
 * requestVersionList() sends the request and sets the state; the network manager's finished signal
 * then leads to onReplyFinished(), which goes back to idle and passes the body on to
 * evaluateVersions(). That collects the entries after the current version, builds their history,
 * adds their files to the table and emits updateAvailable. With nothing newer it returns without a
 * signal.
 */
#include "ui/kit/systemupdatechecker.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <mutex>

#ifndef OST_UPDATE_BASE_URL
#define OST_UPDATE_BASE_URL ""
#endif

namespace OstGui {

QString updateServerBaseAddress()
{
    return QStringLiteral(OST_UPDATE_BASE_URL);
}

} // namespace OstGui

namespace {

// A missing field or one that is no array gives an empty list; an entry that is no string becomes
// an empty string.
QStringList jsonStrings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &entry : value.toArray())
        list.append(entry.toString());
    return list;
}

} // namespace

SystemUpdateChecker::SystemUpdateChecker(const QString &currentVersion, const QString &baseAddress,
                                         QObject *parent)
    : QObject(parent), m_baseUrl(baseAddress), m_currentVersion(currentVersion),
      m_network(new QNetworkAccessManager(this))
{
    static std::once_flag registered;
    // The registration lets a History travel through queued connections; once per process is
    // enough.
    std::call_once(registered, [] { qRegisterMetaType<SystemUpdateChecker::History>(); });
    // File addresses are formed by putting the version name straight behind the base, so the slash
    // must be there.
    if (!m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.append(QLatin1Char('/'));
    connect(m_network, &QNetworkAccessManager::finished, this, &SystemUpdateChecker::onReplyFinished);
}

void SystemUpdateChecker::requestVersionList(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        qWarning() << "Not requesting the version list from" << url << "(no host)";
        return;
    }
    m_state = AwaitingVersionList;
    m_network->get(QNetworkRequest(url));
}

void SystemUpdateChecker::onReplyFinished(QNetworkReply *reply)
{
    qDebug() << "Got reply:" << reply->bytesAvailable() << "bytes";
    if (m_state == AwaitingVersionList) {
        // The state is a flag and not a count: with two requests under way, the first reply is
        // evaluated and the second is only logged.
        m_state = Idle;
        evaluateVersions(reply);
    } else {
        qDebug() << "Got some NetworkReply in state" << m_state;
    }
    // The manager leaves its replies to the receiver. A direct delete would destroy the reply
    // while its finished signal is still being handled.
    reply->deleteLater();
}

void SystemUpdateChecker::evaluateVersions(QNetworkReply *reply)
{
    evaluateVersions(reply->readAll());
}

bool SystemUpdateChecker::isSafeServerName(const QString &name)
{
    // Finds a scheme at the start: "http:x" and "C:x" match, "1.2:x" does not, because a scheme
    // begins with a letter.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (name.isEmpty() || name.contains(QLatin1String("..")) || name.startsWith(QLatin1Char('/')) ||
        name.startsWith(QLatin1Char('\\')) || scheme.match(name).hasMatch())
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void SystemUpdateChecker::evaluateVersions(const QByteArray &body)
{
    // A body that does not parse gives a null document, which is no array; the list then stays
    // empty and the evaluation ends without an update.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    QJsonArray versions;
    if (document.isArray())
        versions = document.array();
    else
        qWarning() << "Reply is not a json-array:" << body;

    for (const QJsonValue &value : versions) {
        if (value.isObject())
            qDebug() << "Found version:" << value.toObject().value(QLatin1String("name")).toString();
        else
            qDebug() << "Found a non-object element";
    }
    qDebug() << "Current version is" << m_currentVersion;

    QVector<QJsonObject> newer;
    // Newer means listed after the current version: with 1.0, 1.1, 1.2 in the list and 1.1
    // running, only 1.2 is collected. If the running version is not listed, the flag stays false
    // and nothing counts as newer.
    bool currentSeen = false;
    for (const QJsonValue &value : versions) {
        if (!value.isObject())
            continue;
        const QJsonObject version = value.toObject();
        const bool isCurrent = version.value(QLatin1String("name")).toString() == m_currentVersion;
        if (currentSeen && !isCurrent)
            newer.append(version);
        currentSeen = currentSeen || isCurrent;
    }
    if (newer.isEmpty()) {
        qDebug() << "No updates found.";
        return;
    }

    History history;
    bool isInstallerRequired = false;
    QString message;
    for (const QJsonObject &version : newer) {
        history.append({version.value(QLatin1String("name")).toString(),
                        jsonStrings(version.value(QLatin1String("description"))),
                        jsonStrings(version.value(QLatin1String("description_designer"))),
                        jsonStrings(version.value(QLatin1String("description_qem")))});
        // One newer version that needs the installer is enough to require it for the whole jump.
        isInstallerRequired =
            isInstallerRequired || version.value(QLatin1String("installer_required")).toBool();
        // The first message found is kept, so the oldest of the newer versions that has one
        // decides.
        if (message.isEmpty())
            message = version.value(QLatin1String("message")).toString();
    }

    // A version skipped in this loop stays in the history built above; just its files are left
    // out.
    for (const QJsonObject &version : newer) {
        const QString name = version.value(QLatin1String("name")).toString();
        if (name.isEmpty()) {
            qWarning() << "Found version without name in history. Skipping.";
            continue;
        }
        // The names come from the server and form addresses and keys: nothing may leave the version's folder.
        if (!isSafeServerName(name)) {
            qWarning() << "Found version with an unsafe name in history. Skipping:" << name;
            continue;
        }
        const QStringList changed = jsonStrings(version.value(QLatin1String("files_changed")));
        for (const QString &entry : changed) {
            if (entry.isEmpty()) {
                qWarning() << "Found unnamed file in history. Skipping.";
                continue;
            }
            if (!isSafeServerName(entry)) {
                qWarning() << "Found file with an unsafe name in history. Skipping:" << entry;
                continue;
            }
            // The loop runs in list order and insert() replaces an existing key, so a file changed
            // in both 1.1 and 1.2 ends up with the address in 1.2.
            m_files.insert(entry, QUrl(m_baseUrl + name + QLatin1Char('/') + entry));
        }
        if (!changed.isEmpty())
            m_files.insert(QStringLiteral("cats/%1.cat").arg(name),
                           QUrl(m_baseUrl + name + QStringLiteral("/files.cat")));
    }
    qDebug() << "files:" << m_files;
    Q_EMIT updateAvailable(history, isInstallerRequired, message);
}
