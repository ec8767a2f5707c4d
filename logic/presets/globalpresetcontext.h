#pragma once

// The context of a preset that belongs to one device model: the device type and the analogue reference levels
// of the model from the hardware-parameter table, with the amplifier table's values of the device type as
// fallback. GUI thread only.

#include "core/preset/presetcontext.h"

namespace Ost {
class HwParamsRepo;
}

namespace Tav {

class GlobalPresetContext : public Ost::PresetContext
{
    Q_OBJECT

public:
    // The table (may be null: every look-up falls back) must outlive the context.
    explicit GlobalPresetContext(const Ost::HwParamsRepo *table);
    ~GlobalPresetContext() override;

    QVariant value(const Ost::TIAddr &address) const override;
    // Only /context/device-type-id and /context/adc-in-dbu; the amplifier references are answered unasked.
    bool contains(const Ost::TIAddr &address) const override;
    Ost::DeviceModelKey deviceModelKey() const override { return m_modelKey; }

    // Stores the key; announces the device type when it changed, then the ADC level when the key changed.
    void setModelKey(const Ost::DeviceModelKey &key);

private:
    const Ost::HwParamsRepo *m_table;
    Ost::DeviceModelKey m_modelKey;
};

// Registers the value types of the /context vocabulary once ("QList<Ost::Inputtype>",
// "QVector<Ost::Inputtype>", "const Ost::AmplifierCharacteristic*", "Ost::DPreset*").
void registerContextValueTypes();

} // namespace Tav
