// The "Preset Status" panel on a real working project: meter styles and texts by use, the meters shown per
// preset type and context device type, and the violation table.

#include "ui/designer/resourceoverviewwidget.h"

#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "tests/ui/editing/projectfixture.h"
#include "ui/kit/uiconstants.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// Checks the widget at two levels. Two plain tests feed tables of inputs to the static functions
// setMeter and buildStatusText and compare the exact results. The fixture tests go through open(),
// which adds a preset, makes it the working one and only then builds the widget on the manager,
// and they read the meters and the status label back from it. Both the widget and the working
// preset belong to that order: a changed working preset is followed by a new widget, while edits
// inside it must reach the existing one.
class ResourceOverview : public OstTest::ProjectTest
{
protected:
    void open(int presetTypeId)
    {
        // Tests call this once per case, so the widget of the previous case has to go before the
        // preset rows and the working preset change under it.
        widget.reset();
        addPreset(QStringLiteral("p"), presetTypeId);
        takeWorking(manager.presets->rowCount() - 1);
        widget = std::make_unique<ResourceOverviewWidget>(&manager);
    }
    void TearDown() override
    {
        // The widget was built on a pointer to the fixture's manager, so it is destroyed before
        // the base class takes its own state down.
        widget.reset();
        OstTest::ProjectTest::TearDown();
    }
    std::unique_ptr<ResourceOverviewWidget> widget;
};

const TIAddr contextType{"context", "device-type-id"};

} // namespace

TEST(ResourceOverviewMeter, StyleValueAndTextByUse)
{
    enum Style { Normal, High, Over };
    struct Row
    {
        int used, available;
        Style style;
        int maximum, value;
        const char *text;
    };
    // The high style starts at 90 of 100 and still holds at 100 of 100; only use above the
    // available count is over. The bar is then capped: 101 of 100 keeps the value 100 while the
    // text tells the real number. An available count of 2147483647, the largest 32-bit int, drops
    // the limit from the text, but one less still prints it.
    const Row rows[] = {
        {89, 100, Normal, 100, 89, "89 / 100"},
        {90, 100, High, 100, 90, "90 / 100"},
        {100, 100, High, 100, 100, "100 / 100"},
        {101, 100, Over, 100, 100, "101 / 100"},
        {5, 2147483646, Normal, 2147483646, 5, "5 / 2147483646"},
        {5, 2147483647, Normal, 2147483647, 5, "5"},
        // Nothing available: never a busy bar, and any use is over.
        {0, 0, Normal, 1, 0, "0 / 0"},
        {3, 0, Over, 1, 1, "3 / 0"},
    };
    // Indexed by Style, so the order here has to match the enum.
    const QString styles[] = {OstGui::resourceUsageStyleNormal(), OstGui::resourceUsageStyleHigh(),
                              OstGui::resourceUsageStyleOver()};
    for (const Row &r : rows) {
        QProgressBar meter;
        ResourceOverviewWidget::setMeter(&meter, r.used, r.available);
        SCOPED_TRACE(r.text);
        EXPECT_EQ(meter.styleSheet(), styles[r.style]);
        EXPECT_EQ(meter.maximum(), r.maximum);
        EXPECT_EQ(meter.value(), r.value);
        EXPECT_EQ(meter.format(), QString::fromLatin1(r.text));
    }
}

TEST(ResourceOverviewStatus, MessagesByKindAndTag)
{
    const QString row = QStringLiteral("<tr><td><img src=\"://resources/warning_16x14.png\"/></td><td>%1</td></tr>");
    const auto report = [](int kind, QList<TIAddr> addresses) { return Ost::PresetErrorReport{kind, addresses}; };
    const TIAddr gain{"device", "output", 1, "extgain"};
    struct Case
    {
        Ost::PresetErrorReport report;
        QString message;
    };
    // Indices in an address count from 0 and those in the messages from 1, so output 2 reads "Out
    // 3". The first kind 1 rows get their own wording by tag; the same kind with other addresses
    // falls back to the code followed by the full paths, joined by a colon. Without addresses the
    // text ends after the code.
    const Case cases[] = {
        {report(1, {TIAddr{"device", "speaker-meta", "speaker-component-id"}}), "Illegal Component ID"},
        {report(1, {TIAddr{"device", "speaker-meta", "product-line-id"}}), "Illegal Product Line ID"},
        {report(1, {TIAddr{"device", "speaker-meta", "preset-id"}}), "Illegal Preset ID"},
        {report(1, {TIAddr{"device", "output", 2, "fir-latency"}}), "Inconsistent latency value on Out 3"},
        {report(1, {gain, TIAddr{"device", "name"}}),
         "Preset Error Code 1: /device[0]/output[1]/extgain[0]: /device[0]/name[0]"},
        {report(3, {TIAddr{"device", "output", 3, "target-delay"}}), "\"Target Latency\" (Out 4) is out of range."},
        {report(3, {gain}), "/device[0]/output[1]/extgain[0] out of recommended range."},
        {report(0, {gain}), "Preset Error Code 0: /device[0]/output[1]/extgain[0]"},
        {report(7, {}), "Preset Error Code 7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResourceOverviewWidget::buildStatusText({c.report}, false).toStdString(),
                  ("<table>" + row.arg(c.message) + "</table>").toStdString());

    // The duplicate message comes as a further row after the reports.
    EXPECT_EQ(ResourceOverviewWidget::buildStatusText({cases[0].report}, true),
              "<table>" + row.arg("Illegal Component ID") + row.arg("Duplicate IDs") + "</table>");
    EXPECT_EQ(ResourceOverviewWidget::buildStatusText({}, true), "<table>" + row.arg("Duplicate IDs") + "</table>");
    EXPECT_EQ(ResourceOverviewWidget::buildStatusText({}, false),
              QStringLiteral("<h3 align=center>No range violations</h3>"));
}

TEST_F(ResourceOverview, MetersShownByPresetTypeAndDeviceType)
{
    struct Case
    {
        int presetType;
        int deviceType; // -1: the preset has no context to set
        bool delayMem, biquads, inputs;
    };
    // Type 6500 appears with several device types because only its inputs meter depends on them
    // here.
    const Case cases[] = {
        {2000, -1, false, false, true},
        {4000, -1, false, true, true},
        {6500, 0, true, true, true},
        {6500, 141, true, true, false},
        {6500, 176, true, true, false},
        {6500, 72, true, true, false},
        {6500, 175, true, true, true},
    };
    for (const Case &c : cases) {
        // Both numbers in one trace value: 6500 with 141 gives 6500141, and 4000 with -1 gives
        // 3999999.
        SCOPED_TRACE(c.presetType * 1000 + c.deviceType);
        open(c.presetType);
        // The project's device type reaches the preset as a change of its context, after construction: the
        // change alone re-evaluates the meters.
        if (c.deviceType >= 0) {
            database->setDeviceTypeId(c.deviceType);
            // Without this check a device type that never arrived would look like a wrong meter.
            ASSERT_EQ(working->value(contextType).toInt(), c.deviceType);
        }
        // The widget is never shown, so isVisible() would be false for each meter; isHidden()
        // still tells which ones were hidden on purpose.
        EXPECT_FALSE(widget->firTapsMeter()->isHidden());
        EXPECT_EQ(!widget->delayMemMeter()->isHidden(), c.delayMem);
        EXPECT_EQ(!widget->biquadsMeter()->isHidden(), c.biquads);
        EXPECT_EQ(!widget->inputsMeter()->isHidden(), c.inputs);
    }
}

TEST_F(ResourceOverview, ReportsDuplicateIdsAgainstTheOtherRowsOnly)
{
    // The working preset has its own row in the table by now, so the missing message shows that it
    // is not taken for its own duplicate.
    open(4000);
    EXPECT_FALSE(widget->statusLabel()->text().contains("Duplicate IDs")) << widget->statusLabel()->text().toStdString();
    // A second row with the same identity.
    addPreset(QStringLiteral("twin"), 4000);
    takeWorking(0);
    widget = std::make_unique<ResourceOverviewWidget>(&manager);
    EXPECT_TRUE(widget->statusLabel()->text().contains("Duplicate IDs")) << widget->statusLabel()->text().toStdString();
    // An edit of the working preset recomputes.
    ASSERT_TRUE(working->setValue(TIAddr{"device", "speaker-meta", "preset-id"}, QStringLiteral("other")));
    EXPECT_FALSE(widget->statusLabel()->text().contains("Duplicate IDs")) << widget->statusLabel()->text().toStdString();
    // Ties the label to the static function: the same reports, collected from the working preset,
    // must give the same text.
    EXPECT_EQ(widget->statusLabel()->text(),
              ResourceOverviewWidget::buildStatusText(working->collectFromDescription(), false));
}
