/*
 * The model's roles decide what each cell gets: a spin box, an editor of the base class, a number
 * button or a Reset button. Changes in spin boxes and number buttons are committed at once, while
 * a Reset button triggers an action owned by the model. Buttons carry their EQ number in the
 * "eqId" property, which the event filter reads to report hovering and paint keeps up to date.
 * Hovering goes out as elementHovered and comes back through the model's highlight role, from
 * which paint draws the frame.
 */
#include "ui/controller/pceqtabledelegate.h"

#include "ui/controller/pceqtablemodel.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>

#include <limits>

PcEqTableDelegate::PcEqTableDelegate(QAbstractItemView *view) : EqTableDelegate(view), m_view(view) {}

const std::vector<std::pair<double, double>> &PcEqTableDelegate::qualityStepTable()
{
    // Pairs of a value limit and a step, in ascending order. The last limit is the largest double,
    // so no quality lies beyond the table.
    static const std::vector<std::pair<double, double>> table{
        {1.0, 0.05}, {2.0, 0.1},   {5.0, 0.2},   {10.0, 0.5}, {20.0, 1.0},
        {50.0, 2.0}, {100.0, 5.0}, {200.0, 10.0}, {500.0, 20.0}, {std::numeric_limits<double>::max(), 50.0}};
    return table;
}

QWidget *PcEqTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    const QString kind = index.data(CellKindRole).toString();
    // Trimmed because a suffix can carry a space before the unit, as in " Hz".
    const QString unit = index.data(SuffixRole).toString().trimmed();
    QWidget *editor = nullptr;
    if (kind == QLatin1String("scalar") && unit == QLatin1String("Hz")) {
        auto *box = new FrequencyDoubleSpinBox(false, parent);
        box->setRange(index.data(MinimumRole).toDouble(), index.data(MaximumRole).toDouble());
        editor = box;
    } else if (kind == QLatin1String("scalar") && unit.isEmpty()) {
        // A scalar without a unit is treated as the quality; other units go to the base class.
        auto *box = new QDoubleSpinBox(parent);
        box->setRange(index.data(MinimumRole).toDouble(), index.data(MaximumRole).toDouble());
        box->setDecimals(2);
        // The box is the context object, so the connection ends with it.
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), box, [box] {
            FrequencyDoubleSpinBox::adaptSingleStep(box, qualityStepTable());
        });
        editor = box;
    } else {
        editor = EqTableDelegate::createEditor(parent, option, index);
    }
    // Also covers a spin box made by the base class.
    if (auto *box = qobject_cast<QDoubleSpinBox *>(editor)) {
        // With tracking off, typing 1000 does not write 1, 10 and 100 on the way. Arrow and wheel
        // steps still emit at once.
        box->setKeyboardTracking(false);
        box->setAlignment(Qt::AlignCenter);
        // An entry beyond the range becomes the nearest limit instead of falling back to the
        // previous value.
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        // Connected after the ranges above are set, because setRange can move the value and would
        // then commit it.
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PcEqTableDelegate::forceCommit);
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        for (int i = 0; i < combo->count(); ++i)
            combo->setItemData(i, int(Qt::AlignCenter), Qt::TextAlignmentRole);
    }
    // An open editor also marks its EQ as hovered. Emitting is a non-const call, hence the cast in
    // this const method.
    emit const_cast<PcEqTableDelegate *>(this)->elementHovered(index.data(RowRole).toInt());
    return editor;
}

void PcEqTableDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QDoubleSpinBox *>(editor)) {
        // Text still being typed is not in the value yet while keyboard tracking is off, so it is
        // parsed before the value is read.
        box->interpretText();
        model->setData(index, box->value(), Qt::EditRole);
        return;
    }
    EqTableDelegate::setModelData(editor, model, index);
}

QWidget *PcEqTableDelegate::createButton(const QModelIndex &index) const
{
    const int eqId = index.data(RowRole).toInt();
    const bool numberButton = index.data(ButtonKindRole).toString() == QLatin1String("checkbox");
    // The model hands the action over as a QObject pointer, so it is cast back here; a missing
    // action ends up null.
    auto *action = qobject_cast<QAction *>(index.data(PcEqTableModel::ResetActionRole).value<QObject *>());
    // A Reset cell without an action (from row 20 on) gets no button that would trigger nothing.
    if (!numberButton && !action)
        return nullptr;
    GlobalStyleParams *style = GlobalStyleParams::instance();
    auto *button = new QPushButton;
    if (numberButton) {
        if (style) {
            button->setIcon(style->iconByIndex(eqId, false));
            const int size = style->eqTableIconSize();
            button->setIconSize(OstGui::dpiScaledSize(QSize(size, size)));
        }
        button->setCheckable(true);
        button->setProperty("glowing", true);
        connect(button, &QPushButton::toggled, this, &PcEqTableDelegate::forceCommit);
    } else {
        if (style)
            button->setIcon(style->icon(QStringLiteral("recycle32"), 1));
        // The button knows nothing of the reset itself: the action calls the model with its own
        // row.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    }
    // Both the event filter and paint depend on this property.
    button->setProperty("eqId", eqId);
    button->installEventFilter(const_cast<PcEqTableDelegate *>(this));
    return button;
}

bool PcEqTableDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        bool ok = false;
        const int id = watched->property("eqId").toInt(&ok);
        // Objects without the property fail the conversion. The flag is tested rather than the
        // number, because 0 is the first EQ.
        if (ok)
            emit elementHovered(id);
    }
    return EqTableDelegate::eventFilter(watched, event);
}

void PcEqTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    const bool editable = index.flags().testFlag(Qt::ItemIsEditable);
    if (!editable)
        opt.state |= QStyle::State_ReadOnly;
    const bool hovered = index.data(HighlightedRole).toBool() && editable;
    // Painted first, so that the frame drawn below lies on top of the cell.
    EqTableDelegate::paint(painter, opt, index);
    if (QWidget *widget = m_view->indexWidget(index)) {
        const int eqId = index.data(RowRole).toInt();
        // A button can stay in place while its cell comes to stand for another EQ, so icon and
        // number are brought into line at painting. Reset buttons show no number and are left
        // alone.
        if (index.data(CellKindRole).toString() == QLatin1String("button")
            && index.data(ButtonKindRole).toString() == QLatin1String("checkbox")
            && widget->property("eqId").toInt() != eqId) {
            if (auto *button = qobject_cast<QPushButton *>(widget))
                if (GlobalStyleParams *style = GlobalStyleParams::instance())
                    button->setIcon(style->iconByIndex(eqId, false));
            widget->setProperty("eqId", eqId);
        }
        OstGui::setBoolFlagProperty(widget, index.row() == 0 ? "highlightTop" : "highlightBottom", hovered);
    }
    if (hovered) {
        // The painter is shared with the cells painted next, so the pen must not leak.
        painter->save();
        const QColor border = GlobalStyleParams::instance() ? GlobalStyleParams::instance()->eqTableHoverBorder()
                                                            : QColor(Qt::blue);
        painter->setPen(border);
        const QRect r = opt.rect;
        // Each cell draws only its sides and the last row the bottom edge, so the cells of a
        // column join into one frame.
        painter->drawLine(r.topLeft(), r.bottomLeft());
        painter->drawLine(r.topRight(), r.bottomRight());
        if (index.row() == index.model()->rowCount() - 1)
            painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
}
