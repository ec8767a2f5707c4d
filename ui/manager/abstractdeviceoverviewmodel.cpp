/*
 * Defines the destructor of AbstractDeviceOverviewModel out of line, with the default behaviour.
 */
#include "ui/manager/abstractdeviceoverviewmodel.h"

namespace Tav {

AbstractDeviceOverviewModel::~AbstractDeviceOverviewModel() = default;

} // namespace Tav
