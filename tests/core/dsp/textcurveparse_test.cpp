/*
 * Checks how a text table of frequencies and two value columns becomes a complex curve on a
 * frequency grid. readTextCurveFile turns a file into lines and returns TextCurveNotInitialised on
 * success, since nothing is parsed yet. parseTextCurve then takes the lines, or raw bytes, with
 * settings for header, separator, locale and column layout, and returns a state, the split rows,
 * the footer and the curve. Most inputs are built in memory by the helpers below, many with a
 * single defect and the state it must lead to.
 */
#include "core/dsp/textcurveparse.h"

#include "tests/core/dsp/scipyoracle.h"

#include <boost/math/constants/constants.hpp>

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Ost;

namespace {

// One header line, then "f;re;im" rows at the given frequencies (re = 1 + k/1000, im = −k/1000).
QByteArray curveText(const std::vector<double> &frequencies, const QByteArray &sep = ";")
{
    // The header is 20 bytes long with its line feed; tests below rely on this when they cut it
    // off with mid(20) to put another one in front.
    QByteArray text = "Frequency;Real;Imag\n";
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        text += QByteArray::number(frequencies[k], 'g', 12) + sep + QByteArray::number(1.0 + k / 1000.0, 'g', 12)
            + sep + QByteArray::number(-(k / 1000.0), 'g', 12) + '\n';
    }
    return text;
}

// Each frequency comes from its index and not from adding up steps, so rounding does not grow
// along the table. The last is first + (n - 1) * step: 9 rows of 3000 end at 24000.
std::vector<double> linear(int n, double step, double first = 0.0)
{
    std::vector<double> f(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        f[std::size_t(k)] = first + k * step;
    return f;
}

TextCurveSettings semicolon(int header = 1)
{
    TextCurveSettings s;
    s.headerLines = header;
    s.separator = QRegularExpression(QStringLiteral("\\;"));
    return s;
}

} // namespace

TEST(TextCurveParse, StatesOfFiles)
{
    const double step48 = 2.9296875; // 24000 / 8192
    // Failing cases leave rate and bins at 0, as the loop then checks only that no values came
    // back.
    struct Case
    {
        const char *name;
        QByteArray text;
        int state;
        double rate;
        int bins;
    };
    // A zero and 1024 points from 0.02 to 24 make 1025 rows, a valid count with a valid end, so
    // only the spacing can be refused.
    std::vector<double> logKhz{0.0};
    for (int k = 0; k < 1024; ++k)
        logKhz.push_back(0.02 * std::pow(1200.0, k / 1023.0));
    // One row is taken out and one added at the end, 24023.4375. The count stays 1025, so the hole
    // has to be found by the spacing.
    std::vector<double> gap = linear(1025, 23.4375);
    gap.erase(gap.begin() + 500);
    gap.push_back(1025 * 23.4375);
    // Rounding moves a row by up to 0.5 Hz on a step of 2.93 Hz, the second one from 2.93 to 3,
    // and the table must still count as linear.
    std::vector<double> wholeHz = linear(8193, step48);
    for (double &f : wholeHz)
        f = std::round(f);
    const QByteArray nineRows = curveText(linear(9, 3000.0));
    // A ready curve has a power of two plus one rows: 8193 is 8192 + 1, while 8192 rows are
    // refused. The rate follows from the last frequency, in Hz or kHz, with some slack: 23000
    // counts as the 24000 of 48 kHz, whereas 19000 fits no rate. The first row after the header
    // decides about the columns, so four cells or a blank line there give TextCurveColumnsMissing,
    // but a short row further down gives TextCurveNotANumber. The value 1e39 fits a double but
    // exceeds the largest float, about 3.4e38.
    const Case cases[] = {
        {"48 kHz in Hz", curveText(linear(8193, step48)), TextCurveReady, 48000.0, 8193},
        {"48 kHz in kHz", curveText(linear(8193, step48 / 1000.0)), TextCurveReady, 48000.0, 8193},
        {"whole Hz", curveText(wholeHz), TextCurveReady, 48000.0, 8193},
        {"8192 rows", curveText(linear(8192, step48)), TextCurveNotPowerOfTwo, 0, 0},
        {"8 rows", curveText(linear(8, 3000.0)), TextCurveTooFewSamples, 0, 0},
        {"9 rows", nineRows, TextCurveReady, 48000.0, 9},
        {"last 22050", curveText(linear(1025, 22050.0 / 1024)), TextCurveReady, 44100.0, 1025},
        {"last 22.05", curveText(linear(1025, 22.05 / 1024)), TextCurveReady, 44100.0, 1025},
        {"last 23000", curveText(linear(1025, 23000.0 / 1024)), TextCurveReady, 48000.0, 1025},
        {"last 19000", curveText(linear(1025, 19000.0 / 1024)), TextCurveUnknownRate, 0, 0},
        {"last 96000", curveText(linear(1025, 96000.0 / 1024)), TextCurveReady, 192000.0, 1025},
        {"first step off", curveText({0, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000}).replace(
                               "\n3000;", "\n1998;"),
         TextCurveNotLinear, 0, 0},
        {"log-spaced kHz", curveText(logKhz), TextCurveNotLinear, 0, 0},
        {"gap", curveText(gap), TextCurveNotLinear, 0, 0},
        {"starts at one bin", curveText(linear(1025, 23.4375, 23.4375)), TextCurveNotLinear, 0, 0},
        {"4 cells", "h\n1;2;3;4\n" + curveText(linear(9, 3000.0)).mid(20), TextCurveColumnsMissing, 0, 0},
        {"blank first line", "h\n\n" + curveText(linear(9, 3000.0)).mid(20), TextCurveColumnsMissing, 0, 0},
        {"header only", "h\n", TextCurveColumnsMissing, 0, 0},
        {"one line", "0;1;2", TextCurveReadFailed, 0, 0},
        {"trailing words", nineRows + "end of data\n", TextCurveNotANumber, 0, 0},
        {"missing cell", nineRows + "1;2\n", TextCurveNotANumber, 0, 0},
        {"nan", QByteArray(nineRows).replace("\n6000;", "\n6000;nan;"), TextCurveNotANumber, 0, 0},
        {"inf", QByteArray(nineRows).replace("\n6000;", "\n6000;inf;"), TextCurveNotANumber, 0, 0},
        {"beyond single precision", QByteArray(nineRows).replace("\n6000;", "\n6000;1e39;"), TextCurveNotANumber,
         0, 0},
        {"crlf", QByteArray(nineRows).replace("\n", "\r\n"), TextCurveReady, 48000.0, 9},
    };
    for (const Case &c : cases) {
        const TextCurveParse p = parseTextCurve(c.text, semicolon());
        EXPECT_EQ(p.state, c.state) << c.name;
        if (c.state == TextCurveReady) {
            EXPECT_EQ(p.result.grid.sampleRate, c.rate) << c.name;
            EXPECT_EQ(p.result.grid.binCount, quint64(c.bins)) << c.name;
            // The grid is laid out from the recognised rate, not from the frequencies in the text.
            // Its step is in rad/s: 48000 * pi / 8 for 9 bins is 2 * pi * 3000. The table ending
            // at 23000 thus gets steps of 23.4375 Hz, not its own 22.46.
            EXPECT_DOUBLE_EQ(p.result.grid.step, c.rate * boost::math::double_constants::pi / (c.bins - 1))
                << c.name;
            EXPECT_EQ(p.result.grid.offsetMs, 0.0) << c.name;
            // This check is fatal because back() below must not be called on an empty vector.
            ASSERT_EQ(p.result.values.size(), std::size_t(c.bins)) << c.name;
            EXPECT_EQ(p.result.values.back(),
                      std::complex<float>(float(1.0 + (c.bins - 1) / 1000.0), float(-((c.bins - 1) / 1000.0))))
                << c.name;
        } else {
            EXPECT_TRUE(p.result.values.empty()) << c.name;
        }
    }
}

TEST(TextCurveParse, FooterEndsTheTableWhenIgnored)
{
    // A blank line inside the data is skipped for the values but counts when the rows are cut.
    QByteArray text = curveText(linear(9, 3000.0));
    text.replace("\n9000;", "\n\n9000;");
    text += "1;2;x\nsecond\n";
    TextCurveSettings s = semicolon();
    TextCurveParse p = parseTextCurve(text, s);
    EXPECT_EQ(p.state, TextCurveNotANumber);
    // Nine data rows, the blank one, two footer lines and the empty end make 13.
    EXPECT_EQ(p.rows.size(), 13); // every line after the header, the final empty one too
    EXPECT_TRUE(p.footer.isEmpty());

    s.ignoreFooter = true;
    p = parseTextCurve(text, s);
    EXPECT_EQ(p.state, TextCurveReady);
    // The nine data rows and the blank line stay. A blank line thus does not end the table, while
    // 1;2;x does, although two of its cells are numbers.
    EXPECT_EQ(p.rows.size(), 10);
    EXPECT_EQ(p.rows[3], QStringList());
    EXPECT_EQ(p.rows[9], (QStringList{"24000", "1.008", "-0.008"}));
    EXPECT_EQ(p.footer, "1;2;x\nsecond\n");
    ASSERT_EQ(p.result.values.size(), 9u);

    // A non-finite value ends the table as well.
    p = parseTextCurve(curveText(linear(9, 3000.0)) + "27000;nan;0\n", s);
    EXPECT_EQ(p.state, TextCurveReady);
    EXPECT_EQ(p.footer, "27000;nan;0\n");

    // Nothing left before the footer.
    p = parseTextCurve(QByteArray("h\nf;re;im\n0;1;2\n"), s);
    // The row f;re;im ends the table at once, and the numeric row after it stays in the footer:
    // parsing does not resume once the footer has begun.
    EXPECT_EQ(p.state, TextCurveTooFewSamples);
    EXPECT_TRUE(p.rows.isEmpty());
    EXPECT_EQ(p.footer, "f;re;im\n0;1;2\n");
}

// Layout 2 holds a level in dB and a phase in degrees. A level of 94 dB over 20 micropascals is
// 2e-5 * 10^(94 / 20) = 1.00237 Pa, and 90 degrees turn it into the imaginary part.
TEST(TextCurveParse, LevelAndPhaseToPascal)
{
    QByteArray text = "h\n";
    for (int k = 0; k < 9; ++k)
        text += QByteArray::number(k * 3000) + ";94;90\n";
    TextCurveSettings s = semicolon();
    s.columnLayout = 2;
    const TextCurveParse p = parseTextCurve(text, s);
    ASSERT_EQ(p.state, TextCurveReady);
    EXPECT_NEAR(p.result.values[4].real(), 0.0f, 1e-7f);
    EXPECT_NEAR(p.result.values[4].imag(), 1.0023744f, 1e-6f);

    // A level that overflows single precision is no number.
    EXPECT_EQ(parseTextCurve(text.replace("\n24000;94", "\n24000;900"), s).state, TextCurveNotANumber);
}

TEST(TextCurveParse, LayoutsAgainstNumpy)
{
    QTemporaryDir dir;
    // The oracle writes sep between the cells and the parser splits by pattern, so a blank, a tab
    // and a blank must count as one separator under \s+. The case with decimal commas separates by
    // semicolons, since a comma could not serve as both.
    struct Case
    {
        int layout;
        QString sep;
        QString pattern;
        bool comma;
        bool khz;
        double fs;
    };
    const Case cases[] = {
        {0, ",", "\\,", false, false, 48000.0},
        {1, ";", "\\;", true, true, 96000.0},
        {2, " \t ", "\\s+", false, false, 44100.0},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("layout%1.txt").arg(c.layout));
        // The oracle has to run before the file is read: it gets the path, writes the table there
        // and returns the curve that the parser should find.
        const auto expected = runComplexOracle("text_curve", QJsonObject{{"path", path},
                                                                          {"seed", c.layout + 1},
                                                                          {"bins", 2049},
                                                                          {"fs", c.fs},
                                                                          {"layout", c.layout},
                                                                          {"sep", c.sep},
                                                                          {"comma", c.comma},
                                                                          {"khz", c.khz}});
        ASSERT_EQ(expected.size(), 2049u);
        QStringList lines;
        ASSERT_EQ(readTextCurveFile(path, &lines), TextCurveNotInitialised);
        TextCurveSettings s;
        s.headerLines = 1;
        s.separator = QRegularExpression(c.pattern);
        s.locale = c.comma ? QLocale(QLocale::German) : QLocale::c();
        s.columnLayout = c.layout;
        const TextCurveParse p = parseTextCurve(lines, s);
        ASSERT_EQ(p.state, TextCurveReady) << c.layout;
        EXPECT_EQ(p.result.grid.sampleRate, c.fs);
        ASSERT_EQ(p.result.values.size(), expected.size());
        // Single precision: a few ulps of the libm and numpy transcendental functions apart.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::complex<double> got(p.result.values[i]);
            // The 1e-30 keeps the bound above zero where the expected value is zero.
            ASSERT_LE(std::abs(got - expected[i]), 1e-5 * std::abs(expected[i]) + 1e-30)
                << c.layout << " bin " << i << " " << got << " vs " << expected[i];
        }
    }
}

// Both patterns of a pair match the same characters but differ as text, so the second is not
// recognised as an offered one. Rows are compared, not states, as these lines need not form a
// valid table. In the literal, \xa0 is closed before 10 because a hex escape would swallow those
// digits too.
TEST(TextCurveParse, OfferedSeparatorsSplitLikeTheirExpressions)
{
    // The offered patterns take a path without the expression; an equal expression that does not must agree.
    const QByteArray lines = "h\n 1,2 ,,3 ;4\n\t5  6\v7\f\r8\n9\xa0" "10\x85;11,12\n,;, \n";
    const std::pair<const char *, const char *> pairs[] = {{"\\,", "[,]"}, {"\\;", "[;]"}, {"\\s+", "[\\s]+"}};
    for (const auto &pair : pairs) {
        TextCurveSettings fast;
        fast.headerLines = 1;
        fast.separator = QRegularExpression(QString::fromLatin1(pair.first));
        TextCurveSettings slow = fast;
        slow.separator = QRegularExpression(QString::fromLatin1(pair.second));
        EXPECT_EQ(parseTextCurve(lines, fast).rows, parseTextCurve(lines, slow).rows) << pair.first;
    }
}

TEST(TextCurveParse, ReadsFilesWithinTheSizeLimit)
{
    QTemporaryDir dir;
    QStringList lines;
    EXPECT_EQ(readTextCurveFile(dir.filePath("missing.txt"), &lines), TextCurveOpenFailed);

    // Writes the bytes and, if size is larger, extends the file to it; 0 adds nothing. The QFile
    // closes when the lambda returns, so the bytes are flushed before the reader opens the path.
    const auto write = [&](const QString &name, const QByteArray &bytes, qint64 size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        if (size > bytes.size())
            EXPECT_TRUE(f.resize(size)); // sparse: nothing is written beyond the bytes
        return f.fileName();
    };
    EXPECT_EQ(readTextCurveFile(write("one.txt", "0;1;2\n", 0), &lines), TextCurveNotInitialised);
    EXPECT_EQ(lines, (QStringList{"0;1;2", ""}));
    // Without a line feed there is one line only, and a file needs at least two.
    EXPECT_EQ(readTextCurveFile(write("single.txt", "0;1;2", 0), &lines), TextCurveReadFailed);
    // Two lines, but one byte over the limit: refused before anything is read.
    lines.clear();
    EXPECT_EQ(readTextCurveFile(write("big.txt", "\n\n", maxTextCurveFileSize + 1), &lines), TextCurveReadFailed);
    EXPECT_TRUE(lines.isEmpty());
}

// Files are read line by line up to the largest curve with its header and footer, and lines up to what three
// numbers could need: the first line past either is refused, and nothing beyond it is read.
TEST(TextCurveParse, ReadingStopsAtTheFirstLinePastTheLimits)
{
    QTemporaryDir dir;
    const auto file = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return f.fileName();
    };
    const auto linesOf = [](int count) { return QByteArray("0;1;2\n").repeated(count); };
    // The largest curve, 32769 rows, with 1024 lines of header and footer; 512 characters a line.
    const int mostLines = 33793;
    const QByteArray longest(512, '1');
    const struct
    {
        const char *what;
        QByteArray bytes;
        int state;
        int lineCount;
    } cases[] = {
        // The final line feed gives a last, empty line.
        {"most lines", linesOf(mostLines - 1), TextCurveNotInitialised, mostLines},
        {"one line more", linesOf(mostLines), TextCurveReadFailed, 0},
        {"most lines, no final line feed", linesOf(mostLines - 1) + "0;1;2", TextCurveNotInitialised,
         mostLines},
        {"one line more, no final line feed", linesOf(mostLines) + "0;1;2", TextCurveReadFailed, 0},
        {"longest line", "h\n" + longest + "\n", TextCurveNotInitialised, 3},
        {"longest line, CR LF", "h\r\n" + longest + "\r\n", TextCurveNotInitialised, 3},
        {"longest line at the end", "h\n" + longest, TextCurveNotInitialised, 2},
        {"one character longer", "h\n" + longest + "1\n", TextCurveReadFailed, 0},
        {"one character longer at the end", "h\n" + longest + "1", TextCurveReadFailed, 0},
        // One line of a million cells.
        {"a line of cells", "h\n" + QByteArray(1 << 20, ',') + "\n", TextCurveReadFailed, 0},
    };
    for (const auto &c : cases) {
        QStringList lines;
        EXPECT_EQ(readTextCurveFile(file("f.txt", c.bytes), &lines), c.state) << c.what;
        EXPECT_EQ(lines.size(), c.lineCount) << c.what;
        // Reading the file and parsing its bytes must refuse the same inputs. What passes the
        // limits may still fail for another reason, so the else branch rules out just this one
        // state.
        if (c.state == TextCurveReadFailed)
            EXPECT_EQ(parseTextCurve(c.bytes, semicolon()).state, TextCurveReadFailed) << c.what;
        else
            EXPECT_NE(parseTextCurve(c.bytes, semicolon()).state, TextCurveReadFailed) << c.what;
    }
    // Lines handed in directly obey the same limit.
    const auto rows = [](int n) { return QVector<QString>(n, QStringLiteral("0;1;2")).toList(); };
    // Less one header line, 33793 lines leave 33792 rows, no power of two plus one. That state
    // therefore shows that the lines passed the limit and were counted.
    EXPECT_EQ(parseTextCurve(rows(mostLines + 1), semicolon()).state, TextCurveReadFailed);
    EXPECT_EQ(parseTextCurve(rows(mostLines), semicolon()).state, TextCurveNotPowerOfTwo);

    // Cells of a row beyond 16 are not split off, by the offered separators and by expressions alike.
    const QStringList wide{"h", QString("1,").repeated(40) + "2", ""};
    // The wide row has 41 cells, 40 of 1 and a final 2. Just 16 may come back, all 1, so the rest
    // is neither kept as cells nor left joined to the last one.
    for (const char *pattern : {"\\,", "[,]", "\\s+", "[\\s]+"}) {
        TextCurveSettings s = semicolon();
        s.separator = QRegularExpression(QString::fromLatin1(pattern));
        QStringList lines = wide;
        if (QByteArray(pattern).contains('s'))
            lines[1].replace(',', ' ');
        const TextCurveParse p = parseTextCurve(lines, s);
        EXPECT_EQ(p.state, TextCurveColumnsMissing) << pattern;
        ASSERT_EQ(p.rows.size(), 2) << pattern;
        EXPECT_EQ(p.rows[0], QStringList(QVector<QString>(16, "1").toList())) << pattern;
    }

    // The largest curve the importer takes, with a header line, is ready.
    QStringList lines;
    // There are 2^15 + 1 rows up to 96000 Hz. With the header and the final empty line the file
    // has 32771 lines, below the limit of 33793.
    ASSERT_EQ(readTextCurveFile(file("largest.txt", curveText(linear(32769, 192000.0 / 2 / 32768))), &lines),
              TextCurveNotInitialised);
    const TextCurveParse largest = parseTextCurve(lines, semicolon());
    EXPECT_EQ(largest.state, TextCurveReady);
    EXPECT_EQ(largest.result.grid.sampleRate, 192000.0);
    EXPECT_EQ(largest.result.values.size(), 32769u);
}

// Under the German locale 1,5 is one number, and the semicolon still separates the cells. The
// frequencies run from 0 to 24, so they are taken as kHz and give a rate of 48000.
TEST(TextCurveParse, NumbersFollowTheLocale)
{
    QByteArray text = "h\n";
    for (int k = 0; k < 9; ++k)
        text += QByteArray::number(k * 3) + ";1,5;-0,25\n";
    TextCurveSettings s = semicolon();
    s.locale = QLocale(QLocale::German);
    TextCurveParse p = parseTextCurve(text, s);
    ASSERT_EQ(p.state, TextCurveReady);
    EXPECT_EQ(p.result.values[0], std::complex<float>(1.5f, -0.25f));
    EXPECT_EQ(p.result.grid.sampleRate, 48000.0);
}
