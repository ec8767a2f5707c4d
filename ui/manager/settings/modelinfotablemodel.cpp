/*
 * Serves the device's records to a view with the user's edits laid over them. data() and setData()
 * both start from record(), which prefers the edited copy of a row to the device's own, and
 * setData() stores the changed record in m_edited without writing to the device. The kind of
 * vendor serial decides what data() shows in the last column and what flags() lets the user do
 * there, so these two must stay in step.
 */
#include "ui/manager/settings/modelinfotablemodel.h"

#include "core/device/devices/device.h"
#include "logic/presets/settingsrecords.h"
#include "ui/kit/globalstyleparams.h"

#include <QBrush>

namespace {
constexpr int NoVendorSerial = 0;
constexpr int NumericVendorSerial = 1;
constexpr int TextVendorSerial = 2;
} // namespace

ModelInfoTableModel::ModelInfoTableModel(Ost::Device *device, QObject *parent)
    : QAbstractTableModel(parent), m_device(device)
{
}

Ost::ModelInfoRecord ModelInfoTableModel::deviceRecord(const Ost::Device *device, int component)
{
    return device ? device->deviceDataExtensions().entryAt(component) : Ost::ModelInfoRecord();
}

int ModelInfoTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0. A deleted device also gives 0, because
    // m_device is then null.
    return parent.isValid() || !m_device ? 0 : m_device->deviceDataExtensions().size();
}

int ModelInfoTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ModelInfoTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ModelIdColumn:
        return tr("Model ID");
    case ModelNameColumn:
        return tr("Model Name");
    case VendorSerialColumn:
        return tr("Vendor Serial");
    default:
        return QVariant();
    }
}

Ost::ModelInfoRecord ModelInfoTableModel::record(int row) const
{
    const auto edited = m_edited.constFind(row);
    return edited != m_edited.cend() ? *edited : deviceRecord(m_device, row);
}

int ModelInfoTableModel::vendorSerialKind(int row) const
{
    if (!m_device)
        return NoVendorSerial;
    // Read from the device and not from m_edited, so an edit never changes the kind of a row.
    return Tav::readComponentRecord4(m_device->deviceData(), m_device->deviceDataExtensions(), row).kind;
}

QVariant ModelInfoTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role == Qt::ForegroundRole) {
        GlobalStyleParams *style = GlobalStyleParams::instance();
        if (style && m_edited.contains(index.row()))
            return QBrush(style->semiAlertFontColor());
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const Ost::ModelInfoRecord r = record(index.row());
    switch (index.column()) {
    case ModelIdColumn:
        // The editor needs the plain number, while the display is padded to four hex digits: 26
        // shows as 0x001a.
        if (role == Qt::EditRole)
            return int(r.modelId());
        return QStringLiteral("0x%1").arg(r.modelId(), 4, 16, QLatin1Char('0'));
    case ModelNameColumn:
        return r.modelName();
    case VendorSerialColumn:
        switch (vendorSerialKind(index.row())) {
        case NumericVendorSerial:
            return int(r.numericVendorSerial());
        case TextVendorSerial:
            return r.textVendorSerial();
        default:
            return QStringLiteral("-");
        }
    default:
        return QVariant();
    }
}

Qt::ItemFlags ModelInfoTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() != VendorSerialColumn)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    switch (vendorSerialKind(index.row())) {
    case NumericVendorSerial:
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    // Text serials can be read but not edited, as setData() writes only numeric ones.
    case TextVendorSerial:
        return Qt::ItemIsEnabled;
    default:
        return Qt::NoItemFlags;
    }
}

bool ModelInfoTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The flags check holds for direct callers too, so a number cannot be written over a text
    // serial or a missing one.
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Starts from an earlier edit of the row, if any: changing the id and then the name keeps both
    // changes.
    Ost::ModelInfoRecord r = record(index.row());
    switch (index.column()) {
    case ModelIdColumn:
        r.setModelId(quint16(value.toInt()));
        break;
    case ModelNameColumn:
        r.setModelName(value.toString());
        break;
    case VendorSerialColumn:
        r.setNumericVendorSerial(quint16(value.toInt()));
        break;
    default:
        return false;
    }
    // The entry stays for the life of the model, even if the old value is typed in again, so the
    // row keeps its colour and is sent.
    m_edited.insert(index.row(), r);
    // The whole row: its colour changes with the first edit.
    Q_EMIT dataChanged(this->index(index.row(), ModelIdColumn), this->index(index.row(), VendorSerialColumn));
    return true;
}
