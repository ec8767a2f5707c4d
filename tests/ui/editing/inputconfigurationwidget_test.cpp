// The inputs tab: gain and fallback rows by the inputs the context offers, the "From Input" choices and their
// texts, and the outputs it keeps shown.

#include "ui/editing/inputconfigurationwidget.h"

#include "core/preset/dpreset.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"
#include "tests/ui/editing/tabsfixture.h"
#include "ui/kit/cautiouswidgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// The tab reads its inputs and device type from the context attached to the preset. Tests change
// the context or the preset and look at the widgets, so the context must be the same object the
// preset holds.
class InputsTab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preset = OstTest::builtInPreset(6500, 3);
        context = std::make_shared<OstTest::TabsContext>();
        context->set(TIAddr{"context", "device-type-id"}, 136);
        context->setAvailableInputs({0, 3, 7, 10, 12});
        preset->setContext(context);
        // The manager gets a plain pointer; the fixture keeps ownership of the preset.
        manager.working = preset.get();
    }
    std::unique_ptr<InputConfigurationWidget> makeTab()
    {
        // The tab is built and initialized in one go, after the test has prepared the preset. It
        // works on the fixture's manager and must be gone before the fixture is.
        auto tab = std::make_unique<InputConfigurationWidget>(&manager);
        tab->initialize();
        return tab;
    }
    // A missing child is reported by its object name, so a renamed widget can be found from the
    // test output.
    template<class T> static T *child(const QObject *parent, const char *name)
    {
        T *found = parent->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static QStringList texts(const QComboBox *combo)
    {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i)
            list << combo->itemText(i);
        return list;
    }

    // Members are destroyed in reverse order, so the preset outlives the manager that points to
    // it.
    std::unique_ptr<Ost::DPreset> preset;
    std::shared_ptr<OstTest::TabsContext> context;
    OstTest::FakePresetManager manager;
};

} // namespace

// One tab goes through all the cases, so the rows must follow a context that changes while the tab
// exists. The tab is never shown, and isVisible() would be false for everything; isHidden() tells
// what the tab itself has hidden.
TEST_F(InputsTab, RowsFollowTheAvailableInputs)
{
    auto tab = makeTab();
    EXPECT_EQ(tab->tabTitle(), QStringLiteral("Inputs"));
    struct Case
    {
        const char *name;
        QList<int> available;
        // The fallback group needs at least one of AES and Dante, the fallback to AES needs both:
        // inputs 0, 3, 7 show the group without the AES box, and adding 10 brings the box.
        bool aes, dante, fallbacks, aesFallback;
    } cases[] = {
        {"analog only", {0, 3, 4}, false, false, false, false},
        {"AES without Dante", {0, 3, 7}, true, false, true, false},
        {"Dante without AES", {0, 3, 10}, false, true, true, false},
        {"both", {0, 3, 7, 10}, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        context->setAvailableInputs(c.available);
        EXPECT_EQ(!child<QWidget>(tab.get(), "aesGainBox")->isHidden(), c.aes);
        EXPECT_EQ(!child<QLabel>(tab.get(), "aesGainLabel")->isHidden(), c.aes);
        EXPECT_EQ(!child<QWidget>(tab.get(), "danteGainBox")->isHidden(), c.dante);
        EXPECT_EQ(!child<QLabel>(tab.get(), "danteGainLabel")->isHidden(), c.dante);
        auto *fallbacks = child<QGroupBox>(tab.get(), "fallbacksGroup");
        EXPECT_EQ(!fallbacks->isHidden(), c.fallbacks);
        EXPECT_FALSE(fallbacks->isCheckable());
        EXPECT_EQ(!child<QCheckBox>(tab.get(), "fallbackToAesBox")->isHidden(), c.aesFallback);
        EXPECT_EQ(!child<QLabel>(tab.get(), "fallbackToAesLabel")->isHidden(), c.aesFallback);
        // True even when the whole group is hidden, as isHidden() does not take the parent's state
        // into account.
        EXPECT_FALSE(child<QCheckBox>(tab.get(), "fallbackToAnalogBox")->isHidden());
        // The choices follow the list too.
        EXPECT_EQ(tab->inputCombos().at(0)->count(), c.available.size());
        EXPECT_TRUE(tab->inputCombos().at(0)->isEnabled());
    }

    // With a single input there is nothing to choose, so the boxes are disabled.
    context->setAvailableInputs({3});
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(tab->inputCombos().at(n)->isEnabled()) << n;
}

TEST_F(InputsTab, ChoiceTextsAndTheBoundType)
{
    context->setAvailableInputs({0, 3, 12, 13});
    // Set before the tab exists, so the box must pick up the stored type on initialization.
    preset->setValue(OstTest::outAddr(1, "inputtype"), 12);
    auto tab = makeTab();
    EXPECT_EQ(texts(tab->inputCombos().at(1)),
              QStringList({"Device Setting 1", "Fixed to Analog 1", "Fixed to Dante 3", "Fixed to Dante 4"}));
    // The box carries the input type as its data: type 12 sits at index 2. Choosing index 1
    // therefore writes type 3 to the preset, not 1.
    EXPECT_EQ(tab->inputCombos().at(1)->currentData().toInt(), 12);
    tab->inputCombos().at(1)->setCurrentIndex(1);
    EXPECT_EQ(preset->value(OstTest::outAddr(1, "inputtype")).toInt(), 3);

    struct Case
    {
        // The 48kHz note depends on both numbers: type 12 has it on device type 152 but not on
        // 136, and on 152 type 10 goes without. Types 10, 15 and 19 are not among the offered
        // inputs, so the text does not depend on that list.
        int deviceType, inputType;
        const char *text;
    } cases[] = {
        {152, 12, "Fixed to Dante 3 (only 48kHz)"},
        {145, 15, "Fixed to Dante 3+4 (only 48kHz)"},
        {155, 13, "Fixed to Dante 4 (only 48kHz)"},
        {152, 10, "Fixed to Dante 1"},
        {136, 12, "Fixed to Dante 3"},
        {152, 0, "Device Setting 1"},
        {152, 19, "Device Setting 3+4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        context->set(TIAddr{"context", "device-type-id"}, c.deviceType);
        EXPECT_EQ(tab->inputTypeText(c.inputType), QLatin1String(c.text));
    }
}

// Neither an output whose input type makes outputInputType() true nor a virtual output may lose
// its page. The asserts make sure that both kinds are really present, or the loop would prove
// nothing.
TEST_F(InputsTab, OutputsWithoutInputAndVirtualOutputsStayShown)
{
    context->setAvailableInputs({0, 3, 16});
    preset->setValue(OstTest::outAddr(1, "inputtype"), 16);
    ASSERT_TRUE(Tav::outputInputType(*preset, 1));
    Tav::appendVirtualOutput(*preset);
    // Counted after the virtual output was appended, so the last index is that output.
    const int outputs = Tav::outputCount(*preset);
    ASSERT_FALSE(Tav::isPhysicalOutput(*preset, outputs - 1));
    auto tab = makeTab();
    for (int n = 0; n < outputs; ++n)
        EXPECT_FALSE(tab->pages().at(n)->isHidden()) << n;
}
