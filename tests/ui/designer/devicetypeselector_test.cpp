// The device-type box against a real preset manager and project management answering through the dialog
// seam, and the preset list's menu, keys and mouse as QTest drives them.

#include "ui/designer/devicetypeselector.h"
#include "ui/designer/kyrpresetlistview.h"
#include "ui/designer/projectmanagementui.h"

#include "core/preset/exception.h"
#include "logic/presets/presetutils.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/ui/designer/designerfixture.h"
#include "ui/kit/uiconstants.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Tests the device-type box together with a real PresetManager and ProjectManagementUI, and the
// preset list view on its own with a plain string model. In the box tests the project is prepared
// first, then build() creates the selector, whose setup() already reads and may write the
// project's type. Choices go through choose(), the questions they raise are answered from queues
// in dialogs, and the outcome is compared in both the box and the manager. The list tests need no
// project, because the view only sends requests, which two signal spies collect.
class DeviceTypeBox : public OstTest::DesignerTest
{
protected:
    // The selector is not built here, so that a test can still change the project's type before
    // setup() sees it.
    void SetUp() override
    {
        DesignerTest::SetUp();
        makeManager();
        ui = std::make_unique<ProjectManagementUI>(presets.get(), &window);
    }
    // Taken down in the reverse order of creation: the selector was given the management object
    // and the manager, and the management object was given the manager.
    void TearDown() override
    {
        selector.reset();
        ui.reset();
        DesignerTest::TearDown();
    }
    void build()
    {
        selector = std::make_unique<DeviceTypeSelector>();
        selector->setup(presets.get(), ui.get());
    }
    // A choice only has an effect when it changes the index, so choosing the type already shown
    // raises no question.
    void choose(int type) { selector->setCurrentIndex(selector->findData(type)); }
    // With no current entry the data is an invalid QVariant, which reads as 0.
    int shown() const { return selector->currentData().toInt(); }

    QWidget window;
    std::unique_ptr<ProjectManagementUI> ui;
    std::unique_ptr<DeviceTypeSelector> selector;
};

} // namespace

TEST_F(DeviceTypeBox, ListsTheTypesWithSeparators)
{
    build();
    const std::vector<int> &order = OstGui::deviceTypeMenuOrder();
    // Both sizes are asserted before the loop because it indexes order with the box's row numbers.
    ASSERT_EQ(order.size(), 38u);
    ASSERT_EQ(selector->count(), 38);
    for (int i = 0; i < selector->count(); ++i) {
        SCOPED_TRACE(i);
        // QComboBox marks its separators with this text in the accessible description role. In the
        // order list a separator is a 0.
        const bool separator =
            selector->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
        EXPECT_EQ(separator, order[i] == 0);
        if (!separator) {
            EXPECT_EQ(selector->itemData(i).toInt(), order[i]);
            EXPECT_EQ(selector->itemText(i), Tav::deviceTypeName(order[i]));
            EXPECT_TRUE(selector->itemIcon(i).isNull());
        }
    }
    // makeManager() gave the new project type 141, as it had none.
    EXPECT_EQ(shown(), 141);

    // The box follows the manager.
    presets->switchDeviceTypeId(128);
    EXPECT_EQ(shown(), 128);
}

// The list goes by number; the first project still takes the type it always took, which the demo amplifier
// has.
TEST_F(DeviceTypeBox, AProjectWithoutTypeStartsWithTheFirstProjectsType)
{
    // SetUp() has already stored 141, so the type is put back to 0 before the box is built.
    ASSERT_TRUE(database->projectSettings()->setValue(QStringLiteral("device_type_id"), 0));
    ASSERT_EQ(presets->deviceTypeId(), 0);
    build();
    EXPECT_EQ(presets->deviceTypeId(), 140);
    EXPECT_EQ(shown(), 140);
    // Type 140 is not the first entry of the list, so taking index 0 as the default would fail
    // here.
    EXPECT_NE(selector->currentIndex(), 0);
}

TEST_F(DeviceTypeBox, ATypeOutsideTheListLeavesTheFirstEntry)
{
    database->setDeviceTypeId(72);
    OstTest::LogCapture log;
    build();
    // The box falls back to its first entry for display only: the project keeps type 72, and one
    // log message names it.
    EXPECT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(log.matching("cannot be selected").size(), 1);
    EXPECT_TRUE(log.matching("cannot be selected").value(0).contains("72"));
    EXPECT_EQ(presets->deviceTypeId(), 72);
}

// The first type of a project that cannot be written (a full disk) shows as none, and the project is not
// started anew on it: one box says why.
TEST_F(DeviceTypeBox, AFirstTypeThatCannotBeWrittenShowsNoneAndKeepsTheProject)
{
    ASSERT_TRUE(database->setDeviceTypeId(0));
    QSqlQuery readOnly(database->database());
    // query_only makes SQLite refuse writes on this one connection, so it has to be set through
    // the manager's own database.
    ASSERT_TRUE(readOnly.exec(QStringLiteral("PRAGMA query_only = 1;")));
    const QString presetsBefore = sqlite("SELECT id, name FROM presets;");
    build();
    // Index -1 means that no entry is selected, which matches the type 0 still in the project.
    EXPECT_EQ(selector->currentIndex(), -1);
    EXPECT_EQ(presets->deviceTypeId(), 0);
    EXPECT_EQ(sqlite("SELECT id, name FROM presets;"), presetsBefore);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Changing the Device Type Failed"));
    ASSERT_TRUE(readOnly.exec(QStringLiteral("PRAGMA query_only = 0;")));
}

TEST_F(DeviceTypeBox, AChoiceAsksOnlyWhenPresetsExist)
{
    build();
    // With presets: cancelling restores the previous type, converting keeps the new one.
    dialogs.clicks = QStringList{"Cancel"};
    choose(134);
    // Putting the box back to 141 changes its index a second time, and that must not raise another
    // question.
    EXPECT_EQ(dialogs.boxTexts.size(), 1);
    EXPECT_EQ(shown(), 141);
    EXPECT_EQ(presets->deviceTypeId(), 141);

    dialogs.clicks = QStringList{"Convert to new device type"};
    choose(128);
    EXPECT_EQ(dialogs.boxTexts.size(), 2);
    EXPECT_EQ(shown(), 128);
    EXPECT_EQ(presets->deviceTypeId(), 128);

    // An empty project changes at once.
    OstTest::sqliteShell(file, "DELETE FROM presets;");
    // The presets were deleted by a separate sqlite process, so the models have to read the tables
    // again before the count is 0.
    database->refreshModels();
    ASSERT_EQ(presets->presetCount(), 0);
    choose(134);
    // The count is still 2, so this change went through without a question.
    EXPECT_EQ(dialogs.boxTexts.size(), 2);
    EXPECT_EQ(shown(), 134);
    EXPECT_EQ(presets->deviceTypeId(), 134);
}

namespace {

// Shows three rows of a string model and records the view's requests. Nothing is connected to
// carry them out, so the rows keep their order after a swap request.
class PresetListView : public ::testing::Test
{
protected:
    // At 300 pixels high the view leaves blank space below its three rows, which the context menu
    // test uses. Row positions and mouse input need the view shown, hence the wait.
    void SetUp() override
    {
        view.setModel(&model);
        view.resize(200, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.selectRow(0);
    }
    QPoint rowCentre(int row) const { return view.visualRect(model.index(row, 0)).center(); }

    QStringListModel model{{"alpha", "beta", "gamma"}};
    KyrPresetListView view;
    // The spies take the view's address in their initialisers, so they have to be declared after
    // it.
    QSignalSpy swaps{&view, &KyrPresetListView::presetSwapRequested};
    QSignalSpy deletes{&view, &KyrPresetListView::deleteRequested};
};

} // namespace

TEST_F(DeviceTypeBox, ARuleFailingInATypeChangeIsShownAndLoggedAndTheBoxFollowsTheProject)
{
    build();
    // A preset has to exist, otherwise the type would change without the question that the click
    // below answers.
    presets->addUnnamedPreset();
    const auto fail = [] {
        throw Ost::ChildNotFoundError(QStringLiteral("Input"), QStringLiteral("inputtype"));
    };
    // A rule that fails while the new project is set up.
    const QMetaObject::Connection failing =
        QObject::connect(presets.get(), &PresetManager::projectLoaded, fail);
    dialogs.clicks = QStringList{"Start a new Project"};
    dialogs.buttons = {QMessageBox::Discard};
    OstTest::LogCapture log;
    // The slot's exception comes out of the manager's signal inside the index change. The selector
    // has to stop it there, show it once and log it once.
    EXPECT_NO_THROW(choose(134));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(
        dialogs.boxes[0].text.contains(QStringLiteral("Input has not enough children named inputtype")))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Input has not enough children named inputtype")), 1);
    // Compared with the manager and not with a fixed number: what counts is that the box and the
    // project agree after the failure.
    EXPECT_EQ(shown(), presets->deviceTypeId());

    // One that fails while the old project is saved, before the type changes: the box shows the old type.
    QObject::disconnect(failing);
    const int before = presets->deviceTypeId();
    presets->addUnnamedPreset();
    // The project has to count as changed, so that starting a new one leads to saving the old one,
    // where the next failure is set up.
    ui->smudgeProject();
    const QMetaObject::Connection failingSave =
        QObject::connect(ui.get(), &ProjectManagementUI::projectStateChanged, fail);
    dialogs.clicks = QStringList{"Start a new Project"};
    dialogs.buttons = {QMessageBox::Save};
    dialogs.saveAnswers = {{files.filePath(QStringLiteral("old.kyrp")), QString()}};
    EXPECT_NO_THROW(choose(128));
    // The boxes add up over the test: one from the first failure and two from this attempt, the
    // last of them being the error.
    ASSERT_EQ(dialogs.boxes.size(), 3);
    EXPECT_EQ(dialogs.boxes[2].icon, QMessageBox::Critical);
    EXPECT_EQ(presets->deviceTypeId(), before);
    EXPECT_EQ(shown(), before);

    // A type the project cannot store: the project keeps its type, and no one is told of a change.
    QObject::disconnect(failingSave);
    // Without presets no question comes up, so the choice goes straight to the write. The trigger
    // refuses updates of device_type_id only.
    OstTest::sqliteShell(file, "DELETE FROM presets; CREATE TRIGGER refuse BEFORE UPDATE OF device_type_id ON "
                               "project_settings BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    database->refreshModels();
    ASSERT_EQ(presets->presetCount(), 0);
    // The spy starts after the earlier changes, so its count of 0 speaks for the refused one
    // alone.
    QSignalSpy changes(presets.get(), &PresetManager::deviceTypeChanged);
    EXPECT_NO_THROW(choose(128));
    ASSERT_EQ(dialogs.boxes.size(), 4);
    EXPECT_EQ(dialogs.boxes[3].icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.boxes[3].text.contains(QStringLiteral("device type could not be written")))
        << dialogs.boxes[3].text.toStdString();
    EXPECT_EQ(presets->deviceTypeId(), before);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(PresetListView, ContextMenuEntriesAndTheirEnabling)
{
    struct Case
    {
        int row;
        bool up, down, remove;
    };
    // The first row cannot go up and the last cannot go down; with three rows each can be deleted.
    const Case cases[] = {{0, false, true, true}, {1, true, true, true}, {2, true, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        QMenu menu;
        view.fillContextMenu(&menu, c.row);
        const QList<QAction *> actions = menu.actions();
        // The separator counts as an action, which puts Delete at index 3.
        ASSERT_EQ(actions.size(), 4);
        const QString name = model.index(c.row).data().toString();
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Move \"%1\" up in list").arg(name));
        EXPECT_EQ(actions[1]->text(), QStringLiteral("Move \"%1\" down in list").arg(name));
        EXPECT_TRUE(actions[2]->isSeparator());
        EXPECT_EQ(actions[3]->text(), QStringLiteral("Delete \"%1\"").arg(name));
        EXPECT_EQ(actions[0]->isEnabled(), c.up);
        EXPECT_EQ(actions[1]->isEnabled(), c.down);
        EXPECT_EQ(actions[3]->isEnabled(), c.remove);
        for (QAction *a : {actions[0], actions[1], actions[3]})
            EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << a->text().toStdString();
        // The spies collect over the whole loop, so they are emptied before each row's triggers.
        swaps.clear();
        deletes.clear();
        actions[0]->trigger();
        actions[1]->trigger();
        actions[3]->trigger();
        ASSERT_EQ(swaps.size(), 2);
        // trigger() is called on disabled entries as well, and here they still send their request:
        // row 0 gives {0, -1} and row 2 gives {2, 3} in the next check.
        EXPECT_EQ(swaps[0], (QList<QVariant>{c.row, c.row - 1}));
        EXPECT_EQ(swaps[1], (QList<QVariant>{c.row, c.row + 1}));
        ASSERT_EQ(deletes.size(), 1);
        EXPECT_EQ(deletes[0][0].toInt(), c.row);
    }
    // With a single row the delete entry is disabled too, so the last preset cannot be removed
    // from this menu.
    model.setStringList({"only"});
    QMenu menu;
    view.fillContextMenu(&menu, 0);
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    EXPECT_FALSE(menu.actions()[3]->isEnabled());
}

TEST_F(PresetListView, CtrlShiftArrowsAskToMove)
{
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
    view.selectRow(2);
    // At the last row the key neither asks for a move nor changes the current row.
    QTest::keyClick(&view, Qt::Key_Down, both);
    EXPECT_TRUE(swaps.isEmpty());
    EXPECT_EQ(view.currentIndex().row(), 2);
    // Arrow keys can arrive with the keypad modifier set, so it must not spoil the match on
    // Ctrl+Shift.
    QTest::keyClick(&view, Qt::Key_Up, both | Qt::KeypadModifier);
    ASSERT_EQ(swaps.size(), 1);
    EXPECT_EQ(swaps[0], (QList<QVariant>{2, 1}));
    // The view does not follow its own request; the current row stays at 2 because nobody has
    // moved anything.
    EXPECT_EQ(view.currentIndex().row(), 2);
    view.selectRow(0);
    QTest::keyClick(&view, Qt::Key_Up, both);
    // Up at row 0 sent nothing, so this Down makes the second request, {0, 1}.
    QTest::keyClick(&view, Qt::Key_Down, both);
    ASSERT_EQ(swaps.size(), 2);
    EXPECT_EQ(swaps[1], (QList<QVariant>{0, 1}));
    EXPECT_EQ(view.currentIndex().row(), 0);
    // Other modifiers move the current row as any list does.
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(swaps.size(), 2);
}

TEST_F(PresetListView, RightClickOpensTheMenuWithoutChangingTheRow)
{
    // QTest sends only the press and the release here, so this checks the mouse handling alone;
    // the menu gets its own event further down.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, rowCentre(2));
    EXPECT_EQ(view.currentIndex().row(), 0);

    QStringList seen;
    // Runs while the menu is open: it notes the entries, triggers "down" at index 1 and closes the
    // menu, which lets the blocked sendEvent() return. Without a menu it leaves seen empty.
    const auto pickDown = [&seen] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            seen << a->text();
        menu->actions().at(1)->trigger();
        menu->close();
    };
    // Queued before the event is sent, because sendEvent() does not come back until the menu is
    // closed.
    QTimer::singleShot(0, pickDown);
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, rowCentre(1),
                            view.viewport()->mapToGlobal(rowCentre(1)));
    QApplication::sendEvent(view.viewport(), &onRow);
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(seen.value(0), QStringLiteral("Move \"beta\" up in list"));
    ASSERT_EQ(swaps.size(), 1);
    EXPECT_EQ(swaps[0], (QList<QVariant>{1, 2}));
    EXPECT_EQ(view.currentIndex().row(), 0);

    // Below the rows nothing opens.
    seen.clear();
    QTimer::singleShot(0, pickDown);
    // y = 290 is still inside the 300-pixel view but below the third row.
    const QPoint blank(10, 290);
    QContextMenuEvent below(QContextMenuEvent::Mouse, blank, view.viewport()->mapToGlobal(blank));
    QApplication::sendEvent(view.viewport(), &below);
    // With no menu loop running, the queued pickDown fires only here. Without this call seen would
    // be empty whether or not a menu had opened.
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.isEmpty());
}
