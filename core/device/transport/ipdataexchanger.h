#pragma once

#include "core/device/protocol/abstractdeprotocol.h"
#include "core/device/protocol/v1header.h"
#include "core/device/transport/abstractdataexchanger.h"
#include "core/device/transport/devicecommunicator.h"
#include "core/device/transport/enginetimings.h"
#include "core/log/senderloglimit.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>
#include <QUdpSocket>

namespace Ost {

// What the receiving side makes of one datagram.
struct DatagramInfo
{
    QHostAddress sender;
    quint16 sequence = 0xFFFF;
    // 0xFFFFFFFF: not recognised.
    quint32 uniqueId = 0xFFFFFFFF;
    bool isPollAnswer = false;
    // 0 for V1, 1 for V2; V1 ping answers name the device's highest version.
    int version = -1;
    DatagramKind kind = DatagramKind::Invalid;
};

// The transport of devices on IP networks: one UDP socket per broadcast-capable interface address and one
// extra socket for routed unicasts, a poll to the device port every interval, one protocol engine per device
// address of the version it speaks, and every datagram routed to its engine. Lives in the GUI thread.
class IpDataExchanger : public DeviceCommunicator, public AbstractDataExchanger
{
    Q_OBJECT
    Q_INTERFACES(Ost::AbstractDataExchanger)
public:
    static constexpr quint16 DefaultDevicePort = 5001;
    static constexpr int DefaultPollIntervalMs = 2000;
    static constexpr quint8 PollComponent = 254;
    // An address's engine is replaced by one of another version only after poll answers of that version to
    // this many of the program's polls in a row, while nothing of the engine's own version came from there.
    // Answers that echo the polls' sequence (those in the polls' own version) are not held up by the
    // engine's version, whose answers echo nothing of the polls.
    static constexpr int VersionChangePolls = 3;
    // The recent polls an answer may answer: an answer to an earlier one is unasked.
    static constexpr int AnsweredPollWindow = 2;

    // A null local address takes every broadcast-capable interface; poll version 1 polls with a V2 header,
    // any other with a V1 ping.
    IpDataExchanger(const QHostAddress &localAddress, int pollVersion, QObject *parent = nullptr,
                    quint16 devicePort = DefaultDevicePort, int pollIntervalMs = DefaultPollIntervalMs);
    ~IpDataExchanger() override;

    void setEngineTimings(const EngineTimings &timings) { m_timings = timings; }
    // The engine of a device address, null when none.
    AbstractDEProtocol *engineFor(const QHostAddress &address) const;
    bool isAddressBusy(const QHostAddress &address) const;
    // Addresses the exchanger keeps an engine or a best socket for. An address whose engine reports its
    // device gone and holds no command is forgotten at the next poll, unless it is kept.
    int knownAddressCount() const;
    // Addresses of devices the program keeps: never forgotten, so that their engine reports the device
    // online again at its next answer. Their answers to the command in flight are logged without limit;
    // anything else with their address (another port, other ids, notifications, stray block messages) is
    // limited as any other host's, since anyone may send it.
    void setKeptAddresses(const QSet<QHostAddress> &addresses);
    QHostAddress localAddress() const { return m_localAddress; }
    // The limit of what other hosts make the program log, per sender address text (see SenderLogScope); those
    // it keeps are not limited.
    SenderLogLimit *senderLog() const { return m_senderLog; }
    // The extra socket's local address and port (null and 0 before init).
    QHostAddress extraSocketAddress() const;
    quint16 extraSocketPort() const;

    // V2 datagrams, V1 response headers, and V1 block-transfer messages (the latter carry no unique id).
    static DatagramInfo classifyDatagram(const QByteArray &datagram, const QHostAddress &sender);
    // Whether a datagram's source address can be one device's: not unspecified, multicast, the limited
    // broadcast or one of the given directed broadcasts. What the program sends to such an address reaches
    // every device there.
    static bool isDeviceSource(const QHostAddress &sender, const QSet<QHostAddress> &broadcasts);
    // The directed broadcast of every IPv4 address entry of the machine's interfaces, loop-back included.
    static QSet<QHostAddress> interfaceBroadcasts();
    static QSet<QHostAddress> interfaceBroadcasts(const QList<QNetworkInterface> &interfaces);

    // AbstractDataExchanger
    bool sendData(AbstractDEProtocol *engine, const QByteArray &datagram) override;
    bool isReady(AbstractDEProtocol *engine) override;
    void reportCmdSent(const DeviceCommand &cmd) override;
    void reportCmdTimedOut(const DeviceCommand &cmd) override;
    void reportCmdRefused(const DeviceCommand &cmd) override;
    void prepareSend(AbstractDEProtocol *engine, const DeviceCommand &cmd) override;

Q_SIGNALS:
    void newProtocolStarted(QHostAddress ip, uint uniqueId, int version);
    void onlineStateChanged(QHostAddress ip, uint uniqueId, int version, bool isOnline);

public Q_SLOTS:
    // The local address of the socket that serves the device; null when none.
    QHostAddress localIpForIpAddr(QHostAddress addr);
    void queueCmd(Ost::DeviceCommand cmd) override;
    void cancelCmd(Ost::DeviceCommand cmd) override;
    void init();
    void stopSendingPing();
    void setWatchlist(QList<QHostAddress> watchlist);
    void lockIp(QHostAddress address) override;
    void unlockIp(QHostAddress address) override;

private Q_SLOTS:
    void poll();

private:
    struct SocketEntry
    {
        // Default-made for the extra socket.
        QNetworkAddressEntry entry;
        QUdpSocket *socket = nullptr;
        bool extra = false;
    };
    struct BestSocket
    {
        int lastSequence = -1;
        QPointer<QUdpSocket> socket;
    };
    // A poll as its answers echo it: a V2 answer bytes 8-9, a V1 answer the last two bytes.
    struct SentPoll
    {
        quint64 serial = 0;
        quint16 v2Sequence = 0;
        quint16 v1Sequence = 0;
    };
    // Poll answers of another version from one address, counted over consecutive polls.
    struct VersionChange
    {
        int version = -1;
        int polls = 0;
        quint64 lastPoll = 0;
        bool echoesPolls = false;
    };

    void updateSockets();
    void addSocket(const QNetworkAddressEntry &entry, QUdpSocket *socket, bool extra);
    QUdpSocket *extraSocket() const;
    void sendPoll();
    void readPendingDatagrams(QUdpSocket *socket);
    void noteBestSocket(QUdpSocket *socket, const QHostAddress &sender, quint16 sequence);
    void routeDatagram(QUdpSocket *socket, const DatagramInfo &info, const QByteArray &datagram);
    // The sender's engine for the datagram; only poll answers replace an engine of another version (see
    // VersionChangePolls). Null: no engine takes the datagram.
    AbstractDEProtocol *protocolFor(const DatagramInfo &info);
    // Counts the answer towards a change of the sender's version; true once the change holds.
    bool versionChangeHolds(const DatagramInfo &info);
    // The serial number of the recent poll that the answer answers; 0 for none.
    quint64 answeredPoll(const DatagramInfo &info) const;
    // Whether answers like this one echo the sequence of the program's polls.
    bool echoesPolls(const DatagramInfo &info) const;
    // The sender's device spoke its engine's version.
    void engineVersionHeard(const QHostAddress &sender);
    void forgetSilentAddresses();
    AbstractDEProtocol *createProtocol(const QHostAddress &sender, int version);
    QHostAddress addressOf(const AbstractDEProtocol *engine) const;
    QUdpSocket *bestSocketFor(const QHostAddress &address) const;
    QUdpSocket *udpSocketForIpAddr(const QHostAddress &address) const;
    QUdpSocket *socketForCommand(const DeviceCommand &cmd) const;

    quint16 m_pollSequence = 0;
    int m_pollVersion;
    QHostAddress m_localAddress;
    QList<QHostAddress> m_watchlist;
    QList<SocketEntry> m_sockets;
    // Of the machine's interfaces, renewed with the sockets.
    QSet<QHostAddress> m_broadcasts;
    QHash<QHostAddress, QSharedPointer<AbstractDEProtocol>> m_engines;
    QHash<const AbstractDEProtocol *, QHostAddress> m_engineAddresses;
    QHash<const AbstractDEProtocol *, QPointer<QUdpSocket>> m_engineSockets;
    QHash<QHostAddress, BestSocket> m_bestSockets;
    QHash<QHostAddress, QPointer<QUdpSocket>> m_lockedSockets;
    // Senders already named for refused poll answers of another version, and for its other messages.
    QSet<QHostAddress> m_versionSwitchNoted;
    QSet<QHostAddress> m_mixedVersionNoted;
    QHash<QHostAddress, VersionChange> m_versionChanges;
    QSet<QHostAddress> m_keptAddresses;
    // The last polls sent (AnsweredPollWindow).
    QList<SentPoll> m_recentPolls;
    quint64 m_pollSerial = 0;
    QTimer *m_pollTimer = nullptr;
    quint16 m_devicePort;
    int m_pollIntervalMs;
    EngineTimings m_timings;
    // Lines about what other hosts send, per sender.
    SenderLogLimit *m_senderLog = new SenderLogLimit(this);
};

} // namespace Ost

// The exchanger's signals carry it, also through queued connections.
Q_DECLARE_METATYPE(QHostAddress)
