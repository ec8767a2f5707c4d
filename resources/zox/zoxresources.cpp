/*
 * Registers zox on first call; the static flag keeps that state between calls.
 */
#include "resources/zox/zoxresources.h"

#include <QtGlobal>

#include <mutex>

void ostInitZoxResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(zox); });
}
