// Controls bound to values of presets of the built-in descriptions, and of small inline descriptions where
// the limits matter.

#include "ui/editing/uipresetconnector.h"

#include "core/preset/itemproperties.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/ui/editing/editingfixture.h"
#include "ui/editing/abstractpresetvalueeditor.h"
#include "ui/kit/lineedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using Ost::TIAddr;
using OstTest::outAddr;

namespace {

// Strings with and without a value list, a double of 0.5 .. 10.9.
const QByteArray kLimitsXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="limits">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Name</name><xml-tag>name</xml-tag><type>QString</type><max>8</max>
    <default-value>Box</default-value></tree-item-properties>
  <tree-item-properties><name>Mode</name><xml-tag>mode</xml-tag><type>QString</type>
    <value-list><value0>Left</value0><value1>Right</value1></value-list><default-value>Left</default-value>
  </tree-item-properties>
  <tree-item-properties><name>Level</name><xml-tag>level</xml-tag><type>double</type><min>0.5</min><max>10.9</max>
    <transform-factor>10</transform-factor>
    <default-value>1</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>name</xml-tag></child><child><xml-tag>mode</xml-tag></child>
    <child><xml-tag>level</xml-tag></child>
  </family>
</configuration>
)";

// A composite editor that holds its value and range.
class HeldValueEditor : public AbstractPresetValueEditor
{
public:
    using AbstractPresetValueEditor::AbstractPresetValueEditor;
    // Stores without emitting valueChanged, so a value loaded into the editor does not look like a
    // user's edit. Only edit() emits.
    void setValue(const QVariant &value) override { held = value.toDouble(); }
    // Just records the limits, which lets the table below check what the connector passed in.
    // Nothing is clamped here.
    void setRange(double min, double max) override { range = {min, max}; }
    double value() const override { return held; }
    void edit(double x)
    {
        // The value is stored before the signal goes out, so a slot that calls value() instead of
        // using the argument already sees x.
        held = x;
        Q_EMIT valueChanged(QVariant(x));
    }

    double held = 0;
    QPair<double, double> range;
};

// A developer preset (type 6500) with two outputs and one EQ on the first, and a form holding the controls.
class ConnectorTest : public ::testing::Test
{
public:
    ConnectorTest() : preset(OstTest::builtInPreset(6500, 2))
    {
        // The parent of output 0's "eq" address is the output itself. Raising its eq count to 1
        // gives kEqType an element to point to.
        preset->setChildCount(outAddr(0, "eq").parent(), QStringLiteral("eq"), 1);
        connector = new UiPresetConnector(preset.get());
    }

    // The form becomes the parent and owner of the widget. EdgeCases relies on this to find and
    // delete each case's widgets.
    template<class W> W *make() { return new W(&form); }

    // Shows the form and gives the widget the keyboard focus.
    void focus(QWidget *w)
    {
        form.show();
        QApplication::setActiveWindow(&form);
        w->setFocus();
        // A widget has keyboard focus only while its window is active, so activation is awaited
        // before hasFocus() is checked. A failed ASSERT here returns from focus() alone, and the
        // calling case carries on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_TRUE(w->hasFocus());
    }

    QWidget form;
    // Members are destroyed in reverse order, so the preset goes before the form and any widgets
    // still on it.
    std::unique_ptr<Ost::DPreset> preset;
    UiPresetConnector *connector;
};

const TIAddr kGain0 = outAddr(0, "gain");
const TIAddr kGain1 = outAddr(1, "gain");
// Names may stand without an index, as device and eqtype do here. The eq index 0 is valid only
// because one EQ is created on output 0.
const TIAddr kEqType = TIAddr{"device", "output", 0, "eq", 0, "eqtype"};

} // namespace

// Runs one script over a table of widget kinds: bind, take the range, store a value in the preset,
// load it, compare, edit the widget and compare the preset. A new kind of widget needs only a new
// row.
TEST_F(ConnectorTest, EachWidgetKindIsShownWrittenAndRanged)
{
    using Range = std::optional<QPair<double, double>>;
    // In each row the edit must differ from the stored value. Otherwise the widget would not
    // change, would emit no change signal, and the write would go untested.
    struct Case
    {
        const char *what;
        TIAddr address;
        QVariant stored;
        std::function<QWidget *(QWidget *)> make;
        std::function<QVariant(QWidget *)> shown;
        std::function<void(QWidget *)> edit;
        QVariant written;
        Range range; // expected from addRangeCheckedBox
        // Called only when range is set, so rows without a range leave it empty. Calling an empty
        // std::function would throw.
        std::function<QPair<double, double>(QWidget *)> rangeOf;
    };
    // The integer limits are widened to double so that they compare with Range.
    const auto spinRange = [](QWidget *w) {
        auto *b = static_cast<QSpinBox *>(w);
        return qMakePair(double(b->minimum()), double(b->maximum()));
    };
    const Case cases[] = {
        {"double spin box", kGain0, -6.5, [](QWidget *p) { return new QDoubleSpinBox(p); },
         [](QWidget *w) { return static_cast<QDoubleSpinBox *>(w)->value(); },
         [](QWidget *w) { static_cast<QDoubleSpinBox *>(w)->setValue(-3); }, -3.0,
         QPair<double, double>(-80, 20),
         [](QWidget *w) {
             auto *b = static_cast<QDoubleSpinBox *>(w);
             return qMakePair(b->minimum(), b->maximum());
         }},
        {"spin box", outAddr(0, "delay"), 96, [](QWidget *p) { return new QSpinBox(p); },
         [](QWidget *w) { return static_cast<QSpinBox *>(w)->value(); },
         [](QWidget *w) { static_cast<QSpinBox *>(w)->setValue(480); }, 480, QPair<double, double>(0, 65534),
         spinRange},
        {"slider", outAddr(1, "delay"), 12, [](QWidget *p) { return new QSlider(p); },
         [](QWidget *w) { return static_cast<QSlider *>(w)->value(); },
         [](QWidget *w) { static_cast<QSlider *>(w)->setValue(40); }, 40, QPair<double, double>(0, 65534),
         [](QWidget *w) {
             auto *s = static_cast<QSlider *>(w);
             return qMakePair(double(s->minimum()), double(s->maximum()));
         }},
        {"composite editor", outAddr(0, "pre-fir-delay"), 100,
         [](QWidget *p) { return new HeldValueEditor(p); },
         [](QWidget *w) { return static_cast<HeldValueEditor *>(w)->value(); },
         [](QWidget *w) { static_cast<HeldValueEditor *>(w)->edit(200); }, 200,
         QPair<double, double>(0, 65534),
         [](QWidget *w) { return static_cast<HeldValueEditor *>(w)->range; }},
        {"check box",
         outAddr(0, "mute"),
         true,
         [](QWidget *p) { return new QCheckBox(p); },
         [](QWidget *w) { return static_cast<QCheckBox *>(w)->isChecked(); },
         [](QWidget *w) { static_cast<QCheckBox *>(w)->setChecked(false); },
         false,
         {},
         {}},
        {"group box",
         outAddr(0, "phase-inversion"),
         true,
         [](QWidget *p) {
             // A QGroupBox made checkable starts out checked, so it is unchecked here. Otherwise
             // the stored true would seem loaded even if nothing had been loaded.
             auto *g = new QGroupBox(p);
             g->setCheckable(true);
             g->setChecked(false);
             return g;
         },
         [](QWidget *w) { return static_cast<QGroupBox *>(w)->isChecked(); },
         [](QWidget *w) { static_cast<QGroupBox *>(w)->setChecked(false); },
         false,
         {},
         {}},
        {"checkable push button",
         outAddr(1, "mute"),
         true,
         [](QWidget *p) {
             auto *b = new QPushButton(p);
             // A push button ignores setChecked() unless it is checkable, so without this neither
             // the load nor the edit would have an effect.
             b->setCheckable(true);
             return b;
         },
         [](QWidget *w) { return static_cast<QPushButton *>(w)->isChecked(); },
         [](QWidget *w) { static_cast<QPushButton *>(w)->setChecked(false); },
         false,
         {},
         {}},
        {"combo box by index",
         kEqType,
         2,
         [](QWidget *p) {
             auto *c = new QComboBox(p);
             // Eleven items give the indexes 0 to 10, so both the stored 2 and the edited 7 exist.
             // The items carry no data; the index itself is the preset value.
             for (int i = 0; i < 11; ++i)
                 c->addItem(QString::number(i));
             return c;
         },
         [](QWidget *w) { return static_cast<QComboBox *>(w)->currentIndex(); },
         [](QWidget *w) { static_cast<QComboBox *>(w)->setCurrentIndex(7); },
         7,
         {},
         {}},
        {"combo box by data",
         outAddr(1, "delay"),
         8,
         [](QWidget *p) {
             auto *c = new QComboBox(p);
             for (int d : {0, 4, 8, 16})
                 c->addItem(QString::number(d), d);
             // useData() makes the item data the preset value and returns the same combo. The
             // stored 8 selects the third item, and moving to index 3 writes 16. Taken as an
             // index, 8 would match none of the four items.
             return UiPresetConnector::useData(c);
         },
         [](QWidget *w) { return static_cast<QComboBox *>(w)->currentData(); },
         [](QWidget *w) { static_cast<QComboBox *>(w)->setCurrentIndex(3); },
         16,
         {},
         {}},
        {"plain text edit",
         TIAddr{"device", "name"},
         QStringLiteral("Front"),
         [](QWidget *p) { return new QPlainTextEdit(p); },
         [](QWidget *w) { return static_cast<QPlainTextEdit *>(w)->toPlainText(); },
         [](QWidget *w) { static_cast<QPlainTextEdit *>(w)->setPlainText(QStringLiteral("Rear")); },
         QStringLiteral("Rear"),
         {},
         {}},
        {"line edit, every keystroke",
         TIAddr{"device", "name"},
         QStringLiteral("Front"),
         [](QWidget *p) { return new QLineEdit(p); },
         [](QWidget *w) { return static_cast<QLineEdit *>(w)->text(); },
         [](QWidget *w) { static_cast<QLineEdit *>(w)->setText(QStringLiteral("Rear")); },
         QStringLiteral("Rear"),
         {},
         {}},
        {"kit line edit, when finished",
         TIAddr{"device", "name"},
         QStringLiteral("Front"),
         [](QWidget *p) { return new OstGui::LineEdit(p); },
         [](QWidget *w) { return static_cast<QLineEdit *>(w)->text(); },
         [](QWidget *w) {
             auto *e = static_cast<OstGui::LineEdit *>(w);
             // setText() does not emit editingFinished, and this kind of edit is written only on
             // that signal, so the row emits it by hand.
             e->setText(QStringLiteral("Rear"));
             Q_EMIT e->editingFinished();
         },
         QStringLiteral("Rear"),
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own preset and connector, because several rows share an address, such
        // as the device name, and must not see values an earlier row wrote. The fixture's own pair
        // is not used in this test.
        auto p = OstTest::builtInPreset(6500, 2);
        p->setChildCount(outAddr(0, "eq").parent(), QStringLiteral("eq"), 1);
        auto *conn = new UiPresetConnector(p.get());
        QWidget *w = c.make(&form);
        conn->bind(w, c.address);
        // The range has to be in place before values arrive. A new QDoubleSpinBox covers 0 to
        // 99.99 and would turn -6.5 into 0, and a new QSpinBox ends at 99, below the 480 written
        // later.
        if (c.range)
            conn->addRangeCheckedBox(w);
        // If the preset refused the stored value, the comparisons below would say nothing about
        // the connector, so the test stops here.
        ASSERT_TRUE(p->setValue(c.address, c.stored));
        conn->reload();
        // Both sides are QVariants, which compare numbers across types: the composite editor's
        // double 100.0 equals the int 100 of its row.
        EXPECT_EQ(c.shown(w), c.stored);
        EXPECT_EQ(p->value(c.address), c.stored) << "loading wrote back";
        if (c.range) {
            EXPECT_EQ(c.rangeOf(w), *c.range);
        }
        c.edit(w);
        EXPECT_EQ(p->value(c.address), c.written);
        // Deleted while the row's preset still exists, and so that the shared form does not
        // collect widgets from row to row.
        delete w;
    }
}

// Each case takes the fixture as a parameter rather than capturing it, and works on the preset and
// connector that the loop at the end has just put there.
TEST_F(ConnectorTest, EdgeCases)
{
    struct Case
    {
        const char *what;
        std::function<void(ConnectorTest &)> run;
    };
    const Case cases[] = {
        {"an address the preset lacks is neither loaded nor written",
         [](ConnectorTest &t) {
             OstTest::LogCapture log;
             auto *box = t.make<QDoubleSpinBox>();
             box->setRange(-100, 100);
             box->setValue(7);
             // The preset has outputs 0 and 1 only, so output 5 has no gain.
             t.connector->bind(box, outAddr(5, "gain"));
             t.connector->reload();
             EXPECT_EQ(box->value(), 7);
             // The edit must not even be tried as a write: the address stays absent, and the log
             // has no failure.
             box->setValue(9);
             EXPECT_FALSE(t.preset->contains(outAddr(5, "gain")));
             EXPECT_EQ(log.count(QStringLiteral("Fail writing")), 0);
         }},
        {"twins on one address: the converted one shows the preset value through its converter",
         [](ConnectorTest &t) {
             auto *plain = t.make<QDoubleSpinBox>();
             auto *tenfold = t.make<QDoubleSpinBox>();
             plain->setRange(-100, 100);
             tenfold->setRange(-1000, 1000);
             t.connector->bind(plain, kGain0);
             t.connector->bind(tenfold, kGain0);
             // The first function turns a box value into a preset value, the second does the
             // reverse. A preset gain of -4.5 shows as -45, and -120 typed into the box is stored
             // as -12. This is why the box needs the wider range of 1000.
             t.connector->setValueConverters(
                 tenfold, [](const QVariant &v) { return v.toDouble() / 10; },
                 [](const QVariant &v) { return v.toDouble() * 10; });
             t.connector->reload();
             plain->setValue(-4.5);
             EXPECT_EQ(t.preset->value(kGain0).toDouble(), -4.5);
             EXPECT_EQ(tenfold->value(), -45);
             tenfold->setValue(-120);
             EXPECT_EQ(t.preset->value(kGain0).toDouble(), -12);
             EXPECT_EQ(plain->value(), -12);
         }},
        {"the focused box keeps what was typed, its unfocused twin shows what was stored",
         [](ConnectorTest &t) {
             // Gains are stored in tenths of a dB.
             auto *typing = t.make<QDoubleSpinBox>();
             auto *twin = t.make<QDoubleSpinBox>();
             for (QDoubleSpinBox *b : {typing, twin}) {
                 // With the default two decimals the box would round -3.125 by itself, and the
                 // difference between the typed and the stored value could not be seen.
                 b->setDecimals(3);
                 b->setRange(-100, 100);
                 t.connector->bind(b, kGain0);
             }
             t.connector->reload();
             t.focus(typing);
             // In tenths this is -31.25, which is stored as -31 tenths, or -3.1. The preset change
             // caused by the box's own write must not replace the text under the user's cursor,
             // while the twin has no such text to keep and takes -3.1.
             typing->setValue(-3.125);
             const double stored = t.preset->value(kGain0).toDouble();
             EXPECT_NE(stored, -3.125);
             EXPECT_NEAR(stored, -3.1, 1e-9);
             EXPECT_EQ(typing->value(), -3.125);
             EXPECT_NEAR(twin->value(), stored, 1e-9);
             // A change from elsewhere reaches the focused box too.
             t.preset->setValue(kGain0, -1.0);
             EXPECT_EQ(typing->value(), -1.0);
         }},
        {"a converted double box writes at most the recommended range, an unconverted one is refused",
         [](ConnectorTest &t) {
             OstTest::LogCapture log;
             auto *converted = t.make<QDoubleSpinBox>();
             auto *plain = t.make<QDoubleSpinBox>();
             // Both boxes reach far beyond the gain's -80 to 20, so the limits seen below come
             // from the connector and not from the widgets.
             converted->setRange(-1000, 1000);
             plain->setRange(-1000, 1000);
             t.connector->bind(converted, kGain0);
             t.connector->bind(plain, kGain1);
             // These converters change nothing. Merely having converters switches the box from
             // refusing values to limiting them: 35 is written as 20 and -95 as -80, with no
             // failure logged.
             const auto same = [](const QVariant &v) { return v; };
             t.connector->setValueConverters(converted, same, same);
             t.connector->reload();
             converted->setValue(35);
             EXPECT_EQ(t.preset->value(kGain0).toDouble(), 20);
             converted->setValue(-95);
             EXPECT_EQ(t.preset->value(kGain0).toDouble(), -80);
             EXPECT_EQ(log.count(QStringLiteral("Fail writing")), 0);
             // Without converters 35 goes to the preset as it is and is refused. The gain stays 0,
             // one failure is logged and the box is set back to 0.
             plain->setValue(35);
             EXPECT_EQ(t.preset->value(kGain1).toDouble(), 0);
             EXPECT_EQ(
                 log.count(QStringLiteral("Fail writing /device[0]/output[1]/gain[0] to preset: restoring")),
                 1);
             EXPECT_EQ(plain->value(), 0) << "not restored";
         }},
        {"deferred: dirty enables Apply and Revert; Revert restores, Apply writes and signals once",
         [](ConnectorTest &t) {
             auto *box = t.make<QDoubleSpinBox>();
             box->setRange(-100, 100);
             auto *apply = t.make<QPushButton>();
             auto *revert = t.make<QPushButton>();
             t.connector->bindDeferred(box, kGain0);
             t.connector->setApplyRevertButtons(apply, revert);
             t.connector->reload();
             EXPECT_FALSE(apply->isEnabled());
             EXPECT_FALSE(revert->isEnabled());
             // A deferred edit stops at the widget: the preset keeps 0, and the difference between
             // the two makes the box dirty, which in turn enables the buttons.
             box->setValue(-2);
             EXPECT_EQ(t.preset->value(kGain0).toDouble(), 0);
             EXPECT_TRUE(box->property("dirty").toBool());
             EXPECT_TRUE(apply->isEnabled());
             EXPECT_TRUE(revert->isEnabled());
             revert->click();
             EXPECT_EQ(box->value(), 0);
             EXPECT_FALSE(box->property("dirty").toBool());
             EXPECT_FALSE(apply->isEnabled());
             EXPECT_FALSE(revert->isEnabled());
             box->setValue(-2);
             // The spy starts after the edit, so the single signal it counts comes from Apply.
             QSignalSpy submitted(t.connector, &UiPresetConnector::submittedChangesToPreset);
             apply->click();
             EXPECT_EQ(submitted.count(), 1);
             EXPECT_EQ(t.preset->value(kGain0).toDouble(), -2);
             EXPECT_FALSE(box->property("dirty").toBool());
             EXPECT_FALSE(apply->isEnabled());
         }},
        {"a preset change at a deferred widget's address only recomputes its dirty",
         [](ConnectorTest &t) {
             auto *box = t.make<QDoubleSpinBox>();
             box->setRange(-100, 100);
             t.connector->bindDeferred(box, kGain0);
             t.connector->reload();
             box->setValue(-2);
             ASSERT_TRUE(box->property("dirty").toBool());
             // The preset catches up with the -2 in the box, so dirty clears although nothing was
             // applied. The later -7 makes them differ again, yet the box keeps -2, so a pending
             // edit survives changes made elsewhere.
             t.preset->setValue(kGain0, -2.0);
             EXPECT_EQ(box->value(), -2);
             EXPECT_FALSE(box->property("dirty").toBool());
             t.preset->setValue(kGain0, -7.0);
             EXPECT_EQ(box->value(), -2);
             EXPECT_TRUE(box->property("dirty").toBool());
         }},
        {"a state function runs again for changes at or above what it read, not beside it",
         [](ConnectorTest &t) {
             auto *label = t.make<QWidget>();
             int runs = 0;
             // The function runs once on being set, which is when the connector learns that it
             // reads kGain0. The proxy must be used for reading, since it is what records the
             // address.
             t.connector->setElementStateFunction(label, [&runs](const UiPresetConnector::PresetProxy &p) {
                 ++runs;
                 return p.value(kGain0).toDouble() < 0 ? UiPresetConnector::Hidden
                                                       : UiPresetConnector::Enabled;
             });
             EXPECT_EQ(runs, 1);
             // Output 1's gain and output 0's mute are only neighbours of the address that was
             // read, so the count stays at 1.
             t.preset->setValue(kGain1, -3.0);
             t.preset->setValue(outAddr(0, "mute"), true);
             EXPECT_EQ(runs, 1);
             // Emitting the signal by hand reports a change of a whole output. Output 1 is not
             // above kGain0 and causes no run; output 0 is, and causes one even though the gain
             // itself is unchanged.
             Q_EMIT t.preset->valueChanged(TIAddr{"device", "output", 1});
             EXPECT_EQ(runs, 1);
             Q_EMIT t.preset->valueChanged(TIAddr{"device", "output", 0});
             EXPECT_EQ(runs, 2);
             t.preset->setValue(kGain0, -3.0);
             EXPECT_EQ(runs, 3);
             EXPECT_TRUE(label->isHidden());
         }},
        {"reads of a pattern follow every index; reads after the first run record nothing",
         [](ConnectorTest &t) {
             auto *label = t.make<QWidget>();
             int runs = 0;
             t.connector->setElementStateFunction(label, [&runs](const UiPresetConnector::PresetProxy &p) {
                 // The first run skips this read, so the device gain is not recorded, and changing
                 // it later triggers nothing even after the second run has read it. A state
                 // function therefore has to read everything it depends on in its first run.
                 if (runs++ > 0)
                     p.value(TIAddr{"device", "gain"});
                 p.values(Ost::TIAddr::pattern({"device", "output", Ost::TIAddr::AnyIndex{}, "mute"}));
                 return UiPresetConnector::Enabled;
             });
             t.preset->setValue(outAddr(1, "mute"), true);
             EXPECT_EQ(runs, 2);
             t.preset->setValue(TIAddr{"device", "gain"}, -1.0);
             EXPECT_EQ(runs, 2);
             // Output 0's mute was never changed, but it matches the pattern, so the label depends
             // on it too.
             EXPECT_EQ(t.connector->dependentWidgets(outAddr(0, "mute")), QList<QWidget *>{label});
             EXPECT_TRUE(t.connector->dependentWidgets(kGain0).isEmpty());
         }},
        {"state 0 changes nothing; a disabled group box loses its check box and stays enabled",
         [](ConnectorTest &t) {
             auto *box = t.make<QCheckBox>();
             box->setEnabled(false);
             box->hide();
             // The box is disabled and hidden beforehand, so a state of 0 that touched either
             // property would show up.
             t.connector->setElementStateFunction(box, [](const UiPresetConnector::PresetProxy &) {
                 return UiPresetConnector::ElementState(0);
             });
             EXPECT_FALSE(box->isEnabled());
             EXPECT_TRUE(box->isHidden());
             auto *group = t.make<QGroupBox>();
             group->setCheckable(true);
             // Mute is set to true so that the group box has to come back checked once its check
             // box returns.
             t.preset->setValue(outAddr(0, "mute"), true);
             UiPresetConnector::ElementState state = UiPresetConnector::Disabled;
             t.connector->bindWithState(group, outAddr(0, "mute"),
                                        [&state](const UiPresetConnector::PresetProxy &) { return state; });
             // Disabling a QWidget also disables its children. Here the Disabled state takes away
             // only the check box, so the group box itself stays enabled.
             EXPECT_FALSE(group->isCheckable());
             EXPECT_TRUE(group->isEnabled());
             state = UiPresetConnector::Enabled;
             QSignalSpy toggled(group, &QGroupBox::toggled);
             // The state comes from a local variable and not from the preset, so no preset change
             // announces it, and only a reload runs the function again.
             t.connector->reload();
             EXPECT_TRUE(group->isCheckable());
             EXPECT_TRUE(group->isChecked());
             // Bringing back the check box and its value must not look like a click by the user,
             // so toggled stays silent.
             EXPECT_EQ(toggled.count(), 0);
             state = UiPresetConnector::Hidden;
             t.connector->reload();
             EXPECT_TRUE(group->isHidden());
         }},
        {"a combo box by data without the preset's value shows no item",
         [](ConnectorTest &t) {
             auto *combo = t.make<QComboBox>();
             for (int d : {0, 4, 8})
                 combo->addItem(QString::number(d), d);
             // Starting from a selected item shows that the -1 below comes from the load. The
             // value 6 lies between the items 4 and 8, and no nearest item is chosen.
             combo->setCurrentIndex(1);
             t.connector->bind(UiPresetConnector::useData(combo), outAddr(0, "delay"));
             t.preset->setValue(outAddr(0, "delay"), 6);
             t.connector->reload();
             EXPECT_EQ(combo->currentIndex(), -1);
             // Clearing the selection is not an edit, so the preset keeps the 6 that the combo
             // cannot show.
             EXPECT_EQ(t.preset->value(outAddr(0, "delay")).toInt(), 6);
         }},
        {"a kit line edit writes when editing is finished; cancelling shows the preset's value",
         [](ConnectorTest &t) {
             auto *edit = t.make<OstGui::LineEdit>();
             const TIAddr name{"device", "name"};
             t.connector->bind(edit, name);
             t.connector->reload();
             const QVariant before = t.preset->value(name);
             edit->setText(QStringLiteral("Half typed"));
             EXPECT_EQ(t.preset->value(name), before);
             // Cancelling drops "Half typed" and loads the text from the preset again. Nothing was
             // written before that, so the old name is still there.
             Q_EMIT edit->editingCancelled();
             EXPECT_EQ(edit->text(), before.toString());
             edit->setText(QStringLiteral("Typed"));
             Q_EMIT edit->editingFinished();
             EXPECT_EQ(t.preset->value(name).toString(), QStringLiteral("Typed"));
         }},
        {"the range violation follows the limits computed from other values",
         [](ConnectorTest &t) {
             auto *pre = t.make<QSpinBox>();
             t.connector->bind(pre, outAddr(0, "pre-fir-delay"));
             t.connector->addRangeCheckedBox(pre);
             t.connector->reload();
             pre->setValue(65000);
             EXPECT_FALSE(pre->property("isRangeViolated").toBool());
             // The numbers fit a pre-delay limit of 65534 less the post delay. With 1000 the limit
             // is 64534, which 65000 exceeds; with 534 it is 65000, which the box just meets.
             // Lowering the box's maximum at once would make the spin box clamp its value, so only
             // the property changes here.
             t.preset->setValue(outAddr(0, "post-fir-delay"), 1000);
             EXPECT_TRUE(pre->property("isRangeViolated").toBool());
             EXPECT_EQ(pre->maximum(), 65534) << "the box's range waits for the next reload";
             t.preset->setValue(outAddr(0, "post-fir-delay"), 534);
             EXPECT_FALSE(pre->property("isRangeViolated").toBool());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConnectorTest *t = this;
        auto fresh = OstTest::builtInPreset(6500, 2);
        fresh->setChildCount(outAddr(0, "eq").parent(), QStringLiteral("eq"), 1);
        // The assignment destroys the previous preset, so the connector still points to a dead one
        // until the next line replaces it. Nothing may use the connector in between.
        t->preset = std::move(fresh);
        t->connector = new UiPresetConnector(t->preset.get());
        // A failed ASSERT inside a case returns only from its lambda, so the clean-up below still
        // runs.
        c.run(*t);
        // Only direct children are listed, because a spin box owns inner widgets that die with it
        // and would otherwise be deleted twice. The widgets must go before the next round, since
        // some state functions hold references to locals of the finished case.
        for (QWidget *w : form.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete w;
    }
}

TEST(ConnectorLimits, SpinBoxRangeIsTruncatedTowardZero)
{
    OstTest::InlinePreset p(kLimitsXml);
    auto *connector = new UiPresetConnector(p.preset.get());
    QSpinBox box;
    QDoubleSpinBox fine;
    connector->bind(&box, TIAddr{"device", "level"});
    connector->bind(&fine, TIAddr{"device", "level"});
    connector->addRangeCheckedBox(&box);
    connector->addRangeCheckedBox(&fine);
    // Truncation takes 0.5 to 0 and 10.9 to 10, where rounding would give 11, above the allowed
    // maximum. The range is in place without a reload.
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 10);
    EXPECT_EQ(fine.minimum(), 0.5);
    EXPECT_EQ(fine.maximum(), 10.9);
    // A converted range is converted and put in order.
    QDoubleSpinBox negated;
    connector->bind(&negated, TIAddr{"device", "level"});
    // Negating turns 0.5 and 10.9 into -0.5 and -10.9, so the converted minimum is the larger one
    // and the two must be swapped. The converters are set before the range is requested, because
    // the range is applied at that call.
    connector->setValueConverters(
        &negated, [](const QVariant &v) { return -v.toDouble(); },
        [](const QVariant &v) { return -v.toDouble(); });
    connector->addRangeCheckedBox(&negated);
    EXPECT_EQ(negated.minimum(), -10.9);
    EXPECT_EQ(negated.maximum(), -0.5);
}

TEST(ConnectorPlainText, TooLongIllegalAndStillRefusedTexts)
{
    OstTest::InlinePreset p(kLimitsXml);
    auto *connector = new UiPresetConnector(p.preset.get());
    const TIAddr name{"device", "name"};
    const TIAddr mode{"device", "mode"};
    QPlainTextEdit nameEdit;
    QPlainTextEdit modeEdit;
    connector->bind(&nameEdit, name);
    connector->bind(&modeEdit, mode);
    connector->reload();
    EXPECT_EQ(nameEdit.toPlainText(), QStringLiteral("Box"));

    // Too long: cut to the maximum with the cursor where it was, and the cut text written.
    QTextCursor cursor = nameEdit.textCursor();
    cursor.setPosition(0);
    nameEdit.setTextCursor(cursor);
    // The insertion makes "123456Box", nine characters against a maximum of eight, so the last one
    // is dropped. The cursor stays at 6, behind the inserted text, although replacing the whole
    // text of a QPlainTextEdit would move it to the start.
    nameEdit.insertPlainText(QStringLiteral("123456"));
    EXPECT_EQ(nameEdit.toPlainText(), QStringLiteral("123456Bo"));
    EXPECT_EQ(nameEdit.textCursor().position(), 6);
    EXPECT_EQ(p.preset->value(name).toString(), QStringLiteral("123456Bo"));

    // Illegal characters become "?" and the corrected text is written.
    nameEdit.setPlainText(QStringLiteral("a\x01z"));
    // The control character \x01 is not allowed in XML 1.0 text. The escape ends before the z,
    // which is not a hex digit.
    EXPECT_EQ(nameEdit.toPlainText(), QStringLiteral("a?z"));
    EXPECT_EQ(p.preset->value(name).toString(), QStringLiteral("a?z"));

    // Outside the value list, also after correction: the text stays, nothing is written, the check ends.
    QSignalSpy changed(&modeEdit, &QPlainTextEdit::textChanged);
    modeEdit.setPlainText(QStringLiteral("Up"));
    EXPECT_EQ(modeEdit.toPlainText(), QStringLiteral("Up"));
    EXPECT_EQ(p.preset->value(mode).toString(), QStringLiteral("Left"));
    // One change comes from setPlainText() and at most one more from the correction. A higher
    // count would mean that the check keeps setting itself off.
    EXPECT_LE(changed.count(), 2);
    // A refused text does not block the binding: the next text from the value list is written as
    // usual.
    modeEdit.setPlainText(QStringLiteral("Right"));
    EXPECT_EQ(p.preset->value(mode).toString(), QStringLiteral("Right"));
}

TEST(ConnectorStates, ShowIfValueStateShowsWidgetsOfPresentValues)
{
    auto preset = OstTest::builtInPreset(6500, 2);
    auto *connector = new UiPresetConnector(preset.get());
    QWidget form;
    auto *present = new QCheckBox(&form);
    auto *absent = new QCheckBox(&form);
    // Disabled beforehand, so the check that it is enabled proves that the state function did it.
    present->setEnabled(false);
    connector->bindWithState(present, outAddr(1, "mute"), showIfValueState);
    connector->bindWithState(absent, outAddr(2, "mute"), showIfValueState);
    // The form is never shown, so isVisible() would be false for both boxes. isHidden() reports
    // only whether a widget was itself hidden.
    EXPECT_FALSE(present->isHidden());
    EXPECT_TRUE(present->isEnabled());
    EXPECT_TRUE(absent->isHidden());
    // A base address moves both.
    connector->setBaseAddress(TIAddr{"device"});
    // With the base in place the widget's address is relative: "device" plus output 0's mute gives
    // outAddr(0, "mute"). setAddress() is static and knows no connector, so the reload has to pick
    // up the new address.
    UiPresetConnector::setAddress(present, TIAddr{"output", 0, "mute"});
    connector->reload();
    EXPECT_EQ(connector->addressOf(present), outAddr(0, "mute"));
    EXPECT_FALSE(present->isHidden());
    EXPECT_TRUE(absent->isHidden());
}

TEST(ConnectorLifetime, ADestroyedWidgetIsForgotten)
{
    auto preset = OstTest::builtInPreset(6500, 2);
    auto *connector = new UiPresetConnector(preset.get());
    auto *box = new QDoubleSpinBox;
    connector->bind(box, outAddr(0, "gain"));
    // The box is registered in three ways, as a bound widget, with a state function and with a
    // range, and its deletion has to clear them all.
    connector->setElementStateFunction(box, showIfValueState);
    connector->addRangeCheckedBox(box);
    delete box;
    // The preset change, the reload and the submit each give the connector an occasion to touch
    // the box, so a pointer left behind in any of them would reach a deleted widget.
    preset->setValue(outAddr(0, "gain"), -1.0);
    connector->reload();
    connector->submitPending();
    EXPECT_TRUE(connector->dependentWidgets(outAddr(0, "gain")).isEmpty());
}

TEST(ConnectorLimits, BoxFromItemTakesTheTypesLimitsThenTheValue)
{
    OstTest::InlinePreset p(kLimitsXml);
    p.preset->setValue(TIAddr{"device", "level"}, 10.5);
    QDoubleSpinBox box;
    // The range ends below the stored 10.5. If the value were set before the limits, the box would
    // clamp it to 5 and keep that after the range had grown.
    box.setRange(0, 5);
    ASSERT_EQ(p.preset->value(TIAddr{"device", "level"}).toDouble(), 10.5);
    setBoxFromItem(p.preset->item(TIAddr{"device", "level"}), &box);
    EXPECT_EQ(box.minimum(), 0.5);
    EXPECT_EQ(box.maximum(), 10.9);
    EXPECT_EQ(box.value(), 10.5);
}
