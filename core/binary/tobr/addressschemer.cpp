/*
 * Works out where the blocks of a preset image lie. The constructor totals the coefficients, then
 * hands the byte size of one block after another to place() and keeps the offsets it returns.
 * Blocks of per-output records are sized as record size times records per output times outputs,
 * and the offset getters step through them with the same strides, so a size here and its stride
 * there must change together.
 */
#include "core/binary/tobr/addressschemer.h"

#include "core/binary/tobr/records.h"
#include "core/preset/presetdescription.h"

namespace TobrBin {

namespace {

// The lower bound keeps a negative maximum from wrapping in the cast: -1 would become 255.
quint8 descriptionCount(const Ost::PresetDescription &d, const char *parent, const char *child)
{
    return quint8(qMax(d.maxChildren(QLatin1String(parent), QLatin1String(child)), 0));
}

} // namespace

AddressSchemer::AddressSchemer(const Ost::PresetDescription &d, int outputs, QVector<quint16> outFir,
                               quint16 inFir, quint16 blobLength, QVector<quint8> peakEq,
                               QVector<quint8> rmsEq, int outputEqs)
    : m_outputs(quint8(outputs)), m_inputEqs(descriptionCount(d, "input", "eq")),
      m_outputEqs(quint8(outputEqs)), m_filters(descriptionCount(d, "output", "filter")),
      m_rmss(quint8(descriptionCount(d, "output", "rmslimiter") +
                    descriptionCount(d, "output", "band-rmslimiter"))),
      m_peaks(quint8(descriptionCount(d, "output", "peaklimiter") +
                     descriptionCount(d, "output", "band-peaklimiter"))),
      m_outFir(std::move(outFir)), m_inFir(inFir), m_blobLength(blobLength), m_peakEq(std::move(peakEq)),
      m_rmsEq(std::move(rmsEq))
{
    quint32 total = m_inFir;
    for (quint16 n : m_outFir)
        total += n;
    m_firTotal = quint16(total);

    m_device = place(tDevice::size);
    m_inputsBlock = place(quint64(tInput::size) * m_inputs);
    m_outputsBlock = place(quint64(tOutput::size) * m_outputs);
    m_powerLimiter = place(8);
    // Takes no bytes and just yields an offset.
    m_hardwareOutput = place(0);
    m_inputEqBlock = place(quint64(12) * m_inputEqs * m_inputs);
    m_outputEqBlock = place(quint64(12) * m_outputEqs * m_outputs);
    m_filterBlock = place(quint64(8) * m_filters * m_outputs);
    m_reserved = place(quint64(16) * m_outputs);
    m_peakBlock = place(quint64(12) * m_peaks * m_outputs);
    m_rmsBlock = place(quint64(12) * m_rmss * m_outputs);
    m_peakEqBlock = place(quint64(12) * prefix(m_peakEq, m_peakEq.size()));
    m_rmsEqBlock = place(quint64(12) * prefix(m_rmsEq, m_rmsEq.size()));
    m_componentRecord = place(Ost::tComponentSpecMini::size);
    m_name = place(24);
    m_filtersetId = place(32);
    m_beamBlob = place(m_blobLength);
    m_fir = place(quint64(4) * (m_inFir + m_firTotal));
}

// Sum of the first n entries; an n past the end gives the full sum. For the list 2, 1, 3 and n = 2
// it is 3, so slot 2 starts 36 bytes into its biquad block.
quint32 AddressSchemer::prefix(const QVector<quint8> &list, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < qMin(n, list.size()); ++i)
        sum += list.at(i);
    return sum;
}

// The input's coefficients come first: with 100 of them and 50 per output, output 2 starts at word
// 200, byte 800 of the block.
quint32 AddressSchemer::outputFirOffset(int k) const
{
    quint32 words = m_inFir;
    for (int i = 0; i < qMin(k, m_outFir.size()); ++i)
        words += m_outFir.at(i);
    return m_fir + 4 * quint32(quint16(words));
}

} // namespace TobrBin
