/*
 * Puts four interface widgets through keys, clicks, resizes and hand-sent events, and compares
 * their geometry, visibility, opacity and properties with worked numbers. The tests share no
 * state: each one builds its widget, and in three of them a stack window is the parent that owns
 * it. Where a check depends on focus or on resize events reaching the parent, the window is first
 * shown and made active, because Qt holds resize events back from a hidden widget. The accordion
 * is only waited for until it is exposed, as its checks need a real layout but no keyboard focus.
 */
#include "ui/kit/accordeonwidget.h"
#include "ui/kit/glassoverlay.h"
#include "ui/kit/plotcontrol.h"
#include "ui/kit/popupexplicationicon.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The ASSERT returns from this helper alone, so on a timeout the calling test is marked failed but
// still runs on.
void showActive(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

TEST(GlassOverlay, CoversTheParentAndSwallowsItsShortcuts)
{
    QWidget window;
    window.resize(300, 200);
    auto *button = new QPushButton(QStringLiteral("b"), &window);
    // Created after its parent window and so destroyed before it, which takes the action off the
    // child list; in the reverse order the window would delete a stack object.
    QAction shortcut(&window);
    shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    window.addAction(&shortcut);
    QSignalSpy fired(&shortcut, &QAction::triggered);
    auto *overlay = new GlassOverlay(&window);
    overlay->setTopOffset(20);
    showActive(window);
    button->setFocus();
    EXPECT_TRUE(overlay->isHidden());

    // Baseline: while the overlay is hidden the shortcut fires, so the unchanged count further
    // down is due to the overlay and not to a dead shortcut.
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 1);

    overlay->setActive(true);
    // A repeated activation has to change nothing: the single setActive(false) below must still
    // hide the overlay.
    overlay->setActive(true);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->hasFocus());
    // The offset is taken from the height as well as added to the top: 200 - 20 = 180, and after
    // the resize below 250 - 20 = 230.
    EXPECT_EQ(overlay->geometry(), QRect(0, 20, 300, 180));
    // Sent to the focus widget, by now the overlay, since that is where real typing would arrive.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 1);
    window.resize(400, 250);
    EXPECT_EQ(overlay->geometry(), QRect(0, 20, 400, 230));

    overlay->setActive(false);
    EXPECT_TRUE(overlay->isHidden());
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 2);
    window.resize(300, 200); // no longer followed
    EXPECT_EQ(overlay->width(), 400);
}

TEST(PlotControl, FadedAtItsCornerUntilHovered)
{
    QWidget plot;
    plot.resize(300, 200);
    auto *control = new PlotControl(&plot);
    control->resize(40, 30);
    EXPECT_EQ(control->pos(), QPoint(5, 5));
    EXPECT_DOUBLE_EQ(control->opacity(), 0.7);
    // Enter and leave are sent by hand, so the result does not depend on where the real pointer
    // is.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(control, &enter);
    EXPECT_DOUBLE_EQ(control->opacity(), 0.99);
    QApplication::sendEvent(control, &leave);
    EXPECT_DOUBLE_EQ(control->opacity(), 0.7);

    control->setAnchor(PlotControl::BottomRight);
    // The size of the control and the margin of 5 are taken off the far edges: x = 300 - 40 - 5 =
    // 255, y = 200 - 30 - 5 = 165.
    EXPECT_EQ(control->pos(), QPoint(300 - 40 - 5, 200 - 30 - 5));
    // Shown before the next resize, so that the plot gets its resize event at once and the control
    // can follow to (355, 265).
    showActive(plot);
    plot.resize(400, 300);
    EXPECT_EQ(control->pos(), QPoint(400 - 40 - 5, 300 - 30 - 5));
    control->setAnchor(PlotControl::TopRight);
    EXPECT_EQ(control->pos(), QPoint(400 - 40 - 5, 5));
}

TEST(PopUpExplicationIcon, OpensBelowItselfAndClosesOnAClickElsewhere)
{
    QWidget window;
    window.resize(300, 200);
    auto *layout = new QVBoxLayout(&window);
    auto *icon = new PopUpExplicationIcon(&window);
    icon->setText(QStringLiteral("?"));
    icon->setExplanation(QStringLiteral("<b>Why</b> this is so"));
    layout->addWidget(icon);
    // The stretch keeps the icon at the top and leaves the lower part of the window empty for the
    // click elsewhere.
    layout->addStretch();
    showActive(window);
    QLabel *popUp = icon->popUp();
    EXPECT_EQ(popUp->property("popUp").toBool(), true);
    EXPECT_EQ(icon->cursor().shape(), Qt::WhatsThisCursor);

    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_TRUE(popUp->isVisible());
    EXPECT_TRUE(icon->property("isActive").toBool());
    // The position is compared in screen coordinates: the left end of the icon's lower edge.
    EXPECT_EQ(popUp->pos(), icon->mapToGlobal(QPoint(0, icon->height())));
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_FALSE(popUp->isVisible());
    EXPECT_FALSE(icon->property("isActive").toBool());

    QTest::mouseClick(icon, Qt::LeftButton);
    window.move(window.pos() + QPoint(30, 40));
    QMoveEvent moved(window.pos(), window.pos() - QPoint(30, 40));
    QApplication::sendEvent(&window, &moved); // offscreen windows move without a window-system event
    EXPECT_TRUE(popUp->isVisible());
    EXPECT_EQ(popUp->pos(), icon->mapToGlobal(QPoint(0, icon->height())));
    // The point lies in the empty stretch below the icon, so the window itself takes the click.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(250, 150));
    EXPECT_FALSE(popUp->isVisible());
    EXPECT_FALSE(icon->property("isActive").toBool());
}

TEST(AccordeonWidget, ClosedSectionGivesItsStretchAway)
{
    AccordeonWidget accordion;
    accordion.resize(200, 400);
    auto *firstContent = new QWidget;
    auto *secondContent = new QWidget;
    AccordeonWidgetItem *first = accordion.addItem(firstContent, QStringLiteral("First"), 1);
    AccordeonWidgetItem *second = accordion.addItem(secondContent, QStringLiteral("Second"), 1);
    EXPECT_TRUE(first->titleButton()->isChecked());
    EXPECT_EQ(accordion.currentStretch(first), 1);
    accordion.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&accordion));
    // Height of the second section while both are open and share the space 1 to 1; the reference
    // for both comparisons below.
    const int openHeight = second->height();

    first->titleButton()->click();
    EXPECT_FALSE(firstContent->isVisible());
    EXPECT_EQ(accordion.currentStretch(first), 0);
    // A changed stretch takes effect through a posted layout request, so the heights are only up
    // to date once the events have run.
    QApplication::processEvents();
    EXPECT_GT(second->height(), openHeight);

    first->titleButton()->click();
    EXPECT_TRUE(firstContent->isVisible());
    EXPECT_EQ(accordion.currentStretch(first), 1);
    QApplication::processEvents();
    EXPECT_EQ(second->height(), openHeight);
}
