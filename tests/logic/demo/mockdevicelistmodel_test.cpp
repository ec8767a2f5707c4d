// The list of built mocks: rows in building order, names on the display role, the devices owned.

#include "logic/demo/mockdevicelistmodel.h"

#include "logic/demo/mockfactory.h"

#include "tests/core/binary/binarytestrepo.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(MockDeviceListModel, RowsNamesAndOwnership)
{
    // A QPointer turns null when its object is deleted. It is declared outside the inner scope so
    // that it can still be asked after the model is gone.
    QPointer<Ost::MockDevice> first;
    {
        Tav::MockDeviceListModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        Tav::MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
        d.setName(QStringLiteral("Left"));
        first = Tav::createMockDevice(d, true);
        model.addDevice(first);
        d.setName(QStringLiteral("Right"));
        model.addDevice(Tav::createMockDevice(d, true));
        ASSERT_EQ(model.rowCount(), 2);
        ASSERT_EQ(inserted.count(), 2);
        // The second argument of rowsInserted is the first new row, so the second device was
        // appended at row 1.
        EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
        EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("Left"));
        EXPECT_EQ(model.data(model.index(1)).toString(), QStringLiteral("Right"));
        EXPECT_FALSE(model.data(model.index(1), Qt::DecorationRole).isValid());
        // Row 2 does not exist, so index(2) is invalid and data() has to answer with an invalid
        // QVariant.
        EXPECT_FALSE(model.data(model.index(2)).isValid());
        EXPECT_EQ(model.device(0), first.data());
        QTest::qWait(1);
    }
    EXPECT_TRUE(first.isNull());
}
