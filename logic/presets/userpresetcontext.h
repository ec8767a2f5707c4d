#pragma once

// The context of a user preset: the base preset it is interpreted against (owned, reachable under
// /context/base-preset) and the device model. GUI thread only.

#include "core/preset/presetcontext.h"

#include <memory>

namespace Ost {
class DPreset;
}

namespace Tav {

class UserPresetContext : public Ost::PresetContext
{
    Q_OBJECT

public:
    UserPresetContext();
    ~UserPresetContext() override;

    // Every address needs a base preset; without one the value is invalid and contains is false.
    QVariant value(const Ost::TIAddr &address) const override;
    bool contains(const Ost::TIAddr &address) const override;
    Ost::DeviceModelKey deviceModelKey() const override { return m_modelKey; }

    // Takes the preset (may be null), destroys the previous one, then announces both base-preset addresses.
    void setBasePreset(std::unique_ptr<Ost::DPreset> preset);
    Ost::DPreset *basePreset() const { return m_basePreset.get(); }
    void setModelKey(const Ost::DeviceModelKey &key);

private:
    std::unique_ptr<Ost::DPreset> m_basePreset;
    Ost::DeviceModelKey m_modelKey;
};

} // namespace Tav
