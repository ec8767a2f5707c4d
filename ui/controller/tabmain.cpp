/*
 * Lays out four input strips and six output strips and ties them to the live preset of one device.
 * Form creates the widgets in lists whose positions are channel indexes, and the setup methods
 * walk these lists, binding sliders, boxes, mutes and links and giving each widget a function that
 * derives its state from the preset. The binding ends with one reload, and a replaced preset or
 * base preset triggers another. Monitoring reports bypass the preset and go straight to the
 * meters. The input type list in the preset's context decides which link buttons appear and what
 * the type labels say.
 */
#include "ui/controller/tabmain.h"

#include "ui/controller/connectionline.h"
#include "ui/controller/decibelscaledraw.h"
#include "ui/controller/pccusconconnector.h"
#include "ui/controller/pcoutputmeterwidget.h"

#include "core/binary/presettreeutils.h"
#include "core/device/devices/device.h"
#include "core/preset/dpreset.h"
#include "core/preset/inputtype.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/userpresetediting.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/fancyslider.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/scalelevelmeter.h"

#include <qwt_scale_widget.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <cmath>
#include <limits>

namespace KyrCon {

namespace {

using State = UiPresetConnector::ElementState;
using Proxy = UiPresetConnector::PresetProxy;

// Built once at first use and handed out by reference, since the link states and the type labels
// ask for it repeatedly.
const Ost::TIAddr &inputTypesAddress()
{
    static const Ost::TIAddr a{"context", "input-types"};
    return a;
}

// The base preset's input types, one per input; empty without them.
QVector<int> inputTypesOf(const QVariant &value)
{
    // Three kinds of container are accepted: a typed vector, a typed list, and anything Qt can
    // iterate as a sequence, whose elements are read with toInt. For anything else the result
    // stays empty.
    QVector<int> types;
    if (value.userType() == qMetaTypeId<QVector<Ost::Inputtype>>()) {
        for (Ost::Inputtype t : value.value<QVector<Ost::Inputtype>>())
            types << int(t);
    } else if (value.userType() == qMetaTypeId<QList<Ost::Inputtype>>()) {
        for (Ost::Inputtype t : value.value<QList<Ost::Inputtype>>())
            types << int(t);
    } else if (value.canConvert<QVariantList>()) {
        for (const QVariant &v : value.value<QSequentialIterable>())
            types << v.toInt();
    }
    // Callers check the size before they index: with an empty result the links are hidden and the
    // labels read n.a.
    return types;
}

// Uses the element's own address, so a widget that has this function must have been bound or given
// an address first.
State validState(const Proxy &proxy)
{
    return proxy.value(proxy.address()).isValid() ? UiPresetConnector::Enabled : UiPresetConnector::Disabled;
}

// The order counts: (0, 1) is a pair and (1, 0) is not. Inputs of types 0, 1, 17, 18 therefore get
// a link between the first two and the last two, but none in the middle, as (1, 17) is not listed.
bool isStereoPair(int first, int second)
{
    static const QVector<QPair<int, int>> pairs = {{0, 1}, {17, 18}, {3, 4},   {20, 21},
                                                   {7, 8}, {23, 24}, {10, 11}, {12, 13}};
    return pairs.contains({first, second});
}

// Slider in tenths of a dB, preset in dB.
QVariant sliderToPreset(const QVariant &v)
{
    // Dividing by 10.0 and not by 10 keeps the tenth: -125 gives -12.5.
    return QVariant(v.toInt() / 10.0);
}

QVariant presetToSlider(const QVariant &v)
{
    // Cuts towards zero, so 3.78 dB puts the slider at 37 and -3.78 dB at -37.
    const double tenths = std::trunc(v.toDouble() * 10.0);
    // NaN passes through std::clamp unchanged and has no int value, so it is caught first.
    if (std::isnan(tenths))
        return QVariant(0);
    // Clamped so that no value converts out of range.
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return QVariant(int(std::clamp(tenths, lo, hi)));
}

// Takes the scale's ends from the preset's recommended range for this gain. The slider beside it
// is a separate widget with a range of its own, set in sliderLayout.
void setGainScale(QwtScaleWidget *scale, const Ost::DPreset *preset, const Ost::TIAddr &gain)
{
    const QPair<double, double> range = preset->recommendedRange(gain);
    scale->setScaleDraw(new OstGui::DecibelScaleDraw(true));
    scale->setBorderDist(10, 10);
    scale->setScaleDiv(makeTickedScaleDiv(range.first, range.second, 10, 1, 3));
}

} // namespace

// Widgets belong to their Qt parents; this holds pointers to them. In each list the position is
// the zero-based channel, or the zero-based link between input k and input k + 1, so widgets have
// to be appended in that order.
struct TabMain::Form
{
    QHBoxLayout *horizontalLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QFormLayout *formLayout = nullptr;
    QLabel *label = nullptr;
    QLineEdit *basePresetBox = nullptr;
    QHBoxLayout *horizontalLayout_23 = nullptr;
    QPushButton *brokenButton = nullptr;
    QPushButton *endButton = nullptr;
    QFrame *line = nullptr;
    QList<PcOutputMeterWidget *> outMeterWidgets;
    QList<ScaleLevelMeter *> levelMeters;
    QList<QwtScaleWidget *> scales, outScales;
    QList<OstGui::FancySlider *> sliders, outSliders;
    QList<QLabel *> labels, typeLabels, outLabels;
    QList<QDoubleSpinBox *> gainBoxes, outGainBoxes;
    QHBoxLayout *horizontalLayout_27 = nullptr;
    QList<ConnectionLine *> leftLines, rightLines;
    QList<QPushButton *> linkButtons;
    QList<QPushButton *> outMutes;

    // Made without a parent: the grid takes ownership when the row is added to it.
    static QHBoxLayout *hbox(const QString &name)
    {
        auto *l = new QHBoxLayout;
        l->setObjectName(name);
        return l;
    }

    static QDoubleSpinBox *gainBox(QWidget *parent, const QString &name)
    {
        auto *b = new QDoubleSpinBox(parent);
        b->setObjectName(name);
        b->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // A typed number counts only once the entry is finished, so half-typed values do not reach
        // the preset.
        b->setKeyboardTracking(false);
        b->setDecimals(1);
        b->setSuffix(QStringLiteral(" dB"));
        return b;
    }

    // Spacer, scale, slider, spacer.
    static void sliderLayout(QWidget *parent, QGridLayout *grid, int column, const QString &layoutName,
                             const QString &scaleName, const QString &sliderName,
                             QList<QwtScaleWidget *> &scales, QList<OstGui::FancySlider *> &sliders)
    {
        QHBoxLayout *l = hbox(layoutName);
        l->setSpacing(0);
        // Equal expanding spacers on both sides keep scale and slider together in the middle of
        // the column.
        l->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto *scale = new QwtScaleWidget(parent);
        scale->setObjectName(scaleName);
        l->addWidget(scale);
        auto *slider = new OstGui::FancySlider(Qt::Vertical, parent);
        slider->setObjectName(sliderName);
        // In tenths of a dB: -80.0 to 20.0 dB, moving by 1 dB per step and 5 dB per page.
        slider->setMinimum(-800);
        slider->setMaximum(200);
        slider->setSingleStep(10);
        slider->setPageStep(50);
        slider->setFocusPolicy(Qt::WheelFocus);
        l->addWidget(slider);
        l->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        grid->addLayout(l, 2, column);
        // Appends to the caller's lists, so the caller has to go through the channels in ascending
        // order.
        scales << scale;
        sliders << slider;
    }

    // The grid has the inputs in columns 0 to 3, a separator in column 4 and the outputs in
    // columns 5 to 10; an output j is placed at 5 + j throughout. Rows follow one strip from the
    // meter at the top to the mute or link button at the bottom.
    void setupUi(QWidget *w)
    {
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("KyrCon__TabMain"));
        w->resize(975, 531);
        w->setWindowTitle(QStringLiteral("Form"));
        horizontalLayout = new QHBoxLayout(w);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(6, 6, 6, 6);
        gridLayout = new QGridLayout;
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSizeConstraint(QLayout::SetMinimumSize);
        horizontalLayout->addLayout(gridLayout);

        // Row 0: base preset, test buttons, separator, output meters.
        formLayout = new QFormLayout;
        formLayout->setObjectName(QStringLiteral("formLayout"));
        label = new QLabel(w);
        label->setObjectName(QStringLiteral("label"));
        label->setStyleSheet(QStringLiteral("margin-top: 2px;"));
        formLayout->setWidget(0, QFormLayout::LabelRole, label);
        basePresetBox = new QLineEdit(w);
        basePresetBox->setObjectName(QStringLiteral("basePresetBox"));
        basePresetBox->setReadOnly(true);
        formLayout->setWidget(0, QFormLayout::FieldRole, basePresetBox);
        gridLayout->addLayout(formLayout, 0, 0, 1, 3);

        horizontalLayout_23 = hbox(QStringLiteral("horizontalLayout_23"));
        const QSizePolicy maxFixed(QSizePolicy::Maximum, QSizePolicy::Fixed);
        brokenButton = new QPushButton(w);
        brokenButton->setObjectName(QStringLiteral("brokenButton"));
        brokenButton->setSizePolicy(maxFixed);
        brokenButton->setMaximumWidth(30);
        horizontalLayout_23->addWidget(brokenButton);
        endButton = new QPushButton(w);
        endButton->setObjectName(QStringLiteral("endButton"));
        endButton->setSizePolicy(maxFixed);
        endButton->setMaximumWidth(30);
        horizontalLayout_23->addWidget(endButton);
        gridLayout->addLayout(horizontalLayout_23, 0, 3);

        line = new QFrame(w);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        // Runs down rows 0 to 4 and stops above the row of links and mutes.
        gridLayout->addWidget(line, 0, 4, 5, 1);

        for (int j = 0; j < 6; ++j) {
            auto *m = new PcOutputMeterWidget(w);
            m->setObjectName(QStringLiteral("outMeterWidget_%1").arg(j + 1));
            m->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            m->setMinimumSize(90, 0);
            // Covers rows 0 and 1, so an output's meter block stands beside both the base preset
            // line and the input meters.
            gridLayout->addWidget(m, 0, 5 + j, 2, 1);
            outMeterWidgets << m;
        }

        // Row 1: input meters.
        const QStringList meterLayouts = {
            QStringLiteral("horizontalLayout_2"), QStringLiteral("horizontalLayout_19"),
            QStringLiteral("horizontalLayout_20"), QStringLiteral("horizontalLayout_21")};
        for (int i = 0; i < 4; ++i) {
            QHBoxLayout *l = hbox(meterLayouts[i]);
            l->setContentsMargins(0, 0, 2, 0);
            auto *m = new ScaleLevelMeter(w);
            m->setObjectName(QStringLiteral("levelMeter%1").arg(i + 1));
            m->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            m->setMinimumSize(0, 150);
            l->addWidget(m);
            gridLayout->addLayout(l, 1, i);
            levelMeters << m;
        }

        // Row 2: sliders with their scales.
        const QStringList inSliderLayouts = {
            QStringLiteral("horizontalLayout_3"), QStringLiteral("horizontalLayout_5"),
            QStringLiteral("horizontalLayout_4"), QStringLiteral("horizontalLayout_7")};
        for (int i = 0; i < 4; ++i)
            sliderLayout(w, gridLayout, i, inSliderLayouts[i], QStringLiteral("scale%1").arg(i + 1),
                         QStringLiteral("slider%1").arg(i + 1), scales, sliders);
        sliders[3]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        const QStringList outSliderLayouts = {
            QStringLiteral("horizontalLayout_8"),  QStringLiteral("horizontalLayout_9"),
            QStringLiteral("horizontalLayout_10"), QStringLiteral("horizontalLayout_11"),
            QStringLiteral("horizontalLayout_26"), QStringLiteral("horizontalLayout_30")};
        for (int j = 0; j < 6; ++j) {
            sliderLayout(w, gridLayout, 5 + j, outSliderLayouts[j], QStringLiteral("outScale%1").arg(j + 1),
                         QStringLiteral("outSlider%1").arg(j + 1), outScales, outSliders);
            // Output controls start disabled. The state functions from setupOutputs enable those
            // whose output is active when the preset is loaded.
            outScales[j]->setEnabled(false);
            outSliders[j]->setEnabled(false);
        }

        // Row 3: numbers and input types.
        const QStringList labelLayouts = {
            QStringLiteral("horizontalLayout_6"), QStringLiteral("horizontalLayout_12"),
            QStringLiteral("horizontalLayout_13"), QStringLiteral("horizontalLayout_14")};
        for (int i = 0; i < 4; ++i) {
            QHBoxLayout *l = hbox(labelLayouts[i]);
            if (i == 0 || i == 2)
                l->setContentsMargins(0, 0, 0, 0);
            auto *number = new QLabel(w);
            number->setObjectName(QStringLiteral("label%1").arg(i + 1));
            l->addWidget(number);
            auto *type = new QLabel(w);
            type->setObjectName(QStringLiteral("typeLabel%1").arg(i + 1));
            // The number stands at the left of the column and the type at its right edge.
            type->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->addWidget(type);
            gridLayout->addLayout(l, 3, i);
            labels << number;
            typeLabels << type;
        }
        const QStringList outLabelLayouts = {
            QStringLiteral("horizontalLayout_15"), QStringLiteral("horizontalLayout_16"),
            QStringLiteral("horizontalLayout_17"), QStringLiteral("horizontalLayout_18"),
            QStringLiteral("horizontalLayout_31"), QStringLiteral("horizontalLayout_32")};
        for (int j = 0; j < 6; ++j) {
            QHBoxLayout *l = hbox(outLabelLayouts[j]);
            if (j != 1 && j != 3)
                l->setContentsMargins(0, 0, 0, 0);
            auto *number = new QLabel(w);
            number->setObjectName(QStringLiteral("outLabel%1").arg(j + 1));
            number->setEnabled(false);
            l->addWidget(number);
            gridLayout->addLayout(l, 3, 5 + j);
            outLabels << number;
        }

        // Row 4: gain boxes.
        for (int i = 0; i < 4; ++i) {
            gainBoxes << gainBox(w, QStringLiteral("gainBox%1").arg(i + 1));
            gridLayout->addWidget(gainBoxes.last(), 4, i);
        }
        for (int j = 0; j < 6; ++j) {
            outGainBoxes << gainBox(w, QStringLiteral("outGainBox%1").arg(j + 1));
            outGainBoxes.last()->setEnabled(false);
            gridLayout->addWidget(outGainBoxes.last(), 4, 5 + j);
        }

        // Row 5: links between the inputs, output mutes.
        horizontalLayout_27 = hbox(QStringLiteral("horizontalLayout_27"));
        horizontalLayout_27->setContentsMargins(47, 0, 47, 0);
        QIcon linkIcon;
        linkIcon.addFile(QStringLiteral(":/resources/mono/col-2b1803/basic-link32.png"), QSize(),
                         QIcon::Normal, QIcon::Off);
        linkIcon.addFile(QStringLiteral(":/resources/mono/col-03151b/basic-link32.png"), QSize(),
                         QIcon::Disabled, QIcon::Off);
        for (int k = 0; k < 3; ++k) {
            auto *left = new ConnectionLine(w);
            left->setObjectName(QStringLiteral("cl%1left").arg(k + 1));
            left->setMinimumWidth(20);
            auto *button = new QPushButton(w);
            button->setObjectName(QStringLiteral("linkButton%1%2").arg(k + 1).arg(k + 2));
            button->setCheckable(true);
            button->setIcon(linkIcon);
            auto *right = new ConnectionLine(w);
            right->setObjectName(QStringLiteral("cl%1right").arg(k + 1));
            right->setMinimumWidth(20);
            horizontalLayout_27->addWidget(left);
            horizontalLayout_27->addWidget(button);
            horizontalLayout_27->addWidget(right);
            leftLines << left;
            linkButtons << button;
            rightLines << right;
        }
        // One row across the four input columns holds the three links, each a button with a line
        // to either side, in the order of the inputs.
        gridLayout->addLayout(horizontalLayout_27, 5, 0, 1, 4);

        QIcon speakerIcon;
        speakerIcon.addFile(QStringLiteral(":/speaker"), QSize(), QIcon::Normal, QIcon::Off);
        // The On icons belong to the checked button, and checked means muted. Each of the two
        // states has its own picture for a disabled button.
        speakerIcon.addFile(QStringLiteral(":/speakermute"), QSize(), QIcon::Normal, QIcon::On);
        speakerIcon.addFile(QStringLiteral(":/speaker-disabled"), QSize(), QIcon::Disabled, QIcon::Off);
        speakerIcon.addFile(QStringLiteral(":/speakermute-disabled"), QSize(), QIcon::Disabled, QIcon::On);
        for (int j = 0; j < 6; ++j) {
            auto *mute = new QPushButton(w);
            mute->setObjectName(QStringLiteral("outMute%1").arg(j + 1));
            mute->setEnabled(false);
            mute->setCheckable(true);
            mute->setMinimumSize(j == 0 ? 26 : 0, 20);
            // The width is left open at Qt's largest widget size; only the height is limited.
            mute->setMaximumSize(16777215, 26);
            mute->setStyleSheet(QStringLiteral("margin: 0 auto;"));
            mute->setProperty("style", QStringLiteral("mute"));
            mute->setIcon(speakerIcon);
            gridLayout->addWidget(mute, 5, 5 + j);
            outMutes << mute;
        }
        // In a window narrower than the tab's hint the layout squeezed Out 1 alone below its meter's width,
        // cutting the scale's minus signs and the mute button: no output strip is narrower than its meter.
        for (int j = 0; j < 6; ++j)
            gridLayout->setColumnMinimumWidth(5 + j, outMeterWidgets[j]->sizeHint().width());

        // Has to follow the loops above, because it indexes the finished lists.
        retranslateUi();
        QMetaObject::connectSlotsByName(w);
    }

    // Sets the texts that carry channel numbers, which count from 1 on screen and from 0 in the
    // lists.
    void retranslateUi()
    {
        // Form has no tr of its own, so the texts are looked up under the tab's class name.
        const auto tr = [](const char *text) { return QCoreApplication::translate("KyrCon::TabMain", text); };
        label->setText(tr("Based on"));
        endButton->setText(tr("E"));
        for (int i = 0; i < 4; ++i) {
            labels[i]->setText(tr("In %1").arg(i + 1));
            // Stands only until updateInputTypeLabels has run for the first time.
            typeLabels[i]->setText(tr("User"));
        }
        for (int j = 0; j < 6; ++j) {
            outLabels[j]->setText(tr("Out %1").arg(j + 1));
            outMutes[j]->setToolTip(tr("Mute Out %1").arg(j + 1));
        }
        for (int k = 0; k < 3; ++k)
            linkButtons[k]->setToolTip(tr("Link In %1 & %2").arg(k + 1).arg(k + 2));
    }
};

// Neither the sync manager nor the custom-control connector may be null, as both are used during
// construction. m_device and m_preset are taken from the sync manager once and kept, so the
// manager has to go on using the same two objects.
TabMain::TabMain(Tav::SyncManagerAmp *syncManager, PcCusConConnector *cusConConnector, bool developerMode,
                 QWidget *parent)
    : QWidget(parent), m_form(std::make_unique<Form>()), m_syncManager(syncManager),
      m_device(syncManager->device()), m_preset(syncManager->preset()),
      m_connector(new UiPresetConnector(m_preset)), m_cusConConnector(cusConConnector)
{
    m_form->setupUi(this);
    // Copies of the lists, not of the widgets: both lists point to the same labels and meters.
    m_typeLabels = m_form->typeLabels;
    m_inputMeters = m_form->levelMeters;
    m_outputMeters = m_form->outMeterWidgets;
    // Hidden, not removed: their connections stand.
    m_form->brokenButton->setVisible(developerMode);
    m_form->endButton->setVisible(developerMode);
    // The three setup calls come before setupConnections, which ends with the reload that gives
    // the bound widgets their first values and states.
    setupInputs();
    setupLinks();
    setupOutputs();
    setupConnections();
}

TabMain::~TabMain() = default;

void TabMain::setupInputs()
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    for (int i = 0; i < 4; ++i) {
        const Ost::TIAddr gain = Ost::inputPath(i).child(QStringLiteral("gain"));
        // The scale is drawn once from the range found at construction; a later reload does not
        // redraw it.
        setGainScale(m_form->scales[i], m_preset, gain);

        ScaleLevelMeter *meter = m_form->levelMeters[i];
        meter->setRange(-60, 0, 7);
        meter->setColorScheme(style->meterLevelLow(), style->meterLevelMid(), style->meterLevelLimit(), 0.67);
        meter->setScaleDraw(new OstGui::DecibelScaleDraw(true));
        meter->setCornerRadius(style->defaultCornerRadius());
        meter->setWidth(22);

        OstGui::FancySlider *slider = m_form->sliders[i];
        QDoubleSpinBox *box = m_form->gainBoxes[i];
        // Box and slider share one address, so each follows a change made at the other through the
        // preset. An input without a valid gain has both disabled.
        m_connector->bindWithState(box, gain, validState);
        m_connector->bindWithState(slider, gain, validState);
        // Only the slider needs converting, since the box already works in dB.
        m_connector->setValueConverters(slider, sliderToPreset, presetToSlider);
        // These four neither show nor edit the gain. They borrow its address so that validState
        // greys the whole strip together with the slider and the box.
        for (QWidget *w :
             {static_cast<QWidget *>(m_form->scales[i]), static_cast<QWidget *>(m_form->labels[i]),
              static_cast<QWidget *>(m_form->typeLabels[i]), static_cast<QWidget *>(meter)}) {
            UiPresetConnector::setAddress(w, gain);
            m_connector->setElementStateFunction(w, validState);
        }
        m_connector->addRangeCheckedBox(slider);
        m_connector->addRangeCheckedBox(box);
        // Takes the channel's address and not that of its gain.
        m_cusConConnector->connectGainSlider(slider, Ost::inputPath(i));
    }
}

// Prepares the three links between neighbouring inputs. Whether a link is visible depends on the
// input types alone; whether it is on is a value of the preset.
void TabMain::setupLinks()
{
    m_form->brokenButton->setIcon(GlobalStyleParams::instance()->icon(QStringLiteral("spanner32"), 0));
    for (int k = 0; k < 3; ++k) {
        m_form->leftLines[k]->setSide(0);
        m_form->rightLines[k]->setSide(1);
    }
    const QIcon linkIcon = GlobalStyleParams::instance()->icon(QStringLiteral("basic-link32"), 0);
    for (int k = 0; k < 3; ++k) {
        // Captures k by value, because the function is called long after the loop has ended.
        const auto linkState = [k](const Proxy &proxy) {
            const QVector<int> t = inputTypesOf(proxy.value(inputTypesAddress()));
            // The size test comes first: with types for two inputs only, k = 1 would read a third
            // that is not there.
            if (k + 1 < t.size() && isStereoPair(t[k], t[k + 1]))
                return UiPresetConnector::Enabled;
            return UiPresetConnector::Hidden;
        };
        for (QWidget *w :
             {static_cast<QWidget *>(m_form->leftLines[k]), static_cast<QWidget *>(m_form->rightLines[k]),
              static_cast<QWidget *>(m_form->linkButtons[k])}) {
            QSizePolicy policy = w->sizePolicy();
            // A hidden link keeps its room. Without this the remaining links would slide sideways
            // and no longer stand between their inputs.
            policy.setRetainSizeWhenHidden(true);
            w->setSizePolicy(policy);
            m_connector->setElementStateFunction(w, linkState);
        }
        QPushButton *button = m_form->linkButtons[k];
        // Replaces the icon set in setupUi by the one from the current style.
        button->setIcon(linkIcon);
        m_connector->bind(button, Ost::TIAddr{"device", "stereo-link", k});
        // The slot serves all three buttons and reads this property from its sender to tell which
        // link was clicked.
        button->setProperty("iLink", k);
        // clicked comes from the user only, unlike toggled. A reload that changes the button's
        // check state therefore does not bring up the question.
        connect(button, &QPushButton::clicked, this, &TabMain::onLinkButtonClicked);
    }
}

// An output strip depends on the output's active flag, where an input strip depends on the gain
// being present. The meter is the exception: it is enabled as long as the base preset has the
// output.
void TabMain::setupOutputs()
{
    for (int j = 0; j < 6; ++j) {
        const Ost::TIAddr channel = Tav::outputAddress(j);
        const Ost::TIAddr gain = channel.child(QStringLiteral("gain"));
        const Ost::TIAddr active = channel.child(QStringLiteral("active"));
        const Ost::TIAddr mute = channel.child(QStringLiteral("mute"));
        setGainScale(m_form->outScales[j], m_preset, gain);

        // Carries the address of the active flag with it, so it ignores the element's own address.
        // A missing flag reads as false, which disables the strip of an output the preset does not
        // have.
        const auto activeState = [active](const Proxy &proxy) {
            return proxy.value(active).toBool() ? UiPresetConnector::Enabled : UiPresetConnector::Disabled;
        };
        OstGui::FancySlider *slider = m_form->outSliders[j];
        QDoubleSpinBox *box = m_form->outGainBoxes[j];
        m_connector->bindWithState(box, gain, activeState);
        m_connector->bindWithState(slider, gain, activeState);
        m_connector->bindWithState(m_form->outMutes[j], mute, activeState);
        m_connector->setValueConverters(slider, sliderToPreset, presetToSlider);
        // Label and scale need no address here, because activeState brings its own.
        m_connector->setElementStateFunction(m_form->outLabels[j], activeState);
        m_connector->setElementStateFunction(m_form->outScales[j], activeState);

        PcOutputMeterWidget *meter = m_form->outMeterWidgets[j];
        // Looks in the base preset and not at the active flag, so the meter of an inactive output
        // can stay enabled while its slider is not.
        UiPresetConnector::setAddress(meter,
                                      Ost::TIAddr{"context", "base-preset", "device", "output", j, "gain"});
        m_connector->setElementStateFunction(meter, validState);

        m_connector->addRangeCheckedBox(slider);
        m_connector->addRangeCheckedBox(box);
        m_cusConConnector->connectGainSlider(slider, channel);
    }
}

// Connects what outlives a single strip and then loads the preset. It has to run after the other
// setup methods, since its reload covers only what has been bound by then.
void TabMain::setupConnections()
{
    connect(m_device, &Ost::Device::receivedMonitoringData, this,
            [this](Ost::Device *, const Ost::MonitoringData &data, int) { showMonitoringData(data); });
    connect(m_form->brokenButton, &QPushButton::clicked, m_syncManager, &Tav::SyncManagerAmp::throwSpanner);
    connect(m_form->endButton, &QPushButton::clicked, m_syncManager,
            &Tav::SyncManagerAmp::stopConnectionPulses);
    connect(m_syncManager, &Tav::SyncManagerAmp::userInputChanged, this, &TabMain::updateInputTypeLabels);
    // valueChanged reports single addresses and is filtered in the slot; presetChanged, below,
    // leads to a full reload.
    connect(m_preset, &Ost::DPreset::valueChanged, this, &TabMain::onPresetValueChanged);
    connect(m_preset, &Ost::DPreset::presetChanged, m_connector, &UiPresetConnector::reload);
    m_connector->bind(m_form->basePresetBox, Ost::TIAddr{"device", "base", "name"});
    // Fills the bound widgets and evaluates the state functions for the first time.
    m_connector->reload();
}

// Reacts when the base preset itself is set, that is, when the address ends in its tag. Ordinary
// edits such as a moved slider end at the first test, which spares them a full reload.
void TabMain::onPresetValueChanged(const Ost::TIAddr &address)
{
    // The test for an empty address has to come first, as last() needs an element.
    if (address.isEmpty() || address.last().tag != QLatin1String("base-preset"))
        return;
    // The input types come from the preset's context, so the labels are rewritten with the user
    // input that the device has at this moment.
    updateInputTypeLabels(Ost::UserInputType(Tav::deviceInputTypeId(m_device)));
    // Link visibility and the output meters' state also look into the context, and they are
    // evaluated again by this.
    m_connector->reload();
}

// Copes with reports of any length: surplus levels are ignored and missing ones empty their
// meters, so no meter keeps an old reading.
void TabMain::showMonitoringData(const Ost::MonitoringData &data)
{
    const QVector<float> in = data.inputLevels();
    for (int i = 0; i < m_inputMeters.size(); ++i) {
        ScaleLevelMeter *meter = m_inputMeters[i];
        // 0, negative and NaN levels go on as -inf or NaN: the meter shows them empty.
        meter->setLevel(i < in.size() ? 20.0f * std::log10(in[i]) : meter->emptyLevel());
    }
    // A report may carry levels without the per-output records: its levels are still shown.
    const QVector<float> out = data.outputLevels();
    // Asked once for the whole report. Without the records each output gets a default record, and
    // outputRecord is not called.
    const bool records = data.hasExtension(Ost::MonitoringData::OutputRecords);
    for (int j = 0; j < m_outputMeters.size(); ++j) {
        const Ost::MonitoringData::OutputRecord record =
            records ? data.outputRecord(j) : Ost::MonitoringData::OutputRecord();
        // A missing output level goes on as 0.0, which becomes minus infinity dB and shows an
        // empty meter.
        m_outputMeters[j]->setValues(j < out.size() ? out[j] : 0.0, record);
    }
}

// Joins the name of the device's chosen input with the channel it stands for. The first number
// tells which channel or pair of the choice feeds the input, the second which source is chosen.
QString TabMain::userChoiceInputText(int inputType, int deviceInputType)
{
    const QString base = Tav::inputTypeName(deviceInputType);
    // Type 0 has no channels to tell apart, so its name stands alone.
    if (deviceInputType == 0)
        return base;
    // Type 3 has full texts of its own for the first pair. Other values leave the inner switch and
    // get the general form, so 17 yields the type's name followed by 3.
    if (deviceInputType == 3) {
        switch (inputType) {
        case 0:
            return tr("Dante 1");
        case 1:
            return tr("Dante 2");
        case 2:
            return tr("Dante 1+2");
        default:
            break;
        }
    }
    // Values 0 to 2 are the first pair, singly and together, and 17 to 19 the second: 18 gives the
    // name followed by 4, and 19 the name followed by 3+4.
    switch (inputType) {
    case 0:
        return base + QStringLiteral(" 1");
    case 1:
        return base + QStringLiteral(" 2");
    case 2:
        return base + QStringLiteral(" 1+2");
    case 17:
        return base + QStringLiteral(" 3");
    case 18:
        return base + QStringLiteral(" 4");
    case 19:
        return base + QStringLiteral(" 3+4");
    default:
        // A value outside the two pairs leaves the label blank.
        return QString();
    }
}

// Rewrites all type labels from the base preset's list. An input whose type is left to the user
// shows the source given by inputType; the others have a fixed caption.
void TabMain::updateInputTypeLabels(Ost::UserInputType inputType)
{
    // Asks contains first, so a preset without input types yields an empty list and every label
    // reads n.a.
    const QVector<int> t = m_preset->contains(inputTypesAddress())
                               ? inputTypesOf(m_preset->value(inputTypesAddress()))
                               : QVector<int>();
    for (int i = 0; i < m_typeLabels.size(); ++i) {
        QLabel *label = m_typeLabels[i];
        bool userChoice = false;
        // There can be fewer types than labels; the inputs beyond the list's end are marked as not
        // available.
        if (i < t.size()) {
            userChoice = Tav::userInputTypes.contains(t[i]);
            label->setText(userChoice ? userChoiceInputText(t[i], int(inputType))
                                      : Tav::inputTypeCaptions.value(t[i]));
        } else {
            label->setText(tr("n.a."));
        }
        // Set on each pass, also to false, so that a label loses the mark when a new base preset
        // fixes its type.
        OstGui::setBoolFlagProperty(label, "isUserChoice", userChoice);
    }
}

// Asks how to bring two inputs into line when their link is switched on. The first button copies
// the EQs forwards, the second backwards, and any other way out of the dialog takes the link back.
void TabMain::onLinkButtonClicked(bool on)
{
    // Unlinking needs no question.
    if (!on || !sender())
        return;
    // k is the lower of the two inputs, counted from 0: k = 1 links the inputs shown as 2 and 3,
    // at indexes 1 and 2. The slot relies on sender(), so it works only when called through the
    // signal.
    const int k = sender()->property("iLink").toInt();
    qDebug() << "Link Button clicked" << k;
    // With a zero result there is nothing to ask, and the link stays on without a dialog.
    if (!Tav::Rux::eqCountOfLinkedInputs(*m_preset, k))
        return;
    QMessageBox box(QMessageBox::Question, tr("Synchronise Inputs"),
                    tr("Some values on Inputs %1 and %2 differ. Do you want to...").arg(k + 1).arg(k + 2),
                    QMessageBox::NoButton, this);
    QPushButton *forward =
        box.addButton(tr("Sync Input %1->%2").arg(k + 1).arg(k + 2), QMessageBox::AcceptRole);
    QPushButton *backward =
        box.addButton(tr("Sync Input %2->%1").arg(k + 1).arg(k + 2), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Blocks until the user has answered; the buttons belong to the box and stay valid until it
    // goes out of scope.
    OstGui::userDialogs().exec(&box);
    // Both sync buttons have the same role, so the clicked button is compared and not the dialog's
    // result.
    if (box.clickedButton() == forward) {
        Tav::Rux::copyEqsBetweenInputs(*m_preset, k, k + 1);
    } else if (box.clickedButton() == backward) {
        Tav::Rux::copyEqsBetweenInputs(*m_preset, k + 1, k);
    } else {
        // Reached by Cancel and by closing the box. The link is cleared in the preset, at the
        // address the button is bound to, and the EQs of both inputs stay as they were.
        m_preset->setValue(Ost::TIAddr{"device", "stereo-link", k}, false);
    }
}

} // namespace KyrCon
