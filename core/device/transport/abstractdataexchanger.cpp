/*
 * Defines the interface's virtual destructor out of line, with default behaviour.
 */
#include "core/device/transport/abstractdataexchanger.h"

namespace Ost {

AbstractDataExchanger::~AbstractDataExchanger() = default;

} // namespace Ost
