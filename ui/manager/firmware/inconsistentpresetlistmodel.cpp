/*
 * Merges the preset lists of all components at construction and then answers views from the merged
 * rows. Each row remembers which components carry the entry and a state combined from theirs;
 * stateAt() turns both into the state that drives text and colour. Besides the visible roles,
 * data() hands out the preset index and the component list, from which a removal can be built.
 */
#include "ui/manager/firmware/inconsistentpresetlistmodel.h"

#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/manager/firmware/componentlabels.h"

#include <QBrush>

#include <algorithm>

namespace {
constexpr int PresetStateChars = 12;
constexpr int IncompatibleEntryState = 2;

// Combines the states of one entry on two components. The incompatible state wins over everything;
// otherwise the result is 1 only when both are non-zero. So 2 and 0 give 2, 1 and 1 give 1, 1 and
// 0 give 0.
int mergeEntryStates(int a, int b)
{
    if (a == IncompatibleEntryState || b == IncompatibleEntryState)
        return IncompatibleEntryState;
    return (a != 0 && b != 0) ? 1 : 0;
}
} // namespace

InconsistentPresetListModel::InconsistentPresetListModel(const Ost::PresetInfoList &lists, QObject *parent)
    : QAbstractTableModel(parent), m_componentCount(lists.componentCount())
{
    // Registers the type under its full name at run time, which Qt needs to carry it through
    // queued connections.
    qRegisterMetaType<Ost::PresetInfoList::Index>("Ost::PresetInfoList::Index");
    for (int c = 0; c < m_componentCount; ++c) {
        const Ost::PresetInfoList::ComponentList list = lists.componentList(c);
        for (int position = 0; position < list.size(); ++position) {
            const Ost::PresetInfoList::Entry &e = list.at(position);
            // Position is part of the key, so the same preset stored at positions 3 and 4 on two
            // components makes two rows. It also means a component can join a given row only once.
            auto row = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row &r) {
                return r.position == position && r.entry.name == e.name && r.entry.index == e.index;
            });
            if (row == m_rows.end()) {
                // Entries first met on a later component go to the end, so rows are not sorted by
                // position overall.
                m_rows.append({e, position, {c}, e.state});
            } else {
                // Components are visited in ascending order, which keeps this list ascending;
                // isOnAllComponents() depends on that.
                row->components << c;
                row->mergedState = mergeEntryStates(row->mergedState, e.state);
            }
        }
    }
}

InconsistentPresetListModel::ExtPresetState InconsistentPresetListModel::stateAt(int row) const
{
    const Row &r = m_rows.at(row);
    // A missing component outranks incompatibility: an incompatible entry found on component 0 of
    // two is reported as Incomplete.
    if (!isOnAllComponents(r.components))
        return ExtPresetState::Incomplete;
    return r.mergedState == IncompatibleEntryState ? ExtPresetState::Incompatible : ExtPresetState::Okay;
}

bool InconsistentPresetListModel::isOnAllComponents(const QVector<int> &components) const
{
    // With three components only 0, 1, 2 passes; 0, 2 fails here by its size, and 0, 2, 1 fails in
    // the loop by its order.
    if (components.size() != m_componentCount)
        return false;
    for (int i = 0; i < components.size(); ++i)
        if (components.at(i) != i)
            return false;
    return true;
}

QString InconsistentPresetListModel::stateText(ExtPresetState state, const QVector<int> &components,
                                               bool toolTip)
{
    switch (state) {
    case ExtPresetState::Okay:
        return tr("usable");
    case ExtPresetState::Incompatible:
        return tr("incompatible");
    case ExtPresetState::Incomplete:
        return toolTip ? tr("only on DSPs %1").arg(componentLabels(components)) : tr("incomplete");
    }
    return {};
}

int InconsistentPresetListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int InconsistentPresetListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant InconsistentPresetListModel::data(const QModelIndex &index, int role) const
{
    // The column is checked here because the colour and the two custom roles below answer alike
    // for both columns.
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() > 1)
        return {};
    const Row &r = m_rows.at(index.row());
    const ExtPresetState state = stateAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == 0)
            return r.entry.name;
        return stateText(state, r.components, role == Qt::ToolTipRole);
    case Qt::ForegroundRole:
        if (state == ExtPresetState::Incomplete)
            return QBrush(GlobalStyleParams::instance()->alertFontColor());
        if (state == ExtPresetState::Incompatible)
            return QBrush(GlobalStyleParams::instance()->tableFontColourWeak());
        return {};
    case IndexRole:
        return QVariant::fromValue(r.entry.index);
    case ComponentsRole:
        return QVariant::fromValue(r.components);
    default:
        return {};
    }
}

QVariant InconsistentPresetListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Name");
        if (section == 1)
            return tr("State");
    }
    if (role == Qt::SizeHintRole && section == 1)
        return OstGui::itemSizeForChars(PresetStateChars);
    return {};
}

Qt::ItemFlags InconsistentPresetListModel::flags(const QModelIndex &index) const
{
    // Without the selectable flag a view's selection stays empty, so rows have to be addressed by
    // number.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
