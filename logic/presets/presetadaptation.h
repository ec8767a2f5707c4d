#pragma once

// The rules by which a developer preset adapts to a changed value: limiter bands, crossover FIR and IIR
// parts, the input list, FIR delays on a new sample rate, filter orders, FIR algorithms and the automatic
// pre-FIR delay. Writes through Ost::DPreset::setValue pass the description's rules again; direct item writes
// do not.

#include "core/dsp/itemfilters.h"
#include "core/preset/tiaddr.h"

#include <QVariant>

namespace Ost {
class DPreset;
class PresetDescription;
} // namespace Ost

namespace Tav {

// The crossover FIR's algorithm id of a FIR imported from a file or from another preset.
constexpr int importedFirAlgorithmId = 254;

void adaptToLimiterType(Ost::DPreset &preset, const Ost::TIAddr &outputAddress, int limiterType);
void applyCrossoverFirSetting(Ost::DPreset &preset, int crossoverType);
// Inputs become the sorted component types of the outputs' input types, the changed one taken as given.
void rebuildInputs(Ost::DPreset &preset, const Ost::TIAddr &changed, int inputType);
// The number of inputs rebuildInputs would make.
int neededInputCount(const Ost::DPreset &preset, const Ost::TIAddr &changed, int inputType);
// FIR delays scaled from rate b to rate a (floored, clamped to their items' ranges with a warning).
void rescaleFirDelays(Ost::DPreset &preset, double a, double b);
// The value as it will be stored: odd taps made even (except preset type 2100).
QVariant adjustedStoreValue(const Ost::DPreset &preset, const Ost::TIAddr &address, const QVariant &value);
// Adapts the order to a crossover characteristic, then stores with the base description's check.
bool storeValue(Ost::PresetDescription &description, Ost::DPreset &preset, const Ost::TIAddr &address,
                const QVariant &value);
// The order a characteristic needs (Bessel at most 10, Linkwitz-Riley even), or the order as it is.
int orderForCharacteristic(int order, int characteristic);
void adaptOrderToCharacteristic(Ost::DPreset &preset, const Ost::TIAddr &characteristicAddress,
                                int characteristic);
void resetFirAlgorithm(Ost::DPreset &preset, int output, bool always);
void resetAllFirAlgorithms(Ost::DPreset &preset);
Ost::DelayValue autoPreFirDelay(const Ost::DPreset &preset, int output);
void applyAutoPreFirDelay(Ost::DPreset &preset, int output);
void raiseMaxOrder(Ost::DPreset &preset, const Ost::TIAddr &filterAddress, int order);
void limitOrderToMaxOrder(Ost::DPreset &preset, const Ost::TIAddr &filterAddress, int maxOrder);
void setOutputSpecialFlags(Ost::DPreset &preset, int output, bool special);

bool invalidatesAllFirs(const Ost::TIAddr &address);
bool invalidatesOutputFir(const Ost::TIAddr &address);
bool affectsAllPreFirDelays(const Ost::TIAddr &address);

} // namespace Tav
