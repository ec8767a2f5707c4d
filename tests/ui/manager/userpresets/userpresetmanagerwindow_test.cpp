// The user-preset window of a device on loopback: free space, what is enabled per link and list state, the
// repair link, the busy animation and the name editors.

#include "ui/manager/userpresets/userpresetmanagerwindow.h"

#include "tests/ui/manager/userpresets/userpresetbench.h"
#include "ui/editing/userpresettableview.h"
#include "ui/kit/extendedbusyanimation.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace upltest;

namespace {

// Puts the window on top of the bench. The window works on the bench's sync manager kind and model
// through plain pointers, which sets the order at both ends: the peer is started before the window
// is made, and the window goes before the base class takes them down.
class UserPresetWindow : public UserPresets
{
protected:
    void startWindow(const UplSetup &setup)
    {
        peer.start(&repo, setup);
        window = std::make_unique<UserPresetManagerWindow>(kind.get(), model.get());
    }
    void TearDown() override
    {
        window.reset();
        UserPresets::TearDown();
    }
    QList<UplEntry> two() const { return {{1, 1, 0, "One"}, {2, 1, 0, "Two"}}; }

    std::unique_ptr<UserPresetManagerWindow> window;
};

} // namespace

TEST_F(UserPresetWindow, FreeSpaceLineAndNewPresetButton)
{
    struct Case
    {
        int free;
        bool lineShown;
        QString line;
        bool buttonEnabled;
    };
    // At -1 the line stays hidden and the button stays enabled, so no number is claimed. Zero is
    // an answer of its own and blocks new presets.
    const QList<Case> cases{
        {-1, false, "", true},
        {0, true, "No space left on device", false},
        {1, true, "Space left for 1 more preset(s)", true},
        {12, true, "Space left for 12 more preset(s)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.free);
        UplSetup s;
        s.entries = two();
        s.free = c.free;
        s.name = QStringLiteral("<i>amp</i>");
        startWindow(s);
        // A window title is plain text, so the markup in the name has to stay as it is, unescaped.
        EXPECT_EQ(window->windowTitle(), "User Presets on \"<i>amp</i>\"");
        // The window is not shown in this test, and isVisible() would be false for its children in
        // either case. isHidden() tells whether the label itself was hidden.
        EXPECT_EQ(!window->freeSpaceLabel()->isHidden(), c.lineShown);
        if (c.lineShown)
            EXPECT_EQ(window->freeSpaceLabel()->text(), c.line);
        EXPECT_EQ(window->newPresetButton()->isEnabled(), c.buttonEnabled);
        TearDown();
    }
}

TEST_F(UserPresetWindow, WhatIsEnabledFollowsTheListsLinkState)
{
    UplSetup s;
    s.entries = two();
    s.free = 5;
    startWindow(s);
    EXPECT_TRUE(window->statusLabel()->isHidden());
    struct Case
    {
        AbstractSyncManager::LinkState state;
        bool window;
        bool table;
        bool button;
    };
    // Syncing keeps the window itself enabled and blocks the table and the button, while the two
    // states after it disable the whole window. InSync comes last and shows that the earlier
    // states leave nothing disabled behind.
    const QList<Case> cases{
        {AbstractSyncManager::Syncing, true, false, false},
        {AbstractSyncManager::OutOfSync, false, false, false},
        {AbstractSyncManager::Unreadable, false, false, false},
        {AbstractSyncManager::InSync, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.state));
        kind->setLinkState(AbstractSyncManager::PresetList, c.state);
        EXPECT_EQ(window->isEnabled(), c.window);
        EXPECT_EQ(window->table()->isEnabled(), c.table);
        EXPECT_EQ(window->newPresetButton()->isEnabled(), c.button);
    }
}

TEST_F(UserPresetWindow, InconsistentComponentListsOfferTheRepair)
{
    UplSetup s;
    s.type = 257;
    s.componentCount = 2;
    s.free = 5;
    // The two components agree on preset 1 and differ in the name of preset 2, which is enough to
    // count as inconsistent although ids and free space match.
    const QByteArray a = uplListAnswer({{1, 0, 0, "One"}, {2, 0, 0, "Two"}}, 5);
    const QByteArray b = uplListAnswer({{1, 0, 0, "One"}, {2, 0, 0, "Other"}}, 5);
    s.lists = {a, b};
    startWindow(s);
    ASSERT_EQ(device->presetListSyncer()->presetList().componentCount(), 2);
    EXPECT_FALSE(window->statusLabel()->isHidden());
    EXPECT_EQ(window->statusLabel()->text(),
              "Preset list on device is inconsistent among components. <a href=\"#\">Repair</a>");
    // Unlike the plain out-of-sync case, the window stays enabled, since a disabled window would
    // also block the link in its label.
    EXPECT_TRUE(window->isEnabled());
    EXPECT_FALSE(window->table()->isEnabled());
    EXPECT_FALSE(window->newPresetButton()->isEnabled());

    QList<Ost::Device *> doctor;
    QObject::connect(window.get(), &UserPresetManagerWindow::deviceDoctorRequested,
                     [&doctor](Ost::Device *d) { doctor << d; });
    // Two clicks give two requests for the device: the window does not swallow the repeat.
    Q_EMIT window->statusLabel()->linkActivated(QStringLiteral("#"));
    Q_EMIT window->statusLabel()->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(doctor, (QList<Ost::Device *>{device.get(), device.get()}));

    // The lists agree again.
    udp->messages().readQueue[UplListMsg] = {a, a};
    // Both components now give the same answer, so reading the list again has to end in sync. The
    // state changes when the answers arrive, hence the wait.
    kind->retrievePresetList();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return kind->categoryLinkState(AbstractSyncManager::PresetList) == AbstractSyncManager::InSync;
        },
        UplWaitMs));
    EXPECT_TRUE(window->statusLabel()->isHidden());
    EXPECT_TRUE(window->table()->isEnabled());
    EXPECT_TRUE(window->newPresetButton()->isEnabled());
}

TEST_F(UserPresetWindow, BusyWhileAnOperationRunsAndTheFailureStaysUntilOneSucceeds)
{
    UplSetup s;
    s.entries = two();
    startWindow(s);
    ExtendedBusyAnimation *busy = window->busyAnimation();
    EXPECT_TRUE(busy->isHidden());
    udp->messages().rejections[UplDeleteMsg] = 3;
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
    actions(0).at(6)->trigger();
    // Busy from the moment the operation starts, with the model's progress text, until its end is
    // reported, whether good or bad.
    EXPECT_FALSE(busy->isHidden());
    EXPECT_EQ(busy->explanation(), "Deleting \"One\"...");
    ASSERT_TRUE(failed.wait(UplWaitMs));
    EXPECT_TRUE(busy->isHidden());
    EXPECT_FALSE(window->statusLabel()->isHidden());
    EXPECT_EQ(window->statusLabel()->textFormat(), Qt::RichText);
    EXPECT_TRUE(window->statusLabel()->text().startsWith("<h3>Failed Deleting Preset \"One\":</h3>"));

    actions(0).at(0)->trigger();
    // Starting the next operation does not clear the old failure; its success does.
    EXPECT_FALSE(window->statusLabel()->isHidden());
    ASSERT_TRUE(finished.wait(UplWaitMs));
    EXPECT_TRUE(window->statusLabel()->isHidden());
    EXPECT_TRUE(busy->isHidden());
}

TEST_F(UserPresetWindow, NameEditorsOpenOnRenameAndNewPresetAndThePendingRowGoesWithThem)
{
    UplSetup s;
    s.entries = two();
    s.free = 4;
    startWindow(s);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    UserPresetTableView *table = window->table();
    // No click or key opens an editor by itself. The window opens one for the rename action and
    // for the new-preset button.
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(table->copyAction()->isVisible());
    EXPECT_FALSE(table->isColumnHidden(1));

    actions(1).at(4)->trigger();
    EXPECT_EQ(table->currentIndex(), model->index(1, 0));
    auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(model->index(1, 0)));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->validator());
    // Stands for leaving the editor without a change. The RevertModelCache hint makes the view
    // call the model's revert(), which has no pending row to drop here, so both presets stay.
    // After the new-preset button the same hint takes the third row away again.
    Q_EMIT table->itemDelegateForColumn(0)->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    EXPECT_EQ(model->rowCount(), 2);

    QTest::mouseClick(window->newPresetButton(), Qt::LeftButton);
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(table->currentIndex(), model->index(2, 0));
    editor = qobject_cast<QLineEdit *>(table->indexWidget(model->index(2, 0)));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "New Preset");
    Q_EMIT table->itemDelegateForColumn(0)->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    EXPECT_EQ(model->rowCount(), 2);
}

TEST_F(UserPresetWindow, BasePresetColumnOnlyForVariantOne)
{
    UplSetup s;
    // Type 257 has variant 0. Its model has the same four columns, so the base column is hidden in
    // the view and not missing from the model.
    s.type = 257;
    s.entries = {{1, 0, 0, "One"}};
    startWindow(s);
    EXPECT_TRUE(window->table()->isColumnHidden(1));
}
