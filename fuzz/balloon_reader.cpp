// A balloon of per-angle .spk files, as a speaker-library package holds them. Byte 0 picks the sphere (and bit
// 7 forward-only streams), bytes 1-2 the vertical and horizontal steps; the rest, split at 0xFF bytes, gives the
// files in the order the reader asks for them, over again when it asks for more. A read sphere is sampled.

#include "core/dsp/radiatormeasurementballoon.h"
#include "core/dsp/spkfile.h"
#include "fuzz/fuzzinput.h"

#include <QList>

namespace {

template <int VMin, int VMax> void readBalloon(const uint8_t *data, std::size_t size)
{
    const int vStep = data[1] % (VMax - VMin + 2);
    const int hStep = data[2] % 182;
    // Steps below 10° ask for hundreds of files: kept for the refusals, not read.
    if (vStep > 0 && vStep < 10 && hStep > 0 && hStep < 10)
        return;
    const bool seekable = !(data[0] & 0x80);
    const QList<QByteArray> files = OstFuzz::bytes(data + 3, size - 3).split('\xff');
    int next = 0;
    const Ost::SpkStreamGetter getter = [&](int, int) -> std::unique_ptr<std::istream> {
        if (files.isEmpty())
            return nullptr;
        const QByteArray &f = files[next++ % files.size()];
        return OstFuzz::makeStream(reinterpret_cast<const uint8_t *>(f.constData()), std::size_t(f.size()), seekable);
    };
    Ost::RadiatorMeasurementBalloon<VMin, VMax> m(getter, vStep, hStep, 2.0f);
    for (float phi : {0.0f, 0.7f, 3.1f, -1.2f, -3.1f})
        for (float theta : {0.0f, 1.0f, 3.14159f})
            for (float omega : {0.0f, 100.0f, 1e5f, 1e9f})
                m.sample(omega, theta, phi);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    try {
        switch (data[0] % 3) {
        case 0: readBalloon<0, 90>(data, size); break;
        case 1: readBalloon<-90, 90>(data, size); break;
        default: readBalloon<0, 360>(data, size); break;
        }
    } catch (const Ost::SpkReadError &) {
    } catch (const Ost::MeasurementInconsistency &) {
    }
    return 0;
}
