// Addresses are built at very many places: building from parts, copying and comparing should cost about one
// allocation (the element buffer). The text form is the slow alternative.

#include "core/preset/tiaddr.h"

#include <QMap>

#include <benchmark/benchmark.h>

using Ost::TIAddr;

// Times the ways an address is made and used: from literal parts, from text, from QString parts
// and element by element, and then copying with comparison and a map lookup. The benchmarks share
// no state. Inputs not under test are made before the timed loop, and DoNotOptimize keeps each
// result alive so that the compiler can't drop the work.
static void BuildFromParts(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        // The mask cycles the output index through 0 to 7, so successive addresses differ: i = 9
        // gives 9 & 7 = 1.
        TIAddr a{"device", "output", (i++ & 7), "eq", 3, "gain"};
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BuildFromParts);

static void ParseText(benchmark::State &state)
{
    const QString text = QStringLiteral("/device[0]/output[3]/eq[3]/gain[0]");
    for (auto _ : state) {
        TIAddr a = TIAddr::fromString(text);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(ParseText);

static void CopyAndCompare(benchmark::State &state)
{
    const TIAddr a{"device", "output", 3, "eq", 3, "gain"};
    const TIAddr b{"device", "output", 3, "eq", 4, "gain"};
    for (auto _ : state) {
        TIAddr c = a;
        benchmark::DoNotOptimize(c == b);
        benchmark::DoNotOptimize(c < b);
    }
}
BENCHMARK(CopyAndCompare);

static void MapLookup(benchmark::State &state)
{
    QMap<TIAddr, int> map;
    // Fills 8 × 10 = 80 distinct keys. The key looked up below is among them, with the value 5 *
    // 10 + 7 = 57.
    for (int o = 0; o < 8; ++o)
        for (int e = 0; e < 10; ++e)
            map.insert(TIAddr{"device", "output", o, "eq", e, "gain"}, o * 10 + e);
    const TIAddr key{"device", "output", 5, "eq", 7, "gain"};
    for (auto _ : state)
        benchmark::DoNotOptimize(map.value(key));
}
BENCHMARK(MapLookup);

static void BuildFromQStrings(benchmark::State &state)
{
    // Made once, outside the loop: copying a QString shares its characters, so the timing holds no
    // string construction from literals.
    const QString device = QStringLiteral("device"), output = QStringLiteral("output"), eq = QStringLiteral("eq"),
                  gain = QStringLiteral("gain");
    int i = 0;
    for (auto _ : state) {
        TIAddr a{device, output, (i++ & 7), eq, 3, gain};
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BuildFromQStrings);

static void AppendElements(benchmark::State &state)
{
    const QString device = QStringLiteral("device"), output = QStringLiteral("output"), eq = QStringLiteral("eq"),
                  gain = QStringLiteral("gain");
    int i = 0;
    for (auto _ : state) {
        TIAddr a;
        a.append(device);
        a.append(output, i++ & 7);
        a.append(eq, 3);
        a.append(gain);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(AppendElements);
