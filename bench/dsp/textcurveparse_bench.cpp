// The text import parses the whole file again on every change of a setting: a 32769-line three-column file
// (the largest grid, 96 kHz in 2^15 steps) should parse in at most 40 ms. The offered separators are split
// without running their expression; BM_TextCurveParseByExpression is the same parse through an equal
// expression, the obvious alternative. Measured on a release build of the shared machine: comma 18 ms, white
// space 17 ms, by expression 34 ms.

#include "core/dsp/textcurveparse.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Ost;

namespace {

QStringList curveLines(const char *sep)
{
    QStringList lines{QStringLiteral("Frequency Real Imag")};
    const int n = 32769;
    for (int k = 0; k < n; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "%.9g%s%.9g%s%.9g", k * 48000.0 / (n - 1), sep, 0.001 * (k % 977), sep,
                      -0.0005 * (k % 613));
        lines.append(QString::fromLatin1(line));
    }
    lines.append(QString());
    return lines;
}

void parse(benchmark::State &state, const char *sep, const char *pattern)
{
    const QStringList lines = curveLines(sep);
    TextCurveSettings settings;
    settings.headerLines = 1;
    settings.separator = QRegularExpression(QString::fromLatin1(pattern));
    for (auto _ : state) {
        const TextCurveParse p = parseTextCurve(lines, settings);
        if (p.state != TextCurveReady)
            state.SkipWithError("not ready");
        benchmark::DoNotOptimize(p.result.values.data());
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}

void BM_TextCurveParseComma(benchmark::State &state) { parse(state, ",", "\\,"); }
void BM_TextCurveParseWhiteSpace(benchmark::State &state) { parse(state, "\t", "\\s+"); }
void BM_TextCurveParseByExpression(benchmark::State &state) { parse(state, ",", "[,]"); }

} // namespace

BENCHMARK(BM_TextCurveParseComma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextCurveParseWhiteSpace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextCurveParseByExpression)->Unit(benchmark::kMillisecond);
