/*
 * Builds the V1 message for each device operation, without sending anything. An operation fills a
 * record through v1Record, and makeV1Command then sets the data length, picks the address and
 * wraps both into a DeviceCommand. forEachComponent does the same for every component in ascending
 * order. Arguments that V1 records have no use for are left unnamed and ignored.
 */
#include "core/device/protocol/v1devicecommandfactory.h"

#include "core/device/protocol/protocolversion.h"

namespace Ost {

namespace {

constexpr int V1DeviceDataEntrySize = 68;

enum V1Type : quint16
{
    V1FirmwareMode = 0x00,
    V1Preset = 0x01,
    V1DeviceData = 0x2D,
    V1PresetList = 0x2E,
    V1ActivePreset = 0x2F,
    V1Erase = 0x31,
    V1DeletePreset = 0x32,
    V1Pulse = 0x34
};

// Each call uses up a sequence number through makeV1Record, so build one record per operation and
// pass it on, instead of calling this once per component.
tV1Record v1Record(quint16 type, bool dataFollows, bool request, std::array<quint8, 4> parameters,
                   quint16 value = 0)
{
    tV1Record r = makeV1Record(type, dataFollows, request);
    r.parameters = parameters;
    r.value = value;
    return r;
}

} // namespace

V1DeviceCommandFactory::V1DeviceCommandFactory(int componentCount, const ConnectionInfo &connection)
    : m_componentCount(componentCount), m_connection(connection)
{
}

int V1DeviceCommandFactory::protocolVersion() const
{
    return V1;
}

DeviceCommand V1DeviceCommandFactory::makeV1Command(tV1Record record, const QByteArray &data,
                                                    quint8 component) const
{
    // A preset of 300 bytes sets value to 300. The field has 16 bits, so data must stay below
    // 65536 bytes. Without data the value passed in survives, which recallPreset, pulse and
    // switchToFirmwareUpdate depend on.
    if (!data.isEmpty())
        record.value = quint16(data.size());
    // This overrides the caller's choice for devices with fewer than two components, including the
    // 255 that recallPreset and pulse pass.
    const quint8 target = m_componentCount < 2 ? V1CommandHeader::WholeDevice : component;
    return DeviceCommand(m_connection, QSharedPointer<V1CommandHeader>::create(record, target), data);
}

QList<DeviceCommand> V1DeviceCommandFactory::forEachComponent(const tV1Record &record,
                                                              const QByteArray &data) const
{
    QList<DeviceCommand> commands;
    // A component count of zero gives an empty list, so nothing would be sent.
    for (int c = 0; c < m_componentCount; ++c)
        commands << makeV1Command(record, data, quint8(c));
    return commands;
}

QList<DeviceCommand> V1DeviceCommandFactory::retrievePreset(quint8 index, std::optional<quint8> component,
                                                            quint8)
{
    // The preset number travels in the fourth parameter, as in submitPreset, deletePreset and
    // recallPreset.
    const tV1Record r = v1Record(V1Preset, true, true, {{0x00, 0xFF, 0xFF, index}});
    if (component)
        return {makeV1Command(r, {}, *component)};
    return forEachComponent(r, {});
}

DeviceCommand V1DeviceCommandFactory::submitPreset(const Index &index, const QByteArray &preset,
                                                   quint8 component)
{
    return makeV1Command(v1Record(V1Preset, true, false, {{0x00, 0xFF, 0xFF, index.index}}), preset,
                         component);
}

DeviceCommand V1DeviceCommandFactory::deletePreset(const Index &index, quint8 component)
{
    return makeV1Command(v1Record(V1DeletePreset, false, false, {{0xFF, 0xFF, 0xFF, index.index}}), {},
                         component);
}

DeviceCommand V1DeviceCommandFactory::recallPreset(const Index &index, quint8 mode)
{
    // Only the lowest bit of mode is sent: 3 goes out as 1, and 2 as 0.
    return makeV1Command(
        v1Record(V1ActivePreset, false, false, {{0xFF, 0xFF, 0xFF, index.index}}, quint16(mode & 1u)), {},
        255);
}

QList<DeviceCommand> V1DeviceCommandFactory::submitDeviceData(const QByteArray &entry, const QByteArray &,
                                                              bool, quint8)
{
    // Brings the entry to exactly 68 bytes: one of 80 loses its last 12, and one of 60 gains 8
    // zero bytes. Cutting first keeps the padding size from going negative.
    QByteArray data = entry.left(V1DeviceDataEntrySize);
    data.append(QByteArray(V1DeviceDataEntrySize - data.size(), '\0'));
    return forEachComponent(
        v1Record(V1DeviceData, true, false, {{0xFF, 0xFF, 0xFF, 0xFF}}, V1DeviceDataEntrySize), data);
}

QList<DeviceCommand> V1DeviceCommandFactory::retrieveDeviceData()
{
    return {makeV1Command(v1Record(V1DeviceData, true, true, {{0xFF, 0xFF, 0xFF, 0xFF}}), {},
                          V1CommandHeader::WholeDevice)};
}

QList<DeviceCommand> V1DeviceCommandFactory::reorderPresets(const QByteArray &order, bool)
{
    // The value field is left to makeV1Command, which fills in the length of the order.
    return forEachComponent(v1Record(V1PresetList, true, false, {{0x01, 0xFF, 0xFF, 0xFF}}), order);
}

DeviceCommand V1DeviceCommandFactory::activePresetId()
{
    // Asks component 0 alone, as retrievePresetList does, so one answer stands for the whole
    // device.
    return makeV1Command(v1Record(V1ActivePreset, false, true, {{0xFF, 0xFF, 0xFF, 0xFF}}), {}, 0);
}

QList<DeviceCommand> V1DeviceCommandFactory::retrievePresetList(int)
{
    return {makeV1Command(v1Record(V1PresetList, true, true, {{0xFF, 0xFF, 0xFF, 0xFF}}), {}, 0)};
}

QList<DeviceCommand> V1DeviceCommandFactory::erase(int)
{
    const tV1Record r = v1Record(V1Erase, false, false, {{0xFF, 0xFF, 0xFF, 0xFF}});
    QList<DeviceCommand> commands;
    // Runs from the last component down to 0, unlike forEachComponent, and all commands share the
    // sequence number of r.
    for (int c = m_componentCount - 1; c >= 0; --c)
        commands << makeV1Command(r, {}, quint8(c));
    return commands;
}

DeviceCommand V1DeviceCommandFactory::pulse(quint16 timeoutMs, quint8 monitoringPeriod, bool)
{
    // The time-out occupies the value field and the monitoring period the first parameter. Passing
    // data here would overwrite the time-out.
    return makeV1Command(v1Record(V1Pulse, false, false, {{monitoringPeriod, 0x00, 0x00, 0x00}}, timeoutMs),
                         {}, 255);
}

DeviceCommand V1DeviceCommandFactory::switchToFirmwareUpdate(bool)
{
    // Being addressed to the whole device, this command goes out without a component prefix.
    return makeV1Command(
        v1Record(V1FirmwareMode, false, false, {{0xFF, 0xFF, 0xFF, 0xFF}}, V1FirmwareUpdateGuard), {},
        V1CommandHeader::WholeDevice);
}

} // namespace Ost
