/*
 * Lays out the image as consecutive areas, sized from the output count, the description's maxima
 * and the FIR lengths, and keeps their offsets for the mapper.
 */
#include "core/binary/daxover/addressschemer.h"

#include "core/binary/daxover/records.h"
#include "core/preset/presetdescription.h"

namespace DAXoverBin {

namespace {

// A negative maximum counts as none; without the clamp, -1 would become 255 in the cast.
quint8 outputChildMaximum(const Ost::PresetDescription &d, const char *child)
{
    return quint8(qMax(d.maxChildren(QStringLiteral("output"), QLatin1String(child)), 0));
}

} // namespace

AddressSchemer::AddressSchemer(const Ost::PresetDescription &d, QVector<quint16> outFir)
    : m_outputs(quint8(outFir.size())), m_filters(outputChildMaximum(d, "filter")),
      m_rmss(outputChildMaximum(d, "band-rmslimiter")), m_peaks(outputChildMaximum(d, "band-peaklimiter")),
      m_outFir(std::move(outFir))
{
    quint32 total = 0;
    for (quint16 n : m_outFir)
        total += n;
    m_firTotal = quint16(total);

    m_device = place(tDevice::size);
    m_outputsBlock = place(quint64(tOutput::size) * m_outputs);
    m_speakerMeta = place(Ost::tSpeakerMeta::size);
    m_channelMeta = place(quint64(Ost::tSpeakerChannelMeta::size) * m_outputs);
    m_name = place(24);
    m_outputEqBlock = place(quint64(12) * m_outputEqs * m_outputs);
    m_filterBlock = place(quint64(8) * m_filters * m_outputs);
    m_peakBlock = place(quint64(12) * m_peaks * m_outputs);
    m_rmsBlock = place(quint64(12) * m_rmss * m_outputs);
    // 48 bytes are the four 12-byte biquads of one limiter.
    m_peakEqBlock = place(quint64(48) * m_peaks * m_outputs);
    m_rmsEqBlock = place(quint64(48) * m_rmss * m_outputs);
    // Stays last because checksummedLength() is this offset: an area placed after it would drop
    // out of the CRC.
    m_fir = place(quint64(4) * m_firTotal);
}

// With lengths 100 and 50, output 1 starts 400 bytes into the area; a k past the last output gives
// the area's end.
quint32 AddressSchemer::outputFirOffset(int k) const
{
    quint32 words = 0;
    for (int i = 0; i < qMin(k, m_outFir.size()); ++i)
        words += m_outFir.at(i);
    return m_fir + 4 * words;
}

} // namespace DAXoverBin
