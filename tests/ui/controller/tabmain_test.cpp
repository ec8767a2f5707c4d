// The main tab on the live preset of a Kyr demo device: bindings and converters, element states, link groups
// and their question, type labels and the meters following the device's monitoring ticks.

#include "ui/controller/tabmain.h"

#include "ui/controller/connectionline.h"
#include "ui/controller/pccusconconnector.h"
#include "ui/controller/pcoutputmeterwidget.h"

#include "logic/presets/userpresetcontext.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/fancyslider.h"
#include "ui/kit/ledindicator.h"
#include "ui/kit/userdialogs.h"
#include "ui/plots/scalelevelmeter.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/ui/controller/controllerrig.h"

#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <limits>

using Ost::TIAddr;

namespace {

constexpr quint32 kTUid = 0x0D0D0031;

// Answers the link question with the button of the given text; counts the questions.
class LinkAnswers : public OstGui::UserDialogs
{
public:
    // Installs itself as the global dialog handler for as long as it lives. The destructor sets
    // the handler to null and not to an earlier one, so two of these must not overlap.
    LinkAnswers() { OstGui::setUserDialogs(this); }
    ~LinkAnswers() override { OstGui::setUserDialogs(nullptr); }

    // Nothing is shown and no event loop runs. The question is noted, the chosen button is
    // clicked, and the result that the click left in the box goes back to the caller.
    int exec(QDialog *dialog) override
    {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        EXPECT_NE(box, nullptr);
        if (!box)
            return 0;
        ++asked;
        title = box->windowTitle();
        text = box->text();
        // Cleared on each question, so title, text and buttons describe the latest one while asked
        // counts them all.
        buttons.clear();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        for (QAbstractButton *b : box->buttons()) {
            // An answer is matched by the button's text, but Cancel by its standard role, which
            // does not depend on its label. If nothing matches, no button is clicked and the box's
            // result is returned as it stands.
            if (b->text() == answer || (answer.isEmpty() && box->standardButton(b) == QMessageBox::Cancel)) {
                b->click();
                break;
            }
        }
        return box->result();
    }

    QString answer; // empty: Cancel
    int asked = 0;
    QString title, text;
    QStringList buttons;
};

// setValue answers false for an unchanged value: what counts is the value afterwards.
void put(Ost::DPreset &preset, const TIAddr &address, const QVariant &value)
{
    preset.setValue(address, value);
    // Compared as text, so a number written as an int still matches if the preset keeps it in
    // another numeric type. A mismatch is recorded with the address, and the test goes on.
    EXPECT_EQ(preset.value(address).toString(), value.toString()) << address.toString().toStdString();
}

// Names a case in failure messages: the types 4, 3, 8, 7 become "4 3 8 7".
std::string typesText(const QVector<int> &types)
{
    QStringList t;
    for (int x : types)
        t << QString::number(x);
    return t.join(QLatin1Char(' ')).toStdString();
}

class MainTab : public CtlTest::ControllerRig
{
protected:
    // The device is built with the wanted input types before start() runs. The connector is made
    // before the tab, which is given a raw pointer to it.
    void startTab(const QVector<int> &inputTypes, bool developer = false)
    {
        device = baseKyr(kTUid, inputTypes);
        start({device});
        cusConnector = std::make_unique<PcCusConConnector>(watcher.get(), live());
        tab = std::make_unique<KyrCon::TabMain>(sync, cusConnector.get(), developer);
    }
    void endTab() override
    {
        // The tab goes first, because it was given a pointer to the connector.
        tab.reset();
        cusConnector.reset();
    }

    template<class T> T *w(const QString &name) const
    {
        T *child = tab->findChild<T *>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    // Replaces the base preset in the live preset's context, as a recall of another base does.
    void setBase(const QVector<int> &inputTypes)
    {
        // Each call takes the preset from the repository anew, so nothing from an earlier case
        // remains in the base.
        std::unique_ptr<Ost::DPreset> base = binaryTestRepo().preset(6500);
        // The number of types sets the number of inputs. A list such as {3} therefore makes a base
        // with a single input, which is how the cases with missing inputs arise.
        base->setChildCount(TIAddr{"device"}, QStringLiteral("input"), inputTypes.size());
        for (int i = 0; i < inputTypes.size(); ++i)
            put(*base, TIAddr{"device", "input", i, "inputtype"}, inputTypes[i]);
        auto *context = dynamic_cast<Tav::UserPresetContext *>(live()->context().get());
        // ASSERT leaves only this function. The caller goes on with the old base, but the test is
        // already marked as failed.
        ASSERT_NE(context, nullptr);
        context->setBasePreset(std::move(base));
    }
    // Every meter follows each level, so that the last report is what they show.
    void withoutPeakHold() const
    {
        for (ScaleLevelMeter *m : tab->findChildren<ScaleLevelMeter *>())
            m->setPeakHold(LevelMeter::NoPeakHold);
    }
    QVector<bool> linksShown() const
    {
        QVector<bool> shown;
        // Gives the three gaps in order: linkButton12, linkButton23, linkButton34. isHidden() is
        // asked because the tab itself is usually not shown, and isVisible() would then be false
        // for every child.
        for (int k = 1; k <= 3; ++k)
            shown << !w<QPushButton>(QStringLiteral("linkButton%1%2").arg(k).arg(k + 1))->isHidden();
        return shown;
    }

    CusTest::TestKyr *device = nullptr;
    // Declared before the tab, so that it also outlives the tab if the members are destroyed
    // without endTab().
    std::unique_ptr<PcCusConConnector> cusConnector;
    std::unique_ptr<KyrCon::TabMain> tab;
};

} // namespace

TEST_F(MainTab, SlidersCountTenthsOfADecibelBothWays)
{
    startTab({3, 4, 7, 8});
    EXPECT_EQ(tab->objectName(), QStringLiteral("KyrCon__TabMain"));
    EXPECT_EQ(w<QLineEdit>(QStringLiteral("basePresetBox"))->text(),
              live()->value(TIAddr{"device", "base", "name"}).toString());
    auto *slider = w<OstGui::FancySlider>(QStringLiteral("slider1"));
    auto *box = w<QDoubleSpinBox>(QStringLiteral("gainBox1"));
    const TIAddr gain{"device", "input", 0, "gain"};
    const QPair<double, double> range = live()->recommendedRange(gain);
    // Slider positions are tenths of a dB, so the ends of the range are the preset's recommended
    // range times ten.
    EXPECT_EQ(slider->minimum(), int(range.first * 10));
    EXPECT_EQ(slider->maximum(), int(range.second * 10));
    const QwtScaleDiv div = w<QwtScaleWidget>(QStringLiteral("scale1"))->scaleDraw()->scaleDiv();
    EXPECT_EQ(div.ticks(QwtScaleDiv::MajorTick).first(), range.first);
    // The medium ticks lie halfway between major ones, so the first is 5 dB above the bottom of
    // the scale.
    EXPECT_EQ(div.ticks(QwtScaleDiv::MediumTick).first(), range.first + 5);

    // Written without put(), which would complain here because the stored value differs from the
    // written one.
    live()->setValue(gain, -12.35);
    // The description keeps tenths of a dB.
    EXPECT_DOUBLE_EQ(live()->value(gain).toDouble(), -12.3);
    EXPECT_EQ(slider->value(), -123);
    slider->setValue(-124);
    EXPECT_DOUBLE_EQ(live()->value(gain).toDouble(), -12.4);
    EXPECT_DOUBLE_EQ(box->value(), -12.4);
    box->setValue(3.5);
    // Setting the value from code does not emit this signal, which Qt sends on Enter or loss of
    // focus, so the test sends it itself.
    Q_EMIT box->editingFinished();
    EXPECT_DOUBLE_EQ(live()->value(gain).toDouble(), 3.5);
    EXPECT_EQ(slider->value(), 35);

    // Outputs alike, and the mute.
    auto *outSlider = w<OstGui::FancySlider>(QStringLiteral("outSlider2"));
    // The strip of an inactive output is disabled, so the output is switched on before its slider
    // is used. Widget names count from 1 and addresses from 0: outSlider2 belongs to output 1.
    put(*live(), TIAddr{"device", "output", 1, "active"}, true);
    ASSERT_TRUE(outSlider->isEnabled());
    outSlider->setValue(-61);
    EXPECT_DOUBLE_EQ(live()->value(TIAddr{"device", "output", 1, "gain"}).toDouble(), -6.1);
    auto *mute = w<QPushButton>(QStringLiteral("outMute2"));
    // The preset's starting state is not assumed. The click only has to turn it round.
    const bool muted = live()->value(TIAddr{"device", "output", 1, "mute"}).toBool();
    mute->click();
    EXPECT_EQ(live()->value(TIAddr{"device", "output", 1, "mute"}).toBool(), !muted);
}

TEST_F(MainTab, InANarrowWindowEveryOutputStripKeepsItsMetersWidth)
{
    startTab({3, 4, 7, 8});
    // The smallest width the layout asks for is where the strips are most likely to be squeezed.
    tab->resize(tab->minimumSizeHint().width(), 600);
    tab->show();
    // Lets the pending layout and resize events run, since the widths are read right after.
    QApplication::processEvents();
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        auto *meter = w<PcOutputMeterWidget>(QStringLiteral("outMeterWidget_%1").arg(n));
        EXPECT_GE(meter->width(), meter->sizeHint().width());
        // The sixth strip serves as the measure: no other mute button may end up narrower than its
        // own.
        EXPECT_GE(w<QWidget>(QStringLiteral("outMute%1").arg(n))->width(),
                  w<QWidget>(QStringLiteral("outMute6"))->width());
    }
}

TEST_F(MainTab, MissingInputsAndInactiveOutputsAreShownDisabled)
{
    startTab({3, 4, 7, 8});
    const int inputs = live()->childCount(TIAddr{"device"}, QStringLiteral("input"));
    const int outputs = live()->childCount(TIAddr{"device"}, QStringLiteral("output"));
    ASSERT_GE(inputs, 2);
    ASSERT_GE(outputs, 2);
    // Only the live preset loses inputs here. The base preset keeps its own, and the two sources
    // are told apart further down.
    live()->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
    put(*live(), TIAddr{"device", "output", 0, "active"}, true);
    put(*live(), TIAddr{"device", "output", 1, "active"}, false);
    // Makes the bindings read the preset again, so the input strips take up the smaller number of
    // inputs.
    tab->connector()->reload();
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // Missing inputs stay in place and are only greyed out, so each widget must be not hidden
        // in every case, and enabled for 1 and 2 only.
        const bool enabled = n <= 2;
        for (const QString &name :
             {QStringLiteral("slider%1"), QStringLiteral("gainBox%1"), QStringLiteral("scale%1"),
              QStringLiteral("label%1"), QStringLiteral("typeLabel%1"), QStringLiteral("levelMeter%1")}) {
            QWidget *x = w<QWidget>(name.arg(n));
            EXPECT_FALSE(x->isHidden()) << name.toStdString();
            EXPECT_EQ(x->isEnabled(), enabled) << name.toStdString();
        }
    }
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        // Output 2 was switched off above. The remaining outputs are expected to be inactive or
        // absent without any help from the test.
        const bool enabled = n == 1;
        for (const QString &name :
             {QStringLiteral("outSlider%1"), QStringLiteral("outGainBox%1"), QStringLiteral("outMute%1"),
              QStringLiteral("outLabel%1"), QStringLiteral("outScale%1")}) {
            QWidget *x = w<QWidget>(name.arg(n));
            EXPECT_FALSE(x->isHidden()) << name.toStdString();
            EXPECT_EQ(x->isEnabled(), enabled) << name.toStdString();
        }
        // The meters follow the base preset's outputs.
        const bool inBase =
            live()->contains(TIAddr{"context", "base-preset", "device", "output", n - 1, "gain"});
        EXPECT_EQ(w<PcOutputMeterWidget>(QStringLiteral("outMeterWidget_%1").arg(n))->isEnabled(), inBase);
    }
    // Switched on again, output 2 follows at once.
    put(*live(), TIAddr{"device", "output", 1, "active"}, true);
    // No reload this time: the change of the active value alone has to enable the strip.
    EXPECT_TRUE(w<QWidget>(QStringLiteral("outSlider2"))->isEnabled());
}

TEST_F(MainTab, LinkGroupsShowStereoPairsInOrder)
{
    startTab({3, 4, 7, 8});
    // One flag for each pair of neighbours: 3 and 4 belong together, 4 and 7 do not, 7 and 8 do.
    // That gives true, false, true.
    EXPECT_EQ(linksShown(), (QVector<bool>{true, false, true}));
    const struct
    {
        QVector<int> types;
        QVector<bool> shown;
    } cases[] = {
        {{4, 3, 8, 7}, {false, false, false}}, // the order matters
        {{0, 1, 17, 18}, {true, false, true}},
        {{20, 21, 23, 24}, {true, false, true}},
        {{3, 4, 10, 11}, {true, false, true}},
        {{7, 8, 12, 13}, {true, false, true}},
        {{16, 10, 11, 16}, {false, true, false}}, // Dante 1 & 2 on inputs 2 and 3
        {{3, 4}, {true, false, false}},           // fewer inputs than links
        {{3}, {false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(typesText(c.types));
        // The base is exchanged under the running tab, so the groups have to follow without the
        // tab being built again.
        setBase(c.types);
        EXPECT_EQ(linksShown(), c.shown);
    }
    // A hidden group keeps its space.
    for (const QString &name :
         {QStringLiteral("cl2left"), QStringLiteral("linkButton23"), QStringLiteral("cl2right")}) {
        QWidget *x = w<QWidget>(name);
        EXPECT_TRUE(x->isHidden());
        // Without this the layout would close the gap and the neighbouring strips would move
        // whenever a group appears or goes.
        EXPECT_TRUE(x->sizePolicy().retainSizeWhenHidden());
    }
    EXPECT_EQ(w<ConnectionLine>(QStringLiteral("cl1left"))->side(), 0);
    EXPECT_EQ(w<ConnectionLine>(QStringLiteral("cl1right"))->side(), 1);
    // Without a base preset there are no input types.
    auto *context = dynamic_cast<Tav::UserPresetContext *>(live()->context().get());
    // Losing the base altogether must leave the tab usable, with no link offered and no type
    // known.
    context->setBasePreset(nullptr);
    EXPECT_EQ(linksShown(), (QVector<bool>{false, false, false}));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(w<QLabel>(QStringLiteral("typeLabel%1").arg(n))->text(), QStringLiteral("n.a."));
}

TEST_F(MainTab, TypeLabelsFollowTheDeviceInputAndTheBaseTypes)
{
    startTab({0, 1, 17, 18});
    // Collects the four texts and adds a star where the label is marked as a user choice, so one
    // comparison covers both the text and the mark.
    const auto labels = [&] {
        QStringList texts;
        for (int n = 1; n <= 4; ++n) {
            auto *l = w<QLabel>(QStringLiteral("typeLabel%1").arg(n));
            texts << l->text() + (l->property("isUserChoice").toBool() ? QStringLiteral("*") : QString());
        }
        return texts;
    };
    // No input kind has come from the device yet, so the labels can only say that the user
    // chooses.
    EXPECT_EQ(labels(), (QStringList{"User", "User", "User", "User"}));
    // Through the device: its record 1 carries the input kind.
    auto *r = sync->submitDeviceInfo(quint8(1));
    ASSERT_NE(r, nullptr);
    // The answer comes later through the event loop. Waiting for the first label is enough,
    // because the labels are expected to change together, which the full comparison after it
    // confirms.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return labels().first() == QStringLiteral("Analog 1*"); }, CusTest::kWaitMs))
        << labels().join(' ').toStdString();
    EXPECT_EQ(labels(), (QStringList{"Analog 1*", "Analog 2*", "Analog 3*", "Analog 4*"}));

    const struct
    {
        QVector<int> types;
        // This kind only affects the types that leave the choice to the user, which are the
        // starred ones. Type 3 reads "Analog 1" even when Dante is chosen, while type 18 becomes
        // "Dante 4*".
        Ost::UserInputType input;
        QStringList texts;
    } cases[] = {
        {{0, 1, 2, 17}, Ost::UserInputType::Dante, {"Dante 1*", "Dante 2*", "Dante 1+2*", "Dante 3*"}},
        {{18, 19, 16, 3}, Ost::UserInputType::Dante, {"Dante 4*", "Dante 3+4*", "Off", "Analog 1"}},
        {{0, 2, 19, 10}, Ost::UserInputType::Off, {"Off*", "Off*", "Off*", "Dante 1"}},
        {{2, 17, 24, 25}, Ost::UserInputType::Aes, {"AES 1+2*", "AES 3*", "AES 4", "AES 3+4"}},
        {{0, 1, 2}, Ost::UserInputType::Analog, {"Analog 1*", "Analog 2*", "Analog 1+2*", "n.a."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(typesText(c.types));
        setBase(c.types);
        // Passes the input kind straight to the tab, so no round trip to the device is needed. The
        // base is set first because the texts combine its types with this kind.
        tab->updateInputTypeLabels(c.input);
        EXPECT_EQ(labels(), c.texts);
    }
    // Type 16 has a fixed meaning, so there is no user choice text for it.
    EXPECT_EQ(KyrCon::TabMain::userChoiceInputText(16, 1), QString());
    // An input kind outside the known ones still gives a text: a question mark in place of the
    // name, with the channel number kept.
    EXPECT_EQ(KyrCon::TabMain::userChoiceInputText(0, 7), QStringLiteral("? 1"));
}

TEST_F(MainTab, LinkingDifferingInputsAsksWhichWayToSync)
{
    startTab({3, 4, 7, 8});
    const TIAddr link{"device", "stereo-link", 0};
    ASSERT_TRUE(live()->contains(link));
    const TIAddr gain0{"device", "input", 0, "gain"}, gain1{"device", "input", 1, "gain"};
    auto *button = w<QPushButton>(QStringLiteral("linkButton12"));
    // Lives to the end of the test, so the clicks after the table are counted too.
    LinkAnswers answers;
    const struct
    {
        QString answer;
        // The gains expected after the answer. Every case starts with -3 on input 1 and 0 on input
        // 2: "1->2" leaves -3 on both, "2->1" leaves 0 on both, and Cancel changes neither.
        double gain0, gain1;
        bool linked;
    } cases[] = {
        {QStringLiteral("Sync Input 1->2"), -3.0, -3.0, true},
        {QStringLiteral("Sync Input 2->1"), 0.0, 0.0, true},
        {QString(), -3.0, 0.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // Undoes the link of the case before, so each click starts from an unlinked pair with
        // differing gains.
        put(*live(), link, false);
        ASSERT_FALSE(button->isChecked());
        put(*live(), gain0, -3.0);
        put(*live(), gain1, 0.0);
        answers.answer = c.answer;
        // The counter runs on over the cases, so only the difference shows that this click asked
        // exactly once.
        const int before = answers.asked;
        button->click();
        EXPECT_EQ(answers.asked, before + 1);
        EXPECT_EQ(answers.title, QStringLiteral("Synchronise Inputs"));
        EXPECT_EQ(answers.text, QStringLiteral("Some values on Inputs 1 and 2 differ. Do you want to..."));
        EXPECT_TRUE(answers.buttons.contains(QStringLiteral("Sync Input 1->2")));
        EXPECT_TRUE(answers.buttons.contains(QStringLiteral("Sync Input 2->1")));
        EXPECT_DOUBLE_EQ(live()->value(gain0).toDouble(), c.gain0);
        EXPECT_DOUBLE_EQ(live()->value(gain1).toDouble(), c.gain1);
        EXPECT_EQ(live()->value(link).toBool(), c.linked);
        // The click has already toggled the button by itself. After Cancel it must return to
        // unchecked, or it would show a link that the preset does not have.
        EXPECT_EQ(button->isChecked(), c.linked);
    }
    // Equal inputs link without a question; unlinking never asks.
    put(*live(), gain0, 0.0);
    const int before = answers.asked;
    // The last case left -3 and 0, and input 1 has just been set to 0. With equal inputs the first
    // click links at once and the second one unlinks.
    button->click();
    EXPECT_TRUE(live()->value(link).toBool());
    button->click();
    EXPECT_FALSE(live()->value(link).toBool());
    EXPECT_EQ(answers.asked, before);
}

TEST_F(MainTab, TestButtonsHiddenWithoutDeveloperModeButConnected)
{
    startTab({3, 4, 7, 8}, false);
    auto *broken = w<QPushButton>(QStringLiteral("brokenButton"));
    // True only because the button was hidden explicitly. The tab is not shown in this test, so
    // isVisible() would be false in either mode and prove nothing.
    EXPECT_TRUE(broken->isHidden());
    EXPECT_TRUE(w<QPushButton>(QStringLiteral("endButton"))->isHidden());
    // The capture has to exist before the click, since it is the click that writes the message.
    OstTest::LogCapture log;
    // click() needs an enabled button but not a visible one, so the connection can be tested while
    // the button is hidden.
    broken->click();
    EXPECT_EQ(log.count(QStringLiteral("Throwing a spanner in the works...")), 1);
}

TEST_F(MainTab, DeveloperModeShowsTheTestButtons)
{
    startTab({3, 4, 7, 8}, true);
    // Compare with the test above: only the developer flag differs, and isHidden() works without
    // showing the tab.
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("brokenButton"))->isHidden());
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("endButton"))->isHidden());
}

TEST_F(MainTab, MetersFollowTheDevicesTicks)
{
    startTab({3, 4, 7, 8});
    // Has to come before the first tick that is compared, or a meter could still hold the peak of
    // an earlier one.
    withoutPeakHold();
    QSignalSpy ticks(device, &Ost::Device::receivedMonitoringData);
    ASSERT_TRUE(ticks.wait(CusTest::kWaitMs));
    // The last tick is taken because it is the one the meters show. From here on nothing may run
    // the event loop, or a newer tick would move the meters away from these values. Waiting for
    // the process below blocks without running it.
    const Ost::MonitoringData m = ticks.last().at(1).value<Ost::MonitoringData>();
    const QVector<float> in = m.inputLevels(), out = m.outputLevels();
    ASSERT_EQ(in.size(), 4);
    ASSERT_EQ(out.size(), 6);
    // numpy float32: 20 * log10(level).
    QStringList args;
    // Nine significant digits bring any float32 back unchanged, so numpy computes from exactly the
    // levels the tab received. Inputs come first, then outputs.
    for (float x : in + out)
        args << QString::number(double(x), 'g', 9);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral("-c"),
                         QStringLiteral(
                             "import numpy as np, sys\n"
                             "x = np.array(sys.argv[1:], dtype=np.float32)\n"
                             "with np.errstate(divide='ignore'):\n"
                             "    print(' '.join(repr(float(v)) for v in np.float32(20) * np.log10(x)))\n")} +
                 args);
    ASSERT_TRUE(py.waitForFinished(10000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    const QStringList db = QString::fromLatin1(py.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    // Four inputs and six outputs. The outputs therefore start at index 4 of this list.
    ASSERT_EQ(db.size(), 10);
    // A muted output's 0 gives -inf, handed on as it is.
    const auto expectLevel = [](double got, double expected) {
        // Infinities are compared exactly, because the difference of two equal infinities is NaN
        // and is within no tolerance.
        if (std::isinf(expected))
            EXPECT_EQ(got, expected);
        else
            EXPECT_NEAR(got, expected, 1e-4);
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "in " << i << " level " << in[i]);
        expectLevel(w<ScaleLevelMeter>(QStringLiteral("levelMeter%1").arg(i + 1))->level(), db[i].toDouble());
    }
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE(testing::Message() << "out " << j << " level " << out[j]);
        auto *block = w<PcOutputMeterWidget>(QStringLiteral("outMeterWidget_%1").arg(j + 1));
        // 64-bit there: within float32's rounding.
        expectLevel(block->findChild<ScaleLevelMeter *>(QStringLiteral("outLevelMeter"))->level(),
                    db[4 + j].toDouble());
        const Ost::MonitoringData::OutputRecord r = m.outputRecord(j);
        // Both gains are multiplied before the conversion to dB. The cast makes the multiplication
        // run in double, so the expected value adds no float rounding of its own.
        EXPECT_NEAR(block->findChild<ScaleLevelMeter *>(QStringLiteral("limiterMeter"))->level(),
                    20 * std::log10(double(r.peakLimiterGain) * r.rmsLimiterGain), 1e-4);
        // The raw value of the record is shown without conversion to dB.
        EXPECT_EQ(block->findChild<ScaleLevelMeter *>(QStringLiteral("tempMeter"))->level(), r.rmsValue);
    }
}

TEST_F(MainTab, AReportWithoutOutputRecordsStillShowsItsLevels)
{
    startTab({3, 4, 7, 8});
    // Two inputs, three outputs, no extension items: struct.pack('<4B5f', 1, 2, 3, 0, ...).
    QProcess py;
    // The bytes are made outside the program, so the parser is tested against an independent
    // packing. "<" means little-endian without padding: 4 header bytes and 5 floats make 24 bytes,
    // two input levels followed by three output levels.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral(
                  "import struct, sys\n"
                  "sys.stdout.buffer.write(struct.pack('<4B5f', 1, 2, 3, 0, 1.0, 0.5, 0.25, 0.5, 1.0))\n")});
    ASSERT_TRUE(py.waitForFinished(10000));
    const Ost::MonitoringData report(py.readAllStandardOutput());
    ASSERT_TRUE(report.isValid());
    // Guards the point of the test: with output records present, the fallback to the neutral
    // record would not be reached.
    ASSERT_FALSE(report.hasExtension(Ost::MonitoringData::OutputRecords));
    // With peak hold off, the output meters below are expected to return -inf as given. The fresh
    // widgets in the meter block's own test answer -60 for a level of 0.
    withoutPeakHold();
    // Handed to the tab directly, so the outcome does not depend on what the demo device sends.
    tab->showMonitoringData(report);
    EXPECT_NEAR(w<ScaleLevelMeter>(QStringLiteral("levelMeter1"))->level(), 0.0, 1e-6);
    EXPECT_NEAR(w<ScaleLevelMeter>(QStringLiteral("levelMeter2"))->level(), -6.0206, 1e-4);
    // Inputs beyond the report are set to the meter's empty level, -60, and not to the -inf that
    // the outputs beyond it get.
    EXPECT_EQ(w<ScaleLevelMeter>(QStringLiteral("levelMeter3"))->level(), -60.0);
    EXPECT_EQ(w<ScaleLevelMeter>(QStringLiteral("levelMeter4"))->level(), -60.0);
    // The report's last three floats in dB: 0.25 is -12.04, 0.5 is -6.02 and 1.0 is 0.
    const double levels[] = {-12.0412, -6.0206, 0.0};
    for (int j = 0; j < 6; ++j) {
        QWidget *block = w<PcOutputMeterWidget>(QStringLiteral("outMeterWidget_%1").arg(j + 1));
        const double shown = block->findChild<ScaleLevelMeter *>(QStringLiteral("outLevelMeter"))->level();
        // Beyond the report: level 0, -inf in dB.
        if (j < 3)
            EXPECT_NEAR(shown, levels[j], 1e-4) << j;
        else
            EXPECT_EQ(shown, -std::numeric_limits<double>::infinity()) << j;
        // The neutral record: no reduction.
        EXPECT_EQ(block->findChild<ScaleLevelMeter *>(QStringLiteral("limiterMeter"))->level(), 0.0) << j;
        EXPECT_EQ(block->findChild<ScaleLevelMeter *>(QStringLiteral("tempMeter"))->level(), 0.0) << j;
    }
}
