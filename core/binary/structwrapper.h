#pragma once

// Bounds-checked, non-owning views of the records of a binary preset image. Every field is read and written
// at its byte offset in little-endian order: a received image may place a record at any offset, so no record
// is ever accessed through a cast pointer. A view is valid while its image exists and is not resized.

#include "core/preset/exception.h"

#include <QString>
#include <QtEndian>

namespace Ost {

// Where the bytes of one image lie and how its pointer values resolve (position = value - baseAddress).
struct ImageSpan
{
    uchar *data = nullptr;
    qint64 size = 0;
    quint32 baseAddress = 0;
};

// Size and message name of what a pointer designates; records declare size and typeName themselves.
template<typename U> struct RecordTraits
{
    static constexpr qint64 size = U::size;
    static const char *name() { return U::typeName; }
};
template<> struct RecordTraits<char>
{
    static constexpr qint64 size = 1;
    static const char *name() { return "char"; }
};
template<> struct RecordTraits<float>
{
    static constexpr qint64 size = 4;
    static const char *name() { return "float"; }
};

// Image position of element index of the U array behind pointer value; TreeImportFailure "pointer<U> out of
// bounds" unless the whole element lies inside the image.
template<typename U> qint64 resolvePointer(const ImageSpan &span, quint32 value, qint64 index = 0)
{
    const qint64 pos = qint64(value) - qint64(span.baseAddress) + index * RecordTraits<U>::size;
    if (index < 0 || pos < 0 || pos + RecordTraits<U>::size > span.size)
        throw TreeImportFailure(QStringLiteral("pointer<%1> out of bounds").arg(RecordTraits<U>::name()));
    return pos;
}

// The same for count consecutive elements: "arrayPointer<U> out of bounds".
template<typename U> qint64 resolveArrayPointer(const ImageSpan &span, quint32 value, qint64 count)
{
    const qint64 pos = qint64(value) - qint64(span.baseAddress);
    if (count < 0 || pos < 0 || pos + count * RecordTraits<U>::size > span.size)
        throw TreeImportFailure(
            QStringLiteral("arrayPointer<%1> out of bounds").arg(RecordTraits<U>::name()));
    return pos;
}

template<typename T> class StructWrapperBase
{
public:
    using Record = T;

    // position must have been checked against the span (resolvePointer or at()).
    StructWrapperBase(const ImageSpan &span, qint64 position) : m_span(span), m_position(position) {}
    virtual ~StructWrapperBase() = default;

    const ImageSpan &span() const { return m_span; }
    qint64 position() const { return m_position; }
    // The pointer value that designates an image position in this image.
    quint32 pointerValue(qint64 position) const { return quint32(position + m_span.baseAddress); }

    template<typename U> qint64 pointer(quint32 value, qint64 index = 0) const
    {
        return resolvePointer<U>(m_span, value, index);
    }
    template<typename U> qint64 arrayPointer(quint32 value, qint64 count) const
    {
        return resolveArrayPointer<U>(m_span, value, count);
    }
    // The view of type V (a view of record V::Record) at element index behind pointer value.
    template<typename V> V follow(quint32 value, qint64 index = 0) const
    {
        return V(m_span, pointer<typename V::Record>(value, index));
    }

protected:
    template<typename X> X get(int offset) const
    {
        return qFromLittleEndian<X>(m_span.data + m_position + offset);
    }
    template<typename X> void set(int offset, X value)
    {
        qToLittleEndian<X>(value, m_span.data + m_position + offset);
    }
    template<typename X> bool flag(int offset, X mask) const { return (get<X>(offset) & mask) != 0; }
    template<typename X> void setFlag(int offset, X mask, bool on)
    {
        const X v = get<X>(offset);
        set<X>(offset, on ? X(v | mask) : X(v & ~mask));
    }
    template<typename X> void orBits(int offset, X bits) { set<X>(offset, X(get<X>(offset) | bits)); }

private:
    ImageSpan m_span;
    qint64 m_position;
};

} // namespace Ost
