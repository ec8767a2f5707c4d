/*
 * Sets the connection timeout on any engine, and the wait timeout only on one that is a
 * V2DataExchangerProtocol.
 */
#include "core/device/transport/enginetimings.h"

#include "core/device/protocol/v2dataexchangerprotocol.h"

namespace Ost {

void EngineTimings::applyTo(AbstractDEProtocol *engine) const
{
    engine->setConnectionTimeout(connectionTimeoutMs);
    if (auto *v2 = qobject_cast<V2DataExchangerProtocol *>(engine))
        v2->setDefaultWaitTimeout(waitTimeoutMs);
}

} // namespace Ost
