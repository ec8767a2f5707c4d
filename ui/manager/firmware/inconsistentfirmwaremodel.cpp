/*
 * Shows one firmware version per row, read from the device data once at construction. Row number
 * and component index are the same thing, so the first column is computed from the row alone and
 * only the versions are stored. Sorting or filtering the stored list would break that link and
 * mislabel the rows.
 */
#include "ui/manager/firmware/inconsistentfirmwaremodel.h"

#include "core/preset/devicedata.h"
#include "ui/kit/guihelpers.h"
#include "ui/manager/firmware/componentlabels.h"

namespace {
constexpr int FirmwareDspChars = 3;
constexpr int FirmwareVersionChars = 15;
} // namespace

InconsistentFirmwareModel::InconsistentFirmwareModel(const Ost::DeviceData &deviceData, QObject *parent)
    : QAbstractTableModel(parent)
{
    // Every component gets an entry, even when its version equals another's, which keeps position
    // i in the list equal to component i.
    for (int i = 0; i < deviceData.entryCount(); ++i)
        m_versions << deviceData.component(i).firmwareVersion();
}

int InconsistentFirmwareModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_versions.size();
}

int InconsistentFirmwareModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant InconsistentFirmwareModel::data(const QModelIndex &index, int role) const
{
    // Checked before any role is served, because at() requires a row within the list.
    if (!index.isValid() || index.row() >= m_versions.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == 0)
            return componentLabel(index.row());
        if (index.column() == 1)
            return m_versions.at(index.row()).toDisplayString();
        return {};
    case Qt::TextAlignmentRole:
        // The combined flags form a Qt::Alignment object; the cast to int puts them into the
        // variant in the plain form that views read for this role.
        if (index.column() == 0)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == 1)
            return int(Qt::AlignCenter);
        return {};
    default:
        return {};
    }
}

QVariant InconsistentFirmwareModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return tr("DSP");
        if (section == 1)
            return tr("Firmware");
    }
    if (role == Qt::SizeHintRole) {
        if (section == 0)
            return OstGui::itemSizeForChars(FirmwareDspChars);
        if (section == 1)
            return OstGui::itemSizeForChars(FirmwareVersionChars);
    }
    return {};
}
