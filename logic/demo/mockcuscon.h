#pragma once

// Custom controllers held by a demo device: the store and the answers every demo device gives the same way
// (controller list, definition write and read, values read).

#include "core/binary/cusconvalue.h"
#include "core/device/devices/cuscondefinition.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Ost {
class AbstractHeader;
class BinaryConverter;
class BasicHeader;
} // namespace Ost

namespace Tav {

// A controller on a demo device: its definition and current values.
struct MockCusConEntry
{
    MockCusConEntry() { definition.displayBlockSize = Ost::CusConDefinition::WrittenDisplayBlockSize; }
    MockCusConEntry(Ost::CusConDefinition d, Ost::CusConValues v)
        : definition(std::move(d)), values(std::move(v))
    {
    }

    Ost::CusConDefinition definition;
    Ost::CusConValues values;
};

// By id, bytewise.
using MockCusConStore = QMap<QByteArray, MockCusConEntry>;

// The 32-byte list-entry head of a controller message (types 13, 15, 16): message bytes 2-33, after the
// block length when BLS is set. UNKNOWN_RESOURCE when the message is shorter (it names no controller).
QByteArray mockCusConReference(const Ost::AbstractHeader &header);

// 02 00 00 00, then per controller in store order its list entry and its display name in 32 bytes.
QByteArray mockCusConListAnswer(const MockCusConStore &store);

// A definition written to the device: stored under its id with the definition's default values.
// UNKNOWN_RESOURCE for an id already stored, BAD_REQUEST for a trailer length below 32 or beyond the block
// and for a definition that does not parse; nothing is stored then.
void storeMockCusConDefinition(MockCusConStore &store, const QByteArray &reference, const QByteArray &block,
                               quint32 uniqueId, const Ost::BinaryConverter *converter,
                               const QString &deviceText);

// The stored entry of the reference's id; UNKNOWN_RESOURCE when none.
MockCusConStore::iterator findMockCusCon(MockCusConStore &store, const QByteArray &reference);

// Definition read: the answer's message becomes type 13 with 00 00 and the list entry; returns the
// definition bytes for the device.
QByteArray mockCusConDefinitionAnswer(const MockCusConEntry &entry, Ost::BasicHeader &answer,
                                      quint32 uniqueId, const Ost::BinaryConverter *converter);

} // namespace Tav
