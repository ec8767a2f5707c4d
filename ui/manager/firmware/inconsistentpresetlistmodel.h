#pragma once

// The preset lists of a multi-DSP device's components merged into one table: a row per preset entry, entries
// of several components merged when they sit at the same position with the same name and index. A snapshot;
// read-only, items enabled but not selectable. GUI thread.

#include "core/preset/presetinfolist.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVector>

// A preset to delete and the components to delete it from; an empty list: every component.
struct PresetRemoval
{
    Ost::PresetInfoList::Index index;
    QVector<int> components;

    bool operator==(const PresetRemoval &o) const { return index == o.index && components == o.components; }
};

class InconsistentPresetListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class ExtPresetState
    {
        Okay = 0,         // on all components, usable
        Incompatible = 1, // on all components, marked incompatible by one of them
        Incomplete = 2    // not on all components
    };
    Q_ENUM(ExtPresetState)

    static constexpr int IndexRole = Qt::UserRole;          // Ost::PresetInfoList::Index
    static constexpr int ComponentsRole = Qt::UserRole + 1; // QVector<int>

    // The syncer's lists, one per component in component order.
    InconsistentPresetListModel(const Ost::PresetInfoList &lists, QObject *parent = nullptr);

    int componentCount() const { return m_componentCount; }
    ExtPresetState stateAt(int row) const;
    // Exactly 0, 1, …, componentCount - 1 in this order.
    bool isOnAllComponents(const QVector<int> &components) const;
    // Column 1's texts; the tool-tip form names the components of an incomplete row.
    static QString stateText(ExtPresetState state, const QVector<int> &components, bool toolTip);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row
    {
        Ost::PresetInfoList::Entry entry;
        int position = 0;
        QVector<int> components;
        int mergedState = 0;
    };
    int m_componentCount = 0;
    QVector<Row> m_rows;
};
