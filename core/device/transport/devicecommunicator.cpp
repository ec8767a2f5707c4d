#include "core/device/transport/devicecommunicator.h"

#include <mutex>

namespace Ost {

DeviceCommunicator::DeviceCommunicator(QObject *parent) : QObject(parent)
{
    registerMetaTypes();
}

DeviceCommunicator::~DeviceCommunicator() = default;

void DeviceCommunicator::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Ost::AbstractHeaderPtr>("Ost::AbstractHeaderPtr");
        qRegisterMetaType<Ost::DeviceCommand>("Ost::DeviceCommand");
        qRegisterMetaType<Ost::ConnectionInfo>("Ost::ConnectionInfo");
    });
}

void DeviceCommunicator::lockIp(QHostAddress) {}

void DeviceCommunicator::unlockIp(QHostAddress) {}

} // namespace Ost
