#pragma once

// Item delegate whose line-edit editors take one validator, restyled as their text becomes valid or invalid.

#include <QPointer>
#include <QStyledItemDelegate>
#include <QValidator>

class ValidatingDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The validator is not owned; it must outlive the editors.
    ValidatingDelegate(QValidator *validator, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QPointer<QValidator> m_validator;
};
