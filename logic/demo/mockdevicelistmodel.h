#pragma once

// The mock devices built in the mock-device manager, one row each in building order, owned. GUI thread.

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace Ost {
class MockDevice;
}

namespace Tav {

class MockDeviceListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit MockDeviceListModel(QObject *parent = nullptr);
    ~MockDeviceListModel() override;

    // The parent index is not looked at.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display role: the device's name; nothing for other roles.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Takes the device (not null) as the new last row.
    void addDevice(Ost::MockDevice *device);
    // The row must exist.
    Ost::MockDevice *device(int row) const;

private:
    std::vector<std::unique_ptr<Ost::MockDevice>> m_devices;
};

} // namespace Tav
