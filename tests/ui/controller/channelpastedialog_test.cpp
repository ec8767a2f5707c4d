// The rows the paste dialog offers between channels of user presets, what OK copies, a copy that fails
// half-way, Cancel, and a paste between two Kyr demo devices.

#include "ui/controller/channelpastedialog.h"

#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "logic/demo/mockhandling.h"
#include "logic/presets/userpresetcontext.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/descriptionfixture.h"
#include "tests/ui/controller/controllerrig.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QTimer>

using Ost::TIAddr;

namespace {

// Both addresses name the first channel of their kind. userPreset reads the last tag, "output" or
// "input", to decide which children it builds.
const TIAddr kPasteOut0{"device", "output", 0}, kPasteIn0{"device", "input", 0};

// One filter slot. The cases can write just {type, active}, because the default order of 2 stays
// below the maximum of 4 that FilterRows sets.
struct Filter
{
    // Follows the description's enum: 0 is low pass, 1 is high pass. The description in
    // threeFilterTypesXml adds 2 for band pass.
    int type;
    bool active;
    int order = 2;
};

// What userPreset builds into one channel. The cases fill it by position, so {3} means three EQs
// and {1, true} one EQ with a limiter. Reordering the fields would change their meaning without a
// compile error in many of them.
struct Channel
{
    int eqs = 0;
    bool limiter = false;
    QVector<Filter> filters = {};
    // Has no effect while limiter is false. Set to false beside a limiter, it gives a channel that
    // has an impedance but no peak limiter, as ACopyFailingHalfWayEndsRejected needs.
    bool peakLimiter = true; // with the limiter
};

void setAt(Ost::DPreset &p, const TIAddr &a, const QVariant &v)
{
    // Without the description's checks, as a device image may carry them.
    // It answers false for an unchanged value: what counts is the value afterwards.
    p.setValuesAt({a}, v);
    // The comparison is by text, so a stored value of another type passes if it prints the same. A
    // mismatch is reported but does not stop the building of the preset.
    EXPECT_EQ(p.value(a).toString(), v.toString()) << a.toString().toStdString();
}

// Shapes one channel of preset 6501 and leaves the rest of the preset as the repository gives it.
// For an input just the EQ count counts; limiter and filters are ignored, so one Channel can
// describe both kinds. The caller owns the result and must keep it alive while a dialog works on
// its raw pointer.
std::unique_ptr<Ost::DPreset> userPreset(const TIAddr &channel, const Channel &c)
{
    std::unique_ptr<Ost::DPreset> p = binaryTestRepo().preset(6501);
    p->setChildCount(channel, QStringLiteral("eq"), c.eqs);
    if (channel.last().tag == QLatin1String("output")) {
        for (const char *tag : {"impedance", "maxw", "extgain", "rmslimiter"})
            p->setChildCount(channel, QString::fromLatin1(tag), c.limiter ? 1 : 0);
        // Kept apart from the other four limiter elements so that it can be missing while they are
        // there.
        p->setChildCount(channel, QStringLiteral("peaklimiter"), c.limiter && c.peakLimiter ? 1 : 0);
        // The slots are created before the loop writes to them by index.
        p->setChildCount(channel, QStringLiteral("filter"), c.filters.size());
        for (int i = 0; i < c.filters.size(); ++i) {
            const TIAddr f = channel.child(QStringLiteral("filter"), i);
            setAt(*p, f.child(QStringLiteral("filtertype")), c.filters[i].type);
            setAt(*p, f.child(QStringLiteral("active")), c.filters[i].active);
            setAt(*p, f.child(QStringLiteral("order")), c.filters[i].order);
        }
    }
    return p;
}

// Text, enabled and checked of every row, in layout order.
QStringList rows(const QDialog &d)
{
    // findChildren goes down the whole object tree, so a hidden check box would be listed too: a
    // row counts as not built if no check box exists for it. The suffix "ec" means enabled and
    // checked, "--" neither, as in "Limiter|ec".
    QStringList r;
    for (const QCheckBox *b : d.findChildren<QCheckBox *>())
        r << QStringLiteral("%1|%2%3").arg(b->text(), b->isEnabled() ? "e" : "-", b->isChecked() ? "c" : "-");
    return r;
}

// A base preset whose output 0 has special user filters of both types with that maximum order.
std::shared_ptr<Tav::UserPresetContext> baseWithMaxOrder(int maxOrder)
{
    std::unique_ptr<Ost::DPreset> base = binaryTestRepo().preset(6500);
    base->setChildCount(kPasteOut0, QStringLiteral("filter"), 2);
    // The index serves as the filter type as well: slot 0 becomes the low pass and slot 1 the high
    // pass. Both get the same maximum, so one context serves the cases for either type.
    for (int i = 0; i < 2; ++i) {
        const TIAddr f = kPasteOut0.child(QStringLiteral("filter"), i);
        base->setValuesAt({f.child(QStringLiteral("filtertype"))}, i);
        base->setValuesAt({f.child(QStringLiteral("is-special"))}, 1);
        base->setValuesAt({f.child(QStringLiteral("max-order"))}, maxOrder);
    }
    auto context = std::make_shared<Tav::UserPresetContext>();
    // The context takes the base over. The caller attaches the context to the target preset, which
    // is where the dialog finds the limit.
    context->setBasePreset(std::move(base));
    return context;
}

} // namespace

// EQs can be pasted between both kinds of channel. The row for gain, delay and mute needs two
// channels of the same kind, and limiter, filters and phase appear just from output to output.
TEST(ChannelPasteDialog, RowsByChannelKinds)
{
    // Four EQs, a limiter, an active high pass and an active low pass, so no row is missing for
    // lack of content.
    const Channel full{4, true, {{1, true}, {0, true}}};
    const struct
    {
        TIAddr from, to;
        QStringList rows;
    } cases[] = {
        {kPasteIn0, kPasteOut0, {"Replace 4 EQ(s)|ec"}},
        {kPasteOut0, kPasteIn0, {"Replace 4 EQ(s)|ec"}},
        {kPasteIn0, kPasteIn0, {"Replace 4 EQ(s)|ec", "Gain, Delay, Mute|ec"}},
        {kPasteOut0,
         kPasteOut0,
         {"Replace 4 EQ(s)|ec", "Limiter|ec", "Filters (High Pass + Low Pass)|ec",
          "Gain, Delay, Phase, Mute|ec"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from.toString().toStdString() + " to " + c.to.toString().toStdString());
        const auto source = userPreset(c.from, full);
        const auto target = userPreset(c.to, full);
        KyrCon::ChannelPasteDialog d(source.get(), c.from, target.get(), c.to);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Paste to channel..."));
        // Comparing the whole list also catches an extra row or a changed order.
        EXPECT_EQ(rows(d), c.rows);
    }
}

// The EQ row promises the smaller of the two counts: 3 into 5 replaces the first 3, 5 into 3
// replaces 3. With no EQ in the source it is still built, but disabled and unchecked. The limiter
// row differs: it vanishes if neither side has a limiter and is disabled if one side lacks it.
TEST(ChannelPasteDialog, EqAndLimiterRows)
{
    const struct
    {
        int a, b;
        const char *row;
    } eqs[] = {{3, 5, "Replace first 3 EQ(s) (target has 5)|ec"},
               {0, 5, "Replace first 0 EQ(s) (target has 5)|--"},
               {5, 3, "Replace 3 EQ(s) (source has 5)|ec"},
               {4, 4, "Replace 4 EQ(s)|ec"},
               {0, 0, "Replace 0 EQ(s)|--"}};
    for (const auto &c : eqs) {
        // Inputs have neither limiter nor filters, which leaves the EQ row as the first of two.
        const auto source = userPreset(kPasteIn0, {c.a});
        const auto target = userPreset(kPasteIn0, {c.b});
        KyrCon::ChannelPasteDialog d(source.get(), kPasteIn0, target.get(), kPasteIn0);
        EXPECT_EQ(rows(d).first(), QString::fromLatin1(c.row)) << c.a << " " << c.b;
    }
    const struct
    {
        bool s, t;
        const char *row; // null: not built
    } limiters[] = {{false, false, nullptr},
                    {true, true, "Limiter|ec"},
                    {false, true, "Source has no limiter definition|--"},
                    {true, false, "Target allows no limiter definition|--"}};
    for (const auto &c : limiters) {
        // One EQ on both sides keeps the first row constant, so a limiter row, if built, is at
        // index 1.
        const auto source = userPreset(kPasteOut0, {1, c.s});
        const auto target = userPreset(kPasteOut0, {1, c.t});
        KyrCon::ChannelPasteDialog d(source.get(), kPasteOut0, target.get(), kPasteOut0);
        const QStringList r = rows(d);
        // value(1) yields an empty string if the row is missing, so the test fails instead of
        // reading out of range. For the null case the full list is compared, because the channel
        // values row then moves up to index 1.
        if (c.row)
            EXPECT_EQ(r.value(1), QString::fromLatin1(c.row)) << c.s << c.t;
        else
            EXPECT_EQ(r, (QStringList{"Replace 1 EQ(s)|ec", "Gain, Delay, Phase, Mute|ec"})) << c.s << c.t;
    }
}

// The cases also fix which refusal wins. Two active low passes against a single target slot report
// the count, not the duplicate type; against two slots they report the duplicate. Just active
// source filters matter for the type: an inactive low pass beside an active one is accepted as
// "Low Pass". The maximum order is inclusive, so order 4 passes a limit of 4 and order 8 does not.
TEST(ChannelPasteDialog, FilterRows)
{
    const struct
    {
        QVector<Filter> source, target;
        int maxOrder;    // 0: no base preset in the target's context
        const char *row; // null: not built
    } cases[] = {
        {{}, {}, 0, nullptr},
        {{{0, true}, {0, true}},
         {{0, false}, {1, false}},
         0,
         "Source defines several filters of one type (unsupported)|--"},
        {{{0, true}, {0, true}}, {{0, false}}, 0, "Source defines 2 filter(s) (target allows 1)|--"},
        {{{1, true}}, {{0, false}, {0, false}}, 0, "Source defines HP (not allowed by target)|--"},
        {{{0, true}}, {{1, false}}, 0, "Source defines LP (not allowed by target)|--"},
        {{{1, true, 8}}, {{1, false}, {0, false}}, 4, "Source defines HP of order 8 (target allows 4)|--"},
        {{{0, true, 6}}, {{1, false}, {0, false}}, 4, "Source defines LP of order 6 (target allows 4)|--"},
        // No maximum without a base: the order does not refuse the row.
        {{{1, true, 8}}, {{1, false}, {0, false}}, 0, "Filters (High Pass)|ec"},
        {{{1, true, 4}}, {{1, false}, {0, false}}, 4, "Filters (High Pass)|ec"},
        {{{1, false}, {0, false}}, {{1, true}, {0, true}}, 0, "Filters (set to inactive)|ec"},
        {{}, {{1, true}}, 0, "Filters (set to inactive)|ec"},
        {{{0, false}, {0, true}}, {{0, false}, {0, false}}, 0, "Filters (Low Pass)|ec"},
        {{{1, true}, {0, true}}, {{0, false}, {1, false}}, 0, "Filters (High Pass + Low Pass)|ec"},
    };
    // The cases have no names, so the trace gives their index, counted from 0.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n++);
        // Without a limiter on either side there is no limiter row, and the filter row is at index
        // 1. If that is not built either, the EQ and channel values rows remain, which makes 2.
        const auto source = userPreset(kPasteOut0, {1, false, c.source});
        const auto target = userPreset(kPasteOut0, {1, false, c.target});
        // The context must be attached before the dialog is constructed, since the rows are read
        // right after construction.
        if (c.maxOrder)
            target->setContext(baseWithMaxOrder(c.maxOrder));
        KyrCon::ChannelPasteDialog d(source.get(), kPasteOut0, target.get(), kPasteOut0);
        const QStringList r = rows(d);
        if (c.row)
            EXPECT_EQ(r.value(1), QString::fromLatin1(c.row));
        else
            EXPECT_EQ(r.size(), 2);
    }
}

// Outputs whose filters know a third type (band pass), which the copy does not.
QByteArray threeFilterTypesXml()
{
    // The text begins directly after the opening parenthesis, because an XML declaration must be
    // the very first thing in a document.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="three">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Filter</name><xml-tag>filter</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Type</name><xml-tag>filtertype</xml-tag><type>enum</type>
    <value-list><value0>Low Pass</value0><value1>High Pass</value1><value2>Band Pass</value2></value-list>
  </tree-item-properties>
  <tree-item-properties><name>Frequency</name><xml-tag>frequency</xml-tag><type>double</type><min>0</min>
    <max>20000</max></tree-item-properties>
  <tree-item-properties><name>Characteristic</name><xml-tag>characteristic</xml-tag><type>int</type><min>0</min>
    <max>3</max></tree-item-properties>
  <tree-item-properties><name>Active</name><xml-tag>active</xml-tag><type>bool</type></tree-item-properties>
  <tree-item-properties><name>Order</name><xml-tag>order</xml-tag><type>int</type><min>0</min><max>8</max>
  </tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent>
    <child><xml-tag>output</xml-tag><min-elements>1</min-elements><max-elements>2</max-elements></child></family>
  <family><parent>output</parent>
    <child><xml-tag>filter</xml-tag><min-elements>0</min-elements><max-elements>3</max-elements></child></family>
  <family><parent>filter</parent>
    <child><xml-tag>frequency</xml-tag></child><child><xml-tag>filtertype</xml-tag></child>
    <child><xml-tag>characteristic</xml-tag></child><child><xml-tag>active</xml-tag></child>
    <child><xml-tag>order</xml-tag></child></family>
</configuration>
)";
}

TEST(ChannelPasteDialog, AnUnknownFilterTypeIsNotOffered)
{
    // The presets are built on a raw pointer to this description, so it is declared before them
    // and destroyed after them.
    const std::unique_ptr<Ost::PresetDescription> description = descriptionFrom(threeFilterTypesXml());
    // userPreset cannot be used here, as it starts from a repository preset and sets EQ and
    // limiter children that this description does not define. The order is not written, so
    // Filter's order has no effect in this test.
    const auto preset = [&](const QVector<Filter> &filters) {
        auto p = std::make_unique<Ost::DPreset>(description.get());
        p->setChildCount(kPasteOut0, QStringLiteral("filter"), filters.size());
        for (int i = 0; i < filters.size(); ++i) {
            const TIAddr f = kPasteOut0.child(QStringLiteral("filter"), i);
            setAt(*p, f.child(QStringLiteral("filtertype")), filters[i].type);
            setAt(*p, f.child(QStringLiteral("active")), filters[i].active);
        }
        return p;
    };
    const struct
    {
        QVector<Filter> source, target;
        const char *row;
    } cases[] = {
        // Active in the source, or anywhere in the target.
        {{{2, true}}, {{1, false}, {0, false}}, "Filters (unsupported filter type)|--"},
        {{{2, false}, {0, true}}, {{1, false}, {0, false}}, "Filters (Low Pass)|ec"},
        {{{0, true}}, {{0, false}, {2, false}}, "Filters (unsupported filter type)|--"},
    };
    for (const auto &c : cases) {
        const auto source = preset(c.source);
        const auto target = preset(c.target);
        KyrCon::ChannelPasteDialog d(source.get(), kPasteOut0, target.get(), kPasteOut0);
        const QStringList r = rows(d);
        // Guards the at(1) below, which must not be called on a shorter list. A failure here
        // leaves the test at once.
        ASSERT_EQ(r.size(), 3);
        EXPECT_EQ(r.at(1), QString::fromLatin1(c.row));
        // OK copies what is offered and ends Accepted.
        d.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        // This holds for the refused cases too: a disabled filter row does not keep OK from
        // succeeding.
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
}

// The source has three EQs with gains 1, 2 and 3, while the target has five, so the copy must
// write the first three and leave the others alone.
TEST(ChannelPasteDialog, OkCopiesTheCheckedRowsCancelNothing)
{
    const auto source = userPreset(kPasteOut0, {3, true, {{0, false}, {0, true}}});
    for (int i = 0; i < 3; ++i)
        source->setValue(kPasteOut0.child("eq", i).child("gain"), 1.0 + i);
    source->setValue(kPasteOut0.child("filter", 1).child("frequency"), 90.0);
    source->setValue(kPasteOut0.child("gain"), -7.5);
    // Builds a new target for each half, so nothing from the Cancel part can reach the OK part.
    const auto fresh = [] { return userPreset(kPasteOut0, {5, true, {{0, false}, {0, true}}}); };

    // Cancel after changing check boxes.
    {
        const auto target = fresh();
        // The XML covers the whole preset, so a change outside the pasted channel would show up as
        // well.
        const QByteArray before = target->toXml();
        KyrCon::ChannelPasteDialog d(source.get(), kPasteOut0, target.get(), kPasteOut0);
        // Changing a check box must not write anything by itself; just OK starts the copy.
        d.findChild<QCheckBox *>(QStringLiteral("channelValuesCheckBox"))->setChecked(false);
        d.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(target->toXml(), before);
    }
    // OK without the channel values.
    const auto target = fresh();
    // EQ 4 lies beyond the three copied ones. Its own value shows below that it was neither
    // overwritten nor reset.
    target->setValue(kPasteOut0.child("eq", 4).child("gain"), -2.0);
    KyrCon::ChannelPasteDialog d(source.get(), kPasteOut0, target.get(), kPasteOut0);
    d.findChild<QCheckBox *>(QStringLiteral("channelValuesCheckBox"))->setChecked(false);
    d.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(target->value(kPasteOut0.child("eq", i).child("gain")).toDouble(), 1.0 + i) << i;
    EXPECT_EQ(target->value(kPasteOut0.child("eq", 4).child("gain")).toDouble(), -2.0);
    // The active low pass of the source's second slot lands in the target's first low-pass slot.
    EXPECT_TRUE(target->value(kPasteOut0.child("filter", 0).child("active")).toBool());
    EXPECT_EQ(target->value(kPasteOut0.child("filter", 0).child("frequency")).toDouble(), 90.0);
    // The source has one active filter, so the target's second low-pass slot receives none and
    // ends inactive.
    EXPECT_FALSE(target->value(kPasteOut0.child("filter", 1).child("active")).toBool());
    // The unchecked row must keep the source's gain out. This relies on preset 6501 having a gain
    // other than -7.5.
    EXPECT_NE(target->value(kPasteOut0.child("gain")).toDouble(), -7.5);
}

TEST(ChannelPasteDialog, ACopyFailingHalfWayEndsRejected)
{
    // The target takes a limiter (it has an impedance) but lacks the peak limiter the copy writes.
    const auto source = userPreset(kPasteOut0, {2, true});
    source->setValue(kPasteOut0.child("eq", 0).child("gain"), 4.0);
    Channel lacking{2, true};
    lacking.peakLimiter = false;
    const auto target = userPreset(kPasteOut0, lacking);
    KyrCon::ChannelPasteDialog d(source.get(), kPasteOut0, target.get(), kPasteOut0);
    // The limiter row must be offered and checked, or the copy would never reach the missing peak
    // limiter and would succeed.
    ASSERT_TRUE(d.findChild<QCheckBox *>(QStringLiteral("limiterCheckBox"))->isChecked());
    // Must exist before the click, since the message is logged while OK is handled.
    OstTest::LogCapture log;
    d.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(log.count(QStringLiteral("failed, nothing applied")), 1);
}

// Another program takes the clipboard while the dialog runs, and the payload is deleted: OK still pastes the
// channel as it was copied (the sanitizers catch a read of the deleted payload).
TEST(ChannelPasteDialog, AClipboardReplacedDuringTheDialogStillPastesTheCopy)
{
    {
        // The inner scope destroys this preset before the paste, so the clipboard content cannot
        // depend on it.
        const auto copied = userPreset(kPasteOut0, {3, true});
        for (int i = 0; i < 3; ++i)
            copied->setValue(kPasteOut0.child("eq", i).child("gain"), 1.5 + i);
        copied->setValue(kPasteOut0.child("gain"), -7.5);
        KyrCon::copyChannelToClipboard(*copied, kPasteOut0, QStringLiteral("<Channel Out 0>"));
    }
    ASSERT_TRUE(KyrCon::clipboardHoldsChannel());
    const auto live = userPreset(kPasteOut0, {3, true});
    // Shows that the timer found the dialog and pressed OK, and that the paste did not succeed
    // without asking.
    bool pressed = false;
    // pasteChannelFromClipboard does not return until its dialog closes, so the click has to come
    // from inside the dialog's event loop. A zero timer started beforehand fires once that loop
    // runs.
    QTimer::singleShot(0, [&] {
        QApplication::clipboard()->setText(QStringLiteral("taken by another program"));
        EXPECT_FALSE(KyrCon::clipboardHoldsChannel());
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<KyrCon::ChannelPasteDialog *>(modal);
        if (!dialog) {
            ADD_FAILURE() << "no paste dialog runs";
            // Whatever other modal window runs must be closed, or the paste call would never
            // return and the test would hang.
            if (modal)
                modal->close();
            return;
        }
        dialog->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        pressed = true;
    });
    EXPECT_TRUE(KyrCon::pasteChannelFromClipboard(live.get(), kPasteOut0, nullptr));
    EXPECT_TRUE(pressed);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(live->value(kPasteOut0.child("eq", i).child("gain")).toDouble(), 1.5 + i) << i;
    // The channel values row keeps its check mark here, so the gain arrives along with the EQs.
    EXPECT_EQ(live->value(kPasteOut0.child("gain")).toDouble(), -7.5);
}

namespace {

// Adds nothing to the rig; it gives the suite its own name in the test output.
class PasteBetweenDevices : public CtlTest::ControllerRig
{
};

} // namespace

// Follows a paste from end to end: edit the source's preset, paste into a clone of the target's
// preset, assign that to the live preset, submit it, then decode the image the demo device has
// stored.
TEST_F(PasteBetweenDevices, TheTargetsLiveImageCarriesThePastedEqs)
{
    CusTest::TestKyr *a = baseKyr(0x0F0F0041, {}, 3);
    CusTest::TestKyr *b = baseKyr(0x0F0F0042, {}, 3);
    start({a, b});
    Tav::SyncManagerAmp *fromSync = sync;
    auto *toSync = qobject_cast<Tav::SyncManagerAmp *>(manager->syncManagerForDevice(b));
    ASSERT_NE(toSync, nullptr);
    // Held to the end of the test, so the interest in the target's preset category lasts through
    // the paste and the submit.
    Tav::SyncInterest toInterest({Tav::AbstractSyncManager::Preset}, toSync);
    // Synchronising needs the event loop, which qWaitFor keeps running. The target's preset is not
    // cloned until its category is in sync.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return toSync->categoryLinkState(Tav::AbstractSyncManager::Preset) ==
                   Tav::AbstractSyncManager::InSync;
        },
        CusTest::kWaitMs));
    const int eqs = fromSync->preset()->childCount(kPasteIn0, QStringLiteral("eq"));
    // The paste and the checks below address EQ 0, so it has to exist.
    ASSERT_GT(eqs, 0);
    fromSync->preset()->setValue(kPasteIn0.child("eq", 0).child("frequency"), 1234.0);
    fromSync->preset()->setValue(kPasteIn0.child("eq", 0).child("gain"), -4.5);
    // A clone cuts the copied channel off from later changes to the source's live preset. The
    // unique_ptr takes over the raw pointer that clone returns.
    const std::unique_ptr<Ost::DPreset> copied(fromSync->preset()->clone());

    // The tab's paste: a working clone, the dialog, then the whole preset to the device.
    const std::unique_ptr<Ost::DPreset> working(toSync->preset()->clone());
    KyrCon::ChannelPasteDialog d(copied.get(), kPasteIn0, working.get(), kPasteIn0);
    d.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    // Has to come before submitLivePreset, which takes no preset and so relies on what the manager
    // already holds.
    toSync->preset()->assign(*working);
    toSync->submitLivePreset();
    // The device keeps the submitted image under its live slot.
    const auto liveImage = [&]() -> std::unique_ptr<Ost::DPreset> {
        // value() gives an empty array if the slot has no entry. The null result then means "not
        // yet" to the wait below, which simply tries again.
        const QByteArray image = b->presets().value(Tav::mockLiveSlot());
        if (image.isEmpty())
            return nullptr;
        return std::unique_ptr<Ost::DPreset>(b->binaryConverter()->importPreset(image));
    };
    const TIAddr frequency = kPasteIn0.child("eq", 0).child("frequency");
    // An image with the old frequency may be there already, so the wait looks for the value 1234
    // and not just for an image. The image is decoded anew on each attempt.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto image = liveImage();
            return image && image->contains(frequency) && image->value(frequency).toDouble() == 1234.0;
        },
        CusTest::kWaitMs));
    // The wait has succeeded, so an image is present and the result can be dereferenced. The gain
    // was set along with the frequency and must have arrived in the same image.
    EXPECT_DOUBLE_EQ(liveImage()->value(kPasteIn0.child("eq", 0).child("gain")).toDouble(), -4.5);
}
