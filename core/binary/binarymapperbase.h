#pragma once

// Second base of every family mapper: its preset description and the record mappers of the shared records.
// The mappers keep no state. Readers set fixed children (a missing one raises the tree's error); writers walk
// the item's children and dispatch on the tag. Narrow fields refuse values they cannot hold.

#include "core/binary/sharedrecords.h"
#include "core/preset/routingmatrix.h"

#include <QString>

#include <memory>

namespace Ost {

class IirFilter;
class PresetDescription;
class TreeItem;

class BinaryMapperBase
{
public:
    explicit BinaryMapperBase(PresetDescription *description) : m_description(description) {}
    virtual ~BinaryMapperBase();

    PresetDescription *description() const { return m_description; }

    static void readEq(TreeItem *item, const BiquadBlock &biquad);
    // Replaces the "eq" children by the marked biquads among the first count behind the block.
    static void readEqList(int count, const BandLimiterBlock &block, TreeItem *item);
    // Appends an "eq" child read from the biquad when it carries both the valid bit and the EQ mark.
    static bool appendEqIfMarked(TreeItem *item, const BiquadBlock &biquad);
    static void writeEq(const TreeItem *eqItem, BiquadBlock &biquad);
    static void readFilter(TreeItem *item, const FilterBlock &filter);
    static void writeFilter(const TreeItem *filterItem, FilterBlock &filter);
    static void readLimiter(TreeItem *item, const LimiterBlock &limiter);
    static void writeLimiter(const TreeItem *limiterItem, LimiterBlock &limiter);
    static void readBandLimiter(TreeItem *item, const BandLimiterBlock &block, int count);
    static void writeBandLimiter(const TreeItem *item, BandLimiterBlock &block);
    // Biquads the "filter" children of item take: the sum of ceil(order / 2).
    static int filterBiquadCount(const TreeItem *item);
    // Bits 0-5 first number + 63, bits 6-14 second number in thousandths (511 when the second flag is set),
    // ORed into the word; bit 15 the first flag.
    static void packRoutingWord(quint16 &word, const RoutingItem &routingItem);

    // Field helpers shared by the family mappers.
    static int binaryOf(const TreeItem *item);
    // The binary value for an unsigned field of bits width; 32-bit fields take the int's bit pattern.
    // TreeExportFailure "Value %1 of %2 does not fit %3 bits" otherwise.
    static quint32 fieldValue(const TreeItem *item, int bits);
    static quint32 fitField(int value, const QString &tag, int bits);
    static quint32 childField(const TreeItem *parent, const QString &tag, int bits, int n = 0);
    static bool boolOf(const TreeItem *item);
    static bool childBool(const TreeItem *parent, const QString &tag, int n = 0);
    static void setBinaryChild(TreeItem *item, const QString &tag, int value, int n = 0);
    static void setBoolChild(TreeItem *item, const QString &tag, bool value, int n = 0);
    // "/device[0]/output[1]/filter[0]": the item's place, for messages.
    static QString itemPath(const TreeItem *item);
    // The device child that describes the component: the one that carries "component-idx". Null or
    // ChildNotFoundError when the device has none.
    static TreeItem *findComponentItem(const TreeItem *device);
    static TreeItem *componentItem(const TreeItem *device);
    // The IIR design of a "filter" item; its design errors come back as TreeExportFailure naming the item.
    static std::unique_ptr<IirFilter> designFilter(const TreeItem *filterItem, double sampleRate);

private:
    PresetDescription *m_description;
};

} // namespace Ost
