/*
 * Supplies the controls around the plots: a list model mirroring the preset's input types, the
 * panel with curve check boxes and the input and range selectors, and the offset row of the phase
 * plot. The panel holds the selection in m_checked, which a click changes through onCurveToggled
 * and code through setCheckedCurves; both end in stateChanged. setCurves must run before
 * setOutputHeaders and setCheckedCurves, since it creates the labels and boxes they work on.
 */
#include "ui/plots/plotgroupcontrol.h"

#include "core/binary/presettreeutils.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/inputchoices.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/plotgroupplots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using Tav::FullCurveId;

namespace {

const Ost::TIAddr kControlDevice{"device"};
// Each check box carries its curve id under this property name. setCheckedCurves and
// onCurveToggled read it back to tell which curve a box stands for.
const char *const kCurveIdProperty = "curveId";

} // namespace

// --- EditInputSelectorModel -----------------------------------------------------------------------------

EditInputSelectorModel::EditInputSelectorModel(Ost::DPreset *preset, QObject *parent)
    : QAbstractListModel(parent), m_preset(preset)
{
    // The pattern leaves the input index open, so a type change on any input matches. It is static
    // and therefore built once for all instances.
    static const QList<Ost::TIAddr> typePattern =
        Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex(), "inputtype"});
    connect(preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &addr) {
        if (Ost::anyPatternMatches(typePattern, addr))
            rebuild();
    });
    // Only children added or removed directly below the device matter, as they can change the
    // number of inputs; deeper structure changes are ignored.
    connect(preset, &Ost::DPreset::structureChanged, this,
            [this](const Ost::TIAddr &parentAddr, Ost::ChangeType, const Ost::TIAddr &) {
                if (parentAddr == kControlDevice)
                    rebuild();
            });
    connect(preset, &Ost::DPreset::presetChanged, this, &EditInputSelectorModel::rebuild);
    rebuild();
}

int EditInputSelectorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_types.size();
}

// The display role gives the caption and the user role the raw type number, so code can read the
// type without parsing text.
QVariant EditInputSelectorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_types.size())
        return QVariant();
    const int type = m_types.at(index.row());
    if (role == Qt::DisplayRole)
        return Tav::inputTypeCaptions.value(type);
    if (role == Qt::UserRole)
        return type;
    return QVariant();
}

// Brings the rows up to date in place instead of resetting the model, because a reset would make
// an attached combo box lose its current row. Going from types 1, 1, 2 to 1, 3 removes the last
// row, changes row 1 and inserts nothing.
void EditInputSelectorModel::rebuild()
{
    QList<int> types;
    const int inputs = m_preset->contains(kControlDevice) ? m_preset->childCount(kControlDevice, QStringLiteral("input"))
                                                          : 0;
    // Inputs without a type (VT9 and crossover presets) have no row.
    for (int i = 0; i < inputs; ++i)
        if (const Ost::TreeItem *type =
                m_preset->findItem(Ost::inputPath(i).child(QStringLiteral("inputtype"))))
            types.append(type->value().toInt());

    // Surplus rows go first, so that the comparison loop below can index the new list with every
    // remaining row. Rows are removed and inserted only at the end, which leaves the earlier row
    // numbers stable.
    while (m_types.size() > types.size()) {
        const int last = m_types.size() - 1;
        beginRemoveRows(QModelIndex(), last, last);
        m_types.removeLast();
        endRemoveRows();
    }
    for (int r = 0; r < m_types.size(); ++r) {
        if (m_types.at(r) != types.at(r)) {
            m_types[r] = types.at(r);
            Q_EMIT dataChanged(index(r), index(r));
        }
    }
    while (m_types.size() < types.size()) {
        const int next = m_types.size();
        beginInsertRows(QModelIndex(), next, next);
        m_types.append(types.at(next));
        endInsertRows();
    }
}

// --- PlotGroupControl -----------------------------------------------------------------------------------

PlotGroupControl::PlotGroupControl(Ost::DPreset *preset, AbstractSelectedInputSource *window, QWidget *parent)
    : QGroupBox(tr("Curves"), parent), m_inputSelector(new QComboBox(this)),
      m_freqRangeSelector(new QComboBox(this)), m_followButton(new QPushButton(this)), m_content(new QWidget),
      m_window(window)
{
    setObjectName(QStringLiteral("PlotGroupControl"));
    m_inputSelector->setObjectName(QStringLiteral("inputSelector"));
    m_inputSelector->setModel(new EditInputSelectorModel(preset, this));
    m_freqRangeSelector->setObjectName(QStringLiteral("freqRangeSelector"));
    m_freqRangeSelector->addItems({tr("20 Hz .. 20 kHz"), tr("20 Hz .. SR/2")});
    m_freqRangeSelector->setToolTip(tr("Display frequency range"));
    m_followButton->setObjectName(QStringLiteral("followButton"));
    m_followButton->setCheckable(true);
    m_followButton->setIcon(QIcon(QStringLiteral("://resources/mono/circleleft32.png")));
    m_followButton->setFixedWidth(24);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 6, 6, 0);
    row->addWidget(m_followButton);
    row->addWidget(m_inputSelector);
    auto *scroll = new QScrollArea(this);
    // The scroll area takes ownership of m_content, which was created without a parent.
    scroll->setWidget(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_freqRangeSelector);
    layout->addWidget(scroll);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);

    // The selectors are connected only after they have been filled, so the entry they select by
    // themselves raises no signal from this panel. currentInput and freqRangeIndex give the
    // initial state.
    connect(m_freqRangeSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PlotGroupControl::currentFreqRangeChanged);
    connect(m_inputSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PlotGroupControl::currentInputChanged);
    // Pressing the button runs the same slot as a new selection in the window, so the selector
    // catches up at once and not only at the next change. Without a window the button has no
    // effect.
    connect(m_followButton, &QPushButton::toggled, this, &PlotGroupControl::followSelectedInput);
    if (m_window)
        connect(m_window, &AbstractSelectedInputSource::currentlySelectedInputChanged, this,
                &PlotGroupControl::followSelectedInput);
}

// The row number serves as the input index. An empty selector has index -1, which is reported as
// input 0, so callers never see a negative value.
int PlotGroupControl::currentInput() const
{
    return qMax(0, m_inputSelector->currentIndex());
}

int PlotGroupControl::freqRangeIndex() const
{
    return m_freqRangeSelector->currentIndex();
}

// Rebuilds all boxes and headers for the given groups and drops checked ids that are no longer
// offered. It emits no stateChanged, so the caller has to follow up with setCheckedCurves to
// publish the result.
void PlotGroupControl::setCurves(const QMultiMap<int, FullCurveId> &groups, const EqPlot *plot)
{
    // Both lists hold plain pointers to the widgets deleted below and must not outlive them.
    m_checkBoxes.clear();
    m_headers.clear();
    if (m_curveLayout) {
        // Deleting a layout does not delete the widgets it arranges, so each one is deleted by
        // hand, including those in the indented sub-layouts. Spacers have no widget, and deleting
        // the null pointer does nothing.
        while (QLayoutItem *item = m_curveLayout->takeAt(0)) {
            if (QLayout *sub = item->layout()) {
                while (QLayoutItem *inner = sub->takeAt(0)) {
                    delete inner->widget();
                    delete inner;
                }
            }
            delete item->widget();
            delete item;
        }
        // Qt refuses a new layout on a widget that still has one, so the old layout must be gone
        // before setLayout.
        delete m_curveLayout;
    }
    m_curveLayout = new QVBoxLayout;
    m_curveLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_content->setLayout(m_curveLayout);

    QSet<FullCurveId> offered;
    for (int key : groups.uniqueKeys()) {
        QVBoxLayout *target = m_curveLayout;
        if (key >= 0) {
            auto *header = new QLabel(m_content);
            m_headers.append(header);
            m_curveLayout->addWidget(header);
            auto *sub = new QVBoxLayout;
            sub->setContentsMargins(10, 0, 0, 0);
            sub->setSpacing(3);
            m_curveLayout->addLayout(sub);
            target = sub;
        }
        // QMultiMap returns the values of one key with the latest insertion first, so the boxes
        // appear in the reverse of the order in which the curves were offered.
        for (const FullCurveId &id : groups.values(key)) {
            auto *box = new QCheckBox(FullCurveId::displayName(id.kind), m_content);
            if (plot)
                box->setIcon(plot->curveIcon(id));
            box->setProperty(kCurveIdProperty, QVariant::fromValue(id));
            // The state is restored before the connect, so it does not reach onCurveToggled as if
            // the user had clicked.
            box->setChecked(m_checked.contains(id));
            connect(box, &QCheckBox::stateChanged, this, &PlotGroupControl::onCurveToggled);
            m_checkBoxes.append(box);
            target->addWidget(box);
            offered.insert(id);
        }
        m_curveLayout->addSpacing(10);
    }
    m_curveLayout->addStretch();
    m_checked.intersect(offered);
}

// Blocking the boxes' signals keeps onCurveToggled from running for each changed box, so listeners
// get a single stateChanged with the final set. The set is stored as given, even for ids that have
// no box.
void PlotGroupControl::setCheckedCurves(const QSet<FullCurveId> &curves)
{
    for (QCheckBox *box : qAsConst(m_checkBoxes)) {
        const QSignalBlocker blocker(box);
        box->setChecked(curves.contains(box->property(kCurveIdProperty).value<FullCurveId>()));
    }
    m_checked = curves;
    Q_EMIT stateChanged();
}

void PlotGroupControl::setOutputHeaders(const QList<OutputHeader> &headers)
{
    for (int i = 0; i < m_headers.size(); ++i) {
        // Headers are matched by position. A label without a matching entry gets an empty caption
        // and the unmuted look, and surplus entries are ignored.
        const OutputHeader pair = headers.value(i, OutputHeader(QString(), false));
        QLabel *header = m_headers.at(i);
        const QString icon = pair.second ? QStringLiteral("://resources/mono/speakermute32.png")
                                         : QStringLiteral("://resources/mono/speaker32.png");
        // The two-argument arg fills both places in one pass, so a caption that itself contains
        // "%2" is left as it is.
        header->setText(QStringLiteral("<h3><img src=\"%2\" width=\"16\" height=\"16\"/>&nbsp;%1</h3>")
                            .arg(pair.first, icon));
        header->setStyleSheet(pair.second ? QStringLiteral("color: #056a8c;") : QStringLiteral("color: #2b1803"));
        header->setToolTip(pair.second ? tr("%1 is muted").arg(pair.first)
                                       : tr("Select curves to be shown for %1").arg(pair.first));
    }
}

// The curve is identified through sender(), so this works only when called by a check box's
// signal, not directly.
void PlotGroupControl::onCurveToggled(int state)
{
    const FullCurveId id = sender()->property(kCurveIdProperty).value<FullCurveId>();
    if (state == Qt::Unchecked)
        m_checked.remove(id);
    else if (state == Qt::Checked)
        m_checked.insert(id);
    Q_EMIT stateChanged();
}

void PlotGroupControl::followSelectedInput()
{
    if (!m_followButton->isChecked() || !m_window)
        return;
    const int input = m_window->currentlySelectedInput();
    // An index without a row leaves the selector alone; with 4 rows, 0 to 3 are accepted.
    // currentInputChanged follows only if the row really changes.
    if (input >= 0 && input < m_inputSelector->count())
        m_inputSelector->setCurrentIndex(input);
}

// --- PhasePlotControl -----------------------------------------------------------------------------------

PhasePlotControl::PhasePlotControl(QWidget *canvas)
    : PlotControl(canvas), m_offsetBox(new QDoubleSpinBox(this)), m_followBox(new QCheckBox(this))
{
    setAutoFillBackground(false);
    m_offsetBox->setRange(0.0, 999.0);
    m_offsetBox->setDecimals(2);
    m_offsetBox->setSingleStep(0.1);
    m_offsetBox->setSuffix(QStringLiteral(" ms"));
    m_offsetBox->setValue(0.0);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_offsetBox);
    layout->addWidget(new QLabel(tr("Offset"), this));
    layout->addWidget(m_followBox);
    layout->addWidget(new QLabel(tr("= Latency"), this));
    // The labels stand on the dark canvas, not on a window background.
    setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(OstGui::pickerTextColour().name()));
    connect(m_offsetBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &PhasePlotControl::phaseOffsetChanged);
    // While the offset follows the latency, the box is locked against typing, but setOffset can
    // still write to it.
    connect(m_followBox, &QCheckBox::toggled, this, [this](bool on) {
        m_offsetBox->setEnabled(!on);
        Q_EMIT autoPhaseChanged(on);
    });
}

bool PhasePlotControl::isAutoPhase() const
{
    return m_followBox->isChecked();
}

// The box limits the value to 0 to 999 and rounds it to two decimals, so 1200 becomes 999 and
// 12.346 becomes 12.35. A changed value emits phaseOffsetChanged just as typing does.
void PhasePlotControl::setOffset(double offsetMs)
{
    m_offsetBox->setValue(offsetMs);
}
