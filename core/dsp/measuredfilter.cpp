#include "core/dsp/measuredfilter.h"

#include <cmath>
#include <stdexcept>

namespace Ost {

std::complex<double> MeasuredFilter::response(double omega) const
{
    const double k = std::round(omega / m_spectrumGrid.step);
    // Compared as double first: a huge or NaN index must not be cast.
    if (!(k >= 0.0 && k < static_cast<double>(m_spectrum.size())))
        throw std::out_of_range("MeasuredFilter: frequency outside the measured spectrum");
    const std::complex<float> v = m_spectrum[static_cast<std::size_t>(k)];
    return {static_cast<double>(v.real()), static_cast<double>(v.imag())};
}

} // namespace Ost
