#pragma once

#include "core/device/protocol/abstractdeprotocol.h"

namespace Ost {

// Timings a transport gives every engine it creates: the engines' own defaults unless a test shortens them.
struct EngineTimings
{
    int connectionTimeoutMs = AbstractDEProtocol::DefaultConnectionTimeoutMs;
    // The V2 engines' wait without a "WAI".
    int waitTimeoutMs = 500;

    void applyTo(AbstractDEProtocol *engine) const;
};

} // namespace Ost
