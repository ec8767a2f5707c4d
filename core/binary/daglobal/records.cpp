/*
 * Turns an address scheme into the pointers kept inside the device and input records, so that the
 * record views can later find their data from the image alone.
 */
#include "core/binary/daglobal/records.h"

#include "core/binary/daglobal/addressschemer.h"

namespace DAGlobalBin {

void DeviceBlock::applyScheme(const AddressSchemer &s)
{
    // Must be set before the loop, since input(i) finds its record through this pointer.
    setPointerAt(tDevice::InputPointer, pointerValue(s.inputsOffset()));
    for (int i = 0; i < s.inputCount(); ++i) {
        InputBlock in = input(i);
        in.setPointerAt(tInput::NamePointer, pointerValue(s.nameEntryOffset(i)));
        in.setPointerAt(tInput::ReferencePointer, pointerValue(s.referenceOffset(i)));
        in.setPointerAt(tInput::EqPointer, pointerValue(s.inputEqOffset(i)));
    }
    setPointerAt(tDevice::OutputPointer, pointerValue(s.outputsOffset()));
    for (int i = 0; i < s.outputCount(); ++i)
        output(i);
    setPointerAt(tDevice::AmpPointer, pointerValue(s.ampsOffset()));
    setPointerAt(tDevice::NamePointer, pointerValue(s.namesOffset()));
}

} // namespace DAGlobalBin
