/*
 * Checks the small widget helpers: scaling by screen and font, re-polishing after a property or
 * text change, list markup, pixmap centring, name shortening and showing a window. The scale is a
 * global value, so tests that change it do so through a guard that puts the old one back.
 * Polishing cannot be seen from outside, so a counting style stands between the widget and the
 * real style.
 */
#include "logic/look/itemlook.h"
#include "ui/kit/guihelpers.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QProxyStyle>
#include <QRegularExpressionValidator>

#include <gtest/gtest.h>

namespace {

// Counts the polish calls on widgets, to tell whether a helper re-polished.
class CountingStyle : public QProxyStyle
{
public:
    using QProxyStyle::polish;
    // Overriding one overload hides the remaining polish() functions of the base, which is why the
    // using declaration above brings them back.
    void polish(QWidget *widget) override
    {
        ++polishCount;
        QProxyStyle::polish(widget);
    }
    int polishCount = 0;
};

struct ScaleGuard
{
    // The initialiser runs before the body, so the old scale is saved before it is overwritten.
    explicit ScaleGuard(double scale) : saved(OstGui::dpiScale) { OstGui::dpiScale = scale; }
    ~ScaleGuard() { OstGui::dpiScale = saved; }
    double saved;
};

} // namespace

TEST(DpiScale, FactorFromDpiAndCappedFontSize)
{
    // Expected is dpi / 96 times the points, capped at 10, over 8.25. For 144 dpi and 10 points
    // that is 1.5 * 10 / 8.25, about 1.82. The size of -1 is replaced by 10, the third argument.
    const struct
    {
        double dpi, points, expected;
    } cases[] = {
        {96, 9, 9 / 8.25},
        {96, 12, 10 / 8.25}, // the reference caps the font size
        {144, 10, 1.5 * 10 / 8.25},
        {96, -1, 10 / 8.25}, // a pixel-sized font has no point size
    };
    for (const auto &c : cases)
        EXPECT_NEAR(OstGui::computeDpiScale(c.dpi, c.points, 10), c.expected, 1e-12)
            << c.dpi << " " << c.points;
}

TEST(DpiScale, ScaledValuesRoundHalfAwayFromZero)
{
    {
        ScaleGuard scale(9 / 8.25);
        // 11 * 9 / 8.25 is 12 on paper but may come out slightly below in floating point, where
        // truncating would give 11.
        EXPECT_EQ(OstGui::dpiScaled(11), 12);
    }
    ScaleGuard scale(1.5);
    // -3 * 1.5 = -4.5 goes to -5, just as 4.5 goes to 5 below.
    EXPECT_EQ(OstGui::dpiScaled(-3), -5);
    EXPECT_EQ(OstGui::dpiScaled(4), 6);
    EXPECT_EQ(OstGui::dpiScaled(3), 5);
    EXPECT_DOUBLE_EQ(OstGui::dpiScaledF(3), 4.5);
    EXPECT_EQ(OstGui::dpiScaledSize(QSize(18, 5)), QSize(27, 8));
}

TEST(SetBoolFlagProperty, RepolishesOnlyOnChange)
{
    CountingStyle style;
    QWidget parent;
    parent.setStyle(&style);
    auto *child = new QWidget(&parent);
    // A style set on a widget does not pass to its children, so the child needs it set too for its
    // polish to be counted.
    child->setStyle(&style);

    style.polishCount = 0;
    OstGui::setBoolFlagProperty(&parent, "isAlert", false); // unset reads false: nothing to do
    EXPECT_EQ(style.polishCount, 0);

    OstGui::setBoolFlagProperty(&parent, "isAlert", true);
    EXPECT_TRUE(parent.property("isAlert").toBool());
    EXPECT_EQ(style.polishCount, 1);

    OstGui::setBoolFlagProperty(&parent, "isAlert", true);
    EXPECT_EQ(style.polishCount, 1);

    OstGui::setBoolFlagProperty(&parent, "isAlert", false, true);
    // The last argument extends the re-polish to the children: 1 before, plus 2 now.
    EXPECT_EQ(style.polishCount, 3); // the parent and its child
    parent.setStyle(nullptr);
    child->setStyle(nullptr);
}

TEST(WatchValidity, RepolishesOnTextChanges)
{
    CountingStyle style;
    QLineEdit edit;
    edit.setStyle(&style);
    edit.setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d+")), &edit));
    OstGui::watchValidity(&edit);
    style.polishCount = 0;
    // The text goes from empty, which the pattern does not accept, to accepted digits, and that
    // one change must cause one polish.
    edit.setText(QStringLiteral("12"));
    EXPECT_EQ(style.polishCount, 1);
    edit.setStyle(nullptr);
}

TEST(GuiHelpers, HtmlBulletList)
{
    EXPECT_EQ(OstGui::htmlBulletList({}), QStringLiteral("<ul></ul>"));
    EXPECT_EQ(OstGui::htmlBulletList({QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("<ul><li>a</li><li>b</li></ul>"));
}

TEST(GuiHelpers, CenteredPixmapDrawsTheSourceInTheMiddle)
{
    QPixmap source(2, 2);
    source.fill(Qt::red);
    const QImage image = OstGui::centeredPixmap(source, QSize(6, 5)).toImage();
    ASSERT_EQ(image.size(), QSize(6, 5));
    // (6 - 2) / 2 = 2 and (5 - 2) / 2 = 1 in whole pixels.
    EXPECT_EQ(image.pixelColor(2, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(3, 2), QColor(Qt::red));
    // The source covers x 2 to 3 and y 1 to 2. These points touch its corners from outside and
    // must be transparent, so the margin has to be cleared: a new QPixmap starts with undefined
    // content.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(4, 3).alpha(), 0);
}

TEST(FitLatin1Name, CutsLongNamesAndMasksForeignCharacters)
{
    // At most n - 1 characters remain, 18 for n = 19. Double blanks are merged only in a name that
    // is too long: the first loses one blank and is then cut, while the last fits into 30 and
    // keeps its blanks. The euro sign is not in Latin-1 and turns into a question mark; the u
    // umlaut is and stays.
    const struct
    {
        QString in;
        int n;
        QString out;
    } cases[] = {
        {QStringLiteral("Main  Hall Left Array 12"), 19, QStringLiteral("Main Hall Left Arr")},
        {QStringLiteral("Stage \u20ac1"), 19, QStringLiteral("Stage ?1")},
        {QStringLiteral("K\u00fcche"), 19, QStringLiteral("K\u00fcche")},
        {QStringLiteral("exactly19characters"), 19, QStringLiteral("exactly19character")},
        {QStringLiteral("  two  blanks  "), 30, QStringLiteral("  two  blanks  ")},
    };
    for (const auto &c : cases) {
        QString text = c.in;
        // The name is changed in place, so a copy is passed and the table entry stays intact for
        // the failure message.
        Ost::fitLatin1Name(text, c.n);
        EXPECT_EQ(text, c.out) << c.in.toStdString();
    }
}

TEST(ShowAndActivate, ShowsAHiddenWindow)
{
    QWidget window;
    ASSERT_TRUE(window.isHidden());
    OstGui::showAndActivate(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}
