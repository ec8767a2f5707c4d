#pragma once

// The device names of a multi-DSP device's components, grouped by name in order of first appearance: one row
// per name with the components that carry it. A snapshot; read-only. GUI thread.

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

namespace Ost {
class DeviceData;
}

class InconsistentDeviceInfoModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // One entry per component, entry 0 the first.
    InconsistentDeviceInfoModel(const Ost::DeviceData &deviceData, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct NameGroup
    {
        QString name;
        QVector<int> components;
    };
    QVector<NameGroup> m_groups;
};
