#pragma once

// The steps every demo device's packet handler shares: the message word, the CRT check, the answer header,
// the keys of stored presets, the device-data answer and the live mode with its two timers. GUI thread.

#include "core/device/protocol/basicheader.h"
#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"
#include "core/preset/presetinfolist.h"

#include <QByteArray>
#include <QMap>
#include <QSharedPointer>

class QTimer;

namespace Ost {
class AbstractHeader;
}

namespace Tav {

using MockPresetStore = QMap<Ost::PresetInfoList::Index, QByteArray>;

// (255, up 0, bank 0): the key of the live preset's image.
Ost::PresetInfoList::Index mockLiveSlot();

// The command's message word (after the block length when BLS is set); BAD_REQUEST, with the warning
// "Received packet contains no msg", when the message is too short for it.
quint32 mockMessageWord(const Ost::AbstractHeader &header);

// BAD_REQUEST, with the warning "Received packet contains unsupported CRT flags", when crt holds a bit
// outside allowed; withBinary appends the CRT byte as 0b… to the warning.
void checkMockCrtFlags(quint8 crt, quint8 allowed, bool withBinary = false);

// A copy of the received header with RES set, EXP cleared and the device's unique id.
QSharedPointer<Ost::BasicHeader> mockAnswerHeader(const Ost::AbstractHeader &received, quint32 uniqueId);

// What a packet handler starts from; members in the order its structured binding names them.
struct MockMessage
{
    quint32 word;
    int type;
    bool request;
    QByteArray payload; // the header's
    QSharedPointer<Ost::BasicHeader> answer;
};

// The steps every demo device's handler opens with: the message word, the CRT check against allowedCrt(type)
// (withBinary as above), the request flag, the payload and the answer header.
MockMessage mockMessageFor(const Ost::AbstractHeader &header, quint32 uniqueId,
                           quint8 (*allowedCrt)(int type), bool withBinary = false);

// The answer's message replaced by type and message (header bytes kept).
void setMockAnswerMessage(Ost::BasicHeader &answer, quint8 type, const QByteArray &message);

// Warning "Unsupported cmd:" type, then BAD_REQUEST.
[[noreturn]] void refuseMockCommand(int type);

// Key of a type-5 (delete) or type-6 (preset image) message: index byte 2, up CRT bit 0 (type 6: never for
// index 255), bank byte 3 for type 6 and 0 for type 5.
Ost::PresetInfoList::Index mockStoredPresetIndex(quint32 word, int type);

// Key of a recall: index byte 2, up bit 1 of byte 1, bank 0.
Ost::PresetInfoList::Index mockRecallIndex(quint32 word);

// Two zero bytes, the 68-byte main entry, then extension block 0 (nothing without a block).
QByteArray mockDeviceDataAnswer(const Ost::DeviceData &data, const Ost::DdeList &extensions);

// The first record of the type in a stored settings block, whole; empty without one.
QByteArray mockStoredRecord(const QByteArray &block, int type);

// A live-mode message (payload from byte 0): bytes 2-3 the connection time-out in ms, byte 4 the monitoring
// period in 10 ms. BAD_REQUEST, timers untouched, when byte 4 is missing. Period 0 stops the monitoring.
void handleMockLiveMode(const QByteArray &payload, QTimer &timeoutTimer, QTimer &monitoringTimer);

// The live mode's connection timed out: the monitoring stops.
void endMockLiveMode(QTimer &monitoringTimer);

} // namespace Tav
