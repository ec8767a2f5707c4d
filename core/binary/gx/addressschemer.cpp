/*
 * Computes where each block of a Gx image lies. The counts are checked first, then place() is
 * called once per block, so the order of these calls is the order of the layout and changing it
 * changes the format. The offsets kept here serve the getters that writers use to fill in
 * pointers.
 */
#include "core/binary/gx/addressschemer.h"

#include "core/binary/gx/records.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"

namespace GxBin {

namespace {

// Keeps the quint8 casts in the count getters lossless: 256 would otherwise turn into 0. what
// names the count in the error text.
int eightBit(int n, const char *what)
{
    if (n < 0 || n > 255)
        throw Ost::TreeExportFailure(QStringLiteral("%1 %2 exceeds 255").arg(QLatin1String(what)).arg(n));
    return n;
}

} // namespace

// Input and EQ counts are the maxima the description allows, while outputs is supplied by the
// caller, normally the number the preset really has.
AddressSchemer::AddressSchemer(const Ost::PresetDescription &d, int outputs)
    : m_inputs(eightBit(d.maxChildren("device", "input"), "Input count")),
      m_outputs(eightBit(outputs, "Output count")),
      m_inputEqs(eightBit(d.maxChildren("input", "eq"), "Input EQ count")),
      m_outputEqs(eightBit(d.maxChildren("output", "eq"), "Output EQ count")),
      m_hardwareInputs(eightBit(d.maxChildren("device", "xhardwareinput"), "Hardware input count")),
      m_beamParameters(eightBit(d.maxChildren("device", "beam-parameter"), "Beam parameter count")),
      m_mountAngles(eightBit(d.maxChildren("device", "mount-angle"), "Mount angle count"))
{
    m_device = place(tDeviceSetup::size);
    // Widened to 64 bits before multiplying, here and below, so that the product cannot overflow
    // an int.
    m_inputsBlock = place(quint64(m_inputs) * tInput::size);
    m_outputsBlock = place(quint64(m_outputs) * tOutput::size);
    m_powerLimiter = place(Ost::tLimiter::size);
    m_hardwareInputsBlock = place(quint64(m_hardwareInputs) * Ost::tHardwareInput::size);
    m_inputEqBlock = place(quint64(m_inputEqs) * m_inputs * 12);
    m_outputEqBlock = place(quint64(m_outputEqs) * m_outputs * 12);
    // One 12-byte biquad for each of the 4 band limiters, so 48 bytes per output.
    m_bandBiquads = place(quint64(12) * biquadsPerBandLimiter * bandLimitersPerOutput * m_outputs);
    // Reserves nothing; the offset exists because the base interface asks for one in
    // inputOffsetB().
    m_inputLimiters = place(0);
    m_bandLimiters = place(quint64(12) * bandLimitersPerOutput * m_outputs);
    m_beamBlob = place(quint64(beamBlobBytes()));
    m_mountAnglesBlock = place(quint64(2) * m_mountAngles);
    m_inputFir = place(quint64(4) * inputFirLength * m_inputs);
    m_outputFir = place(quint64(4) * outputFirLength * m_outputs);
    // The device name comes first, then the inputs, then the outputs. With 2 inputs and 4 outputs
    // this is 24 * 6 + 24 = 168 bytes, and output 1 has its name at 24 * (1 + 2 + 1) = 96.
    m_names = place(quint64(24) * (m_inputs + m_outputs) + 24);
}

} // namespace GxBin
