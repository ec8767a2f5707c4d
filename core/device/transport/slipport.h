#pragma once

#include "core/device/transport/slipdecoder.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

namespace Ost {

// A serial port carrying SLIP frames at 115200 baud, 8N1, no flow control. The port is opened at construction
// and named by its system location (pseudo-terminals have no usable port info); a port that fails to open
// leaves a closed object behind. Lives in the GUI thread.
class SlipPort : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 BaudRate = 115200;

    explicit SlipPort(const QString &portLocation, QObject *parent = nullptr);

    bool isOpen() const;
    void close();
    // Frames and queues one frame in the port's write buffer; no waiting for it.
    void writeFrame(const QByteArray &frame);

Q_SIGNALS:
    void packetReceived(QByteArray bytes);
    void error(QSerialPort::SerialPortError error);

private:
    void onReadyRead();

    QSerialPort *m_port;
    SlipDecoder m_decoder;
};

} // namespace Ost
