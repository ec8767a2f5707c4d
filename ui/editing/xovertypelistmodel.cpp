/*
 * Supplies the five type names as a string list and, while the restriction is on, disables some
 * rows through flags(). Those rows stay in the model, so row numbers keep matching the types.
 */
#include "ui/editing/xovertypelistmodel.h"

XoverTypeListModel::XoverTypeListModel(QObject *parent)
    : QStringListModel({QObject::tr("Off"), QObject::tr("FIR (no speaker compensation)"),
                        QObject::tr("FIR (with speaker compensation)"), QObject::tr("IIR"), QObject::tr("Custom")},
                       parent)
{
}

void XoverTypeListModel::setAllTypesSelectable(bool selectable)
{
    m_allSelectable = selectable;
}

Qt::ItemFlags XoverTypeListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QStringListModel::flags(index);
    if (!m_allSelectable) {
        const int row = index.row();
        // Row 3 is IIR; rows above 4 could only be entries added to the initial five.
        if (row == 0 || row == 3 || row > 4)
            f &= ~Qt::ItemIsEnabled;
    }
    return f;
}
