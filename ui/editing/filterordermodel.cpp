/*
 * Lists sixteen filter slopes as text and disables those that the chosen filter characteristics do
 * not allow. Row r stands for order r + 1, and flags reads the characteristics from the preset at
 * each call, so the preset must not be null and must outlive the model.
 */
#include "ui/editing/filterordermodel.h"

#include "core/preset/dpreset.h"
#include "core/preset/presetsubtreeutils.h"

namespace {

constexpr int OrderCount = 16;
constexpr int Bessel = 1;
constexpr int LinkwitzRiley = 3;
constexpr int HighestBesselOrder = 10;

} // namespace

FilterOrderModel::FilterOrderModel(Ost::DPreset *preset, const QList<Ost::TIAddr> &characteristicAddresses,
                                   QObject *parent)
    : QAbstractListModel(parent), m_preset(preset), m_characteristicAddresses(characteristicAddresses)
{
    // Each order adds 6 dB per octave: row 0 is 6, row 3 is 24 and row 15 is 96.
    for (int r = 0; r < OrderCount; ++r)
        m_texts << tr("%1 dB/Oct").arg(6 * (r + 1));
}

int FilterOrderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : OrderCount;
}

QVariant FilterOrderModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= OrderCount)
        return QVariant();
    return m_texts.at(index.row());
}

Qt::ItemFlags FilterOrderModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    const int r = index.row();
    // Even rows are odd orders, which Linkwitz-Riley filters do not have.
    if (r % 2 == 0 && anyCharacteristicIs(LinkwitzRiley))
        f &= ~Qt::ItemIsEnabled;
    // Row 9, order 10, is the last one left enabled for Bessel.
    if (r + 1 > HighestBesselOrder && anyCharacteristicIs(Bessel))
        f &= ~Qt::ItemIsEnabled;
    return f;
}

void FilterOrderModel::setCharacteristicAddresses(const QList<Ost::TIAddr> &addresses)
{
    m_characteristicAddresses = addresses;
}

// One match among several addresses is enough to restrict the list.
bool FilterOrderModel::anyCharacteristicIs(int characteristic) const
{
    return Ost::anyValueMatches(*m_preset, m_characteristicAddresses,
                                [characteristic](const QVariant &v) { return v.toInt() == characteristic; });
}
