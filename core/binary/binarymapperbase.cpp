/*
 * Carries values between the items of a preset tree and the EQ, filter, limiter and routing fields
 * of a binary image. The read functions set an item's children, found by tag, from a block; the
 * write functions do the reverse and pass most numbers through fitField, so that a value too large
 * for its field stops the export instead of losing bits. Blocks carry a valid bit, which the
 * writers set last and which the EQ and limiter readers test before they change the item. Band
 * limiters hold EQs of their own and reuse the EQ functions for them.
 */
#include "core/binary/binarymapperbase.h"

#include "core/dsp/itemfilters.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <QDebug>

#include <cmath>
#include <stdexcept>

namespace Ost {

BinaryMapperBase::~BinaryMapperBase() = default;

// The item's properties turn its value into the number stored in the image; setBinaryChild is the
// way back.
int BinaryMapperBase::binaryOf(const TreeItem *item)
{
    return item->itemProperties()->binaryValue(item->value());
}

// Returns v unchanged if it fits an unsigned field of the given width, else throws with the tag in
// the message. With 16 bits, 65535 passes while 65536 and -1 throw.
quint32 BinaryMapperBase::fitField(int v, const QString &tag, int bits)
{
    // A full-width field takes every int, negative ones as their two's complement: -1 becomes
    // 0xFFFFFFFF.
    if (bits >= 32)
        return quint32(v);
    // The shift is done in 64 bits because at 31 bits it would overflow an int.
    if (v < 0 || qint64(v) > (qint64(1) << bits) - 1)
        throw TreeExportFailure(
            QStringLiteral("Value %1 of %2 does not fit %3 bits").arg(v).arg(tag).arg(bits));
    return quint32(v);
}

quint32 BinaryMapperBase::fieldValue(const TreeItem *item, int bits)
{
    return fitField(binaryOf(item), item->xmlTag(), bits);
}

// n picks among several children of the same tag.
quint32 BinaryMapperBase::childField(const TreeItem *parent, const QString &tag, int bits, int n)
{
    return fieldValue(parent->child(tag, n), bits);
}

bool BinaryMapperBase::boolOf(const TreeItem *item)
{
    return item->value().toBool();
}

bool BinaryMapperBase::childBool(const TreeItem *parent, const QString &tag, int n)
{
    return boolOf(parent->child(tag, n));
}

void BinaryMapperBase::setBinaryChild(TreeItem *item, const QString &tag, int value, int n)
{
    item->child(tag, n)->setBinaryValue(value);
}

void BinaryMapperBase::setBoolChild(TreeItem *item, const QString &tag, bool value, int n)
{
    item->child(tag, n)->setValue(value);
}

// Builds a path for error messages by walking up to the root, which is itself left out: an item b
// below a gives a form like /a[0]/b[2]. An item without parent would give an empty path, so its
// bare tag is used instead.
QString BinaryMapperBase::itemPath(const TreeItem *item)
{
    QString path;
    for (const TreeItem *i = item; i && i->parentItem(); i = i->parentItem())
        path.prepend(QStringLiteral("/%1[%2]").arg(i->xmlTag()).arg(i->indexAmongSiblings()));
    return path.isEmpty() ? QStringLiteral("/") + item->xmlTag() : path;
}

std::unique_ptr<IirFilter> BinaryMapperBase::designFilter(const TreeItem *filterItem, double sampleRate)
{
    try {
        // Filter design can fail on the numbers alone; such a standard exception is turned into an
        // export failure that names the filter's place in the tree.
        return makeIirFilterFromItem(filterItem, sampleRate);
    } catch (const Exception &) {
        // The program's own exceptions keep their type and text. Handlers are tried in order, so
        // this one has to stay ahead of the general one.
        throw;
    } catch (const std::exception &e) {
        throw TreeExportFailure(QStringLiteral("Filter %1 cannot be realised: %2")
                                    .arg(itemPath(filterItem), QString::fromUtf8(e.what())));
    }
}

// Both marks are checked before the first child is set, so a refused block leaves the item as it
// was.
void BinaryMapperBase::readEq(TreeItem *item, const BiquadBlock &biquad)
{
    const quint16 flags = biquad.flags();
    if (!(flags & tBiquad::validBit))
        throw TreeImportFailure(QStringLiteral("EQ is not marked valid"));
    if (!(flags & tBiquad::eqMarkBit))
        throw TreeImportFailure(QStringLiteral("EQ is not marked as an EQ"));
    // Not every EQ type has this child, so the item's properties are asked first.
    if (item->itemProperties()->allowsChild(QStringLiteral("is-special")))
        setBoolChild(item, QStringLiteral("is-special"), flags & tBiquad::isSpecialBit);
    // The type sits in bits 8 to 11 of the flag word: flags with 0x0300 set there give type 3.
    setBinaryChild(item, QStringLiteral("eqtype"), (flags >> 8) & 0xF);
    setBinaryChild(item, QStringLiteral("gain"), biquad.gain());
    setBinaryChild(item, QStringLiteral("frequency"), biquad.frequency());
    // Quality uses all 32 bits; the cast restores a negative number that writeEq stored as its
    // two's complement.
    setBinaryChild(item, QStringLiteral("quality"), qint32(biquad.quality()));
    setBoolChild(item, QStringLiteral("active"), flags & tBiquad::activeBit);
}

// An unmarked slot counts as unused and adds nothing. A marked one still has to pass readEq's test
// of the valid bit, which throws.
bool BinaryMapperBase::appendEqIfMarked(TreeItem *item, const BiquadBlock &biquad)
{
    if (!biquad.isMarkedEq())
        return false;
    readEq(item->addChild(QStringLiteral("eq")), biquad);
    return true;
}

void BinaryMapperBase::readEqList(int count, const BandLimiterBlock &block, TreeItem *item)
{
    // The EQs already in the tree go first; otherwise those read here would be appended behind
    // them.
    item->removeChildren(QStringLiteral("eq"));
    // Unused slots leave no gap in the tree: with slots 0 and 2 marked, the item gets two EQs, at
    // positions 0 and 1.
    for (int i = 0; i < count; ++i)
        appendEqIfMarked(item, block.biquad(i));
}

// Goes by the children present, so a field whose child is absent is not written. An unknown tag is
// warned about and skipped and does not end the export.
void BinaryMapperBase::writeEq(const TreeItem *eqItem, BiquadBlock &biquad)
{
    for (const TreeItem *c : eqItem->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == QLatin1String("eqtype"))
            biquad.orFlags(quint16((binaryOf(c) & 0xF) << 8)); // the type's 4 bits, masked by design
        else if (tag == QLatin1String("gain"))
            biquad.setGain(quint16(fieldValue(c, 16)));
        else if (tag == QLatin1String("frequency"))
            biquad.setFrequency(quint16(fieldValue(c, 16)));
        else if (tag == QLatin1String("quality"))
            biquad.setQuality(fieldValue(c, 32));
        else if (tag == QLatin1String("active"))
            biquad.setFlag(tBiquad::activeBit, boolOf(c));
        else if (tag == QLatin1String("is-special"))
            biquad.setFlag(tBiquad::isSpecialBit, boolOf(c));
        else
            qWarning() << "Ignoring item of tag" << tag << "in EQ.";
    }
    // readEq demands both bits. They are set after all fields, so a value that does not fit throws
    // before the block is marked.
    biquad.orFlags(tBiquad::eqMarkBit | tBiquad::validBit);
}

// Does not look at the valid bit that writeFilter sets; telling used blocks from unused ones is up
// to the caller.
void BinaryMapperBase::readFilter(TreeItem *item, const FilterBlock &filter)
{
    const ItemProperties *type = item->itemProperties();
    // is-special and max-order exist only in some filter types; the children set further down are
    // expected in each.
    if (type->allowsChild(QStringLiteral("is-special")))
        setBoolChild(item, QStringLiteral("is-special"), filter.flags() & tFilter::isSpecialBit);
    if (type->allowsChild(QStringLiteral("max-order")))
        setBinaryChild(item, QStringLiteral("max-order"), filter.maxOrder());
    setBinaryChild(item, QStringLiteral("filtertype"), filter.filterType());
    setBinaryChild(item, QStringLiteral("characteristic"), filter.characteristic());
    setBinaryChild(item, QStringLiteral("order"), filter.order());
    setBinaryChild(item, QStringLiteral("frequency"), filter.frequency());
    setBoolChild(item, QStringLiteral("active"), filter.flags() & tFilter::activeBit);
}

void BinaryMapperBase::writeFilter(const TreeItem *filterItem, FilterBlock &filter)
{
    for (const TreeItem *c : filterItem->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == QLatin1String("filtertype"))
            filter.setFilterType(quint8(fieldValue(c, 8)));
        else if (tag == QLatin1String("characteristic"))
            filter.setCharacteristic(quint8(fieldValue(c, 8)));
        else if (tag == QLatin1String("order"))
            filter.setOrder(quint8(fieldValue(c, 8)));
        else if (tag == QLatin1String("frequency"))
            filter.setFrequency(quint16(fieldValue(c, 16)));
        else if (tag == QLatin1String("max-order"))
            filter.setMaxOrder(quint8(fieldValue(c, 8)));
        else if (tag == QLatin1String("active"))
            filter.setFlag(tFilter::activeBit, boolOf(c));
        else if (tag == QLatin1String("is-special"))
            filter.setFlag(tFilter::isSpecialBit, boolOf(c));
        else
            qWarning() << "Ignoring item of tag" << tag << "in filter.";
    }
    filter.setFlag(tFilter::validBit, true);
}

void BinaryMapperBase::readLimiter(TreeItem *item, const LimiterBlock &limiter)
{
    const quint8 flags = limiter.flags();
    // A block not marked valid leaves the item with the values it already had.
    if (!(flags & LimiterFlags::validBit))
        return;
    // The kind in the flags decides what the shared time field means: attack rate for a peak
    // limiter, time constant for the others. The item must therefore be of the kind the block
    // names.
    if (limiter.kind() == LimiterFlags::Peak) {
        setBinaryChild(item, QStringLiteral("attack-rate"), limiter.time());
        setBinaryChild(item, QStringLiteral("release-rate"), limiter.releaseRate());
        setBoolChild(item, QStringLiteral("active"), flags & LimiterFlags::activeBit);
        setBoolChild(item, QStringLiteral("lookahead"), flags & LimiterFlags::lookaheadBit);
    } else {
        setBinaryChild(item, QStringLiteral("timeconstant"), limiter.time());
        setBinaryChild(item, QStringLiteral("release-rate"), limiter.releaseRate());
        setBoolChild(item, QStringLiteral("active"), flags & LimiterFlags::activeBit);
    }
    setBinaryChild(item, QStringLiteral("powerthreshold"), limiter.powerThreshold());
}

void BinaryMapperBase::writeLimiter(const TreeItem *limiterItem, LimiterBlock &limiter)
{
    const QString tag = limiterItem->xmlTag();
    // Stays so for a tag that is neither peaklimiter nor rmslimiter; such a limiter is written
    // with a time constant, like an RMS one.
    int kind = LimiterFlags::Other;
    if (tag == QLatin1String("peaklimiter")) {
        limiter.setTime(quint16(childField(limiterItem, QStringLiteral("attack-rate"), 16)));
        limiter.setFlag(LimiterFlags::lookaheadBit, childBool(limiterItem, QStringLiteral("lookahead")));
        kind = LimiterFlags::Peak;
    } else {
        limiter.setTime(quint16(childField(limiterItem, QStringLiteral("timeconstant"), 16)));
        if (tag == QLatin1String("rmslimiter"))
            kind = LimiterFlags::Rms;
    }
    limiter.setPowerThreshold(quint16(childField(limiterItem, QStringLiteral("powerthreshold"), 16)));
    limiter.orFlags(quint8(kind << LimiterFlags::kindShift));
    limiter.setReleaseRate(quint16(childField(limiterItem, QStringLiteral("release-rate"), 16)));
    limiter.setFlag(LimiterFlags::activeBit, childBool(limiterItem, QStringLiteral("active")));
    limiter.orFlags(LimiterFlags::validBit);
}

void BinaryMapperBase::readBandLimiter(TreeItem *item, const BandLimiterBlock &block, int count)
{
    const quint8 flags = block.flags();
    // Returning here also keeps the item's existing EQs, since readEqList, which removes them, is
    // not reached.
    if (!(flags & LimiterFlags::validBit))
        return;
    if (block.kind() == LimiterFlags::Peak) {
        setBinaryChild(item, QStringLiteral("attack-rate"), block.time());
        setBoolChild(item, QStringLiteral("lookahead"), flags & LimiterFlags::lookaheadBit);
    } else if (block.kind() == LimiterFlags::Rms) {
        setBinaryChild(item, QStringLiteral("timeconstant"), block.time());
    }
    setBinaryChild(item, QStringLiteral("release-rate"), block.releaseRate());
    setBinaryChild(item, QStringLiteral("powerthreshold"), block.powerThreshold());
    setBoolChild(item, QStringLiteral("active"), flags & LimiterFlags::activeBit);
    readEqList(count, block, item);
}

// Any tag but band-peaklimiter is written as an RMS limiter.
void BinaryMapperBase::writeBandLimiter(const TreeItem *item, BandLimiterBlock &block)
{
    if (item->xmlTag() == QLatin1String("band-peaklimiter")) {
        block.setTime(quint16(childField(item, QStringLiteral("attack-rate"), 16)));
        block.orFlags(quint8(LimiterFlags::Peak << LimiterFlags::kindShift));
        block.setFlag(LimiterFlags::lookaheadBit, childBool(item, QStringLiteral("lookahead")));
    } else {
        block.setTime(quint16(childField(item, QStringLiteral("timeconstant"), 16)));
        block.orFlags(quint8(LimiterFlags::Rms << LimiterFlags::kindShift));
    }
    const QList<TreeItem *> eqs = item->children(QStringLiteral("eq"));
    // EQ i of the item goes to slot i. Slots past the last EQ are not touched, and readEqList
    // skips them as long as they carry no mark.
    for (int i = 0; i < eqs.size(); ++i) {
        // Needs a name because writeEq takes a non-const reference, which cannot bind to a
        // temporary.
        BiquadBlock b = block.biquad(i);
        writeEq(eqs.at(i), b);
    }
    block.setPowerThreshold(quint16(childField(item, QStringLiteral("powerthreshold"), 16)));
    block.setReleaseRate(quint16(childField(item, QStringLiteral("release-rate"), 16)));
    block.setFlag(LimiterFlags::activeBit, childBool(item, QStringLiteral("active")));
    block.orFlags(LimiterFlags::validBit);
}

int BinaryMapperBase::filterBiquadCount(const TreeItem *item)
{
    int n = 0;
    // One biquad covers two orders, and an odd order needs one more for the rest: order 3 gives 2,
    // order 4 also 2, order 0 none. Inactive filters count too, as the active child is not
    // consulted.
    for (const TreeItem *f : item->children(QStringLiteral("filter")))
        n += int(std::ceil(f->childValue(QStringLiteral("order")).toDouble() * 0.5));
    return n;
}

namespace {

// Truncation toward zero that stays defined for NaN and values beyond int; only the low bits are kept anyway.
int truncated(double x)
{
    if (!std::isfinite(x))
        return 0;
    // Dropping multiples of 65536 leaves the low 16 bits unchanged, and the callers' masks lie
    // within those; 70000.5 becomes 4464.
    return int(std::fmod(std::trunc(x), 65536.0));
}

} // namespace

// Bits 0 to 5 hold the gain plus 63, bits 6 to 14 the delay times 1000, and bit 15 the active
// flag. Gain -3, delay 0.25 and active give 60 and 250, so a zero word becomes 0xBEBC.
void BinaryMapperBase::packRoutingWord(quint16 &word, const RoutingItem &routingItem)
{
    // Gains from -63 to 0 map to 0 to 63; the mask wraps anything outside, so the range has to be
    // kept before this call.
    const quint16 level = quint16(truncated(routingItem.gain + 63.0) & 0x3F);
    // 511, all nine bits set, marks an excluded route, whatever its delay.
    const quint16 delay = routingItem.exclude ? 511 : quint16(truncated(routingItem.delay * 1000.0) & 0x1FF);
    // ORed in, so bits 0 to 14 must be zero on entry; bit 15 is set or cleared explicitly below.
    word |= quint16(level | (delay << 6));
    if (routingItem.active)
        word |= 0x8000;
    else
        word &= 0x7FFF;
}

// The component is recognised by its component-idx child, not by its own tag; the first match
// wins, and null means there is none.
TreeItem *BinaryMapperBase::findComponentItem(const TreeItem *device)
{
    for (TreeItem *c : device->childItems())
        if (c->hasChild(QStringLiteral("component-idx")))
            return c;
    return nullptr;
}

// For callers that cannot go on without a component: throws where findComponentItem returns null.
TreeItem *BinaryMapperBase::componentItem(const TreeItem *device)
{
    if (TreeItem *c = findComponentItem(device))
        return c;
    throw ChildNotFoundError(device->typeName(), QStringLiteral("component-idx"));
}

} // namespace Ost
