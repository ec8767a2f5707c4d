/*
 * Checks the two-way binding between checkable actions and the keys of a persistent object. A test
 * changes one side, reads the other and then lets the delayed save run, counting signals and saves
 * to show that a change is not echoed back as a second write.
 */
#include "logic/scenario/base/apoactionmanager.h"
#include "tests/logic/scenario/scenariofixture.h"

#include <QAction>
#include <QSignalSpy>

using OstTest::processFor;
using OstTest::sqlite;

namespace {

class ActionManagerTest : public OstTest::ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        makeThings();
        // Zero makes a newly bound action start unchecked; the reload is needed because the file
        // changed behind the model.
        sqlite(file, "UPDATE thing SET pos_x = 0 WHERE id = 1;");
        things->reload();
        thing = things->thing(0);
        actions = new Tav::APOActionManager(thing);
    }

    OstTest::ThingObject *thing = nullptr;
    Tav::APOActionManager *actions = nullptr;
};

} // namespace

TEST_F(ActionManagerTest, ActionFollowsAnOutsideChangeWithoutStoringAgain)
{
    QAction *action = actions->addBoolAction("pos_x", "Mute in Simulation");
    EXPECT_TRUE(action->isCheckable());
    EXPECT_FALSE(action->isChecked());
    QSignalSpy toggled(action, &QAction::toggled);
    QSignalSpy changed(thing, &Tav::AbstractPersistentObject::somethingChanged);
    // Setup has written already, so only the difference counts.
    const int writesBefore = writes();

    thing->setValue("pos_x", 1.0);
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(toggled.count(), 1);
    // Only the outside write announced the key: the action did not write it back.
    EXPECT_EQ(changed.count(), 2); // pos_x and its computed key
    processFor(300);
    // Two keys were announced, but they end in one save.
    EXPECT_EQ(thing->saves, 1);
    EXPECT_EQ(writes(), writesBefore + 1);
}

TEST_F(ActionManagerTest, TogglingStoresOnce)
{
    QAction *action = actions->addBoolAction("pos_x", "Solo in Simulation");
    QSignalSpy changed(thing, &Tav::AbstractPersistentObject::somethingChanged);
    action->toggle();
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(thing->value("pos_x").toBool(), true);
    EXPECT_EQ(changed.count(), 2);
    processFor(300);
    EXPECT_EQ(thing->saves, 1);
    EXPECT_EQ(sqlite(file, "SELECT pos_x FROM thing WHERE id=1;"), "1.0");

    // Toggled only after the wait has let the first save run, so each change gets a save of its
    // own.
    action->toggle();
    processFor(300);
    EXPECT_EQ(thing->saves, 2);
    EXPECT_EQ(sqlite(file, "SELECT pos_x FROM thing WHERE id=1;"), "0.0");
}

TEST_F(ActionManagerTest, ListKeepsOrderAndALaterBindingReplacesTheEarlier)
{
    QAction *first = actions->addBoolAction("pos_x", "a");
    auto *plain = new QAction("plain", actions);
    actions->addAction(plain);
    QAction *second = actions->addBoolAction("pos_x", "b");
    EXPECT_EQ(actions->actions(), (QList<QAction *>{first, plain, second}));
    EXPECT_EQ(actions->actionFor("pos_x"), second);
    thing->setValue("pos_x", 1.0);
    EXPECT_TRUE(second->isChecked());
    // The replaced action stays in the list but no longer follows the key.
    EXPECT_FALSE(first->isChecked());
}
