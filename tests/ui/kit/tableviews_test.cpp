/*
 * Checks the table views and the header by what a user would notice: column widths after a resize,
 * the sort column after a click, and the hovered row after a mouse move. Each test sets its model
 * first and then calls prepare(), which strips the view down until the viewport is exactly as wide
 * as asked, so widths can be checked to the pixel. Mouse input is made by send(), which delivers
 * events directly and synchronously.
 */
#include "ui/kit/fixedrelativecolumnsizetableview.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/partiallysortableheaderview.h"
#include "ui/kit/rowwisehovertableview.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// The numbers fall from row to row: with 3 rows, column 0 holds 30, 20 and 10, so sorting it
// upwards really changes the order. The caller owns the model and has to keep it longer than the
// view.
std::unique_ptr<QStandardItemModel> makeModel(int rows, int columns)
{
    auto model = std::make_unique<QStandardItemModel>(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            model->setItem(r, c, new QStandardItem(QString::number((rows - r) * 10 + c)));
    return model;
}

// Frame, scroll bars and row header would each take width from the columns, and the style's
// minimum section size could widen narrow ones. A replacement header has to be set before this
// call, or the minimum would go to the old one.
void prepare(QTableView &view, int width)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.verticalHeader()->hide();
    view.horizontalHeader()->setMinimumSectionSize(1);
    view.resize(width, 200);
    view.show();
}

std::vector<int> widths(const QTableView &view, int columns)
{
    std::vector<int> result;
    for (int c = 0; c < columns; ++c)
        result.push_back(view.columnWidth(c));
    return result;
}

// The position is relative to the target. The held buttons describe the state after the event, so
// a press lists its button and a release lists none.
void send(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::NoButton)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// All columns but the last are rounded and the last gets what is left, so the sum is the
// viewport's width. At 101 pixels, 50.5 becomes 51 and 30.3 becomes 30, which leaves 20; at 201
// the result is 101, 60 and 40.
TEST(FixedRelativeColumnSizeTableView, LastColumnTakesTheRemainder)
{
    auto model = makeModel(2, 3);
    FixedRelativeColumnSizeTableView view;
    view.setModel(model.get());
    prepare(view, 101);
    ASSERT_EQ(view.viewport()->width(), 101);

    view.setRelativeColumnSizes({0.5, 0.3, 0.2});
    EXPECT_EQ(widths(view, 3), (std::vector<int>{51, 30, 20}));

    view.resize(201, 200); // re-applied on every viewport resize
    EXPECT_EQ(widths(view, 3), (std::vector<int>{101, 60, 40}));
}

// A single column is also the last one, so it takes all 120 pixels whatever its fraction says.
// Without fractions a resize must not touch widths set by hand.
TEST(FixedRelativeColumnSizeTableView, OneFractionGivesTheWholeWidthAndNoneLeavesWidthsAlone)
{
    auto model = makeModel(1, 1);
    FixedRelativeColumnSizeTableView single;
    single.setModel(model.get());
    prepare(single, 120);
    single.setRelativeColumnSizes({0.25});
    EXPECT_EQ(single.columnWidth(0), 120);

    auto wide = makeModel(1, 2);
    FixedRelativeColumnSizeTableView plain;
    plain.setModel(wide.get());
    prepare(plain, 150);
    plain.setColumnWidth(0, 33);
    plain.setColumnWidth(1, 44);
    plain.resize(300, 200);
    EXPECT_EQ(widths(plain, 2), (std::vector<int>{33, 44}));
}

TEST(FixedRelativeColumnSizeTableView, HeaderTextsKeptWholeTakeFromTheWiderColumns)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Controller")});
    FixedRelativeColumnSizeTableView view;
    view.setModel(&model);
    prepare(view, 400);
    // The width expected for the title: its text plus a scaled margin of 16.
    const int needed =
        view.horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Controller")) +
        OstGui::dpiScaled(16);
    // If the title fitted into its 40 pixels, nothing would be taken from the other columns and
    // the checks below would mean nothing.
    ASSERT_GT(needed, 40);
    view.setRelativeColumnSizes({0.6, 0.3, 0.1});
    EXPECT_EQ(widths(view, 3), (std::vector<int>{240, 120, 40}));

    view.setHeaderTextsKeptWhole(true);
    const std::vector<int> kept = widths(view, 3);
    EXPECT_EQ(kept[2], needed);
    // The others give up the difference by what they have beyond their own titles, and the sum stays.
    EXPECT_LT(kept[0], 240);
    EXPECT_LT(kept[1], 120);
    // The wider column has more to spare, so it gives up more than the narrow one.
    EXPECT_GT(240 - kept[0], 120 - kept[1]);
    EXPECT_EQ(kept[0] + kept[1] + kept[2], 400);
    EXPECT_GE(kept[1], view.horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("B")));
}

// Sections 0 and 2 are sortable. A click on section 1 must neither move the sort indicator nor
// select the column, while one on section 2 moves the indicator.
TEST(PartiallySortableHeaderView, OnlySortableSectionsReactToClicks)
{
    auto model = makeModel(3, 3);
    QTableView view;
    auto *header = new PartiallySortableHeaderView({0, 2}, &view);
    view.setHorizontalHeader(header);
    view.setModel(model.get());
    view.setSortingEnabled(true);
    view.sortByColumn(0, Qt::AscendingOrder);
    prepare(view, 300);
    ASSERT_EQ(header->sortIndicatorSection(), 0);

    // A click needs both the press and the release, sent to the header's viewport, where the
    // header receives its mouse events.
    auto clickSection = [header](int section) {
        const QPoint pos(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                         header->height() / 2);
        send(header->viewport(), QEvent::MouseButtonPress, pos, Qt::LeftButton);
        send(header->viewport(), QEvent::MouseButtonRelease, pos, Qt::LeftButton);
    };
    clickSection(1);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_FALSE(view.selectionModel()->hasSelection());

    clickSection(2);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
}

// The signal reports changes of the row, not moves: two moves inside row 1 give one signal.
// Leaving the view reports -1, the value that stands for no row.
TEST(RowWiseHoverTableView, ReportsRowChangesAndLeaving)
{
    auto model = makeModel(4, 2);
    RowWiseHoverTableView view;
    view.setModel(model.get());
    prepare(view, 200);
    EXPECT_EQ(view.hoveredRow(), -1);
    EXPECT_TRUE(view.hasMouseTracking());
    QSignalSpy spy(&view, &RowWiseHoverTableView::hoveredRowChanged);

    const QRect row1 = view.visualRect(model->index(1, 0));
    send(view.viewport(), QEvent::MouseMove, row1.center());
    send(view.viewport(), QEvent::MouseMove, row1.center() + QPoint(30, 0));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(view.hoveredRow(), 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), -1);
    EXPECT_EQ(view.hoveredRow(), -1);
}
