#pragma once

// The crossover types a preset can have, in the order of their values at /device/xover-type: Off, FIR without
// and with speaker compensation, IIR, Custom. Off and IIR can be made unselectable for devices that have no use
// for them. GUI thread only.

#include <QStringListModel>

class XoverTypeListModel : public QStringListModel
{
    Q_OBJECT

public:
    explicit XoverTypeListModel(QObject *parent = nullptr);

    void setAllTypesSelectable(bool selectable);
    bool allTypesSelectable() const { return m_allSelectable; }

    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    bool m_allSelectable = true;
};
