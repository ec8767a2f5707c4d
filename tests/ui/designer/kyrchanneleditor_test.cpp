// The hardware-output routing of a Kyr amplifier preset: the physical outputs listed, index and output number,
// phase inversion at once, and the rows of missing hardware outputs hidden.

#include "ui/designer/kyrchanneleditor.h"

#include "core/preset/dpreset.h"
#include "tests/ui/editing/editingfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

QStringList routingItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Builds the address of one setting of a hardware output. The number counts from zero, so 0
// belongs to the row labelled HWOut 1.
TIAddr hardwareOutput(int i, const char *tag)
{
    return TIAddr{"device", "hardwareoutput", i}.child(QString::fromLatin1(tag));
}

} // namespace

TEST(KyrChannelEditor, RoutesPhysicalOutputsAndHidesMissingHardwareOutputs)
{
    auto preset = OstTest::builtInPreset(6500, 4);
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("hardwareoutput"), 4);
    ASSERT_EQ(preset->childCount(TIAddr{"device"}, QStringLiteral("hardwareoutput")), 4);
    // Outputs 1 and 4 virtual: two physical ones are left.
    ASSERT_TRUE(preset->setValue(TIAddr{"device", "output", 0, "virtual"}, true));
    ASSERT_TRUE(preset->setValue(TIAddr{"device", "output", 3, "virtual"}, true));
    // The stored value is the zero-based routed output and box entry 0 is Off, so the box index is
    // the value plus one: 0 here must show as index 1, "Out 1".
    ASSERT_TRUE(preset->setValue(hardwareOutput(1, "output-map"), 0));

    KyrChannelEditor editor;
    // Without a preset there is nothing to route, so the box starts empty.
    EXPECT_EQ(editor.routingBoxes().at(0)->count(), 0);
    editor.setPreset(preset.get());
    for (int i = 0; i < KyrChannelEditor::hardwareOutputCount; ++i) {
        SCOPED_TRACE(i);
        const bool present = i < 4;
        EXPECT_EQ(editor.routingBoxes().at(i)->objectName(), QStringLiteral("chBox_%1").arg(i + 1));
        EXPECT_EQ(editor.labels().at(i)->text(), QStringLiteral("→ HWOut %1").arg(i + 1));
        // Entries are numbered among the physical outputs only: outputs 2 and 3 of the device
        // appear as Out 1 and Out 2. Hidden rows get the same list.
        EXPECT_EQ(routingItems(editor.routingBoxes().at(i)), (QStringList{"Off", "Out 1", "Out 2"}));
        EXPECT_EQ(editor.routingBoxes().at(i)->isHidden(), !present);
        EXPECT_EQ(editor.phaseButtons().at(i)->isHidden(), !present);
        EXPECT_EQ(editor.labels().at(i)->isHidden(), !present);
    }
    EXPECT_EQ(editor.routingBoxes().at(1)->currentIndex(), 1);

    // The reverse mapping: Off writes -1 and index 2 writes 1. Each is read back at once, with no
    // separate apply step.
    editor.routingBoxes().at(0)->setCurrentIndex(0);
    EXPECT_EQ(preset->value(hardwareOutput(0, "output-map")).toInt(), -1);
    editor.routingBoxes().at(0)->setCurrentIndex(2);
    EXPECT_EQ(preset->value(hardwareOutput(0, "output-map")).toInt(), 1);
    editor.phaseButtons().at(2)->click();
    EXPECT_TRUE(preset->value(hardwareOutput(2, "phase-inversion")).toBool());

    // A further physical output appears in every box.
    ASSERT_TRUE(preset->setValue(TIAddr{"device", "output", 3, "virtual"}, false));
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 4);
    // The preset was changed behind the editor, so the lists are rebuilt explicitly before they
    // are compared.
    editor.refill();
    EXPECT_EQ(routingItems(editor.routingBoxes().at(3)), (QStringList{"Off", "Out 1", "Out 2", "Out 3"}));
}

