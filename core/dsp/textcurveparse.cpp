#include "core/dsp/textcurveparse.h"

#include "core/preset/outsidefile.h"

#include <boost/math/constants/constants.hpp>

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <limits>

namespace Ost {

namespace {

// How a separator pattern splits: the expressions the dialog offers are split without running the expression,
// which dominates the parse of a large file otherwise.
struct SeparatorSplit
{
    enum Kind { Literal, Whitespace, Expression } kind = Expression;
    QChar literal;
};

SeparatorSplit separatorSplit(const QRegularExpression &re)
{
    const QString p = re.pattern();
    if (re.patternOptions() != QRegularExpression::NoPatternOption || !re.isValid())
        return {};
    // "\," or "\;": an escaped punctuation character matches itself.
    if (p.size() == 2 && p[0] == QLatin1Char('\\') && p[1].unicode() < 128 && p[1].isPunct())
        return {SeparatorSplit::Literal, p[1]};
    // \s without Unicode properties is the ASCII white space.
    if (p == QLatin1String("\\s+"))
        return {SeparatorSplit::Whitespace, QChar()};
    return {};
}

bool isAsciiSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// The first maxTextCurveCells cells that QString::split with Qt::SkipEmptyParts would give.
QStringList splitCells(const QString &line, const QRegularExpression &re, const SeparatorSplit &how)
{
    QStringList cells;
    const auto take = [&cells, &line](int start, int end) {
        if (end > start)
            cells.append(line.mid(start, end - start));
        return cells.size() < maxTextCurveCells;
    };
    const int n = line.size();
    switch (how.kind) {
    case SeparatorSplit::Literal: {
        int start = 0;
        for (int at = line.indexOf(how.literal); at >= 0; at = line.indexOf(how.literal, start)) {
            if (!take(start, at))
                return cells;
            start = at + 1;
        }
        take(start, n);
        return cells;
    }
    case SeparatorSplit::Whitespace: {
        int i = 0;
        while (i < n) {
            while (i < n && isAsciiSpace(line[i]))
                ++i;
            const int start = i;
            while (i < n && !isAsciiSpace(line[i]))
                ++i;
            if (!take(start, i))
                return cells;
        }
        return cells;
    }
    case SeparatorSplit::Expression:
        break;
    }
    int start = 0;
    QRegularExpressionMatchIterator matches = re.globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (!take(start, match.capturedStart()))
            return cells;
        start = match.capturedEnd();
    }
    take(start, n);
    return cells;
}

// A number only when finite in single precision too: "nan", "inf" and 1e300 convert in the C locale, and would
// end up as non-finite values in the project.
bool toNumber(const QLocale &locale, const QString &cell, double *value)
{
    bool ok = false;
    const double v = locale.toDouble(cell, &ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return false;
    *value = v;
    return true;
}

// The standard rate (Hz) nearest to x (Hz) by relative deviation, accepted below 5 %; 0 for none.
double standardRate(double x)
{
    static constexpr std::array<double, 6> rates{32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    double best = 0.0;
    double bestDeviation = 0.05;
    for (double rate : rates) {
        const double deviation = std::fabs(x - rate) / rate;
        if (deviation < bestDeviation) {
            best = rate;
            bestDeviation = deviation;
        }
    }
    return best;
}

// Every step within 1 Hz of the mean step and the first frequency within 1 Hz of 0, in Hz: only then do the
// values lie where the linear grid puts them. Judging the first and last steps alone would let a log-spaced,
// gapped or offset file through.
bool isLinearFromZero(const std::vector<double> &f, double unit)
{
    const std::size_t n = f.size();
    if (std::fabs(f[0] * unit) > 1.0)
        return false;
    const double mean = (f[n - 1] - f[0]) * unit / double(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
        if (!(std::fabs((f[i] - f[i - 1]) * unit - mean) <= 1.0))
            return false;
    }
    return true;
}

// Splits the device's content at every line feed as QString::split would, one line at a time, so that a file
// of too many or too long lines costs no more than the lines the importer can take. Carriage returns are
// dropped wherever they are.
bool readLines(QIODevice &in, QStringList *lines)
{
    QStringList out;
    // Ends with an empty line after a final line feed, as split gives; empty input is one empty line.
    bool lineFeedLast = true;
    const auto append = [&out](QByteArray line) {
        line.replace('\r', QByteArray());
        if (out.size() >= maxTextCurveLines || line.size() > maxTextCurveLineLength)
            return false;
        out.append(QString::fromLatin1(line));
        return true;
    };
    // Room for the line, its carriage return and line feed, and one byte more to tell a longer line.
    constexpr qint64 chunk = maxTextCurveLineLength + 3;
    while (!in.atEnd()) {
        QByteArray line = in.readLine(chunk + 1);
        if (line.isEmpty())
            return false; // a read error
        lineFeedLast = line.endsWith('\n');
        if (lineFeedLast)
            line.chop(1);
        else if (line.size() >= chunk)
            return false; // longer than any line taken, carriage returns or not
        if (!append(std::move(line)))
            return false;
    }
    if (lineFeedLast && !append(QByteArray()))
        return false;
    *lines = std::move(out);
    return true;
}

} // namespace

bool textCurveLines(const QByteArray &bytes, QStringList *lines)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    return readLines(buffer, lines);
}

int readTextCurveFile(const QString &path, QStringList *lines)
{
    QFile file(path);
    QString why;
    if (!openOutsideFile(file, maxTextCurveFileSize, &why)) {
        qWarning().noquote() << "Not reading" << path << ":" << why;
        return QFileInfo::exists(path) ? TextCurveReadFailed : TextCurveOpenFailed;
    }
    QStringList split;
    if (!readLines(file, &split) || file.error() != QFileDevice::NoError || split.size() < 2)
        return TextCurveReadFailed;
    *lines = std::move(split);
    return TextCurveNotInitialised;
}

TextCurveParse parseTextCurve(const QByteArray &bytes, const TextCurveSettings &settings)
{
    QStringList lines;
    if (!textCurveLines(bytes, &lines)) {
        TextCurveParse out;
        out.state = TextCurveReadFailed;
        return out;
    }
    return parseTextCurve(lines, settings);
}

TextCurveParse parseTextCurve(const QStringList &lines, const TextCurveSettings &settings)
{
    TextCurveParse out;
    if (lines.size() < 2 || lines.size() > maxTextCurveLines) {
        out.state = TextCurveReadFailed;
        return out;
    }
    const int header = qBound(0, settings.headerLines, lines.size());
    const SeparatorSplit how = separatorSplit(settings.separator);
    out.rows.reserve(lines.size() - header);
    for (int i = header; i < lines.size(); ++i)
        out.rows.append(splitCells(lines[i], settings.separator, how));

    if (out.rows.isEmpty() || out.rows.front().size() != 3) {
        out.state = TextCurveColumnsMissing;
        return out;
    }

    std::array<std::vector<double>, 3> columns;
    for (auto &c : columns)
        c.reserve(std::size_t(out.rows.size()));
    for (int r = 0; r < out.rows.size(); ++r) {
        const QStringList &cells = out.rows[r];
        if (cells.isEmpty() || cells.front().isEmpty())
            continue;
        for (int c = 0; c < 3; ++c) {
            double v = 0.0;
            if (c < cells.size() && toNumber(settings.locale, cells[c], &v)) {
                columns[std::size_t(c)].push_back(v);
                continue;
            }
            if (!settings.ignoreFooter) {
                out.state = TextCurveNotANumber;
                return out;
            }
            // This row and everything after it is the footer; a skipped blank row still counts as a line.
            for (int k = 0; k < c; ++k)
                columns[std::size_t(k)].pop_back();
            out.footer = lines.mid(header + r).join(QLatin1Char('\n'));
            out.rows.erase(out.rows.begin() + r, out.rows.end());
            r = out.rows.size();
            break;
        }
    }

    const std::vector<double> &f = columns[0];
    const std::size_t n = f.size();
    if (n <= 8) {
        out.state = TextCurveTooFewSamples;
        return out;
    }
    if (std::fabs((f[1] - f[0]) - (f[n - 1] - f[n - 2])) > 1.0) {
        out.state = TextCurveNotLinear;
        return out;
    }
    if (((n - 1) & (n - 2)) != 0) {
        out.state = TextCurveNotPowerOfTwo;
        return out;
    }
    // The column read as kHz first, then as Hz.
    double unit = 1000.0;
    double rate = standardRate(2.0 * f[n - 1] * 1000.0);
    if (rate == 0.0) {
        unit = 1.0;
        rate = standardRate(2.0 * f[n - 1]);
    }
    if (rate == 0.0) {
        out.state = TextCurveUnknownRate;
        return out;
    }
    if (!isLinearFromZero(f, unit)) {
        out.state = TextCurveNotLinear;
        return out;
    }

    CxFloatVector values(n);
    constexpr float pi = boost::math::float_constants::pi;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = float(columns[1][i]);
        const float b = float(columns[2][i]);
        const float phi = b * pi / 180.0f;
        std::complex<float> v;
        switch (settings.columnLayout) {
        case 1:
            v = a * std::polar(1.0f, phi);
            break;
        case 2: {
            const float p = std::exp(a * 0.1151292546497023f) * 2e-5f;
            v = p * std::polar(1.0f, phi);
            break;
        }
        default:
            v = {a, b};
            break;
        }
        // A level beyond about 860 dB overflows single precision.
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) {
            out.state = TextCurveNotANumber;
            return out;
        }
        values[i] = v;
    }
    out.result.grid = FrequencyGrid{rate, quint64(n), rate * boost::math::double_constants::pi / double(n - 1), 0.0};
    out.result.values = std::move(values);
    out.state = TextCurveReady;
    return out;
}

} // namespace Ost
