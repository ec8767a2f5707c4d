/*
 * Simulates a type 273 device in memory: handlePacket checks a packet and hands it to the helper
 * for its message type. The central state is a map of preset images whose mockLiveSlot entry
 * mirrors the decoded m_livePreset, so code that changes one has to change the other. The preset
 * list syncer holds the active index, and rebuildPresetList derives the list from the other stored
 * images and the device key. A live-mode message starts the timers that drive sendMonitoringData
 * and end it again.
 */
#include "logic/demo/weqmockdevice.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/abstractheader.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/inputpriority.h"
#include "core/preset/treeitem.h"
#include "core/preset/typelengthrecord.h"
#include "logic/demo/mockcommon.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"

#include <QDebug>
#include <QtEndian>

#include <cmath>

namespace Tav {

using Ost::DeviceErrorCode;
using Ost::DPreset;
using Ost::MockDeviceError;
using Ost::TIAddr;
using Ost::TreeItem;

namespace {

enum WeqMsg
{
    WeqLiveCmds = 1,
    WeqDeviceData = 2,
    WeqLists = 3,
    WeqActivePreset = 4,
    WeqDeletePreset = 5,
    WeqPreset = 6,
    WeqErase = 7,
    WeqLiveMode = 9
};

// Types that fall to the default, among them delete, preset image and live mode, must carry a CRT
// byte of 0. Preset image keys therefore have up 0 here, since mockStoredPresetIndex takes it from
// CRT bit 0.
quint8 weqAllowedCrt(int type)
{
    switch (type) {
    case WeqLiveCmds:
    case WeqDeviceData:
    case WeqErase:
        return 0x01;
    case WeqLists:
        return 0x48; // bits 3 and 6
    case WeqActivePreset:
        return 0x05; // bits 0 and 2
    default:
        return 0;
    }
}

// The length must match the modulo 11 in sendMonitoringData; a shorter table would be read past
// its end.
const float kWeqLevels[11] = {0.3f, 0.15f, 0.2f, 0.25f, 0.3f, 0.6f, 0.9f, 1.5f, 0.8f, 0.4f, 0.35f};
// Advanced before it is used, so the first level after a reset is entry 1 (0.15) and entry 0 comes
// on the eleventh draw.
int g_weqLevelCounter = 0;

QByteArray weqExtensionBlock(const Ost::DeviceConfigRepo *repository, int deviceTypeId)
{
    QByteArray inputs;
    Ost::PresetDescription *description = presetDescriptionForDeviceType(repository, deviceTypeId);
    if (description) {
        Ost::InputPriorities entries;
        Ost::appendInputPriority(entries, 3, 0.0, 0.0, *description, 0);
        inputs = Ost::inputPriorityRecord(entries);
    } else {
        // Without a description the priority entry has no raw values to carry.
        inputs = Ost::inputPriorityRecord({});
    }
    return inputs.append(mockIdentityRecord(QByteArrayLiteral("Virtual Device"), 0xFFFF));
}

// The child of "device" that carries "component-idx": the preset's own component description.
const TreeItem *weqComponentItem(const DPreset &preset)
{
    const TreeItem *device = preset.deviceItem();
    if (!device)
        return nullptr;
    for (const TreeItem *child : device->childItems()) {
        if (child->findChild(QStringLiteral("component-idx")))
            return child;
    }
    return nullptr;
}

} // namespace

// The store is still empty, so the rebuild yields an empty list. The extension block is built once
// from the passed type id; a later device-data write does not build it anew.
WeqMockDevice::WeqMockDevice(const Ost::DeviceData &deviceData, const Ost::DeviceConfigRepo *configRepo,
                             quint32 uniqueId, QObject *parent)
    : MockDevice(configRepo, deviceData, parent), m_configRepo(configRepo), m_uniqueId(uniqueId),
      m_deviceData(deviceData),
      m_extensions(QVector<QByteArray>{weqExtensionBlock(configRepo, int(deviceData.deviceTypeId()))}),
      m_liveTimeoutTimer(this), m_monitoringTimer(this)
{
    rebuildPresetList();
    m_liveTimeoutTimer.setSingleShot(true);
    connect(&m_liveTimeoutTimer, &QTimer::timeout, this, &WeqMockDevice::onLiveModeTimeout);
    connect(&m_monitoringTimer, &QTimer::timeout, this, &WeqMockDevice::sendMonitoringData);
    setPresetListSyncer(new Ost::PresetListSyncerUserBase(this));
}

// Defined here because the header just forward-declares DPreset, and unique_ptr needs the complete
// type to delete it.
WeqMockDevice::~WeqMockDevice() = default;

void WeqMockDevice::resetLevelCounter()
{
    g_weqLevelCounter = 0;
}

void WeqMockDevice::setLivePreset(const DPreset &preset)
{
    // The round trip through the image gives the device a preset of its own, independent of the
    // caller's. Both conversions come before the two assignments, so an exception leaves the old
    // image and preset in place together.
    const QByteArray image = binaryConverter()->exportPreset(preset);
    std::unique_ptr<DPreset> live(binaryConverter()->importPreset(image));
    m_presets.insert(mockLiveSlot(), image);
    m_livePreset = std::move(live);
}

WeqMockDevice::Index WeqMockDevice::activeIndex() const
{
    const std::optional<Index> active = presetListSyncer() ? presetListSyncer()->activeIndex() : std::nullopt;
    return active ? *active : mockLiveSlot();
}

quint8 WeqMockDevice::page() const
{
    return type273RecordByte(Ost::DeviceModelKey::fromDeviceData(m_deviceData, m_extensions));
}

WeqMockDevice::Index WeqMockDevice::encoderPreset() const
{
    const quint8 own = page();
    // The same two positions can occur on several pages, so the page has to match too; the first
    // match wins.
    for (const EncoderEntry &e : m_encoderTable) {
        if (e.encoder1 == m_encoder1 && e.encoder2 == m_encoder2 && e.page == own)
            return e.index;
    }
    return mockLiveSlot();
}

void WeqMockDevice::setEncoders(quint8 encoder1, quint8 encoder2)
{
    m_encoder1 = encoder1;
    m_encoder2 = encoder2;
    followEncoders();
}

void WeqMockDevice::followEncoders()
{
    const std::optional<Index> active = presetListSyncer() ? presetListSyncer()->activeIndex() : std::nullopt;
    // An active preset of bank 0, which includes the live slot, stays put when the encoders move.
    if (!active || active->bank == 0)
        return;
    const Index next = encoderPreset();
    // An entry without an image leaves the active preset as it is.
    const auto found = m_presets.constFind(next);
    if (found == m_presets.constEnd() || found->isEmpty()) {
        qWarning() << "Mock: no preset stored for the encoder setting" << next;
        return;
    }
    // The recall is reported first because loadActivePreset asks the syncer for its key; in the
    // other order it would load the previous preset's image.
    reportPresetRecall(next, Index{0, 0, 0}, false);
    loadActivePreset();
}

void WeqMockDevice::loadActivePreset()
{
    const QByteArray image = m_presets.value(activeIndex());
    std::unique_ptr<DPreset> live(binaryConverter()->importPreset(image));
    m_presets.insert(mockLiveSlot(), image);
    m_livePreset = std::move(live);
}

WeqMockDevice::Response WeqMockDevice::handlePacket(const Ost::DeviceCommand &cmd)
{
    const Ost::AbstractHeader &header = *cmd.header();
    qDebug().noquote() << "WeqMockDevice received cmd:" << header.toString();
    const auto [word, type, request, payload, answer] = mockMessageFor(header, m_uniqueId, weqAllowedCrt);
    Response response;
    // Shares the object with answer, so the active-preset case can still rewrite the message
    // through *answer.
    response.header = answer;
    switch (type) {
    case WeqLiveCmds:
        applyLiveCommands(payload);
        break;
    case WeqDeviceData:
        if (request)
            response.blockData = mockDeviceDataAnswer(m_deviceData, m_extensions);
        else
            writeDeviceData(payload);
        break;
    case WeqLists:
        if (request)
            response.blockData = presetListAnswer(word);
        else
            writeEncoderTable(word, cmd.payload());
        break;
    case WeqActivePreset:
        if (request)
            setMockAnswerMessage(*answer, WeqActivePreset, activePresetMessage());
        else
            recall(header, word);
        break;
    case WeqDeletePreset: {
        // A delete addresses up 0 and bank 0. Index 255 would then be the live slot, which is
        // kept.
        const Index key{quint8(word >> 16), 0, 0};
        if (key != mockLiveSlot())
            m_presets.remove(key);
        rebuildPresetList();
        break;
    }
    case WeqPreset: {
        const Index key = mockStoredPresetIndex(word, WeqPreset);
        if (request) {
            // An absent key gives an empty block, not an error.
            response.blockData = m_presets.value(key);
        } else {
            // An image the device could not read again is refused before it reaches the store.
            std::unique_ptr<DPreset> checked(binaryConverter()->importPreset(cmd.payload()));
            m_presets.insert(key, cmd.payload());
            if (key == mockLiveSlot())
                m_livePreset = std::move(checked);
            rebuildPresetList();
        }
        break;
    }
    case WeqErase:
        if (request)
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        if (!(word & 0x01))
            erase();
        break;
    case WeqLiveMode:
        handleMockLiveMode(payload, m_liveTimeoutTimer, m_monitoringTimer);
        break;
    default:
        refuseMockCommand(type);
    }
    return response;
}

void WeqMockDevice::applyLiveCommands(const QByteArray &payload)
{
    if (!m_livePreset)
        throw MockDeviceError(DeviceErrorCode::Internal);
    for (int pos = 0; payload.size() - pos >= Ost::LiveCmd::RecordSize; pos += Ost::LiveCmd::RecordSize) {
        const Ost::LiveCmd cmd = Ost::LiveCmd::fromRecord(payload.mid(pos, Ost::LiveCmd::RecordSize), {});
        const TIAddr addr = Ost::LiveCmd::address(cmd);
        TreeItem *item = addr.isEmpty() ? nullptr : m_livePreset->findItem(addr);
        if (!item) {
            qDebug().noquote() << "Ignoring cmd for addr" << addr.toString();
            continue;
        }
        item->setBinaryValue(int(cmd.value()));
        // Exported inside the loop so that the slot matches the tree after each applied record,
        // even if a later record throws.
        m_presets.insert(mockLiveSlot(), binaryConverter()->exportPreset(*m_livePreset));
    }
    m_dirty = true;
}

void WeqMockDevice::writeDeviceData(const QByteArray &payload)
{
    if (!(quint8(payload[0]) & 1)) {
        if (payload.size() < 2 + Ost::DeviceData::EntrySize)
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        qDebug() << "Mock -> device data";
        m_deviceData = Ost::DeviceData::fromEntries({payload.mid(2, Ost::DeviceData::EntrySize)});
    } else {
        writeDeviceDataExtensions({payload.mid(2)});
    }
    // The match flags in the list compare stored presets with the device's own key, which is
    // computed from the data just written.
    rebuildPresetList();
    Q_EMIT deviceDataChanged(this);
}

void WeqMockDevice::writeDeviceDataExtensions(const QList<QByteArray> &blocks)
{
    if (blocks.isEmpty())
        return;
    const QByteArray &written = blocks.first();
    const QByteArray identity = writtenExtensionRecord(written, mockStoredRecord(m_extensions.first(), 4));
    if (!identity.isEmpty()) {
        // Two leading bytes, 24 bytes of name, then the 16-bit model id at offset 26. The cut at
        // the first zero byte is for the log; the record itself is stored uncut.
        QByteArray name = identity.mid(2, 24);
        const int nul = name.indexOf('\0');
        if (nul >= 0)
            name.truncate(nul);
        qDebug().noquote() << "Mock -> modelName:" << QString::fromLatin1(name)
                           << "modelId:" << qFromLittleEndian<quint16>(identity.constData() + 26);
        Ost::replaceExtensionRecord(m_extensions.first(), identity);
    }
    const QByteArray inputs =
        writtenExtensionRecord(written, mockStoredRecord(m_extensions.first(), Ost::InputPriorityRecordType));
    if (!inputs.isEmpty()) {
        qDebug() << "Mock input select prio 0 inputtype ->" << quint8(inputs[2 + 4]);
        Ost::replaceExtensionRecord(m_extensions.first(), inputs);
    }
}

void WeqMockDevice::writeEncoderTable(quint32 word, const QByteArray &block)
{
    const quint8 crt = quint8(word);
    if (!(crt & 0x08)) {
        qWarning() << "Preset reordering not implemented.";
        throw MockDeviceError(DeviceErrorCode::Internal);
    }
    int pos = 0;
    quint8 version = 255;
    // The optional 4-byte prefix carries the list version in byte 1, and the entries begin after
    // it. Without the prefix the version is 255.
    if (crt & 0x40) {
        if (block.size() < 4)
            throw Ost::SplitOffParseFailed(4, block.size());
        version = quint8(block[1]);
        pos = 4;
    }
    QVector<EncoderEntry> table;
    // Six bytes per entry: index, bank and a 32-bit value. The positions follow from the entry's
    // place, encoder2 running fastest: entry 16 is encoder1 1, encoder2 1 on page 1, and entry 225
    // starts page 2 at 0, 0. An incomplete entry at the end is dropped.
    for (int k = 0; block.size() - pos > 5; ++k, pos += 6) {
        EncoderEntry e;
        e.index = Index{quint8(block[pos]), 0, quint8(block[pos + 1])};
        e.value = qFromLittleEndian<quint32>(block.constData() + pos + 2);
        e.encoder2 = quint8(k % EncoderPositions);
        e.encoder1 = quint8((k / EncoderPositions) % EncoderPositions);
        e.page = quint8(1 + k / (EncoderPositions * EncoderPositions));
        table << e;
    }
    // Assigned after the parse, so a short prefix throws with the old table intact. followEncoders
    // then applies the new table to the current positions.
    m_presetListVersion = version;
    m_encoderTable = table;
    followEncoders();
}

QByteArray WeqMockDevice::presetListAnswer(quint32 word) const
{
    // Byte 1 of the word picks the form: bit 0 the toBinary32 records instead of toBinary26, bit 1
    // the version block. With both set, the first answer byte is 0x50.
    const quint8 form = quint8(word >> 8);
    QByteArray out(4, '\0');
    out[0] = char(((form & 1) ? 0x10 : 0) | ((form & 2) ? 0x40 : 0));
    out[2] = char(0xFF);
    if (form & 2) {
        QByteArray version(4, '\0');
        version[0] = 4;
        version[1] = char(m_presetListVersion);
        out += version;
    }
    out += (form & 1) ? m_presetList.toBinary32() : m_presetList.toBinary26();
    return out;
}

QByteArray WeqMockDevice::activePresetMessage() const
{
    const Index active = activeIndex();
    QByteArray msg(6, '\0');
    // Mirrors what recall reads: 0x08 marks the six-byte form, 0x02 is up, and index and bank sit
    // in bytes 2 and 4. Index 5, up 0, bank 2 with the dirty mark set gives 0x09 here, then 5 and
    // 2.
    msg[1] = char(0x08 | (active.up ? 0x02 : 0) | (m_dirty ? 0x01 : 0));
    msg[2] = char(active.index);
    msg[4] = char(active.bank);
    return msg;
}

void WeqMockDevice::recall(const Ost::AbstractHeader &header, quint32 word)
{
    Index next;
    if (word & 0x04) {
        next = encoderPreset();
    } else {
        const QByteArray message = header.payload().mid(header.isBlockStart() ? 4 : 0);
        next = mockRecallIndex(word);
        // The six-byte form carries the bank, as the program's recall sends it.
        if (word & 0x0800) {
            if (message.size() < 6) {
                qCritical() << "Got broken (too small) msg of type" << header.messageType();
                // A short message falls back to the live slot and still goes through the lookup
                // below, so it succeeds when that slot holds an image.
                next = mockLiveSlot();
            } else {
                next.bank = quint8(message[4]);
            }
        }
    }
    const auto found = m_presets.constFind(next);
    if (found == m_presets.constEnd() || found->isEmpty())
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    // Decoded before the recall is reported, so an exception here leaves the active index, the
    // live slot and the dirty mark alone.
    std::unique_ptr<DPreset> live(binaryConverter()->importPreset(*found));
    reportPresetRecall(next, Index{0, 0, 0}, false);
    m_presets.insert(mockLiveSlot(), *found);
    m_livePreset = std::move(live);
    m_dirty = false;
}

void WeqMockDevice::erase()
{
    if (!m_livePreset)
        throw MockDeviceError(DeviceErrorCode::Internal);
    // The blank preset takes its description and type id from the live one, so a live preset is
    // required. The store is cleared after both conversions, which keeps the stored presets if one
    // throws. The encoder table is not touched.
    DPreset fresh(m_livePreset->description());
    fresh.setPresetTypeId(m_livePreset->presetTypeId());
    const QByteArray image = binaryConverter()->exportPreset(fresh);
    std::unique_ptr<DPreset> live(binaryConverter()->importPreset(image));
    m_presets.clear();
    m_presets.insert(mockLiveSlot(), image);
    m_livePreset = std::move(live);
    rebuildPresetList();
}

void WeqMockDevice::rebuildPresetList()
{
    QList<Index> keys = m_presets.keys();
    keys.removeAll(mockLiveSlot());
    sortPresetIndices(keys);
    const Ost::DeviceModelKey own = Ost::DeviceModelKey::fromDeviceData(m_deviceData, m_extensions);
    QByteArray records;
    for (const Index &key : keys) {
        const QByteArray &image = m_presets[key];
        const std::unique_ptr<DPreset> p(binaryConverter()->importPreset(image));
        const TreeItem *component = weqComponentItem(*p);
        if (!component)
            throw Ost::Exception(QStringLiteral("Stored preset without its component description."));
        const Ost::DeviceModelKey key2 = Ost::DeviceModelKey::fromTreeItem(component);
        QByteArray r(Ost::PresetInfoList::Record32Size, '\0');
        quint8 flags = key.up ? 1 : 0;
        if (key2.deviceTypeId != 0) {
            // 0x02 needs an equal key and component-idx 0; a different key or index gives 0x04. A
            // preset with type id 0 gets neither flag.
            if (key2 == own && component->childValue(QStringLiteral("component-idx")).toInt() == 0)
                flags |= 0x02;
            else
                flags |= 0x04;
        }
        r[0] = char(flags);
        r[1] = char(key.bank);
        r[2] = char(key.index);
        // The size takes bytes 5 to 8 and the name starts at 9. Replacing as many bytes as the
        // text has keeps the record length, and a shorter name stays zero-padded.
        qToLittleEndian<quint32>(quint32(image.size()), r.data() + 5);
        const TreeItem *name = p->findItem(TIAddr{"device", "name"});
        const QByteArray text =
            name ? name->value().toString().toLatin1().left(Ost::PresetInfoList::NameSize) : QByteArray();
        r.replace(9, text.size(), text);
        records += r;
    }
    Ost::PresetInfoList list;
    list.addFromBinary32(records, keys.size(), -1);
    m_presetList = list;
}

void WeqMockDevice::onLiveModeTimeout()
{
    endMockLiveMode(m_monitoringTimer);
}

void WeqMockDevice::sendMonitoringData()
{
    if (!isOnline() || !m_livePreset)
        return;
    const int n = m_livePreset->childCount(TIAddr{"device"}, QStringLiteral("output"));
    const auto draw = [] {
        g_weqLevelCounter = (g_weqLevelCounter + 1) % 11;
        return kWeqLevels[g_weqLevelCounter];
    };
    // The input draws first, then the outputs in order. One call takes n + 1 levels from the
    // shared counter, so devices monitored at the same time alter each other's sequence.
    const float input = draw();
    QVector<float> outputs(n);
    for (float &l : outputs)
        l = draw();
    const QVector<float> gains =
        mockFloatValues(*m_livePreset, TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "gain"}));
    const QList<TreeItem *> mutes =
        m_livePreset->findItems(TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "mute"}));
    // Gains and mutes are paired with outputs by position; a missing gain counts as 0 and a
    // missing mute as off. The factor turns decibels into amplitude: gain -20 gives exp(-2.3026),
    // about 0.1, and gain 0 leaves the level as drawn.
    for (int i = 0; i < n; ++i) {
        const bool muted = i < mutes.size() && mutes[i]->value().toBool();
        const float gain = i < gains.size() ? gains[i] : 0.0f;
        outputs[i] *= muted ? 0.0f : std::exp(gain * 0.115129255f);
    }
    // Six leading bytes and 16 zero bytes, then little-endian floats for the input and the
    // outputs: 42 bytes with four outputs.
    QByteArray msg(6, '\0');
    msg[0] = 1;
    msg[1] = 1;
    msg[2] = char(n);
    msg[3] = 1;
    msg[4] = 2;
    msg[5] = 16;
    msg += QByteArray(16, '\0');
    const auto appendFloat = [&msg](float f) {
        char b[4];
        qToLittleEndian<float>(f, b);
        msg.append(b, 4);
    };
    appendFloat(input);
    for (float l : outputs)
        appendFloat(l);
    Q_EMIT receivedMonitoringData(this, Ost::MonitoringData(msg), 0);
}

} // namespace Tav
