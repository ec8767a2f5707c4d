// The library's channel filters and limiters written into the outputs of a DSP preset.

#include "core/dsp/biquadfilter.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetitemutils.h"
#include "core/preset/treeitem.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/speakerdescriptions.h"

#include <QDebug>

#include <cmath>

namespace Tav {

namespace {

const QString outputWriterEq = QStringLiteral("eq");
const QString outputWriterActive = QStringLiteral("active");

// The band's EQs into its "eq" children, then threshold and active.
void outputWriterBandEqs(Ost::TreeItem *band, const QVector<std::shared_ptr<Ost::BiquadFilter>> &filters,
                         double powerThreshold)
{
    // The count is set before the loop so that every index k has a child to write to.
    Ost::setActiveChildCount(band, outputWriterEq, filters.size());
    for (int k = 0; k < filters.size(); ++k)
        filters.at(k)->writeToItem(band->child(outputWriterEq, k));
    // A band is switched on even when it has no filters, since its threshold still applies.
    band->setChildValue(outputWriterActive, true);
    band->setChildValue(QStringLiteral("powerthreshold"), powerThreshold);
}

// Only logs. The surplus bands are dropped by the caller, whose loops run over the children the
// item has.
void outputWriterWarnSurplus(const Ost::TreeItem *item, const QString &tag, int count, const char *what)
{
    const int allowed = item->itemProperties()->childRule(tag).maxElements;
    if (count > allowed)
        qWarning().nospace() << "WBX defines too many " << what << " limiters: " << count << " defined "
                             << allowed << " allowed";
}

} // namespace

// Rewrites the whole output: FIR taps, crossovers, EQs, then delay, gain and voltage. The order of
// the "eq" children follows the order of the steps, with crossover sections first where they are
// stored as EQs, then the EQ filters, then padding.
void ChannelFilterStack::writeToOutputItem(Ost::TreeItem *item) const
{
    // The cast gives null when the stack's filter is no FirFilter, and that null is passed on.
    // Outputs without a "fir" child skip the step.
    if (Ost::TreeItem *fir = item->findChild(QStringLiteral("fir")))
        Ost::writeFirTapsToItem(dynamic_cast<const Ost::FirFilter *>(firFilter()), fir);
    // Every later step appends "eq" children, so without this a second write would add to the
    // first.
    item->removeChildren(outputWriterEq);
    const QList<Ost::Filter *> xovers = xoverFilters();
    // Outputs that allow "filter" children get each crossover as one IIR filter; the others get it
    // split into biquad sections, stored as EQs.
    if (item->itemProperties()->allowsChild(QStringLiteral("filter"))) {
        QList<const Ost::IirFilter *> iirs;
        for (const Ost::Filter *filter : xovers) {
            // Collected first because the child count must be known before the children are
            // written.
            if (const auto *iir = dynamic_cast<const Ost::IirFilter *>(filter))
                iirs.append(iir);
        }
        item->setChildCount(QStringLiteral("filter"), iirs.size());
        for (int i = 0; i < iirs.size(); ++i)
            iirs.at(i)->writeToItem(item->child(QStringLiteral("filter"), i));
    } else {
        for (const Ost::Filter *filter : xovers) {
            std::vector<const Ost::BiquadFilter *> sections;
            // One crossover may yield several sections, so one with two sections takes two "eq"
            // children.
            filter->appendSections(sections);
            for (const Ost::BiquadFilter *section : sections) {
                Ost::TreeItem *eq = item->addChild(outputWriterEq);
                eq->setChildValue(outputWriterActive, true);
                eq->setChildValue(QStringLiteral("eqtype"), section->param().type);
                eq->setChildValue(QStringLiteral("frequency"), section->param().frequency);
                eq->setChildValue(QStringLiteral("quality"), section->param().quality);
            }
        }
    }
    for (const Ost::Filter *filter : eqFilters()) {
        if (const auto *biquad = dynamic_cast<const Ost::BiquadFilter *>(filter))
            biquad->writeToItem(item->addChild(outputWriterEq));
    }
    // Fills up to the least number the rule demands: with a minimum of 10 and 7 written, 3
    // children are added and left as created.
    const int minimum = item->itemProperties()->childRule(outputWriterEq).minElements;
    while (item->childCount(outputWriterEq) < minimum)
        item->addChild(outputWriterEq);
    // The delay is stored in whole samples, rounded to nearest: 0.0025 s at 48000 Hz gives 120.
    item->setChildValue(QStringLiteral("delay"), int(std::lround(delay() * grid().sampleRate)));
    item->setChildValue(QStringLiteral("extgain"), extGain());
    item->setChildValue(QStringLiteral("maxv"), dacOutVoltage());
}

void SpeakerComponentDescription::Limiter::RmsBand::writeToItem(Ost::TreeItem *item) const
{
    outputWriterBandEqs(item, filters, powerThreshold);
    item->setChildValue(QStringLiteral("release-rate"), releaseRate);
    item->setChildValue(QStringLiteral("timeconstant"), timeconstant);
}

// Fills the limiter bands the output already has and never adds any. With 3 children and 2 bands
// the third is switched off; with 4 bands the last is left out after a warning.
void SpeakerComponentDescription::Limiter::writeToOutputItem(Ost::TreeItem *item) const
{
    item->setChildValue(QStringLiteral("impedance"), speakerImpedance);
    item->setChildValue(QStringLiteral("maxw"), ampMaxPower);
    outputWriterWarnSurplus(item, QStringLiteral("band-peaklimiter"), bands.size(), "peak");
    outputWriterWarnSurplus(item, QStringLiteral("band-rmslimiter"), rmsBands.size(), "RMS");
    const QList<Ost::TreeItem *> peaks = item->children(QStringLiteral("band-peaklimiter"));
    for (int j = 0; j < peaks.size(); ++j) {
        if (j < bands.size())
            outputWriterBandEqs(peaks.at(j), bands.at(j).filters, bands.at(j).powerThreshold);
        else
            peaks.at(j)->setChildValue(outputWriterActive, false);
    }
    const QList<Ost::TreeItem *> rms = item->children(QStringLiteral("band-rmslimiter"));
    for (int j = 0; j < rms.size(); ++j) {
        // RMS bands write themselves, as they carry a release rate and time constant beyond what a
        // peak band has.
        if (j < rmsBands.size())
            rmsBands.at(j).writeToItem(rms.at(j));
        else
            rms.at(j)->setChildValue(outputWriterActive, false);
    }
}

} // namespace Tav
