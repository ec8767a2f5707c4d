#pragma once

// The device end of a serial line: a QSerialPort on the device's pseudo-terminal that reads and writes SLIP
// frames with the UDP-like header, built here independently of the program's classes. It answers V2 commands
// with its unique id and the payload `messages.answerPayloads` holds for the message type; a test that needs
// other answers sets `script`.

#include "tests/core/device/support/scripteddevice.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QtEndian>

#include <functional>

namespace OstTest {

class SerialDevice : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DevicePort = 5001;
    static constexpr quint16 HostPort = 5002;

    explicit SerialDevice(const QString &path, quint32 uniqueId = 0x4321) : messages(uniqueId)
    {
        m_port.setPortName(path);
        m_port.setBaudRate(115200);
        m_port.open(QIODevice::ReadWrite);
        connect(&m_port, &QSerialPort::readyRead, this, &SerialDevice::onReadyRead);
    }

    bool isOpen() const { return m_port.isOpen(); }

    // The UDP-like header (ports, length, one's-complement checksum, big-endian) and the payload.
    static QByteArray frame(const QByteArray &payload, quint16 source = DevicePort,
                            quint16 destination = HostPort)
    {
        QByteArray f(8, '\0');
        qToBigEndian(source, f.data());
        qToBigEndian(destination, f.data() + 2);
        qToBigEndian(quint16(8 + payload.size()), f.data() + 4);
        f += payload;
        quint64 sum = 0;
        for (int i = 0; i < f.size(); ++i)
            sum += i % 2 ? quint8(f.at(i)) : quint64(quint8(f.at(i))) << 8;
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        const quint16 complement = quint16(~sum);
        qToBigEndian(complement == 0 ? quint16(0xFFFF) : complement, f.data() + 6);
        return f;
    }
    static QByteArray slip(const QByteArray &frame)
    {
        QByteArray escaped = frame;
        escaped.replace('\xDB', QByteArray("\xDB\xDD", 2)).replace('\xC0', QByteArray("\xDB\xDC", 2));
        return '\xC0' + escaped + '\xC0';
    }

    void sendPayload(const QByteArray &payload) { sendRaw(slip(frame(payload))); }
    void sendRaw(const QByteArray &bytes) { m_port.write(bytes); }

    ScriptedDevice messages;
    bool silent = false;
    // Called first for each payload; true when it answered, so that the device's own answer is skipped.
    std::function<bool(const QByteArray &)> script;
    QByteArray rawReceived;

Q_SIGNALS:
    // A whole frame as it came, header and payload.
    void frameReceived(QByteArray frame);

private:
    void onReadyRead()
    {
        const QByteArray bytes = m_port.readAll();
        rawReceived += bytes;
        m_buffer += bytes;
        int end;
        while ((end = m_buffer.indexOf('\xC0')) >= 0) {
            QByteArray f = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (f.isEmpty())
                continue;
            f.replace(QByteArray("\xDB\xDC", 2), "\xC0").replace(QByteArray("\xDB\xDD", 2), "\xDB");
            Q_EMIT frameReceived(f);
            const QByteArray payload = f.mid(8);
            if (silent || (script && script(payload)))
                continue;
            if (Ost::isBasicHeaderDatagram(payload) && !Ost::BasicHeader(payload).flag(Ost::BasicHeader::RES))
                sendPayload(messages.answer(
                    payload, {},
                    messages.answerPayloads.value(quint8(Ost::BasicHeader(payload).messageType()))));
        }
    }

    QSerialPort m_port;
    QByteArray m_buffer;
};

} // namespace OstTest
