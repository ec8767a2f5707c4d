/*
 * Exercises the table delegates against a real view and model: which editor a cell's type role
 * yields, how edits and clicks reach the model, and what is painted. All but the rich-text test
 * build a ShownTable and fill its model with items. They then call createEditor directly, show the
 * table so that the delegate works through the view, or paint one cell into an image and compare
 * pixels. The model counts the writes it gets, so a test that checks them first finishes its setup
 * and sets the counter to zero.
 */
#include "ui/kit/tabledelegates.h"

#include "ui/kit/actionpushbutton.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/rowwisehovertableview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace OstGui;

namespace {

// Counts the writes, also those of an unchanged value (which the standard model does not signal).
class CountingModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    // Only writes through the model arrive here; QStandardItem::setData on an item goes past it,
    // so filling cells by item is not counted. The override gives the role no default value, so
    // calls on a CountingModel have to name it.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Counted before the base class decides, so a write that it rejects counts too.
        ++writes;
        lastWrite = value;
        return QStandardItemModel::setData(index, value, role);
    }
    int writes = 0;
    QVariant lastWrite;
};

// Makes an item without text whose type role selects the editor. The caller owns it until setItem
// hands it to a model.
QStandardItem *cell(const QString &type)
{
    auto *item = new QStandardItem;
    item->setData(type, EditorTypeRole);
    return item;
}

// A table with its model and delegate, used in two ways: show() puts it on screen for tests of
// editors and cell widgets, while paintCell() draws a single cell without needing the view to be
// shown.
struct ShownTable
{
    ShownTable(int rows, int columns) : model(rows, columns)
    {
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.resize(400, 300);
    }
    // Returns with the table exposed and painted once. The ASSERT leaves only this function when
    // it fails, not the calling test, and it needs the void return type.
    void show()
    {
        view.show();
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // repaint() paints at once instead of queueing an update, so whatever the delegate does
        // while painting is done when show() returns.
        view.viewport()->repaint();
    }
    // Paints the cell as if it lay at the origin of a 120 x 30 image, so the pixel positions in
    // the tests are relative to the cell: x runs from 0 to 119 and y from 0 to 29. The delegate is
    // a parameter so that the same cell can be painted by two delegates and compared. Extra state
    // flags, such as selected or hovered, are added to the view's own.
    QImage paintCell(QAbstractItemDelegate &d, const QModelIndex &index, QStyle::State extra = {})
    {
        QImage image(120, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        // Takes palette, font and state from the view, but also its rectangle, so the cell's
        // rectangle has to be set after this call.
        option.initFrom(&view);
        option.rect = image.rect();
        option.state |= QStyle::State_Enabled | extra;
        option.widget = &view;
        QPainter painter(&image);
        d.paint(&painter, option, index);
        return image;
    }

    // The order of the members matters: the view goes before the model it shows, since members are
    // destroyed in reverse, and the delegate's initializer needs a constructed view.
    CountingModel model;
    RowWiseHoverTableView view;
    // Owned by the view as its QObject parent, so it is not deleted here. It stays alive when a
    // test sets another delegate on the view.
    FancyTableDelegate *delegate = new FancyTableDelegate(&view);
};

} // namespace

// The resolution role sets both the digits and the step of the spin box, the step being ten times
// the resolution: 0.001 gives 3 decimals and a step of 0.01, while 0.5 gives no decimals and a
// step of 5. A resolution that is zero, negative, NaN or infinite leaves 0 decimals and the step
// of 1.
TEST(FancyTableDelegate, ScalarEditorFromResolution)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double resolution;
        int decimals;
        double step; // 1 is the spin box's own step
    } cases[] = {{0.001, 3, 0.01}, {0.01, 2, 0.1}, {0.5, 0, 5}, {2, 0, 20}, {1e-6, 6, 1e-5},
                 {0, 0, 1},        {-1, 0, 1},     {nan, 0, 1}, {inf, 0, 1}};
    ShownTable t(1, 1);
    for (const auto &c : cases) {
        QStandardItem *item = cell(QStringLiteral("scalar"));
        item->setData(-10.0, MinimumRole);
        item->setData(30.0, MaximumRole);
        item->setData(c.resolution, ResolutionRole);
        item->setData(QStringLiteral(" dB"), SuffixRole);
        // Replaces and deletes the item of the pass before, so no role carries over from one case
        // to the next.
        t.model.setItem(0, 0, item);
        // An editor made by a direct call is not tracked by the view, so the test deletes it.
        // Deleting a child widget also takes it off its parent, so the viewport does not delete it
        // again.
        std::unique_ptr<QWidget> editor(
            t.delegate->createEditor(t.view.viewport(), QStyleOptionViewItem(), t.model.index(0, 0)));
        auto *spin = qobject_cast<QDoubleSpinBox *>(editor.get());
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->decimals(), c.decimals) << c.resolution;
        // Compared with a tolerance because ten times a decimal fraction is not exact in binary.
        EXPECT_NEAR(spin->singleStep(), c.step, 1e-12) << c.resolution;
        EXPECT_EQ(spin->minimum(), -10.0);
        EXPECT_EQ(spin->maximum(), 30.0);
        EXPECT_EQ(spin->suffix(), QStringLiteral(" dB"));
    }
}

// Three ways out of createEditor: an unknown type gives no editor at all, a list type without its
// model still gives a combo box, only an empty one, and a cell without a type gets an ordinary
// editor.
TEST(FancyTableDelegate, UnknownAndEmptyKinds)
{
    ShownTable t(1, 3);
    t.model.setItem(0, 0, cell(QStringLiteral("slider")));
    t.model.setItem(0, 1, cell(QStringLiteral("listmodel"))); // no model in the role
    t.model.setItem(0, 2, new QStandardItem(QStringLiteral("text")));
    const QStyleOptionViewItem option;
    EXPECT_EQ(t.delegate->createEditor(t.view.viewport(), option, t.model.index(0, 0)), nullptr);
    std::unique_ptr<QWidget> combo(t.delegate->createEditor(t.view.viewport(), option, t.model.index(0, 1)));
    ASSERT_NE(qobject_cast<QComboBox *>(combo.get()), nullptr);
    EXPECT_EQ(qobject_cast<QComboBox *>(combo.get())->count(), 0);
    std::unique_ptr<QWidget> standard(
        t.delegate->createEditor(t.view.viewport(), option, t.model.index(0, 2)));
    EXPECT_NE(standard, nullptr);
}

// Follows a value list from opening to commit. The cell holds 20, which is entry 1 of the values,
// so "mid" is selected; picking entry 0 writes its value 10 and not its text "low", and the editor
// then closes.
TEST(FancyTableDelegate, ValueListSelectsTheCellsValueAndWritesThePick)
{
    ShownTable t(1, 1);
    QStandardItem *item = cell(QStringLiteral("valuelist"));
    item->setData(QStringList{QStringLiteral("low"), QStringLiteral("mid"), QStringLiteral("high")},
                  EditorListRole);
    // The third text has no value to go with it. It is still listed, but its item data is invalid.
    item->setData(QVariantList{10, 20}, EditorValuesRole); // shorter than the texts
    item->setData(20, Qt::EditRole);
    t.model.setItem(0, 0, item);
    t.show();
    t.model.writes = 0;

    // Opened through the view and not by createEditor, because the view has to take the delegate's
    // commit and close signals for the pick to reach the model.
    t.view.edit(t.model.index(0, 0));
    auto *combo = t.view.viewport()->findChild<QComboBox *>();
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->hasFrame());
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(combo->itemData(2).isValid());
    EXPECT_TRUE(combo->view()->isVisible()); // the list is open at once
    EXPECT_EQ(t.model.writes, 0);            // selecting the cell's own entry writes nothing

    combo->hidePopup();
    // Becomes null when the combo box is deleted, which is how the test sees that the pick closed
    // the editor. The plain pointer must not be used after that.
    QPointer<QComboBox> guard(combo);
    combo->setCurrentIndex(0);
    EXPECT_EQ(t.model.writes, 1);
    EXPECT_EQ(t.model.data(t.model.index(0, 0), Qt::EditRole).toInt(), 10);
    // Editors are released with deleteLater(). No event loop runs here, so the pending deletion
    // has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

// Entries are matched by their user data and not by their text. The texts are "a" and "b", the
// data "A" and "B": a cell value of "b" selects nothing (-1), although a text equals it, while "B"
// selects row 1.
TEST(FancyTableDelegate, ListModelEntries)
{
    ShownTable t(1, 1);
    QStandardItemModel entries;
    for (const char *text : {"a", "b"}) {
        auto *entry = new QStandardItem(QString::fromLatin1(text));
        entry->setData(QString::fromLatin1(text).toUpper(), Qt::UserRole);
        entries.appendRow(entry);
    }
    QStandardItem *item = cell(QStringLiteral("listmodel"));
    // Stored as a QObject pointer, and the combo box shows this very model, not a copy. The
    // entries therefore have to outlive the editor, which is declared later and so destroyed
    // first.
    item->setData(QVariant::fromValue<QObject *>(&entries), EditorListRole);
    item->setData(QStringLiteral("b"), Qt::EditRole); // the match is case-sensitive
    t.model.setItem(0, 0, item);
    std::unique_ptr<QWidget> editor(
        t.delegate->createEditor(t.view.viewport(), QStyleOptionViewItem(), t.model.index(0, 0)));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->model(), &entries);
    t.delegate->setEditorData(combo, t.model.index(0, 0));
    EXPECT_EQ(combo->currentIndex(), -1);
    t.model.setData(t.model.index(0, 0), QStringLiteral("B"), Qt::EditRole);
    t.delegate->setEditorData(combo, t.model.index(0, 0));
    EXPECT_EQ(combo->currentIndex(), 1);
    combo->hidePopup();
}

// Cells of type button and menu carry lasting widgets, found with indexWidget() once the table is
// shown. A button with an action triggers it and leaves the model alone; a button without one
// writes to the model at each click.
TEST(FancyTableDelegate, ButtonAndMenuCells)
{
    ShownTable t(2, 3);
    QAction action(QStringLiteral("Run"));
    QSignalSpy triggered(&action, &QAction::triggered);
    QStandardItem *withAction = cell(QStringLiteral("button"));
    withAction->setData(QVariant::fromValue<QObject *>(&action), ActionRole);
    t.model.setItem(0, 0, withAction);
    t.model.setItem(0, 1, cell(QStringLiteral("button")));
    QAction first(QStringLiteral("First")), second(QStringLiteral("Second"));
    QStandardItem *menu = cell(QStringLiteral("menu"));
    menu->setData(QStringLiteral("Choose"), Qt::DisplayRole);
    // The role that holds texts or a model for the combo boxes holds a list of actions for a menu
    // cell.
    menu->setData(QVariant::fromValue(QList<QAction *>{&first, &second}), EditorListRole);
    t.model.setItem(0, 2, menu);
    QStandardItem *disabled = cell(QStringLiteral("button"));
    // Cleared before the table is shown; the widget made for the cell has to come out disabled.
    disabled->setFlags(disabled->flags() & ~Qt::ItemIsEnabled);
    t.model.setItem(1, 1, disabled);
    t.show();
    t.model.writes = 0;

    auto *actionButton = qobject_cast<ActionPushButton *>(t.view.indexWidget(t.model.index(0, 0)));
    auto *plainButton = qobject_cast<ActionPushButton *>(t.view.indexWidget(t.model.index(0, 1)));
    auto *menuButton = qobject_cast<QPushButton *>(t.view.indexWidget(t.model.index(0, 2)));
    auto *disabledButton = t.view.indexWidget(t.model.index(1, 1));
    ASSERT_TRUE(actionButton && plainButton && menuButton && disabledButton);
    EXPECT_EQ(actionButton->text(), QStringLiteral("Run"));
    // Cell widgets are children of the viewport, so their geometry and visualRect() share the same
    // coordinates.
    EXPECT_EQ(actionButton->geometry(), t.view.visualRect(t.model.index(0, 0)));

    actionButton->click();
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(t.model.writes, 0);
    plainButton->click();
    plainButton->click();
    EXPECT_EQ(t.model.writes, 2);
    t.view.viewport()->repaint(); // a repaint creates no second widget and commits nothing
    EXPECT_EQ(t.view.indexWidget(t.model.index(0, 1)), plainButton);
    EXPECT_EQ(t.model.writes, 2);

    EXPECT_TRUE(plainButton->isEnabled());
    EXPECT_FALSE(disabledButton->isEnabled());
    ASSERT_NE(menuButton->menu(), nullptr);
    EXPECT_EQ(menuButton->text(), QStringLiteral("Choose"));
    EXPECT_EQ(menuButton->menu()->actions(), (QList<QAction *>{&first, &second}));
}

// Each cell draws its top and bottom line, but the left line only in column 0 and the right line
// only in the last column. The pixels are taken halfway along the edges, away from the corners,
// where another line would give the border colour too.
TEST(FancyTableDelegate, ReadOnlyLookAndGridLines)
{
    ShownTable t(1, 2);
    auto *item = new QStandardItem(QStringLiteral("x"));
    item->setData(true, GridLinesRole);
    t.model.setItem(0, 0, item);
    auto *last = new QStandardItem(QStringLiteral("y"));
    last->setData(true, GridLinesRole);
    t.model.setItem(0, 1, last);
    const QRgb border = GlobalStyleParams::instance()->eqTableHoverBorder().rgb();
    const QImage first = t.paintCell(*t.delegate, t.model.index(0, 0));
    EXPECT_EQ(first.pixel(60, 0), border);
    EXPECT_EQ(first.pixel(60, 29), border);
    EXPECT_EQ(first.pixel(0, 15), border);   // left edge in column 0
    EXPECT_NE(first.pixel(119, 15), border); // no right edge before the last column
    const QImage second = t.paintCell(*t.delegate, t.model.index(0, 1));
    EXPECT_EQ(second.pixel(119, 15), border);
    EXPECT_NE(second.pixel(0, 15), border);
}

// A negative progress paints the same picture as the standard delegate. At 0.5 the bar ends near
// the middle of the 120 pixels, so x = 10 lies inside both the half and the full bar, and x = 100
// only inside the full one.
TEST(ProgressBarDelegate, BarFromTheProgressRole)
{
    ShownTable t(1, 1);
    ProgressBarDelegate progress(&t.view);
    QStyledItemDelegate plain;
    auto *item = new QStandardItem(QStringLiteral("copying"));
    t.model.setItem(0, 0, item);
    const QModelIndex index = t.model.index(0, 0);

    item->setData(-1.0, ProgressRole);
    EXPECT_EQ(t.paintCell(progress, index), t.paintCell(plain, index));

    item->setData(0.5, ProgressRole);
    const QImage half = t.paintCell(progress, index);
    EXPECT_NE(half, t.paintCell(plain, index));
    item->setData(1.0, ProgressRole);
    const QImage full = t.paintCell(progress, index);
    // The right quarter is filled only in the full bar.
    EXPECT_NE(half.pixel(100, 15), full.pixel(100, 15));
    EXPECT_EQ(half.pixel(10, 15), full.pixel(10, 15));

    // No picture is compared for these values; painting them only has to finish without a crash.
    for (const double hostile : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        item->setData(hostile, ProgressRole);
        t.paintCell(progress, index);
    }
}

// The decorator adjusts the option and passes it to the wrapped delegate, here a recorder that
// draws nothing. The recorded state thus shows what the decorator decided, and the number of
// paints shows whether it forwarded the call at all.
TEST(RowWiseHoverDelegateDecorator, HoverOfTheRowAndAlertRows)
{
    // Records the state of the option it is asked to paint with.
    class Recorder : public QStyledItemDelegate
    {
    public:
        void paint(QPainter *, const QStyleOptionViewItem &option, const QModelIndex &) const override
        {
            ++paints;
            state = option.state;
        }
        // Mutable because paint() is const.
        mutable int paints = 0;
        mutable QStyle::State state;
    };
    ShownTable t(3, 2);
    auto *recorder = new Recorder;
    auto *decorator = new RowWiseHoverDelegateDecorator(recorder, &t.view);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            t.model.setItem(row, column, new QStandardItem(QStringLiteral("cell")));
    // Leaves the item enabled but no longer selectable, the case in which hover must not show.
    t.model.item(2, 0)->setFlags(Qt::ItemIsEnabled);
    t.model.item(1, 1)->setData(true, AlertRole);
    // From here on the view's own painting goes through the recorder too, so later checks compare
    // its counter with an earlier reading and not with a fixed number.
    t.view.setItemDelegate(decorator);
    t.show();

    const QPoint inRow1 = t.view.visualRect(t.model.index(1, 0)).center();
    QMouseEvent move(QEvent::MouseMove, inRow1, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Delivered straight to the viewport, in its coordinates, so the test does not depend on where
    // the real cursor is.
    QApplication::sendEvent(t.view.viewport(), &move);
    ASSERT_EQ(t.view.hoveredRow(), 1);

    t.paintCell(*decorator, t.model.index(1, 0));
    EXPECT_TRUE(recorder->state &
                QStyle::State_MouseOver); // the whole row, not only the cell under the mouse
    t.paintCell(*decorator, t.model.index(0, 0));
    EXPECT_FALSE(recorder->state & QStyle::State_MouseOver);
    // The mouse-over flag is passed in here and must be gone when the recorder sees the option, so
    // the decorator also takes it away and does not only add it.
    t.paintCell(*decorator, t.model.index(2, 0), QStyle::State_MouseOver); // not selectable
    EXPECT_FALSE(recorder->state & QStyle::State_MouseOver);

    // A selected alert row is drawn in the alert colour, not by the wrapped delegate.
    const int before = recorder->paints;
    const QImage alert = t.paintCell(*decorator, t.model.index(1, 1), QStyle::State_Selected);
    EXPECT_EQ(recorder->paints, before);
    const QColor alertColour = GlobalStyleParams::instance()->alertFontColor();
    bool alertText = false; // a text pixel near the alert colour (antialiased glyph edges are mixed)
    for (int x = 0; x < alert.width() && !alertText; ++x)
        for (int y = 0; y < alert.height() && !alertText; ++y) {
            const QColor c(alert.pixel(x, y));
            // A distance below 40 in each channel counts as the alert colour, and one such pixel
            // is enough to end the search.
            alertText = std::abs(c.red() - alertColour.red()) < 40 &&
                        std::abs(c.green() - alertColour.green()) < 40 &&
                        std::abs(c.blue() - alertColour.blue()) < 40;
        }
    EXPECT_TRUE(alertText);
    t.paintCell(*decorator, t.model.index(1, 1)); // not selected: the wrapped delegate
    EXPECT_EQ(recorder->paints, before + 1);

    // A view listens to the delegate set on it, here the decorator, so signals of the wrapped
    // delegate have to be passed on or its edits would never be committed.
    QSignalSpy commits(decorator, &QAbstractItemDelegate::commitData);
    QWidget editor;
    Q_EMIT recorder->commitData(&editor);
    EXPECT_EQ(commits.count(), 1);
}

// The expected size comes from a text document with the same markup and a width of 500, cut to
// whole pixels. The 4 x 4 decoration does not change the hint, while one of 1000 x 1000 exceeds
// the text both ways and becomes the hint.
TEST(HtmlDelegate, SizeOfTheRichText)
{
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("<b>bold</b> and plain")));
    HtmlDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 500, 20);
    option.decorationSize = QSize(4, 4);
    QTextDocument document;
    document.setHtml(QStringLiteral("<b>bold</b> and plain"));
    // Set before the size is read, because the layout and with it the height depend on the width.
    document.setTextWidth(500);
    const QSize hint = delegate.sizeHint(option, model.index(0, 0));
    EXPECT_EQ(hint, QSize(int(document.idealWidth()), int(document.size().height())));
    option.decorationSize = QSize(1000, 1000);
    EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)), QSize(1000, 1000));

    QImage image(500, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The result is not compared; this only runs the painting code once.
    delegate.paint(&painter, option, model.index(0, 0));
}
