// A balloon .dat file. The speaker library gives the sphere, the angle steps and the band axis beside the file;
// here the first four bytes choose them, the rest is the file. A read sphere is sampled off and on its grid.

#include "core/dsp/logbandaxis.h"
#include "core/dsp/radiatormeasurementdat.h"
#include "fuzz/fuzzinput.h"

namespace {

template <int VMin, int VMax>
void readSphere(const uint8_t *header, const uint8_t *data, std::size_t size, bool seekable)
{
    // Steps stay coarse enough that a short input can hold a whole sphere; 0 and limit+1 reach the refusals.
    const int vStep = header[0] % (VMax - VMin + 2);
    const int hStep = header[1] % 182;
    const int edges = header[2] % 40;
    const int start = -133 + header[3] % 64;
    Ost::RadiatorMeasurementDat<VMin, VMax> m(OstFuzz::makeStream(data, size, seekable), vStep, hStep, 1.0f,
                                              Ost::LogBandAxis(edges, start, 24), 0.001);
    for (float phi : {0.0f, 0.7f, 3.1f, -1.2f, -3.1f})
        for (float theta : {0.0f, 1.0f, 3.14159f}) {
            m.sample(float(m.axis().edges.front()) * 1.5f, theta, phi);
            m.samples(m.axis(), theta, phi);
            m.samples(Ost::LogBandAxis(3, start + 1, 24), theta, phi);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t kind = data[0];
    const uint8_t *header = data + 1;
    data += 5;
    size -= 5;
    try {
        switch (kind % 3) {
        case 0: readSphere<0, 90>(header, data, size, kind & 0x80); break;
        case 1: readSphere<-90, 90>(header, data, size, kind & 0x80); break;
        default: readSphere<0, 360>(header, data, size, kind & 0x80); break;
        }
    } catch (const Ost::MeasurementInconsistency &) {
    }
    return 0;
}
