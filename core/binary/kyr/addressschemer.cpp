/*
 * Computes where each block of a Kyr preset image starts, from the channel counts and the child
 * limits of the description. The constructor checks counts first and then calls place() block by
 * block, so the order of these calls is the order in the image.
 */
#include "core/binary/kyr/addressschemer.h"

#include "core/binary/kyr/records.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"

namespace KyrBin {

namespace {

// Returns n so that the check can sit in the initializer list. With a maximum of 255, 255 passes
// and 256 throws.
int checkedCount(int n, int max, const char *what)
{
    if (n < 0 || n > max)
        throw Ost::TreeExportFailure(
            QStringLiteral("%1 %2 exceeds %3").arg(QLatin1String(what)).arg(n).arg(max));
    return n;
}

} // namespace

AddressSchemer::AddressSchemer(const Ost::PresetDescription &d, int nIn, int nOut, int nHw,
                               const QVector<int> &firCounts)
    : m_nIn(checkedCount(nIn, 255, "Input count")), m_nOut(checkedCount(nOut, 255, "Output count")),
      m_nHw(checkedCount(nHw, 255, "Hardware output count")),
      m_eqIn(checkedCount(d.maxChildren("input", "eq"), 255, "Input EQ count")),
      m_filt(d.maxChildren("output", "filter")),
      m_nRms(d.maxChildren("output", "rmslimiter") + d.maxChildren("output", "band-rmslimiter")),
      m_nPeak(d.maxChildren("output", "peaklimiter") + d.maxChildren("output", "band-peaklimiter")),
      m_firCounts(firCounts)
{
    // The sum is checked because limiterCount() returns both kinds in one byte: 200 + 100 would
    // come out as 44.
    checkedCount(m_nPeak + m_nRms, 255, "Limiter count");
    for (int c : firCounts) {
        checkedCount(c, 0xFFFF, "FIR coefficient count");
        m_firTotal += c;
    }
    // Needed besides the check of the single counts: two outputs with 40000 coefficients pass that
    // one, but their total of 80000 is refused.
    checkedCount(m_firTotal, 0xFFFF, "FIR coefficient total");

    m_device = place(tDevice::size);
    // The cast on the first factor makes the whole product 64 bits wide.
    m_inputs = place(quint64(nIn) * tInput::size);
    m_outputs = place(quint64(nOut) * tOutput::size);
    m_spare = place(8);
    m_hardwareOutputs = place(quint64(nHw) * tHardwareOutput::size);
    m_inputBiquads = place(quint64(nIn) * m_eqIn * 12);
    m_outputBiquads = place(quint64(nOut) * outputEqBiquads * 12);
    m_filters = place(quint64(nOut) * m_filt * 8);
    m_crossoverFir = place(quint64(nOut) * tCrossoverFir::size);
    m_peakLimiters = place(quint64(nOut) * m_nPeak * tBandPeaklimiter::size);
    m_rmsLimiters = place(quint64(nOut) * m_nRms * tBandRmslimiter::size);
    m_peakBiquads = place(quint64(nOut) * m_nPeak * 12);
    m_rmsBiquads = place(quint64(nOut) * m_nRms * 12);
    m_name = place(24);
    // checksummedLength() returns this offset, so a block placed after this one would drop out of
    // the checksum.
    m_fir = place(quint64(m_firTotal) * 4);
}

// Adds up the coefficients of the outputs before j, 4 bytes each. With counts {100, 50, 30}, j = 2
// gives m_fir + 600; a j past the list gives the end of the block.
quint32 AddressSchemer::firCoefficientOffset(int j) const
{
    int before = 0;
    for (int i = 0; i < j && i < m_firCounts.size(); ++i)
        before += m_firCounts.at(i);
    return m_fir + quint32(before * 4);
}

} // namespace KyrBin
