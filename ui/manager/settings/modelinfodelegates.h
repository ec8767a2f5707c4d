#pragma once

// Spin-box editors of the model-info table: the model id in hexadecimal, the vendor serial in decimal.

#include <QStyledItemDelegate>

class ModelIdDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int Minimum = 1;
    static constexpr int Maximum = 0xFFFF;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

class VendorSerialDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 0xFFFE;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
