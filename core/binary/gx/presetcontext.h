#pragma once

// Context of the device presets of multi-component Gx devices: the amplifier characteristic, the device type,
// how the outputs divide into components and the ADC input level. The owner sets outDivision and adcInDbu
// directly after construction; setting them emits nothing.

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/presetcontext.h"

#include <QVector>

#include <optional>

namespace GxBin {

class PresetContext : public Ost::PresetContext
{
    Q_OBJECT

public:
    explicit PresetContext(int characteristicId);

    // /context/amplifier-characteristic (a const Ost::AmplifierCharacteristic * valid while the context
    // lives), /context/device-type-id, /context/out-division (QVector<int>), /context/adc-in-dbu (dBu; the
    // characteristic's default level until set); anything else an invalid QVariant.
    QVariant value(const Ost::TIAddr &address) const override;
    bool contains(const Ost::TIAddr &address) const override;
    // The empty key: no per-model limits.
    Ost::DeviceModelKey deviceModelKey() const override;

    Ost::AmplifierCharacteristic characteristic;
    QVector<int> outDivision;
    std::optional<double> adcInDbu;
};

} // namespace GxBin
