/*
 * Checks input boxes that leave the mouse wheel alone until they have the focus, and a frequency
 * box that shortens its text to kHz and adapts its step to the value. Focus decides most results,
 * so the tests place the boxes in a real window beside a line edit and move the focus between
 * them. The window has to be active before that works.
 */
#include "ui/kit/cautiouswidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Whether the box took the wheel (an ignored one goes on to the parent).
bool wheelDown(QWidget *w)
{
    const QPoint centre = w->rect().center();
    // An angle delta of -120 is one notch of an ordinary wheel, turned down.
    QWheelEvent event(centre, w->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

} // namespace

TEST(CautiousWidgets, WheelChangesOnlyAFocusedBox)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new CautiousComboBox(&window);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto *spin = new CautiousSpinBox(&window);
    auto *doubleSpin = new CautiousDoubleSpinBox(&window);
    auto *other = new QLineEdit(&window);
    for (QWidget *w : std::initializer_list<QWidget *>{combo, spin, doubleSpin, other})
        layout->addWidget(w);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget gets the keyboard focus only in an active window, and activation arrives
    // asynchronously.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(combo->focusPolicy(), Qt::StrongFocus);

    other->setFocus();
    EXPECT_FALSE(wheelDown(combo));
    EXPECT_FALSE(wheelDown(spin));
    EXPECT_FALSE(wheelDown(doubleSpin));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(spin->value(), 0);

    QTest::mouseClick(combo, Qt::LeftButton); // opens the popup and takes the focus
    // An open popup would grab the input, so it is closed before the wheel is tried on the box
    // itself.
    combo->hidePopup();
    combo->setFocus();
    ASSERT_TRUE(combo->hasFocus());
    wheelDown(combo);
    // One notch down moves to the next entry of the list but lowers a spin box, hence 0 to 1 here
    // and 5 to 4 below.
    EXPECT_EQ(combo->currentIndex(), 1);
    spin->setFocus();
    spin->setValue(5);
    wheelDown(spin);
    EXPECT_EQ(spin->value(), 4);
}

TEST(FrequencyDoubleSpinBox, CompactTextsAndSuffix)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *compact = new FrequencyDoubleSpinBox(true, &window);
    auto *plain = new FrequencyDoubleSpinBox(false, &window);
    auto *other = new QLineEdit(&window);
    for (QWidget *w : std::initializer_list<QWidget *>{compact, plain, other})
        layout->addWidget(w);
    compact->setRange(1, 96000);
    plain->setRange(1, 96000);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Keeps the focus off both boxes, since the compact text is shown just without it.
    other->setFocus();

    const struct
    {
        double value;
        const char *compactText;
        const char *plainText;
    } cases[] = {
        {999, "999 Hz", "999 Hz"},
        {1000, "1 kHz", "1000 Hz"},
        {12500, "12.5 kHz", "12500 Hz"},
        {20000, "20 kHz", "20000 Hz"},
    };
    for (const auto &c : cases) {
        compact->setValue(c.value);
        plain->setValue(c.value);
        EXPECT_EQ(compact->text(), QString::fromLatin1(c.compactText)) << c.value;
        EXPECT_EQ(plain->text(), QString::fromLatin1(c.plainText)) << c.value;
    }
    compact->setFocus();
    // With the focus the box returns to plain Hz, and losing it brings the short form back.
    EXPECT_EQ(compact->text(), QStringLiteral("20000 Hz"));
    other->setFocus();
    EXPECT_EQ(compact->text(), QStringLiteral("20 kHz"));
}

TEST(FrequencyDoubleSpinBox, StepAtTheBoundsOfTheTable)
{
    FrequencyDoubleSpinBox box(false);
    box.setRange(0, 1e6);
    const struct
    {
        double value, step;
    } cases[] = {
        {0, 5},      {99, 5},     {100, 10},   {199, 10},   {200, 20},   {999, 50},     {1000, 100},
        {1999, 100}, {2000, 200}, {4999, 200}, {5000, 500}, {9999, 500}, {10000, 1000}, {50000, 1000},
    };
    // The pairs sit on both sides of each limit: 99 still steps by 5, while 100 already steps by
    // 10.
    for (const auto &c : cases) {
        box.setValue(c.value);
        EXPECT_EQ(box.singleStep(), c.step) << c.value;
    }
    // Any spin box, any table.
    QDoubleSpinBox eq;
    eq.setValue(1.5);
    // 1.5 is past the limit 1 but below 2, so the second step applies. The huge last limit catches
    // the remaining values.
    FrequencyDoubleSpinBox::adaptSingleStep(&eq, {{1, 0.05}, {2, 0.1}, {1e308, 50}});
    EXPECT_EQ(eq.singleStep(), 0.1);
}
