#pragma once

// The built-in table of amplifier power stages, keyed by device type and bridging mode, and the rules that
// depend on the device type alone. The table is built once on first use and read-only afterwards; every
// lookup may run on any thread and none throws.

#include <QMetaType>
#include <QVector>
#include <QtGlobal>

#include <map>

namespace Ost {

// One DAC output (amplifier channel) of a table entry.
struct AmplifierDacOut
{
    std::map<double, double> powerByImpedance; // ohms -> watts, ascending; may be empty
    double minImpedance = 0.0;                 // ohms
    double gainDb = 0.0;
    double maxLevelDbu = 0.0;
};

// One element of an expected hardware output map: the preset output driving the channel (-1: none).
struct OutputMapEntry
{
    qint32 output = -1;
    bool phaseInverted = false;

    bool operator==(const OutputMapEntry &o) const
    {
        return output == o.output && phaseInverted == o.phaseInverted;
    }
};

struct AmplifierCharacteristic
{
    qint32 deviceTypeId = 0;
    qint32 bridgingMode = 0; // 0: no channels bridged

    // (deviceTypeId, bridgingMode) when the table holds it, else (deviceTypeId, 0).
    static AmplifierCharacteristic lookup(qint32 deviceTypeId, qint32 bridgingMode);

    int dacOutCount() const;
    bool isUnknown() const { return dacOutCount() == 0; }
    bool hasNoLoadTable() const;

    // Output level of DAC output n in dBu; 0 and a warning for an index outside the entry.
    double dacOutEntry(int n) const;
    double levelFactor() const;
    // dacOutEntry(n) in volts (0 dBu = 0.7746 V), divided by levelFactor().
    double dacOutVoltage(int n) const;
    // Lowest permitted load of DAC output n in ohms; 0 without load table or for an index outside the entry.
    double dacOutValue(int n) const;
    // Gain of DAC output n in dB; 0 for an index outside the entry.
    double dacOutSecondValue(int n) const;
    // Rated power in watts at the load, linear in the load's admittance between table points. 0 for an index
    // outside the entry, an empty load table or a load that is not positive.
    double interpolateLoadTable(int n, double impedance) const;

    double defaultGainDb() const;
    bool allowsFewerOutputs() const;
    int outputLimit() const;
    // Input-type numbers the device type offers, in display order.
    QVector<int> availableInputTypes() const;
    // availableInputTypes() without the user, sum and off types.
    QVector<int> physicalInputTypes() const;
    // The expected mapping of hardware channels to preset outputs, by hardware channel.
    QVector<OutputMapEntry> idSpecificList() const;

    bool operator==(const AmplifierCharacteristic &o) const
    {
        return deviceTypeId == o.deviceTypeId && bridgingMode == o.bridgingMode;
    }
    bool operator!=(const AmplifierCharacteristic &o) const { return !(*this == o); }
    bool operator<(const AmplifierCharacteristic &o) const
    {
        return deviceTypeId != o.deviceTypeId ? deviceTypeId < o.deviceTypeId : bridgingMode < o.bridgingMode;
    }
};

} // namespace Ost

Q_DECLARE_METATYPE(const Ost::AmplifierCharacteristic *)
