#pragma once

// Stand-in: the symmetric trapezium (object type 2) and the right trapezium (object type 3); their shapes
// come with their geometry. GUI thread only.

#include "logic/scenario/listenerareaobject.h"

namespace Tav {

class ListenerAreaTrapezium : public ListenerAreaObject
{
    Q_OBJECT

public:
    using ListenerAreaObject::ListenerAreaObject;
};

class ListenerAreaRightTrapezium : public ListenerAreaObject
{
    Q_OBJECT

public:
    using ListenerAreaObject::ListenerAreaObject;
};

} // namespace Tav
