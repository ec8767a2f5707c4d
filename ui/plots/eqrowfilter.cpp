/*
 * Reads the on/off state first, then the type, so that a switched-off row gives a bypass whatever
 * its other cells hold and the sample rate is read only for a biquad.
 */
#include "ui/plots/eqrowfilter.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/bypassfilter.h"
#include "ui/plots/treetableroles.h"

#include <QAbstractItemModel>

std::unique_ptr<Ost::Filter> makeEqFilterFromModelRow(const QAbstractItemModel *model, int row)
{
    const auto raw = [&](int column) { return model->index(row, column).data(RawValueRole); };
    if (!raw(0).toBool())
        return std::make_unique<Ost::BypassFilter>(Ost::FrequencyGrid::forSampleRate(48000.0));
    const int type = raw(1).toInt();
    if (type < 0 || type > 10)
        return nullptr;
    const double fs = model->index(row, 0).data(SampleRateRole).toDouble();
    // Quality goes in before gain, so column 4 is read ahead of column 3.
    return std::make_unique<Ost::BiquadFilter>(raw(2).toDouble(), type, raw(4).toDouble(), raw(3).toDouble(),
                                               Ost::FrequencyGrid::forSampleRate(fs));
}
