/*
 * Turns the layout computed by an AddressSchemer into the pointer fields of the device, output and
 * limiter records. It works from the device record outwards: a pointer is stored first, then the
 * records behind it are reached through that pointer and receive their own. Apart from pointers it
 * sets the FIR lengths; levels, flags and texts are left alone.
 */
#include "core/binary/daxover/records.h"

#include "core/binary/daxover/addressschemer.h"

namespace DAXoverBin {

void DeviceBlock::applyScheme(const AddressSchemer &s)
{
    setPointerAt(tDevice::SpeakerMetaPointer, pointerValue(s.speakerMetaOffset()));
    // Has to precede the loop, because output(k) finds its record through this pointer.
    setPointerAt(tDevice::OutputPointer, pointerValue(s.outputsOffset()));
    const int nPeak = s.peakLimitersPerOutput();
    const int nRms = s.rmsLimitersPerOutput();
    for (int k = 0; k < s.outputCount(); ++k) {
        OutputBlock o = output(k);
        o.setPointerAt(tOutput::ChannelMetaPointer, pointerValue(s.channelMetaOffset(k)));
        o.setPointerAt(tOutput::EqPointer, pointerValue(s.outputEqOffset(k)));
        o.setPointerAt(tOutput::FilterPointer, pointerValue(s.outputFilterOffset(k)));
        o.setPointerAt(tOutput::PeakPointer, pointerValue(s.outputPeakOffset(k)));
        // peakLimiter(i) follows the PeakPointer stored just above. EQ slots are numbered through
        // all outputs in turn and wrap at 256: with 3 limiters per output, limiter 1 of output 2
        // gets slot 1 + 2 * 3 = 7.
        for (int i = 0; i < nPeak; ++i)
            o.peakLimiter(i).setPointerAt(tBandPeaklimiter::EqPointer,
                                          pointerValue(s.peakSlotEqOffset((i + k * nPeak) % 256)));
        o.setPointerAt(tOutput::RmsPointer, pointerValue(s.outputRmsOffset(k)));
        // Same numbering as for the peak limiters, but with its own count and its own slot area;
        // RmsPointer must already be set.
        for (int i = 0; i < nRms; ++i)
            o.rmsLimiter(i).setPointerAt(tBandRmslimiter::EqPointer,
                                         pointerValue(s.rmsSlotEqOffset((i + k * nRms) % 256)));
        o.setPointerAt(tOutput::FirPointer, pointerValue(s.outputFirOffset(k)));
        o.put<quint16>(tOutput::FirLength, s.outputFirLength(k));
    }
    setPointerAt(tDevice::NamePointer, pointerValue(s.namesOffset()));
    setPointerAt(tDevice::FirPointer, pointerValue(s.firOffset()));
    put<quint16>(tDevice::FirTotal, s.firTotal());
}

} // namespace DAXoverBin
