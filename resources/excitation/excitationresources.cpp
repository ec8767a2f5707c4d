/*
 * Registers ost_excitation through one process-wide flag, so racing threads cannot repeat it.
 */
#include "resources/excitation/excitationresources.h"

#include <QtGlobal>

#include <mutex>

void ostInitExcitationResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(ost_excitation); });
}
