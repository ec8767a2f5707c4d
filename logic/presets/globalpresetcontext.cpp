/*
 * Answers a preset's questions about its context for one device model key. The device type comes
 * straight from the key; levels are looked up in the hardware table first and fall back to the
 * amplifier characteristic of the type. setModelKey swaps the key and signals the two addresses
 * that contains() accepts, while amplifier references change without a signal.
 */
#include "logic/presets/globalpresetcontext.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/inputtype.h"

#include <mutex>

namespace Tav {

void registerContextValueTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Ost::inputtypeMetaTypeId();
        qRegisterMetaType<const Ost::AmplifierCharacteristic *>("const Ost::AmplifierCharacteristic*");
        qRegisterMetaType<Ost::DPreset *>("Ost::DPreset*");
    });
}

GlobalPresetContext::GlobalPresetContext(const Ost::HwParamsRepo *table) : m_table(table)
{
    registerContextValueTypes();
}

GlobalPresetContext::~GlobalPresetContext() = default;

namespace {

const Ost::TIAddr &deviceTypeIdAddress()
{
    static const Ost::TIAddr a{"context", "device-type-id"};
    return a;
}

const Ost::TIAddr &adcInDbuAddress()
{
    static const Ost::TIAddr a{"context", "adc-in-dbu"};
    return a;
}

} // namespace

bool GlobalPresetContext::contains(const Ost::TIAddr &address) const
{
    return address == deviceTypeIdAddress() || address == adcInDbuAddress();
}

QVariant GlobalPresetContext::value(const Ost::TIAddr &address) const
{
    if (address == deviceTypeIdAddress())
        return int(m_modelKey.deviceTypeId);
    const Ost::AmplifierCharacteristic fallback{m_modelKey.deviceTypeId, 0};
    if (address == adcInDbuAddress()) {
        const std::optional<double> level = m_table ? m_table->adcInDbu(m_modelKey) : std::nullopt;
        return level ? *level : fallback.defaultGainDb();
    }
    // Every address other than the two above is read as an amplifier reference, so an unknown one
    // yields a DAC level instead of an invalid value.
    const int ref = address.indexOf(QStringLiteral("amp-ref"));
    const int channel = address.indexOf(QStringLiteral("amp-channel"));
    const std::optional<Ost::AmpChannel> found =
        m_table ? m_table->ampChannel(m_modelKey, ref, channel) : std::nullopt;
    // The emptiness check comes first because last() must not be called on an empty list.
    if (!address.isEmpty() && address.last().tag == QLatin1String("extgain"))
        return found ? found->extGainDb : fallback.dacOutSecondValue(0);
    return found ? found->dacOutDbu : fallback.dacOutEntry(0);
}

void GlobalPresetContext::setModelKey(const Ost::DeviceModelKey &key)
{
    // Both comparisons need the old key and so come before the assignment; the signals come after
    // it, so a slot that calls value() already reads the new key.
    const bool typeChanged = key.deviceTypeId != m_modelKey.deviceTypeId;
    const bool keyChanged = !(key == m_modelKey);
    m_modelKey = key;
    if (typeChanged)
        Q_EMIT valueChanged(deviceTypeIdAddress());
    if (keyChanged)
        Q_EMIT valueChanged(adcInDbuAddress());
}

} // namespace Tav
