#include "core/dsp/biquadfilter.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/serialfilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Ost;

namespace {

std::shared_ptr<SerialFilter> chainOf(const std::vector<BiquadParam> &params, const FrequencyGrid &g = {})
{
    auto chain = std::make_shared<SerialFilter>(g);
    for (const BiquadParam &p : params)
        chain->append(std::make_shared<BiquadFilter>(p, g));
    return chain;
}

} // namespace

// A chain's grid response (running numerator and denominator products, one division every few sections) against
// the per-point product of its members over every bin: within 1e-12 relative, and NaN exactly where a section's
// denominator is zero.
TEST(SectionProduct, ChainsMatchThePointProduct)
{
    const FrequencyGrid g;
    const struct
    {
        const char *name;
        std::function<std::shared_ptr<SerialFilter>()> make;
    } cases[] = {
        {"every type and the IIR edges",
         [&] {
             auto c = std::make_shared<SerialFilter>(g);
             for (int type = 0; type <= 10; ++type)
                 c->append(std::make_shared<BiquadFilter>(100.0 * (type + 1), type, 0.8, type % 2 ? 5.0 : -4.0, g));
             c->append(std::make_shared<IirFilter>(60.0, IirFilter::HighPass, IirFilter::LinkwitzRiley, 8, g));
             c->append(std::make_shared<IirFilter>(16000.0, IirFilter::LowPass, IirFilter::Butterworth, 8, g));
             return c;
         }},
        // 60 sharp bells at 20 Hz, boosts and cuts that cancel: near 20 Hz every numerator and denominator is
        // about 1e-6, so their products over the chain leave the double range; only the quotients of a few
        // sections at a time stay in it.
        {"60 sections",
         [&] {
             std::vector<BiquadParam> p;
             for (int i = 0; i < 60; ++i)
                 p.push_back({20.0, 4, 20.0, i % 2 ? 20.0 : -20.0});
             return chainOf(p);
         }},
        {"high passes and bells",
         [&] {
             std::vector<BiquadParam> p;
             for (int i = 0; i < 30; ++i) {
                 p.push_back({20.0, 3, 0.7, 0.0});
                 p.push_back({40.0 * std::pow(1.2, i), 4, 8.0, i % 2 ? 20.0 : -20.0});
             }
             return chainOf(p);
         }},
        // A section at 0 Hz has the double pole and zero at z = 1: 0/0 at DC.
        {"zero denominator at DC", [&] { return chainOf({{1000, 4, 1, 6}, {0, 3, 0.7, 0}, {3000, 8, 0.7, -3}}); }},
        // Sections of another sample rate, a member that is no section and a nested chain.
        {"mixed members",
         [&] {
             auto c = chainOf({{1000, 4, 1, 6}}, g);
             c->append(std::make_shared<BiquadFilter>(5000, 4, 2, -5, FrequencyGrid::forSampleRate(96000)));
             auto gdp = std::make_shared<GainDelayPhaseFilter>(g);
             gdp->gain = 0.5;
             gdp->delay = 0.001;
             c->append(gdp);
             c->append(chainOf({{200, 6, 0.7, 4}, {8000, 1, 0.7, 0}}));
             return c;
         }},
    };
    for (const auto &c : cases) {
        const std::shared_ptr<SerialFilter> chain = c.make();
        std::vector<std::complex<double>> d(g.binCount);
        chain->evaluateOn(g, d.data());
        int nans = 0;
        for (quint64 i = 0; i < g.binCount; ++i) {
            const std::complex<double> e = chain->response(static_cast<double>(i) * g.step);
            if (std::isnan(e.real())) {
                ++nans;
                ASSERT_TRUE(std::isnan(d[i].real()) && std::isnan(d[i].imag())) << c.name << " bin " << i;
                continue;
            }
            ASSERT_LE(std::abs(d[i] - e), 1e-12 * std::abs(e)) << c.name << " bin " << i << ": " << d[i] << e;
        }
        EXPECT_EQ(nans, std::string(c.name) == "zero denominator at DC" ? 1 : 0) << c.name;
    }
}
