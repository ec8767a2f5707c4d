// The decibel scale's labels and tick layout; the ticks against numpy.

#include "ui/controller/decibelscaledraw.h"

#include <qwt_text.h>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// numpy's ticks: a + i * s over i = 0 .. floor((b - a) / s), without the multiples of the coarser level.
QList<QList<double>> numpyTicks(double a, double b, double step, int m, int k)
{
    // Works out the expected ticks in a separate process, which needs python3 with numpy at this
    // path. With step 10, m 1 and k 3 the script uses spacings of 10, 5 and 1.25, and drops every
    // 2nd position of the middle level and every 4th of the finest, as these belong to a coarser
    // level.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import numpy as np, sys\n"
                             "a, b, step, m, k = map(float, sys.argv[1:6]); m = int(m); k = int(k)\n"
                             "def ticks(s, skip):\n"
                             "    i = np.arange(int(np.floor((b - a) / s)) + 2)\n"
                             "    v = a + i * s\n"
                             "    keep = (v <= b) & ((i % skip != 0) if skip else True)\n"
                             "    return v[keep]\n"
                             "s1 = step / (m + 1); s2 = s1 / (k + 1)\n"
                             "for t in (ticks(step, 0), ticks(s1, m + 1), ticks(s2, k + 1)):\n"
                             "    print(' '.join(repr(float(x)) for x in t))\n"),
              QString::number(a, 'g', 17), QString::number(b, 'g', 17), QString::number(step, 'g', 17),
              QString::number(m), QString::number(k)});
    EXPECT_TRUE(py.waitForFinished(10000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    QList<QList<double>> out;
    for (const QString &line : QString::fromLatin1(py.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The script prints one line for each level, majors first. The newline after the third
        // leaves an empty piece at the end of the split, which must not become a fourth level.
        if (out.size() == 3)
            break;
        // A level without ticks is an empty line and becomes an empty list, so the levels keep
        // their places; this happens for the mediums when m is 0.
        QList<double> ticks;
        for (const QString &t : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            ticks << t.toDouble();
        out << ticks;
    }
    return out;
}

} // namespace

TEST(MakeTickedScaleDiv, TicksAgainstNumpy)
{
    const struct
    {
        double a, b, step;
        // m is the number of medium ticks between two majors, k the number of minor ticks in each
        // gap that then remains.
        int m, k;
        // Counted by hand, as a check that does not depend on numpy. For -80 to 20 there are 11
        // majors; spacing 5 gives 21 positions, less 11 makes 10 mediums; spacing 1.25 gives 81,
        // less 21 makes 60 minors.
        int majors, mediums, minors;
    } cases[] = {
        {-80, 20, 10, 1, 3, 11, 10, 60}, // the gain sliders
        {-12, 0, 6, 1, 2, 3, 2, 8},      // the limiter meter
        {0, 100, 100, 1, 1, 2, 1, 2},    // the third meter
        {-75, 20, 10, 1, 3, 10, 10, 57}, // width not a multiple of the step: majors end at 15
        {-10, 10, 10, 0, 4, 3, 0, 8},    // no medium level
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.step << " " << c.m << " " << c.k);
        const QwtScaleDiv div = makeTickedScaleDiv(c.a, c.b, c.step, c.m, c.k);
        // The bounds are kept as given, even where the last major falls short of the upper one.
        EXPECT_EQ(div.lowerBound(), c.a);
        EXPECT_EQ(div.upperBound(), c.b);
        const QList<QList<double>> expected = numpyTicks(c.a, c.b, c.step, c.m, c.k);
        ASSERT_EQ(expected.size(), 3);
        // In the order of the script's lines, so that t picks the same level in all three lists.
        const int types[] = {QwtScaleDiv::MajorTick, QwtScaleDiv::MediumTick, QwtScaleDiv::MinorTick};
        const int counts[] = {c.majors, c.mediums, c.minors};
        for (int t = 0; t < 3; ++t) {
            const QList<double> got = div.ticks(types[t]);
            EXPECT_EQ(got.size(), counts[t]) << "type " << types[t];
            // Has to stop the test on a mismatch, because the loop below indexes both lists by the
            // same i.
            ASSERT_EQ(got.size(), expected[t].size()) << "type " << types[t];
            for (int i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], expected[t][i], 1e-9) << "type " << types[t] << " tick " << i;
        }
    }
    // The examples, by value.
    const QwtScaleDiv slider = makeTickedScaleDiv(-80, 20, 10, 1, 3);
    // -75 is missing between -76.25 and -73.75 because it is a medium tick.
    EXPECT_EQ(slider.ticks(QwtScaleDiv::MinorTick).mid(0, 4), (QList<double>{-78.75, -77.5, -76.25, -73.75}));
    EXPECT_EQ(slider.ticks(QwtScaleDiv::MediumTick).first(), -75);
    // The next medium position, 20, is already a major.
    EXPECT_EQ(slider.ticks(QwtScaleDiv::MediumTick).last(), 15);
    // Majors run from the lower bound and not from multiples of ten: -75 + 9 * 10 is 15, and 25
    // would lie past the upper bound.
    EXPECT_EQ(makeTickedScaleDiv(-75, 20, 10, 1, 3).ticks(QwtScaleDiv::MajorTick).last(), 15);
    // Step 6 halves to 3 and then splits in three to 1; -12, -9, -6, -3 and 0 belong to the
    // coarser levels.
    EXPECT_EQ(makeTickedScaleDiv(-12, 0, 6, 1, 2).ticks(QwtScaleDiv::MinorTick),
              (QList<double>{-11, -10, -8, -7, -5, -4, -2, -1}));
}

TEST(MakeTickedScaleDiv, StepsAndBoundsThatWouldNotEndGiveAnEmptyDivision)
{
    // Every ordered comparison with NaN is false, so a plain test for step <= 0 would let it
    // through; NaN and infinity need cases of their own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double a, b, step;
        // The last two cases have m or k at -1, which makes the divisor m + 1 or k + 1 zero.
        int m, k;
    } cases[] = {{-80, 20, 0, 1, 3},   {-80, 20, -10, 1, 3}, {-80, 20, nan, 1, 3}, {-80, 20, inf, 1, 3},
                 {nan, 20, 10, 1, 3},  {-80, nan, 10, 1, 3}, {-inf, 20, 10, 1, 3}, {-80, inf, 10, 1, 3},
                 {-80, 20, 10, -1, 3}, {-80, 20, 10, 1, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.step << " " << c.m << " " << c.k);
        const QwtScaleDiv div = makeTickedScaleDiv(c.a, c.b, c.step, c.m, c.k);
        // Only the ticks are checked, all three levels empty; the bounds of such a division are
        // left open.
        for (int t : {QwtScaleDiv::MajorTick, QwtScaleDiv::MediumTick, QwtScaleDiv::MinorTick})
            EXPECT_TRUE(div.ticks(t).isEmpty());
    }
}

TEST(DecibelScaleDraw, LabelsWholeNumbersWithSignAndZeroLabel)
{
    // The flag chooses the label at zero: "0 dB" when true, a bare "0" when false. Other values
    // look the same either way.
    const OstGui::DecibelScaleDraw on(true);
    const OstGui::DecibelScaleDraw off(false);
    const struct
    {
        // Values up to 1e-12 from zero count as zero. Beyond that the sign comes from the value
        // and the digits from rounding, so 2.4 gives "+2" and 1e-11 gives "+0".
        const OstGui::DecibelScaleDraw *draw;
        double value;
        const char *text;
    } cases[] = {{&on, 1e-13, "0 dB"}, {&on, -1e-13, "0 dB"}, {&on, 1e-12, "0 dB"}, {&on, 0.0, "0 dB"},
                 {&on, 6, "+6"},       {&on, -6, "-6"},       {&on, 10, "+10"},     {&on, -12, "-12"},
                 {&on, 2.4, "+2"},     {&on, 1e-11, "+0"},    {&off, 0.0, "0"},     {&off, 20, "+20"},
                 {&off, -80, "-80"}};
    for (const auto &c : cases)
        EXPECT_EQ(c.draw->label(c.value).text(), QString::fromUtf8(c.text)) << c.value;
    // Without a colour argument the label's colour stays unset, which Qt reports as an invalid
    // QColor.
    EXPECT_FALSE(on.label(0).color().isValid());
    const OstGui::DecibelScaleDraw coloured(true, Qt::red);
    EXPECT_EQ(coloured.label(0).color(), QColor(Qt::red));
    // The colour applies to the zero label alone.
    EXPECT_FALSE(coloured.label(6).color().isValid());
}
