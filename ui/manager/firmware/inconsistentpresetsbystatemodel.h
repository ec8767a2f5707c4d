#pragma once

// The rows of a merged preset table whose state is among the accepted ones (none at first), with the removal
// each row stands for. GUI thread.

#include "ui/manager/firmware/inconsistentpresetlistmodel.h"

#include <QList>
#include <QSortFilterProxyModel>

#include <optional>

class InconsistentPresetsByStateModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using ExtPresetState = InconsistentPresetListModel::ExtPresetState;

    // The source is not owned and must outlive the filter.
    InconsistentPresetsByStateModel(InconsistentPresetListModel *source, QObject *parent = nullptr);

    void setStates(const QList<ExtPresetState> &states);
    // The row's preset and components, an empty list when it is on every component. Empty, with a warning,
    // when the row's index does not read as a preset index: never a removal of preset (0, 0, 0) by mistake.
    std::optional<PresetRemoval> removalAt(int row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    InconsistentPresetListModel *m_source;
    QList<ExtPresetState> m_states;
};
