/*
 * Defines the abstract model's virtual destructor outside the class declaration.
 */
#include "ui/manager/table/abstractdeviceoverviewmodel.h"

namespace Tav {

AbstractDeviceOverviewModel::~AbstractDeviceOverviewModel() = default;

} // namespace Tav
