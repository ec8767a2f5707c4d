/*
 * Filters the merged preset table by state and translates a visible row into the removal it stands
 * for. The typed source pointer is kept beside the proxy's own, since the filter asks it for
 * states and the removal asks it about completeness.
 */
#include "ui/manager/firmware/inconsistentpresetsbystatemodel.h"

#include <QDebug>

InconsistentPresetsByStateModel::InconsistentPresetsByStateModel(InconsistentPresetListModel *source,
                                                                 QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
}

void InconsistentPresetsByStateModel::setStates(const QList<ExtPresetState> &states)
{
    m_states = states;
    // Makes the proxy test its source rows again; without it the old selection of rows would stay
    // visible.
    invalidateFilter();
}

std::optional<PresetRemoval> InconsistentPresetsByStateModel::removalAt(int row) const
{
    // The row counts in the filtered table, and index() and data() map it to the source.
    const QModelIndex at = index(row, 0);
    const QVariant indexValue = data(at, InconsistentPresetListModel::IndexRole);
    if (!at.isValid() || !indexValue.canConvert<Ost::PresetInfoList::Index>()) {
        qWarning() << "No preset index in row" << row << "of the preset table; not removed";
        return std::nullopt;
    }
    PresetRemoval removal;
    removal.index = indexValue.value<Ost::PresetInfoList::Index>();
    removal.components = data(at, InconsistentPresetListModel::ComponentsRole).value<QVector<int>>();
    // On a two-component device 0, 1 becomes an empty list, while 1 alone stays as it is.
    if (m_source->isOnAllComponents(removal.components))
        removal.components.clear();
    return removal;
}

bool InconsistentPresetsByStateModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid() || sourceRow < 0 || sourceRow >= m_source->rowCount())
        return false;
    return m_states.contains(m_source->stateAt(sourceRow));
}
