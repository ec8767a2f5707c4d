/*
 * Mirrors the resource record of settings block 0 and answers per-channel questions from it. Each
 * device-data change runs update, which decodes the record into eight words and reports a change
 * only when they differ; the queries then test one bit of the stored words without going back to
 * the device.
 */
#include "logic/devices/deviceresourcestate.h"

#include "core/device/devices/device.h"
#include "core/preset/tiaddr.h"
#include "core/preset/typelengthrecord.h"

#include <QDebug>
#include <QtEndian>

namespace Tav {

namespace {
constexpr int OutputWords = 4;
constexpr int WordsOffset = 2;
} // namespace

std::optional<ResourceWords> readResourceRecord(const QByteArray &block)
{
    const Ost::TypeLengthRecord record =
        Ost::scanTypeLengthRecord(block, DeviceResourceState::RecordTag, DeviceResourceState::RecordSize);
    if (!record.found)
        return std::nullopt;
    ResourceWords words;
    // Word i starts at byte 2 + 8 * i, so the last one, at 58, ends exactly with the 66-byte
    // record.
    for (int i = 0; i < int(words.size()); ++i)
        words[size_t(i)] = qFromLittleEndian<quint64>(record.bytes.constData() + WordsOffset + 8 * i);
    return words;
}

DeviceResourceState::DeviceResourceState(Ost::Device *device, QObject *parent)
    : QObject(parent), m_device(device)
{
    if (device)
        connect(device, &Ost::Device::deviceDataChanged, this, &DeviceResourceState::update);
    // A change reported from here reaches nobody, as no one can be connected yet; users read the
    // state once after construction.
    update();
}

void DeviceResourceState::update()
{
    if (!m_device)
        return;
    const Ost::DdeList blocks = m_device->deviceDataExtensions();
    const std::optional<ResourceWords> words = readResourceRecord(blocks.value(0));
    if (!words) {
        qWarning().noquote() << "Device" << m_device->toString() << "has no resource dde";
        return;
    }
    qDebug().noquote() << "Update ResourceState for" << m_device->toString() << "from dde";
    if (*words == m_words)
        return;
    m_words = *words;
    Q_EMIT changed();
}

bool DeviceResourceState::gainResource(const Ost::TIAddr &address) const
{
    return resource(address, Gain);
}

bool DeviceResourceState::delayResource(const Ost::TIAddr &address) const
{
    return resource(address, Delay);
}

bool DeviceResourceState::eqResource(const Ost::TIAddr &address) const
{
    return resource(address, Eq);
}

bool DeviceResourceState::resource(const Ost::TIAddr &address, Word word) const
{
    if (address.isEmpty())
        return false;
    const int channel = address.last().index;
    if (channel < 0 || channel >= ChannelCount)
        return false;
    // Inputs use words 0 to 3, outputs 4 to 7. EQ of output channel 5 is bit 5 of word 4 + 3 = 7.
    const int group = address.last().tag == QLatin1String("input") ? 0 : OutputWords;
    return (m_words[size_t(group + word)] >> channel) & 1u;
}

} // namespace Tav
