#pragma once

#include <QAbstractTableModel>

namespace Ost {
class Device;
}

namespace Tav {

// A table with one device per row; proxies and other models reach the devices through these two.
class AbstractDeviceOverviewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    ~AbstractDeviceOverviewModel() override;

    // Throws std::out_of_range for a row outside the table.
    virtual Ost::Device *deviceAt(int row) const = 0;
    // -1 when the device is not listed.
    virtual int rowOf(const Ost::Device *device) const = 0;
};

} // namespace Tav
