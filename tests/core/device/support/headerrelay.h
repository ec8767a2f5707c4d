#pragma once

// BasicHeader is no meta type, so QSignalSpy cannot record receivedNonResponse or actionGlitch: this relays
// the header's bytes through a signal it can.

#include "core/device/transport/devicecommunicator.h"

#include <QObject>

namespace OstTest {

class HeaderRelay : public QObject
{
    Q_OBJECT
public:
    HeaderRelay(Ost::DeviceCommunicator *communicator,
                void (Ost::DeviceCommunicator::*signal)(Ost::BasicHeader))
    {
        connect(
            communicator, signal, this,
            [this](const Ost::BasicHeader &h) { Q_EMIT received(h.toByteArray()); }, Qt::DirectConnection);
    }

Q_SIGNALS:
    void received(QByteArray datagram);
};

} // namespace OstTest
