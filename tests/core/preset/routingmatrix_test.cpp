/*
 * Exercises a grid of routing entries whose size is taken from the input and output children of a
 * device tree item. The fixture builds a device with two inputs and three outputs and sizes its
 * matrix from it, so its tests start from a 2 x 3 grid of default entries. Entries are written
 * with setEntry and read back by index pair or by tree address, while a SignalLog counts the
 * change signals. Further tests cover a matrix that was not sized, copies made by clone and
 * assign, and the setters of a single entry.
 */
#include "core/preset/routingmatrix.h"

#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <QCoreApplication>

#include "tests/core/preset/signallog.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Ost;

namespace {

class RoutingMatrixTest : public ::testing::Test
{
protected:
    // The type objects come before the device because members are destroyed in reverse order, and
    // the tree item works with pointers to them.
    ItemProperties deviceType{"Device", "device", QMetaType::Void};
    ItemProperties inputType{"Input", "input", QMetaType::Void};
    ItemProperties outputType{"Output", "output", QMetaType::Void};
    std::unique_ptr<TreeItem> device;
    RoutingMatrix matrix;

    void SetUp() override
    {
        // The minimum of each rule gives the starting size: building the device with true fills in
        // 2 inputs and 3 outputs, which resizeFor then counts.
        deviceType.addChildRule(&inputType, 2, 8);
        deviceType.addChildRule(&outputType, 3, 8);
        device.reset(new TreeItem(&deviceType, true));
        matrix.resizeFor(device.get());
    }
    // Removed tree items wait for a deferred delete. No event loop runs here, so the events are
    // delivered by hand.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(RoutingMatrixTest, FollowsTheDeviceItemsSize)
{
    ASSERT_EQ(matrix.inputCount(), 2);
    ASSERT_EQ(matrix.outputCount(), 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(matrix.entry(i, j), RoutingItem());

    matrix.setEntry(0, 0, -3, 1, true, false);
    matrix.setEntry(1, 2, -6, 0.5, true, true);
    // Growing from 2 to 3 inputs keeps the entry at (1, 2) and fills the new row with default
    // entries.
    device->setChildCount("input", 3);
    matrix.resizeFor(device.get());
    EXPECT_EQ(matrix.inputCount(), 3);
    EXPECT_EQ(matrix.entry(1, 2).gain, -6);
    EXPECT_EQ(matrix.entry(2, 2), RoutingItem());

    device->setChildCount("output", 3);
    // removeChildren and appendChild bypass the range 3..8 that setChildCount would enforce, so
    // the grid can shrink to a single output column.
    device->removeChildren("output");
    device->appendChild(new TreeItem(&outputType, false));
    matrix.resizeFor(device.get());
    EXPECT_EQ(matrix.outputCount(), 1);
    EXPECT_EQ(matrix.entry(0, 0).gain, -3);
    EXPECT_TRUE(matrix.entry(0, 0).active);
}

TEST_F(RoutingMatrixTest, SetEntry)
{
    SignalLog spy(&matrix, &RoutingMatrix::entryChanged);
    EXPECT_TRUE(matrix.setEntry(1, 2, -6, 0.5, true, false));
    // Writing equal values again still succeeds and still emits, hence two log entries for two
    // identical calls.
    EXPECT_TRUE(matrix.setEntry(1, 2, -6, 0.5, true, false));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(std::get<0>(spy.at(1)), 1);
    EXPECT_EQ(std::get<1>(spy.at(1)), 2);
    const RoutingItem e = matrix.entry(1, 2);
    EXPECT_EQ(e.gain, -6);
    EXPECT_EQ(e.delay, 0.5);
    EXPECT_TRUE(e.active);
    EXPECT_FALSE(e.exclude);

    // In a 2 x 3 grid, input 2 and output 3 are the first indices past the end. Refused calls emit
    // nothing, so the log stays at 2.
    EXPECT_FALSE(matrix.setEntry(2, 0, 1, 1, true, true));
    EXPECT_FALSE(matrix.setEntry(0, 3, 1, 1, true, true));
    EXPECT_FALSE(matrix.setEntry(-1, 0, 1, 1, true, true));
    EXPECT_FALSE(matrix.setEntry(0, -1, 1, 1, true, true));
    EXPECT_EQ(spy.size(), 2);
}

TEST_F(RoutingMatrixTest, EntryAddresses)
{
    struct Case
    {
        const char *addr;
        bool contained;
    };
    // An accepted address has four nodes: matrix at both ends and, between them, an input below 2
    // and an output below 3. The indices of the matrix nodes do not count, as 3 and 9 show.
    const Case cases[] = {
        {"/matrix[0]/input[1]/output[2]/matrix[0]", true},
        {"/matrix[3]/input[0]/output[0]/matrix[9]", true},
        {"/matrix[0]/output[2]/input[1]/matrix[0]", true}, // positions are not checked
        {"/matrix[0]/input[2]/output[0]/matrix[0]", false},
        {"/matrix[0]/input[0]/output[3]/matrix[0]", false},
        {"/matrix[0]/input[0]/output[0]/matrix[0]/x[0]", false},
        {"/device[0]/input[0]/output[0]/matrix[0]", false},
        {"/matrix[0]/input[0]/output[0]/gain[0]", false},
        {"/matrix[0]/input[0]/output[0]", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matrix.contains(TIAddr::fromString(c.addr)), c.contained) << c.addr;

    EXPECT_EQ(RoutingMatrix::entryAddress(0, 3).toString(), "/matrix[0]/input[0]/output[3]/matrix[0]");
    EXPECT_TRUE(matrix.contains(RoutingMatrix::entryAddress(1, 2)));

    matrix.setEntry(1, 2, -6, 0.5, true, false);
    const QVariant v = matrix.value(RoutingMatrix::entryAddress(1, 2));
    ASSERT_EQ(v.userType(), qMetaTypeId<RoutingItem>());
    EXPECT_EQ(v.value<RoutingItem>().gain, -6);
    // Outside the grid the result is an invalid variant, not a default entry.
    EXPECT_FALSE(matrix.value(RoutingMatrix::entryAddress(5, 5)).isValid());
    EXPECT_EQ(QMetaType::type("Ost::RoutingItem"), qMetaTypeId<RoutingItem>());
}

TEST_F(RoutingMatrixTest, EmptyMatrixContainsNothing)
{
    RoutingMatrix empty;
    EXPECT_EQ(empty.inputCount(), 0);
    EXPECT_EQ(empty.outputCount(), 0);
    EXPECT_FALSE(empty.contains(RoutingMatrix::entryAddress(0, 0)));
    EXPECT_FALSE(empty.setEntry(0, 0, 0, 0, true, false));
}

TEST_F(RoutingMatrixTest, CloneAndAssignCopyEntries)
{
    matrix.setEntry(0, 1, 2, 3, true, false);
    QObject owner;
    // The clone becomes a child of owner, which deletes it at the end of the test.
    RoutingMatrix *copy = matrix.clone(&owner);
    EXPECT_EQ(copy->parent(), &owner);
    EXPECT_EQ(copy->inputCount(), 2);
    EXPECT_EQ(copy->entry(0, 1), matrix.entry(0, 1));
    copy->setEntry(0, 1, 9, 9, false, true);
    EXPECT_EQ(matrix.entry(0, 1).gain, 2);

    RoutingMatrix other;
    SignalLog spy(&other, &RoutingMatrix::entryChanged);
    // assign takes over the size too, from 0 x 0 to 2 x 3, and emits no entryChanged, so listeners
    // to that signal do not hear of it.
    other.assign(*copy);
    EXPECT_EQ(other.inputCount(), 2);
    EXPECT_EQ(other.outputCount(), 3);
    EXPECT_EQ(other.entry(0, 1).gain, 9);
    EXPECT_EQ(spy.size(), 0);
}

TEST(RoutingItem, SettersReportChanges)
{
    RoutingItem e;
    // A setter returns true when the stored value changes. A new entry is inactive with gain 0, so
    // setting these reports no change.
    EXPECT_FALSE(e.setActive(false));
    EXPECT_TRUE(e.setActive(true));
    EXPECT_TRUE(e.setExclude(true));
    EXPECT_FALSE(e.setGain(0));
    EXPECT_TRUE(e.setGain(-1));
    EXPECT_TRUE(e.setDelay(2));
    EXPECT_FALSE(e.setDelay(2));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so setting it twice reports a change both times.
    EXPECT_TRUE(e.setGain(nan));
    EXPECT_TRUE(e.setGain(nan));
}
