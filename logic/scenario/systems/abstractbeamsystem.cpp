// The beam-system interface's destructor, out of line so that its vtable has one home.

#include "logic/scenario/systems/abstractbeamsystem.h"

namespace Tav {

AbstractBeamSystem::~AbstractBeamSystem() = default;

} // namespace Tav
