#pragma once

// EQ bands as values: the parameters of an "eq" item as a BiquadParam with the band's active flag, and the
// conversions between such values, "eq" items and the devices' binary biquad records. The item functions run
// on the thread that owns the tree.

#include "core/dsp/biquadparam.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace Ost {

class ItemProperties;
class TreeItem;

// (parameters, active); a default band is inactive.
using EqBand = std::pair<BiquadParam, bool>;
using EqBands = std::vector<EqBand>;
using EqBandsPtr = std::shared_ptr<EqBands>;

// The n-th "eqtype" child of an eq item as an int; TreeItemDataOutOfRange(value, "eqtype") outside 0 … 10.
int eqType(const TreeItem *eqItem, int n = 0);

// False for the "quality" of a first-order band and for the "gain" of a pass or all-pass band; true for every
// other item (an item without an "eq" parent included).
bool isEqParameterUsed(const TreeItem *item);

// Reads frequency, eqtype, quality, gain and active (ChildNotFoundError for a missing child).
EqBand readBiquadParam(const TreeItem *eqItem);
// Writes eqtype, frequency, gain, quality and active; the values are stored at the steps of their item types and
// every changed child reports its change.
void writeBiquadParam(const EqBand &band, TreeItem *eqItem);

// Whether the children named by eqParameterTags hold equal values (equal binary forms count as equal).
bool eqParametersEqual(const TreeItem *a, const TreeItem *b);

// Sets to's first child with the tag to the value of from's first child with the tag.
void copyChildValue(const TreeItem *from, TreeItem *to, const QString &tag);

// Fills out[k] from the k-th 12-byte record of bytes, with the item types of "frequency", "quality" and "gain"
// giving the values of the binary fields. The caller sizes out to the number of records: bytes that are not
// exactly out.size() whole records are refused with SplitOffParseFailed before anything is written. A bad record
// throws IllegalCusConValue; the records before it are already filled, and the caller drops the whole result.
void biquadsFromBinary(const QByteArray &bytes, const ItemProperties &frequencyType,
                       const ItemProperties &qualityType, const ItemProperties &gainType, EqBands &out);

} // namespace Ost
