/*
 * Chooses an editor for a table cell by its CellKindRole and carries the result back to the model.
 * Value lists and scalars get an editor from createEditor, while paint installs a lasting index
 * widget for button cells. Combo boxes and buttons do not wait for the editor to close: their
 * signals run forceCommit, which marks the widget and queues commitData, whereupon the view calls
 * setModelData. For buttons, setModelData acts only on that mark and clears it again.
 */
#include "ui/editing/eqtabledelegate.h"

#include "ui/kit/guihelpers.h"
#include "ui/plots/treetableroles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <cmath>

EqTableDelegate::EqTableDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

QWidget *EqTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    Q_UNUSED(option)
    const QString kind = index.data(CellKindRole).toString();
    if (kind == QLatin1String("valuelist")) {
        auto *box = new QComboBox(parent);
        box->setFrame(false);
        const QStringList texts = index.data(ValueTextsRole).toStringList();
        const QVariantList items = index.data(ValueDataRole).toList();
        // The data goes in under the user role, where setModelData looks for it. A data list
        // shorter than the texts gives invalid values for the rest.
        for (int i = 0; i < texts.size(); ++i)
            box->addItem(texts.at(i), items.value(i));
        // Connected after filling: the first entry's selection is no choice.
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, &EqTableDelegate::forceCommit);
        return box;
    }
    if (kind == QLatin1String("scalar")) {
        auto *box = new QDoubleSpinBox(parent);
        box->setMinimum(index.data(MinimumRole).toDouble());
        box->setMaximum(index.data(MaximumRole).toDouble());
        const double r = index.data(ResolutionRole).toDouble();
        // A resolution that is no positive number has no decimals to give.
        if (std::isfinite(r) && r > 0.0) {
            // The resolution sets the decimals, cut to a whole number: 0.01 gives 2 decimals and a
            // step of 0.1, 0.05 gives 1 and a step of 0.5, and 0.5 gives 0 and a step of 5.
            const double digits = std::trunc(-std::log10(r));
            box->setDecimals(digits >= 1.0 ? int(std::min(digits, 300.0)) : 0);
            box->setSingleStep(10.0 * r);
        } else {
            box->setDecimals(0);
            box->setSingleStep(1.0);
        }
        box->setSuffix(index.data(SuffixRole).toString());
        return box;
    }
    // No editor is opened here, because paint already keeps a widget in the cell.
    if (kind == QLatin1String("button"))
        return nullptr;
    qWarning() << "No editor implemented for type" << kind << "in EqTableDelegate!";
    return nullptr;
}

void EqTableDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (editor->inherits("QComboBox")) {
        // Selecting an entry other than the first changes the index and so queues a commit through
        // forceCommit, which writes the value just shown. A text not in the list leaves the
        // selection alone.
        static_cast<QComboBox *>(editor)->setCurrentText(index.data(Qt::DisplayRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void EqTableDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // The data of the entry is written, not its visible text.
        model->setData(index, box->currentData(Qt::UserRole), Qt::EditRole);
        return;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(editor)) {
        // A commit not caused by a click is ignored, so a button cannot remove a row or write a
        // value by itself.
        if (!button->property("justclicked").toBool())
            return;
        // Cleared before the model is touched, since removing the row can take the button with it.
        button->setProperty("justclicked", false);
        if (index.data(ButtonKindRole).toString() == QLatin1String("remove"))
            model->removeRow(index.row());
        else if (index.data(Qt::DisplayRole).toBool() != button->isChecked())
            model->setData(index, button->isChecked(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void EqTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    // Button cells return before the base paints, so the fill has to be drawn here for them to
    // show it as well.
    if (background.isValid()) {
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(background.value<QColor>());
        painter->drawRect(option.rect);
        painter->restore();
    }
    if (index.data(CellKindRole).toString() == QLatin1String("button")) {
        // The widget is made the first time its cell is painted and reused afterwards; the view
        // owns it from setIndexWidget on.
        QWidget *widget = m_view->indexWidget(index);
        if (!widget) {
            widget = createButton(index);
            m_view->setIndexWidget(index, widget);
        }
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            button->setEnabled(index.flags().testFlag(Qt::ItemIsEnabled));
            const QVariant value = index.data(Qt::DisplayRole);
            // Brings a check box in line with a value changed elsewhere. A value that is no bool
            // leaves the button as it is.
            if (value.userType() == QMetaType::Bool && button->isChecked() != value.toBool()) {
                // Without the blocker, toggled would run forceCommit and send the model's own
                // value back as a user's choice.
                const QSignalBlocker quiet(button);
                button->setChecked(value.toBool());
            }
        }
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void EqTableDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!option->features.testFlag(QStyleOptionViewItem::HasDisplay) || option->text.isEmpty() ||
        option->rect.isEmpty())
        return;
    const QWidget *widget = option->widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The room the style leaves for the text: the cell less its border and the text margins on both sides.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With a text area of 60 pixels and a margin of 3, the text has 60 - 6 = 54 pixels.
    const int room = style->subElementRect(QStyle::SE_ItemViewItemText, option, widget).width() - 2 * margin;
    option->font = OstGui::fontFittingWidth(option->font, option->text, room, 0.75);
}

QWidget *EqTableDelegate::createButton(const QModelIndex &index) const
{
    if (index.data(ButtonKindRole).toString() == QLatin1String("remove")) {
        auto *button = new QPushButton(QIcon(QStringLiteral(":/ost_icons/remove_icon")), QString());
        connect(button, &QPushButton::clicked, this, &EqTableDelegate::forceCommit);
        return button;
    }
    auto *box = new QCheckBox;
    // toggled reports each change of state, including one made in code, which is why paint blocks
    // signals while it synchronizes.
    connect(box, &QCheckBox::toggled, this, &EqTableDelegate::forceCommit);
    return box;
}

void EqTableDelegate::forceCommit()
{
    // sender() is set only during a signal call, so calling this slot directly does nothing.
    auto *widget = qobject_cast<QWidget *>(sender());
    if (!widget)
        return;
    widget->setProperty("justclicked", true);
    // The view learns of an editor only after setEditorData; the selection made there commits from the event
    // loop, when the view can find the editor's cell.
    QMetaObject::invokeMethod(
        this,
        [this, editor = QPointer<QWidget>(widget)] {
            if (editor)
                emit commitData(editor);
        },
        Qt::QueuedConnection);
}
