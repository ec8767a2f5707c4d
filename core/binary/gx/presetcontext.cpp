/*
 * Resolves /context addresses to one enum value in entryOf(), which value() and contains() share,
 * so both accept the same four addresses. Values come from the public fields at the time of the
 * call, so a later change to outDivision or adcInDbu shows in the next lookup.
 */
#include "core/binary/gx/presetcontext.h"

namespace GxBin {

namespace {

enum class Entry
{
    None,
    Characteristic,
    DeviceTypeId,
    OutDivision,
    AdcInDbu
};

Entry entryOf(const Ost::TIAddr &address)
{
    static const Ost::TIAddr characteristic{"context", "amplifier-characteristic"};
    static const Ost::TIAddr deviceTypeId{"context", "device-type-id"};
    static const Ost::TIAddr outDivision{"context", "out-division"};
    static const Ost::TIAddr adcInDbu{"context", "adc-in-dbu"};
    if (address == characteristic)
        return Entry::Characteristic;
    if (address == deviceTypeId)
        return Entry::DeviceTypeId;
    if (address == outDivision)
        return Entry::OutDivision;
    if (address == adcInDbu)
        return Entry::AdcInDbu;
    return Entry::None;
}

} // namespace

PresetContext::PresetContext(int characteristicId) : characteristic{characteristicId, 0} {}

QVariant PresetContext::value(const Ost::TIAddr &address) const
{
    switch (entryOf(address)) {
    case Entry::Characteristic:
        return QVariant::fromValue(static_cast<const Ost::AmplifierCharacteristic *>(&characteristic));
    case Entry::DeviceTypeId:
        return characteristic.deviceTypeId;
    case Entry::OutDivision:
        return QVariant::fromValue(outDivision);
    case Entry::AdcInDbu:
        // The default level is taken from a characteristic built with the same device type and 0,
        // so it does not depend on the second value held in characteristic.
        return adcInDbu ? *adcInDbu
                        : Ost::AmplifierCharacteristic{characteristic.deviceTypeId, 0}.defaultGainDb();
    case Entry::None:
        break;
    }
    return QVariant();
}

bool PresetContext::contains(const Ost::TIAddr &address) const
{
    // True even while outDivision is empty or adcInDbu unset; value() then gives an empty vector
    // or the default level.
    return entryOf(address) != Entry::None;
}

Ost::DeviceModelKey PresetContext::deviceModelKey() const
{
    return Ost::DeviceModelKey();
}

} // namespace GxBin
