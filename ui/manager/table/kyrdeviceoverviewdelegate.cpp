#include "ui/manager/table/kyrdeviceoverviewdelegate.h"

#include "ui/kit/actionpushbutton.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/manager/table/deviceoverviewmodel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

namespace {

// The row that was current when the list opened (or was refreshed); picking it again changes nothing.
const char *const kOpeningRowProperty = "kyrOpeningRow";
constexpr int kWarningSize = 18;
constexpr int kWarningRightInset = 3;

QString cellKindOf(const QModelIndex &index)
{
    return index.data(DeviceOverviewModel::CellKindRole).toString();
}

int openingRowOf(const QComboBox *combo)
{
    const QVariant row = combo->property(kOpeningRowProperty);
    return row.isValid() ? row.toInt() : -1;
}

bool isCellEnabled(const QModelIndex &index)
{
    return index.flags().testFlag(Qt::ItemIsEnabled);
}

// On the list's pop-up: drops the release of the click that opened the list. The list opens on the press of
// a double click; its release comes where the cell is, outside the list, which takes it for a click away and
// closes. Releases that end a press on an entry go to the entry, not here.
class OpeningReleaseEater : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            m_pressedSinceShown = false;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_pressedSinceShown = true;
            break;
        case QEvent::MouseButtonRelease:
            if (!m_pressedSinceShown)
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pressedSinceShown = false;
};

const QIcon &warningIcon()
{
    // Kept for the program's lifetime, past the style object.
    static const QIcon *const icon =
        new QIcon(GlobalStyleParams::instance()->icon(QStringLiteral("warning32"), 1));
    return *icon;
}

} // namespace

KyrDeviceOverviewDelegate::KyrDeviceOverviewDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), m_view(view)
{
    view->setItemDelegate(this);
}

void KyrDeviceOverviewDelegate::closeEditorAt(const QModelIndex &index)
{
    const auto it = m_editors.find(QPersistentModelIndex(index));
    if (it == m_editors.end() || !it.value())
        return;
    QWidget *editor = it.value();
    m_editors.remove(QPersistentModelIndex(index));
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void KyrDeviceOverviewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    if (!index.flags().testFlag(Qt::ItemIsEditable))
        opt.state |= QStyle::State_ReadOnly;

    const QString kind = cellKindOf(index);
    if (kind.isEmpty() || kind == QLatin1String("valuelist") || kind == QLatin1String("pseudobutton")) {
        QStyledItemDelegate::paint(painter, opt, index);
        // A cell that became disabled (its device went offline) ends its open list.
        if (!isCellEnabled(index))
            const_cast<KyrDeviceOverviewDelegate *>(this)->closeEditorAt(index);
    } else if (kind == QLatin1String("connection")) {
        QStyledItemDelegate::paint(painter, opt, index);
        ensureBusyLabel(index);
        if (QWidget *label = m_view->indexWidget(index))
            label->setVisible(index.data(DeviceOverviewModel::BusyRole).toBool());
    } else if (kind == QLatin1String("warning")) {
        QStyledItemDelegate::paint(painter, opt, index);
        if (!index.data(DeviceOverviewModel::StatusTextRole).toString().isEmpty()) {
            // The cell's right edge is x + width: the sign ends three pixels inside it.
            const QRect &cell = option.rect;
            const QRect target(cell.x() + cell.width() - kWarningSize - kWarningRightInset,
                               cell.top() +
                                   static_cast<int>(std::lround((cell.height() - kWarningSize) * 0.5)),
                               kWarningSize, kWarningSize);
            painter->drawPixmap(
                target, warningIcon().pixmap(QSize(kWarningSize, kWarningSize), QIcon::Normal, QIcon::Off));
        }
    } else {
        if (kind == QLatin1String("button"))
            ensureActionButton(index);
        else
            ensureMenuButton(index);
        if (QWidget *widget = m_view->indexWidget(index))
            widget->setEnabled(isCellEnabled(index));
    }
}

void KyrDeviceOverviewDelegate::ensureBusyLabel(const QModelIndex &index) const
{
    if (m_view->indexWidget(index))
        return;
    auto *label = new QLabel(m_view);
    auto *movie = new QMovie(QStringLiteral("://resources/minibusy.gif"), QByteArray(), label);
    label->setMovie(movie);
    movie->start();
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("padding-right: 5px;"));
    m_view->setIndexWidget(index, label);
}

void KyrDeviceOverviewDelegate::ensureActionButton(const QModelIndex &index) const
{
    if (m_view->indexWidget(index))
        return;
    QAction *action = index.data(DeviceOverviewModel::EditorItemsRole).value<QAction *>();
    if (!action)
        return;
    m_view->setIndexWidget(index, new ActionPushButton(action, action->icon(), nullptr));
}

void KyrDeviceOverviewDelegate::ensureMenuButton(const QModelIndex &index) const
{
    if (m_view->indexWidget(index))
        return;
    const QList<QAction *> actions =
        index.data(DeviceOverviewModel::EditorItemsRole).value<QList<QAction *>>();
    auto *button =
        new QPushButton(GlobalStyleParams::instance()->icon(QStringLiteral("gear32"), 0), QString());
    auto *menu = new QMenu(button);
    menu->addActions(actions);
    button->setMenu(menu);
    m_view->setIndexWidget(index, button);
}

QWidget *KyrDeviceOverviewDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                 const QModelIndex &index) const
{
    if (cellKindOf(index) != QLatin1String("valuelist"))
        return nullptr;
    auto *combo = new QComboBox(parent);
    combo->setFrame(false);
    // The list drops down below the cell, as wide as the cell. The style's pop-up menu instead lies over
    // the cell, wider than a narrow cell, with the current entry where the cell was: a list of one entry
    // then looks like the cell itself and seems never to open. The list opens before the editor is shown,
    // and an unpolished widget under the window's sheet takes its own sheet only when polished.
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    combo->ensurePolished();
    QWidget *popup = combo->view()->window();
    popup->installEventFilter(new OpeningReleaseEater(popup));
    const QStringList texts = index.data(DeviceOverviewModel::EditorItemsRole).toStringList();
    const QVariantList data = index.data(DeviceOverviewModel::EditorDataRole).value<QVariantList>();
    for (int i = 0; i < texts.size(); ++i)
        combo->addItem(texts.at(i), i < data.size() ? data.at(i) : QVariant());
    // Only a pick by the user counts: the current index also moves when the list is filled or refreshed.
    auto *self = const_cast<KyrDeviceOverviewDelegate *>(this);
    connect(combo, QOverload<int>::of(&QComboBox::activated), self,
            [self, combo](int) { self->onValueListActivated(combo); });
    m_editors.insert(QPersistentModelIndex(index), combo);
    return combo;
}

void KyrDeviceOverviewDelegate::onValueListActivated(QComboBox *editor)
{
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void KyrDeviceOverviewDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (cellKindOf(index) != QLatin1String("valuelist")) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    {
        const QSignalBlocker blocker(combo);
        // No entry selected when the current value is not in the list ("-"), so that any pick counts.
        combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
    }
    combo->setProperty(kOpeningRowProperty, combo->currentIndex());
    combo->showPopup();
}

void KyrDeviceOverviewDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                             const QModelIndex &index) const
{
    if (cellKindOf(index) != QLatin1String("valuelist")) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    auto *combo = qobject_cast<QComboBox *>(editor);
    // The entry that is current already is not sent again.
    if (!combo || combo->currentIndex() < 0 || combo->currentIndex() == openingRowOf(combo))
        return;
    model->setData(index, combo->currentData(Qt::UserRole), Qt::EditRole);
}

bool KyrDeviceOverviewDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                            const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (cellKindOf(index) != QLatin1String("pseudobutton"))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (event->type() == QEvent::MouseButtonRelease)
        model->setData(index, true, Qt::EditRole);
    return true;
}
