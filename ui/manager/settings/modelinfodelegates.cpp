/*
 * Creates the spin boxes that a table view opens in its cells, so that a typed number stays within
 * the limits of the column's delegate.
 */
#include "ui/manager/settings/modelinfodelegates.h"

#include <QSpinBox>

namespace {
QSpinBox *framelessSpinBox(QWidget *parent, int minimum, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setFrame(false);
    box->setRange(minimum, maximum);
    return box;
}
} // namespace

QWidget *ModelIdDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &) const
{
    QSpinBox *box = framelessSpinBox(parent, Minimum, Maximum);
    // The prefix does not count as input: 255 shows as 0xff, and value() still gives 255.
    box->setPrefix(QStringLiteral("0x"));
    box->setDisplayIntegerBase(16);
    return box;
}

QWidget *VendorSerialDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &) const
{
    return framelessSpinBox(parent, Minimum, Maximum);
}
