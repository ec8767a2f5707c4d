/*
 * Draws and edits table cells by the roles the model supplies. FancyTableDelegate goes by the
 * editor type of the index: list and number cells get an editor when the view asks for one, while
 * button and menu cells get a lasting widget that paint() creates. A pick or click passes through
 * commitFromSender() to the commitData signal, which the view answers by calling setModelData().
 * Three further delegates draw HTML, progress and read-only cells, and a decorator adjusts hover
 * and alert drawing around a wrapped delegate.
 */
#include "ui/kit/tabledelegates.h"

#include "ui/kit/actionpushbutton.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/rowwisehovertableview.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace OstGui {

namespace {

// Set on a widget by commitFromSender() and read in setModelData(), where a button cell writes to
// the model only if it is set.
const char *const justClickedProperty = "justclicked";

QString editorType(const QModelIndex &index)
{
    return index.data(EditorTypeRole).toString();
}

// Accepts two forms: a ready list of actions, or a variant list of object pointers, from which
// entries that are no QAction are dropped.
QList<QAction *> actionsOf(const QVariant &value)
{
    QList<QAction *> actions = value.value<QList<QAction *>>();
    if (!actions.isEmpty())
        return actions;
    for (const QVariant &entry : value.toList()) {
        if (auto *action = qobject_cast<QAction *>(entry.value<QObject *>()))
            actions.append(action);
    }
    return actions;
}

} // namespace

FancyTableDelegate::FancyTableDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

// Counts the decimals a resolution needs: 0.01 gives 2, 0.05 gives 1 because the cast cuts 1.301,
// and 10 gives -1, which is raised to 0.
int FancyTableDelegate::scalarDecimals(double resolution)
{
    // Written as a negation so that NaN, which fails every comparison, is refused together with
    // zero and negative values.
    if (!(resolution > 0) || !std::isfinite(resolution))
        return 0;
    // The small allowance keeps 0.001 at 3 where log10 lands a hair below the integer.
    return std::max(0, static_cast<int>(-std::log10(resolution) + 1e-9));
}

// One step covers ten units of the resolution, so 0.1 steps by 1.0; without a usable resolution
// the caller's step stays.
double FancyTableDelegate::scalarStep(double resolution, double fallbackStep)
{
    if (!(resolution > 0) || !std::isfinite(resolution))
        return fallbackStep;
    return 10.0 * resolution;
}

QWidget *FancyTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const QString type = editorType(index);
    if (type == QLatin1String("valuelist") || type == QLatin1String("listmodel")) {
        auto *combo = new QComboBox(parent);
        combo->setFrame(false);
        if (type == QLatin1String("valuelist")) {
            const QStringList texts = index.data(EditorListRole).toStringList();
            const QVariantList values = index.data(EditorValuesRole).toList();
            // Texts and values are paired by position; a text beyond the end of the values gets an
            // invalid variant as its data.
            for (int i = 0; i < texts.size(); ++i)
                combo->addItem(texts.at(i), i < values.size() ? values.at(i) : QVariant());
        } else if (auto *model =
                       qobject_cast<QAbstractItemModel *>(index.data(EditorListRole).value<QObject *>())) {
            // The combo box takes no ownership of the model. Cell values are looked up and read
            // back through Qt::UserRole, so the model has to supply them under that role.
            combo->setModel(model);
        }
        // Connected after the filling: the first item added moves the index from -1 to 0, and that
        // would otherwise commit an edit nobody made.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &FancyTableDelegate::commitFromSender);
        return combo;
    }
    if (type == QLatin1String("scalar")) {
        auto *spin = new QDoubleSpinBox(parent);
        spin->setRange(index.data(MinimumRole).toDouble(), index.data(MaximumRole).toDouble());
        const double resolution = index.data(ResolutionRole).toDouble();
        spin->setDecimals(scalarDecimals(resolution));
        spin->setSingleStep(scalarStep(resolution, spin->singleStep()));
        spin->setSuffix(index.data(SuffixRole).toString());
        return spin;
    }
    if (!type.isEmpty()) {
        // Button and menu cells also end here if the view tries to edit them, since their widgets
        // come from paint(). With a null editor the view opens nothing.
        qWarning() << "No editor implemented for type" << type << "in FancyTableDelegate!";
        return nullptr;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

// Works as a slot only: the widget is found through sender(), which is null in a direct call, and
// then nothing is committed. Combo boxes and buttons without an action share it.
void FancyTableDelegate::commitFromSender()
{
    auto *widget = qobject_cast<QWidget *>(sender());
    if (!widget)
        return;
    widget->setProperty(justClickedProperty, true);
    Q_EMIT commitData(widget);
}

void FancyTableDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        {
            // Selecting the cell's own entry is no pick of the user's.
            const QSignalBlocker blocker(combo);
            // When no entry holds the cell's value, findData() gives -1 and the box shows no
            // selection, so that a pick of any entry then counts as a change.
            combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole), Qt::UserRole,
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive));
        }
        combo->showPopup();
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void FancyTableDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                      const QModelIndex &index) const
{
    const QString type = editorType(index);
    if (type == QLatin1String("button")) {
        // A commit without the mark writes nothing, so the model sees clicks alone. The mark is
        // cleared before the write, so that a further commit set off by the model's reaction does
        // not write again.
        if (editor->property(justClickedProperty).toBool()) {
            editor->setProperty(justClickedProperty, false);
            QStyledItemDelegate::setModelData(editor, model, index);
        }
        return;
    }
    if (type == QLatin1String("valuelist") || type == QLatin1String("listmodel")) {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            model->setData(index, combo->currentData(), Qt::EditRole);
            // This can run inside the box's own currentIndexChanged signal, where a direct delete
            // would destroy the sender while it is still emitting.
            combo->deleteLater();
        }
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void FancyTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QString type = editorType(index);
    if (type == QLatin1String("button") || type == QLatin1String("menu")) {
        if (!m_view)
            return;
        // The widget is made at the first paint of the cell and found again at later ones. Icon,
        // text and actions are therefore read from the model once, when it is created.
        QWidget *widget = m_view->indexWidget(index);
        if (!widget) {
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            if (type == QLatin1String("menu")) {
                auto *button = new QPushButton(icon, index.data(Qt::DisplayRole).toString());
                auto *menu = new QMenu(button);
                // The menu is a child of the button and goes with it; the actions added to it stay
                // with their owners.
                menu->addActions(actionsOf(index.data(EditorListRole)));
                button->setMenu(menu);
                widget = button;
            } else {
                auto *action = qobject_cast<QAction *>(index.data(ActionRole).value<QObject *>());
                auto *button = new ActionPushButton(action, icon);
                // A button with an action does not commit to the model; one without reports its
                // click through the commit path.
                if (!action)
                    connect(button, &QPushButton::clicked, this, &FancyTableDelegate::commitFromSender);
                widget = button;
            }
            // From here on the view owns the widget.
            m_view->setIndexWidget(index, widget);
        }
        // Done at every paint, so that the widget follows the cell when it is resized, scrolled or
        // disabled.
        widget->setEnabled(option.state & QStyle::State_Enabled);
        widget->setGeometry(option.rect);
        return;
    }

    QStyleOptionViewItem opt(option);
    // The mark lets a style give cells that cannot be edited a look of their own.
    if (!(index.flags() & Qt::ItemIsEditable))
        opt.state |= QStyle::State_ReadOnly;
    QStyledItemDelegate::paint(painter, opt, index);

    if (index.data(GridLinesRole).toBool()) {
        const GlobalStyleParams *params = GlobalStyleParams::instance();
        painter->save();
        painter->setPen(params ? params->eqTableHoverBorder() : QColor(Qt::blue));
        const QRect r = option.rect;
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        // Top and bottom lines are drawn by each marked cell, the side lines by the first and last
        // column alone. With five columns, column 0 closes the left and column 4 the right, so a
        // fully marked row gets a frame without inner vertical lines.
        if (index.column() == 0)
            painter->drawLine(r.topLeft(), r.bottomLeft());
        if (index.model() && index.column() == index.model()->columnCount() - 1)
            painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }
}

HtmlDelegate::HtmlDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void HtmlDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QTextDocument document;
    document.setHtml(opt.text);
    // The document has the text by now. Emptied here, the option makes the style draw background,
    // selection and icon without the raw markup.
    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    // The style knows where the text goes beside an icon or a check box, so the document is placed
    // in the rectangle it names.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = opt.palette;
    painter->save();
    painter->translate(textRect.topLeft());
    // The origin has moved to the corner of the text rectangle, so the clip must start at zero: a
    // rectangle at (20, 40) of 100 by 18 clips as (0, 0) of 100 by 18. Text that is too long then
    // stays out of the neighbouring cells.
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize HtmlDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QTextDocument document;
    document.setHtml(opt.text);
    // Set before measuring, because the line breaks at this width decide the height. The result is
    // at least as large as the decoration.
    document.setTextWidth(opt.rect.width());
    return QSize(static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height()))
        .expandedTo(opt.decorationSize);
}

// One hidden bar, a child of the view, lends its style, palette and font to the cells, so that
// they look like real progress bars.
ProgressBarDelegate::ProgressBarDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), m_styleSource(new QProgressBar(view))
{
    m_styleSource->hide();
}

void ProgressBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // Clamped before rounding: a NaN or huge fraction from a model must not overflow the int.
    const double permille = index.data(ProgressRole).toDouble() * 1000.0;
    // Works in thousandths: 0.5 gives 500, 3.0 is cut to 1000, and -0.2 or NaN gives -1, which
    // selects the plain cell below. A cell without the role reads as 0 and gets an empty bar.
    const int progress = std::isnan(permille) ? -1 : qRound(std::clamp(permille, -1.0, 1000.0));
    if (progress < 0) {
        QStyleOptionViewItem opt(option);
        if (!(index.flags() & Qt::ItemIsEditable))
            opt.state |= QStyle::State_ReadOnly;
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    QStyleOptionProgressBar bar;
    bar.initFrom(m_styleSource);
    bar.rect = option.rect;
    bar.minimum = 0;
    bar.maximum = 1000;
    bar.progress = progress;
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    // The cell's state replaces the one taken from the hidden bar, so that the drawing follows the
    // cell's selection and enabled state.
    bar.state = option.state | QStyle::State_Horizontal;
    m_styleSource->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, m_styleSource);
}

void ReadOnlyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    // Set whatever the flags of the index say, unlike in the other delegates, which look at
    // ItemIsEditable first.
    opt.state |= QStyle::State_ReadOnly;
    QStyledItemDelegate::paint(painter, opt, index);
}

// The decorator becomes a child of the delegate it wraps and is deleted with it, so the wrapped
// pointer holds for the decorator's lifetime.
RowWiseHoverDelegateDecorator::RowWiseHoverDelegateDecorator(QAbstractItemDelegate *wrapped,
                                                             RowWiseHoverTableView *view)
    : QAbstractItemDelegate(wrapped), m_wrapped(wrapped), m_view(view)
{
    // The view listens to the decorator, so the signals of the wrapped delegate are sent on;
    // without commitData a pick in one of its editors would not reach the model.
    connect(wrapped, &QAbstractItemDelegate::commitData, this, &QAbstractItemDelegate::commitData);
    connect(wrapped, &QAbstractItemDelegate::closeEditor, this, &QAbstractItemDelegate::closeEditor);
    connect(wrapped, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
}

void RowWiseHoverDelegateDecorator::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    // The row is compared and not the cell, so all selectable cells of the hovered row light up
    // together. Cells that cannot be selected lose the hover mark, even directly under the mouse.
    if (index.flags() & Qt::ItemIsSelectable) {
        if (m_view && index.row() == m_view->hoveredRow())
            opt.state |= QStyle::State_MouseOver;
    } else {
        opt.state &= ~QStyle::State_MouseOver;
    }

    if ((opt.state & QStyle::State_Selected) && index.data(AlertRole).toBool()) {
        opt.state &= ~QStyle::State_MouseOver;
        // This branch bypasses the wrapped delegate, so nobody else fills in the option. Without
        // HasDisplay the style would draw no text.
        opt.text = index.data(Qt::DisplayRole).toString();
        opt.features |= QStyleOptionViewItem::HasDisplay;
        const GlobalStyleParams *params = GlobalStyleParams::instance();
        const QBrush alert(params ? params->alertFontColor() : QColor(Qt::red));
        // Styles differ in whether selected text takes Text or HighlightedText, and the group
        // depends on the window's state. Setting both in all three groups keeps the alert colour
        // in each case.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            opt.palette.setBrush(group, QPalette::Text, alert);
            opt.palette.setBrush(group, QPalette::HighlightedText, alert);
        }
        QStyle *style = m_view ? m_view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, m_view);
        return;
    }
    m_wrapped->paint(painter, opt, index);
}

QSize RowWiseHoverDelegateDecorator::sizeHint(const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    // Hover and alert change no sizes, so the wrapped delegate's answer stands.
    return m_wrapped->sizeHint(option, index);
}

QWidget *RowWiseHoverDelegateDecorator::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                     const QModelIndex &index) const
{
    return m_wrapped->createEditor(parent, option, index);
}

void RowWiseHoverDelegateDecorator::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // The wrapped delegate made the editor, so its own way of disposing of it has to be used.
    m_wrapped->destroyEditor(editor, index);
}

void RowWiseHoverDelegateDecorator::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    m_wrapped->setEditorData(editor, index);
}

void RowWiseHoverDelegateDecorator::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                 const QModelIndex &index) const
{
    m_wrapped->setModelData(editor, model, index);
}

void RowWiseHoverDelegateDecorator::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                         const QModelIndex &index) const
{
    m_wrapped->updateEditorGeometry(editor, option, index);
}

bool RowWiseHoverDelegateDecorator::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                const QStyleOptionViewItem &option, const QModelIndex &index)
{
    return m_wrapped->editorEvent(event, model, option, index);
}

bool RowWiseHoverDelegateDecorator::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                              const QStyleOptionViewItem &option, const QModelIndex &index)
{
    return m_wrapped->helpEvent(event, view, option, index);
}

QVector<int> RowWiseHoverDelegateDecorator::paintingRoles() const
{
    return m_wrapped->paintingRoles();
}

bool RowWiseHoverDelegateDecorator::eventFilter(QObject *watched, QEvent *event)
{
    // The view installs the decorator as the event filter of the editors, so keys such as Tab,
    // Enter and Escape arrive here and are passed on. The cast is needed because delegate classes
    // declare eventFilter() protected while QObject has it public; the call is virtual and still
    // reaches the wrapped delegate's own version.
    return static_cast<QObject *>(m_wrapped)->eventFilter(watched, event);
}

} // namespace OstGui
