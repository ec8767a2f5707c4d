/*
 * Answers electrical and mapping questions about amplifiers from their device type and bridging
 * mode. Output data comes from a table in which each channel is one of a few lettered kinds;
 * entryOf() finds the entry and dacOut() one channel in it, and the level, load and power methods
 * build on these two. The remaining rules (gain, output limits, input types, channel map) are
 * coded by device type and do not consult the table, so they also answer for types without a row.
 * A new device type therefore needs a row here and a look at each of those rules.
 */
#include "core/preset/amplifiercharacteristic.h"

#include <QDebug>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace Ost {

namespace {

using Table = std::map<AmplifierCharacteristic, QVector<AmplifierDacOut>>;

// The values stand in field order: load points, lowest impedance, gain, highest level. Kind A thus
// permits 2 ohms and has 26 dB and 10.85 dBu. A letter used in a row below must have a case here,
// since any other reaches Q_UNREACHABLE, which is undefined behaviour.
AmplifierDacOut dacOutOfKind(char kind)
{
    switch (kind) {
    case 'A':
        return {{{2.7, 725}, {4, 490}, {8, 245}}, 2, 26, 10.85};
    case 'B':
        return {{{2, 900}, {2.7, 1200}, {4, 810}, {8, 410}}, 2, 27.6, 10.85};
    case 'C':
        return {{{2.7, 725}, {4, 490}, {8, 245}}, 2, 26, -0.92};
    case 'D':
        return {{{4, 800}, {8, 400}}, 4, 26, 12.06};
    case 'E':
        return {{{4, 2000}, {8, 1550}}, 4, 32, 12.06};
    case 'F':
        return {{{4, 500}, {8, 245}}, 4, 26, 11.34};
    case 'G':
        return {{{8, 220}, {16, 120}}, 8, 26, 11.34};
    case 'H':
        return {{{4, 1050}, {8, 900}}, 4, 32, 10.85};
    case 'I':
        return {{{4, 1500}, {6.67, 1500}}, 4, 33.6, 10.85};
    case 'J':
        return {{{8, 1400}}, 8, 32, 12.06};
    case 'K':
        return {{{8, 1550}}, 8, 32, 12.06};
    case 'L':
        return {{{8, 5000}}, 8, 29.5, 12.06};
    case 'M':
        return {{}, 0, 0, 18.02};
    case 'N':
        return {{}, 0, 0, 10};
    case 'O':
        return {{}, 0, 0, 7.55};
    case 'P':
        return {{{1, 10000}}, 1, 26, 12};
    default:
        break;
    }
    Q_UNREACHABLE();
}

// Expands each row into one table entry per bridging mode. The position of a string is the mode
// and its length the number of outputs: type 136 has four A outputs in mode 0, but in mode 1 "HAA"
// gives three, an H followed by two A. Strings must therefore stay in mode order.
Table buildAmplifierTable()
{
    // Per device type the DAC output kinds of bridging modes 0, 1, 2, 3 in output order.
    struct Row
    {
        qint32 deviceTypeId;
        std::vector<const char *> modes;
    };
    const std::vector<Row> rows = {
        {65, {"OOOOOO"}},
        {72, {"NNNN"}},
        {128, {"AA", "H"}},
        {129, {"DD", "J"}},
        {130, {"E"}},
        {131, {"ED"}},
        {132, {"EDD", "EK"}},
        {133, {"AA", "H"}},
        {134, {"MMMM"}},
        {136, {"AAAA", "HAA", "AAH", "HH"}},
        {137, {"EDD", "EK", "KLL"}},
        {138, {"FG"}},
        {139, {"AA", "H"}},
        {140, {"F"}},
        {141, {"FG"}},
        {142, {"FGA"}},
        {143, {"FGAA", "FGH"}},
        {144, {"AAA", "HA"}},
        {145, {"AAAA", "HAA", "AAH", "HH"}},
        {146, {"F"}},
        {147, {"FG"}},
        {148, {"FGA"}},
        {149, {"FGAA", "FGH"}},
        {150, {"AA", "H"}},
        {151, {"AAA", "HA"}},
        {152, {"AAAA", "HAA", "AAH", "HH"}},
        {153, {"AAAA", "HAA", "AAH", "HH"}},
        {155, {"AAAC", "HAC"}},
        {156, {"BB", "I"}},
        {157, {"BBBB", "IBB", "BBI", "II"}},
        {176, {"PPPPPP"}},
    };
    Table table;
    for (const Row &row : rows) {
        for (size_t mode = 0; mode < row.modes.size(); ++mode) {
            QVector<AmplifierDacOut> outs;
            for (const char *kind = row.modes[mode]; *kind; ++kind)
                outs.append(dacOutOfKind(*kind));
            table[AmplifierCharacteristic{row.deviceTypeId, qint32(mode)}] = outs;
        }
    }
    return table;
}

// The static local is initialised once even when threads race for it, and is const afterwards, so
// the references and pointers that entryOf() and dacOut() hand out stay valid while the program
// runs.
const Table &amplifierTable()
{
    static const Table table = buildAmplifierTable();
    return table;
}

const QVector<AmplifierDacOut> &entryOf(const AmplifierCharacteristic &c)
{
    static const QVector<AmplifierDacOut> none;
    const Table &table = amplifierTable();
    const auto it = table.find(c);
    return it == table.end() ? none : it->second;
}

const AmplifierDacOut *dacOut(const AmplifierCharacteristic &c, int n)
{
    const QVector<AmplifierDacOut> &outs = entryOf(c);
    return (n >= 0 && n < outs.size()) ? &outs[n] : nullptr;
}

bool oneOf(qint32 id, std::initializer_list<qint32> ids)
{
    for (qint32 i : ids) {
        if (i == id)
            return true;
    }
    return false;
}

QVector<OutputMapEntry> outputMap(std::initializer_list<OutputMapEntry> entries)
{
    return QVector<OutputMapEntry>(entries);
}

OutputMapEntry inverted(qint32 output)
{
    return OutputMapEntry{output, true};
}

OutputMapEntry plain(qint32 output)
{
    return OutputMapEntry{output, false};
}

} // namespace

// The mode of the result can differ from the one asked for: (65, 1) becomes (65, 0). A type
// without any row comes back with mode 0 as well and is then recognised by isUnknown().
AmplifierCharacteristic AmplifierCharacteristic::lookup(qint32 deviceTypeId, qint32 bridgingMode)
{
    const AmplifierCharacteristic exact{deviceTypeId, bridgingMode};
    if (amplifierTable().count(exact) != 0)
        return exact;
    return AmplifierCharacteristic{deviceTypeId, 0};
}

int AmplifierCharacteristic::dacOutCount() const
{
    return entryOf(*this).size();
}

// Looking at the first output is enough because no row mixes kinds with and without load points.
bool AmplifierCharacteristic::hasNoLoadTable() const
{
    const QVector<AmplifierDacOut> &outs = entryOf(*this);
    return outs.isEmpty() || outs.first().powerByImpedance.empty();
}

double AmplifierCharacteristic::dacOutEntry(int n) const
{
    if (const AmplifierDacOut *out = dacOut(*this, n))
        return out->maxLevelDbu;
    qWarning() << "Trying to access DAC out" << n;
    return 0.0;
}

// Within 128 to 157 only types 134 and 154 are left unscaled.
double AmplifierCharacteristic::levelFactor() const
{
    const qint32 id = deviceTypeId;
    const bool scaled =
        id == 65 || (id >= 128 && id <= 133) || (id >= 135 && id <= 153) || (id >= 155 && id <= 157);
    return scaled ? 1.1817 : 1.0;
}

// For type 128, output 0: 10.85 dBu is a ratio of about 3.487, hence 2.701 V, and divided by
// 1.1817 about 2.29 V. An index outside the entry counts as 0 dBu, so the result is not zero then.
double AmplifierCharacteristic::dacOutVoltage(int n) const
{
    // ln(10) / 20: dBu to a voltage ratio.
    return 0.7746 * std::exp(dacOutEntry(n) * 0.1151292546497023) / levelFactor();
}

double AmplifierCharacteristic::dacOutValue(int n) const
{
    if (hasNoLoadTable())
        return 0.0;
    const AmplifierDacOut *out = dacOut(*this, n);
    return out ? out->minImpedance : 0.0;
}

double AmplifierCharacteristic::dacOutSecondValue(int n) const
{
    const AmplifierDacOut *out = dacOut(*this, n);
    return out ? out->gainDb : 0.0;
}

// The negated comparison also turns away NaN. With kind A, 6 ohms lies on the segment from 4 to 8:
// 245 + (1/6 - 1/8) * 245 / (1/4 - 1/8) is about 326.7 W; 16 ohms gives 245 * 8 / 16 = 122.5 W. At
// 3 ohms the loop has already moved on to the key 4, so the line through 4 and 8 is extended
// downwards and gives about 653.3 W. With a single point, power follows 1/x on both sides of it.
double AmplifierCharacteristic::interpolateLoadTable(int n, double impedance) const
{
    const AmplifierDacOut *out = dacOut(*this, n);
    if (!out || out->powerByImpedance.empty() || !(impedance > 0.0))
        return 0.0;
    std::vector<double> r, p;
    for (const auto &point : out->powerByImpedance) {
        r.push_back(point.first);
        p.push_back(point.second);
    }
    const size_t m = r.size();
    const double x = impedance;
    if (m < 2 || x >= r[m - 1])
        return p[m - 1] * r[m - 1] / x; // constant voltage beyond the largest load
    // The segment starts at the first key at or above x, never beyond the second-to-last key; presets store
    // values made with exactly this rule.
    size_t i = 0;
    while (i < m - 2 && x > r[i])
        ++i;
    return p[i + 1] + (1.0 / x - 1.0 / r[i + 1]) * (p[i] - p[i + 1]) / (1.0 / r[i] - 1.0 / r[i + 1]);
}

double AmplifierCharacteristic::defaultGainDb() const
{
    switch (deviceTypeId) {
    case 64:
    case 72:
        return 0.0;
    case 65:
        return -0.15;
    case 134:
        return 28.47;
    case 154:
        return 29.8;
    case 176:
        return 23.0;
    case 257:
    case 1025:
        return 24.2;
    case 273:
        return 28.15;
    default:
        return 22.88;
    }
}

// Types 64, 135 and 154 have no table row, yet the rules by device type name them.
bool AmplifierCharacteristic::allowsFewerOutputs() const
{
    return oneOf(deviceTypeId, {65, 72, 134, 135, 154, 176});
}

// The largest int stands for no limit.
int AmplifierCharacteristic::outputLimit() const
{
    return deviceTypeId == 154 ? 4 : 2147483647;
}

// The order is part of the result: 14 comes before 12 and 13 on purpose of display, so the lists
// must not be sorted.
QVector<int> AmplifierCharacteristic::availableInputTypes() const
{
    const qint32 id = deviceTypeId;
    if (id == 64)
        return {3, 4, 5, 10, 11, 14, 12, 13, 15, 16};
    if (id == 65)
        return {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 14, 12, 13, 15, 16};
    if (id == 72 || id == 134)
        return {0};
    if (oneOf(id, {145, 152, 155}))
        return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 12, 13, 15};
    if (id == 154)
        return {0, 1, 2, 17, 18, 19, 3, 4, 5, 20, 21, 22, 7, 8, 9, 23, 24, 25, 10, 11, 14, 12, 13, 15};
    if (id == 176)
        return {3, 4, 5, 20, 21, 22, 7, 8, 9, 23, 24, 25, 10, 11, 14, 12, 13, 15};
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14};
}

// Filters without reordering. The common list at the end of availableInputTypes() leaves 3, 4, 6,
// 7, 8, 10, 11; types 72 and 134 offer just 0 and so get an empty list.
QVector<int> AmplifierCharacteristic::physicalInputTypes() const
{
    QVector<int> types;
    for (int t : availableInputTypes()) {
        if (!oneOf(t, {0, 1, 2, 5, 9, 14, 15, 16, 17, 18, 19, 22, 25}))
            types.append(t);
    }
    return types;
}

// The position in the list is the hardware channel. A bridged pair appears as two channels with
// the same output, the second inverted: type 136 in mode 1 has output 0 on channels 0 and 1,
// output 1 on channel 2 and output 2 on channel 3, matching its three table outputs. Types not
// named here get an empty list.
QVector<OutputMapEntry> AmplifierCharacteristic::idSpecificList() const
{
    const qint32 id = deviceTypeId;
    const qint32 mode = bridgingMode;
    if (oneOf(id, {128, 129, 131, 133, 138, 139, 141, 147, 150, 156}))
        return mode == 0 ? outputMap({plain(0), plain(1)}) : outputMap({plain(0), inverted(0)});
    if (oneOf(id, {130, 140, 146}))
        return outputMap({plain(0)});
    if (id == 132)
        return mode == 0 ? outputMap({plain(0), plain(1), plain(2)})
                         : outputMap({plain(0), plain(1), inverted(1)});
    // Unlike the other groups, which take an unlisted mode as their last bridged one, this group
    // answers it with an empty list.
    if (oneOf(id, {136, 145, 152, 153, 155, 157})) {
        switch (mode) {
        case 0:
            return outputMap({plain(0), plain(1), plain(2), plain(3)});
        case 1:
            return outputMap({plain(0), inverted(0), plain(1), plain(2)});
        case 2:
            return outputMap({plain(0), plain(1), plain(2), inverted(2)});
        case 3:
            return outputMap({plain(0), inverted(0), plain(1), inverted(1)});
        default:
            return {};
        }
    }
    if (id == 137) {
        if (mode == 0)
            return outputMap({plain(0), plain(1), plain(2)});
        if (mode == 1)
            return outputMap({plain(0), plain(1), inverted(1)});
        // Three outputs spread over six channels: output 0 drives channels 0 to 2, channel 3 has
        // none, and outputs 2 and 1 follow in that order.
        return outputMap({plain(0), plain(0), inverted(0), plain(-1), plain(2), plain(1)});
    }
    // Channel 2 carries no output in either case, so the last output sits on channel 3.
    if (oneOf(id, {142, 144, 148, 151}))
        return mode == 0 ? outputMap({plain(0), plain(1), plain(-1), plain(2)})
                         : outputMap({plain(0), inverted(0), plain(-1), plain(1)});
    if (oneOf(id, {143, 149}))
        return mode == 0 ? outputMap({plain(0), plain(1), plain(2), plain(3)})
                         : outputMap({plain(0), plain(1), plain(2), inverted(2)});
    return {};
}

} // namespace Ost
