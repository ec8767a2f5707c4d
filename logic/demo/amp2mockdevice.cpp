/*
 * Plays the part of an amplifier: it takes a command packet, reads or changes its own stores and
 * returns a header with block data. handlePacket splits the message and passes it on by type;
 * refusals are thrown as MockDeviceError. The current sound exists twice, as the image in the live
 * slot of m_presets and as the tree m_livePreset, and code that changes one has to bring the other
 * in line. After such a change updateOverflowRecord works out which inputs the controllers leave
 * with invalid values, while rebuildPresetList follows changes to the stored presets. A timer
 * sends made-up monitoring data.
 */
#include "logic/demo/amp2mockdevice.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/protocol/abstractheader.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "core/preset/typelengthrecord.h"
#include "logic/demo/mockcommon.h"
#include "logic/presets/presetidentifiers.h"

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

// A type number outside this list falls to the default case of handlePacket and is refused.
enum Amp2Msg
{
    Amp2LiveCmds = 1,
    Amp2DeviceData = 2,
    Amp2Lists = 3,
    Amp2ActivePreset = 4,
    Amp2DeletePreset = 5,
    Amp2Preset = 6,
    Amp2Erase = 7,
    Amp2LiveMode = 9,
    Amp2CusConDefinition = 13,
    Amp2CusConLiveCmd = 14,
    Amp2CusConMerge = 15,
    Amp2CusConValues = 16
};

// For lists and erasing, the mask matches the bits the handlers look at: 0x6A is 0x40 + 0x20 +
// 0x08 + 0x02, read in handlePacket and writePresetList. Types without an entry get 0.
quint8 amp2AllowedCrt(int type)
{
    switch (type) {
    case Amp2LiveCmds:
    case Amp2DeviceData:
    case Amp2DeletePreset:
    case Amp2Preset:
    case Amp2CusConValues:
        return 0x01;
    case Amp2Lists:
        return 0x6A; // bits 1, 3, 5, 6
    case Amp2ActivePreset:
        return 0x09;
    case Amp2Erase:
        return 0x07;
    case Amp2CusConLiveCmd:
        return 0x03;
    default:
        return 0;
    }
}

QByteArray amp2ExtensionBlock()
{
    // Records written into sized buffers, so that the compiler sees the bounds of every write.
    const QByteArray identity =
        mockIdentityRecord(QByteArrayLiteral("Virtual Device"), Ost::DeviceModelKey().firstModelId());
    // A record starts with its number and its total length, these two bytes included, and the rest
    // is zero. The 64-bit word at offset 2 is the one updateOverflowRecord later fills with a bit
    // per input.
    char overflow[66] = {5, 66};
    qToLittleEndian<quint64>(1, overflow + 2);
    char nine[10] = {9, 10};
    qToLittleEndian<quint32>(0x00025404, nine + 6);
    QByteArray block;
    block.reserve(int(identity.size() + sizeof overflow + sizeof nine));
    block.append(identity).append(overflow, sizeof overflow).append(nine, sizeof nine);
    return block;
}

// The password-lock record a program writes: the device reads at most 14 bytes of it.
QByteArray amp2PasswordTemplate()
{
    QByteArray r(14, '\0');
    r[0] = 10;
    r[1] = 14;
    return r;
}

// Text longer than the field is cut, and shorter text leaves the zeros behind it. The replaced
// part is as long as the text, so the record keeps its size: "Default" in a 16-byte field leaves
// nine zeros.
void amp2PutText(QByteArray &record, int offset, int width, const char *text)
{
    const QByteArray t = QByteArray(text).left(width);
    record.replace(offset, t.size(), t);
}

// A missing child counts as no failure.
bool amp2ChildFails(const TreeItem *item, const QString &tag)
{
    const TreeItem *c = item->findChild(tag);
    return c && !c->hasValidValue();
}

QString amp2BinaryText(quint8 flags)
{
    return QStringLiteral("0b%1").arg(flags, 0, 2);
}

void amp2AppendFloat(QByteArray &msg, float f)
{
    char b[4];
    qToLittleEndian<float>(f, b);
    msg.append(b, 4);
}

} // namespace

Amp2MockDevice::Amp2MockDevice(const Ost::DeviceData &deviceData, const Ost::DeviceConfigRepo *configRepo,
                               quint32 uniqueId, bool withDemoContent, QObject *parent)
    : MockDevice(configRepo, deviceData, parent), m_configRepo(configRepo), m_uniqueId(uniqueId),
      m_withDemoContent(withDemoContent), m_deviceData(deviceData),
      m_extensions(QVector<QByteArray>{amp2ExtensionBlock()}), m_liveTimeoutTimer(this),
      m_monitoringTimer(this), m_syncer(new Ost::PresetListSyncerAmp2(this))
{
    setPresetListSyncer(m_syncer);
    rebuildPresetList();
    m_liveTimeoutTimer.setSingleShot(true);
    connect(&m_liveTimeoutTimer, &QTimer::timeout, this, &Amp2MockDevice::onLiveModeTimeout);
    connect(&m_monitoringTimer, &QTimer::timeout, this, &Amp2MockDevice::sendMonitoringData);
}

Amp2MockDevice::~Amp2MockDevice() = default;

// The preset goes through its binary form, so the live tree is the one a read of those bytes gives
// and not a copy of the argument.
void Amp2MockDevice::setLivePreset(const DPreset &preset)
{
    replaceLiveImage(binaryConverter()->exportPreset(preset));
}

void Amp2MockDevice::reloadLivePreset()
{
    m_livePreset.reset(binaryConverter()->importPreset(m_presets.value(mockLiveSlot())));
}

// The import comes first: if it throws, the slot and the tree stay as they were.
void Amp2MockDevice::replaceLiveImage(const QByteArray &image)
{
    std::unique_ptr<DPreset> preset(binaryConverter()->importPreset(image));
    m_presets.insert(mockLiveSlot(), image);
    m_livePreset = std::move(preset);
    updateOverflowRecord();
}

// Reads and writes of one type share a case and are told apart by request. The header is placed in
// the response before the switch, and later changes to answer show in it too. Failed live commands
// are reported by the ERR flag, other refusals by a thrown error.
Amp2MockDevice::Response Amp2MockDevice::handlePacket(const Ost::DeviceCommand &cmd)
{
    const Ost::AbstractHeader &header = *cmd.header();
    qDebug().noquote() << "Amp2MockDevice received cmd:" << header.toString();
    const auto [word, type, request, payload, answer] =
        mockMessageFor(header, m_uniqueId, amp2AllowedCrt, true);
    const quint8 crt = quint8(word);
    Response response;
    response.header = answer;
    switch (type) {
    case Amp2LiveCmds:
        if (!applyLiveCmdGroup(payload))
            answer->setFlag(Ost::BasicHeader::ERR);
        break;
    case Amp2DeviceData:
        if (request)
            response.blockData = mockDeviceDataAnswer(m_deviceData, m_extensions);
        else
            writeDeviceData(payload);
        break;
    case Amp2Lists:
        // 0x22 asks for two lists at once and is refused; 0x02 gives the controllers, 0x20 the
        // xover presets, and neither bit the preset list.
        if (!request) {
            writePresetList(word, cmd.payload());
        } else if ((crt & 0x22) == 0x22) {
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        } else if (crt & 0x02) {
            response.blockData = mockCusConListAnswer(m_cusCons);
        } else if (crt & 0x20) {
            response.blockData = m_withDemoContent ? demoXoverPresetInfoList() : xoverPresetInfoList();
        } else {
            response.blockData = presetListAnswer(word);
        }
        break;
    case Amp2ActivePreset:
        if (request)
            setMockAnswerMessage(*answer, Amp2ActivePreset, activePresetMessage());
        else
            recall(header, word);
        break;
    case Amp2DeletePreset: {
        const Index key = mockStoredPresetIndex(word, Amp2DeletePreset);
        // The live slot holds the current sound, not a stored preset.
        if (key != mockLiveSlot())
            m_presets.remove(key);
        rebuildPresetList();
        break;
    }
    case Amp2Preset: {
        const Index key = mockStoredPresetIndex(word, Amp2Preset);
        // An index without a stored image gives an empty block, not an error.
        if (request)
            response.blockData = m_presets.value(key);
        else
            storePreset(key, cmd.payload());
        break;
    }
    case Amp2Erase:
        if (request)
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        eraseStores(word);
        break;
    case Amp2LiveMode:
        handleMockLiveMode(payload, m_liveTimeoutTimer, m_monitoringTimer);
        break;
    case Amp2CusConDefinition: {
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
    case Amp2CusConLiveCmd:
        // True leads to a new export of the tree, so the live slot follows it. The overflow record
        // is worked out again in both cases, as controller values count in it too.
        if (applyCusConLiveCommand(m_cusCons, payload, m_livePreset.get(), binaryConverter()))
            m_presets.insert(mockLiveSlot(), binaryConverter()->exportPreset(*m_livePreset));
        updateOverflowRecord();
        break;
    case Amp2CusConMerge: {
        if (!m_livePreset)
            throw MockDeviceError(DeviceErrorCode::Internal);
        QByteArray image;
        std::unique_ptr<DPreset> merged =
            mergeCusCon(m_cusCons, mockCusConReference(header), *m_livePreset, binaryConverter(), &image);
        // Image and tree are stored together once the merge has returned, so the slot and the tree
        // keep describing the same preset.
        m_presets.insert(mockLiveSlot(), image);
        m_livePreset = std::move(merged);
        updateOverflowRecord();
        break;
    }
    case Amp2CusConValues: {
        const QByteArray reference = mockCusConReference(header);
        if (request) {
            response.blockData =
                binaryConverter()->cusConValuesToBytes(findMockCusCon(m_cusCons, reference)->values);
        } else {
            receiveCusConValues(m_cusCons, readMockName(reference.constData()), cmd.payload(),
                                binaryConverter());
            updateOverflowRecord();
        }
        break;
    }
    default:
        refuseMockCommand(type);
    }
    return response;
}

// Commands take effect one after another and the first failure stops the rest. If the third of
// four fails, two stay applied and are in the live slot's image, the answer carries ERR, and
// m_modified keeps its old value.
bool Amp2MockDevice::applyLiveCmdGroup(const QByteArray &payload)
{
    const Ost::LiveCmdGroup group = Ost::LiveCmdGroup::fromBytes(payload);
    // A malformed message (a text running past its end) applies nothing.
    if (group.isEmpty() && payload.size() >= Ost::LiveCmd::RecordSize)
        return false;
    if (!m_livePreset)
        throw MockDeviceError(DeviceErrorCode::Internal);
    bool ok = true;
    for (const Ost::LiveCmd &cmd : group) {
        const TIAddr addr = Ost::LiveCmd::address(cmd);
        // A tag with child rules names a node rather than a value: 1 adds it under its parent, 0
        // removes it, and a larger number is refused. The parent decides through canAddChild and
        // canRemoveChild; its refusal, or a missing node, ends the group.
        const Ost::ItemProperties *type =
            addr.isEmpty() ? nullptr : m_livePreset->description()->itemProperties(addr.last().tag);
        if (type && !type->childRules().empty()) {
            TreeItem *parent = m_livePreset->findItem(addr.parent());
            TreeItem *child = m_livePreset->findItem(addr);
            if (cmd.value() == 1 && parent && parent->canAddChild(addr.last().tag)) {
                parent->addChild(addr.last().tag);
            } else if (cmd.value() == 0 && parent && child && parent->canRemoveChild(addr.last().tag)) {
                parent->removeChild(child);
            } else if (cmd.value() > 1) {
                qWarning().noquote() << "Unsupported value" << cmd.value() << "for addr" << addr.toString();
                ok = false;
            } else {
                qWarning().noquote() << "Ignoring cmd for addr" << addr.toString();
                ok = false;
            }
        } else {
            TreeItem *item = addr.isEmpty() ? nullptr : m_livePreset->findItem(addr);
            if (!item) {
                qWarning().noquote() << "Ignoring cmd for addr" << addr.toString();
                ok = false;
            } else if (cmd.crtFlags() & Ost::LiveCmd::TextFollows) {
                QByteArray text = cmd.payload();
                const int nul = text.indexOf('\0');
                if (nul >= 0)
                    text.truncate(nul);
                item->setValue(QString::fromLatin1(text));
            } else {
                item->setBinaryValue(int(cmd.value()));
            }
        }
        if (!ok)
            break;
        // Exported after every command that worked, so the slot matches the tree even if the next
        // one fails.
        m_presets.insert(mockLiveSlot(), binaryConverter()->exportPreset(*m_livePreset));
    }
    // Also after a failure: the record describes the commands that stay applied.
    updateOverflowRecord();
    if (ok)
        m_modified = true;
    return ok;
}

void Amp2MockDevice::writeDeviceData(const QByteArray &payload)
{
    // Bit 0 of the first byte selects the form: clear for a whole entry after the two-byte word,
    // set for extension records. A payload of 69 bytes is one short of 2 + 68 and is refused
    // before anything changes.
    if (!(quint8(payload[0]) & 1)) {
        // A whole entry: the word and its 68 bytes.
        if (payload.size() < 2 + Ost::DeviceData::EntrySize)
            throw MockDeviceError(DeviceErrorCode::BadRequest);
        qDebug() << "Mock -> device data";
        m_deviceData = Ost::DeviceData::fromEntries({payload.mid(2, Ost::DeviceData::EntrySize)});
    } else {
        writeDeviceDataExtensions(payload.mid(2));
    }
    Q_EMIT deviceDataChanged(this);
}

// The identity and the lock record are handled independently, so a write may carry either or both;
// an empty result skips that part.
void Amp2MockDevice::writeDeviceDataExtensions(const QByteArray &written)
{
    const QByteArray identity = writtenExtensionRecord(written, mockStoredRecord(m_extensions.first(), 4));
    if (!identity.isEmpty()) {
        QByteArray name = identity.mid(2, 24);
        const int nul = name.indexOf('\0');
        if (nul >= 0)
            name.truncate(nul);
        qDebug().noquote() << "Mock -> modelName:" << QString::fromLatin1(name)
                           << "modelId:" << qFromLittleEndian<quint16>(identity.constData() + 26);
        Ost::replaceExtensionRecord(m_extensions.first(), identity);
    }
    const QByteArray lock = writtenExtensionRecord(written, amp2PasswordTemplate());
    if (!lock.isEmpty()) {
        // The low two bits say which protection is written, the next two give its new state. 0x05
        // turns the first on and stores the hash, 0x01 turns it off and clears the hash, and 0x0A
        // turns on the second and leaves the hash alone.
        const quint8 flags = quint8(lock[2]);
        if (flags & 0x01) {
            m_passwordHash = (flags & 0x04) ? lock.mid(6, 8) : QByteArray();
            m_deviceData.setProtectionFlag(1, flags & 0x04);
        }
        if (flags & 0x02)
            m_deviceData.setProtectionFlag(2, flags & 0x08);
        // The hash itself never reaches the log.
        qDebug().noquote() << "Mock -> setPw. flags:" << amp2BinaryText(flags);
    }
}

// Takes over the current index as the last step, so a block refused midway changes nothing. With
// crt 0x48 and two entries it uses 4 + 2 + 2 * 42 = 90 bytes; bytes behind them are ignored.
void Amp2MockDevice::writePresetList(quint32 word, const QByteArray &block)
{
    const quint8 crt = quint8(word);
    if (!(crt & 0x08)) {
        qWarning() << "Preset reordering not implemented.";
        throw MockDeviceError(DeviceErrorCode::Internal);
    }
    int pos = 0;
    // The block is read through this alone, so a count larger than the block can hold throws
    // instead of yielding short entries.
    const auto take = [&](int n) {
        if (block.size() - pos < n)
            throw Ost::SplitOffParseFailed(n, block.size() - pos);
        const QByteArray part = block.mid(pos, n);
        pos += n;
        return part;
    };
    quint8 current = m_currentIndex;
    if (crt & 0x40)
        current = quint8(take(4)[1]);
    qDebug() << "Parsing brand map:";
    const QByteArray head = take(2);
    if (quint8(head[0]) != 1)
        throw MockDeviceError(DeviceErrorCode::BadRequest);
    const int count = quint8(head[1]);
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray entry = take(42);
        // The key needs a zero byte within its ten bytes, so nine characters are the limit; the
        // name may fill its 32.
        const int keyEnd = entry.left(10).indexOf('\0');
        if (keyEnd < 0)
            throw Ost::TreeImportFailure(QStringLiteral("Name misses 0 termination"));
        QByteArray name = entry.mid(10, 32);
        const int nameEnd = name.indexOf('\0');
        if (nameEnd >= 0)
            name.truncate(nameEnd);
        entries.append({entry.left(keyEnd), name});
    }
    // Checked whole before anything changes; the brand map itself is not kept.
    for (int i = 0; i < entries.size(); ++i)
        qDebug().noquote() << "| Entry #" << i << QString::fromLatin1(entries[i].first) << "->"
                           << QString::fromLatin1(entries[i].second);
    m_currentIndex = current;
}

// The second byte of the word selects the form: bit 0 takes toBinary32 over toBinary26, bit 1 puts
// the current index in front. The first byte of the answer reports the choice, so form 3 gives
// 0x10 + 0x40 = 0x50.
QByteArray Amp2MockDevice::presetListAnswer(quint32 word) const
{
    const quint8 form = quint8(word >> 8);
    QByteArray out(4, '\0');
    out[0] = char(((form & 1) ? 0x10 : 0) | ((form & 2) ? 0x40 : 0));
    out[2] = char(0xFF);
    if (form & 2) {
        QByteArray current(4, '\0');
        current[0] = 4;
        current[1] = char(m_currentIndex);
        out += current;
    }
    out += (form & 1) ? m_presetList.toBinary32() : m_presetList.toBinary26();
    return out;
}

// The live slot stands in while the syncer has no active index.
Amp2MockDevice::Index Amp2MockDevice::currentIndex() const
{
    const std::optional<Index> active = m_syncer->activeIndex();
    return active ? *active : mockLiveSlot();
}

// Uses the layout that recall reads: up in bit 1 of byte 1, index in byte 2, bank in byte 4. For a
// modified preset with up set, byte 1 is 0x08 | 0x01 | 0x02 = 0x0B.
QByteArray Amp2MockDevice::activePresetMessage() const
{
    const Index current = currentIndex();
    QByteArray msg(6, '\0');
    msg[1] = char(0x08 | (m_modified ? 0x01 : 0) | (current.up ? 0x02 : 0));
    msg[2] = char(current.index);
    msg[4] = char(current.bank);
    return msg;
}

// Makes a stored image the current sound. The image is found and imported before anything is
// reported or stored, so an index without an image or a failing import leaves the device
// unchanged.
void Amp2MockDevice::recall(const Ost::AbstractHeader &header, quint32 word)
{
    const QByteArray message = header.payload().mid(header.isBlockStart() ? 4 : 0);
    const quint8 crt = quint8(word);
    Index index;
    // Bit 0x0800 of the word announces the longer form with a bank; without it the bank is 0. A
    // message shorter than its form recalls the live slot.
    const int needed = (word & 0x0800) ? 6 : 4;
    if (message.size() < needed) {
        qCritical() << "Got broken (too small) msg of type" << header.messageType();
        index = mockLiveSlot();
    } else {
        index.index = quint8(message[2]);
        index.up = quint8((quint8(message[1]) >> 1) & 1);
        index.bank = needed == 6 ? quint8(message[4]) : 0;
    }
    // An index without an image changes nothing, the syncer included.
    const auto found = m_presets.constFind(index);
    if (found == m_presets.constEnd() || found->isEmpty())
        throw MockDeviceError(DeviceErrorCode::UnknownResource);
    // A copy, because the insert below may invalidate the iterator.
    const QByteArray image = *found;
    std::unique_ptr<DPreset> preset(binaryConverter()->importPreset(image));
    // With bit 0x08 the modified mark survives the recall; without it the mark is reported as
    // false and cleared.
    const bool keep = crt & 0x08;
    reportPresetRecall(index, Index{0, 0, 0}, keep && m_modified);
    m_presets.insert(mockLiveSlot(), image);
    m_livePreset = std::move(preset);
    updateOverflowRecord();
    if (!keep)
        m_modified = false;
}

// Storing into the live slot also replaces the current sound, and the tree imported for the check
// is then put to use; for other slots it is dropped.
void Amp2MockDevice::storePreset(const Index &key, const QByteArray &image)
{
    // An image the device could not read again is refused (INTERNAL) before it reaches the store.
    std::unique_ptr<DPreset> preset(binaryConverter()->importPreset(image));
    m_presets.insert(key, image);
    rebuildPresetList();
    if (key == mockLiveSlot()) {
        m_livePreset = std::move(preset);
        updateOverflowRecord();
    }
}

// One branch runs per command, tested in the order 0x01, 0x04, 0x02, so 0x03 erases the factory
// banks and nothing more. With none of these bits set, presets and controllers are both cleared
// and the live preset is reset.
void Amp2MockDevice::eraseStores(quint32 word)
{
    const quint8 crt = quint8(word);
    if (crt & 0x01) {
        qDebug() << "Erasing Factory Preset Libs...";
        m_currentIndex = 255;
        // Banks 16 to 31 are erased, both ends included. erase returns the next position, so the
        // iterator is advanced by hand only when an entry stays.
        for (auto it = m_presets.begin(); it != m_presets.end();) {
            if (it.key().bank >= 16 && it.key().bank <= 31)
                it = m_presets.erase(it);
            else
                ++it;
        }
        rebuildPresetList();
    } else if (crt & 0x04) {
        qDebug() << "Erasing CusCons...";
        m_cusCons.clear();
        updateOverflowRecord();
    } else if (crt & 0x02) {
        resetLivePreset();
    } else {
        // Clearing the presets takes the live slot along, and resetLivePreset fills it again. The
        // controllers go before that, so the overflow record worked out there no longer counts
        // them.
        m_presets.clear();
        m_cusCons.clear();
        resetLivePreset();
        rebuildPresetList();
    }
}

// Needs a live preset, because the fresh one is made from its description and type.
void Amp2MockDevice::resetLivePreset()
{
    qDebug() << "Resetting live preset...";
    if (!m_livePreset)
        throw MockDeviceError(DeviceErrorCode::Internal);
    DPreset fresh(m_livePreset->description());
    fresh.setPresetTypeId(m_livePreset->presetTypeId());
    replaceLiveImage(binaryConverter()->exportPreset(fresh));
}

// Lists the presets with up set, the live slot excluded, sorted by index. Equal indexes, as with
// the same index in two banks, keep the order of the store because the sort is stable.
void Amp2MockDevice::rebuildPresetList()
{
    QList<Index> keys;
    for (auto it = m_presets.constBegin(); it != m_presets.constEnd(); ++it) {
        if (it.key() != mockLiveSlot() && it.key().up)
            keys << it.key();
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Index &a, const Index &b) { return a.index < b.index; });
    QByteArray records;
    for (const Index &key : keys) {
        const QByteArray &image = m_presets[key];
        // Zero-filled, so a preset that cannot be read still has its record, with bank, index and
        // size but an empty name.
        QByteArray r(Ost::PresetInfoList::Record32Size, '\0');
        r[0] = 1;
        r[1] = char(key.bank);
        r[2] = char(key.index);
        qToLittleEndian<quint32>(quint32(image.size()), r.data() + 5);
        try {
            const std::unique_ptr<DPreset> p(binaryConverter()->importPreset(image));
            const TreeItem *name = p->findItem(TIAddr{"device", "name"});
            const QByteArray text =
                name ? name->value().toString().toLatin1().left(Ost::PresetInfoList::NameSize) : QByteArray();
            r.replace(9, text.size(), text);
        } catch (const Ost::Exception &e) {
            qDebug() << "Mock: stored preset not readable:" << key << e.what();
        }
        records += r;
    }
    Ost::PresetInfoList list;
    list.addFromBinary32(records, keys.size(), -1);
    m_presetList = list;
}

// Returns a fixed list that does not depend on m_presets. A record has a fixed part and four bytes
// per category, with their number in byte 2: the second entry has two categories and is eight
// bytes longer than the fixed part.
QByteArray Amp2MockDevice::demoXoverPresetInfoList()
{
    struct Demo
    {
        quint16 low, high;
        const char *line, *lineName, *component, *componentName, *preset, *presetName;
        QVector<quint32> categories;
    };
    const Demo demos[] = {
        {100, 20000, "mock.sys1", "Mock Line", "fs1", "Small Speaker", "default", "Default", {8}},
        {100, 20000, "mock.sys1", "Mock Line", "2way", "2Way Speaker", "default", "Default", {4, 7}},
        {200, 18000, "mock.sys2", "Demo Line", "fs3", "Very Big Speaker", "default", "Default", {8}},
        {50, 20000, "mock.sys3", "Crazy Line", "fm", "Funky Monkey", "default", "Default", {3, 5, 7}},
        {50, 20000, "mock.sys3", "Crazy Line", "bb", "Bassy Bear", "default", "Default", {1}},
        {50, 20000, "mock.sys3", "Crazy Line", "bb", "Bassy Bear", "ebp", "Extra Bass++", {1}},
    };
    QByteArray out(4, '\0');
    int index = 0;
    for (const Demo &d : demos) {
        QByteArray r(speakerMetaRecordSize, '\0');
        r[1] = char(index++);
        r[2] = char(d.categories.size());
        qToLittleEndian<quint16>(d.low, r.data() + 4);
        qToLittleEndian<quint16>(d.high, r.data() + 6);
        amp2PutText(r, 8, 16, d.line);
        amp2PutText(r, 24, 24, d.lineName);
        amp2PutText(r, 48, 16, d.component);
        amp2PutText(r, 64, 24, d.componentName);
        amp2PutText(r, 88, 16, d.preset);
        amp2PutText(r, 104, 24, d.presetName);
        for (quint32 c : d.categories) {
            char b[4];
            qToLittleEndian<quint32>(c, b);
            r.append(b, 4);
        }
        out += r;
    }
    return out;
}

// Covers the presets without up, which rebuildPresetList leaves out. Their images are imported to
// learn the type; type 4000 is packed into the answer, others are logged and passed over.
QByteArray Amp2MockDevice::xoverPresetInfoList() const
{
    QByteArray out(4, '\0');
    for (auto it = m_presets.constBegin(); it != m_presets.constEnd(); ++it) {
        if (it.key().up)
            continue;
        const std::unique_ptr<DPreset> p(binaryConverter()->importPreset(it.value()));
        if (p->presetTypeId() == 4000) {
            QByteArray key(3, '\0');
            key[0] = char(it.key().index);
            key[1] = char(it.key().up);
            key[2] = char(it.key().bank);
            out += packSpeakerChannelCategories(*p, key);
        } else {
            qDebug().nospace() << "Ignoring preset type PTI" << p->presetTypeId() << " @ " << it.key();
        }
    }
    return out;
}

// Applies the controllers to a clone, one on top of another, and then looks for inputs whose gain
// or delay is no longer valid, so the live preset itself stays untouched. Without a live preset
// the old record stays and no signal is sent.
void Amp2MockDevice::updateOverflowRecord()
{
    if (!m_livePreset)
        return;
    const std::unique_ptr<DPreset> clone(m_livePreset->clone());
    quint8 eqFailures = 0;
    for (const MockCusConEntry &e : m_cusCons)
        eqFailures |= applyCusConToPreset(e.definition, e.values, *clone);
    quint64 present = 0, gain = 0, delay = 0;
    const QList<TreeItem *> inputs =
        clone->findItems(TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}}));
    // One bit per input in list order, 64 at most as the masks have 64 bits. Three inputs with an
    // invalid gain on the second give present = 7 and gain = 2.
    for (int i = 0; i < inputs.size() && i < 64; ++i) {
        const quint64 bit = quint64(1) << i;
        present |= bit;
        if (amp2ChildFails(inputs[i], QStringLiteral("gain")))
            gain |= bit;
        if (amp2ChildFails(inputs[i], QStringLiteral("delay192")))
            delay |= bit;
    }
    // Four little-endian words follow at offsets 2, 10, 18 and 26; the bytes from 34 on stay zero.
    char record[66] = {5, 66};
    qToLittleEndian<quint64>(present, record + 2);
    qToLittleEndian<quint64>(gain, record + 10);
    qToLittleEndian<quint64>(delay, record + 18);
    qToLittleEndian<quint64>(eqFailures, record + 26);
    Ost::replaceExtensionRecord(m_extensions.first(), QByteArray(record, sizeof record));
    Q_EMIT deviceDataChanged(this);
}

void Amp2MockDevice::onLiveModeTimeout()
{
    endMockLiveMode(m_monitoringTimer);
}

// Builds one message of 8 + 32 + 20 + 48 + 16 + 48 = 172 bytes: the start, two items, twelve input
// levels, four output levels and twelve bytes more per output. Offline nothing is sent, but the
// timer is not stopped here.
void Amp2MockDevice::sendMonitoringData()
{
    if (!isOnline())
        return;
    float in[12];
    float out[4];
    for (float &l : in)
        l = mockLevel();
    for (float &l : out)
        l = mockLevel();
    QByteArray msg = QByteArray::fromHex("010c0402"
                                         "0720"
                                         "0614");
    QByteArray item7(32, '\0');
    qToLittleEndian<quint32>(7, item7.data());
    qToLittleEndian<quint16>(4500, item7.data() + 4);
    qToLittleEndian<quint16>(4500, item7.data() + 6);
    for (int i = 0; i < 4; ++i) {
        qToLittleEndian<quint16>(224, item7.data() + 8 + 2 * i);
        item7[16 + i] = 42;
    }
    msg += item7;
    QByteArray item6(20, '\0');
    // One bit per input: a size above 1e-5 counts as signal, a level above 0.99 as clipping. A
    // level of 0.995 on input 2 sets 0x04 in both masks.
    quint32 signal = 0, clip = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::fabs(in[i]) > 1e-5f)
            signal |= 1u << i;
        if (in[i] > 0.99f)
            clip |= 1u << i;
    }
    qToLittleEndian<quint32>(signal, item6.data());
    qToLittleEndian<quint32>(clip, item6.data() + 4);
    // Eight of the twelve inputs get a type byte, at offsets 8 to 15. It stays 16 without a live
    // preset, without the item, or when the conversion to a binary value throws.
    for (int i = 0; i < 8; ++i) {
        const TreeItem *type =
            m_livePreset ? m_livePreset->findItem(TIAddr{"device", "input", i, "inputtype"}) : nullptr;
        quint8 value = 16;
        if (type) {
            try {
                value = quint8(type->itemProperties()->binaryValue(type->value()));
            } catch (const Ost::Exception &) {
                value = 16;
            }
        }
        item6[8 + i] = char(value);
    }
    msg += item6;
    for (float l : in)
        amp2AppendFloat(msg, l);
    for (float l : out)
        amp2AppendFloat(msg, l);
    // Twelve bytes per output: two floats, one byte and three zeros. A level of 1.25 gives the
    // factor 1 / 1.25 = 0.8, while levels up to 1 give 1; the byte for a level of 0.5 is 25 + 100
    // = 125.
    for (float l : out) {
        amp2AppendFloat(msg, l > 1.0f ? 1.0f / l : 1.0f);
        amp2AppendFloat(msg, 1.0f);
        msg.append(char(quint8(int(l * 50.0f) + 100)));
        msg.append(QByteArray(3, '\0'));
    }
    Q_EMIT receivedMonitoringData(this, Ost::MonitoringData(msg), 0);
}

} // namespace Tav
