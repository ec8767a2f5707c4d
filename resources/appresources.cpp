/*
 * Registers the ost_app resource; concurrent first callers wait until it is done.
 */
#include "resources/appresources.h"

#include <QtGlobal>

#include <mutex>

void ostInitAppResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(ost_app); });
}
