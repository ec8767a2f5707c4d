/*
 * Converts custom-controller values to and from little-endian byte messages. A full message is a
 * 16-bit word followed by one entry per value: type, flags, payload length, payload. Header and
 * payload are built separately when writing, so their lengths have to agree; reading checks the
 * length against the type and gives up the whole list at the first malformed entry. Gains, delays
 * and EQ fields are scaled by item types of a preset description taken from the repository. EQ
 * bands also travel as bare records without a header.
 */
#include "core/binary/cusconvalue.h"
#include "core/binary/binaryconverter.h"

#include "core/dsp/biquadrecord.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"

#include <QDebug>
#include <QtEndian>

#include <mutex>

namespace Ost {

namespace {

using GainPair = QPair<bool, double>;

// Turns a missing item type into an error, so callers can use the result without a null check.
const ItemProperties &cusConItemType(const PresetDescription &description, const QString &tag)
{
    const ItemProperties *p = description.itemProperties(tag);
    if (!p)
        throw PresetDescriptionError(
            QStringLiteral("Custom-control description has no item type \"%1\"").arg(tag));
    return *p;
}

// Goes through a byte buffer to put the low byte first on every host: 0xD400 is appended as 00 D4.
void appendLe16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

const uchar *cusConData(const QByteArray &bytes)
{
    return reinterpret_cast<const uchar *>(bytes.constData());
}

CusConEqBand eqBandFromRecord(const tBiquad &record, const PresetDescription &d)
{
    const EqBand band = decodeBiquadRecord(record, cusConItemType(d, QStringLiteral("frequency")),
                                           cusConItemType(d, QStringLiteral("quality")),
                                           cusConItemType(d, QStringLiteral("gain")));
    CusConEqBand b;
    b.frequency = band.first.frequency;
    b.eqType = band.first.type;
    b.quality = band.first.quality;
    b.gain = band.first.gain;
    b.active = band.second;
    return b;
}

// Reads count whole records from the front; the caller has checked the length.
CusConEqValue eqValueFromRecords(const QByteArray &bytes, int count, const PresetDescription &d)
{
    QVector<CusConEqBand> bands;
    bands.reserve(count);
    for (int i = 0; i < count; ++i)
        bands << eqBandFromRecord(tBiquad::read(bytes, i * tBiquad::size), d);
    return CusConEqValue(bands);
}

// Writes 12 bytes per band: quality in four, then flags, gain, frequency and a zero word in two
// each.
QByteArray eqRecords(const QVector<CusConEqBand> &bands, const PresetDescription &d)
{
    const ItemProperties &frequency = cusConItemType(d, QStringLiteral("frequency"));
    const ItemProperties &quality = cusConItemType(d, QStringLiteral("quality"));
    const ItemProperties &gain = cusConItemType(d, QStringLiteral("gain"));
    QByteArray out;
    out.reserve(bands.size() * tBiquad::size);
    for (const CusConEqBand &b : bands) {
        appendLe32(out, quint32(quality.binaryValue(b.quality)));
        // Bits 14 and 15 are set for every band, bit 12 is the active state, bits 8 to 11 hold the
        // type. Type 4 gives 0xD400 when active and 0xC400 when not.
        const quint16 flags = quint16((b.active ? 0xD000 : 0xC000) | ((b.eqType & 0xF) << 8));
        appendLe16(out, flags);
        appendLe16(out, quint16(gain.binaryValue(b.gain)));
        appendLe16(out, quint16(frequency.binaryValue(b.frequency)));
        appendLe16(out, 0);
    }
    return out;
}

// The bands a value message can carry.
QVector<CusConEqBand> transferableBands(const CusConEqValue &eq)
{
    if (eq.bands().size() <= BinaryConverter::MaxCusConEqBands)
        return eq.bands();
    // tlvHeader caps its length with the same limit; changing one without the other would make
    // header and payload disagree.
    qWarning() << "Custom-control EQ value of" << eq.bands().size() << "bands cut to"
               << BinaryConverter::MaxCusConEqBands;
    return eq.bands().mid(0, BinaryConverter::MaxCusConEqBands);
}

} // namespace

void registerCusConMetaTypes()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the lambda has finished, so none goes on with half
    // the types registered.
    std::call_once(once, [] {
        qRegisterMetaType<CusConEqValue>("Ost::CusConEqValue");
        qRegisterMetaType<CusConValue>("Ost::CusConValue");
        qRegisterMetaType<CusConValues>("Ost::CusConValues");
        qRegisterMetaType<GainPair>();
        // Qt takes a type's comparison once per process: these are the only registrations of these two
        // types, and the repository calls this function too, so a refusal here is someone else's.
        if (!QMetaType::registerEqualsComparator<CusConEqValue>())
            qFatal("Could not register the comparison of Ost::CusConEqValue");
        if (!QMetaType::registerComparators<GainPair>())
            qFatal("Failed to register comparators for CusConGainValue");
    });
}

// Gain, delay and EQ conversions fetch their description here and so register the meta types
// before they wrap a result in a QVariant. Mute values need no description and do not pass
// through.
const PresetDescription &BinaryConverter::cusConDescription(int presetTypeId) const
{
    registerCusConMetaTypes();
    const PresetDescription *d = m_repository->description(presetTypeId);
    if (!d)
        throw PresetDescriptionError(QStringLiteral("No description for PTI %1").arg(presetTypeId));
    return *d;
}

// Bit 0 is set in every message and bit 1 is the bypass of the whole set, so the word is 1 or 3.
// parseCusConValues refuses any other word.
QByteArray BinaryConverter::cusConValuesToBytes(const CusConValues &values) const
{
    QByteArray out;
    appendLe16(out, values.bypass ? 3 : 1);
    return out + cusConValueListToBytes(values.values);
}

QByteArray BinaryConverter::cusConValueListToBytes(const QVector<CusConValue> &list) const
{
    QByteArray out;
    for (const CusConValue &v : list) {
        QByteArray header = tlvHeader(v);
        // tlvHeader leaves the flags byte at zero; bit 0 takes the bypass of this one value.
        header[1] = char(v.bypass ? 1 : 0);
        out += header + cusConValueBytes(v);
    }
    return out;
}

// Derives the payload length from the type without building the payload, so each case must match
// what cusConValueBytes appends: a gain is one flag byte plus two gain bytes, hence 3. Other types
// announce an empty payload.
QByteArray BinaryConverter::tlvHeader(const CusConValue &value) const
{
    int length = 0;
    switch (value.type) {
    case CusConCtlType::Gain:
        length = 3;
        break;
    case CusConCtlType::Delay:
        length = 4;
        break;
    case CusConCtlType::Mute:
        length = 1;
        break;
    case CusConCtlType::EqParametric:
        // Two bands give 24. A variant without an EQ value yields an empty band list and thus
        // length 0.
        length = qMin(value.value.value<CusConEqValue>().bands().size(), MaxCusConEqBands) * tBiquad::size;
        break;
    default:
        break;
    }
    QByteArray out;
    out.append(char(quint8(value.type)));
    out.append('\0');
    // The length has a single byte, so the band limit must not exceed 21: 21 * 12 = 252 fits, 22 *
    // 12 = 264 would wrap.
    out.append(char(quint8(length)));
    return out;
}

// A variant that does not hold the expected content is written as a neutral value (0 dB unmuted,
// zero delay, not muted, no bands), so the payload still has the length the header announces.
QByteArray BinaryConverter::cusConValueBytes(const CusConValue &value) const
{
    QByteArray out;
    switch (value.type) {
    case CusConCtlType::Gain: {
        const PresetDescription &d = cusConDescription(CusConPresetTypeId);
        const GainPair gain =
            value.value.canConvert<GainPair>() ? value.value.value<GainPair>() : GainPair(false, 0.0);
        out.append(char(gain.first ? 1 : 0));
        appendLe16(out, quint16(cusConItemType(d, QStringLiteral("gain")).binaryValue(gain.second)));
        break;
    }
    case CusConCtlType::Delay: {
        const PresetDescription &d = cusConDescription(CusConPresetTypeId);
        bool ok = false;
        const double delay = value.value.toDouble(&ok);
        appendLe32(out, quint32(cusConItemType(d, QStringLiteral("delay192")).binaryValue(ok ? delay : 0.0)));
        break;
    }
    case CusConCtlType::Mute: {
        // The enum is taken as it is. Otherwise a variant that converts to an int from 0 to 255 is
        // used as the raw byte, while 256, -1 or unconvertible content becomes NotMuted.
        bool ok = value.value.userType() == qMetaTypeId<CusConMuteValue>();
        quint8 mute = ok ? quint8(value.value.value<CusConMuteValue>()) : 0;
        if (!ok) {
            const int n = value.value.toInt(&ok);
            mute = ok && n >= 0 && n <= 255 ? quint8(n) : quint8(CusConMuteValue::NotMuted);
        }
        out.append(char(mute));
        break;
    }
    case CusConCtlType::EqParametric: {
        const QVector<CusConEqBand> bands = transferableBands(value.value.value<CusConEqValue>());
        if (!bands.isEmpty())
            out = eqRecords(bands, cusConDescription(CusConPresetTypeId));
        break;
    }
    default:
        break;
    }
    return out;
}

std::optional<CusConValues> BinaryConverter::parseCusConValues(const QByteArray &bytes) const
{
    if (bytes.size() < 2)
        return std::nullopt;
    const quint16 w = qFromLittleEndian<quint16>(cusConData(bytes));
    // Bit 0 must be set and bits 2 to 15 clear: 1 and 3 pass, 0 and 5 are refused.
    if (!(w & 1) || (w & ~0x3))
        return std::nullopt;
    std::optional<QVector<CusConValue>> list = parseCusConValueList(bytes.mid(2));
    if (!list)
        return std::nullopt;
    CusConValues values;
    values.bypass = (w & 2) != 0;
    values.values = std::move(*list);
    return values;
}

std::optional<QVector<CusConValue>> BinaryConverter::parseCusConValueList(const QByteArray &bytes) const
{
    QVector<CusConValue> list;
    int pos = 0;
    // One or two bytes left at the end are too few for a header and are ignored; empty input gives
    // an empty list, not a failure.
    while (bytes.size() - pos >= 3) {
        const auto type = CusConCtlType(quint8(bytes.at(pos)));
        const quint8 flags = quint8(bytes.at(pos + 1));
        const int length = quint8(bytes.at(pos + 2));
        pos += 3;
        const int left = bytes.size() - pos;
        if (left < length) {
            qDebug() << "Received bogus length in TLV:" << length << ", but only" << left << "bytes left";
            return std::nullopt;
        }
        const QByteArray payload = bytes.mid(pos, length);
        // Moves on before the type is examined, so that the continue for unknown types lands on
        // the next header.
        pos += length;
        CusConValue value;
        value.type = type;
        value.bypass = (flags & 1) != 0;
        switch (type) {
        case CusConCtlType::Gain:
            if (length != 3) {
                qDebug() << "Unsupported gain format of" << length << "bytes";
                return std::nullopt;
            }
            break;
        case CusConCtlType::Delay:
            if (length != 4) {
                qDebug() << "Unsupported"
                         << "delay192"
                         << "format of" << length << "bytes";
                return std::nullopt;
            }
            break;
        case CusConCtlType::Mute:
            if (length != 1) {
                qDebug() << "Unsupported mute-format:" << length << "bytes";
                return std::nullopt;
            }
            break;
        case CusConCtlType::EqParametric:
            // Length 0 passes and gives an EQ value without bands.
            if (length % tBiquad::size != 0) {
                qDebug() << "Unsupported EQ format of" << length << "bytes";
                return std::nullopt;
            }
            break;
        default:
            // Unknown types are skipped whole; their value stays invalid.
            list << value;
            continue;
        }
        // parseCusConValue removes what it reads from its argument, so it gets a copy. It tests
        // just for a minimum length; the exact lengths are enforced by the switch above.
        QByteArray rest = payload;
        std::optional<QVariant> v = parseCusConValue(rest, type, CusConPresetTypeId);
        if (!v)
            return std::nullopt;
        value.value = *v;
        list << value;
    }
    return list;
}

// Takes one value off the front of bytes, so that values stored without headers can be read one
// after another. Too short input and other types return nullopt and leave bytes unchanged. EQ
// takes as many whole records as there are: of 30 bytes it reads 24 and leaves 6.
std::optional<QVariant> BinaryConverter::parseCusConValue(QByteArray &bytes, CusConCtlType type,
                                                          int presetTypeId) const
{
    switch (type) {
    case CusConCtlType::Gain: {
        if (bytes.size() < 3)
            return std::nullopt;
        const PresetDescription &d = cusConDescription(presetTypeId);
        const bool flag = bytes.at(0) != 0;
        const QVariant gain = cusConItemType(d, QStringLiteral("gain"))
                                  .variantFromBinaryValue(qFromLittleEndian<quint16>(cusConData(bytes) + 1));
        bytes.remove(0, 3);
        return QVariant::fromValue(GainPair(flag, gain.toDouble()));
    }
    case CusConCtlType::Delay: {
        if (bytes.size() < 4)
            return std::nullopt;
        const PresetDescription &d = cusConDescription(presetTypeId);
        const QVariant delay = cusConItemType(d, QStringLiteral("delay192"))
                                   .variantFromBinaryValue(qFromLittleEndian<qint32>(cusConData(bytes)));
        bytes.remove(0, 4);
        return delay;
    }
    case CusConCtlType::Mute: {
        if (bytes.isEmpty())
            return std::nullopt;
        const auto mute = CusConMuteValue(quint8(bytes.at(0)));
        bytes.remove(0, 1);
        return QVariant::fromValue(mute);
    }
    case CusConCtlType::EqParametric: {
        const int count = bytes.size() / tBiquad::size;
        const CusConEqValue eq = eqValueFromRecords(bytes, count, cusConDescription(presetTypeId));
        bytes.remove(0, count * tBiquad::size);
        return QVariant::fromValue(eq);
    }
    default:
        return std::nullopt;
    }
}

// Writes bare records with neither header nor count and without the band limit of a value message;
// whoever calls parseEqValues must know the count.
QByteArray BinaryConverter::eqValuesToBytes(const CusConEqValue &eqValue) const
{
    if (eqValue.bands().isEmpty())
        return {};
    return eqRecords(eqValue.bands(), cusConDescription(CusConPresetTypeId));
}

CusConEqValue BinaryConverter::parseEqValues(QByteArray &bytes, int count) const
{
    // Record by record: a short record throws SplitOffParseFailed(12, left) from the read.
    const CusConEqValue eq = eqValueFromRecords(bytes, qMax(count, 0), cusConDescription(CusConPresetTypeId));
    // Runs after all records are read, so a throw leaves bytes unchanged.
    bytes.remove(0, eq.bands().size() * tBiquad::size);
    return eq;
}

} // namespace Ost
