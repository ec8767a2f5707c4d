/*
 * Plays a device in memory: handlePacket picks a handler by message type, and the handler reads or
 * changes the stored state and fills the answer, or throws to refuse. Stored presets are kept as
 * exported bytes, while the live preset exists twice, as bytes under the live slot and as the tree
 * in m_livePreset, so a change to one has to reach the other. Custom controllers stay apart from
 * the live preset until a merge; until then their values count only in record 5 of the extension
 * block, which updateOverflowRecord recomputes. Most changes are prepared and checked on copies
 * first, so that a failing import or export leaves the stores as they were. While the monitoring
 * timer runs, each tick sends simulated levels shaped by the live preset.
 */
#include "logic/demo/kyrmockdevice.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "core/preset/typelengthrecord.h"
#include "logic/demo/mockcommon.h"
#include "logic/presets/userpresets.h"

#include <QDebug>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace Tav {

using Ost::DeviceErrorCode;
using Ost::DPreset;
using Ost::MockDeviceError;
using Ost::TIAddr;
using Ost::TreeItem;

namespace {

// Message types as handlePacket switches on them. The gaps in the numbering are deliberate to
// keep: a type without a case there ends in refuseMockCommand.
enum KyrMsg
{
    KyrLiveCmds = 1,
    KyrDeviceData = 2,
    KyrLists = 3,
    KyrActivePreset = 4,
    KyrDeletePreset = 5,
    KyrPreset = 6,
    KyrErase = 7,
    KyrLiveMode = 9,
    KyrCusConDefinition = 13,
    KyrCusConLiveCmd = 14,
    KyrCusConMerge = 15,
    KyrCusConValues = 16
};

// Handed to mockMessageFor as a function, so it must answer for unknown types too; these get 0, as
// do erase, live mode and the custom-controller types.
quint8 kyrAllowedCrt(int type)
{
    switch (type) {
    case KyrLiveCmds:
    case KyrDeviceData:
    case KyrActivePreset:
    case KyrDeletePreset:
    case KyrPreset:
        return 0x01;
    case KyrLists:
        return 0x02;
    default:
        return 0;
    }
}

const float kKyrLevels[KyrMockDevice::LevelTableSize] = {
    0.02f, 0.05f, 0.1f, 0.04f, 0.2f,  0.03f, 0.5f,   0.45f, 0.006f, 0.7f,   0.09f, 1.5f,
    0.6f,  0.1f,  0.8f, 0.07f, 0.05f, 0.15f, 0.015f, 0.02f, 0.003f, 0.002f, 0.014f};
// Position in kKyrLevels, shared by the devices of the process. It is advanced before each read,
// so after a reset the first level is entry 1 (0.05), not entry 0. One message takes ten levels
// and the table has 23, so successive messages start at different entries.
int g_kyrLevelCounter = 0;

// Builds the start contents of the block from four records of 4, 6, 50 and 66 bytes, together the
// 126 of ExtensionBlockSize. The three written here start with their type and their whole length,
// these two bytes included; array elements not named are zero.
QByteArray kyrExtensionBlock()
{
    // Records written into sized buffers, so that the compiler sees the bounds of every write.
    const char input[4] = {1, 4};
    char gain[6] = {3, 6};
    qToLittleEndian<quint16>(800, gain + 2);
    // The copy takes the full 50 bytes whatever the record's own size, so mockIdentityRecord must
    // deliver at least that many.
    char identity[50];
    std::memcpy(identity, mockIdentityRecord(QByteArrayLiteral("Virtual Device"), 0xFFFF).constData(),
                sizeof identity);
    // Bit 0 of the flags says that the serial number behind them counts; writeDeviceData reads the
    // two fields the same way. The device therefore starts with serial 42.
    qToLittleEndian<quint16>(1, identity + 28);
    qToLittleEndian<quint16>(42, identity + 30);
    char overflow[66] = {5, 66};
    // 15 sets bits 0 to 3. Offset 2 is word 0 (inputs present) and offset 34 = 2 + 8 * 4 is word 4
    // (special outputs) in the layout of updateOverflowRecord, which replaces this record as soon
    // as there is a live preset.
    qToLittleEndian<quint64>(15, overflow + 2);
    qToLittleEndian<quint64>(15, overflow + 34);
    QByteArray block;
    block.reserve(int(sizeof input + sizeof gain + sizeof identity + sizeof overflow));
    block.append(input, sizeof input).append(gain, sizeof gain);
    block.append(identity, sizeof identity).append(overflow, sizeof overflow);
    return block;
}

// A missing child is no failure: only a child that is there and holds an invalid value counts.
bool childFails(const TreeItem *item, const QString &tag)
{
    const TreeItem *c = item->findChild(tag);
    return c && !c->hasValidValue();
}

// i must lie in 0 to 63, since a shift by 64 or more is undefined; the mark lambda in
// updateOverflowRecord keeps larger channels away.
void setKyrBit(quint64 &word, int i, bool on)
{
    if (on)
        word |= quint64(1) << i;
    else
        word &= ~(quint64(1) << i);
}

QVariant childValueOr(const TreeItem *item, const QString &tag)
{
    const TreeItem *c = item->findChild(tag);
    return c ? c->value() : QVariant();
}

void addToChild(TreeItem *item, const QString &tag, int delta)
{
    if (TreeItem *c = item->findChild(tag))
        c->setValue(c->value().toInt() + delta);
}

QString kyrPresetName(const DPreset &preset)
{
    const TreeItem *name = preset.findItem(TIAddr{"device", "name"});
    return name ? name->value().toString() : QString();
}

} // namespace

// Works on whatever preset it is given: updateOverflowRecord and mergeCusCon pass clones, so the
// live preset stays untouched. One value goes to each connection of its control. Nothing is
// limited here; a sum the item does not accept shows up later through hasValidValue or is
// corrected by sanitizeMockPreset.
void applyKyrCusCon(const MockCusConEntry &entry, DPreset &preset)
{
    if (entry.values.bypass)
        return;
    // Values and controls belong together by position, and the lists may differ in length; the
    // surplus of the longer one is ignored.
    const int n = std::min(entry.values.values.size(), entry.definition.controls.size());
    for (int i = 0; i < n; ++i) {
        const Ost::CusConValue &value = entry.values.values.at(i);
        const Ost::CusConCtlDefinition &ctl = entry.definition.controls.at(i);
        if (ctl.type == Ost::CusConCtlType::LevelMeter)
            continue;
        for (const Ost::CusConConnection &conn : ctl.connections) {
            // A connection to an address this preset does not have is passed over, and the
            // control's other connections still apply.
            TreeItem *item = preset.findItem(conn.address);
            if (!item)
                continue;
            switch (ctl.type) {
            case Ost::CusConCtlType::Gain: {
                // The pair holds mute first, then gain. An item at -3 with a controller gain of 5
                // ends at 2. Because the mutes are or'ed, a controller can mute a channel but not
                // unmute one the preset has muted.
                const auto g = value.value.value<QPair<bool, double>>();
                if (TreeItem *c = item->findChild(QStringLiteral("gain")))
                    c->setValue(c->value().toDouble() + g.second);
                if (TreeItem *c = item->findChild(QStringLiteral("mute")))
                    c->setValue(c->value().toBool() || g.first);
                break;
            }
            case Ost::CusConCtlType::Delay: {
                // Integer division drops the remainder towards zero: 10 adds 2, while 3 and -3 add
                // nothing.
                const int q = value.value.toInt() / 4;
                addToChild(item, QStringLiteral("delay"), q);
                if (conn.address.last().tag == QLatin1String("output"))
                    addToChild(item, QStringLiteral("post-fir-delay"), q);
                break;
            }
            case Ost::CusConCtlType::Mute:
                if (TreeItem *c = item->findChild(QStringLiteral("mute")))
                    c->setValue(c->value().toBool() ||
                                value.value.value<Ost::CusConMuteValue>() == Ost::CusConMuteValue::Muted);
                break;
            default:
                break;
            }
        }
    }
}

// The live preset is still empty afterwards and the active and base indices are 255, until
// setLivePreset or a recall supplies a sound; methods that need m_livePreset check for that. The
// live timeout fires once per start, whereas the monitoring timer repeats until stopped.
KyrMockDevice::KyrMockDevice(const Ost::DeviceData &deviceData, const Ost::DeviceConfigRepo *configRepo,
                             quint32 uniqueId, QObject *parent)
    : MockDevice(configRepo, deviceData, parent), m_configRepo(configRepo), m_uniqueId(uniqueId),
      m_deviceData(deviceData), m_extensions(QVector<QByteArray>{kyrExtensionBlock()}),
      m_liveTimeoutTimer(this), m_monitoringTimer(this)
{
    rebuildPresetList();
    m_liveTimeoutTimer.setSingleShot(true);
    connect(&m_liveTimeoutTimer, &QTimer::timeout, this, &KyrMockDevice::onLiveModeTimeout);
    connect(&m_monitoringTimer, &QTimer::timeout, this, &KyrMockDevice::sendMonitoringData);
    setPresetListSyncer(new Ost::PresetListSyncerUserBase(this));
}

KyrMockDevice::~KyrMockDevice() = default;

void KyrMockDevice::resetLevelCounter()
{
    g_kyrLevelCounter = 0;
}

// The device takes its own copy by way of the exported bytes and does not keep the caller's
// object. The active index and the dirty flag stay as they are.
void KyrMockDevice::setLivePreset(const DPreset &preset)
{
    replaceLiveImage(binaryConverter()->exportPreset(preset));
}

void KyrMockDevice::addPreset(const DPreset &preset, bool up)
{
    addPreset(binaryConverter()->exportPreset(preset), up);
}

// The image is stored unread, unlike in storePreset. One that cannot be imported still takes an
// index and appears in the list, without name or base.
void KyrMockDevice::addPreset(const QByteArray &image, bool up)
{
    for (int i = 0; i < 256; ++i) {
        const Index key{quint8(i), quint8(up ? 1 : 0), 0};
        // The live slot is ruled out by name as well, because before the first live preset it is
        // missing from the store and would look free.
        if (m_presets.contains(key) || key == mockLiveSlot())
            continue;
        m_presets.insert(key, image);
        rebuildPresetList();
        return;
    }
    qWarning() << "Mock: no free preset index, preset not added; up:" << up;
}

// The answer header goes into the response before the switch, so the cases can still change it
// through the same pointer. A handler that cannot comply throws, and the exception leaves this
// method without a response.
KyrMockDevice::Response KyrMockDevice::handlePacket(const Ost::DeviceCommand &cmd)
{
    const Ost::AbstractHeader &header = *cmd.header();
    const auto [word, type, request, payload, answer] = mockMessageFor(header, m_uniqueId, kyrAllowedCrt);
    Response response;
    response.header = answer;
    switch (type) {
    case KyrLiveCmds:
        applyLiveCommands(payload);
        break;
    case KyrDeviceData:
        if (request)
            response.blockData = mockDeviceDataAnswer(m_deviceData, m_extensions);
        else
            writeDeviceData(payload);
        break;
    case KyrLists:
        if (!request) {
            qWarning() << "Preset reordering not implemented.";
            // Refused by a flag in the answer rather than by an exception, so the sender still
            // gets a regular response.
            answer->setFlag(Ost::BasicHeader::ERR);
        } else if (word & 0x02) {
            response.blockData = mockCusConListAnswer(m_cusCons);
        } else {
            response.blockData = presetListAnswer();
        }
        break;
    case KyrActivePreset:
        if (request)
            setMockAnswerMessage(*answer, KyrActivePreset, activePresetMessage());
        else
            recall(word);
        break;
    case KyrDeletePreset:
        deletePreset(mockStoredPresetIndex(word, KyrDeletePreset));
        break;
    case KyrPreset: {
        const Index key = mockStoredPresetIndex(word, KyrPreset);
        // A key that is not stored gives an empty block, not an error.
        if (request)
            response.blockData = m_presets.value(key);
        else
            storePreset(key, cmd.payload());
        break;
    }
    case KyrErase:
        erase();
        break;
    case KyrLiveMode:
        handleMockLiveMode(payload, m_liveTimeoutTimer, m_monitoringTimer);
        break;
    case KyrCusConDefinition: {
        const QByteArray reference = mockCusConReference(header);
        if (request) {
            response.blockData = mockCusConDefinitionAnswer(*findMockCusCon(m_cusCons, reference), *answer,
                                                            m_uniqueId, binaryConverter());
        } else {
            storeMockCusConDefinition(m_cusCons, reference, cmd.payload(), m_uniqueId, binaryConverter(),
                                      toString());
        }
        break;
    }
    case KyrCusConLiveCmd:
        applyCusConLiveCommand(payload);
        break;
    case KyrCusConMerge:
        mergeCusCon(mockCusConReference(header));
        break;
    case KyrCusConValues: {
        const QByteArray reference = mockCusConReference(header);
        // Values change only through live commands: a write is refused rather than answered as a read.
        if (!request)
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        response.blockData =
            binaryConverter()->cusConValuesToBytes(findMockCusCon(m_cusCons, reference)->values);
        break;
    }
    default:
        refuseMockCommand(type);
    }
    return response;
}

// Applies the records in order to the live preset in place, without a clone. Records whose address
// is not found are skipped, which covers the whole group while there is no live preset.
void KyrMockDevice::applyLiveCommands(const QByteArray &payload)
{
    const Ost::LiveCmdGroup group = Ost::LiveCmdGroup::fromBytes(payload);
    bool changed = false;
    // What the group changed before a failing record stays changed, and reaches the live image.
    auto finish = [&] {
        // The export and the overflow record are costly for a group of many records, so they run
        // once at the end, and not at all when nothing was set.
        if (changed) {
            m_presets.insert(mockLiveSlot(), binaryConverter()->exportPreset(*m_livePreset));
            updateOverflowRecord();
        }
    };
    try {
        for (const Ost::LiveCmd &cmd : group) {
            const TIAddr addr = Ost::LiveCmd::address(cmd);
            TreeItem *item = m_livePreset ? m_livePreset->findItem(addr) : nullptr;
            if (!item) {
                qDebug().noquote() << "Ignoring cmd for addr" << addr.toString();
                continue;
            }
            if (!cmd.payload().isEmpty()) {
                QByteArray text = cmd.payload();
                // Only one closing zero byte is removed, so that it does not become part of the
                // text value.
                if (text.endsWith('\0'))
                    text.chop(1);
                item->setValue(QString::fromLatin1(text));
            } else {
                item->setBinaryValue(int(cmd.value()));
            }
            changed = true;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // Reached only when the whole group went through; after a failing record the rethrow above
    // leaves first.
    m_dirty = true;
    reportActivePreset();
}

void KyrMockDevice::writeDeviceData(const QByteArray &payload)
{
    // Bit 0 of the first byte tells the two forms apart: clear means one whole device-data entry,
    // which replaces the entries held so far; set means extension records from byte 2 on, which
    // are taken over one by one.
    if (!(quint8(payload[0]) & 1)) {
        // A whole entry: the word and its 68 bytes.
        if (payload.size() < 2 + Ost::DeviceData::EntrySize)
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        qDebug() << "Mock -> device data";
        m_deviceData = Ost::DeviceData::fromEntries({payload.mid(2, Ost::DeviceData::EntrySize)});
        Q_EMIT deviceDataChanged(this);
        return;
    }
    const QByteArray written = payload.mid(2);
    // A reference into m_extensions, so each replacement below changes the device's block at once
    // and the next mockStoredRecord already reads the changed block.
    QByteArray &block = m_extensions.first();
    const QByteArray input = writtenExtensionRecord(written, mockStoredRecord(m_extensions.first(), 1));
    if (!input.isEmpty()) {
        qDebug() << "Mock input ->" << quint8(input[2]);
        Ost::replaceExtensionRecord(block, input);
    }
    const QByteArray gain = writtenExtensionRecord(written, mockStoredRecord(m_extensions.first(), 3));
    if (!gain.isEmpty()) {
        qDebug().noquote() << "Mock master gain ->" << qFromLittleEndian<quint16>(gain.constData() + 2)
                           << ", status:"
                           << QStringLiteral("0x%1").arg(qFromLittleEndian<quint16>(gain.constData() + 4), 0,
                                                         16);
        Ost::replaceExtensionRecord(block, gain);
    }
    const QByteArray stored4 = mockStoredRecord(m_extensions.first(), 4);
    QByteArray identity = writtenExtensionRecord(written, stored4);
    // Bytes 28 to 31 of the stored record are copied back below, hence the minimum of 32.
    if (!identity.isEmpty() && stored4.size() >= 32) {
        const quint16 newFlags = qFromLittleEndian<quint16>(identity.constData() + 28);
        const quint16 serial = qFromLittleEndian<quint16>(identity.constData() + 30);
        const Ost::ModelInfoRecord info(identity.constData(), identity.size());
        qDebug().noquote() << "Mock -> modelName:" << info.modelName()
                           << "modelId:" << qFromLittleEndian<quint16>(identity.constData() + 26)
                           << "vendorSerial:"
                           << ((newFlags & 1) ? QString::number(serial) : QStringLiteral("None"));
        // The written flags are never stored; their bit 0 only decides whether the written serial
        // counts. With 42 stored, flags 0 and serial 7 leave 42, while flags 1 and serial 7 store
        // 7.
        identity.replace(28, 2, stored4.mid(28, 2));
        if (!(newFlags & 1))
            identity.replace(30, 2, stored4.mid(30, 2));
        Ost::replaceExtensionRecord(block, identity);
    }
    // This record is not kept in the block. Its fields go into the first device-data entry at
    // other offsets: features from 2 to 22, type id from 6 to 0, serial from 8 to 8 and vendor
    // from 10 to 65.
    const Ost::TypeLengthRecord update = Ost::scanTypeLengthRecord(written, 2, 18);
    if (update.found) {
        const char *u = update.bytes.constData();
        const quint32 features = qFromLittleEndian<quint32>(u + 2);
        const quint16 typeId = qFromLittleEndian<quint16>(u + 6);
        const quint16 serial = qFromLittleEndian<quint16>(u + 8);
        const quint8 vendor = quint8(u[10]);
        qDebug().noquote() << "Mock -> vendorId:" << QStringLiteral("0x%1").arg(vendor, 0, 16)
                           << "hwFeatures:" << QString::number(features, 2)
                           << "deviceTypeId:" << QString::number(typeId, 16) << "serial:" << serial;
        QVector<QByteArray> entries = m_deviceData.entries();
        // Without an entry a zeroed one is made, so that there is something to copy and patch
        // below.
        if (entries.isEmpty())
            entries << QByteArray(Ost::DeviceData::EntrySize, '\0');
        char entry[Ost::DeviceData::EntrySize];
        std::memcpy(entry, entries.first().constData(), sizeof entry);
        qToLittleEndian<quint16>(typeId, entry);
        qToLittleEndian<quint16>(serial, entry + 8);
        qToLittleEndian<quint32>(features, entry + 22);
        entry[65] = char(vendor);
        entries.first() = QByteArray(entry, sizeof entry);
        m_deviceData = Ost::DeviceData::fromEntries(entries);
    }
    Q_EMIT deviceDataChanged(this);
}

// Looks up, imports and combines everything first and changes the device last. A factory preset is
// its own base; a user preset is laid over its base, and the result becomes the live image.
void KyrMockDevice::recall(quint32 word)
{
    const Index active = mockRecallIndex(word);
    // Nothing changes unless the preset (and a user preset's base) is stored.
    const auto found = m_presets.constFind(active);
    if (found == m_presets.constEnd() || found->isEmpty())
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    Index base = active;
    QByteArray live = *found;
    if (active.up) {
        const std::unique_ptr<DPreset> user(binaryConverter()->importPreset(*found));
        base = basePresetIndex(*user);
        const auto baseImage = m_presets.constFind(base);
        if (baseImage == m_presets.constEnd() || baseImage->isEmpty())
            throw MockDeviceError(DeviceErrorCode::UnknownResource);
        const std::unique_ptr<DPreset> basePreset(binaryConverter()->importPreset(*baseImage));
        qDebug().noquote() << "Updating base preset" << kyrPresetName(*basePreset) << "with user preset"
                           << kyrPresetName(*user);
        Rux::applyToBasePreset(*user, *basePreset);
        live = binaryConverter()->exportPreset(*basePreset);
    }
    // Must come before the index changes: it throws when the image cannot be imported, and the
    // device then still reports the old preset.
    replaceLiveImage(live);
    m_activeIndex = active;
    m_baseIndex = base;
    m_dirty = false;
    reportActivePreset();
}

void KyrMockDevice::deletePreset(const Index &key)
{
    const auto found = m_presets.constFind(key);
    // The base is read from the stored image, so this has to happen before the removal below.
    // Deleting the active user preset 5 with base 2 makes 2 the active preset, marked as edited.
    if (key.up && key == m_activeIndex && found != m_presets.constEnd()) {
        // The live image keeps the user preset's sound, now an edit of its base.
        const std::unique_ptr<DPreset> user(binaryConverter()->importPreset(*found));
        m_activeIndex = basePresetIndex(*user);
        m_dirty = true;
    }
    // The live slot holds the current sound, not a stored preset.
    if (key != mockLiveSlot())
        m_presets.remove(key);
    rebuildPresetList();
    reportActivePreset();
}

void KyrMockDevice::storePreset(const Index &key, const QByteArray &image)
{
    // An image the device could not read again is refused (INTERNAL) before it reaches the store.
    std::unique_ptr<DPreset>(binaryConverter()->importPreset(image));
    m_presets.insert(key, image);
    if (key != mockLiveSlot())
        rebuildPresetList();
}

// Leaves an empty live preset of the same description and type as the only content. The new image
// is exported before anything is cleared, so a failing export loses nothing.
void KyrMockDevice::erase()
{
    if (!m_livePreset)
        throw MockDeviceError(DeviceErrorCode::Internal);
    DPreset fresh(m_livePreset->description());
    fresh.setPresetTypeId(m_livePreset->presetTypeId());
    const QByteArray image = binaryConverter()->exportPreset(fresh);
    m_presets.clear();
    m_cusCons.clear();
    // Has to follow both clears: it puts the live slot back into the store, and its overflow
    // update would otherwise still add the erased controllers' values.
    replaceLiveImage(image);
    rebuildPresetList();
}

// Checks from the outside in (header, name, controller, index, type, value) and stores only when
// all hold. The live preset and the dirty flag are not touched, since the value belongs to the
// controller until it is merged.
void KyrMockDevice::applyCusConLiveCommand(const QByteArray &payload)
{
    Ost::tV2CusConLiveCommandMsg head;
    if (!Ost::tV2CusConLiveCommandMsg::fromBytes(payload, &head)) {
        qWarning() << "Received illegal cuscon cmd:" << payload.toHex();
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    }
    if (!payload.mid(2, Ost::tV2CusConLiveCommandMsg::IdSize).contains('\0'))
        throw Ost::TreeImportFailure(QStringLiteral("Name misses 0 termination"));
    const auto it = m_cusCons.find(head.id);
    if (it == m_cusCons.end()) {
        qWarning() << "Received cuscon cmd reffering to non-existing cusCon:" << head.id;
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    const QVector<Ost::CusConCtlDefinition> &controls = it->definition.controls;
    // The index is checked against both lists because the definition is read and the value written
    // at it.
    if (head.ctlIndex >= controls.size() || head.ctlIndex >= it->values.values.size()) {
        qWarning() << "ctlPosition" << head.ctlIndex << "not existant in cusCon" << head.id;
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    const Ost::CusConCtlType type = controls.at(head.ctlIndex).type;
    if (head.ctlType != quint8(type)) {
        qWarning() << "ctlType mismatch in cusCon" << head.id << ": got" << head.ctlType << "expected"
                   << quint8(type);
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    QByteArray valueBytes = payload.mid(Ost::tV2CusConLiveCommandMsg::Size);
    const std::optional<QVariant> value = binaryConverter()->parseCusConValue(valueBytes, type, 6501);
    if (!value) {
        qWarning() << "FAIL: unknown ctlType";
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    }
    Ost::CusConValue &stored = it->values.values[head.ctlIndex];
    qDebug() << "Setting ctl-type" << quint8(type) << "on" << head.id << "@" << head.ctlIndex << "from value"
             << stored.value << "to" << *value;
    stored.value = *value;
    // Controller values count in the overflow bits, so a new value can set or clear some of them.
    updateOverflowRecord();
}

// Moves a controller's effect into the live preset and removes the controller. With an output gain
// of -3 and a controller gain of 2 the live preset then holds -1.
void KyrMockDevice::mergeCusCon(const QByteArray &reference)
{
    const auto it = findMockCusCon(m_cusCons, reference);
    if (!m_livePreset)
        throw MockDeviceError(DeviceErrorCode::Internal);
    // On a clone: only a merge that applies, corrects and exports whole changes the device.
    const std::unique_ptr<DPreset> merged(m_livePreset->clone());
    applyKyrCusCon(*it, *merged);
    sanitizeMockPreset(*merged);
    const QByteArray image = binaryConverter()->exportPreset(*merged);
    std::unique_ptr<DPreset> reimported(binaryConverter()->importPreset(image));
    // The controller must be gone before updateOverflowRecord runs, or its values would be added a
    // second time to a preset that already contains them.
    m_cusCons.erase(it);
    m_presets.insert(mockLiveSlot(), image);
    m_livePreset = std::move(reimported);
    updateOverflowRecord();
}

QByteArray KyrMockDevice::presetListAnswer() const
{
    return QByteArray::fromHex("0000ff00") + m_presetList.toBinary26();
}

// User preset 5 on base 2 with edits gives flags 0x04 + 0x02 + 0x01 = 0x07 and the bytes 00 07 05
// 02. A new device gives 00 04 ff ff.
QByteArray KyrMockDevice::activePresetMessage() const
{
    quint8 flags = 0x04;
    if (m_activeIndex.up)
        flags |= 0x02;
    if (m_dirty)
        flags |= 0x01;
    QByteArray msg(4, '\0');
    msg[1] = char(flags);
    msg[2] = char(m_activeIndex.index);
    msg[3] = char(m_baseIndex.index);
    return msg;
}

void KyrMockDevice::replaceLiveImage(const QByteArray &image)
{
    // The import comes first because it can throw; bytes and tree are then exchanged together.
    std::unique_ptr<DPreset> preset(binaryConverter()->importPreset(image));
    m_presets.insert(mockLiveSlot(), image);
    m_livePreset = std::move(preset);
    updateOverflowRecord();
}

// Must run after each change of the stored presets, as presetListAnswer sends the list built here.
// Each record has 26 bytes: index, up flag, base index and 23 for the name. The live slot and
// presets outside bank 0 are left out.
void KyrMockDevice::rebuildPresetList()
{
    QList<Index> keys = m_presets.keys();
    keys.removeAll(mockLiveSlot());
    sortPresetIndices(keys);
    QByteArray records;
    int count = 0;
    for (const Index &key : keys) {
        if (key.bank != 0)
            continue;
        QByteArray r(Ost::PresetInfoList::Record26Size, '\0');
        r[0] = char(key.index);
        r[1] = char(key.up ? 1 : 0);
        try {
            const std::unique_ptr<DPreset> p(binaryConverter()->importPreset(m_presets.value(key)));
            bool ok = false;
            const TreeItem *base = p->findItem(TIAddr{"device", "base", "preset-idx"});
            const int baseIndex = base ? base->value().toInt(&ok) : 0;
            r[2] = char(ok ? quint8(baseIndex) : 0);
            const TreeItem *nameItem = p->findItem(TIAddr{"device", "name"});
            // Cut to 23 characters, which fill bytes 3 to 25 exactly; a longer name would make the
            // record grow and shift those behind it. A name of full length has no closing zero.
            const QByteArray name =
                nameItem ? nameItem->value().toString().toLatin1().left(23) : QByteArray();
            r.replace(3, name.size(), name);
        } catch (const Ost::Exception &e) {
            qDebug() << "Mock: stored preset not readable:" << key << e.what();
        }
        records += r;
        ++count;
    }
    Ost::PresetInfoList list;
    list.addFromBinary26(records, count, -1, false);
    m_presetList = list;
}

// Finds the channels whose gain or delay is no longer valid once the values of all controllers are
// added. It does so on a clone, because the live preset must not take on these values before a
// merge.
void KyrMockDevice::updateOverflowRecord()
{
    if (!m_livePreset)
        return;
    const std::unique_ptr<DPreset> clone(m_livePreset->clone());
    for (const MockCusConEntry &e : m_cusCons)
        applyKyrCusCon(e, *clone);
    quint64 words[8] = {};
    const auto mark = [](quint64 &w, int i, bool on) {
        if (i >= 64) {
            qDebug() << "Mock: channel" << i << "beyond the overflow record";
            return;
        }
        setKyrBit(w, i, on);
    };
    const QList<TreeItem *> inputs =
        clone->findItems(TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}}));
    // The bit number is the channel's position in the found list. Words 0 to 2 describe inputs and
    // 4 to 6 outputs; 3 and 7 stay zero. An invalid gain on the third output sets bit 2, so word 5
    // becomes 4.
    for (int i = 0; i < inputs.size(); ++i) {
        mark(words[0], i, true);
        mark(words[1], i, childFails(inputs[i], QStringLiteral("gain")));
        mark(words[2], i, childFails(inputs[i], QStringLiteral("delay")));
    }
    const QList<TreeItem *> outputs =
        clone->findItems(TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}}));
    for (int i = 0; i < outputs.size(); ++i) {
        mark(words[4], i, childValueOr(outputs[i], QStringLiteral("is-special")).toBool());
        mark(words[5], i, childFails(outputs[i], QStringLiteral("gain")));
        mark(words[6], i, childFails(outputs[i], QStringLiteral("delay")));
    }
    QByteArray record(66, '\0');
    record[0] = 5;
    record[1] = 66;
    // Word w starts at 2 + 8 * w, so the last one fills bytes 58 to 65 and ends with the record.
    for (int w = 0; w < 8; ++w)
        qToLittleEndian<quint64>(words[w], record.data() + 2 + 8 * w);
    Ost::replaceExtensionRecord(m_extensions.first(), record);
    Q_EMIT deviceDataChanged(this);
}

void KyrMockDevice::reportActivePreset()
{
    reportPresetRecall(m_activeIndex, m_baseIndex, m_dirty);
}

void KyrMockDevice::onLiveModeTimeout()
{
    endMockLiveMode(m_monitoringTimer);
}

void KyrMockDevice::sendMonitoringData()
{
    // An offline device sends nothing and does not advance the shared level counter.
    if (!isOnline())
        return;
    float in[4];
    float out[6];
    for (float &l : in) {
        g_kyrLevelCounter = (g_kyrLevelCounter + 1) % LevelTableSize;
        l = kKyrLevels[g_kyrLevelCounter];
    }
    for (float &l : out) {
        g_kyrLevelCounter = (g_kyrLevelCounter + 1) % LevelTableSize;
        l = kKyrLevels[g_kyrLevelCounter];
    }
    // The master mute (bit 0 of the status of record 3) silences every output, as a channel mute does its own.
    const QByteArray master = mockStoredRecord(m_extensions.first(), 3);
    if (master.size() >= 6 && (qFromLittleEndian<quint16>(master.constData() + 4) & 1)) {
        for (float &l : out)
            l = 0.0f;
    } else if (m_livePreset) {
        // Gains and mutes are paired by position. Only the live preset counts here, so controllers
        // alter the meters after their merge, not before.
        const QVector<float> gains =
            mockFloatValues(*m_livePreset, TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "gain"}));
        const QList<TreeItem *> mutes =
            m_livePreset->findItems(TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "mute"}));
        for (int i = 0; i < 6 && i < gains.size(); ++i) {
            const bool muted = i < mutes.size() && mutes[i]->value().toBool();
            // The factor is ln(10) / 20, which turns decibels into a linear factor: -6 gives about
            // 0.5, and 0 leaves the level as it is.
            out[i] *= muted ? 0.0f : std::exp(gains[i] * 0.115129255f);
        }
    }
    QByteArray msg;
    msg += QByteArray::fromHex("01040602"
                               "0104"
                               "0408");
    msg += QByteArray(12, '\0');
    const auto appendFloat = [&msg](float f) {
        char b[4];
        qToLittleEndian<float>(f, b);
        msg.append(b, 4);
    };
    for (float l : in)
        appendFloat(l);
    for (float l : out)
        appendFloat(l);
    // Twelve bytes per output: two floats, one byte and three zero bytes. The first float falls
    // below 1 only for levels above 1, so 1.5 gives about 0.67. The byte is offset by 100: silence
    // gives 100 and a level of 0.5 gives 125.
    for (float l : out) {
        appendFloat(l > 1.0f ? 1.0f / l : 1.0f);
        appendFloat(1.0f);
        msg.append(char(quint8(int(l * 50.0f) + 100)));
        msg.append(QByteArray(3, '\0'));
    }
    Q_EMIT receivedMonitoringData(this, Ost::MonitoringData(msg), 0);
}

} // namespace Tav
