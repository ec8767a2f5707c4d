/*
 * Fills the pointer and count fields of a Tobr device record from an address scheme and gives
 * access to its beam blob text. applyScheme works from the top down: it stores the device's input
 * and output pointers first and then reaches the channel and limiter records through those same
 * pointers. The blob accessors take place and length from fields that applyScheme stores, so on a
 * fresh image it must run before setBeamBlob.
 */
#include "core/binary/tobr/records.h"

#include "core/binary/tobr/addressschemer.h"

namespace TobrBin {

QString DeviceBlock::beamBlob() const
{
    const int length = at<quint16>(tDevice::BeamBlobLength);
    if (length == 0)
        return QString();
    return Ost::readTextField(span(), pointerAt(tDevice::BeamBlobPointer), length);
}

void DeviceBlock::setBeamBlob(const QString &text)
{
    // The text never changes the stored length, which was fixed by the scheme. With length 0
    // nothing is written and the text is dropped.
    const int length = at<quint16>(tDevice::BeamBlobLength);
    if (length > 0)
        Ost::writeTextField(span(), pointerAt(tDevice::BeamBlobPointer), length, text);
}

void DeviceBlock::applyScheme(const AddressSchemer &s)
{
    setPointerAt(tDevice::InputPointer, pointerValue(s.inputsOffset()));
    // input() follows InputPointer, so this view can only be taken after the line above has stored
    // it; output(k) depends on OutputPointer in the same way.
    InputBlock in = input();
    in.setPointerAt(tInput::EqPointer, pointerValue(s.inputEqOffset(0)));
    in.setPointerAt(tInput::FirPointer, pointerValue(s.inputOffsetC(0)));
    in.put<quint16>(tInput::FirLength, s.inputFirLength());

    setPointerAt(tDevice::OutputPointer, pointerValue(s.outputsOffset()));
    const int nPeak = s.peakLimitersPerOutput();
    const int nRms = s.rmsLimitersPerOutput();
    for (int k = 0; k < s.outputCount(); ++k) {
        OutputBlock o = output(k);
        o.setPointerAt(tOutput::EqPointer, pointerValue(s.outputEqOffset(k)));
        o.setPointerAt(tOutput::FilterPointer, pointerValue(s.outputFilterOffset(k)));
        o.setPointerAt(tOutput::PeakPointer, pointerValue(s.outputPeakOffset(k)));
        for (int i = 0; i < nPeak; ++i) {
            // Slots count limiters across the outputs and wrap at 256. With nPeak = 4, limiter 1
            // of output 2 has slot 9, while limiter 0 of output 64 comes to 256 and so shares the
            // EQ area and count of slot 0.
            const int slot = (i + k * nPeak) % 256;
            BandPeaklimiterBlock l = o.peakLimiter(i);
            l.setPointerAt(tBandPeaklimiter::EqPointer, pointerValue(s.peakSlotEqOffset(slot)));
            l.put<quint8>(tBandPeaklimiter::EqCount, s.peakSlotEqCount(slot));
        }
        o.setPointerAt(tOutput::RmsPointer, pointerValue(s.outputRmsOffset(k)));
        for (int i = 0; i < nRms; ++i) {
            const int slot = (i + k * nRms) % 256;
            BandRmslimiterBlock l = o.rmsLimiter(i);
            l.setPointerAt(tBandRmslimiter::EqPointer, pointerValue(s.rmsSlotEqOffset(slot)));
            l.put<quint8>(tBandRmslimiter::EqCount, s.rmsSlotEqCount(slot));
        }
        o.setPointerAt(tOutput::FirPointer, pointerValue(s.outputFirOffset(k)));
        o.put<quint16>(tOutput::FirLength, s.outputFirLength(k));
    }

    setPointerAt(tDevice::PowerLimiterPointer, pointerValue(s.powerLimiterOffset()));
    setPointerAt(tDevice::HardwareOutputPointer, pointerValue(s.hardwareOutputOffset()));
    setPointerAt(tDevice::NamePointer, pointerValue(s.namesOffset()));
    setPointerAt(tDevice::BeamBlobPointer, pointerValue(s.beamBlobOffset()));
    put<quint16>(tDevice::BeamBlobLength, s.blobLength());
    setPointerAt(tDevice::FiltersetIdPointer, pointerValue(s.filtersetIdOffset()));
    setPointerAt(tDevice::FirPointer, pointerValue(s.firOffset()));
    setPointerAt(tDevice::ComponentSpecPointer, pointerValue(s.componentRecordOffset()));
    put<quint16>(tDevice::FirTotal, s.firTotal());
}

} // namespace TobrBin
