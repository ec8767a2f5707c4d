/*
 * Multiplies the responses of a channel's EQ and filter items into one complex curve, either at a
 * fixed list of frequencies or on a uniform grid. The channel item is resolved once, at
 * construction, but its children are picked anew for each evaluation, so an added or removed EQ
 * needs no new calculator. compute() stores the product for extraCurveData() and then announces
 * it; curveOn() evaluates the same items on the caller's grid and leaves the stored curve alone.
 * iirResponse() gives the product for a bare item, without a calculator.
 */
#include "logic/curves/iircurvecalculator.h"

#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/curves/curveresponse.h"

namespace Tav {

namespace {

// An address ending in output 3 gives {kind, Output, 3}. A last tag other than "output" counts as
// an input, and an empty address gets index -1.
FullCurveId channelCurveId(int kind, const Ost::TIAddr &channel)
{
    if (channel.isEmpty())
        return FullCurveId{kind, FullCurveId::Input, -1};
    const bool output = channel.last().tag == QLatin1String("output");
    return FullCurveId{kind, output ? FullCurveId::Output : FullCurveId::Input, channel.last().index};
}

// The items of the kind: EQs (and for Iir the filters after them); master and room EQs by "is-special".
QList<Ost::TreeItem *> itemsOfKind(const Ost::TreeItem *item, int kind)
{
    const QList<Ost::TreeItem *> eqs = item->children(QStringLiteral("eq"));
    if (kind == FullCurveId::Iir)
        return eqs + item->children(QStringLiteral("filter"));
    // Iir has already returned, so the rest splits in two: MasterEq takes the EQs whose flag does
    // not read true, another kind takes those whose flag does.
    const bool wantSpecial = kind != FullCurveId::MasterEq;
    QList<Ost::TreeItem *> chosen;
    for (Ost::TreeItem *eq : eqs) {
        if (childReadsTrue(eq, QStringLiteral("is-special")) == wantSpecial)
            chosen.append(eq);
    }
    return chosen;
}

} // namespace

std::vector<std::complex<double>> iirResponse(const std::vector<double> &frequencies, const Ost::TreeItem *item,
                                              int kind, double fs)
{
    std::vector<std::complex<double>> response(frequencies.size(), 1.0);
    multiplyByActiveEqResponses(response, frequencies, itemsOfKind(item, kind), fs);
    return response;
}

IirCurveCalculator::IirCurveCalculator(const QVector<double> &frequencies, Ost::DPreset *preset,
                                       const Ost::TIAddr &channelAddress, int kind)
    : CurveCalculatorBase(channelCurveId(kind, channelAddress), preset), m_preset(preset), m_channel(channelAddress),
      m_item(preset->item(channelAddress)), m_frequencies(frequencies.begin(), frequencies.end()), m_kind(kind)
{
    watchedAddresses << channelAddress;
}

QList<CurveCalculator::ResultType> IirCurveCalculator::resultTypes() const
{
    return {ExtraDataResult, CurveOnGridResult};
}

QList<Ost::TreeItem *> IirCurveCalculator::items() const
{
    // Looked up at construction; a preset replaced as a whole takes it along.
    if (!m_item)
        throw Ost::ChildNotFoundError(QStringLiteral("device"), m_channel.isEmpty() ? QString() : m_channel.last().tag);
    return itemsOfKind(m_item.data(), m_kind);
}

void IirCurveCalculator::compute()
{
    // One is the neutral start of a product: a channel without active items yields a flat
    // response, not silence.
    std::vector<std::complex<double>> response(m_frequencies.size(), 1.0);
    multiplyByActiveEqResponses(response, m_frequencies, items(), Ost::presetSampleRate(m_preset));
    m_result.values = std::move(response);
    m_result.frequencies = m_frequencies;
    notifyCompleted();
}

Ost::SampledResponse IirCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    Ost::SampledResponse r;
    r.grid = grid;
    r.values.assign(grid.binCount, std::complex<float>(1.0f, 0.0f));
    applyItemFiltersToCurve(r.values, grid, grid.binCount, items(), Ost::presetSampleRate(m_preset));
    return r;
}

// The last test is for equality, not for a prefix: a change to the channel's gain has a longer
// address without either tag, so it returns false.
bool IirCurveCalculator::isAffectedBy(const Ost::TIAddr &addr)
{
    // The channel's own address comes only with structure changes: EQs or filters added, removed or adopted.
    return addr.containsTag(QStringLiteral("filter")) || addr.containsTag(QStringLiteral("eq")) || addr == m_channel;
}

} // namespace Tav
