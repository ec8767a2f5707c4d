#pragma once

// Stand-in: the circular sector (object type 4) and the annular sector (object type 5); their shapes come
// with their geometry. GUI thread only.

#include "logic/scenario/listenerareaobject.h"

namespace Tav {

class ListenerAreaSector : public ListenerAreaObject
{
    Q_OBJECT

public:
    using ListenerAreaObject::ListenerAreaObject;
};

class ListenerAreaAnnularSector : public ListenerAreaObject
{
    Q_OBJECT

public:
    using ListenerAreaObject::ListenerAreaObject;
};

} // namespace Tav
