/*
 * Builds a group box that edits one crossover between two outputs and keeps it tied to the preset.
 * Two entries of an output map under the lock address say which outputs meet; the edge boxes bind
 * to the output in entry 0, while entry 1 feeds only the order model and the title. The
 * constructor creates the widgets, derives the lock address from k and then binds, since the other
 * addresses are worked out from it. When a map entry changes in the preset, the change handler
 * calls the rebind step, which points the model and boxes at the new outputs, reloads them and
 * renames the box.
 */
#include "ui/editing/crossovercontrol.h"

#include "core/preset/dpreset.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/filterordermodel.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/cautiouswidgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// These tags build the edge address and count the outputs; the same words are spelled out as
// literals in inputType() and orderPatterns(), so a change must be made in both places.
const QString kControlOutputTag = QStringLiteral("output");
const QString kControlFirTag = QStringLiteral("crossover-fir");

// Width is pinned to 24 pixels while the height maximum stays open. The On icon is the closed
// lock, so checked means locked.
QPushButton *makeControlLockButton(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumSize(24, 0);
    button->setMaximumSize(24, QWIDGETSIZE_MAX);
    QIcon icon;
    icon.addFile(QStringLiteral(":/resources/mono/unlock32.png"), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral(":/resources/mono/lock32.png"), QSize(), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setCheckable(true);
    button->setChecked(false);
    return button;
}

// The layout is created without a parent and is taken over by the form's addRow(); the widgets
// must already have theirs.
QHBoxLayout *controlRowLayout(const char *name, QWidget *field, QWidget *button)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(QLatin1String(name));
    row->addWidget(field);
    row->addWidget(button);
    return row;
}

QLabel *controlRowLabel(QWidget *parent, const char *name, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

} // namespace

CrossoverControl::CrossoverControl(Ost::DPreset *preset, int k, QWidget *parent)
    : QGroupBox(parent), m_preset(preset), m_connector(new UiPresetConnector(preset))
{
    setObjectName(QStringLiteral("CrossoverControl"));
    resize(351, 197);
    setWindowTitle(tr("GroupBox"));
    setTitle(tr("Crossover x ↔ y"));

    m_frequency = new CautiousDoubleSpinBox(this);
    m_frequency->setObjectName(QStringLiteral("frequencyDoubleSpinBox"));
    // The edit boxes start disabled to match their unchecked buttons: toggled() fires only on a
    // change, so nothing would correct a mismatched start state.
    m_frequency->setEnabled(false);
    // Without this, typing 2000 would already report 200 on the way, as that lies within the
    // range.
    m_frequency->setKeyboardTracking(false);
    m_frequency->setDecimals(0);
    m_frequency->setRange(50, 20000);
    m_frequency->setSingleStep(10);
    m_frequency->setSuffix(QStringLiteral(" Hz"));
    m_frequencyLock = makeControlLockButton(this, "frequencyLockButton");

    m_characteristic = new CautiousComboBox(this);
    m_characteristic->setObjectName(QStringLiteral("characteristicComboBox"));
    m_characteristic->setEnabled(false);
    // Unlike the order box, this one gets no value converters, so the position of an entry
    // matters: reordering or inserting entries would change what a stored number selects.
    m_characteristic->addItems({tr("Critical"), tr("Bessel"), tr("Butterworth"), tr("Linkwitz-Riley")});
    m_characteristicLock = makeControlLockButton(this, "characteristicLockButton");

    m_order = new CautiousComboBox(this);
    m_order->setObjectName(QStringLiteral("orderComboBox"));
    m_order->setEnabled(false);
    m_orderLock = makeControlLockButton(this, "orderLockButton");

    m_overlapRatio = new CautiousDoubleSpinBox(this);
    m_overlapRatio->setObjectName(QStringLiteral("overlapRatioBox"));
    m_overlapRatio->setEnabled(false);
    // The minimum stays at Qt's default of 0, giving a ratio from 0 to 1.
    m_overlapRatio->setMaximum(1);
    m_overlapRatio->setSingleStep(0.1);
    m_overlapRatio->setSuffix(tr(" in HF"));
    m_overlapRatio->setToolTip(tr("Overlap Compensation Distribution Ratio (0 = LF, 1 = HF)"));
    m_overlapActive = new QPushButton(this);
    m_overlapActive->setObjectName(QStringLiteral("overlapActiveButton"));
    m_overlapActive->setFixedSize(24, 24);
    m_overlapActive->setIcon(QIcon(QStringLiteral(":/resources/mono/basic-link32.png")));
    m_overlapActive->setCheckable(true);
    m_overlapActive->setToolTip(tr("Overlap Compensation Active"));

    auto *form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    form->addRow(controlRowLabel(this, "frequencyLabel", tr("Frequency"), m_frequency),
                 controlRowLayout("horizontalLayout", m_frequency, m_frequencyLock));
    form->addRow(controlRowLabel(this, "characteristicLabel", tr("Characteristic"), m_characteristic),
                 controlRowLayout("horizontalLayout_3", m_characteristic, m_characteristicLock));
    form->addRow(controlRowLabel(this, "orderLabel", tr("Order"), m_order),
                 controlRowLayout("horizontalLayout_2", m_order, m_orderLock));
    // This row has no buddy, so its label is not linked to either widget.
    form->addRow(controlRowLabel(this, "overlapLabel", tr("Overlap Compensation"), nullptr),
                 controlRowLayout("horizontalLayout_4", m_overlapRatio, m_overlapActive));

    // A row's widget is editable exactly while its lock is closed.
    connect(m_frequencyLock, &QPushButton::toggled, m_frequency, &QWidget::setEnabled);
    connect(m_characteristicLock, &QPushButton::toggled, m_characteristic, &QWidget::setEnabled);
    connect(m_orderLock, &QPushButton::toggled, m_order, &QWidget::setEnabled);
    connect(m_overlapActive, &QPushButton::toggled, m_overlapRatio, &QWidget::setEnabled);

    const Ost::TIAddr device{"device"};
    m_connector->setBaseAddress(device);
    // Must be set before orderPatterns() and edgeAddress() are called below, because both read the
    // output map beneath this address.
    m_lockAddress = Ost::TIAddr{"device", "xover-lock", k};

    m_orderModel = new FilterOrderModel(m_preset, orderPatterns(), this);
    m_order->setModel(m_orderModel);

    // Bound addresses are relative to the base address "device", so the leading element is dropped
    // here; edgeAddress() is built without it from the start.
    const Ost::TIAddr lock = m_lockAddress.withoutFirst();
    const Ost::TIAddr edge = edgeAddress();
    m_connector->bind(m_frequencyLock, lock.child(QStringLiteral("frequency-locked")));
    m_connector->bind(m_characteristicLock, lock.child(QStringLiteral("characteristic-locked")));
    m_connector->bind(m_orderLock, lock.child(QStringLiteral("order-locked")));
    m_connector->bind(m_overlapRatio, lock.child(QStringLiteral("overlap-ratio")));
    m_connector->bind(m_overlapActive, lock.child(QStringLiteral("overlap-active")));
    m_connector->bind(m_frequency, edge.child(QStringLiteral("frequency"), 1));
    m_connector->bind(m_characteristic, edge.child(QStringLiteral("characteristic"), 1));
    m_connector->bind(m_order, edge.child(QStringLiteral("order"), 1));
    // Row r of the order list is order r + 1.
    m_connector->setValueConverters(
        m_order, [](const QVariant &index) { return QVariant(index.toInt() + 1); },
        [](const QVariant &order) { return QVariant(order.toInt() - 1); });

    connect(m_preset, &Ost::DPreset::valueChanged, this, &CrossoverControl::onPresetValueChanged);
}

CrossoverControl::~CrossoverControl() = default;

// Returns entry 0 or 1 of the map. A null preset, an absent entry or a value that is not a number
// gives 0, which cannot be told apart from a real reference to output 0. Negative numbers are
// passed on unchanged, so callers that need an existing output check with namesOutput().
int CrossoverControl::outputMap(int which) const
{
    if (!m_preset)
        return 0;
    const Ost::TIAddr a = m_lockAddress.child(QStringLiteral("output-map"), which);
    if (!m_preset->contains(a))
        return 0;
    bool ok = false;
    const int n = m_preset->value(a).toInt(&ok);
    return ok ? n : 0;
}

// With four outputs, 0 to 3 pass while −1 and 4 do not.
bool CrossoverControl::namesOutput(int n) const
{
    return n >= 0 && n < m_preset->childCount(Ost::TIAddr{"device"}, kControlOutputTag);
}

// Reads the type from the output in map entry 0 alone; 0 also stands for a missing value.
int CrossoverControl::inputType() const
{
    const Ost::TIAddr a{"device", "output", outputMap(0), "inputtype"};
    return m_preset->contains(a) ? m_preset->value(a).toInt() : 0;
}

// The result is relative to "device", unlike the absolute addresses of orderPatterns(). With map
// entry 0 equal to 2 it is output 2, then crossover-fir, to which callers add a child such as
// frequency 1.
Ost::TIAddr CrossoverControl::edgeAddress() const
{
    // A map naming no output (the wildcard −1 among them) leaves an address the preset never contains, so
    // the edge boxes load and write nothing.
    Ost::TIAddr edge;
    edge.append(kControlOutputTag, outputMap(0));
    edge.append(kControlFirTag);
    return edge;
}

// The two sides use opposite indexes: a map of 1 and 2 gives characteristic 1 of output 1 and
// characteristic 0 of output 2. If neither output exists the list is empty.
QList<Ost::TIAddr> CrossoverControl::orderPatterns() const
{
    // An index of −1 would be a wildcard in a pattern; outputs that do not exist are left out.
    QList<Ost::TIAddr> patterns;
    const int lo = outputMap(0);
    const int hi = outputMap(1);
    if (namesOutput(lo))
        patterns << Ost::TIAddr{"device", "output", lo, "crossover-fir", "characteristic", 1};
    if (namesOutput(hi))
        patterns << Ost::TIAddr{"device", "output", hi, "crossover-fir", "characteristic", 0};
    return patterns;
}

// All new addresses are set before the reload, so that the boxes load from the new output and not
// the former one. The lock and overlap bindings are left alone because they depend on k, not on
// the map.
void CrossoverControl::rebind()
{
    m_orderModel->setCharacteristicAddresses(orderPatterns());
    const Ost::TIAddr edge = edgeAddress();
    UiPresetConnector::setAddress(m_frequency, edge.child(QStringLiteral("frequency"), 1));
    UiPresetConnector::setAddress(m_characteristic, edge.child(QStringLiteral("characteristic"), 1));
    UiPresetConnector::setAddress(m_order, edge.child(QStringLiteral("order"), 1));
    m_connector->reload();
    updateTitle();
}

// Replaces the placeholder title given in the constructor; it reads the map afresh, so it needs no
// arguments.
void CrossoverControl::updateTitle()
{
    setTitle(tr("Crossover %1↔%2")
                 .arg(Tav::shortOutputCaption(*m_preset, outputMap(0)),
                      Tav::shortOutputCaption(*m_preset, outputMap(1))));
}

// Reacts to either map entry of this control only; the prefix test rules out the entries of other
// k values. The empty check comes first because last() needs at least one element.
void CrossoverControl::onPresetValueChanged(const Ost::TIAddr &address)
{
    if (!address.isEmpty() && address.startsWith(m_lockAddress) && address.last().tag == QLatin1String("output-map"))
        rebind();
}
