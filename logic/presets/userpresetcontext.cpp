/*
 * Answers the context addresses of a user preset from the base preset it owns and from the
 * device's model key. Values are worked out on each request and not cached, so the setters only
 * store their argument and announce the addresses that depend on it. Until a base preset is set,
 * no address has a value.
 */
#include "logic/presets/userpresetcontext.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/inputtype.h"
#include "logic/presets/globalpresetcontext.h"

namespace Tav {

namespace {

const Ost::TIAddr &inputTypesAddress()
{
    static const Ost::TIAddr a{"context", "input-types"};
    return a;
}

const Ost::TIAddr &basePresetAddress()
{
    static const Ost::TIAddr a{"context", "base-preset"};
    return a;
}

} // namespace

UserPresetContext::UserPresetContext()
{
    registerContextValueTypes();
}

UserPresetContext::~UserPresetContext() = default;

bool UserPresetContext::contains(const Ost::TIAddr &address) const
{
    if (!m_basePreset)
        return false;
    if (address == inputTypesAddress() || address == basePresetAddress())
        return true;
    // The first two elements are cut off and the rest is looked up in the base preset:
    // context/base-preset/device/gain asks it for device/gain.
    if (address.size() > 2 && address.startsWith(basePresetAddress()))
        return m_basePreset->contains(address.withoutFirst(2));
    return false;
}

QVariant UserPresetContext::value(const Ost::TIAddr &address) const
{
    if (!m_basePreset)
        return QVariant();
    if (address == inputTypesAddress()) {
        QVector<Ost::Inputtype> types;
        for (const QVariant &v : m_basePreset->valuesAt(
                 Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex{}, "inputtype"})))
            types << Ost::Inputtype(v.toInt());
        return QVariant::fromValue(types);
    }
    // Hands out a plain pointer that the context still owns; it is valid only until the next
    // setBasePreset.
    if (address == basePresetAddress())
        return QVariant::fromValue(m_basePreset.get());
    if (address == Ost::TIAddr{"context", "user-amp"})
        return Ost::AmplifierCharacteristic{m_modelKey.deviceTypeId, 0}.hasNoLoadTable();
    if (address.size() > 2 && address.startsWith(basePresetAddress()))
        return m_basePreset->value(address.withoutFirst(2));
    return QVariant();
}

void UserPresetContext::setBasePreset(std::unique_ptr<Ost::DPreset> preset)
{
    // The old preset is destroyed here, before the signals, so listeners that read again already
    // get the new one.
    m_basePreset = std::move(preset);
    Q_EMIT valueChanged(basePresetAddress());
    Q_EMIT valueChanged(inputTypesAddress());
}

void UserPresetContext::setModelKey(const Ost::DeviceModelKey &key)
{
    // An unchanged key sends no signal, which spares listeners a needless update.
    if (key == m_modelKey)
        return;
    m_modelKey = key;
    Q_EMIT valueChanged(Ost::TIAddr{"context", "user-amp"});
}

} // namespace Tav
