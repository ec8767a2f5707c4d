/*
 * Defines the interface's destructor out of line; being virtual, it lets an implementation be
 * destroyed through the interface.
 */
#include "core/device/firmware/abstractbootloaderrepository.h"

namespace Ost {

AbstractBootloaderRepository::~AbstractBootloaderRepository() = default;

} // namespace Ost
