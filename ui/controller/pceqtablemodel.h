#pragma once

// The EQ table of one channel of a controller window: the EQs of an input or output, a Reset button per EQ
// that restores the EQ from the device's base preset, and the EQ slots that custom controllers occupy (and, for
// stereo-linked inputs, those the partner lacks) withdrawn. GUI thread only.

#include "ui/editing/eqtablemodel.h"

#include <QVector>

class QAction;

namespace Tav {
namespace Cus {
class DeviceWatcher;
}
} // namespace Tav

class PcEqTableModel : public EqTableModel
{
    Q_OBJECT

public:
    static constexpr int ResetColumn = 5;
    static constexpr int ResetActionCount = 20;
    // The Reset cell's action, as a QObject pointer.
    static constexpr int ResetActionRole = ValueTextsRole;

    // The watcher is not owned and may be null.
    PcEqTableModel(Ost::DPreset *preset, const Ost::TIAddr &channel, Tav::Cus::DeviceWatcher *watcher,
                   QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QString columnTitle(int column) const override;

    int usableEqCount() const { return m_usableEqCount; }
    // Null from row 20 on.
    QAction *resetAction(int row) const { return m_resetActions.value(row); }

public slots:
    // The EQ takes the values of the base preset's corresponding special EQ; without a base preset in the
    // preset's context nothing changes.
    void resetEq(int row);
    void updateUsableEqCount();

private:
    void makeResetActions();

    Tav::Cus::DeviceWatcher *m_watcher;
    QVector<QAction *> m_resetActions;
    int m_usableEqCount = ResetActionCount;
};
