/*
 * Turns the component names of one device into a flat two-column table. The constructor does all
 * the work: it walks the components once and collects equal names into groups, which the model
 * methods afterwards only read. Nothing follows later changes of the device data, so a fresh view
 * of them needs a new model.
 */
#include "ui/manager/firmware/inconsistentdeviceinfomodel.h"

#include "core/preset/devicedata.h"
#include "ui/kit/guihelpers.h"
#include "ui/manager/firmware/componentlabels.h"

#include <algorithm>

namespace {
constexpr int InfoComponentsChars = 13;
}

InconsistentDeviceInfoModel::InconsistentDeviceInfoModel(const Ost::DeviceData &deviceData, QObject *parent)
    : QAbstractTableModel(parent)
{
    for (int i = 0; i < deviceData.entryCount(); ++i) {
        const QString name = deviceData.component(i).name();
        // Linear search keeps the groups in order of first appearance. Names A, B, A give two
        // rows: A with components 0 and 2, B with component 1.
        auto group = std::find_if(m_groups.begin(), m_groups.end(),
                                  [&](const NameGroup &g) { return g.name == name; });
        if (group != m_groups.end())
            group->components << i;
        else
            m_groups.append({name, {i}});
    }
}

int InconsistentDeviceInfoModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent, which is a cell, has no rows below it.
    return parent.isValid() ? 0 : m_groups.size();
}

int InconsistentDeviceInfoModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant InconsistentDeviceInfoModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_groups.size() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const NameGroup &g = m_groups.at(index.row());
    switch (index.column()) {
    case 0:
        return g.name;
    case 1:
        return componentLabels(g.components);
    default:
        return {};
    }
}

QVariant InconsistentDeviceInfoModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Name");
        if (section == 1)
            return tr("Components");
    }
    // Only the second column gets a width; for the first the header falls back on its own sizing.
    if (role == Qt::SizeHintRole && section == 1)
        return OstGui::itemSizeForChars(InfoComponentsChars);
    return {};
}
