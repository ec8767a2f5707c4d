// The user-preset list of a directly connected device whose preset list the scripted UDP device on loopback
// answers, through a small sync manager kind; and the device manager making it through its factory.

#include "tests/ui/manager/userpresets/userpresetbench.h"

#include "logic/devices/devicemanager.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/testmockdevice.h"

#include <QDir>

using namespace upltest;

// The same four entries go to a device of each type, so the rows differ by variant. An entry is
// id, category, bank and name: variant 0 keeps bank 0 in either category, variant 1 keeps just
// "up" of category 1, variant 2 also takes bank 15 but not 16, and variant 3 lists nothing.
TEST_F(UserPresets, EachVariantShowsItsUserPresets)
{
    const QList<UplEntry> mixed{{1, 0, 0, "b0"}, {2, 1, 0, "up"}, {3, 0, 15, "b15"}, {4, 0, 16, "b16"}};
    struct Case
    {
        int type;
        int variant;
        QStringList rows;
    };
    const QList<Case> cases{
        {257, 0, {"b0", "up"}},
        {130, 1, {"up"}},
        {176, 2, {"b0", "up", "b15"}},
        {100, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(Tav::userPresetVariantForType(c.type), c.variant);
        start(c.type, UplFwNew, mixed);
        EXPECT_EQ(names(), c.rows);
        EXPECT_EQ(model->columnCount(), 4);
        // Taken down by hand so that the next start() begins with a fresh device and model.
        // GoogleTest runs TearDown() once more after the body, so it must bear a second call on an
        // empty fixture.
        TearDown();
    }
}

TEST_F(UserPresets, CellsFlagsAndActionsOfARow)
{
    // The sixth field of an entry is the id of the preset it is based on: "One" points to 9, which
    // is "Factory". The fifth is a status: 2 on "Two" makes the row incompatible, while 1 on
    // "Three" leaves recall and rename enabled. "Factory" has category 0 and so gets no row of its
    // own, yet its name is still found for the base column.
    start(130, UplFwNew,
          {{1, 1, 0, "One", 0, 9}, {2, 1, 0, "Two", 2}, {3, 1, 0, "Three", 1}, {9, 0, 0, "Factory"}});
    ASSERT_EQ(names(), (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(model->index(0, 1).data().toString(), "(Factory)");
    EXPECT_EQ(model->index(0, 1).data(Qt::ToolTipRole).toString(), "based on Factory");
    EXPECT_EQ(model->index(1, 1).data().toString(), "");
    EXPECT_EQ(model->index(0, 0).data(UserPresetListModel::CellKindRole).toString(), "validated");
    EXPECT_EQ(model->index(0, 3).data(UserPresetListModel::CellKindRole).toString(), "menu");
    EXPECT_EQ(model->index(0, 3).data(UserPresetListModel::MenuActionsRole).value<QList<QAction *>>().size(),
              7);
    EXPECT_EQ(model->index(1, 2).data().toString(), "incompatible");
    EXPECT_EQ(model->index(0, 2).data().toString(), "");
    EXPECT_EQ(model->rowOf(Index{3, 1, 0}), 2);
    // An index that has no row gives the row count, here 3, and not -1. A caller has to compare
    // with rowCount() before using the result.
    EXPECT_EQ(model->rowOf(Index{9, 0, 0}), 3);

    // Flags: the incompatible row is enabled only in its menu cell.
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model->flags(model->index(1, 0)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model->flags(model->index(1, 3)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model->canCopyPresets());

    // Actions: (enabled, visible; a hidden action reads as disabled) of recall, move up, move down, rename,
    // second separator, delete.
    struct Row
    {
        int row;
        QList<std::pair<bool, bool>> states;
    };
    // The first row cannot move up and the last cannot move down. Row 1 is the incompatible
    // preset: recall is disabled and rename is hidden, while moving and deleting stay enabled.
    const QList<Row> rows{
        {0, {{true, true}, {false, true}, {true, true}, {true, true}, {true, true}, {true, true}}},
        {1, {{false, true}, {true, true}, {true, true}, {false, false}, {true, true}, {true, true}}},
        {2, {{true, true}, {true, true}, {false, true}, {true, true}, {true, true}, {true, true}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.row);
        const QList<QAction *> a = actions(r.row);
        ASSERT_EQ(a.size(), 7);
        EXPECT_TRUE(a.at(1)->isSeparator());
        EXPECT_TRUE(a.at(5)->isSeparator());
        // Position 1, the first separator, is left out because Row holds no state for it. The
        // states are indexed by i and the actions by positions.at(i), so i = 3 compares the fourth
        // state with action 4, rename.
        const QList<int> positions{0, 2, 3, 4, 5, 6};
        for (int i = 0; i < positions.size(); ++i) {
            SCOPED_TRACE(positions.at(i));
            EXPECT_EQ(a.at(positions.at(i))->isEnabled(), r.states.at(i).first);
            EXPECT_EQ(a.at(positions.at(i))->isVisible(), r.states.at(i).second);
        }
    }
    EXPECT_EQ(actions(0).at(0)->text(), "Recall \"One\"");
    EXPECT_EQ(actions(0).at(6)->text(), "Delete \"One\"");

    // The active preset, plain and modified; column 2 is refreshed.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // The same reference is passed both times and just the flag changes: false gives "active",
    // true gives "active*". Row 0 has to keep its empty status cell.
    device->presetListSyncer()->setActivePresetReference(Index{3, 1, 0}, Index{3, 1, 0}, false);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model->index(2, 2).data().toString(), "active");
    EXPECT_EQ(model->index(2, 2).data(Qt::ToolTipRole).toString(), "Preset is currently active");
    device->presetListSyncer()->setActivePresetReference(Index{3, 1, 0}, Index{3, 1, 0}, true);
    EXPECT_EQ(model->index(2, 2).data().toString(), "active*");
    EXPECT_EQ(model->index(0, 2).data().toString(), "");
}

TEST_F(UserPresets, OldFirmwareHidesMovesAndBaseNamesAndRefusesDrags)
{
    // Base id 9 is in the list and would resolve to "F", so the empty base cell below comes from
    // the old firmware and not from a missing preset.
    start(130, OstTest::fw(1, 0, 3, 0), {{1, 1, 0, "One", 0, 9}, {2, 1, 0, "Two"}, {9, 0, 0, "F"}});
    // Old firmware lists bank-0 presets whatever their category.
    ASSERT_EQ(names(), (QStringList{"One", "Two", "F"}));
    EXPECT_EQ(model->index(0, 1).data().toString(), "");
    EXPECT_FALSE(actions(0).at(2)->isVisible());
    EXPECT_FALSE(actions(0).at(3)->isVisible());
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model->canCopyPresets());
}

TEST_F(UserPresets, MoveDownSendsTheSwappedOrder)
{
    // The ids 4, 7 and 9 differ from the row numbers, so the bytes sent show that ids go out.
    // Moving row 0 down swaps it with row 1, and the message ends in 07 04 09: the complete new
    // order, not just the pair that changed.
    start(130, UplFwNew, {{4, 1, 0, "A"}, {7, 1, 0, "B"}, {9, 1, 0, "C"}});
    QSignalSpy started(model.get(), &UserPresetListModel::startedSending);
    QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
    actions(0).at(3)->trigger();
    // The start is reported inside trigger(), which is why it is read without waiting. The end
    // needs the device's answer and so an event loop.
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), "Swapping Preset Positions 0 and 1...");
    ASSERT_TRUE(finished.wait(UplWaitMs));
    EXPECT_EQ(sent(UplListMsg), QStringList{"05000000070409"});
    EXPECT_TRUE(model->operationText().isEmpty());
}

TEST_F(UserPresets, ASwapOverMixedCategoriesFailsAndSendsNothing)
{
    // Type 176 lists presets of both categories side by side, so this swap can be asked for
    // although one entry has category 1 and the other 0. The failure is reported inside
    // swapPresets(), without a round trip.
    start(176, UplFwNew, {{1, 1, 0, "A"}, {2, 0, 0, "B"}});
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    model->swapPresets(0, 1);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "<h3>Failed Reordering Presets:</h3><p>Unexpected Error</p>");
    // Gives a datagram sent by mistake time to reach the scripted device; without the wait the
    // empty list would prove little.
    QTest::qWait(50);
    EXPECT_TRUE(sent(UplListMsg).isEmpty());
}

TEST_F(UserPresets, RecallAndDeleteReportTheirEnds)
{
    // Preset and device both carry markup in their names. The progress text takes the name as it
    // is, while the failure text is rich text and must escape it, or the name would be rendered as
    // formatting.
    start(130, UplFwNew, {{4, 1, 0, "<b>x</b>"}}, QStringLiteral("<b>x</b>"));
    QSignalSpy started(model.get(), &UserPresetListModel::startedSending);
    QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    actions(0).at(0)->trigger();
    ASSERT_TRUE(finished.wait(UplWaitMs));
    EXPECT_EQ(started.at(0).at(0).toString(), "Recalling \"<b>x</b>\"...");
    EXPECT_EQ(sent(UplRecallMsg).size(), 1);

    // The scripted device now refuses deletions with code 3, and that number has to come back in
    // the text. The request still reaches it, so one delete message is recorded.
    udp->messages().rejections[UplDeleteMsg] = 3;
    actions(0).at(6)->trigger();
    ASSERT_TRUE(failed.wait(UplWaitMs));
    EXPECT_EQ(failed.at(0).at(0).toString(),
              "<h3>Failed Deleting Preset \"&lt;b&gt;x&lt;/b&gt;\":</h3><p>Our request was rejected by "
              "\"&lt;b&gt;x&lt;/b&gt;\" (error code 3)</p>");
    EXPECT_TRUE(model->operationText().isEmpty());
    EXPECT_EQ(sent(UplDeleteMsg).size(), 1);
}

TEST_F(UserPresets, FailureTextsByReason)
{
    start(130, UplFwNew, {}, QStringLiteral("<b>x</b>"));
    const QString head = "<h3>Failed Renaming Preset:</h3>";
    // Reasons 0 to 4 with the code held at 7: the code shows up for reason 1 alone, and reason 4
    // leaves the heading with nothing after it.
    const QList<std::pair<int, QString>> cases{
        {0, "<p>Aborted</p>"},
        {1, "<p>Our request was rejected by \"&lt;b&gt;x&lt;/b&gt;\" (error code 7)</p>"},
        {2, "<p>Our request to \"&lt;b&gt;x&lt;/b&gt;\" timed out</p>"},
        {3, "<p>Unexpected Error</p>"},
        {4, ""},
    };
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        model->reportFailure(QStringLiteral("Renaming Preset"), c.first, 7);
        // takeLast() needs a signal to take, so the case stops here when there is none. Taking it
        // out leaves the spy empty for the next case.
        ASSERT_FALSE(failed.isEmpty());
        EXPECT_EQ(failed.takeLast().at(0).toString(), head + c.second);
    }
}

TEST_F(UserPresets, RenameNeedsTheListInSyncAndReportsARefusal)
{
    start(130, UplFwNew, {{4, 1, 0, "A"}});
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    kind->setLinkState(AbstractSyncManager::PresetList, AbstractSyncManager::Syncing);
    // An edit is refused while the list is syncing and, once it is in sync, for the display role.
    // Neither refusal reports a failure, as the first one recorded below belongs to the real
    // attempt.
    EXPECT_FALSE(model->setData(model->index(0, 0), QStringLiteral("B")));
    kind->setLinkState(AbstractSyncManager::PresetList, AbstractSyncManager::InSync);
    EXPECT_FALSE(model->setData(model->index(0, 0), QStringLiteral("B"), Qt::DisplayRole));

    // The device refuses to hand the preset out, so the rename fails.
    udp->messages().rejections[UplPresetMsg] = 2;
    // True means that the rename was started, not that it worked; the refusal comes later through
    // failedSending.
    EXPECT_TRUE(model->setData(model->index(0, 0), QStringLiteral("B")));
    EXPECT_EQ(model->operationText(), "Renaming Preset...");
    ASSERT_TRUE(failed.wait(UplWaitMs));
    EXPECT_EQ(failed.at(0).at(0).toString(),
              "<h3>Failed Renaming Preset:</h3><p>Our request was rejected by \"dev\" (error code 2)</p>");

    QSignalSpy renameAsked(model.get(), &UserPresetListModel::presetRenameRequested);
    // The menu action changes no name itself: it asks for the rename with the preset's index, and
    // the new name comes in through setData().
    actions(0).at(4)->trigger();
    ASSERT_EQ(renameAsked.count(), 1);
    EXPECT_EQ(renameAsked.at(0).at(0).value<Index>(), (Index{4, 1, 0}));
}

TEST_F(UserPresets, ThePendingRowSubmitsANewPreset)
{
    start(130, UplFwNew, {{1, 1, 0, "A"}});
    // The pending row stands after the real ones, and a second call gives the same row instead of
    // adding another. Its column 1 gives an invalid value, as there is no preset behind it yet.
    const QModelIndex pending = model->beginNewPreset();
    EXPECT_EQ(pending.row(), 1);
    EXPECT_EQ(model->beginNewPreset().row(), 1);
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(pending.data().toString(), "New Preset");
    EXPECT_FALSE(model->index(1, 1).data().isValid());
    EXPECT_TRUE(model->flags(pending) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(pending) & Qt::ItemIsEnabled);

    QSignalSpy started(model.get(), &UserPresetListModel::startedSending);
    QSignalSpy finished(model.get(), &UserPresetListModel::finishedSending);
    QSignalSpy failed(model.get(), &UserPresetListModel::failedSending);
    kind->resyncSucceeds = false;
    // With the preset not yet in sync, a resync comes before the upload. When it fails, setData()
    // still returns true, the failure is reported at once and nothing is uploaded, but the pending
    // row stays for another try.
    EXPECT_TRUE(model->setData(pending, QStringLiteral("Mine")));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "<h3>Failed Syncing Device State:</h3><p>Unexpected Error</p>");
    EXPECT_TRUE(kind->uploads.isEmpty());

    kind->resyncSucceeds = true;
    EXPECT_TRUE(model->setData(pending, QStringLiteral("Mine")));
    EXPECT_EQ(kind->resyncs, 2);
    EXPECT_EQ(kind->uploads, QStringList{"Mine"});
    // Item 1, because the failed attempt above announced its start as well.
    EXPECT_EQ(started.at(1).at(0).toString(), "Submitting New Preset...");
    ASSERT_TRUE(finished.wait(UplWaitMs));
    // Preset now in sync: no second resync.
    EXPECT_TRUE(model->setData(pending, QStringLiteral("Again")));
    EXPECT_EQ(kind->resyncs, 2);
    EXPECT_EQ(model->rowCount(), 2);
    // The row outlives both submissions and goes away through revert(). A second revert() has
    // nothing to remove and must leave the real preset alone.
    model->revert();
    EXPECT_EQ(model->rowCount(), 1);
    model->revert();
    EXPECT_EQ(model->rowCount(), 1);
}

TEST(UserPresetModelFactory, TheDeviceManagerMakesOneModelPerDeviceThroughIt)
{
    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    // Never polls: no initIpPolling.
    Tav::DeviceManager manager(&repository, upltest::UplLoopback);
    auto *mock = new OstTest::TestMockDevice(&repository);
    mock->setParent(&manager);
    manager.addDevice(mock);
    int made = 0;
    // The factory passes on the parent it is given, so the parent checked below is the manager's
    // choice. The second request for the same device returns the stored model, and made stays at
    // 1.
    manager.setUserPresetModelFactory(
        [&made](Tav::SyncManagerBase *sync, Ost::DeviceConfigRepo *repo, QObject *parent) {
            ++made;
            return new UserPresetListModel(sync, repo, parent);
        });
    UserPresetListModel *model = manager.userPresetListModel(mock);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->parent(), &manager);
    EXPECT_EQ(manager.userPresetListModel(mock), model);
    EXPECT_EQ(made, 1);
    manager.stopConnectionPulses();
}
