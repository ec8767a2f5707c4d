#pragma once

// Per-model hardware parameters and per-model or per-vendor value limits of preset parameters, read from the
// hardware-parameter file (JSON). Filled at start-up on the owner's thread and read-only afterwards.

#include "core/preset/devicemodelkey.h"
#include "core/preset/tiaddr.h"
#include "core/preset/vendorid.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

namespace Ost {

// Address patterns (index -1: any) and the interval low..high that applies to the values they name.
struct ValueLimit
{
    QList<TIAddr> patterns;
    double low = 0.0;
    double high = 0.0;
};

struct PresetTypeLimits
{
    QHash<VendorId, QVector<ValueLimit>> byVendor;
    QHash<DeviceModelKey, QVector<ValueLimit>> byModel;
};

struct AmpChannel
{
    double extGainDb = 0.0; // external gain in dB
    double dacOutDbu = 0.0; // DAC output level in dBu
};

struct ModelHwParams
{
    double adcInDbu = 0.0;                // ADC input level in dBu
    QHash<int, QVector<AmpChannel>> amps; // amplifier number -> channels in order
};

class HwParamsRepo
{
public:
    // Adds the file's tables, replacing what an earlier file said key by key. Every error reaches the caller;
    // the preset limits of a file whose hardware parameters fail stay added.
    void load(const QString &filePath);

    // {low, high} of the first matching limit of the model, else of the model's vendor; none without any.
    std::optional<QPair<double, double>> limitFor(int presetTypeId, const DeviceModelKey &modelKey,
                                                  const TIAddr &address) const;
    std::optional<double> adcInDbu(const DeviceModelKey &modelKey) const;
    std::optional<AmpChannel> ampChannel(const DeviceModelKey &modelKey, int ampNumber, int channel) const;

private:
    QHash<int, PresetTypeLimits> m_presetLimits;
    QHash<DeviceModelKey, ModelHwParams> m_hwParams;
};

} // namespace Ost
