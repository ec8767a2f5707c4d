#pragma once

// Outputs of the amplifier presets: leading virtual outputs (LF side), physical outputs, trailing virtual
// outputs (HF side). Counting, adding and removing outputs, captions, maximum levels, input types an item
// uses, FIR limits, the total delay of an output and the context values all of these read. Counts are
// computed afresh from the tree every time.

#include "core/preset/tiaddr.h"

#include <QList>
#include <QSet>
#include <QString>

namespace Ost {
class DPreset;
class PresetDescription;
struct AmplifierCharacteristic;
} // namespace Ost

namespace Tav {

int physicalOutputCount(const Ost::DPreset &preset);
// Virtual outputs before the first physical one (all outputs when none is physical).
int leadingVirtualOutputCount(const Ost::DPreset &preset);
// Virtual outputs after the first physical one, also those between physical outputs.
int trailingVirtualOutputCount(const Ost::DPreset &preset);
// The address's output index minus the leading virtual outputs.
int physicalOutputIndex(const Ost::DPreset &preset, const Ost::TIAddr &outputAddress);
// ChildNotFoundError when output n does not exist.
bool isPhysicalOutput(const Ost::DPreset &preset, int n);
// Whether output n's "inputtype" is Off; false when the description has no such item.
bool outputInputType(const Ost::DPreset &preset, int n);
// The description's maximum of outputs, limited by the characteristic (null: no limit).
int clampOutputCount(const Ost::PresetDescription &description,
                     const Ost::AmplifierCharacteristic *characteristic);
int maxOutputCount(const Ost::DPreset &preset);

// Structure changes; a count outside the family rules raises Ost::IllegalChildArraySizeError.
void insertPhysicalOutput(Ost::DPreset &preset);
void appendVirtualOutput(Ost::DPreset &preset);
void prependVirtualOutput(Ost::DPreset &preset);
// Removes the last physical output; the preset must have one.
void removeVirtualOutputs(Ost::DPreset &preset);
void removeLastOutput(Ost::DPreset &preset);
void removeFirstOutput(Ost::DPreset &preset);
// Runs the description's rules for the outputs' input types again.
void refreshOutputInputType(Ost::DPreset &preset);
void setPhysicalOutputCount(Ost::DPreset &preset, int count);
// output-map[i] := N - M + i, at least -1.
void resetOutputMap(Ost::DPreset &preset);

QString inputChannelCaption(const Ost::DPreset &preset, int n);
QString outputChannelCaption(const Ost::DPreset &preset, int n);
QString shortOutputCaption(const Ost::DPreset &preset, int n);
QString channelCaption(const Ost::DPreset &preset, const Ost::TIAddr &address);

// dBu from "maxv" (or the characteristic's DAC level); maxv <= 0 gives -infinity.
double outputMaxLevelDbu(const Ost::DPreset &preset, const Ost::TIAddr &outputAddress);
double outputMaxLevelDbuWithExtGain(const Ost::DPreset &preset, const Ost::TIAddr &outputAddress);
// Writes "maxv" so that outputMaxLevelDbu gives the level back; no clamping.
void setOutputMaxLevelDbu(Ost::DPreset &preset, const Ost::TIAddr &outputAddress, double levelDbu);

// The characteristic held at /context/amplifier-characteristic; null when the context holds none. Callers
// read null as the unknown characteristic.
const Ost::AmplifierCharacteristic *amplifierCharacteristic(const Ost::DPreset &preset);
int contextDeviceTypeId(const Ost::DPreset &preset);
quint64 contextHwFeatures(const Ost::DPreset &preset);

QSet<int> compatibleInputTypes(int inputType);
bool inputTypesCompatible(const Ost::DPreset &preset, const Ost::TIAddr &a, const Ost::TIAddr &b);
QSet<int> componentInputTypeSet(int inputType);
QList<Ost::TIAddr> referencedInputs(const Ost::DPreset &preset, const Ost::TIAddr &itemAddress);
// The inputs feeding the item's input type; Ost::TreeItemDataOutOfRange above 25.
QList<Ost::TIAddr> checkItemInputs(const Ost::DPreset &preset, const Ost::TIAddr &itemAddress);

bool hasLargeFirFeature(const Ost::DPreset &preset);
// The most FIR taps one output may use.
int maxFirTaps(const Ost::DPreset &preset);

// Output n's delay := pre-fir-delay + post-fir-delay (samples), written on the items directly; a rate of
// magnitude 1e-12 or less means the preset's own.
void refreshOutputDelay(Ost::DPreset &preset, int n, double sampleRate);

} // namespace Tav
