// Writes the built-in excitation spectra into the directory given as the only argument: pink noise (power
// falling by 3 dB per octave, 0 dB at 1 kHz) between a high pass and a low pass of its own per file, zero
// phase, one channel on the default grid.

#include "core/dsp/frequencygrid.h"
#include "core/dsp/spkfile.h"

#include <QDir>
#include <QString>

#include <cmath>
#include <cstdio>
#include <exception>

namespace {

struct ExcitationBand
{
    const char *file;
    double lowHz;  // high-pass corner
    double highHz; // low-pass corner
    int order;     // of both edges
};

constexpr ExcitationBand kExcitationBands[] = {
    {"eia-426b-6s-48khz.spk", 40.0, 5000.0, 2},      {"iec268-1-48khz.spk", 30.0, 12000.0, 2},
    {"spw60268-48khz.spk", 200.0, 8000.0, 3},        {"spm60286-48khz.spk", 100.0, 6000.0, 3},
    {"noi18pnk-48khz-ls20hz.spk", 20.0, 22000.0, 4},
};

double excitationMagnitude(const ExcitationBand &band, double f)
{
    if (f <= 0.0)
        return 0.0;
    const double pink = 1.0 / std::sqrt(f / 1000.0);
    const double highPass = 1.0 / std::sqrt(1.0 + std::pow(band.lowHz / f, 2.0 * band.order));
    const double lowPass = 1.0 / std::sqrt(1.0 + std::pow(f / band.highHz, 2.0 * band.order));
    return pink * highPass * lowPass;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::defaultGrid();
    try {
        for (const ExcitationBand &band : kExcitationBands) {
            Ost::CxFloatVector values(grid.binCount);
            for (quint64 k = 0; k < grid.binCount; ++k) {
                const double f = double(k) * grid.step / (2.0 * M_PI);
                values[k] = std::complex<float>(float(excitationMagnitude(band, f)), 0.0f);
            }
            Ost::SpkWriter writer(dir.filePath(QString::fromLatin1(band.file)), grid, 1);
            writer.writeData(values);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
