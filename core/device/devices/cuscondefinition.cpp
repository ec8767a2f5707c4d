/*
 * Builds a CusCon definition out of a short list entry and the byte blocks of several devices, and
 * writes both forms back. The constructor supplies the id, name, display name and display block
 * size; mergeDeviceBytes then needs that size to find where the controls of a block end. The first
 * block merged into an empty definition sets the control list, and later ones are compared with it
 * by position and add their own connections. A mismatch clears the consistent flag, and some
 * mismatches also throw. Default values and value checks rely on the same control order.
 */
#include "core/device/devices/cuscondefinition.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/device.h"
#include "core/device/devices/livecmd.h"
#include "core/preset/exception.h"
#include "core/preset/tagcodes.h"

#include <QtEndian>

namespace Ost {

namespace {

// Text up to the first zero within the field.
QByteArray cusConText(const QByteArray &bytes, int offset, int size)
{
    const QByteArray field = bytes.mid(offset, size);
    const int zero = field.indexOf('\0');
    return zero < 0 ? field : field.left(zero);
}

// Gives exactly size bytes: "AB" in a field of 4 becomes A, B and two zeros. Longer text is cut
// and then has no closing zero, which cusConText accepts.
QByteArray cusConField(const QByteArray &text, int size)
{
    QByteArray f = text.left(size);
    f.append(QByteArray(size - f.size(), '\0'));
    return f;
}

// The bytes of a device, read from the front; short reads throw SplitOffParseFailed.
class CusConReader
{
public:
    explicit CusConReader(const QByteArray &bytes) : m_bytes(bytes) {}
    qint64 left() const { return qint64(m_bytes.size()) - m_pos; }
    QByteArray take(int n)
    {
        if (left() < n)
            throw SplitOffParseFailed(n, int(left()));
        const QByteArray b = m_bytes.mid(m_pos, n);
        m_pos += n;
        return b;
    }
    QByteArray rest() const { return m_bytes.mid(m_pos); }
    // Moves on without a length check, so n must not exceed left().
    void skip(int n) { m_pos += n; }

private:
    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray &m_bytes;
    int m_pos = 0;
};

TIAddr connectionAddress(const QByteArray &record)
{
    TIAddr addr = devicePath();
    // A record holds pairs of tag code and index with the deepest level first, so reading from the
    // last pair down rebuilds the path from the top. Pairs whose code gives no tag add no level.
    for (int level = CusConDefinition::AddressLevels - 1; level >= 0; --level) {
        const QString tag = tagForCode(quint8(record.at(2 * level)));
        if (!tag.isNull())
            addr.append(tag, quint8(record.at(2 * level + 1)));
    }
    return addr;
}

QByteArray connectionRecord(const TIAddr &addr)
{
    // The device element is not stored; connectionAddress() puts it back by starting from
    // devicePath().
    const TIAddr below = addr.withoutFirst();
    if (below.size() > CusConDefinition::AddressLevels)
        throw TreeExportFailure(
            QStringLiteral("CusCon connection address has more than %1 levels below the device: %2")
                .arg(CusConDefinition::AddressLevels)
                .arg(addr.toString()));
    // Levels that the address does not use stay zero.
    QByteArray record(CusConDefinition::ConnectionSize, '\0');
    for (int i = 0; i < below.size(); ++i) {
        // Reverses the order: with two levels, i = 0 takes element 1 into bytes 0 and 1, and i = 1
        // takes element 0 into bytes 2 and 3.
        const TIAddr::Element &e = below.at(below.size() - 1 - i);
        const quint8 code = tagCode(e.tag);
        if (code == 0)
            throw TreeExportFailure(
                QStringLiteral("CusCon connection address has a tag without code: %1").arg(addr.toString()));
        // The index gets a single byte; without this check 256 would be stored as 0 and point to
        // another channel.
        if (e.index < 0 || e.index > 255)
            throw TreeExportFailure(QStringLiteral("CusCon connection address has an index outside 0-255: %1")
                                        .arg(addr.toString()));
        record[2 * i] = char(code);
        record[2 * i + 1] = char(quint8(e.index));
    }
    return record;
}

} // namespace

// Counts the connections that match both the device's unique id and the full address, over this
// control only. A null device gives 0, and duplicates count separately.
int CusConCtlDefinition::countConnections(const Device *device, const TIAddr &addr) const
{
    if (!device)
        return 0;
    const quint32 uid = device->uniqueId();
    return int(std::count_if(connections.cbegin(), connections.cend(), [&](const CusConConnection &c) {
        return c.uniqueId == uid && c.address == addr;
    }));
}

CusConDefinition::CusConDefinition(const QByteArray &entry)
{
    // Padding a short entry with zeros makes the fixed offsets below readable; missing parts then
    // come out as 0 or empty text.
    const QByteArray e = cusConField(entry, ListEntrySize);
    id = quint8(e.at(0));
    name = cusConText(e, 7, NameSize);
    displayBlockSize = qFromLittleEndian<quint16>(e.constData() + 30);
    displayNameBytes = cusConText(e, HeaderRecordSize, DisplayNameSize);
}

void CusConDefinition::mergeDeviceBytes(quint32 uniqueId, const QByteArray &bytes,
                                        const BinaryConverter *converter)
{
    // Entered before parsing, so the device counts as involved even when its bytes turn out to be
    // bad and an exception leaves this function.
    devices.insert(uniqueId);
    // Must be taken before the loop, which itself appends controls. It tells a first block, which
    // may define controls, from a later one, which may only confirm them.
    const bool hadControls = !controls.isEmpty();
    // D comes from a device and may exceed what is left: signed arithmetic ends the loop instead of wrapping.
    const qint64 d = qint64(displayBlockSize);
    CusConReader in(bytes);
    int e = 0;
    // The last d bytes belong to the display block and are held back, so that its name is not
    // parsed as another control header.
    for (; in.left() - d >= CusConCtlDefinition::HeaderSize; ++e) {
        const QByteArray header = in.take(CusConCtlDefinition::HeaderSize);
        const QByteArray ctlName = cusConText(header, 0, CusConCtlDefinition::NameSize);
        const auto type = CusConCtlType(quint8(header.at(24)));
        const int k = quint8(header.at(25));
        const int nEqBands = quint8(header.at(26));
        if (e >= controls.size()) {
            if (hadControls) {
                consistent = false;
                break;
            }
            CusConCtlDefinition ctl;
            ctl.name = ctlName;
            ctl.type = type;
            controls << ctl;
        } else if (controls[e].name != ctlName || controls[e].type != type) {
            // The rest would be read against the wrong control: stop with this device's bytes.
            consistent = false;
            return;
        }
        // Taken after the append above, because growing the list may move its elements and leave
        // an earlier reference dangling.
        CusConCtlDefinition &ctl = controls[e];
        // The claimed connections must fit in front of the display block. This is checked before
        // the old ones are erased, so a false count leaves the control's connections as they were.
        if (in.left() - d < qint64(CusConDefinition::ConnectionSize) * k) {
            consistent = false;
            throw TreeImportFailure(
                QStringLiteral("Inconsistent CusCon definition: too many local connections claimed"));
        }
        // Merging the same device again replaces its connections instead of doubling them; those
        // of other devices stay.
        ctl.connections.erase(
            std::remove_if(ctl.connections.begin(), ctl.connections.end(),
                           [&](const CusConConnection &c) { return c.uniqueId == uniqueId; }),
            ctl.connections.end());
        for (int i = 0; i < k; ++i)
            ctl.connections << CusConConnection{uniqueId, connectionAddress(in.take(ConnectionSize))};
        if (type == CusConCtlType::EqParametric) {
            if (!converter)
                throw TreeImportFailure(QStringLiteral("No binary converter to read a CusCon EQ layout"));
            // The converter removes what it has parsed from rest, and the size difference moves
            // the reader on: 200 bytes before and 140 after means 60 to skip. The layout of the
            // device merged last is the one kept.
            QByteArray rest = in.rest();
            const int before = rest.size();
            ctl.eq = converter->parseEqValues(rest, nEqBands);
            in.skip(before - rest.size());
        } else if (nEqBands != 0) {
            consistent = false;
            throw TreeImportFailure(QStringLiteral("nEqBands == %1 for type %2: not understood")
                                        .arg(nEqBands)
                                        .arg(int(quint8(type))));
        }
    }
    // Catches a device that lists fewer controls than are known. The extra controls stay in the
    // list.
    if (e != controls.size())
        consistent = false;
    // After the last control the reader stands at the display block, whose name must equal the one
    // from the list entry byte for byte.
    const QByteArray received = cusConText(in.take(DisplayNameSize), 0, DisplayNameSize);
    if (received != displayNameBytes) {
        consistent = false;
        throw TreeImportFailure(QStringLiteral("Display name mismatch in CusConDefinition: %1 vs. %2")
                                    .arg(QString::fromLatin1(received), displayName()));
    }
    // A smaller display block carries no colour; displayColour then keeps its value. Otherwise the
    // first valid colour is adopted and later devices must agree with it.
    if (d >= WrittenDisplayBlockSize) {
        const QByteArray rgb = in.take(4);
        // QColor built from a QRgb ignores the alpha byte, so the top byte of the four has no
        // effect on the comparison.
        const QColor colour(QRgb(qFromLittleEndian<quint32>(rgb.constData())));
        if (displayColour.isValid() && displayColour != colour) {
            consistent = false;
            throw TreeImportFailure(QStringLiteral("Display colour mismatch in CusConDefinition: %1 vs. %2")
                                        .arg(colour.name(), displayColour.name()));
        }
        displayColour = colour;
    }
}

QByteArray CusConDefinition::serialize(quint32 uniqueId, const BinaryConverter *converter) const
{
    QByteArray out;
    // Controls without a connection on this device are written too, with a count of 0, since
    // merging compares the control lists of the devices by position.
    for (const CusConCtlDefinition &ctl : controls) {
        QByteArray addresses;
        int k = 0;
        for (const CusConConnection &c : ctl.connections)
            if (c.uniqueId == uniqueId) {
                addresses += connectionRecord(c.address);
                ++k;
            }
        // The count has one byte in the header; 256 would be written as 0 and the addresses behind
        // it read as further controls.
        if (k > 255)
            throw TreeExportFailure(
                QStringLiteral("CusCon control %1 has more than 255 connections on one device")
                    .arg(QString::fromLatin1(ctl.name)));
        QByteArray header = cusConField(ctl.name, CusConCtlDefinition::NameSize);
        header.append(char(quint8(ctl.type)));
        header.append(char(quint8(k)));
        // Types other than EqParametric must write 0, because mergeDeviceBytes refuses a band
        // count for them.
        header.append(char(quint8(ctl.type == CusConCtlType::EqParametric ? ctl.nEqBands() : 0)));
        header.append('\0');
        out += header + addresses;
        if (ctl.type == CusConCtlType::EqParametric) {
            if (!converter)
                throw TreeExportFailure(QStringLiteral("No binary converter to write a CusCon EQ layout"));
            out += converter->eqValuesToBytes(ctl.eq);
        }
    }
    out += cusConField(displayNameBytes, DisplayNameSize);
    char rgb[4];
    // Little-endian order puts blue first: 0xff102030 is written as 30 20 10 ff.
    qToLittleEndian<quint32>(quint32(displayColour.rgb()), rgb);
    out.append(rgb, 4);
    return out;
}

QByteArray CusConDefinition::listEntry() const
{
    // Byte 0 takes the id and bytes 1 to 6 stay zero, which places the name at offset 7, where the
    // constructor reads it.
    QByteArray r(7, '\0');
    r[0] = char(quint8(id));
    r += cusConField(name, NameSize);
    char size[2];
    // Announces the size that serialize() writes, name and colour included, and not the
    // displayBlockSize that was read, which may differ.
    qToLittleEndian<quint16>(WrittenDisplayBlockSize, size);
    r.append(size, 2);
    return r;
}

// Gives one value per control in control order, the pairing that matchesValues() checks.
CusConValues CusConDefinition::defaultValues() const
{
    CusConValues values;
    for (const CusConCtlDefinition &ctl : controls) {
        CusConValue v;
        v.type = ctl.type;
        switch (ctl.type) {
        case CusConCtlType::Gain:
            // Gain needs a pair of flag and number, so its neutral value is false with 0.0,
            // whereas Delay holds a plain double.
            v.value = QVariant::fromValue(QPair<bool, double>(false, 0.0));
            break;
        case CusConCtlType::Delay:
            v.value = 0.0;
            break;
        case CusConCtlType::Mute:
            v.value = QVariant::fromValue(CusConMuteValue::NoState);
            break;
        case CusConCtlType::EqParametric:
            v.value = QVariant::fromValue(ctl.eq);
            break;
        // Other types keep an unset value but still take their place in the list, so the later
        // indexes stay aligned.
        default:
            break;
        }
        values.values << v;
    }
    return values;
}

bool CusConDefinition::matchesValues(const CusConValues &values) const
{
    // Checked first, since the loop uses one index for both lists.
    if (values.values.size() != controls.size())
        return false;
    for (int i = 0; i < controls.size(); ++i) {
        const CusConCtlDefinition &ctl = controls.at(i);
        const CusConValue &v = values.values.at(i);
        if (v.type != ctl.type)
            return false;
        // The stored type is tested before value() is called, because QVariant returns a
        // default-constructed object on a mismatch. For other control types the payload is not
        // examined.
        if (ctl.type == CusConCtlType::EqParametric &&
            (v.value.userType() != qMetaTypeId<CusConEqValue>() ||
             v.value.value<CusConEqValue>().bands().size() != ctl.nEqBands()))
            return false;
    }
    return true;
}

bool CusConDefinition::hasMuteControl() const
{
    return std::any_of(controls.cbegin(), controls.cend(),
                       [](const CusConCtlDefinition &c) { return c.type == CusConCtlType::Mute; });
}

// Goes by the merged devices, not by connections: a device whose controls have none still counts.
bool CusConDefinition::involvesDevice(quint32 uniqueId) const
{
    return devices.count(uniqueId) != 0;
}

// Controls stay even when their last connection goes, so a later merge is still compared with the
// existing list. The consistent flag is not reset.
void CusConDefinition::removeDevice(quint32 uniqueId)
{
    devices.erase(uniqueId);
    for (CusConCtlDefinition &ctl : controls)
        ctl.connections.erase(
            std::remove_if(ctl.connections.begin(), ctl.connections.end(),
                           [&](const CusConConnection &c) { return c.uniqueId == uniqueId; }),
            ctl.connections.end());
}

QString CusConDefinition::toString() const
{
    return QStringLiteral("%1 (%2)").arg(displayName(), QString::fromLatin1(name));
}

} // namespace Ost
