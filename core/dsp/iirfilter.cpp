#include "core/dsp/iirfilter.h"

#include "core/dsp/sectionproduct.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Ost {

namespace {
using boost::math::double_constants::pi;

// Bessel sections normalised to 3 dB at the cut-off, orders 1 … 10.
constexpr double kBessel[10][5][2] = {
    {{1.0, 0.0}},
    {{1.3617, 0.618}},
    {{0.756, 0.0}, {0.9996, 0.4772}},
    {{1.3397, 0.4889}, {0.7743, 0.389}},
    {{0.6656, 0.0}, {1.1402, 0.4128}, {0.6216, 0.3245}},
    {{1.2217, 0.3887}, {0.9686, 0.3505}, {0.5131, 0.2756}},
    {{0.5937, 0.0}, {1.0944, 0.3395}, {0.8304, 0.3011}, {0.4332, 0.2381}},
    {{1.1112, 0.3162}, {0.9754, 0.2979}, {0.7202, 0.2621}, {0.3728, 0.2087}},
    {{0.5386, 0.0}, {1.0244, 0.2834}, {0.871, 0.2636}, {0.632, 0.2311}, {0.3257, 0.1854}},
    {{1.0215, 0.265}, {0.9393, 0.2549}, {0.7815, 0.2351}, {0.5604, 0.2059}, {0.2883, 0.1665}},
};
} // namespace

bool IirFilter::isValidOrder(int characteristic, int order)
{
    if (order < 1)
        return false;
    switch (characteristic) {
    case Critical:
    case Butterworth:
        return true;
    case Bessel:
        return order <= 10;
    case LinkwitzRiley:
        return order % 2 == 0;
    default:
        return false;
    }
}

std::pair<double, double> IirFilter::sectionCoefficients(int n, int i, int characteristic)
{
    switch (characteristic) {
    case Critical: {
        const double c = std::sqrt(std::pow(2.0, 1.0 / n) - 1.0);
        if (n % 2 == 1 && i == 1)
            return {c, 0.0};
        return {2.0 * c, c * c};
    }
    case Bessel:
        // Guards the table; the constructor refuses such orders before it gets here.
        if (n < 1 || n > 10 || i < 1 || i > (n + 1) / 2)
            throw std::runtime_error("IirFilter: no Bessel section " + std::to_string(i) + " of order "
                                     + std::to_string(n));
        return {kBessel[n - 1][i - 1][0], kBessel[n - 1][i - 1][1]};
    case Butterworth: {
        if (n % 2 == 1 && i == 1)
            return {1.0, 0.0};
        const int k = (n % 2 == 0) ? 2 * i - 1 : i - 1;
        const int N = (n % 2 == 0) ? 2 * n : n;
        return {2.0 * std::cos(k * pi / N), 1.0};
    }
    case LinkwitzRiley: {
        const int q = n / 4;
        if (n % 4 == 0) {
            const int j = (i <= q) ? i : i - q;
            return {2.0 * std::cos((2 * j - 1) * pi / n), 1.0};
        }
        if (i == 1)
            return {2.0, 1.0};
        const int j = (i <= (n + 2) / 4) ? i : i - q;
        return {2.0 * std::cos((2 * j - 2) * pi / n), 1.0};
    }
    default:
        throw std::runtime_error("Logical error: Unknown filter type!");
    }
}

IirFilter::IirFilter(double frequency, int filterType, int characteristic, int order, const FrequencyGrid &grid)
    : Filter(grid), m_frequency(frequency), m_filterType(filterType), m_characteristic(characteristic), m_order(order)
{
    // An order below 1 has no sections (a flat edge, as targets without an edge use). Other refused orders
    // would read past the section tables or give meaningless sections.
    if (order < 1)
        return;
    if (characteristic < Critical || characteristic > LinkwitzRiley)
        throw std::runtime_error("Logical error: Unknown filter type!");
    if (!isValidOrder(characteristic, order))
        throw std::runtime_error("IirFilter: order " + std::to_string(order)
                                 + " is not valid for characteristic " + std::to_string(characteristic));

    const double theta = pi * frequency / grid.sampleRate;
    const double K = std::tan(theta);
    const int count = (order + 1) / 2;
    m_sections.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const auto [a, b] = sectionCoefficients(order, i, characteristic);
        const double r = (b > 0 && a > 0) ? std::sqrt(b) : a;
        const double Q = std::sqrt(b) / a;
        const double fsec = (filterType == HighPass ? std::atan(K * r) : std::atan(K / r)) * frequency / theta;
        int type;
        if (filterType == HighPass)
            type = (b != 0) ? 3 : 2;
        else
            type = (b != 0) ? 1 : 0;
        m_sections.emplace_back(fsec, type, Q, 0.0, grid);
    }
}

std::complex<double> IirFilter::response(double omega) const
{
    std::complex<double> p(1.0, 0.0);
    for (const BiquadFilter &s : m_sections)
        p = complexProduct(p, s.response(omega));
    return p;
}

bool IirFilter::appendSections(std::vector<const BiquadFilter *> &sections) const
{
    for (const BiquadFilter &s : m_sections)
        sections.push_back(&s);
    return true;
}

void IirFilter::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                              std::complex<double> *out) const
{
    std::vector<const BiquadFilter *> sections;
    appendSections(sections);
    SectionProduct::evaluate(sections.data(), sections.size(), nullptr, 0, g, first, count, out);
}

CxFloatVector IirFilter::responseOnGrid() const
{
    std::vector<const BiquadFilter *> sections;
    appendSections(sections);
    CxFloatVector r(grid().binCount);
    SectionProduct::evaluate(sections.data(), sections.size(), nullptr, 0, grid(), 0, r.size(), r.data());
    return r;
}

} // namespace Ost
