#pragma once

// The check for newer versions of the program: the update server's version list (JSON, oldest first) is
// evaluated into the newer versions, their notes and the files they changed.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

class QNetworkAccessManager;
class QNetworkReply;

namespace OstGui {
// The update server's base address, a build setting ("OST_UPDATE_BASE_URL"); empty by default.
QString updateServerBaseAddress();
} // namespace OstGui

class SystemUpdateChecker : public QObject
{
    Q_OBJECT

public:
    struct Version
    {
        QString name;
        QStringList description;
        QStringList descriptionDesigner;
        QStringList descriptionQem;
    };
    using History = QVector<Version>;

    enum State
    {
        Idle = 0,
        AwaitingVersionList = 1
    };

    // A "/" is appended to the base address when it does not end with one.
    SystemUpdateChecker(const QString &currentVersion, const QString &baseAddress, QObject *parent = nullptr);

    QString baseUrl() const { return m_baseUrl; }
    int state() const { return m_state; }
    // File name -> where the newer versions publish it; only grows.
    const QHash<QString, QUrl> &files() const { return m_files; }

    // Asks the server for the version list (GET) and awaits it. Refuses, with a warning, an address without a
    // host.
    void requestVersionList(const QUrl &url);

    // The whole reply body is the version list.
    void evaluateVersions(QNetworkReply *reply);
    void evaluateVersions(const QByteArray &body);

    // A name that may form a server address or a table key: not empty, no "..", no leading "/" or "\", no
    // "scheme:" and no control characters.
    static bool isSafeServerName(const QString &name);

Q_SIGNALS:
    void updateAvailable(SystemUpdateChecker::History changes, bool isInstallerRequired, QString message);

private Q_SLOTS:
    void onReplyFinished(QNetworkReply *reply);

private:
    QString m_baseUrl;
    QString m_currentVersion;
    QNetworkAccessManager *m_network;
    QHash<QString, QUrl> m_files;
    int m_state = Idle;
};

Q_DECLARE_METATYPE(SystemUpdateChecker::History)
