#pragma once

// The filter orders 1 to 16 that an order combo box offers, each shown as its slope (6 to 96 dB/Oct). An
// order the characteristic read from the preset does not allow is not selectable: Linkwitz-Riley only in even
// orders, Bessel only up to order 10. GUI thread.

#include "core/preset/tiaddr.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

namespace Ost {
class DPreset;
}

class FilterOrderModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The preset is not owned. The addresses are patterns of "characteristic" items (0 Critical, 1 Bessel,
    // 2 Butterworth, 3 Linkwitz-Riley).
    FilterOrderModel(Ost::DPreset *preset, const QList<Ost::TIAddr> &characteristicAddresses,
                     QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The flags are asked again whenever the list is shown: nothing is emitted.
    void setCharacteristicAddresses(const QList<Ost::TIAddr> &addresses);

private:
    bool anyCharacteristicIs(int characteristic) const;

    Ost::DPreset *m_preset;
    QList<Ost::TIAddr> m_characteristicAddresses;
    QStringList m_texts;
};
