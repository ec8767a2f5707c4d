#pragma once

// The firmware version of each component of a multi-DSP device, one row per component. A snapshot; read-only.
// GUI thread.

#include "core/preset/firmwareversionnumber.h"

#include <QAbstractTableModel>
#include <QVector>

namespace Ost {
class DeviceData;
}

class InconsistentFirmwareModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    InconsistentFirmwareModel(const Ost::DeviceData &deviceData, QObject *parent = nullptr);

    QVector<Ost::FirmwareVersionNumber> versions() const { return m_versions; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<Ost::FirmwareVersionNumber> m_versions;
};
