/*
 * Registers presets from a global function, since Q_INIT_RESOURCE cannot be used inside a
 * namespace.
 */
#include "resources/presets/presetresources.h"

#include <QtGlobal>

#include <mutex>

void ostInitPresetResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(presets); });
}
