/*
 * Builds the input and output pages for gain, delay and EQ and ties their controls to preset
 * addresses through a UiPresetConnector. buildGeneralSection creates a fixed set of input pages,
 * and rebuildInputTabs shows as many of them as the preset has inputs. Page k, tab k and input k
 * therefore share one index. The delay editors of inputs and outputs are gathered in
 * m_delayEditors, so that the sample rate and the odd-sample rule reach them together, both on
 * reload and when the preset reports a change. Without a preset the controls are built but stay
 * unbound.
 */
#include "ui/editing/eqconfigurationwidget.h"

#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/inputtype.h"
#include "core/preset/presetsubtreeutils.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/delayeditor.h"
#include "ui/editing/eqeditor.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/userdialogs.h"

#include <QDebug>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using Ost::TIAddr;

namespace {

// The six shares add up to 1, so widening one column means narrowing another.
const QList<double> kEqColumnRatios{0.09, 0.3, 0.22, 0.15, 0.15, 0.09};

QString inputTypeTitle(int type)
{
    return Tav::inputTypeCaptions.value(type);
}

} // namespace

// Output values that a copy carries over. The delay after the FIR, though edited on the same page,
// is not among them.
const QList<TIAddr> &EqConfigurationWidget::copyValuePatterns()
{
    static const QList<TIAddr> patterns = [] {
        QList<TIAddr> list;
        list << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "mute"})
             << TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "gain"});
        return list;
    }();
    return patterns;
}

const QList<TIAddr> &EqConfigurationWidget::inputPatterns()
{
    static const QList<TIAddr> patterns = TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}});
    return patterns;
}

EqConfigurationWidget::EqConfigurationWidget(AbstractPresetManager *manager, QWidget *parent)
    : AbstractConfigurationWidget(manager, false, false, parent)
{
    m_inputTabs = new QTabWidget(this);
    m_inputTabs->setObjectName(QStringLiteral("inputTabs"));
    connect(m_inputTabs, &QTabWidget::currentChanged, this, &EqConfigurationWidget::currentInputChanged);
    if (preset()) {
        m_connector = new UiPresetConnector(preset());
        // Hides the input tabs altogether for a preset in which an input gain is not a valid
        // address.
        m_connector->setElementStateFunction(m_inputTabs, [](const UiPresetConnector::PresetProxy &proxy) {
            return proxy.isValidAddress(TIAddr{"device", "input", "gain"}) ? UiPresetConnector::Enabled
                                                                           : UiPresetConnector::Hidden;
        });
    }
}

EqConfigurationWidget::~EqConfigurationWidget()
{
    // The QPointer is null if the connector has already been destroyed elsewhere, and deleting
    // null does nothing.
    delete m_connector;
}

QString EqConfigurationWidget::tabTitle() const
{
    return tr("EQ / Gain");
}

int EqConfigurationWidget::currentInput() const
{
    return m_inputTabs->currentIndex();
}

void EqConfigurationWidget::setCurrentInput(int input)
{
    m_inputTabs->setCurrentIndex(input);
}

QWidget *EqConfigurationWidget::buildGeneralSection()
{
    // Pages are made up to inputPageCount whatever the preset holds, since rebuildInputTabs only
    // picks from them and creates none.
    for (int k = 0; k < inputPageCount; ++k) {
        auto *page = new QWidget(m_inputTabs);
        page->setObjectName(QStringLiteral("inputPage%1").arg(k));
        // The page is a child of the tab widget but not yet a tab, so it would otherwise be drawn
        // on top of it.
        page->hide();
        auto *layout = new QVBoxLayout(page);
        auto *masterGroup = new QGroupBox(tr("Master EQ"), page);
        masterGroup->setObjectName(QStringLiteral("masterEqGroup"));
        auto *masterLayout = new QVBoxLayout(masterGroup);
        auto *master = new EqEditor(masterGroup);
        master->setObjectName(QStringLiteral("masterEqEditor"));
        masterLayout->addWidget(master);
        auto *form = new QFormLayout;
        auto *roomGroup = new QGroupBox(tr("Room EQ"), page);
        roomGroup->setObjectName(QStringLiteral("roomEqGroup"));
        auto *roomLayout = new QVBoxLayout(roomGroup);
        auto *room = new EqEditor(roomGroup);
        room->setObjectName(QStringLiteral("roomEqEditor"));
        roomLayout->addWidget(room);
        layout->addWidget(masterGroup);
        layout->addLayout(form);
        layout->addWidget(roomGroup);

        auto *gain = new CautiousDoubleSpinBox(page);
        gain->setObjectName(QStringLiteral("inputGainBox"));
        gain->setSuffix(tr(" dB"));
        gain->setDecimals(1);
        form->addRow(tr("Input Gain"), gain);
        auto *delay = new DelayEditor(page);
        delay->setObjectName(QStringLiteral("inputDelayEditor"));
        // Delays are typed in any of their units, as in the controller; the narrow tab has no room for arrows.
        delay->setDerivedUnitsReadOnly(false);
        delay->setDerivedUnitArrows(false);
        form->addRow(tr("Input Delay"), delay);

        if (m_connector) {
            m_connector->bind(gain, TIAddr{"device", "input", k, "gain"});
            m_connector->addRangeCheckedBox(gain);
            m_connector->bind(delay, TIAddr{"device", "input", k, "delay"});
            m_connector->addRangeCheckedBox(delay);
            // One model serves both editors of the page, and both are set up for the same input;
            // only the filter value tells master from room.
            auto *model = new DeveloperEqTableModel(page);
            master->initialize(preset(), model, tr("Master EQ"), TIAddr{"device", "input", k}, true);
            master->setRoomEqFilter(2);
            room->initialize(preset(), model, tr("Room EQ"), TIAddr{"device", "input", k}, true);
            room->setRoomEqFilter(1);
            master->setColumnWidthRatios(kEqColumnRatios);
            room->setColumnWidthRatios(kEqColumnRatios);
        }

        m_masterEqs.append(master);
        m_roomEqs.append(room);
        m_masterEqGroups.append(masterGroup);
        m_inputPages.append(page);
        m_delayEditors.append(delay);
    }
    if (preset())
        connect(preset(), &Ost::DPreset::valueChanged, this, &EqConfigurationWidget::onPresetValueChanged);
    return m_inputTabs;
}

void EqConfigurationWidget::buildOutputPage(QWidget *page, int n)
{
    auto *layout = new QVBoxLayout(page);
    auto *mute = new QPushButton(tr("Mute"), page);
    mute->setObjectName(QStringLiteral("muteButton"));
    mute->setCheckable(true);
    QIcon icon(QStringLiteral("://resources/mono/speaker32.png"));
    // The On image belongs to the checked state, so the icon follows the mute value without a
    // handler of its own.
    icon.addFile(QStringLiteral("://resources/mono/speakermute32.png"), QSize(), QIcon::Normal, QIcon::On);
    mute->setIcon(icon);
    mute->setProperty("muteButton", true);
    layout->addWidget(mute);

    auto *form = new QFormLayout;
    layout->addLayout(form);
    auto *gain = new CautiousDoubleSpinBox(page);
    gain->setObjectName(QStringLiteral("outputGainBox"));
    gain->setSuffix(tr(" dB"));
    gain->setDecimals(1);
    form->addRow(tr("Gain"), gain);
    auto *delay = new DelayEditor(page);
    delay->setObjectName(QStringLiteral("outputDelayEditor"));
    delay->setDerivedUnitsReadOnly(false);
    delay->setDerivedUnitArrows(false);
    form->addRow(tr("Delay"), delay);
    // Joins the input editors in the same list, so a position in delayEditors is not an output
    // number.
    m_delayEditors.append(delay);

    if (!m_connector)
        return;
    m_connector->bind(mute, TIAddr{"device", "output", n, "mute"});
    m_connector->bind(gain, TIAddr{"device", "output", n, "gain"});
    m_connector->addRangeCheckedBox(gain);
    m_connector->bind(delay, TIAddr{"device", "output", n, "post-fir-delay"});
    m_connector->addRangeCheckedBox(delay);
}

void EqConfigurationWidget::updateOutputPage(int) {}

void EqConfigurationWidget::reload()
{
    // The odd-sample rule and the rate must be set before the connector loads values: with the old
    // rule still in force, DelayEditor::setValue would turn a stored delay of 7 samples into 6.
    updateOddSamplesAllowed();
    updateDelaySampleRates();
    if (m_connector)
        m_connector->reload();
    rebuildInputTabs();
}

void EqConfigurationWidget::rebuildInputTabs()
{
    if (!preset())
        return;
    const int count = preset()->childCount(TIAddr{"device"}, QStringLiteral("input"));
    // Clearing and refilling moves the current index several times; without the blocker
    // currentInputChanged would be emitted for each intermediate state. The block also covers the
    // restored index at the end.
    const QSignalBlocker block(m_inputTabs);
    const int current = m_inputTabs->currentIndex();
    // clear() takes the pages out without deleting them, so the pointers in m_inputPages stay
    // valid and can be added again.
    m_inputTabs->clear();
    for (int k = 0; k < m_inputPages.size(); ++k) {
        QWidget *page = m_inputPages.at(k);
        if (k >= count) {
            page->hide();
            continue;
        }
        const TIAddr typeAddress{"device", "input", k, "inputtype"};
        // An input without a type entry is treated as type 0.
        const int type = preset()->contains(typeAddress) ? preset()->value(typeAddress).toInt() : 0;
        qDebug() << "update input tabs..." << Ost::Inputtype(type);
        m_inputTabs->addTab(page, inputTypeTitle(type));
    }
    // Restores the user's tab if it still exists. With tab 3 current and only two inputs left, the
    // first tab stays selected.
    if (current >= 0 && current < m_inputTabs->count())
        m_inputTabs->setCurrentIndex(current);
}

void EqConfigurationWidget::onPresetValueChanged(const TIAddr &address)
{
    // An empty address has no last element to read the tag from.
    if (address.isEmpty())
        return;
    const QString &tag = address.last().tag;
    // The size is tested first because the parent element is read at size - 2.
    if (tag == QLatin1String("inputtype") && address.size() >= 2 &&
        address.at(address.size() - 2).tag == QLatin1String("input")) {
        const int k = address.indexOf(QStringLiteral("input"));
        // A change to an input that has no tab is dropped here; its title is read afresh by the
        // next rebuildInputTabs.
        if (k >= 0 && k < m_inputTabs->count())
            m_inputTabs->setTabText(k, inputTypeTitle(preset()->value(address).toInt()));
    } else if (tag == QLatin1String("samplerate")) {
        updateDelaySampleRates();
    } else if (tag == QLatin1String("required-hw-features")) {
        updateOddSamplesAllowed();
    }
}

void EqConfigurationWidget::updateDelaySampleRates()
{
    if (!preset())
        return;
    const double rate = Ost::presetSampleRate(preset());
    // The sample counts stay and only the derived units move: 48 samples read 1 ms at 48 kHz and
    // 0.5 ms at 96 kHz.
    for (DelayEditor *editor : qAsConst(m_delayEditors))
        editor->setSampleRate(rate);
}

void EqConfigurationWidget::updateOddSamplesAllowed()
{
    if (!preset())
        return;
    // Decides for all delay editors at once whether single samples or only even counts can be set
    // through setValue and the arrows.
    const bool allowed = Tav::hasLargeFirFeature(*preset());
    for (DelayEditor *editor : qAsConst(m_delayEditors))
        editor->setOddSamplesAllowed(allowed);
}

QString EqConfigurationWidget::copyActionText() const
{
    return tr("Copy EQs to ...");
}

void EqConfigurationWidget::copyToPreset(Ost::DPreset &target)
{
    Ost::copyPresetValues(*preset(), target, copyValuePatterns());
    // Output mute and gain have been copied by now and stay copied whatever this returns. Results
    // 1 and 2 mean that the numbers of inputs differ; the warnings only report the partial copy
    // and undo nothing.
    const int result = Ost::copyChildrenWithTag(*preset(), target, inputPatterns(), QStringLiteral("eq"));
    if (result == 1)
        OstGui::userDialogs().warning(this, tr("Some target channels could not be set..."),
                                      tr("The target preset has more input channels than this one, therefore "
                                         "not all EQs on the target are "
                                         "set."));
    else if (result == 2)
        OstGui::userDialogs().warning(
            this, tr("Some channels could not be copied..."),
            tr("The target preset has fewer input channels than this one, therefore not all EQs could be "
               "copied."));
}
