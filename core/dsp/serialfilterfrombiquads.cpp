/*
 * Builds a chain by appending the biquads one after another; an empty list gives a chain without
 * members.
 */
#include "core/dsp/serialfilterfrombiquads.h"

namespace Ost {

std::unique_ptr<SerialFilter> serialFilterFromBiquads(const std::vector<std::shared_ptr<BiquadFilter>> &biquads)
{
    auto chain = std::make_unique<SerialFilter>(FrequencyGrid::defaultGrid());
    for (const std::shared_ptr<BiquadFilter> &b : biquads)
        chain->append(b);
    return chain;
}

} // namespace Ost
