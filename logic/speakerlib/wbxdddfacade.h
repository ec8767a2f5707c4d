#pragma once

// Stand-in: the facade over speaker definitions of one source; it offers none yet.

namespace Tav {

class WbxDddFacade
{
public:
    virtual ~WbxDddFacade();
};

} // namespace Tav
