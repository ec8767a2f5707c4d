/*
 * Holds one process-wide set of start options, which has its default values until the setter
 * replaces it whole.
 */
#include "ui/kit/startoptions.h"

namespace OstGui {

namespace {
StartOptions &record()
{
    static StartOptions options;
    return options;
}
} // namespace

const StartOptions &startOptions()
{
    return record();
}

void setStartOptions(const StartOptions &options)
{
    record() = options;
}

} // namespace OstGui
