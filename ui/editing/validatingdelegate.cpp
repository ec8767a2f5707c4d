/*
 * Creates line edits that share one validator and paints cells with the read-only style state.
 */
#include "ui/editing/validatingdelegate.h"

#include "ui/kit/guihelpers.h"

#include <QLineEdit>

ValidatingDelegate::ValidatingDelegate(QValidator *validator, QObject *parent)
    : QStyledItemDelegate(parent), m_validator(validator)
{
}

QWidget *ValidatingDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                          const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    // The line edit does not take ownership, so one validator can serve many editors.
    edit->setValidator(m_validator);
    OstGui::watchValidity(edit);
    return edit;
}

void ValidatingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem readOnly(option);
    // Set on a copy, as the option is const; the style decides how it looks.
    readOnly.state |= QStyle::State_ReadOnly;
    QStyledItemDelegate::paint(painter, readOnly, index);
}
