#pragma once

// Custom controllers held by a demo device: the store and the answers every demo device gives the same way
// (controller list, definition write and read, values read).

#include "core/binary/cusconvalue.h"
#include "core/device/devices/cuscondefinition.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>

namespace Ost {
class AbstractHeader;
class BinaryConverter;
class BasicHeader;
class DPreset;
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

// 2 for Mute (absolute), 3 for LevelMeter, 0 for types 5 to 255, 1 (relative) for the others.
int cusConCtlCategory(Ost::CusConCtlType type);

// The controller's values added to the preset: gains (dB) and mutes (or'ed) of Gain controls, "delay192" of
// Delay controls, one "eq" child per default band of EqParametric controls. Bypassed controllers and controls
// change nothing; values beyond the controls are ignored. Returns the channels (last index of the
// connection's address, 0-7) whose EQ bands could not all be added; a channel of 8 or more is only logged.
quint8 applyCusConToPreset(const Ost::CusConDefinition &definition, const Ost::CusConValues &values,
                           Ost::DPreset &preset);

// The Amp2 demo device's handlers, as operations of its store. Every refusal comes before anything changes.

// Values written (type 16 without REQ): UNKNOWN_RESOURCE for an unknown id; BAD_REQUEST for values that do
// not parse, set a Mute other than NoState or do not fit the definition. Replaces the stored values.
void receiveCusConValues(MockCusConStore &store, const QByteArray &id, const QByteArray &block,
                         const Ost::BinaryConverter *converter);

// A live command (type 14, the whole message): the whole controller's bypass (CRT bit 1), a relative value
// (stored, bypass from CRT bit 0) or a Mute, which sets "mute" of the outputs fed by the control's inputs in
// livePreset and leaves the stored value. True when livePreset changed (its image then replaces the live
// slot's).
bool applyCusConLiveCommand(MockCusConStore &store, const QByteArray &message, Ost::DPreset *livePreset,
                            const Ost::BinaryConverter *converter);

// Merge (type 15): the controller applied to a clone of livePreset, corrected and exported; only when all of
// it succeeds does the controller leave the store. Returns the merged preset (imported from image again) and
// its image.
std::unique_ptr<Ost::DPreset> mergeCusCon(MockCusConStore &store, const QByteArray &reference,
                                          const Ost::DPreset &livePreset,
                                          const Ost::BinaryConverter *converter, QByteArray *image);

// Every value under "device" that its item type does not accept replaced by the corrected value.
void sanitizeMockPreset(Ost::DPreset &preset);

} // namespace Tav
