/*
 * Keeps mock devices in a growing list and shows their names to Qt views, one row per device.
 */
#include "logic/demo/mockdevicelistmodel.h"

#include "core/device/devices/mockdevice.h"

namespace Tav {

MockDeviceListModel::MockDeviceListModel(QObject *parent) : QAbstractListModel(parent) {}

// Defined here, where Ost::MockDevice is a complete type, as deleting the owned devices requires.
MockDeviceListModel::~MockDeviceListModel() = default;

int MockDeviceListModel::rowCount(const QModelIndex &) const
{
    return int(m_devices.size());
}

QVariant MockDeviceListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    return m_devices[std::size_t(index.row())]->name();
}

void MockDeviceListModel::addDevice(Ost::MockDevice *device)
{
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_devices.emplace_back(device);
    endInsertRows();
}

Ost::MockDevice *MockDeviceListModel::device(int row) const
{
    // at() throws std::out_of_range for a missing row, a negative one included.
    return m_devices.at(std::size_t(row)).get();
}

} // namespace Tav
