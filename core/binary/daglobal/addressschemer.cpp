/*
 * Calculates where each block of the image lies, with one place() call per block in image order;
 * the counts come first because the block sizes depend on them.
 */
#include "core/binary/daglobal/addressschemer.h"

#include "core/binary/daglobal/records.h"
#include "core/preset/presetdescription.h"

namespace DAGlobalBin {

AddressSchemer::AddressSchemer(const Ost::PresetDescription &d, int inputs, int outputs)
    : m_inputs(quint8(inputs)), m_outputs(quint8(outputs)),
      m_amps(quint8(qMax(d.maxChildren(QStringLiteral("device"), QStringLiteral("amp")), 0))),
      m_eqs(quint8(qMax(d.maxChildren(QStringLiteral("input"), QStringLiteral("eq")), 0))),
      m_eqBytes(12u * m_eqs)
{
    m_device = place(tDevice::size);
    m_inputsBlock = place(quint64(tInput::size) * m_inputs);
    m_outputsBlock = place(quint64(tOutput::size) * m_outputs);
    m_ampsBlock = place(quint64(Ost::tAmp::size) * m_amps);
    m_refsBlock = place(quint64(Ost::tSpeakerPresetRef::size) * m_outputs);
    m_eqBlock = place(quint64(m_eqBytes) * m_inputs);
    // Entry 0 belongs to the device, so 4 inputs need 5 entries, 120 bytes.
    m_names = place(quint64(24) * (m_inputs + 1));
}

} // namespace DAGlobalBin
