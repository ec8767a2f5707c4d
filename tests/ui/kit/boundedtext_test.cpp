/*
 * Checks that text is shortened to a number of UTF-16 units, with an ellipsis added on top of that
 * bound when something was cut.
 */
#include "ui/kit/boundedtext.h"

#include <gtest/gtest.h>

TEST(BoundedText, CutsPastTheBoundAndKeepsSurrogatePairsWhole)
{
    const QString ellipsis(QChar(0x2026));
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // one character in two UTF-16 units
    const struct
    {
        QString text;
        int maxChars;
        QString shown;
    } cases[] = {
        {QStringLiteral("name"), 4, QStringLiteral("name")},
        {QStringLiteral("names"), 4, QStringLiteral("name") + ellipsis},
        {QString(), 4, QString()},
        {QStringLiteral("abc") + pair, 4, QStringLiteral("abc") + ellipsis},
        {QStringLiteral("ab") + pair + QStringLiteral("c"), 4, QStringLiteral("ab") + pair + ellipsis},
        {QString(OstGui::maxShownTextChars, QLatin1Char('x')), OstGui::maxShownTextChars,
         QString(OstGui::maxShownTextChars, QLatin1Char('x'))},
    };
    // "abc" plus the pair is 5 units; cutting at 4 would split the pair, so 3 stay. In "ab", pair,
    // "c" the cut falls behind the pair.
    for (const auto &c : cases)
        EXPECT_EQ(OstGui::boundedText(c.text, c.maxChars), c.shown) << c.text.toStdString();
    EXPECT_EQ(OstGui::boundedText(QString(OstGui::maxShownTextChars + 1, QLatin1Char('x'))),
              QString(OstGui::maxShownTextChars, QLatin1Char('x')) + ellipsis);
}
