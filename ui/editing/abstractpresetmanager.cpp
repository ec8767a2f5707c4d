/*
 * Holds the debug output of a preset address and the registration by name that lets the address
 * travel through queued signal connections.
 */
#include "ui/editing/abstractpresetmanager.h"

namespace Kyr {

QDebug operator<<(QDebug debug, const PresetAddr &address)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "PresetAddr(" << address.source << ", " << address.row << ")";
    return debug;
}

} // namespace Kyr

AbstractPresetManager::AbstractPresetManager(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<Kyr::PresetAddr>("Kyr::PresetAddr");
}

AbstractPresetManager::~AbstractPresetManager() = default;
