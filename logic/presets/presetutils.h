#pragma once

// Helpers around stored presets, names, input references, EQ bands, grids, delays and device types.

#include "core/dsp/eqband.h"
#include "core/dsp/frequencygrid.h"
#include "core/dsp/itemfilters.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <utility>

namespace Ost {
class DPreset;
class DeviceData;
class TIAddr;
} // namespace Ost

namespace Tav {

class PresetRowSource;

// Step of the EQ spin boxes: the step of the first pair whose bound exceeds the value.
extern const QVector<std::pair<double, double>> eqStepTable;
// /device/input[*]/inputtype
extern const QList<Ost::TIAddr> inputTypePattern;

// Plain XML (beginning with the XML declaration in double quotes) as it is, else deciphered with the preset
// key. Ost::Exception "CRC mismatch. Preset is corrupted." for a blob that does not decipher.
QByteArray presetXmlFromStored(const QByteArray &stored);
// Trimmed, characters other than word characters, "(", ")" and blanks replaced by "_", cut to the preset-name
// length; "(unnamed)" when nothing is left.
QString sanitizedPresetName(const QString &name);

using UninstalledInputs = QList<QPair<QString, int>>;
// (preset name, input type) for every input of a parsed row's preset that the device does not offer.
UninstalledInputs findUninstalledInputs(const PresetRowSource &presets, const Ost::DeviceData &device);
QString uninstalledInputReport(const UninstalledInputs &inputs);

// "Bell  (on): f=1000.0Hz, g=3.0dB, q=1.41"
QString eqBandText(const Ost::EqBand &band);
// 8193 points up to 48000 Hz, 16385 up to 96000 Hz, 32769 above; angular frequencies 0 … π·fs.
Ost::FrequencyGrid linearFrequencyGrid(double sampleRate);
// The item's value in the unit (Ost::DelayUnit) at 20 °C and the preset's sample rate; 0 s for a missing
// item.
Ost::DelayValue delayWithUnitAt(const Ost::DPreset &preset, const Ost::TIAddr &address, int unit);
// 0xffff for the vendors without model ids, else 1.
quint16 defaultModelIdForVendor(quint8 vendorId);
// Display name of a device type; empty for a type without one.
QString deviceTypeName(int deviceTypeId);
// Builds the device-type name table (once; later calls do nothing).
void buildDeviceTypeNames();

} // namespace Tav
