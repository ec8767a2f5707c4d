// The output tab of a controller window on a Kyr demo device: the user filters bound through the base preset's
// special filters, their order boxes, the limiter settings held until Submit, the gain scale, and Copy and
// Paste of the channel.

#include "ui/controller/taboutput.h"

#include "ui/controller/pccusconconnector.h"
#include "core/preset/dpreset.h"
#include "logic/demo/mockhandling.h"
#include "logic/presets/logicalchannelmimedata.h"
#include "ui/editing/uipresetconnector.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/userdialogs.h"

#include "tests/ui/controller/controllerrig.h"

#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

using Ost::TIAddr;

namespace {

constexpr quint32 kOutUid = 0x0D0D0061;

struct SpecialFilter
{
    int type;
    int maxOrder;
};

// Output 2 gets the special filters low pass then high pass and configurable limiters; the other outputs
// neither.
void shapeOutputs(Ost::DPreset &base)
{
    // Type 0 with maximum 8 lands on filter 0 and type 1 with maximum 10 on filter 1. The maxima
    // differ so that a box filled from the wrong filter shows up as a wrong number of orders.
    const QVector<SpecialFilter> two = {{0, 8}, {1, 10}};
    for (int o = 0; o < 6; ++o) {
        const TIAddr out{"device", "output", o};
        const QVector<SpecialFilter> filters = o == 2 ? two : QVector<SpecialFilter>{};
        // The child count is set before any filter is written, because the loop below addresses
        // the children by index. For the other outputs the count is 0 and the loop does not run,
        // which leaves them without special filters.
        base.setChildCount(out, QStringLiteral("filter"), filters.size());
        base.setValue(out.child(QStringLiteral("limiter-configurable")), o == 2 ? 1 : 0);
        for (int i = 0; i < filters.size(); ++i) {
            const TIAddr f = out.child(QStringLiteral("filter"), i);
            base.setValue(f.child(QStringLiteral("is-special")), 1);
            base.setValue(f.child(QStringLiteral("filtertype")), filters[i].type);
            base.setValue(f.child(QStringLiteral("max-order")), filters[i].maxOrder);
            // Reading the values back makes a base preset that does not take them fail here, and
            // not later as a puzzling tab state.
            EXPECT_EQ(base.value(f.child(QStringLiteral("filtertype"))).toInt(), filters[i].type);
            EXPECT_EQ(base.value(f.child(QStringLiteral("max-order"))).toInt(), filters[i].maxOrder);
        }
    }
}

class OutputTab : public CtlTest::ControllerRig
{
protected:
    // The outputs are shaped while the base preset is being built, so the tabs find their filters
    // already in place when they are constructed. The connector comes before the tabs because each
    // tab receives a pointer to it.
    void startTabs()
    {
        k = baseKyr(kOutUid, {}, 0, CusTest::kyrData(), shapeOutputs);
        start({k});
        connector = std::make_unique<PcCusConConnector>(watcher.get(), live());
        // The position in the list is not the output number: tabs[0] shows output 0 and tabs[1]
        // shows output 2. The helper w() takes the position.
        for (int i : {0, 2})
            tabs.push_back(std::make_unique<KyrCon::TabOutput>(live(), watcher.get(), connector.get(), sync, i));
    }
    // The tabs hold the connector's raw pointer, so they are destroyed before it. Clearing the
    // clipboard keeps a copied channel from enabling the Paste button in the next test.
    void endTab() override
    {
        QApplication::clipboard()->clear();
        tabs.clear();
        connector.reset();
    }
    // Finds a child widget by type and object name in the tab at that position of the list. A name
    // that is not found is recorded as a failure with the name printed.
    template<typename W>
    W *w(int tab, const char *name) const
    {
        W *found = tabs.at(std::size_t(tab))->findChild<W *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QStringList items(const QComboBox *box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }

    CusTest::TestKyr *k = nullptr;
    // Declared before the tabs, so that even plain member destruction, which runs in reverse
    // order, takes the tabs down first.
    std::unique_ptr<PcCusConConnector> connector;
    std::vector<std::unique_ptr<KyrCon::TabOutput>> tabs;
};

// These follow the order in shapeOutputs: filter 0 is the low pass, filter 1 the high pass.
const TIAddr kOut2Filter0{"device", "output", 2, "filter", 0};
const TIAddr kOut2Filter1{"device", "output", 2, "filter", 1};

} // namespace

// Characteristic 3 offers even orders only, the others tried here count up from 1. The list stops
// at the maximum, so 3 with characteristic 3 leaves just "2", and at 10 even when the maximum is
// 12. A maximum of zero or below gives an empty box.
TEST(OutputTabOrderBox, OrdersByCharacteristicAndMaximum)
{
    const struct
    {
        int maxOrder, characteristic;
        QStringList orders;
    } cases[] = {
        {8, 3, {"2", "4", "6", "8"}},
        {8, 2, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {8, 0, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {12, 1, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {3, 3, {"2"}},
        {0, 2, {}},
        {-1, 2, {}},
    };
    for (const auto &c : cases) {
        QComboBox box;
        KyrCon::TabOutput::fillOrderBox(&box, c.maxOrder, c.characteristic);
        QStringList texts;
        for (int i = 0; i < box.count(); ++i) {
            texts << box.itemText(i);
            // Text and item data must carry the same number, since an order is looked up through
            // findData and not by its position.
            EXPECT_EQ(box.itemData(i).toInt(), box.itemText(i).toInt());
        }
        EXPECT_EQ(texts, c.orders) << c.maxOrder << " " << c.characteristic;
    }
}

// Refilling moves the current order to another index without telling anyone. Order 4 sits at index
// 3 among 1 to 8 and at index 1 among 2, 4, 6, 8. A signal during the refill would look like a
// pick by the user.
TEST(OutputTabOrderBox, KeepsTheCurrentOrderWhenOfferedWithoutSignals)
{
    QComboBox box;
    KyrCon::TabOutput::fillOrderBox(&box, 8, 2);
    box.setCurrentIndex(box.findData(4));
    QSignalSpy changed(&box, QOverload<int>::of(&QComboBox::currentIndexChanged));
    KyrCon::TabOutput::fillOrderBox(&box, 8, 3);
    EXPECT_EQ(box.currentData().toInt(), 4);
    // In the even list 4 is at index 1, so this picks index 0. After the next refill order 2 is at
    // index 1, again reached silently.
    box.setCurrentIndex(box.findData(4) - 1); // order 2
    KyrCon::TabOutput::fillOrderBox(&box, 8, 2);
    EXPECT_EQ(box.currentData().toInt(), 2);
    EXPECT_EQ(changed.count(), 1); // the pick above only
}

TEST_F(OutputTab, FilterSlotsAreOrdinalsAmongTheSpecialFilters)
{
    startTabs();
    // The pair names the low pass first and the high pass second, which the two connector
    // addresses below confirm.
    EXPECT_EQ(KyrCon::TabOutput::filterSlots(*live(), TIAddr{"device", "output", 2}), qMakePair(0, 1));
    EXPECT_EQ(tabs[1]->hiPassConnector()->baseAddress(), kOut2Filter1);
    EXPECT_EQ(tabs[1]->loPassConnector()->baseAddress(), kOut2Filter0);
    EXPECT_TRUE(w<QGroupBox>(1, "hiPassBox")->isEnabled());
    EXPECT_TRUE(w<QGroupBox>(1, "loPassBox")->isEnabled());
    ASSERT_TRUE(live()->setValue(kOut2Filter1.child(QStringLiteral("frequency")), 85.0));
    EXPECT_DOUBLE_EQ(w<FrequencyDoubleSpinBox>(1, "hiPassFreqBox")->value(), 85.0);
    // The new state is the opposite of what the preset holds, so the click is a real change
    // whatever the base preset starts with. Setting the same state again would emit nothing and
    // prove nothing.
    w<QGroupBox>(1, "hiPassBox")->setChecked(!live()->value(kOut2Filter1.child(QStringLiteral("active"))).toBool());
    EXPECT_EQ(live()->value(kOut2Filter1.child(QStringLiteral("active"))).toBool(),
              w<QGroupBox>(1, "hiPassBox")->isChecked());

    // Output 0 has no special filter: both boxes off, showing 20 Hz and 20 kHz, written nowhere.
    EXPECT_EQ(KyrCon::TabOutput::filterSlots(*live(), TIAddr{"device", "output", 0}), qMakePair(-1, -1));
    auto *hi = w<QGroupBox>(0, "hiPassBox");
    EXPECT_FALSE(hi->isEnabled());
    EXPECT_FALSE(hi->isChecked());
    EXPECT_FALSE(w<QGroupBox>(0, "loPassBox")->isEnabled());
    EXPECT_DOUBLE_EQ(w<FrequencyDoubleSpinBox>(0, "hiPassFreqBox")->value(), 20.0);
    EXPECT_DOUBLE_EQ(w<FrequencyDoubleSpinBox>(0, "loPassFreqBox")->value(), 20000.0);
    // An empty base address means the connector is bound to no filter, so the 20 Hz and 20 kHz
    // shown are display values without a place in the preset.
    EXPECT_TRUE(tabs[0]->hiPassConnector()->baseAddress().isEmpty());
    EXPECT_EQ(items(w<QComboBox>(0, "hiPassOrderBox")), QStringList());
}

TEST_F(OutputTab, OrderBoxesFollowTheCharacteristicAndMaxOrder)
{
    startTabs();
    const TIAddr loChar = kOut2Filter0.child(QStringLiteral("characteristic"));
    const TIAddr loOrder = kOut2Filter0.child(QStringLiteral("order"));
    auto *lo = w<QComboBox>(1, "loPassOrderBox");
    EXPECT_EQ(items(w<QComboBox>(1, "loPassCharBox")),
              (QStringList{"Critical", "Bessel", "Butterworth", "Linkwitz-Riley"}));
    // Characteristic 2 offers every order up to 8, so the order 3 set next can be shown. It is the
    // value that the switch to even orders will no longer offer.
    ASSERT_TRUE(live()->setValue(loChar, 2));
    ASSERT_TRUE(live()->setValue(loOrder, 3));
    EXPECT_EQ(items(lo), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(lo->currentData().toInt(), 3);
    // Linkwitz-Riley: no order 3 offered, the first entry shows, the preset keeps 3.
    w<QComboBox>(1, "loPassCharBox")->setCurrentIndex(3);
    EXPECT_EQ(live()->value(loChar).toInt(), 3);
    EXPECT_EQ(items(lo), (QStringList{"2", "4", "6", "8"}));
    EXPECT_EQ(lo->currentIndex(), 0);
    EXPECT_EQ(live()->value(loOrder).toInt(), 3);
    // Picking the shown "2" writes it: a pick in the popup emits activated, the index staying the same.
    Q_EMIT lo->activated(0);
    EXPECT_EQ(live()->value(loOrder).toInt(), 2);
    EXPECT_EQ(lo->currentData().toInt(), 2);
    // Index 2 of 2, 4, 6, 8 is order 6, so the preset must receive the item data and not the
    // index.
    lo->setCurrentIndex(2);
    EXPECT_EQ(live()->value(loOrder).toInt(), 6);
    // The high pass allows 10.
    live()->setValue(kOut2Filter1.child(QStringLiteral("characteristic")), 2);
    // The ten entries come from the maximum that shapeOutputs gave filter 1, while the low pass
    // box stays at its own 8.
    EXPECT_EQ(w<QComboBox>(1, "hiPassOrderBox")->count(), 10);
}

TEST_F(OutputTab, LimiterEditsWaitForSubmitWhichSendsTheLivePreset)
{
    startTabs();
    const TIAddr rms{"device", "output", 2, "rmslimiter", 0, "powerthreshold"};
    ASSERT_TRUE(live()->contains(rms));
    auto *box = w<QDoubleSpinBox>(1, "rMSThresholdBox");
    const double before = live()->value(rms).toDouble();
    EXPECT_DOUBLE_EQ(box->value(), before);
    // The edit has to differ from the old value and stay inside the box's range, or the box would
    // clamp it. It goes 10 down where there is room and otherwise 10 up: with a minimum of 0, 50
    // becomes 40 and 5 becomes 15.
    const double edited = before > box->minimum() + 10 ? before - 10 : before + 10;
    box->setValue(edited);
    EXPECT_DOUBLE_EQ(live()->value(rms).toDouble(), before);
    w<QPushButton>(1, "cancelLimiterButton")->click();
    EXPECT_DOUBLE_EQ(box->value(), before);

    // The image and both spies are taken after Cancel, so what they show belongs to Submit alone.
    const QByteArray liveImage = k->presets().value(Tav::mockLiveSlot());
    QSignalSpy submitted(tabs[1]->connector(), &UiPresetConnector::submittedChangesToPreset);
    QSignalSpy wholePreset(sync, &Tav::AbstractSyncManager::presetSyncStarted);
    box->setValue(edited);
    w<QPushButton>(1, "submitLimiterButton")->click();
    EXPECT_DOUBLE_EQ(live()->value(rms).toDouble(), edited);
    EXPECT_EQ(submitted.count(), 1);
    // The whole live preset goes, once.
    EXPECT_EQ(wholePreset.count(), 1);
    // The device receives the preset asynchronously, so its stored bytes are polled until they
    // differ from the earlier image.
    QTRY_VERIFY_WITH_TIMEOUT(k->presets().value(Tav::mockLiveSlot()) != liveImage, CusTest::kWaitMs);
    using S = Tav::AbstractSyncManager;
    QTRY_COMPARE_WITH_TIMEOUT(sync->categoryLinkState(S::Preset), S::InSync, CusTest::kWaitMs);
    // Counted again once the link is in sync, to catch a second transfer that starts after the
    // first.
    EXPECT_EQ(wholePreset.count(), 1);
}

TEST_F(OutputTab, LimiterGroupAndAmplifierRowsFollowThePreset)
{
    startTabs();
    auto *tab = tabs[1].get();
    // A child of a hidden window reports isVisible() as false, so the tab must be shown before
    // visibility says anything about the preset.
    tab->show();
    const bool userAmp = live()->value(TIAddr{"context", "user-amp"}).toBool();
    EXPECT_TRUE(w<QGroupBox>(1, "limiterBox")->isVisible());
    EXPECT_FALSE(w<QGroupBox>(1, "limiterBox")->isCheckable());
    for (const char *name : {"ampGainBox", "ampPowerBox", "ampGainLabel", "ampPowerLabel"})
        EXPECT_EQ(w<QWidget>(1, name)->isVisible(), userAmp) << name;
    // Output 0 has no impedance item: the whole group goes.
    ASSERT_FALSE(live()->contains(TIAddr{"device", "output", 0, "impedance"}));
    tabs[0]->show();
    EXPECT_FALSE(w<QGroupBox>(0, "limiterBox")->isVisible());
    // The tab's other group is still visible, so the limiter box is hidden by itself and not along
    // with its parent.
    EXPECT_TRUE(w<QGroupBox>(0, "groupBox")->isVisible());
}

TEST_F(OutputTab, GainScaleTicksAtTheBoundAndZeroWithMediumTicksEveryTenDecibels)
{
    startTabs();
    const QPair<double, double> range = live()->recommendedRange(TIAddr{"device", "output", 0, "gain"});
    // The tick lists below are written for exactly this range, so another range ends the test
    // here. Major ticks stand at -80 and 0. Each other multiple of ten, the upper bound 20
    // included, is a medium tick.
    ASSERT_EQ(range, qMakePair(-80.0, 20.0));
    const QwtScaleDiv div = w<QwtScaleWidget>(0, "gainScale")->scaleDraw()->scaleDiv();
    EXPECT_EQ(div.ticks(QwtScaleDiv::MajorTick), (QList<double>{-80, 0}));
    EXPECT_EQ(div.ticks(QwtScaleDiv::MediumTick), (QList<double>{-70, -60, -50, -40, -30, -20, -10, 10, 20}));
}

TEST_F(OutputTab, CopyNamesTheOutputChannel)
{
    startTabs();
    EXPECT_FALSE(w<QPushButton>(0, "pasteButton")->isEnabled());
    w<QPushButton>(1, "copyButton")->click();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(qobject_cast<const Tav::LogicalChannelMimeData *>(data), nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("<Channel Out 2>"));
    EXPECT_EQ(qobject_cast<const Tav::LogicalChannelMimeData *>(data)->channel(), (TIAddr{"device", "output", 2}));
    // The copy was made in the other tab, so this button has to follow the clipboard and not its
    // own Copy button.
    EXPECT_TRUE(w<QPushButton>(0, "pasteButton")->isEnabled());
}

namespace {

// Runs a paste dialog by ticking every row it offers and pressing OK.
class AcceptingOutDialogs : public OstGui::UserDialogs
{
public:
    // Stands in for the modal loop: nothing is shown and the call returns at once. Disabled boxes
    // stay as they are, because a user could not tick them either.
    int exec(QDialog *dialog) override
    {
        ++runs;
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            if (box->isEnabled())
                box->setChecked(true);
        dialog->accept();
        return dialog->result();
    }
    int runs = 0;
};

} // namespace

TEST_F(OutputTab, APasteOfAnotherOutputReachesTheLivePresetThroughTheDialog)
{
    startTabs();
    const TIAddr from{"device", "output", 0, "gain"}, to{"device", "output", 2, "gain"};
    // Three distinct gains tell the possible sources apart: -7.5 is copied, 1.0 is the target's
    // old value and 3.0 is what the source holds by the time of the paste. Only -7.5 in the target
    // proves that the copied values were used.
    ASSERT_TRUE(live()->setValue(from, -7.5));
    ASSERT_TRUE(live()->setValue(to, 1.0));
    w<QPushButton>(0, "copyButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<Channel Out 0>"));
    ASSERT_TRUE(live()->setValue(from, 3.0)); // the copy keeps what was copied
    AcceptingOutDialogs dialogs;
    OstGui::setUserDialogs(&dialogs);
    QSignalSpy reset(live(), &Ost::DPreset::presetChanged);
    w<QPushButton>(1, "pasteButton")->click();
    // The replacement is global and points to a local object, so it is withdrawn before that
    // object goes out of scope.
    OstGui::setUserDialogs(nullptr);
    EXPECT_EQ(dialogs.runs, 1);
    // The paste arrives as one preset change, not as one notification for each pasted value.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_DOUBLE_EQ(live()->value(to).toDouble(), -7.5);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>(1, "gainBox")->value(), -7.5);
}

// However narrow the window, the delay fields show their longest values whole.
TEST_F(OutputTab, DelayFieldsHoldTheirLongestValues)
{
    startTabs();
    const TIAddr delay{"device", "output", 0, "post-fir-delay"};
    // The upper end of the recommended range stands for the longest text the fields must hold.
    ASSERT_TRUE(live()->setValue(delay, int(live()->recommendedRange(delay).second)));
    KyrCon::TabOutput &tab = *tabs[0];
    tab.resize(400, 300);
    tab.show();
    // Field widths are settled only after the window has been laid out and exposed at the narrow
    // size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    CtlTest::expectWholeDelayFields(w<DelayEditor>(0, "delayEditor"), 3);
}
