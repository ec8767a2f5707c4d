/*
 * Moves EQ band parameters between the children of an "eq" item, EqBand values and packed binary
 * records, and tells which parameters a band's type uses. The type code decides that last
 * question, so eqType checks its range before anything here relies on it. Reading and writing
 * carry all five parameters whatever the type.
 */
#include "core/dsp/eqband.h"

#include "core/dsp/biquadrecord.h"
#include "core/preset/exception.h"
#include "core/preset/tagcodes.h"
#include "core/preset/treeitem.h"

#include <limits>

namespace Ost {

namespace {

const QString kEq = QStringLiteral("eq");
const QString kEqType = QStringLiteral("eqtype");
const QString kFrequency = QStringLiteral("frequency");
const QString kGain = QStringLiteral("gain");
const QString kQuality = QStringLiteral("quality");
const QString kActive = QStringLiteral("active");

} // namespace

int eqType(const TreeItem *eqItem, int n)
{
    const int t = eqItem->childValue(kEqType, n).toInt();
    if (t < 0 || t > 10)
        throw TreeItemDataOutOfRange(t, kEqType);
    return t;
}

// A quality or gain item is judged by the eqtype of its parent, so the answer changes when that
// sibling changes. With an eqtype outside 0 … 10 the call throws instead of answering.
bool isEqParameterUsed(const TreeItem *item)
{
    const TreeItem *parent = item->parentItem();
    if (!parent || parent->xmlTag() != kEq)
        return true;
    const QString tag = item->xmlTag();
    if (tag == kQuality) {
        // First-order types have no quality.
        switch (eqType(parent, 0)) {
        case 0: case 2: case 5: case 7: case 9:
            return false;
        default:
            return true;
        }
    }
    if (tag == kGain) {
        // Passes and all-passes have no gain.
        switch (eqType(parent, 0)) {
        case 0: case 1: case 2: case 3: case 9: case 10:
            return false;
        default:
            return true;
        }
    }
    return true;
}

EqBand readBiquadParam(const TreeItem *eqItem)
{
    EqBand band;
    band.first.frequency = eqItem->childValue(kFrequency).toDouble();
    band.first.type = eqType(eqItem, 0);
    band.first.quality = eqItem->childValue(kQuality).toDouble();
    band.first.gain = eqItem->childValue(kGain).toDouble();
    band.second = eqItem->childValue(kActive).toBool();
    return band;
}

// The children are set one after another with eqtype first, so whatever reacts to the frequency,
// gain or quality change already finds the new type in the item.
void writeBiquadParam(const EqBand &band, TreeItem *eqItem)
{
    eqItem->setChildValue(kEqType, band.first.type);
    eqItem->setChildValue(kFrequency, band.first.frequency);
    eqItem->setChildValue(kGain, band.first.gain);
    eqItem->setChildValue(kQuality, band.first.quality);
    eqItem->setChildValue(kActive, band.second);
}

bool eqParametersEqual(const TreeItem *a, const TreeItem *b)
{
    for (const QString &tag : eqParameterTags) {
        if (!a->child(tag, 0)->isValueEqual(b->childValue(tag, 0)))
            return false;
    }
    return true;
}

void copyChildValue(const TreeItem *from, TreeItem *to, const QString &tag)
{
    to->setChildValue(tag, from->childValue(tag, 0));
}

void biquadsFromBinary(const QByteArray &bytes, const ItemProperties &frequencyType,
                       const ItemProperties &qualityType, const ItemProperties &gainType, EqBands &out)
{
    // Refuse a length that does not match the bands before writing any of them.
    const qint64 expected = qint64(out.size()) * tBiquad::size;
    // With 10 bands and 12-byte records, 120 bytes are expected: 119 are refused here as too
    // short, 121 below with one byte left over. The product is formed in 64 bits and capped only
    // for the exception's int argument.
    if (bytes.size() < expected)
        throw SplitOffParseFailed(int(qMin<qint64>(expected, std::numeric_limits<int>::max())), bytes.size());
    if (bytes.size() > expected)
        throw SplitOffParseFailed(QStringLiteral("Failed parsing binary data: %1 bytes left over after %2 biquad "
                                                 "records")
                                      .arg(bytes.size() - expected)
                                      .arg(out.size()));
    // Each record is decoded at its own offset: band 2 starts at byte 24.
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = decodeBiquadRecord(tBiquad::read(bytes, int(k) * tBiquad::size), frequencyType, qualityType,
                                    gainType);
}

} // namespace Ost
