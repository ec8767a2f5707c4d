/*
 * Edits the EQ or filter list below one channel item of a preset through a table, a response graph
 * and buttons that add items or copy them to sibling channels. Edits pass through m_model into the
 * preset, and signals from both keep the buttons and columns current. For EQ models,
 * setRoomEqFilter puts a RoomEqFilterModel between m_model and the views; the same mode then sets
 * the flag of new items and selects what the copy dialog hands to copyEqsToChannel. initialize
 * must run before a filter is set, because the proxy subscribes to the preset its source holds at
 * construction.
 */
#include "ui/editing/eqeditor.h"

#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/eqtabledelegate.h"
#include "ui/editing/eqtablemodel.h"
#include "ui/editing/siblinglistmodel.h"
#include "ui/kit/uiconstants.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/eqgui.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <qwt_plot.h>

namespace {

const QString kEqTag = QStringLiteral("eq");
// Read in two places: on a single EQ by isSpecialItem, and directly on the edited base item by
// updateFilterColumns.
const QString kSpecialTag = QStringLiteral("is-special");
const QString kIirsConfigurableTag = QStringLiteral("iirs-configurable");

// An item without the flag counts as not special, so mode 2 includes it.
bool isSpecialItem(const Ost::TreeItem *item)
{
    const Ost::TreeItem *flag = item->findChild(kSpecialTag);
    return flag && flag->value().toBool();
}

} // namespace

void applyEqTableSettings(QTableView *table)
{
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Editing starts as soon as a cell becomes current; no double click is needed.
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    table->setStyleSheet(OstGui::tableHoverStyleSheet());
    table->setFocusPolicy(Qt::NoFocus);
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalHeader()->setSectionsClickable(false);
    // Widths follow the size hints of the model here. EqEditor::initialize later switches the
    // header to Fixed so that its ratio-based widths hold.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Narrow columns, such as the 25 pixel ones of DeveloperEqTableModel, would otherwise be
    // widened wherever the style's own minimum is larger.
    table->horizontalHeader()->setMinimumSectionSize(20);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(25);
}

bool copyEqsToChannel(Ost::DPreset *preset, const Ost::TIAddr &source, const Ost::TIAddr &destination, int mode)
{
    if (!preset || mode < 0 || mode > 2)
        return false;
    const QList<Ost::TreeItem *> all = preset->findItems(Ost::TIAddr::pattern({source, "eq", Ost::TIAddr::AnyIndex{}}));
    Ost::TreeItem *target = preset->item(destination);
    // A channel copied onto itself already has the wanted content. Going on would delete the items
    // in doomed and then clone the same, freed items through copied.
    if (target == preset->item(source))
        return true;

    // Mode 1 matches the EQs whose flag is set and mode 2 the others; mode 0 takes every item
    // without looking at this value.
    const bool special = mode == 1;
    QList<Ost::TreeItem *> copied;
    for (Ost::TreeItem *item : all)
        if (mode == 0 || isSpecialItem(item) == special)
            copied.append(item);
    // Gathered before anything is removed, so the children are not changed while they are iterated
    // and the count check can still refuse with nothing touched.
    QList<Ost::TreeItem *> doomed;
    for (Ost::TreeItem *item : target->children(kEqTag))
        if (mode == 0 || isSpecialItem(item) == special)
            doomed.append(item);

    // The whole exchange is checked first: the family rule bounds the list, at both ends.
    const Ost::FamilyRule rule = target->itemProperties()->childRule(kEqTag);
    // With 10 EQs in the destination, 3 of them special, and 2 special ones in the source, mode 1
    // gives 10 - 3 + 2 = 9.
    const int finalCount = target->childCount(kEqTag) - doomed.size() + copied.size();
    if (!rule.child || finalCount < rule.minElements || finalCount > rule.maxElements)
        return false;

    // Removing before adding keeps the list from growing past the larger of its old and final
    // counts. The source channel keeps its own items, as only clones are handed over.
    for (Ost::TreeItem *item : doomed)
        Ost::removeItem(item);
    for (const Ost::TreeItem *item : copied)
        target->adoptChild(item->clone());

    // The destination keeps its own setting of whether its IIRs may be configured by a user.
    if (mode == 0 && target->hasChild(kIirsConfigurableTag)) {
        const Ost::TIAddr address = destination.child(kIirsConfigurableTag);
        preset->setValue(address, preset->value(address));
    }
    return true;
}

RoomEqFilterModel::RoomEqFilterModel(EqTableModel *source, bool special, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source), m_special(special)
{
    setSourceModel(source);
    // The flag is no column of its own: any change of a row may move it between the lists.
    if (Ost::DPreset *preset = source->preset())
        connect(preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &address) {
            // The signal covers the whole preset, so a flag changed under another item also
            // refilters this list.
            if (!address.isEmpty() && address.last().tag == kSpecialTag)
                invalidateFilter();
        });
}

// A row for which the source model has no item stays hidden, whichever kind is shown.
bool RoomEqFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const Ost::TreeItem *item = m_source->itemAtRow(sourceRow);
    return item && isSpecialItem(item) == m_special;
}

DeveloperEqTableModel::DeveloperEqTableModel(QObject *parent) : DynamicEqTableModel(parent) {}

// Answers size hints and backgrounds itself; other roles, and size hints past column 5, go to the
// base.
QVariant DeveloperEqTableModel::data(const QModelIndex &index, int role) const
{
    static const int widths[] = {25, 98, 80, 50, 55, 25};
    if (role == Qt::SizeHintRole && index.column() >= 0 && index.column() < 6)
        return QSize(widths[index.column()], 20);
    if (role == Qt::BackgroundRole) {
        // An invalid value leaves the view's normal background. The column is not considered, so
        // an inactive row is greyed across its full width.
        if (isRowActive(index.row()))
            return QVariant();
        return OstGui::disabledRowBackground();
    }
    return DynamicEqTableModel::data(index, role);
}

// The list model decides through its flags which siblings can be chosen. All of those start
// selected, so pressing OK at once copies to every one of them.
CopyEqsToSiblingsDialog::CopyEqsToSiblingsDialog(Ost::DPreset *preset, const Ost::TIAddr &source, int mode,
                                                 const QString &title, QWidget *parent)
    : QDialog(parent), m_preset(preset), m_source(source), m_mode(mode)
{
    setObjectName(QStringLiteral("CopyEqsToSiblingsDialog"));
    resize(319, 303);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    // Ties the dialog to the size hint of its layout, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_listView = new QListView(this);
    m_listView->setObjectName(QStringLiteral("listView"));
    m_listView->setSelectionMode(QAbstractItemView::MultiSelection);
    m_warningText = new QLabel(tr("EQs in the selected Channels will be overwritten!"), this);
    m_warningText->setObjectName(QStringLiteral("warningText"));
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_listView);
    layout->addWidget(m_warningText);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CopyEqsToSiblingsDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CopyEqsToSiblingsDialog::reject);

    // Both placeholders are filled by one arg call, so a percent sequence inside the title is not
    // taken for the caption's place.
    setWindowTitle(tr("Copy %1 from %2 to sibling channels").arg(title, Tav::channelCaption(*preset, source)));
    auto *siblings = new SiblingListModel(preset, source, mode, this);
    m_listView->setModel(siblings);
    for (int row = 0; row < siblings->rowCount(); ++row) {
        const QModelIndex index = siblings->index(row, 0);
        if (siblings->flags(index) & Qt::ItemIsSelectable)
            m_listView->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    m_warningText->setText(tr("All %1s in the selected channels will be overwritten. Please be careful!").arg(title));
}

// Each channel is copied on its own: a refusal does not stop or undo the others. The refused
// channels are listed in one warning, and the dialog closes with the accepted result either way.
void CopyEqsToSiblingsDialog::accept()
{
    QStringList refused;
    const QModelIndexList selected = m_listView->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : selected) {
        // The user role carries the channel's index in the preset, which need not equal the row in
        // the list.
        const int j = index.data(Qt::UserRole).toInt();
        if (!copyEqsToChannel(m_preset, m_source, m_source.withIndex(j), m_mode))
            refused.append(index.data(Qt::DisplayRole).toString());
    }
    if (!refused.isEmpty())
        OstGui::userDialogs().warning(this, tr("Copy EQs"),
                                      tr("These channels could not take the EQs:") + QLatin1Char('\n') +
                                          refused.join(QLatin1Char('\n')));
    QDialog::accept();
}

EqEditor::EqEditor(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EqEditor"));
    resize(400, 265);
    setWindowTitle(QStringLiteral("Form"));
    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setSpacing(2);
    m_verticalLayout->setContentsMargins(0, 0, 0, 5);

    m_eqGui = new EqGui(this);
    m_eqGui->setObjectName(QStringLiteral("eqGui"));
    m_eqGui->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The width is Qt's largest widget size, meaning no limit; only the height is capped.
    m_eqGui->setMaximumSize(16777215, 300);
    m_verticalLayout->addWidget(m_eqGui);

    m_eqTableView = new QTableView(this);
    m_eqTableView->setObjectName(QStringLiteral("eqTableView"));
    m_eqTableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_eqTableView->setMinimumSize(0, 100);
    m_verticalLayout->addWidget(m_eqTableView);

    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    m_addEqButton = new QPushButton(QIcon(QStringLiteral(":/resources/mono/plus32.png")), tr("Add EQ"), this);
    m_addEqButton->setObjectName(QStringLiteral("addEqButton"));
    m_addEqButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_copyButton = new QPushButton(QIcon(QStringLiteral(":/resources/mono/col-03151b/glitter32.png")),
                                   tr("Copy to siblings..."), this);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    buttons->addWidget(m_addEqButton);
    buttons->addWidget(m_copyButton);
    m_verticalLayout->addLayout(buttons);

    m_eqTableView->setItemDelegate(new EqTableDelegate(m_eqTableView));
    applyEqTableSettings(m_eqTableView);
    // The viewport can change its width without the editor being resized, so its events are
    // watched instead of the editor's own.
    m_eqTableView->viewport()->installEventFilter(this);
    // A fixed scale switches off Qwt's autoscaling, so the axis does not jump while values are
    // edited.
    m_eqGui->setAxisScale(QwtPlot::yLeft, -20.0, 20.0);
}

EqEditor::~EqEditor()
{
    // The table is a child widget and is destroyed only after this body, so the filter is taken
    // off before its last events arrive.
    m_eqTableView->viewport()->removeEventFilter(this);
}

// Connects everything first and hands the preset to the model near the end, so that rows or resets
// announced during setPreset already reach updateButtons.
void EqEditor::initialize(Ost::DPreset *preset, AbstractTreeTableModel *model, const QString &title,
                          const Ost::TIAddr &baseAddress, bool offerCopy)
{
    m_preset = preset;
    m_model = model;
    m_title = title;
    m_base = baseAddress;
    m_eqTableView->setModel(model);
    m_addEqButton->setText(tr("Add %1").arg(title));

    // The graph is fed by EQ models alone. For another model it is hidden, and the columns follow
    // the flag on the base item, which can change through a single value, the structure or a whole
    // new preset.
    if (qobject_cast<EqTableModel *>(model)) {
        m_eqGui->setModel(model);
    } else {
        m_eqGui->hide();
        connect(preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &address) {
            if (address == m_base.child(kSpecialTag))
                updateFilterColumns();
        });
        connect(preset, &Ost::DPreset::structureChanged, this, &EqEditor::updateFilterColumns);
        connect(preset, &Ost::DPreset::presetChanged, this, &EqEditor::updateFilterColumns);
        updateFilterColumns();
    }
    // Replaces the fit to contents; otherwise the header would override the widths set by
    // applyColumnWidths.
    m_eqTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    connect(m_addEqButton, &QPushButton::clicked, this, &EqEditor::addElement);
    connect(model, &QAbstractItemModel::rowsInserted, this, &EqEditor::updateButtons);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &EqEditor::updateButtons);
    connect(model, &QAbstractItemModel::modelReset, this, &EqEditor::updateButtons);

    if (offerCopy) {
        m_copyButton->setText(tr("Copy %1 to...").arg(title));
        connect(m_copyButton, &QPushButton::clicked, this, &EqEditor::openCopyDialog);
    } else {
        m_copyButton->hide();
    }
    model->setPreset(preset, baseAddress);
    updateButtons();
}

void EqEditor::openCopyDialog()
{
    // The current filter mode goes along, so an editor narrowed to one kind of EQ copies just that
    // kind.
    CopyEqsToSiblingsDialog dialog(m_preset, m_base, m_filterMode, m_title);
    OstGui::userDialogs().exec(&dialog);
}

void EqEditor::setBaseAddress(const Ost::TIAddr &address)
{
    // Set before the model switches, because the model's signals run updateButtons, which reads
    // m_base.
    m_base = address;
    if (m_model)
        m_model->setPreset(m_preset, address);
}

// Entry i is the share of column i in the viewport width; columns past the end of the list keep
// their width. For models other than EqTableModel, updateFilterColumns replaces these ratios.
void EqEditor::setColumnWidthRatios(const QList<double> &ratios)
{
    m_ratios = ratios;
    applyColumnWidths();
}

void EqEditor::applyColumnWidths()
{
    // A viewport 400 pixels wide and a ratio of 0.08 give a column of 32 pixels.
    const int w = m_eqTableView->viewport()->width();
    for (int i = 0; i < m_ratios.size(); ++i)
        m_eqTableView->setColumnWidth(i, qRound(w * m_ratios.at(i)));
}

void EqEditor::updateFilterColumns()
{
    // A structure change can take the base item away while the editor is still open; the last
    // layout then stays.
    if (!m_preset || !m_preset->contains(m_base))
        return;
    const Ost::TIAddr flag = m_base.child(kSpecialTag);
    const bool special = m_preset->contains(flag) && m_preset->value(flag).toBool();
    // Both ratio sets add up to 1.0. When column 5 is hidden, its share of 0.11 is spread over
    // columns 1 to 4, so the table still fills the viewport.
    m_eqTableView->setColumnHidden(5, !special);
    if (special)
        m_ratios = {0.08, 0.23, 0.23, 0.16, 0.11, 0.11, 0.08};
    else
        m_ratios = {0.08, 0.28, 0.24, 0.2, 0.12, 0.0, 0.08};
    applyColumnWidths();
}

void EqEditor::updateButtons()
{
    if (m_base.isEmpty() || !m_model || !m_preset)
        return;
    m_addEqButton->setEnabled(m_model->canAddElement());
    // The test is whether the address with index 1 exists, whatever the index of the edited
    // channel.
    m_copyButton->setEnabled(m_preset->contains(m_base.withIndex(1)));
}

void EqEditor::addElement()
{
    if (!m_model)
        return;
    // The row counts in m_model, not in the proxy, so the flag below is written through m_model as
    // well. A negative row means nothing was added.
    const int row = m_model->addElement();
    if (row < 0)
        return;
    // The new item gets the flag of the list being shown, true in mode 1 and false in mode 2; with
    // the wrong flag the proxy would hide it at once.
    if (m_filterMode == 1 || m_filterMode == 2) {
        m_model->setRowValue(row, kSpecialTag, m_filterMode == 1);
    } else if (m_filterMode == 0 && !m_base.isEmpty() && m_base.last().tag == QLatin1String("output")) {
        // In the unfiltered list of an output, the new item takes its flag from the output's own
        // setting, if the preset has one.
        const Ost::TIAddr flag = m_base.child(kIirsConfigurableTag);
        if (m_preset->description()->isValidAddress(flag) && m_preset->contains(flag))
            m_model->setRowValue(row, kSpecialTag, m_preset->value(flag));
    }
}

void EqEditor::showModel(QAbstractItemModel *shown)
{
    m_eqTableView->setModel(shown);
    // m_model is tested instead of shown, since shown may be the proxy, which is no EqTableModel
    // itself.
    if (qobject_cast<EqTableModel *>(m_model))
        m_eqGui->setModel(shown);
}

void EqEditor::setRoomEqFilter(int mode)
{
    m_filterMode = mode;
    if (mode == 0) {
        showModel(m_model);
        delete m_proxy;
        m_proxy = nullptr;
    } else if (mode == 1 || mode == 2) {
        auto *eqModel = qobject_cast<EqTableModel *>(m_model);
        if (!eqModel)
            return;
        // The new proxy is put into both views before the old one is deleted, so neither view is
        // left on a dead model. The mode 0 branch keeps the same order.
        auto *proxy = new RoomEqFilterModel(eqModel, mode == 1, this);
        showModel(proxy);
        delete m_proxy;
        m_proxy = proxy;
    }
}

bool EqEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: the base's result is returned, so the viewport still handles its
    // resize.
    if (watched == m_eqTableView->viewport() && event->type() == QEvent::Resize)
        applyColumnWidths();
    return QWidget::eventFilter(watched, event);
}
