#pragma once

// Where a family places the blocks of one image, computed from a preset before the image exists. A value
// object made anew for every export. size starts at the 60-byte header and grows over every placed block.

#include <QtGlobal>

namespace Ost {

class AbstractAddressSchemer
{
public:
    static constexpr quint32 headerSize = 60;

    virtual ~AbstractAddressSchemer();
    virtual quint8 inputCount() const = 0;
    virtual quint8 outputCount() const = 0;
    virtual quint16 extraCount() const = 0;
    virtual quint8 hardwareOutputCount() const { return 0; }
    virtual quint8 inputEqCount() const = 0;
    virtual quint8 outputEqCount() const = 0;
    virtual quint8 extraCount2() const = 0;
    virtual quint8 limiterCount() const = 0;
    virtual quint32 deviceBlockOffset() const = 0;
    virtual quint32 namesOffset() const = 0;
    virtual quint32 reservedOffset() const = 0;
    virtual quint32 inputEqOffset(int i) const = 0;
    virtual quint32 inputOffsetB(int i) const = 0;
    virtual quint32 nameEntryOffset(int i) const = 0;
    virtual quint32 inputOffsetC(int i) const { return 0; }
    virtual quint32 checksummedLength() const { return 0; }

    quint32 size = headerSize;

protected:
    // Places a block of bytes at the current end and returns its offset; the end moves on to a multiple of 4.
    quint32 place(quint64 bytes);
};

} // namespace Ost
