#pragma once

namespace Ost {

// Wire protocol versions as the byte 1 of a V2 header and the engines report them. Signals and virtual
// operations that carry a version keep int, so compare against these.
enum ProtocolVersion : int
{
    V1 = 0,
    V2 = 1
};

} // namespace Ost
