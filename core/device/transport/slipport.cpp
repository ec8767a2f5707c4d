/*
 * Opens a serial port on construction and carries SLIP frames over it, encoding on write and
 * decoding on read.
 */
#include "core/device/transport/slipport.h"

#include <QDebug>
#include <QMetaEnum>

namespace Ost {

SlipPort::SlipPort(const QString &portLocation, QObject *parent)
    : QObject(parent), m_port(new QSerialPort(this))
{
    m_port->setPortName(portLocation);
    m_port->setBaudRate(BaudRate);
    connect(m_port, &QSerialPort::readyRead, this, &SlipPort::onReadyRead);
    // An error raised by open below comes before a caller can connect to this object, so isOpen is
    // how a caller learns of the failure.
    connect(m_port, &QSerialPort::errorOccurred, this, &SlipPort::error);
    if (!m_port->open(QIODevice::ReadWrite))
        qWarning().noquote() << "Open failed:"
                             << QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(
                                    m_port->error())
                             << "(" << m_port->errorString() << ")";
}

bool SlipPort::isOpen() const
{
    return m_port->isOpen();
}

void SlipPort::close()
{
    m_port->close();
}

void SlipPort::writeFrame(const QByteArray &frame)
{
    m_port->write(SlipDecoder::encode(frame));
}

void SlipPort::onReadyRead()
{
    // One read may complete no frame or several; the decoder keeps an unfinished one for the next
    // read.
    for (const QByteArray &frame : m_decoder.feed(m_port->readAll()))
        Q_EMIT packetReceived(frame);
}

} // namespace Ost
