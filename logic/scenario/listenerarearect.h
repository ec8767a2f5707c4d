#pragma once

// Stand-in: the rectangular listener area (object type 1); its shape comes with its geometry. GUI thread
// only.

#include "logic/scenario/listenerareaobject.h"

namespace Tav {

class ListenerAreaRect : public ListenerAreaObject
{
    Q_OBJECT

public:
    using ListenerAreaObject::ListenerAreaObject;
};

} // namespace Tav
