#pragma once

#include <QMetaType>

namespace Ost {

// Type of an EQ band, the value of "eqtype" (4 bits on the wire; only these eleven are known). Never renumber.
enum Eqtype
{
    LowPass6 = 0,
    LowPass12 = 1,
    HighPass6 = 2,
    HighPass12 = 3,
    Bell = 4,
    LowShelf6 = 5,
    LowShelf12 = 6,
    HighShelf6 = 7,
    HighShelf12 = 8,
    Allpass6 = 9,
    Allpass12 = 10
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::Eqtype)
