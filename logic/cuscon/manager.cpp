#include "logic/cuscon/manager.h"

namespace Tav::Cus {

Manager::Manager(Tav::DeviceManager *deviceManager, const Tav::DCRUniversal *repository, QObject *parent)
    : QObject(parent), m_deviceManager(deviceManager), m_repository(repository)
{
}

Manager::~Manager() = default;

} // namespace Tav::Cus
