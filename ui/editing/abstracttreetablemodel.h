#pragma once

// A table over the children of one preset-tree item: row r is the child (row tag, r) of the base item, column c
// its child (columnTag(c), 0). Nothing is copied: every answer is read from the preset when asked, and the model
// follows the preset's change signals. The data roles are those of ui/plots/treetableroles.h. GUI thread only.

#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "ui/plots/treetableroles.h"

#include <QAbstractTableModel>
#include <QPair>
#include <QPointer>
#include <QSet>

namespace Ost {
class TreeItem;
}

class AbstractTreeTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    AbstractTreeTableModel(const QString &rowTag, QObject *parent = nullptr);

    // Rebinds the model inside one reset; the base address is the item whose children are the rows.
    void setPreset(Ost::DPreset *preset, const Ost::TIAddr &baseAddress);
    Ost::DPreset *preset() const { return m_preset; }
    const Ost::TIAddr &baseAddress() const { return m_baseAddress; }
    const QString &rowTag() const { return m_rowTag; }

    // Null when the preset is gone or lacks the item.
    Ost::TreeItem *itemAtRow(int row) const;
    Ost::TreeItem *itemAt(const QModelIndex &index) const;
    // The row item's "active" child; false without the row item.
    bool isRowActive(int row) const;
    // Writes without clamping, then refreshes the whole row.
    void setRowValue(int row, const QString &childTag, const QVariant &value);
    // -1 highlights nothing.
    void setHighlightedRow(int row);
    int highlightedRow() const { return m_highlightedRow; }

    virtual bool canAddElement() const;
    virtual QString columnTitle(int column) const = 0;
    // The child tag of a column; empty for a column without an item.
    virtual QString columnTag(int column) const = 0;
    // First and last column whose display depends on a child tag; (-1, -1) for none.
    virtual QPair<int, int> columnsOfTag(const QString &tag) const = 0;
    bool canRemoveElement() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // One row at a time: its column 0 is switched off first, then the row item is removed. False, changing
    // nothing, for other counts and when the family minimum is reached.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

public slots:
    // Appends an active row with the description's defaults and returns its number; -1, changing nothing, when
    // the base item is missing or full.
    int addElement();
    // The model then lists nothing; the preset stays bound.
    void clear();

protected:
    virtual void presetAttached();
    virtual bool isItemEditable(const Ost::TreeItem *item) const;

    Ost::TreeItem *baseItem() const;
    Ost::TIAddr rowAddress(int row) const;
    Ost::TIAddr cellAddress(int row, const QString &tag) const;
    // True the first time for a row since the last reset: callers log a bad value once per row.
    bool firstWarningForRow(int row) const;

private:
    void onPresetValueChanged(const Ost::TIAddr &address);
    void onPresetStructureChanged(const Ost::TIAddr &parent, Ost::ChangeType changeType,
                                  const Ost::TIAddr &relAddr);
    void emitRowChanged(int row);

    QString m_rowTag;
    QPointer<Ost::DPreset> m_preset;
    Ost::TIAddr m_baseAddress;
    int m_highlightedRow = -1;
    bool m_structureGuard = false;
    mutable QSet<int> m_warnedRows;
};
