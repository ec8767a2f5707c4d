#pragma once

// Readers of the settings blocks a device reports, one block per component, the main component first.

#include "core/preset/ddelist.h"

#include <QString>
#include <QtGlobal>

namespace Ost {
class Device;
class DeviceData;
class PresetDescription;
} // namespace Ost

namespace Tav {

// Byte 2 of record 1 of the first block (the device's input kind); 0 without one.
int findTlvRecord1(const Ost::DdeList &blocks);

// What record 4 of a component says about its model: kind 2 a model name (vendor-4 devices), 1 a model
// number, 0 nothing.
struct ComponentRecord4
{
    int kind = 0;
    quint16 modelNumber = 0;
    QString modelName;

    bool operator==(const ComponentRecord4 &o) const
    {
        return kind == o.kind && modelNumber == o.modelNumber && modelName == o.modelName;
    }
};

// An index outside the list reads an empty block.
ComponentRecord4 readComponentRecord4(const Ost::DeviceData &device, const Ost::DdeList &blocks,
                                      int component);

struct MasterGain
{
    double gain = 0.0;
    bool mute = false;
};

// Record 3 of the main block: the raw gain read with the description's "gain" properties, and the mute bit.
// Without the record a warning and the defaults; a null device gives the defaults silently.
MasterGain readMasterGainExtension(const Ost::Device *device, const Ost::PresetDescription *description);

} // namespace Tav
