#pragma once

// The sibling channels of a channel (the other outputs of an output), one row each in index order, for the
// dialog that copies the channel's EQs to them. A sibling whose EQ list would leave its family's bounds after
// the copy is greyed out. GUI thread.

#include "core/preset/tiaddr.h"

#include <QAbstractListModel>
#include <QVector>

namespace Ost {
class DPreset;
class TreeItem;
} // namespace Ost

class SiblingListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Which EQs of the channel the copy brings: all (replacing all of the sibling's), the special ones
    // (replacing the sibling's special ones) or the others.
    enum Mode
    {
        AllEqs = 0,
        SpecialEqs = 1,
        NonSpecialEqs = 2
    };

    // The preset is not owned and must contain the channel.
    SiblingListModel(Ost::DPreset *preset, const Ost::TIAddr &channel, int mode, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: the sibling's caption; tooltip: why it cannot take the EQs; Qt::UserRole: its index.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool hasEnoughFreeEqs(const QModelIndex &index) const;
    // The EQs the copy brings to each sibling.
    int neededCount() const { return m_needed; }

    static int countEqs(const Ost::TreeItem *item, bool special);

private:
    Ost::DPreset *m_preset;
    int m_mode;
    QVector<Ost::TIAddr> m_siblings;
    int m_needed = 0;
};
