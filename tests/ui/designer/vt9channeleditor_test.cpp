// The VT9 channel editor on a real preset, and its export box on a real project.

#include "ui/designer/presetmanager.h"
#include "ui/designer/vt9channeleditor.h"

#include "core/preset/dpreset.h"
#include "logic/persistence/projectsettings.h"
#include "tests/ui/designer/fakesimulation.h"
#include "tests/ui/editing/editingfixture.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// Reads the entries in index order, so comparing the result with a QStringList checks order and
// count as well as text.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// n counts from 0, as does the output index stored there; the value -1 stands for "Default".
TIAddr outputMap(int n)
{
    return TIAddr{"device", "output-map", n};
}

} // namespace

TEST(Vt9ChannelEditor, ListsTheOutputsAndMapsIndexToOutputNumber)
{
    auto preset = OstTest::builtInPreset(2000, 2);
    ASSERT_EQ(preset->childCount(TIAddr{"device"}, QStringLiteral("output-map")), 4);
    // Channel box 1 gets output 1 and the others output 0, so the two expected indexes below
    // differ and a mix-up of boxes shows.
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(preset->setValue(outputMap(n), n == 1 ? 1 : 0));
    Vt9ChannelEditor editor(preset.get());
    const QList<QComboBox *> &boxes = editor.channelBoxes();
    ASSERT_EQ(boxes.size(), 4);
    // Building the editor creates the boxes but leaves them empty; the entries come with the first
    // refill().
    EXPECT_EQ(boxes.at(0)->count(), 0);
    editor.refill();
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(boxes.at(n)->objectName(), QStringLiteral("ch%1Box").arg(n + 1));
        // "Default" takes index 0, so output n sits at index n + 1: the preset's two outputs fill
        // indexes 1 and 2.
        EXPECT_EQ(itemsOf(boxes.at(n)), (QStringList{"Default", "Out 1", "Out 2"}));
    }
    // Stored output 1 gives index 1 + 1 = 2; stored output 0 gives index 1 in the next check.
    EXPECT_EQ(boxes.at(1)->currentIndex(), 2);
    EXPECT_EQ(boxes.at(2)->currentIndex(), 1);

    // The box stands at index 1, and a QComboBox signals only a changed index. Going to 0 first
    // makes the later step back to 1 a real change that has to write 0.
    boxes.at(2)->setCurrentIndex(0);
    EXPECT_EQ(preset->value(outputMap(2)).toInt(), -1);
    boxes.at(2)->setCurrentIndex(1);
    EXPECT_EQ(preset->value(outputMap(2)).toInt(), 0);

    // A preset load refills from the new state.
    ASSERT_TRUE(preset->setValue(outputMap(3), -1));
    // No refill() is called here: the editor follows the preset's own change, and the box moves
    // from index 1 (value 0) to index 0 (value -1).
    EXPECT_EQ(boxes.at(3)->currentIndex(), 0);
    // A changed output count has to rebuild the entry lists too, not just the selection.
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 3);
    EXPECT_EQ(itemsOf(boxes.at(0)), (QStringList{"Default", "Out 1", "Out 2", "Out 3"}));
}

namespace {

// Puts the export box on top of a real PresetManager and project database, with simulation and
// dialogs faked. The simulation decides when a save can finish, and the dialogs record what the
// user would have been asked or told.
class Vt9ExportBox : public OstTest::ProjectTest
{
protected:
    void SetUp() override
    {
        OstTest::ProjectTest::SetUp();
        ASSERT_TRUE(config.isValid());
        // setPath() does not affect QSettings objects that already exist, so it comes before the
        // first one is built. On platforms where it has no effect on the native format, the
        // removal of the key below still gives the tests an empty start.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        QSettings().remove(QLatin1String(ExportVt9GroupBox::exportPathKey));
        addPreset(QStringLiteral("vt9"), 2000, 2);
        database->setDeviceTypeId(72);
        // The deleter does nothing because the fixture's database member keeps ownership. The
        // shared pointer therefore must not be used after the base class has torn the database
        // down.
        shared = std::shared_ptr<Tav::DbManager>(database.get(), [](Tav::DbManager *) {});
        presets = std::make_unique<PresetManager>(
            &OstTest::builtInRepository(), shared, nullptr, 16, nullptr,
            [this](Ost::DPreset *preset, Tav::MeasurementListModel *list, QObject *parent) {
                // Keeps a plain pointer to the simulation created last, so that a test can hold it
                // back or finish it.
                sim = new OstTest::FakeSimulation(preset, list, parent);
                return sim;
            });
        // A null list with row 0 picks the preset added above; a non-null list, as in the last
        // test, means a preset from elsewhere.
        presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
        // With all four channels on "Default" no output needs a FIR, so an export succeeds until a
        // test maps a channel.
        for (int n = 0; n < 4; ++n)
            presets->workingPreset()->setValue(outputMap(n), -1);
        // The mapping edits are saved before the box exists, so a test starts with a working
        // preset that has no pending change.
        presets->waitUntilWorkingPresetSaved();
        box = std::make_unique<ExportVt9GroupBox>(presets.get());
    }
    // Goes from user to used: the box works on the manager, the manager on the database pointer,
    // and the base class ends the database. Another order would leave one of them with a dangling
    // pointer.
    void TearDown() override
    {
        box.reset();
        presets.reset();
        shared.reset();
        OstTest::ProjectTest::TearDown();
    }
    QString target(const char *name) const { return out.filePath(QString::fromLatin1(name)); }

    QTemporaryDir config;
    QTemporaryDir out;
    // Without a queued entry in saveAnswers a save question counts as cancelled.
    OstTest::FakeDialogs dialogs;
    std::shared_ptr<Tav::DbManager> shared;
    std::unique_ptr<PresetManager> presets;
    OstTest::FakeSimulation *sim = nullptr;
    std::unique_ptr<ExportVt9GroupBox> box;
};

} // namespace

TEST_F(Vt9ExportBox, AsksForTheFileStoresThePathAndWritesAfterPendingChanges)
{
    // Cancelled: nothing stored.
    box->plainExportButton()->click();
    // A recorded request holds the title at 0, the start path at 1 and the filter at 2.
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_EQ(dialogs.saveRequests.at(0).at(0), QStringLiteral("Export vt9 XML..."));
    EXPECT_EQ(dialogs.saveRequests.at(0).at(2), QStringLiteral("VT9 FIR XML (*.xml)"));
    EXPECT_FALSE(QSettings().contains(QLatin1String(ExportVt9GroupBox::exportPathKey)));

    // A pending edit is stored first; the file comes from the stored row.
    sim->complete = false;
    // As the simulation is told not to complete, this edit stays unsaved until finish() is called,
    // which opens a window for checking that the export waits.
    presets->workingPreset()->setValue(TIAddr{"device", "output", 1, "extgain"}, 3.0);
    ASSERT_TRUE(presets->isWorkingPresetDirty());
    // The name has no suffix, so ".xml" has to be added both to the stored path and to the file
    // written.
    dialogs.saveAnswers.append({target("plain"), QStringLiteral("VT9 FIR XML (*.xml)")});
    box->plainExportButton()->click();
    // The path is stored as soon as the question is answered, while the file itself still waits
    // for the save.
    EXPECT_EQ(QSettings().value(QLatin1String(ExportVt9GroupBox::exportPathKey)).toString(),
              target("plain.xml"));
    EXPECT_FALSE(QFile::exists(target("plain.xml")));
    // Finishing the simulation lets the save go through, and the waiting export follows it.
    sim->finish();
    presets->waitUntilWorkingPresetSaved();
    QFile file(target("plain.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray plain = file.readAll();
    EXPECT_TRUE(plain.contains("vt9-firdata"));
    // Written, and the user is told where.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.at(0).icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("VT9 FIR Exported"));
    EXPECT_EQ(dialogs.boxes.at(0).text,
              QStringLiteral("The VT9 FIR data was written to \"%1\".").arg(target("plain.xml")));

    // The next question starts at the stored path; a name with a dot is kept, and enciphered.
    dialogs.saveAnswers.append({target("ciphered.dat"), QStringLiteral("VT9 FIR XML (*.xml)")});
    // Nothing is pending now, so the file can be read right after the click without another wait.
    box->exportButton()->click();
    EXPECT_EQ(dialogs.saveRequests.last().at(1), target("plain.xml"));
    QFile ciphered(target("ciphered.dat"));
    ASSERT_TRUE(ciphered.open(QIODevice::ReadOnly));
    // The readable root tag is the mark of the plain form; its absence shows that this button
    // enciphers.
    EXPECT_FALSE(ciphered.readAll().contains("vt9-firdata"));
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes.at(1).text,
              QStringLiteral("The VT9 FIR data was written to \"%1\".").arg(target("ciphered.dat")));
}

TEST_F(Vt9ExportBox, ShowsARefusedExport)
{
    // Channel 1 on Out 1, whose FIR is off and computed nowhere.
    box->channelEditor()->refill();
    // Index 1 is "Out 1", stored as output 0, as the next check confirms.
    box->channelEditor()->channelBoxes().at(0)->setCurrentIndex(1);
    ASSERT_EQ(presets->workingPreset()->value(outputMap(0)).toInt(), 0);
    dialogs.saveAnswers.append({target("refused.xml"), QString()});
    box->plainExportButton()->click();
    // The new mapping is itself a pending edit, so the export's outcome is checked after the save.
    presets->waitUntilWorkingPresetSaved();
    EXPECT_FALSE(QFile::exists(target("refused.xml")));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("VT9 Export Failed"));
    // The writer's reason reaches the user word for word, with the output counted from 1.
    EXPECT_EQ(dialogs.boxes.at(0).text.toStdString(),
              "No computed FIR for Out 1. Its FIR is off: switch on the FIR of Out 1 in the Crossover tab, wait "
              "until it is computed, then export again.");
}

TEST_F(Vt9ExportBox, ExportsNothingForAPresetOfAnotherList)
{
    // Serves purely as an address that differs from the project's own list.
    QObject elsewhere;
    presets->setWorkingPresetAddr(Kyr::PresetAddr{&elsewhere, 0}, true);
    dialogs.saveAnswers.append({target("foreign.xml"), QString()});
    box->plainExportButton()->click();
    presets->waitUntilWorkingPresetSaved();
    // The question is asked and its answer stored before the export finds nothing to write, so the
    // path changes although no file appears.
    EXPECT_EQ(QSettings().value(QLatin1String(ExportVt9GroupBox::exportPathKey)).toString(),
              target("foreign.xml"));
    EXPECT_FALSE(QFile::exists(target("foreign.xml")));
    // Neither the success box nor the failure box is shown in this case.
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}
