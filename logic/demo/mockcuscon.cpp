/*
 * Plays the device side of custom controllers: written definitions, value blocks and live commands
 * change a store keyed by controller id, and reads are answered from it. Definition writes, reads
 * and merges name their controller by a 32-byte reference, live commands by an id in their own
 * head. Relative values only gather in the store until a merge adds them to a clone of the live
 * preset, whereas a mute command acts on the live preset at once. Refusals are thrown as
 * exceptions, so each handler checks before it writes to the store.
 */
#include "logic/demo/mockcuscon.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/mockdevice.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/device/protocol/basicheader.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/demo/mockcommon.h"
#include "logic/demo/mockhandling.h"
#include "logic/presets/ampmapping.h"

#include <QDebug>
#include <QtEndian>

namespace Tav {

using Ost::DeviceErrorCode;
using Ost::MockDeviceError;

namespace {

constexpr int CusConReferenceSize = 34;

QByteArray zeroPadded(const QByteArray &bytes, int size)
{
    QByteArray out = bytes.left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

} // namespace

QByteArray mockCusConReference(const Ost::AbstractHeader &header)
{
    const QByteArray payload = header.payload();
    // A block start carries 4 more bytes ahead of the message, so it needs 38 payload bytes where
    // others need 34. The first 2 message bytes are then skipped.
    const int offset = header.isBlockStart() ? 4 : 0;
    if (payload.size() < offset + CusConReferenceSize)
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    return payload.mid(offset + 2, Ost::CusConDefinition::HeaderRecordSize);
}

QByteArray mockCusConListAnswer(const MockCusConStore &store)
{
    QByteArray out = QByteArray::fromHex("02000000");
    for (const MockCusConEntry &e : store) {
        out += e.definition.listEntry();
        out += zeroPadded(e.definition.displayName().toLatin1(), Ost::CusConDefinition::DisplayNameSize);
    }
    return out;
}

void storeMockCusConDefinition(MockCusConStore &store, const QByteArray &reference, const QByteArray &block,
                               quint32 uniqueId, const Ost::BinaryConverter *converter,
                               const QString &deviceText)
{
    const QByteArray id = readMockName(reference.constData());
    qDebug().noquote() << deviceText << "got controller" << id;
    // Checked before the block is looked at. A controller has to leave the store, as it does in
    // mergeCusCon, before its id can be written again.
    if (store.contains(id)) {
        qWarning() << "Unrecognised attempt to overwrite CusCon" << id;
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    const int trailer = qFromLittleEndian<quint16>(reference.constData() + 30);
    // The trailer ends the block and opens with the display name. With a 200-byte block and a
    // trailer of 40 the name field starts at byte 160; the lower limit of 32 keeps the whole field
    // inside the block.
    if (trailer < 32 || trailer > block.size())
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    QByteArray name = block.mid(block.size() - trailer, Ost::CusConDefinition::DisplayNameSize);
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    // Filled as a local, so that a definition that fails to parse leaves nothing in the store; the
    // exception reaches the caller as BadRequest.
    MockCusConEntry entry;
    try {
        entry.definition =
            Ost::CusConDefinition(reference + zeroPadded(name, Ost::CusConDefinition::DisplayNameSize));
        entry.definition.mergeDeviceBytes(uniqueId, block, converter);
        entry.values = entry.definition.defaultValues();
    } catch (const Ost::Exception &e) {
        qDebug() << "Error in processing cuscon:" << e.what();
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    }
    store.insert(id, entry);
}

MockCusConStore::iterator findMockCusCon(MockCusConStore &store, const QByteArray &reference)
{
    const auto it = store.find(readMockName(reference.constData()));
    if (it == store.end())
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    return it;
}

// The answer comes in two parts: the list entry goes into the header's message, and the serialized
// definition is the return value.
QByteArray mockCusConDefinitionAnswer(const MockCusConEntry &entry, Ost::BasicHeader &answer,
                                      quint32 uniqueId, const Ost::BinaryConverter *converter)
{
    setMockAnswerMessage(answer, 13, QByteArray(2, '\0') + entry.definition.listEntry());
    return entry.definition.serialize(uniqueId, converter);
}

// applyCusConLiveCommand picks its action by this number: 1 is stored, 2 changes the live preset,
// 0 and 3 are refused.
int cusConCtlCategory(Ost::CusConCtlType type)
{
    switch (type) {
    case Ost::CusConCtlType::Mute:
        return 2;
    case Ost::CusConCtlType::LevelMeter:
        return 3;
    case Ost::CusConCtlType::Gain:
    case Ost::CusConCtlType::Delay:
    case Ost::CusConCtlType::EqParametric:
        return 1;
    default:
        return 0;
    }
}

// Adds to what the preset already holds, so a second call with the same values would count them
// twice. mergeCusCon hands in a fresh clone each time.
quint8 applyCusConToPreset(const Ost::CusConDefinition &definition, const Ost::CusConValues &values,
                           Ost::DPreset &preset)
{
    quint8 refused = 0;
    if (values.bypass)
        return refused;
    // A definition with fewer controls than values: the values beyond them have nothing to act on.
    const int n = std::min(values.values.size(), definition.controls.size());
    for (int i = 0; i < n; ++i) {
        const Ost::CusConValue &value = values.values.at(i);
        if (value.bypass)
            continue;
        const Ost::CusConCtlDefinition &ctl = definition.controls.at(i);
        for (const Ost::CusConConnection &conn : ctl.connections) {
            Ost::TreeItem *item = preset.findItem(conn.address);
            if (!item)
                continue;
            switch (ctl.type) {
            case Ost::CusConCtlType::Gain: {
                QPair<bool, double> g(false, 0.0);
                if (value.value.canConvert<QPair<bool, double>>())
                    g = value.value.value<QPair<bool, double>>();
                // The two children are looked up separately, so an item with only one of them
                // still gets that part. A preset gain of -3 and a controller gain of -2 give -5.
                if (Ost::TreeItem *c = item->findChild(QStringLiteral("gain")))
                    c->setValue(c->value().toDouble() + g.second);
                // The or lets a controller add a mute but never lift one that the preset has.
                if (Ost::TreeItem *c = item->findChild(QStringLiteral("mute")))
                    c->setValue(c->value().toBool() || g.first);
                break;
            }
            case Ost::CusConCtlType::Delay:
                if (Ost::TreeItem *c = item->findChild(QStringLiteral("delay192")))
                    c->setValue(c->value().toInt() + value.value.toInt());
                break;
            case Ost::CusConCtlType::EqParametric:
                // Once no further child fits, the remaining bands are given up. With 4 bands and
                // room for 2, two are added, the third sets the channel's bit and the loop ends;
                // channel 3 gives 0x08.
                for (int b = 0; b < ctl.eq.bands().size(); ++b) {
                    if (item->canAddChild(QStringLiteral("eq"))) {
                        item->addChild(QStringLiteral("eq"));
                        continue;
                    }
                    const int channel = conn.address.last().index;
                    if (channel >= 0 && channel < 8)
                        refused |= quint8(1u << channel);
                    else
                        qDebug() << "Mock: EQ channel" << channel << "beyond the 8-bit set";
                    break;
                }
                break;
            default:
                break;
            }
        }
    }
    return refused;
}

void receiveCusConValues(MockCusConStore &store, const QByteArray &id, const QByteArray &block,
                         const Ost::BinaryConverter *converter)
{
    const auto it = store.find(id);
    if (it == store.end()) {
        qWarning() << "Received CusConTransfer reffering to non-existing cusCon:" << id;
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    const std::optional<Ost::CusConValues> values = converter->parseCusConValues(block);
    if (!values) {
        qWarning() << "Received broken CusCon values:" << block.toHex();
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    }
    // One Mute control with a state refuses the whole block: mutes are absolute and come through
    // applyCusConLiveCommand instead.
    for (const Ost::CusConValue &v : values->values) {
        if (v.type == Ost::CusConCtlType::Mute &&
            v.value.value<Ost::CusConMuteValue>() != Ost::CusConMuteValue::NoState) {
            qWarning() << "Setting Mute state via MsgCusConTransfer is not supported => BAD_REQUEST";
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        }
    }
    if (!it->definition.matchesValues(*values)) {
        qWarning() << "Received inconsistent CusCon values:" << block.toHex();
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    }
    // The last step, after all the checks, so that a refused block leaves the former values whole.
    it->values = *values;
}

// For a single control the checks run from the outside in: message head, id, control index,
// control type, value. All of them pass before the store or the live preset is touched, and false
// tells the caller that the live preset is as it was.
bool applyCusConLiveCommand(MockCusConStore &store, const QByteArray &message, Ost::DPreset *livePreset,
                            const Ost::BinaryConverter *converter)
{
    Ost::tV2CusConLiveCommandMsg head;
    if (!Ost::tV2CusConLiveCommandMsg::fromBytes(message, &head)) {
        qWarning() << "Received illegal cuscon cmd:" << message.toHex();
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    }
    // The id field must contain a NUL within its own bytes, since head.id serves as the store key
    // below.
    if (!message.mid(2, Ost::tV2CusConLiveCommandMsg::IdSize).contains('\0'))
        throw Ost::TreeImportFailure(QStringLiteral("Name misses 0 termination"));
    QByteArray valueBytes = message.mid(Ost::tV2CusConLiveCommandMsg::Size);
    const auto it = store.find(head.id);
    if (it == store.end()) {
        qWarning() << "Received cuscon cmd reffering to non-existing cusCon:" << head.id;
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    if (head.wholeController()) {
        if (valueBytes.isEmpty()) {
            qWarning() << "Missing bypass flag in tV2CusConLiveCommandMsg";
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        }
        const bool bypass = valueBytes.at(0) != 0;
        qDebug() << "Setting CusCon Bypass on" << head.id << "@"
                 << ":" << it->values.bypass << "-->" << bypass;
        it->values.bypass = bypass;
        return false;
    }
    const QVector<Ost::CusConCtlDefinition> &controls = it->definition.controls;
    if (head.ctlIndex >= controls.size() || head.ctlIndex >= it->values.values.size()) {
        qWarning() << "ctlPosition" << head.ctlIndex << "not existant in cusCon" << head.id;
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    const Ost::CusConCtlDefinition &ctl = controls.at(head.ctlIndex);
    if (head.ctlType != quint8(ctl.type)) {
        qWarning() << "ctlType mismatch in cusCon" << head.id << ": got" << head.ctlType << "expected"
                   << quint8(ctl.type);
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    const std::optional<QVariant> value = converter->parseCusConValue(valueBytes, ctl.type, 6501);
    if (!value) {
        qWarning() << "FAIL: unknown ctlType";
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    Ost::CusConValue &stored = it->values.values[head.ctlIndex];
    switch (cusConCtlCategory(stored.type)) {
    case 1:
        qDebug() << "Setting" << ctl.type << "on" << head.id << "@" << head.ctlIndex << ":" << stored.value
                 << (stored.bypass ? "BYPASS" : "-") << "-->" << *value << (head.bypassed() ? "BYPASS" : "-");
        // Replaces the earlier value rather than adding to it; a preset sees it only when
        // mergeCusCon runs.
        stored.value = *value;
        stored.bypass = head.bypassed();
        return false;
    case 2: {
        qDebug() << "Setting absolute" << ctl.type << "on" << head.id << "@" << head.ctlIndex << ":"
                 << stored.value << "-->" << *value;
        const auto mute = value->value<Ost::CusConMuteValue>();
        // NoState, the one state that receiveCusConValues takes, is refused here, as a command has
        // to say which way to switch.
        if (mute != Ost::CusConMuteValue::NotMuted && mute != Ost::CusConMuteValue::Muted)
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        // The other commands work without a live preset, so null is refused only at this point.
        if (!livePreset)
            throw MockDeviceError(DeviceErrorCode::Internal);
        // Sets the state outright, so NotMuted lifts a mute that is already there, unlike the or
        // in applyCusConToPreset.
        for (const Ost::CusConConnection &conn : ctl.connections)
            for (const Ost::TIAddr &output : outputsByComponentChannel(*livePreset, conn.address))
                livePreset->setValue(output.child(QStringLiteral("mute")),
                                     mute == Ost::CusConMuteValue::Muted, false);
        return true;
    }
    default:
        qWarning() << "FAIL: unsupported ctlCategory";
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
}

// Walks the tree with an explicit stack instead of recursion. Children are fetched after their
// parent has been corrected, so the walk follows the tree as the correction left it.
void sanitizeMockPreset(Ost::DPreset &preset)
{
    QList<Ost::TreeItem *> pending{preset.deviceItem()};
    while (!pending.isEmpty()) {
        Ost::TreeItem *item = pending.takeLast();
        if (!item->hasValidValue())
            item->setValue(item->itemProperties()->sanitizedValue(item->value()));
        pending += item->childItems();
    }
}

std::unique_ptr<Ost::DPreset> mergeCusCon(MockCusConStore &store, const QByteArray &reference,
                                          const Ost::DPreset &livePreset,
                                          const Ost::BinaryConverter *converter, QByteArray *image)
{
    const auto it = findMockCusCon(store, reference);
    const std::unique_ptr<Ost::DPreset> merged(livePreset.clone());
    applyCusConToPreset(it->definition, it->values, *merged);
    // Has to come before the export: adding gains or delays can push a sum past what its item
    // accepts.
    sanitizeMockPreset(*merged);
    QByteArray bytes = converter->exportPreset(*merged);
    // Export and import both run before the erase, so an exception from either keeps the
    // controller and leaves *image untouched.
    std::unique_ptr<Ost::DPreset> reimported(converter->importPreset(bytes));
    store.erase(it);
    *image = std::move(bytes);
    return reimported;
}

} // namespace Tav
