// The project column's panel on a real preset manager: bridging entries and their question, vendor and model
// fields, hardware version, adding, deleting and the model-id timer, read back with sqlite3.

#include "ui/designer/kyrpresetlistview.h"
#include "ui/designer/presetimportdialog.h"
#include "ui/designer/presetoverviewwidget.h"
#include "ui/designer/projectmanagementui.h"

#include "core/preset/dpreset.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/presetutils.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/ui/designer/designerfixture.h"
#include "ui/kit/uiconstants.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Runs the project column's panel against a real preset manager, real project settings and a
// project database. The tests act on the panel's child widgets, found by object name, or emit the
// signals of its list. They then compare three places: the widgets, the manager's list and working
// preset, and the file as sqlite3 reads it. Answers for message boxes and file dialogs are queued
// in the fake dialogs before the action that opens them, because the question runs inside that
// action. The panel uses the manager, settings, vendor names and project UI by pointer, so these
// are ready before it is built and outlive it.
class PresetOverview : public OstTest::DesignerTest
{
protected:
    void SetUp() override
    {
        DesignerTest::SetUp();
        vendors.names = {{1, "Generic One"}, {3, "Three Corp"}};
        makeManager();
        ui = std::make_unique<ProjectManagementUI>(presets.get(), &window);
        widget = std::make_unique<PresetOverviewWidget>(presets.get(), database->projectSettings(), &vendors,
                                                        ui.get());
        widget->show();
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // panel that was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    }
    void TearDown() override
    {
        // The panel goes first because it was given a raw pointer to the project UI. Both go
        // before the base fixture takes down what they were built on.
        widget.reset();
        ui.reset();
        DesignerTest::TearDown();
    }
    template<class T> T *child(const char *name) const
    {
        // A wrong object name is recorded as a failure and null is returned. The fatal form cannot
        // be used in a function that returns a value.
        T *w = widget->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Visibility is taken relative to the panel, so a widget inside a hidden container counts as
    // hidden too, whatever the state of the window around the panel.
    bool shown(const char *name) const { return child<QWidget>(name)->isVisibleTo(widget.get()); }
    // The argument is pasted into the SELECT, so it may be any SQL expression: vendor_id || ':' ||
    // model_id reads two columns at once, as in "1:65535". The value comes from the file and not
    // from the settings object, so it proves that the write was stored.
    QString setting(const char *column) const
    {
        return OstTest::sqliteShell(file, QStringLiteral("SELECT %1 FROM project_settings;").arg(column));
    }
    KyrPresetListView *list() const { return child<KyrPresetListView>("presetList"); }
    int currentRow() const { return list()->currentIndex().row(); }
    // The name editor that "New" opened, committed with the text.
    void commitName(const QString &text)
    {
        // The open editor is a child of the view. The search takes the first line edit it finds,
        // so an earlier editor must be gone by now.
        auto *editor = list()->findChild<QLineEdit *>();
        ASSERT_TRUE(editor);
        editor->setText(text);
        // The spy has to exist before the key press, or a commit could be missed and the wait
        // would run out.
        QSignalSpy committed(list()->itemDelegate(), &QAbstractItemDelegate::commitData);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits on its next turn of the event loop.
        ASSERT_TRUE(committed.wait());
        // Closed editors are deleted later, through a posted event. Delivering it here keeps the
        // next search from finding the old editor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget window;
    std::unique_ptr<ProjectManagementUI> ui;
    std::unique_ptr<PresetOverviewWidget> widget;
};

} // namespace

// One panel goes through all the device types in turn, so entries left over from the previous type
// would show up as a mismatch.
TEST_F(PresetOverview, BridgingEntriesFollowTheDeviceType)
{
    using Entries = QList<QPair<QString, int>>;
    struct Case
    {
        int type;
        bool shown;
        Entries entries;
    };
    // The number beside each text is the bridging mode kept as item data, and it need not equal
    // the row. For type 137 the first row carries mode 2 and mode 0 comes second.
    const Case cases[] = {
        {132, true, {{"Single Ended", 0}, {"Bridge Tied Load 2(+)+3(-)", 1}}},
        {136,
         true,
         {{"All Outputs SE", 0},
          {"1(+)+2(-) BTL, 3+4 SE", 1},
          {"1+2 SE, 3(+)+4(-) BTL", 2},
          {"1(+)+2(-) BTL, 3(+)+4(-) BTL", 3}}},
        {137,
         true,
         {{QStringLiteral("%1 Routing").arg(Tav::deviceTypeName(137)), 2},
          {"Single Ended", 0},
          {"Bridge Tied Load 2(+)+3(-)", 1}}},
        {143, true, {{"Single Ended", 0}, {"Bridge Tied Load 3(+)+4(-)", 1}}},
        {128, true, {{"Single Ended", 0}, {"Bridge Tied Load 1(+)+2(-)", 1}}},
        {141, false, {}},
    };
    auto *box = child<QComboBox>("bridgingModeBox");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        presets->switchDeviceTypeId(c.type);
        EXPECT_EQ(shown("bridgingModeBox"), c.shown);
        // For a type without bridging modes only the hidden state counts; what the box still holds
        // is not checked.
        if (!c.shown)
            continue;
        Entries entries;
        for (int i = 0; i < box->count(); ++i)
            entries << qMakePair(box->itemText(i), box->itemData(i).toInt());
        EXPECT_EQ(entries, c.entries);
        // The default is found by its mode, not by its row: for type 137 findData(0) gives row 1.
        EXPECT_EQ(box->currentIndex(), box->findData(0));
    }
    // Filling the box again for another type changes its index too, but that is not a user's
    // choice and must not raise the conversion question.
    EXPECT_TRUE(dialogs.boxTexts.isEmpty());
}

// Takes the question through its three answers: cancel, convert, and start a new project, the last
// once with a failing database and once with a working one.
TEST_F(PresetOverview, BridgingChangeAsksAndCancelRestores)
{
    presets->switchDeviceTypeId(132);
    auto *box = child<QComboBox>("bridgingModeBox");
    dialogs.clicks = QStringList{"Cancel"};
    // The question is asked and answered before this call returns, so the result can be checked
    // straight away.
    box->setCurrentIndex(1);
    ASSERT_EQ(dialogs.boxTexts.size(), 1);
    EXPECT_EQ(dialogs.boxTexts[0].first, QStringLiteral("Changing Device Configuration"));
    EXPECT_EQ(
        dialogs.boxTexts[0].second,
        QStringLiteral("Should I convert the presets in the current project to the new bridging mode?"));
    EXPECT_EQ(box->currentIndex(), 0);
    // Setting the box back to the old mode is an index change as well. The count must stay at one,
    // or cancelling would ask again.
    EXPECT_EQ(dialogs.boxTexts.size(), 1);

    dialogs.clicks = QStringList{"Convert to New Configuration"};
    box->setCurrentIndex(1);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_TRUE(setting("json_extract(device_configuration, '$.bridging_mode')") == QLatin1String("1"));

    // A new project that cannot be emptied: the project keeps its presets unconverted, its mode and its
    // changes.
    presets->addUnnamedPreset();
    // Marking the project changed brings up the second question, about unsaved changes, which the
    // queued Discard answers.
    ui->smudgeProject();
    // The trigger aborts any DELETE on the presets table with an error, so emptying the project
    // fails although the user agreed to it.
    sqlite("CREATE TRIGGER refuse BEFORE DELETE ON presets BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    dialogs.clicks = QStringList{"Start a New Project"};
    dialogs.buttons = {QMessageBox::Discard};
    box->setCurrentIndex(0);
    EXPECT_TRUE(setting("json_extract(device_configuration, '$.bridging_mode')") == QLatin1String("1"));
    // The first preset and the one added above are both still there.
    EXPECT_EQ(presets->presetCount(), 2);
    EXPECT_TRUE(ui->isDirty());
    // The user picked mode 0, but the stored mode is still 1, so the box has to go back to it.
    EXPECT_EQ(box->currentIndex(), 1);
    ASSERT_FALSE(dialogs.boxes.isEmpty());
    EXPECT_EQ(dialogs.boxes.last().title, QStringLiteral("New Project Failed"));
    sqlite("DROP TRIGGER refuse;");

    // A new project, once the dirty one is discarded.
    dialogs.clicks = QStringList{"Start a New Project"};
    // The failed attempt left the project changed, so the question about unsaved changes comes up
    // again and needs an answer of its own.
    dialogs.buttons = {QMessageBox::Discard};
    box->setCurrentIndex(0);
    EXPECT_TRUE(setting("json_extract(device_configuration, '$.bridging_mode')") == QLatin1String("0"));
    // A new project starts with one preset, so the two from before are gone.
    EXPECT_EQ(presets->presetCount(), 1);
    EXPECT_FALSE(ui->isDirty());
}

TEST_F(PresetOverview, VendorAndModelFields)
{
    auto *vendorBox = child<QComboBox>("vendorComboBox");
    auto *spin = child<QSpinBox>("modelIdSpinBox");
    // The two vendors of the fixture come after the "NOT SET" entry, which has 255 as its vendor
    // id.
    ASSERT_EQ(vendorBox->count(), 3);
    EXPECT_EQ(vendorBox->itemText(0), QStringLiteral("NOT SET"));
    EXPECT_EQ(vendorBox->itemData(0).toInt(), 255);
    EXPECT_EQ(vendorBox->itemData(0, Qt::ForegroundRole).value<QColor>(), QColor(170, 0, 90));
    EXPECT_EQ(vendorBox->itemText(2), QStringLiteral("Three Corp"));

    // A product of vendor 3.
    presets->switchDeviceTypeId(0x8c);
    vendorBox->setCurrentIndex(vendorBox->findData(3));
    EXPECT_EQ(setting("vendor_id"), QStringLiteral("3"));
    // The model id is written to the settings directly, so the spin box has to follow a change
    // that did not start in it.
    ASSERT_TRUE(database->projectSettings()->setValue("model_id", 0x12));
    // The text joins vendor, device type and model id in hexadecimal: 3 becomes 03, type 0x8c
    // becomes 008c and 0x12 becomes 0012.
    EXPECT_EQ(spin->text(), QStringLiteral("0x03:008c:0012"));
    EXPECT_TRUE(spin->isEnabled());
    EXPECT_EQ(spin->toolTip(), QStringLiteral("Vendor Id : Type Id : Product Id"));
    EXPECT_TRUE(spin->styleSheet().isEmpty());
    EXPECT_TRUE(vendorBox->styleSheet().isEmpty());

    // A generic vendor takes the generic model id.
    vendorBox->setCurrentIndex(vendorBox->findData(1));
    // Choosing the generic vendor writes two columns. The stored 0x12 is replaced by 65535, and
    // the spin box is locked since that id is not for the user to choose.
    EXPECT_EQ(setting("vendor_id || ':' || model_id"), QStringLiteral("1:65535"));
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_EQ(spin->styleSheet(), OstGui::modelIdWarningStyleSheet());
    EXPECT_EQ(spin->toolTip(), QStringLiteral("Generic Model ID for device type,\nchange for DDD export."));
    vendorBox->setCurrentIndex(0);
    EXPECT_EQ(vendorBox->styleSheet(), OstGui::modelIdWarningStyleSheet());

    // Spin-box changes before the timer fires are written once.
    vendorBox->setCurrentIndex(vendorBox->findData(3));
    // The spy starts after the vendor change, so what that change writes is not counted.
    QSignalSpy written(database->projectSettings(), &Tav::ProjectSettings::somethingChanged);
    EXPECT_EQ(widget->modelIdTimer()->interval(), 90);
    EXPECT_TRUE(widget->modelIdTimer()->isSingleShot());
    spin->setValue(0x20);
    spin->setValue(0x21);
    spin->setValue(0x22);
    // Three values in a row only start the timer; nothing is written yet.
    EXPECT_TRUE(written.isEmpty());
    ASSERT_TRUE(widget->modelIdTimer()->isActive());
    // The timer is stopped and its signal raised by hand, so the test does not depend on 90 ms
    // passing and the timer cannot fire a second time.
    widget->modelIdTimer()->stop();
    QMetaObject::invokeMethod(widget->modelIdTimer(), "timeout");
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0][0].toString(), QStringLiteral("model_id"));
    // The last value wins: 0x22 is 34, and neither 0x20 nor 0x21 caused a write of its own.
    EXPECT_EQ(setting("model_id"), QStringLiteral("34"));

    auto *name = child<QLineEdit>("modelNameEdit");
    EXPECT_EQ(name->maxLength(), 23);
    name->setText("Box");
    // Setting the text from code does not emit this signal, and the name is stored only once
    // editing has finished.
    Q_EMIT name->editingFinished();
    EXPECT_EQ(setting("model_name"), QStringLiteral("Box"));

    // Types without model fields hide them and clear the vendor.
    EXPECT_TRUE(shown("modelUi"));
    presets->switchDeviceTypeId(64);
    EXPECT_FALSE(shown("modelUi"));
    // 255 is the id behind "NOT SET", so no vendor stays stored for a type that cannot show one.
    EXPECT_EQ(setting("vendor_id"), QStringLiteral("255"));
}

// Changes four fields while the settings table refuses updates. Each must report the failure and
// return to the stored value, so that the panel does not show something the file lacks.
TEST_F(PresetOverview, RefusedSettingWritesAreShownAndTheFieldsShowTheStoredValues)
{
    auto *vendorBox = child<QComboBox>("vendorComboBox");
    auto *spin = child<QSpinBox>("modelIdSpinBox");
    auto *name = child<QLineEdit>("modelNameEdit");
    auto *hardware = child<QComboBox>("hardwareVersionBox");
    vendorBox->setCurrentIndex(vendorBox->findData(3));
    ASSERT_TRUE(database->projectSettings()->setValue("model_id", 0x12));
    // The four columns are joined into one string, taken before the trigger exists, so a single
    // comparison at the end covers them all.
    const QString stored =
        setting("vendor_id || ':' || model_id || ':' || model_name || ':' || required_hw_features");
    sqlite(
        "CREATE TRIGGER refuse BEFORE UPDATE ON project_settings BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    name->setText("Box");
    Q_EMIT name->editingFinished();
    // This choice would write both the vendor and the generic model id, yet its failure must show
    // one box, not two.
    vendorBox->setCurrentIndex(vendorBox->findData(1));
    hardware->setCurrentIndex(1);
    spin->setValue(0x22);
    widget->modelIdTimer()->stop();
    QMetaObject::invokeMethod(widget->modelIdTimer(), "timeout");
    // The boxes are counted after a turn of the event loop, so one that is shown late is included.
    QCoreApplication::processEvents();
    // One box each for the name, the vendor, the hardware version and the model id.
    ASSERT_EQ(dialogs.boxes.size(), 4);
    for (const OstTest::FakeDialogs::Box &box : qAsConst(dialogs.boxes)) {
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.title, QStringLiteral("Saving Failed"));
    }
    EXPECT_EQ(setting("vendor_id || ':' || model_id || ':' || model_name || ':' || required_hw_features"),
              stored);
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(vendorBox->currentData().toInt(), 3);
    EXPECT_EQ(hardware->currentIndex(), 0);
    // The spin box held 0x22 when the write was refused and has to show the stored 0x12 again.
    EXPECT_EQ(spin->value(), 0x12);
}

TEST_F(PresetOverview, HardwareVersionRepairsOnlyWhenRelaxed)
{
    auto *box = child<QComboBox>("hardwareVersionBox");
    presets->switchDeviceTypeId(64);
    EXPECT_FALSE(shown("hardwareVersionBox"));
    presets->switchDeviceTypeId(141);
    EXPECT_TRUE(shown("hardwareVersionBox"));
    // A stored row of another preset type makes every repair announce itself.
    addPreset("other", 2000);
    OstTest::LogCapture log;
    // The second entry sets bit 256 of the required features. No log line may follow, as a repair
    // pass would have announced the foreign row added above.
    box->setCurrentIndex(1);
    EXPECT_EQ(setting("required_hw_features & 256"), QStringLiteral("256"));
    EXPECT_EQ(log.count("Current DTI"), 0);
    // Going back clears the bit, and this direction has to run the repair. The log line may come
    // more than once, so only a minimum is checked.
    box->setCurrentIndex(0);
    EXPECT_EQ(setting("required_hw_features & 256"), QStringLiteral("0"));
    EXPECT_GE(log.count("Current DTI"), 1);
}

TEST_F(PresetOverview, NewPresetsAndDeletes)
{
    auto *model = presets->presetList();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(currentRow(), 0);

    // A clone of the edited working preset.
    presets->workingPreset()->setValue(Ost::TIAddr{"device", "output", 0}.child("extgain"), 7.0);
    const QString edited = presets->workingPreset()->toXml();
    widget->cloneAction()->trigger();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(currentRow(), 1);
    // Spaces around the name are cut off before it is stored, so the file holds "Copy".
    commitName("  Copy  ");
    presets->waitUntilWorkingPresetSaved();
    EXPECT_EQ(OstTest::sqliteShell(file, "SELECT name FROM presets ORDER BY pos;").toStdString(),
              "<Unnamed Preset>\nCopy");
    EXPECT_EQ(presets->workingPresetAddr().row, 1);
    EXPECT_EQ(
        model->presetAt(1, false)->value(Ost::TIAddr{"device", "output", 0}.child("extgain")).toDouble(),
        7.0);
    // The new row must be submitted in full, with no pending change left in the model.
    EXPECT_FALSE(model->isModified());

    // The default one, with an empty name.
    const auto defaults = presets->makeDefaultPreset();
    QList<QAction *> actions = child<QPushButton>("newButton")->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Default Preset"));
    actions[0]->trigger();
    ASSERT_EQ(model->rowCount(), 3);
    // A name of spaces is empty once trimmed, and the new preset then gets the placeholder name.
    commitName("   ");
    presets->waitUntilWorkingPresetSaved();
    EXPECT_EQ(OstTest::sqliteShell(file, "SELECT name FROM presets ORDER BY pos;").toStdString(),
              "<Unnamed Preset>\nCopy\n<Unnamed Preset>");
    EXPECT_EQ(currentRow(), 2);
    // The default preset must not take over the edited gain, unlike the clone before it.
    EXPECT_NE(presets->workingPreset()->toXml(), edited);

    // Renaming an existing row.
    list()->selectRow(0);
    list()->edit(model->index(0, Tav::PresetListSqlModel::nameColumn));
    commitName("First");
    EXPECT_EQ(OstTest::sqliteShell(file, "SELECT name FROM presets ORDER BY pos LIMIT 1;").toStdString(),
              "First");

    // Deletes before, at and after the selection.
    presets->addUnnamedPreset();
    ASSERT_EQ(model->rowCount(), 4);
    struct Case
    {
        int selected, deleted, after;
    };
    // The rows shrink from case to case. With four rows, deleting 0 moves the selection from 2 to
    // 1. With three, deleting the selected row 1 selects row 0 above it. With two, deleting row 1
    // leaves the selection at 0.
    const Case cases[] = {{2, 0, 1}, {1, 1, 0}, {0, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deleted);
        const int before = model->rowCount();
        list()->selectRow(c.selected);
        Q_EMIT list()->deleteRequested(c.deleted);
        EXPECT_EQ(model->rowCount(), before - 1);
        EXPECT_EQ(currentRow(), c.after);
        // The working preset's address has to move with the selection, or later edits would go to
        // a different row.
        EXPECT_EQ(presets->workingPresetAddr().row, c.after);
    }
}

TEST_F(PresetOverview, MovesFollowTheSelectionAndForeignPresetsClearIt)
{
    presets->addUnnamedPreset();
    presets->addUnnamedPreset();
    auto *model = presets->presetList();
    ASSERT_TRUE(model->select());
    ASSERT_TRUE(model->setNameAt(0, "a") && model->setNameAt(1, "b") && model->setNameAt(2, "c"));
    struct Case
    {
        int selected, a, b, after;
    };
    // The selection stays with its preset, not with its row number: swapping 0 and 1 with row 0
    // selected ends at row 1. A swap that leaves the selected row out, as 1 and 2 with row 0
    // selected, keeps it in place.
    const Case cases[] = {{0, 0, 1, 1}, {1, 1, 2, 2}, {0, 1, 2, 0}, {2, 2, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a);
        list()->selectRow(c.selected);
        // The name is read before the swap and looked for at the target row after it, which shows
        // that the preset itself moved.
        const QString moved = model->index(c.a, 1).data().toString();
        Q_EMIT list()->presetSwapRequested(c.a, c.b);
        EXPECT_EQ(model->index(c.b, 1).data().toString(), moved);
        EXPECT_EQ(currentRow(), c.after);
    }

    // A preset of another list leaves no row selected and nothing to clone.
    EXPECT_TRUE(widget->cloneAction()->isEnabled());
    QObject other;
    // The slot is called directly with an address whose list is some other object; the manager's
    // own working preset does not change.
    widget->onWorkingPresetAddrChanged(Kyr::PresetAddr{&other, 0});
    EXPECT_FALSE(widget->cloneAction()->isEnabled());
    EXPECT_FALSE(list()->currentIndex().isValid());
    // A null list in an address stands for the project's own list, so row 2 is selected and can be
    // cloned again.
    widget->onWorkingPresetAddrChanged(Kyr::PresetAddr{nullptr, 2});
    EXPECT_TRUE(widget->cloneAction()->isEnabled());
    EXPECT_EQ(currentRow(), 2);
}

TEST_F(PresetOverview, CancellingANewPresetsNameKeepsTheWorkingPreset)
{
    auto *model = presets->presetList();
    ASSERT_TRUE(model->appendEmptyRow());
    // This call fills the empty row appended before it; together the two add one preset, so the
    // list has two rows.
    ASSERT_TRUE(model->insertPreset(QStringLiteral("Alpha"), *presets->workingPreset()));
    ASSERT_EQ(model->rowCount(), 2);
    list()->selectRow(0);
    const Ost::TIAddr gain = Ost::TIAddr{"device", "output", 0}.child("extgain");
    // This unsaved edit shows whether the working preset was kept: loading row 0 again after the
    // cancel would lose the 7.0.
    presets->workingPreset()->setValue(gain, 7.0);

    const QList<QAction *> actions = child<QPushButton>("newButton")->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    for (QAction *action : actions) {
        SCOPED_TRACE(action->text().toStdString());
        action->trigger();
        ASSERT_EQ(model->rowCount(), 3);
        auto *editor = list()->findChild<QLineEdit *>();
        ASSERT_TRUE(editor);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QTest::keyClick(editor, Qt::Key_Escape);
        // The row may be gone already when the key press returns. Waiting then would look for a
        // second removal and time out.
        if (removed.isEmpty())
            ASSERT_TRUE(removed.wait());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(model->rowCount(), 2);
        EXPECT_FALSE(model->isModified());
        EXPECT_EQ(currentRow(), 0);
        // Row 0 of the project's own list was edited before and still is, although a new row was
        // being named in between.
        EXPECT_EQ(presets->workingPresetAddr(), (Kyr::PresetAddr{nullptr, 0}));
        EXPECT_EQ(presets->workingPreset()->value(gain).toDouble(), 7.0);
    }
}

TEST_F(PresetOverview, ARenameAfterSaveAsAndSaveReachesTheFile)
{
    auto *model = presets->presetList();
    const QString saved = files.filePath(QStringLiteral("named.kyrp"));
    // Renames through the view's editor as a user would, then lets the event loop run so that work
    // posted by the commit is done before the next save.
    const auto rename = [&](const QString &name) {
        list()->selectRow(0);
        list()->edit(model->index(0, Tav::PresetListSqlModel::nameColumn));
        commitName(name);
        QCoreApplication::processEvents();
    };
    // Every save first writes the edited working preset into its row.
    const Ost::TIAddr gain = Ost::TIAddr{"device", "output", 0}.child("extgain");
    presets->workingPreset()->setValue(gain, 5.0);
    // The path is queued as the answer to the file dialog that the next call opens.
    dialogs.saveAnswers.append({saved, QString()});
    ui->saveProjectAs();
    presets->waitUntilWorkingPresetSaved();
    ASSERT_EQ(ui->projectFileName(), saved);
    rename(QStringLiteral("After Save As"));
    ui->saveProject();
    presets->waitUntilWorkingPresetSaved();
    // The query goes to the newly named file, not to the fixture's first one: after "Save As" a
    // rename has to land where the project now lives.
    EXPECT_EQ(OstTest::sqliteShell(saved, "SELECT name FROM presets;").toStdString(), "After Save As");

    // A fresh edit gives the next save a working preset to write again, so the rename after it
    // follows a plain save that wrote a row.
    presets->workingPreset()->setValue(gain, 6.0);
    ui->saveProject();
    presets->waitUntilWorkingPresetSaved();
    rename(QStringLiteral("After Save"));
    ui->saveProject();
    presets->waitUntilWorkingPresetSaved();
    EXPECT_EQ(OstTest::sqliteShell(saved, "SELECT name FROM presets;").toStdString(), "After Save");
    // The later rename and save must not put back an older gain such as 5.0.
    EXPECT_EQ(model->presetAt(0, false)->value(gain).toDouble(), 6.0);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(PresetOverview, EveryEditOfTheListMarksTheSavedProjectChanged)
{
    auto *model = presets->presetList();
    presets->addUnnamedPreset();
    const QString saved = files.filePath(QStringLiteral("named.kyrp"));
    dialogs.saveAnswers.append({saved, QString()});
    ui->saveProjectAs();
    presets->waitUntilWorkingPresetSaved();
    ASSERT_FALSE(ui->isDirty());
    const auto rename = [&](int row, const QString &name) {
        list()->selectRow(row);
        list()->edit(model->index(row, Tav::PresetListSqlModel::nameColumn));
        commitName(name);
        QCoreApplication::processEvents();
    };
    // An unchanged name is no edit.
    rename(0, model->nameAt(0));
    EXPECT_FALSE(ui->isDirty());

    // Stands in for running a dialog: the import dialog gets the saved project as its file and is
    // accepted, any other dialog is rejected.
    dialogs.onExec = [&](QDialog *dialog) {
        auto *import = qobject_cast<PresetImportDialog *>(dialog);
        if (!import)
            return int(QDialog::Rejected);
        import->fileBrowser()->selectFile(saved);
        import->onCurrentFileChanged(saved);
        return int(QDialog::Accepted);
    };
    struct Edit
    {
        const char *what;
        int addedRows;
        std::function<void()> run;
    };
    // The order matters, as each edit builds on the list left by the one before. Two rows become
    // three with the clone, the delete at row 2 takes the clone away again, and the import adds
    // the two presets of the saved file, which makes four.
    const Edit edits[] = {
        {"rename", 0, [&] { rename(1, QStringLiteral("Renamed")); }},
        {"clone", 1,
         [&] {
             widget->cloneAction()->trigger();
             commitName(QStringLiteral("Clone"));
         }},
        {"move", 0, [&] { Q_EMIT list()->presetSwapRequested(0, 1); }},
        {"delete", -1, [&] { Q_EMIT list()->deleteRequested(2); }},
        {"import", 2, [&] { ui->importPresets(); }},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.what);
        const int rows = model->rowCount();
        edit.run();
        presets->waitUntilWorkingPresetSaved();
        EXPECT_TRUE(ui->isDirty());
        // What the file does not hold is not dropped unasked for the next project.
        dialogs.buttons.append(QMessageBox::Cancel);
        // Cancelling the question about unsaved changes makes the call return false, and the row
        // count after it shows that the list was not emptied.
        EXPECT_FALSE(ui->newProject());
        EXPECT_EQ(model->rowCount(), rows + edit.addedRows);
        // Saving clears the changed state, so the next edit has to set it by itself. It also gives
        // the import an up-to-date file to read.
        ui->saveProject();
        presets->waitUntilWorkingPresetSaved();
        ASSERT_FALSE(ui->isDirty());
    }
    // The import read a file with one renamed and one unnamed preset, so each name appears twice.
    // No "Clone" is left because it was deleted before.
    EXPECT_EQ(OstTest::sqliteShell(saved, "SELECT name FROM presets ORDER BY name;").toStdString(),
              "<Unnamed Preset>\n<Unnamed Preset>\nRenamed\nRenamed");
}

TEST_F(PresetOverview, RefusedWritesOfTheListAreShownAndChangeNothing)
{
    auto *model = presets->presetList();
    presets->addUnnamedPreset();
    ASSERT_TRUE(model->setNameAt(0, "a") && model->setNameAt(1, "b"));
    list()->selectRow(1);
    const QString stored = QStringLiteral("a\nb");
    const auto names = [this] {
        return OstTest::sqliteShell(file, "SELECT name FROM presets ORDER BY pos;");
    };
    // Replaces the previous trigger, so one kind of write fails at a time and the others still
    // work.
    const auto refuse = [this](const char *when) {
        sqlite(QStringLiteral("DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER refuse %1 ON presets BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END;")
                   .arg(QLatin1String(when)));
    };
    const auto lastBox = [this](const char *title) {
        QCoreApplication::processEvents();
        ASSERT_FALSE(dialogs.boxes.isEmpty()) << title;
        EXPECT_EQ(dialogs.boxes.last().icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes.last().title, QString::fromLatin1(title));
        // The database's own reason, here the trigger's message, must reach the user along with
        // the title.
        EXPECT_TRUE(dialogs.boxes.last().text.contains(QStringLiteral("refused")))
            << dialogs.boxes.last().text.toStdString();
    };

    refuse("BEFORE UPDATE OF name");
    list()->edit(model->index(1, Tav::PresetListSqlModel::nameColumn));
    commitName(QStringLiteral("renamed"));
    lastBox("Renaming Failed");
    EXPECT_EQ(model->nameAt(1), QStringLiteral("b"));

    refuse("BEFORE DELETE");
    Q_EMIT list()->deleteRequested(0);
    lastBox("Deleting Failed");
    EXPECT_EQ(model->rowCount(), 2);
    // Row 0 was to be deleted and row 1 is selected. Had the selection been adjusted before the
    // refusal, it would now be 0.
    EXPECT_EQ(currentRow(), 1);

    refuse("BEFORE UPDATE OF pos");
    Q_EMIT list()->presetSwapRequested(0, 1);
    lastBox("Moving Failed");
    EXPECT_EQ(model->nameAt(0), QStringLiteral("a"));

    // A new preset that cannot be stored goes again; the working one stays, and so does the list.
    refuse("BEFORE INSERT");
    const QString working = presets->workingPreset()->toXml();
    widget->cloneAction()->trigger();
    // The row is in the model while its name is being typed, before anything is inserted into the
    // table; the refused insert has to remove it again.
    ASSERT_EQ(model->rowCount(), 3);
    commitName(QStringLiteral("new"));
    lastBox("Adding Failed");
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_FALSE(model->isModified());
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(presets->workingPresetAddr(), (Kyr::PresetAddr{nullptr, 1}));
    EXPECT_EQ(presets->workingPreset()->toXml(), working);
    EXPECT_EQ(names(), stored);
    // One box for each refused write: rename, delete, move and add.
    EXPECT_EQ(dialogs.boxes.size(), 4);

    // Stored, but the list does not read again: shown, and the row is in the file.
    sqlite("DROP TRIGGER refuse;");
    // The insert's own read-back announces the stored row; the table goes before the list is read again.
    QMetaObject::Connection gone = QObject::connect(model, &QAbstractItemModel::headerDataChanged, [this] {
        // The rename runs on the project's own database connection, so the model's next read finds
        // no presets table.
        QSqlQuery rename(database->database());
        EXPECT_TRUE(rename.exec("ALTER TABLE presets RENAME TO presets_gone;"))
            << rename.lastError().text().toStdString();
    });
    widget->cloneAction()->trigger();
    commitName(QStringLiteral("kept"));
    // Disconnected before the table is put back, or a later header change would rename it again.
    QObject::disconnect(gone);
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.boxes.size(), 5);
    EXPECT_EQ(dialogs.boxes.last().title, QStringLiteral("Reading Failed"));
    EXPECT_TRUE(dialogs.boxes.last().text.contains(QStringLiteral("presets")))
        << dialogs.boxes.last().text.toStdString();
    // The new row is looked up under the table's changed name, which shows that the insert
    // succeeded and only the reading failed.
    EXPECT_EQ(OstTest::sqliteShell(file, "SELECT name FROM presets_gone ORDER BY pos;"), stored + "\nkept");
    sqlite("ALTER TABLE presets_gone RENAME TO presets;");
    // Once the table has its name back, the model has to be read again by hand to show the stored
    // row.
    ASSERT_TRUE(model->select());
    EXPECT_EQ(model->nameAt(2), QStringLiteral("kept"));

    // Nothing is left blocked: the next edit is stored.
    list()->selectRow(0);
    list()->edit(model->index(0, Tav::PresetListSqlModel::nameColumn));
    commitName(QStringLiteral("first"));
    EXPECT_EQ(names(), QStringLiteral("first\nb\nkept"));
}
