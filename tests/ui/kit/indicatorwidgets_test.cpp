/*
 * Checks the small indicator and button widgets by what they paint, the signals they send and how
 * they follow other objects. Painting is compared through images, either pixel by pixel or as a
 * whole against an earlier grab. Time is not waited for: the pulse is moved to its end by hand and
 * the hover is an event sent directly. The later tests deal with lifetime and order, such as an
 * action destroyed before its button or a busy display switched on before its parent is shown.
 */
#include "ui/kit/actionpushbutton.h"
#include "ui/kit/clickableicon.h"
#include "ui/kit/extendedbusyanimation.h"
#include "ui/kit/fancyslider.h"
#include "ui/kit/ledindicator.h"

#include <QAction>
#include <QImage>
#include <QMovie>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage grabbed(QWidget &widget)
{
    // One fixed format makes whole images comparable and gives the pixels full alpha, as qRgb()
    // does.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(LedIndicator, EllipseCentredInTheWidget)
{
    LedIndicator led;
    // Larger than the size hint, to separate centring from filling: (40 - 24) / 2 = 8 and (30 -
    // 24) / 2 = 3, so the ellipse spans x 8 to 32 and y 3 to 27.
    led.resize(40, 30);
    led.setSteadyBrush(QBrush(Qt::red));
    EXPECT_EQ(led.sizeHint(), QSize(24, 24));
    EXPECT_EQ(led.minimumSizeHint(), QSize(24, 24));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    led.render(&image, QPoint(), QRegion(), {}); // without the window background
    const QRgb red = qRgb(255, 0, 0);
    // The 24 x 24 ellipse at (8, 3): its centre, and just inside and outside its extreme points.
    EXPECT_EQ(image.pixel(20, 15), red);
    for (const QPoint inside : {QPoint(9, 15), QPoint(30, 15), QPoint(20, 4), QPoint(20, 25)})
        EXPECT_EQ(image.pixel(inside), red) << inside.x() << "," << inside.y();
    // The last point, (9, 4), is inside the bounding square but outside the curve, so a plain 24 x
    // 24 square would fail here.
    for (const QPoint outside : {QPoint(7, 15), QPoint(32, 15), QPoint(20, 2), QPoint(20, 27), QPoint(9, 4)})
        EXPECT_EQ(image.pixel(outside), qRgb(255, 255, 255)) << outside.x() << "," << outside.y();

    // The square shape ignores the 24 pixel size and fills the widget, so two opposite corners of
    // the 40 x 30 area are red.
    led.setSquareShape(true);
    image.fill(Qt::white);
    led.render(&image, QPoint(), QRegion(), {});
    EXPECT_EQ(image.pixel(0, 0), red);
    EXPECT_EQ(image.pixel(39, 29), red);
}

TEST(LedIndicator, PulseSwapsItsEndsUntilASteadyBrush)
{
    LedIndicator led;
    led.setSteadyBrush(QBrush(Qt::black));
    led.startPulse(Qt::red, Qt::blue, 100);
    QPropertyAnimation *animation = led.animation();
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InOutCirc);
    EXPECT_EQ(animation->propertyName(), QByteArray("color"));
    animation->setCurrentTime(100); // the end: finished, swapped, started again
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->startValue().value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(animation->endValue().value<QColor>(), QColor(Qt::red));
    // After the swap the pulse starts from the colour it had just reached, so there is no jump
    // between two runs.
    EXPECT_EQ(led.color(), QColor(Qt::blue)); // the property the animation drives

    // A steady brush has to stop the animation too, or its next step would overwrite the green.
    led.setSteadyBrush(QBrush(Qt::green));
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(led.color(), QColor(Qt::green));
}

TEST(FancySlider, MarkerBandOutsideTheHandleOnly)
{
    OstGui::FancySlider slider(Qt::Horizontal);
    slider.resize(200, 30);
    slider.setRange(0, 100);
    slider.setValue(20);
    slider.markerColor = Qt::red;
    const QImage plain = grabbed(slider);

    slider.setMarker(20); // under the handle
    // The band is left out where the handle is, so a marker at the slider's own value changes no
    // pixel.
    EXPECT_EQ(grabbed(slider), plain);

    slider.setMarker(80);
    const QImage marked = grabbed(slider);
    // Describes the same slider as if it stood at 80, so that the style tells where the handle
    // would be. The real slider stays at 20 and its handle does not cover the marker.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.sliderPosition = option.sliderValue = 80;
    const QPoint c =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
    const QRect groove =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
    EXPECT_EQ(marked.pixel(c.x(), groove.center().y()), qRgb(255, 0, 0));
    // The centre is inside the band, so a point one full band width away has to be outside it,
    // wherever in the band the centre lies.
    EXPECT_NE(marked.pixel(c.x() + slider.markerWidth, groove.center().y()), qRgb(255, 0, 0));

    slider.setMarker(std::nullopt);
    EXPECT_EQ(grabbed(slider), plain);
    EXPECT_EQ(slider.property("markerWidth").toInt(), 5);
    QSignalSpy colourChanged(&slider, &OstGui::FancySlider::markerColorChanged);
    slider.setProperty("markerColor", QColor(Qt::blue));
    EXPECT_EQ(colourChanged.count(), 1);
}

TEST(ActionPushButton, FollowsItsActionAndOutlivesIt)
{
    // Held by pointer so that it can be destroyed while the button lives on.
    auto action = std::make_unique<QAction>(QStringLiteral("Go"));
    action->setToolTip(QStringLiteral("Go now"));
    action->setCheckable(true);
    ActionPushButton button(action.get(), QIcon());
    EXPECT_EQ(button.text(), QStringLiteral("Go"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Go now"));
    EXPECT_TRUE(button.isCheckable());

    QSignalSpy triggered(action.get(), &QAction::triggered);
    button.click();
    EXPECT_EQ(triggered.count(), 1);
    action->setText(QStringLiteral("Stop"));
    action->setEnabled(false);
    EXPECT_EQ(button.text(), QStringLiteral("Stop"));
    EXPECT_FALSE(button.isEnabled());
    action->setEnabled(true);
    EXPECT_TRUE(button.isEnabled());

    QAction other(QStringLiteral("Other"));
    // Rebinding has to cut both directions: text changes of the old action no longer arrive, and
    // clicks no longer trigger it.
    button.setAction(&other);
    action->setText(QStringLiteral("Unbound"));
    EXPECT_EQ(button.text(), QStringLiteral("Other"));
    button.click();
    EXPECT_EQ(triggered.count(), 1); // the old action is no longer triggered

    // Binding again takes over the text set in the meantime. Once the action is destroyed, the
    // button keeps that text and its action pointer reads null.
    button.setAction(action.get());
    action.reset();
    EXPECT_EQ(button.action(), nullptr);
    EXPECT_EQ(button.text(), QStringLiteral("Unbound"));
    button.click(); // triggers nothing, and does not crash
}

TEST(ClickableIcon, TintsTheOpaquePartsAndClicks)
{
    QImage source(8, 8, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    // The one opaque pixel is black but comes out in the set colour: the source serves as a mask
    // through its alpha.
    source.setPixel(2, 2, qRgba(0, 0, 0, 255));
    ClickableIcon icon(source);
    icon.setColour(Qt::red);
    icon.setColourHover(Qt::green);
    const QImage normal = icon.pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(normal.pixel(2, 2), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(normal.pixel(5, 5)), 0);

    icon.resize(8, 8);
    icon.show();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&icon, &enter);
    EXPECT_EQ(icon.pixmap(Qt::ReturnByValue).toImage().pixel(2, 2), qRgba(0, 255, 0, 255));
    QSignalSpy clicked(&icon, &ClickableIcon::clicked);
    // (3, 3) is a transparent pixel, so the whole widget area takes the click, not just the tinted
    // parts.
    QTest::mouseClick(&icon, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ExtendedBusyAnimation, CentredOverItsParentWhileBusy)
{
    QWidget parent;
    parent.resize(100, 80);
    ExtendedBusyAnimation busy(QStringLiteral("missing.gif"), &parent);
    busy.setExplanation(QStringLiteral("Working"));
    EXPECT_TRUE(busy.isHidden());

    busy.setBusy(true); // the parent is not shown yet
    // isHidden() tells whether the widget itself was hidden, not whether it is on screen, so it is
    // already false under an unshown parent.
    EXPECT_FALSE(busy.isHidden());
    parent.resize(300, 200); // a hidden widget gets its resize event when shown
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(busy.pos(), QPoint((300 - busy.width()) / 2, (200 - busy.height()) / 2));
    busy.setExplanation(QStringLiteral("A much longer explanation of the work"));
    // The new text may change the widget's size while the parent keeps its own, so a changed
    // explanation has to centre the widget again.
    EXPECT_EQ(busy.pos(), QPoint((300 - busy.width()) / 2, (200 - busy.height()) / 2));

    busy.setBusy(false);
    EXPECT_TRUE(busy.isHidden());
    // The movie is stopped as well, so it does not run on behind a hidden widget.
    EXPECT_EQ(busy.movie()->state(), QMovie::NotRunning);
}
