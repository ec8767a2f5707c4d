#pragma once

// The model-info records of a device's components, one row per component: model id, model name and vendor
// serial. Edits stay in the model until the dialog sends them.

#include "core/preset/ddelist.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QPointer>

namespace Ost {
class Device;
}

class ModelInfoTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ModelIdColumn = 0,
        ModelNameColumn = 1,
        VendorSerialColumn = 2,
        ColumnCount = 3
    };

    // The device is not owned.
    explicit ModelInfoTableModel(Ost::Device *device, QObject *parent = nullptr);

    // The component's record as the device holds it: cut or zero-padded to 50 bytes, all zero without one.
    // Its writers set the head to type 4, length 50, so a record built from it and edited is always whole.
    static Ost::ModelInfoRecord deviceRecord(const Ost::Device *device, int component);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    bool hasChanges() const { return !m_edited.isEmpty(); }
    // The edited records by component, in ascending order.
    QMap<int, Ost::ModelInfoRecord> editedRecords() const { return m_edited; }

private:
    Ost::ModelInfoRecord record(int row) const;
    // What the device says of the component's vendor serial: 0 none, 1 a number, 2 a text.
    int vendorSerialKind(int row) const;

    QPointer<Ost::Device> m_device;
    QMap<int, Ost::ModelInfoRecord> m_edited;
};
