#pragma once

// A view of a family record whose fields are reached by their byte offsets, and the scrambled coefficient
// arrays that several families keep behind a pointer field.

#include "core/binary/sharedrecords.h"
#include "core/preset/floatvector.h"

#include <QVector>

namespace Ost {

class TreeItem;

template<typename T> class RecordBlock : public StructWrapperBase<T>
{
    using Base = StructWrapperBase<T>;

public:
    using Base::Base;

    template<typename X> X at(int offset) const { return this->template get<X>(offset); }
    template<typename X> void put(int offset, X v) { this->template set<X>(offset, v); }
    template<typename X> bool bit(int offset, X mask) const { return Base::template flag<X>(offset, mask); }
    template<typename X> void putBit(int offset, X mask, bool on)
    {
        Base::template setFlag<X>(offset, mask, on);
    }
    quint32 pointerAt(int offset) const { return at<quint32>(offset); }
    void setPointerAt(int offset, quint32 v) { put<quint32>(offset, v); }
    // Element i of the V records behind the pointer field at offset.
    template<typename V> V recordAt(int pointerOffset, qint64 i = 0) const
    {
        return this->template follow<V>(pointerAt(pointerOffset), i);
    }
    BiquadBlock biquadAt(int pointerOffset, int i) const { return recordAt<BiquadBlock>(pointerOffset, i); }
};

// The "fir" value of an item; a value that is not a float list is empty.
FloatVector firValues(const TreeItem *item);
// count coefficients stored scrambled behind pointer, unscrambled.
FloatVector readScrambledFir(const ImageSpan &span, quint32 pointer, int count);
// Stores values scrambled behind pointer and returns the CRC of the stored bytes.
quint16 writeScrambledFir(const ImageSpan &span, quint32 pointer, const FloatVector &values);

} // namespace Ost
