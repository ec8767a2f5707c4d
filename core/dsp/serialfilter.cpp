/*
 * Multiplies the responses of a list of filters. A single frequency is worked out member by
 * member, while grid evaluation first sorts the members into biquad sections and other filters,
 * then passes both lists to SectionProduct in one call. A nested chain made up wholly of sections
 * dissolves into its parent's section list through appendSections. The raw pointers in those lists
 * are borrowed from m_members, so the members must stay in place during the call.
 */
#include "core/dsp/serialfilter.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/sectionproduct.h"

#include <algorithm>

namespace Ost {

unsigned int SerialFilter::append(FilterPtr filter)
{
    m_members.push_back(std::move(filter));
    return static_cast<unsigned int>(m_members.size() - 1);
}

void SerialFilter::replaceMember(std::size_t index, FilterPtr filter)
{
    m_members.at(index) = std::move(filter);
}

std::complex<double> SerialFilter::response(double omega) const
{
    // Starting at 1 makes a chain without members leave the signal unchanged.
    std::complex<double> p(1.0, 0.0);
    for (const FilterPtr &m : m_members)
        p = complexProduct(p, m->response(omega));
    return p;
}

double SerialFilter::latency() const
{
    double sum = 0.0;
    for (const FilterPtr &m : m_members)
        sum += m->latency();
    return sum;
}

void SerialFilter::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                                 std::complex<double> *out) const
{
    // All sections of all members in one product; other members are multiplied in block by block.
    std::vector<const BiquadFilter *> sections;
    std::vector<const Filter *> others;
    splitMembers(sections, others);
    SectionProduct::evaluate(sections.data(), sections.size(), others.data(), others.size(), g, first, count,
                             out);
}

CxFloatVector SerialFilter::responseOnGrid() const
{
    std::vector<const BiquadFilter *> sections;
    std::vector<const Filter *> others;
    splitMembers(sections, others);
    CxFloatVector r(grid().binCount);
    // The range is the whole of this filter's own grid, and the float output pointer picks the
    // single-precision overload.
    SectionProduct::evaluate(sections.data(), sections.size(), others.data(), others.size(), grid(), 0,
                             r.size(), r.data());
    return r;
}

void SerialFilter::splitMembers(std::vector<const BiquadFilter *> &sections,
                                std::vector<const Filter *> &others) const
{
    // Relies on appendSections leaving the list as it was when it returns false. Otherwise a
    // member's sections would count twice, once in sections and once through others.
    for (const FilterPtr &m : m_members)
        if (!m->appendSections(sections))
            others.push_back(m.get());
}

bool SerialFilter::appendSections(std::vector<const BiquadFilter *> &sections) const
{
    // Marks where this chain's sections begin, so that a refusal halfway can be undone. If two
    // members have each added one section and the third refuses, the list is cut back by two and
    // the caller handles this chain as a single filter.
    const std::size_t before = sections.size();
    for (const FilterPtr &m : m_members)
        if (!m->appendSections(sections)) {
            sections.resize(before);
            return false;
        }
    return true;
}

std::unique_ptr<SerialFilter>
SerialFilter::fromBiquads(const std::vector<std::shared_ptr<BiquadFilter>> &biquads)
{
    auto chain = std::make_unique<SerialFilter>(FrequencyGrid::defaultGrid());
    for (const std::shared_ptr<BiquadFilter> &b : biquads)
        chain->append(b);
    return chain;
}

} // namespace Ost
