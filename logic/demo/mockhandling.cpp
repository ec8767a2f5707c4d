/*
 * Turns the opening steps of a demo device's packet handling into plain data the device can switch
 * on. mockMessageFor is the entry: it reads the message word, checks the word's low byte against
 * the caller's mask for that type and then prepares the answer header, so a refused message gets
 * none. Refusals are thrown as MockDeviceError. The functions keep no state of their own; stores
 * and timers stay with the caller.
 */
#include "logic/demo/mockhandling.h"

#include "core/device/devices/mockdevice.h"
#include "core/device/protocol/abstractheader.h"
#include "core/preset/typelengthrecord.h"

#include <QDebug>
#include <QTimer>
#include <QtEndian>

namespace Tav {

using Ost::DeviceErrorCode;
using Ost::MockDeviceError;
using Index = Ost::PresetInfoList::Index;

Index mockLiveSlot()
{
    return Index{255, 0, 0};
}

quint32 mockMessageWord(const Ost::AbstractHeader &header)
{
    const std::optional<quint32> word = header.payloadWord();
    if (!word) {
        qWarning() << "Received packet contains no msg";
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    }
    return *word;
}

void checkMockCrtFlags(quint8 crt, quint8 allowed, bool withBinary)
{
    // The complement keeps the bits the type does not allow: with allowed 0x48, a crt of 0x41
    // leaves 0x01 and is refused, while 0x40 passes.
    if ((crt & ~allowed) == 0)
        return;
    if (withBinary)
        qWarning().noquote() << "Received packet contains unsupported CRT flags"
                             << QStringLiteral("0b%1").arg(crt, 0, 2);
    else
        qWarning() << "Received packet contains unsupported CRT flags";
    throw MockDeviceError(DeviceErrorCode::BadRequest);
}

QSharedPointer<Ost::BasicHeader> mockAnswerHeader(const Ost::AbstractHeader &received, quint32 uniqueId)
{
    auto answer = QSharedPointer<Ost::BasicHeader>::create(received.toByteArray());
    answer->setFlag(Ost::BasicHeader::RES);
    answer->setFlag(Ost::BasicHeader::EXP, false);
    answer->setUniqueId(uniqueId);
    return answer;
}

MockMessage mockMessageFor(const Ost::AbstractHeader &header, quint32 uniqueId,
                           quint8 (*allowedCrt)(int type), bool withBinary)
{
    const quint32 word = mockMessageWord(header);
    const int type = header.messageType();
    checkMockCrtFlags(quint8(word), allowedCrt(type), withBinary);
    return {word, type, header.isRequest(), header.payload(), mockAnswerHeader(header, uniqueId)};
}

void setMockAnswerMessage(Ost::BasicHeader &answer, quint8 type, const QByteArray &message)
{
    answer.clearPayload();
    answer.setType(type);
    answer.appendBytes(message);
}

void refuseMockCommand(int type)
{
    qWarning() << "Unsupported cmd:" << type;
    throw MockDeviceError(DeviceErrorCode::BadRequest);
}

Index mockStoredPresetIndex(quint32 word, int type)
{
    // Word 0x02050001 gives index 5, up 1 and bank 2 for type 6; type 5 leaves the bank at its
    // default.
    Index idx;
    idx.index = quint8(word >> 16);
    idx.up = quint8(word & 1);
    if (type == 6) {
        // With up forced to 0, an image message for index 255 in bank 0 hits mockLiveSlot whatever
        // bit 0 says.
        if (idx.index == 255)
            idx.up = 0;
        idx.bank = quint8(word >> 24);
    }
    return idx;
}

Index mockRecallIndex(quint32 word)
{
    // Word 0x00050200 gives index 5 and up 1.
    return Index{quint8(word >> 16), quint8((word >> 9) & 1), 0};
}

QByteArray mockDeviceDataAnswer(const Ost::DeviceData &data, const Ost::DdeList &extensions)
{
    QByteArray out(2, '\0');
    if (data.entryCount() > 0)
        out += data.entry(0);
    if (!extensions.isEmpty())
        out += extensions.first();
    return out;
}

void handleMockLiveMode(const QByteArray &payload, QTimer &timeoutTimer, QTimer &monitoringTimer)
{
    // The period is byte 4; a shorter message carries no live-mode settings.
    if (payload.size() < 5)
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    // Both reads rely on the size check above. The two-byte time-out reaches at most 65535 ms.
    const int timeoutMs = qFromLittleEndian<quint16>(payload.constData() + 2);
    const int period = quint8(payload[4]);
    if (!timeoutTimer.isActive())
        qDebug() << "Connection, monitoring period:" << period << "cs,"
                 << "timeout:" << timeoutMs << "ms";
    // Period 10 means a tick every 100 ms.
    if (period != 0)
        monitoringTimer.start(period * 10);
    else
        monitoringTimer.stop();
    // Restarting here lets each accepted message extend the connection; a sender silent for
    // timeoutMs runs into the time-out.
    timeoutTimer.start(timeoutMs);
}

void endMockLiveMode(QTimer &monitoringTimer)
{
    qDebug() << "Mock: Live Mode connection timed out";
    monitoringTimer.stop();
}

QByteArray mockStoredRecord(const QByteArray &block, int type)
{
    const Ost::TypeLengthPosition at = Ost::findTypeLengthRecord(block, type);
    return at.offset < 0 ? QByteArray() : block.mid(at.offset, at.length);
}

} // namespace Tav
